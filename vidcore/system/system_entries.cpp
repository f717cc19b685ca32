// The log lines keep the name of the source the API entries were written in.
#define LOG_SOURCE_NAME "api_entries.cpp"

// The /system entries, the group step they share, and the /bluetooth
// route's forward to the bluetooth service.
#include "system.h"
#include "system_groups.h"
#include "systime.h"

#include "api_entry.h"
#include "api_options.h"
#include "global_params.h"
#include "json_parse.h"
#include "log.h"
#include "product_config.h"

namespace {

// Each group has its handler: the USB role's, the time's, the control and
// work-mode groups', the device search's and those of system_groups.h.
int usb_otg_getinfo(Framework &fw, Json &req, Json &reply) { return system_usb_otg_handler(fw, req, reply, false); }
int usb_otg_setinfo(Framework &fw, Json &req, Json &reply) { return system_usb_otg_handler(fw, req, reply, true); }
int systime(Framework &fw, Json &req, Json &reply) { return system_time_funtion(fw, req, reply); }

const ApiOptionTable kSystemGetGroups = {
    {
        {"systime", systime},
        {"sys_attr", system_attr_funtion},
        {"sys_language", system_language_funtion},
        {"sys_ui", system_sysui_layout_funtion},
        {"log", system_log_funtion},
        {"tally_led", system_tally_led_funtion},
        {"remote_ctrl", system_remote_ctrl_funtion},
        {"lcd", system_lcd_funtion},
        {"lowpower_sleep_mode", system_lowpower_sleep_funtion},
        {"device_search", system_devices_funtion},
        {"get_dashboard_info", system_status_getinfo},
        {"syscontrol", system_control_funtion},
        {"workmode", system_workmode_funtion},
        {"get_hardware_version", system_hardware_version_funtion},
        {"fan", system_fan_funtion},
        {"usb_otg", usb_otg_getinfo},
    },
    api_unknown_group<Framework>,
};

const ApiOptionTable kSystemSetGroups = {
    {
        {"systime", systime},
        {"sys_attr", system_attr_funtion},
        {"sys_ui", system_sysui_layout_funtion},
        {"syscontrol", system_control_funtion},
        {"tally_led", system_tally_led_funtion},
        {"remote_ctrl", system_remote_ctrl_funtion},
        {"account", system_account_funtion},
        {"lcd", system_lcd_funtion},
        {"lowpower_sleep_mode", system_lowpower_sleep_funtion},
        {"device_search", system_devices_funtion},
        {"workmode", system_workmode_funtion},
        {"log", system_log_funtion},
        {"fan", system_fan_funtion},
        {"usb_otg", usb_otg_setinfo},
    },
    api_unknown_group<Framework>,
};

const ApiOptionTable &system_groups(bool setinfo) { return setinfo ? kSystemSetGroups : kSystemGetGroups; }

// The /bluetooth options answered here; the service answers the others.
int get_bluetooth_connect_status(Framework &, Json &, Json &reply) {
    GlobalParams gp;
    global_params_get(&gp);
    reply_set(reply, RSP_OK, ST_OK);
    reply["data"] = {{"connect_status", gp.bt_status}, {"discoverable", gp.bt_discoverable}};
    return 1;
}

const ApiOptionTable kBluetoothGetOptions = {
    {
        {"get_bluetooth_connect_status", get_bluetooth_connect_status},
    },
    nullptr,
};

// The /bluetooth settings that also start a count-down of the device's own;
// all of them go on to the service.
int scan(Framework &fw, Json &req, Json &) {
    req["data"]["scan"] = 1;
    if (fw.bt_scan_countdown.load() == 0)
        fw.bt_scan_countdown = 10 * api_int_member(req["data"], "outtime", 0);
    return 0;
}

int enable(Framework &fw, Json &, Json &) {
    fw.bt_enable_countdown = 4;
    return 0;
}

const ApiOptionTable kBluetoothSetOptions = {
    {
        {"scan", scan},
        {"enable", enable},
    },
    nullptr,
};

} // namespace

namespace {

// A list of the devices on the LAN waits 5 s for their answers: it runs
// outside the system guard, which every copy of system_setup takes
// (photos, board, PTZ start); the search reads its own copy of the
// settings. The dashboard reads no settings document: it need not wait
// behind a search or a save.
std::unique_lock<std::recursive_mutex> system_group_guard(Framework &fw, const Json &req) {
    const std::string group = api_group_of(req);
    if (group == "device_search" || group == "get_dashboard_info")
        return {};
    return std::unique_lock<std::recursive_mutex>(fw.system_lock());
}

} // namespace

int system_api_dispatch(Framework &fw, Json &req, Json &reply, bool setinfo) {
    return system_groups(setinfo).run(api_group_of(req), fw, req, reply);
}

// The system entries answer an exception of a sub-handler with the status
// alone: the reply keeps what the handler had put in it.
int system_run_group(Json &req, Json &reply, bool setinfo, const std::function<int()> &fn) {
    if (!system_groups(setinfo).find(api_group_of(req)))
        return GROUP_UNKNOWN;
    try {
        return fn();
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        reply["status"] = ST_PARAM;
        return -1;
    }
}

