// The fan output, its control laws, the temperature alarm and the CPU load,
// on the simulated board's PWM chip and thermal zones.
#include "lamps_fixture.h"

#include <limits>

using namespace lamps_test;

namespace {

// Keys of the traced writes for channel 7. Tests that set the fan up on another channel, such as 5
// or 40, can't look their writes up with these two.
const char *kDuty = "pwm7/duty_cycle";
const char *kEnable = "pwm7/enable";

// The fan functions keep their state between calls outside this class, so the fixture resets them
// before and after a test. It also holds board time still, so warm-ups, kick-starts and heating
// advance only when a test moves the clock.
class FanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board_sim_clock_manual();
        fan_reset_for_test();
        std::string err;
        ASSERT_TRUE(board_sim_set("thermal", {"load=20"}, &err)) << err;
        cfg.fan_control_type = 1;
        // Cleared last, so that a test sees only its own writes and none from the reset.
        board_sim_trace_clear();
    }
    void TearDown() override {
        fan_reset_for_test();
        std::string err;
        board_sim_set("thermal", {"load=20"}, &err);
        board_sim_clock_real();
    }
    std::string last(const char *key) {
        std::vector<std::string> w = writes("pwm", key);
        return w.empty() ? std::string("<none>") : w.back();
    }
    static std::vector<double> zones() {
        std::vector<double> z;
        // The named copy has to outlive the loop. Looping directly over an element of the returned
        // temporary would leave the range pointing into a destroyed object.
        const nlohmann::json thermal = board_sim_get("thermal");
        for (const auto &v : thermal["zones"])
            z.push_back(v.get<double>());
        return z;
    }
    // Reads the chip's present duty, unlike last(), which needs a write since the trace was
    // cleared. The channel is fixed at 7, so a test has to set the fan up there first.
    static long long duty_now() { return board_sim_get("pwm")["channels"]["7"]["duty_cycle"].get<long long>(); }
    ProductConfig cfg{3, ""};
};

TEST_F(FanTest, OutputSetUpAndRelease) {
    ASSERT_EQ(fan_init(7), 0);
    std::vector<std::pair<std::string, std::string>> seen;
    for (const BoardTraceEntry &e : board_sim_trace("pwm"))
        seen.emplace_back(e.key, e.value);
    // The whole list is compared, so order and extra writes count too. The period goes first
    // because a duty must fit into it, and 33333 ns is one cycle at 30 kHz. The kernel's PWM
    // interface takes a new polarity only while the output is disabled, hence the 0 before
    // "inversed" and the 1 after it.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"export", "7"},           {"pwm7/period", "33333"}, {"pwm7/duty_cycle", "0"},
        {"pwm7/enable", "0"},      {"pwm7/polarity", "inversed"}, {"pwm7/enable", "1"},
    };
    EXPECT_EQ(seen, want);

    board_sim_trace_clear();
    ASSERT_EQ(fan_close(), 0);
    seen.clear();
    for (const BoardTraceEntry &e : board_sim_trace("pwm"))
        seen.emplace_back(e.key, e.value);
    // Unexport comes last, because the channel's duty and enable entries go away with it.
    const std::vector<std::pair<std::string, std::string>> released = {
        {"pwm7/duty_cycle", "0"}, {"pwm7/enable", "0"}, {"unexport", "7"}};
    EXPECT_EQ(seen, released);
    EXPECT_EQ(fan_close_wrap(), 0) << "closing a closed fan is no error";
}

using Trace = std::vector<std::pair<std::string, std::string>>;

// Leaves out each entry's timestamp, so that two sequences can be compared for equality by key,
// value and order alone.
Trace pwm_trace() {
    Trace seen;
    for (const BoardTraceEntry &e : board_sim_trace("pwm"))
        seen.emplace_back(e.key, e.value);
    return seen;
}

const Trace kSetUp5 = {{"export", "5"},          {"pwm5/period", "33333"},         {"pwm5/duty_cycle", "0"},
                       {"pwm5/enable", "0"},     {"pwm5/polarity", "inversed"},    {"pwm5/enable", "1"}};

