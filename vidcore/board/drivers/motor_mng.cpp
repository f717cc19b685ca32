// The stepper motor manager (see motor_mng.h).
//
// Threads: the PTZ worker (motor_mng_set_ptzctrl every 20 ms, the pose
// read, the calibration), the pan and tilt workers, the lens worker (or the
// MCU worker). Each published command is written and copied under its
// mutex; the lens object is looked up under its own lock because a
// calibration rewrites its bias table while the lens worker tracks.
#include "motor_mng.h"

#include "board_access.h"
#include "board_io.h"
#include "board_test.h"
#include "log.h"
#include "ptz_mcu.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr const char *kChipA = "/dev/spidev1.0";
constexpr const char *kChipB = "/dev/spidev1.1";
constexpr const char *kChipC = "/dev/spidev2.0";
constexpr int kIrisReg = 0x00;
constexpr int kIrcutReg = 0x2C;
constexpr float kMaxWorkerSpeed = 21.0f; // commands at or above are not executed

bool lens_10_12(int id) { return id == 10 || id == 12; }

std::atomic<void (*)(int)> g_idle_hook{nullptr};

// A round of a motor worker (0 pan, 1 tilt, 2 lens) that moved nothing.
void idle_round(int worker) {
    if (void (*hook)(int) = g_idle_hook.load())
        hook(worker);
}

void pulse(int gpio) {
    if (gpio < 0)
        return;
    gpio_set_value(gpio, 1);
    msleep(1);
    gpio_set_value(gpio, 0);
}

// A command the workers may execute: a speed within the stepping table.
bool executable(const motor_cmd &c) { return c.speed >= 0.0f && c.speed < kMaxWorkerSpeed; }

// The fastest speed the stepping table has (index 320).
constexpr float kTableSpeedMax = float(kMotorSpeedIndexMax) / 16.0f;

// A speed from outside (API data) within the stepping table's range, so
// that what is derived from it (MCU speed codes, zoom steps) stays small:
// NaN and negative speeds are 0.
float table_speed(float s) { return s > 0.0f ? std::min(s, kTableSpeedMax) : 0.0f; }
int whole_speed(double s) { return s > 0.0 ? int(std::min(s, double(kTableSpeedMax))) : 0; }


void fill_axis(motor_axis *a, const char *name, const char *device, int fd, int step_reg, int pulse_gpio,
               int sensor_gpio, int32_t upper, int32_t lower) {
    std::snprintf(a->name, sizeof a->name, "%s", name);
    std::snprintf(a->device, sizeof a->device, "%s", device);
    a->fd = fd;
    a->step_reg = step_reg;
    a->period_reg = step_reg == kMotorStepRegAB ? kMotorPeriodRegAB : kMotorPeriodRegCD;
    a->pulse_gpio = pulse_gpio;
    a->sensor_gpio = sensor_gpio;
    a->upper = std::max(upper, lower);
    a->lower = std::min(upper, lower);
    a->direction = MOTOR_DIR_STOP;
    a->speed_index = 0;
}

// ---- lens lookups, under the lens object's lock ----
int ratio_of(motor_mng *m, int zoom1, int zoom2) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    LensZoom z{zoom1, zoom2};
    return lens_ratio_of(&m->lens, &z);
}
int zoom_window(motor_mng *m, int ratio, LensZoom *z, int *far_pos, int *near_pos) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    return lens_zoom_window(&m->lens, ratio, z, far_pos, near_pos);
}
int mng_focus_for(motor_mng *m, int ratio, int distance) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    return lens_focus_for(&m->lens, ratio, distance);
}
void distance_of(motor_mng *m, int ratio, int focus, int *distance) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    lens_distance_of(&m->lens, ratio, focus, distance);
}
int mng_next_ratio(motor_mng *m, int mode, int current, int target) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    return lens_next_ratio(&m->lens, mode, current, target);
}

// ---- publishing ----
void publish_pt_goto(motor_mng *m) {
    {
        std::lock_guard<std::mutex> lock(m->pan_mu);
        m->pub_pan = motor_cmd_make(1, 1, m->target.pan, float(m->pan_speed), MOTOR_DIR_TARGET);
    }
    std::lock_guard<std::mutex> lock(m->tilt_mu);
    m->pub_tilt = motor_cmd_make(1, 1, m->target.tilt, float(m->tilt_speed), MOTOR_DIR_TARGET);
}

void publish_pt_move(motor_mng *m) {
    const float ps = std::max(float(m->pan_speed) * float(m->pan_speed) / 10.0f, 0.0635f);
    const float ts = std::max(float(m->tilt_speed) * float(m->tilt_speed) / 10.0f, 0.126f);
    {
        std::lock_guard<std::mutex> lock(m->pan_mu);
        m->pub_pan = motor_cmd_make(1, 0, 0, ps, m->pan_dir);
    }
    std::lock_guard<std::mutex> lock(m->tilt_mu);
    m->pub_tilt = motor_cmd_make(1, 0, 0, ts, m->tilt_dir);
}

void publish_lens_goto(motor_mng *m) {
    std::lock_guard<std::mutex> lock(m->lens_mu);
    m->pub_focus = motor_cmd_make(0, 1, m->target.focus, float(m->focus_speed), MOTOR_DIR_TARGET);
    m->pub_zoom = motor_cmd_make(0, 1, m->target.zoom, float(m->zoom_speed), MOTOR_DIR_TARGET);
    m->track_target = m->target;
    int s = m->preset_state;
    if (s == 2)
        m->preset_state = 3;
    else if (s == 5)
        m->preset_state = 6;
}

void publish_lens_move(motor_mng *m) {
    std::lock_guard<std::mutex> lock(m->lens_mu);
    m->pub_focus = motor_cmd_make(0, 0, 0, float(m->focus_speed), m->focus_dir);
    m->pub_zoom = motor_cmd_make(0, 0, 0, float(m->zoom_speed), m->zoom_dir);
    m->track_target = m->target;
}

// ---- chip bring-up ----

