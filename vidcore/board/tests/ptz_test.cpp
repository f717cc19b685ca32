// The internal PTZ on the simulated PTZ mechanics: homing, absolute moves
// and presets as the motor models see them, bad ids and data, init and exit
// rounds (also while homing), callers on several threads, and ptzdrive.
#include "board.h"
#include "board_test.h"
#include "board_io.h"
#include "lens_optical.h"

#include "board_fixture.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPanMax = 36000, kTiltMax = 9000;

int thread_count() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// A thread just joined may still be listed for a moment: the count once
// it has held for 50 ms.
int settled_thread_count() {
    int n = thread_count();
    for (int held = 0, i = 0; held < 10 && i < 400; ++i) {
        usleep(5000);
        const int now = thread_count();
        held = now == n ? held + 1 : 0;
        n = now;
    }
    return n;
}

// Whether the process is back to at most `n` threads (within 5 s).
bool threads_back_to(int n) {
    for (int i = 0; i < 500 && thread_count() > n; ++i)
        usleep(10000);
    return thread_count() <= n;
}

class PtzTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pz.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt", "/dev", "/sys", "/sim"})
            std::filesystem::create_directories(root_ + d);
        fs_root_set(root_);
        std::ofstream(root_ + "/sim/board.json") << "{\"ptz_mechanics\": true, \"lens_id\": 0, \"pan_max\": " << kPanMax
                                                 << ", \"tilt_max\": " << kTiltMax << "}";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_scaled(50);
        gpio_table_init();
    }
    void TearDown() override {
        ptz_exit(&ctx_);
        ptz_worker_fault_for_test(0);
        gpio_table_deinit();
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // The board again with description `desc` (a JSON object).
    void restart_board(const std::string &desc) {
        gpio_table_deinit();
        board_sim_stop();
        std::ofstream(root_ + "/sim/board.json") << desc;
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_scaled(50);
        gpio_table_init();
    }

    // The caller part as PTZ control fills it for the fitted 12x lens.
    void fill(const char *model = "T5589B", int lens_id = 0) {
        ctx_ = PtzContext{};
        std::snprintf(ctx_.lens_model, sizeof ctx_.lens_model, "%s", model);
        ctx_.lens_id = lens_id;
        ctx_.zoom_max = 1200;
        ctx_.zoom_min = 100;
        ctx_.pan_max = kPanMax;
        ctx_.tilt_max = kTiltMax;
        ctx_.coef = 1.0f;
        ctx_.aperture_id = 8;
    }
    // Probes every 200 ms of board time, as PTZ control does.
    bool ready(int64_t limit_ms = 600000) {
        for (int64_t t = 0; t < limit_ms; t += 200) {
            if (ptz_set_opt(&ctx_, PTZOPT_PROBE, nullptr) == 0)
                return true;
            board_sleep_ms(200);
        }
        return false;
    }
    void start() {
        fill();
        ASSERT_EQ(ptz_init(&ctx_), 0);
        ASSERT_TRUE(ready());
    }
    // Waits (board time) until the words of `op` equal `want`.
    template <size_t N> bool settle(int op, const std::array<int, N> &want, int64_t limit_ms = 120000) {
        for (int64_t t = 0; t < limit_ms; t += 20) {
            int d[6] = {};
            if (ptz_set_opt(&ctx_, op, d) == 0 && std::equal(want.begin(), want.end(), d))
                return true;
            board_sleep_ms(20);
        }
        return false;
    }
    // The model's position once the motor has come to rest.
    static int motor(const char *name, const char *key = "position") {
        for (int i = 0; i < 500 && motor_raw(name, "moving") == 1; ++i)
            board_sleep_ms(10);
        return motor_raw(name, key);
    }
    static int motor_raw(const char *name, const char *key) {
        const auto j = board_sim_get(std::string("motor.") + name);
        if (!j.is_object() || !j.contains(key))
            return -99999999;
        if (j[key].is_boolean())
            return j[key].get<bool>() ? 1 : 0;
        return j[key].is_number() ? j[key].get<int>() : -99999999;
    }
    // Waits (board time) until the driver's pose has held for half a
    // second and no motor moves.
    void rest() {
        std::array<int, 6> last = position();
        for (int held = 0, i = 0; held < 25 && i < 6000; ++i) {
            board_sleep_ms(20);
            const auto now = position();
            bool moving = false;
            for (const char *m : {"pan", "tilt", "zoom1", "focus"})
                moving = moving || motor_raw(m, "moving") == 1;
            held = now == last && !moving ? held + 1 : 0;
            last = now;
        }
    }
    std::array<int, 6> position() {
        std::array<int, 6> p{};
        EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_POSITION, p.data()), 0);
        return p;
    }

    std::string root_;
    PtzContext ctx_{};
};

