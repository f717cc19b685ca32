// The stepper motor manager on the simulated board: chip and line bring-up
// by board variant and lens, the axis table, what motor_mng_set_ptzctrl
// publishes, iris and IR-cut, and the workers moving counted positions.
#include "motor_mng.h"

#include "board_fixture.h"
#include "board_io.h"
#include "ptz_mcu.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace {

class MotorMngTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mm.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt", "/dev", "/sys", "/sim"})
            std::filesystem::create_directories(root_ + d);
        fs_root_set(root_);
        m_ = std::make_unique<motor_mng>();
    }
    void TearDown() override {
        motor_mng_destroy(m_.get());
        gpio_table_deinit();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Starts the board with a description (a JSON object's inner text).
    void start(const std::string &desc = "") {
        std::ofstream(root_ + "/sim/board.json") << "{" << desc << "}";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_scaled(50);
        gpio_table_init();
        board_sim_trace_clear();
    }

    void fill(int lens_id, int variant, const char *model, int pan_max = 0, int tilt_max = 0) {
        std::snprintf(m_->lens_model, sizeof m_->lens_model, "%s", model);
        m_->lens_id = lens_id;
        m_->board_variant = variant;
        m_->pan_max = pan_max;
        m_->tilt_max = tilt_max;
    }

    // GPIO value writes "<line>=<v>" and direction writes "<line>:<dir>".
    static Strings gpio_writes(const char *attr) {
        Strings out;
        const std::string suffix = std::string("/") + attr;
        for (const auto &e : board_sim_trace("gpio")) {
            if (e.key.compare(0, 4, "gpio") != 0 || e.key.size() <= suffix.size() + 4 ||
                e.key.compare(e.key.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string line = e.key.substr(4, e.key.size() - 4 - suffix.size());
            out.push_back(line + (attr[0] == 'v' ? "=" : ":") + e.value);
        }
        return out;
    }
    // The bytes sent to a chip, one "aa bb cc" per transfer.
    static Strings spi_frames(const std::string &chip) {
        Strings out;
        for (const auto &e : board_sim_trace(chip))
            if (e.key == "xfer") {
                const auto at = e.value.find("tx=");
                out.push_back(at == std::string::npos ? e.value : e.value.substr(at + 3));
            }
        return out;
    }
    static bool has(const Strings &v, const std::string &s) { return std::find(v.begin(), v.end(), s) != v.end(); }

    int ratio_of_for_test(int zoom1) {
        LensZoom z{zoom1, 0};
        return lens_ratio_of(&m_->lens, &z);
    }

    std::string root_;
    std::unique_ptr<motor_mng> m_;
};

TEST_F(MotorMngTest, PoseRecordIsSixWordsInOrder) {
    static_assert(sizeof(ptzctrl) == 6 * sizeof(int32_t), "six 32-bit words");
    ptzctrl p{1, 2, 3, 4, 5, 6};
    const int32_t *w = &p.mode;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w[i], i + 1);
}

// The bring-up's line writes, in order, and the chip set-up sequences.
TEST_F(MotorMngTest, BringUpByVariantAndLens) {
    struct Case {
        int variant, lens;
        const char *model;
        const char *values;
        const char *chip_a_first; // sequence A starts with 01, B with 20
        bool reg05;               // chip A 0x05 := 0x0004
        bool chips_bc;
    };
    const Case cases[] = {
        {1, 0, "T5589B", "229=0 229=1 357=0 356=0", "20 01 1e", true, false},
        {1, 10, "T5589B", "229=0 229=1 357=0 356=0", "01 00 00", false, false},
        {0, 1, "T5723A", "229=0 358=0 357=0 229=1 358=1 357=1 362=0 363=0 228=0 233=0", "20 01 1e", true, true},
        {0, 2, "F161X1", "229=0 358=0 357=0 229=1 358=1 357=1 362=0 363=0 228=0", "20 01 1e", false, true},
        {0, 8, "T5589B", "229=0 358=0 357=0 229=1 358=1 357=1 362=0 363=0 228=0", "20 01 1e", true, true},
        {0, 12, "F161X1", "229=0 358=0 357=0 229=1 358=1 357=1 362=0 363=0 228=0 357=0 356=0", "01 00 00", false,
         true},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE("variant " + std::to_string(c.variant) + " lens " + std::to_string(c.lens));
        motor_mng_destroy(m_.get());
        gpio_table_deinit();
        gpio_table_init();
        board_sim_trace_clear();
        fill(c.lens, c.variant, c.model);
        ASSERT_EQ(motor_mng_create(m_.get()), 0);
        EXPECT_EQ(gpio_writes("value"), split(c.values));
        const Strings dirs = gpio_writes("direction");
        EXPECT_TRUE(has(dirs, "354:in") && has(dirs, "355:in"));
        EXPECT_EQ(has(dirs, "233:out"), c.lens == 1);
        const Strings a = spi_frames("spi1.0");
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.front(), c.chip_a_first);
        EXPECT_EQ(has(a, "05 04 00"), c.reg05);
        EXPECT_EQ(!spi_frames("spi1.1").empty(), c.chips_bc);
        EXPECT_EQ(m_->fd_b >= 0, c.chips_bc);
        EXPECT_EQ(m_->mcu_state.load(), 0);
    }
}

TEST_F(MotorMngTest, MissingChipFailsCreationAndLeavesNothingOpen) {
    start(R"("spi": ["1.0", "2.0"])");
    // A line another part of the board holds (the DC output's).
    ASSERT_GE(gpio_request(228, "out"), 0);
    board_sim_trace_clear();
    fill(0, 0, "T5589B");
    EXPECT_EQ(motor_mng_create(m_.get()), -1);
    EXPECT_LT(m_->fd_a, 0);
    EXPECT_LT(m_->fd_b, 0);
    EXPECT_LT(m_->fd_c, 0);
    // No line was requested, driven or taken away from its holder, and no
    // chip was set up.
    EXPECT_EQ(gpio_writes("value"), Strings{});
    EXPECT_EQ(gpio_writes("direction"), Strings{});
    EXPECT_TRUE(spi_frames("spi1.0").empty());
    EXPECT_EQ(gpio_set_value(228, 1), 0);
    EXPECT_EQ(gpio_set_value(229, 1), -1) << "229 was left requested";
    // The single-chip board needs chip A only.
    motor_mng_destroy(m_.get());
    fill(0, 1, "T5589B");
    EXPECT_EQ(motor_mng_create(m_.get()), 0);
}

TEST_F(MotorMngTest, AxisTableByLensAndVariant) {
    struct Case {
        int variant, lens;
        int focus_step, focus_pulse, zoom1_step, zoom1_pulse, zoom2_sensor, pan_sensor, iris_gpio;
    };
    const Case cases[] = {
        {1, 0, 0x24, 357, 0x29, 357, 356, -1, 356},
        {0, 0, 0x24, 228, 0x29, 228, 356, 364, 226},
        {0, 10, 0x29, 356, 0x24, 357, 228, 364, 226},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE("variant " + std::to_string(c.variant) + " lens " + std::to_string(c.lens));
        motor_mng_destroy(m_.get());
        fill(c.lens, c.variant, "T5589B", 3000, 900);
        ASSERT_EQ(motor_mng_create(m_.get()), 0);
        EXPECT_EQ(m_->focus.step_reg, c.focus_step);
        EXPECT_EQ(m_->focus.period_reg, c.focus_step + 1);
        EXPECT_EQ(m_->focus.pulse_gpio, c.focus_pulse);
        EXPECT_EQ(m_->focus.sensor_gpio, 354);
        EXPECT_EQ(m_->zoom1.step_reg, c.zoom1_step);
        EXPECT_EQ(m_->zoom1.pulse_gpio, c.zoom1_pulse);
        EXPECT_EQ(m_->zoom1.sensor_gpio, 355);
        EXPECT_EQ(m_->zoom2.step_reg, 0x24);
        EXPECT_EQ(m_->zoom2.pulse_gpio, 233);
        EXPECT_EQ(m_->zoom2.sensor_gpio, c.zoom2_sensor);
        EXPECT_EQ(m_->pan.step_reg, 0x29);
        EXPECT_EQ(m_->pan.pulse_gpio, 362);
        EXPECT_EQ(m_->pan.sensor_gpio, c.pan_sensor);
        EXPECT_EQ(m_->tilt.step_reg, 0x24);
        EXPECT_EQ(m_->tilt.pulse_gpio, 363);
        EXPECT_EQ(m_->tilt.sensor_gpio, 359);
        EXPECT_EQ(m_->iris_gpio, c.iris_gpio);
        EXPECT_EQ(m_->focus.upper, m_->lens.focus_upper);
        EXPECT_EQ(m_->focus.lower, m_->lens.focus_lower);
        EXPECT_EQ(m_->zoom1.upper, m_->lens.zoom1_upper);
        EXPECT_EQ(m_->zoom1.lower, m_->lens.zoom1_lower);
        EXPECT_EQ(m_->pan.upper, 3000);
        EXPECT_EQ(m_->pan.lower, 0);
        EXPECT_EQ(m_->tilt.upper, 900);
        EXPECT_EQ(m_->focus.fd, m_->fd_a);
        EXPECT_EQ(m_->pan.fd, m_->fd_c);
        EXPECT_EQ(m_->focus_from_lidar.load(), MOTOR_NO_VALUE);
        // Burn-in sweeps between the wide end at home and the long end at the maxima.
        EXPECT_EQ(m_->burnin_a.zoom, 100);
        EXPECT_EQ(m_->burnin_c.zoom, m_->lens.max_ratio);
        EXPECT_EQ(m_->burnin_c.pan, 3000);
        EXPECT_EQ(m_->burnin_c.tilt, 900);
        EXPECT_EQ(m_->burnin_a.focus, lens_focus_for(&m_->lens, 100, 200));
    }
}

TEST_F(MotorMngTest, PublishedCommands) {
    start();
    fill(0, 0, "T5589B", 3000, 900);
    ASSERT_EQ(motor_mng_create(m_.get()), 0);
    ptzctrl pose{};
    // Moves: pan and tilt speeds s x s / 10 with their floors.
    m_->pan_dir = 1;
    m_->tilt_dir = 2;
    m_->pan_speed = 0;
    m_->tilt_speed = 10;
    m_->zoom_dir = 2;
    m_->focus_dir = 0;
    ASSERT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), 0);
    EXPECT_EQ(m_->pub_pan.ramped, 1);
    EXPECT_EQ(m_->pub_pan.positioning, 0);
    EXPECT_FLOAT_EQ(m_->pub_pan.speed, 0.0635f);
    EXPECT_EQ(m_->pub_pan.direction, 1);
    EXPECT_FLOAT_EQ(m_->pub_tilt.speed, 10.0f);
    EXPECT_EQ(m_->pub_tilt.direction, 2);
    EXPECT_EQ(m_->pub_zoom.positioning, 0);
    EXPECT_EQ(m_->pub_zoom.direction, 2);
    EXPECT_EQ(m_->pub_zoom.ramped, 0);

    // Go-tos: to the target pose; a preset recall moves 2 -> 3.
    m_->pan_dir = m_->tilt_dir = m_->zoom_dir = m_->focus_dir = 3;
    m_->target = ptzctrl{1, 200, 400, 123, 77, 1500};
    m_->preset_state = 2;
    ASSERT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), 0);
    EXPECT_EQ(m_->pub_pan.positioning, 1);
    EXPECT_EQ(m_->pub_pan.target, 1500);
    EXPECT_EQ(m_->pub_tilt.target, 77);
    EXPECT_EQ(m_->pub_zoom.target, 400);
    EXPECT_EQ(m_->pub_focus.target, 123);
    EXPECT_EQ(m_->pub_focus.direction, 3);
    EXPECT_EQ(m_->preset_state.load(), 3);
    // Without the goto flags the same directions publish moves.
    m_->ptz_goto = 0;
    m_->lens_goto = 0;
    ASSERT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), 0);
    EXPECT_EQ(m_->pub_pan.positioning, 0);
    EXPECT_EQ(m_->pub_zoom.positioning, 0);

    // Burn-in alternates between A and C as the read pose reaches each.
    m_->burnin = 1;
    ASSERT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), 0);
    EXPECT_EQ(m_->pub_pan.target, 0);
    EXPECT_EQ(m_->burnin_phase, 1); // pan and tilt already read 0
    ASSERT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), 0);
    EXPECT_EQ(m_->pub_pan.target, 3000);
    EXPECT_EQ(m_->pub_tilt.target, 900);
    EXPECT_EQ(m_->burnin_phase, 1);
    m_->pan.position = 3000;
    m_->tilt.position = 900;
    ASSERT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), 0);
    EXPECT_EQ(m_->burnin_phase, 0);

    m_->lens_adjust = 1;
    EXPECT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), -1);
}

