// The fitted zoom lens' parameters and the lookups along its tracking
// table.
#include "lens_optical.h"

#include "log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kStartFocusScale = -2;
constexpr int kStartZoomScale = 4;
constexpr int kStartMinDistanceRatio = 150;
constexpr int kFocusWidening = 192; // steps added at each end of the focus range
constexpr int kHysteresis = 4;      // table units

// Written when a motor manager fits its lens, read by every lookup on the
// lens, PTZ and MCU workers: atomics, so a reader never sees a torn value.
std::atomic<int> g_focus_scale{kStartFocusScale};
std::atomic<int> g_zoom_scale{kStartZoomScale};
std::atomic<int> g_min_distance_ratio{kStartMinDistanceRatio};

bool has_table(const LensParams *lens) {
    return lens && lens->table && lens->max_ratio >= 100 && lens->rows > 0 &&
           lens->cols > 1 + lens->zoom_groups && lens->distances && lens->reference;
}

const int32_t *row_at(const LensParams *lens, int i) { return lens->table + static_cast<long>(i) * lens->cols; }
int ratio_at(const LensParams *lens, int i) { return row_at(lens, i)[0]; }
int focus_columns(const LensParams *lens) { return lens->cols - 1 - lens->zoom_groups; }
const int32_t *focus_of(const LensParams *lens, int i) { return row_at(lens, i) + 1 + lens->zoom_groups; }