TEST_F(PtzTest, RefusedUntilHomedThenEveryAxisStandsOnItsEdge) {
    fill();
    int d[6] = {};
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_PROBE, nullptr), -1);
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_PAN_TILT, d), -1);
    ASSERT_EQ(ptz_init(&ctx_), 0);
    EXPECT_EQ(ptz_init(&ctx_), -1) << "a started context is not started twice";
    ASSERT_TRUE(ready());

    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_HOMING_STATE, d), 0);
    EXPECT_EQ(std::vector<int>(d, d + 4), std::vector<int>({1, 1, 1, 1}));
    // Homing leaves pan and tilt on the edges of their photo-interrupters,
    // which the driver counts as 0. The lens axes were homed too, but the
    // lens worker takes them on at once (the focus into the window of the
    // homed zoom); the driver's count follows the focus.
    for (const char *m : {"pan", "tilt"})
        EXPECT_EQ(motor(m), motor(m, "home")) << m;
    rest();
    EXPECT_EQ(position()[3], motor("focus"));
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_PAN_TILT, d), 0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_PTZ_SPEED, d), 0);
    EXPECT_EQ(std::vector<int>(d, d + 4), std::vector<int>({7, 7, 6, 6}));
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_FOCUS_MODE, d), 0);
    EXPECT_EQ(d[0], 1);
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_ZOOM_RANGE, d), 0);
    EXPECT_EQ(d[0], 100);
    EXPECT_EQ(d[1], 1200);
}

TEST_F(PtzTest, PanTiltAbsoluteReachesTheMotorsAndOutOfRangeIsIgnored) {
    start();
    int d[6] = {1000, 500};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PAN_TILT, d), 0);
    ASSERT_TRUE(settle(PTZOPT_GET_PAN_TILT, std::array<int, 2>{1000, 500}));
    rest(); // the count runs ahead of the motor by the update being pulsed
    EXPECT_EQ(motor("pan"), 1000);
    EXPECT_EQ(motor("tilt"), 500);

    // Targets beyond the axes and steps other than +-1 change nothing.
    const std::vector<std::pair<int, std::vector<int>>> ignored = {
        {PTZOPT_SET_PAN_TILT, {-1, 0}},       {PTZOPT_SET_PAN_TILT, {kPanMax + 1, 0}},
        {PTZOPT_SET_PAN_TILT, {0, kTiltMax + 1}}, {PTZOPT_SET_PAN, {-5}},
        {PTZOPT_SET_PAN, {kPanMax + 1}},      {PTZOPT_SET_TILT, {kTiltMax + 1}},
        {PTZOPT_PAN_STEP, {2}},               {PTZOPT_TILT_STEP, {-2}},
        {PTZOPT_SET_ZOOM, {99}},              {PTZOPT_SET_ZOOM, {1201}},
        {PTZOPT_PAN_MOVE, {7}},               {PTZOPT_PAN_TILT_MOVE, {1, 9}},
    };
    for (const auto &c : ignored) {
        int w[6] = {};
        std::copy(c.second.begin(), c.second.end(), w);
        EXPECT_EQ(ptz_set_opt(&ctx_, c.first, w), 0) << c.first;
        EXPECT_EQ(ctx_.target.pan, 1000) << c.first;
        EXPECT_EQ(ctx_.target.tilt, 500) << c.first;
        EXPECT_EQ(ctx_.pan_dir, 3) << c.first;
    }
    board_sleep_ms(500);
    EXPECT_EQ(motor("pan"), 1000);
    EXPECT_EQ(motor("tilt"), 500);

    // A pan step: (1200 - zoom) / 100 steps, at least 2. At the long end
    // the zoom reads 1193, the first of the rows sharing its position.
    const struct {
        int zoom, read, step;
    } steps[] = {{100, 100, 11}, {1200, 1193, 2}};
    int pan = 1000;
    for (const auto &c : steps) {
        SCOPED_TRACE(c.zoom);
        int z[6] = {c.zoom};
        ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_ZOOM, z), 0);
        ASSERT_TRUE(settle(PTZOPT_GET_ZOOM, std::array<int, 1>{c.read}));
        int s[6] = {1};
        ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_PAN_STEP, s), 0);
        pan += c.step;
        ASSERT_TRUE(settle(PTZOPT_GET_PAN_TILT, std::array<int, 2>{pan, 500}));
        rest(); // the count runs ahead of the motor by the update being pulsed
        EXPECT_EQ(motor("pan"), pan);
    }
}

