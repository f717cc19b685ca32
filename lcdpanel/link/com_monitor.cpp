#include "com_monitor.h"

#include "hostroot.h"
#include "http_guard.h"
#include "json_parse.h"
#include "local_request.h"
#include "peer_gate.h"

#include <httplib.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

using Json = nlohmann::json;

struct Com_Monitor::Server {
    NotificationServer http;
    Com_Monitor *owner = nullptr; // set before the thread starts, fixed after
    std::mutex mtx;               // guards stopping and done
    std::condition_variable cv;
    bool stopping = false;
    bool done = false;
};

namespace com_monitor {

const char kNeedParams[] = "need params !!! example: {\"group\":\"all\"}";

// A value read as a signed 32-bit integer: a boolean is 0 or 1, a real is
// truncated. False when absent; a value of another type is an error.
bool read_int(const Json &obj, const char *key, int *out) {
    if (!obj.is_object())
        throw std::runtime_error(std::string("no object holds \"") + key + "\"");
    auto it = obj.find(key);
    if (it == obj.end())
        return false;
    const Json &v = *it;
    if (v.is_boolean()) {
        *out = v.get<bool>() ? 1 : 0;
    } else if (v.is_number_integer()) {
        *out = static_cast<int>(v.get<long long>());
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!(d > -2147483649.0 && d < 2147483648.0))
            throw std::runtime_error(std::string("\"") + key + "\" is out of range");
        *out = static_cast<int>(d);
    } else {
        throw std::runtime_error(std::string("\"") + key + "\" is no number");
    }
    return true;
}

// "data" of the body: a value of it is read only when it is an object.
const Json &data_of(const Json &body) {
    static const Json kNone = Json::object();
    auto it = body.find("data");
    return it == body.end() ? kNone : *it;
}

int required_int(const Json &obj, const char *key) {
    int v = 0;
    if (!read_int(obj, key, &v))
        throw std::runtime_error(std::string("\"") + key + "\" is missing");
    return v;
}

std::string string_of(const Json &v, const char *what) {
    if (!v.is_string())
        throw std::runtime_error(std::string("\"") + what + "\" is no string");
    return v.get<std::string>();
}

// index / num as a percentage, 0 to 100; -1 for a count of 0 or less.
int upgrade_percent(int index, int num) {
    if (num <= 0)
        return -1;
    const float p = static_cast<float>(index) / static_cast<float>(num) * 100.0f;
    if (p <= 0)
        return 0;
    if (p >= 100)
        return 100;
    return static_cast<int>(p);
}


// A notification that fails is answered 500 and logged once: a sender
// that repeats it must not fill the log.
void note_failure(const char *what) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        fprintf(stderr, "[Com_Monitor] a notification failed: %s\n", what);
}

// The error text as a header value: no line break of a body's text may
// start a header of its own.
std::string header_value(const char *what) {
    std::string v(what);
    for (char &c : v)
        if (c == '\r' || c == '\n')
            c = ' ';
    return v;
}

void reply_json(httplib::Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_content(body, "application/json");
}

} // namespace com_monitor


bool com_monitor_peer_is_loopback(const std::string &addr) { return net_guard::is_loopback_text(addr); }

Com_Monitor::Com_Monitor() : server_(std::make_shared<Server>()) {
    server_->owner = this;
    // A client that goes while we answer must not end the program.
    signal(SIGPIPE, SIG_IGN);
    startServerThread();
}

Com_Monitor::~Com_Monitor() {
    if (!started_)
        return;
    // Ends listen() once the workers have finished: none emits for this
    // object afterwards.
    // The library's stop() does nothing before listening has begun, so it
    // is asked again until the thread is done.
    std::unique_lock<std::mutex> lk(server_->mtx);
    server_->stopping = true;
    while (!server_->done) {
        lk.unlock();
        server_->http.stop();
        lk.lock();
        server_->cv.wait_for(lk, std::chrono::milliseconds(20), [this] { return server_->done; });
    }
}

bool Com_Monitor::listening() const { return server_->http.is_running(); }

template <typename... A> void Com_Monitor::deliver(void (Com_Monitor::*signal)(A...), A... args) {
    const QMetaMethod method = QMetaMethod::fromSignal(signal);
    {
        std::lock_guard<std::mutex> lk(early_mu_);
        if (!isSignalConnected(method)) {
            for (auto it = early_.begin(); it != early_.end(); ++it)
                if (it->first == method) {
                    early_.erase(it);
                    break;
                }
            early_.emplace_back(method, [this, signal, args...] { (this->*signal)(args...); });
            return;
        }
    }
    (this->*signal)(args...);
}

void Com_Monitor::connectNotify(const QMetaMethod &signal) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lk(early_mu_);
        for (auto it = early_.begin(); it != early_.end();) {
            if (it->first == signal) {
                due.push_back(std::move(it->second));
                it = early_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &emit_it : due)
        emit_it();
}

void Com_Monitor::startServerThread() {
    char dir[512];
    snprintf(dir, sizeof dir, "%s/www/", fs_path("/mnt/apps").c_str());
    try {
        std::thread(&Com_Monitor::serve, server_, std::string(dir)).detach();
        started_ = true;
    } catch (const std::exception &) {
        // No thread: lcdpanel runs without notifications.
    }
}

