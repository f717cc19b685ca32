// The rugged edition's IMU and GNSS logging on the simulated board: the IMU
// model on i2c-3, the test as the GNSS receiver on a pseudo-terminal at
// <root>/dev/ttyS4, the board clock stepped by hand.
#include "board_fixture.h"

#include "board_io.h"

#include "kit.h"
#include "log.h"
#include "pty_line.h"

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::nmea;

struct Fix {
    std::string lat = "4807.038", ns = "N", lon = "01131.000", ew = "E", quality = "1", alt = "100.4";
    std::string date = "150631", time = "120000.000";
};

std::string sentences(const Fix &f) {
    return nmea("$GNRMC," + f.time + ",A," + f.lat + "," + f.ns + "," + f.lon + "," + f.ew + ",0.00,0.00," + f.date +
                ",,,A") +
           nmea("$GNGGA," + f.time + "," + f.lat + "," + f.ns + "," + f.lon + "," + f.ew + "," + f.quality +
                ",08,0.9," + f.alt + ",M,47.0,M,,");
}

struct ClockCall {
    int year, month, day, hour, minute, second, offset;
};
std::mutex g_clock_mu;
std::vector<ClockCall> g_clock_calls;
std::atomic<int> g_rtc_saves{0};

int fake_set_time(int y, int mo, int d, int h, int mi, int s, int off) {
    std::lock_guard<std::mutex> lk(g_clock_mu);
    g_clock_calls.push_back({y, mo, d, h, mi, s, off});
    return 1;
}
int fake_rtc_save() { return ++g_rtc_saves; }

std::vector<ClockCall> clock_calls() {
    std::lock_guard<std::mutex> lk(g_clock_mu);
    return g_clock_calls;
}

std::string gps_text() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.gps_text;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2)
        out.push_back(text.substr(start, nl - start));
    return out;
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

class ImuGpsTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The IMU model fitted, the clock in the test's hands.
        gpio_table_deinit();
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/sim/board.json") << R"({"chips": [{"type": "imu"}]})";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_manual();
        gpio_table_init();
        imugps_reset_for_test();
        g_clock_calls.clear();
        g_rtc_saves = 0;
        gnss_clock_hooks() = {fake_set_time, fake_rtc_save};
        cfg.product_id = 5;
        cfg.imu_rate = 2;
        cfg.gps_rate = 2;
    }
    void TearDown() override {
        stop();
        gnss_clock_hooks() = {};
        BoardTest::TearDown();
    }

    void start() {
        t0_ms = board_clock_ms();
        ASSERT_EQ(InitIMUGPSDev(&cfg), 0);
    }
    // Stops the logging and waits for its threads, moving board time on for
    // their sleeps.
    void stop() {
        imugps_stop();
        for (int i = 0; i < 2000 && imugps_threads_for_test() > 0; ++i) {
            board_sim_clock_advance_ms(200);
            usleep(2000);
        }
        ASSERT_EQ(imugps_threads_for_test(), 0);
        imugps_reset_for_test();
    }
    // Board time on in 100 ms steps until `done` (at most 20 s of real time).
    static bool until(const std::function<bool()> &done) {
        for (int i = 0; i < 4000; ++i) {
            if (done())
                return true;
            board_sim_clock_advance_ms(100);
            usleep(5000);
        }
        return done();
    }
    // One IMU sample: both logging threads without a receiver sleep on the
    // board clock, so a step of one period wakes the sampler exactly once.
    static void one_sample() {
        ASSERT_EQ(board_sim_clock_wait_asleep(2, 10000), 2);
        board_sim_clock_advance_ms(100);
    }
    // The receiver's side: the daemon's set-up commands answered.
    void answer_setup(e2e::PtyLine &gps) {
        std::string got;
        for (const char *cmd : {"$PAIR050,100*22\r\n", "$PAIR051*3E\r\n"}) {
            ASSERT_TRUE(until([&] {
                auto b = gps.read_some(SIZE_MAX, 1);
                got.append(b.begin(), b.end());
                return got.find(cmd) != std::string::npos;
            })) << got;
            send(gps, nmea(cmd[7] == '0' ? "$PAIR001,050,0" : "$PAIR051,100"));
        }
    }
    static void send(e2e::PtyLine &gps, const std::string &text) {
        gps.write(e2e::PtyPair::Bytes(text.begin(), text.end()));
    }
    std::vector<std::string> imu_data(const std::string &path) const {
        auto l = lines_of(e2e::slurp(root_ + path));
        if (l.size() < 4)
            return {};
        return std::vector<std::string>(l.begin() + 4, l.end());
    }

    ProductConfig cfg;
    int64_t t0_ms = 0;
};

