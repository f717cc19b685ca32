// The calls of the media pipeline into the board drivers, the PTZ driver
// and the panel link.
#include "peers.h"

#include "../panel/panel.h"

#include <chrono>
#include <thread>

namespace {

void real_sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

MediaPeers real_peers() {
    MediaPeers p{};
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
    p.lens_gpio_init = lens_gpio_init;
    p.fan_set_param = fan_set_param;
    p.fan_set_target_temp = fan_set_target_temp;
    p.fan_set_idle_duty = fan_set_idle_duty;
    p.gsv2001_set_state = gsv2001_set_state;
    p.ltchips_input_exist = ltchips_input_exist;
    p.sdi_rate_select_from_vic = sdi_rate_select_from_vic;
    p.cvbs_set_format_gpio = cvbs_set_format_gpio;
    p.cvbs_set_aspect_ratio_gpio = cvbs_set_aspect_ratio_gpio;
    p.ui_get_http_started = ui_get_http_started;
    p.vo_mode_change = vo_mode_change;
    p.sleep_ms = real_sleep_ms;
    return p;
}

MediaPeers g_peers = real_peers();

} // namespace

MediaPeers &media_peers() { return g_peers; }

void media_peers_reset() { g_peers = real_peers(); }
