// vidcore's bridge chips on the simulated board: what a box reports of its
// input, the rate lines and SDI transmitters following the formats, and the
// posts to the chip services. The board clock runs ten times fast, so the
// manager's 2 s polls pass quickly; every wait is for a state.
#include "fixture.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Json;

bool eventually(const std::function<bool()> &fn, int timeout_ms) {
    return e2e::poll_until(fn, e2e::scaled_ms(timeout_ms), 100);
}

e2e::Options fast_board(int product) {
    e2e::Options opt;
    opt.product_id = product;
    opt.small_picture = true;
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 10}}}};
    return opt;
}

Json input_info(const e2e::Device &dev) {
    return dev.api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").json()["data"];
}

bool set_video_in(const e2e::Device &dev, const std::vector<std::string> &kv) {
    std::vector<std::string> args = {"set", "video_in"};
    args.insert(args.end(), kv.begin(), kv.end());
    int status = -1;
    dev.boardctl(args, &status);
    return status == 0;
}

// The trace entries of one model whose key is `key`, in order.
std::vector<std::string> trace_values(const e2e::Device &dev, const std::string &model, const std::string &key) {
    std::vector<std::string> out;
    const Json t = dev.boardctl({"trace", model});
    for (const Json &e : t.is_array() ? t : Json::array())
        if (e.value("key", "") == key)
            out.push_back(e.value("value", ""));
    return out;
}

} // namespace

// HDMI box 2: the receiver's format and audio through "get_input_info", a
// format the box cannot take, and a pulled cable.
TEST(BridgeE2E, HdmiBoxReportsItsInput) {
    e2e::Device dev(fast_board(2));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(set_video_in(dev, {"format=1080p59.94", "audio=48000"}));
    Json in;
    ASSERT_TRUE(eventually(
        [&] {
            in = input_info(dev);
            return in.value("desc", "") == "1080p59.94";
        },
        20000))
        << in.dump();
    EXPECT_EQ(in["hdmi_signal"], 1);
    EXPECT_EQ(in["width"], 1920);
    EXPECT_EQ(in["height"], 1080);
    EXPECT_NEAR(in["framerate"].get<double>(), 59.94, 0.01);
    EXPECT_EQ(in["audio_signal"], 48000);
    EXPECT_EQ(in["fix"], 0);

    ASSERT_TRUE(set_video_in(dev, {"format=2160p50"}));
    EXPECT_TRUE(eventually([&] { return (in = input_info(dev)).value("desc", "") == "Not Support"; }, 20000))
        << in.dump();

    ASSERT_TRUE(set_video_in(dev, {"format=none"}));
    EXPECT_TRUE(eventually([&] { return (in = input_info(dev)).value("hdmi_signal", -1) == 0; }, 20000))
        << in.dump();
    EXPECT_EQ(dev.stop(), 0);
}

// Product 24: the HDMI chip service's VIC 98 report drives the rate lines
// to class 4 (298, 301 high, 303 low), and the same class again writes
// nothing.
TEST(BridgeE2E, Product24RateLinesFollowTheReportedVic) {
    e2e::Device dev(fast_board(24));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(set_video_in(dev, {"format=1080p60"}));
    ASSERT_TRUE(eventually([&] { return input_info(dev).value("hdmi_signal", 0) == 1; }, 20000));
    const Json report = {{"group", "hdmi"},
                         {"opt", "set_source_videoinfo"},
                         {"data", {{"vic", 98}, {"width", 4096}, {"height", 2160}, {"fps", 24}, {"hdmi_signal", 1}}}};
    const auto writes = [&] {
        std::string s;
        const Json t = dev.boardctl({"trace", "gpio"});
        for (const Json &e : t.is_array() ? t : Json::array())
            for (int line : {298, 301, 303})
                if (e.value("key", "") == "gpio" + std::to_string(line) + "/value")
                    s += std::to_string(line) + "=" + e.value("value", "") + " ";
        return s;
    };
    const std::string before = writes();
    EXPECT_EQ(dev.api("/video?option=setinfo", report.dump()).status, 200);
    EXPECT_EQ(dev.api("/video?option=setinfo", report.dump()).status, 200);
    const std::string after = writes();
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << after;
    EXPECT_EQ(after.substr(before.size()), "298=1 301=1 303=0 ");
    const Json gpio = dev.boardctl({"get", "gpio"});
    EXPECT_EQ(e2e::Device::gpio_level(gpio, 298), 1);
    EXPECT_EQ(e2e::Device::gpio_level(gpio, 301), 1);
    EXPECT_EQ(e2e::Device::gpio_level(gpio, 303), 0);
    EXPECT_EQ(dev.stop(), 0);
}

// Camera 0: once the receiver saw its stable polls, the GV7700 is set for
// the output format once (1080p60, level A); a lost PLL lock resets it
// again.
TEST(BridgeE2E, CameraConfiguresTheSdiTransmitterOnceTheInputIsStable) {
    e2e::Options opt = fast_board(0);
    opt.edits.push_back({"video_setup", [](Json &v) {
                             for (Json &o : v["vo"])
                                 o["sdimode"] = 1;
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    std::vector<std::string> level;
    ASSERT_TRUE(eventually(
        [&] {
            level = trace_values(dev, "gv7700", "reg 0x000a");
            return !level.empty();
        },
        30000));
    EXPECT_EQ(level.front(), "0xcb89");
    const Json regs = dev.boardctl({"get", "gv7700"});
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1500)));
    EXPECT_EQ(trace_values(dev, "gv7700", "reg 0x000a").size(), 1u) << regs.dump();

    const size_t resets = trace_values(dev, "gv7700", "reset").size();
    int status = -1;
    dev.boardctl({"set", "lt8619c", "pll_lock=0"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(eventually([&] { return trace_values(dev, "gv7700", "reset").size() > resets; }, 30000));
    EXPECT_EQ(dev.stop(), 0);
}

// SDI box 9 as an encoder: a locked input takes the TTL-to-MIPI bridge to
// its running states, and the transmitter is configured once, on the sixth
// stable pass.
TEST(BridgeE2E, SdiBoxBringsUpTheBridgeOnALockedInput) {
    e2e::Device dev(fast_board(9));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(set_video_in(dev, {"format=1080p60"}));
    ASSERT_TRUE(eventually(
        [&] {
            const std::string log = dev.log();
            return log.find("RxState = 0x06") != std::string::npos && log.find("TxState = 0x05") != std::string::npos;
        },
        30000));
    EXPECT_EQ(dev.boardctl({"get", "lt9211c"}).value("mipi_on", false), true);
    std::vector<std::string> level;
    ASSERT_TRUE(eventually(
        [&] {
            level = trace_values(dev, "gv7700", "reg 0x000a");
            return !level.empty();
        },
        60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1500)));
    EXPECT_EQ(trace_values(dev, "gv7700", "reg 0x000a").size(), 1u);
    Json in = input_info(dev);
    EXPECT_EQ(in.value("desc", ""), "1080p60") << in.dump();
    EXPECT_EQ(in["hdmi_signal"], 1);
    EXPECT_EQ(dev.stop(), 0);
}
