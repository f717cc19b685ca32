// The stepper motor manager on the simulated board: chip and line bring-up
// by board variant and lens, the axis table, what motor_mng_set_ptzctrl
// publishes, iris and IR-cut, and the workers moving counted positions.
#include "motor_mng.h"

#include "board_fixture.h"

#include <fstream>
#include <memory>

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
    fill(0, 0, "T5589B");
    EXPECT_EQ(motor_mng_create(m_.get()), -1);
    EXPECT_LT(m_->fd_a, 0);
    EXPECT_LT(m_->fd_b, 0);
    EXPECT_LT(m_->fd_c, 0);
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

} // namespace
