// The RTSP and local stream sections of stream_setup.json as the stream API
// changes them.
#include "live.h"

#include "api_options.h"
#include "framework.h"
#include "log.h"

#include "../system/queries/queries.h"

bool rtsp_entry_valid(const Json &e, std::string *why) {
    if (!e.is_object()) {
        *why = "rtsp entry is not an object";
        return false;
    }
    for (const char *key : {"switch", "venctype", "aenctype", "sample_rate", "framerate", "stream_id"}) {
        auto v = e.find(key);
        if (v == e.end() || !v->is_number_integer()) {
            *why = std::string("rtsp entry needs a number \"") + key + "\"";
            return false;
        }
    }
    auto name = e.find("name");
    if (name == e.end() || !name->is_string()) {
        *why = "rtsp entry needs a text \"name\"";
        return false;
    }
    return true;
}

namespace {

// An entry the server could not read would make every later start fail,
// so it is refused before it is stored.
void check_rtsp_entry(const Json &e) {
    std::string why;
    if (!rtsp_entry_valid(e, &why))
        throw std::invalid_argument(why);
}

} // namespace

int rtsp_setup_modify(Framework &fw, Json &req, Json &reply) {
    const Json &value = req.at("rtsp");
    Json &stream = fw.doc(DOC_STREAM);
    if (value.is_array()) {
        // The stream entries themselves (at most two are used).
        for (const Json &e : value)
            check_rtsp_entry(e);
        stream["rtsp"] = value;
    } else {
        // {"port": n}: the port the RTSP server listens on at its next start.
        // The web service writes network_setup.json too: the save carries
        // this one member over what the file holds now.
        int port = value.at("port").get<int>();
        if (port < 1 || port > 65535)
            throw std::invalid_argument("rtsp port out of range");
        std::lock_guard<std::recursive_mutex> lk(fw.document(DOC_NETWORK).guard);
        fw.doc(DOC_NETWORK)["ports"]["rtsp"] = port;
        if (save_setup_answered(fw, DOC_NETWORK, reply) != 0)
            return -1;
    }
    reply["rtsp"] = value;
    return 0;
}

namespace {

// The stored list, looked up, never added: the save after every /stream
// request would store a null list. `none` stands in when there is none.
Json &localstream_list(Framework &fw, Json &none) {
    Json &stream = fw.doc(DOC_STREAM);
    auto found = stream.find("localstream");
    return found != stream.end() && found->is_array() ? *found : none;
}

int local_switch(Framework &fw, Json &params, Json &reply) {
    Json none = Json::array();
    Json &list = localstream_list(fw, none);
    Json ports = fw.get_network_setup().value("ports", Json::object());
    int index = params.at("index").get<int>();
    // The two-entry list never grows from a request.
    if (index < 0 || index >= static_cast<int>(list.size()) || index > 1 || !list[index].is_object()) {
        reply["status"] = ST_PARAM;
        return 0;
    }
    Json &entry = list[index];
    Json request = params;
    int r = live_push_hooks().rtp_server_switch(fw, request, entry, ports);
    if (r != 0) {
        reply["status"] = "00005";
        return r;
    }
    entry["switch"] = params.at("switch");
    reply_set(reply, RSP_OK, ST_OK);
    return save_setup_answered(fw, DOC_STREAM, reply);
}

int local_update_info(Framework &fw, Json &params, Json &reply) {
    Json none = Json::array();
    Json &list = localstream_list(fw, none);
    Json ports = fw.get_network_setup().value("ports", Json::object());
    int index = params.at("index").get<int>();
    if ((index != 0 && index != 1) || index >= static_cast<int>(list.size()) || !list[index].is_object()) {
        reply["status"] = ST_PARAM;
        return 0;
    }
    Json &entry = list[index];
    if (entry.value("switch", 0) != 0) {
        reply["status"] = "60007";
        return 0;
    }
    std::string ip = params.at("ip").get<std::string>();
    if (!is_valid_ipv4(ip)) {
        reply["status"] = "60008";
        return 0;
    }
    int port = ports.at("rtp").get<int>();
    int protocol = entry.value("protocol_selected_id", 0);
    std::string url;
    if (live_push_hooks().rtp_server_make_url(protocol, ip, port, url) == -1) {
        reply["status"] = "60010";
        return 0;
    }
    entry["protocol_selected_id"] = protocol;
    entry["ip"] = ip;
    entry["url"] = url;
    reply_set(reply, RSP_OK, ST_OK);
    return save_setup_answered(fw, DOC_STREAM, reply);
}

int unknown_localstream_option(Framework &, Json &, Json &) { return 0; }

const ApiOptionTable kLocalstreamOptions = {
    {
        {"local_switch", local_switch},
        {"local_update_info", local_update_info},
    },
    unknown_localstream_option,
};

} // namespace

int localstream_setup(Framework &fw, const std::string &opt, Json &params, Json &reply) {
    return kLocalstreamOptions.run(opt, fw, params, reply);
}
