// Media pipeline: capture, encoders, frame distribution, video/audio/camera settings.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "af_stats.h"
#include "api_types.h"
#include "framework_steps.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

class Framework;
struct ProductConfig;

// The media core's start and release in the encoder work mode, as rows of
// a table of steps ("mppcore_start" / "mppcore_release", applying while
// media_decoder_mode is false): audio, video, the stream outputs (through
// the media hooks), camera and capture, with the rugged edition's position
// and motion sensors. The daemon's table holds these rows; a test gives a
// Framework just them.
FrameworkSteps media_core_steps();
// The decoder work mode plays streams instead of encoding them: work mode 1
// on the box products and on product 13.
bool media_decoder_mode(const Framework &fw);
// The rugged edition's position and motion sensors run with the media core,
// in either work mode.
void media_core_imu_start(const Framework &fw);
void media_core_imu_stop(const Framework &fw);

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
// Clears the run flags of the frame distribution loop and of the audio
// pump; whoever started their threads joins them.
int es_distribution_stop(Framework &fw);
// Group handlers of the /video, /audio and /camera entries.
int video_getinfo_handler(Framework &fw, Json &req, Json &reply);
int video_setinfo_handler(Framework &fw, Json &req, Json &reply);
int audio_getinfo_handler(Framework &fw, Json &req, Json &reply);
int audio_setinfo_handler(Framework &fw, Json &req, Json &reply);
// Applies the audio on/off switch: the input is muted and no audio packet
// goes out while it is 0.
int audio_setup_modify(Framework &fw, int sw);
int camera_getinfo_handler(Framework &fw, Json &req, Json &reply);
int camera_setinfo_handler(Framework &fw, Json &req, Json &reply);
// The /video, /camera and /audio route entries (media_entries.cpp).
int video_module_getinfo(Framework &fw, const std::string &body, Json &reply);
// Its "all" group over HTTP, as text; any other request is left to it.
bool video_module_getinfo_text(Framework &fw, const std::string &body, std::string &text);
int video_module_setup(Framework &fw, const std::string &body, Json &reply);
int camera_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int camera_module_setup(Framework &fw, const std::string &body, Json &reply);
int audio_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int audio_module_setup(Framework &fw, const std::string &body, Json &reply);

// A box product's HDMI input signal (non-zero: present) becomes the
// Framework's input signal flag and, while the video inputs exist, the video
// input's signal and the second input status (which the record task list
// reports). The HDMI chip service's report (set_source_videoinfo) sets it,
// and on the HDMI boxes without that service the bridge-chip manager's poll.
void media_input_signal(Framework &fw, int present);

// The input source of the HDMI/CVBS converter boxes (36 and 39), followed by
// the runtime monitor: the signals its last poll saw (-1 before the first).
struct CvbsSourceWatch {
    int hdmi_seen = -1;
    int line_seen = -1;
};
// One poll; a new source restarts the HDMI chip service on it and is stored
// in video_setup. Nothing on the other products.
void cvbs_input_source_follow(Framework &fw, CvbsSourceWatch &watch);

// The media pipeline's calls into the panel link, which builds on it: the
// wiring installs them at start-up among the media pipeline's hooks
// (peers.h). Until then the user-interface program counts as
// not started, the video start and release make no overlay layouts and the
// LCD program hears nothing.
struct MediaPanelHooks {
    int (*ui_get_http_started)();
    int (*vo_mode_change)(int vo_mode);
    // Callers hold osd_lock.
    int (*osd_module_init)(Framework &fw);
    int (*osd_module_release)(Framework &fw);
    // The LCD program's notification route (http_lcd_comm): the preview
    // producer tells it each time it makes the preview memory.
    void (*http_lcd_comm)(int type, const Json &request, Json &reply);
};
void media_hooks_install_panel(const MediaPanelHooks &panel);

// The media pipeline's calls into the outputs above it: the NDI output's
// "ndi" group of the /video entries, the recorder's state (the audio
// switch is refused while it records), and the stream outputs the media
// core's start and release bring up and down. The wiring installs them at
// start-up among the media pipeline's hooks; until then
// the "ndi" group is unknown, nothing records and no stream output starts
// (a call left empty keeps its default).
struct MediaOutputHooks {
    int (*ndi_info_handler)(Framework &fw, Json &req, Json &reply, bool setinfo);
    int (*record_is_running)();
    int (*stream_module_init)(Framework &fw);
    int (*stream_module_release)(Framework &fw);
};
void media_hooks_install_outputs(const MediaOutputHooks &outputs);

