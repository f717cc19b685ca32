// Reachability and name look-ups: the ICMP echo probe, the IPv4 text check,
// DNS look-ups with a time-out and the LAN check built on them.
#include "queries.h"

#include "framework.h"
#include "hostroot.h"
#include "log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kEchoSize = 66;
constexpr int kEchoRequests = 2;

// One probe's state. Each call has its own, so the NAS check and the
// controller's online monitor may probe at the same time.
struct Probe {
    int sock = -1;
    int sent = 0;
    int received = 0;
    sockaddr_in dest{};
    uint16_t id = 0;
    unsigned char send_buf[kEchoSize] = {};
    // On the heap: the monitors that probe run on threads with small stacks.
    std::vector<unsigned char> recv_buf = std::vector<unsigned char>(65536);
};

void put16(unsigned char *p, uint16_t v) { std::memcpy(p, &v, 2); }
void put32(unsigned char *p, uint32_t v) { std::memcpy(p, &v, 4); }

void build_echo(Probe &p, uint16_t seq) {
    std::memset(p.send_buf, 0, sizeof p.send_buf);
    p.send_buf[0] = 8; // echo request
    p.send_buf[1] = 0;
    put16(p.send_buf + 4, p.id);
    put16(p.send_buf + 6, seq);
    timeval now;
    gettimeofday(&now, nullptr);
    put32(p.send_buf + 8, static_cast<uint32_t>(now.tv_sec));
    put32(p.send_buf + 12, static_cast<uint32_t>(now.tv_usec));
    put16(p.send_buf + 2, icmp_checksum(p.send_buf, kEchoSize));
}

// a - b into out; the round-trip time the probe notes but does not use.
void timeval_subtract(timeval *out, const timeval *a, const timeval *b) {
    out->tv_sec = a->tv_sec - b->tv_sec;
    out->tv_usec = a->tv_usec - b->tv_usec;
    if (out->tv_usec < 0) {
        out->tv_sec--;
        out->tv_usec += 1000000;
    }
}

// Whether a datagram is an echo reply of this probe.
bool counts_as_reply(const Probe &p, int n) {
    if (n < 1)
        return false;
    const int header = (p.recv_buf[0] & 0x0F) * 4;
    if (n - header < 8) {
        std::printf("ICMP packets's length is less than 8\n");
        return false;
    }
    const unsigned char *icmp = p.recv_buf.data() + header;
    uint16_t id;
    std::memcpy(&id, icmp + 4, 2);
    if (icmp[0] != 0 || id != p.id)
        return false;
    timeval arrival, sent, rtt;
    gettimeofday(&arrival, nullptr);
    uint32_t s, us;
    std::memcpy(&s, icmp + 8, 4);
    std::memcpy(&us, icmp + 12, 4);
    sent.tv_sec = s;
    sent.tv_usec = us;
    timeval_subtract(&rtt, &arrival, &sent);
    return true;
}

// A host run outside a private network namespace sends nothing beyond
// loopback, and only lo reaches a loopback address there: the device's
// eth0 and wlan0 are not the host's interfaces (the NAS stand-in of a host
// run listens on 127.0.0.1).
bool host_loopback_only() { return fs_root_active() && !private_net_active(); }

bool is_loopback(in_addr_t dest) { return (ntohl(dest) >> 24) == 127; }

} // namespace

uint16_t icmp_checksum(const void *data, int len) {
    const auto *p = static_cast<const unsigned char *>(data);
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < len; i += 2) {
        uint16_t w;
        std::memcpy(&w, p + i, 2);
        sum += w;
    }
    if (i < len)
        sum += p[i];
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

