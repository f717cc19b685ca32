// The NDI runtime as vidcore calls it: senders, finders, receivers,
// metadata, tally and PTZ requests.
//
// On this host the runtime is our own loopback transport: sources announce
// themselves on a multicast group of the loopback interface, and every
// frame travels over a TCP connection on 127.0.0.1 byte for byte. It does
// not speak NDI's wire protocol and cannot reach real NDI devices.
//
// Only `ndi`.`groups` and `ndi`.`networks`.`ips` of the configuration texts
// given to the create calls are read.
#pragma once

#include <cstdint>

// A timecode the runtime fills in itself.
#define NDIlib_send_timecode_synthesize INT64_MAX

// FourCC of four characters, first character in the low byte.
#define NDI_LIB_FOURCC(a, b, c, d)                                                                                     \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) |                      \
     ((uint32_t)(uint8_t)(d) << 24))

// Video FourCCs. Upper case: the full stream; lower case: the low one.
enum NDIlib_FourCC_video_type_e : uint32_t {
    NDIlib_FourCC_video_type_H264 = NDI_LIB_FOURCC('H', '2', '6', '4'),
    NDIlib_FourCC_video_type_HEVC = NDI_LIB_FOURCC('H', 'E', 'V', 'C'),
    NDIlib_FourCC_video_type_h264 = NDI_LIB_FOURCC('h', '2', '6', '4'),
    NDIlib_FourCC_video_type_hevc = NDI_LIB_FOURCC('h', 'e', 'v', 'c'),
    NDIlib_FourCC_video_type_NV12 = NDI_LIB_FOURCC('N', 'V', '1', '2'),
};

// Audio FourCCs: 255 is AAC (compressed header, payload, two bytes of
// AudioSpecificConfig). Interleaved 16-bit PCM (what
// NDIlib_util_send_send_audio_interleaved_16s sent) arrives at a receiver as
// FourCC "S16i", data_size_in_bytes counting its no_samples * no_channels * 2
// bytes.
enum NDIlib_FourCC_audio_type_e : uint32_t {
    NDIlib_FourCC_audio_type_AAC = 255,
    NDIlib_FourCC_audio_type_S16i = NDI_LIB_FOURCC('S', '1', '6', 'i'),
};

enum NDIlib_frame_type_e {
    NDIlib_frame_type_none = 0,
    NDIlib_frame_type_video = 1,
    NDIlib_frame_type_audio = 2,
    NDIlib_frame_type_metadata = 3,
    NDIlib_frame_type_error = 4,
    NDIlib_frame_type_status_change = 100,
};

enum NDIlib_frame_format_type_e {
    NDIlib_frame_format_type_interleaved = 0,
    NDIlib_frame_format_type_progressive = 1,
};

// What a receiver asks for: 100 the full stream, 0 the low one.
enum NDIlib_recv_bandwidth_e {
    NDIlib_recv_bandwidth_lowest = 0,
    NDIlib_recv_bandwidth_highest = 100,
};

// Colour formats a receiver may ask for; 305 delivers the frames as sent
// (compressed video and audio), the only form this runtime has.
enum NDIlib_recv_color_format_e {
    NDIlib_recv_color_format_compressed = 305,
};

struct NDIlib_source_t {
    const char *p_ndi_name;
    const char *p_url_address; // "127.0.0.1:port"
};

struct NDIlib_metadata_frame_t {
    int length;       // text length with its zero, or 0: the runtime measures
    int64_t timecode; // 100 ns units
    char *p_data;     // zero-terminated text
};

struct NDIlib_tally_t {
    bool on_program;
    bool on_preview;
};

// A video frame. For compressed FourCCs p_data points at an
// NDIlib_compressed_packet_t followed by the payload (and extra data), and
// data_size_in_bytes counts all of it; for NV12 the Y plane is followed by
// the UV plane and line_stride_in_bytes is the width.
struct NDIlib_video_frame_v2_t {
    int xres;
    int yres;
    uint32_t FourCC;
    int frame_rate_N;
    int frame_rate_D;
    float picture_aspect_ratio;
    int frame_format_type;
    int64_t timecode;
    uint8_t *p_data;
    union {
        int line_stride_in_bytes;
        int data_size_in_bytes;
    };
    const char *p_metadata;
    int64_t timestamp;
};

