// The "/video" requests: see api_video.h.
#include "api_video.h"

#include "api_fields.h"

#include <cstdio>

namespace {
namespace vid {

const ApiRow kGetVideoQuality{"api_get_video_quality", "/video", "getinfo",      "med_venc",
                              "get_video_quality",     {},       "video_quality"};
const ApiRow kGetNdiInfo{"api_get_ndi_info", "/video", "getinfo", "ndi", "get_ndi_info"};
const ApiRow kGetOutputInfo{"api_get_output_info", "/video", "getinfo", "hdmi", "get_output_info"};
const ApiRow kGetHdmiCvbsInfo{"api_get_hdmi_cvbs_info", "/video", "getinfo", "hdmi_cvbs", "get_hdmi_cvbs_info"};
const ApiRow kGetInputInfo{"api_get_input_info", "/video", "getinfo", "hdmi", "get_input_info"};
const ApiRow kVideoGetAll{"api_video_get_all", "/video", "getinfo", "all", nullptr};
const ApiRow kNdiSwitch{"api_ndi_switch", "/video", "setinfo", "ndi", "ndi_switch", {"switch"}};
const ApiRow kSetNdiInfo{"api_set_ndi_info", "/video", "setinfo", "ndi", "set_ndi_info", {"mode_id"}};
const ApiRow kSetAudioSwitch{
    "api_set_output_info_audio_switch", "/video", "setinfo", "hdmi", "set_output_info", {"audio_switch"}};
const ApiRow kSetFormat{"api_set_output_info_format", "/video", "setinfo", "hdmi", "set_output_info", {"format"}};
const ApiRow kSetHdmiOutputSwitch{
    "api_set_output_info_hdmi_output_switch", "/video", "setinfo", "hdmi", "set_output_info", {"hdmi_output_switch"}};
const ApiRow kSetLoopOutSwitch{
    "api_set_output_info_loop_out_switch", "/video", "setinfo", "hdmi", "set_output_info", {"loop_out_switch"}};
const ApiRow kSetOutputMode{"api_set_output_info_mode",       "/video", "setinfo", "hdmi", "set_output_info",
                            {"mode", "vo_width", "vo_height"}};
const ApiRow kVenc{"api_venc", "/video", "setinfo", "venc", nullptr};
const ApiRow kSetVideoQuality{"api_set_video_quality", "/video",         "setinfo", "med_venc",
                              "set_video_quality",     {"video_quality"}};
const ApiRow kSetInputInfo{"api_set_input_info", "/video", "setinfo", "hdmi", "set_input_info"};
const ApiRow kSetHdmiCvbsInput{"api_set_hdmi_cvbs_input", "/video", "setinfo", "hdmi_cvbs", "set_hdmi_cvbs_input"};

// The setters of this route read "status" and only look for "rsp".
std::string post(const ApiRow &row, const ApiJson &body) { return api_reply_status_any_rsp(api_send(row, body)); }
std::string post_data(const ApiRow &row, const ApiJson &data) {
    ApiJson body = api_body(row);
    body["data"] = data;
    return post(row, body);
}

} // namespace vid
} // namespace

const ApiRowTable &api_video_rows() {
    static const ApiRowTable table{
        &vid::kGetVideoQuality, &vid::kGetNdiInfo,  &vid::kGetOutputInfo,       &vid::kGetHdmiCvbsInfo,
        &vid::kGetInputInfo,    &vid::kVideoGetAll, &vid::kNdiSwitch,           &vid::kSetNdiInfo,
        &vid::kSetAudioSwitch,  &vid::kSetFormat,   &vid::kSetHdmiOutputSwitch, &vid::kSetLoopOutSwitch,
        &vid::kSetOutputMode,   &vid::kVenc,        &vid::kSetVideoQuality,     &vid::kSetInputInfo,
        &vid::kSetHdmiCvbsInput};
    return table;
}

int api_get_video_quality() { return api_value(vid::kGetVideoQuality); }

