// The focus look of the page shown: the dispatcher that hands the current
// page's focus to its painter (the painters are the page table's focus
// column, with the popup branches here), the painters of the four plain
// list pages (main menu, network, system, display) and the focus range of
// every page.
#include "link_text.h"
#include "pages.h"
#include "ui_widget.h"
#include "widget.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <initializer_list>

namespace {

void set_class(QWidget *wd, const char *cls) { wd->setProperty("class", QString::fromLatin1(cls)); }

void repolish(QWidget *wd) {
    wd->style()->unpolish(wd);
    wd->style()->polish(wd);
}

// A list page's rows: the focused row takes the focused class of its place
// (first, middle, last), every other row the normal class of its place; a
// row outside the list changes no class. Every frame is re-polished.
void paint_rows(std::initializer_list<QFrame *> frames, int row, const char *first_normal) {
    const int n = int(frames.size());
    if (row >= 0 && row < n) {
        int k = 0;
        for (QFrame *f : frames) {
            const bool on = k == row;
            if (k == 0)
                set_class(f, on ? "frame6" : first_normal);
            else if (k == n - 1)
                set_class(f, on ? "frame11" : "frame4");
            else
                set_class(f, on ? "frame12" : "frame5");
            ++k;
        }
    }
    for (QFrame *f : frames)
        repolish(f);
}

// An open flag of a popup: 1 open, 0 closed, anything else neither.
enum class Flag { kClosed, kOpen, kOther };
Flag flag(int v) { return v == 0 ? Flag::kClosed : v == 1 ? Flag::kOpen : Flag::kOther; }

// The speed mode of the camera's protocol member: "visca_over_ip" for
// protocols 0 and 1, "visca" for 3, "sony_visca" for 7, "ndi"/"visca" for an
// NDI source; -1 when absent or no integer.
int speed_mode(const KbJson &dev, int kind) {
    const KbJson *m = nullptr;
    auto member = [&dev](const char *k) -> const KbJson * {
        return dev.is_object() && dev.contains(k) && dev[k].is_object() ? &dev[k] : nullptr;
    };
    if (kind == 0 || kind == 1)
        m = member("visca_over_ip");
    else if (kind == 3)
        m = member("visca");
    else if (kind == 7)
        m = member("sony_visca");
    else if (kind == 6 && (m = member("ndi")))
        m = m->contains("visca") && (*m)["visca"].is_object() ? &(*m)["visca"] : nullptr;
    int v = -1;
    if (m && kb::int_at(*m, "speed_mode", &v))
        return v;
    return -1;
}

// The rows of the camera settings page by list mode (0 typed in, 1 from the
// search, 2 editing) and protocol index: {speed mode 0, speed mode 1}, -1
// keeps the row count.
struct Rows {
    int sm0, sm1;
};
constexpr Rows kCamRows[3][8] = {
    {{10, 12}, {10, 12}, {11, 11}, {10, 12}, {9, 9}, {9, 9}, {0, 0}, {9, 11}},
    {{-1, -1}, {-1, -1}, {9, 9}, {-1, -1}, {-1, -1}, {-1, -1}, {0, 0}, {7, 9}},
    {{8, 10}, {8, 10}, {10, 10}, {8, 10}, {10, 10}, {10, 10}, {0, 0}, {7, 9}},
};

// An NDI source's rows by list mode and the control protocol's page index:
// {without a control protocol or P 6, P 3 (sm0, sm1, absent), P 0 or 1, P 7}.
struct NdiRows {
    int none;
    int p3[3];
    int p01[3];
    int p7[3];
};
constexpr NdiRows kNdiRows[3] = {
    {8, {10, 12, 10}, {11, 13, 11}, {9, 11, 9}},
    {4, {7, 9, 7}, {7, 9, 7}, {6, 8, 6}},
    {3, {6, 8, 6}, {6, 8, 6}, {5, 7, 5}},
};

// The camera settings page's range: its rows hang on how the page was
// entered, the protocol and its speed mode.
void camera_range(Widget &w) {
    const int mode = w.list_mode;
    const int kind = w.list_kind;
    int &focus_row_max = w.focus_row_max;
    const KbJson &edit_device = w.edit_device;
    w.focus_sub_max = mode == 2 && kind >= 0 && kind <= 7 ? 2 : 0;
    if (mode < 0 || mode > 2 || kind < 0 || kind > 7)
        return;
    const int sm = speed_mode(edit_device, kind);
    if (kind == 6) {
        const NdiRows &n = kNdiRows[mode];
        const KbJson *ndi = edit_device.is_object() && edit_device.contains("ndi") ? &edit_device["ndi"] : nullptr;
        if (!ndi || !ndi->is_object() || !ndi->contains("ctrl_protocol_type")) {
            focus_row_max = n.none;
            return;
        }
        const int pi = w.Protocol_page_index();
        const int *cell = pi == 3 ? n.p3 : (pi == 0 || pi == 1) ? n.p01 : pi == 7 ? n.p7 : nullptr;
        if (pi == 6)
            focus_row_max = n.none;
        else if (cell && (sm == 0 || sm == 1))
            focus_row_max = cell[sm];
        else if (cell && sm == -1)
            focus_row_max = cell[2];
        return;
    }
    const Rows &r = kCamRows[mode][kind];
    if (r.sm0 == r.sm1 && r.sm0 >= 0)
        focus_row_max = r.sm0;
    else if (r.sm0 >= 0 && (sm == 0 || sm == 1))
        focus_row_max = sm == 0 ? r.sm0 : r.sm1;
}

} // namespace

