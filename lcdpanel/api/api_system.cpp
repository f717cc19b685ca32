#include "api_system.h"

#include <iostream>

namespace {

const char *const kSysGet = "getinfo";
const char *const kSysSet = "setinfo";

const ApiRow kSysGetFanMode{"api_get_fan_mode", "/system", kSysGet, "fan", "get_fan_mode", {}, "mode"};
const ApiRow kSysGetLanguage{"api_get_sys_language_info", "/system", kSysGet, "sys_language", "get_sys_language_info", {},
                          "language_id"};
const ApiRow kSysGetRunStatus{"api_get_run_status", "/system", kSysGet, "syscontrol", "get_run_status", {}, "run_status"};
const ApiRow kSysGetDcout{"api_get_dcout_status", "/system", kSysGet, "get_dcout_status", nullptr, {}, "switch"};
const ApiRow kSysGetTallyColor{"api_get_tally_led_color", "/system", kSysGet, "tally_led", "get_tally_led_color", {},
                            "color_id"};
const ApiRow kSysGetLcdTheme{"api_get_lcd_theme", "/system", kSysGet, "lcd", "get_lcd_theme", {}, "lcd_theme_id"};
const ApiRow kSysGetUsbOtg{"api_get_usb_otg_id", "/system", kSysGet, "usb_otg", "get_usb_otg_id", {}, "usb_otg_id"};
const ApiRow kSysGetTimeFormat{"api_get_time_format", "/system", kSysGet, "systime", "get_time_format", {}, "time_format"};
const ApiRow kSysGetSleepMode{"api_get_lowpower_sleep_mode", "/system", kSysGet, "lowpower_sleep_mode",
                           "get_lowpower_sleep_mode", {}, "lowpower_sleep_mode"};
const ApiRow kSysGetLowpower{"api_get_lowpower_info", "/system", kSysGet, "syscontrol", "get_lowpower_info", {},
                          "lowpower_mode"};

const ApiRow kSysGetWorkmode{"api_get_workmode_id", "/system", kSysGet, "workmode", "get_workmode_id", {}, "workmode_id"};
const ApiRow kSysGetFirstUse{"api_get_first_use", "/hardware", kSysGet, "get_first_use", nullptr, {}, "ui_first_use_flag"};
const ApiRow kSysGetSystime{"api_get_systime_info", "/system", kSysGet, "systime", "get_systime_info"};
const ApiRow kSysGetGesture{"api_get_gesture_guide", "/system", kSysGet, "lcd", "get_gesture_guide"};

const ApiRow kSysSetFirstUse{"api_set_first_use", "/hardware", kSysSet, "set_first_use", nullptr, {"ui_first_use_flag"}};
const ApiRow kSysSetSleepMode{"api_set_lowpower_sleep_mode", "/system", kSysSet, "lowpower_sleep_mode",
                           "set_lowpower_sleep_mode", {"lowpower_sleep_mode"}};
const ApiRow kSysSetLowpower{"api_set_lowpower_info", "/system", kSysSet, "syscontrol", "set_lowpower_info",
                          {"lowpower_mode"}};
const ApiRow kSysSetTimeFormat{"api_set_time_format", "/system", kSysSet, "systime", "set_time_format", {"time_format"}};
const ApiRow kSysSetZone{"api_set_systime_zone", "/system", kSysSet, "systime", "set_systime_zone"};
const ApiRow kSysSetDst{"api_set_systime_info_enable_dst", "/system", kSysSet, "systime", "set_systime_info",
                     {"enable_dst"}};
const ApiRow kSysSetSettingMode{"api_set_systime_info_setting_mode_id", "/system", kSysSet, "systime", "set_systime_info",
                             {"setting_mode_id"}};
const ApiRow kSysDcout{"api_dcout", "/system", kSysSet, "dcout", nullptr, {"switch"}};
const ApiRow kSysSetLcdTheme{"api_set_lcd_theme", "/system", kSysSet, "lcd", "set_lcd_theme", {"lcd_theme_id"}};
const ApiRow kSysSetSysAttr{"api_set_sys_attr_info", "/system", kSysSet, "sys_attr", "set_sys_attr_info", {"language_id"}};
const ApiRow kSysSetFanMode{"api_set_fan_mode", "/system", kSysSet, "fan", "set_fan_mode", {"mode"}};
const ApiRow kSysSetUsbOtg{"api_set_usb_otg_id", "/system", kSysSet, "usb_otg", "set_usb_otg_id", {"usb_otg_id"}};
const ApiRow kSysChangeWorkmode{"api_change_workmode", "/system", kSysSet, "workmode", "change_workmode", {"workmode_id"}};
const ApiRow kSysShutdown{"api_Shutdown", "/system", kSysSet, "syscontrol", "Shutdown"};
const ApiRow kSysReboot{"api_set_reboot_info", "/system", kSysSet, "syscontrol", "set_reboot_info"};
const ApiRow kSysReset{"api_set_reset_info", "/system", kSysSet, "syscontrol", "set_reset_info"};
const ApiRow kSysPowerOff{"api_power_off", "/system", kSysSet, "syscontrol", "power_off"};
const ApiRow kSysPowerOn{"api_power_on", "/system", kSysSet, "syscontrol", "power_on"};
const ApiRow kSysScreenSleep{"api_screen_sleep_status", "/system", kSysSet, "lcd", "screen_sleep_status", {"status"}};
const ApiRow kSysTallySwitch{"api_set_tally_led_switch", "/system", kSysSet, "tally_led", "set_tally_led_switch",
                          {"switch"}};
const ApiRow kSysTallyInfo{"api_set_tally_led_info", "/system", kSysSet, "tally_led", "set_tally_led_info",
                        {"mode_id", "color_id"}};
const ApiRow kSysSetLcdInfo{"api_set_lcd_info", "/system", kSysSet, "lcd", "set_lcd_info"};
const ApiRow kSysSetLcdInfo2{"api_set_lcd_info_2", "/system", kSysSet, "lcd", "set_lcd_info", {"lock_stat", "lcd_bright"}};
const ApiRow kSysSetLcdInfo3{"api_set_lcd_info_3", "/system", kSysSet, "lcd", "set_lcd_info",
                          {"sleep_bright", "lcd_bright"}};
const ApiRow kSysSetLcdInfo4{"api_set_lcd_info_4", "/system", kSysSet, "lcd", "set_lcd_info"};
const ApiRow kSysSetGesture{"api_set_gesture_guide", "/system", kSysSet, "lcd", "set_gesture_guide"};
const ApiRow kSysSetOsdState{"api_set_osd_state", "/osd", kSysSet, "ui", "set_osd_state", {"osd_state"}};
const ApiRow kSysSetLcdLog2{"api_set_lcd_log_2", "/system", kSysSet, "lcd", "set_lcd_log"};

// The value getters' reading: "data"'s key whatever the reply says.
int system_data_value(const ApiRow &row, int fallback) {
    ApiReply reply = api_send(row);
    int v = fallback;
    if (const ApiJson *data = api_member(reply, "data"))
        if (!api_read_int(*data, row.parse, &v))
            v = fallback;
    return v;
}

// The time settings as read, with `key` set to `value`, written back.
std::string system_set_systime(const ApiRow &row, int value, bool print) {
    ApiJson read = api_get_systime_info();
    if (api_json_empty(read))
        return "00001";
    std::string status;
    const ApiJson *data = api_member(read, "data");
    // A "data" of another type than an object counts as absent.
    if (!api_read_string(read, "status", &status) || status != "00000" || !data ||
        !(data->is_object() || data->is_null()))
        return "00001";
    ApiJson body = api_body(row);
    body["data"] = data->is_object() ? *data : ApiJson::object();
    body["data"][row.build[0]] = value;
    ApiReply reply = api_send(row, body);
    if (print)
        std::cout << reply.dump(4) << std::endl;
    return api_reply_status(reply);
}

} // namespace

