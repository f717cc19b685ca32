// The stepper layer against a recording chip on the simulated board's SPI
// bus, on the manual board clock. The chip decodes the register frames it
// is sent; for homing it also counts the steps of its step register and
// drives the axis' sensor line from them, as a photo-interrupter would.
#include "board_fixture.h"
#include "board_io.h"
#include "board_time.h"
#include "log.h"
#include "motor_axis.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kPulse = 20;
constexpr int kSensor = 21;
const char *const kChipPath = "/dev/spidev1.0";

using Frames = std::vector<std::pair<int, int>>; // register, value

class RecordingChip : public BoardSpiDevice {
  public:
    void spi_transfer(const uint8_t *tx, uint8_t *, size_t len) override {
        std::function<void(int)> sensor;
        int pos = 0;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (len != 3) {
                ++bad_;
                return;
            }
            const int reg = tx[0], value = tx[1] | (tx[2] << 8);
            frames_.emplace_back(reg, value);
            if (reg == step_reg_) {
                const int steps = (value & 0xff) >> 1;
                position_ += (value & 0x0100) ? -steps : steps;
            }
            pos = position_;
            sensor = sensor_;
        }
        // Outside the chip's lock: driving a line reaches the board.
        if (sensor)
            sensor(pos);
    }
    // Counts the steps written to `step_reg` from `position` on and calls
    // `sensor` with the position after every frame.
    void mechanics(int step_reg, int position, std::function<void(int)> sensor) {
        std::lock_guard<std::mutex> lock(mu_);
        step_reg_ = step_reg;
        position_ = position;
        sensor_ = std::move(sensor);
    }
    Frames frames() const {
        std::lock_guard<std::mutex> lock(mu_);
        return frames_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mu_);
        frames_.clear();
    }
    int position() const {
        std::lock_guard<std::mutex> lock(mu_);
        return position_;
    }
    int bad() const {
        std::lock_guard<std::mutex> lock(mu_);
        return bad_;
    }

  private:
    mutable std::mutex mu_;
    Frames frames_;
    int bad_ = 0;
    int step_reg_ = -1;
    int position_ = 0;
    std::function<void(int)> sensor_;
};

class MotorAxisTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        board_sim_clock_manual();
        motor_step_table_init();
        chip_ = std::make_shared<RecordingChip>();
        board_sim_attach_spi(1, 0, chip_);
        ASSERT_GE(gpio_request(kPulse, "out"), 0);
        ASSERT_GE(gpio_request(kSensor, "in"), 0);
        log_buffer_clear();
        log_set_save(1);
    }
    void TearDown() override {
        log_set_save(0);
        log_buffer_clear();
        if (fd_ > 0)
            spi_close(fd_);
        BoardTest::TearDown();
    }

    // An axis on the chip's AB channel, set up with sequence A.
    void make_axis(int lower, int upper, int position) {
        fd_ = stepper_setup_seq_a(kChipPath);
        ASSERT_GT(fd_, 0);
        snprintf(axis_.name, sizeof axis_.name, "zoom1");
        snprintf(axis_.device, sizeof axis_.device, "%s", kChipPath);
        axis_.fd = fd_;
        axis_.pulse_gpio = kPulse;
        axis_.sensor_gpio = kSensor;
        axis_.step_reg = kMotorStepRegAB;
        axis_.period_reg = kMotorPeriodRegAB;
        axis_.lower = lower;
        axis_.upper = upper;
        axis_.position = position;
        chip_->clear();
        board_sim_trace_clear();
    }

    // Runs `fn` on another thread, moving board time on whenever it waits.
    // Board time can run a little ahead of its wait: tests read positions
    // and frames here, not times.
    static int run_advancing(const std::function<int()> &fn) {
        return test_support::run_on_board_time(fn, {1, 50});
    }

    // The update frames (period, step) the chip got, as steps moved: + up,
    // - down.
    std::vector<int> moves() const {
        std::vector<int> out;
        for (auto &f : chip_->frames())
            if (f.first == kMotorStepRegAB) {
                int s = (f.second & 0xff) >> 1;
                out.push_back((f.second & 0x0100) ? -s : s);
            }
        return out;
    }
    static bool logged(const std::string &text) { return log_buffer_snapshot().find(text) != std::string::npos; }

    std::shared_ptr<RecordingChip> chip_;
    MotorAxis axis_;
    int fd_ = -1;
};

