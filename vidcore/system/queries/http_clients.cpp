// vidcore's clients of the local HTTP endpoints: the device's web service on
// the web port (it owns the network settings), and the /osd routes of the
// user-interface program (9458) and of the status panel (9460). Every call
// makes its own client and drops it before it returns, so callers on any
// thread share nothing but the web port and the programs' standing notices
// kept for their next start (under a lock of their own).
#define LOG_SOURCE_NAME "netconfig.cpp"
#include "queries.h"

#include "global_params.h"
#include "json_parse.h"
#include "log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

// Written by the construction before any client runs; atomic because the
// clients read it from every thread.
std::atomic<int> g_local_http_port{80};

constexpr int kOsdPort = 9458;
constexpr int kLcdPort = 9460;

// Seconds to connect, and for each wait to receive and to send. The web
// service may take long over a settings change; a user-interface program
// that hangs must hold its notifier a few seconds at most.
struct Timeouts {
    int connect;
    int read;
    int write;
};
constexpr Timeouts kWebsvrTimeouts{5, 200, 200};
constexpr Timeouts kNotifyTimeouts{2, 1, 1};
constexpr Timeouts kFixedTimeouts{5, 2, 2};

const char *const kOptions[] = {"getinfo", "setinfo", "control"};

// Posts the request to 127.0.0.1:port; true with the body when an answer
// with a body came (its status is not looked at: any body is the reply).
// A request that cannot be written as strict UTF-8 is not sent. *answered
// (when given) tells whether any answer came, with a body or without.
bool post_local(int port, const Timeouts &t, const std::string &path, const Json &request, std::string *body,
                bool *answered = nullptr) {
    if (answered)
        *answered = false;
    std::string text;
    try {
        text = request.dump();
    } catch (const Json::exception &e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    char base[128];
    snprintf(base, sizeof base, "http://127.0.0.1:%d", port);
    httplib::Client cli(base);
    cli.set_connection_timeout(t.connect, 0);
    cli.set_read_timeout(t.read, 0);
    cli.set_write_timeout(t.write, 0);
    // The request goes out as head and body: the body must not wait for
    // the peer to acknowledge the head.
    cli.set_tcp_nodelay(true);
    auto res = cli.Post(path, text, "application/json");
    if (answered)
        *answered = static_cast<bool>(res);
    if (!res || res->body.empty())
        return false;
    *body = std::move(res->body);
    return true;
}

// The body as JSON (no comments); a body that is none is reported on the
// error stream and answers false.
bool parse_reply(const std::string &body, Json *out) {
    try {
        *out = json_parse<Json>(body);
        return true;
    } catch (const Json::exception &e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
}

// The notices that set a state a user-interface program keeps (queries.h):
// its port, the group (null: any) and the opt.
struct StandingNotice {
    int port;
    const char *group;
    const char *opt;
};
const StandingNotice kStandingNotices[] = {
    {kOsdPort, "gui", "start_http"},
    {kOsdPort, "gui", "vo_mode_change"},
    {kOsdPort, "gui", "notify_ui_dev_init_info"},
    {kOsdPort, "osd", "set_menu_revolve"},
    {kOsdPort, "osd", "set_prompt_mode"},
    {kOsdPort, "osd", "set_Bluetooth_connection_status"},
    {kLcdPort, "osd", "shared_memory_init"},
    {kLcdPort, "osd", "gforce_imgflip"},
    {kLcdPort, "osd", "enable_factory_mode"},
    {kLcdPort, "osd", "set_temp_warning"},
    {kLcdPort, "osd", "set_shutdown"},
    {kLcdPort, "osd", "update_typec_power_status"},
    // A phone app's connection state, handed on with the group it came in.
    {kLcdPort, nullptr, "set_app_connection_status"},
};

struct KeptNotice {
    int port;
    const StandingNotice *kind;
    Json request;
};

std::mutex g_kept_mu;
// In the order last sent. Never destroyed: a notifier may still run when
// the process exits.
std::vector<KeptNotice> &kept_notices() {
    static auto *v = new std::vector<KeptNotice>;
    return *v;
}

const StandingNotice *standing_kind(int port, const Json &request) {
    if (!request.is_object())
        return nullptr;
    auto group = request.find("group");
    auto opt = request.find("opt");
    if (opt == request.end() || !opt->is_string())
        return nullptr;
    for (const StandingNotice &n : kStandingNotices)
        if (n.port == port && *opt == n.opt &&
            (n.group == nullptr || (group != request.end() && group->is_string() && *group == n.group)))
            return &n;
    return nullptr;
}

void keep_notice(int port, const Json &request) {
    const StandingNotice *kind = standing_kind(port, request);
    if (kind == nullptr)
        return;
    std::lock_guard<std::mutex> lk(g_kept_mu);
    auto &kept = kept_notices();
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->kind == kind) {
            kept.erase(it);
            break;
        }
    kept.push_back({port, kind, request});
}

// The generic clients: the parsed answer replaces the caller's reply; any
// failure leaves it as it was.
void comm(const char *func, int port, const Timeouts &t, const char *route, int type, int types,
          const Json &request, Json &reply) {
    if (type < 0 || type >= types) {
        log_warning(LOG_FILE_NAME, func, __LINE__, "option_type error!\n");
        return;
    }
    if (type == 1 && (port == kOsdPort || port == kLcdPort))
        keep_notice(port, request);
    char path[50];
    snprintf(path, sizeof path, "/%s?option=%s&login_check_flag=1", route, kOptions[type]);
    std::string body;
    Json parsed;
    if (post_local(port, t, path, request, &body) && parse_reply(body, &parsed))
        reply.swap(parsed);
}

// The web service's answer to one of the fixed /network questions, or
// false when none came or it was not JSON.
bool ask_network(const Json &request, Json *reply) {
    std::string body;
    return post_local(g_local_http_port.load(), kFixedTimeouts, "/network?option=getinfo&login_check_flag=1",
                      request, &body) &&
           parse_reply(body, reply);
}

} // namespace