std::vector<double> numbers(const std::string &line) {
    std::vector<double> out;
    size_t start = line.find(',');
    while (start != std::string::npos) {
        out.push_back(std::atof(line.c_str() + start + 1));
        start = line.find(',', start + 1);
    }
    return out;
}

// Tilted by 30 degrees: the first 31 samples are written as measured, from
// the 32nd on x is levelled out and z carries all of gravity; each sample
// reaches the file by itself, with no further board time.
TEST_F(ImuGpsTest, SamplesAreLevelledFromThe32ndAndWrittenOneByOne) {
    std::string error;
    ASSERT_TRUE(board_sim_set("imu", {"tilt=30"}, &error)) << error;
    start();
    const std::string path = "/mnt/rec_0001.csv";
    imu_file_open(path);
    const std::string head = e2e::slurp(root_ + path);
    ASSERT_EQ(head.compare(0, 12, "\xEF\xBB\xBFIMU data,"), 0) << head;
    EXPECT_NE(head.find("\r\ntime(s),accelerationx(m/s^2),"), std::string::npos);

    for (size_t n = 1; n <= 36; ++n) {
        one_sample();
        ASSERT_TRUE(e2e::poll_until([&] { return imu_data(path).size() >= n; }, 10000, 2)) << n;
    }
    const auto rows = imu_data(path);
    ASSERT_EQ(rows.size(), 36u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto v = numbers(rows[i]);
        ASSERT_EQ(v.size(), 6u) << rows[i];
        if (i < 31) {
            EXPECT_NEAR(v[0], 4.905, 0.01) << i + 1 << ": " << rows[i];
            EXPECT_NEAR(v[2], 8.496, 0.01) << i + 1 << ": " << rows[i];
        } else {
            EXPECT_NEAR(v[0], 0.0, 0.05) << i + 1 << ": " << rows[i];
            EXPECT_NEAR(v[2], -9.81, 0.05) << i + 1 << ": " << rows[i];
        }
    }
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(std::string(gp.imu_text).compare(0, 6, "IMU:X:"), 0) << gp.imu_text;

    imu_file_close(path);
    EXPECT_EQ(e2e::slurp(root_ + path).substr(e2e::slurp(root_ + path).size() - 4), "\r\n\r\n");
    // A path longer than the 63 characters the recorder's field holds is
    // refused.
    const std::string long_path = "/mnt/" + std::string(60, 'x') + ".csv";
    imu_file_open(long_path);
    EXPECT_FALSE(std::filesystem::exists(root_ + long_path));
}

// A start while the threads of the stop before still sleep (a standby
// left again at once) runs one sampler, one writer and one GNSS reader:
// each sample is written once.
TEST_F(ImuGpsTest, AStartRightAfterAStopRunsOneOfEachThread) {
    start();
    ASSERT_EQ(board_sim_clock_wait_asleep(2, 10000), 2);
    imugps_stop();
    ASSERT_EQ(InitIMUGPSDev(&cfg), 0);
    const std::string path = "/mnt/again.csv";
    imu_file_open(path);
    // The old threads end at this wake, the new ones set the chip up.
    one_sample();
    for (size_t n = 1; n <= 5; ++n) {
        one_sample();
        ASSERT_TRUE(e2e::poll_until([&] { return imu_data(path).size() >= n; }, 10000, 2)) << n;
    }
    ASSERT_EQ(board_sim_clock_wait_asleep(2, 10000), 2);
    usleep(100000);
    EXPECT_EQ(imu_data(path).size(), 5u);
    imu_file_close(path);
    // The stopped reader blinks the panel LED as it ends; then the new one
    // has the line.
    EXPECT_TRUE(until([] { return imugps_threads_for_test() == 3; })) << imugps_threads_for_test();
}

