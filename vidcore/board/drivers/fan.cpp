// The fan, the CPU temperature and the CPU load.
//
// The fan hangs on one channel of the SoC's PWM chip, opened here with
// descriptors of our own (the PWM registry is not involved). The fast
// status monitor reads the two thermal zones every few seconds and runs
// one of three control laws chosen by the product configuration; the
// system API changes the parameters and may restart the output at the same
// time.
//
// Two locks, always taken in this order: the control lock (parameters and
// controller state) and the output lock (the channel's descriptors and
// every operation on them). A restart on an API thread therefore never
// closes a descriptor under a write of the monitor, whose number the
// kernel could already have handed to another file. Neither lock is held
// across the kick-start's two seconds of full speed: the step lets go of
// both, and when the parameters changed meanwhile it ends there, since the
// new parameters start their own kick-start.
#include "fan.h"
#include "sysfs_attr.h"
#include "lamps_test.h"

#include "board_io.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>

namespace {

constexpr int kFanFrequency = 30000;
const char *kChip = "/sys/class/pwm/pwmchip0";

// ---- the output ----

struct FanOutput {
    int channel = 7;
    bool ready = false;
    int export_fd = -1;
    int period_fd = -1;
    int duty_fd = -1;
    int enable_fd = -1;
    int polarity_fd = -1;
    int last_frequency = 0;
    // Set by the first set-up: the channel is the fan's. A product whose
    // start-up left the fan off may drive other things on it.
    bool claimed = false;
};
std::mutex g_out_mu;
FanOutput g_out;
// The last duty applied, in per mille: written under the output lock,
// read by the API threads without it.
std::atomic<int> g_current_duty{0};
std::atomic<bool> fan_user_off{false};

std::string chip_path(const char *leaf) { return fs_path(std::string(kChip) + "/" + leaf); }

std::string channel_path(int channel, const char *leaf) {
    char buf[96];
    if (leaf)
        snprintf(buf, sizeof buf, "%s/pwm%d/%s", kChip, channel, leaf);
    else
        snprintf(buf, sizeof buf, "%s/pwm%d", kChip, channel);
    return fs_path(buf);
}


void close_fd(int &fd) {
    if (fd >= 0)
        bio_close(fd);
    fd = -1;
}

void close_all_locked() {
    close_fd(g_out.period_fd);
    close_fd(g_out.duty_fd);
    close_fd(g_out.enable_fd);
    close_fd(g_out.polarity_fd);
    close_fd(g_out.export_fd);
}

int set_duty_locked(int channel, int per_mille, int frequency) {
    const long long period = pwm_period_ns(frequency);
    if (period < 0 || per_mille < 0 || per_mille > 1000) {
        LOGE("fan duty %d per mille at %d Hz refused\n", per_mille, frequency);
        return -1;
    }
    const long long duty = static_cast<long long>(per_mille * 0.001 * period);
    if (g_out.duty_fd < 0) {
        LOGE("open num%d error\n", channel);
        return -1;
    }
    if (!attr_write(g_out.duty_fd, std::to_string(duty))) {
        LOGE("change duty_cycle error\n");
        return -1;
    }
    // A duty this short would only twitch the fan: switch the output off.
    if (g_out.enable_fd >= 0)
        attr_write(g_out.enable_fd, duty <= 1000 ? "0" : "1");
    return 0;
}

int write_duty_locked(int duty_ns) {
    if (duty_ns <= 2000)
        return -1;
    if (g_out.duty_fd < 0) {
        LOGE("open num%d error\n", g_out.channel);
        return -1;
    }
    if (!attr_write(g_out.duty_fd, std::to_string(duty_ns))) {
        LOGE("change duty_cycle error\n");
        return -1;
    }
    if (g_out.enable_fd >= 0)
        attr_write(g_out.enable_fd, "1");
    return 0;
}

int pwm_init_locked(int channel, int frequency, int per_mille) {
    if (!g_out.ready) {
        LOGD("FAN_PWM_Init \n");
        return -1;
    }
    const long long period = pwm_period_ns(frequency);
    if (period < 0 || per_mille < 0 || per_mille > 1000) {
        LOGE("fan output %d Hz, %d per mille refused\n", frequency, per_mille);
        return -1;
    }
    // Set up again: the descriptors of the last set-up go first.
    close_all_locked();
    g_out.export_fd = bio_open(chip_path("export").c_str(), O_WRONLY);
    if (g_out.export_fd < 0) {
        LOGE("open export error\n");
        return -1;
    }
    if (bio_access(channel_path(channel, nullptr).c_str(), F_OK) != 0) {
        if (!attr_write(g_out.export_fd, std::to_string(channel))) {
            LOGE("creat pwm%d error\n", channel);
            return -1;
        }
        LOGD("export pwm%d ok\n", channel);
    }
    g_out.period_fd = bio_open(channel_path(channel, "period").c_str(), O_RDWR);
    g_out.duty_fd = bio_open(channel_path(channel, "duty_cycle").c_str(), O_RDWR);
    g_out.enable_fd = bio_open(channel_path(channel, "enable").c_str(), O_RDWR);
    g_out.polarity_fd = bio_open(channel_path(channel, "polarity").c_str(), O_RDWR);
    if (g_out.period_fd < 0 || g_out.duty_fd < 0 || g_out.enable_fd < 0 || g_out.polarity_fd < 0) {
        LOGE("open error\n");
        return -1;
    }
    if (!attr_write(g_out.period_fd, std::to_string(period))) {
        LOGE("change period error\n");
        return -1;
    }
    LOGD("change period ok\n");
    const long long duty = static_cast<long long>(per_mille * 0.001 * period);
    if (!attr_write(g_out.duty_fd, std::to_string(duty))) {
        LOGE("change duty_cycle error\n");
        return -1;
    }
    LOGD("change duty_cycle ok\n");
    // The polarity only changes while the output is off.
    if (!attr_write(g_out.enable_fd, "0")) {
        LOGE("enable pwm%d error\n", channel);
        return -1;
    }
    LOGD("disable pwm%d ok\n", channel);
    if (!attr_write(g_out.polarity_fd, "inversed")) {
        LOGE("change polarity error\n");
        return -1;
    }
    LOGD("change polarity ok\n");
    if (!attr_write(g_out.enable_fd, "1")) {
        LOGE("enable pwm%d error\n", channel);
        return -1;
    }
    LOGD("enable pwm0%d ok\n", channel);
    return 0;
}

int release_locked(int channel, int frequency) {
    set_duty_locked(channel, 0, frequency);
    close_all_locked();
    // The output now stands at duty 0: nothing is remembered as applied.
    g_current_duty = 0;
    g_out.last_frequency = 0;
    int fd = bio_open(chip_path("unexport").c_str(), O_WRONLY);
    if (fd < 0) {
        LOGE("open export error\n");
        return -1;
    }
    const bool ok = attr_write(fd, std::to_string(channel));
    bio_close(fd);
    if (!ok) {
        LOGE("unexport pwm%d error\n", channel);
        return -1;
    }
    LOGD("unexport pwm%d ok\n", channel);
    return 0;
}

int fan_init_locked(int channel) {
    LOGD(" fan_init \n");
    g_out.channel = channel;
    g_out.ready = true;
    g_out.claimed = true;
    return pwm_init_locked(channel, kFanFrequency, 0);
}

int fan_close_locked() {
    g_out.ready = false;
    LOGD(" fan_close \n");
    return release_locked(g_out.channel, kFanFrequency);
}

void fan_pwm_set_locked(int per_mille, int frequency) {
    if (!g_out.ready)
        return;
    if (per_mille == g_current_duty.load() && frequency == g_out.last_frequency)
        return;
    // Only a duty that reached the output is remembered, so a failed write
    // is tried again and the duty reported is the one applied.
    if (set_duty_locked(g_out.channel, per_mille, frequency) == 0) {
        g_current_duty = per_mille;
        g_out.last_frequency = frequency;
    }
}

int off_on_locked(int channel, int on, const char *not_ready) {
    if (!g_out.ready) {
        LOGD("%s", not_ready);
        return -1;
    }
    if (g_out.enable_fd < 0)
        return 0;
    if (!attr_write(g_out.enable_fd, on == 1 ? "1" : "0")) {
        LOGE("enable pwm%d error\n", channel);
        return -1;
    }
    return 0;
}

// ---- temperature ----

std::mutex g_thermal_mu;
int g_zone_fd[2] = {-1, -1};
std::atomic<float> cpu_temp{0.0f};
bool g_temp_read_failed = false; // under g_thermal_mu: log a failing node once

const char *kZonePath[2] = {"/sys/devices/virtual/thermal/thermal_zone0/temp",
                            "/sys/devices/virtual/thermal/thermal_zone1/temp"};

// One zone's reading: at most 10 characters, a decimal number ending
// there or at white space. Empty, non-numeric or longer texts fail.
bool read_zone(int fd, double *out) {
    if (bio_lseek(fd, 0, SEEK_SET) != 0)
        return false;
    char buf[11];
    ssize_t n = bio_read(fd, buf, 10);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    if (n == 10 && !memchr(buf, '\n', size_t(n)))
        return false; // more than the attribute can hold: not a reading
    errno = 0;
    char *end = nullptr;
    double v = strtod(buf, &end);
    if (end == buf || errno == ERANGE || !std::isfinite(v))
        return false;
    while (*end == '\n' || *end == ' ' || *end == '\t' || *end == '\r')
        ++end;
    if (*end != '\0')
        return false;
    *out = v;
    return true;
}

// ---- control ----

struct FanPidState {
    float setpoint = 55;
    float temperature = 25;
    float output = 0;
    float limit = 0;
    float scale = 27087;
    float kp = 0.1f;
    float min_output = 7000;
    int64_t last_time_ms = 0;
};

struct FanControl {
    // Parameters.
    int stop_c_flag = 1;
    float cputemp_max = 50.0f;
    float cputemp_min = 55.0f;
    int target = 50;
    int idle_duty = 300;
    int fan_mode = 1;
    // Controller state.
    int alarm = 0;
    float prev_e = 0;
    int last_out = 0;
    int ring[3] = {0, 0, 0};
    int ring_idx = 0;
    int warmup = 0;
    bool kick_done = false;
    bool stopped = true;
    bool running = false;
    bool active = false;
    float last_applied = 0.0f;
    bool manual = false;
    bool pid_created = false;
    FanPidState pid;
    // Raised by every parameter change and manual duty: a step that slept
    // meanwhile sees it and ends.
    uint64_t generation = 0;
};
std::mutex g_ctl_mu;
FanControl g_ctl;

int pd_step_locked(int t) {
    const float e = float(g_ctl.target - t);
    int out = static_cast<int>(std::trunc(-50.0f * e - 10.0f * (e - g_ctl.prev_e)));
    g_ctl.prev_e = e;
    if (out >= 1000)
        out = 1000;
    if (g_ctl.last_out != 0 && out >= g_ctl.last_out - 49 && out <= g_ctl.last_out + 49)
        return g_ctl.last_out;
    g_ctl.last_out = out;
    return out;
}

bool stable3_locked(int out) {
    if (out < 0)
        return false;
    g_ctl.ring[g_ctl.ring_idx] = out;
    g_ctl.ring_idx = (g_ctl.ring_idx + 1) % 3;
    return g_ctl.ring[0] == g_ctl.ring[1] && g_ctl.ring[1] == g_ctl.ring[2];
}

// Full speed for two seconds, then half, once until the parameters change.
// False when the step must end: the parameters changed or a manual duty
// was set while it slept.
bool kick_start(std::unique_lock<std::mutex> &lk) {
    if (g_ctl.kick_done)
        return true;
    g_ctl.kick_done = true;
    const uint64_t gen = g_ctl.generation;
    fan_pwm_set(1000, kFanFrequency);
    lk.unlock();
    board_sleep_ms(2000);
    lk.lock();
    if (g_ctl.generation != gen)
        return false;
    fan_pwm_set(500, kFanFrequency);
    return true;
}

// The first three PD outputs after a parameter change only count.
bool warmed_up_locked() {
    if (g_ctl.warmup < 3) {
        ++g_ctl.warmup;
        return false;
    }
    return true;
}

void threshold_step(std::unique_lock<std::mutex> &lk, float t) {
    if (g_ctl.stop_c_flag == 0) {
        if (t < g_ctl.cputemp_min) {
            if (!g_ctl.stopped && g_ctl.running) {
                fan_output_off();
                g_ctl.active = false;
                g_ctl.running = false;
                g_ctl.stopped = true;
                return;
            }
        } else if (t >= g_ctl.cputemp_max) {
            if (g_ctl.stopped && !g_ctl.running) {
                fan_output_on();
                g_ctl.stopped = false;
                g_ctl.active = true;
                g_ctl.running = true;
            }
        }
        if (!g_ctl.active)
            return;
        const int out = pd_step_locked(int(t));
        if (!warmed_up_locked())
            return;
        if (!kick_start(lk))
            return;
        if (stable3_locked(out))
            fan_pwm_set(out, kFanFrequency);
        return;
    }
    const int out = pd_step_locked(int(t));
    if (!warmed_up_locked())
        return;
    if (!kick_start(lk))
        return;
    if (g_ctl.last_applied == 0.0f || t < g_ctl.cputemp_min) {
        fan_pwm_set(g_ctl.idle_duty, kFanFrequency);
        g_ctl.last_applied = t;
    } else if (t < g_ctl.cputemp_max) {
        // Between the thresholds the fan keeps what it has.
    } else {
        if (stable3_locked(out))
            fan_pwm_set(out, kFanFrequency);
        g_ctl.last_applied = t;
    }
}

struct PidMode {
    float setpoint;
    int share_num;
    int share_den;
};

void pid_step(std::unique_lock<std::mutex> &lk, int type, int mode, float t) {
    if (!kick_start(lk))
        return;
    if (!g_ctl.pid_created) {
        g_ctl.pid = FanPidState{};
        g_ctl.pid.last_time_ms = board_clock_ms();
        g_ctl.pid_created = true;
    }
    static const PidMode kType2[3] = {{65, 10000, 14000}, {60, 7000, 14000}, {55, 14000, 14000}};
    static const PidMode kType3[3] = {{65, 6000, 7500}, {60, 5000, 7500}, {55, 7500, 7500}};
    if (mode < 0 || mode > 2)
        return;
    const PidMode &m = (type == 2 ? kType2 : kType3)[mode];
    FanPidState &pid = g_ctl.pid;
    pid.setpoint = m.setpoint;
    pid.limit = 10.0f * float(Get_Duty_Cycle(m.share_num * 100 / m.share_den));
    pid.temperature = t;
    float out = pid.limit - pid.kp * (pid.setpoint - t) * pid.scale;
    if (out > pid.limit)
        out = pid.limit;
    if (out > 0) {
        if (out < pid.min_output)
            out = pid.min_output;
    } else {
        out = t > 70 ? 21000.0f : t > 60 ? 14000.0f : 7000.0f;
    }
    pid.output = out;
    pid.last_time_ms = board_clock_ms();
    fan_pwm_write_duty(static_cast<int>(std::trunc(out)));
}

// ---- load ----

struct CpuStatSample {
    bool valid = false;
    float busy = 0.0f;
    long long total_delta = 0;
    unsigned long long c[9] = {};
};
std::mutex g_cpu_mu;
CpuStatSample g_cpu_kept;

CpuStatSample cpu_stat_read() {
    CpuStatSample s;
    int fd = bio_open(fs_path("/proc/stat").c_str(), O_RDONLY);
    if (fd < 0) {
        printf("open system cpu stat failed, ignore\n");
        fflush(stdout);
        return s;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = bio_read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, size_t(n));
        if (text.size() > (1u << 20))
            break; // far more than the file ever holds
    }
    bio_close(fd);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        if (text.compare(pos, 4, "cpu ") == 0) {
            std::string line = text.substr(pos + 4, std::min<size_t>(eol - pos - 4, 1024));
            int n = sscanf(line.c_str(), "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &s.c[0], &s.c[1], &s.c[2],
                           &s.c[3], &s.c[4], &s.c[5], &s.c[6], &s.c[7], &s.c[8]);
            s.valid = n == 9;
            if (!s.valid)
                s = CpuStatSample{};
            break;
        }
        pos = eol + 1;
    }
    return s;
}