constexpr auto cmd = motor_cmd_make;

// ---- chip set-up ----

TEST_F(MotorAxisTest, SequenceAIsWrittenInOrderWithTheStepperOptions) {
    fd_ = stepper_setup_seq_a(kChipPath);
    ASSERT_GT(fd_, 0);
    EXPECT_EQ(chip_->frames(), (Frames{{0x01, 0x0000},
                                      {0x0B, 0x0000},
                                      {0x20, 0x1E01},
                                      {0x21, 0x0000},
                                      {0x22, 0x0001},
                                      {0x23, 0xF0F0},
                                      {0x24, 0x1C00},
                                      {0x25, 0x0400},
                                      {0x27, 0x0001},
                                      {0x28, 0xF0F0},
                                      {0x29, 0x1C00},
                                      {0x2A, 0x0400}}));
    const auto trace = board_sim_trace("spi1.0");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().key, "xfer");
    // Register, then the value low byte first.
    EXPECT_EQ(trace.back().value, "mode=0x0f bits=8 speed=200000 tx=2a 00 04");
    EXPECT_EQ(chip_->bad(), 0);

    EXPECT_EQ(stepper_setup_seq_a("/dev/spidev7.3"), -1);
    EXPECT_EQ(stepper_setup_seq_b("/dev/spidev7.3"), -1);
}

TEST_F(MotorAxisTest, SequenceBHoldsTheStepRegistersForSixHundredMilliseconds) {
    int fd = -1;
    std::thread t([&] { fd = stepper_setup_seq_b(kChipPath); });
    while (board_sim_clock_sleepers() == 0)
        usleep(100);
    const Frames before{{0x20, 0x1E01}, {0x22, 0x0001}, {0x23, 0xF0F0}, {0x24, 0x1400}, {0x25, 0x0400},
                        {0x27, 0x0001}, {0x28, 0xF0F0}, {0x29, 0x1400}, {0x2A, 0x0400}, {0x21, 0x0087},
                        {0x00, 0x0000}, {0x01, 0x6000}, {0x02, 0x66F0}, {0x03, 0x0E10}, {0x04, 0xD640},
                        {0x05, 0x0024}, {0x0E, 0x0300}, {0x0B, 0x0480}};
    EXPECT_EQ(chip_->frames(), before);
    board_sim_clock_advance_ms(599);
    usleep(20000);
    EXPECT_EQ(chip_->frames().size(), before.size());
    board_sim_clock_advance_ms(1);
    t.join();
    fd_ = fd;
    ASSERT_GT(fd_, 0);
    Frames all = before;
    all.push_back({0x24, 0x1C00});
    all.push_back({0x29, 0x1C00});
    EXPECT_EQ(chip_->frames(), all);

    std::vector<BoardTraceEntry> xfers;
    for (auto &e : board_sim_trace("spi1.0"))
        if (e.key == "xfer")
            xfers.push_back(e);
    ASSERT_EQ(xfers.size(), 20u);
    EXPECT_EQ(xfers[18].t_us - xfers[17].t_us, 600000);
    EXPECT_EQ(xfers[19].t_us, xfers[18].t_us);
    EXPECT_EQ(xfers[17].value, "mode=0x0f bits=8 speed=200000 tx=0b 80 04");
}

// ---- stepping table ----

TEST_F(MotorAxisTest, SteppingTableKeepsUpdatesNearlyConstant) {
    struct Row {
        int index, steps, wait_us;
    };
    for (const Row &r : {Row{0, 1, 97024}, Row{1, 1, 97024}, Row{2, 1, 49024}, Row{3, 1, 33022},
                         Row{4, 1, 25024}, Row{20, 4, 20224}, Row{96, 22, 23002}, Row{128, 30, 23524},
                         Row{320, 76, 23824}}) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(motor_step_table[r.index].steps, r.steps);
        EXPECT_EQ(motor_step_table[r.index].index, r.index);
        EXPECT_EQ(motor_step_table[r.index].wait_us, r.wait_us);
    }
    for (int i = 20; i < kMotorStepEntries; ++i) {
        EXPECT_GE(motor_step_table[i].wait_us, 20000) << i;
        EXPECT_LE(motor_step_table[i].wait_us, 24000) << i;
    }
}

