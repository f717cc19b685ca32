#include "netns.h"

#include "kit.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace e2e {

bool enter_private_network(std::string *why) {
    if (unshare(CLONE_NEWNET) != 0) {
        if (why)
            *why = std::string("cannot make a private network namespace: ") + strerror(errno);
        return false;
    }
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    int err = errno;
    if (fd >= 0)
        close(fd);
    if (!up) {
        if (why)
            *why = std::string("cannot bring up lo in the private namespace: ") + strerror(err);
        return false;
    }
    std::string out;
    if (run_program({"ip", "route", "add", "default", "dev", "lo", "src", "127.0.0.1"}, &out) != 0) {
        if (why)
            *why = "cannot add the default route on lo: " + out;
        return false;
    }
    setenv("VIDCORE_PRIVATE_NET", "1", 1);
    return true;
}

bool private_network_once(std::string *why) {
    static std::string reason;
    static const bool ok = enter_private_network(&reason);
    if (why)
        *why = reason;
    return ok;
}

namespace {

std::string cmd_line(const std::vector<std::string> &argv) {
    std::string line;
    for (const std::string &a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

// Runs the steps in order; the first that fails stops them and says why,
// as "cannot <what> (<its command line>): <its output>".
bool run_steps(const std::vector<std::vector<std::string>> &steps, const std::string &what, std::string *why) {
    for (const auto &argv : steps) {
        std::string out;
        if (run_program(argv, &out) != 0) {
            if (why)
                *why = "cannot " + what + " (" + cmd_line(argv) + "): " + out;
            return false;
        }
    }
    return true;
}

std::string net_ns_of(const std::string &pid) {
    char buf[128];
    ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

} // namespace

bool PeerNamespace::start(std::string *why) {
    const char *priv = getenv("VIDCORE_PRIVATE_NET");
    if (!priv || std::string(priv) != "1") {
        if (why)
            *why = "a peer namespace is made only inside a private network namespace";
        return false;
    }
    ChildOptions opt;
    opt.pipe_out = false;
    if (!holder_.start({"unshare", "-n", "sleep", "3600"}, opt)) {
        if (why)
            *why = "cannot start the namespace holder";
        return false;
    }
    // unshare has made its namespace once the holder's differs from ours.
    const std::string pid = std::to_string(holder_.pid());
    const std::string own = net_ns_of("self");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (net_ns_of(pid).empty() || net_ns_of(pid) == own) {
        if (std::chrono::steady_clock::now() > until) {
            if (why)
                *why = "the namespace holder did not make its namespace";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The link of a peer namespace ended just before this one goes with
    // that namespace, which the kernel takes down a little later.
    std::string out;
    if (run_program({"ip", "link", "show", "vcpeer0"}, &out) == 0)
        run_program({"ip", "link", "del", "vcpeer0"}, &out);
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "link", "add", "vcpeer0", "type", "veth", "peer", "name", "vcpeer1", "netns", pid},
        {"ip", "addr", "add", std::string(kLocalAddr) + "/30", "dev", "vcpeer0"},
        {"ip", "link", "set", "vcpeer0", "up"},
        inside({"ip", "link", "set", "lo", "up"}),
        inside({"ip", "addr", "add", std::string(kPeerAddr) + "/30", "dev", "vcpeer1"}),
        inside({"ip", "link", "set", "vcpeer1", "up"}),
    };
    return run_steps(steps, "set up the peer namespace", why);
}

PeerNamespace::~PeerNamespace() {
    // Its link goes now, not when the kernel takes the namespace down: the
    // next peer namespace makes one of the same name.
    std::string out;
    if (holder_.pid() > 0)
        run_program({"ip", "link", "del", "vcpeer0"}, &out);
}

bool PeerNamespace::take_eth0(std::string *why) {
    const std::vector<std::vector<std::string>> steps = {
        {"ip", "link", "set", "vceth0peer", "netns", std::to_string(holder_.pid())},
        inside({"ip", "link", "set", "vceth0peer", "name", "eth0"}),
        inside({"ip", "addr", "add", std::string(kPrivateEth0Gateway) + "/24", "dev", "eth0"}),
        inside({"ip", "link", "set", "eth0", "up"}),
    };
    return run_steps(steps, "move eth0's other end", why);
}

bool start_lan_peer(PeerNamespace &peer, std::string *why) { return private_network_once(why) && peer.start(why); }

std::string PeerNamespace::net_ns() const { return "/proc/" + std::to_string(holder_.pid()) + "/ns/net"; }

InsidePeer::InsidePeer(const PeerNamespace &peer) {
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = open(peer.net_ns().c_str(), O_RDONLY | O_CLOEXEC);
    if (home_ < 0 || there < 0)
        why_ = std::string("cannot open the network namespaces: ") + strerror(errno);
    else if (setns(there, CLONE_NEWNET) != 0)
        why_ = std::string("cannot enter the peer namespace: ") + strerror(errno);
    else
        ok_ = true;
    if (there >= 0)
        close(there);
}

InsidePeer::~InsidePeer() {
    // A thread left in the peer namespace would run the rest of the test on
    // the wrong network. The kit reports through no test framework (the
    // programs that link it bring their own, and a second copy of its
    // globals in the kit's shared library is freed twice at exit).
    if (ok_ && setns(home_, CLONE_NEWNET) != 0) {
        fprintf(stderr, "cannot go back to the test's network namespace: %s\n", strerror(errno));
        abort();
    }
    if (home_ >= 0)
        close(home_);
}

bool send_forged_udp(const std::string &from_addr, int from_port, const std::string &to_addr, int to_port,
                     const std::vector<uint8_t> &payload, std::string *why) {
    std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    auto *ip = reinterpret_cast<iphdr *>(packet.data());
    auto *udp = reinterpret_cast<udphdr *>(packet.data() + sizeof(iphdr));
    ip->version = 4;
    ip->ihl = sizeof(iphdr) / 4;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<uint16_t>(packet.size())); // the checksum is the kernel's
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (inet_pton(AF_INET, from_addr.c_str(), &ip->saddr) != 1 ||
        inet_pton(AF_INET, to_addr.c_str(), &ip->daddr) != 1) {
        if (why)
            *why = "not an IPv4 address: " + from_addr + " or " + to_addr;
        return false;
    }
    to.sin_addr.s_addr = ip->daddr;
    udp->source = htons(static_cast<uint16_t>(from_port));
    udp->dest = htons(static_cast<uint16_t>(to_port));
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + payload.size()));
    std::copy(payload.begin(), payload.end(), packet.begin() + sizeof(iphdr) + sizeof(udphdr));
    // IPPROTO_RAW: the headers are the caller's.
    const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) {
        if (why)
            *why = std::string("cannot open a raw socket: ") + strerror(errno);
        return false;
    }
    const ssize_t n = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    const int err = errno;
    close(fd);
    if (n != static_cast<ssize_t>(packet.size())) {
        if (why)
            *why = std::string("cannot send the forged datagram: ") + strerror(err);
        return false;
    }
    return true;
}