TEST_F(PtzTest, PresetRecallArrivesAtThePose) {
    start();
    LensParams lens{};
    ASSERT_EQ(optical_parameters(&lens, "T5589B", nullptr), 0);
    const int ratio = lens_ratio_at_or_above(&lens, 300);
    int far_pos = 0, near_pos = 0;
    lens_zoom_window(&lens, ratio, nullptr, &far_pos, &near_pos);
    const int focus = (far_pos + near_pos) / 2;

    int pose[6] = {0, 200, ratio, focus, 700, 2000};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PRESET, pose), 0);
    ASSERT_TRUE(settle(PTZOPT_GET_PAN_TILT, std::array<int, 2>{2000, 700}));
    rest();
    const auto p = position();
    EXPECT_EQ(p[2], ratio);
    EXPECT_EQ(p[3], focus);
    EXPECT_EQ(p[4], 700);
    EXPECT_EQ(p[5], 2000);
    EXPECT_EQ(motor("pan"), 2000);
    EXPECT_EQ(motor("tilt"), 700);
    EXPECT_EQ(motor("focus"), focus) << "driver " << position()[3] << " zoom " << position()[2];
    EXPECT_EQ(ctx_.preset_counter, 1);

    // With the fast-preset flag a recall raises the lens speeds for good.
    int on[6] = {1};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_FAST_PRESET, on), 0);
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PRESET_REFOCUS, pose), 0);
    int sp[6] = {};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_PTZ_SPEED, sp), 0);
    EXPECT_EQ(sp[0], 10);
    EXPECT_EQ(sp[1], 10);
}

TEST_F(PtzTest, ManualZoomAndFocusTargets) {
    start();
    LensParams lens{};
    ASSERT_EQ(optical_parameters(&lens, "T5589B", nullptr), 0);
    const int ratio = lens_ratio_at_or_above(&lens, 500);
    int far_pos = 0, near_pos = 0;
    lens_zoom_window(&lens, ratio, nullptr, &far_pos, &near_pos);

    // A focus outside the window at that zoom focuses on its middle.
    int zf[6] = {ratio, std::max(far_pos, near_pos) + 1000};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_ZOOM_FOCUS, zf), 0);
    rest();
    auto p = position();
    EXPECT_EQ(p[2], ratio);
    EXPECT_EQ(p[3], (far_pos + near_pos) / 2);
    EXPECT_EQ(motor("focus"), p[3]);

    // Relative focus: a quarter of the way from the far end, read back.
    int rel[6] = {128};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_FOCUS_RELATIVE, rel), 0);
    rest();
    int back[6] = {};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_ZOOM_FOCUS_RELATIVE, back), 0);
    EXPECT_EQ(back[0], ratio);
    EXPECT_NEAR(back[1], 128, 1);
    EXPECT_EQ(position()[3], far_pos + 128 * (near_pos - far_pos) / 512);

    // Manual focus requests are ignored outside manual focus mode.
    int mode[6] = {0};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_FOCUS_MODE, mode), 0);
    const int before = ctx_.target.focus;
    int f[6] = {far_pos};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_FOCUS, f), 0);
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_ZOOM_FOCUS, zf), 0);
    EXPECT_EQ(ctx_.target.focus, before);
}

