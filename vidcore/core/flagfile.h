// The empty flag files under /tmp through which vidcore and the other
// programs of the device tell each other about states (standby, idle,
// HDCP input, charging...). Names are device paths ("/tmp/business_idle_flag").
#pragma once

#include <string>

// Creates the flag (mode 0666) when missing. 0, or -1 when it cannot be made.
int flag_file_set(const std::string &device_path);
// Removes the flag when present. 0 (also when it was absent).
int flag_file_clear(const std::string &device_path);
bool flag_file_exists(const std::string &device_path);

// The flags the programs share.
constexpr const char *FLAG_BUSINESS_IDLE = "/tmp/business_idle_flag";
constexpr const char *FLAG_WEB_ENTER_STANDBY = "/tmp/web_enter_standby_flag";
constexpr const char *FLAG_HTTP_API_USE = "/tmp/http_api_use_flag";
constexpr const char *FLAG_AXP233_DISABLE_CHARGE = "/tmp/axp233_disable_charge_mode_flag";
constexpr const char *FLAG_GSV2001_HDCP = "/tmp/gsv2001_hdcp_flag";
constexpr const char *FLAG_GSV2002_HDCP = "/tmp/gsv2002_hdcp_flag";