std::vector<std::string> PeerNamespace::inside(const std::vector<std::string> &argv) const {
    std::vector<std::string> full = {"nsenter", "-t", std::to_string(holder_.pid()), "-n", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

namespace {

// A wired interface `name` (one end of a veth pair, the other end up
// without an address) with addr/24, then the `routes` steps; only inside
// the private namespace, and nothing to do when it is there.
bool add_private_wired(const std::string &name, const std::string &addr,
                       const std::vector<std::vector<std::string>> &routes, std::string *why) {
    const char *priv = getenv("VIDCORE_PRIVATE_NET");
    if (!priv || std::string(priv) != "1") {
        if (why)
            *why = name + " is made only inside a private network namespace";
        return false;
    }
    std::string out;
    if (run_program({"ip", "link", "show", name}, &out) == 0)
        return true;
    const std::string peer = "vc" + name + "peer";
    std::vector<std::vector<std::string>> steps = {
        {"ip", "link", "add", name, "type", "veth", "peer", "name", peer},
        {"ip", "link", "set", peer, "up"},
        {"ip", "addr", "add", addr + "/24", "brd", "+", "dev", name},
        {"ip", "link", "set", name, "up"},
    };
    steps.insert(steps.end(), routes.begin(), routes.end());
    return run_steps(steps, "set up " + name, why);
}

} // namespace

bool add_private_eth0(std::string *why) {
    return add_private_wired("eth0", kPrivateEth0Addr,
                             {{"ip", "route", "add", "default", "via", kPrivateEth0Gateway, "dev", "eth0", "metric", "100"},
                              // Multicast leaves by eth0, as on the device,
                              // where the default route is eth0's.
                              {"ip", "route", "add", "224.0.0.0/4", "dev", "eth0"}},
                             why);
}

bool add_private_eth1(std::string *why) { return add_private_wired("eth1", kPrivateEth1Addr, {}, why); }

bool add_lo_addresses(const std::vector<std::string> &addresses, std::string *why) {
    for (const std::string &a : addresses) {
        std::string out;
        if (run_program({"ip", "addr", "replace", a + "/32", "dev", "lo"}, &out) != 0) {
            *why = "cannot add " + a + " on lo: " + out;
            return false;
        }
    }
    return true;
}

} // namespace e2e
