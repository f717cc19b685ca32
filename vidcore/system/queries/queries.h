// The device's time and network queries and its local HTTP clients, below
// the subsystems that ask them: the clock read as local time, the address
// checks, the wired link, the interfaces' addresses and DNS servers, the
// ICMP probe and name look-ups, and the clients of the web service and of
// the user-interface programs' /osd routes. The rest of the system
// (system.h) includes this face; a subsystem that asks no more of the
// system than these includes it alone.
#pragma once

#include "api_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- the clock --------------------------------------------------------------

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
// Fills all seven fields from the device clock, local time; 0.
int get_local_system_time(SystemTime *t);

// ---- address and URL checks, the wired link --------------------------------

// True for a dotted IPv4 address text.
bool is_valid_ipv4(const std::string &text);
// 1 when any character of the text is white space, else 0.
int has_whitespace(const std::string &text);
// 1 for an "rtmp://" or "rtmps://" URL (scheme in any case) with a host and
// "/"-separated parts, no blank and no empty part but the last; else 0.
int is_valid_rtmp_url(const std::string &url);
// True while the wired link is up: eth0's operstate reads "up" or "dormant".
bool eth0_link_is_up();

// ---- interface data, probes and look-ups ------------------------------------

struct NetData;
// Every fixed path below (/proc/net, /sys/class/net, /etc/resolv.conf) goes
// through the host root; start-device and the test fixture link the root's
// proc/net to /proc/self/net and its etc/resolv.conf to the machine's.

// The Internet checksum (RFC 1071) of len bytes: 16-bit words in host
// order, an odd last byte added as the low byte of a word.
uint16_t icmp_checksum(const void *data, int len);
// Fills dns1 and dns2 with the first two dotted addresses found on any line
// of /etc/resolv.conf: 0, or -1 when it cannot be opened.
int getNetworkDns(NetData *d);
// 1 and the first valid dotted IPv4 address of the len bytes of text,
// normalised ("010.1.1.1" as "10.1.1.1"), in out (at least 16 bytes); else 0.
int findDottedQuad(const char *text, size_t len, char *out);
// The target of the link /sys/class/net/<name>, at most size - 1 bytes,
// terminated: 0, or -1.
int readNetLink(const char *ifname, char *buf, size_t size);
// True when the interface's sysfs link names a USB device path.
bool is_usb_net_iface(const char *ifname);
// The gateway (network byte order) of the interface's default route in
// /proc/net/route, interface names compared in their first four characters:
// true when found and not 0.0.0.0.
bool get_default_gateway(const char *ifname, uint32_t *gateway);
// Dotted text of an address in network byte order.
std::string ip_to_string(uint32_t addr);
// The current state of one network interface. Every text is terminated
// within its array; an address text holds a dotted IPv4 address or
// "0.0.0.0", the hardware address lower-case groups joined by ':' or
// "00:00:00:00:00:00".
struct NetData {
    char ipAddr[32] = {};
    char macAddr[32] = {};
    char broadAddr[32] = {};
    char subnetMask[32] = {};
    char gateway[32] = {};
    char dns1[100] = {};
    char dns2[100] = {};
};
// The interface's current data ("eth0" or "wlan0"); for "wlan0" every text
// stays empty unless /sys/class/net/wlan0/operstate exists. The gateway is
// get_default_gateway's, the DNS servers getNetworkDns's.
NetData GetNetData(const char *ifname);
// Resolves the host name on a thread of its own, waiting at most
// timeout_ms: true with the addresses (IPv4 and IPv6 texts, resolver
// order) in out; false with out empty on failure, time-out, an empty name
// or a time-out of 0 or less.
bool nslookup_timeout(const std::string &host, std::vector<std::string> &out, int timeout_ms);
// The blocking look-up: appends the addresses found.
void nslookup(const std::string &host, std::vector<std::string> &out);
// The LAN check: logs whether the interface's DNS servers answer, then
// resolves the test host names of network_setup "lan_test_hosts" (a list of
// at most two; none by default, so nothing is asked): 1 when the list of
// addresses holds one after the last look-up, else -1.
int lan_net_ping(const char *ifname);
// 0 when an ICMP echo to the IPv4 address through the interface was
// answered (two requests, 1 s send and receive time-outs); else the number
// of requests sent, -1 without a raw socket, -2 when the interface cannot
// be bound. Each call has its own state. A host run outside a private
// network namespace probes 127.0.0.0/8 only, and through lo: any other
// address answers 2 with nothing sent.
int ping_icmp(const char *ip, const char *ifname);
// 0 when the text is a valid IPv4 address, its normalised form written to
// out (at least 16 bytes); -1 otherwise.
int nas_ip_valid(const char *text, char *out, size_t size);

// ---- the local HTTP clients -------------------------------------------------

// The web port (ports.http) the web-service clients post to; 80 until the
// construction sets it.
int set_local_http_port(int port);
// The local HTTP clients (each call its own connection, loopback only).
// Option type 0 "getinfo", 1 "setinfo", 2 "control" (the web service only);
// the parsed answer, whatever its status, replaces the reply; without one
// (refused, timed out, empty, not JSON) the reply stays as it was. The web
// service's route is named without a slash ("network", "system").
void http_websvr_comm(int type, const char *route, const Json &request, Json &reply);
// The user-interface program's /osd route (9458) and the status panel's
// (9460).
void http_osd_comm(int type, const Json &request, Json &reply);
void http_lcd_comm(int type, const Json &request, Json &reply);
// The notices of those two routes that set a state the program keeps for
// as long as it runs (the preview's shared memory, the start of its API
// poll, the display mode, a remote's link, ...), unlike keys and passing
// pop-ups: vidcore sends each once, when the state comes about, so a
// program started again after that would never have it. The last of each
// is kept as sent, and ui_notices_replay posts them again, in the order
// they were last sent, to the program on 9460 (`lcd`) or 9458: each as
// soon as the program answers (its server starts a while after the
// program), for as long as `wanted` holds and at most `wait_ms` in all.
// The number answered.
int ui_notices_replay(bool lcd, const std::function<bool()> &wanted, int wait_ms);
// Forgets the notices kept (tests).
void ui_notices_forget();
// The device's main IPv4 address, asked of the web service's /network
// "get_main_ip"; "---.---.---.---" when it cannot be had.
std::string query_main_ip();
// Asks the web service's /network "get_net_brief_info" and publishes the
// answer in the network members of GlobalParams (member 10 the address);
// nothing without an answer or with a mistyped one.
void net_brief_info_get();
// Asks the web service to reset the device's settings.
void remote_ctrl_reset_post();