const ApiRowTable &api_system_rows() {
    static const ApiRowTable table{
        &kSysGetFanMode,  &kSysGetLanguage,  &kSysGetRunStatus, &kSysGetDcout,       &kSysGetTallyColor, &kSysGetLcdTheme,
        &kSysGetUsbOtg,   &kSysGetTimeFormat, &kSysGetSleepMode, &kSysGetLowpower,   &kSysGetWorkmode,   &kSysGetFirstUse,
        &kSysGetSystime,  &kSysGetGesture,   &kSysSetFirstUse,  &kSysSetSleepMode,   &kSysSetLowpower,   &kSysSetTimeFormat,
        &kSysSetZone,     &kSysSetDst,       &kSysSetSettingMode, &kSysDcout,        &kSysSetLcdTheme,   &kSysSetSysAttr,
        &kSysSetFanMode,  &kSysSetUsbOtg,    &kSysChangeWorkmode, &kSysShutdown,     &kSysReboot,        &kSysReset,
        &kSysPowerOff,    &kSysPowerOn,      &kSysScreenSleep,  &kSysTallySwitch,    &kSysTallyInfo,     &kSysSetLcdInfo,
        &kSysSetLcdInfo2, &kSysSetLcdInfo3,  &kSysSetLcdInfo4,  &kSysSetGesture,     &kSysSetOsdState,   &kSysSetLcdLog2,
    };
    return table;
}

