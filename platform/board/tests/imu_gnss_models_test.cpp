// The rugged edition's IMU and GNSS receiver models: the IMU's reset and
// data-ready in board time, the receiver's sentences, answers, power and
// sleep, on the manual board clock.
#include "board_io.h"
#include "board_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/i2c-dev.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary root and a pseudo-terminal pair. The slave's path goes into
// board.json as the receiver's tty, and the test plays the far end by reading and writing the
// master.
class ImuGnssModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VIDCORE_FS_ROOT");
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/igXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/sim");
        char name[64];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(slave, &t);
        // By default a terminal echoes input and translates line ends. Commands written to the
        // master would then come back as if the receiver had sent them, and the exact "\r\n"
        // checks would not hold.
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        tty = name;
    }
    void TearDown() override {
        board_sim_stop();
        close(master);
        close(slave);
        fs::remove_all(root);
    }
    void start(const std::string &board_json) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the simulator starts.
        std::ofstream(root + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root, false), 0);
        board_sim_clock_manual();
    }
    int put(const std::string &dev, const std::string &text) {
        int fd = bio_open((root + dev).c_str(), O_WRONLY);
        if (fd < 0)
            return errno;
        // errno is taken before bio_close, which could overwrite it.
        int err = bio_write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : errno;
        bio_close(fd);
        return err;
    }
    void line(int n, int level) {
        // A negative level is taken to mean that the line is not exported yet, so only then does
        // it need export and direction; later calls just write the value.
        if (board_sim_gpio_get(n) < 0) {
            ASSERT_EQ(put("/sys/class/gpio/export", std::to_string(n)), 0);
            ASSERT_EQ(put("/sys/class/gpio/gpio" + std::to_string(n) + "/direction", "out"), 0);
        }
        ASSERT_EQ(put("/sys/class/gpio/gpio" + std::to_string(n) + "/value", std::to_string(level)), 0);
    }
    // What the receiver sends within `ms` of real time.
    std::string heard(int ms) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            // Waits in slices of 20 ms so that the deadline is checked again even when nothing
            // arrives. The call lasts the full time whether or not data came.
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    out.append(buf, size_t(n));
            }
        }
        return out;
    }
    // Board time on in steps until the receiver has sent `what`.
    std::string until_heard(const std::string &what) {
        std::string out;
        // Gives up after 200 steps, which is 20 s of board time. The text gathered so far is
        // returned either way, so callers must search it themselves. Searching the whole of it
        // also finds a match split between two reads.
        for (int i = 0; i < 200 && out.find(what) == std::string::npos; ++i) {
            board_sim_clock_advance_ms(100);
            out += heard(20);
        }
        return out;
    }
    void say(const std::string &text) { ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size())); }

    std::string root, tty;
    // Holding a slave descriptor here keeps the pair connected: with no slave open, Linux reports
    // a hangup on the master instead of waiting for data.
    int master = -1, slave = -1;
};

// The checksum is the XOR of the characters between '$' and '*', written as two hex digits:
// "PAIR051" gives 3E.
bool checksum_ok(const std::string &line) {
    const size_t star = line.find('*');
    if (line.empty() || line[0] != '$' || star == std::string::npos || star + 3 > line.size())
        return false;
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i)
        sum ^= uint8_t(line[i]);
    return std::stoul(line.substr(star + 1, 2), nullptr, 16) == sum;
}

// Splits at "\r\n" and drops an unfinished tail, so a sentence cut off by the end of listening is
// never checked: "a\r\nb" gives only "a".
std::vector<std::string> sentences(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2)
        out.push_back(text.substr(start, nl - start));
    return out;
}

