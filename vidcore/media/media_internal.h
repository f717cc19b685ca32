// What the media pipeline's own sources share (not for other subsystems).
#pragma once

#include "media.h"

#include <mutex>
#include <string>

// ---- limits ------------------------------------------------------------------
// What the encoders can take at all; the constraint table narrows these to
// what a product offers, never widens them.
constexpr int VENC_MIN_W = 64, VENC_MIN_H = 64, VENC_MAX_W = 4096, VENC_MAX_H = 2160;
constexpr int VENC_MIN_FPS = 1, VENC_MAX_FPS = 120;
constexpr int VENC_MIN_BITRATE = 32000, VENC_MAX_BITRATE = 100000000;
constexpr int VENC_MAX_KEYINTERVAL = 1000;

// Capture channels of device 0: one per encoder, the LCD preview and the
// snapshot source.
constexpr int VI_DEV = 0;
constexpr int VI_CHN_MAIN = 0;
constexpr int VI_CHN_SUB = 1;
constexpr int VI_CHN_PREVIEW = 2;
constexpr int VI_CHN_SNAP = 3;
constexpr int AENC_CHN = 0;
constexpr int AENC_CHN_SECOND = 1;

// Encoder settings as the pipeline uses them, from one `venc` entry.
struct VencSettings {
    int codec = 0;  // 0 H.264, 1 H.265, 2 MJPEG
    int profile = 2;
    int rc_mode = 0;
    int bitrate = 4000000;
    int width = 1280;
    int height = 720;
    int fps = 30;
    int gop = 30;
    int keyinterval = 30;
    int max_qp = 51;
    int min_qp = 10;
    int key_min_qp = 10;
    int qp_level = 0;
    int rotate = 0;
};

// Reads entry i of `venc` (missing members keep the defaults).
VencSettings venc_settings_from(const Json &entry);
// Writes the settings into one `venc` entry (the other members stay).
void venc_write_settings(Json &entry, const VencSettings &s);

// ---- tables -----------------------------------------------------------------
// The constraint table (/mnt/apps/config/media_constraints.json), loaded
// once; an empty object when it is missing (the hard limits then apply).
const Json &media_constraints();
// Drops the cached tables (tests that change them).
void media_tables_reload();

// Checks one encoder setting against the hard limits and the table; on
// refusal returns false with the reason in *why.
bool venc_settings_valid(int stream_id, const VencSettings &s, std::string *why);
bool media_bitrate_valid(int codec, int bitrate);
// Audio: codec, sample rate, channels and bit rate the encoder takes.
bool audio_settings_valid(int codec, int sample_rate, int channels, int bitrate, std::string *why);
// Integer range of a camera value from the table ("brightness" -> 0..8).
bool camera_range(const char *name, int *lo, int *hi);
// Output format by name ("1080p60"): width, height, fps, interlaced.
bool output_format_lookup(const std::string &name, int *w, int *h, int *fps, int *interlaced);

// ---- module parts ---------------------------------------------------------------
int preview_start(Framework &fw);
void preview_stop();
// Stops the producer and removes the preview objects this process created;
// called once the media platform goes down for good.
void preview_release();
int snapshot_threads_start(Framework &fw);
void snapshot_threads_stop(Framework &fw);
void zoom_state_reset();
// Applies the camera document to the image processor (after a start or a
// setting change). 0, or a platform code.
int camera_apply_settings(Framework &fw, const Json &camera);
// Publishes the distributor's measured rates (GlobalParams member 42).
void es_distribution_publish(const EsDistributionStats &st, uint64_t video_latency, uint64_t audio_latency);

// The live encoder settings of a channel, as the module created it.
bool venc_running_settings(int chn, VencSettings *out);
// The settings as an encoder runs them: no faster than the input.
VencSettings venc_as_run(const VencSettings &s);
// Held while an encoder channel's stream buffer is out, and while the
// channel is re-created or destroyed.
std::mutex &venc_channel_lock(int chn);
// Re-creates one encoder channel with new settings while the capture runs
// (creates it when it has no encoder).
int venc_recreate(Framework &fw, int chn, const VencSettings &s);

// Int member of an object, or def when missing or not a number.
int json_int(const Json &j, const char *key, int def);
// "selected_id" of an object member, or def.
int json_selected(const Json &j, const char *key, int def);
int audio_apply_volume(int volume);
int audio_input_dev();
// The codec, rate and channels the audio encoder runs with; false while the
// audio module is down.
bool audio_running_settings(int *codec, int *rate, int *channels);
// Tells the outputs that follow the codecs (distributor thread only).
void media_codecs_changed(Framework &fw, const MediaCodecs &now);
// Hands one packet to the consumers of the table exactly as the loop does
// (NDI rule, exception guard, a copy of the record per consumer); true when
// one of them asked for a key frame.
bool es_distribution_deliver(es_data_packet &pkt, bool video);
