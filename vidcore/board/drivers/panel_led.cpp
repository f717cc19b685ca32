// The front-panel indicator pairs and the edition LEDs.
//
// Pan/tilt and POV cameras carry one or two red/green pairs that show
// start-up, ready, standby and key or remote activity; the rugged edition
// has two single-colour LEDs for recording, oil pressure, battery, GNSS and
// storage health; an OEM box edition has USB and SD activity LEDs.
//
// The pairs are driven from the key and remote readers, an API worker and
// the start-up thread at once: one lock keeps a pair's state and its two
// lines together (the last writer still wins). The blinks sleep on the
// calling thread, never under a lock.
#include "board_access.h"
#include "board_leds.h"
#include "board_lines.h"
#include "lamps_test.h"
#include "led_state.h"

#include "board_io.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>

namespace {

// ---- the front-panel pairs ----

// Slots of panel_led_gpio_numbers: right red, left red, right green, left
// green, then the rugged edition's LED 1 and LED 2.
enum Slot { R1 = 0, L1 = 1, R2 = 2, L2 = 3, BLINK1 = 4, BLINK2 = 5 };

std::mutex g_pair_mu; // the lines and both pair states
int g_lines[6] = {0, 0, 0, 0, 0, 0};
std::atomic<int> right_state{0};
std::atomic<int> left_state{0};
std::atomic<bool> panel_ready{false};

// Pair state to levels of the first-colour and second-colour line.
bool pair_levels(int state, int *first, int *second) {
    switch (state) {
    case 0: *first = 0, *second = 0; return true;
    case 1: *first = 1, *second = 0; return true;
    case 2: *first = 0, *second = 1; return true;
    case 5: *first = 1, *second = 1; return true;
    default: return false;
    }
}

void write_pair_locked(bool right, int state) {
    int first, second;
    if (!pair_levels(state, &first, &second))
        return;
    const int a = g_lines[right ? R1 : L1];
    const int b = g_lines[right ? R2 : L2];
    if (a != 0)
        gpio_set_value(a, first);
    if (b != 0)
        gpio_set_value(b, second);
    (right ? right_state : left_state) = state;
}

void set_pair(bool right, int state) {
    std::lock_guard<std::mutex> lk(g_pair_mu);
    write_pair_locked(right, state);
}

// The pair to `state` unless it shows that already.
void set_pair_unless(bool right, int state) {
    std::lock_guard<std::mutex> lk(g_pair_mu);
    if ((right ? right_state : left_state).load() != state)
        write_pair_locked(right, state);
}

// ---- the rugged edition's steps ----

struct RuggedStep {
    int oil_latched = -1;
    bool oil_timer_active = false;
    // When the loss began, on the board clock in ms; timing only while
    // oil_loss_timing is set, so a clock that reads 0 is still a time.
    bool oil_loss_timing = false;
    int64_t oil_loss_since_ms = 0;
    bool voltage_ok_seen = true;
};
std::mutex g_rugged_mu;
RuggedStep g_rugged;

void post_power_off_request(int type, int command, int seconds) {
    GlobalParams img;
    global_params_image_init(&img);
    img.power_off_request.type = type;
    img.power_off_request.command = command;
    img.power_off_request.seconds = seconds;
    global_params_set(&img, GP_POWER_OFF_REQUEST);
}

// ---- the OEM USB/SD LEDs ----

constexpr int kUsbLedLine = 204; // PG12
constexpr int kSdLedLine = 203;  // PG11
std::mutex g_usbsd_mu;
std::atomic<int> usb_line{-1};
std::atomic<int> sd_line{-1};
std::atomic<bool> usbsd_ready{false};

void usbsd_show(int line, int recording) {
    if (line < 0)
        return;
    if (recording == 1) {
        gpio_set_value(line, 0);
        board_sleep_ms(960);
        gpio_set_value(line, 1);
        board_sleep_ms(960);
    } else {
        gpio_set_value(line, 1);
    }
}

} // namespace

// ---- front-panel pairs ----

void PanelLED_init(int product_id) {
    log_debug("led.cpp", __FUNCTION__, __LINE__, "panel led init!\n");
    lamps::led_product = product_id;
    std::lock_guard<std::mutex> lk(g_pair_mu);
    right_state = 0;
    left_state = 0;
    panel_led_gpio_request(product_id);
    int lines[6] = {0, 0, 0, 0, 0, 0};
    panel_led_gpio_numbers(product_id, lines);
    for (int i = 0; i < 6; ++i)
        g_lines[i] = lines[i];
    panel_ready = true;
    write_pair_locked(true, 0);
    write_pair_locked(false, 0);
}

void PanelLED_set_both_right() { set_pair(true, 5); }
void PanelLED_set_second_right() { set_pair(true, 2); }

void PanelLED_set_none_right() {
    printf("PanelLED_set_none_right\n");
    fflush(stdout);
    if (panel_ready)
        set_pair_unless(true, 0);
}

void PanelLED_set_both_left() { set_pair(false, 5); }
void PanelLED_set_none_left() { set_pair(false, 0); }

void PanelLED_boot_indicate() {
    if (panel_ready)
        set_pair_unless(true, 5);
}

void PanelLED_ready_indicate() {
    if (panel_ready)
        set_pair_unless(true, 2);
}

void PanelLED_hold_indicate(int on) {
    if (!panel_ready)
        return;
    if (lamps::led_product == 6) {
        set_pair_unless(true, on ? 5 : 2);
        lamps::hold = on != 0;
        return;
    }
    if (on) {
        PanelLED_set_none_right();
        set_pair_unless(false, 5);
        lamps::hold = true;
    } else {
        set_pair_unless(true, 2);
        set_pair_unless(false, 0);
        lamps::hold = false;
    }
}

void PanelLED_signal_second(int on) {
    if (!panel_ready || lamps::hold)
        return;
    if (lamps::led_product == 6) {
        // The green ready light goes out while keys arrive.
        if (on)
            PanelLED_set_none_right();
        else
            set_pair_unless(true, 2);
        return;
    }
    set_pair_unless(false, on ? 2 : 0);
}

void PanelLED_signal_first(int on) {
    if (!panel_ready || lamps::hold)
        return;
    if (lamps::led_product == 6) {
        if (on)
            set_pair_unless(true, 1);
        else
            PanelLED_set_none_right();
        return;
    }
    set_pair_unless(false, on ? 1 : 0);
}

// ---- rugged edition ----

void PanelLED_set_level(int led, int level) {
    if ((led != 1 && led != 2) || (level != 0 && level != 1))
        return;
    int line;
    {
        std::lock_guard<std::mutex> lk(g_pair_mu);
        line = g_lines[led == 1 ? BLINK1 : BLINK2];
    }
    if (line != 0)
        gpio_set_value(line, level);
}

int PanelLED_blink_period(int mode) {
    switch (mode) {
    case 1: return 150;
    case 2: return 960;
    case 3: return 3233;
    case 4: return 1;
    case 5: return 0;
    case 6: return 250;
    case 8: return 1000;
    default: return 500;
    }
}

void PanelLED_blink(int led, int mode) {
    const int period = PanelLED_blink_period(mode);
    if (period == 0 || period == 1) {
        PanelLED_set_level(led, period);
        return;
    }
    PanelLED_set_level(led, 0);
    board_sleep_ms(period);
    PanelLED_set_level(led, 1);
    board_sleep_ms(100);
}

void led_pulse_pair(int mode) {
    PanelLED_set_level(1, 0);
    PanelLED_set_level(2, 0);
    board_sleep_ms(PanelLED_blink_period(mode));
    PanelLED_set_level(1, 1);
    PanelLED_set_level(2, 1);
}

