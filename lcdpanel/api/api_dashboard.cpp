// The dashboard summary: see api_dashboard.h.
#include "api_dashboard.h"

#include "api_fields.h"

namespace {
namespace dash {

const ApiRow kDashboard{"api_get_all_net_info", "/dashboard", "getinfo", "get_dashboard_info", nullptr};
const ApiRow kNetwork{"api_get_all_net_info (network)", "/network", "getinfo", "all", "get_all_net_info"};

// The member at `path` below `obj`, each step an object holding the next
// key; nullptr when a step is missing or no object.
const ApiJson *at(const ApiJson &obj, std::initializer_list<const char *> path) {
    const ApiJson *v = &obj;
    for (const char *key : path)
        if (!(v = api_member(*v, key)))
            return nullptr;
    return v;
}

// The integer at `path` into `out` when it is there and a number.
void read_int(const ApiJson &obj, std::initializer_list<const char *> path, int &out) {
    if (const ApiJson *v = at(obj, path))
        api_to_int(*v, &out);
}

void read_text(const ApiJson &obj, std::initializer_list<const char *> path, QString &out) {
    const ApiJson *v = at(obj, path);
    if (v && v->is_string())
        out = QString::fromStdString(v->get_ref<const std::string &>());
}

void read_dashboard(const ApiJson &data, DashboardNetInfo &info, std::string &result) {
    read_int(data, {"workmode_id"}, info.workmode_id);
    read_int(data, {"mpp_status"}, info.mpp_status);
    if (const ApiJson *tasks = at(data, {"record", "task_list"})) {
        info.task_list.clear();
        if (!tasks->is_array()) {
            result = "00001";
        } else {
            for (const ApiJson &e : *tasks) {
                RecordTaskInfo task;
                if (e.is_object() && !api_read_record_task(e, task)) {
                    result = "00001";
                    break;
                }
                info.task_list.push_back(task);
            }
        }
    }
    read_int(data, {"system", "sys_attr", "language_id"}, info.language_id);
    read_int(data, {"bt", "status"}, info.bt.connect_status);
    read_int(data, {"bt", "Discoverable"}, info.bt.discoverable);
    read_int(data, {"system", "run_status"}, info.run_status);
    read_int(data, {"storage", "present_storage_id"}, info.present_storage_id);
    read_int(data, {"electric", "battery_ratio"}, info.battery_ratio);
    read_int(data, {"electric", "vbat_direction"}, info.vbat_direction);
    if (const ApiJson *tally = at(data, {"system", "tally"})) {
        read_int(*tally, {"color_id"}, info.tally_color_id);
        read_int(*tally, {"mode_id"}, info.tally_mode_id);
        read_int(*tally, {"switch"}, info.tally_switch);
        read_int(*tally, {"now_color_id"}, info.tally_now_color_id);
    }
    if (const ApiJson *targets = at(data, {"streamlist", "publish_status"})) {
        info.publish_active = false;
        info.publish_enabled = 0;
        if (targets->is_array()) {
            info.publish_status.clear();
            for (const ApiJson &e : *targets) {
                PublishStatus p;
                const bool whole = !e.is_object() || api_read_publish_status(e, p);
                // The members read before a wrong one still count.
                if (p.switch_on)
                    info.publish_enabled = 1;
                if (p.status == 1)
                    info.publish_active = true;
                if (!whole) {
                    result = "00001";
                    break;
                }
                info.publish_status.push_back(p);
            }
        }
    }
}

void read_network(const ApiJson &data, DashboardNetInfo &info) {
    if (const ApiJson *lan = at(data, {"lan"})) {
        const ApiJson *ip = api_member(*lan, "ip");
        const ApiJson *dhcp = api_member(*lan, "ip_dhcp_switch");
        int dhcp_value = 0;
        if (ip && ip->is_string() && dhcp && api_to_int(*dhcp, &dhcp_value)) {
            const std::string &text = ip->get_ref<const std::string &>();
            info.lan.ip_valid = text == "0.0.0.0" || text == "---.---.---.---" ? 0 : 1;
            info.lan.ip = QString::fromStdString(text);
            info.lan.ip_dhcp_switch = dhcp_value;
        }
    }
    if (const ApiJson *ap = at(data, {"ap"})) {
        int enable = 0;
        int sw = 0;
        if (api_read_int(*ap, "enable", &enable) && enable == 1 && api_read_int(*ap, "switch", &sw)) {
            info.ap.switch_state = sw;
            read_text(*ap, {"ssid"}, info.ap.ssid);
            read_text(*ap, {"psk"}, info.ap.psk);
        }
    }
    read_text(data, {"ip"}, info.ip);
    if (const ApiJson *wifi = at(data, {"wifi"})) {
        read_int(*wifi, {"switch"}, info.wifi.switch_state);
        read_text(*wifi, {"ip"}, info.wifi.ip);
        read_text(*wifi, {"ssid"}, info.wifi.ssid);
        info.wifi.wifi_connect_status = 0;
        read_int(*wifi, {"wifi_connect_status"}, info.wifi.wifi_connect_status);
    }
}

} // namespace dash
} // namespace

const ApiRowTable &api_dashboard_rows() {
    static const ApiRowTable table{&dash::kDashboard, &dash::kNetwork};
    return table;
}

std::string api_get_all_net_info(DashboardNetInfo &info) {
    std::string result = "00001";
    info.bt.connect_status = 0;
    info.run_status = 1;
    {
        const ApiReply reply = api_send(dash::kDashboard);
        if (api_reply_usable(reply))
            result = api_reply_status(reply);
        const ApiJson *data = api_member(reply, "data");
        if (result == "00000" && data) {
            dash::read_dashboard(*data, info, result);
            info.dashboard_read = true;
        }
    }
    const ApiReply reply = api_send(dash::kNetwork);
    if (!api_reply_usable(reply))
        return result;
    result = api_reply_status(reply);
    const ApiJson *data = api_member(reply, "data");
    if (result == "00000" && data) {
        dash::read_network(*data, info);
        info.network_read = true;
    }
    return result;
}