int system_getinfo(Framework &fw, const std::string &body, Json &reply) {
    if (!fw.ready.load()) {
        reply_set(reply, "not ready", ST_NOT_READY);
        return -1;
    }
    return api_run_entry(body, reply, "all", nullptr, [&](Json &req) {
        auto guard = system_group_guard(fw, req);
        return system_run_group(req, reply, false, [&] { return system_api_dispatch(fw, req, reply, false); });
    });
}

namespace {

// The head of a reply that succeeded, made once by the shared reply writer,
// up to where its "data" goes.
const std::string &data_reply_head() {
    static const std::string head = [] {
        std::string t = api_ok_reply_text("data", "");
        t.pop_back();
        return t;
    }();
    return head;
}

// The device's time, as the clients ask it, polled like the dashboard:
// false leaves the request to system_getinfo (settings that lack what the
// option adds and saves, or anything thrown).
bool systime_answer_text(Framework &fw, std::string &text) {
    std::string data;
    try {
        std::lock_guard<std::recursive_mutex> lk(fw.system_lock());
        if (!systime_info_text(fw, data))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    const std::string &head = data_reply_head();
    text.reserve(head.size() + data.size() + 1);
    text = head;
    text += data;
    text += '}';
    return true;
}

} // namespace

// The dashboard and the device's time are polled: their answers are written
// as text, the very bytes system_getinfo answers for them. Every other
// request goes to system_getinfo.
bool system_getinfo_text(Framework &fw, const std::string &body, std::string &text) {
    if (!fw.ready.load())
        return false;
    if (body == R"({"group":"systime","opt":"get_systime_info"})")
        return systime_answer_text(fw, text);
    // A body that holds neither the name nor an escape cannot name the
    // dashboard: it is left to system_getinfo without being parsed twice.
    if (body.find("get_dashboard_info") == std::string::npos && body.find('\\') == std::string::npos)
        return false;
    // The clients' own body needs no parse to be known.
    if (body != R"({"group":"get_dashboard_info"})") {
        const Json req = json_parse_or_discarded<Json>(body);
        if (!req.is_object())
            return false;
        auto group = req.find("group");
        if (group == req.end() || !group->is_string() || *group != "get_dashboard_info")
            return false;
    }
    const std::string &head = data_reply_head();
    const std::string data = dashboard_data_text();
    text.reserve(head.size() + data.size() + 1);
    text = head;
    text += data;
    text += '}';
    return true;
}

namespace {

// A phone app's connection state ("set_app_connection_status", whatever
// its group) is the LCD program's: it goes on to the program's /osd route
// unchanged and is answered here; nothing is stored.
bool forward_app_connection_status(const Json &req) {
    auto opt = req.find("opt");
    if (opt == req.end() || !opt->is_string() || *opt != "set_app_connection_status")
        return false;
    Json lcd_reply;
    system_hooks().http_lcd_comm(1, req, lcd_reply);
    return true;
}

} // namespace

// Besides the system's groups it sets the brightness of the status panel's
// screen, which sits above the system and is reached through its peers.
int system_setup(Framework &fw, const std::string &body, Json &reply) {
    const int result = api_run_entry(body, reply, "system", nullptr, [&](Json &req) {
        if (forward_app_connection_status(req))
            return 0;
        auto guard = system_group_guard(fw, req);
        return system_run_group(req, reply, true, [&] {
            int r = system_api_dispatch(fw, req, reply, true);
            // Only a request that succeeded reaches the panel.
            if (r >= 0 && has_oled_panel(fw.get_product_id()))
                if (const std::optional<int> bright = api_data_within(req, "lcd_bright", 0, 100))
                    system_hooks().oed130_set_brightness(*bright);
            r = api_save_after(fw, DOC_SYSTEM, reply, r);
            device_search_refresh(fw);
            return r;
        });
    });
    system_remote_switch_apply(fw);
    return result;
}

int bluetooth_entry(Framework &fw, const std::string &option, const std::string &body, std::string &reply_text) {
    Json req = json_parse_or_discarded<Json>(body);
    if (req.is_discarded() || !req.is_object()) {
        Json reply;
        api_set_need_params(reply, "bluetooth");
        reply_text = reply.dump();
        return -1;
    }
    std::string opt = req.value("opt", "");
    if (option == "getinfo") {
        Json reply;
        if (kBluetoothGetOptions.run(opt, fw, req, reply) > 0) {
            reply_text = reply.dump();
            return 0;
        }
    }
    if (option == "setinfo" && req.contains("data") && req["data"].is_object()) {
        Json unused;
        kBluetoothSetOptions.run(opt, fw, req, unused);
    }
    std::string path = option == "setinfo" ? "/bluetooth?option=setinfo&login_check_flag=1"
                                           : "/bluetooth?option=getinfo&login_check_flag=1";
    if (bluetooth_http_post(path, req.dump(), reply_text) != 0) {
        Json reply;
        reply_set(reply, "bluetooth service not reachable", "-1");
        reply_text = reply.dump();
        return -1;
    }
    return 0;
}
