// The contrast autofocus search.
//
// A hill climb over the focus position: every frame the focus-statistics
// thread stores one sample (`afs_feed`), and the lens's own worker asks for
// the next focus target (`afs_next_position`). The climb moves in stages of
// decreasing step; a fall of the contrast beyond the stage's threshold
// reverses it and refines to the next stage, and the last refinement locks
// the search one step back toward the peak. A locked search watches the
// scene and climbs again when contrast or brightness change for good.
//
// Statistics come from the image and are outside input: a contrast of 0,
// a value beyond the 32-bit range or a non-finite histogram figure must
// never divide by zero or index outside the caller's tables.
//
// One lock guards every search and the process-wide values (the gradient
// unit, the edge floor, the timeout and the direction guard): the
// statistics thread feeds while the lens worker climbs, and the pan/tilt
// workers and API threads restart or hold the same search meanwhile.
#include "afs.h"

#include "board_io.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

constexpr int kUnitDefault = 4096;    // gradient unit U
constexpr int kUnitSensitive = 1024;  // U at sensitivity 3
constexpr int kEdgeFloor = 400;       // edge floor E
constexpr int kEdgeStart[3] = {128, 16, 32};
constexpr float kSceneScale[4] = {0.5f, 1.0f, 1.5f, 2.0f};
constexpr int64_t kDueGradientMs = 66;  // type 1 (and every locked search)
constexpr int64_t kDueEdgesMs = 132;    // type 2 climbs every second frame
constexpr int kSceneSamples = 32;       // samples beyond the limit that end a lock
constexpr int kBrightSamples = 31;
constexpr int kGuardSamples = 64;

std::mutex g_afs_mu;

// Shared by every search of the process; guarded by g_afs_mu.
struct Shared {
    int unit_u = kUnitDefault;
    int edge_floor_e = kEdgeFloor;
    int edge_start[3] = {kEdgeStart[0], kEdgeStart[1], kEdgeStart[2]};
    int timeout_t = 96;
    // The type-2 guard against climbing for ever through a scene without
    // contrast in one direction.
    int guard_dir = 0;
    int guard_count = 0;
} g;

// A caller's mistake is named once, not at every frame.
void complain_once(std::atomic<bool> &said, const char *text) {
    if (!said.exchange(true))
        fprintf(stderr, "AFS: %s\n", text);
}

bool is_empty(const AfsSample &s) { return s.t_ms == 0; }

// |cur - ref| / ref. A reference of 0 never divides: 0 after 0 is no
// change, anything else after 0 counts as beyond every threshold.
double change_ratio(int64_t cur, int64_t ref) {
    if (ref == 0)
        return cur == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return std::fabs(double(cur - ref)) / std::fabs(double(ref));
}