unsigned long long stat_total(const CpuStatSample &s) {
    unsigned long long t = 0;
    for (unsigned long long v : s.c)
        t += v;
    return t;
}

} // namespace

// ---- fan output ----

int fan_init(int channel) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    return fan_init_locked(channel);
}

int fan_init_wrap(int channel) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    if (g_out.ready)
        return 0;
    return fan_init_locked(channel);
}

int PWM_Init(int channel, int frequency, int per_mille) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    return pwm_init_locked(channel, frequency, per_mille);
}

int fan_close() {
    std::lock_guard<std::mutex> lk(g_out_mu);
    return fan_close_locked();
}

int fan_close_wrap() {
    std::lock_guard<std::mutex> lk(g_out_mu);
    if (!g_out.ready)
        return 0;
    return fan_close_locked();
}

int fan_restart() {
    // Closed and set up again under one hold of the lock: no write of the
    // monitor lands between the two. A stopped fan is only set up.
    std::lock_guard<std::mutex> lk(g_out_mu);
    if (g_out.ready)
        fan_close_locked();
    return fan_init_locked(g_out.channel);
}

void fan_pwm_set(int per_mille, int frequency) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    fan_pwm_set_locked(per_mille, frequency);
}

int fan_pwm_set_duty(int channel, int per_mille, int frequency) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    return set_duty_locked(channel, per_mille, frequency);
}

