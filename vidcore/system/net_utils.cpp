// Small network and system chores: text checks, the CPU counters, the
// routing table's default gateway, interface settings and queries, socket
// options and a SIGALRM interval timer.
#include "system.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "utils.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <regex.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// regexec looks for a match anywhere in the text, so the pattern has to bring its own ^ and $ for
// the whole text to count. A pattern that does not compile answers false, just like a text that
// does not match.
bool regex_whole_match(const char *pattern, const std::string &text) {
    regex_t re;
    if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    const bool ok = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return ok;
}

// Only the first three letters are compared: "eth0" passes, "wlan0" and null do not. The interface
// functions call this first, so the strncpy calls after it have a name to read.
bool eth_name(const char *ifname) {
    if (!ifname || std::strncmp(ifname, "eth", 3) != 0) {
        std::printf("input inteface error!\n");
        return false;
    }
    return true;
}

// A datagram socket for interface requests, closed with the object.
struct ReqSocket {
    // The descriptor is -1 when no socket could be had, and the destructor then closes nothing.
    // Keep it a plain local: a copy would close the same descriptor a second time.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~ReqSocket() {
        if (fd >= 0)
            close(fd);
    }
};

// A request that changes the machine's network. On a host run it only
// reaches commands.log and is answered from the command script (a scripted
// failure is the request's failure); on the device it is the ioctl.
int changing_ioctl(int fd, unsigned long request, void *arg, const char *request_name, const std::string &ifname,
                   const std::string &value) {
    if (fs_root_active()) {
        const int status = cmd_record({"ioctl(2)", request_name, ifname, value}, nullptr);
        if (status == 0)
            return 0;
        // The scripted status is handed on the way a failing ioctl leaves its reason. 1 to 255 is
        // the errno itself, so a script's 19 reads as ENODEV; a negative or larger status reads as
        // EIO.
        errno = status > 0 && status < 256 ? status : EIO;
        return -1;
    }
    return ioctl(fd, request, arg);
}

// The address is stored as it comes, so it has to be in network byte order already. The memset
// also clears the port and the padding, which the kernel would otherwise get with whatever they
// held.
void put_addr(sockaddr *sa, uint32_t addr) {
    auto *sin = reinterpret_cast<sockaddr_in *>(sa);
    std::memset(sin, 0, sizeof *sin);
    sin->sin_family = AF_INET;
    sin->sin_addr.s_addr = addr;
}

int route_request(int fd, unsigned long request, const char *request_name, const char *ifname, uint32_t gateway) {
    rtentry rt{};
    put_addr(&rt.rt_dst, INADDR_ANY);
    put_addr(&rt.rt_gateway, gateway);
    put_addr(&rt.rt_genmask, INADDR_ANY);
    rt.rt_flags = RTF_UP | RTF_GATEWAY;
    rt.rt_metric = 1;
    char dev[IFNAMSIZ] = {0};
    std::strncpy(dev, ifname, IFNAMSIZ - 1);
    // rt_dev is a pointer into this stack frame. That holds only because the request is done
    // before the function returns.
    rt.rt_dev = dev;
    return changing_ioctl(fd, request, &rt, request_name, ifname, ip_to_string(gateway));
}

// The first entry of the interface list with exactly this name and an IPv4
// address; false when there is none ("input interface no found").
bool listed_interface(int fd, const char *ifname, ifreq *found) {
    // ifc_len goes in as the room in bytes and comes back as the bytes filled. With entries of 40
    // bytes, a returned 120 means three interfaces.
    ifreq entries[64];
    ifconf ifc{};
    ifc.ifc_len = sizeof entries;
    ifc.ifc_req = entries;
    if (ioctl(fd, SIOCGIFCONF, &ifc) != 0) {
        std::printf("Could not get interface list");
        std::fflush(stdout);
        return false;
    }
    const int n = ifc.ifc_len / static_cast<int>(sizeof(ifreq));
    for (int i = 0; i < n; i++) {
        // The closing NUL takes part in the compare, so "eth1" does not match "eth10".
        if (std::strncmp(entries[i].ifr_name, ifname, IFNAMSIZ) == 0 && entries[i].ifr_addr.sa_family == AF_INET) {
            *found = entries[i];
            return true;
        }
    }
    std::printf("input interface no found\n");
    return false;
}

