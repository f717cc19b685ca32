// The calls of the media pipeline into the board drivers, the PTZ driver,
// the panel link and the outputs above it.
#include "peers.h"

#include "peer_table.h"

#include <chrono>
#include <thread>

namespace {

void real_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Until the wiring hands in the panel link.
int no_ui_http() { return 0; }
int no_vo_mode_change(int) { return -1; }
void no_lcd_comm(int, const Json &, Json &) {}
int no_osd_module(Framework &) { return -1; }
// Until the wiring hands in the outputs.
int no_ndi_output(Framework &, Json &, Json &, bool) { return GROUP_UNKNOWN; }
int no_recording() { return 0; }
int no_player_volume(int) { return -1; }
int no_player_set_volume(int, int) { return -1; }
int no_stream_outputs(Framework &) { return 0; }

MediaSeams real_seams() {
    MediaSeams p{};
    p.ptz_context_of = ptz_context_of;
    p.ptz_set_opt = ptz_set_opt;
    p.ptz_set_distance = ptz_set_distance;
    p.ptz_af_update = ptz_af_update;
    p.ptz_lens_adjust_requested = ptz_lens_adjust_requested;
    p.lidar_read_distance = lidar_read_distance;
    p.orvikcam_vcm_of = orvikcam_vcm_of;
    p.orvikcam_vcm_init = orvikcam_vcm_init;
    p.orvikcam_vcm_set_focus = orvikcam_vcm_set_focus;
    p.orvikcam_vcm_set_af_sensitivity = orvikcam_vcm_set_af_sensitivity;
    p.orvikcam_vcm_af_step = orvikcam_vcm_af_step;
    p.orvikcam_vcm_get_focus_pos = orvikcam_vcm_get_focus_pos;
    p.lens_gpio_init = lens_gpio_init;
    p.fan_set_param = fan_set_param;
    p.fan_set_target_temp = fan_set_target_temp;
    p.fan_set_idle_duty = fan_set_idle_duty;
    p.gsv2001_set_state = gsv2001_set_state;
    p.ltchips_input_exist = ltchips_input_exist;
    p.sdi_rate_select_from_vic = sdi_rate_select_from_vic;
    p.cvbs_set_format_gpio = cvbs_set_format_gpio;
    p.cvbs_set_aspect_ratio_gpio = cvbs_set_aspect_ratio_gpio;
    p.cvbs_hdmi_input_source_poll = cvbs_hdmi_input_source_poll;
    p.ltchips_sdi_out_request = ltchips_sdi_out_request;
    p.sdi_clock_gpio_set = sdi_clock_gpio_set;
    p.sdi_clock_gpio_select = sdi_clock_gpio_select;
    p.video_out_chip_reset = video_out_chip_reset;
    p.lt8631ux_http_set = lt8631ux_http_set;
    p.sleep_ms = real_sleep_ms;
    return p;
}

MediaHooks absent_hooks() {
    MediaHooks p{};
    p.ui_get_http_started = no_ui_http;
    p.vo_mode_change = no_vo_mode_change;
    p.http_lcd_comm = no_lcd_comm;
    p.osd_module_init = no_osd_module;
    p.osd_module_release = no_osd_module;
    p.ndi_info_handler = no_ndi_output;
    p.record_is_running = no_recording;
    p.stream_module_init = no_stream_outputs;
    p.stream_module_release = no_stream_outputs;
    p.player_get_volume = no_player_volume;
    p.player_set_volume = no_player_set_volume;
    return p;
}

SeamTable<MediaSeams> &seam_table() {
    static SeamTable<MediaSeams> t(real_seams());
    return t;
}

HookTable<MediaHooks> &hook_table() {
    static HookTable<MediaHooks> t(absent_hooks());
    return t;
}

} // namespace

MediaSeams &media_seams() { return seam_table().live(); }

void media_seams_reset() { seam_table().reset(); }

MediaHooks &media_hooks() { return hook_table().live(); }

void media_hooks_reset() { hook_table().reset(); }

void media_hooks_install_panel(const MediaPanelHooks &panel) {
    MediaHooks &d = hook_table().installed();
    d.ui_get_http_started = panel.ui_get_http_started;
    d.vo_mode_change = panel.vo_mode_change;
    d.osd_module_init = panel.osd_module_init;
    d.osd_module_release = panel.osd_module_release;
    d.http_lcd_comm = panel.http_lcd_comm ? panel.http_lcd_comm : no_lcd_comm;
    media_hooks_reset();
}

void media_hooks_install_outputs(const MediaOutputHooks &outputs) {
    MediaHooks &d = hook_table().installed();
    d.ndi_info_handler = outputs.ndi_info_handler;
    d.record_is_running = outputs.record_is_running ? outputs.record_is_running : no_recording;
    d.stream_module_init = outputs.stream_module_init;
    d.stream_module_release = outputs.stream_module_release;
    media_hooks_reset();
}

void media_hooks_install_player(const MediaPlayerVolumeHooks &player) {
    MediaHooks &d = hook_table().installed();
    d.player_get_volume = player.get_volume;
    d.player_set_volume = player.set_volume;
    media_hooks_reset();
}
