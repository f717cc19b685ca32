// The "/streamplay" and "/ptzctrl" requests: see api_streamplay.h.
#include "api_streamplay.h"

#include "api_fields.h"

namespace {
namespace splay {

const ApiRow kGetServersInfo{"api_get_servers_info", "/streamplay", "getinfo", "get_streamplay_servers_info",
                             "get_servers_info"};
const ApiRow kStreamplayGetAll{"api_streamplay_get_all", "/streamplay", "getinfo", "get_streamplay_info",
                               "streamplay_get_all"};
const ApiRow kGetSrtServerInfo{"api_get_srt_server_info", "/streamplay", "getinfo", "get_streamplay_srtserver_info",
                               "get_srt_server_info"};
// Its first request's group says "set" although it goes to getinfo.
const ApiRow kNdiFind{"api_ndi_get_all", "/streamplay", "getinfo", "set_streamplay_ndi_info", "ndi_find"};
const ApiRow kNdiGetAll{"api_ndi_get_all (second)", "/streamplay", "getinfo", "get_streamplay_ndi_info", "ndi_get_all"};
const ApiRow kGetClientInfo{"api_get_client_info", "/ptzctrl", "getinfo", "client", "get_client_info"};
const ApiRow kSetClientInfo{"api_set_client_info", "/ptzctrl", "setinfo", "client", "set_client_info"};

// The shared members of the play records, in their tables' order.
template <class T> void read_media(ApiFields &f, T &r) {
    f.real("framerate", r.framerate).i32("width", r.width).i32("height", r.height);
    f.qstr("video_format", r.video_format).qstr("audio_format", r.audio_format).qstr("url", r.url);
}

bool read_server(const ApiJson &e, StreamplayServerInfo &r) {
    ApiFields f(e, ApiFields::kStrict);
    f.qstr("name", r.name)
        .i32("streamtype", r.streamtype)
        .i32("server_switch", r.server_switch)
        .i32("play_switch", r.play_switch)
        .i32("streamplay_status", r.streamplay_status)
        .i32("bandwidth", r.bandwidth);
    read_media(f, r);
    f.qstr("play_url", r.play_url);
    return !f.stopped();
}

bool read_entry(const ApiJson &e, StreamplayInfo &r) {
    ApiFields f(e, ApiFields::kStrict);
    f.i32("index", r.index)
        .i32("switch", r.switch_state)
        .qstr("name", r.name)
        .i32("streamtype", r.streamtype)
        .i32("streamplay_status", r.streamplay_status)
        .i32("bandwidth", r.bandwidth);
    read_media(f, r);
    f.qstr("play_url", r.play_url);
    return !f.stopped();
}

bool read_ndi(const ApiJson &e, StreamplayNdiInfo &r) {
    ApiFields f(e, ApiFields::kStrict);
    f.i32("index", r.index)
        .qstr("name", r.name)
        .qstr("ip_addr", r.ip_addr)
        .i32("streamplay_status", r.streamplay_status)
        .i32("bandwidth", r.bandwidth);
    read_media(f, r);
    return !f.stopped();
}

// The status of the reply; its "data" array replaces `list` on "00000".
template <class T, class Read> std::string get_list(const ApiRow &row, std::vector<T> &list, Read read) {
    const ApiReply reply = api_send(row);
    const std::string status = api_reply_status(reply);
    if (status == "00000")
        api_replace_list(api_member(reply, "data"), list, read);
    return status;
}

} // namespace splay
} // namespace

const ApiRowTable &api_streamplay_rows() {
    static const ApiRowTable table{&splay::kGetServersInfo, &splay::kStreamplayGetAll, &splay::kGetSrtServerInfo,
                                   &splay::kNdiFind,        &splay::kNdiGetAll,        &splay::kGetClientInfo,
                                   &splay::kSetClientInfo};
    return table;
}

std::string api_get_servers_info(std::vector<StreamplayServerInfo> &list) {
    return splay::get_list(splay::kGetServersInfo, list, splay::read_server);
}

std::string api_streamplay_get_all(std::vector<StreamplayInfo> &list) {
    return splay::get_list(splay::kStreamplayGetAll, list, splay::read_entry);
}

std::string api_get_srt_server_info(StreamplaySrtServerInfo &r) {
    const ApiReply reply = api_send(splay::kGetSrtServerInfo);
    const std::string status = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    if (status != "00000" || !data || !data->is_object())
        return status;
    ApiFields f(*data, ApiFields::kStrict);
    f.qstr("name", r.name)
        .i32("server_switch", r.server_switch)
        .i32("play_switch", r.play_switch)
        .i32("srt_type", r.srt_type)
        .i32("streamplay_status", r.streamplay_status)
        .i32("bandwidth", r.bandwidth);
    splay::read_media(f, r);
    f.qstr("play_url", r.play_url);
    return status;
}

std::string api_ndi_get_all(std::vector<StreamplayNdiInfo> &list) {
    const std::string found = api_reply_status(api_send(splay::kNdiFind));
    if (found != "00000")
        return found;
    return splay::get_list(splay::kNdiGetAll, list, splay::read_ndi);
}

std::string api_get_client_info(ClientInfo &info) {
    const ApiReply reply = api_send(splay::kGetClientInfo);
    const std::string status = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    if (status == "00000" && data && data->is_object())
        ApiFields(*data, ApiFields::kStrict).i32("protocol", info.protocol).i32("usb2serial", info.usb2serial);
    return status;
}

std::string api_set_client_info(int protocol_index) {
    const ApiReply read = api_send(splay::kGetClientInfo);
    std::string result = api_reply_status(read);
    if (result != "00000")
        return result;
    const ApiJson *data = api_member(read, "data");
    const ApiJson *protocols = data ? api_member(*data, "protocol_list") : nullptr;
    if (!protocols || !protocols->is_array())
        return result;
    for (const ApiJson &entry : *protocols) {
        int index = 0;
        if (!api_read_int(entry, "index", &index) || index != protocol_index)
            continue;
        ApiJson body = api_body(splay::kSetClientInfo);
        body["data"] = entry;
        body["data"]["protocol"] = protocol_index;
        result = api_reply_status_any_rsp(api_send(splay::kSetClientInfo, body));
    }
    return result;
}
