// The internal PTZ on the simulated PTZ mechanics, timed from the motor
// models' latch trace on the board clock running at real speed (homing runs
// on a fast clock first, the measured moves at real speed):
//  1. how close each pan update lasts to its 1 ms pulse plus the stepping
//     table's wait, pan at a constant speed (p99 of the error over the wait);
//  2. pan steps per second at speed index 320 against 76 steps per 24.8 ms
//     (the table's 23.824 ms wait plus the pulse);
//  3. the largest defocus the simulated optics see during a full zoom from
//     wide to tele at zoom speed 7, over the focus window at that zoom;
//  4. the PTZ worker's 20 ms loop. The loop leaves nothing in a trace and
//     the driver has no hook for its passes, so the bench times the one
//     thing a pass does on the board: the IR-cut coast that the loop writes
//     on its 30th pass after an IR-cut change. Each change is made right
//     after the previous coast, so consecutive coasts are 30 passes apart;
//     the figure is the p99 of |span / 30 - 20 ms| over 20 ms, the mean
//     pass of each span (not the spread of single passes). The driver's
//     pass hook (board_test.h) stamps every pass as it wakes, so the single
//     passes are timed too: the p99 of |pass - 20 ms| over 20 ms, each pass
//     the board time from one wake to the next, over the same moves.
// Each row: figure, value, target, ok/MISSED.
//
//   ptz_bench
#include "board.h"
#include "board_access.h"
#include "board_io.h"
#include "board_sim.h"
#include "board_test.h"
#include "hostroot.h"
#include "lens_optical.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPanMax = 36000, kTiltMax = 9000;
constexpr int kZoomMin = 100, kZoomMax = 1200;
constexpr int kPassMs = 20;
constexpr int kCoastPasses = 30;

// A simulated board with the PTZ mechanics and the optics on a private
// temporary root, stopped and removed again when the bench ends.
class PtzBoard {
  public:
    PtzBoard() {
        char tmpl[] = "/tmp/pbXXXXXX";
        if (!mkdtemp(tmpl)) {
            perror("mkdtemp");
            return;
        }
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt", "/dev", "/sys", "/sim"})
            std::filesystem::create_directories(root_ + d);
        fs_root_set(root_);
        std::ofstream(root_ + "/sim/board.json")
            << "{\"ptz_mechanics\": true, \"lens_id\": 0, \"pan_max\": " << kPanMax << ", \"tilt_max\": " << kTiltMax
            << ", \"optics\": {\"enabled\": true, \"subject_cm\": 300}}";
        if (board_sim_start(root_, false) != 0) {
            fprintf(stderr, "the simulated board did not start on %s\n", root_.c_str());
            return;
        }
        started_ = true;
        gpio_table_init();
    }
    ~PtzBoard() {
        if (started_) {
            gpio_table_deinit();
            board_sim_stop();
        }
        if (root_.empty())
            return;
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    PtzBoard(const PtzBoard &) = delete;
    PtzBoard &operator=(const PtzBoard &) = delete;
    bool ok() const { return started_; }

  private:
    std::string root_;
    bool started_ = false;
};

// ptz_exit on every way out.
struct PtzRun {
    PtzContext ctx{};
    ~PtzRun() { ptz_exit(&ctx); }
};

int motor_value(const char *name, const char *key) {
    const auto j = board_sim_get(std::string("motor.") + name);
    if (!j.is_object() || !j.contains(key))
        return -1;
    if (j[key].is_boolean())
        return j[key].get<bool>() ? 1 : 0;
    return j[key].is_number() ? j[key].get<int>() : -1;
}

bool moving() {
    for (const char *m : {"pan", "tilt", "zoom1", "focus"})
        if (motor_value(m, "moving") == 1)
            return true;
    return false;
}

// Waits (board time) until the driver's pose has held for half a second
// with no motor moving.
void rest(PtzContext *ctx) {
    int last[6] = {}, now[6] = {};
    ptz_set_opt(ctx, PTZOPT_GET_POSITION, last);
    for (int held = 0, i = 0; held < 25 && i < 6000; ++i) {
        board_sleep_ms(20);
        ptz_set_opt(ctx, PTZOPT_GET_POSITION, now);
        held = std::equal(now, now + 6, last) && !moving() ? held + 1 : 0;
        std::copy(now, now + 6, last);
    }
}

int set(PtzContext *ctx, int op, std::initializer_list<int> words) {
    int d[6] = {};
    std::copy(words.begin(), words.end(), d);
    return ptz_set_opt(ctx, op, d);
}

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(q * double(v.size())) - 1));
    return v[i];
}

