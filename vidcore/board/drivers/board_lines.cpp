// The board's lines per product: audio, DC output, LCD, keys, the lamp line
// sets with their LED state tables, the joystick keyboard's tally
// connections, the USB hub test, the RTC clock output, fixed register pokes
// and the settings path builders.
//
// Everything here drives or reads lines through the GPIO table; the line
// numbers are facts of the boards and live in the tables below.
#include "board_lines.h"

#include "board_access.h"
#include "board_test.h"
#include "board_io.h"
#include "cmdrun.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>

namespace {

// The board context: written once by board_gpio_init at start-up, read by
// every thread afterwards.
std::atomic<int> g_product_id{-1};
std::atomic<ProductConfig *> g_lines_cfg{nullptr};

// The LED pair's lines; the alternative board moves them.
std::atomic<int> g_pair_a{39};
std::atomic<int> g_pair_b{37};

// The value last written to the amplifier line.
std::atomic<int> g_amp_value{0};

// Whether tally_gpio_init set the green keyboard tally lines up.
std::atomic<bool> g_tally_green_requested{false};

constexpr int kDcoutGpio = 228;
constexpr int kKeyGpios[5] = {107, 108, 110, 109, 38};
constexpr int kTallyChannels = 7;
constexpr int kTallyRedBase = 288;
constexpr int kTallyInputBase = 130;
constexpr int kTallyGreenBase = 256;

bool line_id_in(int id, std::initializer_list<int> ids) {
    for (int i : ids)
        if (i == id)
            return true;
    return false;
}

ProductConfig *cfg() { return g_lines_cfg.load(std::memory_order_acquire); }
int product() { return g_product_id.load(std::memory_order_acquire); }
bool tally_green_fitted() {
    ProductConfig *c = cfg();
    return c != nullptr && c->tally_green_leds;
}

void request_outputs(std::initializer_list<int> lines) {
    for (int l : lines)
        gpio_request(l, "out");
}

// One line set and the levels of each LED state (0..5) on its lines, in
// the order of `lines`; -1 as the first level: the set cannot show it; -1
// elsewhere: the line is left as it is.
struct LedLineSet {
    int count;
    int lines[4];
    int levels[6][4];
};

constexpr LedLineSet kQuad = {4,
                              {269, 271, 270, 272},
                              {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}, {-1}, {-1}, {1, 1, 1, 1}}};
// The three-line set with its third line fitted.
constexpr LedLineSet kRgb3 = {3,
                              {269, 270, 271},
                              {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 0}}};
// Products 21, 35 and 41 without the third line: red and green only.
constexpr LedLineSet kRgb2 = {3,
                              {269, 270, 271},
                              {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}, {-1}, {-1}, {1, 1, -1}}};
constexpr LedLineSet kBox3 = {3,
                              {227, 233, 226},
                              {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 0}}};

int led_set_apply(const LedLineSet &set, int state) {
    if (state < 0 || state > 5 || set.levels[state][0] < 0)
        return -1;
    for (int i = 0; i < set.count; ++i)
        if (set.levels[state][i] >= 0)
            gpio_set_value(set.lines[i], set.levels[state][i]);
    return 0;
}

void panel_numbers_for(int product_id, int numbers[6]) {
    for (int i = 0; i < 6; ++i)
        numbers[i] = 0;
    if (is_ptz_product(product_id)) {
        numbers[0] = 269;
        numbers[1] = 271;
        numbers[2] = 270;
        numbers[3] = 272;
    } else if (line_id_in(product_id, {1, 6, 27, 28, 29, 32})) {
        numbers[0] = 269;
        numbers[2] = 270;
    } else if (product_id == 5) {
        numbers[4] = 226;
        numbers[5] = 228;
    }
}

bool keyboard_channel(int k) { return k >= 0 && k < kTallyChannels; }

void devmem(const char *address, const char *value) { cmd_run({"devmem", address, "32", value}); }

} // namespace

