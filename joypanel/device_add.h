// The records of cameras about to be added from a search, and vidcore's
// RTSP defaults as those records and the camera settings record use them.
#pragma once

#include "widget.h"

#include <string>

namespace kb {

// The protocol code ("protocol_type") of the protocol page a search lists:
// 2 ONVIF, 6 NDI, 7 Sony VISCA; 0 for any other page.
int found_protocol_code(int protocol_page);

// vidcore's RTSP defaults, read afresh: complete when "data" holds
// "url_suffix", "rtsp_authorized", "rtsp_username" and "rtsp_password".
// Complete: the suffix of "url_suffix_mode" (3 "url_suffix", 0 to 2 that
// element of "url_suffix_default_list", empty otherwise or without a mode)
// and the three login keys as vidcore holds them. Incomplete (or no
// reply): the suffix ":554/sub/av" and the window's fallback login with
// "rtsp_authorized" 0.
struct RtspDefaults {
    bool complete = false;
    int mode = 0;
    std::string suffix;
    KbJson login;
};
RtspDefaults rtsp_defaults(Widget &w);

// The suffix of a camera that reported its RTSP port: ":" port "/main/av"
// when the defaults' mode is 3 and their suffix names "/main/av",
// ":" port "/sub/av" otherwise.
std::string suffix_with_port(const RtspDefaults &d, const std::string &rtsp_port);

// The add request's record of found camera `e` for protocol code `code`
// (2, 7 or 8): named "Camera", numbered by vidcore, with the found
// camera's values and the defaults.
KbJson found_record(Widget &w, const KbJson &e, int code);

// A found NDI source's control settings in its record `ndi` (under
// "visca"): VISCA over UDP to the source's host (its "ip_addr" before any
// ":"), port 1259, and the default speeds.
void ndi_found_control(KbJson &ndi);

} // namespace kb
