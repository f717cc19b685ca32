// System requests: fan, language, run and low-power state, DC output, work
// mode, tally LED, the LCD, USB OTG, date and time, the first-use flag, the
// power commands and the on-screen menu's state.
#pragma once

#include "api_transport.h"

#include <string>

const ApiRowTable &api_system_rows();

// Value getters: "data"'s key whatever the status; the default (1 for the
// language, else 0) when it is missing or of another type.
int api_get_fan_mode();
int api_get_sys_language_info();
int api_get_run_status();
int api_get_dcout_status();
int api_get_tally_led_color();
int api_get_lcd_theme();
int api_get_usb_otg_id();
int api_get_time_format();
int api_get_lowpower_sleep_mode();
int api_get_lowpower_info();

// The top-level "workmode_id" of a successful reply; 0.
int api_get_workmode_id();
// "data"."ui_first_use_flag" of a successful reply; -1.
int api_get_first_use();
// The whole reply when it succeeded; null.
ApiJson api_get_systime_info();
// On "00000" with "data", `guide` becomes it; the status.
std::string api_get_gesture_guide(ApiJson &guide);

std::string api_set_first_use();
std::string api_set_lowpower_sleep_mode(int lowpower_sleep_mode);
std::string api_set_lowpower_info(int lowpower_mode);
std::string api_set_time_format(int time_format);
std::string api_set_systime_zone(const std::string &time_zone_id);
// Read-modify-write of the time settings: no write after a failed read.
std::string api_set_systime_info_enable_dst(int enable_dst);
std::string api_set_systime_info_setting_mode_id(int setting_mode_id);
std::string api_dcout(int switch_state);
std::string api_set_lcd_theme(int lcd_theme_id);
std::string api_set_sys_attr_info(int language_id);
std::string api_set_fan_mode(int mode);
std::string api_set_usb_otg_id(int usb_otg_id);
std::string api_change_workmode(int workmode_id);
std::string api_Shutdown();
std::string api_set_reboot_info();
std::string api_set_reset_info();
std::string api_power_off();
std::string api_power_on();
std::string api_screen_sleep_status(int status);
std::string api_set_tally_led_switch(int switch_state);
std::string api_set_tally_led_info(int mode_id, int color_id);
// `which` picks the "data" keys: 0 lock_stat and lcd_bright, 1 sleep_bright
// and lcd_bright, 2 lcd_revolve_mode.select_id, 3 LCD_sleep, 4 lock_stat,
// 5 lcd_bright; another value sends no "data".
std::string api_set_lcd_info(int lock_stat, int lcd_bright, int sleep_bright, int select_id, int LCD_sleep,
                             int which);
std::string api_set_lcd_info_2(int lock_stat, int lcd_bright);
std::string api_set_lcd_info_3(int sleep_bright, int lcd_bright);
std::string api_set_lcd_info_4(int select_id);
std::string api_set_gesture_guide(const ApiJson &guide);
std::string api_set_osd_state(int osd_state);
// One line for the daemon's log; the reply as it came (null: none).
ApiJson api_set_lcd_log_2(const std::string &log);
