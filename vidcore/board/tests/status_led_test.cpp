// The status and tally lamp: what each refresh shows per mode, product
// class and device state, the overrides of the zoom cameras and the RGB
// lamp's effects, on the simulated board's lines and PWM channels.
#include "lamps_fixture.h"

using namespace lamps_test;

namespace {

::testing::Environment *const kBoard = ::testing::AddGlobalTestEnvironment(new BoardEnv);

using StatusLedTest = LampTest;

// Counts level writes only; direction writes to the same lines are left out.
int lamp_writes() {
    int n = 0;
    for (const BoardTraceEntry &e : board_sim_trace("gpio"))
        if (e.key.find("/value") != std::string::npos)
            ++n;
    return n;
}

TEST_F(StatusLedTest, SwitchOffIsDarkOnEveryRefreshWhateverTheMode) {
    product(27);
    TallyLED_init(27);
    for (int mode : {0, 1, 2, 3, 4}) {
        // In automatic mode the RTMP push would light the lamp, and in fixed mode colour 1 would,
        // so darkness here comes from the switch.
        gp_edit([&](GlobalParams &g) {
            g.tally_switch = 0;
            g.tally_mode_id = mode;
            g.tally_color_id = 1;
            g.rtmp_push_on = 1;
        });
        // The lamp is lit again before each refresh. A refresh that skipped the write because its
        // own result had not changed would pass round 0 and fail round 1.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(StatusLED_apply_color(5), 0);
            StatusLED_refresh();
            EXPECT_EQ(tally_lamp_state(27), 0) << "mode " << mode << " round " << round;
            EXPECT_EQ(PanelLED_get_mode(), 0);
        }
    }
}

TEST_F(StatusLedTest, MediaCoreStoppedIsYellowOnZoomCamerasAndDarkElsewhere) {
    struct Case {
        int product;
        int expected;
    };
    // Products 21 and 27 are the zoom cameras, 0 and 3 the others.
    for (const Case &c : {Case{21, 5}, Case{27, 5}, Case{0, 0}, Case{3, 0}}) {
        lamps_reset_for_test();
        product(c.product);
        TallyLED_init(c.product);
        // Starts from a colour other than the expected one: state 1 where yellow (5) must come,
        // yellow where dark must come. A refresh that did nothing would fail.
        ASSERT_EQ(StatusLED_apply_color(c.expected == 5 ? 1 : 5), 0);
        gp_edit([](GlobalParams &g) { g.mpp_running = 0; });
        StatusLED_refresh();
        EXPECT_EQ(tally_lamp_state(c.product), c.expected) << "product " << c.product;
    }
}

TEST_F(StatusLedTest, FixedModeWritesOnlyOnChangeUnlessAnotherModeRanBefore) {
    product(27);
    TallyLED_init(27);
    gp_edit([](GlobalParams &g) {
        g.tally_mode_id = 1;
        g.tally_color_id = 2;
    });
    StatusLED_refresh();
    EXPECT_EQ(tally_lamp_state(27), 2);
    // A colour change writes three line levels, which is the unit for the counts below.
    EXPECT_EQ(lamp_writes(), 3);

    board_sim_trace_clear();
    StatusLED_refresh();
    EXPECT_EQ(lamp_writes(), 0) << "the same colour again writes nothing";

    // Automatic mode with a push takes the lamp to state 1 while the fixed colour stays configured
    // as 2.
    gp_edit([](GlobalParams &g) {
        g.tally_mode_id = 0;
        g.rtmp_push_on = 1;
    });
    StatusLED_refresh();
    EXPECT_EQ(tally_lamp_state(27), 1);

    // The fixed colour is still 2, as at its last refresh, but the lamp shows 1. Comparing with
    // the last fixed colour alone would skip the write and leave the wrong light on.
    gp_edit([](GlobalParams &g) { g.tally_mode_id = 1; });
    board_sim_trace_clear();
    StatusLED_refresh();
    EXPECT_EQ(tally_lamp_state(27), 2);
    EXPECT_EQ(lamp_writes(), 3) << "after another mode the fixed colour is written again";
    EXPECT_EQ(PanelLED_get_mode(), 2);
}