// A writer that cannot write (a full pipe) keeps at most 2000 lines queued,
// the newest: once it writes again the oldest of the backlog are gone.
TEST_F(ImuGpsTest, TheQueueKeepsTheNewest2000Lines) {
    const std::string path = "/mnt/stall.csv";
    ASSERT_EQ(mkfifo((root_ + path).c_str(), 0600), 0);
    const int reader = open((root_ + path).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    start();
    imu_file_open(path);

    // Each sample numbered by its x and y accelerations: hundreds in x
    // (which flat levelling only turns round), the rest in y (left alone).
    std::string error;
    const int total = 2300;
    for (int k = 1; k <= total; ++k) {
        ASSERT_EQ(board_sim_clock_wait_asleep(2, 10000), 2);
        ASSERT_TRUE(board_sim_set("imu", {"ax=" + std::to_string(k / 100 / 10.0),
                                          "ay=" + std::to_string(k % 100 / 10.0)},
                                  &error))
            << error;
        board_sim_clock_advance_ms(100);
    }
    // The last sample queued: the sampler asleep again.
    ASSERT_EQ(board_sim_clock_wait_asleep(2, 10000), 2);
    ASSERT_TRUE(e2e::poll_until([] { return imugps_queued_for_test() == 2000; }, 10000, 5))
        << imugps_queued_for_test();

    std::string out;
    std::vector<int> seen;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            char buf[65536];
            ssize_t n;
            while ((n = read(reader, buf, sizeof buf)) > 0)
                out.append(buf, size_t(n));
            seen.clear();
            for (const auto &l : lines_of(out)) {
                const auto v = numbers(l);
                if (v.size() == 6 && l.find(':') == 2)
                    seen.push_back(int(std::lround(std::fabs(v[0]) * 10) * 100 + std::lround(v[1] * 10)));
            }
            return !seen.empty() && seen.back() == total;
        },
        20000, 5));
    close(reader);
    ASSERT_GT(seen.size(), 2000u);
    // The written lines run 1..b (the line the writer was held up on the
    // last of them), then the 2000 newest.
    const size_t tail = seen.size() - 2000;
    for (size_t i = 0; i < 2000; ++i)
        ASSERT_EQ(seen[tail + i], total - 1999 + int(i));
    for (size_t i = 0; i < tail; ++i)
        ASSERT_EQ(seen[i], int(i) + 1);
    EXPECT_LT(seen[tail - 1], total - 2000);
    imu_file_close(path);
}

// The set-up gives up on a chip whose SW_RESET never clears and samples
// nothing (a chip that reads nothing at all neither).
TEST_F(ImuGpsTest, AResetThatNeverEndsFailsTheSetUp) {
    std::string error;
    ASSERT_TRUE(board_sim_set("imu", {"stuck_reset=1"}, &error)) << error;
    testing::internal::CaptureStdout();
    start();
    ASSERT_TRUE(until([] { return board_sim_get("imu")["resets"] == 1; }));
    for (int i = 0; i < 5; ++i)
        board_sim_clock_advance_ms(100), usleep(5000);
    for (int i = 0; i < 5; ++i)
        one_sample();
    usleep(100000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lsm6dsl: Restore default configuration -> ERROR"), std::string::npos);
    EXPECT_EQ(out.find("lsm6dsl: Enable Block Data Update"), std::string::npos);
    EXPECT_EQ(imugps_queued_for_test(), 0u);
}

// Positions and the overlay's altitude in feet or metres.
TEST_F(ImuGpsTest, TheOverlayShowsThePositionInTheSetUnit) {
    struct Case {
        const char *ns;
        int unit;
        const char *want;
    } cases[] = {
        {"N", 1, "GPS:48.117300N,11.516667E,330ft"},
        {"S", 0, "GPS:-48.117300S,11.516667E,100M"},
    };
    for (const Case &c : cases) {
        e2e::PtyLine gps(root_, "ttyS4");
        ASSERT_TRUE(gps.ok());
        cfg.gpsOsdHeightUnit = c.unit;
        start();
        answer_setup(gps);
        Fix f;
        f.ns = c.ns;
        ASSERT_TRUE(until([&] {
            send(gps, sentences(f));
            return gps_text() == c.want;
        })) << gps_text();
        stop();
    }
}

// The receiver's lines: a sentence cut by a read joins its rest, a wrong or
// missing checksum drops it (it neither shows nor sets the clock), a lost
// fix is logged once, the not-fixed flag comes after 900 s without a fix,
// and the clock is set once.
TEST_F(ImuGpsTest, FixLossNotFixedFlagAndTheClockSetOnce) {
    e2e::PtyLine gps(root_, "ttyS4");
    ASSERT_TRUE(gps.ok());
    cfg.gpsOsdHeightUnit = 0;
    cfg.rugged_cur_cfg.utc_offset_seconds = 3600;
    // The operator log's file, to read the lines back.
    std::filesystem::create_directories(root_ + "/mnt/appslog");
    ASSERT_EQ(log_file_open(), 0);
    start();
    answer_setup(gps);
    auto send = [&](const std::string &text) { ImuGpsTest::send(gps, text); };

    Fix bad;
    bad.lat = "1000.000";
    std::string wrong = sentences(bad);
    wrong[wrong.find('*', 10) + 1] ^= 1;                       // RMC's checksum wrong
    wrong.erase(wrong.rfind('*'), 3);                           // GGA's missing
    for (int i = 0; i < 20; ++i) {
        send(wrong);
        board_sim_clock_advance_ms(100);
        usleep(5000);
    }
    EXPECT_EQ(gps_text().find("10.000000"), std::string::npos) << gps_text();
    EXPECT_TRUE(clock_calls().empty());

    // A good pair in two pieces, cut inside the GGA sentence.
    const std::string good = sentences(Fix{});
    const size_t cut = good.size() - 20;
    ASSERT_TRUE(until([&] {
        send(good.substr(0, cut));
        usleep(20000);
        send(good.substr(cut));
        return gps_text() == "GPS:48.117300N,11.516667E,100M";
    })) << gps_text();
    ASSERT_EQ(clock_calls().size(), 1u);
    const ClockCall c = clock_calls()[0];
    EXPECT_EQ(std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.offset}),
              std::vector<int>({2031, 6, 15, 12, 0, 0, 3600}));
    EXPECT_EQ(g_rtc_saves.load(), 1);

    Fix lost;
    lost.quality = "0";
    ASSERT_TRUE(until([&] {
        send(sentences(lost));
        return gps_text() == "GPS:gps searching...";
    }));
    for (int i = 0; i < 5; ++i) {
        send(sentences(lost));
        board_sim_clock_advance_ms(100);
        usleep(20000);
    }
    EXPECT_EQ(cfg.gnss_not_fixed.load(), 0);
    // 900 s of board time since the start, still without a fix.
    board_sim_clock_advance_ms(900000 - (board_clock_ms() - t0_ms));
    ASSERT_TRUE(until([&] {
        send(sentences(lost));
        return cfg.gnss_not_fixed.load() == 1;
    }));
    Fix later;
    later.date = "010132";
    ASSERT_TRUE(until([&] {
        send(sentences(later));
        return cfg.gnss_not_fixed.load() == 0;
    }));
    stop();
    log_file_close();
    const std::string out = e2e::slurp(root_ + "/mnt/appslog/MERUDAX_LOG.log");
    EXPECT_EQ(clock_calls().size(), 1u);
    // Once at the start, once after the lost fix.
    EXPECT_EQ(count(out, "gps searching...\n"), 2u) << out;
    EXPECT_EQ(count(out, "gps fix\n"), 2u) << out;
    EXPECT_EQ(count(out, " updated to <"), 1u) << out;
}

