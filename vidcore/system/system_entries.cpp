// The log lines keep the name of the source the API entries were written in.
#define LOG_SOURCE_NAME "api_entries.cpp"

// The /system getinfo entry, the group step both /system entries share, and
// the /bluetooth route's forward to the bluetooth service.
#include "system.h"
#include "systime.h"

#include "api_entry.h"
#include "global_params.h"
#include "log.h"

#include <set>

namespace {
const std::set<std::string> kSystemGetGroups = {"systime", "sys_attr", "sys_language", "sys_ui",
                                                "log", "tally_led", "remote_ctrl", "device_search",
                                                "get_dashboard_info", "syscontrol", "workmode",
                                                "get_hardware_version", "fan", "usb_otg"};
const std::set<std::string> kSystemSetGroups = {"systime", "sys_attr", "sys_ui", "syscontrol", "tally_led",
                                                "remote_ctrl", "device_search", "workmode", "log", "fan",
                                                "usb_otg"};
} // namespace

// The USB role and time groups are the system's own; the other groups go
// to the system's group dispatch.
int system_api_dispatch(Framework &fw, Json &req, Json &reply, bool setinfo) {
    if (api_group_of(req) == "usb_otg")
        return system_usb_otg_handler(fw, req, reply, setinfo);
    if (api_group_of(req) == "systime")
        return system_time_funtion(fw, req, reply);
    return system_group_handler(fw, req, reply, setinfo);
}

// The system entries answer an exception of a sub-handler with the status
// alone: the reply keeps what the handler had put in it.
int system_run_group(Json &req, Json &reply, bool setinfo, const std::function<int()> &fn) {
    if (!(setinfo ? kSystemSetGroups : kSystemGetGroups).count(api_group_of(req)))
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
    return api_run_entry(body, reply, "all", &fw.system_lock(), [&](Json &req) {
        return system_run_group(req, reply, false, [&] { return system_api_dispatch(fw, req, reply, false); });
    });
}

int bluetooth_entry(Framework &fw, const std::string &option, const std::string &body, std::string &reply_text) {
    Json req = Json::parse(body, nullptr, false);
    if (req.is_discarded() || !req.is_object()) {
        Json reply;
        api_set_need_params(reply, "bluetooth");
        reply_text = reply.dump();
        return -1;
    }
    std::string opt = req.value("opt", "");
    if (option == "getinfo" && opt == "get_bluetooth_connect_status") {
        GlobalParams gp;
        global_params_get(&gp);
        Json reply;
        reply_set(reply, RSP_OK, ST_OK);
        reply["data"] = {{"connect_status", gp.bt_status}, {"discoverable", gp.bt_discoverable}};
        reply_text = reply.dump();
        return 0;
    }
    if (option == "setinfo" && req.contains("data") && req["data"].is_object()) {
        if (opt == "scan") {
            req["data"]["scan"] = 1;
            if (fw.bt_scan_countdown.load() == 0)
                fw.bt_scan_countdown = 10 * api_int_member(req["data"], "outtime", 0);
        } else if (opt == "enable") {
            fw.bt_enable_countdown = 4;
        }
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