// ---- one update ----

TEST_F(MotorAxisTest, AnUpdateProgramsPeriodThenStepWord) {
    make_axis(0, 1000, 500);
    // Index 0 runs at the period of index 1, one step at a time.
    axis_.direction = MOTOR_DIR_UP;
    EXPECT_EQ(motorcore_stepping(&axis_, 10), 97024);
    EXPECT_EQ(axis_.position, 501);
    // Decreasing position sets the direction bit; the count is capped by
    // the table (76 at index 320).
    axis_.speed_index = 320;
    axis_.direction = MOTOR_DIR_DOWN;
    EXPECT_EQ(motorcore_stepping(&axis_, 1000), 23824);
    EXPECT_EQ(axis_.position, 501 - 76);
    // An update without steps, and a negative count, move nothing.
    EXPECT_EQ(motorcore_stepping(&axis_, 0), 1024);
    EXPECT_EQ(motorcore_stepping(&axis_, -5), 1024);
    EXPECT_EQ(axis_.position, 501 - 76);
    EXPECT_EQ(chip_->frames(), (Frames{{0x25, 32000},
                                      {0x24, 0x1C02},
                                      {0x25, 100},
                                      {0x24, 0x1C00 | 0x0100 | 152},
                                      {0x25, 100},
                                      {0x24, 0x1D00},
                                      {0x25, 100},
                                      {0x24, 0x1D00}}));

    // The CD channel writes its own pair.
    axis_.step_reg = kMotorStepRegCD;
    axis_.period_reg = kMotorPeriodRegCD;
    axis_.speed_index = 20;
    axis_.direction = MOTOR_DIR_UP;
    chip_->clear();
    EXPECT_EQ(motorcore_stepping(&axis_, 3), 48 * 3 * 1600 / 16 + 1024);
    EXPECT_EQ(chip_->frames(), (Frames{{0x2A, 1600}, {0x29, 0x1C06}}));
}

