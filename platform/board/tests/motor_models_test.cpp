// The PTZ mechanics models, driven the way the stepper layer drives them:
// register frames on the chips' spidev nodes and pulses on the GPIO lines,
// with the board clock on manual so every motion is counted in board time.
#include "board_io.h"
#include "board_sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/spi/spidev.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kNoSteps = 0x1C00;
constexpr uint16_t kDecreasing = 0x0100;

class MotorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VIDCORE_FS_ROOT");
        char tmpl[] = "/tmp/mmXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/sim");
    }
    void TearDown() override {
        for (int fd : fds)
            bio_close(fd);
        board_sim_stop();
        fs::remove_all(root);
    }

    // Starts a board with the mechanics fitted and `extra` keys of board.json.
    void start(const std::string &extra = "") {
        std::ofstream(root + "/sim/board.json")
            << R"({"ptz_mechanics": true, "pan_max": 1000, "tilt_max": 400, "lens_id": 0)" << extra << "}";
        ASSERT_EQ(board_sim_start(root, false), 0);
        board_sim_clock_manual();
        board_sim_trace_clear();
    }

    int chip(const std::string &node) {
        int fd = bio_open((root + "/dev/spidev" + node).c_str(), O_RDWR);
        EXPECT_GE(fd, 0) << node;
        fds.push_back(fd);
        return fd;
    }

    static void reg(int fd, uint8_t r, uint16_t v) {
        uint8_t tx[3] = {r, uint8_t(v & 0xff), uint8_t(v >> 8)}, rx[3] = {};
        spi_ioc_transfer x{};
        x.tx_buf = uintptr_t(tx);
        x.rx_buf = uintptr_t(rx);
        x.len = 3;
        ASSERT_EQ(bio_ioctl(fd, SPI_IOC_MESSAGE(1), &x), 3);
    }

    static void seq_a(int fd) {
        const uint16_t f[][2] = {{0x01, 0x0000}, {0x0B, 0x0000}, {0x20, 0x1E01}, {0x21, 0x0000},
                                 {0x22, 0x0001}, {0x23, 0xF0F0}, {0x24, 0x1C00}, {0x25, 0x0400},
                                 {0x27, 0x0001}, {0x28, 0xF0F0}, {0x29, 0x1C00}, {0x2A, 0x0400}};
        for (auto &w : f)
            reg(fd, uint8_t(w[0]), w[1]);
    }
    // Sequence B with `wait_ms` of board time between its steps 18 and 20.
    static void seq_b(int fd, int wait_ms = 600) {
        const uint16_t f[][2] = {{0x20, 0x1E01}, {0x22, 0x0001}, {0x23, 0xF0F0}, {0x24, 0x1400}, {0x25, 0x0400},
                                 {0x27, 0x0001}, {0x28, 0xF0F0}, {0x29, 0x1400}, {0x2A, 0x0400}, {0x21, 0x0087},
                                 {0x00, 0x0000}, {0x01, 0x6000}, {0x02, 0x66F0}, {0x03, 0x0E10}, {0x04, 0xD640},
                                 {0x05, 0x0024}, {0x0E, 0x0300}, {0x0B, 0x0480}};
        for (auto &w : f)
            reg(fd, uint8_t(w[0]), w[1]);
        board_sim_clock_advance_ms(wait_ms);
        reg(fd, 0x24, 0x1C00);
        reg(fd, 0x29, 0x1C00);
    }

    // One update as the stepper layer writes it: period, step word, pulse.
    static void update(int fd, uint8_t step_reg, int steps, bool decreasing, int period, int pulse_line) {
        reg(fd, uint8_t(step_reg + 1), uint16_t(period));
        reg(fd, step_reg, uint16_t(kNoSteps | (decreasing ? kDecreasing : 0) | (2 * steps)));
        board_sim_gpio_drive(pulse_line, 1);
        board_sim_gpio_drive(pulse_line, 0);
    }

    static nlohmann::json motor(const std::string &axis) { return board_sim_get("motor." + axis); }
    static int position(const std::string &axis) { return motor(axis)["position"].get<int>(); }
    static void put(const std::string &axis, int pos) {
        std::string error;
        ASSERT_TRUE(board_sim_set("motor." + axis, {"position=" + std::to_string(pos)}, &error)) << error;
    }

    std::vector<std::string> latches() {
        std::vector<std::string> out;
        for (auto &e : board_sim_trace("motor"))
            out.push_back(e.key + " " + e.value);
        return out;
    }

    // A sensor line as the driver reads it: exported as an input, its value file.
    std::string sysfs_level(int line) {
        auto write = [&](const std::string &path, const std::string &text) {
            int fd = bio_open((root + path).c_str(), O_WRONLY);
            if (fd >= 0) {
                bio_write(fd, text.data(), text.size());
                bio_close(fd);
            }
        };
        write("/sys/class/gpio/export", std::to_string(line));
        char buf[8] = {};
        int fd = bio_open((root + "/sys/class/gpio/gpio" + std::to_string(line) + "/value").c_str(), O_RDONLY);
        if (fd < 0)
            return "<none>";
        ssize_t n = bio_read(fd, buf, sizeof buf - 1);
        bio_close(fd);
        write("/sys/class/gpio/unexport", std::to_string(line));
        return n > 0 ? std::string(buf, size_t(n)) : "<none>";
    }

    // The homing search of the stepper layer, written out: coarse (at most
    // `coarse` steps per update) and fine (4) searches for the levels its
    // side's table names, the sensor read through sysfs; false when a
    // search runs out.
    bool home(int fd, uint8_t step_reg, int pulse, int sensor, int side, int coarse, int range) {
        auto read = [&] { return sysfs_level(sensor) == "1\n" ? 1 : 0; };
        auto search = [&](bool decreasing, int steps, int expected) {
            for (int moved = 0; moved < range; moved += steps) {
                if (read() == expected)
                    return true;
                update(fd, step_reg, steps, decreasing, 100, pulse);
                board_sim_clock_advance_ms(25);
            }
            return false;
        };
        const bool lit_below = side == 2;
        if (read() == 0)
            return search(lit_below, coarse, 1) && search(!lit_below, 4, 0);
        return search(!lit_below, coarse, 0) && search(lit_below, 4, 1);
    }

    std::string root;
    std::vector<int> fds;
};