TEST_F(MotorMngTest, IrisAndIrcut) {
    start();
    fill(0, 0, "T5589B");
    ASSERT_EQ(motor_mng_create(m_.get()), 0);
    board_sim_trace_clear();
    EXPECT_EQ(motor_mng_set_iris_percent(m_.get(), 101), -1);
    EXPECT_TRUE(spi_frames("spi1.0").empty());
    EXPECT_EQ(motor_mng_set_iris_percent(m_.get(), 100), 100);
    const int v = lens_iris_value(&m_->lens, 12);
    char frame[16];
    std::snprintf(frame, sizeof frame, "00 %02x %02x", v & 0xff, (v >> 8) & 0xff);
    EXPECT_EQ(spi_frames("spi1.0"), Strings{frame});
    EXPECT_EQ(gpio_writes("value"), split("226=0 226=1"));

    motor_mng_set_ircut(m_.get(), 1);
    EXPECT_EQ(m_->ircut_countdown.load(), 30);
    motor_mng_set_ircut(m_.get(), 0);
    motor_mng_set_ircut_coast(m_.get());
    EXPECT_EQ(m_->ircut_countdown.load(), 0);
    EXPECT_EQ(spi_frames("spi1.1"), (Strings{"2c 06 00", "2c 05 00", "2c 04 00"}));
}

