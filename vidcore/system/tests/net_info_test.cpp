// Interface data, routes, DNS servers, port use, traffic rates and the
// network utilities, read from files a test root holds; the probe's and the
// look-ups' paths that need no private network.
#include "cmdrun.h"
#include "net_internal.h"
#include "system.h"
#include "framework.h"
#include "framework_root.h"
#include "test_root.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put(const std::string &path, const std::string &text) {
    std::string dir = path.substr(0, path.rfind('/'));
    std::string cmd = "mkdir -p '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ofstream(path) << text;
}

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t addr(const char *text) { return inet_addr(text); }

TEST(InterfaceData, DottedQuadsAreFoundAndNormalised) {
    const struct {
        const char *text;
        const char *want; // nullptr: none
    } cases[] = {
        {"nameserver 8.8.8.8", "8.8.8.8"},
        {"# old 010.1.1.1 here", "10.1.1.1"},
        {"300.1.1.1", "0.1.1.1"}, // the group above 255 fails, the next digit wins
        {"1.2.3", nullptr},
        {"search lan", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        char out[16] = "x";
        const int found = findDottedQuad(c.text, strlen(c.text), out);
        EXPECT_EQ(found, c.want ? 1 : 0) << c.text;
        if (c.want) {
            EXPECT_STREQ(out, c.want) << c.text;
        }
    }
}

TEST(InterfaceData, DnsServersAreTheFirstTwoAddressesOfAnyLine) {
    TestRoot root;
    const std::string conf = root.path() + "/etc/resolv.conf";
    const struct {
        const char *text;
        const char *dns1;
        const char *dns2;
    } cases[] = {
        {"nameserver 8.8.8.8\nnameserver 1.1.1.1\nnameserver 9.9.9.9\n", "8.8.8.8", "1.1.1.1"},
        {"# was 192.168.7.1\nsearch lan\n", "192.168.7.1", ""},
        {"search lan\n", "", ""},
    };
    for (const auto &c : cases) {
        put(conf, c.text);
        NetData d;
        std::snprintf(d.dns1, sizeof d.dns1, "stale");
        EXPECT_EQ(getNetworkDns(&d), 0) << c.text;
        EXPECT_STREQ(d.dns1, c.dns1) << c.text;
        EXPECT_STREQ(d.dns2, c.dns2) << c.text;
    }
    unlink(conf.c_str());
    NetData d;
    EXPECT_EQ(getNetworkDns(&d), -1);
}

// A route table in the kernel's format: interface, destination, gateway,
// flags, refcnt, use, metric, mask, mtu, window, irtt.
std::string route_table(const std::vector<std::string> &lines) {
    std::string t = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    for (const std::string &l : lines)
        t += l + "\n";
    return t;
}

TEST(InterfaceData, DefaultGatewayOfTheRouteTable) {
    TestRoot root;
    const std::string table = root.path() + "/proc/net/route";
    uint32_t gw = 0;
    EXPECT_FALSE(get_default_gateway("eth0", &gw)); // no table
    const struct {
        std::vector<std::string> lines;
        const char *ifname;
        const char *want; // nullptr: false
    } cases[] = {
        {{"eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0"}, "eth0", "192.168.1.1"},
        {{"eth0\t00000000\t0101a8c0\t0003\t0\t0\t0\t00000000\t0\t0\t0"}, "eth0", "192.168.1.1"},
        {{"eth0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0"}, "eth0", nullptr}, // no gateway
        {{"eth0\t00000000\t0101A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0"}, "eth0", nullptr}, // not up
        {{"eth0\t0001A8C0\t0101A8C0\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0"}, "eth0", nullptr}, // not default
        {{"wlan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0"}, "eth0", nullptr},
        // The names agree in their first four characters.
        {{"eth0.5\t00000000\t0A00000A\t0003\t0\t0\t0\t00000000\t0\t0\t0"}, "eth0", "10.0.0.10"},
        {{"eth0\t00000000\t01G1A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0"}, "eth0", nullptr}, // not hex
        {{"eth0\t00000000\t0101A8C0\t0003"}, "eth0", nullptr},                           // short line
    };
    for (const auto &c : cases) {
        put(table, route_table(c.lines));
        gw = 0;
        const bool found = get_default_gateway(c.ifname, &gw);
        EXPECT_EQ(found, c.want != nullptr) << c.lines[0];
        if (c.want) {
            EXPECT_EQ(ip_to_string(gw), c.want) << c.lines[0];
        }
    }
    EXPECT_FALSE(get_default_gateway(nullptr, &gw));
    EXPECT_FALSE(get_default_gateway("eth0", nullptr));
}

TEST(InterfaceData, LoopbackAndMissingInterfaces) {
    TestRoot root;
    put(root.path() + "/proc/net/route",
        route_table({"lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0"}));
    put(root.path() + "/etc/resolv.conf", "nameserver 127.0.0.53\n");
    NetData lo = GetNetData("lo");
    EXPECT_STREQ(lo.ipAddr, "127.0.0.1");
    EXPECT_STREQ(lo.subnetMask, "255.0.0.0");
    EXPECT_STREQ(lo.macAddr, "00:00:00:00:00:00");
    EXPECT_STREQ(lo.gateway, "127.0.0.1");
    EXPECT_STREQ(lo.dns1, "127.0.0.53");
    EXPECT_STREQ(lo.dns2, "");

    // An interface the kernel does not know: every query failed.
    NetData none = GetNetData("nosuch0");
    for (const char *a : {none.ipAddr, none.broadAddr, none.subnetMask, none.gateway})
        EXPECT_STREQ(a, "0.0.0.0");
    EXPECT_STREQ(none.macAddr, "00:00:00:00:00:00");

    // Without Wi-Fi every text of wlan0 stays empty, not "0.0.0.0".
    NetData wlan = GetNetData("wlan0");
    for (const char *t : {wlan.ipAddr, wlan.macAddr, wlan.broadAddr, wlan.subnetMask, wlan.gateway, wlan.dns1})
        EXPECT_STREQ(t, "");
    NetData null_name = GetNetData(nullptr);
    EXPECT_STREQ(null_name.ipAddr, "");
}

TEST(InterfaceData, UsbInterfacesByTheirSysfsLink) {
    TestRoot root;
    const std::string net = root.path() + "/sys/class/net";
    put(net + "/.keep", "");
    ASSERT_EQ(symlink("../../devices/platform/soc/usbc1/1-1/1-1:1.0/net/usb0", (net + "/usb0").c_str()), 0);
    ASSERT_EQ(symlink("../../devices/platform/soc/gmac0/net/eth1", (net + "/eth1").c_str()), 0);
    EXPECT_TRUE(is_usb_net_iface("usb0"));
    EXPECT_FALSE(is_usb_net_iface("eth1"));
    EXPECT_FALSE(is_usb_net_iface("eth9"));
    char small[8];
    ASSERT_EQ(readNetLink("usb0", small, sizeof small), 0);
    EXPECT_STREQ(small, "../../d"); // cut to the buffer, terminated
}

TEST(NetworkStatus, TcpPortsOfTheTable) {
    TestRoot root;
    const std::string tcp = root.path() + "/proc/net/tcp";
    EXPECT_EQ(is_tcp_port_in_use(8080), -1); // no table: callers take it as in use
    put(tcp, "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
             "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
             "   1: 0100007F:22B8 0100007F:C350 06 00000000:00000000 03:00000F9F 00000000     0        0 0 3\n");
    EXPECT_EQ(is_tcp_port_in_use(8080), 1);
    EXPECT_EQ(is_tcp_port_in_use(8888), 1); // TIME_WAIT (06) counts
    EXPECT_EQ(is_tcp_port_in_use(50000), 0); // a remote port is no local one
    EXPECT_EQ(is_tcp_port_in_use(9000), 0);
}

TEST(NetworkStatus, TcpPortOfARealSocketThroughTheRootLink) {
    TestRoot root;
    ASSERT_EQ(symlink("/proc/self/net", (root.path() + "/proc/net").c_str()), 0);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    const int port = ntohs(a.sin_port);
    ASSERT_EQ(listen(s, 1), 0);
    EXPECT_EQ(is_tcp_port_in_use(port), 1);
    close(s);
    // A port held by an IPv6 socket alone is free for this check. Other
    // programs' IPv4 sockets may hold the same number (a connection in
    // TIME_WAIT, say): an IPv4 socket bound to it beside, never listening
    // nor in the table, keeps them off while the port is looked at.
    for (int attempt = 0; attempt < 20; attempt++) {
        const int s6 = socket(AF_INET6, SOCK_STREAM, 0);
        int only = 1;
        setsockopt(s6, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 a6{};
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_loopback;
        if (bind(s6, reinterpret_cast<sockaddr *>(&a6), sizeof a6) != 0) {
            close(s6);
            break; // no IPv6 here
        }
        len = sizeof a6;
        getsockname(s6, reinterpret_cast<sockaddr *>(&a6), &len);
        const int s4 = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = a6.sin6_port;
        const bool alone = bind(s4, reinterpret_cast<sockaddr *>(&any), sizeof any) == 0;
        if (alone) {
            listen(s6, 1);
            EXPECT_EQ(is_tcp_port_in_use(ntohs(a6.sin6_port)), 0);
        }
        close(s4);
        close(s6);
        if (alone)
            break;
    }
}

TEST(NetworkStatus, ParsedNumbers) {
    EXPECT_EQ(parseHex("1F90"), 0x1F90u);
    EXPECT_EQ(parseHex("ff zz"), 0xFFu);
    EXPECT_EQ(parseHex("zz"), 0u);
    EXPECT_EQ(parseHex(""), 0u);
    TestRoot root;
    const std::string f = root.path() + "/n";
    EXPECT_EQ(readU64File(f), 0u);
    put(f, "18446744073709551615\n");
    EXPECT_EQ(readU64File(f), UINT64_MAX);
    put(f, "none\n");
    EXPECT_EQ(readU64File(f), 0u);
    EXPECT_TRUE(lan_link_connected());
}

TEST(NetworkStatus, RatesFromTheCounters) {
    TestRoot root;
    const std::string stats = root.path() + "/sys/class/net/vctest0/statistics/";
    put(stats + "rx_bytes", "1000\n");
    put(stats + "tx_bytes", "500\n");
    double rx = -1, tx = -1;
    const int64_t t0 = 5'000'000'000;
    net_speed_sample("vctest0", t0, &rx, &tx);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(tx, 0);
    put(stats + "rx_bytes", "1251000\n");
    put(stats + "tx_bytes", "125500\n");
    net_speed_sample("vctest0", t0 + 1'000'000'000, &rx, &tx);
    EXPECT_DOUBLE_EQ(rx, 10.0);
    EXPECT_DOUBLE_EQ(tx, 1.0);
    // Another interface keeps its own record.
    put(root.path() + "/sys/class/net/vctest1/statistics/rx_bytes", "7\n");
    net_speed_sample("vctest1", t0, &rx, &tx);
    EXPECT_EQ(rx, 0);
    // The interface goes: its counters read 0, so the step is a wrap.
    unlink((stats + "rx_bytes").c_str());
    net_speed_sample("vctest0", t0 + 2'000'000'000, &rx, &tx);
    EXPECT_DOUBLE_EQ(rx, double(UINT64_MAX - 1251000) * 8 / 1e6);
    // The clock form ends up in the same table.
    get_net_speed("vctest0", &rx, &tx);
    EXPECT_GE(rx, 0);
}

// An interface without counters is looked for again a second after the
// last look, by the samples' own clock: a polled report does not walk the
// path of an interface the device lacks each time.
TEST(NetworkStatus, AMissingInterfaceIsLookedForAgainAfterASecond) {
    TestRoot root;
    const std::string stats = root.path() + "/sys/class/net/vctest2/statistics/";
    put(root.path() + "/sys/class/net/vctest3/statistics/rx_bytes", "1\n"); // the folder is there
    const int64_t t0 = 7'000'000'000;
    double rx = -1, tx = -1;
    net_speed_sample("vctest2", t0, &rx, &tx);
    EXPECT_EQ(rx, 0);
    put(stats + "rx_bytes", "1000\n");
    put(stats + "tx_bytes", "0\n");
    net_speed_sample("vctest2", t0 + 500'000'000, &rx, &tx); // within the second: not looked for
    EXPECT_EQ(rx, 0);
    net_speed_sample("vctest2", t0 + 1'500'000'000, &rx, &tx); // 1000 bytes in the last second
    EXPECT_DOUBLE_EQ(rx, 1000.0 * 8 / 1e6);
    EXPECT_EQ(tx, 0);
}

// The counters' folder replaced (removed and made again at its path) is
// read again within a second by the samples' clock.
TEST(NetworkStatus, AReplacedCountersFolderIsTakenUpWithinASecond) {
    TestRoot root;
    const std::string net = root.path() + "/sys/class/net";
    put(net + "/vctest4/statistics/rx_bytes", "100\n");
    put(net + "/vctest4/statistics/tx_bytes", "0\n");
    const int64_t t0 = 11'000'000'000;
    double rx = -1, tx = -1;
    net_speed_sample("vctest4", t0, &rx, &tx);
    EXPECT_EQ(rx, 0);
    std::error_code gone;
    std::filesystem::remove_all(net, gone);
    ASSERT_FALSE(gone) << gone.message();
    put(net + "/vctest4/statistics/rx_bytes", "187600\n");
    put(net + "/vctest4/statistics/tx_bytes", "0\n");
    net_speed_sample("vctest4", t0 + 1'500'000'000, &rx, &tx); // 187500 bytes in 1.5 s
    EXPECT_DOUBLE_EQ(rx, 187500.0 * 8 / 1.5 / 1e6);
}

// On the machine's own sysfs the counter files stay open between samples:
// each sample must still read the counters as they are then.
TEST(NetworkStatus, KeptSysfsCountersReadTheirNewValues) {
    std::ifstream probe("/sys/class/net/lo/statistics/rx_bytes");
    if (!probe)
        GTEST_SKIP() << "no /sys/class/net/lo";
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
    // 1 MB to ourselves between samples a simulated second apart: at least
    // 8 Mbit/s each time (other traffic on lo only adds), and no wrap of a
    // counter read as 0.
    auto send_mb = [&] {
        char chunk[1000] = {};
        char sink[1000];
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(sendto(s, chunk, sizeof chunk, 0, reinterpret_cast<sockaddr *>(&a), sizeof a), 1000);
            ASSERT_EQ(recv(s, sink, sizeof sink, 0), 1000);
        }
    };
    double rx = -1, tx = -1;
    const int64_t t0 = 9'000'000'000;
    net_speed_sample("lo", t0, &rx, &tx);
    for (int step = 1; step <= 3; ++step) {
        send_mb();
        net_speed_sample("lo", t0 + step * 1'000'000'000LL, &rx, &tx);
        EXPECT_GE(rx, 8.0) << "step " << step;
        EXPECT_GE(tx, 8.0) << "step " << step;
        EXPECT_LT(rx, 1e6) << "step " << step;
    }
    close(s);
}

TEST(NetUtils, PositiveIntegersAndCpuLines) {
    for (auto [text, want] : {std::pair<const char *, int>{"+7", 0}, {"10", 0}, {"0", -1}, {"007", -1},
                              {"-3", -1}, {"", -1}, {"1a", -1}})
        EXPECT_EQ(is_positive_integer(text), want) << text;
    TestRoot root;
    EXPECT_TRUE(read_proc_stat().empty());
    put(root.path() + "/proc/stat", "cpu  10 1 20 300 4 0 2 0 0 0\n"
                                    "cpu0 5 0 10 150 2 0 1 0 0 0\n"
                                    "cpu1 5 1\n"
                                    "intr 12345 0 0\n"
                                    "ctxt 999\n");
    const std::vector<CpuStat> st = read_proc_stat();
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0].name, "tot");
    EXPECT_EQ(st[0].user, 10u);
    EXPECT_EQ(st[0].idle, 300u);
    EXPECT_EQ(st[0].softirq, 2u);
    EXPECT_EQ(st[1].name, "0");
    EXPECT_EQ(st[2].name, "1");
    EXPECT_EQ(st[2].nice, 1u);
    EXPECT_EQ(st[2].system, 0u); // missing counters stay 0
    int x;
    EXPECT_EQ(return_arg(&x), &x);
}

TEST(NetUtils, SettingsAreRecordedNotMade) {
    TestRoot root;
    EXPECT_EQ(set_if_ip("eth0", addr("192.168.1.5")), 1);
    EXPECT_EQ(set_if_netmask("eth0", addr("255.255.255.0")), 1);
    EXPECT_EQ(add_default_gateway("eth0", addr("192.168.1.1")), 1);
    // Refused before any request.
    EXPECT_EQ(set_if_ip("wlan0", addr("192.168.1.5")), 0);
    EXPECT_EQ(set_if_ip(nullptr, addr("192.168.1.5")), 0);
    EXPECT_EQ(set_if_ip("eth0", 0), 0);
    EXPECT_EQ(del_default_gateway("eth0", 0), 0);
    EXPECT_EQ(replace_default_gateway("eth0", 0, 0), 0);
    // An old gateway of 0 is accepted: the deletion is tried, then the add.
    EXPECT_EQ(replace_default_gateway("eth0", 0, addr("192.168.1.1")), 1);
    const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(set_if_mac("eth0", mac), 1);
    EXPECT_EQ(set_if_mac("eth0", nullptr), 0);
    EXPECT_EQ(slurp(cmd_log_path()), "ioctl(2) SIOCSIFADDR eth0 192.168.1.5\n"
                                     "ioctl(2) SIOCSIFNETMASK eth0 255.255.255.0\n"
                                     "ioctl(2) SIOCADDRT eth0 192.168.1.1\n"
                                     "ioctl(2) SIOCDELRT eth0 0.0.0.0\n"
                                     "ioctl(2) SIOCADDRT eth0 192.168.1.1\n"
                                     "ioctl(2) SIOCSIFFLAGS eth0 down\n"
                                     "ioctl(2) SIOCSIFHWADDR eth0 02:11:22:33:44:55\n"
                                     "ioctl(2) SIOCSIFFLAGS eth0 up\n");
    // Taking the interface down fails: the MAC is not set.
    cmd_script_add("ioctl(2) SIOCSIFFLAGS eth0 down", 1);
    EXPECT_EQ(set_if_mac("eth0", mac), 0);
    cmd_script_clear();
}

std::atomic<int> g_alarms{0};
void count_alarm(int) { g_alarms++; }

TEST(NetUtils, IntervalTimerRepeatsAndPutsTheOldActionBackWhenStopped) {
    PosixTimer t{};
    EXPECT_EQ(timer_set_handler(&t, count_alarm), 0);
    EXPECT_EQ(timer_set_interval(&t, 0, 20000), 1);
    EXPECT_EQ(t.interval.it_value.tv_sec, 1); // the first expiry a second after the start
    EXPECT_EQ(t.interval.it_interval.tv_usec, 20000);
    timer_start(&t, 0);
    for (int i = 0; i < 1000 && g_alarms < 3; i++)
        usleep(10000);
    EXPECT_GE(g_alarms.load(), 3);
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &t.previous_action, nullptr);
}

TEST(NetProbe, ChecksumsAndAddressTexts) {
    // RFC 1071's example, words in host order; an odd byte is a low byte.
    const unsigned char even[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    uint32_t sum = 0;
    for (size_t i = 0; i < sizeof even; i += 2) {
        uint16_t w;
        memcpy(&w, even + i, 2);
        sum += w;
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sum >> 16;
    EXPECT_EQ(icmp_checksum(even, sizeof even), uint16_t(~sum));
    const unsigned char odd[] = {0x01, 0x02, 0x03};
    uint16_t w01;
    memcpy(&w01, odd, 2);
    EXPECT_EQ(icmp_checksum(odd, 3), uint16_t(~(w01 + 0x03)));
    // A message with its checksum in place sums to 0.
    unsigned char msg[66] = {8, 0};
    msg[5] = 0x42;
    const uint16_t c = icmp_checksum(msg, sizeof msg);
    memcpy(msg + 2, &c, 2);
    EXPECT_EQ(icmp_checksum(msg, sizeof msg), 0);

    const struct {
        const char *text;
        size_t size;
        int want;
        const char *out;
    } cases[] = {
        {"192.168.1.10", 16, 0, "192.168.1.10"}, {"300.1.1.1", 16, -1, nullptr}, {"1.2.3", 16, -1, nullptr},
        {"192.168.1.10", 15, -1, nullptr},       {"", 16, -1, nullptr},          {nullptr, 16, -1, nullptr},
    };
    for (const auto &k : cases) {
        char out[32] = "";
        EXPECT_EQ(nas_ip_valid(k.text, out, k.size), k.want) << (k.text ? k.text : "null") << " " << k.size;
        if (k.out) {
            EXPECT_STREQ(out, k.out);
        }
    }
    char out[16];
    EXPECT_EQ(nas_ip_valid("1.1.1.1", nullptr, 16), -1);
    EXPECT_EQ(nas_ip_valid("1.1.1.1", out, sizeof out), 0);
}

TEST(NetProbe, HostRunsProbeOnlyLoopback) {
    TestRoot root;
    unsetenv("VIDCORE_PRIVATE_NET");
    const int lo = ping_icmp("127.0.0.1", "lo");
    if (lo == -1)
        GTEST_SKIP() << "no raw ICMP sockets here";
    EXPECT_EQ(lo, 0);
    // Only lo reaches loopback on a host, whatever device interface is
    // named (a private namespace keeps the name: see net_probe_tests).
    EXPECT_EQ(ping_icmp("127.0.0.1", "eth0"), 0);
    EXPECT_EQ(ping_icmp("127.0.0.1", "nosuch0"), 0);
    // Beyond loopback nothing is sent: both requests count as unanswered.
    EXPECT_EQ(ping_icmp("192.0.2.1", "lo"), 2);
    EXPECT_EQ(ping_icmp("192.0.2.1", "eth0"), 2);
}

TEST(NetProbe, LookUpsThatNeedNoNameServer) {
    std::vector<std::string> out = {"stale"};
    EXPECT_FALSE(nslookup_timeout("", out, 1000));
    EXPECT_TRUE(out.empty());
    out = {"stale"};
    EXPECT_FALSE(nslookup_timeout("192.168.1.10", out, 0));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(nslookup_timeout("192.168.1.10", out, -5));
    // A numeric host resolves to itself; a second call keeps only its own.
    ASSERT_TRUE(nslookup_timeout("192.168.1.10", out, 1000));
    EXPECT_EQ(out, std::vector<std::string>{"192.168.1.10"});
    ASSERT_TRUE(nslookup_timeout("fd00::5", out, 1000));
    EXPECT_EQ(out, std::vector<std::string>{"fd00::5"});
    std::vector<std::string> list = {"kept"};
    nslookup("10.0.0.1", list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "10.0.0.1"}));
    // No names set: the LAN check asks nothing and finds nothing.
    TestRoot root;
    EXPECT_EQ(lan_net_ping("lo"), -1);
}

TEST(NetProbe, LanCheckResolvesTheNamesOfItsSetting) {
    // Numeric names need no name server; the check counts the last one.
    const struct {
        Json hosts;
        int want;
    } cases[] = {
        {Json::array({"", "192.168.1.10"}), 1},
        {Json::array({"192.168.1.10", ""}), -1},
        {Json::array({"192.168.1.10", 7}), 1},
        {Json::array(), -1},
    };
    for (const auto &c : cases) {
        FrameworkRoot root;
        root.edit("network_setup", [&](Json &d) { d["lan_test_hosts"] = c.hosts; });
        Framework &fw = root.make_framework();
        ASSERT_TRUE(fw.ok());
        EXPECT_EQ(lan_net_ping("lo"), c.want) << c.hosts.dump();
    }
}

} // namespace
