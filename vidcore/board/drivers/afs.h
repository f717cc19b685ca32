// The contrast autofocus search: a hill climb over the focus position
// driven by one sample of focus statistics per frame. The motorised
// lenses' motor manager and the voice-coil lens run it with their own
// step and threshold tables. Board-internal: callers outside the board
// drivers go through the lens and PTZ functions of board.h.
#pragma once

#include "af_stats.h"

#include <cstdint>

// One sample of the statistics, as the search keeps it.
struct AfsSample {
    int32_t contrast;
    int32_t edge_a, edge_b, edge_c, edge_d;
    int32_t bright_a, bright_b;
    int32_t mean_luma;
    int64_t t_ms; // arrival, board clock; 0 marks an empty sample
    int32_t type;
    int32_t spare;
};

constexpr int AFS_RING = 32;

// The search of one lens. Zero-filled, then afs_init.
struct AfsSearch {
    int64_t last_t_ms;
    AfsSample best, current, previous, peak;
    int preferred_dir, dir;
    int stage, step_count;
    int locked, disabled, sensitivity, timeout, jump;
    int32_t ring[5][AFS_RING]; // contrast, edge A, B, C, D
    int ring_pos;
    AfsSample reference;
    int scene_state, scene_count, bright_count, hold;
    int hint_state, hint_pos, last_clamped, best_pos, goto_best;
    int type;
    int unit_u, edge_floor_e; // U and E of the running search
};

// Stores one frame's statistics as the current sample (time: board clock).
void afs_feed(AfsSearch *afs, const AfStats *stats);
void afs_init(AfsSearch *afs);
void afs_set_sensitivity(AfsSearch *afs, int s);
int afs_get_sensitivity(const AfsSearch *afs);
void afs_reset_state(AfsSearch *afs);
void afs_restart(AfsSearch *afs);
void af_state_reset(AfsSearch *afs);
void afs_hold(AfsSearch *afs, int n);
int afs_is_locked(const AfsSearch *afs);
int afs_quality(const AfsSearch *afs);
void afs_set_hint(AfsSearch *afs, int hint, int far_pos, int near_pos);
// The next focus target; `thresholds` has stages + 1 entries (the last is
// the base of the scene-change threshold), `steps` stages + 1.
int afs_next_position(AfsSearch *afs, int stages, const float *thresholds, const int *steps, int position,
                      int lower, int upper);
