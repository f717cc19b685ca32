// The media pipeline's tables of calls, two of them kept apart so the
// calls can be followed (and replaced by recorders in the unit tests) in one
// place:
// - its test seams: the board drivers, the PTZ driver and the pauses, as
//   they are (MediaSeams, media_seams());
// - its up-calls into the panel link, the outputs and the player above it,
//   which the wiring installs (MediaHooks, media_hooks();
//   media_hooks_install_panel, _outputs and _player, media.h).
#pragma once

#include "media.h"

#include "../board/board.h"
#include "vmp.h"

class Framework;

struct MediaSeams {
    // PTZ driver and lidar.
    PtzContext *(*ptz_context_of)(Framework &fw);
    int (*ptz_set_opt)(PtzContext *ctx, int op, int *data);
    void (*ptz_set_distance)(PtzContext *ctx, int distance, int type);
    int (*ptz_af_update)(PtzContext *ctx, const AfStats *stats);
    int (*ptz_lens_adjust_requested)(PtzContext *ctx);
    int (*lidar_read_distance)(LidarReading *rec);
    // Focus lens.
    OrvikcamVcm *(*orvikcam_vcm_of)(Framework &fw);
    int (*orvikcam_vcm_init)(OrvikcamVcm *vcm);
    int (*orvikcam_vcm_set_focus)(OrvikcamVcm *vcm, int mode, int position);
    void (*orvikcam_vcm_set_af_sensitivity)(OrvikcamVcm *vcm, int sensitivity);
    int (*orvikcam_vcm_af_step)(OrvikcamVcm *vcm, const AfStats *stats);
    int (*orvikcam_vcm_get_focus_pos)(OrvikcamVcm *vcm);
    int (*lens_gpio_init)(OrvikcamVcm *vcm);
    // Fans.
    int (*fan_set_param)(int stop_c_flag, float cputemp_max, float cputemp_min);
    void (*fan_set_target_temp)(float degrees);
    void (*fan_set_idle_duty)(int per_mille);
    // Bridge chips and CVBS lines.
    int (*gsv2001_set_state)(int port, int start, int edid_mode, int input_source);
    int (*ltchips_input_exist)();
    int (*sdi_rate_select_from_vic)(int vic, int width, int height, int fps);
    int (*cvbs_set_format_gpio)(const char *format);
    int (*cvbs_set_aspect_ratio_gpio)(int aspect);
    int (*cvbs_hdmi_input_source_poll)(int configured, int hdmi_signal, int *hdmi_seen, int *line_seen);
    int (*ltchips_sdi_out_request)(int on);
    void (*sdi_clock_gpio_set)(int three_g, int div1001);
    void (*sdi_clock_gpio_select)(int three_g);
    void (*video_out_chip_reset)();
    int (*lt8631ux_http_set)(int product_id, int loop_out_switch);
    // The pauses the chips and the user-interface program need.
    void (*sleep_ms)(int ms);
};

// The seams in use. Change them only while no media thread runs.
MediaSeams &media_seams();
// Puts the real functions back.
void media_seams_reset();

// The calls upward, "not there" until the wiring installs them.
struct MediaHooks {
    // Panel link (MediaPanelHooks, media.h).
    int (*ui_get_http_started)();
    int (*vo_mode_change)(int vo_mode);
    void (*http_lcd_comm)(int type, const Json &request, Json &reply);
    // The overlay layouts of the video start and release (callers hold osd_lock).
    int (*osd_module_init)(Framework &fw);
    int (*osd_module_release)(Framework &fw);
    // The outputs above the pipeline (MediaOutputHooks, media.h).
    int (*ndi_info_handler)(Framework &fw, Json &req, Json &reply, bool setinfo);
    int (*record_is_running)();
    int (*stream_module_init)(Framework &fw);
    int (*stream_module_release)(Framework &fw);
    // Player 0's output volume (MediaPlayerVolumeHooks, media.h).
    int (*player_get_volume)(int player);
    int (*player_set_volume)(int volume, int player);
};

// The up-calls in use. Change them only while no media thread runs.
MediaHooks &media_hooks();
// Puts back what the wiring installed.
void media_hooks_reset();

// ---- focus statistics and lens (focus_stats.cpp) ----------------------------------

// A focus zone in the pixels of one picture.
struct AfZoneRect {
    int x, y, w, h;
};
// The zone of a focus-zone id on a width x height picture: 1 the centred
// window (the middle half in each direction), 6 a d_pixel square (on a
// 1080-line scale) around the point given in thousandths of the picture,
// any other id the whole picture.
AfZoneRect af_zone_rect(int zone_id, int x_permille, int y_permille, int d_pixel, int width, int height);
// The picture figures of the record (sub-sample sums, edge histogram
// figures) over a zone of a luma plane. -1 for a missing plane or a zone
// smaller than 2 x 2 after clipping to the picture.
int af_stats_compute(const uint8_t *luma, int stride, int width, int height, const AfZoneRect &zone, AfStats *out);

// The lidar and trigger state of the focus-statistics thread.
struct FocusTracker {
    bool moving = false;
    int passes = 0;         // passes since the subject settled
    int ref_distance = -1;  // distance the settled subject was focused at
    int tof_offset = 10;    // calibration offset added to every reading (cm)
    int last_distance = -1; // last distance handed to the PTZ driver
    LidarReading last_reading{-1, 0.0f}; // kept: a read without a new measurement leaves it
    // Platform time of the voice-coil search's last move: a picture
    // captured before it shows the lens where it was.
    int64_t lens_moved_us = 0;
};
// What one pass works with.
struct FocusPassInput {
    PtzContext *ctx;  // null: no PTZ driver calls
    OrvikcamVcm *vcm; // lens type 4 only
    int lens_type;
    int zone_id;
    int tracking;     // lidar-driven focus switch
    // The picture of this frame (luma plane) and the zone in its pixels;
    // null luma: no statistics this pass.
    const uint8_t *luma;
    int stride, width, height;
    AfZoneRect zone;
    const VmpIspStats *isp; // platform statistics of the frame; null: none
    int64_t pts_us;         // capture time of the picture (platform clock); 0: unknown
};

// One pass of the focus-statistics thread: the lidar distance to the PTZ
// driver, the refocus trigger of a moved subject, then the statistics to the
// autofocus (the voice-coil lens steps itself with them instead, and only
// with those of a picture captured after its last move: a search that
// judged its move by an older picture would climb on the contrast of the
// place it left, and lock off the focus when pictures come late).
void focus_stats_pass(FocusTracker &t, const FocusPassInput &in);
// Frames between two passes at a capture rate: every frame up to 30 fps,
// every second one at 48 to 60.
int focus_stats_divisor(int fps);
// The thread, on the products whose focus the media pipeline feeds.
int focus_stats_start(Framework &fw);
void focus_stats_stop();
// The time-of-flight offset in force (the lens calibration sets it).
int focus_stats_tof_offset();

// The lens and focus set-up of the camera module start; the _once form
// skips it when it already ran for this Framework.
int camera_lens_setup(Framework &fw);
int camera_lens_setup_once(Framework &fw);
// The fan settings of the audio-input set-up.
void audio_fan_setup(int product_id, int fan_control_type, int ai_type);
// The HDMI chip service restarted with new EDID mode or input source.
void gsv2001_restart(Framework &fw, int edid_mode, int input_source);