TEST_F(StatusLedTest, PairingBlinksBlueAndDarkWhateverTheMode) {
    product(27);
    TallyLED_init(27);
    for (int mode : {0, 1, 2, 4}) {
        // Outside pairing, modes 0 and 1 would show state 1 with these settings, so the 3 and the
        // 0 below can only come from the pairing blink.
        gp_edit([&](GlobalParams &g) {
            g.bt_discoverable = 1;
            g.tally_mode_id = mode;
            g.tally_color_id = 1;
            g.rtmp_push_on = 1;
        });
        // The blink follows the parity of the second: blue on odd ones, dark on even ones. Setting
        // the second makes both halves repeatable without waiting.
        to_second(true);
        StatusLED_refresh();
        EXPECT_EQ(tally_lamp_state(27), 3) << "mode " << mode;
        to_second(false);
        StatusLED_refresh();
        EXPECT_EQ(tally_lamp_state(27), 0) << "mode " << mode;
    }
    // Out of pairing the fixed colour comes back at once, even though its
    // colour did not change since the last fixed refresh.
    gp_edit([](GlobalParams &g) {
        g.bt_discoverable = 0;
        g.tally_mode_id = 1;
    });
    StatusLED_refresh();
    EXPECT_EQ(tally_lamp_state(27), 1);
}

TEST_F(StatusLedTest, AutomaticAndNdiModesByProductClass) {
    // ndi and player are the answers the fake peers give, odd_second is the parity of the second
    // at the refresh, and expected is the lamp state read back. edit changes the parameters on top
    // of the mode.
    struct Case {
        const char *name;
        int product;
        int mode;
        std::function<void(GlobalParams &)> edit;
        int ndi, player;
        bool odd_second;
        int expected;
    };
    // NDI answer 1 shows state 2, and answers 2 and 3 show state 1. The same input can differ by
    // class: idle is dark on a zoom camera, 4 on a box encoder and 2 on the generic product.
    const std::vector<Case> cases = {
        {"pan/tilt, NDI preview", 0, 0, [](GlobalParams &g) { g.ndi_on = 1; }, 1, 0, true, 2},
        {"pan/tilt, NDI program", 16, 0, [](GlobalParams &g) { g.ndi_on = 1; }, 3, 0, true, 1},
        {"fixed lens, push without NDI", 3, 0, [](GlobalParams &g) { g.push_on = 1; }, 0, 0, true, 0},
        {"zoom camera, RTMP push", 27, 0, [](GlobalParams &g) { g.rtmp_push_on = 1; }, 0, 0, true, 1},
        {"zoom camera, idle", 27, 0, [](GlobalParams &) {}, 0, 0, true, 0},
        {"zoom camera, NDI preview", 21, 0, [](GlobalParams &g) { g.ndi_on = 1; }, 1, 0, true, 2},
        {"box encoder, idle", 2, 0, [](GlobalParams &) {}, 0, 0, true, 4},
        {"box encoder, NDI program", 2, 0, [](GlobalParams &g) { g.ndi_on = 1; }, 2, 0, true, 1},
        {"box decoder, playing", 2, 0, [](GlobalParams &g) { g.work_mode = 1; }, 0, 1, true, 3},
        {"box decoder, idle", 2, 0, [](GlobalParams &g) { g.work_mode = 1; }, 0, 0, true, 4},
        {"generic, push", 19, 0, [](GlobalParams &g) { g.push_on = 1; }, 0, 0, true, 1},
        {"generic, idle", 19, 0, [](GlobalParams &) {}, 0, 0, true, 2},
        {"recorder, card mounted", 4, 0, [](GlobalParams &g) { g.storage[0].status = 1; }, 0, 0, true, 2},
        {"recorder, recording (odd)", 4, 0,
         [](GlobalParams &g) {
             // The card is mounted as well, which alone would show 2; recording takes precedence
             // and alternates between 3 on odd seconds and 4 on even ones.
             g.storage[0].status = 1;
             g.rec_any = 1;
         },
         0, 0, true, 3},
        {"recorder, recording (even)", 4, 0,
         [](GlobalParams &g) {
             g.storage[0].status = 1;
             g.rec_any = 1;
         },
         0, 0, false, 4},
        {"recorder, card read-only", 4, 0, [](GlobalParams &g) { g.storage[0].status = 3; }, 0, 0, true, 1},
        {"recorder, no storage chosen", 4, 0, [](GlobalParams &g) { g.current_storage = -1; }, 0, 0, true, 1},
        {"NDI mode, zoom camera, program", 1, 2, [](GlobalParams &g) { g.ndi_on = 1; }, 2, 0, true, 1},
        {"NDI mode, box decoder", 2, 2,
         [](GlobalParams &g) {
             // The same NDI answer lights state 2 on the encoder in the next row; as a decoder the
             // box stays dark in NDI mode.
             g.ndi_on = 1;
             g.work_mode = 1;
         },
         1, 0, true, 0},
        {"NDI mode, box encoder, preview", 2, 2, [](GlobalParams &g) { g.ndi_on = 1; }, 1, 0, true, 2},
    };
    for (const Case &c : cases) {
        lamps_reset_for_test();
        FakePeers::install();
        product(c.product);
        TallyLED_init(c.product);
        // The mode goes in first and the row's edit after it, so an edit could override the mode.
        gp_edit([&](GlobalParams &g) {
            g.tally_mode_id = c.mode;
            c.edit(g);
        });
        FakePeers::ndi() = c.ndi;
        FakePeers::player() = c.player;
        // No row expects yellow, so a refresh that leaves the lamp alone fails in every row, the
        // dark ones included.
        ASSERT_EQ(StatusLED_apply_color(5), 0) << c.name;
        to_second(c.odd_second);
        StatusLED_refresh();
        EXPECT_EQ(tally_lamp_state(c.product), c.expected) << c.name;
    }
}

