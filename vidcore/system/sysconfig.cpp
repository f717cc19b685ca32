// The clock, the RTC and the shutdown-time file; the small readers of the
// device state; the time zones and the policy that applies the stored time
// settings. The clock is the clock seam (the system clock on the device),
// the RTC /dev/rtc0 through the board access seam.
#include "systime.h"

#include "board_io.h"
#include "clock_seam.h"
#include "cmdrun.h"
#include "global_params.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "utils.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <linux/rtc.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Device paths; each is mapped with fs_path where it is used, while log messages show the plain
// name.
const char *kRtcDevice = "/dev/rtc0";
const char *kShutdownFile = "/mnt/hardware/sys_time.json";
const char *kZoneDir = "/usr/share/zoneinfo/";
// Returned without a further check when the saved time is missing or unusable, so it must itself
// pass settable_time and lie in 2000 or later; otherwise rtctime_to_sys would leave the clock
// unset.
const SystemTime kDefaultTime = {2024, 2, 1, 1, 1, 1, 0};

// 2000 and 2024 are leap years, 2100 is not.
bool is_leap(int y) { return (y % 400 == 0) || (y % 4 == 0 && y % 100 != 0); }

// m must be 1 to 12, as it indexes the table; settable_time tests the month before it calls this.
int month_days(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// What setSystemTime accepts: 1970 to 2037 (the device's time_t has 32
// bits), each field in its calendar range.
bool settable_time(const SystemTime &t) {
    return t.year >= 1970 && t.year <= 2037 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= month_days(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
           t.second >= 0 && t.second <= 59;
}

// A clock that was never set since power-up reads 1970 (1969 west of UTC):
// anything before 2000 counts as unset.
bool clock_unset(const SystemTime &now) { return now.year < 2000; }

// struct tm counts years from 1900 and months from 0. The microseconds have no place in it and are
// dropped.
struct tm tm_of(const SystemTime &t) {
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // -1 leaves it to mktime to find out from the zone whether summer time holds at that date.
    tm.tm_isdst = -1;
    return tm;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // The year is made to begin in March, so the leap day is its last day: 2024-02-29 is counted
    // in year 2023.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Division truncates towards zero, hence the - 399 for
    // years before 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // March becomes month 0 and February 11; adding -3 to the unsigned m wraps round to the right
    // value. The 153 / 5 form gives the days before the month: 0 for March, 31 for April. For
    // 2024-02-29 it is (153 * 11 + 2) / 5 + 28 = 365.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For 2024-02-29 the era is 5 and doe
    // 8765: 730485 + 8765 - 719468 = 19782.
    return era * 146097 + int64_t(doe) - 719468;
}

// The RTC's time as seconds since 1970 (UTC); false when it cannot be read.
bool rtc_read_utc_time(int64_t *secs) {
    const std::string dev = fs_path(kRtcDevice);
    int fd = bio_open(dev.c_str(), O_RDONLY);
    if (fd < 0) {
        log_debug(LOG_FILE_NAME, "rtc_read_utc_time", __LINE__, "open %s failed errno=%d msg=%s\n", kRtcDevice,
                  errno, strerror(errno));
        return false;
    }
    // The driver fills it in struct tm's manner, years from 1900 and months from 0, hence the +
    // 1900 and + 1 below. The fields are taken as UTC, as rtc_set_from_system_utc writes them, so
    // mktime, which applies the zone, has no part in this.
    struct rtc_time rt {};
    if (bio_ioctl(fd, RTC_RD_TIME, &rt) != 0) {
        log_debug(LOG_FILE_NAME, "rtc_read_utc_time", __LINE__, "RTC_RD_TIME failed errno=%d msg=%s\n", errno,
                  strerror(errno));
        bio_close(fd);
        return false;
    }
    bio_close(fd);
    *secs = days_from_civil(int64_t(rt.tm_year) + 1900, unsigned(rt.tm_mon + 1), unsigned(rt.tm_mday)) * 86400 +
            int64_t(rt.tm_hour) * 3600 + int64_t(rt.tm_min) * 60 + rt.tm_sec;
    return true;
}

// True when the clock stands on `secs` afterwards, whether it had to be set or not.
bool system_set_from_rtc_utc(int64_t secs) {
    struct timeval now {};
    // A clock already on the RTC's second keeps its fraction: setting it
    // would only throw that away.
    if (wall_clock_get(&now) == 0 && int64_t(now.tv_sec) == secs)
        return true;
    // The microseconds stay 0, as the RTC has no finer reading to give.
    struct timeval tv {};
    tv.tv_sec = time_t(secs);
    if (wall_clock_set(&tv) != 0) {
        // Kept before the first log call, which may change errno; both messages report it.
        const int err = errno;
        log_debug(LOG_FILE_NAME, "set_system_time_with_local_timezone", __LINE__,
                  "settimeofday failed errno=%d msg=%s\n", err, strerror(err));
        log_debug(LOG_FILE_NAME, "system_set_from_rtc_utc", __LINE__, "settimeofday from rtc failed errno=%d msg=%s\n",
                  err, strerror(err));
        return false;
    }
    return true;
}

// The saved shutdown time over the default, as far as the file gives it.
SystemTime saved_shutdown_time() {
    // Fields the file lacks keep the default's value: a file with only the year 2025 gives
    // 2025-02-01 01:01:01.
    SystemTime t = kDefaultTime;
    const std::string path = fs_path(kShutdownFile);
    struct stat st;
    // No file is the ordinary case before the first save, so nothing is logged.
    if (stat(path.c_str(), &st) != 0)
        return t;
    try {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        const Json j = json_parse<Json>(ss.str());
        if (j.is_object() && j.contains("shutdown_sys_time") && j["shutdown_sys_time"].is_object()) {
            const Json &s = j["shutdown_sys_time"];
            // Accepts any JSON number and drops the fraction, 12.9 becoming 12. Going through
            // double allows the range to be tested before the conversion, which is undefined for a
            // value int cannot hold.
            auto take = [&](const char *key, int *field) {
                if (!s.contains(key) || !s[key].is_number())
                    return;
                const double v = s[key].get<double>();
                // Out of int's range counts as not a usable number.
                if (std::isfinite(v) && v > double(INT_MIN) && v < double(INT_MAX))
                    *field = int(v);
            };
            take("year", &t.year);
            take("month", &t.month);
            take("day", &t.day);
            take("hour", &t.hour);
            take("minute", &t.minute);
            take("second", &t.second);
        }
    } catch (const std::exception &e) {
        std::cerr << e.what() << std::endl;
    }
    // A time the clock cannot take is no saved time: measured against it,
    // a good RTC would be replaced by a clock that stays unset.
    if (!settable_time(t)) {
        LOGW("%s holds no usable time, %04d-%02d-%02d %02d:%02d:%02d taken\n", kShutdownFile, kDefaultTime.year,
             kDefaultTime.month, kDefaultTime.day, kDefaultTime.hour, kDefaultTime.minute, kDefaultTime.second);
        return kDefaultTime;
    }
    return t;
}

} // namespace

// ---- clock readings -----------------------------------------------------------

double get_monotonic_ms() {
    // CLOCK_MONOTONIC is not moved by setting the wall clock, so differences of this value stay
    // true across a time change.
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Whole seconds, rounded down: tv_nsec is below one billion, so its term adds 0.
int get_monotonic_sec() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int(ts.tv_sec + ts.tv_nsec / 1000000000);
}

std::string get_device_start_time() {
    // Worked back from the present clock, so the answer shifts by the same amount when the clock
    // is set later.
    const time_t start = wall_clock_now() - get_monotonic_sec();
    struct tm tm {};
    localtime_r(&start, &tm);
    char text[128];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Prints the time in readable form and the raw fields beside it, to show what mktime altered
// between the two calls in setSystemTime.
void dump_tm(const struct tm &tm, const char *label) {
    LOGD("%s %04d-%02d-%02d %02d:%02d:%02d (tm_year=%d tm_mon=%d tm_mday=%d tm_hour=%d tm_min=%d tm_sec=%d "
         "tm_isdst=%d)\n",
         label, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year, tm.tm_mon,
         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_isdst);
}

// ---- setters -------------------------------------------------------------------

int setSystemTime(const SystemTime *t) {
    // Returns 1 when the clock was set and 0 for every refusal, unlike the functions here that
    // return 0 for success. The time is local and read in the process's current zone, so a new
    // zone must be applied with set_time_tz first.
    LOGD("setSystemTime start\n");
    if (!t) {
        LOGD("setSystemTime failed: input TIME is NULL\n");
        return 0;
    }
    LOGD("recv time %04d-%02d-%02d %02d:%02d:%02d\n", t->year, t->month, t->day, t->hour, t->minute, t->second);
    // The device's time_t has 32 bits: its clock ends in January 2038.
    if (t->year > 2037) {
        LOGE("setSystemTime failed: platform likely uses 32-bit time_t, year %d is beyond supported range\n",
             t->year);
        return 0;
    }
    if (!settable_time(*t)) {
        LOGD("setSystemTime failed: invalid time value %04d-%02d-%02d %02d:%02d:%02d\n", t->year, t->month, t->day,
             t->hour, t->minute, t->second);
        return 0;
    }
    struct tm tm = tm_of(*t);
    dump_tm(tm, "before mktime:");
    // mktime need not set errno when it fails, so an old value would otherwise be logged as the
    // cause.
    errno = 0;
    // mktime may move the fields: a time skipped by the change to summer time comes out shifted,
    // which the second dump shows.
    const time_t secs = mktime(&tm);
    // -1 is also a genuine time, the last second before 1970 UTC. Just after midnight on
    // 1970-01-01 in a zone east of UTC it can come up, and is refused like a failure.
    if (secs == time_t(-1)) {
        LOGD("setSystemTime failed: mktime returned -1, errno=%d\n", errno);
        LOGD("sizeof(time_t)=%d, possible 2038 limitation on 32-bit platform\n", int(sizeof(time_t)));
        return 0;
    }
    dump_tm(tm, "after  mktime:");
    LOGD("settimeofday tv_sec=%lld tv_usec=%ld sizeof(time_t)=%d\n", (long long)secs, 0L, int(sizeof(time_t)));
    struct timeval tv {};
    tv.tv_sec = secs;
    errno = 0;
    if (wall_clock_set(&tv) != 0) {
        LOGD("setSystemTime failed: settimeofday error, errno=%d\n", errno);
        LOGD("setSystemTime failed: %04d-%02d-%02d %02d:%02d:%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
        return 0;
    }
    LOGD("setSystemTime success: %04d-%02d-%02d %02d:%02d:%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
         tm.tm_hour, tm.tm_min, tm.tm_sec);
    return 1;
}

// Sets the clock to the local time plus a correction in seconds; 1 on success, 0 on failure.
// Unlike setSystemTime it does not check the fields, so mktime carries an overflow on: 32 January
// becomes 1 February.
int setSystemTime2(SystemTime *t, int offset_seconds) {
    LOGD("setSystemTime \n");
    if (!t)
        return 0;
    LOGD("recv time %d.%d.%d %d:%d:%d,+sync_time_s=%d \n", t->year, t->month, t->day, t->hour, t->minute, t->second,
         offset_seconds);
    struct tm tm = tm_of(*t);
    time_t secs = mktime(&tm);
    // A larger number is ignored and the time set without correction; negative ones are added as
    // they are.
    if (offset_seconds <= 99999)
        secs += offset_seconds;
    struct timeval tv {};
    tv.tv_sec = secs;
    // A result before 1970 is reported as an error without being offered to the clock.
    int ret = secs < 0 ? -1 : wall_clock_set(&tv);
    if (ret != 0) {
        LOGD("set time %d:%d:%d %d:%d:%d error ret=%d \n", t->year, t->month, t->day, t->hour, t->minute, t->second,
             ret);
        return 0;
    }
    LOGD("set time %d:%d:%d %d:%d:%d success \n", t->year, t->month, t->day, t->hour, t->minute, t->second);
    return 1;
}

// Copies the system clock to the RTC, 1 on success and 0 on failure. gmtime_r keeps the RTC in
// UTC, which is how rtc_read_utc_time understands it, so a change of zone does not touch the RTC.
int rtc_set_from_system_utc() {
    struct timeval tv {};
    if (wall_clock_get(&tv) != 0) {
        LOGD("gettimeofday failed errno=%d msg=%s\n", errno, strerror(errno));
        return 0;
    }
    struct tm tm {};
    const time_t secs = tv.tv_sec;
    if (!gmtime_r(&secs, &tm)) {
        LOGD("gmtime failed errno=%d msg=%s\n", errno, strerror(errno));
        return 0;
    }
    struct rtc_time rt {};
    // rtc_time counts years from 1900 and months from 0 as struct tm does, so the fields go over
    // unchanged.
    rt.tm_sec = tm.tm_sec;
    rt.tm_min = tm.tm_min;
    rt.tm_hour = tm.tm_hour;
    rt.tm_mday = tm.tm_mday;
    rt.tm_mon = tm.tm_mon;
    rt.tm_year = tm.tm_year;
    rt.tm_wday = tm.tm_wday;
    rt.tm_yday = tm.tm_yday;
    const std::string dev = fs_path(kRtcDevice);
    int fd = bio_open(dev.c_str(), O_RDWR);
    if (fd < 0) {
        LOGD("open %s failed errno=%d msg=%s\n", kRtcDevice, errno, strerror(errno));
        return 0;
    }
    if (bio_ioctl(fd, RTC_SET_TIME, &rt) != 0) {
        LOGD("RTC_SET_TIME failed errno=%d msg=%s\n", errno, strerror(errno));
        bio_close(fd);
        return 0;
    }
    bio_close(fd);
    return 1;
}

// Stores local time without its zone; rtctime_to_sys turns it back with mktime, so it is read in
// the zone then in force.
void save_shutdown_sys_time() {
    SystemTime t{};
    get_local_system_time(&t);
    // An unset clock would replace the last good time.
    if (clock_unset(t))
        return;
    try {
        Json j;
        j["shutdown_sys_time"] = {{"year", t.year},     {"month", t.month},   {"day", t.day},
                                  {"hour", t.hour},     {"minute", t.minute}, {"second", t.second}};
        // Replaced in one step, so an interrupted write does not leave a broken file for
        // saved_shutdown_time.
        write_file_atomic(fs_path(kShutdownFile), j.dump(4) + "\n");
    } catch (const std::exception &e) {
        std::cerr << e.what() << std::endl;
    }
}

// The result is the RTC's alone; a failure to write the file is not reported here.
int rtc_save_system_time() {
    save_shutdown_sys_time();
    return rtc_set_from_system_utc();
}

// Works in two stages: an unset clock first gets the saved shutdown time if the RTC has nothing
// better, then the clock is put on the RTC's time. In the usual case, a clock already set, only
// the second stage runs.
void rtctime_to_sys() {
    SystemTime now{};
    get_local_system_time(&now);
    if (clock_unset(now)) {
        const SystemTime saved = saved_shutdown_time();
        struct tm stm = tm_of(saved);
        const time_t saved_secs = mktime(&stm);
        int64_t rtc = 0;
        // A battery clock that kept running is better than the saved time;
        // only one that cannot be read or that stands before it is replaced.
        // Only a clock that took the time is written on: an unset one would
        // overwrite both.
        if ((!rtc_read_utc_time(&rtc) || saved_secs == time_t(-1) || rtc < int64_t(saved_secs)) &&
            setSystemTime(&saved) == 1) {
            // Both calls copy the running clock, so they have to follow setSystemTime. With the
            // RTC written, the reading below agrees with the clock instead of putting the old time
            // back.
            save_shutdown_sys_time();
            rtc_set_from_system_utc();
        }
    }
    // The RTC counts whole seconds: it is read within one second of the
    // clock, so a clock in step is seen as such and keeps its fraction
    // (a read across a second's end would set it back by most of a second).
    int64_t secs = 0;
    bool read = false;
    struct timeval clock_now {};
    // A reading counts as good when the clock shows the same second before and after it. After
    // three tries the last one is used as it is; a failed read ends the loop at once.
    for (int tries = 0; tries < 3; ++tries) {
        struct timeval before {};
        wall_clock_get(&before);
        read = rtc_read_utc_time(&secs);
        wall_clock_get(&clock_now);
        if (!read || before.tv_sec == clock_now.tv_sec)
            break;
    }
    // A clock already on the RTC's second is left alone; only a difference leads to setting it.
    if (read && (int64_t(clock_now.tv_sec) == secs || system_set_from_rtc_utc(secs))) {
        LOGD("run system_set_from_rtc_utc Success!\n");
        return;
    }
    LOGE("run system_set_from_rtc_utc Failed!\n");
}

// ---- system information ------------------------------------------------------

namespace {

// `v` in decimal, at least two digits (a leading zero), as "%02d" and
// "%02llu" write a value that is not negative.
void append_two_digits_at_least(std::string &out, unsigned long long v) {
    // 24 characters are enough, as the largest 64-bit number has 20 digits.
    char digits[24];
    // to_chars writes no terminator, so the returned end is what bounds the text.
    char *end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    // 7 becomes "07"; 123 keeps its three digits.
    if (end - digits < 2)
        out += '0';
    out.append(digits, end);
}

void append_decimal(std::string &out, unsigned long long v) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

} // namespace

// The dashboard polls these: their digits are written straight into the
// text, the bytes the printf forms give.
std::string uptime_hms_of(int seconds) {
    // Kept on the printf path because the casts below would turn a negative number into a huge
    // one; -5 gives "00:00:-5".
    if (seconds < 0) {
        char text[40];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
        return text;
    }
    std::string text;
    text.reserve(16);
    // Hours are not wrapped into days: 3725 s gives "01:02:05" and 360000 s gives "100:00:00".
    append_two_digits_at_least(text, unsigned(seconds / 3600));
    text += ':';
    append_two_digits_at_least(text, unsigned(seconds / 60 % 60));
    text += ':';
    append_two_digits_at_least(text, unsigned(seconds % 60));
    return text;
}

std::string get_uptime_hms() { return uptime_hms_of(get_monotonic_sec()); }

// The dashboard polls it: written as text at once, not built as a tree.
std::string memory_info_text(const struct sysinfo &si) {
    // Units of 1000 bytes, not 1024, rounded down.
    const unsigned long long total = (unsigned long long)si.totalram / 1000;
    const unsigned long long free_kb = (unsigned long long)si.freeram / 1000;
    std::string text;
    text.reserve(160);
    text += "{\"total\":\"";
    append_decimal(text, total);
    text += "\",\"used\":\"";
    // Subtracts the two rounded figures, so used and free add up to total exactly: 8999 and 3500
    // bytes give 8, 5 and 3.
    append_decimal(text, total - free_kb);
    text += "\",\"free\":\"";
    append_decimal(text, free_kb);
    text += "\",\"shared\":\"";
    append_decimal(text, (unsigned long long)si.sharedram / 1000);
    text += "\",\"buffers\":\"";
    append_decimal(text, (unsigned long long)si.bufferram / 1000);
    // struct sysinfo has no figure for the page cache, so the member is there with a fixed "0".
    text += "\",\"cached\":\"0\"}";
    return text;
}

// Parsed from the text form, so the tree and the text cannot come to differ in members or
// rounding.
Json memory_info_of(const struct sysinfo &si) { return json_parse<Json>(memory_info_text(si)); }

std::string get_memory_info_text() {
    // Zeroed first, so a failing sysinfo call gives zeros rather than stray memory.
    struct sysinfo si {};
    sysinfo(&si);
    return memory_info_text(si);
}

Json get_memory_info() { return json_parse<Json>(get_memory_info_text()); }

void read_sunxi_chipid() {
    const std::string path = fs_path("/sys/class/sunxi_info/sys_info");
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "execute %s command failed.", ("cat " + std::string("/sys/class/sunxi_info/sys_info")).c_str());
        // The chip id stored earlier stays in this case; a file that opens but lacks the line
        // stores an empty one.
        return;
    }
    // The third word of the line whose first word is "sunxi_chipid".
    std::string line, id;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second, third;
        if (words >> first && first == "sunxi_chipid") {
            // The second word is read only to step over it. If the line ends early, `third` stays
            // empty and so does the id.
            words >> second >> third;
            id = third;
            break;
        }
    }
    // Leaves room for the terminator in chip_id.
    if (id.size() > kGpChipIdSize - 1)
        id.resize(kGpChipIdSize - 1);
    GlobalParams gp;
    // The copy is filled with the present values before chip_id is replaced in it; GP_CHIP_ID goes
    // along with it to name the member that changed.
    global_params_get(&gp);
    std::snprintf(gp.chip_id, sizeof gp.chip_id, "%s", id.c_str());
    global_params_set(&gp, GP_CHIP_ID);
}

