// The dashboard summary: vidcore's "/dashboard" and the network summary of
// "/network" read into one record, the one the poll cycle keeps for every
// page (work mode, media core, record tasks, language, Bluetooth, run
// state, present storage, battery, tally, pushes; Ethernet, access point,
// main address, Wi-Fi station).
#pragma once

#include "api_network.h"
#include "api_record.h"
#include "api_stream.h"
#include "api_transport.h"

#include <QString>

#include <string>
#include <vector>

struct DashboardNetInfo {
    LanInfo lan;     // ip_valid, ip_dhcp_switch, ip
    ApInfo ap;       // switch_state, ssid, psk
    WifiInfo wifi;   // switch_state, wifi_connect_status, ssid, ip
    std::vector<RecordTaskInfo> task_list;
    BluetoothInfo bt; // connect_status, discoverable
    QString ip;       // the main address
    std::vector<PublishStatus> publish_status;
    int language_id = 0;
    int run_status = 0;
    int present_storage_id = 0;
    bool publish_active = false; // a push target with "status" 1
    int publish_enabled = 0;     // 1: a push target with "switch" not 0
    int tally_switch = 0;
    int tally_mode_id = 0;
    int tally_color_id = 0;
    int tally_now_color_id = 0;
    int battery_ratio = 0;
    int vbat_direction = 0;
    int workmode_id = 0;
    int mpp_status = 0;
    // Which of the two replies filled its fields ("00000" and a "data"):
    // the fields of a reply that did not are start values, not the
    // device's.
    bool dashboard_read = false;
    bool network_read = false;
};

const ApiRowTable &api_dashboard_rows();

// Asks for the dashboard, then always for the network summary, and fills
// `info` in place: each field from its member when that came with the
// right type (fields no member fills keep the caller's values), except
// bt.connect_status and run_status, set to 0 and 1 first. The result is
// the network summary's status when that reply is usable, else the
// dashboard's ("00001" for none). The dashboard's fields are read on
// "00000" alone, the network's likewise. A "task_list" that is no array
// empties the list and gives "00001" (until a usable network reply); so
// does a task or push target with a member of the wrong type, which ends
// its list before it. The Ethernet fields are written only when "lan"
// holds both "ip_dhcp_switch" and a text "ip" (ip_valid 0 for "0.0.0.0"
// and "---.---.---.---"); the access point's only when "enable" is 1 and
// "switch" is there; a "wifi" member without "wifi_connect_status" sets
// that to 0.
std::string api_get_all_net_info(DashboardNetInfo &info);
