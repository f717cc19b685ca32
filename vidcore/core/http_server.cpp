#include "http_server.h"

#include "api_entries.h"
#include "framework.h"
#include "global_params.h"
#include "http_guard.h"
#include "ipc_server.h"
#include "log.h"
#include "message.h"

#include "../board/board.h"
#include "../controller/controller.h"
#include "../panel/panel.h"
#include "../ptz/ptz.h"
#include "../system/system.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Workers are started as connections come, up to kMaxWorkers (past it,
// connections queue); a burst leaves its threads behind, and those idle
// kWorkerIdleEnd end, down to kKeptWorkers, which serve the usual few
// clients without a start.
constexpr size_t kMaxWorkers = 512;
constexpr size_t kKeptWorkers = 8;
constexpr auto kWorkerIdleEnd = std::chrono::seconds(30);
// Remote clients together hold at most this many workers: the rest stay for
// the device's own programs and the web service, which come over loopback.
constexpr size_t kRemoteWorkers = kMaxWorkers - 128;
// An idle kept-alive connection holds its worker this long before it is
// closed: long enough for a page polling once a second to keep its
// connection, short enough that clients that went quiet free their workers.
constexpr time_t kKeepAliveSeconds = 2;
// Requests on one connection before it is closed: a reconnect costs a
// handshake, so it is rare.
constexpr size_t kKeepAliveRequests = 1000;

std::mutex g_server_mutex;
GuardedHttpServer *g_server = nullptr;
std::atomic<bool> g_stop_requested{false};

using OptionTable = std::map<std::string, ModuleEntry>;

const std::map<std::string, OptionTable> &route_table() {
    static const std::map<std::string, OptionTable> table = {
        {"/test", {{"getinfo", test_module_entry}, {"setinfo", test_module_entry}}},
        {"/ptz", {{"getinfo", ptz_module_getinfo}, {"setinfo", ptz_module_setup}, {"control", ptz_module_control}}},
        {"/external", {{"getinfo", external_module_entry}}},
        {"/video", {{"getinfo", video_module_getinfo}, {"setinfo", video_module_setup}}},
        {"/camera", {{"getinfo", camera_module_getinfo}, {"setinfo", camera_module_setup}}},
        {"/audio", {{"getinfo", audio_module_getinfo}, {"setinfo", audio_module_setup}}},
        {"/stream", {{"getinfo", stream_module_getinfo}, {"setinfo", stream_module_setup}}},
        {"/system", {{"getinfo", system_getinfo}, {"setinfo", system_setup}}},
        {"/snapshot", {{"getinfo", snapshot_getinfo}, {"setinfo", snapshot_setup}, {"takephoto", takephoto}}},
        {"/storage", {{"getinfo", storage_module_getinfo}, {"setinfo", storage_module_setinfo}}},
        {"/record", {{"getinfo", record_getinfo}, {"setinfo", record_setup}}},
        {"/streamplay", {{"getinfo", streamplay_module_getinfo}, {"setinfo", streamplay_module_setup}}},
        {"/osd", {{"getinfo", osd_module_getinfo}, {"setinfo", osd_module_setup}}},
        {"/patient", {{"getinfo", patient_getinfo}, {"setinfo", patient_setup}}},
        {"/mediaplayer", {{"getinfo", mediaplayer_module_getinfo}, {"setinfo", mediaplayer_module_setup}}},
        {"/print", {{"getinfo", print_getinfo}, {"setinfo", print_setup}}},
        {"/dashboard", {{"getinfo", dashboard_getinfo}}},
    };
    return table;
}

const std::map<std::string, RawRouteHandler> &raw_routes() {
    static const std::map<std::string, RawRouteHandler> table = {
        {"/file", file_http_request},
        {"/ctrl_list", ctrl_list_http_request},
        {"/keyboard", keyboard_http_request},
        {"/ptzctrl", ptzctrl_http_request},
    };
    return table;
}

std::string dump_reply(const Json &reply) { return reply.dump(-1, ' ', false, Json::error_handler_t::replace); }

void not_supported(httplib::Response &res) {
    res.status = 400;
    res.set_content("request not supported!", "text/plain");
}

void serve_module(Framework &fw, const OptionTable &options, const httplib::Request &req, httplib::Response &res) {
    std::string option = req.get_param_value("option");
    auto it = options.find(option);
    if (it == options.end()) {
        not_supported(res);
        return;
    }
    Json reply = Json::object();
    try {
        it->second(fw, req.body, reply);
    } catch (const std::exception &e) {
        // The entries catch their handlers' exceptions; this is the last net.
        LOGE("exception catched : %s\n", e.what());
        reply_set(reply, "failed", ST_PARAM);
    }
    res.status = 200;
    res.set_content(dump_reply(reply), "application/json");
}

