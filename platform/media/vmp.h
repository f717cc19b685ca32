// The media processing platform of the board: capture, image processing,
// video and audio encoders and decoders, display and audio output, overlay
// regions. vidcore's media pipeline (vidcore/media) is its only caller.
//
// Conventions: C-style calls returning 0 on success and a negative VMP_ERR_*
// code on failure; buffers handed out by a get call stay valid until the
// matching release call; every call is safe from any thread.
#pragma once

#include <cstdint>

// ---- error codes -------------------------------------------------------------
enum {
    VMP_OK = 0,
    VMP_ERR_PARAM = -1,     // bad argument or unsupported value
    VMP_ERR_EXIST = -2,     // the channel already exists
    VMP_ERR_UNEXIST = -3,   // no such channel
    VMP_ERR_NOT_READY = -4, // system not initialised or channel not started
    VMP_ERR_TIMEOUT = -5,   // nothing arrived within the time-out
    VMP_ERR_NOMEM = -6,
    VMP_ERR_BUSY = -7,      // a buffer is still held, or the input is full
    VMP_ERR_CODEC = -8,     // the codec library refused
};

// ---- limits ------------------------------------------------------------------
constexpr int VMP_MAX_VI_DEV = 2;   // capture devices
constexpr int VMP_MAX_VI_CHN = 4;   // scaled output channels per capture device
constexpr int VMP_MAX_VENC = 4;     // video encoder channels
constexpr int VMP_MAX_AI_DEV = 2;
constexpr int VMP_MAX_AENC = 2;
constexpr int VMP_MAX_VDEC = 4;
constexpr int VMP_MAX_ADEC = 4;
constexpr int VMP_MAX_VO_DEV = 4;
constexpr int VMP_MAX_VO_LAYER = 4;
constexpr int VMP_MAX_VO_CHN = 4;
constexpr int VMP_MAX_AO_DEV = 2;
constexpr int VMP_MAX_AO_CHN = 4;
constexpr int VMP_MAX_RGN = 1024;

// ---- system --------------------------------------------------------------------
int vmp_sys_init();
int vmp_sys_exit();
// Monotonic platform clock in microseconds (the time base of every pts).
int64_t vmp_sys_time_us();

// ---- pictures ------------------------------------------------------------------
enum VmpPixelFormat {
    VMP_PIX_NV12 = 1011, // Y plane, then interleaved UV, 4:2:0
    VMP_PIX_YUYV = 1010, // packed 4:2:2
    VMP_PIX_I420 = 1012, // Y, U, V planes
};

struct VmpPicture {
    int width;
    int height;
    int format;           // VmpPixelFormat
    uint8_t *plane[3];
    int stride[3];
    int64_t pts_us;
    uint32_t frame_id;    // capture frame counter (VI pictures)
    void *priv;           // platform bookkeeping: leave untouched
};

// ---- capture (VI) and image processing (ISP) ------------------------------------
struct VmpViAttr {
    int width;  // sensor or input size
    int height;
    int fps;    // capture rate, frames per second (1..120)
};

// A capture device draws its picture at the configured rate on the
// platform clock. Output channels deliver it scaled to their own size.
int vmp_vi_create(int dev, const VmpViAttr *attr);
int vmp_vi_destroy(int dev);
int vmp_vi_get_attr(int dev, VmpViAttr *attr);
int vmp_vi_chn_create(int dev, int chn, int width, int height);
int vmp_vi_chn_destroy(int dev, int chn);
// Takes the newest picture of a channel (waits up to timeout_ms for a new
// one); release it with vmp_vi_release_frame.
int vmp_vi_get_frame(int dev, int chn, VmpPicture *pic, int timeout_ms);
int vmp_vi_release_frame(int dev, int chn, VmpPicture *pic);
// Pictures dropped because a consumer fell behind, per device.
uint64_t vmp_vi_dropped(int dev);
// Stops the capture clock of a device (no signal) or lets it run again.
int vmp_vi_set_signal(int dev, int present);

struct VmpIspParams {
    int brightness;  // 0..100, 50 neutral
    int contrast;    // 0..100, 50 neutral
    int saturation;  // 0..100, 50 neutral
    int sharpness;   // 0..100, 0 none
    int hue;         // 0..100, 50 neutral
    int rgain;       // white-balance gains 0..255, 128 neutral
    int bgain;
    int flip;        // upside down
    int mirror;      // left-right
    int ae_mode;     // 0 auto, 1 manual, 2 shutter priority, 3 iris priority, 4 bright priority
    int ae_lock;     // 1 holds the current exposure
    int exposure_bias; // -100..100
    int gain;        // manual gain 0..100
    int shutter_us;  // manual shutter time
    int nr_2d;       // 0..100
    int nr_3d;       // 0..100
};

struct VmpIspStats {
    uint32_t frame_id;
    int mean_luma;          // 0..255
    uint64_t focus_value;   // gradient energy over the focus window
    uint32_t histogram[256];
    int ae_converged;
};