// Whether every chip the board needs can be opened. Asked before any line
// is requested or driven, so a creation that fails for a missing chip
// leaves the lines as it found them: some of them (228, 229, 233) serve
// other parts of the board too, so they cannot simply be released again.
bool chips_present(int variant) {
    const bool v1 = variant == 1;
    for (const char *path : {kChipA, kChipB, kChipC}) {
        if (v1 && path != kChipA)
            break;
        const int fd = spi_open(path);
        if (fd < 0)
            return false;
        spi_close(fd);
    }
    return true;
}

int bring_up_chips(motor_mng *m) {
    const int id = m->lens_id;
    if (!chips_present(m->board_variant))
        return -1;
    if (m->board_variant == 1) {
        gpio_request(356, "out");
        gpio_request(357, "out");
        gpio_request(229, "out");
        gpio_request(354, "in");
        gpio_request(355, "in");
        gpio_set_value(229, 0);
        msleep(100);
        gpio_set_value(229, 1);
        gpio_set_value(357, 0);
        gpio_set_value(356, 0);
        m->fd_a = lens_10_12(id) ? stepper_setup_seq_a(kChipA) : stepper_setup_seq_b(kChipA);
        m->fd_b = -1;
        m->fd_c = -1;
        if (m->fd_a < 0)
            return -1;
    } else {
        gpio_request(226, "out");
        gpio_request(228, "out");
        gpio_request(354, "in");
        gpio_request(355, "in");
        if (id == 1) {
            gpio_request(233, "out");
            gpio_request(356, "in");
        }
        gpio_request(363, "out");
        gpio_request(362, "out");
        gpio_request(359, "in");
        gpio_request(364, "in");
        for (int g : {229, 358, 357})
            gpio_request(g, "out");
        for (int g : {229, 358, 357})
            gpio_set_value(g, 0);
        msleep(100);
        for (int g : {229, 358, 357})
            gpio_set_value(g, 1);
        for (int g : {362, 363, 228, 233})
            gpio_set_value(g, 0);
        if (lens_10_12(id)) {
            gpio_request(356, "out");
            gpio_set_value(357, 0);
            gpio_set_value(356, 0);
        }
        m->fd_a = lens_10_12(id) ? stepper_setup_seq_a(kChipA) : stepper_setup_seq_b(kChipA);
        m->fd_b = stepper_setup_seq_a(kChipB);
        m->fd_c = stepper_setup_seq_a(kChipC);
        if (m->fd_a < 0 || m->fd_b < 0 || m->fd_c < 0) {
            // Nothing stays open of a creation that failed.
            for (int *fd : {&m->fd_a, &m->fd_b, &m->fd_c}) {
                spi_close(*fd);
                *fd = -1;
            }
            return -1;
        }
    }
    if (id == 0 || id == 1 || id == 8)
        spi_reg_write(m->fd_a, 0x05, 0x0004);
    return 0;
}

void fill_axes(motor_mng *m) {
    const int id = m->lens_id;
    const bool v1 = m->board_variant == 1;
    const LensParams &l = m->lens;
    const int lens_pulse = v1 ? 357 : 228;
    fill_axis(&m->focus, "focus", kChipA, m->fd_a, lens_10_12(id) ? kMotorStepRegCD : kMotorStepRegAB,
              lens_10_12(id) ? 356 : lens_pulse, 354, l.focus_upper, l.focus_lower);
    fill_axis(&m->zoom1, "zoom1", kChipA, m->fd_a, lens_10_12(id) ? kMotorStepRegAB : kMotorStepRegCD,
              lens_10_12(id) ? 357 : lens_pulse, 355, l.zoom1_upper, l.zoom1_lower);
    fill_axis(&m->zoom2, "zoom2", kChipB, m->fd_b, kMotorStepRegAB, 233, lens_10_12(id) ? 228 : 356, l.zoom2_upper,
              l.zoom2_lower);
    fill_axis(&m->pan, "pan", kChipC, m->fd_c, kMotorStepRegCD, 362, v1 ? -1 : 364, m->pan_max, 0);
    fill_axis(&m->tilt, "tilt", kChipC, m->fd_c, kMotorStepRegAB, 363, 359, m->tilt_max, 0);
    m->iris_gpio = v1 ? 356 : 226;
    m->iris_on_lens_pulse = m->iris_gpio == m->focus.pulse_gpio || m->iris_gpio == m->zoom1.pulse_gpio;
    for (motor_axis *a : {&m->focus, &m->zoom1, &m->zoom2, &m->pan, &m->tilt})
        a->stop = &m->stop;
}

// ---- workers ----
void axis_worker(motor_mng *m, motor_axis *ax, motor_cmd *pub, std::mutex *mu, motor_cmd *work) {
    LOGD("create worker for %s\n", ax->name);
    gpio_set_value(ax->pulse_gpio, 0);
    msleep(1);
    int updates = 0;
    while (m->run.load()) {
        {
            std::lock_guard<std::mutex> lock(*mu);
            *work = *pub;
        }
        bool updated = false;
        if (executable(*work)) {
            const int w = motor_axis_step(ax, work);
            if (w > 0) {
                ++updates;
                pulse(ax->pulse_gpio);
                board_sleep_us(w);
                motorcore_stepping(ax, 0);
                updated = true;
            }
        }
        if (!updated) {
            // A pan or tilt move of more than one update changed the view.
            if (updates > 1)
                afs_restart(&m->afs);
            idle_round(ax == &m->pan ? 0 : 1);
            msleep(10);
            updates = 0;
        }
    }
    LOGD("worker for %s exit!\n", ax->name);
}

// The lens worker takes the published lens commands (under the lens mutex).
void preset_take_move(motor_mng *m) {
    const int s = m->preset_state;
    if (s == 3) {
        m->preset_state = 4; // the search waits while a preset moves the lens
        afs_hold(&m->afs, 1);
    } else if (s == 6) {
        m->preset_state = 7; // a refocus recall: search again after the move
        afs_hold(&m->afs, 0);
        afs_restart(&m->afs);
    } else if (s == 1) {
        m->preset_state = 0;
        afs_hold(&m->afs, 0);
    }
}