// The output volume of a media player, which the /audio volume groups
// reach in the decoder work mode; until the wiring hands them in there is
// no player (-1).
struct MediaPlayerVolumeHooks {
    int (*get_volume)(int player);
    int (*set_volume)(int volume, int player);
};
void media_hooks_install_player(const MediaPlayerVolumeHooks &player);

// ---- encoded frames and their distribution ---------------------------------

// Packet types of es_data_packet::type.
enum EsPacketType {
    ES_TYPE_RAW_NV12 = 1000,   // media player: raw NV12 picture (data[1] the UV plane)
    ES_TYPE_H264 = 1001,
    ES_TYPE_H265 = 1002,
    ES_TYPE_H264_KEY = 1003,   // key frame, parameter sets in data[2]
    ES_TYPE_H265_KEY = 1004,
    ES_TYPE_H264_KEY_INLINE = 1007, // media player: parameter sets inline
    ES_TYPE_H265_KEY_INLINE = 1008,
    ES_TYPE_MJPEG = 1009,
    ES_TYPE_PCM = 1100,
    ES_TYPE_AAC = 1101,        // one ADTS frame
    ES_TYPE_MP3 = 1102,
    ES_TYPE_G711A = 1103,
};

// One encoded frame as every output sees it. The outputs copy it byte for
// byte into their rings, so it holds plain values only; take its size with
// sizeof, never with a number.
struct es_data_packet {
    int32_t chn;          // encoder channel: 0 main, 1 sub (audio: the audio encoder channel)
    int32_t type;         // EsPacketType
    int32_t width;
    int32_t height;
    int32_t framerate;
    int64_t pts;          // microseconds, by the distributor's timestamp mode
    int64_t abs_time;     // wall-clock capture time, microseconds
    int32_t audio_channels;
    int32_t sample_rate;  // Hz
    uint8_t *data[3];     // 0 payload, 1 UV plane of raw NV12, 2 parameter sets of 1003/1004
    int32_t len[3];
    int32_t seq;          // stream index: 0 for the first packet after an encoder start
    int32_t rotation;     // 0..3
    int32_t aac_profile;  // AAC audio object type (2: LC)
    int32_t frac_fps;     // 1 for NTSC fractional rates
    float fps_f;          // frame rate as a float (media player)
};

// A consumer: the packet is lent for the call only. ES_REQUEST_KEYFRAME
// asks the encoder of the packet's channel for a key frame.
using es_data_feed = int (*)(es_data_packet *pkt);
constexpr int ES_REQUEST_KEYFRAME = 8888;
constexpr int ES_SLOT_COUNT = 11;
// Above this NDI bit rate the main stream goes to the NDI sender alone.
constexpr int ES_NDI_EXCLUSIVE_BITRATE = 52428800;

// The frame distributor's consumer table. stream_module_init fills it
// (under `lock`) before it starts the loop; the NDI settings handler and the
// rugged edition's key input change the flags while the loop runs.
struct es_distribution_ctx_t {
    std::mutex lock;                 // guards the slots while the loop runs
    es_data_feed feed[ES_SLOT_COUNT];
    int32_t slot_id[ES_SLOT_COUNT];  // slot index + 1; 0 for an empty slot
    int32_t keyframe_interval_ms;    // least time between two key-frame requests per channel
    int32_t timestamp_mode;          // 0 platform capture clock, 1 wall-clock capture time
    int32_t frac_fps;
    std::atomic<uint8_t> ndi_on{0};
    std::atomic<int32_t> ndi_bitrate{0};
    std::atomic<int32_t> audio_on{0};      // audio pump of product 5
    std::atomic<int32_t> second_audio{0};
};
extern es_distribution_ctx_t es_distribution_ctx;

// Clears every field of the table (slots, ids, flags, interval) and
// readies the distribution loop and the audio pump to run.
void es_distribution_clear();
// Puts a consumer into slot idx (0..10) with id idx + 1, or empties it
// (null). -1 for a bad index.
int es_distribution_set_slot(int idx, es_data_feed feed);

// The distribution thread body and the audio pump of product 5; both take
// the Framework.
void es_data_distribution_loop(Framework *fw);
void ai_aenc_pump_loop(Framework *fw);