struct Latch {
    int64_t t_us;
    int steps, period;
};

std::vector<Latch> latches(const char *motor, int64_t since_us) {
    std::vector<Latch> out;
    for (const auto &e : board_sim_trace("motor", since_us)) {
        if (e.key != motor || e.value.find("ignored") != std::string::npos)
            continue;
        Latch l{e.t_us, 0, 0};
        int dir = 0, at = 0;
        if (std::sscanf(e.value.c_str(), "steps=%d dir=%d period=%d at=%d", &l.steps, &dir, &l.period, &at) == 4)
            out.push_back(l);
    }
    return out;
}

// Times the IR-cut coasts the PTZ loop writes (register 0x2C of stepper
// chip B going to 4), re-arming the countdown right after each.
class LoopProbe {
  public:
    explicit LoopProbe(PtzContext *ctx) : ctx_(ctx), th_([this] { run(); }) {}
    ~LoopProbe() { stop(); }
    void stop() {
        stop_ = true;
        if (th_.joinable())
            th_.join();
    }
    std::vector<int64_t> coasts() {
        std::lock_guard<std::mutex> lk(mu_);
        return coasts_;
    }

  private:
    static int ircut() {
        const auto j = board_sim_get("stepper.B");
        return j.is_object() && j.contains("ircut") && j["ircut"].is_number() ? j["ircut"].get<int>() : -1;
    }
    void run() {
        int on = 0;
        bool armed = false;
        while (!stop_) {
            if (!armed) {
                on ^= 1;
                set(ctx_, PTZOPT_SET_IRCUT, {on});
                armed = true;
            }
            board_sleep_us(200);
            if (ircut() == 4) {
                const int64_t t = board_clock_us();
                std::lock_guard<std::mutex> lk(mu_);
                coasts_.push_back(t);
                armed = false;
            }
        }
    }

    PtzContext *ctx_;
    std::atomic<bool> stop_{false};
    std::mutex mu_; // guards coasts_
    std::vector<int64_t> coasts_;
    std::thread th_;
};

int rows_missed = 0;

void row(const char *figure, double value, const char *target, bool ok) {
    if (!ok)
        ++rows_missed;
    printf("%-62s %10.4f  %-8s %s\n", figure, value, target, ok ? "ok" : "MISSED");
}

// Figures 1 and 2: pan from 1000 to near its upper end at speed 20 (index
// 320); the constant-speed stretch is every latch at the index' period and
// step count.
void pan_figures(PtzContext *ctx) {
    set(ctx, PTZOPT_SET_PAN_SPEED, {20});
    const int64_t since = board_clock_us();
    const int target = kPanMax - 1000;
    set(ctx, PTZOPT_SET_PAN, {target});
    for (int i = 0; i < 600 && motor_value("pan", "position") != target; ++i)
        board_sleep_ms(100);
    const auto all = latches("pan", since);
    std::vector<double> errs;
    int64_t t0 = 0, t1 = 0;
    long steps = 0;
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        const Latch &a = all[i], &b = all[i + 1];
        if (a.period != 100 || a.steps != 76 || b.period != 100)
            continue;
        const double wait = 48.0 * a.steps * a.period / 16.0 + 1024.0;
        errs.push_back(std::fabs(double(b.t_us - a.t_us) - (1000.0 + wait)) / wait);
        if (t0 == 0)
            t0 = a.t_us;
        t1 = b.t_us;
        steps += a.steps;
    }
    printf("pan: %zu latches, %zu at index 320\n", all.size(), errs.size());
    const double p99 = percentile(errs, 0.99);
    row("update period vs pulse + wait, p99 |error| / wait", p99, "<= 0.05", errs.size() > 10 && p99 <= 0.05);
    const double rate = t1 > t0 ? double(steps) * 1e6 / double(t1 - t0) : 0.0;
    const double rel = rate / (76.0 / 0.0248);
    printf("pan: %.1f steps/s at index 320 (%ld steps over %.3f s)\n", rate, steps, double(t1 - t0) / 1e6);
    row("pan steps/s at index 320 / (76 steps per 24.8 ms)", rel, ">= 0.95", rel >= 0.95);
}

