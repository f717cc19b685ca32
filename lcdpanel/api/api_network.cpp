#include "api_network.h"

namespace {

const ApiRow kNetGetLan{"api_get_lan_info", "/network", "getinfo", "lan", "get_lan_info"};
const ApiRow kNetGetAp{"api_get_ap_info", "/network", "getinfo", "ap", "get_ap_info"};
const ApiRow kNetGetMainIp{"api_get_main_ip", "/network", "getinfo", "get_main_ip", nullptr};
const ApiRow kNetGetWifi{"api_get_wifi_info", "/network", "getinfo", "wifi", "get_wifi_info"};
const ApiRow kNetSetLan{"api_set_lan_info", "/network", "setinfo", "lan", "set_lan_info", {"ip_dhcp_switch"}};
const ApiRow kNetApSwitch{"api_ap_switch", "/network", "setinfo", "ap", "ap_switch", {"switch"}};
const ApiRow kNetWifiSwitch{"api_wifi_switch", "/network", "setinfo", "wifi", "wifi_switch", {"switch"}};

const ApiRow kNetBtConnectStatus{"api_get_bluetooth_connect_status", "/bluetooth", "getinfo", "bluetooth",
                              "get_bluetooth_connect_status"};
const ApiRow kNetBtInfo{"api_get_bluetooth_info", "/bluetooth", "getinfo", "bluetooth", "get_bluetooth_info"};
const ApiRow kNetBtPaired{"api_get_paired_device_list", "/bluetooth", "getinfo", "bluetooth", "get_paired_device_list"};
const ApiRow kNetBtEnable{"api_bluetooth_enable", "/bluetooth", "setinfo", "bluetooth", "enable", {"power"}};
const ApiRow kNetAutoPairOpen{"api_auto_pair_open", "/bluetooth", "setinfo", "bluetooth", "auto_pair_open"};
const ApiRow kNetAutoPairClose{"api_auto_pair_close", "/bluetooth", "setinfo", "bluetooth", "auto_pair_close"};
const ApiRow kNetOpenSlave{"api_open_slave_mode", "/bluetooth", "setinfo", "bluetooth", "open_slave_mode"};
const ApiRow kNetCloseSlave{"api_close_slave_mode", "/bluetooth", "setinfo", "bluetooth", "close_slave_mode"};
const ApiRow kNetBtConnect{"api_bluetooth_connect", "/bluetooth", "setinfo", "bluetooth", "connect"};
const ApiRow kNetBtDisconnect{"api_bluetooth_disconnect", "/bluetooth", "setinfo", "bluetooth", "disconnect"};
const ApiRow kNetBtRemove{"api_bluetooth_remove", "/bluetooth", "setinfo", "bluetooth", "remove"};

// The short check: the reply's "status" (a string) alone; "00001" else.
std::string net_short_status(const ApiReply &reply) {
    std::string status;
    return api_read_string(reply, "status", &status) ? status : std::string("00001");
}

// "data" of a reply that passed its check with "00000" (null: none).
const ApiJson *net_ok_data(const ApiReply &reply, const std::string &status) {
    return status == "00000" ? api_member(reply, "data") : nullptr;
}

void net_read_ints(const ApiJson &data, std::initializer_list<std::pair<const char *, int *>> fields) {
    for (const auto &f : fields)
        api_read_int(data, f.first, f.second);
}

void net_read_texts(const ApiJson &data, std::initializer_list<std::pair<const char *, QString *>> fields) {
    for (const auto &f : fields)
        api_read_qstring(data, f.first, f.second);
}

std::string net_send(const ApiRow &row) { return api_set(row, api_body(row)); }

std::string net_send_addr(const ApiRow &row, const std::string &addr) {
    // The short check: "rsp" need not come.
    ApiJson body = api_body(row);
    body["data"] = {{"addr", addr}};
    return net_short_status(api_send(row, body));
}

} // namespace

const ApiRowTable &api_network_rows() {
    static const ApiRowTable table{
        &kNetGetLan,       &kNetGetAp,      &kNetGetMainIp,     &kNetGetWifi,      &kNetSetLan,          &kNetApSwitch,
        &kNetWifiSwitch,   &kNetBtConnectStatus, &kNetBtInfo,   &kNetBtPaired,     &kNetBtEnable,        &kNetAutoPairOpen,
        &kNetAutoPairClose, &kNetOpenSlave, &kNetCloseSlave,    &kNetBtConnect,    &kNetBtDisconnect,    &kNetBtRemove,
    };
    return table;
}

std::string api_get_lan_info(LanInfo &info) {
    ApiReply reply = api_send(kNetGetLan);
    const std::string status = net_short_status(reply);
    const ApiJson *data = net_ok_data(reply, status);
    if (!data)
        return status;
    net_read_ints(*data, {{"ip_dhcp_switch", &info.ip_dhcp_switch}});
    if (api_read_qstring(*data, "ip", &info.ip))
        info.ip_valid = !info.ip.isEmpty() && info.ip != "0.0.0.0" && info.ip != "---.---.---.---" ? 1 : 0;
    net_read_texts(*data, {{"subnetmask", &info.subnetmask},
                       {"gateway", &info.gateway},
                       {"mac", &info.mac},
                       {"dns1", &info.dns1},
                       {"dns2", &info.dns2},
                       {"name", &info.name}});
    return status;
}

