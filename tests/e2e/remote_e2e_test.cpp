// The IR remote on the simulated receiver of a PTZ camera: a held key pans
// the head until its release, the preset keys store and recall a pose, and
// the star key's recovery and reset reach the web service and the device's
// own API.
#include "fixture.h"
#include "ptz_pose.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace remote_e2e_test {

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

// The pan motor's step position, null when the board does not answer.
Json pan_position(const e2e::Device &dev) {
    const Json pan = board_get(dev, "motor.pan");
    return pan.is_object() ? pan.value("position", Json()) : Json();
}

// Moving, or moved from `start`: a busy machine may look only after a short
// move ended.
bool pan_moved(const e2e::Device &dev, const Json &start) {
    const Json pan = board_get(dev, "motor.pan");
    return pan.is_object() && (pan.value("moving", false) || pan.value("position", start) != start);
}

// The reboots and factory resets the web service has recorded, in order.
std::vector<std::string> device_commands(const e2e::Device &dev) {
    std::istringstream in(e2e::slurp(dev.root() + "/tmp/commands.log"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line == "reboot" || line == "factory_reset")
            out.push_back(line);
    return out;
}

// One device for the remote's moves, presets and service functions: a
// daemon start costs more than all the keys.
TEST(RemoteE2E, HeldRightPansPresetKeysStoreAndRecallAndServiceCombinationsAct) {
    e2e::Options opt = e2e::ptz_camera(20, 10);
    opt.edits.push_back({"system_setup", [](Json &d) {
                             d["accounts"] = Json::array({{{"index", 0}, {"username", "boss"}, {"password", "lost"}}});
                         }});
    opt.edits.push_back({"network_setup", [](Json &d) { d["lan"]["ip_dhcp_switch"] = 0; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    const e2e::PtzPose home = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(home.ok);
    ASSERT_TRUE(reader_on(dev));
    const Json start = pan_position(dev);
    ASSERT_TRUE(start.is_number());
    // 1.5 s of board time held: the head pans, then stops at the release.
    ASSERT_TRUE(remote_key(dev, "0x440A", 1500));
    ASSERT_TRUE(poll_until([&] { return pan_moved(dev, start); }, 30000, 10));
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

    // Star, format, manual focus: the default account back, DHCP on, a
    // reboot, with no confirmation asked.
    ASSERT_TRUE(device_commands(dev).empty());
    for (const char *key : {"0x4418", "0x441A", "0x441E"})
        ASSERT_TRUE(remote_key(dev, key));
    ASSERT_TRUE(poll_until([&] { return device_commands(dev).size() == 1; }, 30000, 20));
    EXPECT_EQ(dev.read_doc("system_setup")["accounts"],
              Json::array({{{"index", 0}, {"username", "admin"}, {"password", "qelto"}}}));
    EXPECT_EQ(dev.read_doc("network_setup")["lan"]["ip_dhcp_switch"], 1);
    // Star, format, 6: the factory reset, then the reboot.
    for (const char *key : {"0x4418", "0x441A", "0x4412"})
        ASSERT_TRUE(remote_key(dev, key));
    EXPECT_TRUE(poll_until([&] { return device_commands(dev).size() == 3; }, 30000, 20));
    EXPECT_EQ(device_commands(dev), (std::vector<std::string>{"reboot", "factory_reset", "reboot"}));
}

} // namespace

} // namespace remote_e2e_test
