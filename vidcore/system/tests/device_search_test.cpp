// The device search in a private network namespace with an "eth0". The
// protocol is the family's own JSON over UDP multicast, which no Debian
// tool speaks: socat is the independent peer for the transport (it joins
// the group, receives the device's datagrams and sends ours), and the JSON
// it carries is written here from the message table of the protocol.
// The module's clock is the test's, so the ready delay, the list's window
// and the keepalive pace move only when the test steps it.
#include "device_search_test.h"
#include "system.h"

#include "framework_root.h"
#include "group_peer.h"
#include "kit.h"
#include "netns.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<int64_t> g_now{1000000};
int64_t test_now() { return g_now.load(); }

Json result(const std::string &master, const std::string &ip, const std::string &name) {
    Json data = Json::object();
    data["ip"] = ip;
    data["web_port"] = 80;
    data["product_id"] = 2;
    data["workmode_id"] = 0;
    data["device_sn"] = "SN-" + ip;
    data["device_name"] = name;
    data["generation"] = "1";
    return Json{{"opt", "check_devices_result"}, {"master_device_sn", master}, {"data", data}};
}

Json request(const std::string &master) {
    return Json{{"opt", "check_devices_request"}, {"master_device_sn", master}};
}

class DeviceSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!e2e::private_network_once(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(e2e::add_private_eth0(&why)) << why;
        ASSERT_TRUE(root_.edit("system_setup", [](Json &d) {
            d["sys_attr"]["SN"] = "HOME-1";
            d["sys_attr"]["device_name"] = "home";
        }));
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
        fw_->ready = 1;
        DeviceSearchTestTiming t;
        t.ready_ms = 0;
        t.restart_pause_ms = 0;
        t.now_ms = test_now;
        device_search_timing_for_test(t);
    }
    void TearDown() override {
        Exit_DeviceSerach_Recv_Thr();
        root_.drop_framework();
    }

    void start_module() {
        ASSERT_EQ(Start_DeviceSerach_Recv_Thr(*fw_), 0);
        ASSERT_TRUE(e2e::poll_until(device_search_ready_for_test, 5000, 5));
    }
    void listen() { ASSERT_TRUE(peer_.listen()); }
    void send(const Json &msg) { ASSERT_TRUE(peer_.send(msg)); }
    Json heard(const std::string &opt, const std::string &master) { return peer_.heard(opt, master); }

    FrameworkRoot root_;
    Framework *fw_ = nullptr;
    e2e::GroupPeer peer_{"224.170.1.242", 21007, "10.77.0.2", root_.path()};
};

TEST_F(DeviceSearch, AnswersEveryRequestWithItself) {
    start_module();
    listen();
    send(request("PEER-1"));
    Json r = heard("check_devices_result", "PEER-1");
    ASSERT_TRUE(r.is_object());
    Json expect = Json::object();
    expect["ip"] = "10.77.0.2";
    expect["web_port"] = 80;
    expect["product_id"] = fw_->get_product_id();
    expect["workmode_id"] = 0;
    expect["device_sn"] = "HOME-1";
    expect["device_name"] = "home";
    expect["generation"] = "1";
    EXPECT_EQ(r["data"], expect);
}

// The module answers from its own copy of the settings, which every
// /system setinfo refreshes.
TEST_F(DeviceSearch, AnswersWithTheNameASetinfoLeft) {
    start_module();
    listen();
    {
        std::lock_guard<std::recursive_mutex> lk(fw_->system_lock());
        fw_->doc(DOC_SYSTEM)["sys_attr"]["device_name"] = "renamed";
    }
    send(request("PEER-2"));
    EXPECT_EQ(heard("check_devices_result", "PEER-2")["data"]["device_name"], "home");
    Json reply = Json::object();
    system_setup(*fw_, R"({"group": "device_search", "opt": "none"})", reply);
    EXPECT_EQ(reply, Json::parse(R"({"rsp": "succeed", "status": "00000"})"));
    send(request("PEER-3"));
    EXPECT_EQ(heard("check_devices_result", "PEER-3")["data"]["device_name"], "renamed");
}

// A list of the answers to the device's own request: the device itself and
// two others, in the text order of their addresses, the later of two
// answers from one address kept; what is not an answer to this request, or
// could not be a link to a device, is not listed. Meanwhile the system
// guard is free and a second list is refused.
TEST_F(DeviceSearch, ListsTheAnswersToItsOwnRequest) {
    start_module();
    listen();
    // Results before a list are not kept for it.
    send(result("HOME-1", "192.168.1.20", "early"));
    send(request("FLUSH-0"));
    ASSERT_TRUE(heard("check_devices_result", "FLUSH-0").is_object());

    Json reply;
    std::thread list([&] {
        reply = Json::object();
        system_getinfo(*fw_, R"({"group": "device_search", "opt": "get_devices_list"})", reply);
    });
    Json own_request = heard("check_devices_request", "HOME-1");
    EXPECT_TRUE(own_request.is_object());
    EXPECT_TRUE(Get_Devices_Json(*fw_).is_null());
    {
        std::unique_lock<std::recursive_mutex> guard(fw_->system_lock(), std::try_to_lock);
        EXPECT_TRUE(guard.owns_lock());
    }

    send(result("HOME-1", "192.168.1.9", "first"));
    Json no_generation = result("HOME-1", "192.168.1.10", "ten");
    no_generation["data"].erase("generation");
    send(no_generation);
    send(result("HOME-1", "192.168.1.9", "later"));
    send(result("OTHER-7", "192.168.1.11", "foreign"));
    send(result("HOME-1", "192.168.1.300", "bad ip"));
    Json bad_port = result("HOME-1", "192.168.1.12", "bad port");
    bad_port["data"]["web_port"] = 0;
    send(bad_port);
    Json wrong_type = result("HOME-1", "192.168.1.13", "wrong type");
    wrong_type["data"]["product_id"] = "2";
    send(wrong_type);
    Json big = result("HOME-1", "192.168.1.14", std::string(1400, 'x'));
    send(big);
    // Everything above has been read once the answer to this comes.
    send(request("FLUSH-1"));
    ASSERT_TRUE(heard("check_devices_result", "FLUSH-1").is_object());
    g_now += 5000;
    list.join();

    EXPECT_EQ(reply["rsp"], "succeed");
    EXPECT_EQ(reply["status"], "00000");
    const Json &devices = reply["data"];
    ASSERT_TRUE(devices.is_array()) << reply.dump();
    std::vector<std::string> ips;
    for (const Json &d : devices)
        ips.push_back(d.value("ip", ""));
    ASSERT_EQ(ips.size(), 3u) << devices.dump();
    EXPECT_EQ(devices[0]["device_sn"], "HOME-1");
    EXPECT_EQ(ips[1], "192.168.1.10");
    EXPECT_EQ(ips[2], "192.168.1.9");
    EXPECT_EQ(devices[1]["generation"], "1");
    EXPECT_EQ(devices[2]["device_name"], "later");
    EXPECT_EQ(devices[2],
              Json::parse(R"({"ip": "192.168.1.9", "web_port": 80, "device_sn": "SN-192.168.1.9",
                              "device_name": "later", "workmode_id": 0, "product_id": 2, "generation": "1"})"));
}