int vmp_isp_get_params(int dev, VmpIspParams *p);
int vmp_isp_set_params(int dev, const VmpIspParams *p);
// Statistics of the last processed picture over the focus window
// (x, y, width, height in pixels; 0 width = whole picture).
int vmp_isp_set_focus_window(int dev, int x, int y, int width, int height);
int vmp_isp_get_stats(int dev, VmpIspStats *stats);

// ---- video encoder (VENC) -------------------------------------------------------
enum VmpVideoCodec { VMP_VCODEC_H264 = 0, VMP_VCODEC_H265 = 1, VMP_VCODEC_MJPEG = 2 };
enum VmpRateControl { VMP_RC_CBR = 0, VMP_RC_VBR = 1, VMP_RC_FIXQP = 2 };

struct VmpVencAttr {
    int codec;        // VmpVideoCodec
    int width;
    int height;
    int fps;
    int profile;      // 0 baseline, 1 main, 2 high (H.264); H.265 main
    int rc_mode;      // VmpRateControl
    int bitrate;      // bit/s (CBR target, VBR maximum)
    int gop;          // pictures between I pictures
    int keyinterval;  // pictures between key (IDR) pictures
    int max_qp;
    int min_qp;
    int key_min_qp;
    int qp_level;     // fixed QP (FIXQP) or MJPEG quality 1..100
    int src_dev;      // capture device and channel this encoder takes
    int src_chn;
};

struct VmpStream {
    int chn;
    int codec;
    int is_key;               // an IDR picture
    int64_t pts_us;           // capture time of the picture, platform clock
    uint32_t seq;             // 0 for the first picture after a start
    uint8_t *data;            // Annex B (H.264/H.265) or one JPEG picture
    int len;
    uint8_t *param_sets;      // key pictures: VPS (H.265), SPS, PPS with start codes
    int param_len;
    void *priv;
};

int vmp_venc_create(int chn, const VmpVencAttr *attr);
int vmp_venc_destroy(int chn);
int vmp_venc_get_attr(int chn, VmpVencAttr *attr);
int vmp_venc_start(int chn);
int vmp_venc_stop(int chn);
// The next encoded picture (waits up to timeout_ms).
int vmp_venc_get_stream(int chn, VmpStream *st, int timeout_ms);
// A descriptor for poll() that turns readable when the channel queues a
// coded picture, so one thread can wait on several channels. Read its
// 8-byte counter to re-arm it, then take the pictures with a time-out of 0.
// It belongs to the channel number, not to one create of it: the same
// descriptor stays valid for the life of the process (never close it).
int vmp_venc_get_fd(int chn);
int vmp_venc_release_stream(int chn, VmpStream *st);
// The next picture encoded is an IDR picture.
int vmp_venc_request_idr(int chn);
// Changes the bit rate of a running encoder (bit/s).
int vmp_venc_set_bitrate(int chn, int bitrate);
// Pictures encoded and pictures dropped because the encoder fell behind.
int vmp_venc_counters(int chn, uint64_t *encoded, uint64_t *dropped);

// ---- audio input (AI) and audio encoder (AENC) -----------------------------------
struct VmpAiAttr {
    int sample_rate;  // Hz
    int channels;     // 1 or 2
    int bit_width;    // 16
    int samples_per_frame; // 1024 by default (0)
};

struct VmpAudioFrame {
    int64_t pts_us;
    int sample_rate;
    int channels;
    int samples;      // per channel
    int16_t *data;    // interleaved
    int len;          // bytes
    uint32_t seq;
    void *priv;
};

int vmp_ai_create(int dev, const VmpAiAttr *attr);
int vmp_ai_destroy(int dev);
int vmp_ai_set_volume(int dev, int volume); // 0..100, below 1 mutes
int vmp_ai_get_level_db(int dev, double *left, double *right);
int vmp_ai_get_frame(int dev, VmpAudioFrame *frame, int timeout_ms);
int vmp_ai_release_frame(int dev, VmpAudioFrame *frame);

enum VmpAudioCodec { VMP_ACODEC_AAC = 0, VMP_ACODEC_MP3 = 1, VMP_ACODEC_G711A = 2 };

struct VmpAencAttr {
    int codec;        // VmpAudioCodec
    int sample_rate;
    int channels;
    int bitrate;      // bit/s (AAC, MP3)
    int src_dev;      // capture device it encodes; -1: frames are sent with vmp_aenc_send_frame
};

int vmp_aenc_create(int chn, const VmpAencAttr *attr);
int vmp_aenc_destroy(int chn);
int vmp_aenc_send_frame(int chn, const VmpAudioFrame *frame);
// AAC frames carry an ADTS header.
int vmp_aenc_get_stream(int chn, VmpStream *st, int timeout_ms);
// As vmp_venc_get_fd, for the coded audio frames.
int vmp_aenc_get_fd(int chn);
int vmp_aenc_release_stream(int chn, VmpStream *st);

