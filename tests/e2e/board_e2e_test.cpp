// vidcore on the simulated board: the lamps each model carries show what
// its settings and state ask for, and the fan holds the CPU temperature
// under load. What the lines and channels carry is read back with boardctl,
// as a person at the device would.
#include "fixture.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace board_e2e_test {

namespace {

using e2e::Json;

bool eventually(const std::function<bool()> &fn, int timeout_ms) { return e2e::poll_until(fn, timeout_ms, 200); }

bool lines_are(const Json &gpio, const std::map<int, int> &want) {
    for (const auto &w : want)
        if (e2e::Device::gpio_level(gpio, w.first) != w.second)
            return false;
    return true;
}

e2e::Options with_tally(int product, int sw, int mode, int color) {
    e2e::Options opt;
    opt.product_id = product;
    opt.small_picture = true;
    opt.edits.push_back({"system_setup", [=](Json &sys) {
                             sys["tally_led"] = {{"switch", sw}, {"mode_id", mode}, {"color_id", color}};
                         }});
    return opt;
}

struct LampCase {
    const char *what;
    int product;
    int tally_switch, tally_mode, tally_color;
    std::map<int, int> lines; // line -> level once the lamps settled
};

TEST(BoardE2e, LampsShowWhatEachModelsSettingsAndStateAskFor) {
    const LampCase cases[] = {
        // Pan/tilt: the tally pair in fixed green; the front panel's right
        // pair says "ready" in green once the API listens, the left is dark.
        {"product 0 fixed green, panel ready", 0, 1, 1, 2, {{39, 0}, {37, 1}, {269, 0}, {270, 1}, {271, 0}, {272, 0}}},
        // The medical recorder's own rule: no writable card at the chosen
        // storage is red on the box line set (227, 233, 226).
        {"product 4 automatic, no card", 4, 1, 0, 0, {{227, 1}, {233, 0}, {226, 0}}},
        // The back-plate lamp (red 360, green 363) green while the media core
        // runs and nothing is pushed; the tally switched off is dark.
        {"product 27 back plate", 27, 0, 0, 0, {{360, 0}, {363, 1}, {269, 0}, {270, 0}}},
    };
    for (const LampCase &c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Device dev(with_tally(c.product, c.tally_switch, c.tally_mode, c.tally_color));
        ASSERT_TRUE(dev.start());
        Json gpio;
        EXPECT_TRUE(eventually(
            [&] {
                gpio = dev.boardctl({"get", "gpio"});
                return lines_are(gpio, c.lines);
            },
            20000))
            << gpio.dump();
        EXPECT_EQ(dev.stop(), 0);
    }
}

TEST(BoardE2e, RgbLampOfProduct36TakesTheFixedColourOnItsPwmChannels) {
    e2e::Device dev(with_tally(36, 1, 1, 3));
    ASSERT_TRUE(dev.start());
    // Blue: red channel 3 and green 6 dark, blue 2 at full duty of its
    // 20 kHz period.
    Json pwm;
    auto duty = [&](int ch) {
        const Json &c = pwm["channels"][std::to_string(ch)];
        return c.is_object() ? c.value("duty_cycle", -1LL) : -1LL;
    };
    EXPECT_TRUE(eventually(
        [&] {
            pwm = dev.boardctl({"get", "pwm"});
            return pwm.is_object() && pwm.contains("channels") && duty(2) == 50000 && duty(3) == 0 && duty(6) == 0;
        },
        20000))
        << pwm.dump();
    EXPECT_EQ(dev.stop(), 0);
}

// Product 3 with its tally lamp on shows the quad lamp's colour; a full
// load heats the board until the fan runs at full duty, and the zones come
// back below 80 degrees. The board clock runs five times faster, so the
// minutes of heating take seconds; the fan's control step stays on the
// daemon's own 5 s rhythm.
TEST(BoardE2e, Product3TallyColourAndFanUnderFullLoad) {
    e2e::Options opt = with_tally(3, 1, 1, 1);
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 5}}}};
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());

    Json gpio;
    EXPECT_TRUE(eventually(
        [&] {
            gpio = dev.boardctl({"get", "gpio"});
            return lines_are(gpio, {{269, 1}, {271, 1}, {270, 0}, {272, 0}});
        },
        20000))
        << gpio.dump();

    int status = -1;
    dev.boardctl({"set", "thermal", "load=100"}, &status);
    ASSERT_EQ(status, 0);

    Json pwm;
    EXPECT_TRUE(eventually(
        [&] {
            pwm = dev.boardctl({"get", "pwm"});
            const Json &fan = pwm.is_object() && pwm.contains("channels") ? pwm["channels"]["7"] : Json();
            return fan.is_object() && fan.value("enable", 0) == 1 && fan.value("period", 0LL) > 0 &&
                   fan.value("duty_cycle", -1LL) == fan.value("period", 0LL);
        },
        120000))
        << pwm.dump();

    Json thermal;
    EXPECT_TRUE(eventually(
        [&] {
            thermal = dev.boardctl({"get", "thermal"});
            return thermal.is_object() && thermal.value("load", 0) == 100 && thermal["zones"].is_array() &&
                   thermal["zones"].size() == 2 && thermal["zones"][0].get<double>() < 80 &&
                   thermal["zones"][1].get<double>() < 80;
        },
        60000))
        << thermal.dump();
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