// With the MCU configured but not answering no chip or line is touched, and
// the MCU worker's stop sets the state to 1.
TEST_F(MotorMngTest, ConfiguredMcuNotAnsweringTouchesNoChip) {
    start();
    fill(0, 0, "T5589B", 3000, 900);
    m_->mcu_state = 1;
    ASSERT_EQ(motor_mng_create(m_.get()), 0);
    EXPECT_TRUE(gpio_writes("value").empty());
    EXPECT_TRUE(spi_frames("spi1.0").empty());
    EXPECT_LT(m_->fd_a, 0);
    motor_mng_set_ircut(m_.get(), 1);
    motor_mng_set_iris(m_.get(), 3);
    EXPECT_TRUE(spi_frames("spi1.1").empty());
    ptzctrl t{}, c{};
    m_->pan.position = 40;
    motor_mng_home(m_.get(), &t, &c);
    EXPECT_EQ(m_->pan.position.load(), 40);
    ASSERT_EQ(motorworker_create(m_.get()), 0);
    motorworker_destroy(m_.get());
    EXPECT_EQ(m_->mcu_state.load(), 1);
}

// ---- with the simulated mechanics ----

class MotorMechTest : public MotorMngTest {
  protected:
    static constexpr int kPanMax = 3000, kTiltMax = 900;
    void start_mech(int lens_id, int variant = 0, const std::string &extra = "") {
        start(R"("ptz_mechanics": true, "pan_max": 3000, "tilt_max": 900, "lens_id": )" + std::to_string(lens_id) +
              R"(, "board_variant": )" + std::to_string(variant) + extra);
    }
    static nlohmann::json motor(const char *axis) { return board_sim_get(std::string("motor.") + axis); }
    // Waits on the board clock until `done` holds (false after `ms`).
    template <typename F> static bool wait_for(F done, int ms) {
        const int64_t end = board_clock_ms() + ms;
        while (!done()) {
            if (board_clock_ms() > end)
                return false;
            board_sleep_ms(10);
        }
        return true;
    }
    // Created, homed and running.
    void bring_up(int lens_id, const char *model, int variant = 0) {
        fill(lens_id, variant, model, variant == 1 ? 0 : kPanMax, variant == 1 ? 0 : kTiltMax);
        ASSERT_EQ(motor_mng_create(m_.get()), 0);
        ptzctrl t{}, c{};
        ASSERT_EQ(motor_mng_home(m_.get(), &t, &c), 0);
        m_->target = t;
        ASSERT_EQ(motorworker_create(m_.get()), 0);
    }
    // What the PTZ worker does every 20 ms of board time, until `done`
    // holds (false after `ms`). The clock is manual: it moves 1 ms at a time
    // once the three workers sleep, so the motion does not depend on how
    // fast this machine runs them.
    template <typename F> bool drive(F done, int ms) {
        board_sim_clock_manual();
        // Back to the scaled clock afterwards, or the sleeping workers never wake.
        struct Scaled {
            ~Scaled() { board_sim_clock_scaled(50); }
        } scaled;
        for (int t = 0; t < ms; ++t) {
            for (int i = 0; i < 200000 && board_sim_clock_sleepers() < 3; ++i)
                usleep(10);
            if (t % 20 == 0) {
                ptzctrl pose{};
                motor_mng_set_ptzctrl(m_.get(), &pose);
                if (done())
                    return true;
            }
            board_sim_clock_advance_ms(1);
            usleep(20);
        }
        return false;
    }
};

