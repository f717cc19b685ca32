// Adding the cameras a search found: the discovery page's marks, Check All
// and a new search, the records built from the found cameras and vidcore's
// RTSP and ONVIF defaults (read afresh for every record), several cameras
// added in one request, one camera opened on the camera settings page
// first, and the add key of every page.
#include "device_add.h"

#include "form.h"
#include "link_text.h"
#include "pages.h"
#include "thread.h"

#include <QCoreApplication>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>

#include <string>

namespace {

using kb::member;
using kb::object_at;

// A text or an integer as text; anything else as the empty text.
std::string text_of(const KbJson &v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_integer())
        return std::to_string(v.get<long long>());
    return {};
}

void copy_keys(KbJson &to, const KbJson &from, std::initializer_list<const char *> keys) {
    for (const char *k : keys)
        if (from.is_object() && from.contains(k))
            to[k] = from[k];
}

// The discovery page's check box of row r (column 2).
QTableWidgetItem *mark_item(QTableWidget *t, int r) { return t->columnCount() > 2 ? t->item(r, 2) : nullptr; }

bool marked(QTableWidget *t, int r) {
    const QTableWidgetItem *i = mark_item(t, r);
    return i && i->checkState() == Qt::Checked;
}

void set_mark(QTableWidget *t, int r, bool on) {
    if (t->columnCount() <= 2)
        return;
    QTableWidgetItem *i = t->item(r, 2);
    if (!i) {
        i = new QTableWidgetItem;
        t->setItem(r, 2, i);
    }
    i->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Entry r of the last search's result, or null.
const KbJson &found_at(const Widget &w, int r) {
    static const KbJson none;
    const KbJson &list = w.search_result;
    return list.is_array() && r >= 0 && size_t(r) < list.size() ? list[size_t(r)] : none;
}

bool search_empty(const Widget &w) { return !w.search_result.is_array() || w.search_result.empty(); }

void toggle_step(Widget &w) {
    if (search_empty(w))
        return;
    QTableWidget *t = w.ui->Device_Search_list;
    const int r = w.focus_index[page::kDeviceDiscover];
    if (r >= 0 && r < t->rowCount())
        set_mark(t, r, !marked(t, r));
}

void check_all_step(Widget &w) {
    QTableWidget *t = w.ui->Device_Search_list;
    int n = 0;
    for (int r = 0; r < t->rowCount(); ++r)
        n += marked(t, r) ? 1 : 0;
    const bool all = n == t->rowCount();
    for (int r = 0; r < t->rowCount(); ++r)
        set_mark(t, r, !all);
}

// A new search of the kind the page lists, on the worker; none while one
// is still under way.
void search_step(Widget &w) {
    wait_show(w);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    w.search_count = 0;
    w.ui->Device_Search_list->setRowCount(0);
    w.search_result = KbJson::array();
    int protocol = 0;
    {
        std::lock_guard<std::mutex> lock(time_consum_mutex);
        protocol = time_consum_msg.search_mode;
    }
    const int code = kb::found_protocol_code(w.list_kind);
    if (code != 0)
        protocol = code;
    if (Time_consum_publish(5, protocol))
        emit w.time_consum();
}

// The Add step: one new marked camera (or, with none, the focused one) is
// opened on the camera settings page; two or more marked rows add their new
// cameras in one request. The marks go last.
void add_step(Widget &w, bool light_add_key) {
    if (search_empty(w))
        return;
    QTableWidget *t = w.ui->Device_Search_list;
    const int rows = t->rowCount();
    const int code = kb::found_protocol_code(w.list_kind);
    KbJson records = KbJson::array();
    int count = 0, row = 0, record_code = 0;
    for (int r = 0; r < rows; ++r) {
        if (!marked(t, r))
            continue;
        ++count;
        const KbJson &e = found_at(w, r);
        if (!e.is_object() || e.contains("dev_list_cam_id") || code == 0)
            continue;
        records.push_back(kb::found_record(w, e, code));
        row = r;
        record_code = code;
    }
    if (count < 2) {
        if (!records.empty()) {
            w.focus_index[page::kDeviceDiscover] = row;
            w.list_mode = 1;
            w.Device_json_fill(records[0]);
            w.cur_page = page::kCameraSet;
            if (light_add_key)
                w.Key7_9_light(3);
            w.Page_show();
        } else {
            const KbJson &focused = found_at(w, w.focus_index[page::kDeviceDiscover]);
            if (focused.is_object() && !focused.contains("dev_list_cam_id")) {
                w.list_mode = 1;
                w.Device_edit_default();
                w.cur_page = page::kCameraSet;
                w.Page_show();
            }
        }
    } else if (!records.empty()) {
        // Nothing new among the marked rows sends nothing and reports nothing.
        const KbJson reply = w.Add_device(records);
        const KbJson &data = member(reply, "data");
        if (!data.is_null()) {
            int added = 0;
            if (data.is_array())
                for (const KbJson &e : data) {
                    int cam_id = 0, index = 0;
                    if (!kb::int_at(e, "cam_id", &cam_id) || !kb::int_at(e, "index", &index))
                        continue;
                    ++added;
                    for (KbJson &s : w.search_result) {
                        int si = 0;
                        if (kb::int_at(s, "index", &si) && si == index)
                            s["dev_list_cam_id"] = cam_id;
                    }
                }
            w.Search_list_fill(record_code);
            // "add succeed" only when vidcore took at least one of them.
            if (added > 0) {
                w.hint_id = 24;
                w.Hint_text_show();
            }
        }
    }
    for (int r = 0; r < rows && r < t->rowCount(); ++r)
        if (mark_item(t, r))
            mark_item(t, r)->setCheckState(Qt::Unchecked);
}

} // namespace

