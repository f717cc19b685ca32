// The "/video" requests: the encoder list, the video quality, NDI, the HDMI
// output and input and the HDMI/CVBS converter. Getters return the reply's
// status ("00001": no usable reply) and fill the caller's record or list
// only on "00000"; setters return the status.
#pragma once

#include "api_transport.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// One video encoder: an element of "all"."venc" (or of video_setup.json's
// "venc"), "bitrate" in kbit/s.
struct VencInfo {
    int followVI = 0;
    int codec = 0;       // "codec"."selected_id"
    int profile = 0;     // "profile"."selected_id"
    int ratecontrol = 0; // "ratecontrol"."selected_id"
    int bitrate = 0;     // "bitrate" / 1000
    int ndi_bitrate_pre = 0;
    int width = 0;
    int height = 0;
    int framerate = 0;
    int keyinterval = 0;
    int rotate = 0; // "rotate"."selected_id"
    int stream_id = 0;
    QString desc;
    int mode = 0;
};

struct NdiInfo {
    int discovery_enable = 0;
    int switch_state = 0; // "switch"
    int mode_id = 0;
    QByteArray machinename;
};

struct HdmiOutputInfo {
    int switch_state = 0; // "switch"
    int disp_dev = 0;     // "disp_dev"."selected_id"
    QString format;
    int audio_switch = 0;
    int loop_out_switch = 0;
    int mode = 0;
};

struct HdmiCvbsInfo {
    int input_source = 0;
    QString cvbs_resolution;
    int cvbs_aspect_ratio = 0;
};

// "data"."gsv2001" of the HDMI input, and "data"."desc" beside it.
struct HdmiInputInfo {
    int vic = 0;
    int width = 0;
    int height = 0;
    int fps = 0;
    int hdcp_enabled = 0;
    QString desc;
    int edid_mode = 0;
};

const ApiRowTable &api_video_rows();

// "data"."video_quality" on success, else 0.
int api_get_video_quality();
// Reads the fields in order and stops at the first one of the wrong type.
std::string api_get_ndi_info(NdiInfo &info);
std::string api_get_output_info(HdmiOutputInfo &info);
std::string api_get_hdmi_cvbs_info(HdmiCvbsInfo &info);
std::string api_get_input_info(HdmiInputInfo &info);
// Appends one record per element of the reply's top-level "all"."venc"
// (the list is not emptied first); an element that is no object appends
// start values, and an element with a member of the wrong type ends the
// list before it.
std::string api_video_get_all(std::vector<VencInfo> &list);

std::string api_ndi_switch(int switch_state);
// Reads the NDI settings and posts them back with "mode_id" changed; no
// write after a failed read.
std::string api_set_ndi_info(int mode_id);
std::string api_set_output_info_audio_switch(int audio_switch);
std::string api_set_output_info_format(const QString &format);
std::string api_set_output_info_hdmi_output_switch(int hdmi_output_switch);
std::string api_set_output_info_loop_out_switch(int loop_out_switch);
// "mode", "vo_width", "vo_height", with "recoder" 1 and "format" "1080p60".
std::string api_set_output_info_mode(int mode, int width, int height);
// Reads the encoder list and posts it back with the channel-0 entry
// changed: `change_target` 0 its codec, 1 its resolution mode (and its
// size when that mode is 0); no write after a failed read.
std::string api_venc(int codec, int width, int height, int resolution_mode, int change_target);
std::string api_set_video_quality(int video_quality);
std::string api_set_input_info(int edid_mode);
// `http_type` 73 sends the input source, 74 the aspect ratio, 75 the
// resolution text (another: no "data"); prints the request and the reply.
std::string api_set_hdmi_cvbs_input(int http_type, int input_source, int cvbs_aspect_ratio,
                                    const QString &cvbs_resolution);
