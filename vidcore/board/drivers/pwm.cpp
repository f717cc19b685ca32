// PWM channels of the SoC (sysfs, chip 0): the buzzer, the RGB status lamp
// of some models and the camera LCD's backlight.
//
// A channel's attribute files stay open for its whole life, so a duty change
// (a beep, a lamp fade) is one write. The registry maps channel numbers to
// their records; start-up and the LED module add channels, everybody else
// looks them up and writes duties.
#include "board_lines.h"
#include "sysfs_attr.h"

#include "board_io.h"
#include "board_test.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"

#include <atomic>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *kPwmChip = "/sys/class/pwm/pwmchip0";
constexpr int kBuzzerChannel = 5;

std::mutex g_pwm_mu; // the registry and the records in it
std::map<int, PwmChannel> g_channels;
std::atomic<ProductConfig *> g_pwm_cfg{nullptr};

void close_if_open(int &fd) {
    if (fd > 0)
        bio_close(fd);
    fd = -1;
}

// Registers a freshly set-up channel in place of any earlier record of the
// same number, whose descriptors are closed (nothing reaches them any more).
int register_channel(const char *chip, int duty, int scale, int frequency, int channel, int enable) {
    PwmChannel rec = pwm_channel_setup(chip, duty, scale, frequency, channel, enable);
    std::lock_guard<std::mutex> lock(g_pwm_mu);
    auto it = g_channels.find(channel);
    if (it != g_channels.end()) {
        pwm_channel_release(&it->second);
        it->second = rec;
    } else {
        g_channels.emplace(channel, rec);
    }
    return rec.duty_fd;
}

} // namespace

PwmChannel pwm_channel_setup(const char *chip, int duty, int scale, int frequency, int channel, int enable) {
    PwmChannel rec;
    if (chip == nullptr)
        return rec;
    // A period needs a frequency, a duty fraction a scale.
    if (frequency <= 0 || scale <= 0 || channel < 0) {
        LOGE("pwm channel %d: bad frequency %d or scale %d\n", channel, frequency, scale);
        return rec;
    }
    const std::string chip_path = chip;
    int export_fd = bio_open(fs_path(chip_path + "/export").c_str(), O_WRONLY);
    if (export_fd < 0)
        return rec;

    rec.path = chip_path + "/pwm" + std::to_string(channel);
    if (rec.path.size() > 256)
        rec.path.resize(256);
    const std::string dir = fs_path(rec.path);
    if (bio_access(dir.c_str(), F_OK) != 0)
        attr_write(export_fd, std::to_string(channel));

    int period_fd = bio_open((dir + "/period").c_str(), O_RDWR);
    int duty_fd = bio_open((dir + "/duty_cycle").c_str(), O_RDWR);
    int enable_fd = bio_open((dir + "/enable").c_str(), O_RDWR);
    int polarity_fd = bio_open((dir + "/polarity").c_str(), O_RDWR);
    if (period_fd < 0 || duty_fd < 0 || enable_fd < 0 || polarity_fd < 0) {
        for (int *fd : {&period_fd, &duty_fd, &enable_fd, &polarity_fd, &export_fd})
            close_if_open(*fd);
        LOGE("pwm channel %s cannot be opened\n", rec.path.c_str());
        return rec; // zero descriptors, the path kept
    }

    const long long period = pwm_period_ns(frequency);
    attr_write(period_fd, std::to_string(period));
    const long long initial = duty > 0 ? period * (duty / scale) : 0;
    attr_write(duty_fd, std::to_string(initial));
    // Polarity can only change while the channel is disabled.
    attr_write(enable_fd, "0");
    attr_write(polarity_fd, "normal");
    if (enable == 1)
        attr_write(enable_fd, "1");

    rec.export_fd = export_fd;
    rec.period_fd = period_fd;
    rec.duty_fd = duty_fd;
    rec.enable_fd = enable_fd;
    rec.polarity_fd = polarity_fd;
    rec.period = period;
    rec.duty = duty;
    rec.scale = scale;
    return rec;
}

int pwm_write_duty(PwmChannel *ch, int duty) {
    if (ch == nullptr || duty < 0)
        return -1;
    // A channel whose set-up failed takes duties without effect.
    if (ch->duty_fd <= 0)
        return duty;
    if (ch->period < 0 || ch->scale <= 0)
        return -1;
    const long long ns = static_cast<long long>(static_cast<double>(duty) / ch->scale * ch->period);
    return attr_write(ch->duty_fd, std::to_string(ns)) ? duty : -1;
}

