#include "ptz_state.h"

PtzState &ptz_state() {
    static PtzState s;
    return s;
}

void ptz_state_reset() {
    PtzState &s = ptz_state();
    s.optical_max = 100;
    s.optical_min = 100;
    s.optical_cur = 100;
    s.focus_cur = 0;
    s.zoom_speed = 5;
    s.digital_cur = 100;
    s.digital_min = 100;
    s.digital_max = 100;
    s.digital_target = 100;
    s.digital_dir = 0;
    s.hybrid_mode = 0;
    s.digital_zoom_enable = 0;
    {
        std::lock_guard<std::mutex> lk(s.pending_mu);
        s.pending_req = PtzState::Pending{};
    }
    s.pending = 0;
    s.focus_mode = 0;
    s.focus_tracking = 0;
    s.af_lock = 0;
    s.aperture_id = 0;
    s.aperture_id_start = 0;
    s.motion_sync = 0;
    s.focus_zone = 0;
    s.focus_x = 500;
    s.focus_y = 500;
    s.focus_d = 240;
    s.last_preset = -1;
    s.speeds_need_restoring = 0;
    {
        std::lock_guard<std::mutex> lk(s.position_mu);
        s.position = ptzctrl{};
    }
    s.position_valid = 0;
    s.lens_id = -1;
    s.pan_max = 0;
    s.tilt_max = 0;
    s.tof_offset = 0;
    s.image_flip = 0;
    s.ae_lock = 0;
    s.last_save_ms = 0;
    s.dirty = 0;
}
