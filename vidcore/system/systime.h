// The system's time handling inside the subsystem: the clock and the RTC
// (sysconfig.cpp), the zones and the time-setting policy (sysconfig.cpp),
// chrony (chronyd_manager.cpp) and the "systime" API group
// (systime_api.cpp). What the rest of vidcore uses of it is in system.h.
#pragma once

#include "system.h"

#include <ctime>
#include <string>
#include <sys/sysinfo.h>
#include <vector>

// ---- clock and RTC ----------------------------------------------------------

double get_monotonic_ms();
int get_monotonic_sec();
// The local time at which the device started, "%Y-%m-%d %H:%M:%S".
std::string get_device_start_time();
// The clock set to the local time plus offset_seconds (ignored above
// 99999), without range checks: 1 when set, else 0.
int setSystemTime2(SystemTime *t, int offset_seconds);
// Writes the device time into the RTC as UTC: 1, or 0.
int rtc_set_from_system_utc();
void dump_tm(const struct tm &tm, const char *label);

// ---- system information -----------------------------------------------------

std::string get_uptime_hms();
std::string uptime_hms_of(int seconds);
Json get_memory_info();
Json memory_info_of(const struct sysinfo &si);
// The same as JSON text.
std::string get_memory_info_text();
std::string memory_info_text(const struct sysinfo &si);
// The "sunxi_chipid" of the system-on-chip's attribute file into
// GlobalParams member 22 (empty when the file lacks it).
void read_sunxi_chipid();
std::string get_chipid_string();

// ---- zones and the time-setting policy ---------------------------------------

struct NtpServerEntry {
    int enable = 0;
    std::string server;
    int port = -1; // -1: not given (chrony then uses 123)
    int iburst = 0;
    int prefer = 0;
};

struct SysTimeConfig {
    SystemTime time{};
    int setting_mode_id = 0;
    std::string time_zone_id;
    int enable_dst = 0;
    std::vector<NtpServerEntry> ntp_servers;
    int minpoll = 6;
    int maxpoll = 10;
};

std::string timezone_to_zoneinfo(const std::string &label);
std::string timezone_dst_map(const std::string &zone, int enable_dst);
// Installs the zone (TZ, TZUTC, /etc/localtime): 0, or -1 without a zone file.
int set_time_tz(const std::string &zone, int enable_dst);
int SysTime_Zone_Update(SysTimeConfig *cfg);
// -1 also when the NTP mode's chrony configuration could not be written.
int SysTime_Apply(SysTimeConfig *cfg);
// Applies the stored time settings: 0, or -1 when the NTP mode's chrony
// configuration could not be written (every other fault falls back to the
// RTC).
int SysTime_Sync(const Json &settings, int at_start);
// True for a zone or source name the API may store: no white space, no
// control character, no ".." path component.
bool systime_name_is_clean(const std::string &name);

// ---- chrony -------------------------------------------------------------------

struct NtpTimeRecord {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
};

struct NtpSyncStatus {
    int sync_status = 0;
    std::string current_time_source;
    NtpTimeRecord current_system_time;
    double sync_offset_seconds = 0;
    double system_time_offset_seconds = 0;
    double last_offset_seconds = 0;
    double rms_offset_seconds = 0;
    NtpTimeRecord last_update_time_utc;
    int update_interval_seconds = 0;
    int poll_value = 0;
    int poll_interval_seconds = 0;
    int stratum = 0;
    bool alarm_status = false;
    std::string leap_status;
    std::vector<std::string> alarm_reasons;
};

std::string Trim_String(const std::string &s);
std::string Value_After_Colon(const std::string &s);
// False when /tmp/chrony.conf could not be written whole.
bool Write_Chrony_Conf(const SysTimeConfig &cfg);
// chronyd restarted on the configuration of `cfg`: 0, or -1 when the
// configuration could not be written.
int Run_Chronyd_Process(const SysTimeConfig &cfg);
void Restart_Chronyd_Process();
void Manual_Ntp_Sync();
void Get_Ntp_Sync_Status(NtpSyncStatus *st);

// ---- the "systime" group ------------------------------------------------------

int system_time_funtion(Framework &fw, Json &req, Json &reply);
// The "data" get_systime_info answers, as the text its reply carries
// (compact JSON), the clock stored in the settings as that option stores it.
// False, the settings untouched, when they lack what get_systime_info adds
// and saves: that answer goes the option's way. The caller holds the
// system lock.
bool systime_info_text(Framework &fw, std::string &text);
