// The joystick keyboard (product 13) through /ptzctrl with curl: commands
// to its camera slots, and the VISCA-over-IP camera search, answered by a
// camera played here inside a private network namespace.
#include "fixture.h"
#include "netns.h"
#include "visca_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace keyboard_e2e_test {

namespace {

using e2e::Json;
using Bytes = std::vector<uint8_t>;

e2e::Options keyboard() {
    e2e::Options opt;
    opt.product_id = 13;
    opt.small_picture = true;
    return opt;
}

// A reply that is not JSON arrives as null; looking up a key in it gives null again, so the
// comparisons in the tests fail instead of throwing.
Json post(const e2e::Device &dev, const std::string &option, const Json &body) {
    return e2e::curl_post(dev.api_port(), "/ptzctrl?option=" + option, body.dump()).json();
}

TEST(KeyboardE2e, TransmitAnswersForTheSlotItNames) {
    e2e::Device dev(keyboard());
    ASSERT_TRUE(dev.start()) << dev.log();
    struct Case {
        Json data;
        const char *status, *rsp;
    };
    // A number that names no slot (4) and a string ("1") are refused as ids with 00003. Slot 0
    // passes that check and stops at 00002, having no client yet. Data without dev_id gets the
    // same answer as slot 0. Json::object() is spelled out so that an empty object is sent, not
    // null.
    const Case cases[] = {
        {{{"dev_id", 4}}, "00003", "invalid dev_id"},
        {{{"dev_id", "1"}}, "00003", "invalid dev_id"},
        {{{"dev_id", 0}}, "00002", "PTZ client is not initialized"},
        {Json::object(), "00002", "PTZ client is not initialized"},
    };
    for (const Case &c : cases) {
        Json reply = post(dev, "transmit", {{"group", "ptz_ctrl"}, {"opt", "gohome"}, {"data", c.data}});
        EXPECT_EQ(reply["status"], c.status) << c.data.dump();
        EXPECT_EQ(reply["rsp"], c.rsp) << c.data.dump();
    }
    EXPECT_EQ(dev.stop(), 0) << dev.log();
}


TEST(KeyboardE2e, CameraSearchAnswersTheKeyboardsFinds) {
    std::string why;
    // Comes before the camera and the device start, so that both live in the same private network.
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::DiscoveryCamera cam;
    ASSERT_TRUE(cam.start({e2e::discovery_frame({"MAC:a0:b1:c2:d3:e4:f5", "MODEL:IPCARD", "SOFTVERSION:2.10",
                                                 "IPADR:10.1.2.3", "MASK:255.255.255.0", "GATEWAY:10.1.2.254",
                                                 "NAME:Desk Cam", "WRITE:on", "ZRTSPPORT:554"})}));
    e2e::Device dev(keyboard());
    ASSERT_TRUE(dev.start()) << dev.log();
    Json reply =
        post(dev, "setinfo", {{"group", "visca"}, {"opt", "search_sonyViscaIP_devices"}, {"data", {{"wait_time_s", 3}}}});
    EXPECT_EQ(reply["status"], "00000") << reply.dump();
    ASSERT_TRUE(reply["data"]["devices"].is_array()) << reply.dump();
    // Asserted, not merely expected, because element 0 is taken next; exactly one also rules out
    // the same camera listed twice.
    ASSERT_EQ(reply["data"]["devices"].size(), 1u) << reply.dump();
    Json &d = reply["data"]["devices"][0];
    EXPECT_EQ(d["name"], "Desk Cam");
    EXPECT_EQ(d["ipadr"], "10.1.2.3");
    // The value holds colons itself: only the first one in "MAC:a0:b1:c2:d3:e4:f5" parts name from
    // value.
    EXPECT_EQ(d["mac"], "a0:b1:c2:d3:e4:f5");
    EXPECT_EQ(dev.stop(), 0) << dev.log();
}

} // namespace

} // namespace keyboard_e2e_test