// The subject distance the zoom tracking follows this iteration: the
// calibration's, the one kept while the focus follows the distance, or the
// one a refocus target gives (then kept).
void track_distance(motor_mng *m, const ptzctrl &tgt, int *d, int *saved) {
    if (m->lens_adjust.load() == 1) {
        *d = *saved = tgt.distance;
    } else if (tgt.mode == 1) {
        *d = *saved;
    } else if (m->refocus.load()) {
        distance_of(m, tgt.zoom, tgt.focus, d);
        *saved = *d;
    }
}

// The lens worker's (or the MCU worker's) copy of the published lens
// commands and target pose, with the preset hand-over, for one iteration.
void take_lens_commands(motor_mng *m, motor_cmd *fc, motor_cmd *zc, ptzctrl *tgt) {
    {
        std::lock_guard<std::mutex> lock(m->lens_mu);
        *fc = m->pub_focus;
        *zc = m->pub_zoom;
        *tgt = m->track_target;
        preset_take_move(m);
    }
    m->lw_focus_speed = fc->speed;
    m->lw_zoom_speed = zc->speed;
    m->lw_focus_dir = fc->direction;
}

void store_window(motor_mng *m, int far_pos, int near_pos) {
    m->win_far = far_pos;
    m->win_near = near_pos;
    m->win_lower = std::min(far_pos, near_pos);
    m->win_upper = std::max(far_pos, near_pos);
}

int clamp_to_window(motor_mng *m, int f) {
    const int lo = m->win_lower, hi = m->win_upper;
    if (lo <= hi)
        f = std::min(std::max(f, lo), hi);
    return f;
}

// Where one worker iteration at ratio h sends the lens: the ratio the zoom
// moves to (returned), its zoom positions and the focus position, which
// follows the tracking curve while the zoom moves, the manual commands
// (manual_step per iteration) or the search at rest. Also publishes the
// focus window and the lidar's focus for the search.
int lens_next_target(motor_mng *m, const motor_cmd &fc, const motor_cmd &zc, int h, int d, int manual_step,
                     LensZoom *zn, int *f) {
    *zn = LensZoom{m->zoom1.position, m->zoom2.position};
    int far_pos = 0, near_pos = 0;
    zoom_window(m, h, zn, &far_pos, &near_pos);
    int mode = 2;
    if (zc.positioning == 1 && zc.direction == MOTOR_DIR_TARGET)
        mode = 0;
    else if (zc.positioning == 0 && zc.direction != MOTOR_DIR_TARGET)
        mode = zc.direction == MOTOR_DIR_UP ? 1 : zc.direction == MOTOR_DIR_DOWN ? -1 : 2;
    else {
        store_window(m, far_pos, near_pos);
        *f = m->focus.position;
        return h;
    }
    int n = mode == 2 ? h : mng_next_ratio(m, mode, h, zc.target);
    zoom_window(m, n, zn, &far_pos, &near_pos);
    // Rows that share the zoom1 position of the current one would read back
    // as the current ratio and the zoom would never get past them: step on
    // to the first row that moves zoom1.
    while (n != h && zn->zoom1 == m->zoom1.position) {
        const int further = mng_next_ratio(m, mode, n, zc.target);
        if (further == n || further == LENS_NO_ANSWER)
            break;
        n = further;
        zoom_window(m, n, zn, &far_pos, &near_pos);
    }
    if (n != h && zn->zoom1 == m->zoom1.position && m->af_state.load() != MOTOR_AF_MANUAL) {
        // The zoom stands on its target already: the target's row shares
        // this zoom1 position with the row the position reads back as
        // (T5589B's 1193 to 1200), so the zoom is at rest here and the
        // search drives the focus, as at any ratio the zoom has reached.
        // A manual focus keeps to the target row's curve.
        n = h;
        zoom_window(m, n, zn, &far_pos, &near_pos);
    }
    store_window(m, far_pos, near_pos);
    const int lidar = m->lidar_distance.load();
    m->focus_from_lidar = (lidar >= 20 && lidar <= 800 && m->distance_type.load() == 1) ? mng_focus_for(m, n, lidar)
                                                                                          : MOTOR_NO_VALUE;
    if (n != h) {
        *f = mng_focus_for(m, n, d); // the tracking curve keeps the picture focused
    } else if (m->af_state.load() == MOTOR_AF_MANUAL) {
        if (zc.positioning == 1 && zc.direction == MOTOR_DIR_TARGET)
            *f = fc.target;
        else
            *f = m->focus.position + (fc.direction == MOTOR_DIR_UP     ? manual_step
                                      : fc.direction == MOTOR_DIR_DOWN ? -manual_step
                                                                       : 0);
    } else {
        *f = motor_mng_af_step(m);
    }
    return n;
}

void lens_worker(motor_mng *m) {
    LOGD("create worker for lens\n");
    gpio_set_value(m->focus.pulse_gpio, 0);
    if (m->lens_id == 1)
        gpio_set_value(m->zoom2.pulse_gpio, 0);
    msleep(1);
    int saved = 0;
    {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        lens_set_zoom_step(&m->lens, 2);
        if (m->lens.distances != nullptr && m->lens.distance_count > 1)
            saved = m->lens.distances[1];
    }
    int d = saved;
    while (m->run.load()) {
        int moved = 0, h = 0, n = 0, f = 0;
        while (m->run.load()) {
            motor_cmd fc, zc;
            ptzctrl tgt;
            take_lens_commands(m, &fc, &zc, &tgt);

            h = ratio_of(m, m->zoom1.position, m->zoom2.position);
            track_distance(m, tgt, &d, &saved);
            LensZoom zn;
            n = lens_next_target(m, fc, zc, h, d, 2, &zn, &f);
            f = clamp_to_window(m, f);
            if (motor_lens_step(m, f, zn.zoom1, zn.zoom2) > 0) {
                ++moved;
                continue;
            }
            break;
        }
        // End of a burst: nothing moved in the last iteration.
        if (moved >= 1 && n == h && (m->af_state.load() == MOTOR_AF_MANUAL || afs_is_locked(&m->afs))) {
            distance_of(m, h, f, &saved);
            m->refocus = 0;
        }
        if (moved > 1)
            afs_restart(&m->afs);
        if (moved == 0)
            idle_round(2);
        msleep(10);
        std::lock_guard<std::mutex> lock(m->lens_mu);
        const int s = m->preset_state;
        if (s == 7 || s == 4)
            m->preset_state = 0;
    }
    LOGD("worker for lens exit!\n");
}

