// Speeds of the JSON API and NDI PTZ metadata (numbers in [-1, 1], the sign
// giving the direction) as the small integer steps of VISCA and of the
// device's own operations. Pure functions, apart from the remembered
// maximum steps of the pan and tilt step functions.
#pragma once

#include <cmath>
#include <cstdint>

// The linear map of value from [srcMin, srcMax] onto [dstMin, dstMax],
// clamped into the target range (when dstMax < dstMin the upper bound wins);
// a source range narrower than 1e-6 gives dstMin. The VISCA executors map
// their values with it too.
inline double visca_map_range_clamped(double srcMin, double srcMax, double dstMin, double dstMax, double value) {
    if (std::fabs(srcMax - srcMin) < 1e-6) return dstMin;
    double v = dstMin + (dstMax - dstMin) / (srcMax - srcMin) * (value - srcMin);
    if (v < dstMin) v = dstMin;
    if (v > dstMax) v = dstMax;
    return v;
}

// 1 at |x| = 0 up to max at |x| >= 1. A max of 0 takes the last positive
// maximum either function was given (0 while there was none); a negative
// max is used as it is and not remembered. Pan and tilt remember apart.
int32_t visca_speed_to_pan_step(int32_t max, float x);
int32_t visca_speed_to_tilt_step(int32_t max, float x);
// 1 at |x| = 0 up to max at |x| >= 1, nothing remembered.
int32_t visca_speed_scale(int32_t max, float x);
// 1 to 10.
int32_t visca_speed_to_step10(float x);
// A step of 1 to 10 as 0 (below 10) or 1.
int32_t visca_step10_to_unit(float step);
// |x| in bands: (0, 0.1] 1, ..., (0.4, 0.5] 5, (0.5, 0.8] 6, else 7 (zero
// and not-a-number included).
int32_t visca_speed_bucket(float x);
// |x| in bands of 0.1 from (0, 0.1] 1 to (0.8, 0.9] 9, else 10.
int32_t visca_speed_bucket10(float x);
// The move direction of a pan and a tilt speed by their signs: 0 neither
// (or either outside [-1, 1]); tilt alone 1 positive, 2 negative; pan alone
// 3 positive, 4 negative; both 5 (+ +), 6 (- +), 7 (+ -), 8 (- -).
int32_t pan_tilt_direction_code(float pan, float tilt);
// 1 for -1 <= x < 0, 2 for 0 < x <= 1, else 0.
int32_t speed_sign_code(float x);
