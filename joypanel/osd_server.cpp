// The /osd route: vidcore's notifications to the keyboard. The handler runs
// on the server's workers one request at a time; the window's state it
// changes and the signal that follows are applied on the GUI thread by one
// queued call, so the window never sees half a notification. "set_urt"
// writes its raw frame through the serial thread, in line with the
// window's own frames.
#include "widget.h"

#include "http_communication.h"
#include "hostroot.h"
#include "http_guard.h"
#include "json_parse.h"
#include "local_request.h"

#include <QDebug>
#include <QMetaObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// The largest notification body taken (the largest vidcore sends is a few
// hundred bytes).
constexpr size_t kOsdMaxBody = 64 * 1024;

const char kNeedParams[] = "need params !!! example: {\"group\":\"all\"}";

// The camera statuses that mean "no image state to show".
bool is_failure_status(const std::string &s) {
    return s == "220005" || s == "220006" || s == "220003" || s == "220004" || s == "00012";
}

// An integer member: a number of JSON (a fraction is cut), anything else or
// a number no int holds is the wrong type.
long long as_integer(const KbJson &v, long long lo, long long hi) {
    if (v.is_number_integer()) {
        const long long n = v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(hi)
                                ? hi + 1
                                : v.get<long long>();
        if (n < lo || n > hi)
            throw std::runtime_error("a number out of range");
        return n;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi)))
            throw std::runtime_error("a number out of range");
        return static_cast<long long>(d);
    }
    throw std::runtime_error("a number was expected");
}

int as_int(const KbJson &v) { return static_cast<int>(as_integer(v, INT32_MIN, INT32_MAX)); }

// The low 8 bits of a frame byte, whatever integer arrived.
int as_byte(const KbJson &v) {
    return static_cast<int>(as_integer(v, -(1LL << 53), 1LL << 53) & 0xFF);
}

// POST /osd: from this device alone, one request at a time.
void osd_post(Widget &w, const httplib::Request &req, httplib::Response &res) {
    // Notifications come from vidcore on this device: a raw keypad frame or
    // a page switch from another host is refused, and so is one the device
    // relays for another host (a custom request aimed at this route).
    if (!net_guard::request_is_local(req)) {
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return;
    }
    std::lock_guard<std::mutex> hold(w.server_mutex);
    const std::string option = req.has_param("option") ? req.get_param_value("option") : std::string();
    if (option != "getinfo" && option != "setinfo") {
        res.status = 400;
        res.set_content("request not supported!", "application/json");
        return;
    }
    try {
        const KbJson reply = w.network_getinfo(req.body);
        res.status = 200;
        res.set_content(reply.dump(), "application/json");
    } catch (const std::exception &e) {
        qDebug().noquote() << "Failed to parse JSON: " << e.what();
        res.status = 500;
        res.set_content("", "text/plain");
    }
}

} // namespace

