// The stepper layer: chip set-up, the stepping table, axis updates and
// homing. See motor_axis.h.
//
// The table keeps every update close to 20-24 ms whatever the speed: a
// faster speed index gives a shorter pulse period and proportionally more
// steps per update. So the workers' loop rate hardly depends on the speed,
// and a ramp gains a fixed 4 index points per update.
#include "motor_axis.h"

#include "board_access.h"
#include "board_io.h"
#include "log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

MotorStep motor_step_table[kMotorStepEntries];

namespace {

constexpr int kPeriodBase = 32000;   // period = 32000 / speed index
constexpr int kWaitPerStep = 48;     // wait = 48 x steps x period / 16 + 1024
constexpr int kWaitBase = 1024;
constexpr int kStepBudget = 367616;  // steps = 367616 / (48 x period)
constexpr int kStepWordIdle = 0x1C00; // the step word of an update without steps
constexpr int kStepWordDown = 0x0100;
constexpr int kRampIndexStep = 4;
constexpr int kCoarseStep = 32;
constexpr int kFineStep = 4;

std::once_flag g_table_once;

int clamp_index(int32_t index) { return std::min(std::max<int32_t>(index, 0), kMotorSpeedIndexMax); }

int table_steps(int32_t index) { return motor_step_table[clamp_index(index)].steps; }

int period_of(int32_t index) { return kPeriodBase / std::max(clamp_index(index), 1); }

// A step count as the chip may be given it: never negative, and within int.
int step_count(int64_t n) { return int(std::min<int64_t>(std::max<int64_t>(n, 0), INT32_MAX)); }

void lower_index(MotorAxis *axis) {
    axis->speed_index = std::max(clamp_index(axis->speed_index) - kRampIndexStep, 0);
}

void stop(MotorAxis *axis) {
    axis->direction = MOTOR_DIR_STOP;
    axis->speed_index = 0;
}

bool target_valid(const MotorAxis *axis, const MotorCmd *cmd) {
    return cmd->direction == MOTOR_DIR_TARGET && cmd->target >= axis->lower && cmd->target <= axis->upper;
}

// The steps still needed to brake from `index` down to a standstill: the
// table's counts at index - 4, index - 8, ... while the index stays at 1 or
// above.
int64_t braking_distance(int index) {
    int64_t b = 0;
    for (int i = index - kRampIndexStep; i >= 1; i -= kRampIndexStep)
        b += motor_step_table[i].steps;
    return b;
}

// One ramped update toward direction d, target index t, `distance` steps
// still to go.
int ramp_update(MotorAxis *axis, int d, int t, int64_t distance) {
    const int index = clamp_index(axis->speed_index);
    const int opposite = d == MOTOR_DIR_UP ? MOTOR_DIR_DOWN : MOTOR_DIR_UP;
    // A reversal first brakes to a standstill in the old direction.
    if (axis->direction == opposite && index > 0) {
        int w = motorcore_stepping(axis, table_steps(index));
        lower_index(axis);
        return w;
    }
    axis->direction = d;
    const int64_t b = braking_distance(index);
    const int64_t r = std::llabs(distance);
    const int steps = table_steps(index);
    if (steps + b < r) {
        int w = motorcore_stepping(axis, steps);
        axis->speed_index = index < t ? std::min(index + kRampIndexStep, t) : std::max(index - kRampIndexStep, t);
        return w;
    }
    int w = motorcore_stepping(axis, step_count(r - b));
    lower_index(axis);
    return w;
}

int step_ramped(MotorAxis *axis, const MotorCmd *cmd) {
    const int t = motor_speed_index(cmd->speed);
    if (cmd->positioning == 1) {
        if (!target_valid(axis, cmd))
            return 0;
        const int64_t diff = int64_t(cmd->target) - axis->position;
        if (diff == 0) {
            stop(axis);
            return 0;
        }
        return ramp_update(axis, diff > 0 ? MOTOR_DIR_UP : MOTOR_DIR_DOWN, t, diff);
    }
    if (cmd->positioning != 0)
        return 0;
    // Continuous: the distance is what is left to the limit ahead; an axis
    // at or beyond that limit has none and only brakes.
    if (cmd->direction == MOTOR_DIR_UP)
        return ramp_update(axis, MOTOR_DIR_UP, t, std::max<int64_t>(int64_t(axis->upper) - axis->position, 0));
    if (cmd->direction == MOTOR_DIR_DOWN)
        return ramp_update(axis, MOTOR_DIR_DOWN, t, std::max<int64_t>(int64_t(axis->position) - axis->lower, 0));
    const int index = clamp_index(axis->speed_index);
    if (index < 1) {
        stop(axis);
        return 0;
    }
    int w = motorcore_stepping(axis, table_steps(index));
    lower_index(axis);
    return w;
}

int step_direct(MotorAxis *axis, const MotorCmd *cmd) {
    if (cmd->positioning == 1) {
        if (!target_valid(axis, cmd))
            return 0;
        axis->speed_index = motor_speed_index(cmd->speed);
        const int64_t diff = int64_t(cmd->target) - axis->position;
        if (diff == 0) {
            stop(axis);
            return 0;
        }
        axis->direction = diff > 0 ? MOTOR_DIR_UP : MOTOR_DIR_DOWN;
        return motorcore_stepping(axis, step_count(std::llabs(diff)));
    }
    if (cmd->positioning != 0)
        return 0;
    axis->speed_index = motor_speed_index(cmd->speed);
    if (cmd->direction == MOTOR_DIR_UP) {
        axis->direction = MOTOR_DIR_UP;
        return motorcore_stepping(axis, step_count(int64_t(axis->upper) - axis->position));
    }
    if (cmd->direction == MOTOR_DIR_DOWN) {
        axis->direction = MOTOR_DIR_DOWN;
        return motorcore_stepping(axis, step_count(int64_t(axis->position) - axis->lower));
    }
    stop(axis);
    return 0;
}

struct RegWrite {
    int reg;
    int value;
};

int run_setup(const char *path, const RegWrite *writes, int count) {
    int fd = spi_open_with(path, spi_default_options());
    if (fd < 0)
        return -1;
    for (int i = 0; i < count; ++i)
        spi_reg_write(fd, writes[i].reg, writes[i].value);
    return fd;
}

} // namespace

