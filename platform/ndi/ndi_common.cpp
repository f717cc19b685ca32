/*
 * Reads the NDI settings and group lists, and carries the discovery datagrams over a UDP socket
 * bound to the loopback network. A received packet goes through read_datagram, which fills an
 * Incoming, and relay_if_unicast_query can then pass it on to the multicast group. Outgoing
 * datagrams all end in send_datagram, which checks the destination. The functions keep no state
 * between calls, and the caller owns the descriptor that open_discovery_socket returns.
 */
#include "json_parse.h"
#include "ndi_internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

namespace ndirt {
namespace {

std::string trim(const std::string &s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Blank items are dropped: "a, ,b" gives "a" and "b". At the last item find returns npos, min
// turns that into the list's size, and at then moves past the end and stops the loop.
std::vector<std::string> split(const std::string &list) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        std::string item = trim(list.substr(at, comma - at));
        if (!item.empty()) out.push_back(item);
        at = comma + 1;
    }
    return out;
}

// Takes and returns null, so lookups can be nested without checks in between. The result points
// into the document and is valid only as long as that lives.
const nlohmann::json *member(const nlohmann::json *j, const char *key) {
    if (!j || !j->is_object()) return nullptr;
    const auto it = j->find(key);
    return it == j->end() ? nullptr : &*it;
}

std::string string_at(const nlohmann::json *j) { return j && j->is_string() ? j->get<std::string>() : ""; }

} // namespace

// Missing text, broken JSON, an absent key or a value of the wrong type all leave the field empty
// instead of failing. Group lists are stored as written; split_groups takes them apart.
Config parse_config(const char *text) {
    Config c;
    if (!text) return c;
    const nlohmann::json doc = json_parse_or_discarded<nlohmann::json>(text);
    if (doc.is_discarded()) return c;
    const nlohmann::json *ndi = member(&doc, "ndi");
    const nlohmann::json *groups = member(ndi, "groups");
    c.send_groups = string_at(member(groups, "send"));
    c.recv_groups = string_at(member(groups, "recv"));
    c.ips = parse_ips(string_at(member(member(ndi, "networks"), "ips")));
    c.send_address = string_at(member(member(ndi, "networks"), "address"));
    return c;
}

// Keeps IPv4 loopback addresses in network byte order and silently drops everything else. A
// repeated address keeps its first place.
std::vector<uint32_t> parse_ips(const std::string &list) {
    std::vector<uint32_t> out;
    for (const std::string &item : split(list)) {
        in_addr a{};
        if (inet_pton(AF_INET, item.c_str(), &a) == 1 && is_loopback(a.s_addr) &&
            std::find(out.begin(), out.end(), a.s_addr) == out.end())
            out.push_back(a.s_addr);
    }
    return out;
}

