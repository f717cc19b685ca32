// The settings the menus change in vidcore: the keyboard's tally lines, key
// lights, sounds and shortcuts on /keyboard, and the NDI, output and network
// settings, the read-modify-write ones changing one key of what vidcore
// holds.
#include "widget.h"

#include "link_text.h"
#include "ui_widget.h"

#include <QDebug>
#include <QLabel>

#include <cstring>

using kb::status_is;

namespace {

// Wraps one request in the envelope the setters and getters here share: "group" and "opt" name the
// operation, "data" carries its arguments. The reply is handed back as it came, so a caller that
// needs to know the outcome must check it.
KbJson call(Widget &w, const char *route, const char *group, const char *opt, const KbJson &data = KbJson()) {
    // The array starts zeroed and at most 127 characters are copied, so the path stays terminated
    // whatever the length of the route; a longer one would be cut.
    char path[128] = {};
    strncpy(path, route, sizeof path - 1);
    KbJson body = {{"group", group}, {"opt", opt}};
    // A null value, the default, leaves the "data" key out altogether, as in the "get_all"
    // request.
    if (!data.is_null())
        body["data"] = data;
    return w.Http_post(path, body);
}

const char kKbGet[] = "/keyboard?option=getinfo";
const char kKbSet[] = "/keyboard?option=setinfo";

// An address in plain dotted decimal: the web service refuses parts written
// with leading zeros, which the address check lets pass.
QString plain_address(const QString &text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    QStringList out;
    for (const QString &p : parts)
        out << QString::number(p.toInt());
    return out.join(QLatin1Char('.'));
}

} // namespace

// ---- /keyboard --------------------------------------------------------------

KbJson Widget::Get_tally_all() { return call(*this, kKbGet, "tally", "get_all"); }

// The entry being edited, read again by its "tally_id".
KbJson Widget::Get_tally_info() {
    // With no entry loaded, or one without the key, id 0 is asked for.
    const KbJson id = tally_entry.is_object() && tally_entry.contains("tally_id") ? tally_entry["tally_id"] : KbJson(0);
    return call(*this, kKbGet, "tally", "get_tally_info", {{"tally_id", id}});
}

// The entry being edited, every key of it.
void Widget::Modify_tally_info() { call(*this, kKbSet, "tally", "modify_tally_info", tally_entry); }

void Widget::Set_tap_sounds_status(int status) {
    call(*this, kKbSet, "board", "set_tap_sounds_status", {{"tap_sounds_status", status}});
}

// The mode and the four colors travel together, taken from the members: set the one that changes
// beforehand, and the others are sent again as they stand.
void Widget::Set_key_light_color() {
    call(*this, kKbSet, "board", "set_key_light_color",
         {{"mode", light_color_mode},
          {"light_color",
           {{"control_key", control_key_color},
            {"num_key", num_key_color},
            {"Fn_key", fn_key_color},
            {"set_key", set_key_color}}}});
}

void Widget::Set_key_light_bright() {
    call(*this, kKbSet, "board", "set_key_light_bright", {{"key_light_bright", key_light_bright}});
}

void Widget::Set_key_sounds(int common_key_tone, int knob_key_tone, int joystick_tone, int knob_sound,
                            int prompt_tone) {
    call(*this, kKbSet, "board", "set_key_sounds",
         {{"Common_key_tone", common_key_tone},
          {"Knob_key_tone", knob_key_tone},
          {"Joystick_tone", joystick_tone},
          {"Knob_sound", knob_sound},
          {"Prompt_tone", prompt_tone}});
}

void Widget::set_shortcut_list(int shortcut_id, int func_type, int func_general_id) {
    // The body is built here instead of through call() because it is logged next to the reply.
    const KbJson body = {{"group", "shortcut"},
                         {"opt", "set_shortcut_info"},
                         {"data",
                          {{"shortcut_id", shortcut_id}, {"func_type", func_type}, {"func_general_id", func_general_id}}}};
    char path[128] = "/keyboard?option=setinfo";
    const KbJson reply = Http_post(path, body);
    if (!kb::empty_reply(reply))
        qDebug().noquote() << QString::fromStdString(body.dump(4)) << QString::fromStdString(reply.dump(4));
}

// The F keys on the channel views run their shortcut (F1 to F9 by key code).
void Widget::Shortcut_exec() {
    // The position in the table gives the shortcut id, since the key codes run in three separate
    // groups: code 22 is id 1, 29 is id 4, 38 is id 9. The order must be kept.
    static constexpr int kFKeys[] = {22, 23, 24, 29, 30, 31, 36, 37, 38};
    if (cur_page != 0 && cur_page != 1 && cur_page != 2)
        return;
    for (int i = 0; i < 9; ++i)
        if (kFKeys[i] == cur_key)
            call(*this, kKbSet, "shortcut", "shortcut_exec", {{"shortcut_id", i + 1}});
}

