// The status and tally lamp.
//
// Twice a second the housekeeping thread asks what the lamp should show:
// the tally settings pick a mode, the product class and the device state
// in GlobalParams pick the colour or the light effect. Start-up, standby
// and key activity override the lamp of the POV zoom cameras until the
// next refresh. The lines behind a colour are board_lines.h's; the RGB lamp
// of some boxes sits on three channels of the PWM registry.
//
// The refresh, the key readers and the API workers all reach the lamp; no
// lock spans them, the last writer wins until the next refresh, so the
// state they share is atomic.
#include "board_leds.h"
#include "board_lines.h"
#include "led_state.h"

#include "board_io.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"

#include <atomic>
#include <cmath>
#include <initializer_list>

namespace lamps {
std::atomic<int> led_product{-1};
std::atomic<bool> hold{false};
namespace {
std::atomic<ProductConfig *> g_board{nullptr};
}
ProductConfig &board() {
    ProductConfig *cfg = g_board.load();
    return cfg ? *cfg : product_config();
}
} // namespace lamps

namespace {

std::atomic<int> current_state{0};
std::atomic<bool> tally_ready{false};
std::atomic<int> last_fixed_state{-1};
std::atomic<int> last_mode{-1};
std::atomic<int> bt_blink{-1};

// RGB lamp duties of each LED state (red, green, blue); anything else is dark.
struct Rgb {
    int r, g, b;
};
Rgb rgb_of(int state) {
    switch (state) {
    case 1: return {255, 0, 0};
    case 2: return {0, 255, 0};
    case 3: return {0, 0, 255};
    case 4: return {190, 255, 255};
    case 5: return {190, 255, 0};
    default: return {0, 0, 0};
    }
}

struct RgbChannels {
    int r, g, b;
};
RgbChannels rgb_channels(int product_id) {
    if (product_id == 36)
        return {3, 6, 2};
    return {5, 6, 4};
}

bool in_list(int id, std::initializer_list<int> ids) {
    for (int v : ids)
        if (v == id)
            return true;
    return false;
}

// Product classes of the lamp.
bool class_t(int id) { return in_list(id, {0, 3, 12, 16, 17, 18, 20, 22, 23}); }
bool class_z(int id) { return in_list(id, {1, 21, 27, 28, 29, 32, 35, 41}); }
bool class_b(int id) { return is_box_product(id) && !in_list(id, {19, 33, 36, 39}); }
bool class_n(int id) { return in_list(id, {0, 1, 3, 12, 16, 17, 18, 20, 21, 22, 23, 27, 28, 29, 32, 35, 41}); }

int ndi_tally_colour() {
    int (*fn)() = board_led_hooks().ndi_get_tally_state;
    switch (fn ? fn() : 0) {
    case 1: return 2;
    case 2:
    case 3: return 1;
    default: return 0;
    }
}

int player_status() {
    int (*fn)(int) = board_led_hooks().MediaPlayer_GetStatus;
    return fn ? fn(0) : 0;
}

int led_record_status(int storage, int input_signal) {
    int (*fn)(int, int) = board_led_hooks().Get_Record_status_info;
    return fn ? fn(storage, input_signal) : 0;
}

// The mount state of the storage chosen for recording; a choice outside
// the four entries counts as no storage.
int current_mount_state(const GlobalParams &gp) {
    if (gp.current_storage < 0 || gp.current_storage > 3)
        return 0;
    return gp.storage[gp.current_storage].status;
}

// a while the board clock's whole seconds are odd, b while they are even.
int blink(int a, int b) { return (board_clock_sec() & 1) ? a : b; }

// Through the lamp: the RGB channels where the product has them, else the
// tally lines.
void through_lamp(const GlobalParams &gp, int state) {
    if (gp.tally_rgb_pwm)
        RgbLED_set_color(state, gp.product_id);
    else
        StatusLED_set_color(state);
}

void fixed_mode(const GlobalParams &gp, int color_id, bool forced) {
    if (!forced && color_id == last_fixed_state.load())
        return;
    last_fixed_state = color_id;
    if (is_box_product(gp.product_id) && gp.tally_rgb_pwm)
        RgbLED_set_color(color_id, gp.product_id);
    else
        tally_led_gpio_set_state(color_id); // products without a line set are left alone
    if (tally_ready)
        current_state = color_id;
}

void automatic_mode(const GlobalParams &gp) {
    const int id = gp.product_id;
    const bool pushing = gp.rtmp_push_on == 1 || gp.push_on == 1;
    if (class_t(id)) {
        StatusLED_set_color(gp.ndi_on == 1 ? ndi_tally_colour() : 0);
    } else if (class_z(id)) {
        StatusLED_set_color(gp.ndi_on == 1 ? ndi_tally_colour() : pushing ? 1 : 0);
    } else if (id == 4) {
        int state = 1;
        if (current_mount_state(gp) == 1)
            state = gp.rec_any == 1 ? blink(3, 4) : 2;
        through_lamp(gp, state);
    } else if (class_b(id)) {
        if (gp.work_mode == 0) {
            if (gp.ndi_on == 1)
                through_lamp(gp, ndi_tally_colour());
            else if (pushing || gp.rec_any == 1) {
                if (gp.tally_rgb_pwm)
                    RgbLED_breathe_blue(1, id);
                else
                    StatusLED_set_color(3);
            } else
                through_lamp(gp, 4);
        } else if (gp.work_mode == 1) {
            through_lamp(gp, player_status() != 0 ? 3 : 4);
        }
    } else {
        through_lamp(gp, gp.ndi_on == 1 ? ndi_tally_colour() : pushing ? 1 : 2);
    }
}

void ndi_tally_mode(const GlobalParams &gp) {
    if (class_n(gp.product_id))
        StatusLED_set_color(gp.ndi_on == 1 ? ndi_tally_colour() : 0);
    else
        through_lamp(gp, gp.work_mode == 0 && gp.ndi_on == 1 ? ndi_tally_colour() : 0);
}

// The colour of the device-status mode; -1 leaves the lamp as it is.
int device_status_state(const GlobalParams &gp) {
    const int s = current_mount_state(gp);
    if (gp.work_mode == 0) {
        const int r = led_record_status(gp.current_storage, gp.input_signal);
        if (r == 1)
            return 3;
        if (r == 2)
            return blink(3, 0);
        if (r != 0)
            return -1;
        if (gp.input_signal == 1) {
            if (s == 1) return 2;
            if (s == 2) return blink(2, 0);
            if (s >= 3 && s <= 5) return 1;
            if (s == 0) return 4;
        } else if (gp.input_signal == 0) {
            if (s == 1) return 5;
            if (s == 2) return blink(5, 0);
            if (s >= 3 && s <= 5) return 1;
            if (s == 0) return blink(5, 4);
        }
        return -1;
    }
    if (gp.work_mode == 1) {
        if (s >= 3 && s <= 5)
            return 1;
        if (s == 0)
            return 4;
        const int p = player_status();
        if (in_list(p, {0, 3, 4, 5, 6, 8, 11}))
            return 5;
        if (p == 1) return 3;
        if (p == 2) return 2;
        if (p == 7) return blink(3, 0);
    }
    return -1;
}

} // namespace

