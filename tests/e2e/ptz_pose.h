// PTZ camera models for the end-to-end tests: their options on the
// simulated mechanics, and the pose the device reports.
#pragma once

#include "fixture.h"

namespace e2e {

// A PTZ camera of `product` with its mechanics (lens 0, 360 by 90 degrees);
// the board clock runs `factor` times faster so that moves and homing take
// less of the test. Its picture is small: a test that looks at it says so.
inline Options ptz_camera(int product = 0, double factor = 4) {
    Options opt;
    opt.product_id = product;
    opt.small_picture = true; // the PTZ tests look at the mechanics only
    opt.board = {{"ptz_mechanics", true},
                 {"lens_id", 0},
                 {"pan_max", 36000},
                 {"tilt_max", 9000},
                 {"clock", {{"mode", "scaled"}, {"factor", factor}}}};
    return opt;
}

struct PtzPose {
    int pan = 0, tilt = 0, zoom = 0;
    bool ok = false; // the device answered
};

inline PtzPose ptz_pose(const Device &dev) {
    const Json r = dev.api("/ptz?option=getinfo", Json{{"group", "ptz"}, {"opt", "get_current_info"}}.dump()).json();
    PtzPose p;
    if (!r.is_object() || !r.contains("data") || !r["data"].is_object())
        return p;
    const Json &d = r["data"];
    p.pan = d.value("pan", 0);
    p.tilt = d.value("tilt", 0);
    p.zoom = d.value("zoom", 0);
    p.ok = true;
    return p;
}

// The pose once it has held for half a second (the camera is at rest).
inline PtzPose ptz_at_rest(const Device &dev) {
    PtzPose last = ptz_pose(dev), now;
    int held = 0;
    poll_until(
        [&] {
            now = ptz_pose(dev);
            held = now.ok && now.pan == last.pan && now.tilt == last.tilt && now.zoom == last.zoom ? held + 1 : 0;
            last = now;
            return held >= 5;
        },
        60000, 100);
    return last;
}

} // namespace e2e