TEST_F(StatusLedTest, BoxEncoderPushingBreathesOnceWithRgbAndShowsBlueWithout) {
    // With the RGB lamp: one breath of the blue channel per refresh, red
    // and green dark.
    product(2, true);
    gp_edit([](GlobalParams &g) { g.rtmp_push_on = 1; });
    // Puts another colour on the lamp first, before the trace is cleared, so the trace holds only
    // what the refresh writes.
    RgbLED_set_color(5, 2);
    board_sim_trace_clear();
    // The breath waits between its steps, so the refresh runs on board time; the time stamps
    // checked below are in that time too.
    on_board_time([] { StatusLED_refresh(); });
    EXPECT_EQ(lamp_rgb().r, 0);
    EXPECT_EQ(lamp_rgb().g, 0);
    std::vector<BoardTraceEntry> blue = entries("pwm", "pwm4/duty_cycle");
    // 0..255 up and 235..0 down; the 20 refused steps below 0 leave no write.
    ASSERT_EQ(blue.size(), 256u + 236u);
    EXPECT_EQ(blue.front().value, "0");
    // Entry 255 is the top of the rise, where value 255 is a duty of 50000. The fall follows with
    // 235 down to 0, which is 236 writes.
    EXPECT_EQ(blue[255].value, "50000");
    EXPECT_EQ(blue.back().value, "0");
    for (const BoardTraceEntry &e : blue)
        EXPECT_EQ(e.value.find("refused"), std::string::npos);
    // 492 writes have 491 gaps between them, so the breath lasts at least 491 * 5000 = 2455000 us.
    EXPECT_GE(blue.back().t_us - blue.front().t_us, int64_t(491) * 5000) << "5 ms per value of board time";

    // Without it: steady blue on the tally lines, second after second.
    lamps_reset_for_test();
    product(2, false);
    TallyLED_init(2);
    gp_edit([](GlobalParams &g) { g.rtmp_push_on = 1; });
    // Both parities are tried because a blink would show a different state on one of them.
    for (bool odd : {true, false}) {
        to_second(odd);
        StatusLED_refresh();
        EXPECT_EQ(tally_lamp_state(2), 3);
    }
}