void serve_raw(Framework &fw, RawRouteHandler handler, const httplib::Request &req, httplib::Response &res) {
    ApiHttpRequest in;
    in.path = req.path;
    in.option = req.get_param_value("option");
    in.body = req.body;
    for (const auto &p : req.params)
        in.params.emplace(p.first, p.second);
    ApiHttpResponse out;
    try {
        handler(fw, in, out);
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        out.status = 500;
        out.body = R"({"rsp":"failed","status":"00003"})";
    }
    res.status = out.status;
    res.set_content(out.body, out.content_type.c_str());
}

void start_gui_notifications(Framework &fw) {
    Json osd = fw.get_osd_setup();
    Json sys = fw.get_system_setup();
    auto pick = [](const Json &a, const Json &b, const char *key) -> const Json * {
        if (a.contains(key))
            return &a[key];
        if (b.contains(key))
            return &b[key];
        return nullptr;
    };
    int menu_revolve = 0;
    if (const Json *m = pick(osd, sys, "menu_revolve_mode"))
        if (m->is_object() && m->value("selected_id", Json()).is_number_integer())
            menu_revolve = m->value("selected_id", 0);
    int prompt = 1;
    if (const Json *p = pick(osd, sys, "Prompt Mode"))
        if (p->is_number_integer())
            prompt = p->get<int>();
    GlobalParams gp;
    global_params_get(&gp);
    gp.display_rotation.menu_revolve_mode = menu_revolve;
    global_params_set(&gp, GP_DISPLAY_ROTATION);
    if (fw.get_product_id() != 5)
        gui_init_notify(fw, menu_revolve, prompt);
}

} // namespace

int http_server_init(Framework &fw) {
    ipc_server_register("/local", local_ipc_handler);
    if (ipc_server_start() != 0)
        LOGE("local socket could not be started\n");

    HttpGuardLimits limits;
    limits.remote_total = kRemoteWorkers;
    GuardedHttpServer server(limits);
    server.set_payload_max_length(kApiMaxBody);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    // Replies go out at once: without it every answer on a kept-alive
    // connection waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.new_task_queue = [] { return new ConnectionWorkers(kMaxWorkers, kKeptWorkers, kWorkerIdleEnd); };
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        LOGE("exception catched : %s\n", what.c_str());
        res.status = 500;
        res.set_content(R"({"rsp":"failed","status":"00003"})", "application/json");
    });

    for (const auto &route : route_table()) {
        const OptionTable *options = &route.second;
        server.Post(route.first, [&fw, options](const httplib::Request &req, httplib::Response &res) {
            serve_module(fw, *options, req, res);
        });
    }
    for (const auto &route : raw_routes()) {
        RawRouteHandler handler = route.second;
        server.Post(route.first, [&fw, handler](const httplib::Request &req, httplib::Response &res) {
            serve_raw(fw, handler, req, res);
        });
    }
    server.Post("/bluetooth", [&fw](const httplib::Request &req, httplib::Response &res) {
        std::string option = req.get_param_value("option");
        if (option != "getinfo" && option != "setinfo") {
            not_supported(res);
            return;
        }
        std::string text;
        bluetooth_entry(fw, option, req.body, text);
        res.set_content(text, "application/json");
    });
    server.Post("/stop", [](const httplib::Request &, httplib::Response &res) {
        Json reply = Json::object();
        reply_set(reply, RSP_OK, ST_OK);
        res.set_content(dump_reply(reply), "application/json");
        g_stop_requested = true;
        // Stop after this reply has gone out.
        std::thread([] { http_server_stop(); }).detach();
    });

    int port = fw.api_port();
    errno = 0;
    if (!server.bind_to_port("0.0.0.0", port)) {
        LOGE("API cannot listen on port %d (ports.http + 8888 of network_setup.json): %s\n", port,
             errno ? strerror(errno) : "not bound");
        ipc_server_stop();
        return -1;
    }
    {
        std::lock_guard<std::mutex> lk(g_server_mutex);
        g_server = &server;
    }
    start_gui_notifications(fw);
    fw.ready = 1;
    LOGD("API on 0.0.0.0:%d\n", port);
    PanelLED_ready_indicate();
    if (!g_stop_requested.load())
        server.listen_after_bind();
    {
        std::lock_guard<std::mutex> lk(g_server_mutex);
        g_server = nullptr;
    }
    fw.ready = 0;
    ipc_server_stop();
    return 0;
}

void http_server_stop() {
    g_stop_requested = true;
    std::lock_guard<std::mutex> lk(g_server_mutex);
    if (g_server)
        g_server->stop();
}

bool http_server_running() {
    std::lock_guard<std::mutex> lk(g_server_mutex);
    return g_server && g_server->is_running();
}