BoardLedHooks &board_led_hooks() {
    static BoardLedHooks peers;
    return peers;
}

void TallyLED_init(int product_id) {
    log_debug("led.cpp", __FUNCTION__, __LINE__, "tally led init!\n");
    lamps::led_product = product_id;
    tally_led_gpio_init(product_id);
    tally_ready = true;
}

void StatusLED_refresh() {
    GlobalParams gp{};
    if (global_params_get(&gp) != 0)
        return;
    if (gp.tally_switch == 0) {
        fixed_mode(gp, 0, true);
        return;
    }
    if (gp.mpp_running != 1) {
        StatusLED_set_color(class_z(gp.product_id) ? 5 : 0);
        last_mode = 5;
        return;
    }
    if (in_list(gp.product_id, {1, 27, 29}) && gp.bt_discoverable == 1) {
        StatusLED_set_color(blink(3, 0));
        bt_blink = 1;
        return;
    }
    switch (gp.tally_mode_id) {
    case 0: automatic_mode(gp); break;
    case 2: ndi_tally_mode(gp); break;
    case 3:
        if (is_box_product(gp.product_id))
            RgbLED_rainbow_cycle(gp.product_id);
        break;
    case 4: {
        int state = device_status_state(gp);
        if (state >= 0)
            RgbLED_set_color(state, gp.product_id);
        break;
    }
    default: fixed_mode(gp, gp.tally_color_id, bt_blink.load() == 1 || last_mode.load() != 1); break;
    }
    last_mode = gp.tally_mode_id;
    bt_blink = 0;
}