TEST_F(MotorTest, SetUpSequencesAreCheckedInOrderAndInBoardTime) {
    start();
    const int a = chip("1.0"), b = chip("1.1"), c = chip("2.0");
    seq_b(a);
    seq_a(b);
    EXPECT_EQ(board_sim_get("stepper.A")["setup"], "B");
    EXPECT_EQ(board_sim_get("stepper.B")["setup"], "A");
    EXPECT_EQ(board_sim_get("stepper.C")["setup"], "none");
    // Iris and IR-cut values stay readable.
    reg(a, 0x00, 288);
    reg(b, 0x2C, 6);
    EXPECT_EQ(board_sim_get("stepper.A")["iris"], 288);
    EXPECT_EQ(board_sim_get("stepper.B")["ircut"], 6);
    EXPECT_EQ(board_sim_get("stepper.B")["registers"]["0x2c"], 6);

    // Steps released 599 ms after the iris start: refused.
    seq_b(a, 599);
    auto st = board_sim_get("stepper.A");
    EXPECT_EQ(st["setup"], "out_of_order");
    EXPECT_NE(st["error"].get<std::string>().find("600 ms"), std::string::npos) << st["error"];
    // A set-up with two writes swapped.
    reg(c, 0x01, 0);
    reg(c, 0x20, 0x1E01);
    reg(c, 0x0B, 0);
    st = board_sim_get("stepper.C");
    EXPECT_EQ(st["setup"], "out_of_order");
    EXPECT_NE(st["error"].get<std::string>().find("step 2"), std::string::npos) << st["error"];
    // A partial set-up; a motor on a chip not set up does not move.
    reg(c, 0x01, 0);
    EXPECT_EQ(board_sim_get("stepper.C")["setup"], "in_progress");
    update(c, 0x29, 10, false, 100, 362);
    board_sim_clock_advance_ms(10);
    EXPECT_EQ(position("pan"), 40);
    ASSERT_EQ(latches().size(), 1u);
    EXPECT_NE(latches()[0].find("ignored"), std::string::npos) << latches()[0];
    // Starting again completes it.
    seq_a(c);
    EXPECT_EQ(board_sim_get("stepper.C")["ready"], true);
    // A frame of another length changes nothing and is counted.
    uint8_t tx[2] = {0x24, 0x00};
    spi_ioc_transfer x{};
    x.tx_buf = uintptr_t(tx);
    x.len = 2;
    ASSERT_EQ(bio_ioctl(c, SPI_IOC_MESSAGE(1), &x), 2);
    EXPECT_EQ(board_sim_get("stepper.C")["bad_frames"], 1);
    EXPECT_EQ(board_sim_get("stepper.C")["registers"]["0x24"], 0x1C00);
}