// ---- board context and audio ----

void board_gpio_init(int product_id, ProductConfig *c) {
    if (c == nullptr)
        return;
    g_product_id.store(product_id, std::memory_order_release);
    g_lines_cfg.store(c, std::memory_order_release);
    if (c->audio_gpio > 0)
        gpio_request(c->audio_gpio, "out");
    if (c->audio_gpio2 > 0)
        gpio_request(c->audio_gpio2, "out");
}

int board_product_id() { return product(); }

ProductConfig *board_product_config() { return cfg(); }

void audio_gpio_set_by_board(int on) {
    ProductConfig *c = cfg();
    if (c == nullptr)
        return;
    if (c->audio_gpio2_used && c->audio_gpio2 > 0)
        gpio_set_value(c->audio_gpio2, 0);
    if (c->audio_gpio_used && c->audio_gpio > 0)
        gpio_set_value(c->audio_gpio, on ? 1 : 0);
}

void audio_amp_enable(int value) {
    const int pid = product();
    int line;
    if (line_id_in(pid, {27, 29, 35}))
        line = 233;
    else if (is_camera_product(pid))
        return; // the cameras have no amplifier line
    else
        line = 269;
    // The value is remembered even when the write fails: the next call
    // with the same value would fail the same way.
    if (g_amp_value.exchange(value) == value)
        return;
    gpio_request(line, "out");
    gpio_set_value(line, value);
}

void audio_codec_pad_set(int on) { devmem("0x050967C0", on ? "0x110E8100" : "0x110E0100"); }

// ---- DC output, LCD, keys ----

void dcout_gpio_request() { gpio_request(kDcoutGpio, "out"); }

void dcout_switch_set(int value) { gpio_set_value(kDcoutGpio, value); }

void lcd_gpio_get(int gpios[5]) {
    if (gpios == nullptr)
        return;
    // Before the board context is set the board's default lines answer.
    static const ProductSettings defaults;
    ProductConfig *c = cfg();
    const int *src = c != nullptr ? c->lcd_gpios : defaults.lcd_gpios;
    for (int i = 0; i < 5; ++i)
        gpios[i] = src[i];
}

void lcd_gpio_request() {
    int lines[5];
    lcd_gpio_get(lines);
    for (int l : lines)
        gpio_request(l, "out");
}

void input_gpio_numbers(int numbers[2]) {
    if (numbers == nullptr)
        return;
    const bool low = line_id_in(product(), {1, 27, 28, 29, 32});
    numbers[0] = low ? 39 : 229;
    numbers[1] = low ? 40 : 230;
}

void input_gpio_request() {
    int numbers[2];
    input_gpio_numbers(numbers);
    gpio_request(numbers[0], "in");
    gpio_request(numbers[1], "in");
}

void input_gpio_request_keys() {
    for (int l : kKeyGpios)
        gpio_request(l, "in");
}

void input_gpio_table_init(int table[7]) {
    if (table == nullptr)
        return;
    for (int i = 0; i < 5; ++i)
        table[2 + i] = kKeyGpios[i];
}

int gpio107_read() {
    int v = 0;
    return gpio_get_value(107, &v) == 0 ? v : 0;
}

int gpio38_read() {
    int v = 0;
    return gpio_get_value(38, &v) == 0 ? v : -1;
}

// ---- LED line sets ----

void tally_led_gpio_init(int product_id) {
    if (is_ptz_product(product_id) && !line_id_in(product_id, {21, 35, 41})) {
        ProductConfig *c = cfg();
        if (c != nullptr && c->led_pair_alt) {
            g_pair_a.store(228);
            g_pair_b.store(233);
        }
        request_outputs({g_pair_a.load(), g_pair_b.load()});
        return;
    }
    if (is_box_product(product_id)) {
        // A PWM-driven lamp is the LED module's own; its lines stay free.
        GlobalParams gp{};
        global_params_get(&gp);
        if (!gp.tally_rgb_pwm) {
            request_outputs({226, 227, 233});
            return;
        }
    }
    if (is_pov_camera_product(product_id) && !line_id_in(product_id, {1, 27, 28, 29, 32})) {
        request_outputs({269, 271, 270, 272});
        return;
    }
    if (line_id_in(product_id, {1, 21, 27, 28, 29, 32, 35, 41}))
        request_outputs({269, 270, 271});
}