int32_t to_int32(double v) {
    if (!std::isfinite(v))
        return v > 0 ? std::numeric_limits<int32_t>::max() : (v < 0 ? std::numeric_limits<int32_t>::min() : 0);
    v = std::trunc(v);
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// The reference record and the five rings take one sample's figures.
void set_reference(AfsSearch *a, const AfsSample &s) {
    a->reference = s;
    const int32_t values[5] = {s.contrast, s.edge_a, s.edge_b, s.edge_c, s.edge_d};
    for (int r = 0; r < 5; ++r)
        std::fill(a->ring[r], a->ring[r] + AFS_RING, values[r]);
    a->ring_pos = 0;
}

// The start values: what a scene with a just-usable contrast would show.
void set_start_reference(AfsSearch *a) {
    AfsSample s{};
    s.type = a->type;
    s.contrast = a->type == 1 ? g.unit_u : g.edge_floor_e;
    s.edge_a = 0;
    s.edge_b = g.edge_start[0];
    s.edge_c = g.edge_start[1];
    s.edge_d = g.edge_start[2];
    set_reference(a, s);
}

void clear_counters(AfsSearch *a) {
    a->step_count = 0;
    a->timeout = 0;
    a->bright_count = 0;
    a->scene_state = 0;
    a->scene_count = 0;
}

void lock_on(AfsSearch *a, const AfsSample &best) {
    a->locked = 1;
    a->jump = 1;
    clear_counters(a);
    a->best = best;
    set_reference(a, best);
}

void state_reset_locked(AfsSearch *a) {
    a->stage = 0;
    a->dir = a->preferred_dir;
    clear_counters(a);
    a->locked = 0;
    a->disabled = 0;
    a->goto_best = 0;
    a->best = AfsSample{};
    a->peak = AfsSample{};
    a->previous = AfsSample{};
}

// A lock the scene no longer supports: climb again from the first stage.
void restart_climb(AfsSearch *a) {
    a->locked = 0;
    a->stage = 0;
    a->dir = a->preferred_dir;
    clear_counters(a);
    a->goto_best = 0;
    a->best = AfsSample{};
    a->peak = AfsSample{};
}

void sensitivity_values(AfsSearch *a, int s) {
    a->sensitivity = s;
    g.unit_u = s == 3 ? kUnitSensitive : kUnitDefault;
    g.edge_floor_e = kEdgeFloor;
    for (int i = 0; i < 3; ++i)
        g.edge_start[i] = kEdgeStart[i];
    a->unit_u = g.unit_u;
    a->edge_floor_e = g.edge_floor_e;
    set_start_reference(a);
}

// Type 1: the gradient energy alone decides.
void decide_gradient(AfsSearch *a, int stages, const float *thresholds) {
    const int64_t c = a->current.contrast, p = a->previous.contrast;
    // The highest contrast of the climb, as the edge search keeps it: a
    // climb that times out locks on it. Locked on the empty sample instead,
    // the lock watch would see no contrast, let go at once and climb again,
    // and a lens on a scene without a clear fall would hunt for ever.
    if (c > a->peak.contrast)
        a->peak = a->current;
    const double r = change_ratio(c, p);
    const double t = thresholds[a->stage];
    if (c < p && r >= t) {
        a->dir = -a->dir;
        a->step_count = 0;
        // Below one unit the fall is as likely noise as a peak: keep the
        // coarse step rather than refine around nothing.
        if (p >= a->unit_u && ++a->stage >= stages) {
            a->stage = stages - 1;
            lock_on(a, a->previous);
        }
    } else if (r >= t) {
        a->step_count = std::min(a->step_count, 4);
    } else {
        ++a->step_count;
    }
}

// Type 2: the histogram's edge figures confirm or veto the contrast.
void decide_edges(AfsSearch *a, int stages, const float *thresholds) {
    const AfsSample &cur = a->current, &prev = a->previous;
    const int64_t c = cur.contrast, p = prev.contrast;
    const int64_t floor_e = a->edge_floor_e;
    double t = thresholds[a->stage];

    if (c > a->peak.contrast) {
        a->peak = cur;
        a->best_pos = a->last_clamped;
    }
    const int64_t k = a->peak.contrast;

    // -2 no edges, -1 the edges fell a little with the contrast (a real
    // fall, not a flicker), 1 the edges rose with the contrast.
    int e = 0;
    const double edge_limit = double(prev.edge_a) * 10.0 * t;
    if (prev.edge_a <= 0 || cur.edge_a <= 0) {
        e = -2;
    } else if (c > p) {
        e = double(cur.edge_a) - double(prev.edge_a) >= edge_limit ? 1 : 0;
    } else if (c < p) {
        const double fall = double(prev.edge_a) - double(cur.edge_a);
        e = (fall <= 0 || fall > edge_limit) ? 0 : -1;
    }

    const double r = change_ratio(c, p);
    if ((c < p && r >= t) || e == -1) {
        if (p >= floor_e) {
            ++a->stage;
            a->step_count = 0;
            a->dir = -a->dir;
        }
        if (a->stage < stages) {
            t = thresholds[0];
        } else if (double(k - p) <= double(thresholds[0]) * double(k) && a->timeout > 4) {
            lock_on(a, a->previous);
            a->stage = stages - 1;
            a->goto_best = 0;
        } else {
            clear_counters(a);
            a->stage = std::max(0, a->stage - 2);
        }
    } else {
        if (r < t)
            ++a->step_count;
        else
            a->step_count = 0;
        t = thresholds[0];
    }

    const int edge_stage = std::min(2, stages - 1);
    if (prev.edge_a > 0 && cur.edge_a > 0) {
        a->goto_best = 0;
        a->stage = std::max(a->stage, edge_stage);
    } else if (cur.edge_c <= 16) {
        if (a->stage > 1)
            --a->stage;
    } else if (r >= t) {
        a->stage = std::max(a->stage, edge_stage);
    }
    a->stage = std::min(a->stage, stages - 1);

    if (a->dir == g.guard_dir) {
        if (c < floor_e && ++g.guard_count > kGuardSamples) {
            a->dir = -a->dir;
            a->stage = 0;
            g.guard_count = 0;
        }
    } else {
        g.guard_count = 0;
    }
    g.guard_dir = a->dir;

    if (change_ratio(cur.bright_a, prev.bright_a) > 0.03 || change_ratio(cur.bright_b, prev.bright_b) > 0.03) {
        a->goto_best = 0;
        if (a->hold <= 0)
            state_reset_locked(a);
    }
}

// One climbing step on a new sample: the direction to move, or 0 when no
// new sample is due.
int search_update(AfsSearch *a, int stages, const float *thresholds) {
    const int64_t due = a->type == 1 ? kDueGradientMs : kDueEdgesMs;
    if (is_empty(a->current) || a->current.t_ms - a->last_t_ms < due)
        return 0;
    if (is_empty(a->previous))
        a->previous = a->current;
    if (a->type == 1)
        decide_gradient(a, stages, thresholds);
    else
        decide_edges(a, stages, thresholds);
    a->previous = a->current;
    a->last_t_ms = a->current.t_ms;

    // No peak found in time: settle on the highest contrast seen.
    if (++a->timeout >= g.timeout_t) {
        a->stage = std::max(0, a->stage - 1);
        lock_on(a, a->peak);
        a->goto_best = 1;
    }
    return a->dir;
}

// The scene against the reference: 0 unchanged, 1 changing, 2 changed for
// good (kSceneSamples samples beyond the limit in one direction).
int compare_scene(AfsSearch *a, double allowed, bool whole) {
    const int64_t c = a->current.contrast, ref = a->reference.contrast;
    if (change_ratio(c, ref) <= allowed) {
        if (whole)
            a->reference = a->current;
        else if (c > ref)
            a->reference.contrast = a->current.contrast;
        a->scene_state = 0;
        a->scene_count = 0;
        return 0;
    }
    const int d = c > ref ? 1 : -1;
    if (d != a->scene_state) {
        a->scene_state = d;
        a->scene_count = 1;
        return 1;
    }
    if (++a->scene_count >= kSceneSamples) {
        a->scene_state = 0;
        a->scene_count = 0;
        return 2;
    }
    return 1;
}

void lock_monitor(AfsSearch *a, int stages, const float *thresholds) {
    a->timeout = 0;
    const AfsSample &cur = a->current;
    if (is_empty(cur) || cur.t_ms - a->last_t_ms < kDueGradientMs)
        return;
    const double x = double(kSceneScale[a->sensitivity]) * double(thresholds[stages]);
    const int pos = a->ring_pos;
    a->ring_pos = (pos + 1) % AFS_RING;
    int result;
    if (a->type == 1) {
        a->ring[0][pos] = cur.contrast;
        int64_t sum = 0;
        for (int i = 0; i < AFS_RING; ++i)
            sum += a->ring[0][i];
        if (sum / AFS_RING < a->unit_u)
            result = 3;
        else
            result = compare_scene(a, int64_t(a->best.contrast) < 2 * int64_t(a->unit_u) ? x / 4 : x, false);
    } else {
        const int32_t values[5] = {cur.contrast, cur.edge_a, cur.edge_b, cur.edge_c, cur.edge_d};
        int64_t sum[5] = {0, 0, 0, 0, 0};
        for (int r = 0; r < 5; ++r) {
            a->ring[r][pos] = values[r];
            for (int i = 0; i < AFS_RING; ++i)
                sum[r] += a->ring[r][i];
        }
        if (sum[1] <= 31 && sum[0] / AFS_RING <= a->edge_floor_e && sum[3] < 544)
            result = a->goto_best ? 4 : 3;
        else
            result = compare_scene(a, x, true);
    }

    if (a->hold > 0) {
        // A preset move: the lens is being moved for us, so the scene it
        // shows afterwards becomes the one the lock is kept against.
        a->previous = cur;
        a->best = cur;
        a->reference = cur;
        a->bright_count = 0;
        --a->hold;
        a->last_t_ms = cur.t_ms;
        return;
    }
    if (result == 2 || result == 3) {
        restart_climb(a);
    } else if (change_ratio(cur.bright_a, a->best.bright_a) > 0.02 ||
               change_ratio(cur.bright_b, a->best.bright_b) > 0.02) {
        if (++a->bright_count > kBrightSamples)
            restart_climb(a);
    } else {
        a->bright_count = 0;
    }
    a->previous = cur;
    a->last_t_ms = cur.t_ms;
}

int step_size(const AfsSearch *a, int stages, const int *steps) {
    if (a->stage > 0)
        return steps[a->stage];
    const int n = a->step_count;
    if (a->type == 1) {
        // 4, 4, 8, 8, 16, 16 with the motor tables, then twice the coarsest.
        const int i = 4 - n / 2 - 2;
        return i >= 0 ? steps[std::min(i, stages)] : 2 * steps[0];
    }
    return n < 4 ? steps[0] : 2 * steps[0];
}

} // namespace

