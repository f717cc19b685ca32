#include "http_server.h"

#include "api_entry.h"
#include "framework.h"
#include "http_guard.h"
#include "ipc_server.h"
#include "log.h"
#include "local_request.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace {

// Workers are started as connections come, up to 512 (past it, connections
// queue); a burst leaves its threads behind, and those idle 30 s end, down
// to 8, which serve the usual few clients without a start. Remote clients
// together hold all but 128 of them: those stay for the device's own
// programs and the web service, which come over loopback.
const HttpWorkers kWorkers{512, 8, 128, std::chrono::seconds(30)};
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

std::mutex g_api_mutex;
HttpApi g_api;

std::string dump_reply(const Json &reply) { return api_dump(reply); }

void not_supported(httplib::Response &res, const char *content_type) {
    res.status = 400;
    res.set_content("request not supported!", content_type);
}

void serve_module(Framework &fw, const HttpRoute &route, const httplib::Request &req, httplib::Response &res) {
    ApiCallerScope caller(net_guard::request_is_local(req));
    std::string option = req.get_param_value("option");
    auto it = route.options.find(option);
    auto text = route.text.find(option);
    if (it == route.options.end() && text == route.text.end()) {
        not_supported(res, route.refusal_type);
        return;
    }
    if (text != route.text.end()) {
        std::string answer;
        if (text->second(fw, req.body, answer) || it == route.options.end()) {
            res.status = 200;
            res.set_content(answer, "application/json");
            return;
        }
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

// What an upload entry that failed with an exception answers, with 500.
constexpr const char *kUploadFailed = R"({"rsp":"failed","status":"00003"})";

// The request as an upload entry sees it, before its body: path, option
// and query.
ApiHttpRequest upload_request(const httplib::Request &req) {
    ApiHttpRequest in;
    in.path = req.path;
    in.option = req.get_param_value("option");
    for (const auto &p : req.params)
        in.params.emplace(p.first, p.second);
    return in;
}

// Runs an upload entry and sends what it answered; an exception that
// leaves it is answered 500.
void answer_upload(Framework &fw, UploadEntry handler, const ApiHttpRequest &in, httplib::Response &res) {
    ApiHttpResponse out;
    try {
        handler(fw, in, out);
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        out.status = 500;
        out.body = kUploadFailed;
    }
    res.status = out.status;
    res.set_content(out.body, out.content_type.c_str());
}

// An upload route: the query is known before the body is read, so the
// part "file" goes to the route's sink as it arrives and is never held
// whole. Other parts, and a body that is no form, are read and dropped: the
// route uses nothing of them.
void serve_streamed(Framework &fw, UploadEntry handler, UploadSink open_sink, const httplib::Request &req,
                    httplib::Response &res, const httplib::ContentReader &reader) {
    ApiCallerScope caller(net_guard::request_is_local(req));
    ApiHttpRequest in = upload_request(req);
    std::shared_ptr<ApiFileSink> sink;
    bool ok;
    try {
        if (open_sink)
            sink = open_sink(fw, in);
        if (req.is_multipart_form_data()) {
            bool in_file = false;
            ok = reader(
                [&](const httplib::MultipartFormData &part) {
                    // The first part of that name, as a held form finds it.
                    in_file = part.name == "file" && !in.file.present;
                    if (in_file) {
                        in.file.present = true;
                        in.file.content_type = part.content_type;
                    }
                    return true;
                },
                [&](const char *data, size_t n) {
                    if (in_file && sink)
                        sink->write(data, n);
                    return true;
                });
        } else {
            ok = reader([](const char *, size_t) { return true; });
        }
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        res.status = 500;
        res.set_content(kUploadFailed, "application/json");
        return;
    }
    if (!ok) {
        // The body ended early or was no valid form: the sink goes
        // unhandled, and the library's own status (413, 400) stands.
        if (res.status < 400)
            res.status = 400;
        return;
    }
    in.file.sink = std::move(sink);
    answer_upload(fw, handler, in, res);
}

} // namespace

void http_server_set_api(HttpApi api) {
    std::lock_guard<std::mutex> lk(g_api_mutex);
    g_api = std::move(api);
}

int http_server_init(Framework &fw) {
    HttpApi api;
    {
        std::lock_guard<std::mutex> lk(g_api_mutex);
        api = g_api;
    }
    for (const auto &handler : api.local)
        ipc_server_register(handler.first, handler.second);
    if (ipc_server_start() != 0)
        LOGE("local socket could not be started\n");

    GuardedHttpServer server(HttpGuardLimits{}, kWorkers);
    server.set_payload_max_length(kApiMaxBody);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    // Replies go out at once: without it every answer on a kept-alive
    // connection waits for the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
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

    for (const HttpRoute &route : api.routes) {
        if (route.upload) {
            UploadEntry handler = route.upload;
            UploadSink sink = route.sink;
            server.Post(route.path, [&fw, handler, sink](const httplib::Request &req, httplib::Response &res,
                                                         const httplib::ContentReader &reader) {
                serve_streamed(fw, handler, sink, req, res, reader);
            });
        } else {
            const HttpRoute *module = &route;
            server.Post(route.path, [&fw, module](const httplib::Request &req, httplib::Response &res) {
                serve_module(fw, *module, req, res);
            });
        }
    }
    // No route ends the daemon: the API listens on every interface and the
    // web service hands it any path, so a stop here would be anyone's. The
    // device stops vidcore by a signal (SIGTERM), which leads into
    // http_server_stop() and the same release.

    int port = fw.api_port();
    errno = 0;
    if (!server.bind_to_port("0.0.0.0", port)) {
        LOGE("API cannot listen on port %d (ports.http + 8888 of network_setup.json): %s\n", port,
             errno ? strerror(errno) : "not bound");
        ipc_server_stop();
        g_stop_requested = false;
        return -1;
    }
    {
        std::lock_guard<std::mutex> lk(g_server_mutex);
        g_server = &server;
    }
    if (api.bound)
        api.bound(fw);
    fw.ready = 1;
    LOGD("API on 0.0.0.0:%d\n", port);
    if (api.ready)
        api.ready(fw);
    if (!g_stop_requested.load())
        server.listen_after_bind();
    {
        std::lock_guard<std::mutex> lk(g_server_mutex);
        g_server = nullptr;
    }
    fw.ready = 0;
    ipc_server_stop();
    // The stop asked before or during this run is answered: the next run
    // serves until a stop of its own.
    g_stop_requested = false;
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
