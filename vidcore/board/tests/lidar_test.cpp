// The distance sensor driver against the simulated sensor, on the manual
// board clock: a measurement is ready once the test moves board time on by
// the inter-measurement period, so every reading is the test's choice.
#include "board.h"
#include "board_io.h"
#include "board_sim.h"
#include "board_time.h"
#include "hostroot.h"
#include "ranging_kit.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPeriodMs = 100; // what the driver sets

class LidarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ld.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt", "/dev", "/sys", "/sim"})
            std::filesystem::create_directories(root_ + d);
        fs_root_set(root_);
    }
    void TearDown() override {
        lidar_close();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Starts the board with the given chips list, the clock on manual.
    void start(const std::string &chips = R"([{"type": "lidar"}])") {
        std::ofstream(root_ + "/sim/board.json") << R"({"chips": )" << chips << "}";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_manual();
        board_sim_trace_clear();
    }

    // lidar_open on another thread, moving board time on whenever it waits
    // (the reset and the boot).
    static int open_advancing(const char *path) {
        return test_support::run_on_board_time([path] { return lidar_open(path); });
    }

    static void set(const std::vector<std::string> &kv) {
        std::string error;
        ASSERT_TRUE(board_sim_set("lidar", kv, &error)) << error;
    }
    // The sensor sees the subject `cm` + 10 from the lens as `cm`.
    static void next_reading(int cm) {
        set({"subject=" + std::to_string(cm + 10)});
        board_sim_clock_advance_ms(kPeriodMs);
    }

    std::string root_;
};

TEST_F(LidarTest, OpenBringsTheSensorUpAndCloseStopsIt) {
    start();
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    auto s = board_sim_get("lidar");
    EXPECT_EQ(s["started"], true);
    EXPECT_EQ(s["init"], 2);
    EXPECT_EQ(s["distance_mode"], 3);
    EXPECT_EQ(s["timing_budget_us"], 10000);
    EXPECT_EQ(s["inter_period_ms"], 100);
    // Every message went to the sensor's address: the index high byte first.
    auto trace = board_sim_trace("i2c-3");
    ASSERT_FALSE(trace.empty());
    for (auto &e : trace)
        EXPECT_EQ(e.key, "0x29");
    EXPECT_EQ(trace.front().value, "w 00 00 00"); // reset held
    EXPECT_EQ(trace.back().value, "w 00 30 01");  // started

    // Opening again touches nothing.
    board_sim_trace_clear();
    EXPECT_EQ(lidar_open("/dev/i2c-3"), 1);
    EXPECT_TRUE(board_sim_trace("i2c-3").empty());

    lidar_close();
    EXPECT_EQ(board_sim_get("lidar")["started"], false);
    EXPECT_EQ(lidar_read_distance(nullptr), -1);
    lidar_close(); // closed already: nothing

    // Opened again, the distance from before the close is not handed out
    // until the sensor has measured anew.
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    set({"noise=0", "signal=1000", "ambient=100"});
    next_reading(150);
    ASSERT_EQ(lidar_read_distance(nullptr), 150);
    lidar_close();
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    set({"ambient=5000"});
    next_reading(90);
    EXPECT_EQ(lidar_read_distance(nullptr), -1);
}

TEST_F(LidarTest, TheFilterAveragesTheLastFiveReadings) {
    start();
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    set({"noise=0"});
    struct Step {
        int reading;
        int distance;
        float spread;
    } steps[] = {
        {200, 200, 0},    {200, 200, 0},  {200, 200, 0}, {200, 200, 0}, {300, 220, 40},
        {300, 240, 48.98f}, // the first 200 leaves the ring
        {211, 242, 47.36f}, // the mean is cut to a whole cm (242.2)
    };
    for (auto &s : steps) {
        next_reading(s.reading);
        LidarReading rec{-7, -1};
        EXPECT_EQ(lidar_read_distance(&rec), s.distance) << s.reading;
        EXPECT_EQ(rec.distance, s.distance);
        EXPECT_NEAR(rec.spread, s.spread, 0.01) << s.reading;
    }
    // No new measurement: the last distance, the record left alone.
    LidarReading rec{-7, -1};
    EXPECT_EQ(lidar_read_distance(&rec), 242);
    EXPECT_EQ(rec.distance, -7);

    // Noise of a few mm stays within a cm of the subject.
    set({"noise=3", "subject=160"});
    lidar_close();
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    board_sim_clock_advance_ms(kPeriodMs);
    EXPECT_NEAR(lidar_read_distance(&rec), 150, 1);
    EXPECT_EQ(rec.spread, 0); // a fresh filter after the new open
}