void Widget::Focus_refresh() {
    const int p = cur_page;
    if (p < 0 || p >= page::kSlots)
        return;
    const int i = focus_index[p];
    const int s = focus_sub[p];
    switch (p) {
    case page::kChannel1:
        return;
    case page::kChannel4:
        if (i >= 0 && i <= 1 && s >= 0 && s <= 1)
            Focus_channel4_show(2 * i + s + 1);
        return;
    case page::kChannel9:
        if (i >= 0 && i <= 2 && s >= 0 && s <= 2)
            Focus_channel9_show(3 * i + s);
        return;
    case page::kShortcut: {
        // The function choice first, then the mode choice.
        const Flag func = flag(shortcut_function_popup);
        const Flag mode = func == Flag::kClosed ? flag(shortcut_mode_popup) : func;
        if (mode == Flag::kOpen) {
            Focus_shortcut_popup_show();
            Shortcut_popup_place(i);
        } else if (mode == Flag::kClosed) {
            Focus_shortcut_set_show(i);
        }
        return;
    }
    case page::kHint:
        Hint_button_style(hint_choice);
        return;
    case page::kTextInput:
        // A field of the device being added or edited.
        if (input_target == 2)
            Device_info_refresh();
        return;
    case page::kGroupInfo: {
        const Flag num = flag(group_num_popup);
        const Flag row = flag(group_edit_popup);
        if (num == Flag::kOpen) {
            Focus_group_num_show(group_num_choice);
            Group_num_popup_refresh();
        } else if (num == Flag::kClosed && row == Flag::kOpen) {
            Focus_group_row_menu_show(group_edit_choice);
        } else if (num == Flag::kClosed && row == Flag::kClosed) {
            Focus_group_info_show(i);
        }
        return;
    }
    case page::kGpio:
        if (flag(tally_cam_popup) == Flag::kClosed) {
            Focus_gpio_set_show(i);
        } else if (flag(tally_cam_popup) == Flag::kOpen) {
            Focus_tally_cam_show(tally_cam_choice);
            Tally_cam_list_refresh();
        }
        return;
    case page::kOnvifDefaults:
        if (flag(auth_mode_popup) == Flag::kClosed)
            Focus_onvif_set_show(i);
        else if (flag(auth_mode_popup) == Flag::kOpen)
            Focus_onvif_auth_popup_show();
        return;
    default:
        break;
    }
    // Every other page: its painter in the page table, with its row (pages
    // without one, the calibration pages among them, show no focus).
    const PageRow &r = page_row(p);
    if (r.id == p && r.focus)
        (this->*r.focus)(i);
}

void Widget::Focus_main_menu_show(int row) {
    paint_rows({ui->Setting_0_frame, ui->Setting_1_frame, ui->Setting_2_frame, ui->Setting_3_frame,
                ui->Setting_4_frame, ui->Setting_5_frame, ui->Setting_6_frame, ui->Setting_7_frame},
               row, "frame10");
}