// An audio frame. For AAC p_data points at an NDIlib_compressed_packet_t
// followed by the payload and the extra data.
struct NDIlib_audio_frame_v3_t {
    int sample_rate;
    int no_channels;
    int no_samples;
    int64_t timecode;
    uint32_t FourCC;
    uint8_t *p_data;
    union {
        int channel_stride_in_bytes;
        int data_size_in_bytes;
    };
    const char *p_metadata;
    int64_t timestamp;
};

// Interleaved 16-bit PCM: no_samples * no_channels samples at p_data.
struct NDIlib_audio_frame_interleaved_16s_t {
    int sample_rate;
    int no_channels;
    int no_samples;
    int64_t timecode;
    int reference_level;
    int16_t *p_data;
};

// The header in front of a compressed frame's payload.
struct NDIlib_compressed_packet_t {
    uint32_t version; // sizeof(NDIlib_compressed_packet_t)
    uint32_t fourCC;  // codec: "H264", "HEVC" or 255 (AAC)
    int64_t pts;      // 100 ns
    int64_t dts;      // 100 ns
    uint64_t reserved;
    uint32_t flags; // 1: key frame
    uint32_t data_size;
    uint32_t extra_data_size;
};
#define NDIlib_compressed_packet_flags_keyframe 1u

struct NDIlib_send_create_t {
    const char *p_ndi_name;
    const char *p_groups; // null: the configuration's groups
    bool clock_video;
    bool clock_audio;
};

struct NDIlib_find_create_t {
    bool show_local_sources;
    const char *p_groups;    // null: the configuration's groups, else "Public"
    const char *p_extra_ips; // null: the configuration's networks.ips
};

struct NDIlib_recv_create_v3_t {
    NDIlib_source_t source_to_connect_to;
    int color_format;
    int bandwidth;
    bool allow_video_fields;
    const char *p_ndi_recv_name;
};

typedef struct NdiLibSender *NDIlib_send_instance_t;
typedef struct NdiLibFinder *NDIlib_find_instance_t;
typedef struct NdiLibReceiver *NDIlib_recv_instance_t;

// The runtime: true when it can be used. Calls are counted; the last
// NDIlib_destroy releases what the runtime keeps.
bool NDIlib_initialize();
void NDIlib_destroy();

// Sender. The configuration text (JSON, may be null) gives
// `ndi`.`groups`.`send`. Null when the name is empty or too long or the
// listening socket cannot be made.
NDIlib_send_instance_t NDIlib_send_create_v2(const NDIlib_send_create_t *settings, const char *p_config_data);
void NDIlib_send_destroy(NDIlib_send_instance_t sender);
// Offered to every receiver on connect, including those already connected.
void NDIlib_send_add_connection_metadata(NDIlib_send_instance_t sender, const NDIlib_metadata_frame_t *metadata);
// The frame is copied before the call returns. Compressed FourCCs go only
// to the receivers of their stream, from each receiver's first key frame.
void NDIlib_send_send_video_v2(NDIlib_send_instance_t sender, const NDIlib_video_frame_v2_t *frame);
void NDIlib_send_send_audio_v3(NDIlib_send_instance_t sender, const NDIlib_audio_frame_v3_t *frame);
void NDIlib_util_send_send_audio_interleaved_16s(NDIlib_send_instance_t sender,
                                                 const NDIlib_audio_frame_interleaved_16s_t *frame);
// True while a connected receiver still waits for its first key frame (or
// skipped to the next one after falling behind).
bool NDIlib_send_is_keyframe_required(NDIlib_send_instance_t sender);
bool NDIlib_send_send_metadata(NDIlib_send_instance_t sender, const NDIlib_metadata_frame_t *metadata);
// Metadata a receiver sent (type 3) or none (0) within timeout_ms; the
// frame is released with NDIlib_send_free_metadata.
NDIlib_frame_type_e NDIlib_send_capture(NDIlib_send_instance_t sender, NDIlib_metadata_frame_t *metadata,
                                        uint32_t timeout_ms);