TEST_F(DeviceSearch, ListBeforeReadyIsNull) {
    DeviceSearchTestTiming t;
    t.ready_ms = 5000;
    t.now_ms = test_now;
    device_search_timing_for_test(t);
    ASSERT_EQ(Start_DeviceSerach_Recv_Thr(*fw_), 0);
    EXPECT_FALSE(device_search_ready_for_test());
    Json reply = Json::object();
    system_getinfo(*fw_, R"({"group": "device_search", "opt": "get_devices_list"})", reply);
    EXPECT_EQ(reply["rsp"], "succeed");
    EXPECT_TRUE(reply.contains("data") && reply["data"].is_null()) << reply.dump();
}

// Without the namespace's variable the module keeps to lo: it joins and
// sends there with TTL 0 and answers with 127.0.0.1.
TEST_F(DeviceSearch, HostRunStaysOnLoopback) {
    const std::string saved = getenv("VIDCORE_PRIVATE_NET") ? getenv("VIDCORE_PRIVATE_NET") : "";
    unsetenv("VIDCORE_PRIVATE_NET");
    start_module();

    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(21007);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    ip_mreq mreq{};
    inet_pton(AF_INET, "224.170.1.242", &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq), 0);

    e2e::GroupPeer lo_peer("224.170.1.242", 21007, "127.0.0.1", root_.path(), true);
    ASSERT_TRUE(lo_peer.send(request("PEER-LO")));
    Json answer;
    int ttl = -1, ifindex = -1;
    for (int i = 0; i < 50 && answer.is_null(); ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[2048], ctrl[256];
        iovec iov{buf, sizeof buf};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = ctrl;
        msg.msg_controllen = sizeof ctrl;
        ssize_t n = recvmsg(fd, &msg, 0);
        if (n <= 0)
            continue;
        Json j = Json::parse(buf, buf + n, nullptr, false);
        if (j.is_discarded() || j.value("opt", "") != "check_devices_result")
            continue;
        answer = j;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                ttl = *reinterpret_cast<int *>(CMSG_DATA(c));
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                ifindex = reinterpret_cast<in_pktinfo *>(CMSG_DATA(c))->ipi_ifindex;
        }
    }
    close(fd);
    setenv("VIDCORE_PRIVATE_NET", saved.c_str(), 1);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["data"]["ip"], "127.0.0.1");
    EXPECT_EQ(ttl, 0);
    EXPECT_EQ(ifindex, static_cast<int>(if_nametoindex("lo")));
}

// With the network gone the keepalives stay unheard: the sockets are made
// again at the first unheard one and six later, and the step never waits
// for the restart.
TEST_F(DeviceSearch, KeepaliveRestartsAtTheFirstAndSeventhUnheard) {
    start_module();
    const int before = device_search_restarts_for_test();
    std::string out;
    ASSERT_EQ(e2e::run_program({"ip", "link", "set", "eth0", "down"}, &out), 0) << out;
    // No way out for multicast at all (the namespace's lo would still carry
    // it back to the module's own socket).
    ASSERT_EQ(e2e::run_program({"ip", "route", "replace", "unreachable", "224.0.0.0/4"}, &out), 0) << out;
    std::vector<int> restarts;
    for (int step = 1; step <= 9; ++step) {
        g_now += 10000;
        device_search_keepalive(*fw_);
        const int expected = step >= 9 ? 2 : step >= 2 ? 1 : 0;
        // A restart runs on its own thread; wait for it to be done.
        e2e::poll_until(
            [&] { return device_search_restarts_for_test() - before >= expected && device_search_ready_for_test(); },
            10000, 5);
        restarts.push_back(device_search_restarts_for_test() - before);
    }
    EXPECT_EQ(restarts, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 2}));
    ASSERT_EQ(e2e::run_program({"ip", "link", "set", "eth0", "up"}, &out), 0) << out;
    ASSERT_EQ(e2e::run_program({"ip", "route", "replace", "224.0.0.0/4", "dev", "eth0"}, &out), 0) << out;
    ASSERT_EQ(e2e::run_program({"ip", "route", "replace", "default", "via", e2e::kPrivateEth0Gateway, "dev", "eth0",
                                "metric", "100"},
                               &out),
              0)
        << out;
}

} // namespace
