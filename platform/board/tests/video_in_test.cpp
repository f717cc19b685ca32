// The simulated video input: its format table, what `set video_in` takes
// and refuses, and the audio a format carries.
#include "board_sim.h"
#include "video_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using boardsim::VideoIn;

namespace {

// Drives the simulated video input both directly through the boardsim functions and through JSON
// requests with get and set. One test compares chosen formats field by field and then checks the
// arithmetic of every table row; the other sends good and bad sets and watches the name, the audio
// rate and the generation. The input is process-wide state, so each test starts a board on a fresh
// root and stops it before that root is removed.
class VideoInTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/viXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(board_sim_start(root, false), 0);
    }
    void TearDown() override {
        board_sim_stop();
        fs::remove_all(root);
    }
    // Goes through serialised JSON, so the parsing of key=value arguments is covered too. The
    // answer holds "ok" and, for an accepted command, the input under "result".
    nlohmann::json request(const std::string &cmd, const std::vector<std::string> &args = {}) {
        return board_sim_request(nlohmann::json{{"cmd", cmd}, {"model", "video_in"}, {"args", args}}.dump());
    }
    std::string root;
};

TEST_F(VideoInTest, FormatsCarryTheirStandardTimings) {
    struct Case {
        const char *format;
        int width, height;
        bool interlaced;
        double fps;
        int h_total, v_total, clock_khz, vic;
        bool dvi;
    };
    const Case cases[] = {
        {"1080p59.94", 1920, 1080, false, 59.94, 2200, 1125, 148352, 16, false},
        {"720p50", 1280, 720, false, 50, 1980, 750, 74250, 19, false},
        {"1080i50", 1920, 1080, true, 50, 2640, 1125, 74250, 20, false},
        {"2160p30", 3840, 2160, false, 30, 4400, 2250, 297000, 95, false},
        {"576i", 1440, 576, true, 50, 1728, 625, 27000, 21, false},
        {"dvi1920x540", 1920, 540, false, 60, 2200, 563, 74250, 0, true},
        {"1024x768p", 1024, 768, false, 60, 1344, 806, 65000, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        std::string error;
        ASSERT_TRUE(boardsim::video_in_set(c.format, 48000, &error)) << error;
        VideoIn v = boardsim::video_in();
        EXPECT_TRUE(v.present);
        EXPECT_EQ(v.name, c.format);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_EQ(v.interlaced, c.interlaced);
        EXPECT_DOUBLE_EQ(v.fps, c.fps);
        EXPECT_EQ(v.h_total, c.h_total);
        EXPECT_EQ(v.v_total, c.v_total);
        EXPECT_EQ(v.pixel_clock_khz, c.clock_khz);
        EXPECT_EQ(v.vic, c.vic);
        EXPECT_EQ(v.dvi, c.dvi);
        // 48000 is asked for on every row; the DVI row must still read 0.
        EXPECT_EQ(v.audio_rate, c.dvi ? 0 : 48000);
    }
    // Every row of the table, also those above not listed, keeps its clock,
    // totals and rate in agreement (fields for interlaced scan).
    for (const std::string &name : boardsim::video_in_formats()) {
        SCOPED_TRACE(name);
        VideoIn v;
        ASSERT_TRUE(boardsim::video_in_format(name, &v));
        // "none" has zero totals, so it has to leave the loop before the division below.
        if (!v.present) {
            EXPECT_EQ(name, "none");
            EXPECT_EQ(v.width + v.h_total + v.pixel_clock_khz, 0);
            continue;
        }
        // Clock over totals gives frames per second, doubled to fields for interlaced scan:
        // 1080i50 is 74250000 / (2640 * 1125) = 25 frames, so 50.
        const double rate = v.pixel_clock_khz * 1000.0 / (double(v.h_total) * v.v_total) * (v.interlaced ? 2 : 1);
        // The tolerance has to admit dvi1920x540, whose totals give 59.947 against a stated 60,
        // about 0.09 % off. It still catches a 59.94 row given the 60 Hz clock, which is just over
        // 0.1 % off.
        EXPECT_NEAR(rate / v.fps, 1.0, 0.001);
        EXPECT_GT(v.h_total, v.width);
        EXPECT_GT(v.v_total, v.height);
    }
}

TEST_F(VideoInTest, BoardctlSetsAndRefusesWithoutAChange) {
    // A board starts on its default input.
    auto j = request("get");
    ASSERT_TRUE(j["ok"]) << j.dump();
    EXPECT_EQ(j["result"]["name"], "1080p59.94");
    EXPECT_EQ(j["result"]["audio_rate"], 48000);

    // Taken before the refused sets; an equal number afterwards shows that none of them stored
    // anything.
    const uint64_t gen = boardsim::video_in_generation();
    // The second and third sets pair a good format with a bad key, so a format already looked up
    // must be dropped as well.
    for (auto args : std::vector<std::vector<std::string>>{
             {"format=1080p61"}, {"format=720p50", "audio=22050"}, {"format=720p50", "colour=1"}, {"v_total=-1"}}) {
        j = request("set", args);
        EXPECT_FALSE(j["ok"]) << args[0];
    }
    EXPECT_EQ(boardsim::video_in_generation(), gen);
    EXPECT_EQ(boardsim::video_in().name, "1080p59.94");

    // audio=0 stands before the format, yet must win over the 48000 the format would bring back.
    j = request("set", {"audio=0", "format=720p50"});
    ASSERT_TRUE(j["ok"]) << j.dump();
    EXPECT_EQ(j["result"]["name"], "720p50");
    EXPECT_EQ(j["result"]["audio_rate"], 0);
    EXPECT_GT(boardsim::video_in_generation(), gen);

    // No signal and a DVI source carry no audio; a format after them gets
    // the rate last asked for back.
    ASSERT_TRUE(request("set", {"format=1080p50", "audio=48000"})["ok"]);
    j = request("set", {"format=none"});
    EXPECT_EQ(j["result"]["present"], false);
    EXPECT_EQ(j["result"]["audio_rate"], 0);
    EXPECT_EQ(request("set", {"format=dvi1920x540"})["result"]["audio_rate"], 0);
    // 48000 outlives two silent formats because neither set named an audio rate.
    EXPECT_EQ(request("set", {"format=2160p30"})["result"]["audio_rate"], 48000);

    // Timing keys amend the format, which keeps its name.
    j = request("set", {"v_total=563", "format=1080p59.94", "pixel_clock_khz=148564"});
    ASSERT_TRUE(j["ok"]) << j.dump();
    VideoIn v = boardsim::video_in();
    EXPECT_EQ(v.name, "1080p59.94");
    // v_total came before format= in the arguments and still replaces the row's 1125, while
    // h_total, not named, keeps the row's 2200.
    EXPECT_EQ(v.v_total, 563);
    EXPECT_EQ(v.pixel_clock_khz, 148564);
    EXPECT_EQ(v.h_total, 2200);
}

} // namespace