int pwm_channel_release(PwmChannel *ch) {
    if (ch == nullptr)
        return -1;
    const int duty_fd = ch->duty_fd;
    close_if_open(ch->duty_fd);
    close_if_open(ch->enable_fd);
    close_if_open(ch->period_fd);
    close_if_open(ch->polarity_fd);
    // Nothing writes the export file after set-up.
    close_if_open(ch->export_fd);
    ch->path.clear();
    ch->period = -1;
    ch->duty = -1;
    ch->scale = -1;
    return duty_fd;
}

int pwm_channel_open(const char *chip, int duty, int scale, int frequency, int channel) {
    {
        std::lock_guard<std::mutex> lock(g_pwm_mu);
        if (g_channels.count(channel))
            return -1;
    }
    PwmChannel rec = pwm_channel_setup(chip, duty, scale, frequency, channel, 1);
    std::lock_guard<std::mutex> lock(g_pwm_mu);
    // Another thread may have opened the channel meanwhile: the first one
    // keeps it.
    if (!g_channels.emplace(channel, rec).second) {
        pwm_channel_release(&rec);
        return -1;
    }
    return rec.duty_fd;
}

int pwm_set_duty(int channel, int duty) {
    std::lock_guard<std::mutex> lock(g_pwm_mu);
    auto it = g_channels.find(channel);
    if (it == g_channels.end())
        return -1;
    return pwm_write_duty(&it->second, duty);
}

int pwm_channel_close(int channel) {
    std::lock_guard<std::mutex> lock(g_pwm_mu);
    auto it = g_channels.find(channel);
    if (it == g_channels.end())
        return -1;
    return pwm_channel_release(&it->second);
}

void pwm_close_all() {
    std::lock_guard<std::mutex> lock(g_pwm_mu);
    for (auto &entry : g_channels)
        pwm_channel_release(&entry.second);
}

int board_pwm_init(ProductConfig *cfg) {
    if (cfg == nullptr)
        return -1;
    ProductConfig *expected = nullptr;
    g_pwm_cfg.compare_exchange_strong(expected, cfg);
    const ProductConfig &c = *g_pwm_cfg.load();
    const int pid = c.product_id;

    if (pid == 5)
        register_channel(kPwmChip, 0, 100, 4000, kBuzzerChannel, c.Beep_Enable != 0 ? 1 : 0);
    if (pid == 4 || pid == 8)
        register_channel(kPwmChip, 0, 100, 4000, 2, 1);
    if (c.pwm_rgb_led) {
        const int lamps[3] = {pid == 36 ? 2 : 4, pid == 36 ? 3 : 5, 6};
        for (int ch : lamps)
            register_channel(kPwmChip, 0, 255, 20000, ch, 1);
    }
    if (c.lcd_backlight) {
        int brightness = c.lcd_brightness;
        if (brightness < 0)
            brightness = 0;
        if (brightness > 100)
            brightness = 100;
        if (c.lcd_brightness_node_used) {
            // The node is never written below 10.
            if (brightness < 10)
                brightness = 10;
            const std::string node = fs_path(c.lcd_brightness_node);
            int fd = bio_open(node.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0) {
                LOGE("Failed to open LCD brightness node: %s\n", c.lcd_brightness_node.c_str());
            } else {
                attr_write(fd, std::to_string(brightness));
                bio_close(fd);
            }
        } else {
            register_channel(kPwmChip, brightness, 100, 1000, c.lcd_backlight_pwm, 1);
            pwm_set_duty(c.lcd_backlight_pwm, brightness);
        }
    }
    return 0;
}

int pwm_beep(int half_period_ms, int count, int channel) {
    {
        // A model without the channel has no buzzer there: no beep, no wait.
        std::lock_guard<std::mutex> lock(g_pwm_mu);
        if (!g_channels.count(channel))
            return 0;
    }
    for (int i = 0; i < count; ++i) {
        pwm_set_duty(channel, 50);
        board_sleep_ms(half_period_ms);
        pwm_set_duty(channel, 0);
        board_sleep_ms(half_period_ms);
    }
    return 0;
}

int buzzer_beep(int half_period_ms, int count) { return pwm_beep(half_period_ms, count, kBuzzerChannel); }

int pwm5_duty_50() {
    pwm_set_duty(kBuzzerChannel, 50);
    return 0;
}

int pwm5_duty_0() {
    pwm_set_duty(kBuzzerChannel, 0);
    return 0;
}

void pwm_registry_reset_for_test() {
    std::lock_guard<std::mutex> lock(g_pwm_mu);
    for (auto &entry : g_channels)
        pwm_channel_release(&entry.second);
    g_channels.clear();
    g_pwm_cfg.store(nullptr);
}