int ping_icmp(const char *ip, const char *ifname) {
    Probe p;
    p.sock = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (p.sock < 0) {
        std::fprintf(stderr, "[%s:%d] socket ifr_name=%s error=%s\n", "ping_icmp", __LINE__, ifname ? ifname : "",
                     std::strerror(errno));
        return -1;
    }
    p.dest.sin_family = AF_INET;
    p.dest.sin_addr.s_addr = inet_addr(ip ? ip : "");
    const char *bind_name = ifname;
    if (host_loopback_only()) {
        if (!is_loopback(p.dest.sin_addr.s_addr)) {
            // Counted as sent and unanswered, as a host that does not answer.
            close(p.sock);
            return kEchoRequests;
        }
        bind_name = "lo";
    }
    char name[32] = {0};
    if (bind_name)
        std::strncpy(name, bind_name, 16);
    if (setsockopt(p.sock, SOL_SOCKET, SO_BINDTODEVICE, name, sizeof name) != 0) {
        std::fprintf(stderr, "[%s:%d] ifr_name=%s error=%s\n", "ping_icmp", __LINE__, ifname ? ifname : "",
                     std::strerror(errno));
        close(p.sock);
        return -2;
    }
    timeval second{1, 0};
    setsockopt(p.sock, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    setsockopt(p.sock, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    p.id = static_cast<uint16_t>(getpid());
    for (uint16_t seq = 1; seq <= kEchoRequests; seq++) {
        build_echo(p, seq);
        p.sent++;
        if (sendto(p.sock, p.send_buf, kEchoSize, 0, reinterpret_cast<const sockaddr *>(&p.dest), sizeof p.dest) < 0) {
            std::perror("sendto error");
            break;
        }
    }
    while (p.received < p.sent) {
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n =
            recvfrom(p.sock, p.recv_buf.data(), p.recv_buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != ETIMEDOUT)
                std::perror("recvfrom error");
            break;
        }
        if (counts_as_reply(p, static_cast<int>(n)))
            p.received++;
    }
    close(p.sock);
    return p.received > 0 ? 0 : p.sent;
}

int nas_ip_valid(const char *text, char *out, size_t size) {
    if (!text || !out || size < 16)
        return -1;
    in_addr a;
    if (inet_pton(AF_INET, text, &a) != 1)
        return -1;
    return inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(size)) ? 0 : -1;
}

// ---- DNS look-ups -----------------------------------------------------------

namespace {

struct DNSResult {
    bool ok = false;
    std::vector<std::string> addresses;
};

addrinfo lookup_hints() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = 0;
    return hints;
}

void append_addresses(const addrinfo *list, std::vector<std::string> &out) {
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        char buf[46];
        const void *addr = nullptr;
        if (ai->ai_family == AF_INET)
            addr = &reinterpret_cast<const sockaddr_in *>(ai->ai_addr)->sin_addr;
        else if (ai->ai_family == AF_INET6)
            addr = &reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr)->sin6_addr;
        if (addr && inet_ntop(ai->ai_family, addr, buf, sizeof buf))
            out.emplace_back(buf);
    }
}

DNSResult resolve(const std::string &host) {
    DNSResult r;
    const addrinfo hints = lookup_hints();
    addrinfo *list = nullptr;
    const int err = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (err != 0) {
        std::cerr << "getaddrinfo(" + host + ") failed: " + gai_strerror(err) << std::endl;
        return r;
    }
    append_addresses(list, r.addresses);
    freeaddrinfo(list);
    r.ok = !r.addresses.empty();
    return r;
}

} // namespace

bool nslookup_timeout(const std::string &host, std::vector<std::string> &out, int timeout_ms) {
    out.clear();
    if (host.empty() || timeout_ms <= 0)
        return false;
    // The task's state is shared by the future and the detached thread: a
    // look-up that outlives its time-out finishes on its own and its result
    // is dropped with the last owner.
    std::packaged_task<DNSResult()> task([name = host] { return resolve(name); });
    std::future<DNSResult> result = task.get_future();
    std::thread(std::move(task)).detach();
    if (result.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)) !=
        std::future_status::ready) {
        std::cerr << "DNS lookup timeout: " << host << ", timeout=" << timeout_ms << " ms" << std::endl;
        return false;
    }
    DNSResult r = result.get();
    if (!r.ok)
        return false;
    out = std::move(r.addresses);
    return true;
}

void nslookup(const std::string &host, std::vector<std::string> &out) {
    const addrinfo hints = lookup_hints();
    addrinfo *list = nullptr;
    const int err = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (err != 0) {
        std::printf("%s: getaddrinfo failed with error: %d", host.c_str(), err);
        std::fflush(stdout);
        return;
    }
    append_addresses(list, out);
    freeaddrinfo(list);
}

int lan_net_ping(const char *ifname) {
    const NetData net = GetNetData(ifname);
    for (const char *dns : {net.dns1, net.dns2}) {
        if (!dns[0])
            continue;
        const int r = ping_icmp(dns, ifname);
        log_debug(LOG_FILE_NAME, "lan_net_ping", __LINE__, "dns %s %s\n", dns, r == 0 ? "answers" : "does not answer");
    }
    // The test names are the device's setting: a host run asks nothing of
    // a name server it did not name.
    std::vector<std::string> hosts;
    if (Framework *fw = g_framework) {
        const Json setup = fw->get_network_setup();
        auto it = setup.find("lan_test_hosts");
        if (it != setup.end() && it->is_array())
            for (const Json &h : *it)
                if (h.is_string() && hosts.size() < 2)
                    hosts.push_back(h.get<std::string>());
    }
    std::vector<std::string> addresses;
    for (const std::string &h : hosts) {
        log_debug(LOG_FILE_NAME, "lan_net_ping", __LINE__, "nslookup %s :\n", h.c_str());
        nslookup_timeout(h, addresses, 1000);
    }
    return addresses.empty() ? -1 : 1;
}
