// Network requests (/network: LAN, access point, main address, Wi-Fi
// station state and switch) and Bluetooth requests (/bluetooth). A record
// field is written only when its key came with the right type.
#pragma once

#include "api_transport.h"

#include <QList>
#include <QString>

#include <string>

struct LanInfo {
    int ip_valid = 0; // "ip" is set and neither "0.0.0.0" nor "---.---.---.---"
    int ip_dhcp_switch = 0;
    QString ip;
    QString subnetmask;
    QString gateway;
    QString mac;
    QString dns1;
    QString dns2;
    QString name;
};

struct ApInfo {
    int switch_state = 0;
    QString ssid;
    QString psk; // the access point's pass phrase: never printed
};

struct WifiInfo {
    int switch_state = 0;
    int wifi_connect_status = 0;
    int signalLevel = 0;
    QString ssid;
    QString bssid;
    QString ip;
    QString subnetmask;
    QString gateway;
    QString mac;
    QString dns1;
    QString dns2;
    QString wpa_state;
};

struct BluetoothInfo {
    int connect_status = 0;
    int powered = 0;
    int discoverable = 0;
    int pairable = 0;
    int discovering = 0;
    QString name;
    QString alias;
};

struct PairedDevice {
    QString name;
    QString address;
    int paired = 0;
    int trusted = 0;
    int connected = 0;
};

const ApiRowTable &api_network_rows();

std::string api_get_lan_info(LanInfo &info);
std::string api_get_ap_info(ApInfo &info);
std::string api_get_main_ip(QString &ip);
std::string api_get_wifi_info(WifiInfo &info);
// Read-modify-write: the LAN settings as read with "ip_dhcp_switch" set;
// no write after a failed read.
std::string api_set_lan_info(int ip_dhcp_switch);
std::string api_ap_switch(int switch_state);
std::string api_wifi_switch(int switch_state);

std::string api_get_bluetooth_connect_status(BluetoothInfo &info);
std::string api_get_bluetooth_info(BluetoothInfo &info);
// Empties `devices`, then lists the paired ones with an address.
std::string api_get_paired_device_list(QList<PairedDevice> &devices);
std::string api_bluetooth_enable(int power);
std::string api_auto_pair_open();
std::string api_auto_pair_close();
std::string api_open_slave_mode();
std::string api_close_slave_mode();
std::string api_bluetooth_connect(const std::string &addr);
std::string api_bluetooth_disconnect(const std::string &addr);
std::string api_bluetooth_remove(const std::string &addr);