// Each axis ends on its photo-interrupter's edge, at its home coordinate.
TEST_F(MotorMechTest, HomingByLensId) {
    const struct {
        int lens;
        const char *model;
    } cases[] = {{0, "T5589B"}, {1, "T5723A"}, {2, "F161X1"}, {3, "F028X"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        start_mech(c.lens);
        fill(c.lens, 0, c.model, kPanMax, kTiltMax);
        ASSERT_EQ(motor_mng_create(m_.get()), 0);
        ptzctrl t{}, cur{};
        EXPECT_EQ(motor_mng_home(m_.get(), &t, &cur), 0);
        EXPECT_EQ(m_->homed_pan.load() + m_->homed_tilt.load() + m_->homed_zoom.load() + m_->homed_focus.load(), 4);
        for (const char *axis : {"pan", "tilt", "zoom1", "focus"}) {
            SCOPED_TRACE(axis);
            const auto j = motor(axis);
            EXPECT_EQ(j["position"], j["home"]);
            EXPECT_EQ(j["sensor"], 0);
        }
        if (c.lens == 1) {
            EXPECT_EQ(motor("zoom2")["position"], motor("zoom2")["home"]);
        }
        EXPECT_EQ(m_->zoom1.position.load(), motor("zoom1")["position"].get<int>());
        EXPECT_EQ(m_->focus.position.load(), motor("focus")["position"].get<int>());
        EXPECT_EQ(cur.zoom, ratio_of_for_test(m_->lens.home_zoom1));
        EXPECT_EQ(cur.distance, 200);
        EXPECT_EQ(t.focus, m_->focus.position.load());
        motor_mng_destroy(m_.get());
        gpio_table_deinit();
        board_sim_stop();
    }
    start(); // for TearDown
}

TEST_F(MotorMechTest, PanTiltGoTo) {
    start_mech(0);
    bring_up(0, "T5589B");
    m_->target.pan = 1234;
    m_->target.tilt = 321;
    ASSERT_TRUE(drive([&] { return m_->pan.position == 1234 && m_->tilt.position == 321; }, 60000));
    // The motors went where the counted positions say.
    ASSERT_TRUE(wait_for([] { return motor("pan")["moving"] == false && motor("tilt")["moving"] == false; }, 2000));
    EXPECT_EQ(motor("pan")["position"], 1234);
    EXPECT_EQ(motor("tilt")["position"], 321);
    // A target beyond the limits is ignored.
    m_->target.pan = kPanMax + 1;
    drive([] { return false; }, 300);
    EXPECT_EQ(m_->pan.position.load(), 1234);
    motorworker_destroy(m_.get());
}

// A preset recall holds the search while the lens moves; a refocus recall
// restarts it when the lens worker takes the move. Either way the zoom
// arrives with the focus on the tracking curve and the state returns to 0.
TEST_F(MotorMechTest, PresetRecallsHoldOrRestartTheSearch) {
    start_mech(0);
    bring_up(0, "T5589B");
    m_->af_state = MOTOR_AF_CONTINUOUS;
    m_->af_lock = 1; // the search itself is the autofocus tests' business
    const struct {
        int state, taken; // the recall's state, the one the lens worker makes of it
        int zoom;
        bool locked_after;
    } cases[] = {{2, 4, 800, true}, {5, 7, 400, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        const int zoom = lens_ratio_at_or_above(&m_->lens, c.zoom);
        const int focus = lens_focus_for(&m_->lens, zoom, 200);
        m_->target = ptzctrl{c.state == 5 ? 1 : 0, 200, zoom, focus, 0, 0};
        afs_hold(&m_->afs, 1); // a locked search
        ASSERT_TRUE(afs_is_locked(&m_->afs));
        m_->preset_state = c.state;
        bool taken = false;
        ASSERT_TRUE(drive(
            [&] {
                taken = taken || m_->preset_state.load() == c.taken;
                return m_->preset_state.load() == 0 && taken;
            },
            60000));
        EXPECT_EQ(afs_is_locked(&m_->afs), c.locked_after);
        ptzctrl pose{};
        motor_mng_get_pose(m_.get(), &pose);
        EXPECT_EQ(pose.zoom, zoom);
        drive([] { return false; }, 200); // the last update ends
        EXPECT_EQ(motor("zoom1")["position"], m_->zoom1.position.load());
        EXPECT_EQ(motor("focus")["position"], m_->focus.position.load());
    }
    motorworker_destroy(m_.get());
}

// Manual focus, a continuous zoom up: the focus follows the tracking curve
// of the saved distance all the way.
TEST_F(MotorMechTest, ZoomTrackingKeepsFocus) {
    start_mech(0);
    bring_up(0, "T5589B");
    const int d = m_->lens.distances[1];
    m_->zoom_dir = 1;
    m_->focus_dir = 0;
    m_->lens_goto = 0;
    int worst = 0, samples = 0;
    bool on_curve = false;
    const int max_ratio = m_->lens.max_ratio;
    LensZoom long_end{};
    lens_zoom_window(&m_->lens, max_ratio, &long_end, nullptr, nullptr);
    ASSERT_TRUE(drive(
        [&] {
            const int z1 = m_->zoom1.position, f = m_->focus.position;
            const int h = ratio_of_for_test(z1);
            // The focus starts at its home, off the curve: measure once it got there.
            const int off = std::abs(f - lens_focus_for(&m_->lens, h, d));
            on_curve = on_curve || off <= 4;
            if (on_curve) {
                worst = std::max(worst, off);
                ++samples;
            }
            return z1 == long_end.zoom1 && !m_->zoom1.direction;
        },
        120000))
        << "zoom1 " << m_->zoom1.position << " ratio " << ratio_of_for_test(m_->zoom1.position) << " focus "
        << m_->focus.position << " dir " << m_->zoom1.direction;
    EXPECT_GT(samples, 10);
    // Within a few steps of the curve all the way (the zoom moves 2 rows an update).
    EXPECT_LE(worst, 12);
    ptzctrl pose{};
    motor_mng_get_pose(m_.get(), &pose);
    EXPECT_EQ(pose.zoom, ratio_of_for_test(long_end.zoom1));
    EXPECT_NEAR(pose.focus, lens_focus_for(&m_->lens, max_ratio, d), 2);
    EXPECT_EQ(motor("focus")["position"], pose.focus);
    EXPECT_EQ(motor("zoom1")["position"], long_end.zoom1);
    motorworker_destroy(m_.get());
}

// Manual continuous focus: 2 steps an update at 1/16 of the focus speed.
TEST_F(MotorMechTest, ManualContinuousFocusIsSlow) {
    start_mech(0);
    bring_up(0, "T5589B");
    // Into the middle of the focus window first (the home lies outside it).
    ptzctrl pose{};
    motor_mng_get_pose(m_.get(), &pose);
    int far_pos = 0, near_pos = 0;
    lens_zoom_window(&m_->lens, pose.zoom, nullptr, &far_pos, &near_pos);
    m_->target.zoom = pose.zoom;
    m_->target.focus = (far_pos + near_pos) / 2;
    ASSERT_TRUE(drive([&] { return m_->focus.position == m_->target.focus; }, 20000));
    m_->zoom_dir = 0;
    m_->focus_dir = 1;
    m_->lens_goto = 0;
    m_->focus_speed = 7;
    drive([] { return false; }, 100); // the go-to's last update ends
    board_sim_trace_clear();
    const int from = m_->focus.position;
    ASSERT_TRUE(drive([&] { return m_->focus.position >= from + 20; }, 20000));
    m_->focus_dir = 0;
    drive([] { return false; }, 100);
    motorworker_destroy(m_.get());
    // Speed 7 / 16 is index 7: period 32000 / 7 = 0x11db, one step up an
    // update (0x1c02) at that index, each ended by an update without steps.
    const Strings a = spi_frames("spi1.0");
    EXPECT_TRUE(has(a, "25 db 11"));
    EXPECT_TRUE(has(a, "24 02 1c"));
    for (const auto &f : a) {
        if (f.compare(0, 3, "24 ") == 0) {
            EXPECT_TRUE(f == "24 02 1c" || f == "24 00 1c") << f;
        } else if (f.compare(0, 3, "25 ") == 0) {
            EXPECT_EQ(f, "25 db 11");
        }
    }
    EXPECT_EQ(motor("focus")["position"], m_->focus.position.load());
}

// A calibration without a picture finds no bias: it walks the ratios, ends
// back at 1x and reports itself finished.
TEST_F(MotorMechTest, LensAdjustRunsToTheEnd) {
    start_mech(0);
    bring_up(0, "T5589B");
    m_->lens_adjust = 1;
    m_->af_state = MOTOR_AF_MANUAL;
    ptzctrl pose{};
    EXPECT_EQ(motor_mng_set_ptzctrl(m_.get(), &pose), 0);
    EXPECT_EQ(m_->lens_adjust.load(), 2);
    EXPECT_EQ(m_->af_state.load(), MOTOR_AF_MANUAL);
    // Back to 1x: the run waits for it a bounded time of board time, which a
    // slow machine under a fast board clock can outlast; the lens goes on to
    // its target all the same.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    motor_mng_get_pose(m_.get(), &pose);
    while (pose.zoom != 100 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        motor_mng_get_pose(m_.get(), &pose);
    }
    EXPECT_EQ(pose.zoom, 100);
    for (int i = 0; i < MOTOR_BIAS_COUNT; ++i)
        EXPECT_EQ(m_->bias[i], 0) << i;
    motorworker_destroy(m_.get());
}

// On the single-chip board lenses 10 and 12 pulse their focus on the iris
// line, which the iris leaves high: every focus update still gets its
// rising edge, also with the iris set while the focus moves, so the steps
// the driver counts are the steps the motor makes. The iris keeps working.
TEST_F(MotorMechTest, IrisOnTheFocusPulseLineLosesNoFocusUpdate) {
    start_mech(10, 1);
    bring_up(10, "T5589B", 1);
    ASSERT_TRUE(m_->iris_on_lens_pulse);
    ptzctrl pose{};
    motor_mng_get_pose(m_.get(), &pose);
    int far_pos = 0, near_pos = 0;
    lens_zoom_window(&m_->lens, pose.zoom, nullptr, &far_pos, &near_pos);
    const int ends[2] = {std::min(far_pos, near_pos) + 8, std::max(far_pos, near_pos) - 8};
    auto focus_to = [&](int f) {
        m_->target = ptzctrl{0, 200, pose.zoom, f, 0, 0};
        m_->refocus = 1;
        return drive([&] { return m_->focus.position == f; }, 60000);
    };
    // Set, then moved: the first update after the iris.
    ASSERT_TRUE(focus_to(ends[0]));
    drive([] { return false; }, 200);
    motor_mng_set_iris(m_.get(), 3);
    ASSERT_TRUE(focus_to(ends[1]));
    drive([] { return false; }, 200);
    EXPECT_EQ(motor("focus")["position"], m_->focus.position.load());

    // Set over and over while the focus runs back and forth.
    std::atomic<bool> go{true};
    std::atomic<int> sets{0};
    std::thread iris([&] {
        for (int id = 1; go.load(); id = id % 12 + 1) {
            motor_mng_set_iris(m_.get(), id);
            ++sets;
            usleep(300);
        }
    });
    for (int round = 0; round < 4; ++round)
        EXPECT_TRUE(focus_to(ends[round % 2]));
    go = false;
    iris.join();
    drive([] { return false; }, 200);
    EXPECT_GT(sets.load(), 10);
    EXPECT_EQ(motor("focus")["position"], m_->focus.position.load());
    motor_mng_set_iris(m_.get(), 5);
    EXPECT_EQ(board_sim_get("stepper.A")["registers"]["0x00"], lens_iris_value(&m_->lens, 5));
    EXPECT_EQ(board_sim_gpio_get(356), 1) << "the iris leaves its line high";
    motorworker_destroy(m_.get());
}

// A calibration ends at its next step when the manager is being stopped,
// and leaves the bias tables and the AF state as they were.
TEST_F(MotorMechTest, AStoppedLensAdjustLeavesTheBiasAsItWas) {
    start_mech(0);
    fill(0, 0, "T5589B", kPanMax, kTiltMax);
    for (int k = 0; k < MOTOR_BIAS_COUNT; ++k)
        m_->bias[k] = k % 5 - 2;
    int32_t before[MOTOR_BIAS_COUNT];
    std::memcpy(before, m_->bias, sizeof before);
    ASSERT_EQ(motor_mng_create(m_.get()), 0);
    ptzctrl t{}, c{};
    ASSERT_EQ(motor_mng_home(m_.get(), &t, &c), 0);
    m_->target = t;
    ASSERT_EQ(motorworker_create(m_.get()), 0);
    m_->af_state = MOTOR_AF_MANUAL;
    m_->lens_adjust = 1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ptzctrl pose{};
        motor_mng_set_ptzctrl(m_.get(), &pose);
        done = true;
    });
    // Without a picture each ratio waits 20 s for a lock: well inside the first.
    board_sleep_ms(3000);
    EXPECT_FALSE(done.load());
    const int64_t t0 = board_clock_ms();
    motor_mng_stop(m_.get());
    worker.join();
    EXPECT_LT(board_clock_ms() - t0, 10000);
    EXPECT_EQ(std::vector<int32_t>(m_->bias, m_->bias + MOTOR_BIAS_COUNT),
              std::vector<int32_t>(before, before + MOTOR_BIAS_COUNT));
    EXPECT_EQ(std::vector<int32_t>(m_->lens.bias, m_->lens.bias + MOTOR_BIAS_COUNT),
              std::vector<int32_t>(before, before + MOTOR_BIAS_COUNT));
    EXPECT_EQ(m_->af_state.load(), MOTOR_AF_MANUAL);
    EXPECT_NE(m_->lens_adjust.load(), 2) << "an unfinished run is not handed out";
    motorworker_destroy(m_.get());
}