// Lower-cases names so that groups_match can compare exactly: "Studio, studio" gives one entry,
// "studio". An empty list means the group "public", so the result is never empty.
std::vector<std::string> split_groups(const std::string &list) {
    std::vector<std::string> out;
    for (std::string g : split(list)) {
        std::transform(g.begin(), g.end(), g.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
    }
    if (out.empty()) out.push_back("public");
    return out;
}

// One common name is enough; an empty list matches nothing.
bool groups_match(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    for (const auto &g : a)
        if (std::find(b.begin(), b.end(), g) != b.end()) return true;
    return false;
}

std::string join_groups(const std::vector<std::string> &g) {
    std::string s;
    for (const auto &x : g) {
        if (!s.empty()) s += ',';
        s += x;
    }
    return s;
}

// Takes network byte order and accepts the whole 127 network, not just one address.
bool is_loopback(uint32_t addr_net) { return (ntohl(addr_net) >> 24) == 127; }

int open_discovery_socket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int one = 1;
    // Set before bind, as several sockets on this host share the discovery port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    // Makes the kernel report each packet's destination address, from which read_datagram sets
    // to_group.
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kDiscoveryPort);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        close(fd);
        return -1;
    }
    // Everything stays on the loopback interface and never leaves the host.
    in_addr lo{};
    lo.s_addr = htonl(INADDR_LOOPBACK);
    // TTL 0 keeps multicast on this host, and loop 1 delivers it to the group's members here.
    const unsigned char ttl = 0, loop = 1;
    ip_mreq mreq{};
    inet_pton(AF_INET, kGroupAddr, &mreq.imr_multiaddr);
    mreq.imr_interface = lo;
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo) < 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) < 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) < 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// False covers an empty queue as well as a packet that was refused, and in may be partly filled by
// then. Its contents count only after true.
bool read_datagram(int fd, Incoming *in) {
    // The spare byte lets a datagram one byte over the limit arrive whole and go to the parser; a
    // longer one sets MSG_TRUNC and is dropped.
    uint8_t buf[ndiwire::kMaxDatagram + 1];
    char ctrl[256];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &in->from;
    msg.msg_namelen = sizeof in->from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctrl;
    msg.msg_controllen = sizeof ctrl;
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n <= 0 || (msg.msg_flags & MSG_TRUNC)) return false;
    in->to_group = false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo pi;
            // Copied out because the control buffer is a plain char array without a promised
            // alignment.
            std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
            in->to_group = IN_MULTICAST(ntohl(pi.ipi_addr.s_addr));
        }
    }
    if (!is_loopback(in->from.sin_addr.s_addr)) return false;
    return ndiwire::parse_datagram(buf, size_t(n), &in->d);
}

void send_datagram(int fd, const ndiwire::Datagram &d, uint32_t ip_net, uint16_t port_net) {
    // Nothing goes anywhere but the loopback network and our group on it.
    in_addr group{};
    inet_pton(AF_INET, kGroupAddr, &group);
    if (!is_loopback(ip_net) && ip_net != group.s_addr) return;
    const std::vector<uint8_t> b = ndiwire::encode_datagram(d);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = port_net;
    sa.sin_addr.s_addr = ip_net;
    sendto(fd, b.data(), b.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

void send_to_group(int fd, const ndiwire::Datagram &d) {
    in_addr group{};
    inet_pton(AF_INET, kGroupAddr, &group);
    send_datagram(fd, d, group.s_addr, htons(kDiscoveryPort));
}

// With several sockets on one port, a unicast packet reaches just one of them, so that one repeats
// the query to the group. The asker's address and port travel inside, as the repeated packet has
// this socket as its source. Its kind is kRelayed, so it is not relayed again.
void relay_if_unicast_query(int fd, const Incoming &in) {
    if (in.d.kind != ndiwire::kQuery || in.to_group) return;
    ndiwire::Datagram r;
    r.kind = ndiwire::kRelayed;
    r.asker_ip = in.from.sin_addr.s_addr;
    r.asker_port = in.from.sin_port;
    send_to_group(fd, r);
}

// Wall clock time in units of 100 ns, 10000000 to the second.
int64_t now_100ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() /
           100;
}

// For measuring timeouts: unlike the wall clock, it does not jump when the time is set.
int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The timeout covers the whole call: with 100 ms given and 60 used, poll waits at most 40. After
// false, part of the data may already have been sent, so the stream cannot simply go on with a new
// record.
bool write_all(int fd, const uint8_t *p, size_t n, int timeout_ms) {
    const int64_t end = steady_ms() + timeout_ms;
    while (n > 0) {
        // MSG_DONTWAIT keeps the deadline in force on a blocking socket too, and MSG_NOSIGNAL
        // turns a closed peer into an error instead of SIGPIPE.
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            p += w;
            n -= size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const int64_t left = end - steady_ms();
        if (left <= 0) return false;
        pollfd pfd{fd, POLLOUT, 0};
        // The result is not needed: the loop tries send again, and the deadline or send's error
        // ends it.
        poll(&pfd, 1, int(left));
    }
    return true;
}

} // namespace ndirt