void Widget::Focus_system_set_show(int row) {
    paint_rows({ui->System_set_0_frame, ui->System_set_1_frame, ui->System_set_2_frame, ui->System_set_3_frame,
                ui->System_set_4_frame, ui->System_set_5_frame, ui->System_set_6_frame, ui->System_set_7_frame},
               row, "frame10");
}

void Widget::Focus_display_show(int row) {
    // The first row is an ordinary row when not focused.
    paint_rows({ui->Display_1_frame, ui->Display_2_frame, ui->Display_3_frame, ui->Display_4_frame,
                ui->Display_5_frame, ui->Display_6_frame, ui->Display_7_frame},
               row, "frame5");
}

void Widget::Focus_net_set_show(int row) {
    const int dhcp = ip_dhcp_switch;
    QFrame *const frames[] = {ui->DHCP_frame,        ui->IP_address_frame,  ui->Sub_Mask_frame,
                              ui->Default_Gateway_frame, ui->MAC_Address_frame, ui->Preferred_DNS_frame,
                              ui->Alternate_DNS_frame,  ui->Net_Title_frame};
    QPushButton *const buttons[] = {ui->IP_address_button, ui->Sub_Mask_button, ui->Default_Gateway_button,
                                    ui->Preferred_DNS_button, ui->Alternate_DNS_button};
    QLabel *const labels[] = {ui->IP_address_info,   ui->Sub_Mask_info,      ui->Default_Gateway_info,
                              ui->MAC_Address_info,  ui->Preferred_DNS_info, ui->Alternate_DNS_info};
    paint_rows({frames[0], frames[1], frames[2], frames[3], frames[4], frames[5], frames[6], frames[7]}, row,
               "frame10");
    if (dhcp == 1 || dhcp == 0) {
        for (QPushButton *b : buttons)
            b->setVisible(dhcp == 0);
        for (QLabel *l : labels)
            set_class(l, dhcp == 1 || l == ui->MAC_Address_info ? "label1" : "label2");
    }
    for (QLabel *l : labels)
        repolish(l);
}

void Widget::Focus_range_update() {
    int &S = focus_sub_max;
    int &R = focus_row_max;
    auto at_least0 = [](int v) { return v < 0 ? 0 : v; };
    switch (cur_page) {
    case page::kChannel1: S = 0; R = 0; break;
    case page::kChannel4: S = 1; R = 1; break;
    case page::kChannel9: S = 2; R = 2; break;
    case page::kMainMenu: S = 0; R = 7; break;
    case page::kDeviceManage:
        if (device_edit_state == 0 || (device_edit_state >= 1 && device_edit_state <= 4)) {
            S = device_edit_state == 0 ? 4 : 0;
            R = at_least0(device_count - 1);
        }
        break;
    case page::kDeviceDiscover: S = 3; R = at_least0(search_count - 1); break;
    case page::kNetwork: S = 0; R = 7; break;
    case page::kSystem: S = 0; R = 7; break;
    case page::kCameraSet: camera_range(*this); break;
    case page::kShortcut: S = 0; R = 8; break;
    case page::kTally: S = 0; R = 6; break;
    case page::kDisplay: S = 0; R = light_color_mode == 0 ? 6 : 2; break;
    case page::kPasswordSet: S = 0; R = 1; break;
    case page::kPassword: S = 0; R = 7; break;
    case page::kDeviceInfo: S = 0; R = 0; break;
    case page::kDevicesSet: S = 0; R = 2; break;
    case page::kProtocolSet: S = 0; R = 3; break;
    case page::kNdiSet: S = 0; R = 4; break;
    case page::kSearchMode: S = 0; R = 2; break;
    case page::kGroups: S = 2; R = at_least0(group_count - 1); break;
    case page::kGroupInfo: S = 0; R = 6; break;
    case page::kKeySounds: S = 0; R = 5; break;
    case page::kOutput:
        S = 0;
        if (display_mode == 0 || display_mode == 1)
            R = 1;
        break;
    case page::kGpio: S = 0; R = 3; break;
    case page::kRtspDefaults: S = 0; R = rtsp_row_max; break;
    case page::kOnvifDefaults: S = 0; R = 2; break;
    case page::kKbTest: S = 0; R = 2; break;
    default:
        break;
    }
}
