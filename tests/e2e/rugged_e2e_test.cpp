// The rugged edition (product 5) with its settings file on the SD card and
// the USB disk: taken over at start into hardware.json, LED 1 blinking for
// it, and a changed file on a USB disk mounted later asking for a reboot.
#include "fixture.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace rugged_e2e_test {

namespace {

using e2e::Device;
using e2e::Json;

const char kName[] = "/MERUDAX_SETTINGS.cfg";
const int kLed1Line = 226;

e2e::Options rugged() {
    e2e::Options opt;
    opt.product_id = 5;
    opt.small_picture = true;
    return opt;
}

void put(const Device &dev, const std::string &folder, const std::string &text) {
    std::ofstream(dev.root() + folder + kName) << text;
}

void add_mount(const Device &dev, const std::string &line) {
    std::ofstream(dev.root() + "/proc/mounts", std::ios::app) << line;
}

Json hardware(const Device &dev) {
    return Json::parse(e2e::slurp(dev.root() + "/mnt/hardware/hardware.json"), nullptr, false);
}

// Both cards' files at start: the USB disk's wins and both end with it; the
// web service writing hardware.json all the while keeps its member.
TEST(RuggedE2E, CardFilesAtStartEndInHardwareJsonWithTheUsbContent) {
    Device dev(rugged());
    add_mount(dev, "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n");
    put(dev, "/mnt/sdcard", "[sys]\nfactory = 1\n[video]\nvideo_mode = 2\n");
    put(dev, "/mnt/USB1", "[sys]\nfactory = 1\nSHUTDOWN_REC_TIME = 45\n[video]\nvideo_mode = 5\n");

    std::atomic<bool> done{false};
    std::atomic<int> last_written{-1};
    std::thread web([&] {
        for (int n = 100; !done; ++n) {
            const e2e::HttpResult r =
                dev.web("/hardware?option=setinfo",
                        Json{{"group", "set_first_use"}, {"data", {{"ui_first_use_flag", n}}}}.dump());
            const Json reply = r.json();
            if (reply.is_object() && reply.value("status", "") == "00000")
                last_written = n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool started = dev.start();
    done = true;
    web.join();
    ASSERT_TRUE(started);

    const std::string sd = e2e::slurp(dev.root() + "/mnt/sdcard" + kName);
    EXPECT_EQ(sd.rfind(";MERUDAX SETTINGS\n\n[sys]\n", 0), 0u) << sd;
    EXPECT_NE(sd.find("video_mode                     = 5 "), std::string::npos) << sd;
    EXPECT_EQ(e2e::slurp(dev.root() + "/mnt/USB1" + kName), sd);

    const Json hw = hardware(dev);
    ASSERT_TRUE(hw.contains("rugged_cfg")) << hw.dump();
    EXPECT_EQ(hw["rugged_cfg"]["video"]["video_mode"], 5);
    EXPECT_EQ(hw["rugged_cfg"]["sys"]["shutdownRecTime"], 45);
    if (last_written >= 0) {
        EXPECT_EQ(hw.value("ui_first_use_flag", -1), last_written.load());
    }

    // LED 1 blinked ten times for the new settings and was then switched
    // on: its line's writes hold ten off-on pairs and one more on.
    const Json trace = dev.boardctl({"trace", "gpio"});
    const std::string key = "gpio" + std::to_string(kLed1Line) + "/value";
    std::string levels;
    for (const Json &e : trace.is_array() ? trace : Json::array())
        if (e.value("key", "") == key)
            levels += e.value("value", "?");
    std::string blinks;
    for (int i = 0; i < 10; ++i)
        blinks += "01";
    EXPECT_NE(levels.find(blinks + "1"), std::string::npos) << levels;
    EXPECT_EQ(dev.stop(), 0);
}

// A USB disk mounted after the start with a file that differs from what the
// start read: the storage monitor reboots.
TEST(RuggedE2E, AChangedFileOnALaterUsbDiskRecordsAReboot) {
    Device dev(rugged());
    ASSERT_TRUE(dev.start());
    const std::string log = dev.root() + "/tmp/commands.log";
    put(dev, "/mnt/USB1", "[sys]\nfactory = 0\nTime_Date_On_Screen_Display = 0\n");
    add_mount(dev, "/dev/USB1 /mnt/USB1 ext4 rw,relatime 0 0\n");
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::slurp(log).find("reboot\n") != std::string::npos; },
                                e2e::scaled_ms(30000), 100))
        << e2e::slurp(log) << dev.log_tail(4000);
    EXPECT_NE(dev.log().find("RUGGED USB1 cfg need update..."), std::string::npos);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace rugged_e2e_test