int fan_pwm_write_duty(int duty_ns) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    return write_duty_locked(duty_ns);
}

int PWM_Off_On(int channel, int on) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    return off_on_locked(channel, on, "PWM_Off_On \n");
}

int PWM_Off_On2(int channel, int on) {
    std::lock_guard<std::mutex> lk(g_out_mu);
    int rc = off_on_locked(channel, on, "PWM_Off_On2 \n");
    if (rc == 0)
        fan_user_off = on != 1;
    return rc;
}

int fan_output_on() {
    std::lock_guard<std::mutex> lk(g_out_mu);
    if (!g_out.ready)
        return -1;
    return off_on_locked(g_out.channel, 1, "PWM_Off_On \n");
}

int fan_output_off() {
    std::lock_guard<std::mutex> lk(g_out_mu);
    if (!g_out.ready)
        return -1;
    return off_on_locked(g_out.channel, 0, "PWM_Off_On \n");
}

// ---- temperature and load ----

void thermal_zone_open() {
    std::lock_guard<std::mutex> lk(g_thermal_mu);
    for (int i = 0; i < 2; ++i)
        if (g_zone_fd[i] < 0)
            g_zone_fd[i] = bio_open(fs_path(kZonePath[i]).c_str(), O_RDONLY);
}

void thermal_zone_close() {
    std::lock_guard<std::mutex> lk(g_thermal_mu);
    for (int &fd : g_zone_fd)
        close_fd(fd);
}