TEST_F(PtzTest, UnknownIdsNullDataAndAStoppedContext) {
    start();
    // Ids without an operation: 0 and no effect on the data.
    for (int id : {-1, 0, 46, 59, 60, 61, 999, 1000}) {
        int d[6] = {11, 22, 33, 44, 55, 66};
        EXPECT_EQ(ptz_set_opt(&ctx_, id, d), 0) << id;
        EXPECT_EQ(std::vector<int>(d, d + 6), std::vector<int>({11, 22, 33, 44, 55, 66})) << id;
        EXPECT_EQ(ptz_set_opt(&ctx_, id, nullptr), 0) << id;
    }
    // Every id that takes data refuses none.
    for (int id = 1; id <= 58; ++id) {
        if (id == 46 || id == PTZOPT_BURNIN || id == PTZOPT_LENS_ADJUST || id == PTZOPT_AF_TRIGGER)
            continue;
        EXPECT_EQ(ptz_set_opt(&ctx_, id, nullptr), -1) << id;
    }
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_AF_TRIGGER, nullptr), 0);
    // Burn-in twice: on, then off again.
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_BURNIN, nullptr), 0);
    EXPECT_EQ(ctx_.burnin_request, 1);
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_LENS_ADJUST, nullptr), 0);
    EXPECT_EQ(ptz_lens_adjust_requested(&ctx_), 0) << "no lens_adjust during burn-in";
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_BURNIN, nullptr), 0);
    EXPECT_EQ(ctx_.burnin_request, 0);

    // Wide id and word values through every id: the documented results, no crash.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> word(-100000, 100000);
    for (int id = -1; id <= 1000; ++id) {
        if (id == PTZOPT_BURNIN || id == PTZOPT_LENS_ADJUST)
            continue;
        int d[6];
        for (int &w : d)
            w = word(rng);
        EXPECT_EQ(ptz_set_opt(&ctx_, id, d), 0) << id;
    }

    ptz_exit(&ctx_);
    EXPECT_EQ(ctx_.rt, nullptr);
    EXPECT_EQ(ctx_.pan_max, 0) << "the context is zero-filled";
    int d[6] = {};
    for (int id : {0, int(PTZOPT_PROBE), int(PTZOPT_GET_PAN_TILT), int(PTZOPT_SET_PAN_TILT)})
        EXPECT_EQ(ptz_set_opt(&ctx_, id, d), -1) << id;
    EXPECT_EQ(ptz_set_opt(nullptr, PTZOPT_PROBE, d), -1);
    EXPECT_EQ(ptz_init(nullptr), -1);
    ptz_exit(nullptr);
    ptz_set_distance(nullptr, 100, 1);
    EXPECT_EQ(ptz_af_update(nullptr, nullptr), -1);
}

TEST_F(PtzTest, AnUnknownLensStartsWithoutALens) {
    fill("NOSUCHLENS", 7);
    ASSERT_EQ(ptz_init(&ctx_), 0);
    ASSERT_TRUE(ready());
    int d[6] = {};
    for (int id : {PTZOPT_GET_POSITION, PTZOPT_GET_FOCUS_RELATIVE, PTZOPT_GET_ZOOM_FOCUS_RELATIVE, PTZOPT_ZOOM_STEP,
                   PTZOPT_PAN_STEP, PTZOPT_SET_ZOOM_FOCUS, PTZOPT_GET_FOCUS_RANGE})
        EXPECT_EQ(ptz_set_opt(&ctx_, id, d), 0) << id;
    int rel[6] = {};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_FOCUS_RELATIVE, rel), 0);
    EXPECT_EQ(rel[0], 256) << "an empty focus window is its middle";
    // Pan and tilt are homed, the lens axes of an unlisted lens id not.
    int homed[6] = {};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_HOMING_STATE, homed), 0);
    EXPECT_EQ(std::vector<int>(homed, homed + 4), std::vector<int>({1, 1, 0, 0}));
    int pt[6] = {300, 200};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PAN_TILT, pt), 0);
    ASSERT_TRUE(settle(PTZOPT_GET_PAN_TILT, std::array<int, 2>{300, 200}));
}