// Closing forgets the running state but not the channel number: the restart takes no argument and
// still comes up on 5. The release is skipped because the channel is already unexported.
TEST_F(FanTest, RestartOfAStoppedFanOnlySetsItUpOnItsKeptChannel) {
    ASSERT_EQ(fan_init(5), 0);
    ASSERT_EQ(fan_close(), 0);
    board_sim_trace_clear();
    EXPECT_EQ(fan_restart(), 0);
    EXPECT_EQ(pwm_trace(), kSetUp5) << "no release before the set-up";

    // A running fan is released first, then set up again.
    fan_pwm_set(400, 30000);
    board_sim_trace_clear();
    EXPECT_EQ(fan_restart(), 0);
    Trace want = {{"pwm5/duty_cycle", "0"}, {"pwm5/enable", "0"}, {"unexport", "5"}};
    want.insert(want.end(), kSetUp5.begin(), kSetUp5.end());
    EXPECT_EQ(pwm_trace(), want);
    // The 400 set before the restart is gone: the set-up writes duty 0, and the remembered duty
    // follows it.
    EXPECT_EQ(fan_get_duty(), 0);
}

// The channel number is kept even when the set-up fails, so the restart tries 40 again and passes
// the same -1 on.
TEST_F(FanTest, RestartGivesTheSetUpsResult) {
    // A channel the chip does not have: its export is refused.
    EXPECT_EQ(fan_init(40), -1);
    EXPECT_EQ(fan_restart(), -1) << "kept channel 40";
}

// Setting parameters restarts a fan that has been set up. Here fan_init was not called, so the
// values are accepted with 0 but no channel is exported.
TEST_F(FanTest, NewParametersStartNoFanTheStartUpLeftOff) {
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    EXPECT_TRUE(board_sim_trace("pwm").empty()) << "the channel may drive something else";
}

TEST_F(FanTest, ThirtyPerMilleSwitchesTheOutputOffThirtyOneOn) {
    ASSERT_EQ(fan_init(7), 0);
    board_sim_trace_clear();
    // Duty is in thousandths of the period, rounded down: 33333 * 30 / 1000 gives 999 and 31 gives
    // 1033. At 30 the duty is still written, but the output is disabled.
    fan_pwm_set(30, 30000);
    EXPECT_EQ(last(kDuty), "999");
    EXPECT_EQ(last(kEnable), "0");
    fan_pwm_set(31, 30000);
    EXPECT_EQ(last(kDuty), "1033");
    EXPECT_EQ(last(kEnable), "1");
    EXPECT_EQ(fan_get_duty(), 31);
    board_sim_trace_clear();
    fan_pwm_set(31, 30000);
    EXPECT_TRUE(board_sim_trace("pwm").empty()) << "the same pair is not written again";
}

TEST_F(FanTest, RawDutiesOfTwoMicrosecondsOrLessAreRefused) {
    ASSERT_EQ(fan_init(7), 0);
    board_sim_trace_clear();
    // Raw duties are in nanoseconds, and the limit itself is refused: 2000 fails, 2001 passes. An
    // accepted duty also enables the output, as the fresh enable write after the cleared trace
    // shows.
    EXPECT_EQ(fan_pwm_write_duty(2000), -1);
    EXPECT_TRUE(board_sim_trace("pwm").empty());
    EXPECT_EQ(fan_pwm_write_duty(2001), 0);
    EXPECT_EQ(last(kDuty), "2001");
    EXPECT_EQ(last(kEnable), "1");
}

TEST_F(FanTest, BadInputIsRefusedWithoutTouchingTheOutput) {
    // Before the fan is set up.
    EXPECT_EQ(PWM_Init(7, 30000, 0), -1);
    EXPECT_EQ(PWM_Off_On(7, 1), -1);
    EXPECT_EQ(PWM_Off_On2(7, 0), -1);
    EXPECT_EQ(fan_pwm_write_duty(5000), -1);
    EXPECT_EQ(fan_output_on(), -1);
    // This setter returns nothing, so the refusal shows only in the duty staying 0 and in the
    // empty trace.
    fan_pwm_set(500, 30000);
    EXPECT_EQ(fan_get_duty(), 0);
    EXPECT_TRUE(board_sim_trace("pwm").empty());

    ASSERT_EQ(fan_init(7), 0);
    board_sim_trace_clear();
    // One step outside either end of the range 0 to 1000, then a frequency of 0, for which no
    // period can be worked out.
    EXPECT_EQ(fan_pwm_set_duty(7, 1001, 30000), -1);
    EXPECT_EQ(fan_pwm_set_duty(7, -1, 30000), -1);
    EXPECT_EQ(fan_pwm_set_duty(7, 500, 0), -1);
    fan_set_duty(5000);
    fan_set_duty(-3);
    fan_set_idle_duty(1200);
    // Comparisons with NaN are false, so a NaN threshold would never be crossed. The refused call
    // also leaves the three stored parameters as they were.
    EXPECT_EQ(fan_set_param(1, std::numeric_limits<float>::quiet_NaN(), 70.0f), -1);
    EXPECT_TRUE(board_sim_trace("pwm").empty());
    EXPECT_EQ(fan_get_duty(), 0);
    float mx = 0, mn = 0;
    int stop = -1;
    fan_get_param(&mx, &mn, &stop);
    EXPECT_EQ(mx, 50.0f);
    EXPECT_EQ(mn, 55.0f);
    EXPECT_EQ(stop, 1);

    EXPECT_EQ(Get_Duty_Cycle(101), -1);
    EXPECT_EQ(Get_Duty_Cycle(-1), -1);
    // 33333 * 71 / 1000 is 2366.6 and gives 2366, so the result is rounded down here as well. This
    // function's own upper limit is 100, not 1000.
    EXPECT_EQ(Get_Duty_Cycle(100), 3333);
    EXPECT_EQ(Get_Duty_Cycle(71), 2366);
}

