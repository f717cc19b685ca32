// The "/mediaplayer" requests (the USB cameras, the playback of a media
// file) and the scheduled record task of "/record"; two placeholders of
// the request queue that send nothing.
#pragma once

#include "api_transport.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// One USB camera: an element of "data"."uvc_list" whose "dev_check" is
// not 0.
struct UvcDeviceInfo {
    int id = 0;
    QString name;
    int switch_state = 0; // "switch"
    int play_status = 0;
    int format_check = 1;
    int spare_check = 1;
    int dev_check = 1;
    int width = 0;  // "resolution"."width"
    int height = 0; // "resolution"."height"
};

// The player's state; `pts` (never negative) and `file_duration` in
// microseconds, `sys_time` the daemon's monotonic clock (monotonicTimeUs)
// when `pts` was taken.
struct MediaStatusInfo {
    int status = 0; // the player's state code
    int64_t pts = 0;
    int64_t sys_time = 0;
    int64_t file_duration = 0;
    int media_type = 0;
    std::string url;
};

const ApiRowTable &api_mediaplayer_rows();

// Replaces the list when "uvc_list" is an array; a camera with a member of
// the wrong type ends it there.
std::string api_get_list_info(std::vector<UvcDeviceInfo> &list);
// "data"."file_duration" in microseconds; 0 on any failure.
int64_t api_media_get_file_duration();
// Writes the record only when all six members are there and readable.
std::string api_media_get_status(MediaStatusInfo &info);
// Seeks to `seconds` (sent in microseconds).
std::string api_media_seek(int64_t seconds);
std::string api_media_open(const std::string &path);
std::string api_media_close();
// 0 resumes, 1 pauses; another action sends nothing and gives "00001".
std::string api_media_resume_pause(int action);
// "data" of a successful reply (null when it has none), else null.
ApiJson api_get_ScheduledTask();
std::string api_change_ScheduledTask(const ApiJson &task);

int api_placeholder_18(int id); // 0
int api_placeholder_19(int id); // id