// Figure 3: wide to tele at zoom speed 7 with the focus held on the
// optics' subject, defocus sampled every 2 ms while zoom1 moves.
void zoom_figure(PtzContext *ctx) {
    LensParams lens{};
    if (optical_parameters(&lens, "T5589B", nullptr) != 0) {
        row("zoom wide to tele, max |defocus| / focus window", NAN, "<= 0.05", false);
        return;
    }
    // Focus on the subject at tele, where the focus curve is steep enough
    // for the driver to take the subject distance from the focus (at wide
    // every distance has nearly the same focus), and come back to wide
    // keeping that distance.
    set(ctx, PTZOPT_SET_ZOOM_SPEED, {10});
    set(ctx, PTZOPT_SET_ZOOM, {kZoomMax});
    rest(ctx);
    const auto o = board_sim_get("optics");
    if (o.is_object() && o["in_focus"].is_number())
        set(ctx, PTZOPT_SET_FOCUS, {int(std::lround(o["in_focus"].get<double>()))});
    rest(ctx);
    set(ctx, PTZOPT_SET_ZOOM, {kZoomMin});
    rest(ctx);
    const auto o0 = board_sim_get("optics");
    printf("zoom: start ratio %s, defocus %s\n", o0.value("ratio", nlohmann::json()).dump().c_str(),
           o0.value("defocus", nlohmann::json()).dump().c_str());

    set(ctx, PTZOPT_SET_ZOOM_SPEED, {7});
    const int64_t start = board_clock_us();
    set(ctx, PTZOPT_SET_ZOOM, {kZoomMax});
    double worst = 0.0, worst_defocus = 0.0;
    int worst_ratio = 0, samples = 0, still = 0;
    bool seen_moving = false;
    for (int i = 0; i < 60000 && still < 250; ++i) {
        board_sleep_ms(2);
        const bool zm = motor_value("zoom1", "moving") == 1 || motor_value("focus", "moving") == 1;
        seen_moving = seen_moving || zm;
        still = zm || !seen_moving ? 0 : still + 1;
        const auto j = board_sim_get("optics");
        if (!j.is_object() || !j["defocus"].is_number() || !j["ratio"].is_number())
            continue;
        const int ratio = j["ratio"].get<int>();
        int far_pos = 0, near_pos = 0;
        lens_zoom_window(&lens, ratio, nullptr, &far_pos, &near_pos);
        const double window = std::abs(near_pos - far_pos);
        if (window <= 0)
            continue;
        ++samples;
        const double d = std::fabs(j["defocus"].get<double>());
        if (d / window > worst) {
            worst = d / window;
            worst_defocus = d;
            worst_ratio = ratio;
        }
    }
    int pos[6] = {};
    ptz_set_opt(ctx, PTZOPT_GET_POSITION, pos);
    printf("zoom: %d samples over %.2f s, ended at ratio %d; worst defocus %.1f steps at ratio %d\n", samples,
           double(board_clock_us() - start) / 1e6, pos[2], worst_defocus, worst_ratio);
    const auto end = board_sim_get("optics");
    printf("zoom: defocus at rest at tele %s\n", end.value("defocus", nlohmann::json()).dump().c_str());
    row("zoom wide to tele at speed 7, max |defocus| / focus window", worst, "<= 0.05", samples > 0 && worst <= 0.05);
}

