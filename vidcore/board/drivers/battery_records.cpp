// The KX480 battery records: the information block, the header, a record
// row a minute and an event line per battery event in one rotating set of
// CSV files, and the cumulative discharge that outlives a restart.
#include "kx480_battery.h"

#include "hostroot.h"
#include "utils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kBase = "/mnt/appslog/axp233_records";
const char *const kState = "/mnt/hardware/axp233_efc_state.txt";

// The local time of a line; the text is made once a second (lines come
// in bursts: a row and its events).
std::string now_text() {
    thread_local time_t last = -1;
    thread_local char text[32];
    const time_t t = time(nullptr);
    if (t != last) {
        struct tm tm {};
        localtime_r(&t, &tm);
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
        last = t;
    }
    return text;
}

// A register as a byte; a failed read shows as 0 rather than as all bits.
int reg(int fd, int r) {
    const int v = axp233_reg_read_checked(fd, r);
    return v < 0 ? 0 : v;
}

int bit(int value, int b) { return (value >> b) & 1; }

int charge_table_ma(int code) { return 300 + 150 * (code > 12 ? 12 : code); }

long file_size(const std::string &device_path) {
    struct stat st;
    return stat(fs_path(device_path).c_str(), &st) == 0 ? long(st.st_size) : -1;
}


const char *const kHeader = "Timestamp,Switch Elapsed (s),Total Charge (s),Total Discharge (s),Battery Voltage (V),"
                            "Battery Capacity FCC (mAh),SoC (%),SoH (%),Design Capacity (mAh),Signed Current (mA),"
                            "Charge Current (mA),Discharge Current (mA),NTC Temperature (C),Charging,Calibrating,"
                            "Power Source,Charge Stage,ACIN Present,ACIN Available,VBUS Present,VBUS Available,"
                            "Battery Present,Overtemp,Undervoltage Risk,Charge Temp Abnormal,Communication Error,"
                            "Charge Timeout,Cumulative Discharge (mAh),EFC (cycles),Cycle Count (int)\n";

} // namespace

std::string battery_log_file(int n) { return std::string(kBase) + "." + std::to_string(n) + ".csv"; }

double efc_cycles(double discharge_mah) { return discharge_mah / kBatteryDesignMah; }

int soh_percent(int fcc_mah) {
    const int soh = fcc_mah / 42;
    return soh < 0 ? 0 : soh > 100 ? 100 : soh;
}

const char *battery_power_source(const Axp233Status &st) {
    return st.acin_avail ? "ACIN" : st.vbus_avail ? "VBUS" : st.bat_exist ? "BATTERY" : "UNKNOWN";
}

const char *battery_charge_stage(const Axp233Status &st) {
    const int i = st.charge_ma - st.discharge_ma;
    if (st.charge == 0)
        return "IDLE";
    if (st.battery_ratio < 6)
        return "PRECHARGE";
    if (i > 300)
        return "CC";
    return i <= 0 ? "TERMINATION" : "CV";
}

namespace {

// The information block and the header line, after the byte-order mark
// when the file is empty.
std::string block_text(int fd, bool mark) {
    static const char *const kVolts[4] = {"4.10", "4.20", "4.24", "4.35"};
    const int b8 = reg(fd, 0xB8), r33 = reg(fd, 0x33), r35 = reg(fd, 0x35), r82 = reg(fd, 0x82), r31 = reg(fd, 0x31);
    char buf[1024];
    snprintf(buf, sizeof buf,
             "%skey,value\nGauge Enabled,%d\nCoulomb Counter Enabled,%d\nBattery Calibration Enabled,%d\n"
             "Battery Capacity (mAh),%d\nBattery RDC (mOhm),120\nCharge Target Voltage (V),%s\n"
             "Charge Current Limit (mA),%d\nCharge Loop Current Limit (mA),%d\nADC Battery Voltage Enabled,%d\n"
             "ADC Battery Current Enabled,%d\nADC Internal Temp Enabled,%d\nADC TS Pin Enabled,%d\n"
             "Voff Voltage (V),%.1f\n",
             mark ? "\xEF\xBB\xBF" : "", bit(b8, 7), bit(b8, 6), bit(b8, 5), axp233_capacity_mah(fd),
             kVolts[(r33 >> 5) & 3], charge_table_ma(r33 & 0x0F), charge_table_ma(r35 & 0x0F), bit(r82, 7),
             bit(r82, 6), bit(r82, 5), bit(r82, 0), 2.6 + 0.1 * (r31 & 7));
    return std::string(buf) + kHeader;
}

int open_failed() {
    fprintf(stderr, "Failed to open axp233 data file: %s\n", battery_log_file(1).c_str());
    return -1;
}

int open_append(const std::string &path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666); }