TEST_F(StatusLedTest, DeviceStatusModeOnTheRgbLamp) {
    // record and player are the fake peers' answers; odd and even are the lamp states expected in
    // the two kinds of second. Equal values mean a steady light, different ones a blink.
    struct Case {
        const char *name;
        std::function<void(GlobalParams &)> edit;
        int record, player;
        int odd, even; // -1: the lamp stays as it was
    };
    // Recording hides the idle pattern: with no input and no storage the lamp alternates 5 and 4,
    // but record status 1 makes it a steady 3. Statuses the lamp has no pattern for, such as
    // record 7 or player 9, leave it untouched.
    const std::vector<Case> cases = {
        {"encoder, idle, no input, no storage", [](GlobalParams &) {}, 0, 0, 5, 4},
        {"encoder, recording", [](GlobalParams &) {}, 1, 0, 3, 3},
        {"encoder, record status 2", [](GlobalParams &) {}, 2, 0, 3, 0},
        {"encoder, record status 7", [](GlobalParams &) {}, 7, 0, -1, -1},
        {"encoder, input, card writable",
         [](GlobalParams &g) {
             g.input_signal = 1;
             g.storage[0].status = 1;
         },
         0, 0, 2, 2},
        {"encoder, input, card nearly full",
         [](GlobalParams &g) {
             // Card status 2 blinks the colour that status 1 shows steadily: 2 on odd seconds,
             // dark on even ones.
             g.input_signal = 1;
             g.storage[0].status = 2;
         },
         0, 0, 2, 0},
        {"encoder, no input, card read-only", [](GlobalParams &g) { g.storage[0].status = 3; }, 0, 0, 1, 1},
        {"encoder, no input, card writable", [](GlobalParams &g) { g.storage[0].status = 1; }, 0, 0, 5, 5},
        {"decoder, no storage", [](GlobalParams &g) { g.work_mode = 1; }, 0, 0, 4, 4},
        {"decoder, card, reconnecting",
         [](GlobalParams &g) {
             // For a decoder with a card the player's status decides: 2 gives a steady state 2 and
             // 7 blinks state 3, while without storage the lamp is a steady 4.
             g.work_mode = 1;
             g.storage[0].status = 1;
         },
         0, 2, 2, 2},
        {"decoder, card, paused",
         [](GlobalParams &g) {
             g.work_mode = 1;
             g.storage[0].status = 1;
         },
         0, 7, 3, 0},
        {"decoder, card, unknown player status",
         [](GlobalParams &g) {
             g.work_mode = 1;
             g.storage[0].status = 1;
         },
         0, 9, -1, -1},
    };
    for (const Case &c : cases) {
        lamps_reset_for_test();
        FakePeers::install();
        product(2, true);
        gp_edit([&](GlobalParams &g) {
            g.tally_mode_id = 4;
            c.edit(g);
        });
        FakePeers::record() = c.record;
        FakePeers::player() = c.player;
        for (bool odd : {true, false}) {
            // Duty 7 on the three channels is a mark. It is set again before each refresh, so an
            // "untouched" row must still read 7, 7, 7 and the even second cannot pass on what the
            // odd one left.
            for (int ch : {4, 5, 6})
                pwm_set_duty(ch, 7);
            to_second(odd);
            StatusLED_refresh();
            const int want = odd ? c.odd : c.even;
            const Rgb expected = want < 0 ? Rgb{7, 7, 7} : rgb_of_state(want);
            EXPECT_EQ(lamp_rgb(), expected)
                << c.name << (odd ? " (odd second)" : " (even second)");
        }
    }
}

TEST_F(StatusLedTest, RainbowPlaysOnBoxesOnly) {
    product(27);
    TallyLED_init(27);
    gp_edit([](GlobalParams &g) { g.tally_mode_id = 3; });
    board_sim_trace_clear();
    StatusLED_refresh();
    // Both traces must be empty: on a camera mode 3 writes neither PWM nor line levels, so the
    // lamp keeps what it showed.
    EXPECT_TRUE(board_sim_trace("pwm").empty());
    EXPECT_TRUE(board_sim_trace("gpio").empty());

    lamps_reset_for_test();
    product(2, true);
    gp_edit([](GlobalParams &g) { g.tally_mode_id = 3; });
    board_sim_trace_clear();
    on_board_time([] { StatusLED_refresh(); });
    std::vector<BoardTraceEntry> red = entries("pwm", "pwm5/duty_cycle");
    ASSERT_EQ(red.size(), 1500u);
    // 1500 colours have 1499 gaps of 2500 us, so one refresh takes at least 3747500 us of board
    // time, about 3.7 s.
    EXPECT_GE(red.back().t_us - red.front().t_us, int64_t(1499) * 2500);
}

