// The IR remote on the simulated receiver of a PTZ camera: a held key pans
// the head until its release, and the preset keys store and recall a pose.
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

// A frame nobody reads is lost: waits for the reader with a code no remote
// table accepts.
bool reader_on(const e2e::Device &dev) {
    return poll_until(
        [&] {
            dev.boardctl({"set", "input", "node=event0", "scan=0"});
            const Json in = board_get(dev, "input");
            return in.is_object() && in["nodes"]["event0"].value("written", 0) > 0;
        },
        30000, 100);
}

bool remote_key(const e2e::Device &dev, const char *scan, int hold_ms = 0) {
    int status = -1;
    dev.boardctl({"set", "input", "node=event0", std::string("scan=") + scan, "hold_ms=" + std::to_string(hold_ms)},
                 &status);
    return status == 0;
}

bool pan_moving(const e2e::Device &dev) {
    const Json pan = board_get(dev, "motor.pan");
    return pan.is_object() && pan.value("moving", false);
}

TEST(RemoteE2E, HeldRightPansUntilItsReleaseAndPresetKeysStoreAndRecall) {
    e2e::Device dev(e2e::ptz_camera(20, 10));
    ASSERT_TRUE(dev.start());
    const e2e::PtzPose home = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(home.ok);
    ASSERT_TRUE(reader_on(dev));
    // 1.5 s of board time held: the head pans, then stops at the release.
    ASSERT_TRUE(remote_key(dev, "0x440A", 1500));
    ASSERT_TRUE(poll_until([&] { return pan_moving(dev); }, 30000, 10));
    const e2e::PtzPose saved = e2e::ptz_at_rest(dev);
    ASSERT_NE(saved.pan, home.pan);
    EXPECT_FALSE(pan_moving(dev));
    // Preset save, digit 5: stores preset 5.
    ASSERT_TRUE(remote_key(dev, "0x440F"));
    ASSERT_TRUE(remote_key(dev, "0x4415"));
    // Away, then digit 5 alone recalls it.
    poll_until(
        [&] {
            remote_key(dev, "0x440A", 3000);
            return std::abs(e2e::ptz_at_rest(dev).pan - saved.pan) > 300;
        },
        60000, 10);
    ASSERT_GT(std::abs(e2e::ptz_pose(dev).pan - saved.pan), 300);
    ASSERT_TRUE(remote_key(dev, "0x4415"));
    EXPECT_TRUE(poll_until([&] { return std::abs(e2e::ptz_pose(dev).pan - saved.pan) < 50; }, 60000, 50));
}

} // namespace
