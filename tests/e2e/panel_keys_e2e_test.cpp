// The panel keys of a PTZ camera on the simulated board's key node: a
// direction key held pans the head, its release stops it.
#include "fixture.h"
#include "ptz_pose.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::Json;
using e2e::poll_until;

Json board_get(const e2e::Device &dev, const std::string &model) {
    Json r = dev.boardctl({"get", model});
    return r.is_object() && r.contains("result") ? r["result"] : r;
}

TEST(PanelKeysE2E, AHeldRightKeyPansUntilItsRelease) {
    e2e::Device dev(e2e::ptz_camera(20));
    ASSERT_TRUE(dev.start());
    const e2e::PtzPose start = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(start.ok);
    // A key nobody reads is lost: wait for the reader with a release of
    // key 0, which no map acts on.
    ASSERT_TRUE(poll_until(
        [&] {
            dev.boardctl({"set", "input", "node=kdb0", "key=0", "value=0"});
            const Json in = board_get(dev, "input");
            return in.is_object() && in["nodes"]["kdb0"].value("written", 0) > 0;
        },
        30000, 100));
    int status = -1;
    dev.boardctl({"set", "input", "node=kdb0", "key=47", "hold_ms=4000"}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(poll_until(
        [&] {
            const Json pan = board_get(dev, "motor.pan");
            return pan.is_object() && pan.value("moving", false);
        },
        30000, 20));
    const e2e::PtzPose stopped = e2e::ptz_at_rest(dev);
    EXPECT_NE(stopped.pan, start.pan);
    EXPECT_EQ(board_get(dev, "input")["pending"], 0);
    EXPECT_FALSE(board_get(dev, "motor.pan").value("moving", true));
}

} // namespace