// ---- NDI, output and network --------------------------------------------------

void Widget::Set_ndi_switch(int on) { call(*this, "/video?option=setinfo", "ndi", "ndi_switch", {{"switch", on}}); }

// Selector 0 replaces the machine name and 1 the groups; the other text is ignored. If the current
// settings can't be read, nothing is sent.
void Widget::Set_ndi_info(const QString &machine_name, const QString &groups, int selector) {
    const KbJson reply = Get_NDI_info_json();
    if (!reply.is_object() || !reply.contains("status") || !reply.contains("data") || !status_is(reply, "00000"))
        return;
    // Starting from vidcore's own data sends the keys not touched here back with the values just
    // read.
    KbJson data = reply["data"];
    if (!data.is_object())
        return;
    if (selector == 0)
        data["machinename"] = machine_name.toStdString();
    else if (selector == 1)
        data["groups"] = groups.isEmpty() ? std::string("Pubilc") : groups.toStdString();
    call(*this, "/video?option=setinfo", "ndi", "set_ndi_info", data);
}

// Falls back to "Public" when the reply is empty, refused or lacks a text under "groups". An empty
// text in a good reply is returned as it is.
QString Widget::Ndi_get_recv_config() {
    QString groups = QStringLiteral("Public");
    const KbJson reply = call(*this, "/streamplay?option=getinfo", "streamplay_ndi", "ndi_get_recv_config");
    if (!kb::empty_reply(reply) && status_is(reply, "00000") && reply.contains("data") && reply["data"].is_object()
        && reply["data"].contains("groups") && reply["data"]["groups"].is_string())
        groups = QString::fromStdString(reply["data"]["groups"].get<std::string>());
    return groups;
}

// True only when vidcore answers "00000". Nothing is sent unless the addresses pass the check
// first.
bool Widget::Set_lan_info() {
    const QString ip = ui->IP_address_info->text();
    const QString gateway = ui->Default_Gateway_info->text();
    const QString mac = ui->MAC_Address_info->text();
    const QString dns1 = ui->Preferred_DNS_info->text();
    const QString dns2 = ui->Alternate_DNS_info->text();
    const QString mask = ui->Sub_Mask_info->text();
    bool ok = Ip_format_check(ip) && Ip_format_check(gateway) && Ip_format_check(dns1) && Ip_format_check(mask);
    // The second DNS server is optional: left empty, it skips the check and is sent as an empty
    // text.
    if (!dns2.isEmpty())
        ok = ok && Ip_format_check(dns2);
    if (!ok) {
        hint_id = 5;
        Hint_text_show();
        return false;
    }
    const KbJson data = {{"ip_dhcp_switch", ip_dhcp_switch},
                         {"ip", plain_address(ip).toStdString()},
                         {"gateway", plain_address(gateway).toStdString()},
                         {"mac", mac.toStdString()},
                         {"dns1", plain_address(dns1).toStdString()},
                         {"dns2", dns2.isEmpty() ? std::string() : plain_address(dns2).toStdString()},
                         {"subnetmask", plain_address(mask).toStdString()}};
    const KbJson reply = call(*this, "/network?option=setinfo", "lan", "set_lan_info", data);
    // A refused value ("00005") shows the address hint too, so a refused
    // save is never silent.
    if (status_is(reply, "70003"))
        hint_id = 3;
    else if (status_is(reply, "70004"))
        hint_id = 4;
    else if (status_is(reply, "00005"))
        hint_id = 5;
    else
        return status_is(reply, "00000");
    Hint_text_show();
    return false;
}

void Widget::Set_output_disp_dev(int disp_dev) {
    // Choice 2 is sent as id 3; other values go out unchanged.
    call(*this, "/video?option=setinfo", "hdmi", "set_output_info",
         {{"disp_dev", {{"selected_id", disp_dev == 2 ? 3 : disp_dev}}}});
}

void Widget::Set_Output_info() {
    const QString wanted = kb::lang_text(lang, "Output", "Format", output_format_index);
    const KbJson reply = call(*this, "/video?option=getinfo", "hdmi", "get_output_info");
    if (kb::empty_reply(reply))
        return;
    // A missing "rsp" reads as null, which differs from "succeed" and so counts as a failure.
    if (!reply.is_object() || reply.value("rsp", KbJson()) != "succeed") {
        qDebug() << "get_output_info:" << QString::fromStdString(reply.value("status", KbJson()).dump());
        return;
    }
    if (!reply.contains("data") || !reply["data"].is_object() || wanted.isEmpty())
        return;
    KbJson data = reply["data"];
    // When vidcore already holds the wanted format, no write is made.
    if (data.contains("format") && data["format"] == wanted.toStdString())
        return;
    data["format"] = wanted.toStdString();
    call(*this, "/video?option=setinfo", "hdmi", "set_output_info", data);
}