TEST_F(PtzTest, WithTheMcuFlagNoAxisIsHomed) {
    // No MCU answers here: the motor manager keeps the MCU state, opens no
    // stepper chip and homes nothing; the context still runs.
    fill();
    ctx_.mcu = 1;
    const int pan_before = motor("pan");
    ASSERT_EQ(ptz_init(&ctx_), 0);
    ASSERT_TRUE(ready());
    int d[6] = {};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_HOMING_STATE, d), 0);
    EXPECT_EQ(std::vector<int>(d, d + 4), std::vector<int>({0, 0, 0, 0}));
    int pt[6] = {100, 100};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PAN_TILT, pt), 0);
    board_sleep_ms(1000);
    EXPECT_EQ(motor("pan"), pan_before);
}

TEST_F(PtzTest, LensAdjustRunsWithoutBlockingTheCallersAndEndsByItself) {
    start();
    board_sim_clock_scaled(200);
    int z[6] = {300};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_ZOOM, z), 0);
    ASSERT_TRUE(settle(PTZOPT_GET_ZOOM, std::array<int, 1>{300}));

    const int64_t t0 = board_clock_ms();
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_LENS_ADJUST, nullptr), 0);
    EXPECT_EQ(ptz_lens_adjust_requested(&ctx_), 1);
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_BURNIN, nullptr), 0);
    EXPECT_EQ(ctx_.burnin_request, 0) << "no burn-in during lens_adjust";
    board_sleep_ms(2000);
    // The calibration holds the worker, not the context.
    int d[6] = {};
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_ZOOM, d), 0);
    int speeds[6] = {7, 7, 6, 6};
    EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PTZ_SPEED, speeds), 0);
    while (board_clock_ms() - t0 < 1200000 && ptz_lens_adjust_requested(&ctx_) == 1)
        board_sleep_ms(200);
    EXPECT_EQ(ptz_lens_adjust_requested(&ctx_), 0);
    // No frame reaches the search here, so each of the twelve ratios waits
    // its 100 polls of 200 ms for a lock.
    EXPECT_GE(board_clock_ms() - t0, 12 * 100 * 200);
    // The caller's target holds again afterwards.
    EXPECT_TRUE(settle(PTZOPT_GET_ZOOM, std::array<int, 1>{300}));
}

// ptz_exit does not wait for a long homing search nor for a calibration:
// both end at their next step (the calibration without a picture would
// wait 20 s of board time for a lock at each of its twelve ratios).
TEST_F(PtzTest, ExitEndsAHomingSearchAndACalibrationAtOnce) {
    restart_board("{\"ptz_mechanics\": true, \"lens_id\": 0, \"pan_max\": 36000, \"tilt_max\": 9000, "
                  "\"motors\": {\"pan\": {\"position\": 36000}}}");
    fill();
    ASSERT_EQ(ptz_init(&ctx_), 0);
    board_sleep_ms(1000); // pan is 40 s of board time from its edge
    ptz_exit(&ctx_);
    EXPECT_GT(motor("pan"), 30000) << "ptz_exit waited for the search";
    EXPECT_EQ(ctx_.rt, nullptr);

    start();
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_LENS_ADJUST, nullptr), 0);
    board_sleep_ms(3000);
    const int64_t t0 = board_clock_ms();
    ptz_exit(&ctx_);
    EXPECT_LT(board_clock_ms() - t0, 15000);
    EXPECT_EQ(ptz_lens_adjust_requested(&ctx_), 0);
}

