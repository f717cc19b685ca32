// The pages' fixed texts from the current language (Widget::lang): a row
// per widget naming its section, item and array position, set in order.
#include "widget.h"

#include "customwidgets.h"
#include "form.h"
#include "link_text.h"
#include "ui_widget.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QSet>

#include <mutex>
#include <string>

void kb::lang_missing(const char *section, const char *key, int index) {
    static std::mutex mu;
    static QSet<QString> logged;
    QString name = QStringLiteral("%1/%2").arg(QLatin1String(section), QLatin1String(key));
    if (index >= 0)
        name += QStringLiteral("[%1]").arg(index);
    {
        std::lock_guard<std::mutex> lk(mu);
        if (logged.contains(name))
            return;
        logged.insert(name);
    }
    qWarning().noquote() << "Translation key not found or invalid:" << name;
}

namespace {

// One text: the widget (a member of the form), then section, item and
// position (-1: the item is the string itself).
struct TextRow {
    QWidget *(*widget)(Ui_Widget *u);
    const char *section;
    const char *item;
    int index;
};

#define FORM(name) [](Ui_Widget *u) -> QWidget * { return u->name; }

const TextRow kTexts[] = {
    {FORM(Camera_info_enter_8), "Protocol Camera Info", "Save", -1},
    {FORM(Camera_info_enter_9), "Protocol Camera Info", "Select", -1},
    {FORM(Camera_info_enter_10), "Protocol Camera Info", "Del", -1},
    {FORM(Camera_info_enter_11), "Protocol Camera Info", "Normol Add", -1},
    {FORM(Devices_set_0_Set), "Devices", "Devices set", 0},
    {FORM(Devices_set_1_Set), "Devices", "Devices set", 1},
    {FORM(Devices_set_2_Set), "Devices", "Devices set", 2},
    {FORM(Devices_set_3_Set), "Devices", "Devices set", 3},
    {FORM(Devices_set_4_Set), "Devices", "Devices set", 4},
    {FORM(Procotol_0_Set), "Procotol", "NDI", -1},
    {FORM(Procotol_1_Set), "Procotol", "RTSP", -1},
    {FORM(Procotol_2_Set), "Procotol", "ONVIF", -1},
    {FORM(NDI_procotol_0_Set), "NDI Procotol", "enable", -1},
    {FORM(NDI_procotol_3_Set), "NDI Procotol", "Source Group", -1},
    {FORM(NDI_procotol_4_Set), "NDI Procotol", "Managing Group", -1},
    {FORM(NDI_procotol_2_Set), "NDI Procotol", "Device Name", -1},
    {FORM(NDI_procotol_1_Set), "NDI Procotol", "NDI enable", -1},
    {FORM(rtsp_procotol_Set_0), "Procotol", "RTSP DEFAULT", 0},
    {FORM(rtsp_procotol_Set_1), "Procotol", "RTSP DEFAULT", 1},
    {FORM(rtsp_procotol_Set_2), "Procotol", "RTSP DEFAULT", 2},
    {FORM(rtsp_procotol_Set_3), "Procotol", "RTSP DEFAULT", 3},
    {FORM(onvif_procotol_Set_0), "Procotol", "ONVIF DEFAULT", 0},
    {FORM(onvif_procotol_Set_1), "Procotol", "ONVIF DEFAULT", 1},
    {FORM(onvif_procotol_Set_2), "Procotol", "ONVIF DEFAULT", 2},
    {FORM(Setting_0_Set), "Set", "Device Management", -1},
    {FORM(Setting_1_Set), "Set", "Procotol Setting", -1},
    {FORM(Setting_2_Set), "Set", "Network Setting", -1},
    {FORM(Setting_3_Set), "Set", "Shortcut Key Setting", -1},
    {FORM(Setting_4_Set), "Set", "Tally Setting", -1},
    {FORM(Setting_5_Set), "Set", "System Setting", -1},
    {FORM(Setting_6_Set), "Set", "Ship key correction", -1},
    {FORM(Setting_7_Set), "Set", "Rocker correction", -1},
    {FORM(Net_Title), "Protocol Camera Info", "Save", -1},
    {FORM(DHCP), "Network", "DHCP", -1},
    {FORM(IP_address), "Network", "IP Address", -1},
    {FORM(Sub_Mask), "Network", "Subnet Mask", -1},
    {FORM(Default_Gateway), "Network", "Default Gateway", -1},
    {FORM(MAC_Address), "Network", "MAC Address", -1},
    {FORM(Preferred_DNS), "Network", "Preferred DNS", -1},
    {FORM(Alternate_DNS), "Network", "Alternate DNS", -1},
    {FORM(System_set_7_Set), "System Set", "Upgrade", -1},
    {FORM(System_set_0_Set), "System Set", "Info", -1},
    {FORM(System_set_1_Set), "System Set", "Display", -1},
    {FORM(System_set_3_Set), "System Set", "Output", -1},
    {FORM(System_set_2_Set), "System Set", "Communications", -1},
    {FORM(System_set_4_Set), "System Set", "Language", -1},
    {FORM(System_set_5_Set), "System Set", "Restart", -1},
    {FORM(System_set_6_Set), "System Set", "Restore", -1},
};

// After the camera texts and the protocol list.
const TextRow kTexts2[] = {
    {FORM(Auth_mode_0), "Procotol Name", "auth_mode", 0},
    {FORM(Auth_mode_1), "Procotol Name", "auth_mode", 1},
    {FORM(Auth_mode_2), "Procotol Name", "auth_mode", 2},
    {FORM(Auth_mode_3), "Procotol Name", "auth_mode", 0},
    {FORM(Auth_mode_4), "Procotol Name", "auth_mode", 1},
    {FORM(Auth_mode_5), "Procotol Name", "auth_mode", 2},
    {FORM(Device_info_0), "Device info", "Device Name", -1},
    {FORM(Device_info_4), "Device info", "Model", -1},
    {FORM(Device_info_3), "Device info", "SN", -1},
    {FORM(Device_info_5), "Device info", "KB version", -1},
    {FORM(Device_info_6), "Device info", "NDI", -1},
    {FORM(Device_info_2), "Device info", "Software version", -1},
    {FORM(Device_info_1), "Device info", "Hardware version", -1},
    {FORM(old_password), "Password Set", "Old Password", -1},
    {FORM(new_password), "Password Set", "New Password", -1},
    {FORM(Display_0_info), "Display Set", "Display Setup", -1},
    {FORM(Display_1_Set), "Display Set", "UI Style", -1},
    {FORM(Display_2_Set), "Display Set", "Luminance", -1},
    {FORM(Display_4_Set), "Display Set", "Control key", -1},
    {FORM(Display_5_Set), "Display Set", "Set key", -1},
    {FORM(Display_6_Set), "Display Set", "Input key", -1},
    {FORM(Display_7_Set), "Display Set", "Fn key", -1},
    {FORM(Display_3_Set), "Display Set", "Style", -1},
    {FORM(Buzz_title_info), "Buzz Set", "Buzz Setup", -1},
    {FORM(Buzz_info_Set_0), "Buzz Set", "Buzz sound set", 0},
    {FORM(Buzz_info_Set_1), "Buzz Set", "Buzz sound set", 1},
    {FORM(Buzz_info_Set_2), "Buzz Set", "Buzz sound set", 2},
    {FORM(Buzz_info_Set_3), "Buzz Set", "Buzz sound set", 3},
    {FORM(Buzz_info_Set_4), "Buzz Set", "Buzz sound set", 4},
    {FORM(Buzz_info_Set_5), "Buzz Set", "Buzz sound set", 5},
    {FORM(Tally_set_info_0), "Tally Set", "Tally Set", -1},
    {FORM(Tally_set_info_1), "Tally Set", "Enable", -1},
    {FORM(Tally_set_info_2), "Tally Set", "Mode", -1},
    {FORM(Tally_set_info_3), "Tally Set", "Camera control", -1},
    {FORM(Gpio_set_0), "Tally Set", "Tally param", 0},
    {FORM(Gpio_set_1), "Tally Set", "Tally param", 1},
    {FORM(Gpio_set_2), "Tally Set", "Tally param", 2},
    {FORM(Gpio_set_3), "Tally Set", "Tally param", 3},
    {FORM(search_3), "Procotol Name", "procotol", 7},
    {FORM(search_1), "Procotol Name", "procotol", 2},
    {FORM(search_2), "Procotol Name", "procotol", 6},
    {FORM(Group_list_hint), "Other", "Down to cam", -1},
    {FORM(maneger_hint), "Other", "Up to group", -1},
    {FORM(Title_maneger), "Devices", "Device Management", -1},
    {FORM(cam_num_0), "Groups", "Group info title", 0},
    {FORM(cam_num_1), "Groups", "Group info title", 1},
};

// After the group member row's button.
const TextRow kTexts3[] = {
    {FORM(Device_discover_edit_1), "Other", "Check All", -1},
    {FORM(Device_discover_edit_3), "Other", "Edit", -1},
    {FORM(Device_discover_edit_0), "Other", "Add", -1},
    {FORM(Device_discover_edit_2), "Other", "Search", -1},
    {FORM(Device_discover_edit_4), "Other", "Choose", -1},
    {FORM(Device_maneger_edit_0), "Other", "Add Group", -1},
    {FORM(Device_maneger_edit_1), "Other", "Edit", -1},
    {FORM(Device_maneger_edit_2), "Other", "Add", -1},
    {FORM(Device_maneger_edit_3), "Other", "Del", -1},
    {FORM(Device_maneger_edit_4), "Other", "Choose", -1},
    {FORM(output_set_Set_0), "Output", "Output", -1},
    {FORM(output_set_Set_1), "Output", "Output Format", -1},
    {FORM(Group_edit_0), "Other", "Edit", -1},
    {FORM(Group_edit_1), "Other", "Add", -1},
    {FORM(Group_edit_2), "Other", "Del", -1},
    {FORM(Title_Group_list), "Groups", "Group Management", -1},
    {FORM(delete_group), "Other", "Del", -1},
    {FORM(edit_group), "Other", "Edit", -1},
    {FORM(dashboard_hint_0), "dashboard", "kbd_info", 0},
    {FORM(dashboard_hint_1), "dashboard", "kbd_info", 1},
    {FORM(dashboard_hint_2), "dashboard", "kbd_info", 2},
    {FORM(dashboard_hint_3), "dashboard", "kbd_info", 3},
    {FORM(dashboard_hint_4), "dashboard", "kbd_info", 4},
    {FORM(dashboard_hint_5), "dashboard", "kbd_info", 5},
    {FORM(dashboard_hint_6), "dashboard", "kbd_info", 6},
    {FORM(dashboard_hint_7), "dashboard", "kbd_info", 7},
    {FORM(dashboard_hint_8), "dashboard", "kbd_info", 8},
    {FORM(dashboard_hint_9), "dashboard", "kbd_info", 9},
    {FORM(dashboard_hint_10), "dashboard", "kbd_info", 10},
    {FORM(dashboard_hint_11), "dashboard", "kbd_info", 11},
    {FORM(dashboard_hint_12), "dashboard", "kbd_info", 12},
    {FORM(AP_hint), "dashboard", "QR_info", 1},
    {FORM(AP_hint_2), "dashboard", "QR_info", 0},
};

#undef FORM

// The text at section/item[index] of the language; a missing or non-string
// one is empty, reported once per key (the positions are the table's own).
QString page_text(const KbJson &lang, const char *section, const char *item, int index) {
    return kb::lang_text(lang, section, item, index, true);
}

template <size_t N> void set_texts(Widget &w, const TextRow (&rows)[N]) {
    for (const TextRow &r : rows) {
        const QString text = page_text(w.lang, r.section, r.item, r.index);
        QWidget *wd = r.widget(w.ui);
        if (auto *l = qobject_cast<QLabel *>(wd))
            l->setText(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(wd))
            b->setText(text);
    }
}

} // namespace

void Widget::Language_text_refresh() {
    set_texts(*this, kTexts);
    Protocol_camera_info_text();
    if (list_mode == 0)
        ui->Cam_info->setText(page_text(lang, "Camera Info", "Camera Info", -1));
    Protocol_list_text(protocol_choice);
    set_texts(*this, kTexts2);
    if (group_edit_mode == 0)
        ui->cam_edit_6->setText(page_text(lang, "Other", "Add", -1));
    else if (group_edit_mode == 1)
        ui->cam_edit_6->setText(page_text(lang, "Protocol Camera Info", "Del", -1));
    set_texts(*this, kTexts3);
}
