// The /stream route entries and /dashboard, which reads the same stream
// settings and push status. The stream settings are saved after every
// setinfo request that succeeded.
#include "live.h"

#include "api_entry.h"
#include "api_options.h"
#include "global_params.h"
#include "utils.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Ports in use on this machine: TCP ones listening (/proc/net/tcp, tcp6) or
// UDP ones bound (/proc/net/udp, udp6).
bool local_port_in_use(int port, bool udp) {
    const char *tcp_tables[] = {"/proc/net/tcp", "/proc/net/tcp6"};
    const char *udp_tables[] = {"/proc/net/udp", "/proc/net/udp6"};
    for (const char *f : udp ? udp_tables : tcp_tables) {
        std::ifstream in(f); // the machine's own table: reading it changes nothing
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream ss(line);
            std::string sl, local, remote, st;
            ss >> sl >> local >> remote >> st;
            auto colon = local.rfind(':');
            if (colon == std::string::npos)
                continue;
            int p = (int)strtol(local.c_str() + colon + 1, nullptr, 16);
            // A bound UDP socket is in the table whatever its state.
            if (p == port && (udp || st == "0A"))
                return true;
        }
    }
    return false;
}

std::string device_address() {
    GlobalParams gp;
    global_params_get(&gp);
    if (gp.main_ip[0] && gp.main_ip[0] != '-')
        return gp.main_ip;
    char ip[32];
    if (get_net_dev_ip("eth0", ip) == 0)
        return ip;
    return "127.0.0.1";
}

} // namespace

int stream_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_run_entry(body, reply, "all", &fw.stream_lock(), [&](Json &req) {
        if (api_group_of(req) == "rtsp" && !req.contains("opt")) {
            const Json &stream = fw.doc(DOC_STREAM);
            Json net = fw.get_network_setup();
            int port = 554;
            if (net.contains("ports") && net["ports"].is_object())
                port = api_int_member(net["ports"], "rtsp", 554);
            const Json &auth = stream.contains("rtsp_auth") ? stream["rtsp_auth"] : Json::object();
            bool login = api_int_member(auth, "switch", 0) == 1;
            std::string addr = device_address();
            Json list = Json::array();
            if (stream.contains("rtsp") && stream["rtsp"].is_array()) {
                for (const Json &o : stream["rtsp"]) {
                    Json e = o;
                    std::string name = o.value("name", "");
                    char url[512];
                    // Whoever asks sees that a password is set, never the password.
                    if (login)
                        snprintf(url, sizeof url, "rtsp://%s:%s@%s:%d/%s", auth.value("username", "").c_str(),
                                 secret_for_reply(auth.value("password", "")).c_str(), addr.c_str(), port,
                                 name.c_str());
                    else
                        snprintf(url, sizeof url, "rtsp://%s:%d/%s", addr.c_str(), port, name.c_str());
                    e["url"] = url;
                    list.push_back(e);
                }
            }
            reply["rtsp"] = list;
            return 0;
        }
        int r = stream_getinfo_handler(fw, req, reply);
        return r;
    });
}