// Pan homes from far beyond what its limits let the search cover: the edge
// is missing, pan counts as not homed and goes on from 0 where it stands;
// tilt is homed.
TEST_F(MotorMechTest, AnAxisWhoseEdgeIsMissingStillMoves) {
    start_mech(0, 0, R"(, "motors": {"pan": {"position": 2500}})");
    fill(0, 0, "T5589B", 600, kTiltMax); // a search of 1200 steps
    ASSERT_EQ(motor_mng_create(m_.get()), 0);
    ptzctrl t{}, c{};
    motor_mng_home(m_.get(), &t, &c);
    EXPECT_EQ(m_->homed_pan.load(), 0);
    EXPECT_EQ(m_->homed_tilt.load(), 1);
    EXPECT_EQ(m_->pan.position.load(), 0);
    ASSERT_TRUE(wait_for([] { return motor("pan")["moving"] == false; }, 2000));
    const int stood = motor("pan")["position"].get<int>();
    EXPECT_GT(stood, 1000) << "the search went no further than its range";
    m_->target = t;
    ASSERT_EQ(motorworker_create(m_.get()), 0);
    m_->target.pan = 300;
    m_->target.tilt = 200;
    ASSERT_TRUE(drive([&] { return m_->pan.position == 300 && m_->tilt.position == 200; }, 60000));
    ASSERT_TRUE(wait_for([] { return motor("pan")["moving"] == false; }, 2000));
    EXPECT_EQ(motor("pan")["position"], stood + 300);
    EXPECT_EQ(motor("tilt")["position"], 200);
    motorworker_destroy(m_.get());
}