// The outputs fit 50 * error + 10 * change of error, the error being the temperature minus 50 and
// the one before the first step 0. So 60 gives 500 + 100 = 600, then 500 once it is steady. A rise
// to 61 gives 550 + 10 = 560. The next 550 differs by only 10, so 560 is held.
TEST_F(FanTest, PdLawAtTargetFifty) {
    struct Case {
        std::vector<int> temps;
        std::vector<int> outs;
    };
    const Case cases[] = {
        {{60, 60, 60, 60}, {600, 500, 500, 500}}, // steady 60 °C settles at 500
        {{75}, {1000}},                          // capped at full
        {{60, 60, 61, 61}, {600, 500, 560, 560}}, // 550 lies within the dead band of 49
        {{60, 60, 62}, {600, 500, 620}},
        {{45}, {-300}},                          // below the target: negative, never applied
    };
    for (const Case &c : cases) {
        // The law remembers the last error and output. Without the reset a case would start from
        // the temperature of the one before.
        fan_reset_for_test();
        std::vector<int> outs;
        for (int t : c.temps)
            outs.push_back(fan_pd_step(t));
        EXPECT_EQ(outs, c.outs);
    }
    fan_reset_for_test();
    // True only when the last three accepted outputs are equal. The refused -1 does not break the
    // run of 400s, so the next 400 is the third.
    EXPECT_FALSE(fan_duty_stable3(-300));
    EXPECT_FALSE(fan_duty_stable3(400));
    EXPECT_FALSE(fan_duty_stable3(400));
    EXPECT_FALSE(fan_duty_stable3(-1)) << "refused, and not stored";
    EXPECT_TRUE(fan_duty_stable3(400));
}

// With stop flag 0 the fan is switched off below 70 and on above 75. Between them it stays as it
// is, so a temperature hovering near one threshold does not toggle it.
TEST_F(FanTest, StopFlagZeroThresholdsWarmUpAndKickStart) {
    ASSERT_EQ(fan_init(7), 0);
    ASSERT_EQ(fan_set_param(0, 75.0f, 70.0f), 0);
    board_sim_trace_clear();

    fan_threshold_step(72);
    EXPECT_TRUE(board_sim_trace("pwm").empty()) << "72 °C after start: the fan stays stopped";

    fan_threshold_step(76);
    EXPECT_EQ(writes("pwm", kEnable), (std::vector<std::string>{"1"})) << "76 °C starts it";
    EXPECT_TRUE(writes("pwm", kDuty).empty());
    fan_threshold_step(76);
    fan_threshold_step(76);
    EXPECT_TRUE(writes("pwm", kDuty).empty()) << "three warm-up calls only count";

    // The fourth call at 76 sleeps two seconds of board time, which stands still under the manual
    // clock, so it runs through on_board_time.
    on_board_time([] { fan_threshold_step(76); });
    std::vector<BoardTraceEntry> kick = entries("pwm", kDuty);
    ASSERT_EQ(kick.size(), 2u);
    EXPECT_EQ(kick[0].value, "33333");
    EXPECT_EQ(kick[1].value, "16666");
    EXPECT_GE(kick[1].t_us - kick[0].t_us, 2000000) << "two seconds at full speed";

    // At 76 the law gives 1300 or more, capped to 1000. The kick-start step supplied the first
    // such output and this one the second, so half speed stays until the third.
    fan_threshold_step(76);
    EXPECT_EQ(last(kDuty), "16666") << "the PD duty waits for three equal outputs";
    fan_threshold_step(76);
    EXPECT_EQ(last(kDuty), "33333");

    board_sim_trace_clear();
    fan_threshold_step(69);
    EXPECT_EQ(writes("pwm", kEnable), (std::vector<std::string>{"0"})) << "69 °C stops it";
    fan_threshold_step(72);
    fan_threshold_step(69);
    // 72 does not switch the stopped fan on again, and the second 69 finds it already off, so no
    // further enable write follows.
    EXPECT_EQ(writes("pwm", kEnable).size(), 1u);
}