void motor_step_table_init() {
    std::call_once(g_table_once, [] {
        motor_step_table[0] = MotorStep{1, 0, 97024};
        for (int i = 1; i < kMotorStepEntries; ++i) {
            const int p = kPeriodBase / i;
            int s = kStepBudget / (kWaitPerStep * p);
            int wait;
            if (s == 0) {
                s = 1;
                wait = 3 * p + kWaitBase;
            } else {
                wait = kWaitPerStep * p * s / 16 + kWaitBase;
            }
            motor_step_table[i] = MotorStep{s, i, wait};
        }
    });
}

int motor_speed_index(float speed) {
    if (!(speed > 0.0f)) // NaN, negative, zero
        return 0;
    const float scaled = speed * 16.0f;
    if (scaled >= float(kMotorSpeedIndexMax))
        return kMotorSpeedIndexMax;
    return int(scaled);
}

int stepper_setup_seq_a(const char *path) {
    static const RegWrite seq[] = {
        {0x01, 0x0000}, {0x0B, 0x0000}, {0x20, 0x1E01}, {0x21, 0x0000}, {0x22, 0x0001}, {0x23, 0xF0F0},
        {0x24, 0x1C00}, {0x25, 0x0400}, {0x27, 0x0001}, {0x28, 0xF0F0}, {0x29, 0x1C00}, {0x2A, 0x0400},
    };
    return run_setup(path, seq, int(sizeof seq / sizeof seq[0]));
}

int stepper_setup_seq_b(const char *path) {
    // Both step registers stay at 0x1400 while the iris drive starts; the
    // idle step word is written once it has.
    static const RegWrite seq[] = {
        {0x20, 0x1E01}, {0x22, 0x0001}, {0x23, 0xF0F0}, {0x24, 0x1400}, {0x25, 0x0400}, {0x27, 0x0001},
        {0x28, 0xF0F0}, {0x29, 0x1400}, {0x2A, 0x0400}, {0x21, 0x0087}, {0x00, 0x0000}, {0x01, 0x6000},
        {0x02, 0x66F0}, {0x03, 0x0E10}, {0x04, 0xD640}, {0x05, 0x0024}, {0x0E, 0x0300}, {0x0B, 0x0480},
    };
    int fd = run_setup(path, seq, int(sizeof seq / sizeof seq[0]));
    if (fd < 0)
        return -1;
    msleep(600);
    spi_reg_write(fd, kMotorStepRegAB, kStepWordIdle);
    spi_reg_write(fd, kMotorStepRegCD, kStepWordIdle);
    return fd;
}

