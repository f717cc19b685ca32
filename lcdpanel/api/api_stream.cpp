// The "/stream" and "/osd" requests: see api_stream.h.
#include "api_stream.h"

#include "api_fields.h"

namespace {
namespace strm {

const ApiRow kGetStreamStatus{"api_getStreamStatus", "/stream", "getinfo", "getStreamStatus", nullptr};
const ApiRow kGetStreamStatus2{"api_getStreamStatus_2", "/stream", "getinfo", "getStreamStatus", nullptr};
const ApiRow kGetLocalServer{"api_get_local_server", "/stream", "getinfo", "get_local_server", nullptr};
const ApiRow kSetSrtLocalSwitch{"api_set_srt_local_switch", "/stream", "setinfo",
                                "set_srt_local_switch",     nullptr,   {"switch"}};
const ApiRow kUpdatePublishSwitch{"api_update_publish_switch", "/stream",          "setinfo", "publish",
                                  "update_publish_switch",     {"index", "switch"}};
const ApiRow kGetLayoutAllOutline{"api_get_layout_all_outline", "/osd", "getinfo", "osd_layout",
                                  "get_layout_all_outline"};
const ApiRow kSetLayoutSwitch{"api_set_layout_switch", "/osd",          "setinfo", "osd_layout",
                              "set_layout_switch",     {"id", "switch"}};

std::string post_data(const ApiRow &row, const ApiJson &data) {
    ApiJson body = api_body(row);
    body["data"] = data;
    return api_reply_status_any_rsp(api_send(row, body));
}

bool read_layout(const ApiJson &e, OsdLayoutInfo &out) {
    ApiFields f(e, ApiFields::kStrict);
    f.i32("id", out.id)
        .qstr("name", out.name, true)
        .flag("switch", out.switch_on)
        .i32("layout_status", out.layout_status);
    return !f.stopped();
}

} // namespace strm
} // namespace

const ApiRowTable &api_stream_rows() {
    static const ApiRowTable table{&strm::kGetStreamStatus,   &strm::kGetStreamStatus2,    &strm::kGetLocalServer,
                                   &strm::kSetSrtLocalSwitch, &strm::kUpdatePublishSwitch, &strm::kGetLayoutAllOutline,
                                   &strm::kSetLayoutSwitch};
    return table;
}

bool api_read_publish_status(const ApiJson &e, PublishStatus &out) {
    ApiFields f(e, ApiFields::kStrict);
    f.flag("switch", out.switch_on)
        .i32("index", out.index)
        .i32("status", out.status)
        .i32("bandwidth", out.bandwidth)
        .qstr("name", out.name, true);
    return !f.stopped();
}

int api_getStreamStatus() {
    const ApiReply reply = api_send(strm::kGetStreamStatus);
    if (!api_reply_ok(reply))
        return 0;
    const ApiJson *targets = api_member(reply, "publish_status");
    if (!targets || !targets->is_array())
        return 0;
    for (const ApiJson &e : *targets) {
        int on = 0;
        if (api_member(e, "name") && api_member(e, "bandwidth") && api_read_int(e, "switch", &on) && on == 1)
            return 1;
    }
    return 0;
}

std::string api_getStreamStatus_2(std::vector<PublishStatus> &list) {
    const ApiReply reply = api_send(strm::kGetStreamStatus2);
    const std::string status = api_reply_status(reply);
    if (status == "00000")
        api_replace_list(api_member(reply, "publish_status"), list, api_read_publish_status);
    return status;
}

std::string api_get_local_server(std::vector<LocalServerInfo> &rtsp, SrtLocalServerInfo &srt) {
    const ApiReply reply = api_send(strm::kGetLocalServer);
    const std::string status = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    if (status != "00000" || !data)
        return status;
    const ApiJson *servers = api_member(*data, "rtsp");
    if (servers && servers->is_array()) {
        for (const ApiJson &e : *servers) {
            LocalServerInfo rec;
            ApiFields f(e, ApiFields::kStrict);
            f.i32("switch", rec.switch_state)
                .qstr("name", rec.name)
                .i32("stream_id", rec.stream_id)
                .i32("venctype", rec.venctype)
                .i32("aenctype", rec.aenctype);
            if (f.stopped())
                return status; // the SRT record is not read either
            rtsp.push_back(rec);
        }
    }
    const ApiJson *srt_list = api_member(*data, "srt");
    if (srt_list && srt_list->is_array() && !srt_list->empty())
        ApiFields((*srt_list)[0], ApiFields::kStrict)
            .i32("switch", srt.switch_state)
            .qstr("name", srt.name)
            .i32("stream_id", srt.stream_id);
    return status;
}

std::string api_set_srt_local_switch(int switch_state) {
    return strm::post_data(strm::kSetSrtLocalSwitch, api_build_data(strm::kSetSrtLocalSwitch, {switch_state}));
}

std::string api_update_publish_switch(int index, int switch_state) {
    return strm::post_data(strm::kUpdatePublishSwitch,
                           api_build_data(strm::kUpdatePublishSwitch, {index, switch_state}));
}

std::string api_get_layout_all_outline(std::vector<OsdLayoutInfo> &list) {
    const ApiReply reply = api_send(strm::kGetLayoutAllOutline);
    const std::string status = api_reply_status(reply);
    if (status == "00000")
        api_replace_list(api_member(reply, "data"), list, strm::read_layout);
    return status;
}

std::string api_set_layout_switch(int switch_state, int id) {
    return strm::post_data(strm::kSetLayoutSwitch, api_build_data(strm::kSetLayoutSwitch, {id, switch_state}));
}