namespace {

// The stored listener list, refused (as a parameter error) when it is
// missing or not a list of objects: looked up with find, since operator[]
// would add a null member that the save after the request stores.
Json &srt_servers_of(Framework &fw) {
    Json &stream = fw.doc(DOC_STREAM);
    auto it = stream.find("srt_servers");
    if (it == stream.end() || !it->is_array() || it->empty())
        throw std::runtime_error("srt_servers missing");
    for (const Json &s : *it)
        if (!s.is_object())
            throw std::runtime_error("srt_servers entry is not an object");
    return *it;
}

int stream_set_srt_local_switch(Framework &fw, Json &req, Json &reply) {
    const int want = api_member_needed(req.at("data"), "switch", 0, 1);
    Json &servers = srt_servers_of(fw);
    int now = servers[0].value("switch", 0);
    if (want == now) {
        reply_set(reply, "errror", "00005");
        return -1;
    }
    if (now == 1 && want == 0) {
        live_push_hooks().srtcore_listener_wait_pull_uninit();
        servers[0]["switch"] = 0;
    } else if (now == 0 && want == 1) {
        // Read before anything changes: a listener that cannot be read is
        // refused as a parameter error with the settings as they were.
        live_push_hooks().srtcore_local_listener_init(servers[0], fw.get_video_setup(), fw.get_audio_setup());
        servers[0]["switch"] = 1;
    } else {
        reply["status"] = ST_PARAM;
        return -1;
    }
    return 0;
}

int stream_set_srt_local_info(Framework &fw, Json &req, Json &reply) {
    Json &servers = srt_servers_of(fw);
    if (servers[0].value("switch", 0) == 1) {
        reply_set(reply, "error", "00005");
        return -1;
    }
    const Json &data = req.at("data");
    const int port = api_member_needed(data, "port", 1, 65535);
    // The listener takes a UDP port.
    if (local_port_in_use(port, true)) {
        reply_set(reply, "error", "70032");
        return -1;
    }
    std::string pass = data.value("passphrase", "");
    // The placeholder a reply shows for the stored passphrase keeps it.
    const bool keep_pass = is_shown_secret(pass);
    if (!keep_pass && !pass.empty() && (pass.size() < 10 || pass.size() > 79)) {
        reply_set(reply, "The passphrase is invalid.", "60014");
        return -1;
    }
    int key_length = 32;
    if (data.contains("key_length")) {
        key_length = api_member_needed(data, "key_length");
        if (key_length != 16 && key_length != 24 && key_length != 32) {
            reply_set(reply, "The key_length is invalid.", "60015");
            return -1;
        }
    }
    const int latency = api_member_needed(data, "letency_ms");
    if (latency < 200 || latency > 1500) {
        reply_set(reply, "The letency_ms is invalid.", "00011");
        return -1;
    }
    std::string stream_id = data.value("streamId", "");
    for (Json &s : servers) {
        s["port"] = port;
        s["streamId"] = stream_id;
        if (!keep_pass)
            s["passphrase"] = pass;
        s["key_length"] = key_length;
        s["letency_ms"] = latency;
    }
    return 0;
}

int stream_set_hls_local_switch(Framework &fw, Json &req, Json &reply) {
    const Json &data = req.at("data");
    const int sw = api_member_needed(data, "switch", 0, 1);
    const int id = api_member_needed(data, "stream_id");
    Json &stream = fw.doc(DOC_STREAM);
    auto hls = stream.find("hls_servers");
    if (hls == stream.end() || !hls->is_array() || id < 0 || id >= (int)hls->size() || !(*hls)[id].is_object()) {
        reply["status"] = ST_PARAM;
        return -1;
    }
    (*hls)[id]["switch"] = sw;
    hls_server_set_switch(fw, id, sw);
    return 0;
}

int webview(Framework &fw, Json &, Json &reply) {
    Json &stream = fw.doc(DOC_STREAM);
    reply["webview"] = stream.value("webview", Json::object());
    reply["webview"]["ping_pong_enable"] = websocket_ping_pong_get();
    return 0;
}

int localstream(Framework &fw, Json &req, Json &reply) {
    Json ls = req.value("localstream", Json::object());
    return localstream_setup(fw, req.value("opt", ""), ls, reply);
}

int rtsp(Framework &fw, Json &req, Json &reply) {
    if (api_int_member(req, "operation", -1) == 2) {
        rtsp_setup_modify(fw, req, reply);
    } else {
        reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
    }
    return 0;
}

int rtsp_auth(Framework &fw, Json &req, Json &reply) {
    Json &stream = fw.doc(DOC_STREAM);
    const Json &data = req.at("data");
    // Wrong types are refused before anything is stored.
    const int sw = api_member_needed(data, "switch", 0, 1);
    const int no_audio = data.contains("no_audio") ? api_member_needed(data, "no_audio", 0, 1) : 0;
    std::string user = data.at("username").get<std::string>();
    std::string pass = data.at("password").get<std::string>();
    Json &auth = stream["rtsp_auth"];
    auth["switch"] = sw;
    auth["username"] = user;
    auth["password"] = pass;
    auth["no_audio"] = no_audio;
    reply_set(reply, RSP_OK, "000000");
    return 0;
}

int unknown_setup_group(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
    return -1;
}

// What a group's handler returns is not its answer: the reply's status
// says whether the stream settings are saved.
const ApiOptionTable kStreamSetupGroups = {
    {
        {"webview", webview},
        {"publish", stream_funtion},
        {"localstream", localstream},
        {"rtsp", rtsp},
        {"rtsp_auth", rtsp_auth},
        {"set_srt_local_switch", stream_set_srt_local_switch},
        {"set_srt_local_info", stream_set_srt_local_info},
        {"set_hls_local_switch", stream_set_hls_local_switch},
    },
    unknown_setup_group,
};

} // namespace

int stream_module_setup(Framework &fw, const std::string &body, Json &reply) {
    const char *example = "publish";
    return api_run_entry(body, reply, example, &fw.stream_lock(), [&](Json &req) {
        kStreamSetupGroups.run(api_group_of(req), fw, req, reply);
        bool ok = reply.value("status", "") == ST_OK || reply.value("status", "") == "000000";
        return api_save_after(fw, DOC_STREAM, reply, ok ? 0 : -1);
    });
}

int dashboard_getinfo(Framework &fw, const std::string &, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    Json data = Json::object();
    Json stream = fw.get_stream_setup();
    for (const char *key : {"rtsp", "srt_servers", "hls_servers", "publish"})
        if (stream.contains(key))
            data[key] = stream[key];
    for (const char *key : {"srt_servers", "publish"})
        if (data.contains(key))
            mask_stream_secrets(data[key]);
    dashboard_push_status(fw, data);
    reply["data"] = data;
    return 0;
}