void NDIlib_send_free_metadata(NDIlib_send_instance_t sender, const NDIlib_metadata_frame_t *metadata);
// The tally all receivers ask for together (on when any asks). True when it
// changed within timeout_ms (or at the first call).
bool NDIlib_send_get_tally(NDIlib_send_instance_t sender, NDIlib_tally_t *tally, uint32_t timeout_ms);
// Receivers connected, waiting up to timeout_ms for one when there is none.
int NDIlib_send_get_no_connections(NDIlib_send_instance_t sender, uint32_t timeout_ms);

// Finder. Groups from the settings, else the configuration's
// `ndi`.`groups`.`recv`, else "Public"; extra addresses from the settings,
// else `ndi`.`networks`.`ips` (loopback addresses only).
NDIlib_find_instance_t NDIlib_find_create_v3(const NDIlib_find_create_t *settings, const char *p_config_data);
void NDIlib_find_destroy(NDIlib_find_instance_t finder);
// True when the source list changed within timeout_ms.
bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t finder, uint32_t timeout_ms);
// The sources now known; valid until the next call or the finder's end.
const NDIlib_source_t *NDIlib_find_get_current_sources(NDIlib_find_instance_t finder, uint32_t *p_no_sources);

// Receiver: connects to the source's address and keeps the connection; it
// does not reconnect by itself.
NDIlib_recv_instance_t NDIlib_recv_create_v4(const NDIlib_recv_create_v3_t *settings, const char *p_config_data);
void NDIlib_recv_destroy(NDIlib_recv_instance_t receiver);
// One frame within timeout_ms. Null frame pointers skip that kind. After
// the sender is lost: one error frame, then none.
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t receiver, NDIlib_video_frame_v2_t *video,
                                           NDIlib_audio_frame_v3_t *audio, NDIlib_metadata_frame_t *metadata,
                                           uint32_t timeout_ms);
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t receiver, const NDIlib_video_frame_v2_t *video);
void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t receiver, const NDIlib_audio_frame_v3_t *audio);
void NDIlib_recv_free_metadata(NDIlib_recv_instance_t receiver, const NDIlib_metadata_frame_t *metadata);
int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t receiver);
bool NDIlib_recv_send_metadata(NDIlib_recv_instance_t receiver, const NDIlib_metadata_frame_t *metadata);
bool NDIlib_recv_set_tally(NDIlib_recv_instance_t receiver, const NDIlib_tally_t *tally);

// PTZ requests: each reaches the sender as one metadata element, e.g.
// <ntk_ptz_pan_tilt_speed pan_speed="0.5" tilt_speed="-0.25"/>.
bool NDIlib_recv_ptz_pan_tilt_speed(NDIlib_recv_instance_t receiver, float pan_speed, float tilt_speed);
bool NDIlib_recv_ptz_zoom_speed(NDIlib_recv_instance_t receiver, float zoom_speed);
bool NDIlib_recv_ptz_focus_speed(NDIlib_recv_instance_t receiver, float focus_speed);
bool NDIlib_recv_ptz_store_preset(NDIlib_recv_instance_t receiver, int preset_no);
bool NDIlib_recv_ptz_recall_preset(NDIlib_recv_instance_t receiver, int preset_no, float speed);
bool NDIlib_recv_ptz_focus(NDIlib_recv_instance_t receiver, float focus_value);
bool NDIlib_recv_ptz_auto_focus(NDIlib_recv_instance_t receiver);
bool NDIlib_recv_ptz_exposure_auto(NDIlib_recv_instance_t receiver);
bool NDIlib_recv_ptz_white_balance_auto(NDIlib_recv_instance_t receiver);
bool NDIlib_recv_ptz_white_balance_indoor(NDIlib_recv_instance_t receiver);
bool NDIlib_recv_ptz_white_balance_outdoor(NDIlib_recv_instance_t receiver);
bool NDIlib_recv_ptz_white_balance_oneshot(NDIlib_recv_instance_t receiver);