std::string api_get_ndi_info(NdiInfo &info) {
    const ApiReply reply = api_send(vid::kGetNdiInfo);
    const std::string status = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    if (status != "00000" || !data)
        return status;
    std::string name;
    ApiFields f(*data, ApiFields::kStrict);
    f.i32("discovery_enable", info.discovery_enable).i32("switch", info.switch_state).i32("mode_id", info.mode_id);
    if (f.str("machinename", name).found())
        info.machinename = QByteArray::fromStdString(name);
    return status;
}

std::string api_get_output_info(HdmiOutputInfo &info) {
    const ApiReply reply = api_send(vid::kGetOutputInfo);
    const std::string status = api_reply_status(reply);
    if (status != "00000")
        return status;
    const ApiJson data = api_reply_data(reply);
    ApiFields(data)
        .i32("switch", info.switch_state)
        .selected("disp_dev", info.disp_dev)
        .qstr("format", info.format, true)
        .i32("audio_switch", info.audio_switch)
        .i32("loop_out_switch", info.loop_out_switch)
        .i32("mode", info.mode);
    return status;
}

std::string api_get_hdmi_cvbs_info(HdmiCvbsInfo &info) {
    const ApiReply reply = api_send(vid::kGetHdmiCvbsInfo);
    const std::string status = api_reply_status(reply);
    if (status != "00000")
        return status;
    const ApiJson data = api_reply_data(reply);
    ApiFields(data)
        .i32("input_source", info.input_source)
        .qstr("cvbs_resolution", info.cvbs_resolution, true)
        .i32("cvbs_aspect_ratio", info.cvbs_aspect_ratio);
    return status;
}

std::string api_get_input_info(HdmiInputInfo &info) {
    const ApiReply reply = api_send(vid::kGetInputInfo);
    const std::string status = api_reply_status(reply);
    if (status != "00000")
        return status;
    const ApiJson data = api_reply_data(reply);
    if (const ApiJson *chip = api_member(data, "gsv2001"))
        ApiFields(*chip)
            .i32("vic", info.vic)
            .i32("width", info.width)
            .i32("height", info.height)
            .i32("fps", info.fps)
            .i32("hdcp_enabled", info.hdcp_enabled)
            .i32("edid_mode", info.edid_mode);
    ApiFields(data).qstr("desc", info.desc, true);
    return status;
}

std::string api_video_get_all(std::vector<VencInfo> &list) {
    const ApiReply reply = api_send(vid::kVideoGetAll);
    const std::string status = api_reply_status(reply);
    if (status != "00000")
        return status;
    const ApiJson *venc = api_member(reply, "all");
    venc = venc ? api_member(*venc, "venc") : nullptr;
    if (!venc || !venc->is_array())
        return status;
    for (const ApiJson &e : *venc) {
        VencInfo v;
        ApiFields f(e, ApiFields::kStrict);
        f.i32("followVI", v.followVI)
            .selected("codec", v.codec)
            .selected("profile", v.profile)
            .selected("ratecontrol", v.ratecontrol);
        if (f.i32("bitrate", v.bitrate).found())
            v.bitrate /= 1000;
        f.i32("ndi_bitrate_pre", v.ndi_bitrate_pre)
            .i32("width", v.width)
            .i32("height", v.height)
            .i32("framerate", v.framerate)
            .i32("keyinterval", v.keyinterval)
            .selected("rotate", v.rotate)
            .i32("stream_id", v.stream_id)
            .qstr("desc", v.desc)
            .i32("mode", v.mode);
        if (f.stopped())
            break;
        list.push_back(v);
    }
    return status;
}

std::string api_ndi_switch(int switch_state) {
    return vid::post_data(vid::kNdiSwitch, api_build_data(vid::kNdiSwitch, {switch_state}));
}

