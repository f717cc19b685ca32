// The PTZ handlers' test seams: what they call of the board drivers (the
// internal PTZ, the voice-coil lens, the lidar) and of the clock, gathered
// in one table so a unit test can put a recorder in their place. All of it
// lies below the PTZ: no up-call of the wiring's is here, and the defaults
// are the real functions.
#pragma once

#include "../board/board.h"

#include <cstdint>

class Framework;

struct PtzSeams {
    // The internal PTZ.
    PtzContext *(*ptz_context_slot)(Framework &fw);
    PtzContext *(*ptz_context_of)(Framework &fw);
    int (*ptz_init)(PtzContext *ctx);
    void (*ptz_exit)(PtzContext *ctx);
    int (*ptz_set_opt)(PtzContext *ctx, int op, int *data);
    int (*ptz_lens_adjust_requested)(PtzContext *ctx);
    // Lidar.
    int (*lidar_control)(int on);
    int (*lidar_read_distance)(LidarReading *rec);
    int (*lidar_ready)();
    // The voice-coil focus lens.
    OrvikcamVcm *(*orvikcam_vcm_of)(Framework &fw);
    int (*vcm_set_focus)(OrvikcamVcm *vcm, int mode, int position);
    int (*vcm_get_focus_mode)(OrvikcamVcm *vcm);
    int (*vcm_get_focus_pos)(OrvikcamVcm *vcm);
    void (*vcm_set_direction)(OrvikcamVcm *vcm, int direction);
    int (*vcm_af_trigger)(OrvikcamVcm *vcm);
    int (*vcm_focus_step)(OrvikcamVcm *vcm, int up);
    void (*vcm_set_af_lock)(OrvikcamVcm *vcm, int flag);
    void (*vcm_set_af_sensitivity)(OrvikcamVcm *vcm, int sensitivity);
    // Wall clock (ms) and pauses.
    uint64_t (*time_ms)();
    void (*sleep_ms)(int ms);
};

// The seams in use. Change them only while no PTZ request and no monitor
// round runs.
PtzSeams &ptz_seams();
// Puts the real functions back.
void ptz_seams_reset();
