#include "visca_speed.h"

#include <atomic>
#include <cmath>

namespace {

// The last positive maxima. Several VISCA clients may overwrite each other's
// value, which only changes the maximum a later call with 0 falls back on.
std::atomic<int32_t> g_pan_max{0};
std::atomic<int32_t> g_tilt_max{0};

// map(|x|; a, b -> c, d) truncated toward zero. A speed that is not a number
// gives the bottom of the range rather than an undefined conversion.
int32_t mapped_step(float x, double a, double b, double c, double d) {
    double y = visca_map_range_clamped(a, b, c, d, std::fabs(static_cast<double>(x)));
    if (std::isnan(y))
        y = c;
    return static_cast<int32_t>(y);
}

int32_t remembered_step(std::atomic<int32_t> &remembered, int32_t max, float x) {
    if (max == 0)
        max = remembered.load(std::memory_order_relaxed);
    if (max > 0)
        remembered.store(max, std::memory_order_relaxed);
    return mapped_step(x, 0.0, 1.0, 1.0, max);
}

} // namespace

int32_t visca_speed_to_pan_step(int32_t max, float x) { return remembered_step(g_pan_max, max, x); }

int32_t visca_speed_to_tilt_step(int32_t max, float x) { return remembered_step(g_tilt_max, max, x); }

int32_t visca_speed_scale(int32_t max, float x) { return mapped_step(x, 0.0, 1.0, 1.0, max); }

int32_t visca_speed_to_step10(float x) { return mapped_step(x, 0.0, 1.0, 1.0, 10.0); }

int32_t visca_step10_to_unit(float step) { return mapped_step(step, 1.0, 10.0, 0.0, 1.0); }

// The band edges are double constants compared with the widened magnitude,
// except 0.5, which is compared in single precision: a single-precision 0.1
// lies just above the double 0.1 and so falls in the second band. The bands
// up to 0.5 are the same for both scales: 1..5, or 0 when none takes it
// (above 0.5, zero, not a number).
namespace {
int32_t band_to_half(float v, double w) {
    if (v > 0 && w <= 0.1)
        return 1;
    if (w > 0.1 && w <= 0.2)
        return 2;
    if (w > 0.2 && w <= 0.3)
        return 3;
    if (w > 0.3 && w <= 0.4)
        return 4;
    if (w > 0.4 && v <= 0.5f)
        return 5;
    return 0;
}
} // namespace

int32_t visca_speed_bucket(float x) {
    const float v = std::fabs(x);
    const double w = v;
    if (const int32_t b = band_to_half(v, w))
        return b;
    if (v > 0.5f && w <= 0.8)
        return 6;
    return 7;
}

int32_t visca_speed_bucket10(float x) {
    const float v = std::fabs(x);
    const double w = v;
    if (const int32_t b = band_to_half(v, w))
        return b;
    if (v > 0.5f && w <= 0.6)
        return 6;
    if (w > 0.6 && w <= 0.7)
        return 7;
    if (w > 0.7 && w <= 0.8)
        return 8;
    if (w > 0.8 && w <= 0.9)
        return 9;
    return 10;
}

int32_t pan_tilt_direction_code(float pan, float tilt) {
    if (!(pan >= -1.0f && pan <= 1.0f) || !(tilt >= -1.0f && tilt <= 1.0f))
        return 0;
    static const int32_t codes[3][3] = {
        // tilt < 0, tilt = 0, tilt > 0
        {8, 4, 6}, // pan < 0
        {2, 0, 1}, // pan = 0
        {7, 3, 5}, // pan > 0
    };
    const int p = pan < 0 ? 0 : (pan > 0 ? 2 : 1);
    const int t = tilt < 0 ? 0 : (tilt > 0 ? 2 : 1);
    return codes[p][t];
}

int32_t speed_sign_code(float x) {
    if (x >= -1.0f && x < 0)
        return 1;
    if (x > 0 && x <= 1.0f)
        return 2;
    return 0;
}
