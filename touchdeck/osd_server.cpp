// The /osd route: vidcore posts the keys it leaves to the program, volume
// and bluetooth events; the handler stores them in the window's state and
// wakes the GUI thread with server_instruction.
#include "widget.h"

#include "hostroot.h"
#include "http_guard.h"
#include "local_request.h"

#include <httplib.h>

#include <cstring>
#include <exception>

namespace {

const char kNeedParams[] = "need params !!! example: {\"group\":\"all\"}";

} // namespace

void Widget::Osd_server_start() {
    // The thread serves until the destructor stops it.
    std::string www = fs_path("/mnt/apps") + "/www/";
    osd_thread_ = std::thread([this, www] {
        Osd_server_run(www);
        osd_done_ = true;
    });
}

bool Widget::osd_listening() const { return osd_listening_; }

void Widget::Osd_server_run(std::string www_dir) {
    osd_server->serve_static_folder(www_dir);
    osd_server->set_default_headers({{"Cache-Control", "no-cache, no-store, must-revalidate"}});
    osd_server->set_read_timeout(2, 0);
    osd_server->set_write_timeout(2, 0);
    osd_server->set_payload_max_length(kOsdMaxBody);
    osd_server->Post("/osd", [this](const httplib::Request &req, httplib::Response &res) { Osd_route(req, res); });
    if (!osd_server->bind_to_port("0.0.0.0", kOsdPort))
        return;
    osd_listening_ = true;
    osd_server->listen_after_bind();
    osd_listening_ = false;
}

void Widget::Osd_route(const httplib::Request &req, httplib::Response &res) {
    // Keys come from vidcore on this device alone: another host presses
    // none, not even through a request the device relays for it.
    if (!net_guard::request_is_local(req)) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return;
    }
    pthread_mutex_lock(&osd_mutex);
    try {
        Osd_request(req, res);
    } catch (const std::exception &e) {
        res.status = 500;
        std::string what = e.what();
        for (char &c : what)
            if (c == '\r' || c == '\n')
                c = ' ';
        res.set_header("EXCEPTION_WHAT", what);
        res.set_content("", "text/plain");
    }
    pthread_mutex_unlock(&osd_mutex);
}

void Widget::Osd_request(const httplib::Request &req, httplib::Response &res) {
    const std::string option = req.has_param("option") ? req.get_param_value("option") : std::string();
    if (option != "getinfo" && option != "setinfo") {
        res.status = 400;
        res.set_content("request not supported!", "application/json");
        return;
    }
    TdJson reply = TdJson::object();
    Osd_notification(req.body, reply);
    res.status = 200;
    res.set_content(td_json_dump(reply), "application/json");
}

void Widget::Osd_notification(const std::string &body, TdJson &reply) {
    std::string why;
    TdJson doc = td_json_parse(std::string(body.c_str()), &why);
    if (!why.empty())
        throw std::runtime_error(why);
    if (!doc.is_object())
        throw std::runtime_error("the body is no JSON object");
    auto group = doc.find("group");
    if (group == doc.end() || group->is_null() || ((group->is_object() || group->is_array()) && group->empty())) {
        reply["status"] = "00003";
        reply["rsp"] = kNeedParams;
        return;
    }
    reply["status"] = "00000";
    reply["rsp"] = "succeed";
    if (group->get<std::string>() != "osd")
        return;
    auto opt_it = doc.find("opt");
    if (opt_it == doc.end())
        return;
    const std::string opt = opt_it->get<std::string>();
    auto data = [&]() -> const TdJson & {
        auto it = doc.find("data");
        if (it == doc.end() || !it->is_object())
            throw std::runtime_error("data is no object");
        return *it;
    };
    if (opt == "set_key") {
        first_use_help = 0;
        const int key = data().at("key").get<int>();
        // Queued, never dropped: the GUI thread handles each in turn.
        queue_key(key);
        key_code = key;
        if (key != 305 && key != 306)
            key_busy = 1;
        if (volume_show_time > 1)
            volume_show_time = 1;
        emit server_instruction();
    } else if (opt == "get_key_mode") {
        reply["data"]["mode"] = key_mode;
    } else if (opt == "Volume_show") {
        volume_show_time = data().at("Volume_show_time").get<int>();
        emit server_instruction();
    } else if (opt == "set_Bluetooth_connection_status") {
        const int s = data().at("status").get<int>();
        if (bt_link_state == 3) {
            bt_status = s;
        } else {
            bt_status = s;
            if (s == 2) {
                bt_link_state = 1;
                first_use_help = 0;
            } else if (s == 3) {
                bt_connected_show = 3;
                bt_link_state = 2;
            }
        }
        key_code = 0;
        emit server_instruction();
    }
}