int tally_led_gpio_set_state(int state) {
    const int pid = product();
    if (line_id_in(pid, {0, 16, 20, 22, 23}))
        return led_pair_set_state(state);
    if (line_id_in(pid, {3, 12, 17, 18}))
        return led_quad_set_state(state);
    if (line_id_in(pid, {1, 21, 27, 28, 29, 32, 35, 41}))
        return led_rgb3_set_state(state);
    if (is_box_product(pid))
        return led_box3_set_state(state);
    return -1;
}

int led_pair_set_state(int state) {
    static const int levels[6][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, -1}, {-1, -1}, {1, 1}};
    if (state < 0 || state > 5 || levels[state][0] < 0)
        return -1;
    gpio_set_value(g_pair_a.load(), levels[state][0]);
    gpio_set_value(g_pair_b.load(), levels[state][1]);
    return 0;
}

int led_quad_set_state(int state) { return led_set_apply(kQuad, state); }

int led_rgb3_set_state(int state) {
    ProductConfig *c = cfg();
    const bool third = c != nullptr && c->led_third_line;
    if (line_id_in(product(), {21, 35, 41}) && !third)
        return led_set_apply(kRgb2, state);
    return led_set_apply(kRgb3, state);
}

int led_box3_set_state(int state) { return led_set_apply(kBox3, state); }

void panel_led_gpio_numbers(int numbers[6]) {
    if (numbers != nullptr)
        panel_numbers_for(product(), numbers);
}

void panel_led_gpio_numbers(int product_id, int numbers[6]) {
    if (numbers != nullptr)
        panel_numbers_for(product_id, numbers);
}

void panel_led_gpio_request(int product_id) {
    int numbers[6];
    panel_numbers_for(product_id, numbers);
    for (int l : numbers) {
        if (l <= 0)
            continue;
        gpio_request(l, "out");
        // The rugged edition starts with both panel lines high.
        if (product_id == 5)
            gpio_set_value(l, 1);
    }
}

int backplate_led_present(int product_id) {
    ProductConfig *c = cfg();
    if (c == nullptr || product_id != c->product_id)
        return 0;
    return c->backplate_led_fitted;
}

void backplate_led_gpio_numbers(int numbers[2], int product_id) {
    if (numbers == nullptr)
        return;
    if (product_id == 27) {
        numbers[0] = 360;
        numbers[1] = 363;
    } else if (backplate_led_present(product_id)) {
        numbers[0] = 363;
        numbers[1] = 360;
    } else {
        numbers[0] = 0;
        numbers[1] = 0;
    }
}

void backplate_led_gpio_request(int product_id) {
    int numbers[2];
    backplate_led_gpio_numbers(numbers, product_id);
    for (int l : numbers)
        if (l > 0)
            gpio_request(l, "out");
}

// ---- the joystick keyboard's seven tally connections ----

void tally_gpio_init() {
    const bool green = tally_green_fitted();
    for (int k = 0; k < kTallyChannels; ++k) {
        gpio_request(kTallyRedBase + k, "out");
        gpio_request(kTallyInputBase + k, "in");
        if (green)
            gpio_request(kTallyGreenBase + k, "out");
    }
    g_tally_green_requested.store(green);
}

void tally_led_release_all() {
    const bool green = g_tally_green_requested.exchange(false);
    for (int k = 0; k < kTallyChannels; ++k) {
        gpio_release(kTallyRedBase + k);
        gpio_release(kTallyInputBase + k);
        if (green)
            gpio_release(kTallyGreenBase + k);
    }
}

