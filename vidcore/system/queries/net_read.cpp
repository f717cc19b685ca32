// What the kernel says of a network interface: its addresses, its gateway
// and DNS servers, whether it sits on USB. Nothing here configures anything
// and nothing keeps state.
#include "queries.h"

#include "hostroot.h"
#include "log.h"
#include "utils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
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

bool get_default_gateway(const char *ifname, uint32_t *gateway) {
    if (!ifname) {
        std::printf("Input interface error!\n");
        return false;
    }
    if (!gateway) {
        std::printf("Input gateway address error\n");
        return false;
    }
    FILE *f = std::fopen(fs_path("/proc/net/route").c_str(), "r");
    if (!f)
        return false;
    unsigned char b[4] = {0, 0, 0, 0};
    bool found = false;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        char name[17], dst[129], gw[129], mask[129];
        unsigned flags;
        int refcnt, use, metric, mtu, window, irtt;
        const int n = std::sscanf(line, "%16s %128s %128s %X %d %d %d %128s %d %d %d\n", name, dst, gw, &flags,
                                  &refcnt, &use, &metric, mask, &mtu, &window, &irtt);
        if (n < 10 || !(flags & 1) || std::strncmp(name, ifname, 4) != 0 || std::strncmp(dst, "00000000", 8) != 0 ||
            std::strncmp(mask, "00000000", 8) != 0)
            continue;
        for (int i = 0; i < 4; i++) {
            const int hi = hex_digit_value(gw[2 * i]);
            if (hi < 0) {
                std::printf("Can't convert the gateway string to integer.\n");
                std::fclose(f);
                return false;
            }
            const int lo = hex_digit_value(gw[2 * i + 1]);
            if (lo < 0) {
                std::printf("Can't convert the gateway string to integer. \n");
                std::fclose(f);
                return false;
            }
            b[i] = static_cast<unsigned char>(hi * 16 + lo);
        }
        found = true;
    }
    std::fclose(f);
    if (!found || (b[0] | b[1] | b[2] | b[3]) == 0)
        return false;
    // The kernel prints the address as a little-endian number: column text
    // 0101A8C0 is 192.168.1.1, whose first byte in memory is C0.
    const unsigned char net[4] = {b[3], b[2], b[1], b[0]};
    std::memcpy(gateway, net, 4);
    return true;
}

std::string ip_to_string(uint32_t addr) {
    in_addr a;
    a.s_addr = addr;
    char buf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}