TEST_F(FanTest, NewParametersDuringTheKickStartEndThatStep) {
    ASSERT_EQ(fan_init(7), 0);
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    for (int i = 0; i < 3; ++i)
        fan_threshold_step(60);
    board_sim_trace_clear();
    // The fourth step goes on its own thread because it sleeps on the board clock inside the
    // kick-start. Waiting for one sleeper makes sure the new parameters arrive during that sleep
    // and not before it.
    std::thread monitor([] { fan_threshold_step(60); });
    ASSERT_TRUE(wait_for_sleepers(1));
    EXPECT_EQ(writes("pwm", kDuty), (std::vector<std::string>{"33333"}));

    // The API changes the parameters while the fan runs at full speed: the
    // restart goes through at once (board time stands still meanwhile) ...
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    EXPECT_EQ(writes("pwm", "unexport"), (std::vector<std::string>{"7"}));
    EXPECT_EQ(last(kDuty), "0");
    // ... and the step that slept ends without touching the new output.
    board_sim_clock_advance_ms(2000);
    // Board time has to move on before the join, or the sleeping step would never return. Once
    // awake it must notice the restart: going on would put 16666 on an output that was just set to
    // 0.
    monitor.join();
    EXPECT_EQ(last(kDuty), "0");
    EXPECT_EQ(fan_get_duty(), 0);

    // The next steps warm up and kick-start afresh.
    for (int i = 0; i < 3; ++i)
        fan_threshold_step(60);
    board_sim_trace_clear();
    on_board_time([] { fan_threshold_step(60); });
    // The last value is the idle duty in force after a reset, as this test sets none: 9999 is 300
    // thousandths of 33333, rounded down.
    EXPECT_EQ(writes("pwm", kDuty), (std::vector<std::string>{"33333", "16666", "9999"}));
}

// With stop flag 1 a temperature below the low threshold selects the idle duty instead of
// switching off. The idle duty is written in the kick-start step itself, without waiting for three
// equal outputs: 600 thousandths of 33333 is 19999.
TEST_F(FanTest, ContinuousModeRunsAtIdleBelowTheLowThreshold) {
    ASSERT_EQ(fan_init(7), 0);
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    fan_set_idle_duty(600);
    board_sim_trace_clear();
    for (int i = 0; i < 3; ++i)
        fan_threshold_step(60);
    EXPECT_TRUE(writes("pwm", kDuty).empty());
    on_board_time([] { fan_threshold_step(60); });
    EXPECT_EQ(writes("pwm", kDuty), (std::vector<std::string>{"33333", "16666", "19999"}));
    board_sim_trace_clear();
    fan_threshold_step(72);
    EXPECT_TRUE(writes("pwm", kDuty).empty()) << "between the thresholds the duty stays";
    // 80 is 30 above the target, so the law's 1500 is capped to 1000 each time. The third equal
    // output lets full speed through.
    fan_threshold_step(80);
    fan_threshold_step(80);
    fan_threshold_step(80);
    EXPECT_EQ(last(kDuty), "33333");
}