template <typename F> void guarded(const char *who, F body) {
    // No exception leaves a worker: the manager keeps its other workers.
    try {
        body();
    } catch (const std::exception &e) {
        LOGE("worker for %s failed: %s\n", who, e.what());
    } catch (...) {
        LOGE("worker for %s failed\n", who);
    }
}

void join_all(motor_mng *m) {
    for (std::thread *t : {&m->thr_pan, &m->thr_tilt, &m->thr_lens})
        if (t->joinable())
            t->join();
    if (m->thr_mcu.joinable()) {
        m->thr_mcu.join();
        m->mcu_state = 1;
    }
}

// ---- lens_adjust calibration ----

// The calibration runs on the PTZ worker for minutes of board time; it
// gives up as soon as its manager is being stopped, or its lens worker is.
bool calibration_stopped(const motor_mng *m) { return m->stop.load() || !m->run.load(); }

// Polls every 200 ms until the read zoom is `zoom`: 0, -1 after `polls`
// polls, -2 when the calibration is stopped.
int poll_zoom(motor_mng *m, int zoom, int polls) {
    for (int i = 0; i < polls; ++i) {
        if (calibration_stopped(m))
            return -2;
        msleep(200);
        ptzctrl p = {};
        motor_mng_get_pose(m, &p);
        if (p.zoom == zoom)
            return 0;
    }
    return -1;
}

// The ratio a pose reads with the zoom standing on the row of `ratio`.
int read_back_ratio(motor_mng *m, int ratio) {
    LensZoom z{};
    if (zoom_window(m, ratio, &z, nullptr, nullptr) == LENS_NO_ANSWER)
        return ratio;
    return ratio_of(m, z.zoom1, z.zoom2);
}

// Waits for the search to lock with a good quality: the quality, 0 when
// it did not within 100 polls, -2 when the calibration is stopped.
int wait_lock(motor_mng *m) {
    for (int i = 0; i < 100; ++i) {
        if (calibration_stopped(m))
            return -2;
        msleep(200);
        if (afs_is_locked(&m->afs)) {
            const int q = afs_quality(&m->afs);
            if (q > 2)
                return q;
            afs_restart(&m->afs);
        }
    }
    return 0;
}

void lens_adjust_run(motor_mng *m) {
    int32_t bias[MOTOR_BIAS_COUNT] = {};
    int32_t quality[MOTOR_BIAS_COUNT] = {};
    // An unfinished run leaves the tables as they were.
    int32_t kept_bias[MOTOR_BIAS_COUNT], kept_lens_bias[MOTOR_BIAS_COUNT];
    std::memcpy(kept_bias, m->bias, sizeof kept_bias);
    {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        std::memcpy(kept_lens_bias, m->lens.bias, sizeof kept_lens_bias);
        lens_bias_clear(&m->lens);
    }
    std::memset(m->bias, 0, sizeof m->bias);
    const int saved_af = m->af_state.exchange(MOTOR_AF_CONTINUOUS);
    auto give_up = [&] {
        {
            std::lock_guard<std::mutex> lock(m->lens_obj_mu);
            std::memcpy(m->lens.bias, kept_lens_bias, sizeof kept_lens_bias);
        }
        std::memcpy(m->bias, kept_bias, sizeof kept_bias);
        m->af_state = saved_af;
        LOGD("lens_adjust stopped\n");
    };

    const int id = m->lens_id;
    const int distance = id == 9 ? 300 : lens_10_12(id) ? 20 : 200;
    const int max_ratio = m->lens.max_ratio;
    const int kmax = std::min(max_ratio / 100, MOTOR_BIAS_COUNT - 1);
    const int k0 = (id == 9 && max_ratio >= 200) ? 2 : 1;
    for (int k = k0; k <= kmax; ++k) {
        int tz = 0;
        {
            std::lock_guard<std::mutex> lock(m->lens_obj_mu);
            tz = lens_ratio_at_or_above(&m->lens, k * 100);
        }
        if (id == 11 && tz == 1200)
            tz = 1180;
        const int tf = mng_focus_for(m, tz, distance);
        m->target.zoom = tz;
        m->target.focus = tf;
        m->target.distance = distance;
        publish_lens_goto(m);
        // Rows may share a zoom1 position, and the pose reads the first of
        // them: the zoom has arrived when it reads what the target's
        // position reads.
        const int reached = poll_zoom(m, read_back_ratio(m, tz), 100);
        if (reached == -2)
            return give_up();
        if (reached != 0)
            continue; // never reached: this ratio keeps a bias of 0
        LOGD("-----------------------------------------------\n");
        afs_hold(&m->afs, 0);
        afs_restart(&m->afs);
        const int q = wait_lock(m);
        if (q == -2)
            return give_up();
        quality[k] = q;
        msleep(400);
        if (calibration_stopped(m))
            return give_up();
        ptzctrl p = {};
        motor_mng_get_pose(m, &p);
        int table = 0;
        {
            std::lock_guard<std::mutex> lock(m->lens_obj_mu);
            table = lens_table_focus(&m->lens, tf, tz);
        }
        bias[k] = lens_bias_of(p.focus, table);
        LOGD("zoom=%d,distance=%d,focussteps=%d,focus_in_table=%d,focusbias=%d\n", tz, distance, p.focus, table,
             bias[k]);
    }
    if (id == 9) {
        bias[1] = bias[2];
        quality[1] = quality[2];
    }
    {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        lens_bias_smooth(&m->lens, bias, quality);
    }
    std::memcpy(m->bias, bias, sizeof m->bias);
    m->af_state = saved_af;
    m->target.zoom = 100;
    m->target.focus = mng_focus_for(m, 100, distance);
    m->target.distance = distance;
    publish_lens_goto(m);
    // Stopped on the way back to 1x, the run is complete all the same.
    poll_zoom(m, 100, 100);
    m->lens_adjust = 2;
}

} // namespace