TEST_F(MotorAxisTest, ARefusedChannelPairNeverMovesAndLogsEveryUpdate) {
    make_axis(0, 1000, 500);
    axis_.step_reg = kMotorStepRegAB;
    axis_.period_reg = kMotorPeriodRegCD;
    const MotorCmd c = cmd(0, 1, 800, 4.0f, MOTOR_DIR_TARGET);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(motor_axis_step(&axis_, &c), 0);
    EXPECT_TRUE(chip_->frames().empty());
    EXPECT_EQ(axis_.position, 500);
    const std::string log = log_buffer_snapshot();
    const std::string line = "[0x2a],[0x24] should not be access in runtime\n";
    size_t count = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

TEST_F(MotorAxisTest, CommandsWithoutRamp) {
    make_axis(-100, 1000, 500);
    // A target outside the limits, or without direction 3, is ignored.
    axis_.speed_index = 40;
    axis_.direction = MOTOR_DIR_UP;
    for (const MotorCmd &c : {cmd(0, 1, 1001, 2.0f, 3), cmd(0, 1, -101, 2.0f, 3), cmd(0, 1, 600, 2.0f, 1),
                              cmd(1, 1, 1001, 2.0f, 3), cmd(0, 7, 600, 2.0f, 3), cmd(5, 1, 600, 2.0f, 3)}) {
        EXPECT_EQ(motor_axis_step(&axis_, &c), 0);
        EXPECT_EQ(axis_.position, 500);
        EXPECT_EQ(axis_.direction, MOTOR_DIR_UP);
        EXPECT_EQ(axis_.speed_index, 40);
    }
    EXPECT_TRUE(chip_->frames().empty());

    // To a target at the commanded speed at once (index 2 x 16 = 32: 7
    // steps per update), the last update only the rest.
    MotorCmd go = cmd(0, 1, 480, 2.0f, 3);
    std::vector<int> seen;
    while (motor_axis_step(&axis_, &go) > 0)
        seen.push_back(axis_.position);
    EXPECT_EQ(seen, (std::vector<int>{493, 486, 480}));
    EXPECT_EQ(axis_.direction, MOTOR_DIR_STOP);
    EXPECT_EQ(axis_.speed_index, 0);

    // Continuous toward a limit stops on it.
    MotorCmd up = cmd(0, 0, 0, 20.0f, MOTOR_DIR_UP);
    for (int i = 0; i < 20; ++i)
        motor_axis_step(&axis_, &up);
    EXPECT_EQ(axis_.position, 1000);
    // Beyond a limit a continuous command writes no steps at all.
    axis_.position = 1010;
    chip_->clear();
    EXPECT_GT(motor_axis_step(&axis_, &up), 0);
    EXPECT_EQ(axis_.position, 1010);
    EXPECT_EQ(moves(), (std::vector<int>{0}));
    MotorCmd stop = cmd(0, 0, 0, 20.0f, MOTOR_DIR_STOP);
    EXPECT_EQ(motor_axis_step(&axis_, &stop), 0);
    EXPECT_EQ(axis_.direction, MOTOR_DIR_STOP);
    EXPECT_EQ(axis_.speed_index, 0);
}

TEST_F(MotorAxisTest, SpeedIndexStaysWithinTheTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float speed;
        int index;
    };
    for (const Row &r : {Row{nan, 0}, Row{-1.0f, 0}, Row{-inf, 0}, Row{0.0f, 0}, Row{0.0635f, 1}, Row{0.126f, 2},
                         Row{6.0f, 96}, Row{20.0f, 320}, Row{20.9375f, 320}, Row{1e9f, 320}, Row{inf, 320}}) {
        SCOPED_TRACE(r.speed);
        EXPECT_EQ(motor_speed_index(r.speed), r.index);
    }
    // Through an update: a speed just below 21 runs at index 320, period 100.
    make_axis(0, 100000, 0);
    MotorCmd fast = cmd(0, 0, 0, 20.99f, MOTOR_DIR_UP);
    EXPECT_EQ(motor_axis_step(&axis_, &fast), 23824);
    EXPECT_EQ(axis_.speed_index, 320);
    EXPECT_EQ(chip_->frames(), (Frames{{0x25, 100}, {0x24, 0x1C00 | 152}}));
    // A ramp never goes past the table either, nor a NaN speed anywhere.
    MotorCmd ramp = cmd(1, 0, 0, 1000.0f, MOTOR_DIR_UP);
    for (int i = 0; i < 100; ++i) {
        motor_axis_step(&axis_, &ramp);
        ASSERT_LE(axis_.speed_index, 320);
    }
    MotorCmd bad = cmd(0, 0, 0, nan, MOTOR_DIR_UP);
    motor_axis_step(&axis_, &bad);
    EXPECT_EQ(axis_.speed_index, 0);
}

TEST_F(MotorAxisTest, BadInputAnswersWithoutMoving) {
    MotorCmd c = cmd(0, 1, 10, 1.0f, 3);
    EXPECT_EQ(motor_axis_step(nullptr, &c), 0);
    EXPECT_EQ(motorcore_stepping(nullptr, 4), 0);
    EXPECT_EQ(motor_mng_find_collector(nullptr, 32, 1), -1);
    EXPECT_EQ(motor_axis_home(nullptr, 2), -1);
    motor_axis_pulse(nullptr);

    make_axis(0, 1000, 500);
    EXPECT_EQ(motor_axis_step(&axis_, nullptr), 0);
    EXPECT_EQ(axis_.position, 500);
    // No photo-interrupter: homing fails without a step.
    axis_.sensor_gpio = -1;
    EXPECT_EQ(motor_axis_home(&axis_, 2), -1);
    EXPECT_EQ(run_advancing([&] { return motor_mng_find_collector(&axis_, 32, 1); }), -1);
    // A search step of 0 would never end.
    axis_.sensor_gpio = kSensor;
    EXPECT_EQ(run_advancing([&] { return motor_mng_find_collector(&axis_, 0, 1); }), -1);
    EXPECT_TRUE(moves().empty());
    // A side other than 1 or 2 does nothing.
    EXPECT_EQ(motor_axis_home(&axis_, 3), 0);
    EXPECT_EQ(axis_.position, 500);
    // A chip that failed to open: nothing is sent, the count goes on.
    axis_.fd = -1;
    axis_.direction = MOTOR_DIR_UP;
    EXPECT_EQ(motorcore_stepping(&axis_, 1), 97024);
    EXPECT_TRUE(chip_->frames().empty());
}

