#include "netstate.h"

#include "hostroot.h"
#include "utils.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sstream>

namespace {

// A null address, such as a missing netmask, or another family gives the same text as no address.
std::string addr_text(const sockaddr *sa) {
    if (!sa || sa->sa_family != AF_INET)
        return "0.0.0.0";
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(sa)->sin_addr, buf, sizeof buf);
    return buf;
}

// Owns the getifaddrs list for one scope, so early returns free it too. Copying is deleted because
// two owners would free the list twice. After a failure head is null and the loops simply do not
// run.
struct IfaddrsList {
    ifaddrs *head = nullptr;
    IfaddrsList() {
        if (getifaddrs(&head) != 0)
            head = nullptr;
    }
    ~IfaddrsList() {
        if (head)
            freeifaddrs(head);
    }
    IfaddrsList(const IfaddrsList &) = delete;
    IfaddrsList &operator=(const IfaddrsList &) = delete;
};

} // namespace

// inet_pton wants all four decimal parts, so "192.168.1" and "fe80::1" both give false.
bool netstate_is_ipv4(const std::string &text) {
    in_addr a;
    return !text.empty() && inet_pton(AF_INET, text.c_str(), &a) == 1;
}

IfaceState netstate_iface(const std::string &name) {
    IfaceState st;
    st.name = name;
    st.ip = "0.0.0.0";
    st.netmask = "0.0.0.0";
    st.mac = "00:00:00:00:00:00";
    bool flags_up = false;
    IfaddrsList list;
    // The kernel's list has one entry per address, so one interface can appear several times: its
    // MAC comes from an AF_PACKET entry, its IPv4 address from an AF_INET one. The loop therefore
    // runs to the end instead of stopping at the first match.
    for (ifaddrs *i = list.head; i; i = i->ifa_next) {
        if (!i->ifa_name || name != i->ifa_name)
            continue;
        st.exists = true;
        flags_up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        if (!i->ifa_addr)
            continue;
        // The first IPv4 address wins; later ones do not replace it or its netmask.
        if (i->ifa_addr->sa_family == AF_INET && st.ip == "0.0.0.0") {
            st.ip = addr_text(i->ifa_addr);
            st.netmask = addr_text(i->ifa_netmask);
        } else if (i->ifa_addr->sa_family == AF_PACKET) {
            auto *ll = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr);
            if (ll->sll_halen == 6) {
                char buf[18];
                snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", ll->sll_addr[0],
                         ll->sll_addr[1], ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4],
                         ll->sll_addr[5]);
                st.mac = buf;
            }
        }
    }
    st.up = flags_up;
    // The kernel's operstate is the link state the device reports; loopback
    // says "unknown" there, so the flags decide in that case.
    std::string oper;
    // The name goes into the path only after the list has shown such an interface. If the read
    // fails, the flags' answer stands.
    if (st.exists && read_file(fs_path("/sys/class/net/" + name + "/operstate"), &oper)) {
        while (!oper.empty() && (oper.back() == '\n' || oper.back() == ' '))
            oper.pop_back();
        if (oper == "up")
            st.up = true;
        else if (oper == "down" || oper == "dormant" || oper == "lowerlayerdown")
            st.up = false;
    }
    return st;
}

std::string netstate_main_iface() {
    IfaddrsList list;
    std::string first;
    // eth0 is taken even when down or without an address, so a fallback found earlier is only
    // remembered until the whole list has been searched.
    for (ifaddrs *i = list.head; i; i = i->ifa_next) {
        if (!i->ifa_name)
            continue;
        if (std::string(i->ifa_name) == "eth0")
            return "eth0";
        if (first.empty() && !(i->ifa_flags & IFF_LOOPBACK) && (i->ifa_flags & IFF_UP) &&
            i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            first = i->ifa_name;
    }
    return first.empty() ? "lo" : first;
}

std::string netstate_parse_route(const std::string &text, const std::string &ifname) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string iface, dest, gw;
        unsigned flags = 0;
        if (!(f >> iface >> dest >> gw >> std::hex >> flags))
            continue;
        // A default route has destination 00000000; the flags must also say it is up and goes
        // through a gateway.
        if (iface != ifname || dest != "00000000" || !(flags & RTF_GATEWAY) || !(flags & RTF_UP))
            continue;
        unsigned long v = 0;
        // Eight hex digits fit 32 bits, so the cast below loses nothing.
        if (gw.size() != 8 || sscanf(gw.c_str(), "%lx", &v) != 1)
            continue;
        in_addr a;
        a.s_addr = static_cast<uint32_t>(v); // the file holds the address in network order
        char buf[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, buf, sizeof buf);
        return buf;
    }
    return "0.0.0.0";
}

std::vector<std::string> netstate_parse_resolv(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string key, value;
        // A line with a keyword but no value fails here, as do comments and other keywords.
        if (!(f >> key >> value) || key != "nameserver")
            continue;
        if (netstate_is_ipv4(value))
            out.push_back(value);
    }
    return out;
}

std::string netstate_gateway(const std::string &ifname) {
    std::string text;
    if (!read_file(fs_path("/proc/net/route"), &text))
        return "0.0.0.0";
    return netstate_parse_route(text, ifname);
}

std::vector<std::string> netstate_dns() {
    std::string text;
    if (!read_file(fs_path("/etc/resolv.conf"), &text))
        return {};
    return netstate_parse_resolv(text);
}
