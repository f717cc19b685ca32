#include "ptz_peers.h"

#include "board_io.h"
#include "peer_table.h"
#include "utils.h"

namespace {

PtzSeams ptz_real_seams() {
    PtzSeams p;
    p.ptz_context_slot = ptz_context_slot;
    p.ptz_context_of = ptz_context_of;
    p.ptz_init = ptz_init;
    p.ptz_exit = ptz_exit;
    p.ptz_set_opt = ptz_set_opt;
    p.ptz_lens_adjust_requested = ptz_lens_adjust_requested;
    p.lidar_control = lidar_control;
    p.lidar_read_distance = lidar_read_distance;
    p.lidar_ready = lidar_ready;
    p.orvikcam_vcm_of = orvikcam_vcm_of;
    p.vcm_set_focus = orvikcam_vcm_set_focus;
    p.vcm_get_focus_mode = orvikcam_vcm_get_focus_mode;
    p.vcm_get_focus_pos = orvikcam_vcm_get_focus_pos;
    p.vcm_set_direction = orvikcam_vcm_set_direction;
    p.vcm_af_trigger = orvikcam_vcm_af_trigger;
    p.vcm_focus_step = orvikcam_vcm_focus_step;
    p.vcm_set_af_lock = orvikcam_vcm_set_af_lock;
    p.vcm_set_af_sensitivity = orvikcam_vcm_set_af_sensitivity;
    p.time_ms = get_time_ms;
    // The waits on the PTZ driver (its probe, the motors coming to rest
    // after a release) are in board time, as the driver's own.
    p.sleep_ms = [](int ms) { board_sleep_ms(ms); };
    return p;
}

SeamTable<PtzSeams> &ptz_seam_table() {
    static SeamTable<PtzSeams> t(ptz_real_seams());
    return t;
}

} // namespace

PtzSeams &ptz_seams() { return ptz_seam_table().live(); }

void ptz_seams_reset() { ptz_seam_table().reset(); }
