// The KX480 battery records: the information block, the header, a record
// row a minute and an event line per battery event in one rotating set of
// CSV files, and the cumulative discharge that outlives a restart.
#include "kx480_battery.h"

#include "hostroot.h"
#include "utils.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kBase = "/mnt/appslog/axp233_records";
const char *const kState = "/mnt/hardware/axp233_efc_state.txt";

std::string now_text() {
    const time_t t = time(nullptr);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// A register as a byte; a failed read shows as 0 rather than as all bits.
int reg(int fd, int r) {
    const int v = axp233_reg_read_checked(fd, r);
    return v < 0 ? 0 : v;
}

int bit(int value, int b) { return (value >> b) & 1; }

int charge_table_ma(int code) { return 300 + 150 * (code > 12 ? 12 : code); }

// Appends the text to the file; a file that cannot be opened costs this
// line only.
void append(const std::string &device_path, const std::string &text) {
    const std::string path = fs_path(device_path);
    FILE *f = fopen(path.c_str(), "ab");
    if (!f) {
        fprintf(stderr, "Failed to open axp233 data file: %s\n", device_path.c_str());
        return;
    }
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

long file_size(const std::string &device_path) {
    struct stat st;
    return stat(fs_path(device_path).c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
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

void battery_log_header_write(int fd) {
    const std::string current = battery_log_file(1);
    if (file_size(current) <= 0)
        append(current, "\xEF\xBB\xBF");
    static const char *const kVolts[4] = {"4.10", "4.20", "4.24", "4.35"};
    const int b8 = reg(fd, 0xB8), r33 = reg(fd, 0x33), r35 = reg(fd, 0x35), r82 = reg(fd, 0x82), r31 = reg(fd, 0x31);
    std::string block = "key,value\n";
    block += fmt("Gauge Enabled,%d\n", bit(b8, 7));
    block += fmt("Coulomb Counter Enabled,%d\n", bit(b8, 6));
    block += fmt("Battery Calibration Enabled,%d\n", bit(b8, 5));
    block += fmt("Battery Capacity (mAh),%d\n", axp233_capacity_mah(fd));
    block += "Battery RDC (mOhm),120\n";
    block += fmt("Charge Target Voltage (V),%s\n", kVolts[(r33 >> 5) & 3]);
    block += fmt("Charge Current Limit (mA),%d\n", charge_table_ma(r33 & 0x0F));
    block += fmt("Charge Loop Current Limit (mA),%d\n", charge_table_ma(r35 & 0x0F));
    block += fmt("ADC Battery Voltage Enabled,%d\n", bit(r82, 7));
    block += fmt("ADC Battery Current Enabled,%d\n", bit(r82, 6));
    block += fmt("ADC Internal Temp Enabled,%d\n", bit(r82, 5));
    block += fmt("ADC TS Pin Enabled,%d\n", bit(r82, 0));
    block += fmt("Voff Voltage (V),%.1f\n", 2.6 + 0.1 * (r31 & 7));
    block += kHeader;
    append(current, block);
}

void battery_log_ensure(int fd) {
    if (file_size(battery_log_file(1)) <= 0)
        battery_log_header_write(fd);
}

void battery_log_rotate() {
    if (file_size(battery_log_file(1)) < kBatteryRecordRotateBytes)
        return;
    unlink(fs_path(battery_log_file(5)).c_str());
    for (int n = 4; n >= 1; --n)
        rename(fs_path(battery_log_file(n)).c_str(), fs_path(battery_log_file(n + 1)).c_str());
}

void battery_event_log(int fd, const std::string &name, const Axp233Status &st, int current_ma, float volts,
                       float temp_c, int soc, int fcc_mah, int soh) {
    battery_log_rotate();
    battery_log_ensure(fd);
    std::string line = now_text() + ",BATT_EVT," + name + ",source=" + battery_power_source(st);
    line += fmt(",V=%.2f,I=%d,T=%.2f,SoC=%d,FCC=%d,SoH=%d", double(volts), current_ma, double(temp_c), soc, fcc_mah,
                soh);
    line += fmt(",acin_exist=%d,acin_avail=%d,vbus_exist=%d,vbus_avail=%d,bat_exist=%d,charge=%d,overtemp=%d\n",
                st.acin_exist, st.acin_avail, st.vbus_exist, st.vbus_avail, st.bat_exist, st.charge, st.overtemp);
    append(battery_log_file(1), line);
}

void battery_record_log(int fd, const Axp233Status &st, const BatteryRecord &r) {
    battery_log_rotate();
    battery_log_ensure(fd);
    const double efc = efc_cycles(r.discharge_mah);
    std::string row = now_text();
    row += fmt(",%lld,%lld,%lld,%.2f,%d,%d,%d,%d,%d,%d,%d,%.2f,%d,%d,", (long long)r.switch_elapsed_s,
               (long long)r.total_charge_s, (long long)r.total_discharge_s, double(r.volts), r.fcc_mah,
               st.battery_ratio, soh_percent(r.fcc_mah), kBatteryDesignMah, st.charge_ma - st.discharge_ma,
               st.charge_ma, st.discharge_ma, double(r.temp_c), st.charge == 1 ? 1 : 0, bit(reg(fd, 0xB8), 4));
    row += battery_power_source(st);
    row += ",";
    row += battery_charge_stage(st);
    row += fmt(",%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.3f,%.4f,%d\n", st.acin_exist, st.acin_avail, st.vbus_exist,
               st.vbus_avail, st.bat_exist, st.overtemp, r.volts <= 3.3f ? 1 : 0, r.charge_temp_abnormal,
               st.gauge_valid == 0 ? 1 : 0, r.charge_timeout, r.discharge_mah, efc, int(efc));
    append(battery_log_file(1), row);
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
    write_file_atomic(fs_path(kState), fmt("%.3f", discharge_mah));
}
