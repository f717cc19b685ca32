#include "api_status.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

const ApiRow kStatDashboard{"api_get_dashboard_info", "/system", "getinfo", "get_dashboard_info", nullptr};
const ApiRow kStatSysAll{"api_get_sys_all_info", "/system", "getinfo", "sys_attr", "get_sys_all_info"};
const ApiRow kStatSysAttr{"api_get_sys_attr_info", "/system", "getinfo", "sys_attr", "get_sys_attr_info"};
const ApiRow kStatLcd{"api_get_lcd_info", "/system", "getinfo", "lcd", "get_lcd_info"};
const ApiRow kStatTally{"api_get_tally_led_info", "/system", "getinfo", "tally_led", "get_tally_led_info"};

// Reads the members of one object in order until a value of the wrong
// type: then `ok` is false and nothing more is read (through any reader
// sharing it).
struct StatusReader {
    const ApiJson &obj;
    bool &ok;

    const ApiJson *get(const char *key) const { return ok ? api_member(obj, key) : nullptr; }
    void num(const char *key, int &field) {
        const ApiJson *v = get(key);
        if (v && !api_to_int(*v, &field))
            ok = false;
    }
    void text(const char *key, QString &field) {
        const ApiJson *v = get(key);
        if (!v)
            return;
        if (v->is_string())
            field = QString::fromStdString(v->get<std::string>());
        else
            ok = false;
    }
    void bytes(const char *key, std::string &field) {
        const ApiJson *v = get(key);
        if (!v)
            return;
        if (v->is_string())
            field = v->get<std::string>();
        else
            ok = false;
    }
    // Any number; a boolean or another type stops the reading.
    void real(const char *key, double &field) {
        const ApiJson *v = get(key);
        if (!v)
            return;
        if (v->is_number())
            field = v->get<double>();
        else
            ok = false;
    }
    // The member when it is an object; a missing or null one is skipped,
    // one of another type too (`strict`: stops the reading instead).
    const ApiJson *object(const char *key, bool strict = false) {
        const ApiJson *v = get(key);
        if (!v || v->is_null())
            return nullptr;
        if (v->is_object())
            return v;
        if (strict)
            ok = false;
        return nullptr;
    }
};

// The reply's status, and its "data" when that is "00000" (null: none).
std::string status_fetch(const ApiRow &row, ApiJson *data, bool *has_data) {
    ApiReply reply = api_send(row);
    const std::string status = api_reply_status(reply);
    *has_data = false;
    if (status == "00000")
        if (const ApiJson *d = api_member(reply, "data")) {
            *data = *d;
            *has_data = true;
        }
    return status;
}

// strtoll's reading; false for a text without leading digits or out of
// range.
bool status_to_int64(const std::string &text, long long *out) {
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE)
        return false;
    *out = v;
    return true;
}

} // namespace

const ApiRowTable &api_status_rows() {
    static const ApiRowTable table{&kStatDashboard, &kStatSysAll, &kStatSysAttr, &kStatLcd, &kStatTally};
    return table;
}