// A worker that fails once it has homed (its motor workers do not start,
// or it throws) leaves a stopped context: refused, no thread left, and a
// later ptz_init starts it again.
TEST_F(PtzTest, AFailedStartLeavesAContextThatStartsAgain) {
    std::thread([] {}).join();
    const int before = settled_thread_count();
    for (int fault : {1, 2}) {
        SCOPED_TRACE(fault);
        ptz_worker_fault_for_test(fault);
        fill();
        ASSERT_EQ(ptz_init(&ctx_), 0);
        // The worker homes, gives up and ends; no motor worker is left.
        bool ended = false;
        for (int t = 0; t < 120000 && !ended; t += 100) {
            board_sleep_ms(100);
            ended = thread_count() <= before;
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(__atomic_load_n(&ctx_.run_state, __ATOMIC_SEQ_CST), 0);
        int pt[6] = {};
        EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_PROBE, nullptr), -1);
        EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_GET_PAN_TILT, pt), -1);
        // The same context starts again.
        ASSERT_EQ(ptz_init(&ctx_), 0);
        ASSERT_TRUE(ready());
        int d[6] = {700, 300};
        ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PAN_TILT, d), 0);
        ASSERT_TRUE(settle(PTZOPT_GET_PAN_TILT, std::array<int, 2>{700, 300}));
        ptz_exit(&ctx_);
        EXPECT_TRUE(threads_back_to(before));
    }
}

TEST_F(PtzTest, InitAndExitRoundsLeaveNoThread) {
    // A sanitizer may start a helper thread of its own with the first thread
    // a program creates: one thread made and joined first counts it in.
    std::thread([] {}).join();
    const int before = settled_thread_count();
    for (int round = 0; round < 10; ++round) {
        fill();
        ASSERT_EQ(ptz_init(&ctx_), 0) << round;
        if (round % 2 == 0) {
            // Stopped while homing (or right after): the worker is joined too.
            board_sleep_ms(round * 100);
        } else {
            ASSERT_TRUE(ready()) << round;
            int d[6] = {500 * round, 100 * round};
            ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PAN_TILT, d), 0);
            board_sleep_ms(200);
        }
        ptz_exit(&ctx_);
        EXPECT_EQ(ctx_.rt, nullptr) << round;
        EXPECT_EQ(ctx_.run_state, 0) << round;
        EXPECT_TRUE(threads_back_to(before)) << round << ": " << thread_count() << " threads, " << before << " before";
        EXPECT_EQ(ptz_set_opt(&ctx_, PTZOPT_PROBE, nullptr), -1) << round;
    }
}

// The pass hook sees the running worker's passes in board-time order, and
// nothing once it is taken away again (but a pass already in its call).
std::atomic<int> g_hook_passes{0};
std::atomic<int64_t> g_hook_last_us{0};
std::atomic<bool> g_hook_backwards{false};

TEST_F(PtzTest, PassHookSeesEveryPassInOrderUntilRemoved) {
    start();
    ptz_pass_hook_for_test([](int64_t board_us) {
        if (board_us < g_hook_last_us.exchange(board_us))
            g_hook_backwards = true;
        ++g_hook_passes;
    });
    for (int i = 0; i < 3000 && g_hook_passes.load() < 10; ++i)
        board_sleep_ms(20);
    ptz_pass_hook_for_test(nullptr);
    EXPECT_GE(g_hook_passes.load(), 10);
    EXPECT_FALSE(g_hook_backwards.load());
    board_sleep_ms(100);
    const int after = g_hook_passes.load();
    board_sleep_ms(500);
    EXPECT_EQ(g_hook_passes.load(), after);
}