// What the distributor has done since its last start, per channel
// (0 main, 1 sub, 2 audio).
struct EsDistributionStats {
    uint64_t packets[3];
    uint64_t bytes[3];
    uint64_t key_frames[3];
    uint64_t keyframe_requests_sent[2];
    uint64_t keyframe_requests_held[2];
    uint64_t skipped_ndi_exclusive;  // main-stream deliveries withheld by the NDI rule
    uint64_t consumer_exceptions;
    uint64_t encoder_dropped[2];     // pictures the encoders dropped (late), counted by the platform
    double fps[3];                   // measured over the last second
    double kbps[3];
};
void es_distribution_get_stats(EsDistributionStats *out);

// ---- the codecs the encoders run with ---------------------------------------
//
// Every output that announces a codec (an SDP, a stream header) follows
// these, never the settings it was started from: a codec can change while
// the outputs run (a video encoder re-created in place), and what they
// announce must match what they are fed.

// Settings numbers: video 0 H.264, 1 H.265, 2 MJPEG; audio 0 AAC, 1 MP3,
// 2 G.711 A-law. -1 where that encoder does not run (or is not known yet).
struct MediaCodecs {
    int video[2] = {-1, -1}; // encoder channel 0 main, 1 sub
    int audio = -1;
    int audio_rate = 0;      // Hz
};
// What the encoders run with now.
MediaCodecs media_running_codecs();

enum MediaCodecKind { MEDIA_CODEC_VIDEO_MAIN = 0, MEDIA_CODEC_VIDEO_SUB = 1, MEDIA_CODEC_AUDIO = 2 };

// An output that follows the running codecs.
struct MediaCodecFollower {
    // Called on the distributor's thread with the first packet of each
    // distribution run and whenever a packet's codec differs from the one
    // before it; called before that packet reaches any consumer, so the
    // output can rebuild what the codec shapes without racing its own feed.
    // It takes no lock of the media core; it may take its settings' guard.
    void (*changed)(Framework &fw, const MediaCodecs &now);
    // False when the output, as it is set up now, cannot carry `codec` on
    // that encoder; `why` then says what the change is refused with.
    // Called from the API entries before a codec change is applied, with
    // the entry's own settings guard held: it reads the output's own state.
    bool (*carries)(int kind, int codec, std::string *why);
};
// Adds or removes a follower (kept by pointer, for the life of the process).
void media_codec_follow(const MediaCodecFollower *f);
void media_codec_unfollow(const MediaCodecFollower *f);
// True when every follower can carry the codec; else false with the first
// refusal's reason.
bool media_codec_carried(int kind, int codec, std::string *why);

// ---- the stream outputs ----------------------------------------------------
//
// Each output of the distribution (a consumer slot) describes itself once,
// at the end of the file that holds its feed; the stream module's start,
// stop, codec following and status replies walk the list of them. Empty
// members: the output has nothing to do there.

// The settings a start with the media core is given, read once when first
// asked for (so that what their reading logs comes where it always came).
class StreamOutputStart {
public:
    virtual Framework &fw() const = 0;
    virtual const Json &stream() const = 0;  // stream_setup
    virtual const Json &video() const = 0;   // video_setup
    virtual const Json &audio() const = 0;   // audio_setup
    virtual const Json &ports() const = 0;   // network_setup "ports"
    virtual const Json &publish() const = 0; // stream_setup "publish"
    virtual const Json &venc() const = 0;    // video_setup "venc", [] when unreadable

protected:
    ~StreamOutputStart() = default;
};

struct StreamOutput {
    const char *name = "";
    int slot = -1; // consumer slot of the distributor
    es_data_feed feed = nullptr;
    // Started and stopped with the media core (stream_module_init and
    // _release). A start that answers non-zero leaves the slot empty.
    struct {
        int start_at = -1; // position in the start order, -1 for none
        int (*start)(const StreamOutputStart &s) = nullptr;
        int stop_at = -1;  // position in the stop order, -1 for none
        int (*stop)() = nullptr;
    } core;
    // Started and stopped once for the whole run (local_stream_server_init
    // and _exit); a start that waits runs on its own thread, which the exit
    // cancels before any stop.
    struct {
        int start_at = -1;
        int (*start)(Framework &fw) = nullptr;
        int start_after_s = 0;
        int stop_at = -1;
        int (*stop)(Framework &fw) = nullptr;
    } run;
    // A switched-on publish entry at the media core's start: false when
    // the protocol is not this output's.
    bool (*publish)(const StreamOutputStart &s, const std::string &protocol, const Json &entry) = nullptr;
    // As MediaCodecFollower's `changed` and `carries` (none: every codec
    // is carried).
    void (*codecs_changed)(Framework &fw, const MediaCodecs &now) = nullptr;
    bool (*carries)(int kind, int codec, std::string *why) = nullptr;
    // The status and rate (kbit/s) of a publish entry (push_url: its url
    // and key): false when the protocol is not this output's.
    bool (*publish_status)(const std::string &protocol, const Json &entry, const std::string &push_url, int *status,
                           double *bandwidth) = nullptr;
};