void afs_feed(AfsSearch *afs, const AfStats *stats) {
    static std::atomic<bool> said_null{false}, said_type{false};
    if (!afs || !stats) {
        complain_once(said_null, "no search or no statistics to feed");
        return;
    }
    if (stats->type != 1 && stats->type != 2) {
        complain_once(said_type, "statistics of an unknown type are ignored");
        return;
    }
    AfsSample s{};
    s.type = stats->type;
    s.contrast = stats->focus_value > uint32_t(std::numeric_limits<int32_t>::max())
                     ? std::numeric_limits<int32_t>::max()
                     : int32_t(stats->focus_value);
    s.bright_a = stats->luma_sum_even;
    s.bright_b = stats->luma_sum_odd;
    s.mean_luma = stats->mean_luma;
    s.edge_a = to_int32(stats->high_edge_weight);
    s.edge_b = to_int32(stats->percentile_ratio);
    s.edge_c = to_int32(stats->percentile_level);
    s.edge_d = to_int32(stats->wide_bins);
    // 0 marks an empty sample; a board clock at 0 still makes a real one.
    s.t_ms = std::max<int64_t>(1, board_clock_ms());
    std::lock_guard<std::mutex> lk(g_afs_mu);
    afs->type = s.type;
    afs->current = s;
}

