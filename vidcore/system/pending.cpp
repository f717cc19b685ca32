// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "system.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "pending.h"

int system_group_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int set_local_http_port(int) {
    PENDING();
    return 0;
}

int bluetooth_http_post(const std::string &, const std::string &, std::string &) {
    PENDING();
    return -1;
}

void file_http_request(Framework &, const ApiHttpRequest &, ApiHttpResponse &) {
    PENDING();
}

int ping_icmp(const char *, const char *) {
    PENDING();
    return 0;
}

int nas_ip_valid(const char *, char *, size_t) {
    PENDING();
    return -1;
}

void net_brief_info_get() { PENDING(); }

int keepalive_thread_start(Framework &) {
    PENDING();
    return 0;
}

void save_shutdown_sys_time() { PENDING(); }

int http_lcd_comm(int, const std::string &, std::string &) {
    PENDING();
    return -1;
}

bool CheckRuggedUSBConfigIsNeedUpdata(ProductConfig *) {
    PENDING();
    return false;
}

// Answers for real: the scheduled recording compares with it ten times a
// second, and the time settings group that owns it is not built yet.
Json get_systime_json() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    return Json{{"year", tm.tm_year + 1900}, {"month", tm.tm_mon + 1}, {"day", tm.tm_mday},
                {"hour", tm.tm_hour},        {"minute", tm.tm_min},    {"second", tm.tm_sec}};
}

// Nothing sets the clock yet; the host's clock is never ours to set. The
// time is still checked, so a caller learns of a time no clock can hold.
int setSystemTime(int year, int month, int day, int hour, int minute, int second, int dst) {
    PENDING();
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = dst > 0 ? 1 : -1;
    const time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) || t < 0 || t > INT32_MAX)
        return -1;
    return 0;
}

int rtc_save_system_time() {
    PENDING();
    return 0;
}

// No interface is read yet: the record of an interface without an address.
NetData GetNetData(const char *) {
    PENDING();
    NetData d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.macAddr, "00:00:00:00:00:00");
    std::strcpy(d.ipAddr, "0.0.0.0");
    std::strcpy(d.broadAddr, "0.0.0.0");
    std::strcpy(d.subnetMask, "0.0.0.0");
    std::strcpy(d.gateway, "0.0.0.0");
    return d;
}