// Answers 1 with the address in network byte order, or 0 with *out left as it was. An interface
// without an IPv4 address counts as not found, even when it exists. A null out only asks whether
// there is an answer.
int query_listed(const char *ifname, unsigned long request, uint32_t *out) {
    if (!eth_name(ifname))
        return 0;
    ReqSocket s;
    if (s.fd < 0) {
        std::printf("Can't creat socket  \r\n");
        return 0;
    }
    ifreq ifr;
    if (!listed_interface(s.fd, ifname, &ifr))
        return 0;
    // The entry copied from the list already holds the interface's name, which is all this request
    // needs as input; the answer overwrites the address next to it.
    if (ioctl(s.fd, request, &ifr) != 0) {
        std::printf("Can't get ip address\r\n");
        return 0;
    }
    const sockaddr *sa = request == SIOCGIFNETMASK ? &ifr.ifr_netmask : &ifr.ifr_addr;
    if (out)
        *out = reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr;
    return 1;
}

} // namespace

// The answer is 0 for yes and -1 for no, so it cannot be used as a truth value. "7" and "+42" give
// 0; "0", "007", "-3" and the empty text give -1. The number of digits is not limited, so a text
// that passes may still be too large for an int.
int is_positive_integer(const std::string &text) {
    if (text.empty())
        return -1;
    return regex_whole_match("^\\+?[1-9][0-9]*$", text) ? 0 : -1;
}

// One entry for each cpu line, in the file's order. A file that cannot be opened gives an empty
// list.
std::vector<CpuStat> read_proc_stat() {
    std::vector<CpuStat> out;
    std::ifstream in(fs_path("/proc/stat"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "cpu") != 0)
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        CpuStat st;
        // The sum line is plain "cpu", three letters, and becomes "tot"; "cpu0" becomes "0" and
        // "cpu12" becomes "12".
        st.name = first.size() < 4 ? "tot" : first.substr(3);
        // The order is that of the columns in /proc/stat and must stay so, since values are
        // assigned by position alone. A line with fewer columns ends the loop early and leaves the
        // remaining fields as CpuStat sets them up.
        uint32_t *fields[] = {&st.user, &st.nice,    &st.system, &st.idle,  &st.iowait,
                              &st.irq,  &st.softirq, &st.steal,  &st.guest, &st.guest_nice};
        for (uint32_t *f : fields) {
            unsigned long v;
            if (!(words >> v))
                break;
            *f = static_cast<uint32_t>(v);
        }
        out.push_back(st);
    }
    return out;
}

void *return_arg(void *p) { return p; }

// ---- interface settings -----------------------------------------------------

