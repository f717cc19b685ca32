#include "websvc.h"

#include "handlers.h"
#include "hostroot.h"
#include "http_guard.h"
#include "json_parse.h"
#include "local_request.h"
#include "localsock.h"
#include "log.h"

#include <httplib.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

namespace {

std::unique_ptr<GuardedHttpServer> g_server;
std::thread g_http_thread;
int g_upstream_port = 0;

// Connections are served by workers started as they come (a page opens
// several at once, and the library's pool of eight is held by as many slow
// clients), up to 128; remote clients together hold all but 32 of them, so
// the device's own programs on loopback are still answered.
const HttpWorkers kWorkers{128, 8, 32, std::chrono::seconds(30)};

// Headers that belong to one connection, or that httplib adds for the
// handler, and so are not carried from one hop to the next.
bool hop_header(const std::string &name) {
    static const std::set<std::string> hop = {
        "connection", "keep-alive", "proxy-connection", "transfer-encoding", "te",
        "trailer", "upgrade", "host", "expect", "content-length", "accept-encoding", "content-encoding",
        "remote_addr", "remote_port", "local_addr", "local_port", "x-forwarded-for"};
    std::string l = name;
    for (char &c : l)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return hop.count(l) != 0;
}

void json_answer(httplib::Response &res, const ojson &reply) {
    res.status = 200;
    res.set_content(reply.dump(), "application/json");
}

// httplib has already split a multipart body into its parts; they are put
// together again with the client's own boundary.
std::string multipart_body(const httplib::Request &req) {
    std::string ct = req.get_header_value("Content-Type");
    std::string boundary;
    auto pos = ct.find("boundary=");
    if (pos != std::string::npos) {
        boundary = ct.substr(pos + 9);
        auto end = boundary.find(';');
        if (end != std::string::npos)
            boundary.resize(end);
        if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
            boundary = boundary.substr(1, boundary.size() - 2);
    }
    std::string body;
    for (const auto &kv : req.files) {
        const httplib::MultipartFormData &part = kv.second;
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.empty())
            body += "; filename=\"" + part.filename + "\"";
        body += "\r\n";
        if (!part.content_type.empty())
            body += "Content-Type: " + part.content_type + "\r\n";
        body += "\r\n" + part.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

void forward(const httplib::Request &req, httplib::Response &res) {
    httplib::Client cli("127.0.0.1", g_upstream_port);
    cli.set_connection_timeout(5);
    cli.set_read_timeout(300);
    cli.set_write_timeout(300);
    cli.set_url_encode(false); // the target goes on exactly as it came
    cli.set_keep_alive(false);
    cli.set_decompress(false);

    httplib::Request out;
    out.method = req.method;
    out.path = req.target.empty() ? req.path : req.target;
    for (const auto &h : req.headers)
        if (!hop_header(h.first))
            out.headers.emplace(h.first, h.second);
    // vidcore tells the device's own programs from clients elsewhere by
    // this: what a client sent itself is replaced.
    out.headers.emplace("X-Forwarded-For", req.remote_addr);
    // Bodies travel as they are; no second encoding on the loopback hop.
    out.headers.emplace("Accept-Encoding", "identity");
    // A body may be tens of megabytes: it is moved on, not copied. The
    // library hands the handler its own request (not a const object) and
    // reads nothing of its body after the handler.
    if (req.is_multipart_form_data())
        out.body = multipart_body(req);
    else
        out.body = std::move(const_cast<httplib::Request &>(req).body);

    httplib::Response back;
    httplib::Error error = httplib::Error::Success;
    if (!cli.send(out, back, error)) {
        LOGW("vidcore does not answer %s %s: %s\n", req.method.c_str(), out.path.c_str(),
             httplib::to_string(error).c_str());
        res.status = 502;
        res.set_content(websvc_reply("vidcore not available", "00001").dump(), "application/json");
        return;
    }
    res.status = back.status;
    for (const auto &h : back.headers)
        if (!hop_header(h.first) && h.first != "Content-Type")
            res.headers.emplace(h.first, h.second);
    std::string ct = back.get_header_value("Content-Type");
    res.body = std::move(back.body);
    if (!ct.empty())
        res.set_header("Content-Type", ct);
}

void dispatch(const httplib::Request &req, httplib::Response &res) {
    const std::string option = req.get_param_value("option");
    // The hardware switches are the device's own programs' (the panels'
    // first-use flag, touchdeck's HDCP switch, the keyboard's test of its
    // tally lines): a host on the LAN neither reads nor sets them, straight
    // or through a request the device relays.
    if (req.path == "/hardware" && !net_guard::request_is_local(req)) {
        json_answer(res, websvc_reply("operation not support !!!", "00004"));
        return;
    }
    if (req.path == "/network" || req.path == "/hardware") {
        if (option != "getinfo" && option != "setinfo") {
            res.status = 400;
            res.set_content("request not supported!", "text/plain");
            return;
        }
        ojson body = json_parse_or_discarded<ojson>(req.body);
        if (body.is_discarded())
            body = ojson();
        json_answer(res, req.path == "/network"
                             ? websvc_network(option, body, net_guard::request_is_local(req))
                             : websvc_hardware(option, body));
        return;
    }
    if (req.path == "/system") {
        ojson body = json_parse_or_discarded<ojson>(req.body);
        if (!body.is_discarded() && websvc_syscontrol_is_ours(option, body)) {
            json_answer(res, websvc_syscontrol(body));
            return;
        }
    }
    if (req.path == "/file" && option == "filepath_upload") {
        json_answer(res, websvc_filepath_upload(req.get_param_value("filename"), req.body));
        return;
    }
    forward(req, res);
}

void guarded(const httplib::Request &req, httplib::Response &res) {
    try {
        dispatch(req, res);
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        res.status = 500;
        res.set_content(websvc_reply("internal error", "00001").dump(), "application/json");
    }
}

} // namespace

int websvc_start(const std::string &config_root) {
    settings_set_config_root(config_root);
    settings_remove_stale();
    int port = settings_http_port();
    if (port < 0 || port + kVidcoreApiOffset > 65535) {
        LOGE("no usable ports.http in %s\n", settings_network_path().c_str());
        return -1;
    }
    g_upstream_port = port + kVidcoreApiOffset;

    g_server = std::make_unique<GuardedHttpServer>(HttpGuardLimits{}, kWorkers);
    // What is handed on gets no more than vidcore takes; the upgrade by
    // package path reads its package from storage, and its body is only
    // the description.
    g_server->set_payload_max_length(kApiMaxBody);
    const char *pattern = ".*";
    g_server->Get(pattern, guarded);
    g_server->Post(pattern, guarded);
    g_server->Put(pattern, guarded);
    g_server->Patch(pattern, guarded);
    g_server->Delete(pattern, guarded);
    g_server->Options(pattern, guarded);
    errno = 0;
    if (!g_server->bind_to_port("0.0.0.0", port)) {
        LOGE("cannot listen on port %d (ports.http of network_setup.json): %s\n", port,
             errno ? strerror(errno) : "not bound");
        g_server.reset();
        return -1;
    }
    if (localsock_start(fs_path("/tmp/domain_socket_web_server")) != 0) {
        g_server.reset();
        return -1;
    }
    g_http_thread = std::thread([] {
        try {
            g_server->listen_after_bind();
        } catch (const std::exception &e) {
            LOGE("web server stopped: %s\n", e.what());
        }
    });
    LOGD("websvc on port %d, vidcore's API on %d\n", port, g_upstream_port);
    return 0;
}

void websvc_stop() {
    if (g_server)
        g_server->stop();
    if (g_http_thread.joinable())
        g_http_thread.join();
    g_server.reset();
    localsock_stop();
}