// ---- creation and destruction ----

int motor_mng_create(motor_mng *m) {
    if (m == nullptr)
        return -1;
    motor_step_table_init();
    {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        m->lens_model[sizeof m->lens_model - 1] = '\0';
        optical_parameters(&m->lens, m->lens_model, m->bias);
    }
    const int r = mcu_init();
    if (r > 0) {
        m->fd_c = r;
        m->mcu_state = 2;
        LOGD("mcu_init succeed!!!\n");
    } else if (r == -3) {
        LOGD("%s not FOUND, mcu_online = %d\n", kChipC, m->mcu_state.load());
    } else if (r == -1) {
        LOGD("MCU NOT FOUND, mcu_online = %d\n", m->mcu_state.load());
    } else {
        LOGD("MCU INIT FAIL DFU, mcu_online = %d\n", m->mcu_state.load());
    }
    if (m->mcu_state.load() == 0 && bring_up_chips(m) != 0)
        return -1;
    fill_axes(m);
    m->burnin_a = ptzctrl{1, 200, 100, mng_focus_for(m, 100, 200), 0, 0};
    m->burnin_c = ptzctrl{1, 200, m->lens.max_ratio, mng_focus_for(m, m->lens.max_ratio, 200), m->tilt_max, m->pan_max};
    m->focus_from_lidar = MOTOR_NO_VALUE;
    return 0;
}

void motor_mng_destroy(motor_mng *m) {
    if (m == nullptr)
        return;
    // Workers still running would step closed chips.
    motorworker_destroy(m);
    if (m->mcu_state.load() <= 0) {
        for (int g : {229, 358, 357})
            gpio_set_value(g, 0);
        spi_close(m->fd_a);
        spi_close(m->fd_b);
    }
    if (m->fd_c > 0)
        spi_close(m->fd_c);
    m->~motor_mng();
    new (m) motor_mng();
}

int motorworker_create(motor_mng *m) {
    if (m == nullptr)
        return -1;
    if (m->thr_pan.joinable() || m->thr_tilt.joinable() || m->thr_lens.joinable() || m->thr_mcu.joinable())
        return -1; // already running
    m->run = 1;
    try {
        if (m->mcu_state.load() <= 0) {
            m->thr_pan = std::thread([m] {
                guarded("pan", [m] { axis_worker(m, &m->pan, &m->pub_pan, &m->pan_mu, &m->cmd_pan); });
            });
            m->thr_tilt = std::thread([m] {
                guarded("tilt", [m] { axis_worker(m, &m->tilt, &m->pub_tilt, &m->tilt_mu, &m->cmd_tilt); });
            });
            m->thr_lens = std::thread([m] { guarded("lens", [m] { lens_worker(m); }); });
        } else {
            m->thr_mcu = std::thread([m] { guarded("OrvikGimbal", [m] { mcu_motor_worker(m); }); });
        }
    } catch (const std::system_error &) {
        LOGE("pthread_create failed\n");
        m->run = 0;
        join_all(m);
        return -1;
    }
    return 0;
}

void motor_idle_hook_for_test(void (*hook)(int worker)) { g_idle_hook = hook; }

void motorworker_destroy(motor_mng *m) {
    if (m == nullptr)
        return;
    m->run = 0;
    join_all(m);
}

void motor_mng_stop(motor_mng *m) {
    if (m != nullptr)
        m->stop = 1;
}

// ---- homing and pose ----

int motor_mng_home(motor_mng *m, ptzctrl *target, ptzctrl *current) {
    if (m == nullptr)
        return -1;
    int last = 0;
    if (m->mcu_state.load() == 0) {
        m->pan.speed_index = 96;
        m->tilt.speed_index = 96;
        m->zoom1.speed_index = 128;
        m->zoom2.speed_index = 128;
        m->focus.speed_index = 128;
        m->homed_pan = m->homed_tilt = m->homed_zoom = m->homed_focus = 0;
        if (m->pan_max > 0) {
            last = motor_axis_home(&m->pan, 2);
            m->homed_pan = last == 0;
            m->pan.position = 0;
        }
        if (m->tilt_max > 0) {
            last = motor_axis_home(&m->tilt, 2);
            m->homed_tilt = last == 0;
            m->tilt.position = 0;
        }
        int zoom_side = 0, focus_side = 0;
        switch (m->lens_id) {
        case 0: case 8: zoom_side = 2; focus_side = 1; break;
        case 1: zoom_side = 2; focus_side = 2; break;
        case 2: case 3: case 9: case 11: zoom_side = 2; focus_side = 2; break;
        case 10: case 12: zoom_side = 1; focus_side = 1; break;
        default: break;
        }
        if (zoom_side != 0) {
            last = motor_axis_home(&m->zoom1, zoom_side);
            int ok = last == 0;
            if (m->lens_id == 1) {
                last = motor_axis_home(&m->zoom2, 1);
                ok = ok && last == 0;
            }
            if (ok)
                m->homed_zoom = 1;
            last = motor_axis_home(&m->focus, focus_side);
            m->homed_focus = last == 0;
            m->zoom1.position = m->lens.home_zoom1;
            m->zoom2.position = m->lens.home_zoom2;
            m->focus.position = m->lens.home_focus;
        }
    }
    const int fpos = m->focus.position;
    const int ratio = ratio_of(m, m->zoom1.position, m->zoom2.position);
    m->cmd_pan = motor_cmd_make(1, 1, m->pan.position, float(m->pan_speed), MOTOR_DIR_TARGET);
    m->cmd_tilt = motor_cmd_make(1, 1, m->tilt.position, float(m->tilt_speed), MOTOR_DIR_TARGET);
    m->cmd_focus = motor_cmd_make(0, 1, fpos, float(m->focus_speed), MOTOR_DIR_TARGET);
    m->cmd_zoom1 = motor_cmd_make(0, 1, m->zoom1.position, float(m->zoom_speed), MOTOR_DIR_TARGET);
    m->cmd_zoom2 = motor_cmd_make(0, 1, m->zoom2.position, float(m->zoom_speed), MOTOR_DIR_TARGET);
    {
        std::lock_guard<std::mutex> lock(m->pan_mu);
        m->pub_pan = m->cmd_pan;
    }
    {
        std::lock_guard<std::mutex> lock(m->tilt_mu);
        m->pub_tilt = m->cmd_tilt;
    }
    const ptzctrl pose{1, 200, ratio, fpos, 0, 0};
    {
        std::lock_guard<std::mutex> lock(m->lens_mu);
        m->pub_focus = m->cmd_focus;
        m->pub_zoom = motor_cmd_make(0, 1, ratio, float(m->zoom_speed), MOTOR_DIR_TARGET);
        m->track_target = pose;
    }
    if (target != nullptr)
        *target = pose;
    if (current != nullptr)
        *current = pose;
    return last;
}