// ---- with the MCU ----

// An MCU that answers its identity, takes the lens data, validates it and
// moves every axis to its target at once.
class FakeMcu : public BoardSpiDevice {
  public:
    void spi_transfer(const uint8_t *tx, uint8_t *rx, size_t len) override {
        std::lock_guard<std::mutex> lock(mu_);
        std::memset(rx, 0, len);
        frames_.emplace_back(tx, tx + len);
        auto word = [&](size_t i) { return i + 1 < len ? int(int16_t(tx[i] | tx[i + 1] << 8)) : 0; };
        auto put = [&](size_t i, int v) {
            if (i + 1 < len) {
                rx[i] = uint8_t(v & 0xff);
                rx[i + 1] = uint8_t((v >> 8) & 0xff);
            }
        };
        switch (tx[0]) {
        case 0x20: put(1, 0xA541); break;
        case 0x50 | 0x40: put(1, state_); break;
        case 0x41: put(1, units_[0]); break;
        case 0x42: put(1, units_[1]); break;
        case 0x46: put(1, units_[2]); break;
        case 0x47: put(1, units_[3]); break;
        case 0x45: put(1, units_[4]); break;
        case 0x70: case 0x72: case 0x71: {
            const int set = tx[0] == 0x70 ? 0 : tx[0] == 0x72 ? 1 : 2;
            for (int i = 0; i < 3; ++i)
                put(1 + 2 * i, lens_[set][i]);
            break;
        }
        case 0xC3: case 0xC5: case 0xC4: {
            const int set = tx[0] == 0xC3 ? 0 : tx[0] == 0xC5 ? 1 : 2;
            for (int i = 0; i < 3; ++i)
                lens_[set][i] = word(1 + 2 * i);
            state_ = 2; // standby: the data is checked next
            break;
        }
        case 0xB3: {
            const int axis = word(1);
            if (axis >= 0 && axis < 5)
                units_[axis] = word(3);
            break;
        }
        default: break;
        }
    }
    // The axes that got a move-to, in MCU units per axis.
    std::vector<std::pair<int, int>> moves() {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<std::pair<int, int>> out;
        for (const auto &f : frames_)
            if (f.size() >= 5 && f[0] == 0xB3)
                out.emplace_back(f[1] | f[2] << 8, int16_t(f[3] | f[4] << 8));
        return out;
    }
    // The axis and speed code of every 0xB4 frame.
    std::vector<std::pair<int, int>> speed_codes() {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<std::pair<int, int>> out;
        for (const auto &f : frames_)
            if (f.size() >= 5 && f[0] == 0xB4)
                out.emplace_back(f[1] | f[2] << 8, int16_t(f[3] | f[4] << 8));
        return out;
    }
    int count(uint8_t cmd) {
        std::lock_guard<std::mutex> lock(mu_);
        return int(std::count_if(frames_.begin(), frames_.end(), [&](const auto &f) { return f[0] == cmd; }));
    }

