// The speed scalings on their edges: single-precision inputs against the
// double-precision band edges, clamping, magnitudes, the remembered maxima.
#include "visca_speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ViscaSpeed, RememberedMaximumSteps) {
    // Pan and tilt remember apart; the order of these calls matters.
    EXPECT_EQ(visca_speed_to_pan_step(0, 0.5f), 0); // nothing seen yet
    EXPECT_EQ(visca_speed_to_tilt_step(0, 1.0f), 0);
    EXPECT_EQ(visca_speed_to_pan_step(24, 0.0f), 1);
    EXPECT_EQ(visca_speed_to_pan_step(0, 0.5f), 12); // trunc(1 + 23 x 0.5)
    EXPECT_EQ(visca_speed_to_tilt_step(0, 1.0f), 0); // tilt still has none
    EXPECT_EQ(visca_speed_to_tilt_step(18, 1.0f), 18);
    EXPECT_EQ(visca_speed_to_tilt_step(0, -1.0f), 18);
    // A negative maximum is used but not remembered.
    EXPECT_EQ(visca_speed_to_pan_step(-5, 0.5f), -5);
    EXPECT_EQ(visca_speed_to_pan_step(0, 1.0f), 24);
    // A later positive maximum replaces the remembered one.
    EXPECT_EQ(visca_speed_to_pan_step(10, 0.0f), 1);
    EXPECT_EQ(visca_speed_to_pan_step(0, 1.0f), 10);
}

TEST(ViscaSpeed, Scales) {
    struct Case {
        int max;
        float x;
        int scale, pan;
    } cases[] = {
        {24, 1.7f, 24, 24},   // clamped
        {24, -0.5f, 12, 12},  // magnitude only
        {24, 0.0f, 1, 1},
        {1, 0.9f, 1, 1},
        {24, kNaN, 1, 1},     // not a number: the bottom step
        {24, std::numeric_limits<float>::infinity(), 24, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.x));
        EXPECT_EQ(visca_speed_scale(c.max, c.x), c.scale);
        EXPECT_EQ(visca_speed_to_pan_step(c.max, c.x), c.pan);
    }
    EXPECT_EQ(visca_speed_scale(0, 0.7f), 0);
}

TEST(ViscaSpeed, StepsOfTen) {
    struct Case {
        float x;
        int step10;
    } cases[] = {{0.0f, 1}, {1.0f, 10}, {0.55f, 5}, {-1.0f, 10}, {3.0f, 10}, {kNaN, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(visca_speed_to_step10(c.x), c.step10) << c.x;
    for (float step : {0.0f, 1.0f, 5.0f, 9.0f, 9.99f})
        EXPECT_EQ(visca_step10_to_unit(step), 0) << step;
    for (float step : {10.0f, 11.0f, -10.0f, 100.0f})
        EXPECT_EQ(visca_step10_to_unit(step), 1) << step;
}

TEST(ViscaSpeed, Buckets) {
    struct Case {
        float x;
        int bucket, bucket10;
    } cases[] = {
        // A single-precision edge lies above the double one: next band up.
        {0.1f, 2, 2},   {0.2f, 3, 3},   {0.3f, 4, 4}, {0.4f, 5, 5},
        {0.5f, 5, 5},   // 0.5 is compared in single precision
        {0.8f, 7, 9},   {0.05f, 1, 1},  {0.45f, 5, 5}, {0.55f, 6, 6},
        {0.65f, 6, 7},  {0.75f, 6, 8},  {0.85f, 7, 9}, {0.95f, 7, 10},
        {-0.15f, 2, 2}, {0.0f, 7, 10},  {1.5f, 7, 10}, {kNaN, 7, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(visca_speed_bucket(c.x), c.bucket);
        EXPECT_EQ(visca_speed_bucket10(c.x), c.bucket10);
    }
}

TEST(ViscaSpeed, DirectionAndSignCodes) {
    struct Case {
        float pan, tilt;
        int code;
    } cases[] = {
        {-0.5f, -0.5f, 8}, {-0.5f, 0.0f, 4}, {-1.0f, 1.0f, 6}, {0.0f, -0.2f, 2}, {0.0f, 0.0f, 0},
        {-0.0f, 0.3f, 1},  {0.4f, -1.0f, 7}, {1.0f, 0.0f, 3},  {0.2f, 0.2f, 5},  {1.5f, 0.0f, 0},
        {0.5f, -1.01f, 0}, {kNaN, 0.5f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pan_tilt_direction_code(c.pan, c.tilt), c.code) << c.pan << " " << c.tilt;
    struct Sign {
        float x;
        int code;
    } signs[] = {{-1.0f, 1}, {-0.01f, 1}, {0.0f, 0}, {-0.0f, 0}, {0.01f, 2}, {1.0f, 2}, {1.01f, 0}, {-2.0f, 0}};
    for (const Sign &s : signs)
        EXPECT_EQ(speed_sign_code(s.x), s.code) << s.x;
}

} // namespace