// ---- ramps ----

TEST_F(MotorAxisTest, RampedGoToAcceleratesCruisesAndBrakesOntoTheTarget) {
    make_axis(0, 20000, 0);
    chip_->mechanics(kMotorStepRegAB, 0, nullptr);
    MotorCmd go = cmd(1, 1, 5000, 4.0f, 3); // target index 64
    std::vector<int> indexes, waits;
    for (int i = 0; i < 1000; ++i) {
        indexes.push_back(axis_.speed_index);
        int w = motor_axis_step(&axis_, &go);
        if (w == 0)
            break;
        waits.push_back(w);
    }
    EXPECT_EQ(axis_.position, 5000);
    EXPECT_EQ(chip_->position(), 5000);
    EXPECT_EQ(axis_.direction, MOTOR_DIR_STOP);
    EXPECT_EQ(axis_.speed_index, 0);
    // From standstill: one step and 97 ms, then 4 index points an update
    // up to the commanded index and no further.
    ASSERT_GT(indexes.size(), 20u);
    EXPECT_EQ(waits[0], 97024);
    EXPECT_EQ(moves()[0], 1);
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(indexes[i], 4 * i) << i;
    EXPECT_EQ(*std::max_element(indexes.begin(), indexes.end()), 64);
    // Nothing overshoots: every move goes up.
    for (int m : moves())
        EXPECT_GE(m, 0);
}