  private:
    std::mutex mu_;
    std::vector<std::vector<uint8_t>> frames_;
    int state_ = 0xFA01; // no lens data
    int lens_[3][3] = {};
    int units_[5] = {};
};

TEST_F(MotorMngTest, McuWorkerDrivesTheAxesThroughTheMcu) {
    start();
    auto mcu = std::make_shared<FakeMcu>();
    board_sim_attach_spi(2, 0, mcu);
    fill(0, 0, "T5589B", 3000, 900);
    m_->mcu_state = 1;
    ASSERT_EQ(motor_mng_create(m_.get()), 0);
    EXPECT_EQ(m_->mcu_state.load(), 2);
    EXPECT_TRUE(gpio_writes("value").empty());
    EXPECT_TRUE(spi_frames("spi1.0").empty());
    ptzctrl t{}, c{};
    motor_mng_home(m_.get(), &t, &c);
    m_->target = t;
    ASSERT_EQ(motorworker_create(m_.get()), 0);
    m_->target.pan = 500;
    m_->target.tilt = 100;
    const int zoom = lens_ratio_at_or_above(&m_->lens, 400);
    m_->target.zoom = zoom;
    m_->target.mode = 1;
    // Until the pose is reached: the clock runs 50 times faster than the
    // machine's, so a busy machine's worker may take a minute of board time
    // or more for a move; the limit is the machine's own minute.
    ptzctrl pose{};
    auto until = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            motor_mng_set_ptzctrl(m_.get(), &pose);
            if (done())
                return true;
            board_sleep_ms(20);
        }
        return false;
    };
    until([&] { return pose.pan == 500 && pose.tilt == 100 && pose.zoom == zoom; });
    EXPECT_EQ(pose.pan, 500);
    EXPECT_EQ(pose.tilt, 100);
    EXPECT_EQ(pose.zoom, zoom);

    // Speeds near the largest int (API data): pan and tilt are not moved at
    // them, the lens is, at speed codes within the stepping table's range:
    // a zoom, then a focus move alone at the focus speed, 20 at most.
    m_->zoom_speed = m_->focus_speed = m_->pan_speed = m_->tilt_speed = INT_MAX;
    const int zoom2 = lens_ratio_at_or_above(&m_->lens, 800);
    int far_pos = 0, near_pos = 0;
    lens_zoom_window(&m_->lens, zoom2, nullptr, &far_pos, &near_pos);
    const int focus2 = (far_pos + near_pos) / 2;
    m_->target.zoom = zoom2;
    m_->target.pan = 900;
    EXPECT_TRUE(until([&] { return pose.zoom == zoom2; }));
    m_->target = ptzctrl{0, 200, zoom2, focus2, 100, 500};
    m_->refocus = 1;
    EXPECT_TRUE(until([&] { return pose.focus == focus2; }));
    EXPECT_EQ(pose.pan, 500);
    int focus_code = 0;
    for (const auto &code : mcu->speed_codes()) {
        EXPECT_LE(std::abs(code.second), 320);
        if (code.first == MCU_AXIS_FOCUS)
            focus_code = code.second;
    }
    EXPECT_EQ(focus_code, 200);
    motorworker_destroy(m_.get());
    EXPECT_EQ(m_->mcu_state.load(), 1);
    bool pan_in_units = false;
    for (const auto &mv : mcu->moves()) {
        EXPECT_NE(mv.first, 3) << "a one-group lens never moves zoom2";
        pan_in_units = pan_in_units || (mv.first == 0 && mv.second == 1000);
    }
    EXPECT_TRUE(pan_in_units);
    EXPECT_GE(mcu->count(0xA0), 1); // unify control set up after the handshake
    EXPECT_TRUE(spi_frames("spi1.1").empty());
}

