// The front-panel pairs, the rugged edition's two LEDs with the oil-pressure
// timer, and the OEM USB/SD LEDs, on the simulated board.
#include "lamps_fixture.h"

#include "board_access.h"

using namespace lamps_test;

namespace {

using PanelLedTest = LampTest;

// A pair's state read back from its red and green line (0, 1, 2, 5).
int pair_state(int red, int green) {
    const int r = board_sim_gpio_get(red), g = board_sim_gpio_get(green);
    if (r < 0 || g < 0)
        return -1;
    return r && g ? 5 : r ? 1 : g ? 2 : 0;
}
int right_pair() { return pair_state(269, 270); }
int left_pair() { return pair_state(271, 272); }

struct PairStep {
    const char *what;
    std::function<void()> act;
    int right, left; // -1: not looked at
};

void run_pair_steps(int product, const std::vector<PairStep> &steps) {
    for (const PairStep &s : steps) {
        s.act();
        EXPECT_EQ(right_pair(), s.right) << "product " << product << ": " << s.what;
        if (s.left >= 0) {
            EXPECT_EQ(left_pair(), s.left) << "product " << product << ": " << s.what;
        }
    }
}

TEST_F(PanelLedTest, ProductSixStandbyHoldsYellowAgainstRemoteCodes) {
    product(6);
    PanelLED_init(6);
    run_pair_steps(6, {
                          {"boot", [] { PanelLED_boot_indicate(); }, 5, -1},
                          {"ready", [] { PanelLED_ready_indicate(); }, 2, -1},
                          {"key", [] { PanelLED_signal_second(1); }, 0, -1},
                          {"key quiet", [] { PanelLED_signal_second(0); }, 2, -1},
                          {"foreign code", [] { PanelLED_signal_first(1); }, 1, -1},
                          {"codes quiet", [] { PanelLED_signal_first(0); }, 0, -1},
                          {"standby", [] { PanelLED_hold_indicate(1); }, 5, -1},
                          {"code in standby", [] { PanelLED_signal_first(1); }, 5, -1},
                          {"own code in standby", [] { PanelLED_signal_second(1); }, 5, -1},
                          {"quiet in standby", [] { PanelLED_signal_second(0); }, 5, -1},
                          {"standby ends", [] { PanelLED_hold_indicate(0); }, 2, -1},
                      });
}

TEST_F(PanelLedTest, PanTiltCameraShowsActivityOnTheLeftPair) {
    product(0);
    PanelLED_init(0);
    run_pair_steps(0, {
                          {"init", [] {}, 0, 0},
                          {"ready", [] { PanelLED_ready_indicate(); }, 2, 0},
                          {"code for another device", [] { PanelLED_signal_first(1); }, 2, 1},
                          {"150 ms without codes", [] { PanelLED_signal_first(0); }, 2, 0},
                          {"own code", [] { PanelLED_signal_second(1); }, 2, 2},
                          {"standby", [] { PanelLED_hold_indicate(1); }, 0, 5},
                          {"code in standby", [] { PanelLED_signal_first(1); }, 0, 5},
                          {"standby ends", [] { PanelLED_hold_indicate(0); }, 2, 0},
                      });
}

TEST_F(PanelLedTest, PairsDoNothingBeforeInit) {
    product(0);
    PanelLED_boot_indicate();
    PanelLED_hold_indicate(1);
    PanelLED_signal_first(1);
    PanelLED_set_none_right();
    EXPECT_TRUE(board_sim_trace("gpio").empty());
}

// ---- the rugged edition ----

class RuggedTest : public LampTest {
  protected:
    void SetUp() override {
        LampTest::SetUp();
        ProductConfig &cfg = product(5);
        cfg.oil_pressure_state = 1;
        cfg.gnss_not_fixed = 0;
        cfg.usb_record_state = 3;
        PanelLED_init(5);
        img = gp_now();
        img.battery_voltage = 4.2f;
        img.oil_pressure = 1;
        img.storage[0].status = 1;
        img.storage[1].status = 1;
        board_sim_trace_clear();
    }
    ProductConfig &cfg() { return config(5); }
    // One LED 2 step with the oil-pressure input at `oil`, then 500 ms.
    std::string oil_step(int oil) {
        img.oil_pressure = oil;
        ::testing::internal::CaptureStdout();
        oil_pressure_monitor_step(&img);
        std::string out = ::testing::internal::GetCapturedStdout();
        board_sim_clock_advance_ms(500);
        return out;
    }
    static PowerOffRequest request() { return gp_now().power_off_request; }
    GlobalParams img{};
};

bool has(const std::string &text, const char *line) { return text.find(line) != std::string::npos; }

TEST_F(RuggedTest, OilPressureLostFiveSecondsRequestsTimedPowerOffAndItsReturnCancels) {
    // Lost for 3 s and back: nothing at all.
    std::string out = oil_step(1);
    for (int i = 0; i < 7; ++i)
        out += oil_step(0);
    out += oil_step(1);
    EXPECT_FALSE(has(out, "oil pressure"));
    EXPECT_EQ(request().type, 0);
    EXPECT_EQ(request().command, 0);

    // Lost for good: the request comes with the step 5 s after the loss.
    for (int i = 0; i < 10; ++i) {
        out = oil_step(0);
        EXPECT_FALSE(has(out, "no oil pressure")) << "at " << i * 500 << " ms";
        EXPECT_EQ(request().type, 0);
    }
    out = oil_step(0);
    EXPECT_TRUE(has(out, "no oil pressure, 60mins timeout started\n")) << out;
    EXPECT_EQ(request().type, 2);
    EXPECT_EQ(request().command, 1);
    EXPECT_EQ(request().seconds, 3600);
    out = oil_step(0) + oil_step(0);
    EXPECT_FALSE(has(out, "no oil pressure")) << "one request per loss";

    // Back: the timer is cancelled.
    out = oil_step(1);
    EXPECT_TRUE(has(out, "oil pressure normal, stop timeout\n")) << out;
    EXPECT_EQ(request().type, 0);
    EXPECT_EQ(request().command, 2);
    EXPECT_EQ(request().seconds, 0);
}

TEST_F(RuggedTest, StartingWithoutOilPressureCountsAsJustLost) {
    cfg().oil_pressure_state = 0;
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += oil_step(0);
    EXPECT_FALSE(has(out, "no oil pressure"));
    out = oil_step(0);
    EXPECT_TRUE(has(out, "no oil pressure, 60mins timeout started\n"));
    EXPECT_EQ(request().type, 2);
}

TEST_F(RuggedTest, LowBatteryBlinksLedTwoFastAndOnceMoreAfterRecovery) {
    auto step = [&](float volts) {
        img.battery_voltage = volts;
        on_board_time([&] { oil_pressure_monitor_step(&img); });
    };
    step(3.9f);
    step(3.9f);
    step(4.0f); // the one more fast blink
    step(4.0f); // back to the normal state: steady level 0
    EXPECT_EQ(writes("gpio", "gpio228/value"), (std::vector<std::string>{"0", "1", "0", "1", "0", "1", "0"}));
    std::vector<BoardTraceEntry> w = entries("gpio", "gpio228/value");
    for (size_t i = 0; i + 1 < 6; i += 2)
        EXPECT_GE(w[i + 1].t_us - w[i].t_us, 150000) << "150 ms dark";
}

TEST_F(RuggedTest, LedTwoShowsGnssAndStorageHealth) {
    struct Case {
        const char *name;
        int gnss, sd, usb, rec_usb, rec_sd;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"GNSS not fixed", 1, 1, 1, 0, 0, {"0", "1"}},
        {"USB disk nearly full", 0, 1, 2, 0, 0, {"0", "1"}},
        {"recording to a missing card", 0, 0, 1, 0, 1, {"1"}},
        {"all well", 0, 1, 1, 0, 0, {"0"}},
    };
    for (const Case &c : cases) {
        cfg().gnss_not_fixed = c.gnss;
        img.storage[0].status = c.sd;
        img.storage[1].status = c.usb;
        img.rec_usb = c.rec_usb;
        img.rec_sd = c.rec_sd;
        board_sim_trace_clear();
        on_board_time([&] { oil_pressure_monitor_step(&img); }, 50);
        EXPECT_EQ(writes("gpio", "gpio228/value"), c.want) << c.name;
    }
    cfg().gnss_not_fixed = 0;
}