TEST_F(ImuGnssModelTest, ImuResetsItselfAndHasDataAtItsRate) {
    start(R"({"chips": [{"type": "imu"}]})");
    int fd = bio_open((root + "/dev/i2c-3").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bio_ioctl(fd, I2C_SLAVE, 0x6A), 0);
    // A register read is two transfers: a write of the register number, then a read of its value.
    auto reg = [&](uint8_t r) {
        uint8_t v = 0;
        EXPECT_EQ(bio_write(fd, &r, 1), 1);
        EXPECT_EQ(bio_read(fd, &v, 1), 1);
        return v;
    };
    auto set = [&](uint8_t r, uint8_t v) {
        const uint8_t b[2] = {r, v};
        EXPECT_EQ(bio_write(fd, b, 2), 2);
    };
    EXPECT_EQ(reg(0x0F), 0x6A);
    set(0x10, 0x44); // 104 Hz, +-16 g
    set(0x12, 0x45); // SW_RESET
    // The board clock has not moved since the reset was written, so the settings and the reset bit
    // itself must clear without any board time passing.
    EXPECT_EQ(reg(0x10), 0x00);
    EXPECT_EQ(reg(0x12) & 1, 0);
    EXPECT_EQ(board_sim_get("imu")["resets"], 1);

    set(0x10, 0x14); // 12.5 Hz, +-16 g
    set(0x11, 0x1C); // 12.5 Hz, 2000 dps
    EXPECT_EQ(reg(0x1E) & 3, 0);
    // 12.5 Hz means one sample every 80 ms, so this is just enough for the first one. Bit 0
    // reports the accelerometer, bit 1 the gyroscope.
    board_sim_clock_advance_ms(80);
    EXPECT_EQ(reg(0x1E) & 3, 3);
    uint8_t out[6];
    uint8_t r = 0x28;
    ASSERT_EQ(bio_write(fd, &r, 1), 1);
    ASSERT_EQ(bio_read(fd, out, 6), 6);
    EXPECT_EQ(reg(0x1E) & 3, 2); // the gyroscope still unread
    const int16_t z = int16_t(out[4] | out[5] << 8);
    // At 0.488 mg a count, 1 g is about 2049 counts. One count is roughly 0.005 m/s2, so the
    // tolerance allows two.
    EXPECT_NEAR(z * 0.488 * 0.00981, 9.81, 0.01); // flat: gravity on z

    std::string error;
    ASSERT_TRUE(board_sim_set("imu", {"tilt=90", "gx=10"}, &error)) << error;
    // The refused value must leave the tilt at 90, as the next sample shows by having gravity on
    // x.
    EXPECT_FALSE(board_sim_set("imu", {"tilt=x"}, &error));
    board_sim_clock_advance_ms(80);
    ASSERT_EQ(bio_write(fd, &r, 1), 1);
    ASSERT_EQ(bio_read(fd, out, 6), 6);
    EXPECT_NEAR(int16_t(out[0] | out[1] << 8) * 0.488 * 0.00981, 9.81, 0.01);
    r = 0x22;
    ASSERT_EQ(bio_write(fd, &r, 1), 1);
    ASSERT_EQ(bio_read(fd, out, 2), 2);
    // 10 / 0.070 is 142.86, and only 143 counts (10.01) pass: cutting down to 142 would give 9.94,
    // outside the tolerance.
    EXPECT_NEAR(int16_t(out[0] | out[1] << 8) * 0.070, 10.0, 0.05);
    bio_close(fd);
}

TEST_F(ImuGnssModelTest, ReceiverSendsWhilePoweredAnswersAndSleeps) {
    start(std::string(R"({"chips": [{"type": "gnss", "tty": ")") + tty + R"("}]})");
    // Unpowered: silent.
    board_sim_clock_advance_ms(3000);
    EXPECT_EQ(heard(200), "");

    line(131, 1);
    std::string got = until_heard("$GNGGA");
    bool rmc = false, gga = false;
    for (const auto &s : sentences(got)) {
        EXPECT_TRUE(checksum_ok(s)) << s;
        rmc = rmc || s.compare(0, 7, "$GNRMC,") == 0;
        if (s.compare(0, 7, "$GNGGA,") == 0) {
            gga = true;
            // Degrees and minutes run together: 4807.0380 is 48 degrees 7.0380 minutes, or 48.1173
            // degrees.
            EXPECT_NE(s.find(",4807.0380,N,01131.0020,E,1,08,0.9,100.4,M,"), std::string::npos) << s;
        }
    }
    EXPECT_TRUE(rmc && gga) << got;

    say("$PAIR050,200*21\r\n");
    EXPECT_NE(until_heard("$PAIR001,050,0*3E\r\n").find("$PAIR001,050,0*3E\r\n"), std::string::npos);
    say("$PAIR051*3E\r\n");
    EXPECT_NE(until_heard("$PAIR051,200*").find("$PAIR051,200*"), std::string::npos);
    EXPECT_EQ(board_sim_get("gnss")["interval_ms"], 200);

    std::string error;
    ASSERT_TRUE(board_sim_set("gnss", {"fix=0"}, &error)) << error;
    got = until_heard(",0,08,");
    // The E before the zero ties the match to the fix field that follows the longitude.
    EXPECT_NE(got.find(",E,0,08,"), std::string::npos) << got;

    // Low power until a pulse on line 130.
    say("$PAIR650,0*25\r\n");
    until_heard("$PAIR001,650,0*");
    // Takes in what was already on its way, so that the silence measured next belongs to the sleep
    // alone.
    heard(100);
    board_sim_clock_advance_ms(2000);
    EXPECT_EQ(heard(200), "");
    line(130, 1);
    line(130, 0);
    EXPECT_NE(until_heard("$GNRMC").find("$GNRMC"), std::string::npos);
    line(131, 0);
    heard(100);
    board_sim_clock_advance_ms(2000);
    EXPECT_EQ(heard(200), "");
}

} // namespace