std::string api_get_dashboard_info(DashboardInfo &info) {
    ApiJson data;
    bool has = false;
    const std::string status = status_fetch(kStatDashboard, &data, &has);
    if (!has)
        return status;
    bool ok = true;
    StatusReader r{data, ok};
    r.text("persistent_time", info.persistent_time);
    r.text("device_strat_time", info.device_strat_time);
    r.num("cpu_payload", info.cpu_payload);
    r.num("cpu_temp", info.cpu_temp);
    if (!ok)
        return status;
    std::string total = "0", used = "0";
    if (const ApiJson *mem = api_member(data, "memory_info")) {
        const ApiJson *t = api_member(*mem, "total");
        const ApiJson *u = api_member(*mem, "used");
        if (t && u) {
            if (!t->is_string() || !u->is_string())
                return status;
            total = t->get<std::string>();
            used = u->get<std::string>();
        }
    }
    long long total_n = 0, used_n = 0;
    if (!status_to_int64(total, &total_n) || !status_to_int64(used, &used_n))
        return status;
    if (total_n > 0) {
        // A used figure too large for used * 100 is worked out in floating
        // point: it does not wrap.
        long double pct = used_n > LLONG_MAX / 100 || used_n < LLONG_MIN / 100
                              ? static_cast<long double>(used_n) * 100 / total_n
                              : static_cast<long double>(used_n * 100 / total_n);
        info.memory_usage = pct < 0 ? 0 : pct > 100 ? 100 : static_cast<int>(pct);
    }
    if (data.is_object() && data.contains("network_info")) {
        const ApiJson *net = r.object("network_info", true);
        if (!net)
            return status;
        struct {
            const char *name;
            double DashboardInfo::*rx;
            double DashboardInfo::*tx;
        } const ifaces[] = {
            {"eth0", &DashboardInfo::eth0_rx_mbps, &DashboardInfo::eth0_tx_mbps},
            {"wlan0", &DashboardInfo::wlan0_rx_mbps, &DashboardInfo::wlan0_tx_mbps},
            {"wlan1", &DashboardInfo::wlan1_rx_mbps, &DashboardInfo::wlan1_tx_mbps},
        };
        for (const auto &i : ifaces) {
            const ApiJson *entry = api_member(*net, i.name);
            if (!ok || !entry || !entry->is_object())
                continue;
            StatusReader e{*entry, ok};
            e.real("rx_mbps", info.*i.rx);
            e.real("tx_mbps", info.*i.tx);
        }
    }
    return status;
}

std::string api_get_sys_all_info(SysAllInfo &info) {
    ApiJson data;
    bool has = false;
    const std::string status = status_fetch(kStatSysAll, &data, &has);
    if (!has || !data.is_object())
        return status;
    bool ok = true;
    StatusReader r{data, ok};
    if (const ApiJson *t = r.object("sys_time")) {
        StatusReader s{*t, ok};
        s.num("setting_mode_id", info.setting_mode_id);
        s.bytes("time_zone_id", info.time_zone_id);
        s.num("time_format", info.time_format);
        s.num("enable_dst", info.enable_dst);
    }
    if (const ApiJson *f = r.object("fan")) {
        StatusReader s{*f, ok};
        s.num("mode", info.fan_mode);
    }
    if (const ApiJson *l = r.object("lcd")) {
        StatusReader s{*l, ok};
        s.num("lock_stat", info.lock_stat);
        s.num("lcd_bright", info.lcd_bright);
        s.num("LCD_sleep", info.LCD_sleep);
    }
    return status;
}

std::string api_get_sys_attr_info(SysAttrInfo &info) {
    ApiJson data;
    bool has = false;
    const std::string status = status_fetch(kStatSysAttr, &data, &has);
    if (!has)
        return status;
    bool ok = true;
    StatusReader r{data, ok};
    r.text("hardware_version", info.hardware_version);
    r.text("firmware_version", info.firmware_version);
    r.text("device_name", info.device_name);
    r.text("SN", info.SN);
    r.text("model", info.model);
    return status;
}

std::string api_get_lcd_info(LcdInfo &info) {
    ApiJson data;
    bool has = false;
    const std::string status = status_fetch(kStatLcd, &data, &has);
    if (!has || !data.is_object())
        return status;
    bool ok = true;
    StatusReader r{data, ok};
    r.num("lock_stat", info.lock_stat);
    r.num("lcd_bright", info.lcd_bright);
    if (const ApiJson *m = r.object("lcd_revolve_mode")) {
        StatusReader s{*m, ok};
        s.num("select_id", info.lcd_revolve_mode);
    }
    r.num("LCD_sleep", info.LCD_sleep);
    return status;
}

std::string api_get_tally_led_info(TallyLedInfo &info) {
    ApiJson data;
    bool has = false;
    const std::string status = status_fetch(kStatTally, &data, &has);
    if (!has)
        return status;
    bool ok = true;
    StatusReader r{data, ok};
    r.num("switch", info.switch_state);
    r.num("mode_id", info.mode_id);
    r.num("color_id", info.color_id);
    return status;
}