int set_if_mac(const char *ifname, const unsigned char *mac) {
    // The address is changed with the interface down, as many drivers refuse it on one that is up:
    // down, set the address, up again.
    if (!eth_name(ifname))
        return 0;
    if (!mac) {
        std::printf("input mac address error\n");
        return 0;
    }
    ReqSocket s;
    if (s.fd < 0)
        std::printf("Can't creat socket  \r\n");
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    // Reading the flags changes nothing, so it asks the kernel directly even on a host run; the
    // changes below go through changing_ioctl. The flags are read first so that clearing IFF_UP
    // keeps the others.
    if (ioctl(s.fd, SIOCGIFFLAGS, &ifr) != 0)
        std::printf("close the ethx:unknown interface\r\n");
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
    if (changing_ioctl(s.fd, SIOCSIFFLAGS, &ifr, "SIOCSIFFLAGS", ifname, "down") != 0) {
        std::printf("Can't close the ethx \r\n");
        return 0;
    }
    // A second ifreq, because the hardware address and the flags share one union inside it.
    ifreq hw{};
    std::strncpy(hw.ifr_name, ifname, IFNAMSIZ - 1);
    hw.ifr_hwaddr.sa_family = 1; // ARPHRD_ETHER
    std::memcpy(hw.ifr_hwaddr.sa_data, mac, 6);
    // Six pairs of digits, five colons and the NUL: 12 + 5 + 1 = 18.
    char mac_text[18];
    std::snprintf(mac_text, sizeof mac_text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    // A refused address is only printed. Returning here would leave the interface down.
    if (changing_ioctl(s.fd, SIOCSIFHWADDR, &hw, "SIOCSIFHWADDR", ifname, mac_text) != 0)
        std::printf("Can't set the MAC address\r\n");
    if (ioctl(s.fd, SIOCGIFFLAGS, &ifr) != 0)
        std::printf("open the ethx:unknown interface\r\n");
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    if (changing_ioctl(s.fd, SIOCSIFFLAGS, &ifr, "SIOCSIFFLAGS", ifname, "up") != 0)
        std::printf("Can't open the ethx\r\n");
    return 1;
}

namespace {

// Does the work for both address and netmask; addr is in network byte order. It answers 0 when the
// name, or an addr of zero, is refused. 1 says the request was made: whether the kernel took it
// shows in the printed message alone.
int set_if_address(const char *ifname, uint32_t addr, unsigned long request, const char *request_name,
                   const char *zero_message, const char *fail_message) {
    if (!eth_name(ifname))
        return 0;
    if (addr == 0) {
        std::printf("%s\n", zero_message);
        return 0;
    }
    ReqSocket s;
    if (s.fd < 0)
        std::printf("Can't creat socket  \r\n");
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    put_addr(request == SIOCSIFNETMASK ? &ifr.ifr_netmask : &ifr.ifr_addr, addr);
    if (changing_ioctl(s.fd, request, &ifr, request_name, ifname, ip_to_string(addr)) != 0)
        std::printf("%s\n", fail_message);
    return 1;
}

// The counterpart of set_if_address for routes, with the same meaning of 0 and 1. Deleting and
// adding differ only in the request passed in.
int gateway_request(const char *ifname, uint32_t gateway, unsigned long request, const char *request_name,
                    const char *fail_message) {
    if (!eth_name(ifname))
        return 0;
    if (gateway == 0) {
        std::printf("input GateWay error!\n");
        return 0;
    }
    ReqSocket s;
    if (s.fd < 0)
        std::printf("Can't creat socket  \r\n");
    if (route_request(s.fd, request, request_name, ifname, gateway) != 0)
        std::printf("%s\n", fail_message);
    return 1;
}

} // namespace

int set_if_ip(const char *ifname, uint32_t ip) {
    // The failure message ends in \r because set_if_address adds the \n, which gives the \r\n that
    // other messages here have.
    return set_if_address(ifname, ip, SIOCSIFADDR, "SIOCSIFADDR", "input ip address error", "Can't set ip address\r");
}

int set_if_netmask(const char *ifname, uint32_t mask) {
    return set_if_address(ifname, mask, SIOCSIFNETMASK, "SIOCSIFNETMASK", "input mask address error",
                          "Can't set subnet netmask\r");
}

int del_default_gateway(const char *ifname, uint32_t gateway) {
    return gateway_request(ifname, gateway, SIOCDELRT, "SIOCDELRT", "Can't delete the current gateway\r");
}

int add_default_gateway(const char *ifname, uint32_t gateway) {
    return gateway_request(ifname, gateway, SIOCADDRT, "SIOCADDRT", "Can't set the new default gateway\r");
}

int replace_default_gateway(const char *ifname, uint32_t old_gateway, uint32_t new_gateway) {
    if (!eth_name(ifname))
        return 0;
    // Only two zeros are refused, unlike in gateway_request, where one zero is enough.
    if (old_gateway == 0 && new_gateway == 0) {
        std::printf("input GateWay error!\n");
        return 0;
    }
    ReqSocket s;
    if (s.fd < 0)
        std::printf("Can't creat socket  \r\n");
    // The old route goes first, so there is a moment without a default gateway. A failed delete
    // does not stop the add, so the new gateway is still tried when there was no old one.
    if (route_request(s.fd, SIOCDELRT, "SIOCDELRT", ifname, old_gateway) != 0)
        std::printf("Can't delete the current default gateway\r\n");
    if (route_request(s.fd, SIOCADDRT, "SIOCADDRT", ifname, new_gateway) != 0)
        std::printf("Can't set the new default gateway\r\n");
    return 1;
}

// ---- interface queries ------------------------------------------------------

int get_if_mac(const char *ifname, unsigned char *mac) {
    if (!eth_name(ifname))
        return 0;
    ReqSocket s;
    if (s.fd < 0) {
        std::printf("Could not open test socket");
        std::fflush(stdout);
        return 0;
    }
    // Asked by name without going through listed_interface, so an interface that has no IPv4
    // address yet still gives its MAC.
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ);
    ifr.ifr_name[IFNAMSIZ - 1] = '\0';
    if (ioctl(s.fd, SIOCGIFHWADDR, &ifr) != 0) {
        std::printf("failed to request hardware address for %s", ifname);
        std::fflush(stdout);
        return 0;
    }
    if (mac)
        std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    return 1;
}

int get_if_ip(const char *ifname, uint32_t *ip) { return query_listed(ifname, SIOCGIFADDR, ip); }

int get_if_netmask(const char *ifname, uint32_t *mask) { return query_listed(ifname, SIOCGIFNETMASK, mask); }

// The address comes straight from the interface list, so no second request is needed. The whole
// sockaddr is copied, family included, and addr may be null.
int get_if_addr(const char *ifname, sockaddr_in *addr) {
    if (!eth_name(ifname))
        return 0;
    ReqSocket s;
    ifreq ifr;
    if (s.fd < 0 || !listed_interface(s.fd, ifname, &ifr))
        return 0;
    if (addr)
        std::memcpy(addr, &ifr.ifr_addr, sizeof *addr);
    return 1;
}

