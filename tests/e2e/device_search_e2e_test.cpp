// vidcore's device search in the test's private network namespace, socat
// posing as another device of the family on the multicast group (the JSON
// it sends is the protocol's, written here). The device lists itself, since
// it answers its own request, and the device socat plays; other /system
// requests are answered while the list waits for its answers.
#include "fixture.h"
#include "group_peer.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace device_search_e2e_test {

namespace {

using e2e::Json;

constexpr const char *kFactorySn = "00001";

Json posed_device(const std::string &ip) {
    return Json::parse(R"({"opt": "check_devices_result", "master_device_sn": ")" + std::string(kFactorySn) +
                       R"(", "data": {"ip": ")" + ip +
                       R"(", "web_port": 8080, "product_id": 2, "workmode_id": 0, "device_sn": "POSED-1",
                          "device_name": "posed", "generation": "1"}})");
}

// The device started in the namespace, with its search ready, and socat
// joined to the group (on eth0, or on lo for a host run).
struct SearchingDevice {
    explicit SearchingDevice(bool host_form) : host_form(host_form) {
        opt.small_picture = true;
        opt.private_network = true;
        if (host_form)
            opt.env = {"VIDCORE_PRIVATE_NET=0"};
    }
    void start() {
        std::string why;
        if (!e2e::private_network_once(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(e2e::add_private_eth0(&why)) << why;
        dev = std::make_unique<e2e::Device>(opt);
        ASSERT_TRUE(dev->start()) << dev->log();
        peer = std::make_unique<e2e::GroupPeer>("224.170.1.242", 21007, host_form ? "127.0.0.1" : "10.77.0.2",
                                                dev->root(), host_form);
        ASSERT_TRUE(peer->listen());
        // Ready some seconds after the start: it then answers.
        const Json ask = {{"opt", "check_devices_request"}, {"master_device_sn", "E2E-PEER"}};
        ASSERT_TRUE(e2e::poll_until(
            [&] { return peer->send(ask) && peer->heard("check_devices_result", "E2E-PEER", 300).is_object(); },
            30000, 1));
    }
    // "get_devices_list" with socat posing as a device at `posed_ip`;
    // meanwhile a time request is answered.
    Json list(const std::string &posed_ip) {
        e2e::HttpResult res;
        std::thread t([&] {
            res = dev->api("/system?option=getinfo", R"({"group": "device_search", "opt": "get_devices_list"})");
        });
        EXPECT_TRUE(peer->heard("check_devices_request", kFactorySn).is_object());
        EXPECT_TRUE(peer->send(posed_device(posed_ip)));
        Json time = dev->api("/system?option=getinfo", R"({"group": "systime", "opt": "get_systime_info"})").json();
        EXPECT_EQ(time.value("status", ""), "00000") << time.dump();
        t.join();
        return res.json();
    }

    bool host_form;
    e2e::Options opt;
    std::unique_ptr<e2e::Device> dev;
    std::unique_ptr<e2e::GroupPeer> peer;
};

TEST(DeviceSearchE2E, ListsItselfAndADeviceOnTheLan) {
    SearchingDevice s(false);
    s.start();
    if (HasFatalFailure() || IsSkipped())
        return;
    Json reply = s.list("192.168.1.9");
    ASSERT_EQ(reply.value("status", ""), "00000") << reply.dump();
    const Json &devices = reply["data"];
    ASSERT_TRUE(devices.is_array() && devices.size() == 2) << reply.dump();
    EXPECT_EQ(devices[0]["device_sn"], kFactorySn);
    EXPECT_EQ(devices[0]["web_port"], s.dev->http_port());
    EXPECT_EQ(devices[1], Json::parse(R"({"ip": "192.168.1.9", "web_port": 8080, "device_sn": "POSED-1",
                                          "device_name": "posed", "workmode_id": 0, "product_id": 2,
                                          "generation": "1"})"));
}

// A host run keeps to lo and answers with the one address its peers reach.
TEST(DeviceSearchE2E, HostRunListsOnLoopback) {
    SearchingDevice s(true);
    s.start();
    if (HasFatalFailure() || IsSkipped())
        return;
    Json reply = s.list("127.0.0.2");
    const Json &devices = reply["data"];
    ASSERT_TRUE(devices.is_array() && devices.size() == 2) << reply.dump();
    EXPECT_EQ(devices[0]["ip"], "127.0.0.1");
    EXPECT_EQ(devices[0]["device_sn"], kFactorySn);
    EXPECT_EQ(devices[0]["web_port"], s.dev->http_port());
    EXPECT_EQ(devices[1]["ip"], "127.0.0.2");
}

} // namespace

} // namespace device_search_e2e_test
