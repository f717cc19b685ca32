// The internal PTZ focusing on pictures: the simulated optics blur every
// capture of the media platform by the focus motor's distance from focus,
// the media pipeline's focus-statistics pass measures each picture and
// hands the figures to the driver, as the focus-statistics thread does, and
// the driver's search and calibration move the motors from them. What they
// reach is read from the optics model.
//
// Once the driver is homed, board time moves in lockstep with the driver's
// threads: it stands still while any of them works, and moves on to the
// first of their wake-ups once all of them sleep. At every frame time (30
// a second of board time) the driver gets the statistics of a picture
// captured after the last change of the defocus (the optics count them),
// so that each picture shows the lens where the driver left it, however
// slowly a busy machine runs the threads or draws the pictures.
#include "board.h"
#include "board_io.h"
#include "board_sim.h"
#include "hostroot.h"
#include "peers.h"
#include "time_scale.h"
#include "vmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// A small capture keeps the instrumented builds at their frame rate; at a
// blur of 0.5 the last steps of a search (2 focus steps) still show on its
// small target squares.
constexpr int kW = 320, kH = 180;
constexpr double kBlur = 0.5;
constexpr int kZone = 6;
// The driver's threads that sleep on the board clock: the PTZ worker and
// the pan, tilt and lens workers.
constexpr int kDriverThreads = 4;
constexpr int64_t kFramesPerSecond = 30; // of board time
// How long (real time) the lockstep waits for the driver's threads to sleep
// or for a picture before it gives up: only a hang takes that long.
constexpr auto kStuck = std::chrono::seconds(60);

class PtzPictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pp.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt", "/dev", "/sys", "/sim"})
            std::filesystem::create_directories(root_ + d);
        fs_root_set(root_);
        // The capture draws a few times 30 pictures a second, so that the
        // lockstep finds a fresh picture soon after each of its frame times;
        // slow builds draw 30.
        capture_fps_ = 30 * std::max(1, int(4 / e2e::time_scale()));
    }
    void TearDown() override {
        if (held_)
            vmp_vi_release_frame(0, 1, &pic_);
        // The driver's threads wake from their sleeps to end.
        board_sim_clock_scaled(50);
        ptz_exit(&ctx_);
        vmp_sys_exit();
        gpio_table_deinit();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The board with the PTZ mechanics of lens `lens_id` (the table
    // `model`) and the optics looking at a subject `subject_cm` away, the
    // capture behind them, and the driver started and homed.
    void start(int lens_id, const char *model, int subject_cm) {
        nlohmann::json board = {{"ptz_mechanics", true}, {"lens_id", lens_id}, {"lens_model", model},
                                {"pan_max", 0},          {"tilt_max", 0},
                                {"optics", {{"enabled", true}, {"subject_cm", subject_cm}, {"blur", kBlur}}}};
        std::ofstream(root_ + "/sim/board.json") << board.dump();
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_scaled(50); // homing
        gpio_table_init();
        ASSERT_EQ(vmp_sys_init(), VMP_OK);
        const VmpViAttr attr{kW, kH, capture_fps_};
        ASSERT_EQ(vmp_vi_create(0, &attr), VMP_OK);
        ASSERT_EQ(vmp_vi_chn_create(0, 1, kW, kH), VMP_OK);
        // The point zone in the middle: on the optics' still target, clear
        // of the moving scene around it.
        zone_ = af_zone_rect(kZone, 500, 500, 180, kW, kH);
        ASSERT_EQ(vmp_isp_set_focus_window(0, zone_.x, zone_.y, zone_.w, zone_.h), VMP_OK);

        ASSERT_EQ(optical_parameters(&lens_, model, nullptr), 0);
        ctx_ = PtzContext{};
        std::snprintf(ctx_.lens_model, sizeof ctx_.lens_model, "%s", model);
        ctx_.lens_id = lens_id;
        ctx_.zoom_max = lens_.max_ratio;
        ctx_.zoom_min = 100;
        ctx_.coef = 1.0f;
        ASSERT_EQ(ptz_init(&ctx_), 0);
        bool ready = false;
        for (int t = 0; t < 600000 && !ready; t += 200) {
            ready = ptz_set_opt(&ctx_, PTZOPT_PROBE, nullptr) == 0;
            if (!ready)
                board_sleep_ms(200);
        }
        ASSERT_TRUE(ready);
        tracker_ = FocusTracker{};
        seen_changes_ = ~uint64_t(0);
        board_sim_clock_manual();
        frames_from_us_ = board_clock_us();
        frame_ = 1;
    }

    // Moves board time `ms` on in lockstep (see the top of the file): once
    // every thread of the driver sleeps, to the first of their wake-ups or
    // the next frame time, whichever comes first. False (with the failure
    // recorded) when the driver's threads or the capture hang.
    bool run_ms(int64_t ms) {
        const int64_t until = board_clock_us() + ms * 1000;
        for (;;) {
            const int asleep = board_sim_clock_wait_asleep(kDriverThreads, int(kStuck / std::chrono::milliseconds(1)));
            if (asleep != kDriverThreads) {
                ADD_FAILURE() << asleep << " threads sleep on the board clock, not the driver's " << kDriverThreads;
                return false;
            }
            const int64_t now = board_clock_us();
            const int64_t frame_us = frames_from_us_ + frame_ * 1000000 / kFramesPerSecond;
            if (now >= frame_us) {
                if (!feed_picture())
                    return false;
                ++frame_;
                continue;
            }
            if (now >= until)
                return true;
            int64_t next = std::min(until, frame_us);
            const int64_t wake = board_sim_clock_next_wake_us();
            if (wake >= 0)
                next = std::min(next, wake);
            board_sim_clock_advance_us(next - now);
        }
    }

    // The focus-statistics thread's work on the newest picture, once it was
    // captured after the last change of the defocus (the driver's threads
    // sleep meanwhile). The capture takes a picture's blur as it draws it,
    // at or after its capture time. While the defocus stays, a picture
    // stands for the frame times until a newer one comes.
    bool feed_picture() {
        const uint64_t changes = optics()["defocus_changes"].get<uint64_t>();
        if (changes != seen_changes_) {
            // It changed while the driver's threads last ran: before now.
            seen_changes_ = changes;
            fresh_after_us_ = vmp_sys_time_us();
        }
        VmpPicture newer{};
        int timeout_ms = 0;
        const auto give_up = std::chrono::steady_clock::now() + kStuck;
        for (;;) {
            if (vmp_vi_get_frame(0, 1, &newer, timeout_ms) == VMP_OK) {
                if (held_)
                    vmp_vi_release_frame(0, 1, &pic_);
                pic_ = newer;
                held_ = true;
            }
            if (held_ && pic_.pts_us > fresh_after_us_)
                break;
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "no picture captured";
                return false;
            }
            timeout_ms = 200;
        }
        // The statistics of the newest capture: this picture's or a later one's.
        VmpIspStats isp{};
        const bool have_isp = vmp_isp_get_stats(0, &isp) == VMP_OK;
        FocusPassInput in{};
        in.ctx = &ctx_;
        in.lens_type = ctx_.lens_id;
        in.zone_id = kZone;
        in.luma = pic_.plane[0];
        in.stride = pic_.stride[0];
        in.width = pic_.width;
        in.height = pic_.height;
        in.zone = zone_;
        in.isp = have_isp ? &isp : nullptr;
        focus_stats_pass(tracker_, in);
        return true;
    }

    static nlohmann::json optics() { return board_sim_get("optics"); }
    static int defocus() {
        const auto o = optics();
        return o.is_object() && o["defocus"].is_number() ? int(std::lround(o["defocus"].get<double>())) : 99999;
    }
    int focus() {
        int d[6] = {};
        return ptz_set_opt(&ctx_, PTZOPT_GET_FOCUS, d) == 0 ? d[0] : -99999;
    }
    int zoom() {
        int d[6] = {};
        return ptz_set_opt(&ctx_, PTZOPT_GET_ZOOM, d) == 0 ? d[0] : -1;
    }
    // Waits (board time) until the focus has held still for `held_ms`.
    bool focus_settles(int held_ms, int64_t limit_ms) {
        int last = focus();
        const int64_t end = board_clock_ms() + limit_ms;
        int64_t since = board_clock_ms();
        while (board_clock_ms() < end) {
            if (!run_ms(100))
                return false;
            const int now = focus();
            if (now != last) {
                last = now;
                since = board_clock_ms();
            } else if (board_clock_ms() - since >= held_ms) {
                return true;
            }
        }
        return false;
    }
    // The ratio the pose reads with the zoom on the row of `ratio` (rows
    // may share a zoom1 position; the first of them is read).
    int read_back(int ratio) {
        LensZoom z{};
        lens_zoom_window(&lens_, ratio, &z, nullptr, nullptr);
        return lens_ratio_of(&lens_, &z);
    }
    bool zoom_reaches(int ratio, int64_t limit_ms) {
        for (int64_t t = 0; t < limit_ms; t += 100) {
            if (zoom() == ratio)
                return true;
            if (!run_ms(100))
                return false;
        }
        return false;
    }
    // Manual focus, the zoom to `ratio` along the tracking curve.
    void zoom_to(int ratio) {
        int d[6] = {ratio};
        ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_ZOOM, d), 0);
        ASSERT_TRUE(zoom_reaches(ratio, 120000)) << zoom();
        ASSERT_TRUE(focus_settles(1000, 60000));
    }

    // Manual focus `steps` off the subject's focus at the current zoom.
    void focus_off_by(int steps) {
        const auto o = optics();
        ASSERT_TRUE(o["in_focus"].is_number()) << o.dump();
        const int in = int(std::lround(o["in_focus"].get<double>()));
        int d[6] = {in + steps};
        ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_FOCUS, d), 0);
        ASSERT_TRUE(focus_settles(1000, 60000));
        ASSERT_EQ(defocus(), steps) << optics().dump();
    }

    std::string root_;
    int capture_fps_ = 30; // real time
    PtzContext ctx_{};
    LensParams lens_{};
    AfZoneRect zone_{};
    FocusTracker tracker_;
    int64_t frames_from_us_ = 0; // board time of frame 0
    int64_t frame_ = 0;          // the next frame
    uint64_t seen_changes_ = 0;  // the optics' defocus changes at the last frame time
    int64_t fresh_after_us_ = 0; // capture time a picture must be past
    VmpPicture pic_{};           // the newest picture taken
    bool held_ = false;
};

// Continuous autofocus finds the subject; a refocus recall to the long end
// (whose row shares its zoom1 position with the rows below it) searches
// again once the zoom has arrived.
TEST_F(PtzPictureTest, ContinuousFocusAndARefocusRecallEndInFocus) {
    start(0, "T5589B", 300);
    zoom_to(lens_ratio_at_or_above(&lens_, 800));
    focus_off_by(36);
    int mode[6] = {0};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_FOCUS_MODE, mode), 0);
    ASSERT_TRUE(focus_settles(3000, 120000));
    EXPECT_LE(std::abs(defocus()), 2) << optics().dump();

    // The subject comes closer; a refocus recall goes to the long end.
    std::string error;
    ASSERT_TRUE(board_sim_set("optics", {"subject_cm=270"}, &error)) << error;
    int pose[6] = {0, 270, lens_.max_ratio, focus(), 0, 0};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PRESET_REFOCUS, pose), 0);
    ASSERT_TRUE(zoom_reaches(read_back(lens_.max_ratio), 60000)) << zoom();
    ASSERT_TRUE(focus_settles(3000, 120000));
    EXPECT_LE(std::abs(defocus()), 2) << optics().dump();
}

// The focus-bias calibration on pictures: at every whole ratio the search
// finds the subject at the calibration distance, and the bias it leaves is
// the optics' own focus error there (10 steps at the long end, none at the
// wide end), in table units and smoothed as the driver smooths it.
struct AdjustCase {
    int lens_id;
    const char *model;
    int distance; // the calibration distance of that lens id
    int first;    // the first whole ratio calibrated
};

void PrintTo(const AdjustCase &c, std::ostream *os) { *os << "lens " << c.lens_id << " (" << c.model << ")"; }

class PtzLensAdjust : public PtzPictureTest, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(PtzLensAdjust, LeavesTheOpticsBiasSmoothed) {
    const AdjustCase c = GetParam();
    start(c.lens_id, c.model, c.distance);
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_LENS_ADJUST, nullptr), 0);
    const int64_t end = board_clock_ms() + 900000;
    while (ptz_lens_adjust_requested(&ctx_) == 1 && board_clock_ms() < end)
        ASSERT_TRUE(run_ms(500));
    ASSERT_EQ(ptz_lens_adjust_requested(&ctx_), 0) << "lens_adjust did not end";

    // The optics' error in focus steps at a ratio, as table units (the
    // focus scale is -2 for both lenses).
    const int n = lens_.max_ratio / 100;
    std::vector<double> model(size_t(n) + 1, 0.0);
    for (int k = c.first; k <= n; ++k) {
        const int ratio = lens_ratio_at_or_above(&lens_, k * 100);
        const double steps = std::round(10.0 * (ratio - 100) / (lens_.max_ratio - 100));
        model[size_t(k)] = steps / -2.0;
    }
    if (c.first == 2)
        model[1] = model[2];
    for (int k = 1; k <= n; ++k) {
        double sum = 0;
        int count = 0;
        for (int j = std::max(1, k - 1); j <= std::min(n, k + 1); ++j) {
            sum += model[size_t(j)];
            ++count;
        }
        EXPECT_NEAR(ctx_.focus_bias[k], sum / count, 2.0) << "ratio " << k * 100;
    }
    EXPECT_EQ(ctx_.focus_bias[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Lenses, PtzLensAdjust,
                         ::testing::Values(AdjustCase{0, "T5589B", 200, 1}, AdjustCase{9, "F161X1", 300, 2}),
                         [](const ::testing::TestParamInfo<AdjustCase> &i) {
                             return std::string("lens") + std::to_string(i.param.lens_id);
                         });

} // namespace
