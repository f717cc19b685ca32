// The board's lines per product and the PWM channels.
//
// One board serves every model, so a function (a tally lamp, the audio
// amplifier, a key) sits on different lines from model to model: this is
// where the line numbers live and where LED states become line levels. The
// PWM registry keeps one open record per sysfs channel for the buzzer, the
// RGB lamp and the LCD backlight.
#pragma once

#include <string>

struct ProductConfig;

// ---- board context and audio ----
void board_gpio_init(int product_id, ProductConfig *cfg);
// What board_gpio_init stored: the product id (-1 before) and its
// configuration (null before).
int board_product_id();
ProductConfig *board_product_config();
void audio_gpio_set_by_board(int on);
void audio_amp_enable(int value);
void audio_codec_pad_set(int on);

// ---- DC output, LCD, keys ----
void dcout_gpio_request();
void dcout_switch_set(int value);
void lcd_gpio_get(int gpios[5]);
void lcd_gpio_request();
void input_gpio_request();
void input_gpio_numbers(int numbers[2]);
void input_gpio_request_keys();
// Words 2..6 become the five key lines; words 0 and 1 are left alone.
void input_gpio_table_init(int table[7]);
int gpio107_read();
int gpio38_read();

// ---- LED line sets (LED states: 0 off, 1 red, 2 green, 3 blue, 4 white, 5 yellow) ----
void tally_led_gpio_init(int product_id);
int tally_led_gpio_set_state(int state);
int led_pair_set_state(int state);
int led_quad_set_state(int state);
int led_rgb3_set_state(int state);
int led_box3_set_state(int state);
void panel_led_gpio_numbers(int numbers[6]);
// The same for a product given, for the panel's start in the Framework's
// construction, before the board context names the product.
void panel_led_gpio_numbers(int product_id, int numbers[6]);
void panel_led_gpio_request(int product_id);
int backplate_led_present(int product_id);
void backplate_led_gpio_numbers(int numbers[2], int product_id);
void backplate_led_gpio_request(int product_id);

// ---- the joystick keyboard's seven tally connections ----
void tally_gpio_init();
void tally_led_release_all();
void tally_led_set(int k, int on);
void tally_led_set_state(int k, int mode, int level);
int tally_input_get(int k);

// ---- USB, RTC clock output, register pokes ----
bool usb_hub_device_class();
void usb_otg_vbus_request();
void usb_otg_vbus_release();
int rtc_clkout_prepare(int on);
void devmem_set_30090b8_b1();
void devmem_set_30090b8_b0();
void pad_mux_poke_a();

// ---- settings paths (each builder has its own buffer, one per thread) ----
const char *appsconfig_path(const char *name);
const char *appsconfig_abs_path(const char *name);
const char *root_path(const char *name);

// ---- PWM channels ----
struct PwmChannel {
    std::string path;
    int export_fd = 0;
    int duty_fd = 0;
    int enable_fd = 0;
    int period_fd = 0;
    int polarity_fd = 0;
    long long period = 0; // ns
    int duty = 0;
    int scale = 0;
};
PwmChannel pwm_channel_setup(const char *chip, int duty, int scale, int frequency, int channel, int enable);
int pwm_write_duty(PwmChannel *ch, int duty);
int pwm_channel_release(PwmChannel *ch);
int pwm_channel_open(const char *chip, int duty, int scale, int frequency, int channel);
int pwm_set_duty(int channel, int duty);
int pwm_channel_close(int channel);
void pwm_close_all();
int board_pwm_init(ProductConfig *cfg);
int pwm_beep(int half_period_ms, int count, int channel);
int buzzer_beep(int half_period_ms, int count);
int pwm5_duty_50();
int pwm5_duty_0();
