// Stream push transports: SRT, RTMP, RTP/TS.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

#include "srtcore_types.h"

struct es_data_packet;

class Framework;
struct ProductConfig;

// The local SRT listener instance.
int srtcore_listener_wait_pull_init(Framework &fw, const Json &srt_server, const Json &video_setup, const Json &audio_setup);
int srtcore_listener_wait_pull_uninit();
// RTP/UDP/TCP output of one localstream entry: switches it on or off.
int rtp_server_switch(Framework &fw, Json &request, Json &entry, const Json &ports);
// The output URL of a transport (protocol_selected_id), address and port; -1 when none.
int rtp_server_make_url(int protocol, const std::string &ip, int port, std::string &url);
// SRT push through the media-format library.
int srt_send_module_init(Framework &fw, const Json &venc, const Json &audio);
int srt_send_module_exit();
int srt_server_create(Framework &fw, const Json &entry);
int srt_server_destroy(Framework &fw, const Json &entry);
int srt_server_data_feed(es_data_packet *pkt);
// The push status of an "SRT" entry's URL (SrtSendStatus) and its payload
// rate in kbit/s (0 unless running).
int srt_send_get_status_by_url(const char *url);
int srt_send_get_bandwidth_by_url(const char *url);
// What srt_send_get_status_by_url reports.
enum SrtSendStatus {
    SRT_STATUS_FREE = 0,
    SRT_STATUS_RUNING = 1,
    SRT_STATUS_NOT_FOUND = 2,
    SRT_STATUS_CONNECT_FAILED = 3,
    SRT_STATUS_RECONNECTING = 5,
    SRT_STATUS_STOPPING = 8,
    SRT_STATUS_CLOSED = 9,
    SRT_STATUS_INITIALIZING = 10,
};
// The SRT core instances.
int srtcore_Init();
int srtcore_Exit();
int srtcore_settings_from_publish_json(SrtCoreSettings *settings, const Json &entry, const Json &video,
                                       const Json &audio);
int srtcore_caller_push_init(SrtCoreSettings *settings);
int srtcore_caller_push_uninit();
int srtcore_rendezvous_send_init(SrtCoreSettings *settings);
int srtcore_rendezvous_send_uninit();
int srtcore_listener_wait_pull_set_stream(int video_codec, int audio);
int srtcore_data_feed(es_data_packet *pkt);
// RTMP pusher.
int rtmp_pusher_init(Framework &fw, const Json &publish, const Json &venc0, const Json &audio);
int rtmp_pusher_exit();
int rtmp_pusher_data_feed(es_data_packet *pkt);
// RTP/UDP/TCP MPEG-TS output.
int rtp_server_data_feed(es_data_packet *pkt);