void motor_mng_get_pose(motor_mng *m, ptzctrl *pose) {
    if (m == nullptr || pose == nullptr)
        return;
    pose->tilt = m->tilt.position;
    pose->pan = m->pan.position;
    pose->focus = m->focus.position;
    pose->zoom = ratio_of(m, m->zoom1.position, m->zoom2.position);
    distance_of(m, pose->zoom, pose->focus, &pose->distance);
}

int motor_mng_set_ptzctrl(motor_mng *m, ptzctrl *pose) {
    if (m == nullptr || pose == nullptr)
        return -1;
    motor_mng_get_pose(m, pose);
    const int b = m->burnin.load(), l = m->lens_adjust.load();
    if (b == 1 && l == 0) {
        const ptzctrl &p = m->burnin_phase == 0 ? m->burnin_a : m->burnin_c;
        m->target.pan = p.pan;
        m->target.tilt = p.tilt;
        publish_pt_goto(m);
        if (pose->pan == p.pan && pose->tilt == p.tilt)
            m->burnin_phase ^= 1;
        return 0;
    }
    if (b == 0 && l == 1) {
        lens_adjust_run(m);
        return 0;
    }
    if (b == 0 && l == 0) {
        if (m->pan_dir == MOTOR_DIR_TARGET && m->tilt_dir == MOTOR_DIR_TARGET && m->ptz_goto == 1)
            publish_pt_goto(m);
        else
            publish_pt_move(m);
        if (m->zoom_dir == MOTOR_DIR_TARGET && m->focus_dir == MOTOR_DIR_TARGET && m->lens_goto == 1)
            publish_lens_goto(m);
        else
            publish_lens_move(m);
        return 0;
    }
    LOGE("Can not do lens_adjust and burnin at the same time.\n");
    return -1;
}

// ---- lens step and autofocus ----

int64_t motor_lens_step(motor_mng *m, int f, int z1, int z2) {
    if (m == nullptr)
        return 0;
    f = clamp_to_window(m, f);
    const float fs0 = m->lw_focus_speed, zs0 = m->lw_zoom_speed;
    m->cmd_focus = motor_cmd_make(0, 1, f, fs0, MOTOR_DIR_TARGET);
    m->cmd_zoom1 = motor_cmd_make(0, 1, z1, zs0, MOTOR_DIR_TARGET);
    m->cmd_zoom2 = motor_cmd_make(0, 1, z2, zs0, MOTOR_DIR_TARGET);
    const double df = std::abs(double(f) - m->focus.position);
    const double dz1 = std::abs(double(z1) - m->zoom1.position);
    const bool z2_in = z2 >= m->zoom2.lower && z2 <= m->zoom2.upper;
    const double dz2 = z2_in ? std::abs(double(z2) - m->zoom2.position) : 0.0;
    if (dz1 == 0) {
        if (m->af_state.load() == MOTOR_AF_MANUAL &&
            (m->lw_focus_dir == MOTOR_DIR_UP || m->lw_focus_dir == MOTOR_DIR_DOWN))
            m->cmd_focus.speed = fs0 / 16.0f; // slow manual focus
    } else {
        // Focus and both zoom groups arrive together.
        const double z = std::min<double>(zs0, 7.0);
        const double fs = z * df / dz1;
        if (fs > 7.0) {
            m->cmd_focus.speed = 7.0f;
            m->cmd_zoom1.speed = float(7.0 * dz1 / df);
            m->cmd_zoom2.speed = float(7.0 * dz2 / df);
        } else {
            m->cmd_focus.speed = float(fs);
            m->cmd_zoom1.speed = float(z);
            m->cmd_zoom2.speed = float(z * dz2 / dz1);
        }
    }
    motor_axis *axes[3] = {&m->focus, &m->zoom1, &m->zoom2};
    motor_cmd *cmds[3] = {&m->cmd_focus, &m->cmd_zoom1, &m->cmd_zoom2};
    // The lines pulsed together: lens ids 10 and 12 focus and zoom1, lens
    // id 1 focus and zoom2, the others focus only.
    const int second = lens_10_12(m->lens_id) ? m->zoom1.pulse_gpio : m->lens_id == 1 ? m->zoom2.pulse_gpio : -1;
    int64_t total = 0;
    while (m->run.load()) {
        // From the step words to the updates without steps, an edge on the
        // iris line would latch the words a second time.
        std::unique_lock<std::mutex> line(m->lens_pulse_mu, std::defer_lock);
        if (m->iris_on_lens_pulse) {
            while (m->iris_waiting.load() > 0)
                std::this_thread::yield();
            line.lock();
        }
        int w = 0;
        for (int i = 0; i < 3; ++i)
            if (executable(*cmds[i]))
                w = std::max(w, motor_axis_step(axes[i], cmds[i]));
        if (w <= 0)
            break;
        // The pulse starts from low: a line the iris shares may have been
        // left high, and an update without a rising edge is never made.
        gpio_set_value(m->focus.pulse_gpio, 0);
        if (second >= 0)
            gpio_set_value(second, 0);
        gpio_set_value(m->focus.pulse_gpio, 1);
        if (second >= 0)
            gpio_set_value(second, 1);
        msleep(1);
        gpio_set_value(m->focus.pulse_gpio, 0);
        if (second >= 0)
            gpio_set_value(second, 0);
        board_sleep_us(w);
        for (motor_axis *a : axes)
            motorcore_stepping(a, 0);
        total += w;
    }
    m->cmd_focus.speed = fs0;
    m->cmd_zoom1.speed = zs0;
    m->cmd_zoom2.speed = zs0;
    return total;
}