// ---- decoders (VDEC, ADEC) --------------------------------------------------------
struct VmpVdecStatus {
    int left_bytes;    // input bytes still waiting to be decoded
    int left_pictures; // decoded pictures not yet taken
    int started;
};

// codec: VmpVideoCodec
int vmp_vdec_create(int chn, int codec, int out_width, int out_height);
int vmp_vdec_destroy(int chn);
int vmp_vdec_start(int chn);
int vmp_vdec_stop(int chn);
int vmp_vdec_reset(int chn);
int vmp_vdec_set_eof(int chn);
int vmp_vdec_send_stream(int chn, const uint8_t *data, int len, int64_t pts_us, int timeout_ms);
int vmp_vdec_query(int chn, VmpVdecStatus *st);
int vmp_vdec_get_picture(int chn, VmpPicture *pic, int timeout_ms);
int vmp_vdec_release_picture(int chn, VmpPicture *pic);
// Decoded pictures go straight to a display channel.
int vmp_vdec_bind_vo(int chn, int vo_dev, int vo_layer, int vo_chn);
int vmp_vdec_unbind_vo(int chn, int vo_dev, int vo_layer, int vo_chn);

// codec: VmpAudioCodec
int vmp_adec_create(int chn, int codec, int sample_rate, int channels);
int vmp_adec_destroy(int chn);
int vmp_adec_start(int chn);
int vmp_adec_stop(int chn);
int vmp_adec_send_stream(int chn, const uint8_t *data, int len, int64_t pts_us, uint32_t id, int timeout_ms);
// VMP_ERR_TIMEOUT when no frame is ready yet.
int vmp_adec_get_frame(int chn, VmpAudioFrame *frame, int timeout_ms);
int vmp_adec_release_frame(int chn, VmpAudioFrame *frame);

// ---- display (VO) and audio output (AO) --------------------------------------------
int vmp_vo_layer_create(int dev, int layer, int chn, int priority, int x, int y, int width, int height,
                        int buffers);
int vmp_vo_layer_destroy(int dev, int layer, int chn);
int vmp_vo_start(int dev, int layer, int chn);
int vmp_vo_stop(int dev, int layer, int chn);
// Shows one picture (copied before the call returns).
int vmp_vo_send_picture(int dev, int layer, int chn, const VmpPicture *pic);
int vmp_vo_freeze(int dev, int layer, int chn, int freeze);
// What a person would see: the last picture shown (NV12, copied into the
// caller's buffer of at least width*height*3/2 bytes) and how many were shown.
int vmp_vo_peek(int dev, int layer, int chn, uint8_t *nv12, int capacity, int *width, int *height,
                uint64_t *shown);

int vmp_ao_create(int dev, int chn, int sample_rate, int channels);
int vmp_ao_destroy(int dev, int chn);
int vmp_ao_start(int dev, int chn);
int vmp_ao_stop(int dev, int chn);
int vmp_ao_set_eof(int dev, int chn);
int vmp_ao_send_frame(int dev, int chn, const VmpAudioFrame *frame);
// What a person would hear: samples played so far and the latest ones
// (interleaved int16, up to capacity samples).
int vmp_ao_peek(int dev, int chn, int16_t *samples, int capacity, int *count, uint64_t *played);

// ---- overlay regions (RGN) ----------------------------------------------------------
enum VmpRgnFormat { VMP_RGN_ARGB8888 = 0, VMP_RGN_ARGB1555 = 1 };
enum VmpRgnTarget { VMP_RGN_TARGET_VENC = 0, VMP_RGN_TARGET_VI = 1 };

struct VmpRgnDisplay {
    int x;
    int y;
    int layer;
    int show;
};

int vmp_rgn_create(int handle, int width, int height, int format);
int vmp_rgn_destroy(int handle);
// Regions attached to an encoder channel are blended into the pictures it
// encodes; attached to a capture channel, into every picture of it.
int vmp_rgn_attach(int handle, int target, int target_chn, const VmpRgnDisplay *disp);
int vmp_rgn_detach(int handle, int target, int target_chn);
int vmp_rgn_get_display(int handle, int target, int target_chn, VmpRgnDisplay *disp);
int vmp_rgn_set_display(int handle, int target, int target_chn, const VmpRgnDisplay *disp);
// The bitmap is copied (rows top to bottom; 4 or 2 bytes a pixel).
int vmp_rgn_set_bitmap(int handle, int format, int width, int height, const void *data);

// ---- notes on the calls above ---------------------------------------------------------
// Time-outs: a negative timeout_ms waits until something arrives or the
// channel is stopped or destroyed; 0 only looks.
// Regions on capture channels: target_chn of VMP_RGN_TARGET_VI is
// dev * VMP_MAX_VI_CHN + chn.
// Frame counter: capture frame n of every device is taken at n/fps seconds
// after a whole second of the platform clock, so a counter that is a
// multiple of fps marks a whole second, where the audio inputs beep.
// vmp_test.h reads the counter back out of a picture.
