// Live stream servers: RTSP, websocket, NDI, HLS, UVC and the stream settings.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct es_data_packet;
struct MediaCodecs;
struct StreamOutput;     // media/media.h
struct MediaOutputHooks; // media/media.h

class Framework;
struct NdiPtzFrame; // ptz/ptz.h
struct NDIlib_video_frame_v2_t; // platform/ndi/ndi_lib.h
struct NDIlib_audio_frame_v3_t;
struct ProductConfig;

// Starts the local stream servers (websocket, NDI, UVC, recorder, local SRT).
int local_stream_server_init(Framework &fw);
int local_stream_server_exit(Framework &fw);
// Fills the frame distributor's consumer table and starts the outputs.
int stream_module_init(Framework &fw);
int stream_module_release(Framework &fw);
// What the media pipeline calls of the outputs above it (the NDI group and
// the stream module's start and release; the wiring adds the recorder's
// state), for media_hooks_install_outputs.
MediaOutputHooks live_media_outputs();
// The push outputs that the publish list and the /stream entries start and
// stop. push is this subsystem's sibling over the media pipeline, so the
// wiring installs these (wiring/hooks_live.cpp); until then every start is
// refused and a stop finds nothing running.
struct LivePushHooks {
    // An RTP/UDP/TCP localstream entry switched on or off; its output URL.
    int (*rtp_server_switch)(Framework &fw, Json &request, Json &entry, const Json &ports);
    int (*rtp_server_make_url)(int protocol, const std::string &ip, int port, std::string &url);
    // An "SRT" publish entry.
    int (*srt_server_create)(Framework &fw, const Json &entry);
    int (*srt_server_destroy)(Framework &fw, const Json &entry);
    // An "RTMP" or "Enhanced_RTMP" publish entry: 1 started, 7 no free
    // slot, 8 an invalid URL; the close 0, or -2 while it connects.
    int (*rtmp_pusher_create_stream)(const Json &entry, const Json &venc0, const Json &audio);
    int (*rtmp_pusher_close_stream)(const Json &entry);
    // An "SRT_Caller" (caller true) or "SRT_Rendezvous" publish entry on the
    // SRT core, read with the stream settings (a member it cannot read
    // raises the JSON library's type error); and their stops.
    int (*srtcore_publish_init)(const Json &entry, const Json &video, const Json &audio, bool caller);
    int (*srtcore_caller_push_uninit)();
    int (*srtcore_rendezvous_send_uninit)();
    // The local SRT listener of an srt_servers element: the settings are
    // read before the start, which changes nothing when they raise the
    // JSON library's type error.
    int (*srtcore_local_listener_init)(const Json &element, const Json &video, const Json &audio);
    int (*srtcore_listener_wait_pull_uninit)();
};
LivePushHooks &live_push_hooks();
// /stream "publish" group.
int stream_funtion(Framework &fw, Json &req, Json &reply);
// The one-key action on the publish list: everything off when anything is
// on, else mode 1 starts the first target in display order, any other mode
// every target up to the per-protocol limits. -1 when a start failed.
int publish_switch_all(Framework &fw, int mode);
// /stream "localstream" group.
int localstream_setup(Framework &fw, const std::string &opt, Json &localstream, Json &reply);
// /stream "rtsp" group, operation 2.
int rtsp_setup_modify(Framework &fw, Json &req, Json &reply);
// An entry of stream_setup "rtsp" as the RTSP server reads it: integer
// switch, venctype, aenctype, sample_rate, framerate and stream_id and a
// text name. False with the reason otherwise.
bool rtsp_entry_valid(const Json &e, std::string *why);
int websocket_ping_pong_get();
int hls_server_set_switch(Framework &fw, int stream_id, int sw);
// /video "ndi" group.
int ndi_info_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /stream getinfo groups other than "rtsp".
int stream_getinfo_handler(Framework &fw, Json &req, Json &reply);
// Status of the push outputs for /dashboard.
int dashboard_push_status(Framework &fw, Json &data);
// Replies show the secrets of these entries (publish, srt_servers: stream
// key, password, passphrase, the live platform's tokens, the "passphrase="
// options of a URL or name) only as set ("********") or not (""); an edit
// that sends the shown text back keeps the stored secret.
void mask_stream_secrets(Json &entries);
// The /stream route entries and the stream share of /dashboard
// (stream_entries.cpp); the wiring adds the rest of the device summary to
// the latter's answer (wiring/dashboard.h).
int stream_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int stream_module_setup(Framework &fw, const std::string &body, Json &reply);
int dashboard_getinfo(Framework &fw, const std::string &body, Json &reply);
// Any other secret as a reply shows it: "********", or "" when none is set.
std::string secret_for_reply(const std::string &secret);
bool is_shown_secret(const std::string &text);
// USB webcam (UVC gadget) output: started with the handler its commands
// to other modules go through (framework_message); -1 when the handler is
// empty or the gadget's device cannot be opened.
using UvcMessageHandler = std::function<int(const Json &request, Json &reply)>;
int uvcout_init(UvcMessageHandler handler);
int uvcout_exit(Framework &fw);

// The RTSP server (one or two sessions over the RTSP kit).
int rtsp_server_auth_config(const Json &auth);
int rtsp_server_create(Json &rtsp, int port);
int rtsp_server_data_feed(es_data_packet *pkt);
int rtsp_server_destroy();
int rtsp_server_client_count();
// Rebuilds the sessions whose codecs differ from the running ones (the
// distributor's thread only, between two packets).
int rtsp_server_follow_codecs(const MediaCodecs &now);
// False when a session as served now cannot carry the codec (a
// MediaCodecKind) on that encoder, with the refusal's text.
bool rtsp_server_carries(int kind, int codec, std::string *why);