void StatusLED_set_color(int state) {
    if (tally_ready && state != current_state.load())
        StatusLED_apply_color(state);
}

int StatusLED_apply_color(int state) {
    int rc = tally_led_gpio_set_state(state);
    if (rc == 0)
        current_state = state;
    return rc;
}

int PanelLED_get_mode() { return current_state; }

void PanelLED_set_board(ProductConfig *cfg) {
    if (cfg)
        lamps::g_board = cfg;
}

void PanelLED_boot_mode() {
    if (class_z(lamps::led_product) && tally_ready && current_state.load() != 5)
        StatusLED_apply_color(5);
}

void PanelLED_hold_mode(int on) {
    if (!class_z(lamps::led_product) || !tally_ready)
        return;
    if (on) {
        if (current_state.load() != 5)
            StatusLED_apply_color(5);
        lamps::hold = true;
    } else {
        lamps::hold = false;
    }
}

void PanelLED_update_from_status(int activity) {
    if (!class_z(lamps::led_product) || !tally_ready || lamps::hold)
        return;
    GlobalParams gp{};
    if (global_params_get(&gp) != 0)
        return;
    const int cur = current_state;
    if (gp.tally_mode_id != 1) {
        if (activity == 1)
            StatusLED_apply_color(cur == 0 ? 2 : 0);
        return;
    }
    if (activity == 0) {
        if (gp.tally_color_id != cur)
            StatusLED_apply_color(gp.tally_color_id);
    } else if (activity == 1) {
        const int want = gp.tally_color_id == 0 ? 2 : 0;
        if (cur != want)
            StatusLED_apply_color(want);
    }
}

void RgbLED_set_color(int state, int product_id) {
    const Rgb v = rgb_of(state);
    const RgbChannels ch = rgb_channels(product_id);
    pwm_set_duty(ch.r, v.r);
    pwm_set_duty(ch.g, v.g);
    pwm_set_duty(ch.b, v.b);
}

void RgbLED_breathe(int channel, int cycles, int step) {
    // A step of 0 or less would never reach the end of the ramp.
    if (step < 1) {
        LOGE("breathing step %d refused\n", step);
        return;
    }
    for (int c = 0; c < cycles; ++c) {
        // The ramp starts below zero on purpose: the PWM channel refuses
        // those values, so the lamp rests a moment before each breath.
        for (int v = -20; v <= 255; v += step) {
            pwm_set_duty(channel, v);
            board_sleep_ms(5);
        }
        for (int v = 235; v >= 0; v -= step) {
            pwm_set_duty(channel, v);
            board_sleep_ms(5);
        }
    }
}

void RgbLED_breathe_blue(int cycles, int product_id) {
    const RgbChannels ch = rgb_channels(product_id);
    pwm_set_duty(ch.r, 0);
    pwm_set_duty(ch.g, 0);
    RgbLED_breathe(ch.b, cycles, 1);
}

void RgbLED_rainbow(int n, int product_id) {
    if (n < 1)
        n = 100;
    if (n > 10000)
        n = 10000;
    const RgbChannels ch = rgb_channels(product_id);
    const double two_pi = 2.0 * 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        // One colour alone stands at angle 0 (there is no span to divide).
        const double a = n > 1 ? double(i) / double(n - 1) * two_pi : 0.0;
        pwm_set_duty(ch.r, int(std::trunc(std::sin(a) * 127)) + 128);
        pwm_set_duty(ch.g, int(std::trunc(std::sin(a + two_pi / 3) * 127)) + 128);
        pwm_set_duty(ch.b, int(std::trunc(std::sin(a + 2 * two_pi / 3) * 127)) + 128);
        board_sleep_us(2500);
    }
}

void RgbLED_rainbow_cycle(int product_id) { RgbLED_rainbow(1500, product_id); }

void lamps::status_led_reset() {
    current_state = 0;
    tally_ready = false;
    last_fixed_state = -1;
    last_mode = -1;
    bt_blink = -1;
    lamps::led_product = -1;
    lamps::hold = false;
    lamps::g_board = nullptr;
}