int api_get_fan_mode() { return system_data_value(kSysGetFanMode, 0); }
int api_get_sys_language_info() { return system_data_value(kSysGetLanguage, 1); }
int api_get_run_status() { return system_data_value(kSysGetRunStatus, 0); }
int api_get_dcout_status() { return system_data_value(kSysGetDcout, 0); }
int api_get_tally_led_color() { return system_data_value(kSysGetTallyColor, 0); }
int api_get_lcd_theme() { return system_data_value(kSysGetLcdTheme, 0); }
int api_get_usb_otg_id() { return system_data_value(kSysGetUsbOtg, 0); }
int api_get_time_format() { return system_data_value(kSysGetTimeFormat, 0); }
int api_get_lowpower_sleep_mode() { return system_data_value(kSysGetSleepMode, 0); }
int api_get_lowpower_info() { return system_data_value(kSysGetLowpower, 0); }

int api_get_workmode_id() {
    ApiReply reply = api_send(kSysGetWorkmode);
    int v = 0;
    if (api_reply_ok(reply) && !api_read_int(reply, kSysGetWorkmode.parse, &v))
        v = 0;
    return v;
}

int api_get_first_use() {
    ApiReply reply = api_send(kSysGetFirstUse);
    if (api_json_empty(reply) || !api_reply_ok(reply))
        return -1;
    int v = -1;
    const ApiJson *data = api_member(reply, "data");
    if (!data || !api_read_int(*data, kSysGetFirstUse.parse, &v))
        return -1;
    return v;
}

ApiJson api_get_systime_info() {
    ApiReply reply = api_send(kSysGetSystime);
    return api_reply_ok(reply) ? reply : ApiJson();
}

std::string api_get_gesture_guide(ApiJson &guide) {
    ApiReply reply = api_send(kSysGetGesture);
    const std::string status = api_reply_status(reply);
    if (status == "00000")
        if (const ApiJson *data = api_member(reply, "data"))
            guide = *data;
    return status;
}

