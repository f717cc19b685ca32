// What the sender, finder and receiver share: the configuration text, group
// lists, the discovery socket and small socket helpers.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ndi_wire.h"

namespace ndirt {

// The discovery group and port on the loopback interface.
constexpr const char *kGroupAddr = "239.255.90.61";
constexpr uint16_t kDiscoveryPort = 41961;
constexpr int kAnnounceMs = 1000;
constexpr int kSilenceMs = 3000;

struct Config {
    std::string send_groups; // empty: not given
    std::string recv_groups;
    std::vector<uint32_t> ips; // loopback addresses, network order
    std::string send_address;  // the address a sender binds; empty: 127.0.0.1
};

// Only `ndi`.`groups`, `ndi`.`networks`.`ips` and `ndi`.`networks`.`address`
// (a sender's); anything unreadable is
// left empty.
Config parse_config(const char *text);
// Loopback addresses of a comma-separated list; others are ignored.
std::vector<uint32_t> parse_ips(const std::string &list);
// Trimmed, lower-cased, non-empty entries; "public" when there are none.
std::vector<std::string> split_groups(const std::string &list);
bool groups_match(const std::vector<std::string> &a, const std::vector<std::string> &b);
std::string join_groups(const std::vector<std::string> &g);

bool is_loopback(uint32_t addr_net);

// A socket on the discovery port, in the group on the loopback interface.
// -1 on failure.
int open_discovery_socket();
// A datagram received on it, with whether it came to the group and who
// sent it. False when nothing usable was read.
struct Incoming {
    ndiwire::Datagram d;
    bool to_group = false;
    sockaddr_in from{};
};
bool read_datagram(int fd, Incoming *in);
void send_datagram(int fd, const ndiwire::Datagram &d, uint32_t ip_net, uint16_t port_net);
void send_to_group(int fd, const ndiwire::Datagram &d);
// A unicast query reaches only one of the sockets sharing the port: pass it
// on to the group, naming its asker, so every source there answers.
void relay_if_unicast_query(int fd, const Incoming &in);

int64_t now_100ns();  // wall clock, for synthesized timecodes
int64_t steady_ms();
void set_nonblocking(int fd);
// Writes everything within timeout_ms; false on error or time-out.
bool write_all(int fd, const uint8_t *p, size_t n, int timeout_ms);

} // namespace ndirt
