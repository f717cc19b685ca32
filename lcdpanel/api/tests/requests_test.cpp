// Every request function of the camera, PTZ, system, status, network and
// Bluetooth families in one table: what it sends, what it makes of a canned
// reply and of none; then the same replies with members of the wrong type
// and seeded mutations of them, which no function may throw on.
#include "request_table.h"

#include "api.h"

#include <QList>

#include <set>

namespace requests_test {

using namespace lcdapi_test;
using J = ApiJson;

const std::string kOk = R"({"rsp":"succeed","status":"00000"})";

std::string okd(const J &data) { return ok_reply(data); }

// Records as JSON, their fields by name.
J js(const PtzSpeedInfo &i) {
    return {{"pan", i.pan}, {"tilt", i.tilt}, {"zoom", i.zoom}, {"focus", i.focus}, {"valid", i.valid}};
}
J js(const HybridZoomInfo &i) {
    return {{"hybrid_zoom_mode", i.hybrid_zoom_mode}, {"optical_min", i.optical_min}, {"optical_max", i.optical_max},
            {"optical_cur", i.optical_cur},           {"digital_min", i.digital_min}, {"digital_max", i.digital_max},
            {"digital_cur", i.digital_cur},           {"hybrid_min", i.hybrid_min},   {"hybrid_optical", i.hybrid_optical},
            {"hybrid_max", i.hybrid_max},             {"hybrid_loseless", i.hybrid_loseless},
            {"hybrid_cur", i.hybrid_cur},             {"digital_zoom_enable", i.digital_zoom_enable}};
}
std::string s(const QString &q) { return q.toStdString(); }
J js(const DashboardInfo &i) {
    return {{"cpu_temp", i.cpu_temp},           {"cpu_payload", i.cpu_payload},     {"memory_usage", i.memory_usage},
            {"persistent_time", s(i.persistent_time)}, {"device_strat_time", s(i.device_strat_time)},
            {"eth0", {i.eth0_rx_mbps, i.eth0_tx_mbps}}, {"wlan0", {i.wlan0_rx_mbps, i.wlan0_tx_mbps}},
            {"wlan1", {i.wlan1_rx_mbps, i.wlan1_tx_mbps}}};
}
J js(const SysAllInfo &i) {
    return {{"setting_mode_id", i.setting_mode_id}, {"time_format", i.time_format}, {"enable_dst", i.enable_dst},
            {"time_zone_id", i.time_zone_id},       {"fan_mode", i.fan_mode},       {"lock_stat", i.lock_stat},
            {"lcd_bright", i.lcd_bright},           {"LCD_sleep", i.LCD_sleep}};
}
J js(const SysAttrInfo &i) {
    return {{"hardware_version", s(i.hardware_version)}, {"firmware_version", s(i.firmware_version)},
            {"device_name", s(i.device_name)}, {"SN", s(i.SN)}, {"model", s(i.model)}};
}
J js(const LcdInfo &i) {
    return {{"lock_stat", i.lock_stat}, {"lcd_bright", i.lcd_bright}, {"lcd_revolve_mode", i.lcd_revolve_mode},
            {"LCD_sleep", i.LCD_sleep}};
}
J js(const TallyLedInfo &i) { return {{"switch", i.switch_state}, {"mode_id", i.mode_id}, {"color_id", i.color_id}}; }
J js(const LanInfo &i) {
    return {{"ip_valid", i.ip_valid}, {"ip_dhcp_switch", i.ip_dhcp_switch}, {"ip", s(i.ip)},
            {"subnetmask", s(i.subnetmask)}, {"gateway", s(i.gateway)}, {"mac", s(i.mac)}, {"dns1", s(i.dns1)},
            {"dns2", s(i.dns2)}, {"name", s(i.name)}};
}
J js(const ApInfo &i) { return {{"switch", i.switch_state}, {"ssid", s(i.ssid)}, {"psk", s(i.psk)}}; }
J js(const WifiInfo &i) {
    return {{"switch", i.switch_state}, {"wifi_connect_status", i.wifi_connect_status},
            {"signalLevel", i.signalLevel}, {"ssid", s(i.ssid)}, {"bssid", s(i.bssid)}, {"ip", s(i.ip)},
            {"subnetmask", s(i.subnetmask)}, {"gateway", s(i.gateway)}, {"mac", s(i.mac)}, {"dns1", s(i.dns1)},
            {"dns2", s(i.dns2)}, {"wpa_state", s(i.wpa_state)}};
}
J js(const BluetoothInfo &i) {
    return {{"connect_status", i.connect_status}, {"powered", i.powered}, {"discoverable", i.discoverable},
            {"pairable", i.pairable}, {"discovering", i.discovering}, {"name", s(i.name)}, {"alias", s(i.alias)}};
}
J js(const QList<PairedDevice> &l) {
    J a = J::array();
    for (const auto &d : l)
        a.push_back({s(d.name), s(d.address), d.paired, d.trusted, d.connected});
    return a;
}
// {"result": r, "record": rec}
template <class R> J out(const std::string &r, const R &rec) { return {{"result", r}, {"record", js(rec)}}; }

// A record whose fields all differ from what any reply below holds, so a
// field left alone shows.
template <class R> R marked();
template <> HybridZoomInfo marked() {
    HybridZoomInfo i;
    i.optical_min = i.optical_cur = i.digital_min = i.digital_max = i.digital_cur = i.hybrid_min = -7;
    i.hybrid_optical = i.hybrid_max = i.hybrid_loseless = i.hybrid_cur = i.digital_zoom_enable = i.hybrid_zoom_mode = -7;
    i.optical_max = -7;
    return i;
}

std::vector<RequestCase> build_cases() {
    const J none; // null
    const J s1 = "00001";
    std::vector<RequestCase> c;
    auto getv = [&](const char *fn, std::function<int()> f, const char *path, J body, J data, int want,
                    int fallback = 0) {
        c.push_back({fn, [f] { return J(f()); }, path, body, okd(data), want, fallback});
    };
    auto getd = [&](const char *fn, std::function<J()> f, const char *path, J body, J data) {
        c.push_back({fn, f, path, body, okd(data), data, none});
    };
    auto set = [&](const char *fn, std::function<std::string()> f, const char *path, J body,
                   const std::string &status = "00000") {
        c.push_back({fn, [f] { return J(f()); }, path, body, status_reply(status), status, s1});
    };
    const char *pg = "/ptz?option=getinfo", *ps = "/ptz?option=setinfo";
    const char *cg = "/camera?option=getinfo", *cs = "/camera?option=setinfo";
    const char *sg = "/system?option=getinfo", *ss = "/system?option=setinfo";
    const char *ng = "/network?option=getinfo", *ns = "/network?option=setinfo";
    const char *bg = "/bluetooth?option=getinfo", *bs = "/bluetooth?option=setinfo";

    // Camera and PTZ.
    getv("api_get_focusmode", api_get_focusmode, pg, req_body("ptz", "get_focusmode"), {{"selected_id", 2}}, 2);
    c.push_back({"api_get_ptz_speed", [] { return js(api_get_ptz_speed()); }, pg, req_body("ptz", "get_ptz_speed"),
                 okd({{"zoom", 6}, {"pan", 3}}), js(PtzSpeedInfo{3, 0, 6, 0, 1}), js(PtzSpeedInfo{})});
    getd("api_get_white_balance_info", api_get_white_balance_info, cg, req_body("camera", "get_white_balance_info"),
         {{"mode", {{"selected_id", 1}}}, {"var", 5}});
    getd("api_get_exposure_info", api_get_exposure_info, cg, req_body("camera", "get_exposure_info"),
         {{"mode", {{"selected_id", 0}}}});
    getd("api_get_aperture", api_get_aperture, pg, req_body("ptz", "get_aperture"), J::array({1, 2}));
    getd("api_get_presets", api_get_presets, pg, req_body("ptz", "get_presets"), {{"presets", J::array()}});
    getd("api_get_current_info", api_get_current_info, pg, req_body("ptz", "get_current_info"), {{"pan", 10}});
    getd("api_get_nr_info", api_get_nr_info, cg, req_body("camera", "get_nr_info"), {{"nr_2d", {{"selected_id", 3}}}});
    getv("api_get_style_info", api_get_style_info, cg, req_body("camera", "get_style_info"), {{"selected_id", 4}}, 4);
    getv("api_get_ae_lock_status", api_get_ae_lock_status, cg, req_body("camera", "get_ae_lock_status"),
         {{"ae_lock_status", true}}, 1);
    getv("api_get_af_lock_status", api_get_af_lock_status, pg, req_body("ptz", "get_af_lock_status"),
         {{"af_lock_status", 1.9}}, 1);
    {
        HybridZoomInfo want = marked<HybridZoomInfo>();
        want.optical_max = 30;
        c.push_back({"api_get_hybrid_info",
                     [] {
                         HybridZoomInfo i = marked<HybridZoomInfo>();
                         return out(api_get_hybrid_info(i), i);
                     },
                     pg, req_body("ptz", "get_hybrid_info"), R"({"status":"00000","data":{"optical_max":30}})",
                     out("00000", want), out("00001", marked<HybridZoomInfo>()), {}, kStatus});
    }
    set("api_ptz_control", [] { return api_ptz_control(nullptr, 13); }, ps,
        {{"group", "ptz"}, {"opt", "control"}, {"opid", 13}, {"data", nullptr}});
    set("api_set_focus_mode", [] { return api_set_focus_mode(2); }, ps,
        req_body("ptz", "set_focus_mode", {{"focusmode", 2}}), "00004");
    set("api_set_ptz_speed", [] { return api_set_ptz_speed(3, 4, 6, 2); }, ps,
        req_body("ptz", "set_ptz_speed", {{"mode", 0}, {"pan", 3}, {"tilt", 4}, {"zoom", 6}, {"focus", 2}}));
    set("api_set_ptz_speed_focus", [] { return api_set_ptz_speed_focus(5, 0); }, ps,
        req_body("ptz", "set_ptz_speed", {{"focus", 5}, {"save_flag", 0}}));
    set("api_set_ptz_speed_zoom", [] { return api_set_ptz_speed_zoom(7, 1); }, ps,
        req_body("ptz", "set_ptz_speed", {{"zoom", 7}, {"save_flag", 1}}));
    set("api_set_white_balance_info", [] { return api_set_white_balance_info({{"var", 5}}); }, cs,
        req_body("camera", "set_white_balance_info", {{"var", 5}}));
    set("api_set_white_balance_info_wb_adjust", api_set_white_balance_info_wb_adjust, cs,
        req_body("camera", "set_white_balance_info", {{"wb_adjust", 1}}));
    set("api_set_exposure_info", [] { return api_set_exposure_info({{"bias", {{"selected_id", 2}}}}); }, cs,
        req_body("camera", "set_exposure_info", {{"bias", {{"selected_id", 2}}}}));
    set("api_set_ae_lock_status", [] { return api_set_ae_lock_status(1); }, cs,
        req_body("camera", "set_ae_lock_status", {{"ae_lock_status", 1}}), "00004");
    set("api_set_af_lock_status", [] { return api_set_af_lock_status(0); }, ps,
        req_body("ptz", "set_af_lock_status", {{"af_lock_status", 0}}));
    set("api_set_aperture", [] { return api_set_aperture(8); }, ps, req_body("ptz", "set_aperture", {{"aperture", 8}}));
    set("api_set_nr_info", [] { return api_set_nr_info({{"nr_2d", 1}}); }, cs,
        req_body("camera", "set_nr_info", {{"nr_2d", 1}}));
    set("api_set_style_info", [] { return api_set_style_info(3); }, cs,
        req_body("camera", "set_style_info", {{"selected_id", 3}}));

    // System: the value getters read "data" whatever the status says.
    auto sysv = [&](const char *fn, std::function<int()> f, const char *group, const char *opt, const char *key,
                    int fallback = 0) {
        c.push_back({fn, [f] { return J(f()); }, sg, req_body(group, opt),
                     J{{"rsp", "error"}, {"status", "00004"}, {"data", {{key, 2.9}}}}.dump(), 2, fallback, {}, 0});
    };
    sysv("api_get_fan_mode", api_get_fan_mode, "fan", "get_fan_mode", "mode");
    sysv("api_get_sys_language_info", api_get_sys_language_info, "sys_language", "get_sys_language_info",
         "language_id", 1);
    sysv("api_get_run_status", api_get_run_status, "syscontrol", "get_run_status", "run_status");
    sysv("api_get_dcout_status", api_get_dcout_status, "get_dcout_status", nullptr, "switch");
    sysv("api_get_tally_led_color", api_get_tally_led_color, "tally_led", "get_tally_led_color", "color_id");
    sysv("api_get_lcd_theme", api_get_lcd_theme, "lcd", "get_lcd_theme", "lcd_theme_id");
    sysv("api_get_usb_otg_id", api_get_usb_otg_id, "usb_otg", "get_usb_otg_id", "usb_otg_id");
    sysv("api_get_time_format", api_get_time_format, "systime", "get_time_format", "time_format");
    sysv("api_get_lowpower_sleep_mode", api_get_lowpower_sleep_mode, "lowpower_sleep_mode", "get_lowpower_sleep_mode",
         "lowpower_sleep_mode");
    sysv("api_get_lowpower_info", api_get_lowpower_info, "syscontrol", "get_lowpower_info", "lowpower_mode");
    c.push_back({"api_get_workmode_id", [] { return J(api_get_workmode_id()); }, sg,
                 req_body("workmode", "get_workmode_id"),
                 R"({"rsp":"succeed","status":"00000","workmode_id":3,"data":{"workmode_id":9}})", 3, 0});
    c.push_back({"api_get_first_use", [] { return J(api_get_first_use()); }, "/hardware?option=getinfo",
                 req_body("get_first_use", nullptr), okd({{"ui_first_use_flag", 0}}), 0, -1});
    {
        const std::string reply = okd({{"time_zone_id", "UTC"}, {"enable_dst", 0}});
        c.push_back({"api_get_systime_info", [] { return api_get_systime_info(); }, sg,
                     req_body("systime", "get_systime_info"), reply, J::parse(reply), none});
        c.push_back({"api_set_systime_info_enable_dst", [] {
                         // It prints its write's reply (shown elsewhere).
                         testing::internal::CaptureStdout();
                         J r = api_set_systime_info_enable_dst(1);
                         testing::internal::GetCapturedStdout();
                         return r;
                     }, sg,
                     req_body("systime", "get_systime_info"), reply, "00000", s1,
                     req_body("systime", "set_systime_info", {{"time_zone_id", "UTC"}, {"enable_dst", 1}})});
        c.push_back({"api_set_systime_info_setting_mode_id",
                     [] { return J(api_set_systime_info_setting_mode_id(2)); }, sg,
                     req_body("systime", "get_systime_info"), reply, "00000", s1,
                     req_body("systime", "set_systime_info",
                              {{"time_zone_id", "UTC"}, {"enable_dst", 0}, {"setting_mode_id", 2}})});
    }
    c.push_back({"api_get_gesture_guide",
                 [] {
                     J guide = "kept";
                     std::string r = api_get_gesture_guide(guide);
                     return J{{"result", r}, {"guide", guide}};
                 },
                 sg, req_body("lcd", "get_gesture_guide"), okd({{"force_show", 0}, {"max_count", 1}}),
                 J{{"result", "00000"}, {"guide", {{"force_show", 0}, {"max_count", 1}}}},
                 J{{"result", "00001"}, {"guide", "kept"}}});
    set("api_set_first_use", api_set_first_use, "/hardware?option=setinfo",
        req_body("set_first_use", nullptr, {{"ui_first_use_flag", 1}}));
    set("api_set_lowpower_sleep_mode", [] { return api_set_lowpower_sleep_mode(2); }, ss,
        req_body("lowpower_sleep_mode", "set_lowpower_sleep_mode", {{"lowpower_sleep_mode", 2}}));
    set("api_set_lowpower_info", [] { return api_set_lowpower_info(1); }, ss,
        req_body("syscontrol", "set_lowpower_info", {{"lowpower_mode", 1}}));
    set("api_set_time_format", [] { return api_set_time_format(1); }, ss,
        req_body("systime", "set_time_format", {{"time_format", 1}}));
    set("api_set_systime_zone", [] { return api_set_systime_zone("Asia/Tokyo"); }, ss,
        req_body("systime", "set_systime_zone", {{"time_zone_id", "Asia/Tokyo"}}));
    set("api_dcout", [] { return api_dcout(1); }, ss, req_body("dcout", nullptr, {{"switch", 1}}), "00003");
    set("api_set_lcd_theme", [] { return api_set_lcd_theme(2); }, ss,
        req_body("lcd", "set_lcd_theme", {{"lcd_theme_id", 2}}));
    set("api_set_sys_attr_info", [] { return api_set_sys_attr_info(3); }, ss,
        req_body("sys_attr", "set_sys_attr_info", {{"language_id", 3}}));
    set("api_set_fan_mode", [] { return api_set_fan_mode(2); }, ss, req_body("fan", "set_fan_mode", {{"mode", 2}}));
    set("api_set_usb_otg_id", [] { return api_set_usb_otg_id(1); }, ss,
        req_body("usb_otg", "set_usb_otg_id", {{"usb_otg_id", 1}}));
    set("api_change_workmode", [] { return api_change_workmode(2); }, ss,
        req_body("workmode", "change_workmode", {{"workmode_id", 2}}));
    set("api_Shutdown", api_Shutdown, ss, req_body("syscontrol", "Shutdown"));
    set("api_set_reboot_info", api_set_reboot_info, ss,
        req_body("syscontrol", "set_reboot_info", {{"command", "reboot"}}));
    set("api_set_reset_info", api_set_reset_info, ss, req_body("syscontrol", "set_reset_info", {{"command", "reset"}}));
    set("api_power_off", api_power_off, ss, req_body("syscontrol", "power_off"));
    set("api_power_on", api_power_on, ss, req_body("syscontrol", "power_on"));
    set("api_screen_sleep_status", [] { return api_screen_sleep_status(1); }, ss,
        req_body("lcd", "screen_sleep_status", {{"status", 1}}), "00003");
    set("api_set_tally_led_switch", [] { return api_set_tally_led_switch(1); }, ss,
        req_body("tally_led", "set_tally_led_switch", {{"switch", 1}}));
    set("api_set_tally_led_info", [] { return api_set_tally_led_info(2, 3); }, ss,
        req_body("tally_led", "set_tally_led_info", {{"mode_id", 2}, {"color_id", 3}}));
    set("api_set_lcd_info", [] { return api_set_lcd_info(1, 2, 3, 4, 5, 0); }, ss,
        req_body("lcd", "set_lcd_info", {{"lock_stat", 1}, {"lcd_bright", 2}}));
    set("api_set_lcd_info_2", [] { return api_set_lcd_info_2(1, 7); }, ss,
        req_body("lcd", "set_lcd_info", {{"lock_stat", 1}, {"lcd_bright", 7}}));
    set("api_set_lcd_info_3", [] { return api_set_lcd_info_3(1, 5); }, ss,
        req_body("lcd", "set_lcd_info", {{"sleep_bright", 1}, {"lcd_bright", 5}}));
    set("api_set_lcd_info_4", [] { return api_set_lcd_info_4(2); }, ss,
        req_body("lcd", "set_lcd_info", {{"lcd_revolve_mode", {{"select_id", 2}}}}));
    set("api_set_gesture_guide", [] { return api_set_gesture_guide({{"shown_counts", {1, 0}}}); }, ss,
        req_body("lcd", "set_gesture_guide", {{"shown_counts", {1, 0}}}));
    set("api_set_osd_state", [] { return api_set_osd_state(1); }, "/osd?option=setinfo",
        req_body("ui", "set_osd_state", {{"osd_state", 1}}));
    c.push_back({"api_set_lcd_log_2", [] { return api_set_lcd_log_2("touched"); }, ss,
                 {{"group", "lcd"}, {"opt", "set_lcd_log"}, {"log", "touched"}},
                 R"({"rsp":"error","status":"00003"})", J::parse(R"({"rsp":"error","status":"00003"})"), none, {},
                 0});

    // Status records.
    c.push_back({"api_get_dashboard_info",
                 [] {
                     DashboardInfo i;
                     return out(api_get_dashboard_info(i), i);
                 },
                 sg, req_body("get_dashboard_info", nullptr),
                 okd({{"cpu_temp", 45.7},
                      {"cpu_payload", 12},
                      {"persistent_time", "01:00:00"},
                      {"device_strat_time", "2026-12-31"},
                      {"memory_info", {{"total", "800"}, {"used", "200"}}},
                      {"network_info", {{"eth0", {{"rx_mbps", 3}, {"tx_mbps", 1.5}}}, {"wlan1", {{"tx_mbps", 2}}}}}}),
                 J{{"result", "00000"},
                   {"record",
                    {{"cpu_temp", 45}, {"cpu_payload", 12}, {"memory_usage", 25}, {"persistent_time", "01:00:00"},
                     {"device_strat_time", "2026-12-31"}, {"eth0", {3.0, 1.5}}, {"wlan0", {0.0, 0.0}},
                     {"wlan1", {0.0, 2.0}}}}},
                 out("00001", DashboardInfo{})});
    c.push_back({"api_get_sys_all_info",
                 [] {
                     SysAllInfo i;
                     return out(api_get_sys_all_info(i), i);
                 },
                 sg, req_body("sys_attr", "get_sys_all_info"),
                 okd({{"sys_time", {{"setting_mode_id", 1}, {"time_format", 2}, {"enable_dst", 1},
                                    {"time_zone_id", "UTC"}}},
                      {"fan", {{"mode", 2}}},
                      {"lcd", {{"lock_stat", 1}, {"lcd_bright", 6}, {"LCD_sleep", 3}}}}),
                 out("00000", SysAllInfo{1, 2, 1, "UTC", 2, 1, 6, 3}), out("00001", SysAllInfo{})});
    c.push_back({"api_get_sys_attr_info",
                 [] {
                     SysAttrInfo i;
                     return out(api_get_sys_attr_info(i), i);
                 },
                 sg, req_body("sys_attr", "get_sys_attr_info"),
                 okd({{"hardware_version", "3.1"}, {"firmware_version", "8.2"}, {"device_name", "cam"},
                      {"SN", "A1"}, {"model", "M"}}),
                 out("00000", SysAttrInfo{"3.1", "8.2", "cam", "A1", "M"}), out("00001", SysAttrInfo{})});
    c.push_back({"api_get_lcd_info",
                 [] {
                     LcdInfo i;
                     return out(api_get_lcd_info(i), i);
                 },
                 sg, req_body("lcd", "get_lcd_info"),
                 okd({{"lock_stat", 1}, {"lcd_bright", 4}, {"lcd_revolve_mode", {{"select_id", 2}}}, {"LCD_sleep", 0}}),
                 out("00000", LcdInfo{1, 4, 2, 0}), out("00001", LcdInfo{})});
    c.push_back({"api_get_tally_led_info",
                 [] {
                     TallyLedInfo i;
                     return out(api_get_tally_led_info(i), i);
                 },
                 sg, req_body("tally_led", "get_tally_led_info"), okd({{"switch", 1}, {"mode_id", 2}, {"color_id", 3}}),
                 out("00000", TallyLedInfo{1, 2, 3}), out("00001", TallyLedInfo{})});

    // Network.
    {
        const J lan{{"ip_dhcp_switch", 0}, {"ip", "192.168.1.20"}, {"subnetmask", "255.255.255.0"},
                    {"gateway", "192.168.1.1"}, {"mac", "aa"}, {"dns1", "1.1.1.1"}, {"dns2", "8.8.8.8"},
                    {"name", "eth0"}};
        c.push_back({"api_get_lan_info",
                     [] {
                         LanInfo i;
                         return out(api_get_lan_info(i), i);
                     },
                     ng, req_body("lan", "get_lan_info"), R"({"status":"00000","data":)" + lan.dump() + "}",
                     out("00000", LanInfo{1, 0, "192.168.1.20", "255.255.255.0", "192.168.1.1", "aa", "1.1.1.1",
                                          "8.8.8.8", "eth0"}),
                     out("00001", LanInfo{}), {}, kStatus});
        J written = lan;
        written["ip_dhcp_switch"] = 1;
        c.push_back({"api_set_lan_info", [] { return J(api_set_lan_info(1)); }, ng, req_body("lan", "get_lan_info"),
                     okd(lan), "00000", s1, req_body("lan", "set_lan_info", written)});
    }
    c.push_back({"api_get_ap_info",
                 [] {
                     ApInfo i;
                     return out(api_get_ap_info(i), i);
                 },
                 ng, req_body("ap", "get_ap_info"), R"({"status":"00000","data":{"switch":1,"ssid":"box","psk":"p"}})",
                 out("00000", ApInfo{1, "box", "p"}), out("00001", ApInfo{}), {}, kStatus});
    c.push_back({"api_get_main_ip",
                 [] {
                     QString ip = "kept";
                     std::string r = api_get_main_ip(ip);
                     return J{{"result", r}, {"ip", ip.toStdString()}};
                 },
                 ng, req_body("get_main_ip", nullptr), okd({{"ip", "10.0.0.2"}}),
                 J{{"result", "00000"}, {"ip", "10.0.0.2"}}, J{{"result", "00001"}, {"ip", "kept"}}});
    c.push_back({"api_get_wifi_info",
                 [] {
                     WifiInfo i;
                     return out(api_get_wifi_info(i), i);
                 },
                 ng, req_body("wifi", "get_wifi_info"),
                 R"({"status":"00000","data":{"switch":1,"wifi_connect_status":4,"signalLevel":-40,"ssid":"home",)"
                 R"("bssid":"b","ip":"10.0.0.3","subnetmask":"m","gateway":"g","mac":"c","dns1":"d1","dns2":"d2",)"
                 R"("wpa_state":"COMPLETED"}})",
                 out("00000", WifiInfo{1, 4, -40, "home", "b", "10.0.0.3", "m", "g", "c", "d1", "d2", "COMPLETED"}),
                 out("00001", WifiInfo{}), {}, kStatus});
    set("api_ap_switch", [] { return api_ap_switch(1); }, ns, req_body("ap", "ap_switch", {{"switch", 1}}));
    set("api_wifi_switch", [] { return api_wifi_switch(1); }, ns, req_body("wifi", "wifi_switch", {{"switch", 1}}));

    // Bluetooth.
    c.push_back({"api_get_bluetooth_connect_status",
                 [] {
                     BluetoothInfo i;
                     i.powered = 9;
                     return out(api_get_bluetooth_connect_status(i), i);
                 },
                 bg, req_body("bluetooth", "get_bluetooth_connect_status"),
                 R"({"status":"00000","data":{"status":2,"Discoverable":1,"Powered":1}})",
                 out("00000", BluetoothInfo{2, 9, 1, 0, 0, "", ""}), out("00001", BluetoothInfo{0, 9, 0, 0, 0, "", ""}),
                 {}, kStatus});
    c.push_back({"api_get_bluetooth_info",
                 [] {
                     BluetoothInfo i;
                     i.connect_status = 9;
                     return out(api_get_bluetooth_info(i), i);
                 },
                 bg, req_body("bluetooth", "get_bluetooth_info"),
                 R"({"status":"00000","data":{"status":2,"Powered":1,"Discoverable":0,"Pairable":1,"Discovering":1,)"
                 R"("Name":"box","Alias":"Box"}})",
                 out("00000", BluetoothInfo{9, 1, 0, 1, 1, "box", "Box"}),
                 out("00001", BluetoothInfo{9, 0, 0, 0, 0, "", ""}), {}, kStatus});
    c.push_back({"api_get_paired_device_list",
                 [] {
                     QList<PairedDevice> l{PairedDevice{"old", "00:00", 1, 0, 0}};
                     std::string r = api_get_paired_device_list(l);
                     return J{{"result", r}, {"list", js(l)}};
                 },
                 bg, req_body("bluetooth", "get_paired_device_list"),
                 R"({"status":"00000","data":[{"Name":"a","address":"11:22","Paired":true,"Trusted":1},)"
                 R"({"Name":"b","address":"","Paired":1},{"Name":"c","address":"33","Paired":2},"x",)"
                 R"({"address":"44","Paired":1,"Connected":1}]})",
                 J{{"result", "00000"}, {"list", {{"a", "11:22", 1, 1, 0}, {"", "44", 1, 0, 1}}}},
                 J{{"result", "00001"}, {"list", J::array()}}, {}, kStatus});
    set("api_bluetooth_enable", [] { return api_bluetooth_enable(0); }, bs,
        req_body("bluetooth", "enable", {{"power", 0}}));
    set("api_auto_pair_open", api_auto_pair_open, bs, req_body("bluetooth", "auto_pair_open"));
    set("api_auto_pair_close", api_auto_pair_close, bs, req_body("bluetooth", "auto_pair_close"));
    set("api_open_slave_mode", api_open_slave_mode, bs, req_body("bluetooth", "open_slave_mode"));
    set("api_close_slave_mode", api_close_slave_mode, bs, req_body("bluetooth", "close_slave_mode"));
    auto addr = [&](const char *fn, std::function<std::string()> f, const char *opt, const char *a) {
        c.push_back({fn, [f] { return J(f()); }, bs, req_body("bluetooth", opt, {{"addr", a}}),
                     R"({"status":"00000"})", "00000", s1, {}, kStatus});
    };
    addr("api_bluetooth_connect", [] { return api_bluetooth_connect(""); }, "connect", "");
    addr("api_bluetooth_disconnect", [] { return api_bluetooth_disconnect("11:22"); }, "disconnect", "11:22");
    addr("api_bluetooth_remove", [] { return api_bluetooth_remove("11:22"); }, "remove", "11:22");
    return c;
}

const std::vector<RequestCase> &cases() {
    static const std::vector<RequestCase> all = build_cases();
    return all;
}

class RequestsTest : public ApiTest {};

TEST_F(RequestsTest, EveryFunctionSendsItsRequestAndReadsItsReply) {
    std::set<std::string> listed;
    for (const RequestCase &c : cases()) {
        EXPECT_TRUE(listed.insert(c.fn).second) << c.fn << " twice";
        check_case(*this, c);
    }
    // Every row of the families is in the table above.
    for (const ApiRowTable *t : {&api_camera_ptz_rows(), &api_system_rows(), &api_status_rows(), &api_network_rows()})
        for (const ApiRow *r : t->rows())
            EXPECT_TRUE(listed.count(r->name)) << r->name << " is in no case";
}

// Each member a function reads of the wrong type, and "rsp" and "status"
// as numbers.
TEST_F(RequestsTest, AMemberOfTheWrongTypeCountsAsAbsent) { check_wrong_types(*this, cases()); }

// Value getters with their key of the wrong type give their default.
TEST_F(RequestsTest, AValueGetterGivesItsDefaultForAKeyOfTheWrongType) {
    struct Case {
        std::function<int()> call;
        const char *key;
        int fallback;
    } value_cases[] = {
        {api_get_focusmode, "selected_id", 0}, {api_get_style_info, "selected_id", 0},
        {api_get_fan_mode, "mode", 0},         {api_get_sys_language_info, "language_id", 1},
        {api_get_first_use, "ui_first_use_flag", -1},
    };
    for (const auto &vc : value_cases)
        for (const J &w : {J("2"), J::array({2}), J{{"v", 2}}, J(nullptr), J(1e300)}) {
            SCOPED_TRACE(std::string(vc.key) + " = " + w.dump());
            serve(okd({{vc.key, w}}));
            EXPECT_EQ(vc.call(), vc.fallback);
        }
}

// Seeded mutations of the canned replies: members replaced, removed or
// added anywhere in the tree, through every function; none may throw.
TEST_F(RequestsTest, SurvivesTwoThousandMutatedReplies) { check_mutations(*this, cases(), 2000); }

} // namespace requests_test