// Unlike the threshold control, these two kick-start on their first step, with no warm-up calls. A
// mode without a duty of its own still gets the kick-start and then stays at half speed.
TEST_F(FanTest, PidControlTypesByTable) {
    struct Case {
        int type, mode;
        float t;
        const char *duty; // last duty written after the kick-start; null: none
    };
    const Case cases[] = {
        {2, 0, 65, "23660"}, {2, 1, 50, "7000"},  {2, 2, 80, "33330"}, {2, 3, 80, nullptr},
        {3, 0, 64, "23951"}, {3, 1, 58, "16572"}, {3, 2, 50, "19786"}, {3, -1, 50, nullptr},
    };
    for (const Case &c : cases) {
        fan_reset_for_test();
        ASSERT_EQ(fan_init(7), 0);
        board_sim_trace_clear();
        auto step = [&] {
            if (c.type == 2)
                fan_pid_step_a(c.mode, c.t);
            else
                fan_pid_step_b(c.mode, c.t);
        };
        on_board_time(step);
        std::vector<std::string> w = writes("pwm", kDuty);
        const std::string tag = "type " + std::to_string(c.type) + " mode " + std::to_string(c.mode);
        // Has to stop the test on failure, because the next checks index the first two writes.
        ASSERT_GE(w.size(), 2u) << tag;
        EXPECT_EQ(w[0], "33333") << tag << ": kick-start";
        EXPECT_EQ(w[1], "16666") << tag;
        if (c.duty) {
            ASSERT_EQ(w.size(), 3u) << tag;
            EXPECT_EQ(w[2], c.duty) << tag;
            EXPECT_EQ(last(kEnable), "1");
        } else {
            EXPECT_EQ(w.size(), 2u) << tag;
        }
        // The next step writes its duty without another kick-start.
        board_sim_trace_clear();
        on_board_time(step);
        EXPECT_EQ(writes("pwm", kDuty).size(), c.duty ? 1u : 0u) << tag;
    }
}

// The Framework's construction gives control type 2 the stored fan mode;
// other types, and settings without a mode the fan can take, keep the
// mode it has (1 at start).
TEST_F(FanTest, StoredModeAppliesToControlTypeTwoOnly) {
    // The mode is taken only as a number inside an object "fan". A missing entry, the text "2", a
    // bare number or an array at the top leaves mode 1, and none of them may throw.
    struct Case {
        int type;
        const char *system_setup;
        int mode;
    } cases[] = {
        {2, R"({"fan":{"mode":0}})", 0},
        {2, R"({"fan":{"mode":2}})", 2},
        {1, R"({"fan":{"mode":2}})", 1},
        {3, R"({"fan":{"mode":0}})", 1},
        {2, R"({})", 1},
        {2, R"({"fan":{"mode":"2"}})", 1},
        {2, R"({"fan":2})", 1},
        {2, R"([])", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.system_setup);
        // Puts the mode back to 1, so that a row expecting 1 does not see the 0 or 2 applied by an
        // earlier row.
        fan_reset_for_test();
        cfg.fan_control_type = c.type;
        fan_apply_stored_mode(cfg, Json::parse(c.system_setup));
        EXPECT_EQ(fan_get_mode(), c.mode);
    }
}

TEST_F(FanTest, ManualDutyHoldsUntilTheNextParameters) {
    ASSERT_EQ(fan_init(7), 0);
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    thermal_zone_open();
    // A duty set by hand suspends the control. 400 thousandths of 33333 is 13333, which the eight
    // rounds below must leave alone although the full load heats the zones for 40 seconds.
    fan_set_duty(400);
    EXPECT_EQ(last(kDuty), "13333");
    board_sim_trace_clear();
    std::string err;
    ASSERT_TRUE(board_sim_set("thermal", {"load=100"}, &err)) << err;
    for (int i = 0; i < 8; ++i) {
        on_board_time([&] { CPUTempMoniter(&cfg); });
        board_sim_clock_advance_ms(5000);
    }
    EXPECT_TRUE(writes("pwm", kDuty).empty());
    EXPECT_EQ(fan_get_duty(), 400);

    // Passing the same values again is enough to hand the output back to the control. It restarts
    // the fan, so the warm-up begins anew: three calls only count, and the fourth writes the first
    // duty. Hence four rounds below.
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    EXPECT_EQ(fan_get_duty(), 0) << "the restart leaves the output at 0";
    board_sim_trace_clear();
    for (int i = 0; i < 4; ++i)
        on_board_time([&] { CPUTempMoniter(&cfg); });
    EXPECT_FALSE(writes("pwm", kDuty).empty()) << "the control runs again";
}