// Bad input: an unknown lens, speeds beyond the stepping table, targets
// beyond the limits. Nothing moves that should not, nothing crashes, and
// no worker outlives motorworker_destroy.
TEST_F(MotorMechTest, BadInputMovesNothing) {
    start_mech(0);
    fill(99, 0, "NO-SUCH-LENS", kPanMax, kTiltMax);
    ASSERT_EQ(motor_mng_create(m_.get()), 0);
    ptzctrl t{}, c{};
    EXPECT_EQ(motor_mng_home(m_.get(), &t, &c), 0); // pan and tilt home; no lens homing
    EXPECT_EQ(m_->homed_zoom.load(), 0);
    const int focus0 = m_->focus.position, zoom0 = m_->zoom1.position;
    m_->target = t;
    ASSERT_EQ(motorworker_create(m_.get()), 0);
    EXPECT_EQ(motorworker_create(m_.get()), -1); // already running
    struct Case {
        int pan_speed, tilt_speed, pan, tilt;
    } cases[] = {{30, 21, 1000, 10}, {-6, -6, 1000, 10}, {6, 6, kPanMax + 1, -1}};
    for (const Case &k : cases) {
        m_->pan_speed = k.pan_speed;
        m_->tilt_speed = k.tilt_speed;
        m_->target.pan = k.pan;
        m_->target.tilt = k.tilt;
        m_->zoom_dir = 1;
        m_->lens_goto = 0;
        drive([] { return false; }, 300);
        EXPECT_EQ(m_->pan.position.load(), 0);
        EXPECT_EQ(m_->tilt.position.load(), 0);
    }
    EXPECT_EQ(m_->focus.position.load(), focus0);
    EXPECT_EQ(m_->zoom1.position.load(), zoom0);
    EXPECT_EQ(motor_mng_set_iris_percent(m_.get(), -1), -1);
    motorworker_destroy(m_.get());
    EXPECT_FALSE(m_->thr_pan.joinable() || m_->thr_tilt.joinable() || m_->thr_lens.joinable());
}

// Burn-in sweeps between (0, 0) and the maxima, and on until switched off.
TEST_F(MotorMechTest, BurnInAlternates) {
    start_mech(0);
    bring_up(0, "T5589B");
    m_->burnin = 1;
    int reached_max = 0, back_home = 0;
    ASSERT_TRUE(drive(
        [&] {
            if (m_->pan.position == kPanMax && m_->tilt.position == kTiltMax && reached_max == back_home)
                ++reached_max;
            if (m_->pan.position == 0 && m_->tilt.position == 0 && reached_max > back_home)
                ++back_home;
            return back_home == 1 && reached_max == 2;
        },
        60000));
    m_->burnin = 0;
    motorworker_destroy(m_.get());
}

} // namespace
