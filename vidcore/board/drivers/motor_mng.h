// The stepper motor manager: the five stepper axes of a PTZ or zoom-lens
// camera (focus, zoom1, zoom2, pan, tilt), the iris and the IR-cut filter.
// It brings the driver chips up for the board variant and the fitted lens,
// homes the axes, and runs a pan worker, a tilt worker and a lens worker
// that moves zoom and focus together along the lens' tracking curves and
// asks the contrast search for focus targets. With the PTZ MCU answering,
// one MCU worker replaces the three and no chip is touched.
//
// The internal PTZ's worker hands the wanted pose over every 20 ms through
// motor_mng_set_ptzctrl. Board-internal. Waits are on the board clock.
#pragma once

#include "afs.h"
#include "lens_optical.h"
#include "motor_axis.h"
#include "ptz_pose.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr int MOTOR_BIAS_COUNT = LENS_BIAS_COUNT;
constexpr int MOTOR_NO_VALUE = -10000; // focus-from-lidar: none

// AF states.
enum MotorAfState { MOTOR_AF_CONTINUOUS = 0, MOTOR_AF_MANUAL = 1, MOTOR_AF_ONEPUSH = 2, MOTOR_AF_ONEPUSH_DONE = 3 };

// The motor manager of one PTZ context. Value-initialise it (`motor_mng m{}`),
// fill the inputs marked "in", then motor_mng_create. The fields the
// workers and the PTZ worker share without the command mutexes are atomic.
struct motor_mng {
    // Chips A (/dev/spidev1.0), B (/dev/spidev1.1), C (/dev/spidev2.0);
    // with the MCU the third holds the MCU link.
    int fd_a = -1, fd_b = -1, fd_c = -1;

    // in: the fitted lens and mechanics.
    char lens_model[64] = {};
    int32_t bias[MOTOR_BIAS_COUNT] = {};
    float coefficient = 0;
    int lens_id = 0;
    int pan_max = 0, tilt_max = 0;
    int board_variant = 0; // 1: the single-chip board
    // in: the mcu_online setting; 2 once the MCU answers, 1 after its worker stopped.
    std::atomic<int> mcu_state{0};

    AfsSearch afs = {};
    // Focus window at the current zoom step (steps): bounds and ends.
    std::atomic<int> win_lower{0}, win_upper{0}, win_far{0}, win_near{0};
    // The lens object: its bias table changes during a calibration while
    // the lens worker looks up, so every use goes under lens_obj_mu.
    LensParams lens = {};
    std::mutex lens_obj_mu;

    // Each axis is stepped by its worker only; the pose read takes the
    // positions (atomic) from the PTZ worker.
    motor_axis focus, zoom1, zoom2, pan, tilt;

    // Working commands (each used by its worker only) and the published
    // ones (lens_zoom's target is a zoom ratio), each under its mutex; the
    // lens mutex also guards the preset state's steps and track_target.
    motor_cmd cmd_focus = {}, cmd_zoom1 = {}, cmd_zoom2 = {}, cmd_pan = {}, cmd_tilt = {};
    motor_cmd pub_focus = {}, pub_zoom = {}, pub_pan = {}, pub_tilt = {};
    std::mutex pan_mu, tilt_mu, lens_mu;
    ptzctrl track_target = {}; // the target pose as the lens worker tracks it
    // The lens worker's own: the speeds and focus direction of its step.
    float lw_focus_speed = 0, lw_zoom_speed = 0;
    int lw_focus_dir = 0;

    std::thread thr_pan, thr_tilt, thr_lens, thr_mcu;
    std::atomic<int> run{0};
    // The manager is being stopped (motor_mng_stop): homing and a
    // calibration in progress end at their next step.
    std::atomic<int> stop{0};

    // Iris and IR-cut.
    std::atomic<int> iris_value{0};
    int iris_gpio = -1;
    // Where the iris line is also a lens pulse line (board variant 1 with
    // lens ids 10 and 12), its rising edge latches that lens channel: the
    // iris toggles it only between two lens updates, under this lock.
    bool iris_on_lens_pulse = false;
    std::mutex lens_pulse_mu;
    std::atomic<int> iris_waiting{0}; // irises waiting: the lens worker lets them in first
    std::atomic<int64_t> ircut_countdown{0};
    std::atomic<int> ircut{0};

    // The internal PTZ's wanted state (written by its worker, which also
    // calls motor_mng_set_ptzctrl).
    ptzctrl target = {};
    std::atomic<int> af_state{MOTOR_AF_MANUAL};
    int lens_goto = 1, ptz_goto = 1;
    int zoom_dir = 3, focus_dir = 3, pan_dir = 3, tilt_dir = 3;
    int zoom_speed = 7, focus_speed = 7, pan_speed = 6, tilt_speed = 6;

    std::atomic<int> lens_adjust{0}; // 0 idle, 1 running, 2 finished
    std::atomic<int> burnin{0};
    int burnin_phase = 0;
    ptzctrl burnin_a = {}, burnin_c = {};

    std::atomic<int> af_lock{0};
    std::atomic<int> mcu_still{0};
    std::atomic<int> homed_pan{0}, homed_tilt{0}, homed_zoom{0}, homed_focus{0};
    std::atomic<int> lidar_distance{0};
    std::atomic<int> focus_from_lidar{MOTOR_NO_VALUE};
    std::atomic<int> distance_type{0};
    std::atomic<int> preset_state{0}; // steps under lens_mu
    std::atomic<int> refocus{0};
};
using MotorMng = motor_mng;

// Chips and lines up, the axis table filled: 0, or -1 when a chip cannot be
// opened (nothing is left open then) or mng is null.
int motor_mng_create(motor_mng *mng);
// Lines down and chips closed (the workers must be stopped); the record is
// reset to its defaults.
void motor_mng_destroy(motor_mng *mng);
// Starts the pan, tilt and lens workers (the MCU worker when the MCU
// state is above 0): 0, or -1 (nothing left running).
int motorworker_create(motor_mng *mng);
// Stops and joins the workers; the MCU state becomes 1 after its worker.
void motorworker_destroy(motor_mng *mng);
// Asks a homing search or a lens_adjust calibration in progress (on
// another thread) to end at its next step; the calibration leaves the bias
// table as it was. For the manager's owner when it is being stopped; any
// thread.
void motor_mng_stop(motor_mng *mng);

// Homes the axes (not with the MCU) and fills both poses: the last homing
// result (0 homed).
int motor_mng_home(motor_mng *mng, ptzctrl *target, ptzctrl *current);
void motor_mng_get_pose(motor_mng *mng, ptzctrl *pose);
// Reads the pose into `pose`, then hands the wanted state to the workers
// (or runs a service mode step): 0, or -1 for burn-in and lens_adjust at
// once.
int motor_mng_set_ptzctrl(motor_mng *mng, ptzctrl *pose);

void motor_mng_set_iris(motor_mng *mng, int id);
// percent, or -1 above 100 (or below 0).
int motor_mng_set_iris_percent(motor_mng *mng, int percent);
void motor_mng_set_ircut(motor_mng *mng, int on);
void motor_mng_set_ircut_coast(motor_mng *mng);
// One step of the contrast search: the next focus target (steps).
int motor_mng_af_step(motor_mng *mng);

// One synchronised move of focus, zoom1 and zoom2 to (f, z1, z2): the total
// wait (us), 0 when nothing moved. The lens worker's step.
int64_t motor_lens_step(motor_mng *mng, int f, int z1, int z2);

// The MCU worker's body (ptz_mcu link), run by motorworker_create.
void mcu_motor_worker(motor_mng *mng);