TEST_F(RuggedTest, LedOneBurstsWhenUsbRecordingIsAnnouncedAndTheDiskIsThere) {
    auto step = [&] { on_board_time([&] { panel_led_update_by_state(&img); }, 20); };
    auto count = [](const char *level) {
        int n = 0;
        for (const std::string &v : writes("gpio", "gpio226/value"))
            n += v == level;
        return n;
    };
    // Announced while the disk is absent: steady level 0, the news waits.
    cfg().usb_record_state = 1;
    img.storage[1].status = 0;
    step();
    EXPECT_EQ(writes("gpio", "gpio226/value"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(cfg().usb_record_state.load(), 1);

    // The disk is there: 18 fast blinks, then one slow blink per step.
    img.storage[1].status = 1;
    board_sim_trace_clear();
    step();
    EXPECT_EQ(count("0"), 18);
    EXPECT_EQ(count("1"), 18);
    EXPECT_EQ(cfg().usb_record_state.load(), 2);
    board_sim_trace_clear();
    step();
    std::vector<BoardTraceEntry> w = entries("gpio", "gpio226/value");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_GE(w[1].t_us - w[0].t_us, 960000);

    // Stop announced: five fast blinks, then idle.
    cfg().usb_record_state = -1;
    board_sim_trace_clear();
    step();
    EXPECT_EQ(count("0"), 5);
    EXPECT_EQ(cfg().usb_record_state.load(), 3);
    board_sim_trace_clear();
    step();
    EXPECT_EQ(writes("gpio", "gpio226/value"), (std::vector<std::string>{"0"}));
}

TEST_F(RuggedTest, PulsePairDimsBothLedsForTheModePeriod) {
    on_board_time([] { led_pulse_pair(6); });
    std::vector<BoardTraceEntry> one = entries("gpio", "gpio226/value");
    std::vector<BoardTraceEntry> two = entries("gpio", "gpio228/value");
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(one[0].value, "0");
    EXPECT_EQ(one[1].value, "1");
    EXPECT_GE(one[1].t_us - one[0].t_us, 250000);
    PanelLED_set_level(3, 1);
    PanelLED_set_level(1, 7);
    EXPECT_EQ(entries("gpio", "gpio226/value").size(), 2u) << "other LEDs and levels are ignored";
}

// ---- the OEM USB/SD LEDs ----

TEST_F(PanelLedTest, UsbSdLedsBlinkWhileRecordingAndAreReleasedAtCleanup) {
    UsbSdLED_init(2);
    EXPECT_TRUE(board_sim_trace("gpio").empty()) << "only products 24 and 25 have them";

    ::testing::internal::CaptureStdout();
    UsbSdLED_init(24);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "BRELLINO LEDs initialized: USB LED on PG12, SD LED on PG11\n")) << out;
    EXPECT_EQ(board_sim_gpio_get(204), 1);
    EXPECT_EQ(board_sim_gpio_get(203), 1);
    board_sim_trace_clear();
    UsbSdLED_init(24);
    EXPECT_TRUE(board_sim_trace("gpio").empty()) << "a second init does nothing";

    GlobalParams img = gp_now();
    img.rec_usb = 1;
    img.rec_sd = 0;
    on_board_time([&] { UsbSdLED_refresh(&img); }, 40);
    std::vector<BoardTraceEntry> usb = entries("gpio", "gpio204/value");
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_EQ(usb[0].value, "0");
    EXPECT_EQ(usb[1].value, "1");
    EXPECT_GE(usb[1].t_us - usb[0].t_us, 960000);
    EXPECT_EQ(writes("gpio", "gpio203/value"), (std::vector<std::string>{"1"}));

    ::testing::internal::CaptureStdout();
    UsbSdLED_cleanup();
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "BRELLINO LEDs cleaned up")) << out;
    board_sim_trace_clear();
    UsbSdLED_refresh(&img);
    UsbSdLED_cleanup();
    EXPECT_TRUE(board_sim_trace("gpio").empty()) << "nothing after the clean-up";
}

} // namespace
