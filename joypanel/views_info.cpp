// The keyboard information overlay of the channel views (the address, the
// web page's QR code with the user's name alone, the numbers of cameras and
// groups, the output and the shortcut keys), the output in use, the Back
// key, and the camera settings rows' enter icons.
#include "widget.h"

#include "customwidgets.h"
#include "link_text.h"
#include "qrcodegenerate.h"
#include "ui_widget.h"

#include <QIcon>
#include <QPushButton>

using kb::int_at;
using kb::lang_text;

// vidcore's output settings as it answers them; null without an answer.
KbJson Widget::Get_output_info() {
    char path[128] = "/video?option=getinfo";
    return Http_post(path, {{"group", "hdmi"}, {"opt", "get_output_info"}});
}

void Widget::Kb_info_refresh() {
    QString address = Get_main_ip();
    if (address == QLatin1String("192.168."))
        address = QStringLiteral("0.0.0.0");
    // The login query names the web account's user, never a password.
    ui->QR_AP_widget_2->setString(QStringLiteral("http://") + address + QLatin1Char(':') + http_port + Web_login_query());
    ui->dashboard_info_0->setText(address);

    auto count = [](const KbJson &reply, RollingLabel *label) {
        if (reply.is_object() && reply.contains("data") && reply["data"].is_array())
            label->setText(QString::number(reply["data"].size()));
    };
    count(Get_device_list(1), ui->dashboard_info_1);
    count(Get_group_list(1), ui->dashboard_info_2);

    int output = 0;
    const KbJson out = Get_output_info();
    if (kb::status_is(out, "00000") && out.contains("data") && out["data"].is_object() && out["data"].contains("disp_dev"))
        int_at(out["data"]["disp_dev"], "selected_id", &output);
    ui->dashboard_info_3->setText(output == 0   ? lang_text(lang, "Output", "LCD")
                                  : output == 1 ? lang_text(lang, "Output", "HDMI")
                                  : output == 3 ? lang_text(lang, "Other", "Auto")
                                                : QString());

    const KbJson list = Get_shortcut_list();
    if (!list.is_array())
        return;
    RollingLabel *const keys[9] = {ui->dashboard_info_4,  ui->dashboard_info_5, ui->dashboard_info_6,
                                   ui->dashboard_info_7,  ui->dashboard_info_8, ui->dashboard_info_9,
                                   ui->dashboard_info_10, ui->dashboard_info_11, ui->dashboard_info_12};
    for (const KbJson &e : list) {
        int id = 0, type = 0, g = 0;
        if (!int_at(e, "shortcut_id", &id) || !int_at(e, "func_type", &type) || !int_at(e, "func_general_id", &g))
            continue;
        const QString none = lang_text(lang, "Fn Key", "mode", 0);
        QString text;
        switch (type) {
        case 1: text = lang_text(lang, "Fn Key", "Camera", g); break;
        case 2: text = Visca_custom_cmd_list_show(g); break;
        case 3: text = g == 0 ? none : QStringLiteral("CAM") + QString::number(g); break;
        case 4: text = lang_text(lang, "Fn Key", "Keyboard", g); break;
        case 5: text = Api_request_custom_list_show(g); break;
        default: text = none; break;
        }
        if (id >= 1 && id <= 9)
            keys[id - 1]->setText(text);
    }
}

// The Back key is knob 4's press: the overlay on the channel views (or the
// camera menu's "back"), elsewhere the overlay closed and the page left.
void Widget::Back_key_handle() { Knob4_press_event(); }

namespace {

QPushButton *enter_row(Ui_Widget *ui, int row) {
    QPushButton *const rows[6] = {ui->Camera_info_enter_1, ui->Camera_info_enter_2, ui->Camera_info_enter_3,
                                  ui->Camera_info_enter_4, ui->Camera_info_enter_5, ui->Camera_info_enter_6};
    return row >= 1 && row <= 6 ? rows[row - 1] : nullptr;
}

} // namespace

void Widget::Enter_icons_set(const QList<QIcon> &icons) {
    for (int k = 1; k <= 6 && k <= icons.size(); ++k)
        enter_row(ui, k)->setIcon(icons[k - 1]);
}

void Widget::Enter_icon_row_set(const QIcon &first, const QIcon &second, int row, bool flag) {
    if (QPushButton *b = enter_row(ui, row))
        b->setIcon(flag ? first : second);
}

void Widget::Enter_icons_pick4(const QIcon &first, const QIcon &second, bool f1, bool f2, bool f3, bool f4) {
    const bool flags[4] = {f1, f2, f3, f4};
    for (int k = 1; k <= 4; ++k)
        enter_row(ui, k)->setIcon(flags[k - 1] ? first : second);
    enter_row(ui, 5)->setIcon(QIcon());
    enter_row(ui, 6)->setIcon(QIcon());
}

void Widget::Enter_icons_from_flags(const QIcon &first, const QIcon &second, const QList<bool> &flags) {
    for (int k = 1; k <= 6 && k <= flags.size(); ++k)
        enter_row(ui, k)->setIcon(flags[k - 1] ? first : second);
}

void Widget::Enter_icons_from_list(const QIcon &first, const QIcon &second, const QList<bool> &flags) {
    for (int k = 1; k <= 6; ++k)
        enter_row(ui, k)->setIcon(k <= flags.size() ? (flags[k - 1] ? first : second) : QIcon());
}
