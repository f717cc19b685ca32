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