TEST_F(MotorAxisTest, ARampedReversalBrakesToAStandstillFirst) {
    make_axis(0, 20000, 10000);
    axis_.direction = MOTOR_DIR_UP;
    axis_.speed_index = 40;
    MotorCmd back = cmd(1, 1, 2000, 4.0f, 3);
    std::vector<int> dirs, idx;
    for (int i = 0; i < 14; ++i) {
        ASSERT_GT(motor_axis_step(&axis_, &back), 0);
        dirs.push_back(axis_.direction);
        idx.push_back(axis_.speed_index);
    }
    // Ten updates onward at 40, 36, ..., 4 (the index before each), then
    // the new direction from index 0 on.
    EXPECT_EQ(dirs, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(idx, (std::vector<int>{36, 32, 28, 24, 20, 16, 12, 8, 4, 0, 4, 8, 12, 16}));
    std::vector<int> m = moves();
    ASSERT_EQ(m.size(), 14u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m[i], motor_step_table[40 - 4 * i].steps) << i;
    EXPECT_EQ(m[10], -1);

    // A continuous stop brakes the same way.
    MotorCmd stop = cmd(1, 0, 0, 4.0f, MOTOR_DIR_STOP);
    int updates = 0;
    while (motor_axis_step(&axis_, &stop) > 0)
        ++updates;
    EXPECT_EQ(updates, 4); // from index 16: 16, 12, 8, 4
    EXPECT_EQ(axis_.direction, MOTOR_DIR_STOP);
    EXPECT_EQ(axis_.speed_index, 0);
}

TEST_F(MotorAxisTest, ADistanceShorterThanTheBrakingDistanceOnlyBrakes) {
    make_axis(0, 20000, 10000);
    axis_.direction = MOTOR_DIR_UP;
    axis_.speed_index = 40;
    // Braking from 40 takes the counts at 36, 32, ..., 4.
    int braking = 0;
    for (int i = 36; i >= 4; i -= 4)
        braking += motor_step_table[i].steps;
    ASSERT_GT(braking, 5);
    MotorCmd near = cmd(1, 1, 10005, 4.0f, 3);
    EXPECT_EQ(motor_axis_step(&axis_, &near), 1024);
    EXPECT_EQ(moves(), (std::vector<int>{0}));
    EXPECT_EQ(axis_.position, 10000);
    EXPECT_EQ(axis_.speed_index, 36);
    EXPECT_EQ(axis_.direction, MOTOR_DIR_UP);
    // Continuous at the upper limit: nothing left ahead, so it brakes.
    axis_.position = 20000;
    MotorCmd up = cmd(1, 0, 0, 4.0f, MOTOR_DIR_UP);
    chip_->clear();
    EXPECT_EQ(motor_axis_step(&axis_, &up), 1024);
    EXPECT_EQ(moves(), (std::vector<int>{0}));
    EXPECT_EQ(axis_.speed_index, 32);
}

// ---- homing ----

struct HomeCase {
    int side;
    int start_level;
};

class MotorHomeTest : public MotorAxisTest, public ::testing::WithParamInterface<HomeCase> {};

// Side 2's interrupter reads 1 below its edge, side 1's above it.
TEST_P(MotorHomeTest, EndsOnTheEdgeOfTheInterrupter) {
    const HomeCase hc = GetParam();
    constexpr int kEdge = 400;
    auto level = [&](int pos) { return hc.side == 2 ? int(pos < kEdge) : int(pos >= kEdge); };
    int start = level(kEdge + 290) == hc.start_level ? kEdge + 290 : kEdge - 290;
    make_axis(0, 1000, start);
    axis_.speed_index = 128; // what the motor manager sets for a lens axis
    board_sim_gpio_drive(kSensor, level(start));
    chip_->mechanics(kMotorStepRegAB, start, [&](int pos) { board_sim_gpio_drive(kSensor, level(pos)); });
    EXPECT_EQ(run_advancing([&] { return motor_axis_home(&axis_, hc.side); }), 0);

    const int end = axis_.position;
    EXPECT_EQ(chip_->position(), end);
    EXPECT_EQ(axis_.direction, MOTOR_DIR_STOP);
    EXPECT_EQ(axis_.speed_index, 0);
    // The fine search stopped on the first position past the edge: one
    // fine step back the sensor still read the other level.
    const int fine_level = hc.start_level;
    const std::vector<int> m = moves();
    ASSERT_GE(m.size(), 3u);
    const int last = m[m.size() - 2]; // the final frame is an update without steps
    EXPECT_EQ(std::abs(last), 4);
    EXPECT_EQ(m.back(), 0);
    EXPECT_EQ(level(end), fine_level);
    EXPECT_NE(level(end - last), fine_level);
    EXPECT_LE(std::abs(end - kEdge), 4);
    // The coarse search went 30 steps an update at index 128.
    EXPECT_EQ(std::abs(m[0]), 30);
    // Every update with steps was followed by one pulse.
    int moving = 0;
    for (int s : m)
        moving += s != 0;
    int pulses = 0;
    for (const auto &w : value_writes())
        pulses += w == std::to_string(kPulse) + "=1";
    EXPECT_EQ(pulses, moving);
}

INSTANTIATE_TEST_SUITE_P(SidesAndStartLevels, MotorHomeTest,
                         ::testing::Values(HomeCase{2, 0}, HomeCase{2, 1}, HomeCase{1, 0}, HomeCase{1, 1}),
                         [](const ::testing::TestParamInfo<HomeCase> &i) {
                             return "side" + std::to_string(i.param.side) + "_start" +
                                    std::to_string(i.param.start_level);
                         });

TEST_F(MotorAxisTest, AMissingEdgeFailsAfterTwiceTheRange) {
    make_axis(0, 100, 100);
    axis_.speed_index = 128;
    board_sim_gpio_drive(kSensor, 0);
    chip_->mechanics(kMotorStepRegAB, 100, nullptr);
    EXPECT_EQ(run_advancing([&] { return motor_axis_home(&axis_, 2); }), -1);
    // Requests of 32 until they reach 200 steps: 6 updates, then one
    // without steps; the fine search never starts.
    std::vector<int> m = moves();
    EXPECT_EQ(m, (std::vector<int>{-30, -30, -30, -30, -30, -30, 0}));
    EXPECT_TRUE(logged("[MAX:200]cant find collector for zoom1\n"));
    EXPECT_EQ(axis_.direction, MOTOR_DIR_STOP);
}

TEST_F(MotorAxisTest, EqualLimitsFailHomingAtOnce) {
    make_axis(300, 300, 300);
    axis_.speed_index = 128;
    EXPECT_EQ(run_advancing([&] { return motor_axis_home(&axis_, 1); }), -1);
    // No search: no update, and the pulse line only set low once.
    EXPECT_TRUE(chip_->frames().empty());
    EXPECT_EQ(value_writes(), (Strings{std::to_string(kPulse) + "=0"}));
    EXPECT_TRUE(logged("[MAX:0]cant find collector for zoom1\n"));
}

} // namespace