int kb::found_protocol_code(int protocol_page) {
    switch (protocol_page) {
    case 2: return 2;
    case 6: return 7;
    case 7: return 8;
    default: return 0;
    }
}

kb::RtspDefaults kb::rtsp_defaults(Widget &w) {
    RtspDefaults d;
    const KbJson reply = w.Get_rtsp_default_set_info();
    const KbJson &data = member(reply, "data");
    if (!kb::has_keys(data, {"url_suffix", "rtsp_authorized", "rtsp_username", "rtsp_password"})) {
        d.suffix = ":554/sub/av";
        d.login = {{"rtsp_authorized", 0},
                   {"rtsp_username", w.rtsp_fallback_user.toStdString()},
                   {"rtsp_password", w.rtsp_fallback_password.toStdString()}};
        return d;
    }
    d.complete = true;
    if (kb::int_at(data, "url_suffix_mode", &d.mode)) {
        if (d.mode == 3) {
            d.suffix = text_of(data["url_suffix"]);
        } else if (d.mode >= 0 && d.mode <= 2) {
            const KbJson &list = member(data, "url_suffix_default_list");
            if (list.is_array() && size_t(d.mode) < list.size())
                d.suffix = text_of(list[size_t(d.mode)]);
        }
    }
    d.login = KbJson::object();
    copy_keys(d.login, data, {"rtsp_authorized", "rtsp_username", "rtsp_password"});
    return d;
}

std::string kb::suffix_with_port(const RtspDefaults &d, const std::string &rtsp_port) {
    if (d.mode == 3 && d.suffix.find("/main/av") != std::string::npos)
        return ":" + rtsp_port + "/main/av";
    return ":" + rtsp_port + "/sub/av";
}

void kb::ndi_found_control(KbJson &ndi) {
    std::string ip = text_of(member(ndi, "ip_addr"));
    const size_t colon = ip.find(':');
    if (colon != std::string::npos)
        ip = ip.substr(0, colon);
    object_at(ndi, "visca").update({{"ip_addr", ip},
                                    {"transport_protocol", 1},
                                    {"port", 1259},
                                    {"baudrate_id", 2},
                                    {"device_addr", 1},
                                    {"speed_mode", 1},
                                    {"tilt_speed", 23},
                                    {"pan_speed", 24}});
}

KbJson kb::found_record(Widget &w, const KbJson &e, int code) {
    KbJson rec = {{"protocol_type", code}, {"add_type", 0}, {"cam_id", 1}, {"name", "Camera"}};
    if (code == 2) {
        KbJson onvif = KbJson::object();
        if (kb::has_keys(e, {"url", "ip_addr", "rtsp_url", "port", "name", "index"})) {
            copy_keys(onvif, e, {"url", "ip_addr", "rtsp_url", "port", "name"});
            rec["index"] = e["index"];
        }
        if (kb::has_keys(e, {"auth_mode", "username", "password"})) {
            copy_keys(onvif, e, {"auth_mode", "username", "password"});
        } else {
            const KbJson reply = w.Get_onvif_default_set_info();
            const KbJson &data = member(reply, "data");
            if (kb::has_keys(data, {"auth_mode", "username", "password"}))
                copy_keys(onvif, data, {"auth_mode", "username", "password"});
        }
        onvif.update(rtsp_defaults(w).login);
        rec["onvif"] = onvif;
    } else if (code == 7) {
        if (e.is_object() && e.contains("index")) {
            rec["index"] = e["index"];
            rec["ndi"] = e;
        }
    } else if (code == 8) {
        KbJson visca = KbJson::object();
        copy_keys(visca, e, {"ip_addr"});
        const RtspDefaults d = rtsp_defaults(w);
        visca.update(d.login);
        if (kb::has_keys(e, {"ip_addr", "url", "gateway", "mac", "mask", "name", "model", "softversion", "index"})) {
            std::string suffix = d.suffix;
            if (e.contains("rtsp_port")) {
                suffix = suffix_with_port(d, text_of(e["rtsp_port"]));
                visca["rtsp_port"] = e["rtsp_port"];
            }
            visca["url"] = e["url"];
            visca["stream_addr"] = "rtsp://" + text_of(e["ip_addr"]) + suffix;
            copy_keys(visca, e, {"gateway", "mac", "mask", "model", "name", "softversion"});
            rec["index"] = e["index"];
        }
        rec["visca"] = visca;
    }
    return rec;
}

