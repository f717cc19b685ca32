// The dashboard step of the poll cycle: the record tasks and their
// storages, the present storage's level, and the device summary every page
// shows (network, access point, Wi-Fi, Bluetooth, run status, pushes,
// tally, language), from vidcore's dashboard and its network summary. The
// two requests go through the request layer's rows and readers; a member
// of the wrong type counts as absent, as everywhere in that layer.
#include "http_com_internal.h"

#include "api_network.h"
#include "api_record.h"
#include "api_stream.h"

#include <cstdint>
#include <vector>

namespace http_com_dashboard {

using http_com_steps::json_at;
using http_com_steps::json_int_at;

const ApiRow kDashboard{"api_get_all_net_info", "/dashboard", "getinfo", "get_dashboard_info", nullptr};
const ApiRow kNetSummary{"api_get_all_net_info", "/network", "getinfo", "all", "get_all_net_info"};

// What the two replies give the cycle.
struct DashboardNetInfo {
    LanInfo lan;
    ApInfo ap;
    WifiInfo wifi;
    std::vector<RecordTaskInfo> task_list;
    BluetoothInfo bt;
    QString ip;
    std::vector<PublishStatus> publish_status;
    int language_id = 0;
    int run_status = 1;
    int present_storage_id = 0;
    bool publish_active = false;
    int publish_enabled = 0;
    int tally_mode_id = 0;
    int tally_color_id = 0;
    int tally_now_color_id = 0;
};

bool read_qstring_at(const ApiJson &doc, std::initializer_list<const char *> path, QString *out) {
    const ApiJson *v = json_at(doc, path);
    if (!v || !v->is_string())
        return false;
    *out = QString::fromStdString(v->get<std::string>());
    return true;
}

void read_dashboard(const ApiJson &data, DashboardNetInfo &info, std::string *status) {
    if (const ApiJson *tasks = json_at(data, {"record", "task_list"})) {
        info.task_list.clear();
        if (!tasks->is_array()) {
            *status = "00001";
        } else {
            for (const ApiJson &e : *tasks) {
                RecordTaskInfo task;
                if (e.is_object() && !api_read_record_task(e, task)) {
                    *status = "00001";
                    break;
                }
                info.task_list.push_back(task);
            }
        }
    }
    json_int_at(data, {"system", "sys_attr", "language_id"}, &info.language_id);
    json_int_at(data, {"bt", "status"}, &info.bt.connect_status);
    json_int_at(data, {"bt", "Discoverable"}, &info.bt.discoverable);
    json_int_at(data, {"system", "run_status"}, &info.run_status);
    json_int_at(data, {"storage", "present_storage_id"}, &info.present_storage_id);
    json_int_at(data, {"system", "tally", "color_id"}, &info.tally_color_id);
    json_int_at(data, {"system", "tally", "mode_id"}, &info.tally_mode_id);
    json_int_at(data, {"system", "tally", "now_color_id"}, &info.tally_now_color_id);
    if (const ApiJson *list = json_at(data, {"streamlist", "publish_status"})) {
        info.publish_active = false;
        info.publish_enabled = 0;
        if (list->is_array()) {
            info.publish_status.clear();
            for (const ApiJson &e : *list) {
                PublishStatus p;
                if (e.is_object() && !api_read_publish_status(e, p)) {
                    *status = "00001";
                    break;
                }
                if (p.switch_on)
                    info.publish_enabled = 1;
                if (p.status == 1)
                    info.publish_active = true;
                info.publish_status.push_back(p);
            }
        }
    }
}

void read_network(const ApiJson &data, DashboardNetInfo &info) {
    int dhcp = 0;
    const ApiJson *ip = json_at(data, {"lan", "ip"});
    if (ip && ip->is_string() && json_int_at(data, {"lan", "ip_dhcp_switch"}, &dhcp)) {
        const std::string text = ip->get<std::string>();
        info.lan.ip_valid = text == "0.0.0.0" || text == "---.---.---.---" ? 0 : 1;
        info.lan.ip = QString::fromStdString(text);
        info.lan.ip_dhcp_switch = dhcp;
    }
    int enable = 0, sw = 0;
    if (json_int_at(data, {"ap", "enable"}, &enable) && enable == 1 && json_int_at(data, {"ap", "switch"}, &sw)) {
        info.ap.switch_state = sw;
        read_qstring_at(data, {"ap", "ssid"}, &info.ap.ssid);
        read_qstring_at(data, {"ap", "psk"}, &info.ap.psk);
    }
    read_qstring_at(data, {"ip"}, &info.ip);
    if (api_member(data, "wifi")) {
        json_int_at(data, {"wifi", "switch"}, &info.wifi.switch_state);
        read_qstring_at(data, {"wifi", "ip"}, &info.wifi.ip);
        read_qstring_at(data, {"wifi", "ssid"}, &info.wifi.ssid);
        info.wifi.wifi_connect_status = 0;
        json_int_at(data, {"wifi", "wifi_connect_status"}, &info.wifi.wifi_connect_status);
    }
}

// The dashboard, then always the network summary: the status of the last
// usable reply ("00001" for none, or for a list that could not be read
// when the network summary gave no usable reply).
std::string get_dashboard_net_info(DashboardNetInfo &info) {
    std::string status = "00001";
    info.bt.connect_status = 0;
    info.run_status = 1;
    const ApiReply dash = api_send(kDashboard);
    if (api_reply_usable(dash)) {
        status = api_reply_status(dash);
        static const ApiJson kNoData;
        const ApiJson *data = api_member(dash, "data");
        if (status == "00000")
            read_dashboard(data ? *data : kNoData, info, &status);
    }
    const ApiReply net = api_send(kNetSummary);
    if (!api_reply_usable(net))
        return status;
    status = api_reply_status(net);
    const ApiJson *data = api_member(net, "data");
    if (status == "00000" && data)
        read_network(*data, info);
    return status;
}

// The state or fill level of the present storage: storage status 0, 3, 4
// or 5 is 0, 2 is 4, another is the used share of the space in thirds.
// The space figures are 64-bit: a disk past 2 GiB must not wrap into a
// negative share.
int storage_level(const TaskStorageInfo &st) {
    switch (st.status) {
    case 0:
    case 3:
    case 4:
    case 5:
        return 0;
    case 2:
        return 4;
    default:
        break;
    }
    if (st.totalspace <= 0)
        return 3;
    const double used = static_cast<double>(st.usagespace) / static_cast<double>(st.totalspace);
    return used < 0.3 ? 1 : used < 0.6 ? 2 : 3;
}

struct StorageFields {
    int DeviceState::*free_space;
    int DeviceState::*duration;
    int DeviceState::*status;
    std::string DeviceState::*index;
    bool DeviceState::*present;
};

// The fields of storages 0 (SD card), 1 (first USB disk) and 3 (NAS);
// storage 2 has none.
const StorageFields *fields_of(int storage_id) {
    static const StorageFields sd{&DeviceState::sdFreeSpace, &DeviceState::sdRecordDuration,
                                  &DeviceState::sdRecordStatus, &DeviceState::sdRecordIndex, &DeviceState::sdPresent};
    static const StorageFields usb{&DeviceState::usbFreeSpace, &DeviceState::usbRecordDuration,
                                   &DeviceState::usbRecordStatus, &DeviceState::usbRecordIndex,
                                   &DeviceState::usbPresent};
    static const StorageFields nas{&DeviceState::nasFreeSpace, &DeviceState::nasRecordDuration,
                                   &DeviceState::nasRecordStatus, &DeviceState::nasRecordIndex,
                                   &DeviceState::nasPresent};
    switch (storage_id) {
    case 0:
        return &sd;
    case 1:
        return &usb;
    case 3:
        return &nas;
    default:
        return nullptr;
    }
}

void apply(const DashboardNetInfo &info, DeviceState &s) {
    s.recordingActive = false;
    bool seen[4] = {false, false, false, false};
    for (const RecordTaskInfo &task : info.task_list) {
        if (const StorageFields *f = fields_of(task.storage_id)) {
            s.*f->status = task.status;
            s.*f->duration = task.duration;
            // The cache keeps the low 32 bits of the reported figure.
            s.*f->free_space = static_cast<int>(static_cast<uint32_t>(task.storageInfo.freespace));
            s.*f->index = task.index;
            s.*f->present = task.storageInfo.status != 0;
        }
        if (task.storage_id >= 0 && task.storage_id <= 3)
            seen[task.storage_id] = true;
        if (task.status == 1 || task.status == 2)
            s.recordingActive = true;
        if (task.storage_id == info.present_storage_id)
            s.storageLevel = storage_level(task.storageInfo);
    }
    // A storage without a task is absent, not left as it was.
    for (int id = 0; id <= 3; ++id) {
        if (seen[id])
            continue;
        if (const StorageFields *f = fields_of(id)) {
            s.*f->status = 0;
            s.*f->duration = 0;
            s.*f->free_space = 0;
            (s.*f->index).clear();
            s.*f->present = false;
        }
        if (id == info.present_storage_id)
            s.storageLevel = 0;
    }
    s.apSwitch = info.ap.switch_state != 0;
    s.runStatus = info.run_status;
    s.btStatus = info.bt.connect_status;
    s.btDiscoverable = info.bt.discoverable;
    s.streamPublishing = info.publish_active;
    s.streamPushEnabled = info.publish_enabled;
    s.presentStorageId = info.present_storage_id;
    s.lanConnected = info.lan.ip_valid;
    s.lanDhcpSwitch = info.lan.ip_dhcp_switch;
    s.apSsid = info.ap.ssid.toStdString();
    s.apPsk = info.ap.psk.toStdString();
    s.wifiSwitch = info.wifi.switch_state != 0;
    s.wifiConnectStatus = info.wifi.wifi_connect_status;
    s.wifiSsid = info.wifi.ssid.toStdString();
    s.lanIp = info.ip.toStdString();
    s.pushTargets.clear();
    for (const PublishStatus &p : info.publish_status)
        s.pushTargets.push_back({p.index, p.name, p.switch_on, p.status, p.bandwidth});
    s.tallyModeId = info.tally_mode_id;
    s.tallyColorId = info.tally_mode_id == 1 ? info.tally_color_id : info.tally_now_color_id;
    s.languageId = info.language_id;
}

} // namespace http_com_dashboard

namespace http_com_steps {

void poll_dashboard(Http_com::Shared &sh) {
    http_com_dashboard::DashboardNetInfo info;
    if (http_com_dashboard::get_dashboard_net_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) { http_com_dashboard::apply(info, s); });
}

} // namespace http_com_steps