std::string api_get_ap_info(ApInfo &info) {
    ApiReply reply = api_send(kNetGetAp);
    const std::string status = net_short_status(reply);
    if (const ApiJson *data = net_ok_data(reply, status)) {
        net_read_ints(*data, {{"switch", &info.switch_state}});
        net_read_texts(*data, {{"ssid", &info.ssid}, {"psk", &info.psk}});
    }
    return status;
}

std::string api_get_main_ip(QString &ip) {
    ApiReply reply = api_send(kNetGetMainIp);
    const std::string status = api_reply_status(reply);
    if (const ApiJson *data = net_ok_data(reply, status))
        api_read_qstring(*data, "ip", &ip);
    return status;
}

std::string api_get_wifi_info(WifiInfo &info) {
    ApiReply reply = api_send(kNetGetWifi);
    const std::string status = net_short_status(reply);
    if (const ApiJson *data = net_ok_data(reply, status)) {
        net_read_ints(*data, {{"switch", &info.switch_state},
                          {"wifi_connect_status", &info.wifi_connect_status},
                          {"signalLevel", &info.signalLevel}});
        net_read_texts(*data, {{"ssid", &info.ssid},
                           {"bssid", &info.bssid},
                           {"ip", &info.ip},
                           {"subnetmask", &info.subnetmask},
                           {"gateway", &info.gateway},
                           {"mac", &info.mac},
                           {"dns1", &info.dns1},
                           {"dns2", &info.dns2},
                           {"wpa_state", &info.wpa_state}});
    }
    return status;
}

std::string api_set_lan_info(int ip_dhcp_switch) {
    ApiReply read = api_send(kNetGetLan);
    if (!api_reply_usable(read))
        return "00001";
    const std::string status = api_reply_status(read);
    if (status != "00000")
        return status;
    ApiJson body = api_body(kNetSetLan);
    // A "data" that is no object counts as absent: the switch alone.
    const ApiJson *data = api_member(read, "data");
    body["data"] = data && data->is_object() ? *data : ApiJson::object();
    body["data"]["ip_dhcp_switch"] = ip_dhcp_switch;
    return api_set(kNetSetLan, body);
}

std::string api_ap_switch(int switch_state) { return api_set_args(kNetApSwitch, {switch_state}); }
std::string api_wifi_switch(int switch_state) { return api_set_args(kNetWifiSwitch, {switch_state}); }

std::string api_get_bluetooth_connect_status(BluetoothInfo &info) {
    ApiReply reply = api_send(kNetBtConnectStatus);
    const std::string status = net_short_status(reply);
    if (const ApiJson *data = net_ok_data(reply, status))
        net_read_ints(*data, {{"status", &info.connect_status}, {"Discoverable", &info.discoverable}});
    return status;
}

std::string api_get_bluetooth_info(BluetoothInfo &info) {
    ApiReply reply = api_send(kNetBtInfo);
    const std::string status = net_short_status(reply);
    if (const ApiJson *data = net_ok_data(reply, status)) {
        net_read_ints(*data, {{"Powered", &info.powered},
                          {"Discoverable", &info.discoverable},
                          {"Pairable", &info.pairable},
                          {"Discovering", &info.discovering}});
        net_read_texts(*data, {{"Name", &info.name}, {"Alias", &info.alias}});
    }
    return status;
}

std::string api_get_paired_device_list(QList<PairedDevice> &devices) {
    devices.clear();
    ApiReply reply = api_send(kNetBtPaired);
    const std::string status = net_short_status(reply);
    const ApiJson *data = net_ok_data(reply, status);
    if (!data || !data->is_array())
        return status;
    for (const ApiJson &e : *data) {
        PairedDevice d;
        net_read_texts(e, {{"Name", &d.name}, {"address", &d.address}});
        net_read_ints(e, {{"Paired", &d.paired}, {"Trusted", &d.trusted}, {"Connected", &d.connected}});
        if (d.paired == 1 && !d.address.isEmpty())
            devices.append(d);
    }
    return status;
}

std::string api_bluetooth_enable(int power) { return api_set_args(kNetBtEnable, {power}); }
std::string api_auto_pair_open() { return net_send(kNetAutoPairOpen); }
std::string api_auto_pair_close() { return net_send(kNetAutoPairClose); }
std::string api_open_slave_mode() { return net_send(kNetOpenSlave); }
std::string api_close_slave_mode() { return net_send(kNetCloseSlave); }
std::string api_bluetooth_connect(const std::string &addr) { return net_send_addr(kNetBtConnect, addr); }
std::string api_bluetooth_disconnect(const std::string &addr) { return net_send_addr(kNetBtDisconnect, addr); }
std::string api_bluetooth_remove(const std::string &addr) { return net_send_addr(kNetBtRemove, addr); }