// The camera settings record of one found camera: the template, the
// protocol of the page the search listed, and what the record holds.
void Widget::Device_json_fill(const KbJson &device) {
    if (list_mode != 1)
        return;
    Stream_addr_default();
    const int code = kb::found_protocol_code(list_kind);
    if (code != 0)
        edit_device["protocol_type"] = code;
    if (device.is_object() && device.contains("index"))
        edit_device["index"] = device["index"];
    int type = 0;
    kb::int_at(edit_device, "protocol_type", &type);
    if (type == 2) {
        const KbJson &from = member(device, "onvif");
        KbJson &onvif = object_at(edit_device, "onvif");
        if (kb::has_keys(from, {"url", "ip_addr", "rtsp_url", "port", "name"}))
            copy_keys(onvif, from, {"url", "ip_addr", "rtsp_url", "port", "name"});
        if (kb::has_keys(from, {"auth_mode", "username", "password"})) {
            copy_keys(onvif, from, {"auth_mode", "username", "password"});
        } else {
            const KbJson reply = Get_onvif_default_set_info();
            const KbJson &data = member(reply, "data");
            if (kb::has_keys(data, {"auth_mode", "username", "password"}))
                copy_keys(onvif, data, {"auth_mode", "username", "password"});
        }
        onvif.update(kb::rtsp_defaults(*this).login);
    } else if (type == 7) {
        if (device.is_object() && device.contains("ndi")) {
            KbJson &ndi = edit_device["ndi"];
            ndi = device["ndi"];
            kb::ndi_found_control(ndi);
        }
    } else if (type == 8) {
        const KbJson &from = member(device, "visca");
        KbJson &sony = object_at(edit_device, "sony_visca");
        copy_keys(sony, from, {"ip_addr"});
        const kb::RtspDefaults d = kb::rtsp_defaults(*this);
        sony.update(d.login);
        if (kb::has_keys(from, {"ip_addr", "url", "mac", "mask", "model", "name", "softversion"})) {
            std::string suffix = d.suffix;
            if (from.contains("rtsp_port"))
                suffix = kb::suffix_with_port(d, text_of(from["rtsp_port"]));
            sony["url"] = from["url"];
            sony["stream_addr"] = "rtsp://" + text_of(from["ip_addr"]) + suffix;
            copy_keys(sony, from, {"gateway", "mac", "mask", "model", "name", "softversion"});
        }
    }
}

// Confirm on the discovery page: the list's row marked, or the chosen
// button's step.
void Widget::Device_add_from_search() {
    switch (focus_sub[page::kDeviceDiscover]) {
    case 0: toggle_step(*this); break;
    case 1: add_step(*this, false); break;
    case 2:
        if (!search_empty(*this))
            check_all_step(*this);
        break;
    case 3: search_step(*this); break;
    default: break;
    }
}

// Knob 4 on the discovery page: the buttons only; Check All also on an
// empty list.
void Widget::Device_add_from_search2() {
    switch (focus_sub[page::kDeviceDiscover]) {
    case 1: add_step(*this, true); break;
    case 2: check_all_step(*this); break;
    case 3: search_step(*this); break;
    default: break;
    }
}

// Key 9: a camera typed in from the channel views and the device list, the
// marked found cameras on the discovery page, the save on the camera
// settings page.
void Widget::Add_key_event() {
    if (conbination_pending == 1) {
        conbination_pending = 0;
        combination_timer->stop();
        Num_input_reset();
    }
    const int p = cur_page;
    if (in_pages(kChannelPages, p) || p == page::kDeviceManage) {
        if (p != page::kDeviceManage) {
            Zone3_light(0, 2);
            Zone4_light(0, 2);
        }
        add_from_device_page = 0;
        list_mode = 0;
        Device_edit_default();
        cur_page = page::kCameraSet;
        Key7_9_light(3);
    } else if (p == page::kDeviceDiscover) {
        add_step(*this, false);
    } else if (p == page::kCameraSet) {
        Camera_set_popups_close();
    }
    Page_show();
}