int motor_mng_af_step(motor_mng *m) {
    if (m == nullptr)
        return 0;
    const int pos = m->focus.position;
    const int af = m->af_state.load();
    if (m->af_lock.load() || m->mcu_still.load() > 0 || (af != MOTOR_AF_CONTINUOUS && af != MOTOR_AF_ONEPUSH))
        return pos;
    static const float kThresholds[5] = {0.12f, 0.08f, 0.04f, 0.02f, 0.36f};
    static const int kSteps[5] = {16, 8, 4, 2, 1};
    afs_set_hint(&m->afs, m->focus_from_lidar.load(), m->win_far.load(), m->win_near.load());
    const int next = afs_next_position(&m->afs, 4, kThresholds, kSteps, pos, m->win_lower.load(), m->win_upper.load());
    if (af == MOTOR_AF_ONEPUSH && afs_is_locked(&m->afs)) {
        int expected = MOTOR_AF_ONEPUSH;
        m->af_state.compare_exchange_strong(expected, MOTOR_AF_ONEPUSH_DONE);
    }
    return next;
}

// ---- iris and IR-cut ----

namespace {
void apply_iris(motor_mng *m, int value) {
    m->iris_value = value;
    if (m->mcu_state.load() > 0)
        return; // the MCU worker sends it
    std::unique_lock<std::mutex> line(m->lens_pulse_mu, std::defer_lock);
    if (m->iris_on_lens_pulse) {
        // Between two lens updates; the lens worker lets a waiting iris in
        // first, or a long zoom would keep it out.
        m->iris_waiting.fetch_add(1);
        line.lock();
        m->iris_waiting.fetch_sub(1);
    }
    spi_reg_write(m->fd_a, kIrisReg, value);
    gpio_set_value(m->iris_gpio, 0);
    gpio_set_value(m->iris_gpio, 1);
}
} // namespace

void motor_mng_set_iris(motor_mng *m, int id) {
    if (m == nullptr)
        return;
    int v = 0;
    {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        v = lens_iris_value(&m->lens, id);
    }
    apply_iris(m, v);
}

int motor_mng_set_iris_percent(motor_mng *m, int percent) {
    if (m == nullptr || percent > 100 || percent < 0)
        return -1;
    int v1 = 0, v12 = 0;
    {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        v1 = lens_iris_value(&m->lens, 1);
        v12 = lens_iris_value(&m->lens, 12);
    }
    apply_iris(m, v1 + percent * (v12 - v1) / 100);
    return percent;
}

void motor_mng_set_ircut(motor_mng *m, int on) {
    if (m == nullptr)
        return;
    LOGD("ir_cut = %d\n", on);
    m->ircut = on;
    if (m->mcu_state.load() > 0)
        return;
    spi_reg_write(m->fd_b, kIrcutReg, on ? 6 : 5);
    m->ircut_countdown = 30;
}

void motor_mng_set_ircut_coast(motor_mng *m) {
    if (m == nullptr)
        return;
    LOGD("ir_cut = %d, do coast\n", m->ircut.load());
    if (m->mcu_state.load() > 0)
        return;
    spi_reg_write(m->fd_b, kIrcutReg, 4);
    m->ircut_countdown = 0;
}

// ---- the MCU worker ----

namespace {

bool af_active(const motor_mng *m) {
    const int af = m->af_state.load();
    return af == MOTOR_AF_CONTINUOUS || af == MOTOR_AF_ONEPUSH;
}

// One synchronised lens move through the MCU: the SPI lens step's speeds
// with a ceiling of 14, the focus, zoom1 and zoom2 targets sent at once.
void mcu_lens_step(motor_mng *m, int fd, int f, int z1, int z2) {
    // The stepping table's range holds here too: the speeds are API data.
    const float fs0 = table_speed(m->lw_focus_speed), zs0 = table_speed(m->lw_zoom_speed);
    const double df = std::abs(double(f) - m->focus.position);
    const double dz1 = std::abs(double(z1) - m->zoom1.position);
    const bool z2_sent = z2 >= -10000 && z2 <= 10000;
    const double dz2 = z2_sent ? std::abs(double(z2) - m->zoom2.position) : 0.0;
    double fs = fs0, z1s = zs0, z2s = zs0;
    if (dz1 == 0) {
        if (m->af_state.load() == MOTOR_AF_MANUAL &&
            (m->lw_focus_dir == MOTOR_DIR_UP || m->lw_focus_dir == MOTOR_DIR_DOWN))
            fs = fs0 / 10.0;
    } else {
        const double z = std::min<double>(zs0, 14.0);
        fs = z * df / dz1;
        if (fs > 14.0) {
            fs = 14.0;
            z1s = 14.0 * dz1 / df;
            z2s = 14.0 * dz2 / df;
        } else {
            z1s = z;
            z2s = z * dz2 / dz1;
        }
    }
    mcu_move_to(fd, MCU_AXIS_FOCUS, f, whole_speed(fs));
    mcu_move_to(fd, MCU_AXIS_ZOOM1, z1, whole_speed(z1s));
    if (z2_sent)
        mcu_move_to(fd, MCU_AXIS_ZOOM2, z2, whole_speed(z2s));
    if (dz1 == 0 && af_active(m)) {
        // The search judges the picture at the focus it asked for.
        for (int i = 0; i < 12; ++i) {
            int p = 0;
            if (mcu_get_position(fd, MCU_AXIS_FOCUS, &p) > 0 && p == f)
                break;
            msleep(10);
        }
        msleep(40);
    }
}

void mcu_axis_command(int fd, int axis, const motor_cmd &c) {
    if (c.positioning == 1 && c.direction == MOTOR_DIR_TARGET)
        mcu_move_to(fd, axis, c.target, int(c.speed));
    else if (c.positioning == 0)
        mcu_move(fd, axis,
                 c.direction == MOTOR_DIR_UP     ? int(c.speed)
                 : c.direction == MOTOR_DIR_DOWN ? -int(c.speed)
                                                 : 0);
}

void read_position(int fd, int axis, motor_axis *a) {
    int p = 0;
    if (mcu_get_position(fd, axis, &p) > 0)
        a->position = p;
}

} // namespace

