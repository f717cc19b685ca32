// The cameras' accelerometer model: where the description fits it, what its
// outputs read before and after the set-up, and what `set accel` takes.
#include "board_io.h"
#include "board_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// These tests drive the simulated accelerometer from two sides: register transfers over its I2C
// bus, and the board's own set and get calls. Each test gets a fresh temporary root, where start()
// writes the description before the simulation reads it. A test that talks to the chip calls
// start(), then open_chip(), then rw() or axes(), which share the one open descriptor.
class AccelModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VIDCORE_FS_ROOT");
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/baXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/sim");
    }
    void TearDown() override {
        if (fd >= 0)
            bio_close(fd);
        board_sim_stop();
        fs::remove_all(root);
    }
    void start(const std::string &board_json) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the simulation starts.
        std::ofstream(root + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root, false), 0);
    }
    void open_chip(int bus) {
        fd = bio_open((root + "/dev/i2c-" + std::to_string(bus)).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(bio_ioctl(fd, I2C_SLAVE, 0x18), 0);
    }
    // Returns the byte read (0 to 255), 0 after a write, or -1 when the transfer fails.
    int rw(int dir, uint8_t reg, uint8_t value = 0) {
        i2c_smbus_data d{};
        d.byte = value;
        i2c_smbus_ioctl_data req{uint8_t(dir), reg, I2C_SMBUS_BYTE_DATA, &d};
        if (bio_ioctl(fd, I2C_SMBUS, &req) != 0)
            return -1;
        return dir == I2C_SMBUS_READ ? d.byte : 0;
    }
    // The three axes as the outputs give them, in counts.
    std::vector<int> axes() {
        std::vector<int> out;
        // Each axis is a low byte followed by a high byte, holding the count times 16. The int16_t
        // cast restores the sign before the division: 0x80 and 0xc1 make 0xc180, which is -16000,
        // so -1000.
        for (uint8_t r = 0x28; r < 0x2e; r += 2)
            out.push_back(int16_t(rw(I2C_SMBUS_READ, r) | rw(I2C_SMBUS_READ, r + 1) << 8) / 16);
        return out;
    }
    bool set(const std::vector<std::string> &kv, std::string *error = nullptr) {
        return board_sim_set("accel", kv, error);
    }

    std::string root;
    int fd = -1;
};

TEST_F(AccelModelTest, TheCamerasCarryOneOnTheirBusAndChipsEntriesChangeThat) {
    // bus is -1 where no chip is expected, and is then not compared.
    struct Case {
        const char *board;
        bool fitted;
        int bus;
    } cases[] = {
        {R"({"product_id": 0})", true, 3},
        {R"({"product_id": 27})", true, 0},
        {R"({"product_id": 2})", false, -1},
        {R"({})", false, -1},
        {R"({"product_id": 2, "chips": [{"type": "accel", "bus": 1}]})", true, 1},
        {R"({"product_id": 3, "chips": [{"type": "accel", "fitted": false}]})", false, -1},
    };
    // Other chips share these buses (the cameras' HDMI receiver sits on 3):
    // only the accelerometer's address counts here.
    auto has_accel = [](int bus) {
        const nlohmann::json devices = board_sim_get("i2c-" + std::to_string(bus))["devices"];
        for (const auto &d : devices)
            if (d == "0x18")
                return true;
        return false;
    };
    for (const Case &c : cases) {
        start(c.board);
        const nlohmann::json got = board_sim_get("accel");
        EXPECT_EQ(got["fitted"], c.fitted) << c.board;
        if (c.fitted) {
            EXPECT_EQ(got["bus"], c.bus) << c.board;
            EXPECT_TRUE(has_accel(c.bus)) << c.board;
        }
        // Buses 0 and 3 are the product defaults above, so a chip moved to bus 1 must have left
        // both.
        for (int bus : {0, 3}) {
            if (!c.fitted || bus != c.bus) {
                EXPECT_FALSE(has_accel(bus)) << c.board << " bus " << bus;
            }
        }
        board_sim_stop();
    }
}

TEST_F(AccelModelTest, OutputsFollowTheSetUpAndTheMounting) {
    start(R"({"product_id": 0})");
    open_chip(3);
    // Powered down: every output reads 0.
    ASSERT_TRUE(set({"mounting=upside_down"}));
    EXPECT_EQ(axes(), (std::vector<int>{0, 0, 0}));

    ASSERT_EQ(rw(I2C_SMBUS_WRITE, 0x20, 0x47), 0);
    ASSERT_EQ(rw(I2C_SMBUS_WRITE, 0x23, 0x88), 0);
    EXPECT_EQ(axes(), (std::vector<int>{0, 0, -1000}));
    EXPECT_EQ(board_sim_get("accel")["registers"]["0x2d"], "0xc1");

    // z is not named and keeps its -1000, but setting single axes clears the mounting.
    ASSERT_TRUE(set({"x=7", "y=-2048"}));
    EXPECT_EQ(axes(), (std::vector<int>{7, -2048, -1000}));
    EXPECT_TRUE(board_sim_get("accel")["mounting"].is_null());
    // Without high resolution the two lowest bits are lost; a disabled
    // axis reads 0.
    ASSERT_EQ(rw(I2C_SMBUS_WRITE, 0x23, 0x00), 0);
    // 0x43 is 0x47 without bit 2, which turns z off. x falls from 7 to 4, while -2048 is a
    // multiple of 4 and stays.
    ASSERT_EQ(rw(I2C_SMBUS_WRITE, 0x20, 0x43), 0);
    EXPECT_EQ(axes(), (std::vector<int>{4, -2048, 0}));

    // Every message is on the bus's trace.
    EXPECT_FALSE(board_sim_trace("i2c-3").empty());

    std::string error;
    // 2048 is one past the 12-bit maximum of 2047. The last pair is refused for mixing a mounting
    // with an axis.
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {"mounting=sideways"}, {"x=2048"}, {"w=1"}, {"mounting=left", "x=1"}}) {
        EXPECT_FALSE(set(bad, &error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
    // The refused x=1 left nothing behind. This reads the value as set, 7, not the 4 the outputs
    // give.
    EXPECT_EQ(board_sim_get("accel")["x"], 7);
}

} // namespace
