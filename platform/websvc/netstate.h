// Read-only view of the host's network interfaces, in the shape the device's
// web service reports them. Nothing here changes an interface, a route or a
// resolver: the stand-in only tells what is there.
#pragma once

#include <string>
#include <vector>

struct IfaceState {
    std::string name;
    bool exists = false;
    bool up = false;        // operstate "up" (or the kernel flags when unknown)
    std::string ip;         // "0.0.0.0" when the interface has no IPv4 address
    std::string netmask;    // "0.0.0.0" likewise
    std::string mac;        // "00:00:00:00:00:00" when unknown
};

// The state of one interface (getifaddrs, operstate under /sys/class/net).
IfaceState netstate_iface(const std::string &name);

// The interface that stands for the device's Ethernet port: "eth0" when the
// host has one, else the first interface that is up with an IPv4 address and
// is not loopback, else "lo".
std::string netstate_main_iface();

// Default gateway of the interface from /proc/net/route, "0.0.0.0" when none.
std::string netstate_gateway(const std::string &ifname);
// The name servers of /etc/resolv.conf in file order.
std::vector<std::string> netstate_dns();

// Parsers behind the two readers, on the files' text.
std::string netstate_parse_route(const std::string &text, const std::string &ifname);
std::vector<std::string> netstate_parse_resolv(const std::string &text);

// True for a dotted-quad IPv4 address text.
bool netstate_is_ipv4(const std::string &text);
