// joypanel's vidcore link on the joystick keyboard's real vidcore, which
// starts the program behind its launcher, with the keypad controller on the
// device root's line: keyboard settings stored through the web service with
// curl reach the keypad through the one-second poll.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "display.h"
#include "fixture.h"
#include "keypad_peer.h"
#include "kit.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::Json;

// The first frame of `command` from `from` on whose first parameter byte
// is `p1` (and, when given, whose third is `p3`).
bool wait_frame(const ui::KeypadPeer &peer, int command, int p1, int p3, int timeout_ms, size_t from = 0) {
    return e2e::poll_until(
        [&] {
            const auto all = peer.commands();
            for (size_t i = from; i < all.size(); ++i)
                if (all[i].command() == command && all[i].bytes.size() >= 5 && all[i].bytes[2] == p1
                    && (p3 < 0 || all[i].bytes[4] == p3))
                    return true;
            return false;
        },
        timeout_ms, 20);
}

TEST(JoypanelLinkE2E, KeyboardSettingsStoredWithCurlReachTheKeypadThroughThePoll) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    e2e::Options o;
    o.product_id = 13;
    o.small_picture = true;
    o.private_network = true;
    o.env = ui::display()->env();
    o.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    o.ui_launchers = {{"joypanel", JOYPANEL_BIN}};
    o.edits.push_back({"product_setup", [](Json &d) { d["workmode_id"] = 1; }});
    e2e::Device dev(o);
    ui::KeypadPeer peer(dev.root());
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);

    // The brightness, stored before or while the program starts: the
    // first poll results send it to the keypad.
    auto set = [&](const std::string &opt, const std::string &data) {
        const auto r = e2e::curl_post(dev.http_port(), "/keyboard?option=setinfo",
                                      R"({"group":"board","opt":")" + opt + R"(","data":)" + data + "}");
        EXPECT_EQ(r.json().value("status", ""), "00000") << opt << " " << r.body;
    };
    set("set_key_light_bright", R"({"key_light_bright":7})");
    ASSERT_TRUE(wait_frame(peer, 0xAF, 7, -1, 90000)) << dev.log_tail(4000);

    // A tone changed while the poll runs reaches the keypad within a poll
    // or two (FF B4 00 00 07 ..: Knob_sound 7).
    const size_t from = peer.commands().size();
    set("set_key_sounds", R"({"Knob_sound":7})");
    EXPECT_TRUE(wait_frame(peer, 0xB4, 0, 7, 20000, from)) << dev.log_tail(4000);

    for (const auto &c : peer.commands())
        EXPECT_TRUE(c.checksum_ok) << ui::hex_bytes(c.bytes);
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace
