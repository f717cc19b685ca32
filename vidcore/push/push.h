// Stream push transports: SRT, RTMP, RTP/TS.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

// The local SRT listener instance.
int srtcore_listener_wait_pull_init(Framework &fw, const Json &srt_server, const Json &video_setup, const Json &audio_setup);
int srtcore_listener_wait_pull_uninit();
// RTP/UDP/TCP output of one localstream entry: switches it on or off.
int rtp_server_switch(Framework &fw, Json &request, Json &entry, const Json &ports);
// The output URL of a transport (protocol_selected_id), address and port; -1 when none.
int rtp_server_make_url(int protocol, const std::string &ip, int port, std::string &url);