TEST_F(LidarTest, RangingOffReadsMinusOne) {
    start();
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    set({"noise=0"});
    next_reading(200);
    EXPECT_EQ(lidar_read_distance(nullptr), 200);

    EXPECT_EQ(lidar_control(0), 0);
    EXPECT_EQ(board_sim_get("lidar")["started"], false);
    next_reading(250);
    EXPECT_EQ(lidar_read_distance(nullptr), -1);
    board_sim_trace_clear();
    EXPECT_EQ(lidar_control(0), 0); // already off: nothing sent
    EXPECT_TRUE(board_sim_trace("i2c-3").empty());

    EXPECT_EQ(lidar_control(1), 1);
    EXPECT_EQ(board_sim_get("lidar")["started"], true);
    next_reading(250);
    EXPECT_EQ(lidar_read_distance(nullptr), 225);

    lidar_close();
    EXPECT_EQ(lidar_control(1), 0); // closed: only the flag
}

TEST_F(LidarTest, OpenSucceedsOnlyWithTheSensorFitted) {
    struct Case {
        const char *chips;
        const char *path;
        bool wrong_chip; // another chip answers at the sensor's address
        int expect;
    } cases[] = {
        {R"([{"type": "lidar"}])", "/dev/i2c-3", false, 1},
        {R"([{"type": "lidar", "bus": 0}])", "/dev/i2c-0", false, 1},
        {R"([{"type": "lidar", "bus": 0}])", "/dev/i2c-3", false, -1},
        {"[]", "/dev/i2c-3", false, -1},
        {R"([{"type": "lidar"}])", "/dev/i2c-9", false, -1}, // no such bus
        {"[]", "/dev/i2c-3", true, -1},                      // model id 0x0000
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.chips) + " " + c.path);
        start(c.chips);
        if (c.wrong_chip)
            board_sim_attach_i2c(3, 0x29, std::make_shared<BoardRegisterChip>());
        testing::internal::CaptureStdout();
        EXPECT_EQ(open_advancing(c.path), c.expect);
        testing::internal::GetCapturedStdout();
        if (c.expect < 0) {
            EXPECT_EQ(lidar_read_distance(nullptr), -1);
            EXPECT_EQ(lidar_control(1), 0);
        }
        lidar_close();
        board_sim_stop();
    }
    // What boardctl sees of a board without the sensor.
    start("[]");
    EXPECT_EQ(board_sim_get("lidar"), nlohmann::json({{"fitted", false}}));
    std::string error;
    EXPECT_FALSE(board_sim_set("lidar", {"ambient=5"}, &error));
    EXPECT_EQ(error, "no lidar is fitted");
}