void cpu_temp_read() {
    std::lock_guard<std::mutex> lk(g_thermal_mu);
    if (g_zone_fd[0] < 0 || g_zone_fd[1] < 0)
        return;
    double a = 0, b = 0;
    if (!read_zone(g_zone_fd[0], &a) || !read_zone(g_zone_fd[1], &b)) {
        // The last good temperature stands.
        if (!g_temp_read_failed)
            LOGE("thermal zone reading unusable, keeping %f\n", double(cpu_temp.load()));
        g_temp_read_failed = true;
        return;
    }
    g_temp_read_failed = false;
    cpu_temp = float((a + b) / 2.0);
}

float get_cpu_temp() { return cpu_temp; }

void CPUTempMoniter(ProductConfig *cfg) {
    if (fan_user_off || !cfg)
        return;
    cpu_temp_read();
    const float t = cpu_temp;
    std::unique_lock<std::mutex> lk(g_ctl_mu);
    if ((g_ctl.alarm == 0 && t >= 80) || (g_ctl.alarm == 1 && t >= 85)) {
        log_debug("CPUUtils.cpp", __FUNCTION__, __LINE__, "cputemp=%f \n", double(t));
        ++g_ctl.alarm;
    }
    if (g_ctl.manual)
        return;
    switch (cfg->fan_control_type) {
    case 1: threshold_step(lk, t); break;
    case 2: pid_step(lk, 2, g_ctl.fan_mode, t); break;
    case 3: pid_step(lk, 3, g_ctl.fan_mode, t); break;
    default: break;
    }
}