void mcu_motor_worker(motor_mng *m) {
    if (m == nullptr)
        return;
    LOGD("create worker for OrvikGimbal\n");
    const int fd = m->fd_c;
    if (fd < 0) {
        LOGD("worker for OrvikGimbal exit!\n");
        return;
    }
    LensParams lens;
    {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        lens = m->lens;
    }
    const int hs = mcu_handshake(fd, &lens, m->lens_id, &m->run);
    if (hs != MCU_HS_READY && hs != MCU_HS_TIMED_OUT) {
        LOGD("worker for OrvikGimbal exit!\n");
        return;
    }

    int saved = 0;
    if (lens.distances != nullptr && lens.distance_count > 1)
        saved = lens.distances[1];
    int d = saved;
    int prev_pan = m->pan.position, prev_tilt = m->tilt.position;
    int noted_pan = prev_pan, noted_tilt = prev_tilt;
    bool moved = false;
    bool burst = false;
    int burst_zoom = 0, burst_focus = 0;
    int last_f = INT32_MIN, last_z1 = INT32_MIN;
    int last_iris = -1, last_ircut = -1, ircut_countdown = 0;

    while (m->run.load()) {
        // 1-2: pan and tilt.
        motor_cmd pc, tc;
        {
            std::lock_guard<std::mutex> lock(m->pan_mu);
            pc = m->pub_pan;
        }
        {
            std::lock_guard<std::mutex> lock(m->tilt_mu);
            tc = m->pub_tilt;
        }
        read_position(fd, MCU_AXIS_PAN, &m->pan);
        read_position(fd, MCU_AXIS_TILT, &m->tilt);
        const int pan_pos = m->pan.position, tilt_pos = m->tilt.position;
        if (pan_pos == prev_pan && tilt_pos == prev_tilt)
            m->mcu_still = std::max(0, m->mcu_still.load() - 1);
        else
            m->mcu_still = 3; // the search waits while the view moves
        prev_pan = pan_pos;
        prev_tilt = tilt_pos;
        struct {
            const motor_cmd &c;
            int axis, pos;
            int *noted;
        } pt[2] = {{pc, MCU_AXIS_PAN, pan_pos, &noted_pan}, {tc, MCU_AXIS_TILT, tilt_pos, &noted_tilt}};
        for (auto &a : pt) {
            if (!executable(a.c))
                continue;
            mcu_axis_command(fd, a.axis, a.c);
            const bool reached = a.c.positioning == 1 && a.pos == a.c.target;
            const bool stopped = a.c.positioning == 0 && a.c.direction == MOTOR_DIR_STOP;
            if ((reached || stopped) && std::abs(a.pos - *a.noted) > 1) {
                moved = true;
                *a.noted = a.pos;
            }
        }

        // 3: the lens commands.
        motor_cmd fc, zc;
        ptzctrl tgt;
        take_lens_commands(m, &fc, &zc, &tgt);
        {
            std::lock_guard<std::mutex> lock(m->lens_obj_mu);
            lens_set_zoom_step(&m->lens, whole_speed(zc.speed) / 3 + 1);
        }

        // 4: where the lens is and where it goes next.
        read_position(fd, MCU_AXIS_FOCUS, &m->focus);
        read_position(fd, MCU_AXIS_ZOOM1, &m->zoom1);
        read_position(fd, MCU_AXIS_ZOOM2, &m->zoom2);
        const int h = ratio_of(m, m->zoom1.position, m->zoom2.position);
        track_distance(m, tgt, &d, &saved);
        LensZoom zn;
        int f = 0;
        const int n = lens_next_target(m, fc, zc, h, d, whole_speed(fc.speed) + 2, &zn, &f);
        f = clamp_to_window(m, f);

        // 5-6: a lens step when the target changed; a burst ends at rest.
        if (f != last_f || zn.zoom1 != last_z1) {
            if (!burst) {
                burst = true;
                burst_zoom = h;
                burst_focus = m->focus.position;
            }
            mcu_lens_step(m, fd, f, zn.zoom1, zn.zoom2);
            last_f = f;
            last_z1 = zn.zoom1;
        } else if (m->focus.position == f && m->zoom1.position == zn.zoom1) {
            if (burst && h == burst_zoom && m->focus.position != burst_focus &&
                (m->af_state.load() == MOTOR_AF_MANUAL || afs_is_locked(&m->afs))) {
                distance_of(m, n, f, &saved);
                m->refocus = 0;
            }
            if ((burst && std::abs(h - burst_zoom) >= 2) || moved)
                afs_restart(&m->afs);
            {
                std::lock_guard<std::mutex> lock(m->lens_mu);
                const int s = m->preset_state;
                if (s == 4 || s == 7)
                    m->preset_state = 0;
            }
            moved = false;
            burst = false;
        }

        // 7: iris and IR-cut.
        const int iris = m->iris_value.load();
        if (iris != last_iris) {
            mcu_set_iris(fd, iris);
            last_iris = iris;
        }
        const int ircut = m->ircut.load();
        if (ircut != last_ircut) {
            mcu_set_ircut(fd, ircut);
            last_ircut = ircut;
            msleep(10);
            ircut_countdown = 59;
        } else {
            msleep(10);
            if (ircut_countdown > 0 && --ircut_countdown == 0)
                mcu_set_ircut(fd, 2); // release the drive
        }
    }
    LOGD("worker for OrvikGimbal exit!\n");
}