std::string get_chipid_string() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.chip_id;
}

// ---- zones ------------------------------------------------------------------------

namespace {

// The signs follow the POSIX habit, plus being west of Greenwich: "GMT-8" is Shanghai, eight hours
// ahead of UTC. Each zone stands here once, which is what lets label_by_zone turn the table round.
const std::vector<std::pair<std::string, std::string>> &label_table() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"GMT+11", "Pacific/Pago_Pago"},  {"GMT+10", "Pacific/Honolulu"},      {"GMT+9", "America/Anchorage"},
        {"GMT+8", "America/Los_Angeles"}, {"GMT+7", "America/Denver"},         {"GMT+6", "America/Chicago"},
        {"GMT+5", "America/New_York"},    {"GMT+4", "America/Halifax"},        {"GMT+3", "America/Sao_Paulo"},
        {"GMT+2", "Atlantic/South_Georgia"}, {"GMT+1", "Atlantic/Azores"},     {"GMT+0", "Europe/London"},
        {"GMT-1", "Europe/Berlin"},       {"GMT-2", "Europe/Athens"},          {"GMT-3", "Europe/Moscow"},
        {"GMT-4", "Asia/Dubai"},          {"GMT-5", "Asia/Karachi"},           {"GMT-6", "Asia/Dhaka"},
        {"GMT-7", "Asia/Bangkok"},        {"GMT-8", "Asia/Shanghai"},          {"GMT-9", "Asia/Tokyo"},
        {"GMT-10", "Australia/Sydney"},   {"GMT-11", "Pacific/Noumea"},        {"GMT-12", "Pacific/Auckland"},
        {"GMT-13", "Pacific/Tongatapu"},
    };
    return t;
}