// The first row whose ratio is at or above `ratio` (rows when none).
int upper_row(const LensParams *lens, int ratio) {
    int lo = 0, hi = lens->rows;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (ratio_at(lens, mid) < ratio)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The last row whose ratio is at or below `ratio` (-1 when none).
int lower_row(const LensParams *lens, int ratio) {
    const int up = upper_row(lens, ratio);
    if (up < lens->rows && ratio_at(lens, up) == ratio)
        return up;
    return up - 1;
}

// The row a window or position at `ratio` is read from: the row of that
// ratio or the upper one of the pair around it; -1 outside 100..maximum.
int row_for(const LensParams *lens, int ratio) {
    if (!has_table(lens) || ratio < 100 || ratio > lens->max_ratio)
        return -1;
    const int i = upper_row(lens, ratio);
    return i < lens->rows ? i : -1;
}

// The bias at `ratio`, interpolated between the entries of its whole
// ratios.
int bias_at(const LensParams *lens, int ratio) {
    const int k = std::clamp(ratio / 100, 0, LENS_BIAS_COUNT - 1);
    const int next = std::min(k + 1, LENS_BIAS_COUNT - 1);
    const long step = static_cast<long>(lens->bias[next]) - lens->bias[k];
    return static_cast<int>(lens->bias[k] + step * (ratio % 100) / 100);
}

// The index of a row's last valid focus column (-1 for a row without
// any).
int last_valid(const LensParams *lens, const int32_t *focus) {
    int j = focus_columns(lens) - 1;
    while (j >= 0 && focus[j] == LENS_CELL_NONE)
        --j;
    return j;
}

// One column past the last valid one (index n), along the reference curve:
// the row's last step scaled by the reference curve's next step over its
// last one (twice the last step where the reference curve is flat).
long extrapolated(const LensParams *lens, const int32_t *focus, int n) {
    if (n < 1)
        return focus[0];
    const long last = focus[n], prev = focus[n - 1];
    const int32_t *ref = lens->reference;
    const long den = static_cast<long>(ref[n]) - ref[n - 1];
    if (den == 0)
        return last + 2 * (last - prev);
    return last + (last - prev) * (static_cast<long>(ref[n + 1]) - ref[n]) / den;
}

// Linear interpolation of y at x between (x0, y0) and (x1, y1).
long lerp(long x, long x0, long x1, long y0, long y1) {
    if (x1 == x0)
        return y0;
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

int to_steps(const LensSpan &s, int end, int scale) {
    const int v = end == 0 ? s.a : s.b;
    return s.unit == LENS_UNIT_STEPS ? v : v * scale;
}

int coord_steps(const LensCoord &c, int scale) { return c.unit == LENS_UNIT_STEPS ? c.value : c.value * scale; }

void set_range(const LensSpan &s, int scale, int32_t *upper, int32_t *lower) {
    const int a = to_steps(s, 0, scale), b = to_steps(s, 1, scale);
    *upper = std::max(a, b);
    *lower = std::min(a, b);
}

} // namespace

int lens_focus_scale() { return g_focus_scale.load(); }
int lens_zoom_scale() { return g_zoom_scale.load(); }
int lens_min_distance_ratio() { return g_min_distance_ratio.load(); }

int optical_parameters(LensParams *lens, const char *model, const int32_t *bias) {
    if (!lens) {
        LOGE("no lens to fill in\n");
        return LENS_NO_ANSWER;
    }
    // A lens fitted after another one starts from the start scales, not
    // from what the first lens changed them to.
    g_focus_scale = kStartFocusScale;
    g_zoom_scale = kStartZoomScale;
    g_min_distance_ratio = kStartMinDistanceRatio;

    *lens = LensParams{};
    if (bias)
        std::memcpy(lens->bias, bias, sizeof lens->bias);
    lens->zoom_step = 4;
    LOGD("%s\n", model ? model : "(no lens model)");

    const LensTableData *d = lens_table_find(model);
    if (!d)
        return LENS_NO_ANSWER;

    lens->max_ratio = d->max_ratio;
    lens->zoom_groups = d->zoom_groups;
    lens->rows = d->rows;
    lens->cols = d->cols;
    lens->table = d->cells;
    lens->iris_count = std::min<int32_t>(d->iris_count, LENS_IRIS_COUNT);
    std::copy(d->iris, d->iris + lens->iris_count, lens->iris);
    lens->distances = d->distances;
    lens->distance_count = d->distance_count;
    lens->reference = d->reference;
    lens->focus_sign = d->focus_sign;
    lens->near_margin = d->near_margin;
    lens->far_margin = d->far_margin;

    // Ranges and homes given in table units are turned into steps with the
    // start scales; the lens' own scales apply from here on.
    set_range(d->zoom1, kStartZoomScale, &lens->zoom1_upper, &lens->zoom1_lower);
    set_range(d->zoom2, kStartZoomScale, &lens->zoom2_upper, &lens->zoom2_lower);
    set_range(d->focus, kStartFocusScale, &lens->focus_upper, &lens->focus_lower);
    lens->focus_upper += kFocusWidening;
    lens->focus_lower -= kFocusWidening;
    lens->home_zoom1 = coord_steps(d->home_zoom1, kStartZoomScale);
    lens->home_zoom2 = coord_steps(d->home_zoom2, kStartZoomScale);
    lens->home_focus = coord_steps(d->home_focus, kStartFocusScale);

    g_focus_scale = d->focus_scale;
    g_zoom_scale = d->zoom_scale;
    g_min_distance_ratio = d->min_distance_ratio;
    return 0;
}

int lens_ratio_of(const LensParams *lens, const LensZoom *positions) {
    if (!has_table(lens) || !positions)
        return LENS_NO_ANSWER;
    const int z = positions->zoom1 / lens_zoom_scale();
    for (int i = 0; i + 1 < lens->rows; ++i) {
        const int a = row_at(lens, i)[1], b = row_at(lens, i + 1)[1];
        if (z == a)
            return ratio_at(lens, i);
        if ((a < z && z < b) || (b < z && z < a))
            return ratio_at(lens, i + 1);
    }
    if (z == row_at(lens, lens->rows - 1)[1])
        return ratio_at(lens, lens->rows - 1);
    return LENS_NO_ANSWER;
}

int lens_zoom_window(const LensParams *lens, int ratio, LensZoom *positions, int *far_pos, int *near_pos) {
    const int i = row_for(lens, ratio);
    if (i < 0)
        return LENS_NO_ANSWER;
    const int zs = lens_zoom_scale(), fs = lens_focus_scale();
    const int32_t *row = row_at(lens, i);
    if (positions) {
        positions->zoom1 = row[1] * zs;
        positions->zoom2 = (lens->zoom_groups == 2 ? row[2] : LENS_CELL_NONE) * zs;
    }
    const int32_t *focus = focus_of(lens, i);
    int n = focus_columns(lens) - 1;
    while (n > 1 && focus[n] == LENS_CELL_NONE)
        --n;
    int far = focus[0] * fs, near = focus[n] * fs;
    const int far_by = std::abs(lens->far_margin * fs), near_by = std::abs(lens->near_margin * fs);
    if (near >= far) {
        far -= far_by;
        near += near_by;
    } else {
        far += far_by;
        near -= near_by;
    }
    if (far_pos)
        *far_pos = far;
    if (near_pos)
        *near_pos = near;
    return ratio_at(lens, i);
}

int lens_focus_for(const LensParams *lens, int ratio, int distance) {
    const int i = row_for(lens, ratio);
    if (i < 0)
        return LENS_NO_ANSWER;
    const int32_t *focus = focus_of(lens, i);
    const int32_t *dist = lens->distances;
    const int n = last_valid(lens, focus);
    if (n < 0)
        return LENS_NO_ANSWER;
    long value = focus[n];
    if (distance >= dist[0]) {
        value = focus[0];
    } else {
        bool found = false;
        for (int j = 0; j < n && !found; ++j) {
            if (distance >= dist[j + 1]) {
                value = lerp(distance, dist[j], dist[j + 1], focus[j], focus[j + 1]);
                found = true;
            }
        }
        if (!found) {
            // Closer than the last valid column: toward one further column
            // for the next distance, and no further.
            const long ext = extrapolated(lens, focus, n);
            value = distance > dist[n + 1] ? lerp(distance, dist[n], dist[n + 1], focus[n], ext) : ext;
        }
    }
    return static_cast<int>(lens_focus_scale() * (bias_at(lens, ratio_at(lens, i)) + value));
}

int lens_distance_of(const LensParams *lens, int ratio, int focus_pos, int *distance) {
    if (!has_table(lens) || !distance)
        return LENS_NO_ANSWER;
    if (ratio < lens_min_distance_ratio())
        return ratio;
    const int i = row_for(lens, ratio);
    if (i < 0)
        return LENS_NO_ANSWER;
    const int32_t *focus = focus_of(lens, i);
    const int32_t *dist = lens->distances;
    const int n = last_valid(lens, focus);
    if (n < 0)
        return LENS_NO_ANSWER;
    const long u = focus_pos / lens_focus_scale() - bias_at(lens, ratio_at(lens, i));
    // Progress toward closer distances: grows along the row either way.
    const long s = -lens->focus_sign;
    auto closer = [s](long a, long b) { return s * a > s * b; };

    if (closer(focus[0], u)) {
        *distance = dist[0];
        return ratio;
    }
    // The pair of columns around u: two valid ones, or the last valid one
    // and one further column extrapolated for the next distance.
    for (int j = 0; j <= n; ++j) {
        const long c0 = focus[j];
        const long c1 = j < n ? focus[j + 1] : extrapolated(lens, focus, n);
        if (j == n || !closer(u, c1)) {
            const int d0 = dist[j], d1 = dist[j + 1];
            if (*distance <= d0 && *distance >= d1 && std::labs(c1 - c0) < kHysteresis)
                return ratio; // a nearly flat stretch: keep the distance
            long d;
            if (u == c0)
                d = d0;
            else if (u == c1 || c1 == c0)
                d = d1;
            else
                d = lerp(u, c0, c1, d0, d1);
            // Beyond the extrapolated column: never closer than its
            // distance (the closing 1 past a full row).
            *distance = static_cast<int>(std::max<long>(d, d1));
            return ratio;
        }
    }
    return ratio;
}

int lens_next_ratio(const LensParams *lens, int mode, int current, int target) {
    if (!has_table(lens) || mode < -1 || mode > 1)
        return LENS_NO_ANSWER;
    const int max = lens->max_ratio;
    target = std::clamp(target, 100, max);
    if (mode == 0) {
        if (current == target)
            return current;
        mode = current < target ? 1 : -1;
    } else {
        target = mode == 1 ? max : 100;
    }
    if (mode == 1 && current >= max)
        return max;
    if (mode == -1 && current <= 100)
        return 100;
    // Never past the target's row: the row of that ratio, or the lower
    // row of the pair around it.
    const int target_row = lower_row(lens, target);
    int idx;
    if (mode == 1) {
        const int up = upper_row(lens, current);
        idx = std::min(up + lens->zoom_step, target_row);
    } else {
        idx = std::max(lower_row(lens, current) - lens->zoom_step, target_row);
    }
    if (idx <= 0)
        return 100;
    if (idx >= lens->rows)
        return max;
    // A last row above the maximum only bounds the rows below it.
    return std::min(ratio_at(lens, idx), max);
}

int lens_ratio_at_or_above(const LensParams *lens, int ratio) {
    if (!has_table(lens))
        return LENS_NO_ANSWER;
    if (ratio >= lens->max_ratio)
        return lens->max_ratio;
    if (ratio <= 100)
        return 100;
    const int i = upper_row(lens, ratio);
    return ratio_at(lens, i < lens->rows ? i : lens->rows - 1);
}

int lens_iris_value(const LensParams *lens, int id) {
    if (!lens)
        return LENS_NO_ANSWER;
    return lens->iris[(id >= 1 && id <= 12) ? id : 0];
}

void lens_set_zoom_step(LensParams *lens, int n) {
    if (lens && n >= 1 && n <= 10)
        lens->zoom_step = n;
}

int lens_table_focus(const LensParams *lens, int focus_pos, int ratio) {
    if (!has_table(lens) || ratio < 100 || ratio > lens->max_ratio)
        return LENS_NO_ANSWER;
    return focus_pos / lens_focus_scale() - bias_at(lens, ratio);
}

int lens_bias_of(int focus_pos, int table_focus) { return focus_pos / lens_focus_scale() - table_focus; }

void lens_bias_clear(LensParams *lens) {
    if (lens)
        std::fill(lens->bias, lens->bias + LENS_BIAS_COUNT, 0);
}

namespace {

void print_bias_line(const int32_t *bias, const int32_t *quality, int n) {
    for (int k = 1; k <= n; ++k) {
        if (quality && quality[k] > 2)
            std::printf("\33[0m\33[1;32m%d, \33[0m", bias[k]);
        else
            std::printf("\33[0m\33[1;31m%d, \33[0m", bias[k]);
    }
    std::printf("\n");
}

} // namespace

int lens_bias_smooth(LensParams *lens, int32_t *bias, const int32_t *quality) {
    if (!lens || !bias)
        return -1;
    const int n = std::clamp(lens->max_ratio / 100, 0, LENS_BIAS_COUNT - 1);
    const char *dashes = "------------------------------------------------------";
    std::printf("%s\n", dashes);
    print_bias_line(bias, quality, n);
    int32_t before[LENS_BIAS_COUNT];
    std::copy(bias, bias + LENS_BIAS_COUNT, before);
    for (int k = 1; k <= n; ++k) {
        long sum = 0;
        int count = 0;
        for (int m = std::max(1, k - 1); m <= std::min(n, k + 1); ++m) {
            sum += before[m];
            ++count;
        }
        bias[k] = static_cast<int32_t>(std::lround(static_cast<double>(sum) / count));
    }
    bias[0] = 0;
    print_bias_line(bias, quality, n);
    std::printf("%s\n", dashes);
    std::fflush(stdout);
    std::copy(bias, bias + LENS_BIAS_COUNT, lens->bias);
    return LENS_BIAS_COUNT;
}