void loop_figure(const std::vector<int64_t> &coasts) {
    std::vector<double> jit;
    for (size_t i = 1; i < coasts.size(); ++i) {
        const double pass_ms = double(coasts[i] - coasts[i - 1]) / 1000.0 / kCoastPasses;
        jit.push_back(std::fabs(pass_ms - kPassMs) / kPassMs);
    }
    double mean = 0;
    for (size_t i = 1; i < coasts.size(); ++i)
        mean += double(coasts[i] - coasts[i - 1]);
    if (coasts.size() > 1)
        mean /= double(coasts.size() - 1) * kCoastPasses * 1000.0;
    // The spread of single passes, were they independent of each other:
    // a span's variance is then 30 times a pass' variance.
    double var = 0;
    for (size_t i = 1; i < coasts.size(); ++i) {
        const double d = double(coasts[i] - coasts[i - 1]) / 1000.0 - mean * kCoastPasses;
        var += d * d;
    }
    if (coasts.size() > 2)
        var /= double(coasts.size() - 2);
    printf("loop: %zu spans of %d passes, mean pass %.3f ms, single-pass spread (independent passes) %.3f ms\n",
           jit.size(), kCoastPasses, mean, std::sqrt(var / kCoastPasses));
    const double p99 = percentile(jit, 0.99);
    row("PTZ loop pass (mean of 30) vs 20 ms, p99 |error| / 20 ms", p99, "<= 0.25", jit.size() >= 5 && p99 <= 0.25);
}

// The board time of every pass of the PTZ loop, from the driver's hook.
constexpr size_t kMaxPasses = 1 << 16;
int64_t g_pass_us[kMaxPasses];
std::atomic<size_t> g_passes{0};

void on_pass(int64_t board_us) {
    const size_t i = g_passes.load(std::memory_order_relaxed);
    if (i < kMaxPasses) {
        g_pass_us[i] = board_us;
        g_passes.store(i + 1, std::memory_order_release);
    }
}

void single_pass_figure(size_t from, size_t to) {
    std::vector<double> jit, ms;
    for (size_t i = from + 1; i < to; ++i) {
        const double pass_ms = double(g_pass_us[i] - g_pass_us[i - 1]) / 1000.0;
        ms.push_back(pass_ms);
        jit.push_back(std::fabs(pass_ms - kPassMs) / kPassMs);
    }
    printf("loop: %zu single passes (driver's pass hook), median %.3f ms, p99 %.3f ms, longest %.3f ms\n", ms.size(),
           percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
    const double p99 = percentile(jit, 0.99);
    row("PTZ loop single pass vs 20 ms, p99 |error| / 20 ms", p99, "<= 0.25", jit.size() >= 100 && p99 <= 0.25);
}

} // namespace

int main() {
    PtzBoard board;
    if (!board.ok())
        return 1;
    board_sim_clock_scaled(50);
    PtzRun run;
    PtzContext *ctx = &run.ctx;
    std::snprintf(ctx->lens_model, sizeof ctx->lens_model, "%s", "T5589B");
    ctx->lens_id = 0;
    ctx->zoom_max = kZoomMax;
    ctx->zoom_min = kZoomMin;
    ctx->pan_max = kPanMax;
    ctx->tilt_max = kTiltMax;
    ctx->coef = 1.0f;
    ctx->aperture_id = 8;
    if (ptz_init(ctx) != 0) {
        fprintf(stderr, "ptz_init failed\n");
        return 1;
    }
    bool up = false;
    for (int64_t t = 0; t < 600000 && !up; t += 200) {
        up = ptz_set_opt(ctx, PTZOPT_PROBE, nullptr) == 0;
        if (!up)
            board_sleep_ms(200);
    }
    if (!up) {
        fprintf(stderr, "the PTZ did not come up\n");
        return 1;
    }
    // Manual focus: the lens worker keeps the subject distance while zooming.
    set(ctx, PTZOPT_SET_FOCUS_MODE, {1});
    set(ctx, PTZOPT_SET_PAN_SPEED, {20});
    set(ctx, PTZOPT_SET_PAN, {1000});
    set(ctx, PTZOPT_SET_ZOOM_SPEED, {10});
    set(ctx, PTZOPT_SET_ZOOM, {kZoomMin});
    rest(ctx);

    board_sim_clock_real();
    printf("ptz_bench: board clock at real speed\n");
    LoopProbe probe(ctx);
    ptz_pass_hook_for_test(on_pass);
    const size_t first_pass = g_passes.load(std::memory_order_acquire);
    pan_figures(ctx);
    zoom_figure(ctx);
    // Let the probe take a few spans more with the motors at rest.
    board_sleep_ms(3000);
    probe.stop();
    ptz_pass_hook_for_test(nullptr);
    loop_figure(probe.coasts());
    single_pass_figure(first_pass, g_passes.load(std::memory_order_acquire));
    printf("ptz_bench: %s\n", rows_missed ? "some targets MISSED" : "all targets met");
    return 0;
}