void write_all(int out, const char *text, size_t n) {
    while (n > 0) {
        const ssize_t w = write(out, text, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        text += w;
        n -= size_t(w);
    }
}

void rotate_files() {
    unlink(fs_path(battery_log_file(5)).c_str());
    for (int n = 4; n >= 1; --n)
        rename(fs_path(battery_log_file(n)).c_str(), fs_path(battery_log_file(n + 1)).c_str());
}

// The current file open for one line, rotated first when full and begun
// with the mark, block and header when new. A row a minute for years:
// each pays what a bare append pays, its size the end the open finds.
int open_for_line(int fd) {
    const std::string path = fs_path(battery_log_file(1));
    int out = open_append(path);
    if (out < 0)
        return open_failed();
    off_t size = lseek(out, 0, SEEK_END);
    if (size >= kBatteryRecordRotateBytes) {
        close(out);
        rotate_files();
        out = open_append(path);
        if (out < 0)
            return open_failed();
        size = 0;
    }
    if (size <= 0) {
        const std::string block = block_text(fd, true);
        write_all(out, block.data(), block.size());
    }
    return out;
}

} // namespace

void battery_log_header_write(int fd) {
    const int out = open_append(fs_path(battery_log_file(1)));
    if (out < 0) {
        open_failed();
        return;
    }
    const std::string block = block_text(fd, lseek(out, 0, SEEK_END) <= 0);
    write_all(out, block.data(), block.size());
    close(out);
}

void battery_log_ensure(int fd) {
    if (file_size(battery_log_file(1)) <= 0)
        battery_log_header_write(fd);
}

void battery_log_rotate() {
    if (file_size(battery_log_file(1)) >= kBatteryRecordRotateBytes)
        rotate_files();
}

void battery_event_log(int fd, const std::string &name, const Axp233Status &st, int current_ma, float volts,
                       float temp_c, int soc, int fcc_mah, int soh) {
    const int out = open_for_line(fd);
    if (out < 0)
        return;
    const std::string when = now_text();
    char line[768];
    const int n = snprintf(line, sizeof line,
                           "%s,BATT_EVT,%s,source=%s,V=%.2f,I=%d,T=%.2f,SoC=%d,FCC=%d,SoH=%d,acin_exist=%d,"
                           "acin_avail=%d,vbus_exist=%d,vbus_avail=%d,bat_exist=%d,charge=%d,overtemp=%d\n",
                           when.c_str(), name.c_str(), battery_power_source(st), double(volts), current_ma,
                           double(temp_c), soc, fcc_mah, soh, st.acin_exist, st.acin_avail, st.vbus_exist,
                           st.vbus_avail, st.bat_exist, st.charge, st.overtemp);
    if (n > 0)
        write_all(out, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    close(out);
}

void battery_record_log(int fd, const Axp233Status &st, const BatteryRecord &r) {
    const int out = open_for_line(fd);
    if (out < 0)
        return;
    const double efc = efc_cycles(r.discharge_mah);
    const std::string when = now_text();
    char row[768];
    const int n =
        snprintf(row, sizeof row,
                 "%s,%lld,%lld,%lld,%.2f,%d,%d,%d,%d,%d,%d,%d,%.2f,%d,%d,%s,%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.3f,"
                 "%.4f,%d\n",
                 when.c_str(), (long long)r.switch_elapsed_s, (long long)r.total_charge_s,
                 (long long)r.total_discharge_s, double(r.volts), r.fcc_mah, st.battery_ratio,
                 soh_percent(r.fcc_mah), kBatteryDesignMah, st.charge_ma - st.discharge_ma, st.charge_ma,
                 st.discharge_ma, double(r.temp_c), st.charge == 1 ? 1 : 0, bit(reg(fd, 0xB8), 4),
                 battery_power_source(st), battery_charge_stage(st), st.acin_exist, st.acin_avail, st.vbus_exist,
                 st.vbus_avail, st.bat_exist, st.overtemp, r.volts <= 3.3f ? 1 : 0, r.charge_temp_abnormal,
                 st.gauge_valid == 0 ? 1 : 0, r.charge_timeout, r.discharge_mah, efc, int(efc));
    if (n > 0)
        write_all(out, row, size_t(n) < sizeof row ? size_t(n) : sizeof row - 1);
    close(out);
}

double efc_state_load() {
    std::string text;
    if (!read_file(fs_path(kState), &text) || text.empty())
        return 0;
    errno = 0;
    char *end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // "1e400" parses as infinity (ERANGE): no count survives that.
    if (end == text.c_str() || errno == ERANGE || !std::isfinite(d) || d < 0)
        return 0;
    return d;
}

void efc_state_save(double discharge_mah) {
    if (!std::isfinite(discharge_mah) || discharge_mah < 0)
        return;
    // The rename happens only after a complete write: a failed save leaves
    // the old count in place.
    char text[64];
    snprintf(text, sizeof text, "%.3f", discharge_mah);
    write_file_atomic(fs_path(kState), text);
}