const std::unordered_map<std::string, std::string> &zone_by_label() {
    static const std::unordered_map<std::string, std::string> m(label_table().begin(), label_table().end());
    return m;
}

const std::unordered_map<std::string, std::string> &label_by_zone() {
    // Built on the first call and kept. Should a zone ever be listed twice, emplace keeps the
    // first label.
    static const std::unordered_map<std::string, std::string> m = [] {
        std::unordered_map<std::string, std::string> r;
        for (const auto &p : label_table())
            r.emplace(p.second, p.first);
        return r;
    }();
    return m;
}

// Zones for which timezone_dst_map ignores the summer-time switch. A region in the label table but
// not here is replaced by its fixed label when the switch is off.
const std::unordered_set<std::string> &no_dst_zones() {
    static const std::unordered_set<std::string> s = {
        "Pacific/Pago_Pago", "Pacific/Honolulu", "America/Phoenix", "America/Sao_Paulo", "Atlantic/South_Georgia",
        "Europe/Moscow",     "Asia/Dubai",       "Asia/Karachi",    "Asia/Dhaka",        "Asia/Bangkok",
        "Asia/Shanghai",     "Asia/Tokyo",       "Pacific/Noumea",  "Pacific/Tongatapu"};
    return s;
}

// Only a whole component counts: "a/../b" is caught, "a..b" is not.
bool has_dotdot_component(const std::string &name) {
    std::istringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return true;
    return false;
}

