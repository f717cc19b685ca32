// What the kernel says of the network interfaces: addresses, DNS servers,
// whether an interface sits on USB, TCP port use and traffic rates. Nothing
// here configures anything, and no call keeps state but the rate table.
#include "system.h"
#include "net_internal.h"

#include "hostroot.h"
#include "log.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An address of an interface request as dotted text, or "0.0.0.0" when the
// query failed.
void address_text(int sock, unsigned long request, const char *ifname, char *out, size_t size) {
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    const char *text = "0.0.0.0";
    char buf[INET_ADDRSTRLEN] = {0};
    if (ioctl(sock, request, &ifr) == 0) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(&ifr.ifr_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf))
            text = buf;
    }
    std::snprintf(out, size, "%s", text);
}

} // namespace

int findDottedQuad(const char *text, size_t len, char *out) {
    if (!text || !out)
        return 0;
    // sscanf needs a terminated text; a line is at most a few hundred bytes.
    std::string s(text, strnlen(text, len));
    for (size_t i = 0; i < s.size(); i++) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            continue;
        int a, b, c, d;
        if (std::sscanf(s.c_str() + i, "%d.%d.%d.%d", &a, &b, &c, &d) != 4)
            continue;
        if (a < 0 || b < 0 || c < 0 || d < 0 || a > 255 || b > 255 || c > 255 || d > 255)
            continue;
        std::snprintf(out, 16, "%d.%d.%d.%d", a, b, c, d);
        return 1;
    }
    return 0;
}

int getNetworkDns(NetData *d) {
    const std::string path = fs_path("/etc/resolv.conf");
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        log_debug(LOG_FILE_NAME, "getNetworkDns", __LINE__, "[%s]: open dns config path [%s] failed !\n",
                  "getNetworkDns", "/etc/resolv.conf");
        return -1;
    }
    d->dns1[0] = d->dns2[0] = '\0';
    int found = 0;
    char line[128];
    while (found < 2 && std::fgets(line, sizeof line, f)) {
        char addr[16];
        if (!findDottedQuad(line, sizeof line, addr))
            continue;
        std::snprintf(found == 0 ? d->dns1 : d->dns2, sizeof d->dns1, "%s", addr);
        found++;
    }
    std::fclose(f);
    return 0;
}

int readNetLink(const char *ifname, char *buf, size_t size) {
    if (!ifname || !buf || size == 0)
        return -1;
    char dev[256];
    std::snprintf(dev, sizeof dev, "/sys/class/net/%s", ifname);
    const ssize_t n = readlink(fs_path(dev).c_str(), buf, size - 1);
    if (n < 0)
        return -1;
    buf[n] = '\0';
    return 0;
}

bool is_usb_net_iface(const char *ifname) {
    char target[256];
    return readNetLink(ifname, target, sizeof target) == 0 && std::strstr(target, "usb") != nullptr;
}

NetData GetNetData(const char *ifname) {
    NetData d;
    if (!ifname) {
        log_debug(LOG_FILE_NAME, "GetNetData", __LINE__, "deviceName or arguments could be NULL\n");
        return d;
    }
    struct stat st;
    if (std::strcmp(ifname, "wlan0") == 0 && stat(fs_path("/sys/class/net/wlan0/operstate").c_str(), &st) != 0)
        return d;
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        log_debug(LOG_FILE_NAME, "GetNetData", __LINE__, "socket failed ,errno %d,reason = %s\n", errno,
                  std::strerror(errno));
        return d;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    if (ioctl(sock, SIOCGIFHWADDR, &ifr) == 0) {
        const auto *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
        std::snprintf(d.macAddr, sizeof d.macAddr, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                      m[5]);
    } else {
        std::snprintf(d.macAddr, sizeof d.macAddr, "00:00:00:00:00:00");
    }
    address_text(sock, SIOCGIFADDR, ifname, d.ipAddr, sizeof d.ipAddr);
    address_text(sock, SIOCGIFBRDADDR, ifname, d.broadAddr, sizeof d.broadAddr);
    address_text(sock, SIOCGIFNETMASK, ifname, d.subnetMask, sizeof d.subnetMask);
    close(sock);
    uint32_t gw = 0;
    std::snprintf(d.gateway, sizeof d.gateway, "%s",
                  get_default_gateway(ifname, &gw) ? ip_to_string(gw).c_str() : "0.0.0.0");
    getNetworkDns(&d);
    return d;
}

// ---- port use and traffic ---------------------------------------------------

