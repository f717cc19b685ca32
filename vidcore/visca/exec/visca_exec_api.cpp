// The executors' link to the device's own JSON API: the installed message
// function, the request head, the reply tests, and the clock of the
// menu-mode pacing.
#include "visca_exec_internal.h"

#include "utils.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

// Installed by the server start while listener threads may already be
// calling: the function is copied out under the lock and run outside it.
std::mutex g_api_mu;
ViscaApiFn g_api;

std::mutex g_clock_mu;
std::function<int64_t()> g_clock;

std::atomic<int64_t> g_menu_stamp{0};

bool empty_reply(const Json &reply) {
    return reply.is_null() || ((reply.is_object() || reply.is_array()) && reply.empty());
}

} // namespace

const char *const kViscaVideoSystems[12] = {"2160p30", "2160p25", "2160p24", "1080p60", "1080p50", "1080p30",
                                            "1080i60", "1080p25", "1080i50", "1080p24", "720p60",  "720p50"};

void visca_set_api(ViscaApiFn fn) {
    std::lock_guard<std::mutex> lk(g_api_mu);
    g_api = std::move(fn);
}

int visca_api_call(const Json &req, Json &reply) {
    ViscaApiFn fn;
    {
        std::lock_guard<std::mutex> lk(g_api_mu);
        fn = g_api;
    }
    if (!fn)
        throw std::runtime_error("visca: no API message function");
    return fn(req, reply);
}

void visca_exec_set_clock(std::function<int64_t()> now_ms) {
    std::lock_guard<std::mutex> lk(g_clock_mu);
    g_clock = std::move(now_ms);
}

void visca_exec_reset_menu_stamp() { g_menu_stamp.store(0); }

Json visca_api_request(const char *path, const char *target_group, const char *group, const char *opt) {
    Json req = Json::object();
    req["target"]["path"] = path ? path : "";
    req["target"]["group"] = target_group ? target_group : "";
    req["group"] = group ? group : "";
    if (opt && *opt)
        req["opt"] = opt;
    return req;
}

int visca_reply_ok(const Json &reply) {
    if (empty_reply(reply))
        return -1;
    const Json &status = reply.at("status");
    if (!status.is_string())
        throw std::runtime_error("visca: API reply status is not a text");
    return status.get_ref<const std::string &>() == ST_OK ? 1 : -1;
}

int visca_inquiry_result(const Json &reply, const ViscaReply &out) {
    if (empty_reply(reply) || !reply.is_object())
        return -1;
    auto it = reply.find("status");
    if (it == reply.end() || !it->is_string() || it->get_ref<const std::string &>() != ST_OK)
        return -1;
    return out.ready ? 2 : -1;
}

namespace visca_exec {

Json ptz_control(const char *opt) { return visca_api_request("ptz", "control", "ptz", opt); }
Json ptz_set(const char *opt) { return visca_api_request("ptz", "setinfo", "ptz", opt); }
Json ptz_get(const char *opt) { return visca_api_request("ptz", "getinfo", "ptz", opt); }
Json camera_set(const char *opt) { return visca_api_request("camera", "setinfo", "camera", opt); }
Json camera_get(const char *opt) { return visca_api_request("camera", "getinfo", "camera", opt); }
Json ui_set(const char *opt) { return visca_api_request("osd", "setinfo", "ui", opt); }
Json ui_get(const char *opt) { return visca_api_request("osd", "getinfo", "ui", opt); }
Json syscontrol_set(const char *opt) { return visca_api_request("system", "setinfo", "syscontrol", opt); }
Json syscontrol_get(const char *opt) { return visca_api_request("system", "getinfo", "syscontrol", opt); }
Json remote_set(const char *opt) { return visca_api_request("system", "setinfo", "remote_ctrl", opt); }
Json tally_set(const char *opt) { return visca_api_request("system", "setinfo", "tally_led", opt); }
Json tally_get(const char *opt) { return visca_api_request("system", "getinfo", "tally_led", opt); }
Json hdmi_set(const char *opt) { return visca_api_request("video", "setinfo", "hdmi", opt); }

void call(const Json &req, Json &reply) {
    reply = Json();
    visca_api_call(req, reply);
}

bool reports_success(const Json &reply) { return visca_reply_ok(reply) == 1; }

int trunc_int(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

double read_number(const Json &v) {
    if (!v.is_number())
        throw std::runtime_error("visca: API value is not a number");
    const double d = v.get<double>();
    if (!std::isfinite(d))
        throw std::runtime_error("visca: API value is not finite");
    return d;
}

int read_int(const Json &v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            return u > uint64_t(INT_MAX) ? INT_MAX : int(u);
        }
        const int64_t i = v.get<int64_t>();
        return i > INT_MAX ? INT_MAX : i < INT_MIN ? INT_MIN : int(i);
    }
    return trunc_int(read_number(v));
}

int64_t now_ms() {
    std::function<int64_t()> clock;
    {
        std::lock_guard<std::mutex> lk(g_clock_mu);
        clock = g_clock;
    }
    return clock ? clock() : int64_t(get_time_ms());
}

int64_t menu_stamp() { return g_menu_stamp.load(); }
void set_menu_stamp(int64_t ms) { g_menu_stamp.store(ms); }

} // namespace visca_exec