void afs_init(AfsSearch *afs) {
    if (!afs)
        return;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    const int type = afs->type;
    *afs = AfsSearch{};
    afs->type = type;
    afs->preferred_dir = 1;
    afs->dir = 1;
    sensitivity_values(afs, 1);
}

void afs_set_sensitivity(AfsSearch *afs, int s) {
    if (!afs || s < 0 || s > 3)
        return;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    sensitivity_values(afs, s);
}

int afs_get_sensitivity(const AfsSearch *afs) {
    if (!afs)
        return -1;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    return afs->sensitivity;
}

void afs_reset_state(AfsSearch *afs) {
    if (!afs)
        return;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    afs->locked = 0;
    afs->disabled = 1;
    afs->dir = afs->preferred_dir;
    afs->step_count = 0;
    afs->timeout = 0;
    afs->bright_count = 0;
    afs->hold = 0;
    afs->goto_best = 0;
    afs->best = AfsSample{};
    afs->peak = AfsSample{};
}

void afs_restart(AfsSearch *afs) {
    if (!afs)
        return;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    if (afs->hold <= 0)
        state_reset_locked(afs);
}

void af_state_reset(AfsSearch *afs) {
    if (!afs)
        return;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    state_reset_locked(afs);
}

void afs_hold(AfsSearch *afs, int n) {
    if (!afs)
        return;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    if (n > 0) {
        afs->hold = 32 * std::min(n, std::numeric_limits<int>::max() / 32);
        afs->locked = 1;
        clear_counters(afs);
    } else {
        afs->hold = 0;
    }
    afs->goto_best = 0;
}