std::string api_set_first_use() { return api_set_args(kSysSetFirstUse, {1}); }
std::string api_set_lowpower_sleep_mode(int lowpower_sleep_mode) {
    return api_set_args(kSysSetSleepMode, {lowpower_sleep_mode});
}
std::string api_set_lowpower_info(int lowpower_mode) { return api_set_args(kSysSetLowpower, {lowpower_mode}); }
std::string api_set_time_format(int time_format) { return api_set_args(kSysSetTimeFormat, {time_format}); }
std::string api_set_systime_zone(const std::string &time_zone_id) {
    return api_set_data(kSysSetZone, {{"time_zone_id", time_zone_id}});
}
std::string api_set_systime_info_enable_dst(int enable_dst) { return system_set_systime(kSysSetDst, enable_dst, true); }
std::string api_set_systime_info_setting_mode_id(int setting_mode_id) {
    return system_set_systime(kSysSetSettingMode, setting_mode_id, false);
}
std::string api_dcout(int switch_state) { return api_set_args(kSysDcout, {switch_state}); }
std::string api_set_lcd_theme(int lcd_theme_id) { return api_set_args(kSysSetLcdTheme, {lcd_theme_id}); }
std::string api_set_sys_attr_info(int language_id) { return api_set_args(kSysSetSysAttr, {language_id}); }
std::string api_set_fan_mode(int mode) { return api_set_args(kSysSetFanMode, {mode}); }
std::string api_set_usb_otg_id(int usb_otg_id) { return api_set_args(kSysSetUsbOtg, {usb_otg_id}); }
std::string api_change_workmode(int workmode_id) { return api_set_args(kSysChangeWorkmode, {workmode_id}); }
std::string api_Shutdown() { return api_set(kSysShutdown, api_body(kSysShutdown)); }
std::string api_set_reboot_info() { return api_set_data(kSysReboot, {{"command", "reboot"}}); }
std::string api_set_reset_info() { return api_set_data(kSysReset, {{"command", "reset"}}); }
std::string api_power_off() { return api_set(kSysPowerOff, api_body(kSysPowerOff)); }
std::string api_power_on() { return api_set(kSysPowerOn, api_body(kSysPowerOn)); }
std::string api_screen_sleep_status(int status) { return api_set_args(kSysScreenSleep, {status}); }
std::string api_set_tally_led_switch(int switch_state) { return api_set_args(kSysTallySwitch, {switch_state}); }
std::string api_set_tally_led_info(int mode_id, int color_id) {
    return api_set_args(kSysTallyInfo, {mode_id, color_id});
}

std::string api_set_lcd_info(int lock_stat, int lcd_bright, int sleep_bright, int select_id, int LCD_sleep,
                             int which) {
    ApiJson body = api_body(kSysSetLcdInfo);
    switch (which) {
    case 0:
        body["data"] = {{"lock_stat", lock_stat}, {"lcd_bright", lcd_bright}};
        break;
    case 1:
        body["data"] = {{"sleep_bright", sleep_bright}, {"lcd_bright", lcd_bright}};
        break;
    case 2:
        body["data"] = {{"lcd_revolve_mode", {{"select_id", select_id}}}};
        break;
    case 3:
        body["data"] = {{"LCD_sleep", LCD_sleep}};
        break;
    case 4:
        body["data"] = {{"lock_stat", lock_stat}};
        break;
    case 5:
        body["data"] = {{"lcd_bright", lcd_bright}};
        break;
    default:
        break;
    }
    return api_set(kSysSetLcdInfo, body);
}

std::string api_set_lcd_info_2(int lock_stat, int lcd_bright) {
    return api_set_args(kSysSetLcdInfo2, {lock_stat, lcd_bright});
}
std::string api_set_lcd_info_3(int sleep_bright, int lcd_bright) {
    return api_set_args(kSysSetLcdInfo3, {sleep_bright, lcd_bright});
}
std::string api_set_lcd_info_4(int select_id) {
    return api_set_data(kSysSetLcdInfo4, {{"lcd_revolve_mode", {{"select_id", select_id}}}});
}
std::string api_set_gesture_guide(const ApiJson &guide) { return api_set_data(kSysSetGesture, guide); }
std::string api_set_osd_state(int osd_state) { return api_set_args(kSysSetOsdState, {osd_state}); }

ApiJson api_set_lcd_log_2(const std::string &log) {
    ApiJson body = api_body(kSysSetLcdLog2);
    body["log"] = log;
    return api_send(kSysSetLcdLog2, body);
}