TEST_F(MotorTest, ALatchMovesTheStepsAtThePeriodsRate) {
    start();
    const int c = chip("2.0");
    seq_a(c);
    // A word without a pulse is only a register.
    reg(c, 0x29, kNoSteps | 44);
    board_sim_clock_advance_ms(50);
    EXPECT_EQ(position("pan"), 40);

    update(c, 0x29, 22, false, 333, 362); // one step every 999 us
    ASSERT_EQ(latches(), std::vector<std::string>{"pan steps=22 dir=1 period=333 at=40"});
    board_sim_clock_advance_ms(10);
    auto m = motor("pan");
    EXPECT_EQ(m["position"], 50);
    EXPECT_EQ(m["moving"], true);
    board_sim_clock_advance_ms(12);
    m = motor("pan");
    EXPECT_EQ(m["position"], 62);
    EXPECT_EQ(m["moving"], false);
    board_sim_clock_advance_ms(100);
    EXPECT_EQ(position("pan"), 62);

    // Decreasing, on the other channel of the chip; pan stays.
    update(c, 0x24, 5, true, 1000, 363);
    board_sim_clock_advance_ms(3 * 5);
    EXPECT_EQ(position("tilt"), 35);
    EXPECT_EQ(position("pan"), 62);
    // An update of no steps moves nothing.
    update(c, 0x24, 0, false, 100, 363);
    board_sim_clock_advance_ms(10);
    EXPECT_EQ(position("tilt"), 35);
    EXPECT_EQ(latches().back(), "tilt steps=0 dir=1 period=100 at=35");
}

TEST_F(MotorTest, APulseLatchesEveryChannelWiredToIt) {
    struct Case {
        const char *extra;
        const char *setup; // which sequence chip A is given
        int line;
        bool focus_moves, zoom1_moves;
    };
    const Case cases[] = {
        {"", "B", 228, true, true},                              // focus and zoom1 share 228
        {R"(, "board_variant": 1)", "B", 357, true, true},      // the single-chip board: 357
        {R"(, "lens_id": 10)", "A", 357, false, true},          // separate lines: 356 focus,
        {R"(, "lens_id": 10)", "A", 356, true, false},          //   357 zoom1
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.extra) + " line " + std::to_string(k.line));
        start(k.extra);
        const int a = chip("1.0");
        if (std::string(k.setup) == "A")
            seq_a(a);
        else
            seq_b(a);
        const int focus0 = position("focus"), zoom0 = position("zoom1");
        const bool l10 = std::string(k.extra).find("10") != std::string::npos;
        // Both channels get a word; only the pulse decides who takes it.
        reg(a, 0x25, 100);
        reg(a, 0x2A, 100);
        reg(a, 0x24, kNoSteps | 2 * 6);
        reg(a, 0x29, kNoSteps | kDecreasing | 2 * 3);
        board_sim_gpio_drive(k.line, 1);
        board_sim_gpio_drive(k.line, 0);
        board_sim_clock_advance_ms(5);
        // Focus is on 0x24 except on lenses 10 and 12, where it is on 0x29.
        const int df = l10 ? -3 : 6, dz = l10 ? 6 : -3;
        EXPECT_EQ(position("focus"), focus0 + (k.focus_moves ? df : 0));
        EXPECT_EQ(position("zoom1"), zoom0 + (k.zoom1_moves ? dz : 0));
        EXPECT_EQ(latches().size(), size_t(k.focus_moves + k.zoom1_moves));
        for (int fd : fds)
            bio_close(fd);
        fds.clear();
        board_sim_stop();
    }
}

