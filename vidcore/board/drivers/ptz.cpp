// The internal PTZ: the wanted state (speeds, directions, target pose,
// focus mode, service-mode requests) kept under the context mutex, and a
// worker that hands it to the motor manager every 20 ms of board time and
// reads the actual pose back. The worker never holds the mutex while the
// motors are driven, so a long calibration does not block the setters.
#include "../board.h"
#include "board_test.h"

#include "afs.h"
#include "board_io.h"
#include "lens_optical.h"
#include "log.h"
#include "motor_mng.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

struct PtzRuntime {
    std::mutex mu; // the context mutex
    std::thread worker;
    motor_mng mng;
    std::atomic<bool> stop{false};  // ptz_exit asked the worker to end
    std::atomic<bool> ended{false}; // the worker has returned
};

namespace {

constexpr int kPassMs = 20;
constexpr int kRelMax = 512;

int load(const int32_t *p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
void store(int32_t *p, int v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
PtzRuntime *runtime_of(PtzContext *ctx) { return __atomic_load_n(&ctx->rt, __ATOMIC_SEQ_CST); }

// What the next worker is made to do wrong (tests only): 1 its motor
// workers do not start, 2 it throws once running.
std::atomic<int> g_worker_fault{0};
// Told of every pass of the worker's loop (tests only).
std::atomic<void (*)(int64_t)> g_pass_hook{nullptr};

// Every entry from outside counts itself in `users` before it looks at the
// run state, and ptz_exit waits for the count to drop after it has left
// the running state, so no call works on a runtime being torn down.
class Entry {
  public:
    explicit Entry(PtzContext *ctx) : ctx_(ctx) {
        if (ctx_ == nullptr)
            return;
        __atomic_add_fetch(&ctx_->users, 1, __ATOMIC_SEQ_CST);
        if (load(&ctx_->run_state) == 1)
            rt_ = runtime_of(ctx_);
    }
    ~Entry() {
        if (ctx_ != nullptr)
            __atomic_sub_fetch(&ctx_->users, 1, __ATOMIC_SEQ_CST);
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    PtzRuntime *rt() const { return rt_; }

  private:
    PtzContext *ctx_;
    PtzRuntime *rt_ = nullptr;
};

bool is_direction(int v) { return v >= 0 && v <= 2; }
bool is_unit_step(int v) { return v == -1 || v == 1; }

// ---- lens lookups under the lens object's lock ----
void focus_window(motor_mng *m, int ratio, int *far_pos, int *near_pos) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    lens_zoom_window(&m->lens, ratio, nullptr, far_pos, near_pos);
}
int ptz_focus_for(motor_mng *m, int ratio, int distance) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    return lens_focus_for(&m->lens, ratio, distance);
}
int ptz_next_ratio(motor_mng *m, int mode, int current) {
    std::lock_guard<std::mutex> lock(m->lens_obj_mu);
    return lens_next_ratio(&m->lens, mode, current, current);
}

// Focus on the 0..512 scale between the far and the near end at `ratio`.
int relative_focus(motor_mng *m, int ratio, int focus) {
    int far_pos = 0, near_pos = 0;
    focus_window(m, ratio, &far_pos, &near_pos);
    if (far_pos == near_pos)
        return kRelMax / 2;
    return int((int64_t(focus) - far_pos) * kRelMax / (int64_t(near_pos) - far_pos));
}
int absolute_focus(motor_mng *m, int ratio, int rel) {
    int far_pos = 0, near_pos = 0;
    focus_window(m, ratio, &far_pos, &near_pos);
    return int(far_pos + int64_t(rel) * (int64_t(near_pos) - far_pos) / kRelMax);
}

void set_preset_state(motor_mng *m, int v) {
    std::lock_guard<std::mutex> lock(m->lens_mu);
    m->preset_state = v;
}

// ---- under the context mutex ----
void refresh(PtzContext *ctx, motor_mng *m) { motor_mng_get_pose(m, &ctx->current); }

// A manual pan or tilt during a preset recall ends the recall: the lens
// stays where it is.
void preset_handling(PtzContext *ctx, motor_mng *m) {
    if (m->preset_state.load() == 0)
        return;
    set_preset_state(m, 1);
    ctx->target.zoom = ctx->current.zoom;
    ctx->target.focus = ctx->current.focus;
    ctx->target.distance = ctx->current.distance;
}

void go_pan_tilt(PtzContext *ctx, motor_mng *m, int pan, int tilt) {
    ctx->target.pan = pan;
    ctx->target.tilt = tilt;
    ctx->ptz_goto = 1;
    ctx->pan_dir = ctx->tilt_dir = MOTOR_DIR_TARGET;
    preset_handling(ctx, m);
}

// Manual focus to `focus` at the current zoom (refresh done by the caller).
void go_focus(PtzContext *ctx, motor_mng *m, int focus) {
    ctx->target.mode = 0;
    ctx->target.focus = focus;
    ctx->target.zoom = ctx->current.zoom;
    ctx->lens_goto = 1;
    m->refocus = 1;
    ctx->zoom_dir = ctx->focus_dir = MOTOR_DIR_TARGET;
}

bool manual_focus_allowed(PtzContext *ctx, motor_mng *m) {
    return ctx->focus_mode == 1 && m->preset_state.load() == 0;
}

// Zoom to a ratio with the focus following the tracking curve.
void go_zoom(PtzContext *ctx, motor_mng *m, int ratio) {
    if (ratio < 100 || ratio > ctx->zoom_max)
        return;
    refresh(ctx, m);
    ctx->target.zoom = ratio;
    ctx->target.distance = ctx->current.distance;
    ctx->target.focus = ptz_focus_for(m, ratio, ctx->current.distance);
    ctx->target.mode = 1;
    ctx->lens_goto = 1;
    ctx->zoom_dir = ctx->focus_dir = MOTOR_DIR_TARGET;
    if (m->preset_state.load() != 0)
        set_preset_state(m, 1);
    m->refocus = 0;
    afs_hold(&m->afs, 0);
}

// Zoom to a ratio with a given focus (manual focus mode only); a focus
// outside the window at that ratio becomes the window's middle.
void go_zoom_focus(PtzContext *ctx, motor_mng *m, int ratio, int focus) {
    if (ctx->focus_mode != 1 || ratio < 100 || ratio > ctx->zoom_max)
        return;
    int far_pos = 0, near_pos = 0;
    focus_window(m, ratio, &far_pos, &near_pos);
    const int lo = std::min(far_pos, near_pos), hi = std::max(far_pos, near_pos);
    ctx->target.zoom = ratio;
    ctx->target.focus = focus >= lo && focus <= hi ? focus : int((int64_t(lo) + hi) / 2);
    ctx->target.mode = 0;
    ctx->lens_goto = 1;
    if (m->preset_state.load() != 0)
        set_preset_state(m, 1);
    ctx->zoom_dir = ctx->focus_dir = MOTOR_DIR_TARGET;
    m->refocus = 1;
}

void recall_preset(PtzContext *ctx, motor_mng *m, const int *pose, bool refocus) {
    if (ctx->fast_preset)
        ctx->zoom_speed = ctx->focus_speed = 10;
    // A stored pose beyond this lens or these axes is brought within them.
    ctx->target.mode = refocus ? 1 : 0;
    ctx->target.distance = pose[1];
    ctx->target.zoom = std::max(100, std::min(pose[2], std::max(100, ctx->zoom_max)));
    ctx->target.focus = pose[3];
    ctx->target.tilt = std::max(0, std::min(pose[4], ctx->tilt_max));
    ctx->target.pan = std::max(0, std::min(pose[5], ctx->pan_max));
    ctx->lens_goto = ctx->ptz_goto = 1;
    ++ctx->preset_counter;
    m->refocus = refocus ? 0 : 1;
    ctx->zoom_dir = ctx->focus_dir = ctx->pan_dir = ctx->tilt_dir = MOTOR_DIR_TARGET;
    set_preset_state(m, refocus ? 5 : 2);
}

int pan_step_of(PtzContext *ctx) { return std::max(2, int((int64_t(ctx->zoom_max) - ctx->current.zoom) / 100)); }

// Ids that read or write data words.
bool takes_data(int op) {
    if (op >= PTZOPT_SET_FOCUS_MODE && op <= PTZOPT_GET_PAN_TILT)
        return true;
    return op >= PTZOPT_SET_AF_LOCK && op <= PTZOPT_GET_FAST_PRESET && op != PTZOPT_AF_TRIGGER;
}

// The setters: under the context mutex.
void set_locked(PtzContext *ctx, motor_mng *m, int op, int *d) {
    switch (op) {
    case PTZOPT_SET_FOCUS_MODE:
        if (d[0] == 1) {
            if (m->preset_state.load() == 0) {
                refresh(ctx, m);
                ctx->target.distance = ctx->current.distance;
                ctx->target.zoom = ctx->current.zoom;
                ctx->target.focus = ctx->current.focus;
            }
            ctx->focus_mode = 1;
        } else if (d[0] == 2) {
            ctx->focus_mode = 2;
            ctx->one_push = 1;
        } else if (d[0] == 0) {
            ctx->focus_mode = 0;
        }
        if (m->preset_state.load() == 0) {
            ctx->lens_goto = 0;
            ctx->zoom_dir = ctx->focus_dir = MOTOR_DIR_STOP;
        }
        break;
    case PTZOPT_SET_FOCUS_SPEED: ctx->focus_speed = d[0]; break;
    case PTZOPT_SET_ZOOM_SPEED: ctx->zoom_speed = d[0]; break;
    case PTZOPT_SET_PAN_SPEED: ctx->pan_speed = d[0]; break;
    case PTZOPT_SET_TILT_SPEED: ctx->tilt_speed = d[0]; break;
    case PTZOPT_SET_PTZ_SPEED:
        ctx->zoom_speed = d[0];
        ctx->focus_speed = d[1];
        ctx->pan_speed = d[2];
        ctx->tilt_speed = d[3];
        break;
    case PTZOPT_SET_IRIS:
        ctx->aperture_id = d[0];
        motor_mng_set_iris(m, d[0]);
        break;
    case PTZOPT_SET_IRIS_PERCENT:
        // Only a percentage the iris took is kept, so the getter tells the truth.
        if (motor_mng_set_iris_percent(m, d[0]) >= 0)
            ctx->aperture_percent = d[0];
        break;
    case PTZOPT_SET_IRCUT:
        ctx->ircut_id = d[0];
        motor_mng_set_ircut(m, d[0]);
        break;
    case PTZOPT_SET_PRESET: recall_preset(ctx, m, d, false); break;
    case PTZOPT_SET_PRESET_REFOCUS: recall_preset(ctx, m, d, true); break;
    case PTZOPT_FOCUS_MOVE:
        if (!manual_focus_allowed(ctx, m) || !is_direction(d[0]))
            break;
        ctx->target.mode = 1;
        ctx->lens_goto = 0;
        ctx->focus_dir = d[0];
        ctx->zoom_dir = MOTOR_DIR_STOP;
        m->refocus = 0;
        break;
    case PTZOPT_SET_FOCUS:
        if (!manual_focus_allowed(ctx, m))
            break;
        refresh(ctx, m);
        go_focus(ctx, m, d[0]);
        break;
    case PTZOPT_FOCUS_STEP:
        if (!manual_focus_allowed(ctx, m) || !is_unit_step(d[0]))
            break;
        refresh(ctx, m);
        go_focus(ctx, m, ctx->current.focus + 2 * d[0]);
        break;
    case PTZOPT_SET_FOCUS_RELATIVE:
        if (!manual_focus_allowed(ctx, m) || d[0] < 0 || d[0] > kRelMax)
            break;
        refresh(ctx, m);
        go_focus(ctx, m, absolute_focus(m, ctx->current.zoom, d[0]));
        break;
    case PTZOPT_ZOOM_MOVE:
        if (!is_direction(d[0]))
            break;
        if (m->preset_state.load() != 0) {
            if (d[0] == 0)
                break;
            refresh(ctx, m);
            set_preset_state(m, 1);
        }
        ctx->zoom_dir = d[0];
        ctx->focus_dir = MOTOR_DIR_STOP;
        ctx->lens_goto = 0;
        m->refocus = 0;
        ctx->target.mode = 1;
        afs_hold(&m->afs, 0);
        break;
    case PTZOPT_SET_ZOOM: go_zoom(ctx, m, d[0]); break;
    case PTZOPT_ZOOM_STEP:
        if (!is_unit_step(d[0]))
            break;
        refresh(ctx, m);
        go_zoom(ctx, m, ptz_next_ratio(m, d[0], ctx->current.zoom));
        break;
    case PTZOPT_SET_ZOOM_FOCUS: go_zoom_focus(ctx, m, d[0], d[1]); break;
    case PTZOPT_SET_ZOOM_FOCUS_RELATIVE:
        if (d[1] < 0 || d[1] > kRelMax || d[0] < 100 || d[0] > ctx->zoom_max)
            break;
        go_zoom_focus(ctx, m, d[0], absolute_focus(m, d[0], d[1]));
        break;
    case PTZOPT_PAN_MOVE:
    case PTZOPT_TILT_MOVE:
        if (!is_direction(d[0]))
            break;
        refresh(ctx, m);
        ctx->pan_dir = op == PTZOPT_PAN_MOVE ? d[0] : MOTOR_DIR_STOP;
        ctx->tilt_dir = op == PTZOPT_TILT_MOVE ? d[0] : MOTOR_DIR_STOP;
        ctx->ptz_goto = 0;
        preset_handling(ctx, m);
        break;
    case PTZOPT_PAN_TILT_MOVE:
        if (!is_direction(d[0]) || !is_direction(d[1]))
            break;
        refresh(ctx, m);
        ctx->pan_dir = d[0];
        ctx->tilt_dir = d[1];
        ctx->ptz_goto = 0;
        preset_handling(ctx, m);
        break;
    case PTZOPT_SET_PAN:
        if (d[0] < 0 || d[0] > ctx->pan_max)
            break;
        refresh(ctx, m);
        go_pan_tilt(ctx, m, d[0], ctx->current.tilt);
        break;
    case PTZOPT_SET_TILT:
        if (d[0] < 0 || d[0] > ctx->tilt_max)
            break;
        refresh(ctx, m);
        go_pan_tilt(ctx, m, ctx->current.pan, d[0]);
        break;
    case PTZOPT_PAN_STEP: {
        refresh(ctx, m);
        const int64_t pan = int64_t(ctx->current.pan) + int64_t(d[0]) * pan_step_of(ctx);
        if (is_unit_step(d[0]) && pan >= 0 && pan <= ctx->pan_max)
            go_pan_tilt(ctx, m, int(pan), ctx->current.tilt);
        break;
    }
    case PTZOPT_TILT_STEP: {
        refresh(ctx, m);
        const int64_t tilt = int64_t(ctx->current.tilt) + int64_t(d[0]) * pan_step_of(ctx) * 3 / 4;
        if (is_unit_step(d[0]) && tilt >= 0 && tilt <= ctx->tilt_max)
            go_pan_tilt(ctx, m, ctx->current.pan, int(tilt));
        break;
    }
    case PTZOPT_SET_PAN_TILT:
        if (d[0] < 0 || d[0] > ctx->pan_max || d[1] < 0 || d[1] > ctx->tilt_max)
            break;
        refresh(ctx, m);
        go_pan_tilt(ctx, m, d[0], d[1]);
        break;
    case PTZOPT_BURNIN:
        if (ctx->burnin_request == 0 && load(&ctx->lens_adjust_request) == 0) {
            set_preset_state(m, 0);
            ctx->burnin_request = 1;
        } else {
            ctx->burnin_request = 0;
        }
        break;
    case PTZOPT_LENS_ADJUST:
        if (ctx->burnin_request == 0 && load(&ctx->lens_adjust_request) == 0) {
            set_preset_state(m, 0);
            store(&ctx->lens_adjust_request, 1);
        }
        break;
    case PTZOPT_SET_AF_LOCK: m->af_lock = d[0]; break;
    case PTZOPT_SET_AF_SENSITIVITY: afs_set_sensitivity(&m->afs, d[0]); break;
    case PTZOPT_AF_TRIGGER:
        if (m->af_lock.load())
            break;
        if (ctx->focus_mode == 0)
            afs_restart(&m->afs);
        else if (ctx->focus_mode == 2)
            ctx->one_push = 1;
        break;
    case PTZOPT_SET_FAST_PRESET: ctx->fast_preset = d[0] != 0; break;
    default: break;
    }
}

// The getters. They could read without the mutex; they take it,
// because the pose they refresh is the one the worker stores.
bool get_locked(PtzContext *ctx, motor_mng *m, int op, int *d) {
    switch (op) {
    case PTZOPT_GET_FOCUS_MODE: d[0] = ctx->focus_mode; return true;
    case PTZOPT_GET_FOCUS_SPEED: d[0] = ctx->focus_speed; return true;
    case PTZOPT_GET_ZOOM_SPEED: d[0] = ctx->zoom_speed; return true;
    case PTZOPT_GET_PAN_SPEED: d[0] = ctx->pan_speed; return true;
    case PTZOPT_GET_TILT_SPEED: d[0] = ctx->tilt_speed; return true;
    case PTZOPT_GET_PTZ_SPEED:
        d[0] = ctx->zoom_speed;
        d[1] = ctx->focus_speed;
        d[2] = ctx->pan_speed;
        d[3] = ctx->tilt_speed;
        return true;
    case PTZOPT_GET_IRIS: d[0] = ctx->aperture_id; return true;
    case PTZOPT_GET_IRIS_PERCENT: d[0] = ctx->aperture_percent; return true;
    case PTZOPT_GET_IRCUT: d[0] = ctx->ircut_id; return true;
    case PTZOPT_GET_POSITION: {
        refresh(ctx, m);
        const ptzctrl &p = ctx->current;
        const int32_t w[6] = {p.mode, p.distance, p.zoom, p.focus, p.tilt, p.pan};
        std::copy(w, w + 6, d);
        return true;
    }
    case PTZOPT_GET_FOCUS: refresh(ctx, m); d[0] = ctx->current.focus; return true;
    case PTZOPT_GET_FOCUS_RELATIVE:
        refresh(ctx, m);
        d[0] = relative_focus(m, ctx->current.zoom, ctx->current.focus);
        return true;
    case PTZOPT_GET_ZOOM: refresh(ctx, m); d[0] = ctx->current.zoom; return true;
    case PTZOPT_GET_ZOOM_FOCUS_RELATIVE:
        refresh(ctx, m);
        d[0] = ctx->current.zoom;
        d[1] = relative_focus(m, ctx->current.zoom, ctx->current.focus);
        return true;
    case PTZOPT_GET_PAN: refresh(ctx, m); d[0] = ctx->current.pan; return true;
    case PTZOPT_GET_TILT: refresh(ctx, m); d[0] = ctx->current.tilt; return true;
    case PTZOPT_GET_PAN_TILT:
        refresh(ctx, m);
        d[0] = ctx->current.pan;
        d[1] = ctx->current.tilt;
        return true;
    case PTZOPT_GET_AF_LOCK: d[0] = m->af_lock.load(); return true;
    case PTZOPT_GET_AF_SENSITIVITY: d[0] = afs_get_sensitivity(&m->afs); return true;
    case PTZOPT_GET_HOMING_STATE:
        d[0] = m->homed_pan.load();
        d[1] = m->homed_tilt.load();
        d[2] = m->homed_zoom.load();
        d[3] = m->homed_focus.load();
        return true;
    case PTZOPT_GET_FOCUS_RANGE: {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        d[0] = m->lens.focus_lower;
        d[1] = m->lens.focus_upper;
        return true;
    }
    case PTZOPT_GET_ZOOM_RANGE: {
        std::lock_guard<std::mutex> lock(m->lens_obj_mu);
        d[0] = 100;
        d[1] = m->lens.max_ratio;
        return true;
    }
    case PTZOPT_GET_FAST_PRESET: d[0] = ctx->fast_preset; return true;
    default: return false;
    }
}

// ---- the worker ----

// Once per pass, under the context mutex: service-mode changes, else the
// focus mode and the wanted state handed to the motor manager.
void work_prepare(PtzContext *ctx, motor_mng *m) {
    const int b = m->burnin.load(), l = m->lens_adjust.load();
    const int lreq = load(&ctx->lens_adjust_request);
    if (b == 0 && l > 0) {
        if (l == 2) {
            std::copy(m->bias, m->bias + PTZ_BIAS_COUNT, ctx->focus_bias);
            m->lens_adjust = 0;
            store(&ctx->lens_adjust_request, 0);
            LOGD("lens_adjust done!\n");
        }
        return;
    }
    if (b == 0 && l == 0) {
        if (ctx->burnin_request && !lreq) {
            m->burnin = 1;
            LOGD("Start burnin ...\n");
            return;
        }
        if (lreq && !ctx->burnin_request) {
            m->lens_adjust = 1;
            LOGD("Start lens_adjust ...\n");
            return;
        }
        if (ctx->burnin_request || lreq) {
            LOGE("Can not do lens_adjust and burnin at the same time.\n");
            return;
        }
        const int af = m->af_state.load();
        if (ctx->focus_mode == 1) {
            if (af != MOTOR_AF_MANUAL) {
                afs_init(&m->afs);
                afs_reset_state(&m->afs);
            }
            m->af_state = MOTOR_AF_MANUAL;
        } else if (ctx->focus_mode == 2) {
            if (ctx->one_push) {
                if (af < MOTOR_AF_ONEPUSH) {
                    afs_init(&m->afs);
                    m->af_state = MOTOR_AF_ONEPUSH;
                }
                ctx->one_push = 0;
            } else if (af == MOTOR_AF_ONEPUSH_DONE) {
                // The found focus stays as a manual focus.
                refresh(ctx, m);
                ctx->target = ctx->current;
                m->af_state = MOTOR_AF_MANUAL;
            }
        } else if (ctx->focus_mode == 0) {
            if (af != MOTOR_AF_CONTINUOUS)
                afs_init(&m->afs);
            m->af_state = MOTOR_AF_CONTINUOUS;
        }
        m->zoom_dir = ctx->zoom_dir;
        m->focus_dir = ctx->focus_dir;
        m->pan_dir = ctx->pan_dir;
        m->tilt_dir = ctx->tilt_dir;
        m->lens_goto = ctx->lens_goto;
        m->ptz_goto = ctx->ptz_goto;
        m->zoom_speed = ctx->zoom_speed;
        m->focus_speed = ctx->focus_speed;
        m->pan_speed = ctx->pan_speed;
        m->tilt_speed = ctx->tilt_speed;
        m->target = ctx->target;
        return;
    }
    if (b == 1 && l == 0) {
        if (!ctx->burnin_request) {
            m->burnin = 0;
            m->burnin_phase = 0;
            LOGD("Stop burnin!\n");
        }
        return;
    }
    LOGE("Can not do lens_adjust and burnin at the same time.\n");
}

// A worker that cannot go on leaves the running state (unless ptz_exit
// already moved it on): the callers get -1 from then on.
void leave_running(PtzContext *ctx) {
    int expected = 1;
    __atomic_compare_exchange_n(&ctx->run_state, &expected, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void worker_body(PtzContext *ctx, PtzRuntime *rt) {
    motor_mng *m = &rt->mng;
    ptzctrl target = {}, current = {};
    {
        std::lock_guard<std::mutex> lock(rt->mu);
        motor_mng_set_iris(m, ctx->aperture_id);
        motor_mng_set_ircut(m, ctx->ircut_id);
    }
    motor_mng_home(m, &target, &current);
    {
        std::lock_guard<std::mutex> lock(rt->mu);
        ctx->target = target;
        ctx->current = current;
    }
    // ptz_exit during homing: the motors never start.
    if (rt->stop.load())
        return;
    int expected = 0;
    if (!__atomic_compare_exchange_n(&ctx->run_state, &expected, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    {
        std::lock_guard<std::mutex> lock(rt->mu);
        motor_mng_set_ircut_coast(m);
    }
    const int fault = g_worker_fault.exchange(0);
    if ((fault == 1 ? -1 : motorworker_create(m)) != 0) {
        // Nothing would move what the callers ask for: the context is
        // not running (a later ptz_init or ptz_exit clears it).
        LOGE("motorworker_create failed\n");
        leave_running(ctx);
        return;
    }
    if (fault == 2)
        throw std::runtime_error("worker fault for test");
    while (load(&ctx->run_state) == 1 && !rt->stop.load()) {
        board_sleep_ms(kPassMs);
        if (void (*hook)(int64_t) = g_pass_hook.load())
            hook(board_clock_us());
        ptzctrl pose = {};
        {
            std::lock_guard<std::mutex> lock(rt->mu);
            const int64_t c = m->ircut_countdown.load();
            if (c == 1)
                motor_mng_set_ircut_coast(m);
            else if (c > 1)
                m->ircut_countdown = c - 1;
            work_prepare(ctx, m);
            pose = ctx->current;
        }
        motor_mng_set_ptzctrl(m, &pose);
        std::lock_guard<std::mutex> lock(rt->mu);
        ctx->current = pose;
    }
    motorworker_destroy(m);
}

void worker_main(PtzContext *ctx, PtzRuntime *rt) {
    try {
        worker_body(ctx, rt);
    } catch (const std::exception &e) {
        LOGE("ptz worker: %s\n", e.what());
        motorworker_destroy(&rt->mng);
        leave_running(ctx);
    } catch (...) {
        LOGE("ptz worker: unknown exception\n");
        motorworker_destroy(&rt->mng);
        leave_running(ctx);
    }
    rt->ended = true;
}

// Stops the worker (also one still homing or calibrating), waits for the
// calls inside the driver, and frees the runtime. The context keeps its
// fields; its runtime pointer is cleared.
void teardown(PtzContext *ctx, PtzRuntime *rt) {
    rt->stop = true;
    motor_mng_stop(&rt->mng);
    store(&ctx->run_state, 2);
    while (load(&ctx->users) != 0)
        std::this_thread::yield();
    if (rt->worker.joinable())
        rt->worker.join();
    motor_mng_destroy(&rt->mng);
    delete rt;
    __atomic_store_n(&ctx->rt, static_cast<PtzRuntime *>(nullptr), __ATOMIC_SEQ_CST);
    store(&ctx->run_state, 0);
}

PtzContext g_slot = {};

} // namespace

void ptz_context_reset(PtzContext *ctx) {
    std::memset(static_cast<void *>(ctx), 0, offsetof(PtzContext, lens_adjust_request));
    store(&ctx->lens_adjust_request, 0);
    store(&ctx->distance_type, 0);
    store(&ctx->run_state, 0);
}

PtzContext *ptz_context_slot(Framework &) { return &g_slot; }

PtzContext *ptz_context_of(Framework &) { return load(&g_slot.run_state) == 1 ? &g_slot : nullptr; }

void ptz_worker_fault_for_test(int fault) { g_worker_fault = fault; }

void ptz_pass_hook_for_test(void (*hook)(int64_t board_us)) { g_pass_hook = hook; }

int ptz_init(PtzContext *ctx) {
    if (ctx == nullptr)
        return -1;
    if (PtzRuntime *old = runtime_of(ctx)) {
        // A context whose worker gave up may start again; a running one not.
        if (!old->ended.load())
            return -1;
        teardown(ctx, old);
    }
    ctx->lens_model[sizeof ctx->lens_model - 1] = '\0';
    ctx->zoom_speed = 7;
    ctx->focus_speed = 7;
    ctx->pan_speed = 6;
    ctx->tilt_speed = 6;
    ctx->target = ptzctrl{1, 100, 100, 0, 0, 0};
    ctx->current = ctx->target;
    ctx->focus_mode = 1;
    ctx->zoom_dir = ctx->focus_dir = ctx->pan_dir = ctx->tilt_dir = MOTOR_DIR_TARGET;
    ctx->lens_goto = ctx->ptz_goto = 1;
    ctx->burnin_request = 0;
    ctx->one_push = 0;
    ctx->preset_counter = 0;
    store(&ctx->lens_adjust_request, 0);
    store(&ctx->run_state, 0);

    PtzRuntime *rt = nullptr;
    try {
        rt = new PtzRuntime();
    } catch (const std::bad_alloc &) {
        return -1;
    }
    motor_mng *m = &rt->mng;
    // The motor manager keeps at most 63 characters of the model.
    std::memcpy(m->lens_model, ctx->lens_model, sizeof m->lens_model - 1);
    m->lens_model[sizeof m->lens_model - 1] = '\0';
    std::copy(ctx->focus_bias, ctx->focus_bias + PTZ_BIAS_COUNT, m->bias);
    m->coefficient = ctx->coef;
    m->lens_id = ctx->lens_id;
    m->pan_max = std::max(0, ctx->pan_max);
    m->tilt_max = std::max(0, ctx->tilt_max);
    m->mcu_state = ctx->mcu;
    m->board_variant = ctx->board_variant;
    m->af_state = MOTOR_AF_MANUAL;
    m->zoom_speed = ctx->zoom_speed;
    m->focus_speed = ctx->focus_speed;
    m->pan_speed = ctx->pan_speed;
    m->tilt_speed = ctx->tilt_speed;
    m->zoom_dir = m->focus_dir = m->pan_dir = m->tilt_dir = MOTOR_DIR_TARGET;
    m->lens_goto = m->ptz_goto = 1;
    m->target = ctx->target;
    m->distance_type = 5;
    m->af_lock = 0;
    m->mcu_still = 0;
    m->lidar_distance = 0;
    m->preset_state = 0;
    m->burnin = 0;
    m->lens_adjust = 0;

    LOGD("init pmax:%d, tmax:%d, lens:%s, id:%d, coef:%.2f, mcu:%d\n", ctx->pan_max, ctx->tilt_max, ctx->lens_model,
         ctx->lens_id, double(ctx->coef), ctx->mcu);
    if (motor_mng_create(m) != 0) {
        LOGE("motor_mng_create failed\n");
        delete rt;
        return -1;
    }
    __atomic_store_n(&ctx->rt, rt, __ATOMIC_SEQ_CST);
    try {
        rt->worker = std::thread(worker_main, ctx, rt);
    } catch (const std::system_error &) {
        LOGE("pthread_create failed\n");
        __atomic_store_n(&ctx->rt, static_cast<PtzRuntime *>(nullptr), __ATOMIC_SEQ_CST);
        motor_mng_destroy(m);
        delete rt;
        return -1;
    }
    return 0;
}

void ptz_exit(PtzContext *ctx) {
    if (ctx == nullptr)
        return;
    PtzRuntime *rt = runtime_of(ctx);
    if (rt == nullptr)
        return;
    // Also a worker still homing (run state 0) or calibrating is stopped
    // and joined: the caller clears the record next.
    teardown(ctx, rt);
    ptz_context_reset(ctx);
}

int ptz_set_opt(PtzContext *ctx, int op, int *data) {
    Entry entry(ctx);
    PtzRuntime *rt = entry.rt();
    if (rt == nullptr)
        return -1;
    if (takes_data(op) && data == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(rt->mu);
    if (!get_locked(ctx, &rt->mng, op, data))
        set_locked(ctx, &rt->mng, op, data);
    return 0;
}

void ptz_set_distance(PtzContext *ctx, int distance, int type) {
    Entry entry(ctx);
    PtzRuntime *rt = entry.rt();
    if (rt == nullptr)
        return;
    rt->mng.lidar_distance = distance;
    rt->mng.distance_type = type;
    store(&ctx->distance_type, type);
}

int ptz_af_update(PtzContext *ctx, const AfStats *stats) {
    Entry entry(ctx);
    PtzRuntime *rt = entry.rt();
    if (rt == nullptr || stats == nullptr)
        return -1;
    afs_feed(&rt->mng.afs, stats);
    return 0;
}

int ptz_lens_adjust_requested(PtzContext *ctx) {
    if (ctx == nullptr)
        return 0;
    return load(&ctx->lens_adjust_request) != 0 ? 1 : 0;
}
