// Stream push transports: SRT, RTMP, RTP/TS.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

#include "srtcore_types.h"
// The secrets no log line shows, which the stream settings mask as well.
#include "log_secrets.h"

struct es_data_packet;
struct StreamOutput; // media/media.h

// The descriptors of the outputs of this subsystem.
extern const StreamOutput rtp_server_output;
extern const StreamOutput srt_send_output;
extern const StreamOutput rtmp_pusher_output;
extern const StreamOutput srtcore_output;

class Framework;
struct ProductConfig;

// RTP/UDP/TCP output of one localstream entry: switches it on or off.
int rtp_server_switch(Framework &fw, Json &request, Json &entry, const Json &ports);
// The output URL of a transport (protocol_selected_id), address and port; -1 when none.
int rtp_server_make_url(int protocol, const std::string &ip, int port, std::string &url);
// The URL a publish entry pushes to: its `url`, and "/" + its `key` when
// the key is not empty (then also stored in key_out). Either present as
// anything but text raises the JSON library's type error.
std::string publish_entry_url(const Json &entry, std::string *key_out);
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
// The streams follow an encoder codec (video: 0 H.264, 1 H.265; audio: 0
// AAC, other: no audio track) or audio rate changed in place: each open
// stream is reopened by the reconnect thread with the new stream types.
int srt_send_follow_codecs(int video_codec, int audio_codec, int sample_rate);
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

// The SRT core: its data path for the sending instances (the feed is
// consumer slot 8 of the frame distributor) and its six instances, at most
// one per mode. An init on a running instance answers -1 and leaves it be;
// the other operations answer -1 on a missing instance.
int srtcore_Init();
int srtcore_Exit();
int srtcore_data_feed(es_data_packet *pkt);
// Settings readers. A required member that is missing or of the wrong type
// raises the JSON library's type error; every other field keeps its value.
// A publish entry ("SRT_Caller", "SRT_Rendezvous") with the stream settings.
int srtcore_settings_from_publish_json(SrtCoreSettings *settings, const Json &entry, const Json &video,
                                       const Json &audio);
// The srt_server section (the receive server of the media player).
int srtcore_settings_from_server_json(SrtCoreSettings *settings, const Json &section);
// An srt_servers element (the local listener) with the stream settings.
int srtcore_settings_from_srt_servers_json(SrtCoreSettings *settings, const Json &element, const Json &video,
                                           const Json &audio);
// The sending instance of an "SRT_Caller" (caller true) or "SRT_Rendezvous"
// publish entry, and the local listener of an srt_servers element, read
// with the stream settings as above and started.
int srtcore_publish_init(const Json &entry, const Json &video, const Json &audio, bool caller);
int srtcore_local_listener_init(const Json &element, const Json &video, const Json &audio);
// Sending instances.
int srtcore_caller_push_init(SrtCoreSettings *settings);
int srtcore_caller_push_uninit();
int srtcore_caller_push_get_status(SrtCoreStatus *status);
int srtcore_rendezvous_send_init(SrtCoreSettings *settings);
int srtcore_rendezvous_send_uninit();
int srtcore_rendezvous_send_get_status(SrtCoreStatus *status);
// The local listener serving one player.
int srtcore_listener_wait_pull_init(SrtCoreSettings *settings);
int srtcore_listener_wait_pull_uninit();
int srtcore_listener_wait_pull_set_stream(int video_codec, int audio);
int srtcore_listener_wait_pull_is_connected(int *connected);
// The sending instances follow an encoder's codec change made in place
// (values as for set_stream): a muxer announcing other stream types
// rewrites its PAT and PMT; the listener's player is dropped and comes back
// to the new stream.
int srtcore_follow_codecs(int video_codec, int audio);
// Receiving instances: every frame goes to the callback on the instance's
// own thread.
int srtcore_caller_pull_init(SrtCoreSettings *settings, SrtCoreFrameCallback cb);
int srtcore_caller_pull_uninit();
int srtcore_caller_pull_get_status(SrtCoreStatus *status);
int srtcore_listener_decoder_init(SrtCoreSettings *settings, SrtCoreFrameCallback cb);
int srtcore_listener_decoder_uninit();
int srtcore_listener_decoder_get_status(SrtCoreStatus *status);
int srtcore_rendezvous_recv_init(SrtCoreSettings *settings, SrtCoreFrameCallback cb);
int srtcore_rendezvous_recv_uninit();
int srtcore_rendezvous_recv_get_status(SrtCoreStatus *status);
// A received frame as a stream packet for the media player: 0, or -1 for
// no frame; an unknown frame type leaves the packet untouched.
int srtcore_frame_to_packet(const SrtCoreFrame *frame, es_data_packet *pkt);
// Starts the receive instance the srt_server section of the stream settings
// asks for (nothing when its server_switch is 0); its frames go to media
// player 0 through the hook below. Raises the JSON library's type error for
// a section it cannot read.
int Srt_Server_Init(const Json &stream_setup);
// The call of the SRT receive server into the media player, a sibling over
// the media pipeline: the wiring installs MediaPlayer_PutPacket; until then
// a received frame is dropped.
struct PushHooks {
    int (*MediaPlayer_PutPacket)(es_data_packet *pkt, int player);
};
PushHooks &push_hooks();
// RTMP pusher: up to two RTMP, RTMPS or Enhanced RTMP pushes of the main
// stream (consumer slot 5 of the frame distributor).
int rtmp_pusher_init(Framework &fw, const Json &publish, const Json &venc0, const Json &audio);
int rtmp_pusher_start();
int rtmp_pusher_close();
int rtmp_pusher_exit();
// A publish entry ("RTMP", "Enhanced_RTMP") with venc[0] of the video
// settings and the audio settings: 1 its connection attempt started, 7 no
// free slot, 8 an invalid URL. A present key of the wrong type raises the
// JSON library's type error.
int rtmp_pusher_create_stream(const Json &entry, const Json &venc0, const Json &audio);
// 0 closed (also when no slot holds the entry), -2 its connection attempt
// still runs.
int rtmp_pusher_close_stream(const Json &entry);
int rtmp_pusher_data_feed(es_data_packet *pkt);
// The publish status of the slot of a publish index or of a full URL
// (RtmpPushStatus; 2 when no slot holds it), and its rate in kbit/s while
// publishing (else 0).
int rtmp_pusher_get_status(int index);
int rtmp_pusher_get_status_by_url(const char *url);
double rtmp_pusher_get_bandwidth(int index);
// What the status getters report.
enum RtmpPushStatus {
    RTMP_STATUS_PUBLISHING = 1,
    RTMP_STATUS_FREE = 2,
    RTMP_STATUS_FAILED = 3,
    RTMP_STATUS_NETWORK_RESTORED = 4,
    RTMP_STATUS_RECONNECTING = 5,
    RTMP_STATUS_CONNECTING = 12,
};
// RTP/UDP/TCP MPEG-TS output.
int rtp_server_data_feed(es_data_packet *pkt);