TEST_F(FanTest, AlarmLinesStopWhileTheUserSwitchedTheFanOff) {
    ProductConfig no_control{3, ""};
    // With control type 0 the monitor drives no duty, so the zones stay hot and only the alarm is
    // under test.
    no_control.fan_control_type = 0;
    ASSERT_EQ(fan_init(7), 0);
    thermal_zone_open();
    std::string err;
    ASSERT_TRUE(board_sim_set("thermal", {"load=100"}, &err)) << err;
    // One minute at full load brings the mean temperature to at least 85, so both alarm steps are
    // due by the time the monitor first runs.
    board_sim_clock_advance_ms(60000);

    ASSERT_EQ(PWM_Off_On2(7, 0), 0);
    ::testing::internal::CaptureStdout();
    CPUTempMoniter(&no_control);
    CPUTempMoniter(&no_control);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("cputemp="), std::string::npos) << out;
    // While the output is switched off by hand the level stays 0 too. Both lines are therefore
    // still to come after switching on, instead of counting as already printed.
    EXPECT_EQ(fan_alarm_level(), 0);

    ASSERT_EQ(PWM_Off_On2(7, 1), 0);
    ::testing::internal::CaptureStdout();
    CPUTempMoniter(&no_control);
    CPUTempMoniter(&no_control);
    CPUTempMoniter(&no_control);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_GE(get_cpu_temp(), 85.0f);
    EXPECT_EQ(fan_alarm_level(), 2);
    size_t first = out.find("cputemp=");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("cputemp=", first + 1), std::string::npos) << "one line at 80, one at 85";
    // Three rounds at the same heat must print exactly two lines: this search starts behind the
    // second hit and has to find nothing.
    EXPECT_EQ(out.find("cputemp=", out.find("cputemp=", first + 1) + 1), std::string::npos) << "then no more";
}

TEST_F(FanTest, TemperatureIsTheMeanOfTheZonesAndLoadStartsAtZero) {
    EXPECT_EQ(get_cpu_temp(), 0.0f);
    cpu_temp_read();
    EXPECT_EQ(get_cpu_temp(), 0.0f) << "no zone open: nothing read";
    thermal_zone_open();
    cpu_temp_read();
    std::vector<double> z = zones();
    ASSERT_EQ(z.size(), 2u);
    // The tolerance of one degree leaves room for the difference between the model's values and
    // what the zones report.
    EXPECT_NEAR(get_cpu_temp(), (z[0] + z[1]) / 2, 1.0);
    thermal_zone_close();

    // Load is worked out between two updates, so the first one has nothing to compare with and
    // gives 0. The second covers the busy loop, but the real load of the machine is unknown, so
    // only the range is checked.
    cpu_usage_update();
    EXPECT_EQ(get_cpu_usage(), 0.0f);
    // Volatile keeps the compiler from dropping the loop, which would leave no work between the
    // two updates.
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i)
        sink = sink + i * 0.5;
    cpu_usage_update();
    EXPECT_GE(get_cpu_usage(), 0.0f);
    EXPECT_LE(get_cpu_usage(), 100.0f);
}

TEST_F(FanTest, FanBringsAHotCpuBackBelowEighty) {
    // Product 3's parameters as the audio set-up gives them.
    ASSERT_EQ(fan_init(7), 0);
    ASSERT_EQ(fan_set_param(1, 75.0f, 70.0f), 0);
    fan_set_target_temp(50);
    fan_set_idle_duty(600);
    thermal_zone_open();
    std::string err;
    ASSERT_TRUE(board_sim_set("thermal", {"load=100"}, &err)) << err;

    bool full = false, cooled = false;
    double hottest = 0;
    // At most 240 rounds of 5 seconds, or 20 minutes of board time, ending early once the zones
    // have cooled.
    for (int i = 0; i < 240 && !cooled; ++i) {
        const int64_t start = board_clock_ms();
        on_board_time([&] { CPUTempMoniter(&cfg); });
        const std::vector<double> z = zones();
        hottest = std::max(hottest, z[0]);
        // Below 80 at a step after the one that found full speed.
        if (full && z[0] < 80 && z[1] < 80)
            cooled = true;
        // Set after the cooling check, so one round can't satisfy both. The kick-start's burst
        // does not count: it is back at 16666 before the round returns.
        if (duty_now() == 33333)
            full = true;
        // Keeps rounds 5 seconds apart even when the monitor itself slept: a kick-start uses 2000
        // ms, which leaves 3000.
        const int64_t rest = 5000 - (board_clock_ms() - start);
        if (rest > 0)
            board_sim_clock_advance_ms(rest);
    }
    EXPECT_TRUE(full) << "the duty never reached full speed";
    EXPECT_TRUE(cooled) << "the zones did not come back below 80";
    EXPECT_GE(hottest, 75.0) << "full speed only above the high threshold";
}

} // namespace