// The stream outputs that follow the media core, and the ones that live for
// the whole run.
double input_frame_rate(Framework &fw);
// Every output of the distribution, in slot order (0..9): the list the
// wiring installs (the outputs of this subsystem, the push outputs, the
// recorder), or this subsystem's own until then. Installed before any
// stream module starts.
const std::vector<const StreamOutput *> &stream_outputs();
void stream_outputs_install(std::vector<const StreamOutput *> outputs);
// True when every output of the list can carry the codec (a
// MediaCodecKind) on that encoder; else false with the first refusal's
// reason and the output that refused.
bool stream_outputs_carry(const std::vector<const StreamOutput *> &outputs, int kind, int codec, std::string *why,
                          const StreamOutput **refused_by);
// The descriptors of the outputs of this subsystem.
extern const StreamOutput ndi_server_output;
extern const StreamOutput websocket_server_output;
extern const StreamOutput rtsp_server_output;
extern const StreamOutput uvcout_output;
extern const StreamOutput hls_output;
// Websocket live view.
int websocket_server_ready_res();
int websocket_server_clear_res();
int websocket_server_start(Framework &fw, const Json &webview);
int websocket_server_exit();
int websocket_server_data_feed(es_data_packet *pkt);
// The client checks of the live view (silence, lag) while on; the media
// player turns them off while it plays an https source.
void websocket_ping_pong_on();
void websocket_ping_pong_off();
// NDI sender: one source with the main stream as its full video, the sub
// stream (below 1280 wide) as its low video, and the audio.
int ndi_server_start(Framework &fw);
// 0 on success, -1 on failure; the settings are a copy of ndi_setup.
int ndi_mediaserver_create(const Json &ndi_setup, Framework &fw);
int ndi_mediaserver_destroy();
// Slot 0's consumer, also fed by the media player in decoder mode: -1
// refused, 0 taken or ignored, 8888 taken and a key frame is wanted.
int ndi_server_data_feed(es_data_packet *pkt);
// The device's main address changed: the capabilities text follows it.
void ndi_server_update_ip(const std::string &ip);
// Receivers connected to the sender (200 ms wait), 0 without a sender.
int ndi_server_connection_count();
// Sends "<name/>" as metadata on the sender; nothing without a sender.
void ndi_send_metadata_tag(const char *name);
// The NDI PTZ metadata thread's calls on a sender (an NDIlib_send_instance_t),
// handed to it by the wiring: the tally, one received frame (none waited
// for), one frame sent.
void ndi_sender_get_tally(void *sender, bool *on_program, bool *on_preview);
bool ndi_sender_capture_metadata(void *sender, NdiPtzFrame *frame);
void ndi_sender_send_metadata(void *sender, const std::string &text);

// NDI finder and receiver: four slots, one per media player.
struct NdiSourceEntry {
    int32_t index;
    char name[1024];
    char url[1024];
    char address[128];
    int32_t in_use;
    int32_t slot;
};
// The caller's array for ndi_pull_get_source_list: 2048 entries, then the count.
struct NdiSourceList {
    NdiSourceEntry entries[2048];
    int32_t count;
};
struct NdiMediaInfo {
    int32_t video_codec; // 1007 H.264, 1008 H.265, 9999 other
    char video_fourcc[8];
    int32_t audio_codec; // 1101 AAC, 9999 other
    char audio_fourcc[8];
    int32_t width;
    int32_t height;
    int32_t sample_rate;
    int32_t channels;
    float frame_rate;
    int32_t frame_rate_num;
    int32_t frame_rate_den;
};
void ndi_pull_load_config(const Json &ndi_setup);
int ndi_pull_find();
int ndi_pull_open(const char *name, int low_bandwidth, int slot);
int ndi_pull_reconnect(int slot);
int ndi_pull_close(int slot);
int ndi_pull_is_connected(int slot);
// The slot's receiver (an NDIlib_recv_instance_t), null when none.
void *ndi_pull_get_recv(int slot);
const char *ndi_pull_get_source_name(int slot);
// Reads the slot's source until it knows its formats. The frames it read
// stay for ndi_pull_capture, so no picture is lost to it.
int ndi_pull_get_media_info(NdiMediaInfo *info, int slot);
// One NDIlib_recv_capture_v3 on the slot's receiver (an
// NDIlib_frame_type_e), the frames the probe read first; free them with
// NDIlib_recv_free_* on ndi_pull_get_recv's receiver.
int ndi_pull_capture(int slot, NDIlib_video_frame_v2_t *video, NDIlib_audio_frame_v3_t *audio, uint32_t timeout_ms);
void ndi_pull_get_source_list(NdiSourceList *list);
void ndi_pull_exit();
// A "ptz_ctrl" or "image" request to the source received in the slot; the
// reply may be null.
int ndi_pull_ptz_ctrl(Json req, int slot, Json *reply);
// HLS output: the start record (root "/tmp/hls", target duration 2,
// playlist length 5 for both streams) and its HTTP server.
int hls_module_config(Framework &fw, const Json &video, const Json &audio, const Json &stream);
int hls_module_start(Framework &fw, int port);
int hls_server_exit();
int hls_data_feed(es_data_packet *pkt);
// UVC webcam output.
int uvcout_data_feed(es_data_packet *pkt);
