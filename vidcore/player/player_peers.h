// The players' and the stream-play module's up-calls into the subsystems
// that build on them (the live-view and NDI outputs, the NDI finder, the SRT
// receiver, the camera controller), a hook table: they do nothing until the
// wiring installs the real calls.
#pragma once

#include "api_types.h"

#include <cstdint>
#include <string>
#include <vector>

struct es_data_packet;
struct NDIlib_video_frame_v2_t; // platform/ndi/ndi_lib.h
struct NDIlib_audio_frame_v3_t;

// What the NDI finder reports of a found source, and the formats of the
// source a receiver slot receives.
struct PlayerNdiSource {
    int index = 0;
    std::string name, url, ip_addr;
    int in_use = 0;
    int slot = 0;
};
struct PlayerNdiFormat {
    int video_codec = 0; // 1007 H.264, 1008 H.265, 9999 other
    int audio_codec = 0; // 1101 AAC, 9999 other
    int width = 0, height = 0;
    int sample_rate = 0, channels = 0;
    float frame_rate = 0;
    int frame_rate_num = 0, frame_rate_den = 0;
};

struct PlayerHooks {
    int (*websocket_server_data_feed)(es_data_packet *pkt);
    int (*ndi_server_data_feed)(es_data_packet *pkt);
    int (*websocket_server_ready_res)();
    int (*websocket_server_clear_res)();
    void (*websocket_ping_pong_on)();
    void (*websocket_ping_pong_off)();
    void (*ndi_pull_load_config)(const Json &ndi_setup);
    void (*ndi_pull_exit)();
    int (*Srt_Server_Init)(const Json &stream_setup);
    int (*ndi_pull_find)();
    // Stops the SRT receiver of an "srt_type" (0 caller, 1 listener, 2
    // rendezvous).
    void (*srt_receiver_stop)(int srt_type);
    // The camera controller's own media view (product 13).
    void (*ctrl_list_media_stop)();
    void (*ctrl_list_media_resume)();

    // The NDI receiver slots (slot = player) and the finder's list.
    int (*ndi_pull_open)(const char *name, int low_bandwidth, int slot);
    int (*ndi_pull_reconnect)(int slot);
    int (*ndi_pull_close)(int slot);
    void *(*ndi_pull_get_recv)(int slot);
    const char *(*ndi_pull_get_source_name)(int slot);
    int (*ndi_pull_get_media_info)(PlayerNdiFormat *info, int slot);
    void (*ndi_pull_get_sources)(std::vector<PlayerNdiSource> *sources);
    // The receive status of the SRT receiver of an "srt_type" (1 streaming,
    // 5 lost, 6 ready, ...); -1 for another type.
    int (*srt_receiver_status)(int srt_type);
    // One capture from a slot's receiver (an NDIlib_frame_type_e): first
    // the frames the format probe read, so its key frame is shown too.
    int (*ndi_pull_capture)(int slot, NDIlib_video_frame_v2_t *video, NDIlib_audio_frame_v3_t *audio,
                            uint32_t timeout_ms);
    // A log line with its secrets (SRT passphrases, stream keys) masked as
    // every log line of the device masks them.
    void (*mask_log_line)(std::string &line);
};

// The up-calls in use. Change them only while no player runs.
PlayerHooks &player_hooks();
// What player_hooks_reset puts back, where the wiring installs them.
PlayerHooks &player_hooks_installed();
// Puts back what the wiring installed.
void player_hooks_reset();
