// The GUI thread's calls to vidcore through the one client: the camera
// state getters, the keyboard settings kept in step with the keypad, the
// network, system, language and keypad-version calls, the controller
// lists, defaults and status calls, and the web login query.
#include "widget.h"

#include "link_text.h"
#include "secret_text.h"
#include "shared_icon.h"
#include "ui_widget.h"

#include <QDebug>
#include <QIcon>
#include <QUrl>

#include <cstring>

using kb::has_keys;
using kb::int_at;
using kb::lang_text;
using kb::status_is;

namespace {

// POSTs {"group", "opt", "data"} ("opt" left out when null, "data" when
// null) to the route.
KbJson call(Widget &w, const char *route, const char *group, const char *opt, const KbJson &data = KbJson()) {
    char path[128] = {};
    strncpy(path, route, sizeof path - 1);
    KbJson body = {{"group", group}};
    if (opt)
        body["opt"] = opt;
    if (!data.is_null())
        body["data"] = data;
    return w.Http_post(path, body);
}

// The reply's "data" after status "00000"; null when the reply is not
// usable.
const KbJson *ok_data(const KbJson &reply) {
    if (kb::empty_reply(reply) || !status_is(reply, "00000") || !reply.contains("data"))
        return nullptr;
    return &reply["data"];
}

QString text_at(const KbJson &obj, const char *key) {
    if (!obj.is_object() || !obj.contains(key) || !obj[key].is_string())
        return {};
    return QString::fromStdString(obj[key].get<std::string>());
}

// data[key] as an int after status "00000"; the fallback otherwise.
int image_value(Widget &w, const char *opt, const char *key, int fallback) {
    const KbJson reply = call(w, "/ptzctrl?option=transmit", "image", opt);
    int v = fallback;
    if (const KbJson *data = ok_data(reply))
        int_at(*data, key, &v);
    return v;
}

QString switch_icon(int on, int theme) {
    if ((on != 0 && on != 1) || (theme != 0 && theme != 1))
        return {};
    static const char *const kIcons[2][2] = {{":/icon/close.svg", ":/icon/close_gray.svg"},
                                             {":/icon/open.svg", ":/icon/open_gray.svg"}};
    return QString::fromLatin1(kIcons[on][theme]);
}

} // namespace

// The camera state getters.
std::array<int, 4> Widget::Get_ctrl_speed_info() {
    std::array<int, 4> s = {1, 1, 1, 1};
    const KbJson reply = call(*this, "/ptzctrl?option=getinfo", "client", "get_ctrl_speed_info");
    const KbJson *data = ok_data(reply);
    if (data && data->is_object() && data->contains("pan_speed")) {
        int v[4] = {1, 1, 1, 1};
        if (int_at(*data, "pan_speed", &v[0]) && int_at(*data, "tilt_speed", &v[1]) && int_at(*data, "zoom_speed", &v[2])
            && int_at(*data, "focus_speed", &v[3]))
            s = {v[0], v[1], v[2], v[3]};
    }
    return s;
}

int Widget::Get_bgain() { return image_value(*this, "get_bgain", "gain", 128); }
int Widget::Get_rgain() { return image_value(*this, "get_rgain", "gain", 128); }
int Widget::Get_shutter() { return image_value(*this, "get_shutter", "shutter", 0); }

KbJson Widget::Get_NDI_info_json() {
    const KbJson reply = call(*this, "/video?option=getinfo", "ndi", "get_ndi_info");
    return reply.is_null() ? KbJson(0) : reply;
}

// The keyboard settings ("/keyboard" group "board").
int Widget::Get_tap_sounds_status() {
    const KbJson *data = nullptr;
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "board", "get_tap_sounds_status");
    int v = 0;
    if (!(data = ok_data(reply)) || !int_at(*data, "tap_sounds_status", &v))
        return 0;
    if (v != tap_sounds_status) {
        Kb_tap_sound_set(v);
        tap_sounds_status = v;
    }
    const QString icon = switch_icon(v == 0 ? 1 : v == 1 ? 0 : -1, theme);
    if (!icon.isEmpty())
        ui->Buzz_info_In_0->setIcon(shared_icon(icon));
    return v;
}

