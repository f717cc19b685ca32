// The panel keys of a PTZ camera on the simulated board's key node: a
// direction key held pans the head, its release stops it.
#include "fixture.h"
#include "ptz_pose.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using e2e::Json;
using e2e::poll_until;

Json board_get(const e2e::Device &dev, const std::string &model) {
    Json r = dev.boardctl({"get", model});
    return r.is_object() && r.contains("result") ? r["result"] : r;
}

// A key nobody reads is lost: waits for the reader with a release of key
// 0, which no map acts on.
bool reader_on(const e2e::Device &dev) {
    return poll_until(
        [&] {
            dev.boardctl({"set", "input", "node=kdb0", "key=0", "value=0"});
            const Json in = board_get(dev, "input");
            return in.is_object() && in["nodes"]["kdb0"].value("written", 0) > 0;
        },
        30000, 100);
}

bool press(const e2e::Device &dev, int key, int hold_ms = 80) {
    int status = -1;
    dev.boardctl({"set", "input", "node=kdb0", "key=" + std::to_string(key), "hold_ms=" + std::to_string(hold_ms)},
                 &status);
    return status == 0 && poll_until([&] { return board_get(dev, "input").value("pending", 1) == 0; }, 30000, 10);
}

TEST(PanelKeysE2E, AHeldRightKeyPansUntilItsRelease) {
    e2e::Device dev(e2e::ptz_camera(20));
    ASSERT_TRUE(dev.start());
    const e2e::PtzPose start = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(start.ok);
    ASSERT_TRUE(reader_on(dev));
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

// Holds the right key until the head stands away from `from`: presses
// made while the preset save still holds its mode are not passed on.
e2e::PtzPose pan_away(const e2e::Device &dev, const e2e::PtzPose &from) {
    e2e::PtzPose now;
    poll_until(
        [&] {
            press(dev, 47, 3000);
            now = e2e::ptz_at_rest(dev);
            return std::abs(now.pan - from.pan) > 300;
        },
        60000, 10);
    return now;
}

TEST(PanelKeysE2E, PresetKeysStoreAndRecallAPosition) {
    e2e::Device dev(e2e::ptz_camera(20));
    ASSERT_TRUE(dev.start());
    const e2e::PtzPose home = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(reader_on(dev));
    // Away from where the head started, so that the recall cannot land
    // there by chance.
    const e2e::PtzPose saved = pan_away(dev, home);
    ASSERT_GT(std::abs(saved.pan - home.pan), 300);
    // The preset key twice within 1.5 s: the preset save mode; up stores 1.
    ASSERT_TRUE(press(dev, 35));
    ASSERT_TRUE(press(dev, 35));
    ASSERT_TRUE(press(dev, 17));
    const e2e::PtzPose away = pan_away(dev, saved);
    ASSERT_GT(std::abs(away.pan - saved.pan), 300);
    // Once: the preset call mode; up recalls 1.
    ASSERT_TRUE(press(dev, 35));
    ASSERT_TRUE(press(dev, 17));
    ASSERT_TRUE(poll_until([&] { return std::abs(e2e::ptz_pose(dev).pan - saved.pan) < 50; }, 60000, 50));
}

} // namespace