TEST_F(MotorTest, MotorsStopAtTheirEndStops) {
    start();
    const int c = chip("2.0"), a = chip("1.0");
    seq_a(c);
    seq_b(a);
    auto pan = motor("pan");
    EXPECT_EQ(pan["lower_stop"], -100);
    EXPECT_EQ(pan["upper_stop"], 1100);
    put("pan", 1050);
    update(c, 0x29, 76, false, 100, 362);
    board_sim_clock_advance_ms(30);
    EXPECT_EQ(position("pan"), 1100);
    EXPECT_EQ(motor("pan")["moving"], false);
    // And back from the stop at once.
    update(c, 0x29, 10, true, 100, 362);
    board_sim_clock_advance_ms(5);
    EXPECT_EQ(position("pan"), 1090);
    put("tilt", -90);
    update(c, 0x24, 76, true, 100, 363);
    board_sim_clock_advance_ms(30);
    EXPECT_EQ(position("tilt"), -100);
    // A lens axis: T5589B's zoom1 range is 1709 and -70 table units, 4 steps each.
    auto z = motor("zoom1");
    EXPECT_EQ(z["lower_stop"], -280 - 100);
    EXPECT_EQ(z["upper_stop"], 6836 + 100);
    put("zoom1", 6900);
    update(a, 0x29, 76, false, 100, 228);
    board_sim_clock_advance_ms(30);
    EXPECT_EQ(position("zoom1"), 6936);
    // The focus range is widened by the driver's 192 steps before the stop.
    auto f = motor("focus");
    EXPECT_EQ(f["lower_stop"], -1236 - 192 - 100);
    EXPECT_EQ(f["upper_stop"], 952 + 192 + 100);

    std::string error;
    EXPECT_FALSE(board_sim_set("motor.pan", {"position=1101"}, &error));
    EXPECT_FALSE(board_sim_set("motor.pan", {"speed=3"}, &error));
    EXPECT_FALSE(board_sim_set("motor.nope", {"position=0"}, &error));
}

TEST_F(MotorTest, PhotoInterruptersAreLitOnTheSideTheirAxisIsHomedFrom) {
    start(R"(, "motors": {"tilt": {"position": 300}})");
    const int a = chip("1.0"), c = chip("2.0");
    seq_b(a);
    seq_a(c);
    // Pan is homed with side 2 (lit below its edge at 0), focus on lens 0
    // with side 1 (lit above its edge at 0).
    struct Case {
        const char *axis;
        int line;
        int pos;
        const char *level;
    };
    const Case cases[] = {{"pan", 364, 0, "0\n"},   {"pan", 364, -1, "1\n"},   {"pan", 364, 1, "0\n"},
                          {"focus", 354, 0, "0\n"}, {"focus", 354, 1, "1\n"}, {"focus", 354, -1, "0\n"}};
    for (const Case &k : cases) {
        put(k.axis, k.pos);
        EXPECT_EQ(sysfs_level(k.line), k.level) << k.axis << " at " << k.pos;
        EXPECT_EQ(motor(k.axis)["sensor"], k.level[0] - '0');
    }
    // The level follows a move in board time, with no write in between.
    put("pan", 3);
    update(c, 0x29, 5, true, 1000, 362);
    board_sim_clock_advance_ms(9);
    EXPECT_EQ(sysfs_level(364), "0\n");
    board_sim_clock_advance_ms(3);
    EXPECT_EQ(sysfs_level(364), "1\n");

    // The homing searches from where the motors start end on the edge.
    put("pan", 40);
    put("focus", -40);
    EXPECT_TRUE(home(c, 0x29, 362, 364, 2, 22, 2000));
    EXPECT_EQ(position("pan"), 0);
    EXPECT_TRUE(home(a, 0x24, 228, 354, 1, 30, 5000));
    EXPECT_EQ(position("focus"), 0);
    EXPECT_EQ(position("tilt"), 300); // from the description
    // From the lit side a search ends within one fine step of the edge.
    put("tilt", -30);
    EXPECT_TRUE(home(c, 0x24, 363, 359, 2, 22, 800));
    EXPECT_GE(position("tilt"), -4);
    EXPECT_LE(position("tilt"), -1);
}