int afs_is_locked(const AfsSearch *afs) {
    if (!afs)
        return 0;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    return afs->locked;
}

int afs_quality(const AfsSearch *afs) {
    if (!afs)
        return -1;
    int32_t contrast;
    int quality;
    {
        std::lock_guard<std::mutex> lk(g_afs_mu);
        contrast = afs->best.contrast;
        if (afs->type == 1) {
            const int64_t units = int64_t(contrast) / std::max(1, g.unit_u);
            quality = units < 2 ? 0 : units < 8 ? 1 : units < 32 ? 2 : units < 128 ? 3 : 4;
        } else {
            quality = contrast < 1000 ? 0 : contrast < 2000 ? 1 : contrast < 4000 ? 2 : contrast < 8000 ? 3 : 4;
        }
    }
    static const char *const names[5] = {"BAD", "NORMAL", "GOOD", "BETTER", "BEST"};
    printf("AFS_LOCKED(gradient=%d), quality: %s\n", int(contrast), names[quality]);
    return quality;
}

void afs_set_hint(AfsSearch *afs, int hint, int far_pos, int near_pos) {
    if (!afs)
        return;
    std::lock_guard<std::mutex> lk(g_afs_mu);
    if (hint >= std::min(far_pos, near_pos) && hint <= std::max(far_pos, near_pos)) {
        afs->hint_pos = hint;
        if (afs->hint_state == 0)
            afs->hint_state = 1;
    } else {
        afs->preferred_dir = near_pos < far_pos ? 1 : -1;
        afs->hint_state = 0;
    }
}

int afs_next_position(AfsSearch *afs, int stages, const float *thresholds, const int *steps, int position,
                      int lower, int upper) {
    static std::atomic<bool> said_null{false}, said_table{false};
    if (lower > upper)
        std::swap(lower, upper);
    const int clamped = std::clamp(position, lower, upper);
    if (!afs) {
        complain_once(said_null, "no search to step");
        return clamped;
    }
    if (!thresholds || !steps || stages < 1) {
        complain_once(said_table, "no stage tables: the focus stays");
        return clamped;
    }

    std::lock_guard<std::mutex> lk(g_afs_mu);
    g.timeout_t = int(std::max<int64_t>(96, (int64_t(upper) - int64_t(lower)) / 8 + 64));
    afs->last_clamped = clamped;
    afs->unit_u = g.unit_u;
    afs->edge_floor_e = g.edge_floor_e;
    afs->stage = std::clamp(afs->stage, 0, stages - 1);
    if (afs->sensitivity < 0 || afs->sensitivity > 3)
        afs->sensitivity = 1;

    if (afs->disabled || afs->current.mean_luma < 12 || afs->current.mean_luma > 250)
        return clamped;

    int64_t target = clamped;
    if (afs->locked) {
        lock_monitor(afs, stages, thresholds);
        afs->hint_state = 0;
    } else {
        const int dir = search_update(afs, stages, thresholds);
        target = int64_t(clamped) + int64_t(dir) * step_size(afs, stages, steps);
        if (target > upper || target < lower) {
            target = target > upper ? upper : lower;
            afs->dir = -afs->dir;
            afs->stage = 0;
            afs->step_count = 0;
        }
        if (afs->hint_state == 1) {
            // A distance reading says where the peak is: halve the way there
            // and let the climb find the rest.
            afs->hint_state = 2;
            afs->dir = afs->hint_pos > clamped ? 1 : -1;
            target = int64_t(clamped) + (int64_t(afs->hint_pos) - clamped) / 2;
        }
    }
    if (afs->jump) {
        afs->jump = 0;
        target = int64_t(clamped) + int64_t(afs->dir) * steps[afs->stage];
        if (afs->type != 1 && afs->goto_best)
            target = afs->best_pos;
    }
    // The step back after a lock may point past an end of the window.
    return int(std::clamp<int64_t>(target, lower, upper));
}
