// The dashboard step of the poll cycle: the record tasks and their
// storages, the present storage's level, and the device summary every page
// shows (network, access point, Wi-Fi, Bluetooth, run status, pushes,
// tally, language), from the request layer's dashboard summary
// (api_get_all_net_info: vidcore's dashboard and its network summary).
#include "http_com_internal.h"

#include "api_dashboard.h"

#include <cstdint>

namespace http_com_dashboard {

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

// The fields of the dashboard's reply.
void apply_dashboard(const DashboardNetInfo &info, DeviceState &s) {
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
    s.runStatus = info.run_status;
    s.btStatus = info.bt.connect_status;
    s.btDiscoverable = info.bt.discoverable;
    s.streamPublishing = info.publish_active;
    s.streamPushEnabled = info.publish_enabled;
    s.presentStorageId = info.present_storage_id;
    s.pushTargets.clear();
    for (const PublishStatus &p : info.publish_status)
        s.pushTargets.push_back({p.index, p.name, p.switch_on, p.status, p.bandwidth});
    s.tallyModeId = info.tally_mode_id;
    s.tallyColorId = info.tally_mode_id == 1 ? info.tally_color_id : info.tally_now_color_id;
    s.languageId = info.language_id;
}

// The fields of the network summary's reply.
void apply_network(const DashboardNetInfo &info, DeviceState &s) {
    s.apSwitch = info.ap.switch_state != 0;
    s.lanConnected = info.lan.ip_valid;
    s.lanDhcpSwitch = info.lan.ip_dhcp_switch;
    s.apSsid = info.ap.ssid.toStdString();
    s.apPsk = info.ap.psk.toStdString();
    s.wifiSwitch = info.wifi.switch_state != 0;
    s.wifiConnectStatus = info.wifi.wifi_connect_status;
    s.wifiSsid = info.wifi.ssid.toStdString();
    s.lanIp = info.ip.toStdString();
}

} // namespace http_com_dashboard

namespace http_com_steps {

// Each reply's fields only when that reply filled them: the web service
// answers the network summary itself, also while vidcore is silent, and
// the dashboard's start values (no storage, language 0) are no state of
// the device.
void poll_dashboard(Http_com::Shared &sh) {
    DashboardNetInfo info;
    if (api_get_all_net_info(info) != "00000" && !info.dashboard_read)
        return;
    sh.write([&](DeviceState &s) {
        if (info.dashboard_read)
            http_com_dashboard::apply_dashboard(info, s);
        if (info.network_read)
            http_com_dashboard::apply_network(info, s);
    });
}

} // namespace http_com_steps
