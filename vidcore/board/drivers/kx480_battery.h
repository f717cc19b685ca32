// The KX480 board's battery manager and the battery records it keeps.
#pragma once

#include <cstdint>
#include <string>

#include "axp233.h"
#include "peer_table.h"

// ---- battery records ----
// Five rotating CSV files under /mnt/appslog (".1.csv" the current one) and
// the cumulative discharge in the factory-data folder. Every line opens,
// writes and closes its file: a crash loses at most the line being written.

constexpr int kBatteryDesignMah = 4200;
constexpr long kBatteryRecordRotateBytes = 2097152;

// What a record row holds beyond the status record.
struct BatteryRecord {
    int64_t switch_elapsed_s = 0;
    int64_t total_charge_s = 0;
    int64_t total_discharge_s = 0;
    float volts = 0;
    int fcc_mah = 0;
    float temp_c = 0;
    int charge_temp_abnormal = 0;
    int charge_timeout = 0;
    double discharge_mah = 0;
};

// File n (1..5) of the set, as the device names it.
std::string battery_log_file(int n);
void battery_log_header_write(int fd);
void battery_log_ensure(int fd);
void battery_log_rotate();
void battery_event_log(int fd, const std::string &name, const Axp233Status &st, int current_ma, float volts,
                       float temp_c, int soc, int fcc_mah, int soh);
void battery_record_log(int fd, const Axp233Status &st, const BatteryRecord &r);
// D in mAh; 0 for a missing or unreadable file and for a negative or
// non-finite value.
double efc_state_load();
// Replaces the file whole (nothing for a negative or non-finite D).
void efc_state_save(double discharge_mah);
double efc_cycles(double discharge_mah);
int soh_percent(int fcc_mah);
const char *battery_power_source(const Axp233Status &st);
const char *battery_charge_stage(const Axp233Status &st);

// ---- the manager ----
// What the manager calls above the board: the notices to the GUI program
// and the question whether eth0 is a USB network interface. The defaults
// send nothing and see no USB interface.
struct Kx480Hooks {
    int (*http_lcd_comm)(int setinfo, const std::string &body, std::string &reply);
    bool (*is_usb_net_iface)(const char *ifname);
};
HookTable<Kx480Hooks> &kx480_hooks();