std::string api_set_ndi_info(int mode_id) {
    const ApiReply read = api_send(vid::kGetNdiInfo);
    const std::string status = api_reply_status(read);
    if (status != "00000")
        return status;
    const ApiJson *data = api_member(read, "data");
    if (!data || !data->is_object())
        return status;
    ApiJson body = api_body(vid::kSetNdiInfo);
    body["data"] = *data;
    body["data"]["mode_id"] = mode_id;
    return api_set(vid::kSetNdiInfo, body);
}

std::string api_set_output_info_audio_switch(int audio_switch) {
    return vid::post_data(vid::kSetAudioSwitch, api_build_data(vid::kSetAudioSwitch, {audio_switch}));
}

std::string api_set_output_info_format(const QString &format) {
    return vid::post_data(vid::kSetFormat, ApiJson{{"format", format.toStdString()}});
}

std::string api_set_output_info_hdmi_output_switch(int hdmi_output_switch) {
    return vid::post_data(vid::kSetHdmiOutputSwitch, api_build_data(vid::kSetHdmiOutputSwitch, {hdmi_output_switch}));
}

std::string api_set_output_info_loop_out_switch(int loop_out_switch) {
    return vid::post_data(vid::kSetLoopOutSwitch, api_build_data(vid::kSetLoopOutSwitch, {loop_out_switch}));
}

std::string api_set_output_info_mode(int mode, int width, int height) {
    ApiJson data = api_build_data(vid::kSetOutputMode, {mode, width, height});
    data["recoder"] = 1;
    data["format"] = "1080p60";
    return vid::post_data(vid::kSetOutputMode, data);
}

std::string api_venc(int codec, int width, int height, int resolution_mode, int change_target) {
    // The read checks "status" alone; its status never becomes the result.
    const ApiReply read = api_send(vid::kVideoGetAll);
    const ApiJson *status = api_member(read, "status");
    if (!status || *status != "00000")
        return "00001";
    const ApiJson *venc = api_member(read, "all");
    venc = venc ? api_member(*venc, "venc") : nullptr;
    if (!venc || !venc->is_array())
        return "00001";
    ApiJson body = api_body(vid::kVenc);
    body["venc"] = *venc;
    for (ApiJson &e : body["venc"]) {
        int channel = -1;
        if (!api_read_int(e, "venc_chnid", &channel) || channel != 0)
            continue;
        if (change_target == 0) {
            if (!e["codec"].is_object())
                e["codec"] = ApiJson::object();
            e["codec"]["selected_id"] = codec;
        } else if (change_target == 1) {
            if (resolution_mode == 0) {
                e["width"] = width;
                e["height"] = height;
            }
            e["mode"] = resolution_mode;
            e["recoder"] = 1;
        }
    }
    return vid::post(vid::kVenc, body);
}

std::string api_set_video_quality(int video_quality) {
    return vid::post_data(vid::kSetVideoQuality, api_build_data(vid::kSetVideoQuality, {video_quality}));
}

std::string api_set_input_info(int edid_mode) {
    return vid::post_data(vid::kSetInputInfo, ApiJson{{"gsv2001", {{"edid_mode", edid_mode}}}});
}

std::string api_set_hdmi_cvbs_input(int http_type, int input_source, int cvbs_aspect_ratio,
                                    const QString &cvbs_resolution) {
    ApiJson body = api_body(vid::kSetHdmiCvbsInput);
    if (http_type == 73)
        body["data"] = {{"input_source", input_source}};
    else if (http_type == 74)
        body["data"] = {{"cvbs_aspect_ratio", cvbs_aspect_ratio}};
    else if (http_type == 75)
        body["data"] = {{"cvbs_resolution", cvbs_resolution.toStdString()}};
    const ApiReply reply = api_send(vid::kSetHdmiCvbsInput, body);
    const auto replace = ApiJson::error_handler_t::replace;
    printf("%s %s\n", body.dump(4, ' ', false, replace).c_str(), reply.dump(4, ' ', false, replace).c_str());
    fflush(stdout);
    return api_reply_status_any_rsp(reply);
}
