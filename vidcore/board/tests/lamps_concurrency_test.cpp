// The lamps and the fan from many threads at once, as the daemon drives
// them: the housekeeping refresh, the key and remote readers, an API worker
// changing the standby display, and fan parameter changes against the
// temperature monitor. Run under ThreadSanitizer too.
#include "lamps_fixture.h"

#include <thread>

using namespace lamps_test;

namespace {

TEST(LampsConcurrency, RefreshKeysStandbyAndFanAtOnce) {
    // Scaled board time: the kick-start's two seconds and the breaths pass
    // quickly, and nothing waits for a test to move the clock.
    board_sim_clock_scaled(1000);
    lamps_reset_for_test();
    fan_reset_for_test();
    FakePeers::install();
    ProductConfig &cfg = config(27);
    cfg.backplate_led_fitted = 1;
    cfg.fan_control_type = 1;
    board_gpio_init(27, &cfg);
    gp_edit([](GlobalParams &g) {
        g.product_id = 27;
        g.mpp_running = 1;
        g.tally_switch = 1;
        g.tally_mode_id = 1;
        g.tally_color_id = 2;
        g.tally_rgb_pwm = 0;
    });
    PanelLED_set_board(&cfg);
    TallyLED_init(27);
    PanelLED_init(27);
    ASSERT_EQ(BackplateLED_open_axs_lcd_nodes(27, 0), 0);
    ASSERT_EQ(fan_init(7), 0);
    thermal_zone_open();
    std::string err;
    ASSERT_TRUE(board_sim_set("thermal", {"load=100"}, &err)) << err;
    board_sim_trace_clear();

    constexpr int kRounds = 1000;
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            StatusLED_refresh();
            BackplateLED_refresh();
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            PanelLED_update_from_status(i & 1);
            PanelLED_signal_second(i & 1);
            PanelLED_signal_first((i >> 1) & 1);
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            PanelLED_hold_mode(i & 1);
            PanelLED_hold_indicate(i & 1);
            (void)PanelLED_get_mode();
            PWM_Off_On2(7, 1); // another API worker's fan switch
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds / 4; ++i) {
            fan_set_param(i & 1, 75.0f, 70.0f);
            if (i % 7 == 0)
                fan_set_duty(300 + i);
            float mx, mn;
            int stop;
            fan_get_param(&mx, &mn, &stop);
            (void)fan_get_duty();
        }
    });
    threads.emplace_back([&cfg] {
        for (int i = 0; i < kRounds / 2; ++i) {
            CPUTempMoniter(&cfg);
            (void)get_cpu_temp();
        }
    });
    for (std::thread &t : threads)
        t.join();

    // Every write of the storm landed on the files it was meant for, whole.
    for (const BoardTraceEntry &e : board_sim_trace("pwm")) {
        EXPECT_TRUE(e.key.rfind("pwm7/", 0) == 0 || e.key == "export" || e.key == "unexport") << e.key;
        EXPECT_EQ(e.value.find("refused"), std::string::npos) << e.key << " " << e.value;
    }
    for (const BoardTraceEntry &e : board_sim_trace("gpio")) {
        const bool lamp_line = e.key.rfind("gpio269/", 0) == 0 || e.key.rfind("gpio270/", 0) == 0 ||
                               e.key.rfind("gpio271/", 0) == 0 || e.key.rfind("gpio360/", 0) == 0 ||
                               e.key.rfind("gpio363/", 0) == 0;
        EXPECT_TRUE(lamp_line) << e.key;
    }

    // Afterwards everything answers as usual.
    PanelLED_hold_mode(0);
    PanelLED_hold_indicate(0);
    PanelLED_update_from_status(0); // back to the fixed colour after the keys
    EXPECT_EQ(PanelLED_get_mode(), 2);
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    board_sim_trace_clear();
    fan_set_duty(700);
    EXPECT_EQ(writes("pwm", "pwm7/duty_cycle"), (std::vector<std::string>{"23333"}));
    EXPECT_EQ(fan_get_duty(), 700);

    BackplateLED_close();
    fan_reset_for_test();
    lamps_reset_for_test();
    cfg.backplate_led_fitted = 0;
    cfg.fan_control_type = 0;
    board_sim_set("thermal", {"load=20"}, &err);
    board_sim_clock_real();
}

} // namespace
