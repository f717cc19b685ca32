// The stepper layer beneath the motor manager: set-up of the stepper driver
// chips, the stepping table that turns a speed index into pulse period,
// step count and wait, one update of an axis with or without acceleration
// ramp, and homing on an axis' photo-interrupter (its "collector").
//
// Board-internal: only the motor manager and its tests include this.
//
// The chips are only written, three-byte register frames (spi_reg_write).
// An update is a period write and a step write on one of the two channel
// pairs a chip has ("AB": step 0x24 / period 0x25, "CD": 0x29 / 0x2A); the
// step word is 0x1C00 | 2 x steps, with 0x0100 for decreasing position. The
// caller pulses the axis' pulse line (1, 1 ms, 0) after each update and
// waits the time the update returned. There is no position read-back: the
// position is the count of the steps written.
#pragma once

#include <atomic>
#include <cstdint>

// ---- stepping table ----
constexpr int kMotorStepEntries = 321; // speed indexes 0..320
constexpr int kMotorSpeedIndexMax = kMotorStepEntries - 1;

struct MotorStep {
    int32_t steps;   // steps per update at this speed index
    int32_t index;   // the speed index itself
    int32_t wait_us; // how long the update takes
};

// Filled by motor_step_table_init() and only read afterwards.
extern MotorStep motor_step_table[kMotorStepEntries];
// Fills the table (the first call; the values never change, so later calls
// leave it as it is and readers on other threads are never disturbed).
void motor_step_table_init();

// A speed (speed units, 16 index points each) as a speed index: truncated,
// within 0..320; a NaN or negative speed is 0.
int motor_speed_index(float speed);

// ---- axes and commands ----
enum MotorDirection : int32_t {
    MOTOR_DIR_STOP = 0,
    MOTOR_DIR_UP = 1,   // increasing position, toward the upper limit
    MOTOR_DIR_DOWN = 2, // decreasing position, toward the lower limit
    MOTOR_DIR_TARGET = 3, // commands only: go to the command's target
};

// Channel registers of the stepper chips.
constexpr int kMotorStepRegAB = 0x24;
constexpr int kMotorPeriodRegAB = 0x25;
constexpr int kMotorStepRegCD = 0x29;
constexpr int kMotorPeriodRegCD = 0x2A;

// One stepper motor. Stepped by one thread at a time; direction, position
// and speed index are atomics because other threads (the PTZ worker's pose
// read) read them while the stepping thread writes them.
struct MotorAxis {
    char name[64] = {};   // "focus", "zoom1", "zoom2", "pan", "tilt"
    char device[64] = {}; // the spidev node of its chip
    int fd = -1;          // SPI descriptor of that chip
    int pulse_gpio = -1;  // pulsed (1, 1 ms, 0) after each update
    int sensor_gpio = -1; // photo-interrupter input, -1 where there is none
    int step_reg = 0;     // kMotorStepRegAB or kMotorStepRegCD
    int period_reg = 0;   // kMotorPeriodRegAB or kMotorPeriodRegCD
    int32_t upper = 0;    // limits, steps
    int32_t lower = 0;
    std::atomic<int32_t> direction{MOTOR_DIR_STOP}; // 0, 1 or 2
    std::atomic<int32_t> position{0};               // steps
    std::atomic<int32_t> speed_index{0};            // 0..320
    // Set while the axis' owner is being stopped: a homing search gives up
    // at its next update instead of running out its range. Null: never.
    const std::atomic<int> *stop = nullptr;
};
using motor_axis = MotorAxis;

// What the motor manager hands an axis for one update.
struct MotorCmd {
    int32_t ramped = 0;      // 0 at the commanded speed at once, 1 with ramp
    int32_t positioning = 0; // 0 continuous, 1 to the target
    int32_t target = 0;      // steps (positioning 1)
    float speed = 0.0f;      // speed index = speed x 16
    int32_t direction = 0;   // 0 stop, 1 up, 2 down, 3 to the target (needed by positioning 1)
};
using motor_cmd = MotorCmd;

inline MotorCmd motor_cmd_make(int ramped, int positioning, int target, float speed, int direction) {
    return MotorCmd{ramped, positioning, target, speed, direction};
}

// ---- chip set-up ----
// Open the chip on `path` with the stepper options and run its register
// set-up; the descriptor, or -1 when the open fails.
// Sequence A: any chip (both channels held without steps).
int stepper_setup_seq_a(const char *path);
// Sequence B: the lens chip with the iris channel; waits 600 ms (board
// clock) for the iris drive to start while both step registers are held.
int stepper_setup_seq_b(const char *path);

// ---- stepping ----
// Programs one update of at most n steps (capped by the table at the axis'
// speed index) in the axis' direction and counts them into its position.
// Returns the update's wait in microseconds; 0 when nothing was written (no
// axis, or a channel pair that must not be written while running, which is
// logged every time). n = 0 writes an update without steps (what ends every
// update).
int motorcore_stepping(MotorAxis *axis, int n);

// One update of a command: the wait in microseconds, 0 when nothing was
// written.
int motor_axis_step(MotorAxis *axis, const MotorCmd *cmd);

// Pulses the axis' pulse line: 1, 1 ms, 0.
void motor_axis_pulse(MotorAxis *axis);

// ---- homing ----
// Steps the axis in its current direction, `step` steps per update, until
// its sensor reads `expected` (0), or fails (-1) once the requested steps
// reach twice the axis' range, at once for equal limits, no sensor or a
// step of 0 or less, and at the next update once the axis' stop flag is set.
int motor_mng_find_collector(MotorAxis *axis, int step, int expected);

// Puts the axis on the edge of its photo-interrupter from `side` (1 or 2;
// other sides do nothing and answer 0): a coarse search (32 steps per
// update), then a fine one (4) back across the edge. 0 on success, negative
// when an edge was not found (the position is then not trustworthy).
// Direction and speed index are 0 afterwards; the caller sets the position
// to the axis' home coordinate.
int motor_axis_home(MotorAxis *axis, int side);
