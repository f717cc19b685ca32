// System and network management.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <cstddef>
#include <functional>
#include <string>

class Framework;
struct ProductConfig;

// What the start-up, the USB role and the /system setinfo entry call of the
// subsystems that build on this one: the storage table's set-up, the
// webcam output started (its commands going through framework_message: 0,
// or -1) and stopped, the brightness of the status panel's screen, and the
// IR remote's threads started (when the product has the remote and its
// switch is on) and stopped. The wiring installs them at start-up; until
// then none of them runs and the webcam output cannot start.
struct SystemPeers {
    void (*DiskMoniterInit)();
    int (*uvcout_init)();
    int (*uvcout_exit)(Framework &fw);
    int (*oed130_set_brightness)(int level);
    int (*remote_server_init)(Framework &fw);
    int (*remote_server_exit)();
};
SystemPeers &system_peers();

int system_init(Framework &fw);
// The start-up's USB step: on products whose port can be a webcam, prepares
// the webcam role and, when system_setup "usb_otg_idctrl"."idctrl" is 1
// (written 0 when missing), starts the webcam output and switches the port.
int system_usb_role_init(Framework &fw);
int system_release(Framework &fw);
// /system groups.
int system_group_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /system "usb_otg": opt "get_usb_otg_id" answers data.usb_otg_id;
// "set_usb_otg_id" switches the port (1 webcam, 0 host) and stores the
// choice, which the caller saves. Runs under the system_setup guard.
int system_usb_otg_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
int set_local_http_port(int port);
// Posts to the bluetooth service.
int bluetooth_http_post(const std::string &path, const std::string &body, std::string &reply);
// The /system entries (system_entries.cpp).
int system_getinfo(Framework &fw, const std::string &body, Json &reply);
int system_setup(Framework &fw, const std::string &body, Json &reply);
// The group step of the /system entries: GROUP_UNKNOWN for a group the
// option does not know, else fn, an exception of which is answered with the
// status "00003" alone (the reply keeps what the handler had put in it).
int system_run_group(Json &req, Json &reply, bool setinfo, const std::function<int()> &fn);
// A /system group's handler: the USB role's own for "usb_otg", the group
// dispatch for the other groups of the option, GROUP_UNKNOWN for the rest.
int system_api_dispatch(Framework &fw, Json &req, Json &reply, bool setinfo);
// The /bluetooth route: forwards to the bluetooth service.
int bluetooth_entry(Framework &fw, const std::string &option, const std::string &body, std::string &reply_text);
// /file route (firmware upload).
void file_http_request(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res);
// 0 when an ICMP echo to the IPv4 address through the interface was
// answered (1 s send and receive time-outs), non-zero otherwise.
int ping_icmp(const char *ip, const char *ifname);
// 0 when the text is a valid IPv4 address, its normalised form written to
// out (at least 16 bytes); -1 otherwise.
int nas_ip_valid(const char *text, char *out, size_t size);
// True for a dotted IPv4 address text.
bool is_valid_ipv4(const std::string &text);
// 1 when any character of the text is white space, else 0.
int has_whitespace(const std::string &text);
// 1 for an "rtmp://" or "rtmps://" URL (scheme in any case) with a host and
// "/"-separated parts, no blank and no empty part but the last; else 0.
int is_valid_rtmp_url(const std::string &url);
// True while the wired link is up: eth0's operstate reads "up" or "dormant".
bool eth0_link_is_up();
// The device's main IPv4 address, asked of the web service's /network
// "get_main_ip"; "---.---.---.---" when it cannot be had.
std::string query_main_ip();

// Posts "get_net_brief_info" to vidcore's own /network API and stores the
// answer in the network members of GlobalParams (member 10 the address).
void net_brief_info_get();
// Starts the keepalive thread toward the master device when one is set.
int keepalive_thread_start(Framework &fw);
// Writes the device's local time as "shutdown_sys_time" of the hardware
// time file, unless the clock was never set.
void save_shutdown_sys_time();
// The user-interface program's /osd route: 0 getinfo, 1 setinfo.
int http_lcd_comm(int setinfo, const std::string &body, std::string &reply);
// True when the rugged settings file on the USB disk differs from the
// device's settings.
bool CheckRuggedUSBConfigIsNeedUpdata(ProductConfig *cfg);

// A broken-down time, local unless said otherwise: year (2025), month 1 to
// 12, day, hour, minute, second, microsecond.
struct SystemTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int microsecond;
};
// The device's local time as {"year", "month", "day", "hour", "minute",
// "second"}.
Json get_systime_json();
// Sets the device clock to the first six fields (checked; years above 2037
// refused): 1 when set, 0 otherwise.
int setSystemTime(const SystemTime *t);
// The shutdown time saved, then the device time written into the RTC: 1
// when the RTC took it, 0 otherwise.
int rtc_save_system_time();
// The start-up restore: the RTC into the device clock, and when the clock
// was unset (a year before 2000) and the RTC cannot be read or stands
// before the saved shutdown time, that time (or 2024-02-01 01:01:01) into
// both.
void rtctime_to_sys();
// On a host, the zone of the root's /etc/localtime for this process (the C
// library would read the machine's); nothing on the device.
void system_zone_from_root();

// The current state of one network interface. Every text is terminated
// within its array; an address text holds a dotted IPv4 address or
// "0.0.0.0", the hardware address lower-case groups joined by ':' or
// "00:00:00:00:00:00".
struct NetData {
    char ipAddr[32];
    char macAddr[32];
    char broadAddr[32];
    char subnetMask[32];
    char gateway[32];
    char dns1[100];
    char dns2[100];
};
// The interface's current data ("eth0" or "wlan0"); for "wlan0" every text
// stays empty unless the interface exists.
NetData GetNetData(const char *ifname);