void Widget::Get_key_light_color() {
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "board", "get_key_light_color");
    const KbJson *data = ok_data(reply);
    int mode = 0;
    if (!data || !int_at(*data, "light_color_mode", &mode))
        return;
    light_color_mode = mode;
    KbJson entry;
    if (data->contains("light_color_list") && (*data)["light_color_list"].is_array() && mode >= 0
        && static_cast<size_t>(mode) < (*data)["light_color_list"].size())
        entry = (*data)["light_color_list"][static_cast<size_t>(mode)];
    int c[4];
    const bool complete = int_at(entry, "control_key", &c[0]) && int_at(entry, "num_key", &c[1])
                          && int_at(entry, "Fn_key", &c[2]) && int_at(entry, "set_key", &c[3]);
    for (QWidget *f : {static_cast<QWidget *>(ui->Display_4_frame), static_cast<QWidget *>(ui->Display_5_frame),
                       static_cast<QWidget *>(ui->Display_6_frame), static_cast<QWidget *>(ui->Display_7_frame)})
        f->setVisible(mode == 0);
    if (complete) {
        control_key_color = c[0];
        num_key_color = c[1];
        fn_key_color = c[2];
        set_key_color = c[3];
    }
    if (mode != 0 || complete)
        ui->Display_3_icon->setText(lang_text(lang, "Display Set", "Light Style", mode));
    if (mode == 0 && complete) {
        ui->Display_4_icon->setText(lang_text(lang, "Display Set", "Light Color", control_key_color));
        ui->Display_5_icon->setText(lang_text(lang, "Display Set", "Light Color", set_key_color));
        ui->Display_6_icon->setText(lang_text(lang, "Display Set", "Light Color", num_key_color));
        ui->Display_7_icon->setText(lang_text(lang, "Display Set", "Light Color", fn_key_color));
    }
}

void Widget::Get_key_light_bright() {
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "board", "get_key_light_bright");
    const KbJson *data = ok_data(reply);
    int level = 0;
    if (!data || !int_at(*data, "key_light_bright", &level))
        return;
    key_light_bright = level;
    ui->Display_2_icon->setText(QString::number(level * 5) + QStringLiteral("%"));
    if (level == 0)
        key_light_level = 0;
}

int Widget::Get_ui_mode() {
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "board", "get_ui_mode");
    int mode = 0;
    if (reply.is_object() && reply.contains("data") && int_at(reply["data"], "ui_mode", &mode))
        ui->Display_1_icon->setText(lang_text(lang, "Display Set", "ui mode", mode));
    return mode;
}

void Widget::Set_ui_mode(int mode) { call(*this, "/keyboard?option=setinfo", "board", "set_ui_mode", {{"ui_mode", mode}}); }

void Widget::Get_key_sounds() {
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "board", "get_key_sounds");
    const KbJson *data = ok_data(reply);
    int v[5];
    if (!data || !int_at(*data, "Common_key_tone", &v[0]) || !int_at(*data, "Knob_key_tone", &v[1])
        || !int_at(*data, "Joystick_tone", &v[2]) || !int_at(*data, "Knob_sound", &v[3]) || !int_at(*data, "Prompt_tone", &v[4]))
        return;
    using Sender = void (Widget::*)(int);
    static const Sender kSend[4] = {&Widget::Kb_common_key_tone_send, &Widget::Kb_knob_key_tone_send,
                                    &Widget::Kb_joystick_tone_send, &Widget::Kb_knob_sound_send};
    for (int i = 0; i < 4; ++i) {
        if (v[i] != key_tone_volumes[i]) {
            key_tone_volumes[i] = v[i];
            (this->*kSend[i])(v[i]);
        }
    }
    key_tone_volumes[4] = v[4];
}

// The sound page: the volumes read (changes go to the keypad) and shown in
// rows 1 to 5.
void Widget::Key_sound_set_refresh() {
    Get_key_sounds();
    QPushButton *const rows[5] = {ui->Buzz_info_In_1, ui->Buzz_info_In_2, ui->Buzz_info_In_3, ui->Buzz_info_In_4,
                                  ui->Buzz_info_In_5};
    for (int i = 0; i < 5; ++i)
        rows[i]->setText(QString::number(key_tone_volumes[i]));
}

