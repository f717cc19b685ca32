// joypanel as vidcore runs it on the joystick keyboard: behind its launcher
// in <root>/mnt/apps, with the keypad controller on the device root's
// /dev/ttyS3, on the keyboard's factory settings. vidcore starts it after
// the boot video; the keypad gets its start-up frames, and the program
// takes vidcore's "vo_mode_change" and "start_http" on its /osd.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "display.h"
#include "fixture.h"
#include "keyboard_device.h"
#include "keypad_peer.h"
#include "kit.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::Json;
using e2e::poll_until;

TEST(JoypanelCoreE2E, VidcoreStartsTheProgramWhichInitialisesTheKeypadAndTakesItsNotifications) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    e2e::Options o = keyboard_device_options();
    // The factory settings as they are: the keyboard starts its program once
    // its video output runs, in the decoder work mode, which is its own.
    e2e::Device dev(o);
    // The keypad controller, on the line the program opens.
    ui::KeypadPeer peer(dev.root());
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    EXPECT_EQ(dev.api("/system?option=getinfo", R"({"group":"workmode","opt":"get_workmode_id"})").json()["workmode_id"],
              1);

    // The start-up: the initialisation, then the resend of a table with
    // nothing lit, its batch frames alone.
    auto init = peer.wait_command(0x81, 90000);
    ASSERT_TRUE(init) << dev.log_tail(4000);
    EXPECT_EQ(ui::hex_bytes(init->bytes), "FF 81 00 00 00 81");
    auto begin = peer.wait_command(0x9B, 30000);
    ASSERT_TRUE(begin) << dev.log_tail(4000);
    EXPECT_EQ(ui::hex_bytes(begin->bytes), "FF 9B 01 00 00 9C");
    const auto all = peer.commands();
    size_t at = 0;
    while (at < all.size() && all[at].command() != 0x9B)
        ++at;
    auto end = peer.wait_command(0x9B, 30000, at + 1);
    ASSERT_TRUE(end);
    EXPECT_EQ(ui::hex_bytes(end->bytes), "FF 9B 00 00 00 9B");

    // vidcore's two notifications reach the program's /osd.
    EXPECT_TRUE(poll_until([&] { return dev.log().find("osd: gui vo_mode_change") != std::string::npos; }, 60000, 100))
        << dev.log_tail(4000);
    EXPECT_TRUE(poll_until([&] { return dev.log().find("http_com start") != std::string::npos; }, 60000, 100))
        << dev.log_tail(4000);
    for (const auto &c : peer.commands())
        EXPECT_TRUE(c.checksum_ok) << ui::hex_bytes(c.bytes);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace
