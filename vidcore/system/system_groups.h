// The /system groups of the attributes, language, layout, tally lamp, IR
// remote, web accounts, front-panel LCD (brightness, lock, flip, sleep,
// theme, gesture guide) and its automatic standby, logs, dashboard, hardware version and
// fan (system_groups.cpp).
// Each runs under the system_setup guard the /system entries hold; the
// option ("getinfo"/"setinfo") only decides whether the entry saves
// system_setup afterwards, the "opt" decides what the group does.
#pragma once

#include "system.h"

#include <cstddef>
#include <string>

int system_attr_funtion(Framework &fw, Json &req, Json &reply);
int system_language_funtion(Framework &fw, Json &req, Json &reply);
int system_sysui_layout_funtion(Framework &fw, Json &req, Json &reply);
int system_tally_led_funtion(Framework &fw, Json &req, Json &reply);
int system_lcd_funtion(Framework &fw, Json &req, Json &reply);
int system_lowpower_sleep_funtion(Framework &fw, Json &req, Json &reply);
int system_remote_ctrl_funtion(Framework &fw, Json &req, Json &reply);
// Starts or stops the IR remote as the last "set_remote_crtl_switch" of this
// thread asked; run once the entry has let go of the system guard.
void system_remote_switch_apply(Framework &fw);
// The web accounts: "recover_default_account", for the device's own callers.
int system_account_funtion(Framework &fw, Json &req, Json &reply);
int system_log_funtion(Framework &fw, Json &req, Json &reply);
int system_status_getinfo(Framework &fw, Json &req, Json &reply);
int system_hardware_version_funtion(Framework &fw, Json &req, Json &reply);
int system_fan_funtion(Framework &fw, Json &req, Json &reply);

// A rate of the dashboard as it is shown: two decimals, half up.
double dashboard_rate(double mbps);
// The dashboard report ("data" of "get_dashboard_info") as JSON text.
std::string dashboard_data_text();

// The largest log tail a reply carries.
constexpr size_t kLogTailMax = 255999;
// What `tail -n lines` prints of the file, cut at `max` bytes; "" when the
// file cannot be read.
std::string log_tail_text(const std::string &path, int lines, size_t max);