// A zone file below the zoneinfo folder: a name climbing out of it, or the
// folder itself (the empty name), is no zone.
bool zone_file_exists(const std::string &name, std::string *path) {
    *path = fs_path(kZoneDir) + name;
    // *path is already filled at this point, so set_time_tz can name the file in its error
    // message.
    if (has_dotdot_component(name))
        return false;
    struct stat st;
    // stat follows links, so a zone that is a link to a regular file is accepted.
    return stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool systime_name_is_clean(const std::string &name) {
    // Refuses blanks and control characters. The unsigned char matters: bytes from 0x80 up, as in
    // UTF-8 text, would be negative as plain char and fall under the limit. An empty name passes.
    for (unsigned char c : name)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return !has_dotdot_component(name);
}

// Turns a label into a region name, "GMT-8" into "Asia/Shanghai". A name with a slash is already a
// region, and an unknown label comes back unchanged.
std::string timezone_to_zoneinfo(const std::string &label) {
    if (label.empty() || label.find('/') != std::string::npos)
        return label;
    auto it = zone_by_label().find(label);
    return it == zone_by_label().end() ? label : it->second;
}

// Puts the summer-time switch into the zone's name. With it off, a region that has summer time
// becomes its fixed label, "Europe/Berlin" giving "GMT-1"; with it on, a region stays and a label
// moves one hour east. What cannot be mapped is returned as it came.
std::string timezone_dst_map(const std::string &zone, int enable_dst) {
    if (zone.find('/') != std::string::npos) {
        if (no_dst_zones().count(zone) || enable_dst == 1)
            return zone;
        auto it = label_by_zone().find(zone);
        // A region outside the table has no label to fall back on and keeps its own rules.
        return it == label_by_zone().end() ? zone : it->second;
    }
    if (enable_dst != 1)
        return zone;
    // Needs a sign and at least one character after it, so plain "GMT" is left alone.
    if (zone.compare(0, 3, "GMT") == 0 && zone.size() > 4 && (zone[3] == '+' || zone[3] == '-')) {
        const char *digits = zone.c_str() + 4;
        char *end = nullptr;
        // strtol sets errno on overflow but does not clear it on success.
        errno = 0;
        const long n = std::strtol(digits, &end, 10);
        if (end == digits || errno == ERANGE || n > INT_MAX || n < INT_MIN)
            return zone;
        // The label's sign is turned round to hours east, then the summer hour is added: "GMT+5"
        // gives -5 + 1 = -4. long long keeps both steps clear of overflow at the ends of int.
        const long long east = (zone[3] == '-' ? (long long)n : -(long long)n) + 1;
        // Back to the label's sign: -4 becomes "GMT+4", 2 becomes "GMT-2", and 0, reached from
        // "GMT+1", becomes "GMT-0".
        return std::string("GMT") + (east < 0 ? "+" : "-") + std::to_string(east < 0 ? -east : east);
    }
    return zone;
}

// Switches both this process and the device to the zone. The mapped name is tried first and the
// given one second, as a mapped label may have no file; if neither has one, it returns -1 with TZ
// and the link untouched.
int set_time_tz(const std::string &zone, int enable_dst) {
    const std::string resolved = timezone_dst_map(zone, enable_dst);
    std::string path;
    if (!zone_file_exists(resolved, &path)) {
        if (!zone_file_exists(zone, &path)) {
            LOGE("invalid time zone file: %s\n", path.c_str());
            return -1;
        }
        LOGD("timezone dst-map fallback: origin=%s\n", zone.c_str());
    } else if (resolved != zone) {
        LOGD("timezone dst-map: origin=%s resolved=%s\n", zone.c_str(), resolved.c_str());
    }
    setenv("TZ", path.c_str(), 1);
    setenv("TZUTC", path.c_str(), 1);
    const std::string link = fs_path("/etc/localtime");
    // symlink fails when the name exists, so the old link has to go first.
    unlink(link.c_str());
    // Only a warning: this process takes its zone from TZ, set above, and goes on correctly
    // without the link.
    if (symlink(path.c_str(), link.c_str()) != 0)
        LOGW("linking %s failed errno=%d msg=%s\n", link.c_str(), errno, strerror(errno));
    // localtime_r is not required to look at TZ again by itself, so the new zone is loaded here.
    tzset();
    return 0;
}

void system_zone_from_root() {
    // A host's C library reads the machine's /etc/localtime; the device's
    // zone is the root's link.
    if (!fs_root_active())
        return;
    const std::string link = fs_path("/etc/localtime");
    struct stat st;
    // stat follows the link, so one whose target is missing counts as absent and TZ stays as it
    // was.
    if (stat(link.c_str(), &st) != 0)
        return;
    setenv("TZ", link.c_str(), 1);
    tzset();
}

// ---- the time-setting policy ------------------------------------------------------

int SysTime_Zone_Update(SysTimeConfig *cfg) {
    LOGD("SysTime_Zone_Update \n");
    if (cfg)
        set_time_tz(cfg->time_zone_id, cfg->enable_dst);
    return -1;
}

// Carries out a checked configuration: modes 0 and 1 set the clock from cfg->time, mode 2 hands it
// to chronyd, and any other mode gives -1 after the zone has been applied.
int SysTime_Apply(SysTimeConfig *cfg) {
    if (!cfg)
        return -1;
    // Before the time, because setSystemTime reads cfg->time in the zone then in force.
    set_time_tz(cfg->time_zone_id, cfg->enable_dst);
    if (cfg->setting_mode_id == 0 || cfg->setting_mode_id == 1) {
        std::string out;
        // chronyd must be gone before the clock is set, or it would steer it back to network time.
        cmd_run({"killall", "chronyd"}, &out, -1, true);
        setSystemTime(&cfg->time);
        // Both calls copy the running clock, not cfg->time, so after a refused time they simply
        // record the clock as it stands.
        save_shutdown_sys_time();
        rtc_set_from_system_utc();
        return 0;
    }
    if (cfg->setting_mode_id == 2)
        return Run_Chronyd_Process(*cfg);
    return -1;
}

// Reads the stored settings and applies them. What it cannot use (no mode, an unknown mode, a
// broken time) ends in rtctime_to_sys and 0, so the clock still gets the RTC's time.
int SysTime_Sync(const Json &settings, int at_start) {
    SysTimeConfig cfg;
    // The type is checked before the key is read, as get<int>() throws on a text.
    if (!settings.is_object() || !settings.contains("setting_mode_id") ||
        !settings["setting_mode_id"].is_number_integer()) {
        LOGW("SysTime_Sync: missing/invalid setting_mode_id, fallback rtc->system\n");
        rtctime_to_sys();
        return 0;
    }
    const int mode = settings["setting_mode_id"].get<int>();
    cfg.setting_mode_id = mode;
    LOGD("SysTime_Sync boot mode=%d\n", mode);
    if (settings.contains("time_zone_id") && settings["time_zone_id"].is_string())
        cfg.time_zone_id = settings["time_zone_id"].get<std::string>();
    if (settings.contains("enable_dst") && settings["enable_dst"].is_number_integer())
        cfg.enable_dst = settings["enable_dst"].get<int>();
    if (mode == 0 || mode == 1) {
        // The stored "time" is the moment that was once set and is out of date by the next start;
        // the RTC has kept counting since.
        if (at_start) {
            LOGD("SysTime_Sync boot mode=%d, use rtc->system for manual/computer mode\n", mode);
            rtctime_to_sys();
            return 0;
        }
        if (!settings.contains("time") || !settings["time"].is_object()) {
            LOGW("SysTime_Sync: missing/invalid time for mode=%d, fallback rtc->system\n", mode);
            rtctime_to_sys();
            return 0;
        }
        const Json &t = settings["time"];
        // Runs parallel to `keys` below: the same index must mean the same field in both.
        int *fields[] = {&cfg.time.year, &cfg.time.month, &cfg.time.day, &cfg.time.hour, &cfg.time.minute,
                         &cfg.time.second};
        const char *keys[] = {"year", "month", "day", "hour", "minute", "second"};
        // One bad field gives up the whole time, so no mixture of new and default fields reaches
        // the clock. Unsigned numbers are compared as unsigned, since a very large one would turn
        // negative as int64_t and slip past the upper limit. Calendar ranges are left to
        // setSystemTime.
        for (int i = 0; i < 6; ++i) {
            // An integer that does not fit an int is no time field either.
            if (!t.contains(keys[i]) || !t[keys[i]].is_number_integer() ||
                (t[keys[i]].is_number_unsigned() ? t[keys[i]].get<uint64_t>() > uint64_t(INT_MAX)
                                                 : t[keys[i]].get<int64_t>() > INT_MAX ||
                                                       t[keys[i]].get<int64_t>() < INT_MIN)) {
                LOGW("SysTime_Sync: invalid time fields for mode=%d, fallback rtc->system\n", mode);
                rtctime_to_sys();
                return 0;
            }
            *fields[i] = t[keys[i]].get<int>();
        }
        return SysTime_Apply(&cfg);
    }
    if (mode == 2) {
        // Drops fractions and holds the value within int: 1.9 gives 1 and 1e12 gives INT_MAX,
        // where a plain conversion would be undefined.
        auto int_of = [](const Json &v) {
            const double d = v.get<double>();
            return d >= double(INT_MAX) ? INT_MAX : d <= double(INT_MIN) ? INT_MIN : int(d);
        };
        if (settings.contains("minpoll") && settings["minpoll"].is_number())
            cfg.minpoll = int_of(settings["minpoll"]);
        if (settings.contains("maxpoll") && settings["maxpoll"].is_number())
            cfg.maxpoll = int_of(settings["maxpoll"]);
        // The list form comes first: once "ntp_servers" is an array, even an empty one, the single
        // "ntp_server" and "ntp_port" are not looked at.
        if (settings.contains("ntp_servers") && settings["ntp_servers"].is_array()) {
            for (const Json &e : settings["ntp_servers"]) {
                if (!e.is_object())
                    continue;
                NtpServerEntry s;
                // Entries count as enabled unless they say 0, and one without a server name is
                // passed over. A missing port becomes 123, the standard NTP port; iburst defaults
                // to on and prefer to off.
                s.enable = e.contains("enable") && e["enable"].is_number() ? int_of(e["enable"]) : 1;
                if (s.enable == 0 || !e.contains("server") || !e["server"].is_string())
                    continue;
                s.server = e["server"].get<std::string>();
                s.port = e.contains("port") && e["port"].is_number() ? int_of(e["port"]) : 123;
                s.iburst = e.contains("iburst") && e["iburst"].is_number() ? int_of(e["iburst"]) : 1;
                s.prefer = e.contains("prefer") && e["prefer"].is_number() ? int_of(e["prefer"]) : 0;
                cfg.ntp_servers.push_back(s);
            }
        } else {
            // The single-server form adds exactly one entry, even without a name; the name is then
            // empty, and a port not given is -1 rather than 123.
            NtpServerEntry s;
            s.server = settings.contains("ntp_server") && settings["ntp_server"].is_string()
                           ? settings["ntp_server"].get<std::string>()
                           : std::string();
            s.port = settings.contains("ntp_port") && settings["ntp_port"].is_number() ? int_of(settings["ntp_port"])
                                                                                        : -1;
            s.enable = 1;
            s.iburst = 1;
            s.prefer = 0;
            cfg.ntp_servers.push_back(s);
        }
        return SysTime_Apply(&cfg);
    }
    LOGW("SysTime_Sync: unknown mode=%d, fallback rtc->system\n", mode);
    rtctime_to_sys();
    return 0;
}
