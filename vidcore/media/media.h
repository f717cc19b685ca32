// Media pipeline: capture, encoders, frame distribution, video/audio/camera settings.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

// Media platform set-up (system, clocks) before the modules start.
int mpp_init(Framework &fw);
int mpp_exit(Framework &fw);
// Binds the channels and starts capture; sets the media-core running flag.
int mpp_start(Framework &fw);
int mpp_stop(Framework &fw);
int audio_module_start(Framework &fw);
int audio_module_release(Framework &fw);
int video_module_start(Framework &fw);
int video_module_release(Framework &fw);
int camera_module_start(Framework &fw);
int camera_module_release(Framework &fw);
// Video output of the media player (decoder work mode).
int mediaplay_VO_init(Framework &fw);
int mediaplay_VO_release(Framework &fw);
// Stops the frame distribution loop and the audio pump and joins the thread.
int es_distribution_stop(Framework &fw);
// Group handlers of the /video, /audio and /camera entries.
int video_getinfo_handler(Framework &fw, Json &req, Json &reply);
int video_setinfo_handler(Framework &fw, Json &req, Json &reply);
int audio_getinfo_handler(Framework &fw, Json &req, Json &reply);
int audio_setinfo_handler(Framework &fw, Json &req, Json &reply);
// Applies the audio on/off switch to audio_setup.
int audio_setup_modify(Framework &fw, int sw);
int camera_getinfo_handler(Framework &fw, Json &req, Json &reply);
int camera_setinfo_handler(Framework &fw, Json &req, Json &reply);