void oil_pressure_monitor_step(GlobalParams *image) {
    if (!image)
        return;
    ProductConfig &cfg = lamps::board();
    const int oil = image->oil_pressure;
    int mode;
    {
        std::lock_guard<std::mutex> lk(g_rugged_mu);
        RuggedStep &st = g_rugged;
        // A device that starts without oil pressure has just lost it.
        if (st.oil_latched == -1)
            st.oil_latched = cfg.oil_pressure_state.load() == 0 ? 1 : 0;
        if (oil == 1) {
            if (st.oil_latched == 0 && st.oil_timer_active) {
                log_file_printf("oil pressure normal, stop timeout\n");
                post_power_off_request(0, 2, 0);
                st.oil_timer_active = false;
            }
            st.oil_latched = 1;
            st.oil_loss_timing = false;
        } else if (oil == 0 && st.oil_latched == 1) {
            const int64_t now = board_clock_ms();
            if (!st.oil_loss_timing) {
                st.oil_loss_timing = true;
                st.oil_loss_since_ms = now;
            }
            if (now - st.oil_loss_since_ms >= 5000) {
                log_file_printf("no oil pressure, 60mins timeout started\n");
                post_power_off_request(2, 1, 3600);
                st.oil_timer_active = true;
                st.oil_latched = 0;
            }
        } else {
            st.oil_latched = oil;
            st.oil_loss_timing = false;
        }

        const int sd = image->storage[0].status;
        const int usb = image->storage[1].status;
        if (image->battery_voltage < 4.0f) {
            st.voltage_ok_seen = false;
            mode = 1;
        } else if (!st.voltage_ok_seen) {
            // One more fast blink after the voltage recovered.
            st.voltage_ok_seen = true;
            mode = 1;
        } else if (cfg.gnss_not_fixed.load() != 0) {
            mode = 1;
        } else if (usb == 2 || sd == 2) {
            mode = 3;
        } else if ((sd == 0 || sd == 3) && image->rec_usb == 0 && image->rec_sd == 1) {
            mode = 4;
        } else {
            mode = 5;
        }
    }
    PanelLED_blink(2, mode);
}

void panel_led_update_by_state(GlobalParams *image) {
    if (!image)
        return;
    std::atomic<int> &indication = lamps::board().usb_record_state;
    const int usb = image->storage[1].status;
    int mode = 5;
    if (usb == 0 || usb == 3) {
        mode = 5;
    } else {
        int expected = 1;
        if (indication.compare_exchange_strong(expected, 2)) {
            for (int i = 0; i < 18; ++i)
                PanelLED_blink(1, 1);
            return;
        }
        expected = -1;
        if (indication.compare_exchange_strong(expected, 3)) {
            for (int i = 0; i < 5; ++i)
                PanelLED_blink(1, 1);
            return;
        }
        if (expected == 2)
            mode = 2;
    }
    PanelLED_blink(1, mode);
}

// ---- OEM USB/SD LEDs ----

void UsbSdLED_init(int product_id) {
    if (product_id != 24 && product_id != 25)
        return;
    std::lock_guard<std::mutex> lk(g_usbsd_mu);
    if (usbsd_ready)
        return;
    // A line whose request failed keeps its number: later steps still try it.
    usb_line = kUsbLedLine;
    if (gpio_request(kUsbLedLine, "out") > 0)
        gpio_set_value(kUsbLedLine, 1);
    sd_line = kSdLedLine;
    if (gpio_request(kSdLedLine, "out") > 0)
        gpio_set_value(kSdLedLine, 1);
    usbsd_ready = true;
    printf("BRELLINO LEDs initialized: USB LED on PG%d, SD LED on PG%d\n", 12, 11);
    fflush(stdout);
}

void UsbSdLED_refresh(GlobalParams *image) {
    if (!image || !usbsd_ready)
        return;
    usbsd_show(usb_line, image->rec_usb);
    usbsd_show(sd_line, image->rec_sd);
}

void UsbSdLED_cleanup() {
    std::lock_guard<std::mutex> lk(g_usbsd_mu);
    if (!usbsd_ready)
        return;
    for (std::atomic<int> *line : {&usb_line, &sd_line}) {
        const int n = line->exchange(-1);
        if (n >= 0) {
            gpio_set_value(n, 1);
            gpio_release(n);
        }
    }
    usbsd_ready = false;
    printf("BRELLINO LEDs cleaned up\n");
    fflush(stdout);
}

void lamps_reset_for_test() {
    lamps::status_led_reset();
    lamps::backplate_led_reset();
    {
        std::lock_guard<std::mutex> lk(g_pair_mu);
        for (int &l : g_lines)
            l = 0;
        right_state = 0;
        left_state = 0;
        panel_ready = false;
    }
    {
        std::lock_guard<std::mutex> lk(g_rugged_mu);
        g_rugged = RuggedStep{};
    }
    {
        std::lock_guard<std::mutex> lk(g_usbsd_mu);
        usb_line = -1;
        sd_line = -1;
        usbsd_ready = false;
    }
}
