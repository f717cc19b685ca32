// What the kernel says of the network interfaces' use: TCP port use and
// traffic rates (their addresses and DNS servers are the queries' own,
// queries/net_read.cpp). Nothing here configures anything, and no call
// keeps state but the rate table (and the files it reads the counters from).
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
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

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
    // On sysfs the counter files stay open and are read again from their
    // start (-1: not open); `below` is the folder they were opened in.
    int rx_fd = -1;
    int tx_fd = -1;
    std::string below;
    // The interface had no counters folder below `below` when last looked
    // for, at missing_ns: its counters read 0 without a look for a second
    // (the dashboard is polled, and a device lists interfaces it may not
    // have; each look for one costs a path walk).
    bool missing = false;
    int64_t missing_ns = 0;
};

constexpr int64_t kMissingLookNs = 1'000'000'000;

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
// It stays open between reports (guarded by g_traffic_mutex): the long path
// is walked again when the root changes or the folder was removed. Whether
// it was removed is asked at most once a second, by the samples' clock (a
// polled report would otherwise ask it every time; a device never removes
// it).
struct NetFolder {
    std::string path;
    int fd = -1;
    int64_t checked_ns = 0;
};
NetFolder g_net;

int open_net_folder(int64_t now_ns) {
    std::string path = fs_path("/sys/class/net");
    if (g_net.fd >= 0 && path == g_net.path) {
        if (now_ns >= g_net.checked_ns && now_ns - g_net.checked_ns < kMissingLookNs)
            return g_net.fd;
        struct stat st;
        if (::fstat(g_net.fd, &st) == 0 && st.st_nlink > 0) {
            g_net.checked_ns = now_ns;
            return g_net.fd;
        }
    }
    g_net.checked_ns = now_ns;
    if (g_net.fd >= 0)
        ::close(g_net.fd);
    g_net.fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_net.path = std::move(path);
    return g_net.fd;
}

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool on_sysfs(int fd) {
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == SYSFS_MAGIC;
}

void close_counters(RateRecord &r) {
    if (r.rx_fd >= 0)
        ::close(r.rx_fd);
    if (r.tx_fd >= 0)
        ::close(r.tx_fd);
    r.rx_fd = r.tx_fd = -1;
}

// A kept counter file read from its start; false when the read failed (the
// interface went).
bool reread_u64(int fd, uint64_t *v) {
    char buf[32];
    ssize_t n;
    do
        n = ::pread(fd, buf, sizeof buf - 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    buf[n > 0 ? n : 0] = '\0';
    char *end = nullptr;
    const unsigned long long u = std::strtoull(buf, &end, 10);
    *v = end == buf ? 0 : uint64_t(u);
    return true;
}

// The interface's two counters below `net` (open_net_folder's; without it
// both read 0). On sysfs the files are kept open in `r`; elsewhere (a test
// root's plain files) they are opened for each read, so a file replaced or
// removed is seen at once.
void read_counters(int net, const char *ifname, int64_t now_ns, RateRecord &r, uint64_t *rx_bytes,
                   uint64_t *tx_bytes) {
    *rx_bytes = *tx_bytes = 0;
    if (r.missing && net >= 0 && r.below == g_net.path && now_ns >= r.missing_ns &&
        now_ns - r.missing_ns < kMissingLookNs)
        return;
    r.missing = false;
    if (r.rx_fd >= 0 && (net < 0 || r.below != g_net.path))
        close_counters(r);
    if (r.rx_fd >= 0) {
        if (reread_u64(r.rx_fd, rx_bytes) && reread_u64(r.tx_fd, tx_bytes))
            return;
        close_counters(r);
        *rx_bytes = *tx_bytes = 0;
    }
    if (net < 0)
        return;
    // "./" keeps even an empty name below the folder.
    const std::string dir = std::string("./") + (ifname ? ifname : "") + "/statistics";
    const int dir_fd = ::openat(net, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            r.missing = true;
            r.missing_ns = now_ns;
            r.below = g_net.path;
        }
        return;
    }
    if (on_sysfs(dir_fd)) {
        r.rx_fd = ::openat(dir_fd, "rx_bytes", O_RDONLY | O_CLOEXEC);
        r.tx_fd = ::openat(dir_fd, "tx_bytes", O_RDONLY | O_CLOEXEC);
        if (r.rx_fd >= 0 && r.tx_fd >= 0 && reread_u64(r.rx_fd, rx_bytes) && reread_u64(r.tx_fd, tx_bytes)) {
            r.below = g_net.path;
            ::close(dir_fd);
            return;
        }
        close_counters(r);
        *rx_bytes = *tx_bytes = 0;
    }
    *rx_bytes = read_u64_at(dir_fd, "rx_bytes");
    *tx_bytes = read_u64_at(dir_fd, "tx_bytes");
    ::close(dir_fd);
}

// One interface's rates from its counters below `net`; the caller holds
// g_traffic_mutex.
void rate_step(int net, const char *ifname, int64_t now_ns, double *rx, double *tx) {
    std::shared_ptr<RateRecord> &slot = traffic_table()[ifname ? ifname : ""];
    if (!slot) {
        slot = std::make_shared<RateRecord>();
        slot->when_ns = now_ns;
    }
    RateRecord &r = *slot;
    uint64_t rx_bytes = 0, tx_bytes = 0;
    read_counters(net, ifname, now_ns, r, &rx_bytes, &tx_bytes);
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
    std::lock_guard<std::mutex> lk(g_traffic_mutex);
    rate_step(open_net_folder(now_ns), ifname, now_ns, rx, tx);
}

void get_net_speed(const char *ifname, double *rx, double *tx) { net_speed_sample(ifname, steady_now_ns(), rx, tx); }

void get_net_speeds(const char *const *ifnames, size_t count, double *rx, double *tx) {
    const int64_t now = steady_now_ns();
    std::lock_guard<std::mutex> lk(g_traffic_mutex);
    const int net = open_net_folder(now);
    for (size_t i = 0; i < count; ++i)
        rate_step(net, ifnames[i], now, &rx[i], &tx[i]);
}

bool lan_link_connected() {
    // Nothing in vidcore watches the wired link for this flag: the RTMP
    // monitor always does its work.
    static const unsigned char lan_connected = 1;
    return lan_connected == 1;
}