void cpu_usage_update() {
    CpuStatSample now = cpu_stat_read();
    std::lock_guard<std::mutex> lk(g_cpu_mu);
    const unsigned long long kept_total = stat_total(g_cpu_kept);
    now.busy = 0.0f;
    now.total_delta = 0;
    if (kept_total > 0) {
        now.total_delta = static_cast<long long>(stat_total(now) - kept_total);
        if (now.total_delta >= 1) {
            // Only user and system time count as busy.
            const long long busy = static_cast<long long>(now.c[0] + now.c[2] - g_cpu_kept.c[0] - g_cpu_kept.c[2]);
            now.busy = float(double(busy) / double(now.total_delta));
        }
    }
    g_cpu_kept = now;
}

float get_cpu_usage() {
    std::lock_guard<std::mutex> lk(g_cpu_mu);
    return g_cpu_kept.busy * 100.0f;
}

// ---- parameters ----

int fan_set_param(int stop_c_flag, float cputemp_max, float cputemp_min) {
    if (!std::isfinite(cputemp_max) || !std::isfinite(cputemp_min)) {
        LOGE("fan thresholds %f / %f refused\n", double(cputemp_max), double(cputemp_min));
        return -1;
    }
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    g_ctl.stop_c_flag = stop_c_flag;
    g_ctl.cputemp_max = cputemp_max;
    g_ctl.cputemp_min = cputemp_min;
    g_ctl.stopped = true;
    g_ctl.warmup = 0;
    g_ctl.kick_done = false;
    g_ctl.last_applied = 0.0f;
    g_ctl.active = false;
    g_ctl.running = false;
    g_ctl.manual = false;
    ++g_ctl.generation;
    bool claimed;
    {
        std::lock_guard<std::mutex> out(g_out_mu);
        claimed = g_out.claimed;
    }
    if (claimed)
        fan_restart();
    return 0;
}