unsigned int parseHex(const std::string &text) {
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0])))
        return 0;
    return static_cast<unsigned int>(std::strtoul(text.c_str(), nullptr, 16));
}

int is_tcp_port_in_use(int port) {
    std::ifstream in(fs_path("/proc/net/tcp"));
    if (!in) {
        std::cerr << "无法打开 /proc/net/tcp 文件。" << std::endl;
        return -1;
    }
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        if (!(fields >> slot >> local))
            continue;
        const size_t colon = local.find(':');
        if (colon != std::string::npos && parseHex(local.substr(colon + 1)) == static_cast<unsigned int>(port))
            return 1;
    }
    return 0;
}

namespace {

// A counter file is one short line: a single read into a small buffer, no
// stdio stream (the dashboard reads six of them per report). The number is
// read as scanf's %llu reads it. `dir` is a directory descriptor or AT_FDCWD.
uint64_t read_u64_at(int dir, const char *name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[32];
    ssize_t n;
    do
        n = ::read(fd, buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return 0;
    buf[n] = '\0';
    char *end = nullptr;
    const unsigned long long v = std::strtoull(buf, &end, 10);
    return end == buf ? 0 : uint64_t(v);
}

} // namespace

uint64_t readU64File(const std::string &path) { return read_u64_at(AT_FDCWD, path.c_str()); }

namespace {

struct RateRecord {
    uint64_t rx = 0;
    uint64_t tx = 0;
    int64_t when_ns = 0;
    bool first = true;
};

std::mutex g_traffic_mutex;
std::map<std::string, std::shared_ptr<RateRecord>> &traffic_table() {
    static std::map<std::string, std::shared_ptr<RateRecord>> table;
    return table;
}

uint64_t counter_step(uint64_t now, uint64_t before) {
    return now >= before ? now - before : (UINT64_MAX - before) + now;
}

} // namespace

namespace {

// The root's /sys/class/net as a folder descriptor, or -1 when it has none.
int open_net_folder() { return ::open(fs_path("/sys/class/net").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One interface's rates from its counters below `net` (open_net_folder's;
// without it both counters read 0).
void rate_step(int net, const char *ifname, int64_t now_ns, double *rx, double *tx) {
    std::lock_guard<std::mutex> lk(g_traffic_mutex);
    std::shared_ptr<RateRecord> &slot = traffic_table()[ifname ? ifname : ""];
    if (!slot) {
        slot = std::make_shared<RateRecord>();
        slot->when_ns = now_ns;
    }
    uint64_t rx_bytes = 0, tx_bytes = 0;
    if (net >= 0) {
        // "./" keeps even an empty name below the folder.
        const std::string dir = std::string("./") + (ifname ? ifname : "") + "/statistics";
        const int dir_fd = ::openat(net, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd >= 0) {
            rx_bytes = read_u64_at(dir_fd, "rx_bytes");
            tx_bytes = read_u64_at(dir_fd, "tx_bytes");
            ::close(dir_fd);
        }
    }
    RateRecord &r = *slot;
    if (r.first) {
        r.first = false;
        *rx = *tx = 0;
    } else {
        const double elapsed = static_cast<double>(now_ns - r.when_ns) / 1e9;
        *rx = static_cast<double>(counter_step(rx_bytes, r.rx)) * 8 / elapsed / 1000000;
        *tx = static_cast<double>(counter_step(tx_bytes, r.tx)) * 8 / elapsed / 1000000;
    }
    r.rx = rx_bytes;
    r.tx = tx_bytes;
    r.when_ns = now_ns;
}

} // namespace

void net_speed_sample(const char *ifname, int64_t now_ns, double *rx, double *tx) {
    const int net = open_net_folder();
    rate_step(net, ifname, now_ns, rx, tx);
    if (net >= 0)
        ::close(net);
}

void get_net_speed(const char *ifname, double *rx, double *tx) { net_speed_sample(ifname, steady_now_ns(), rx, tx); }

// The long path to the interfaces' folder is walked once for all of them.
void get_net_speeds(const char *const *ifnames, size_t count, double *rx, double *tx) {
    const int64_t now = steady_now_ns();
    const int net = open_net_folder();
    for (size_t i = 0; i < count; ++i)
        rate_step(net, ifnames[i], now, &rx[i], &tx[i]);
    if (net >= 0)
        ::close(net);
}

bool lan_link_connected() {
    // Nothing in vidcore watches the wired link for this flag: the RTMP
    // monitor always does its work.
    static const unsigned char lan_connected = 1;
    return lan_connected == 1;
}
