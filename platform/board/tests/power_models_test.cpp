// The power chip, USB-C controller and gauge models: where they are fitted,
// what `set` refuses, the battery in board time and the power-off.
#include "board_io.h"
#include "board_sim.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test describes a product, starts the board and then looks at the power parts from two
// sides: the simulator's own get, set and trace calls, and the device nodes a driver would open.
// start() does not stop a board that is already running, so a test that starts several stops each
// one itself.
class PowerModels : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pmXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        board_sim_stop();
        fs::remove_all(root);
    }
    void start(int product, const std::string &board_json = "{}") {
        fs::create_directories(root + "/mnt/hardware");
        fs::create_directories(root + "/sim");
        std::ofstream(root + "/mnt/hardware/hardware.json") << "{\"product_id\": " << product << "}";
        std::ofstream(root + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root, false), 0);
    }
    bool fitted(const std::string &model) { return board_sim_get(model).value("fitted", false); }
    // The first byte of the buffer carries the register number into the read and the second brings
    // the value back. A failed or short read gives -1, which no register value can equal.
    int reg(int fd, int r) {
        uint8_t buf[2] = {uint8_t(r), 0};
        return bio_read(fd, buf, 2) == 2 ? buf[1] : -1;
    }
    std::string root;
};

TEST_F(PowerModels, FittedByProductOrChipsEntry) {
    struct Case {
        int product;
        const char *board;
        bool axp, pd, gauge;
    } cases[] = {
        {1, "{}", true, true, true},
        {29, "{}", true, true, true},
        {5, "{}", true, false, false},
        {3, "{}", false, false, false},
        {3, R"({"chips": [{"type": "axp233"}]})", true, false, false},
        {3, R"({"chips": [{"type": "gauge", "capacity": 40}]})", false, false, true},
    };
    for (const Case &c : cases) {
        start(c.product, c.board);
        EXPECT_EQ(fitted("axp233"), c.axp) << c.product << c.board;
        EXPECT_EQ(fitted("usbpd"), c.pd) << c.product << c.board;
        EXPECT_EQ(fitted("gauge"), c.gauge) << c.product << c.board;
        // The device node has to come and go with the chip, as the capacity file does with the
        // gauge.
        EXPECT_EQ(bio_access((root + "/dev/axp233_misc_device").c_str(), F_OK) == 0, c.axp);
        EXPECT_EQ(bio_access((root + "/sys/class/power_supply/cw2017-bat/capacity").c_str(), F_OK) == 0, c.gauge);
        board_sim_stop();
    }
}

TEST_F(PowerModels, SetRefusesWhatItCannotTake) {
    start(1);
    const std::vector<std::pair<std::string, std::vector<std::string>>> bad = {
        {"axp233", {"acin=2"}},        {"axp233", {"level=101"}},     {"axp233", {"volts=3"}},
        {"axp233", {"mv=abc"}},        {"axp233", {"fail_reads=-1"}}, {"usbpd", {"mv=7000"}},
        {"usbpd", {"attached=yes"}},   {"gauge", {"colour=1"}},
    };
    for (const auto &b : bad) {
        std::string error;
        EXPECT_FALSE(board_sim_set(b.first, b.second, &error)) << b.first << " " << b.second[0];
        EXPECT_FALSE(error.empty());
    }
    // Nothing of a refused set is taken.
    std::string error;
    // acin=0 is valid by itself, so acin still being true afterwards shows that the bad level
    // stopped the whole set.
    EXPECT_FALSE(board_sim_set("axp233", {"acin=0", "level=200"}, &error));
    EXPECT_EQ(board_sim_get("axp233")["acin"], true);
}

// The battery drains without an input and charges with one, in board time;
// a 0x32 write with bit 7 switches the board off and the chip goes silent.
TEST_F(PowerModels, BatteryInBoardTimeAndPowerOff) {
    start(5, R"({"clock": {"mode": "manual"}})");
    std::string error;
    ASSERT_TRUE(board_sim_set("axp233", {"acin=0", "level=50", "discharge_ma=4095"}, &error)) << error;
    // From 50 %, 2100 mAh, this leaves 1690.5 mAh or 40.25 %, shown as 40.
    board_sim_clock_advance_ms(3600 * 1000 / 10); // a tenth of an hour: 409.5 mAh of 4200
    EXPECT_EQ(board_sim_get("axp233")["level"], 40);
    ASSERT_TRUE(board_sim_set("axp233", {"acin=1"}, &error)) << error;
    // 1690.5 + 450 = 2140.5 mAh is 50.96 %, expected as 51, so the level is rounded and not cut
    // off.
    board_sim_clock_advance_ms(3600 * 1000); // 450 mA for an hour
    EXPECT_EQ(board_sim_get("axp233")["level"], 51);

    const int fd = bio_open((root + "/dev/axp233_misc_device").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(reg(fd, 0x00) & 0xC4, 0xC4); // ACIN, charging
    // 0x4B and the 0xCB written later differ only in bit 7, so the switch-off can be due to that
    // bit alone.
    const uint8_t keep[2] = {0x32, 0x4B};
    EXPECT_EQ(bio_write(fd, keep, 2), 2);
    EXPECT_EQ(board_sim_get("axp233")["off"], false);
    const uint8_t off[2] = {0x32, 0xCB};
    EXPECT_EQ(bio_write(fd, off, 2), 2);
    EXPECT_EQ(board_sim_get("axp233")["off"], true);
    EXPECT_EQ(reg(fd, 0x00), -1);
    // This check must directly follow the failed read, since another call in between could
    // overwrite errno.
    EXPECT_EQ(errno, EIO);
    const auto trace = board_sim_trace("axp233");
    // Only the two register writes are traced; the reads and the set calls leave no entry.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].key, "0x32");
    EXPECT_EQ(trace[1].value, "0xcb");
    bio_close(fd);
}

} // namespace