TEST_F(PtzTest, FourCallersWhileMoving) {
    start();
    std::atomic<bool> go{true};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([this, t, &go] {
            std::mt19937 rng(unsigned(t + 1));
            const int ops[] = {PTZOPT_SET_PAN_TILT, PTZOPT_PAN_TILT_MOVE, PTZOPT_GET_POSITION, PTZOPT_SET_ZOOM,
                               PTZOPT_ZOOM_MOVE,    PTZOPT_GET_PAN_TILT,  PTZOPT_SET_PTZ_SPEED, PTZOPT_PAN_STEP,
                               PTZOPT_FOCUS_MOVE,   PTZOPT_GET_FOCUS_RELATIVE, PTZOPT_SET_PRESET, PTZOPT_AF_TRIGGER};
            while (go.load()) {
                const int op = ops[rng() % (sizeof ops / sizeof *ops)];
                int d[6] = {int(rng() % 3), int(rng() % 3), int(100 + rng() % 1100), 0, int(rng() % kTiltMax),
                            int(rng() % kPanMax)};
                if (op == PTZOPT_SET_PAN_TILT) {
                    d[0] = int(rng() % 4000);
                    d[1] = int(rng() % 2000);
                } else if (op == PTZOPT_SET_ZOOM) {
                    d[0] = int(100 + rng() % 1100);
                } else if (op == PTZOPT_SET_PTZ_SPEED) {
                    for (int i = 0; i < 4; ++i)
                        d[i] = 1 + int(rng() % 7);
                } else if (op == PTZOPT_PAN_STEP) {
                    d[0] = rng() % 2 ? 1 : -1;
                }
                EXPECT_EQ(ptz_set_opt(&ctx_, op, d), 0);
                ptz_set_distance(&ctx_, 150, 1);
                board_sleep_ms(5);
            }
        });
    }
    board_sleep_ms(3000);
    go = false;
    for (auto &c : callers)
        c.join();
    // Still in command: a last move arrives.
    int d[6] = {1234, 321};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_SET_PAN_TILT, d), 0);
    int stop[6] = {0};
    ASSERT_EQ(ptz_set_opt(&ctx_, PTZOPT_ZOOM_MOVE, stop), 0);
    ASSERT_TRUE(settle(PTZOPT_GET_PAN_TILT, std::array<int, 2>{1234, 321}));
    rest(); // the count runs ahead of the motor by the update being pulsed
    EXPECT_EQ(motor("pan"), 1234);
}

#ifdef PTZDRIVE_PATH
// ptzdrive on a root copied from rootfs, through its standard input and
// output, checked against the motor models.
TEST(PtzDrive, InitMoveAndReadBack) {
    char tmpl[] = "/tmp/pd.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    std::filesystem::copy(ROOTFS_DIR, root, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(root + "/sim");
    std::ofstream(root + "/sim/board.json") << "{\"ptz_mechanics\": true, \"lens_id\": 0, \"pan_max\": 36000, "
                                               "\"tilt_max\": 9000}";
    std::ofstream(root + "/cmds") << "opt 59\ninit\nready\ninit\nopt 53\nopt 44 1500 800\nsleep 60000\nopt 45\n"
                                     "board get motor.pan\nboard get nosuch\nopt 1000 1 2\nbogus\nexit\nopt 59\n";
    const std::string cmd = std::string(PTZDRIVE_PATH) + " --root " + root + " --clock-scale 50 < " + root +
                            "/cmds 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    Strings lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        if (l.rfind("opt ", 0) == 0 || l.rfind("init", 0) == 0 || l.rfind("ready", 0) == 0 ||
            l.rfind("exit", 0) == 0 || l.rfind("sleep", 0) == 0 || l.rfind("{", 0) == 0)
            lines.push_back(l);
    }
    EXPECT_EQ(pclose(p), 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "opt 59 -> -1 0 0 0 0 0 0");
    EXPECT_EQ(lines[1], "init -> 0");
    EXPECT_EQ(lines[2], "ready -> 0");
    EXPECT_EQ(lines[3], "init -> -1");
    EXPECT_EQ(lines[4], "opt 53 -> 0 1 1 1 1 0 0");
    EXPECT_EQ(lines[5], "opt 44 -> 0 1500 800 0 0 0 0");
    EXPECT_EQ(lines[7], "opt 45 -> 0 1500 800 0 0 0 0");
    const auto pan = nlohmann::json::parse(lines[8], nullptr, false);
    ASSERT_TRUE(pan.is_object()) << lines[8];
    EXPECT_EQ(pan.value("position", -1), 1500);
    EXPECT_EQ(lines[9], "opt 1000 -> 0 1 2 0 0 0 0");
    EXPECT_EQ(lines[10], "exit -> 0");
    EXPECT_EQ(lines[11], "opt 59 -> -1 0 0 0 0 0 0");
}
#endif

} // namespace
