// The status records of the polling step: dashboard figures, device
// attributes, LCD and tally LED state, and the summary of the system
// settings. Each function fills only the fields whose keys came, in order,
// and stops at the first value of the wrong type (the fields before it keep
// their new values); it returns the reply's status ("00001": no usable
// reply) and touches the record only on "00000".
#pragma once

#include "api_transport.h"

#include <QString>

#include <string>

struct DashboardInfo {
    int cpu_temp = 0;
    int cpu_payload = 0;
    int memory_usage = 0; // percent, 0 to 100
    QString persistent_time;
    QString device_strat_time;
    double eth0_rx_mbps = 0;
    double eth0_tx_mbps = 0;
    double wlan0_rx_mbps = 0;
    double wlan0_tx_mbps = 0;
    double wlan1_rx_mbps = 0;
    double wlan1_tx_mbps = 0;
};

struct SysAllInfo {
    int setting_mode_id = 0;
    int time_format = 0;
    int enable_dst = 0;
    std::string time_zone_id;
    int fan_mode = 0;
    int lock_stat = 0;
    int lcd_bright = 0;
    int LCD_sleep = 0;
};

struct SysAttrInfo {
    QString hardware_version;
    QString firmware_version;
    QString device_name;
    QString SN;
    QString model;
};

// As the polling step starts it.
struct LcdInfo {
    int lock_stat = 0;
    int lcd_bright = 0;
    int lcd_revolve_mode = 0;
    int LCD_sleep = 5;
};

struct TallyLedInfo {
    int switch_state = 0;
    int mode_id = 0;
    int color_id = 0;
};

const ApiRowTable &api_status_rows();

std::string api_get_dashboard_info(DashboardInfo &info);
std::string api_get_sys_all_info(SysAllInfo &info);
std::string api_get_sys_attr_info(SysAttrInfo &info);
std::string api_get_lcd_info(LcdInfo &info);
std::string api_get_tally_led_info(TallyLedInfo &info);
