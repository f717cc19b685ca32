// The system, network and bluetooth requests: language, work mode, time
// settings, device attributes and the web pages' link, reboot and reset,
// the fan, the addresses and the access point's join text, the first-use
// flag, bluetooth, and the upgrade from a package on a card.
#include "api_calls.h"

#include "bounded_post.h"
#include "formtexts.h"
#include "hostroot.h"
#include "http_request.h"
#include "ui_widget.h"

#include <httplib.h>

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QUrl>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {
namespace sys {

const TdApiRow kLanguage{"get_sys_language_info", "/system", "getinfo", "sys_language", "get_sys_language_info"};
const TdApiRow kWorkmodeId{"get_workmode_id", "/system", "getinfo", "workmode", "get_workmode_id"};
const TdApiRow kMppStatus{"get_mpp_status", "/system", "getinfo", "workmode", "get_mpp_status"};
const TdApiRow kSystime{"get_systime_info", "/system", "getinfo", "systime", "get_systime_info"};
const TdApiRow kSetSystime{"set_systime_info", "/system", "setinfo", "systime", "set_systime_info"};
const TdApiRow kSetZone{"set_systime_zone", "/system", "setinfo", "systime", "set_systime_zone"};
const TdApiRow kSetTimeFormat{"set_time_format", "/system", "setinfo", "systime", "set_time_format"};
const TdApiRow kTimeFormat{"get_time_format", "/system", "getinfo", "systime", "get_time_format"};
const TdApiRow kSysAttr{"get_sys_attr_info", "/system", "getinfo", "sys_attr", "get_sys_attr_info"};
const TdApiRow kSetSysAttr{"set_sys_attr_info", "/system", "setinfo", "sys_attr", "set_sys_attr_info"};
const TdApiRow kSysAll{"get_sys_all_info", "/system", "getinfo", "sys_attr", "get_sys_all_info"};
const TdApiRow kReboot{"set_reboot_info", "/system", "setinfo", "syscontrol", "set_reboot_info"};
const TdApiRow kReset{"set_reset_info", "/system", "setinfo", "syscontrol", "set_reset_info"};
const TdApiRow kFanMode{"get_fan_mode", "/system", "getinfo", "fan", "get_fan_mode"};
const TdApiRow kSetFanMode{"set_fan_mode", "/system", "setinfo", "fan", "set_fan_mode"};
const TdApiRow kLanInfo{"get_lan_info", "/network", "getinfo", "lan", "get_lan_info"};
const TdApiRow kApInfo{"get_ap_info", "/network", "getinfo", "ap", "get_ap_info"};
const TdApiRow kFirstUse{"get_first_use", "/hardware", "getinfo", "get_first_use", nullptr};
const TdApiRow kSetFirstUse{"set_first_use", "/hardware", "setinfo", "set_first_use", nullptr};
const TdApiRow kPairedList{"get_paired_device_list", "/bluetooth", "getinfo", "bluetooth", "get_paired_device_list"};
const TdApiRow kAutoPair{"auto_pair_open", "/bluetooth", "setinfo", "bluetooth", "auto_pair_open"};
const TdApiRow kBtRemove{"bt_remove", "/bluetooth", "setinfo", "bluetooth", "remove"};
const TdApiRow kBtConnect{"bt_connect", "/bluetooth", "setinfo", "bluetooth", "connect"};
const TdApiRow kBtDisconnect{"bt_disconnect", "/bluetooth", "setinfo", "bluetooth", "disconnect"};

// The largest package description read.
constexpr qint64 kDescriptionMax = 64 * 1024;
// The longest package file name taken.
constexpr int kPackageNameMax = 255;

// Reads the data of the time record, changes one member and sends it back.
void systime_change(Widget &w, const char *member, const TdJson &value) {
    TdJson reply = w.get_systime_info();
    const TdJson *data = td_ok(reply) ? td_member(reply, "data") : nullptr;
    if (!data || !data->is_object())
        return;
    TdJson body = td_body(kSetSystime);
    body["data"] = *data;
    body["data"][member] = value;
    td_call(w, kSetSystime, body);
}

// Escapes \ ; , : and " of a Wi-Fi join text's field.
std::string wifi_escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == ';' || c == ',' || c == ':' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

QString web_query(const QString &user) {
    return QStringLiteral("/?user=") + QString::fromLatin1(QUrl::toPercentEncoding(user));
}

// The whole description, parsed; null when it is missing, larger than
// kDescriptionMax, unreadable or no JSON (the reason on the error output).
TdJson read_description(const QString &path, bool *read) {
    *read = false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::cerr << "open " << path.toStdString() << " JSON failt." << std::endl;
        return TdJson();
    }
    if (f.size() > kDescriptionMax) {
        std::cerr << "read " << path.toStdString() << "JSON error: larger than " << kDescriptionMax << " bytes"
                  << std::endl;
        return TdJson();
    }
    const QByteArray bytes = f.read(kDescriptionMax + 1);
    *read = true;
    std::string why;
    TdJson doc = td_json_parse(bytes.toStdString(), &why);
    if (!why.empty()) {
        std::cerr << "read " << path.toStdString() << "JSON error: " << why << std::endl;
        return TdJson();
    }
    return doc;
}

// A plain file name: no directory, no "..", no control character, not too
// long.
bool plain_name(const std::string &name) {
    if (name.empty() || name.size() > size_t(kPackageNameMax) || name == "." || name.find("..") != std::string::npos)
        return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace sys
} // namespace

using namespace sys;

void Widget::get_sys_language_info() {
    TdJson reply = td_call(*this, kLanguage);
    if (!td_usable(reply) || !reply.is_object())
        return;
    if (td_text(reply, "status") != "00000") {
        td_log_failure("get_sys_language_info", reply);
        return;
    }
    const TdJson *data = td_member(reply, "data");
    int id = 0;
    if (!data || !td_usable(*data) || !td_int(*data, "language_id", id))
        return;
    language_id = id == 0 ? 0 : 1;
    const char *section = language_id == 0 ? "Chinese" : "English";
    const TdJson *texts = td_member(language_kb, section);
    lang = texts ? *texts : TdJson();
}

bool td_read_workmode(Widget &w, int &id) {
    TdJson reply = td_call(w, kWorkmodeId);
    if (!td_usable(reply) || !reply.is_object())
        return false;
    id = 0;
    if (td_text(reply, "status") != "00000")
        td_log_failure("get_workmode_id", reply);
    else
        td_int(reply, "workmode_id", id);
    return true;
}

int Widget::get_workmode_id() {
    int id = 0;
    return td_read_workmode(*this, id) ? id : 0;
}

int Widget::get_mpp_status() {
    TdJson reply = td_call(*this, kMppStatus);
    if (!td_usable(reply) || !reply.is_object())
        return 0;
    if (td_text(reply, "status") != "00000") {
        td_log_failure("get_mpp_status", reply);
        return 0;
    }
    int s = 0;
    if (const TdJson *data = td_member(reply, "data"))
        td_int(*data, "mpp_status", s);
    return s;
}

TdJson Widget::get_systime_info() { return td_call(*this, kSystime); }

TdJson Widget::get_systime_text() {
    TdJson reply = td_call(*this, kSystime);
    const TdJson *data = td_ok(reply) ? td_member(reply, "data") : nullptr;
    const TdJson *t = data ? td_member(*data, "time") : nullptr;
    if (!t)
        return reply;
    int v[5] = {};
    const char *keys[5] = {"year", "month", "day", "hour", "minute"};
    for (int i = 0; i < 5; ++i)
        if (!td_int(*t, keys[i], v[i]))
            return reply;
    QLabel *start[5] = {ui->Scheduled_record_start_year, ui->Scheduled_record_start_month,
                        ui->Scheduled_record_start_day, ui->Scheduled_record_start_hour,
                        ui->Scheduled_record_start_min};
    QLabel *stop[5] = {ui->Scheduled_record_stop_year, ui->Scheduled_record_stop_month, ui->Scheduled_record_stop_day,
                       ui->Scheduled_record_stop_hour, ui->Scheduled_record_stop_min};
    for (int i = 0; i < 5; ++i) {
        start[i]->setText(QString::number(v[i]));
        stop[i]->setText(QString::number(v[i]));
    }
    return reply;
}

void Widget::set_enable_dst(int v) { systime_change(*this, "enable_dst", v); }
void Widget::set_systime_info() { systime_change(*this, "time", systime); }
void Widget::set_setting_mode() { systime_change(*this, "setting_mode_id", time_setting_mode); }

void Widget::set_systime_zone(const QString &zone) {
    TdJson body = td_body(kSetZone);
    body["data"]["time_zone_id"] = zone.toStdString();
    td_call(*this, kSetZone, body);
}

void Widget::set_time_format(int f) {
    TdJson body = td_body(kSetTimeFormat);
    body["data"]["time_format"] = f;
    td_call(*this, kSetTimeFormat, body);
}

int Widget::get_time_format() {
    TdJson reply = td_call(*this, kTimeFormat);
    int f = 0;
    if (td_ok(reply))
        if (const TdJson *data = td_member(reply, "data"))
            td_int(*data, "time_format", f);
    return f;
}

void Widget::get_sys_attr_info() {
    TdJson reply = td_call(*this, kSysAttr);
    if (!td_usable(reply) || !reply.is_object())
        return;
    if (td_text(reply, "status") != "00000") {
        const TdJson *s = td_member(reply, "status");
        qDebug().noquote() << "get_sys_attr_info" << QString::fromStdString(td_json_dump(s ? *s : TdJson()));
        return;
    }
    const TdJson *data = td_member(reply, "data");
    if (!data || !td_usable(*data))
        return;
    const std::pair<RollingLabel *, const char *> rows[] = {{ui->info_0, "device_name"},
                                                            {ui->info_1, "hardware_version"},
                                                            {ui->info_2, "firmware_version"},
                                                            {ui->info_3, "SN"},
                                                            {ui->info_4, "model"}};
    for (const auto &r : rows)
        if (const TdJson *v = td_member(*data, r.second); v && v->is_string())
            r.first->setText(QString::fromStdString(v->get<std::string>()));
}

void Widget::set_sys_attr_info(int id) {
    TdJson body = td_body(kSetSysAttr);
    body["data"]["language_id"] = id;
    td_call(*this, kSetSysAttr, body);
}

QString Widget::get_sys_all_info() {
    TdJson reply = td_call(*this, kSysAll);
    if (!td_usable(reply) || !reply.is_object())
        return QString();
    // The link names the web account's user alone: no password goes into
    // a link or a code shown on the output.
    const QString fallback = web_query(web_fallback_user);
    if (td_text(reply, "status") != "00000")
        return fallback;
    const TdJson *data = td_member(reply, "data");
    const TdJson *accounts = data ? td_member(*data, "accounts") : nullptr;
    if (!accounts || !accounts->is_array())
        return fallback;
    for (const TdJson &a : *accounts) {
        int index = -1;
        if (!td_int(a, "index", index) || index != 0)
            continue;
        const TdJson *user = td_member(a, "username");
        if (!user || !user->is_string())
            return fallback;
        return web_query(QString::fromStdString(user->get<std::string>()));
    }
    return fallback;
}

void Widget::set_reboot_info() {
    TdJson body = td_body(kReboot);
    body["data"]["command"] = "reboot";
    td_call(*this, kReboot, body);
}

void Widget::set_reset_info() {
    TdJson body = td_body(kReset);
    body["data"]["command"] = "reset";
    td_call(*this, kReset, body);
}

int Widget::get_fan_mode() {
    TdJson reply = td_call(*this, kFanMode);
    int m = 0;
    if (const TdJson *data = td_member(reply, "data"))
        td_int(*data, "mode", m);
    return m;
}

void Widget::set_fan_mode(int m) {
    TdJson body = td_body(kSetFanMode);
    body["data"]["mode"] = m;
    td_call(*this, kSetFanMode, body);
}

QString Widget::get_lan_info() {
    TdJson reply = td_call(*this, kLanInfo);
    if (!td_usable(reply) || td_text(reply, "rsp") != "succeed")
        return QString();
    const TdJson *data = td_member(reply, "data");
    const TdJson *ip = data ? td_member(*data, "ip") : nullptr;
    if (!ip || !ip->is_string())
        return QString();
    const QString text = QString::fromStdString(ip->get<std::string>());
    ui->info_5->setText(text);
    return text;
}

QString Widget::get_ap_info() {
    TdJson reply = td_call(*this, kApInfo);
    if (!td_usable(reply) || td_text(reply, "rsp") != "succeed")
        return QString();
    const TdJson *data = td_member(reply, "data");
    if (!data || !td_usable(*data) || !td_int(*data, "switch", ap_switch) || ap_switch != 1)
        return QString();
    return QString::fromStdString("WIFI:S:" + wifi_escape(td_text(*data, "ssid")) + ";T:WPA;P:" +
                                  wifi_escape(td_text(*data, "psk")) + ";H:false;;");
}

QString Widget::get_net_brief_info() {
    QString result = QStringLiteral("0.0.0.0");
    try {
        httplib::Client cli("127.0.0.1", http_port);
        cli.set_connection_timeout(5, 0);
        cli.set_read_timeout(2, 0);
        cli.set_write_timeout(2, 0);
        const TdJson body = {{"group", "vidcore"}, {"opt", "get_net_brief_info"}};
        auto res = net_guard::post_bounded(cli, "/network?option=getinfo&login_check_flag=1", td_json_dump(body),
                                           "application/json", kApiAnswerMax, std::chrono::seconds(2));
        if (res && !res->body.empty()) {
            std::string why;
            TdJson reply = td_json_parse(res->body, &why);
            if (!why.empty()) {
                std::cerr << why << std::endl;
            } else if (td_usable(reply)) {
                const TdJson *data = td_member(reply, "data");
                const TdJson *ip = data ? td_member(*data, "ip") : nullptr;
                if (ip && ip->is_string())
                    result = QString::fromStdString(ip->get<std::string>());
            }
        }
        cli.stop();
    } catch (const std::exception &) {
    }
    return result;
}

int Widget::get_first_use() {
    TdJson reply = td_call(*this, kFirstUse);
    if (!td_ok(reply))
        return -1;
    first_use_known = 1;
    int flag = -1;
    if (const TdJson *data = td_member(reply, "data"))
        td_int(*data, "ui_first_use_flag", flag);
    return flag;
}

void Widget::set_first_use() {
    TdJson body = td_body(kSetFirstUse);
    body["data"]["ui_first_use_flag"] = 1;
    td_call(*this, kSetFirstUse, body);
}

TdJson Widget::get_paired_device_list() { return td_call(*this, kPairedList); }

TdJson Widget::auto_pair_open() { return td_call(*this, kAutoPair); }

void Widget::bt_remove(const TdJson &device) {
    const TdJson *addr = td_member(device, "address");
    if (!addr)
        return;
    TdJson body = td_body(kBtRemove);
    body["data"]["addr"] = *addr;
    td_call(*this, kBtRemove, body);
}

void Widget::bt_connect(const QString &address) {
    TdJson body = td_body(kBtConnect);
    body["data"]["addr"] = address.toStdString();
    td_call(*this, kBtConnect, body);
}

void Widget::bt_disconnect(const QString &address) {
    TdJson body = td_body(kBtDisconnect);
    body["data"]["addr"] = address.toStdString();
    td_call(*this, kBtDisconnect, body);
}

void Widget::bt_connect_toggle(const TdJson &device) {
    int connected = -1;
    const TdJson *addr = td_member(device, "address");
    if (!addr || !addr->is_string() || !td_int(device, "Connected", connected))
        return;
    const QString a = QString::fromStdString(addr->get<std::string>());
    if (connected == 0)
        bt_connect(a);
    else if (connected == 1)
        bt_disconnect(a);
}

int Widget::get_product_id(const QString &device_path) {
    // The description is read where the device's path lies on this host.
    const QString path = QString::fromStdString(fs_path(device_path.toStdString()));
    if (!file_exist(path))
        return 0;
    bool read = false;
    TdJson doc = read_description(path, &read);
    const TdJson *id = td_member(doc, "product_id");
    // A product id that is no text names no package of this device.
    if (!id || !id->is_string())
        return 0;
    const long v = std::strtol(id->get<std::string>().c_str(), nullptr, 10);
    return v == 19 || v == 33 ? 1 : 0;
}

void Widget::File_upload(const QString &description_device_path, const QString &storage_root) {
    // The description is read and removed here; the package is named to
    // the web service by its device path.
    const QString description_path = QString::fromStdString(fs_path(description_device_path.toStdString()));
    if (!file_exist(description_path))
        return;
    bool read = false;
    TdJson doc = read_description(description_path, &read);
    if (doc.is_null())
        return;
    Rm_path(description_path);
    const TdJson *name = td_member(doc, "filename");
    const TdJson *product = td_member(doc, "product_id");
    if (!product || !product->is_string()) {
        qWarning("touchdeck: the package description names no product: nothing is uploaded");
        return;
    }
    if (!name || !name->is_string() || !plain_name(name->get<std::string>())) {
        qWarning("touchdeck: the package description names no plain file name: nothing is uploaded");
        return;
    }
    const QString package = storage_root + QString::fromStdString(name->get<std::string>());
    const std::string path = "/file?login_check_flag=1&option=filepath_upload&filename=" +
                             QUrl::toPercentEncoding(package, "/").toStdString();
    bool port_ok = false;
    const int port = http_port_text.toInt(&port_ok);
    if (!port_ok || port <= 0 || port > 65535)
        return;
    try {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(upload_timeout_ms_ / 1000, (upload_timeout_ms_ % 1000) * 1000);
        auto res = net_guard::post_bounded(cli, path, td_json_dump(doc, 4), "application/json", kApiAnswerMax,
                                           std::chrono::milliseconds(upload_timeout_ms_));
        if (res && !res->body.empty())
            td_json_parse(res->body);
        cli.stop();
    } catch (const std::exception &) {
    }
}