void fan_get_param(float *cputemp_max, float *cputemp_min, int *stop_c_flag) {
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    if (cputemp_max)
        *cputemp_max = g_ctl.cputemp_max;
    if (cputemp_min)
        *cputemp_min = g_ctl.cputemp_min;
    if (stop_c_flag)
        *stop_c_flag = g_ctl.stop_c_flag;
}

void fan_set_duty(int per_mille) {
    if (per_mille < 0 || per_mille > 1000) {
        LOGE("fan duty %d per mille refused\n", per_mille);
        return;
    }
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    g_ctl.manual = true;
    ++g_ctl.generation;
    fan_pwm_set(per_mille, kFanFrequency);
}

void fan_current_duty(int *out) {
    if (out)
        *out = g_current_duty.load();
}

int fan_get_duty() {
    int duty = 0;
    fan_current_duty(&duty);
    return duty;
}

void fan_set_mode(int mode) {
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    g_ctl.fan_mode = mode;
}

int fan_get_mode() {
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    return g_ctl.fan_mode;
}

void fan_apply_stored_mode(const ProductConfig &cfg, const Json &system_setup) {
    if (cfg.fan_control_type != 2 || !system_setup.is_object())
        return;
    auto fan = system_setup.find("fan");
    if (fan == system_setup.end() || !fan->is_object())
        return;
    auto mode = fan->find("mode");
    if (mode != fan->end() && mode->is_number_integer())
        fan_set_mode(mode->get<int>());
}

void fan_set_target_temp(float degrees) {
    if (!std::isfinite(degrees) || degrees < -1000.0f || degrees > 1000.0f) {
        LOGE("fan target %f refused\n", double(degrees));
        return;
    }
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    g_ctl.target = static_cast<int>(degrees);
}

void fan_set_idle_duty(int per_mille) {
    if (per_mille < 0 || per_mille > 1000) {
        LOGE("fan idle duty %d per mille refused\n", per_mille);
        return;
    }
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    g_ctl.idle_duty = per_mille;
}

int Get_Duty_Cycle(int percent) {
    if (percent < 0 || percent > 100) {
        LOGE("Percentage out of range! \n");
        return -1;
    }
    return static_cast<int>(percent * 0.001 * 33333);
}

// ---- tests ----

int fan_pd_step(int t) {
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    return pd_step_locked(t);
}

bool fan_duty_stable3(int out) {
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    return stable3_locked(out);
}

void fan_threshold_step(float t) {
    std::unique_lock<std::mutex> lk(g_ctl_mu);
    threshold_step(lk, t);
}

void fan_pid_step_a(int mode, float t) {
    std::unique_lock<std::mutex> lk(g_ctl_mu);
    pid_step(lk, 2, mode, t);
}

void fan_pid_step_b(int mode, float t) {
    std::unique_lock<std::mutex> lk(g_ctl_mu);
    pid_step(lk, 3, mode, t);
}

int fan_alarm_level() {
    std::lock_guard<std::mutex> lk(g_ctl_mu);
    return g_ctl.alarm;
}

void fan_reset_for_test() {
    {
        std::lock_guard<std::mutex> lk(g_ctl_mu);
        g_ctl = FanControl{};
    }
    {
        std::lock_guard<std::mutex> lk(g_out_mu);
        if (g_out.ready)
            fan_close_locked();
        close_all_locked();
        g_out = FanOutput{};
        g_current_duty = 0;
    }
    thermal_zone_close();
    {
        std::lock_guard<std::mutex> lk(g_thermal_mu);
        g_temp_read_failed = false;
    }
    cpu_temp = 0.0f;
    fan_user_off = false;
    std::lock_guard<std::mutex> lk(g_cpu_mu);
    g_cpu_kept = CpuStatSample{};
}