int set_local_http_port(int port) {
    g_local_http_port.store(port);
    return 0;
}

void http_websvr_comm(int type, const char *route, const Json &request, Json &reply) {
    if (!route)
        return;
    comm(__FUNCTION__, g_local_http_port.load(), kWebsvrTimeouts, route, type, 3, request, reply);
}

void http_osd_comm(int type, const Json &request, Json &reply) {
    comm(__FUNCTION__, kOsdPort, kNotifyTimeouts, "osd", type, 2, request, reply);
}

void http_lcd_comm(int type, const Json &request, Json &reply) {
    comm(__FUNCTION__, kLcdPort, kNotifyTimeouts, "osd", type, 2, request, reply);
}

int ui_notices_replay(bool lcd, const std::function<bool()> &wanted, int wait_ms) {
    const int port = lcd ? kLcdPort : kOsdPort;
    std::vector<const StandingNotice *> kinds;
    {
        std::lock_guard<std::mutex> lk(g_kept_mu);
        for (const KeptNotice &k : kept_notices())
            if (k.port == port)
                kinds.push_back(k.kind);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int answered = 0;
    for (const StandingNotice *kind : kinds) {
        for (;;) {
            // The notice as it is now: one sent again meanwhile goes in its
            // newest form.
            Json request;
            {
                std::lock_guard<std::mutex> lk(g_kept_mu);
                for (const KeptNotice &k : kept_notices())
                    if (k.kind == kind)
                        request = k.request;
            }
            if (request.is_null())
                break;
            std::string body;
            bool answer = false;
            post_local(port, kNotifyTimeouts, "/osd?option=setinfo&login_check_flag=1", request, &body, &answer);
            if (answer) {
                ++answered;
                break;
            }
            if (!wanted() || std::chrono::steady_clock::now() >= end)
                return answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    return answered;
}

void ui_notices_forget() {
    std::lock_guard<std::mutex> lk(g_kept_mu);
    kept_notices().clear();
}

std::string query_main_ip() {
    std::string ip = kGpNoAddress;
    Json reply;
    if (!ask_network({{"group", "get_main_ip"}}, &reply) || reply.empty() || !reply.is_object())
        return ip;
    try {
        auto data = reply.find("data");
        if (data != reply.end() && data->is_object() && data->contains("ip"))
            ip = (*data)["ip"].get<std::string>();
    } catch (const Json::exception &e) {
        std::cerr << e.what() << std::endl;
    }
    return ip;
}

void net_brief_info_get() {
    Json reply;
    if (!ask_network({{"group", "vidcore"}, {"opt", "get_net_brief_info"}}, &reply))
        return;
    std::string ip = kGpNoAddress;
    int wifi_switch = 0, lan_state = 0, lan_dhcp = 0, ap_switch = 0;
    try {
        if (!reply.empty() && reply.is_object() && reply.contains("data")) {
            // Members read through [] as the reply has them: a present
            // group without its member is a type error, and nothing is
            // published.
            Json &data = reply["data"];
            if (data.contains("ip"))
                ip = data["ip"].get<std::string>();
            if (data.contains("wifi"))
                wifi_switch = data["wifi"]["switch"].get<int>();
            if (data.contains("lan")) {
                lan_state = data["lan"]["state"].get<int>();
                lan_dhcp = data["lan"]["ip_dhcp_switch"].get<int>();
            }
            if (data.contains("ap"))
                ap_switch = data["ap"]["switch"].get<int>();
        }
    } catch (const Json::exception &e) {
        std::cerr << e.what() << std::endl;
        return;
    }
    GlobalParams gp;
    global_params_get(&gp);
    snprintf(gp.main_ip, sizeof gp.main_ip, "%s", ip.c_str());
    gp.lan_state = lan_state;
    gp.lan_ip_dhcp_switch = lan_dhcp;
    gp.wifi_switch = wifi_switch;
    gp.ap_switch = ap_switch;
    for (int member : {GP_MAIN_IP, GP_LAN_STATE, GP_LAN_DHCP_SWITCH, GP_WIFI_SWITCH, GP_AP_SWITCH})
        global_params_set(&gp, member);
}

void remote_ctrl_reset_post() {
    Json request = {{"group", "syscontrol"}, {"opt", "set_reset_info"}, {"data", {{"command", "reset"}}}};
    std::string body;
    post_local(g_local_http_port.load(), kFixedTimeouts, "/system?option=setinfo&login_check_flag=1", request,
               &body);
}