TEST_F(LidarTest, BadReadingsKeepTheLastDistance) {
    start();
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    set({"noise=0", "signal=1000", "ambient=100", "ambient=3000"});
    // Nothing valid measured yet: no distance, not a made-up 0.
    next_reading(200);
    EXPECT_EQ(lidar_read_distance(nullptr), -1);
    set({"ambient=100"});
    next_reading(200);
    EXPECT_EQ(lidar_read_distance(nullptr), 200);

    // Ambient light at three times the signal: the reading does not count.
    set({"ambient=3000"});
    next_reading(300);
    LidarReading rec{-7, -1};
    EXPECT_EQ(lidar_read_distance(&rec), 200);
    EXPECT_EQ(rec.distance, -7);
    set({"ambient=2999"});
    next_reading(300);
    EXPECT_EQ(lidar_read_distance(&rec), 250);

    std::string error;
    EXPECT_FALSE(board_sim_set("lidar", {"ambient=-1"}, &error));
    EXPECT_FALSE(board_sim_set("lidar", {"speed=3"}, &error));

    // The sensor stops answering: reads keep the last distance, and a stop
    // that does not reach it leaves ranging on.
    board_sim_detach_i2c(3, 0x29);
    board_sim_clock_advance_ms(kPeriodMs);
    EXPECT_EQ(lidar_read_distance(&rec), 250);
    testing::internal::CaptureStdout();
    EXPECT_EQ(lidar_control(0), 1);
    testing::internal::GetCapturedStdout();
    lidar_close();
    EXPECT_EQ(lidar_read_distance(&rec), -1);
}

TEST_F(LidarTest, PlatformLayerRegisterWrites) {
    start();
    int fd = bio_open(fs_path("/dev/i2c-3").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    RangingDev dev;
    dev.address = 0x29;
    dev.fd = fd;
    struct Case {
        uint16_t index;
        std::vector<std::string> messages;
    } cases[] = {
        {0x0102, {"w 01 02 ab cd"}},
        // An odd index takes the high byte alone twice before the word.
        {0x0103, {"w 01 03 ab", "w 01 03 ab", "w 01 03 ab cd"}},
    };
    for (auto &c : cases) {
        board_sim_trace_clear();
        EXPECT_EQ(ranging_plat_write_word(&dev, c.index, 0xabcd), 0);
        std::vector<std::string> got;
        for (auto &e : board_sim_trace("i2c-3"))
            got.push_back(e.value);
        EXPECT_EQ(got, c.messages);
    }
    uint32_t v = 0;
    EXPECT_EQ(ranging_plat_write_dword(&dev, ranging_reg::kTimingBudget, 0x01020304), 0);
    EXPECT_EQ(ranging_plat_read_dword(&dev, ranging_reg::kTimingBudget, &v), 0);
    EXPECT_EQ(v, 0x01020304u);
    dev.address = 0x30; // nothing answers there
    EXPECT_EQ(ranging_plat_write_byte(&dev, 0, 1), 1);
    EXPECT_EQ(ranging_plat_read_dword(&dev, 0, &v), 1);
    bio_close(fd);
    dev.fd = -1;
    EXPECT_EQ(ranging_plat_write_byte(&dev, 0, 1), 255);
    EXPECT_EQ(ranging_plat_read_dword(&dev, 0, &v), 255);
}

// Switching from an API thread while the focus-statistics thread reads.
TEST_F(LidarTest, ControlAndReadsFromTwoThreads) {
    start();
    ASSERT_EQ(open_advancing("/dev/i2c-3"), 1);
    set({"noise=0"});
    board_sim_clock_advance_ms(kPeriodMs);
    ASSERT_EQ(lidar_read_distance(nullptr), 140); // the optics' subject, 150 cm
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            LidarReading rec{};
            int d = lidar_read_distance(&rec);
            if (d != -1 && d != 140)
                ++bad;
        }
    });
    testing::internal::CaptureStdout();
    std::thread api([&] {
        for (int i = 0; i < 200; ++i)
            lidar_control(i % 2);
    });
    for (int i = 0; i < 100; ++i) {
        board_sim_clock_advance_ms(10);
        usleep(200);
    }
    api.join();
    stop = true;
    reader.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bad.load(), 0);
    // The last switch was on: the flag and the sensor agree.
    EXPECT_EQ(lidar_control(1), 1);
    EXPECT_EQ(board_sim_get("lidar")["started"], true);
    board_sim_clock_advance_ms(kPeriodMs);
    EXPECT_EQ(lidar_read_distance(nullptr), 140);
}

} // namespace