void print_if_flags(const char *ifname) {
    if (!eth_name(ifname))
        return;
    ReqSocket s;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
    if (s.fd < 0 || ioctl(s.fd, SIOCGIFFLAGS, &ifr) != 0)
        return;
    // IFF_UP says the interface was switched on, IFF_RUNNING that it is operational, so a port
    // without a cable can be up and not running.
    if (ifr.ifr_flags & IFF_UP)
        std::printf("Interface %s is up \n\n", ifname);
    if (ifr.ifr_flags & IFF_RUNNING)
        std::printf("Interface %s is running \n", ifname);
}

// ---- socket options ---------------------------------------------------------

namespace {

// Turns setsockopt's 0 or -1 into this file's 1 for success and 0 for failure.
int option(int sock, int level, int name, int value, const char *message) {
    if (setsockopt(sock, level, name, &value, sizeof value) != 0) {
        std::printf("%s\n", message);
        return 0;
    }
    return 1;
}

} // namespace

// Has an effect on the address check only when set before bind.
int set_reuseaddr(int sock) { return option(sock, SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt fail!"); }

int set_udp_no_check(int sock) { return option(sock, SOL_SOCKET, SO_NO_CHECK, 1, "setsockopt NO_CHECK error!"); }

int set_multicast_loop(int sock, int value) {
    return option(sock, IPPROTO_IP, IP_MULTICAST_LOOP, value, "failed to set multicast LOOP value ");
}

// The kernel takes 0 to 255, or -1 for its default of 1; other values give 0 here. A TTL of 1
// keeps datagrams on the local network.
int set_multicast_ttl(int sock, int value) {
    return option(sock, IPPROTO_IP, IP_MULTICAST_TTL, value, "failed to set multicast TTL value ");
}

int bind_to_device(const char *ifname, int sock) {
    // At most 16 bytes are copied into 32 zeroed ones, so the name stays terminated. A null ifname
    // leaves it empty, which removes an existing binding.
    char name[32] = {0};
    if (ifname)
        std::strncpy(name, ifname, 16);
    return setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, name, sizeof name) == 0 ? 1 : 0;
}

// Both addresses are in network byte order. IP_MULTICAST_IF chooses where the socket sends, the
// membership where it receives, so both need if_addr. Steps already done are not undone on
// failure: a 0 from the TTL step leaves the group joined.
int join_multicast_group(int sock, uint32_t if_addr, uint32_t group, int ttl) {
    in_addr iface;
    iface.s_addr = if_addr;
    if (setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0) {
        std::printf("failed to set  multicast send interface\n");
        return 0;
    }
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = group;
    mreq.imr_interface.s_addr = if_addr;
    if (setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
        std::printf("failed to add  multicast member\n");
        return 0;
    }
    return set_multicast_ttl(sock, ttl);
}

// ---- interval timer ---------------------------------------------------------

int timer_set_handler(PosixTimer *t, void (*handler)(int)) {
    // Only fills in the structure; nothing is installed before timer_start. Unlike
    // timer_set_interval, success is 0 here. Without SA_RESTART in the flags, a blocking call that
    // the signal interrupts can fail with EINTR.
    const int r = sigemptyset(&t->action.sa_mask);
    t->action.sa_handler = handler;
    t->action.sa_flags = 0;
    return r;
}

int timer_set_interval(PosixTimer *t, long seconds, long microseconds) {
    t->interval.it_interval.tv_sec = seconds;
    t->interval.it_interval.tv_usec = microseconds;
    // The first signal comes after one second whatever the interval. With 0 s and 500000 us they
    // come at 1.0, 1.5 and 2.0 s; with an interval of zero there is just the one. Microseconds
    // must stay below 1000000 or setitimer refuses them.
    t->interval.it_value.tv_sec = 1;
    t->interval.it_value.tv_usec = 0;
    return 1;
}

void timer_start(PosixTimer *t, int block) {
    // The handler has to be in place before the timer runs, since an unhandled SIGALRM ends the
    // process. A process has one ITIMER_REAL, so starting a second timer replaces the first.
    if (sigaction(SIGALRM, &t->action, &t->previous_action) != 0) {
        std::printf("Fail to install handle: %s\n", std::strerror(errno));
        return;
    }
    if (setitimer(ITIMER_REAL, &t->interval, nullptr) != 0) {
        std::printf("Fail to set timer: %s\n", std::strerror(errno));
        // No timer was armed, so the handler found before is put back.
        sigaction(SIGALRM, &t->previous_action, nullptr);
        return;
    }
    // With block 1 the call does not return. The loop is needed because sleep ends early each time
    // the handler has run in this thread.
    while (block == 1)
        sleep(1000);
}