// The network, system, language and keypad-version calls.
void Widget::Get_lan_info() {
    const KbJson reply = call(*this, "/network?option=getinfo", "lan", "get_lan_info");
    const KbJson *data = ok_data(reply);
    int dhcp = 0;
    if (!data || !has_keys(*data, {"ip_dhcp_switch", "dns1", "dns2", "mac", "ip", "gateway", "subnetmask"})
        || !int_at(*data, "ip_dhcp_switch", &dhcp))
        return;
    const QString icon = switch_icon(dhcp, theme);
    if (!icon.isEmpty())
        ui->DHCP_button->setIcon(shared_icon(icon));
    ip_dhcp_switch = dhcp;
    ui->IP_address_info->setText(text_at(*data, "ip"));
    ui->Sub_Mask_info->setText(text_at(*data, "subnetmask"));
    ui->Default_Gateway_info->setText(text_at(*data, "gateway"));
    ui->MAC_Address_info->setText(text_at(*data, "mac"));
    ui->Preferred_DNS_info->setText(text_at(*data, "dns1"));
    ui->Alternate_DNS_info->setText(text_at(*data, "dns2"));
}

void Widget::Get_sys_attr_info() {
    const KbJson reply = call(*this, "/system?option=getinfo", "sys_attr", "get_sys_attr_info");
    const KbJson *data = ok_data(reply);
    int language = 0;
    if (!data || !int_at(*data, "language_id", &language))
        return;
    const char *member = language == 0 ? "Chinese" : "English";
    if (language_kb.is_object() && language_kb.contains(member) && language_kb[member].is_object())
        lang = language_kb[member];
    ui->Device_info_6->show();
    ui->Device_info_t_6->show();
    const bool all = has_keys(*data, {"device_name", "model", "firmware_version", "hardware_version", "SN"});
    auto field = [&](const char *key) { return all ? text_at(*data, key) : QString(); };
    ui->Device_info_t_0->setText(field("device_name"));
    ui->Device_info_t_1->setText(field("hardware_version"));
    ui->Device_info_t_2->setText(field("firmware_version"));
    ui->Device_info_t_3->setText(field("SN"));
    ui->Device_info_t_4->setText(field("model"));
    ui->Device_info_t_5->setText(text_at(*data, "kbd_panel_version"));
    ui->Device_info_t_6->setText(field("ndi_version"));
}

QString Widget::Get_kbd_panel_version() {
    const KbJson reply = call(*this, "/system?option=getinfo", "sys_attr", "get_sys_attr_info");
    const KbJson *data = ok_data(reply);
    if (data && data->is_object() && data->contains("kbd_panel_version") && (*data)["kbd_panel_version"].is_string())
        return text_at(*data, "kbd_panel_version");
    return QStringLiteral("1.1.34");
}

void Widget::Set_kbd_panel_version(const QString &version) {
    call(*this, "/system?option=setinfo", "sys_attr", "set_kbd_panel_version", {{"kbd_panel_version", version.toStdString()}});
}

int Widget::Get_sys_language_info() {
    const KbJson reply = call(*this, "/system?option=getinfo", "sys_language", "get_sys_language_info");
    if (kb::empty_reply(reply))
        return 1;
    if (!status_is(reply, "00000")) {
        qDebug() << "int Widget::Get_sys_language_info()" << __LINE__
                 << QString::fromStdString(reply.is_object() && reply.contains("status") ? reply["status"].dump() : "null");
        return 1;
    }
    if (!reply.contains("data") || kb::empty_reply(reply["data"]))
        return 1;
    int language = 1;
    if (!int_at(reply["data"], "language_id", &language) || (language != 0 && language != 1))
        language = 1;
    ui->System_set_4_in->setText(lang_text(lang, "System Set", "language", language));
    return language;
}

// The controller lists, defaults and status calls.
KbJson Widget::Get_ctrl_list() {
    const KbJson reply = call(*this, "/ctrl_list?option=getinfo", "ctrl_list", "get_ctrl_list");
    if (kb::empty_reply(reply))
        return 0;
    if (!status_is(reply, "00000"))
        qDebug() << "get_ctrl_list:"
                 << QString::fromStdString(reply.is_object() && reply.contains("status") ? reply["status"].dump() : kb::passwords_masked(reply).dump());
    return reply;
}

KbJson Widget::Get_api_request_custom_list() {
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "api_request_custom", "get_api_request_custom_list");
    return ok_data(reply) ? reply : KbJson(0);
}

QString Widget::Api_request_custom_list_show(int api_req_id) {
    QString name;
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "api_request_custom", "get_api_request_custom_list");
    if (const KbJson *data = ok_data(reply); data && data->is_array())
        for (const KbJson &e : *data) {
            int id = 0;
            if (int_at(e, "api_req_id", &id) && id == api_req_id && e.contains("name"))
                name = text_at(e, "name");
        }
    return name;
}