// Track points go to every open GPX file, way points wait for the files'
// ends; gpsbabel reads the track back.
TEST_F(ImuGpsTest, WayPointsEndEveryTrackClosedLaterAndGpsbabelReadsIt) {
    e2e::PtyLine gps(root_, "ttyS4");
    ASSERT_TRUE(gps.ok());
    start();
    answer_setup(gps);
    auto send = [&](const Fix &f) { ImuGpsTest::send(gps, sentences(f)); };
    const std::string a = "/mnt/track_a.gpx", b = "/mnt/track_b.gpx";
    auto points = [&](const std::string &p) { return count(e2e::slurp(root_ + p), "<trkpt "); };
    gpx_file_open(a);
    Fix first;
    ASSERT_TRUE(until([&] {
        send(first);
        return points(a) >= 1;
    }));
    gpx_file_open(b);
    Fix second;
    second.lat = "4808.000";
    second.lon = "01132.500";
    for (int press = 0; press < 2; ++press) {
        cfg.waypoint_request = 1;
        ASSERT_TRUE(until([&] {
            send(second);
            return cfg.waypoint_request.load() == 0;
        }));
    }
    ASSERT_TRUE(until([&] {
        send(second);
        return points(b) >= 1;
    }));
    gpx_file_close(a);
    gpx_file_close(b);
    for (const std::string &p : {a, b}) {
        const auto l = lines_of(e2e::slurp(root_ + p));
        ASSERT_GE(l.size(), 4u) << p;
        EXPECT_EQ(l[l.size() - 1], "</gpx>") << p;
        EXPECT_EQ(l[l.size() - 2].compare(0, 37, "<wpt lat=\"48.133333\" lon=\"11.541667\">"), 0) << l[l.size() - 2];
        EXPECT_EQ(l[l.size() - 3].compare(0, 5, "<wpt "), 0) << p;
        EXPECT_EQ(l[l.size() - 4], "</trkseg></trk>") << p;
    }
    std::string text;
    ASSERT_EQ(e2e::run_program({"gpsbabel", "-t", "-i", "gpx", "-f", root_ + a, "-o", "unicsv", "-F", "-"}, &text), 0)
        << text;
    EXPECT_NE(text.find("48.117300,11.516667"), std::string::npos) << text;
    EXPECT_NE(text.find("48.133333,11.541667"), std::string::npos) << text;
}

} // namespace