// The converter box 39: its CVBS lines follow the stored settings from the
// start, and a signal on the second input makes it the input source, saved.
TEST(BoardE2e, Product39CvbsLinesAndTheSecondInputsSignal) {
    e2e::Options opt;
    opt.product_id = 39;
    opt.small_picture = true;
    opt.edits.push_back({"video_setup", [](Json &v) {
                             v["cvbs_hdmi"] = {{"input_source", 0}, {"cvbs_resolution", "720"}, {"cvbs_aspect_ratio", 1}};
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    Json gpio;
    ASSERT_TRUE(eventually(
        [&] {
            gpio = dev.boardctl({"get", "gpio"});
            return lines_are(gpio, {{103, 0}, {104, 1}, {105, 0}});
        },
        20000))
        << gpio.dump();
    EXPECT_EQ(gpio["lines"]["105"]["dir"], "in");

    int status = -1;
    dev.boardctl({"set", "gpio", "105=1"}, &status);
    ASSERT_EQ(status, 0);
    Json video;
    EXPECT_TRUE(eventually(
        [&] {
            video = dev.read_doc("video_setup");
            return video.is_object() && video["cvbs_hdmi"].value("input_source", -1) == 1;
        },
        e2e::scaled_ms(20000)))
        << video.dump();
    const e2e::HttpResult r =
        dev.api("/video?option=getinfo", R"({"group":"hdmi_cvbs","opt":"get_hdmi_cvbs_info"})");
    EXPECT_EQ(r.json()["data"].value("input_source", -1), 1) << r.body;
    EXPECT_EQ(dev.stop(), 0);
}

// A model with the power chip switches itself off when mains goes: the
// power-off write within a second of board time. A read that fails is no
// reading and switches nothing off.
TEST(BoardE2e, OrdinaryModelWithThePowerChipSwitchesOffWhenMainsGoes) {
    struct Case {
        const char *set;
        bool off;
    } cases[] = {{"fail_reads=1", false}, {"acin=0", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        e2e::Options opt;
        opt.product_id = 3;
        opt.small_picture = true;
        opt.board = {{"chips", Json::array({{{"type", "axp233"}}})}};
        e2e::Device dev(opt);
        ASSERT_TRUE(dev.start());
        // The monitor runs once the chip has been set up.
        Json writes;
        ASSERT_TRUE(eventually(
            [&] {
                writes = dev.boardctl({"trace", "axp233"});
                return writes.is_array() && !writes.empty();
            },
            20000))
            << writes.dump();
        int status = -1;
        const Json chip = dev.boardctl({"set", "axp233", c.set}, &status);
        ASSERT_EQ(status, 0);
        const int64_t set_ms = dev.boardctl({"get", "clock"}).value("now_ms", int64_t(0));
        Json off;
        const bool went_off = eventually(
            [&] {
                off = dev.boardctl({"trace", "axp233"});
                for (const Json &w : off)
                    if (w.value("key", "") == "0x32" && w.value("value", "") == "0xcb")
                        return true;
                return false;
            },
            c.off ? 10000 : 4000);
        EXPECT_EQ(went_off, c.off) << off.dump();
        if (c.off) {
            for (const Json &w : off) {
                if (w.value("key", "") == "0x32") {
                    EXPECT_LE(w.value("t_ms", int64_t(0)) - set_ms, 1000) << off.dump();
                }
            }
            EXPECT_EQ(dev.boardctl({"get", "axp233"}).value("off", false), true);
        }
        EXPECT_EQ(dev.stop(), 0);
    }
}

// The rugged edition on a full battery runs on for its set delay after mains
// goes (30 s unless its settings say otherwise), then shuts down and
// switches off. Its oil-pressure switch at rest raises no alarm, whose
// one-hour countdown would hold the power-off back.
TEST(BoardE2e, RuggedEditionOnAFullBatteryRunsOnForItsDelayThenSwitchesOff) {
    e2e::Options opt;
    opt.product_id = 5;
    opt.small_picture = true;
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 10}}}};
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    auto now_ms = [&] { return dev.boardctl({"get", "clock"}).value("now_ms", int64_t(-1)); };
    // Mains seen, and the status monitors (running since the API answers)
    // on longer than the oil-pressure monitor's 5 s of loss.
    const int64_t up_ms = now_ms();
    ASSERT_TRUE(eventually(
        [&] { return now_ms() > up_ms + 8000 && dev.log().find("external power ok\n") != std::string::npos; },
        e2e::scaled_ms(30000)))
        << dev.log_tail(4000);

    int status = -1;
    const int64_t lost_ms = now_ms();
    dev.boardctl({"set", "axp233", "acin=0", "level=90"}, &status);
    ASSERT_EQ(status, 0);
    Json off;
    int64_t off_ms = -1;
    // 30 s, a step of 3 s and the shutdown's own few seconds, ten times
    // as fast; an hour's countdown never gets there.
    EXPECT_TRUE(eventually(
        [&] {
            off = dev.boardctl({"trace", "axp233"});
            for (const Json &w : off)
                if (w.value("key", "") == "0x32" && w.value("value", "") == "0xcb")
                    off_ms = w.value("t_ms", int64_t(-1));
            return off_ms >= 0;
        },
        e2e::scaled_ms(30000)))
        << off.dump();
    if (off_ms >= 0) {
        EXPECT_GE(off_ms - lost_ms, 30000) << off.dump();
        EXPECT_LE(off_ms - lost_ms, 30000 + 3000 + 20000) << off.dump();
    }
    const std::string log = dev.log();
    EXPECT_EQ(log.find("no oil pressure"), std::string::npos) << dev.log_tail(4000);
    EXPECT_EQ(log.find("voltage low"), std::string::npos) << dev.log_tail(4000);
    EXPECT_NE(log.find("auto shutdown(battery:"), std::string::npos) << dev.log_tail(4000);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace board_e2e_test