// ---- platform wrappers -----------------------------------------------------

// Video encoder channels 0 (main) and 1 (sub).
int soc_venc_set_bitrate(int venc_chn, int bitrate);
int soc_venc_request_idr(int venc_chn);
// Audio input.
int v5_ai_getVolumeDb(int ai_dev, double *left, double *right, int reserved);
int soc_ai_set_volume(int ai_dev, int volume);
// ISP auto exposure: 0 auto (also leaves AE lock), 1 manual, 2 shutter
// priority, 3 iris priority, 4 bright priority.
int soc_isp_ae_set_mode(int isp_chn, int mode);

// Overlay regions.
struct RgnBitmap {
    int format;  // 0 ARGB 8888 (4 bytes a pixel), 1 16 bits (2 bytes a pixel)
    int width;
    int height;
    void *data;  // rows top to bottom
};
struct RgnDisplayAttr {
    int x;
    int y;
    int layer;
    int show;
};
int soc_rgn_create(int handle, int width, int height);
int soc_rgn_destroy(int handle);
int soc_rgn_attach_to_chn(int handle, int target, const RgnDisplayAttr *attr);
int osd_rgn_detach(int handle, int target);
int soc_rgn_get_display_attr(int handle, int target, RgnDisplayAttr *attr);
int soc_rgn_set_display_attr(int handle, int target, const RgnDisplayAttr *attr);
int soc_rgn_set_bitmap(int handle, const RgnBitmap *bmp);
int soc_rgn_bitmap_size(const RgnBitmap *bmp);

// A picture handed between the decoders, the display and their callers.
// Pixel formats: 1010 YUYV packed 4:2:2, 1011 NV12, 1012 I420.
struct SocPicture {
    int width;
    int height;
    int format;
    uint8_t *plane[3];
    int stride[3];
    uint64_t phys[3];
    int64_t pts_us;
    uint32_t frame_id;
    void *priv; // the platform's bookkeeping of a decoded picture
};
struct SocVdecStatus {
    int left_bytes;
    int left_pictures;
    int started;
};
// A PCM frame (bit-width code 1 = 16 bits; sound mode 0 mono, 1 stereo).
struct SocAudioFrame {
    uint32_t seq; // identifier (the sequence number of the packet sent)
    int64_t pts_us;
    int sample_rate;
    int bit_width;
    int sound_mode;
    uint8_t *data;
    int len;
    void *priv;
};
// Cached planes of one raw camera picture.
struct SocFrameBuffer {
    int width;
    int height;
    int format; // 1011 NV12 (default), 1010 YUYV
    uint8_t *plane[3];
    int stride[3];
    uint64_t phys[3];
    int size;
};

int soc_vdec_create(int chn, int codec, int width, int height);
int soc_vdec_destroy(int chn);
int soc_vdec_bind_vo(int chn, int vo_dev, int vo_layer, int vo_chn);
int soc_vdec_unbind_vo(int chn, int vo_dev, int vo_layer, int vo_chn);
int soc_vdec_reset_chn(int chn);
int soc_vdec_chn_start(int chn);
int soc_vdec_chn_stop(int chn);
int soc_vdec_seteof(int chn);
int soc_vdec_send_stream(int chn, const es_data_packet *pkt, int timeout_ms);
int soc_vdec_query(int chn, SocVdecStatus *st);
int soc_vdec_get_image(int chn, SocPicture *pic, int timeout_ms);
int soc_vdec_release_image(int chn, SocPicture *pic);
int soc_vo_send_customframe(int vo_dev, int vo_layer, int vo_chn, const SocPicture *pic, int flag);
int soc_vo_chn_layer_create_mediaplayer(int vo_dev, int vo_layer, int vo_chn, int priority, int x, int y, int width,
                                        int height, int buffers);