TEST(RgbLed, OneRainbowColourStandsAtAngleZero) {
    // A plain TEST without the lamp fixture, so it sets the clock itself and puts the real one
    // back as soon as the rainbow ends.
    board_sim_clock_scaled(1000);
    board_sim_trace_clear();
    RgbLED_rainbow(1, 2);
    board_sim_clock_real();
    // sin 0, sin 120°, sin 240° on 128 +- 127.
    EXPECT_EQ(writes("pwm", "pwm5/duty_cycle").size(), 1u);
    // The offset is cut toward zero before it is added: 127 * 0.866 = 109.98 becomes 109, giving
    // 128 + 109 = 237 and 128 - 109 = 19. Cutting the finished sum would give 18 for blue.
    EXPECT_EQ(lamp_rgb(), (Rgb{128, 237, 19}));
}

// A step of 0 or less could not bring the brightness up to its end value, so such a call returns
// without a single write.
TEST(RgbLed, BreathingWithoutAStepEndsAtOnce) {
    board_sim_trace_clear();
    RgbLED_breathe(4, 3, 0);
    RgbLED_breathe(4, 3, -5);
    EXPECT_TRUE(writes("pwm", "pwm4/duty_cycle").empty());
}

TEST_F(StatusLedTest, ZoomCameraOverridesForBootStandbyAndKeys) {
    product(27);
    TallyLED_init(27);
    gp_edit([](GlobalParams &g) { g.tally_mode_id = 0; });
    PanelLED_boot_mode();
    EXPECT_EQ(tally_lamp_state(27), 5);

    // Automatic mode: a key toggles the lamp between dark and green.
    PanelLED_update_from_status(1);
    // The lamp was yellow from boot. A key turns any lit state off first, and only from dark does
    // the next key go to green.
    EXPECT_EQ(tally_lamp_state(27), 0);
    PanelLED_update_from_status(1);
    EXPECT_EQ(tally_lamp_state(27), 2);
    PanelLED_update_from_status(0);
    EXPECT_EQ(tally_lamp_state(27), 2) << "the next refresh restores the lamp";

    // Standby holds yellow against key activity until it ends.
    PanelLED_hold_mode(1);
    // Yellow again, now as a hold: the key below changes nothing, where the same call toggled the
    // lamp above.
    EXPECT_EQ(tally_lamp_state(27), 5);
    PanelLED_update_from_status(1);
    EXPECT_EQ(tally_lamp_state(27), 5);
    // Ending the hold does not itself restore a colour. The lamp is still yellow, so the next key
    // finds it lit and turns it dark.
    PanelLED_hold_mode(0);
    PanelLED_update_from_status(1);
    EXPECT_EQ(tally_lamp_state(27), 0);

    // Fixed mode: keys go to green (colour 0) or dark, and back to the colour.
    gp_edit([](GlobalParams &g) {
        g.tally_mode_id = 1;
        g.tally_color_id = 1;
    });
    // In fixed mode argument 0 brings the configured colour back at once, whereas in automatic
    // mode it left the lamp to the next refresh.
    PanelLED_update_from_status(0);
    EXPECT_EQ(tally_lamp_state(27), 1);
    // With a colour configured a key goes dark; with colour 0, where dark would be no change, it
    // goes to green instead.
    PanelLED_update_from_status(1);
    EXPECT_EQ(tally_lamp_state(27), 0);
    gp_edit([](GlobalParams &g) { g.tally_color_id = 0; });
    PanelLED_update_from_status(1);
    EXPECT_EQ(tally_lamp_state(27), 2);

    // Not a zoom camera: none of this applies.
    lamps_reset_for_test();
    product(0);
    TallyLED_init(0);
    // State 1 is a result none of the three calls below produced on the zoom camera in automatic
    // mode, so reading it back shows that they all did nothing.
    ASSERT_EQ(StatusLED_apply_color(1), 0);
    PanelLED_boot_mode();
    PanelLED_hold_mode(1);
    PanelLED_update_from_status(1);
    EXPECT_EQ(tally_lamp_state(0), 1);
}

TEST_F(StatusLedTest, AColourTheLinesCannotShowKeepsTheLastState) {
    product(0);
    TallyLED_init(0);
    ASSERT_EQ(StatusLED_apply_color(2), 0);
    // Product 0's lines have no way to show state 3. The refusal comes back as -1, and both the
    // remembered mode and the lines stay at 2, so the two do not drift apart.
    EXPECT_EQ(StatusLED_apply_color(3), -1);
    EXPECT_EQ(PanelLED_get_mode(), 2);
    EXPECT_EQ(tally_lamp_state(0), 2);
}

} // namespace