// ---- on the board's models of the PTZ mechanics ----

// Lens 0 on the three-chip board: chip A (sequence B) drives focus and
// zoom1, both pulsed on line 228; chip C (sequence A) drives pan.
class MotorMechTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ma.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt", "/dev", "/sys", "/sim"})
            std::filesystem::create_directories(root_ + d);
        std::ofstream(root_ + "/sim/board.json")
            << R"({"ptz_mechanics": true, "pan_max": 1000, "tilt_max": 400, "lens_id": 0})";
        fs_root_set(root_);
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_manual();
        gpio_table_init();
        motor_step_table_init();
    }
    void TearDown() override {
        for (int fd : fds_)
            spi_close(fd);
        gpio_table_deinit();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    static int run_advancing(const std::function<int()> &fn) {
        return test_support::run_on_board_time(fn, {1, 50});
    }

    std::string root_;
    std::vector<int> fds_;
};

TEST_F(MotorMechTest, HomingEndsOnTheModelsEdgeAtItsHomeCoordinate) {
    const int chip_a = run_advancing([] { return stepper_setup_seq_b("/dev/spidev1.0"); });
    const int chip_c = stepper_setup_seq_a("/dev/spidev2.0");
    ASSERT_GT(chip_a, 0);
    ASSERT_GT(chip_c, 0);
    fds_ = {chip_a, chip_c};
    EXPECT_EQ(board_sim_get("stepper.A")["setup"], "B");
    EXPECT_EQ(board_sim_get("stepper.C")["setup"], "A");

    struct Case {
        const char *name;
        int fd, step_reg, period_reg, pulse, sensor, side, speed_index;
    };
    for (const Case &c : {Case{"zoom1", chip_a, 0x29, 0x2A, 228, 355, 2, 128},
                          Case{"focus", chip_a, 0x24, 0x25, 228, 354, 1, 128},
                          Case{"pan", chip_c, 0x29, 0x2A, 362, 364, 2, 96}}) {
        SCOPED_TRACE(c.name);
        gpio_request(c.pulse, "out");
        gpio_request(c.sensor, "in");
        const nlohmann::json before = board_sim_get(std::string("motor.") + c.name);
        ASSERT_TRUE(before.is_object());
        ASSERT_NE(before["position"], before["home"]);
        MotorAxis axis;
        snprintf(axis.name, sizeof axis.name, "%s", c.name);
        axis.fd = c.fd;
        axis.pulse_gpio = c.pulse;
        axis.sensor_gpio = c.sensor;
        axis.step_reg = c.step_reg;
        axis.period_reg = c.period_reg;
        // The end stops lie 100 steps beyond the driver's limits.
        axis.lower = before["lower_stop"].get<int>() + 100;
        axis.upper = before["upper_stop"].get<int>() - 100;
        axis.position = before["position"].get<int>();
        axis.speed_index = c.speed_index;

        EXPECT_EQ(run_advancing([&] { return motor_axis_home(&axis, c.side); }), 0);

        const nlohmann::json after = board_sim_get(std::string("motor.") + c.name);
        EXPECT_EQ(after["position"], after["home"]);
        EXPECT_EQ(after["sensor"], 0);
        EXPECT_EQ(after["moving"], false);
        // The steps the driver counted are the steps the motor made.
        EXPECT_EQ(axis.position, after["position"].get<int>());
        EXPECT_EQ(axis.direction, MOTOR_DIR_STOP);
        EXPECT_EQ(axis.speed_index, 0);
    }
}