int Widget::http_server_init() {
    const std::string www = fs_path("/mnt/apps") + "/www/";
    // The headers of every reply. Credentials are not allowed with an origin
    // of "*" (browsers refuse such replies), so that header is left out.
    const httplib::Headers headers = {
        {"Cache-Control", "no-cache, no-store, must-revalidate"},
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "POST, GET, PUT, OPTIONS, DELETE"},
        {"Access-Control-Max-Age", "3600"},
        {"Access-Control-Allow-Headers", "*"},
    };
    // The device's servers' one guard: a client that trickles its request
    // or a crowd from the LAN holds no worker for long, and workers stay
    // for vidcore.
    auto guarded = std::make_unique<NotificationServer>();
    NotificationServer *srv = guarded.get();
    server = std::move(guarded);
    server_thread = std::thread([this, srv, www, headers] {
        try {
            srv->serve_static_folder(www);
            srv->set_default_headers(headers);
            srv->set_read_timeout(2, 0);
            srv->set_write_timeout(2, 0);
            // Bodies past the cap are refused (413) before they are read.
            srv->set_payload_max_length(kOsdMaxBody);
            srv->Options("/osd", [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
            srv->Post("/osd", [this](const httplib::Request &req, httplib::Response &res) { osd_post(*this, req, res); });
            if (srv->bind_to_port("0.0.0.0", kOsdPort)) {
                server_listening = true;
                srv->listen_after_bind();
                server_listening = false;
            } else {
                qDebug() << "http server: port" << kOsdPort << "is taken; no notifications";
            }
        } catch (const std::exception &e) {
            qDebug().noquote() << "Failed to parse JSON: " << e.what();
        }
        server_done = true;
    });
    return 1;
}

void Widget::Http_server_stop() {
    if (!server_thread.joinable())
        return;
    // A stop before the thread listens would be lost: wait until it
    // listens or has ended.
    while (!server_done && !server->is_running())
        std::this_thread::yield();
    server->stop();
    server_thread.join();
}

KbJson Widget::network_getinfo(const std::string &body) {
    KbJson reply = KbJson::object();
    // What the notification changes, in order, and the signal after it: run
    // on the GUI thread by one queued call. A failing step still hands on
    // the changes made before it (without the signal).
    std::vector<std::function<void()>> changes;
    auto hand_on = [this, &changes] {
        if (changes.empty())
            return;
        QMetaObject::invokeMethod(
            this,
            [changes] {
                for (const auto &c : changes) {
                    try {
                        c();
                    } catch (const std::exception &e) {
                        qDebug().noquote() << "Failed to parse JSON: " << e.what();
                    }
                }
            },
            Qt::QueuedConnection);
    };
    try {
        KbJson doc = json_parse<KbJson>(body);
        if (doc.is_null())
            doc = KbJson::object();
        if (!doc.is_object())
            throw std::runtime_error("the body is no JSON object");
        auto group_it = doc.find("group");
        if (group_it == doc.end() || group_it->is_null()) {
            reply["rsp"] = kNeedParams;
            reply["status"] = "00003";
            return reply;
        }
        reply["rsp"] = "succeed";
        reply["status"] = "00000";
        const std::string group = group_it->get<std::string>();
        if (group != "osd" && group != "gui")
            return reply;
        auto opt_it = doc.find("opt");
        if (opt_it == doc.end())
            return reply;
        const std::string opt = opt_it->get<std::string>();
        qDebug().noquote() << "osd:" << QString::fromStdString(group) << QString::fromStdString(opt);
        const bool has_data = doc.contains("data") && !doc["data"].is_null();
        const KbJson data = has_data ? doc["data"] : KbJson::object();
        auto member = [&](const char *name) -> const KbJson * {
            if (!has_data)
                return nullptr;
            if (!data.is_object())
                throw std::runtime_error("data is no object");
            auto it = data.find(name);
            return it == data.end() ? nullptr : &*it;
        };
        if (group == "osd") {
            if (opt == "set_key") {
                if (const KbJson *k = member("key")) {
                    const int key = as_int(*k);
                    changes.push_back([this, key] {
                        cur_key = key;
                        emit server_instruction();
                    });
                }
            } else if (opt == "set_urt") {
                int b[5];
                for (int i = 0; i < 5; ++i) {
                    const std::string name = "byte" + std::to_string(i + 1);
                    const KbJson *v = member(name.c_str());
                    if (v == nullptr)
                        throw std::runtime_error(name + " is missing");
                    b[i] = as_byte(*v);
                }
                // The 6-byte form drops byte5.
                Kb_cmd_send(b[0], b[1], b[2], b[3], b[4], 2);
            } else if (opt == "kb_test") {
                changes.push_back([this] {
                    kb_test_mode = 1;
                    emit server_instruction();
                });
            }
            // "set_Interface" and "HDMI_LCD_change" change nothing.
        } else if (opt == "start_http") {
            changes.push_back([this] {
                poll_started = 1;
                if (http_com != nullptr)
                    http_com->start_http_status(1);
                qDebug() << "http_com start";
            });
        } else if (opt == "stop_http") {
            changes.push_back([this] { poll_started = 0; });
        } else if (opt == "notify_ui_dev_init_info") {
            if (!has_data) {
                changes.push_back([this] { image_state = lang.is_object() ? lang.value("image_default", KbJson()) : KbJson(); });
            } else {
                if (const KbJson *p = member("protocol_type")) {
                    const int v = as_int(*p);
                    changes.push_back([this, v] { ctrl_protocol_type = v; });
                }
                if (const KbJson *g = member("ctrl_group_dev_id")) {
                    const int v = as_int(*g);
                    changes.push_back([this, v] { ctrl_group_dev_id = v; });
                }
                const KbJson *inner = member("data");
                bool failed = false;
                if (const KbJson *s = member("status")) {
                    if (!s->is_string())
                        throw std::runtime_error("status is no text");
                    failed = is_failure_status(s->get<std::string>());
                }
                const KbJson state = inner != nullptr && !failed ? *inner : KbJson();
                const bool use_default = inner == nullptr || failed;
                changes.push_back([this, state, use_default] {
                    image_state = use_default ? (lang.is_object() ? lang.value("image_default", KbJson()) : KbJson())
                                              : state;
                });
            }
            changes.push_back([this] {
                image_refresh_done = 0;
                emit image_data_refrush();
            });
        } else if (opt == "vo_mode_change") {
            if (const KbJson *m = member("vo_mode")) {
                const int mode = as_int(*m);
                changes.push_back([this, mode] {
                    display_mode = mode;
                    emit HDMI_LCD_change();
                });
            }
        }
    } catch (...) {
        hand_on();
        throw;
    }
    hand_on();
    return reply;
}
