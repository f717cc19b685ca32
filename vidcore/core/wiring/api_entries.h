// The module entries of the JSON API: one per route and option. The HTTP
// routes and the internal messages (message_handler) reach the same entries.
// Each takes the request body text and fills an ApiReply
// {"rsp", "status", "data"}; the result is 0, or -1 when the request failed.
#pragma once

#include "api_entry.h"

#include <string>

int ptz_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int ptz_module_setup(Framework &fw, const std::string &body, Json &reply);
int ptz_module_control(Framework &fw, const std::string &body, Json &reply);
int external_module_entry(Framework &fw, const std::string &body, Json &reply);
int video_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int video_module_setup(Framework &fw, const std::string &body, Json &reply);
int camera_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int camera_module_setup(Framework &fw, const std::string &body, Json &reply);
int audio_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int audio_module_setup(Framework &fw, const std::string &body, Json &reply);
int stream_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int stream_module_setup(Framework &fw, const std::string &body, Json &reply);
int system_getinfo(Framework &fw, const std::string &body, Json &reply);
int system_setup(Framework &fw, const std::string &body, Json &reply);
int snapshot_getinfo(Framework &fw, const std::string &body, Json &reply);
int snapshot_setup(Framework &fw, const std::string &body, Json &reply);
int takephoto(Framework &fw, const std::string &body, Json &reply);
int storage_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int storage_module_setinfo(Framework &fw, const std::string &body, Json &reply);
int record_getinfo(Framework &fw, const std::string &body, Json &reply);
int record_setup(Framework &fw, const std::string &body, Json &reply);
int streamplay_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int streamplay_module_setup(Framework &fw, const std::string &body, Json &reply);
int osd_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int osd_module_setup(Framework &fw, const std::string &body, Json &reply);
int patient_getinfo(Framework &fw, const std::string &body, Json &reply);
int patient_setup(Framework &fw, const std::string &body, Json &reply);
int mediaplayer_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int mediaplayer_module_setup(Framework &fw, const std::string &body, Json &reply);
int print_getinfo(Framework &fw, const std::string &body, Json &reply);
int print_setup(Framework &fw, const std::string &body, Json &reply);
int dashboard_getinfo(Framework &fw, const std::string &body, Json &reply);
// The /bluetooth route: forwards to the bluetooth service.
int bluetooth_entry(Framework &fw, const std::string &option, const std::string &body, std::string &reply_text);