KbJson Widget::Get_visca_custom_cmd_list() {
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "visca_custom_cmd", "get_visca_custom_cmd_list");
    if (kb::empty_reply(reply))
        return 0;
    const KbJson *data = ok_data(reply);
    return data ? *data : KbJson();
}

QString Widget::Visca_custom_cmd_list_show(int cmd_id) {
    QString name = lang_text(lang, "Fn Key", "mode", 0);
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "visca_custom_cmd", "get_visca_custom_cmd_list");
    if (const KbJson *data = ok_data(reply); data && data->is_array())
        for (const KbJson &e : *data) {
            int id = 0;
            if (int_at(e, "cmd_id", &id) && id == cmd_id && e.contains("name"))
                name = text_at(e, "name");
        }
    return name;
}

KbJson Widget::Get_shortcut_list() {
    const KbJson reply = call(*this, "/keyboard?option=getinfo", "shortcut", "get_shortcut_list");
    if (kb::empty_reply(reply))
        return 0;
    const KbJson *data = ok_data(reply);
    if (!data)
        return KbJson();
    shortcut_list = *data;
    return *data;
}

QString Widget::Get_main_ip() {
    const KbJson reply = call(*this, "/network?option=getinfo", "get_main_ip", nullptr);
    const KbJson *data = ok_data(reply);
    if (data && data->is_object() && data->contains("ip") && (*data)["ip"].is_string())
        return text_at(*data, "ip");
    return QStringLiteral("192.168.");
}

QString Widget::Get_url_suffix() {
    const KbJson reply = call(*this, "/ctrl_list?option=getinfo", "device_list", "get_url_suffix");
    const KbJson *data = ok_data(reply);
    if (data && data->is_object() && data->contains("url_suffix") && (*data)["url_suffix"].is_string())
        return text_at(*data, "url_suffix");
    return QStringLiteral(":8554/main/av");
}

KbJson Widget::Get_rtsp_default_set_info() {
    return call(*this, "/ctrl_list?option=getinfo", "device_list", "get_rtsp_default_set_info");
}

KbJson Widget::Get_onvif_default_set_info() {
    return call(*this, "/ctrl_list?option=getinfo", "device_list", "get_onvif_default_set_info");
}

void Widget::Set_rtsp_default_set_info(int selector, int value, const QString &text) {
    KbJson data;
    switch (selector) {
    case 0: data = {{"url_suffix", text.toStdString()}}; break;
    case 1: data = {{"rtsp_authorized", value}}; break;
    case 2: data = {{"rtsp_username", text.toStdString()}}; break;
    case 3: data = {{"rtsp_password", text.toStdString()}}; break;
    case 4: data = {{"url_suffix_mode", value}}; break;
    default: break;
    }
    call(*this, "/ctrl_list?option=setinfo", "device_list", "set_rtsp_default_set_info", data);
}

void Widget::Set_onvif_default_set_info(int selector, int value, const QString &text) {
    KbJson data;
    switch (selector) {
    case 0: data = {{"auth_mode", value}}; break;
    case 1: data = {{"username", text.toStdString()}}; break;
    case 2: data = {{"password", text.toStdString()}}; break;
    default: break;
    }
    call(*this, "/ctrl_list?option=setinfo", "device_list", "set_onvif_default_set_info", data);
}

namespace {

// "/?user=" and the user name percent-encoded (RFC 3986 unreserved kept).
QString web_query(const QString &user) {
    return QStringLiteral("/?user=") + QString::fromLatin1(QUrl::toPercentEncoding(user));
}

} // namespace

// The dashboard's link names the web account's user alone: no password
// goes into a link or a QR code.
QString Widget::Web_login_query() {
    const KbJson reply = call(*this, "/system?option=getinfo", "sys_attr", "get_sys_all_info");
    if (kb::empty_reply(reply))
        return {};
    const QString fallback = web_query(web_fallback_user);
    const KbJson *data = ok_data(reply);
    if (!data || !data->is_object() || !data->contains("accounts") || !(*data)["accounts"].is_array())
        return fallback;
    for (const KbJson &a : (*data)["accounts"]) {
        int index = -1;
        if (int_at(a, "index", &index) && index == 0)
            return web_query(text_at(a, "username"));
    }
    return fallback;
}