// Outside 0..6 a connection number would land on another function's line
// (-1 is line 287), so it does nothing.
void tally_led_set(int k, int on) {
    if (!keyboard_channel(k))
        return;
    // The lamp is lit at level 0.
    gpio_set_value(kTallyRedBase + k, on == 1 ? 0 : 1);
}

void tally_led_set_state(int k, int mode, int level) {
    if (!keyboard_channel(k))
        return;
    const bool green = tally_green_fitted();
    if (mode != 0) {
        if (green)
            gpio_set_value(kTallyGreenBase + k, 0);
        gpio_set_value(kTallyRedBase + k, level == 0 ? 0 : 1);
    } else {
        gpio_set_value(kTallyRedBase + k, 0);
        if (green)
            gpio_set_value(kTallyGreenBase + k, level);
    }
}

int tally_input_get(int k) {
    if (!keyboard_channel(k))
        return -1;
    int v = 0;
    if (gpio_get_value(kTallyInputBase + k, &v) != 0)
        return -1;
    return v == 0 ? 1 : 0; // the input is active low
}

// ---- USB, RTC clock output, register pokes ----

bool usb_hub_device_class() {
    std::string dev;
    for (const char *d : {"/sys/bus/usb/devices/1-1", "/sys/bus/usb/devices/4-1"}) {
        if (bio_access(fs_path(d).c_str(), F_OK) == 0) {
            dev = d;
            break;
        }
    }
    if (dev.empty())
        return false;
    int fd = bio_open(fs_path(dev + "/bDeviceClass").c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    char text[3] = {};
    ssize_t n = bio_read(fd, text, 2);
    bio_close(fd);
    return n == 2 && text[0] == '0' && text[1] == '9'; // 09: a hub
}

int rtc_clkout_prepare(int on) {
    int fd = bio_open(fs_path("/dev/hym8563").c_str(), O_RDWR);
    if (fd < 0) {
        LOGE("Failed to open device: %s\n", strerror(errno));
        return -1;
    }
    const unsigned long request = on == 1 ? 0x7001 : 0x7002;
    int rc = bio_ioctl(fd, request, 0UL);
    if (rc < 0)
        LOGE("%s: %s\n", on == 1 ? "Failed to prepare clock" : "Failed to unprepare clock", strerror(errno));
    bio_close(fd);
    return rc < 0 ? -1 : 0;
}

void devmem_set_30090b8_b1() { devmem("0x030090B8", "0x00b1"); }

void devmem_set_30090b8_b0() { devmem("0x030090B8", "0x00b0"); }

void pad_mux_poke_a() { devmem("0x030090B0", "0x14AF"); }

// ---- settings paths ----
//
// Each builder answers in a buffer of its own; one per thread, so threads
// that build paths at the same time do not overwrite each other's answer.

namespace {

constexpr size_t kPathSize = 256;

const char *build_path(char *buf, const char *prefix, const char *name) {
    if (name != nullptr)
        snprintf(buf, kPathSize, "%s%s", prefix, name);
    return buf;
}

} // namespace

const char *appsconfig_path(const char *name) {
    thread_local char buf[kPathSize];
    return build_path(buf, "/mnt/appsconfig/", name);
}

const char *appsconfig_abs_path(const char *name) {
    thread_local char buf[kPathSize];
    return build_path(buf, "//mnt/appsconfig/", name);
}

const char *root_path(const char *name) {
    thread_local char buf[kPathSize];
    return build_path(buf, "/", name);
}

void board_lines_reset_for_test() {
    g_product_id.store(-1);
    g_lines_cfg.store(nullptr);
    g_pair_a.store(39);
    g_pair_b.store(37);
    g_amp_value.store(0);
    g_tally_green_requested.store(false);
}
