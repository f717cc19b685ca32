// OSD, front panels and GUI link.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"
#include "panel_info.h"
#include "gui_peers.h"
#include "lcd_peers.h"
#include "oed130_data.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class Framework;
struct ProductConfig;

// The 192x32 status LCD: the product configuration and the Framework it
// reads (a null argument keeps the one set), start (-1 without its lines,
// either of those or its thread) and stop.
void lcd_set_product_config(ProductConfig *config);
void lcd_set_framework(Framework *fw);
int lcd_start();
void lcd_stop();
// Events for the status LCD, queued while it runs and dropped otherwise.
void lcd_notify_volume(int volume);
void lcd_notify_mute(int unmute);
void lcd_notify_snapshot();
// Front-panel OLED menu server (products 24 and 25).
int oed130_server_start(Framework &fw);
int oed130_server_stop();
int oed130_set_brightness(int level);
// A panel key (103, 105, 106, 108 and their held forms 303, 305, 306, 308)
// for the menu; keys while locked or busy are dropped.
int oed130_handle_key(int key);
// /osd groups.
int osd_layout_setinfo(Framework &fw, Json &req, Json &reply);
int osd_resource_setinfo(Framework &fw, Json &req, Json &reply);
int osd_ui_setinfo(Framework &fw, Json &req, Json &reply);
int osd_layout_getinfo(Framework &fw, Json &req, Json &reply);
int osd_ui_getinfo(Framework &fw, Json &req, Json &reply);
// The /osd route entries (osd_entries.cpp).
int osd_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int osd_module_setup(Framework &fw, const std::string &body, Json &reply);
// Starts the notifications toward the user-interface program.
int gui_init_notify(Framework &fw, int menu_revolve_mode, int prompt_mode);
// The overlay engine's start (0, or -1 when the TrueType engine cannot
// start) and stop.
int osd_init();
int osd_deinit();
// The system start-up's and release's share: the overlay engine, the
// user-interface programs of the model, the menu rotation by the sensor.
int panel_system_init(Framework &fw);
int panel_system_release(Framework &fw);
// Starts /mnt/apps/NAME anew (an earlier one is ended first); -1 when it
// cannot be started. gui_open() is the on-screen menu's form. A program
// that ends while vidcore did not end it is started again, each time
// logged, after ui_restart_delay_ms.
int ui_program_start(const std::string &name);
// The model's program that starts once vidcore's API answers (touchdeck).
void ui_program_api_ready();
int gui_open();
// Ends the programs it started.
void ui_programs_stop();
// The pause before a program that ended is started again, given when it
// was started again before (steady ms, the last kUiRestartsPerMinute):
// kUiRestartPauseMs, and longer where it would be started again more than
// kUiRestartsPerMinute times within a minute.
constexpr int64_t kUiRestartPauseMs = 3000;
constexpr size_t kUiRestartsPerMinute = 3;
int64_t ui_restart_delay_ms(const std::deque<int64_t> &starts, int64_t now_ms);
// Product 5: "show_ip" 5 s after the API started (ended by the release).
void gui_show_ip_later();
// The state of the user-interface program's menu as it last reported it
// (nonzero: open, the keys are its own), and the selected menu rotation.
void ui_set_osd_state(int state);
int ui_get_osd_state();
void ui_set_menu_revolve_mode(int mode);
int ui_get_menu_revolve_mode();
// Redraws the time resources (runtime monitor).
int osd_resource_update_time(Framework &fw);
// The overlay layouts of the video start and release (callers hold osd_lock).
int osd_module_init(Framework &fw);
int osd_module_release(Framework &fw);
// 1 once the user-interface program has been told to start its HTTP side.
int ui_get_http_started();
// Tells the user-interface program the new video-output layout.
int vo_mode_change(int vo_mode);

// The rugged edition's overlay texts (OsdRuggedText: panel_info.h).
void osd_rugged_set_timer_attr(const OsdRuggedText *text);
void osd_rugged_set_gps_attr(const OsdRuggedText *text);
void osd_rugged_set_imu_attr(const OsdRuggedText *text);

// Decodes standard base64 up to the first "=" or character outside the
// alphabet; a last group of two or three characters gives one or two bytes.
std::string base64_decode(const std::string &text);

// Queues the "save_record" event for the status LCD after a recording stops.
void lcd_notify_save_record();