int soc_vo_chn_layer_start_mediaplayer(int vo_dev, int vo_layer, int vo_chn);
int soc_vo_chn_layer_stop_mediaplayer(int vo_dev, int vo_layer, int vo_chn);
int soc_vo_chn_layer_destroy_mediaplayer(int vo_dev, int vo_layer, int vo_chn);
int soc_ao_create_mediaplayer(int ao_chn, int ao_dev, int output_flag, int codec, int sample_rate, int channels);
int soc_ao_destroy_mediaplayer(int ao_chn, int ao_dev);
int soc_ao_chn_start(int ao_dev, int ao_chn);
int soc_ao_chn_stop(int ao_dev, int ao_chn);
int soc_ao_seteof(int ao_dev, int ao_chn);
int soc_ao_send_frame(int ao_dev, int ao_chn, const SocAudioFrame *frame, int flag);
int soc_adec_create(int chn, int codec, int sample_rate, int channels);
int soc_adec_destroy(int chn);
int soc_adec_chn_start(int chn);
int soc_adec_chn_stop(int chn);
int soc_adec_send_stream(int chn, const es_data_packet *pkt, int timeout_ms);
// SOC_ADEC_NOT_READY when no frame is ready yet.
int soc_adec_get_frame(int chn, SocAudioFrame *frame, int timeout_ms);
int soc_adec_release_frame(int chn, SocAudioFrame *frame);
int soc_mmz_flush_cache(uint64_t phys, void *virt, int len);
int soc_framebuffer_alloc(SocFrameBuffer *set);
int soc_framebuffer_free(SocFrameBuffer *set);
constexpr int SOC_ADEC_NOT_READY = -5;

// The video encoder set-up of each media-core start (video_module_start
// runs it): capture, encoders, the NDI adaptation of the streams.
int video_module_init(Framework &fw);
// 1 restarts the audio input-to-output monitor path, 0 stops it; nothing
// on product 13, in decoder work mode or while the audio module is down.
int audio_loopout_switch(Framework &fw, int on);
// 1 when the HDMI transmitter reports a connected display, else 0.
int hdmi_tx_state_read();

// ---- video module state that other subsystems read -------------------------

// The hybrid zoom state (optical_min .. hybrid_cur), a copy taken under its
// lock; the setter replaces the members given.
Json zoom_state_get();
void zoom_state_update(const Json &members);

// Snapshots: takephoto posts 1..4 frames and a format; snapshot thread 1
// captures them and hands the buffer to the handler that snapshot thread 2
// runs (the photo module registers it).
struct SnapshotFrames {
    int count;
    int format;
    int width;
    int height;
    std::string nv12[4]; // one NV12 picture each
};
using SnapshotHandler = void (*)(Framework &fw, const SnapshotFrames &frames);
void snapshot_set_handler(SnapshotHandler h);
// -1 for a count outside 1..4 or while the snapshot threads do not run,
// -2 while a snapshot is still being taken.
int snapshot_post_request(Framework &fw, int count, int format);

// The preview picture for the camera's LCD in /shm_rgb_video.
constexpr int SHM_RGB_WIDTH = 192;
constexpr int SHM_RGB_HEIGHT = 108;
struct shm_rgb_frame {
    int32_t width;
    int32_t height;
    uint8_t rgb[SHM_RGB_WIDTH * SHM_RGB_HEIGHT * 3]; // rows top to bottom
    int32_t ready;
};
// Frames written to the preview memory since the producer started.
uint64_t preview_frames_written();

// The bit-rate table (/mnt/apps/config/bitrate_config_list.json): the NDI
// bit rate of an NDI mode 1..3 at a size and rate, and the bit rate of a
// video quality step 0..2. -1 when the table has no row for it.
int bitrate_table_ndi(int mode, int width, int height, int fps);
int bitrate_table_quality(int step, int width, int height, int fps);

// The line FFmpeg's own printer would write for a log call, for a printer
// that masks it before it goes out; false below the log level (nothing to
// write).
bool av_log_line(void *avcl, int level, const char *fmt, va_list vl, std::string &out);

// ---- focus statistics ------------------------------------------------------------

// AfStats: vidcore/core/af_stats.h