int motorcore_stepping(MotorAxis *axis, int n) {
    if (axis == nullptr)
        return 0;
    motor_step_table_init();
    const bool ab = axis->step_reg == kMotorStepRegAB && axis->period_reg == kMotorPeriodRegAB;
    const bool cd = axis->step_reg == kMotorStepRegCD && axis->period_reg == kMotorPeriodRegCD;
    if (!ab && !cd) {
        // Other registers of the chip set up the channels; writing them
        // while the motors run would upset the drive.
        LOGE("[0x%02x],[0x%02x] should not be access in runtime\n", unsigned(axis->period_reg),
             unsigned(axis->step_reg));
        return 0;
    }
    const int index = clamp_index(axis->speed_index);
    const int s = std::min(std::max(n, 0), motor_step_table[index].steps);
    const int p = period_of(index);
    const int direction = axis->direction;
    int word = (2 * s) | kStepWordIdle;
    if (direction == MOTOR_DIR_DOWN)
        word |= kStepWordDown;
    spi_reg_write(axis->fd, axis->period_reg, p);
    spi_reg_write(axis->fd, axis->step_reg, word);
    if (direction == MOTOR_DIR_UP)
        axis->position += s;
    else if (direction == MOTOR_DIR_DOWN)
        axis->position -= s;
    return kWaitPerStep * s * p / 16 + kWaitBase;
}

int motor_axis_step(MotorAxis *axis, const MotorCmd *cmd) {
    if (axis == nullptr || cmd == nullptr)
        return 0;
    motor_step_table_init();
    if (cmd->ramped == 1)
        return step_ramped(axis, cmd);
    if (cmd->ramped == 0)
        return step_direct(axis, cmd);
    return 0;
}

void motor_axis_pulse(MotorAxis *axis) {
    if (axis == nullptr)
        return;
    gpio_set_value(axis->pulse_gpio, 1);
    msleep(1);
    gpio_set_value(axis->pulse_gpio, 0);
}

int motor_mng_find_collector(MotorAxis *axis, int step, int expected) {
    if (axis == nullptr)
        return -1;
    const int64_t range = std::llabs(2 * (int64_t(axis->upper) - axis->lower));
    gpio_set_value(axis->pulse_gpio, 0);
    msleep(1);
    if (axis->upper == axis->lower || axis->sensor_gpio < 0 || step <= 0) {
        LOGE("[MAX:%lld]cant find collector for %s\n", static_cast<long long>(range), axis->name);
        return -1;
    }
    for (int64_t requested = step; requested < range; requested += step) {
        if (axis->stop != nullptr && axis->stop->load()) {
            // A search for a missing edge runs for minutes of board time;
            // whoever stops the axis' owner must not wait for it.
            motorcore_stepping(axis, 0);
            LOGE("[MAX:%lld]collector search for %s stopped\n", static_cast<long long>(range), axis->name);
            return -1;
        }
        int level = -1;
        if (gpio_get_value(axis->sensor_gpio, &level) == 0 && level == expected) {
            motorcore_stepping(axis, 0);
            LOGD("[MAX:%lld]find collector for %s\n", static_cast<long long>(range), axis->name);
            return 0;
        }
        int w = motorcore_stepping(axis, step);
        motor_axis_pulse(axis);
        board_sleep_us(w);
    }
    motorcore_stepping(axis, 0);
    LOGE("[MAX:%lld]cant find collector for %s\n", static_cast<long long>(range), axis->name);
    return -1;
}

int motor_axis_home(MotorAxis *axis, int side) {
    if (axis == nullptr)
        return -1;
    if (side != 1 && side != 2)
        return 0;
    int level = 0;
    if (axis->sensor_gpio < 0 || gpio_get_value(axis->sensor_gpio, &level) != 0) {
        LOGE("cant read the collector of %s\n", axis->name);
        return -1;
    }
    const bool low = level == 0;
    // Side 2 homes on an interrupter that reads 1 below its edge, side 1
    // on one that reads 1 above it. The coarse search crosses the edge
    // from wherever the axis stands, the fine one comes back across it.
    int coarse_dir, coarse_level;
    if (side == 2)
        coarse_dir = low ? MOTOR_DIR_DOWN : MOTOR_DIR_UP;
    else
        coarse_dir = low ? MOTOR_DIR_UP : MOTOR_DIR_DOWN;
    coarse_level = low ? 1 : 0;
    axis->direction = coarse_dir;
    int result = motor_mng_find_collector(axis, kCoarseStep, coarse_level);
    if (result == 0) {
        // Without the edge of the coarse search the fine one would only
        // move the axis blind for another twice its range.
        axis->direction = coarse_dir == MOTOR_DIR_UP ? MOTOR_DIR_DOWN : MOTOR_DIR_UP;
        result += motor_mng_find_collector(axis, kFineStep, coarse_level ? 0 : 1);
    }
    stop(axis);
    return result;
}