TEST_F(MotorTest, GetShowsEachMotorAndOnlyFittedOnes) {
    start(R"(, "lens_id": 2, "motors": {"zoom1": {"position": 2000}})");
    auto z = motor("zoom1");
    // F161X1: home zoom-scaled 445 (x4), range 0..1437 table units.
    EXPECT_EQ(z["home"], 1780);
    EXPECT_EQ(z["position"], 2000);
    EXPECT_EQ(z["sensor"], 0);
    EXPECT_EQ(z["moving"], false);
    EXPECT_EQ(z["lower_stop"], -100);
    EXPECT_EQ(z["upper_stop"], 5748 + 100);
    EXPECT_EQ(z["lit_side"], 2);
    EXPECT_EQ(z["chip"], "A");
    EXPECT_EQ(z["pulse_gpio"], 228);
    EXPECT_EQ(z["sensor_gpio"], 355);
    // Focus: home focus-scaled 936 (x -2), homed from side 2, starting 40 above it.
    auto f = motor("focus");
    EXPECT_EQ(f["home"], -1872);
    EXPECT_EQ(f["position"], -1832);
    EXPECT_EQ(f["lit_side"], 2);
    for (const char *m : {"motor.pan", "motor.tilt", "motor.zoom2", "stepper.A", "stepper.B", "stepper.C"})
        EXPECT_FALSE(board_sim_get(m).is_null()) << m;
    EXPECT_TRUE(board_sim_get("motor.roll").is_null());
    board_sim_stop();

    // The single-chip board: chip A and its two lens motors only; pan
    // would have no sensor there anyway.
    start(R"(, "board_variant": 1)");
    EXPECT_FALSE(board_sim_get("motor.focus").is_null());
    EXPECT_TRUE(board_sim_get("motor.pan").is_null());
    EXPECT_TRUE(board_sim_get("stepper.C").is_null());
    EXPECT_EQ(board_sim_get("spi2.0")["device"], false);
    board_sim_stop();

    // With the MCU online, or without the mechanics, nothing attaches.
    start(R"(, "mcu_online": 1)");
    EXPECT_TRUE(board_sim_get("motor.pan").is_null());
    EXPECT_EQ(board_sim_get("spi1.0")["device"], false);
    board_sim_stop();
    std::ofstream(root + "/sim/board.json") << "{}";
    ASSERT_EQ(board_sim_start(root, false), 0);
    EXPECT_TRUE(board_sim_get("motor.zoom1").is_null());
}

TEST_F(MotorTest, TheOpticsSeeZoomAndFocusPositions) {
    start(R"(, "optics": {"enabled": true})");
    const int a = chip("1.0");
    seq_b(a);
    auto o = board_sim_get("optics");
    EXPECT_EQ(o["zoom1"], position("zoom1"));
    EXPECT_EQ(o["position"], position("focus"));
    reg(a, 0x25, 100);
    reg(a, 0x2A, 100);
    reg(a, 0x24, kNoSteps | 2 * 20);
    reg(a, 0x29, kNoSteps | 2 * 30);
    board_sim_gpio_drive(228, 1);
    board_sim_gpio_drive(228, 0);
    board_sim_clock_advance_ms(20);
    o = board_sim_get("optics");
    EXPECT_EQ(o["zoom1"], position("zoom1"));
    EXPECT_EQ(o["position"], position("focus"));
    put("focus", 100);
    put("zoom1", 3000);
    o = board_sim_get("optics");
    EXPECT_EQ(o["zoom1"], 3000);
    EXPECT_EQ(o["position"], 100);
}

} // namespace