void Com_Monitor::serve(std::shared_ptr<Server> server, std::string static_dir) {
    NotificationServer &http = server->http; // its bind deepens the backlog
    http.serve_static_folder(static_dir);
    http.set_default_headers({{"Cache-Control", "no-cache, no-store, must-revalidate"}});
    http.set_read_timeout(2, 0);
    http.set_write_timeout(2, 0);
    http.set_payload_max_length(kMaxBody);
    Com_Monitor *owner = server->owner;
    http.Post("/osd", [owner](const httplib::Request &req, httplib::Response &res) {
        // vidcore alone notifies: not another host, nor a request the
        // device relays for one.
        if (!net_guard::request_is_local(req)) {
            com_monitor::reply_json(res, 403, "request not allowed!");
            return;
        }
        const std::string option = req.get_param_value("option");
        if (option != "getinfo" && option != "setinfo") {
            com_monitor::reply_json(res, 400, "request not supported!");
            return;
        }
        try {
            Json reply = Json::object();
            owner->dispatchNotification(req.body, reply);
            com_monitor::reply_json(res, 200, reply.dump());
        } catch (const std::exception &e) {
            com_monitor::note_failure(e.what());
            res.status = 500;
            res.set_header("EXCEPTION_WHAT", com_monitor::header_value(e.what()));
        } catch (...) {
            com_monitor::note_failure("unknown exception");
            res.status = 500;
            res.set_header("EXCEPTION_WHAT", "unknown exception");
        }
    });
    try {
        bool go = http.bind_to_port("0.0.0.0", kPort);
        {
            std::lock_guard<std::mutex> lk(server->mtx);
            go = go && !server->stopping;
        }
        if (go)
            http.listen_after_bind();
    } catch (...) {
        // Nothing leaves the thread; lcdpanel runs without notifications.
    }
    std::lock_guard<std::mutex> lk(server->mtx);
    server->done = true;
    server->cv.notify_all();
}

void Com_Monitor::dispatchNotification(const std::string &body_text, Json &reply) {
    const Json body = json_parse<Json>(body_text);
    const Json *group = body.is_object() && body.contains("group") ? &body["group"] : nullptr;
    if (!group || group->is_null() || (group->is_object() && group->empty()) ||
        (group->is_array() && group->empty())) {
        reply = Json::object();
        reply["rsp"] = com_monitor::kNeedParams;
        reply["status"] = "00003";
        return;
    }
    // Every accepted notification is answered with success, whatever it
    // names.
    reply = Json::object();
    reply["rsp"] = "succeed";
    reply["status"] = "00000";

    const std::string g = com_monitor::string_of(*group, "group");
    if (g != "app" && g != "osd")
        return;
    const std::string opt = body.contains("opt") ? com_monitor::string_of(body["opt"], "opt") : std::string();
    const Json &data = com_monitor::data_of(body);
    int v = 0;
    if (g == "app") {
        if (opt == "set_app_connection_status" && com_monitor::read_int(data, "connect_status", &v))
            deliver(&Com_Monitor::server_instruction, v);
        return;
    }
    if (opt == "set_Bluetooth_connection_status") {
        if (com_monitor::read_int(data, "status", &v))
            deliver(&Com_Monitor::bt_server_instruction, v);
    } else if (opt == "set_upgrade_fragment") {
        int num = 0, index = 0;
        const bool has_num = com_monitor::read_int(data, "fragment_num", &num);
        const bool has_index = com_monitor::read_int(data, "fragment_index", &index);
        const int percent = has_num && has_index ? com_monitor::upgrade_percent(index, num) : -1;
        if (percent >= 0)
            deliver(&Com_Monitor::upgrade_server_instruction, percent);
    } else if (opt == "set_shutdown") {
        v = 1;
        com_monitor::read_int(body, "shutdown_flag", &v);
        deliver(&Com_Monitor::shutdownStatus, v);
    } else if (opt == "hdmi_out_hint_close") {
        deliver(&Com_Monitor::hdmi_out_hint_close);
    } else if (opt == "set_temp_warning") {
        v = 0;
        com_monitor::read_int(body, "warning_flag", &v);
        deliver(&Com_Monitor::TempWarningStatus, v);
    } else if (opt == "shared_memory_init") {
        deliver(&Com_Monitor::shard_memory_signal);
    } else if (opt == "enable_factory_mode") {
        if (com_monitor::read_int(data, "flag", &v))
            deliver(&Com_Monitor::factory_signal, v);
    } else if (opt == "gforce_imgflip") {
        if (com_monitor::read_int(body, "gforce_imgflip", &v))
            deliver(&Com_Monitor::gforce_imgflip_signal, v);
    } else if (opt == "set_key") {
        deliver(&Com_Monitor::Key_value_signal, com_monitor::required_int(data, "key"));
    } else if (opt == "Volume_show") {
        deliver(&Com_Monitor::Volume_signal, com_monitor::required_int(data, "Volume_show_time"));
    }
}
