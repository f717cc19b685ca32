// The joystick keyboard's /osd route on its real vidcore, which starts the
// built program behind its launcher, with the keypad controller on the
// device root's line: a host on the LAN (curl in a peer namespace) that
// stores a custom request aimed at the route and fires it from a shortcut
// has the device send it from loopback, and the program still refuses it,
// so no byte of the host's reaches the keypad; vidcore's own post of the
// same frame does.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "widget.h"

#include "display.h"
#include "fixture.h"
#include "keyboard_device.h"
#include "keypad_peer.h"
#include "kit.h"
#include "lan_crowd.h"
#include "netns.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <string>

namespace osd_relay_e2e_test {

namespace {

using e2e::Json;

// The raw keypad frame FF A0 01 02 03 A6 (byte5 is not sent).
const char kSetUrt[] = R"({"group":"osd","opt":"set_urt","data":{"byte1":160,"byte2":1,"byte3":2,"byte4":3,"byte5":9}})";

TEST(JoypanelOsdRelayE2E, ALanHostsCustomRequestToTheOsdRouteIsRefused) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    e2e::PeerNamespace lan;
    std::string why;
    ASSERT_TRUE(lan.start(&why)) << why;
    e2e::Options o = keyboard_device_options();
    e2e::Device dev(o);
    ui::KeypadPeer keypad(dev.root());
    ASSERT_TRUE(keypad.ok());
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    // The program vidcore started answers its /osd route.
    ASSERT_TRUE(e2e::poll_until([] { return ui::vidcore_post(kOsdPort, R"({"group":"osd","opt":"set_Interface"})") == 200; },
                                90000, 200))
        << dev.log_tail(4000);

    const size_t from = keypad.commands().size();
    const std::string url = "http://127.0.0.1:" + std::to_string(kOsdPort) + "/osd?option=setinfo";
    const Json res = e2e::fire_custom_request_from_lan(lan, dev, url, Json::parse(kSetUrt));
    EXPECT_EQ(res.value("http_status", 0), 403) << res.dump();
    // vidcore's own post of the same frame reaches the line: the first A0
    // frame since the host's request is that one.
    ASSERT_EQ(ui::vidcore_post(kOsdPort, kSetUrt), 200);
    const auto frame = keypad.wait_command(0xA0, 20000, from);
    ASSERT_TRUE(frame) << dev.log_tail(4000);
    EXPECT_EQ(ui::hex_bytes(frame->bytes), "FF A0 01 02 03 A6");
    size_t frames = 0;
    const auto all = keypad.commands();
    for (size_t i = from; i < all.size(); ++i)
        frames += all[i].command() == 0xA0;
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace osd_relay_e2e_test
