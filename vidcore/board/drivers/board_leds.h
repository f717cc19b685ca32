// The lamps: the status and tally lamp, the back-plate lamp, the
// front-panel indicator pairs and the edition LEDs.
//
// What a lamp shows is decided here from the tally settings and the device
// state in GlobalParams; the line levels per product are board_lines.h's.
// A few answers come from other subsystems (record status, mount state,
// player status, NDI tally) through the peers below, which the daemon fills
// at start-up and tests replace.
#pragma once

struct GlobalParams;
struct ProductConfig;

struct BoardLedHooks {
    int (*Get_Record_status_info)(int storage_id, int input_signal) = nullptr; // 0 when unset
    int (*storage_is_mounted)(int id) = nullptr;                               // -1 when unset
    int (*MediaPlayer_GetStatus)(int player) = nullptr;                        // 0 when unset
    int (*ndi_get_tally_state)() = nullptr;                                    // 0 when unset
};
BoardLedHooks &board_led_hooks();

// ---- status and tally lamp ----
void TallyLED_init(int product_id);
void StatusLED_refresh();
void StatusLED_set_color(int state);
int StatusLED_apply_color(int state);
int PanelLED_get_mode();
void PanelLED_set_board(ProductConfig *cfg);
void PanelLED_boot_mode();
void PanelLED_hold_mode(int on);
void PanelLED_update_from_status(int activity);
void RgbLED_set_color(int state, int product_id);
void RgbLED_breathe(int channel, int cycles, int step);
void RgbLED_breathe_blue(int cycles, int product_id);
void RgbLED_rainbow(int n, int product_id);
void RgbLED_rainbow_cycle(int product_id);

// ---- back-plate lamp ----
int BackplateLED_open_axs_lcd_nodes(int product_id, int touch_check);
void BackplateLED_boot_indicate();
void BackplateLED_refresh();
void BackplateLED_close();
void BackplateLED_set_color(int state);
bool BackplateLED_read_node(int fd, int *value);

// ---- front-panel pairs ----
void PanelLED_init(int product_id);
void PanelLED_set_both_right();
void PanelLED_set_second_right();
void PanelLED_set_none_right();
void PanelLED_set_both_left();
void PanelLED_set_none_left();
void PanelLED_boot_indicate();
void PanelLED_ready_indicate();
void PanelLED_hold_indicate(int on);
void PanelLED_signal_second(int on);
void PanelLED_signal_first(int on);

// ---- rugged edition (product 5) ----
void PanelLED_set_level(int led, int level);
int PanelLED_blink_period(int mode);
void PanelLED_blink(int led, int mode);
void led_pulse_pair(int mode);
void oil_pressure_monitor_step(GlobalParams *image);
void panel_led_update_by_state(GlobalParams *image);

// ---- OEM USB/SD LEDs (products 24 and 25) ----
void UsbSdLED_init(int product_id);
void UsbSdLED_refresh(GlobalParams *image);
void UsbSdLED_cleanup();
