// joypanel's camera control on the joystick keyboard's real vidcore, which
// starts the program behind its launcher, with the keypad controller on the
// device root's line and a VISCA camera on 127.0.0.2 under control: the
// rocker moves and stops the camera, a typed preset is recalled, and key 3
// sets the one-push white balance (the trigger after it, which no camera
// link knows, is refused with "00012" and the program goes on).
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "display.h"
#include "fixture.h"
#include "keyboard_cameras.h"
#include "keyboard_device.h"
#include "keypad_peer.h"
#include "kit.h"
#include "netns.h"
#include "test_main.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using e2e::Json;
using Bytes = std::vector<uint8_t>;

Json post(const e2e::Device &dev, const std::string &path_query, const Json &body) {
    return e2e::curl_post(dev.api_port(), path_query, body.dump()).json();
}

ui::Bytes key(int code, int state) { return {0xFF, 0x01, uint8_t(code), uint8_t(state), 0x00, 0x00}; }

// A message of the camera's from `from` on that `match` takes.
bool wait_camera(const e2e::FakeCamera &cam, size_t from, const std::function<bool(const Bytes &)> &match,
                 int timeout_ms) {
    return e2e::poll_until(
        [&] {
            const auto got = cam.received();
            for (size_t i = from; i < got.size(); ++i)
                if (match(got[i]))
                    return true;
            return false;
        },
        timeout_ms, 20);
}

// A pan-tilt drive (81 01 06 01 VV WW pp tt FF) with these direction bytes.
bool drive(const Bytes &m, uint8_t pan, uint8_t tilt) {
    return m.size() == 9 && m[0] == 0x81 && m[1] == 0x01 && m[2] == 0x06 && m[3] == 0x01 && m[6] == pan && m[7] == tilt
           && m[8] == 0xFF;
}

TEST(JoypanelViewsE2E, TheKeypadDrivesTheCameraThroughVidcore) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    ASSERT_NE(ui::display(), nullptr);
    e2e::FakeCamera cam(e2e::ViscaWay::tcp, "127.0.0.2");
    ASSERT_TRUE(cam.ok());
    cam.set_inquiry("09 06 11", "50 18 17 FF");
    cam.set_inquiry("09 7E 01 0B", "50 00 FF");
    e2e::Options o = keyboard_device_options();
    e2e::Device dev(o);
    ui::KeypadPeer peer(dev.root());
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    // The program is up once it has initialised the keypad.
    ASSERT_TRUE(peer.wait_command(0x81, 90000)) << dev.log_tail(4000);

    // The camera added and taken under control, as the device page does.
    Json r = add_stage_camera(dev, cam.host(), cam.port());
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_EQ(kb_ctrl(dev, "setinfo", "ctrl_list", "set_ctrl_cam", {{"cam_id", 1}}).value("status", ""), "00000");
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const Json s = kb_ctrl(dev, "getinfo", "ctrl_list", "get_ctrl_list", Json::object());
            return s["data"]["one_channel"].value("connect_status", 0) == 1;
        },
        30000, 100))
        << dev.log_tail(4000);

    // Key 3: the one-push mode reaches the camera once the program's poll
    // has brought it the camera's protocol (the key does nothing before).
    const Bytes one_push = e2e::visca_bytes("81 01 04 35 03 FF");
    size_t from = cam.received().size();
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            peer.send(key(3, 1));
            peer.send(key(3, 0));
            return cam.wait_message(one_push, 1000);
        },
        60000, 10))
        << dev.log_tail(4000);
    // The trigger the program sends after it is one no camera link knows.
    r = post(dev, "/ptzctrl?option=transmit", {{"group", "image"}, {"opt", "one_push_wb_trigger"}});
    EXPECT_EQ(r.value("status", ""), "00012") << r.dump();

    // The rocker up at tilt speed 5, then the centre: the move and the stop.
    from = cam.received().size();
    ASSERT_TRUE(peer.send({0xFF, 0x02, 0x00, 0x03, 0x05, 0x00}));
    EXPECT_TRUE(wait_camera(cam, from, [](const Bytes &m) { return drive(m, 0x03, 0x01); }, 20000))
        << e2e::visca_hex(cam.received().back());
    ASSERT_TRUE(peer.send({0xFF, 0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(wait_camera(cam, from, [](const Bytes &m) { return drive(m, 0x03, 0x03); }, 20000));

    // Preset 3 typed and recalled (digit key 35, the recall key 13).
    from = cam.received().size();
    for (int k : {35, 13}) {
        ASSERT_TRUE(peer.send(key(k, 1)));
        ASSERT_TRUE(peer.send(key(k, 0)));
    }
    EXPECT_TRUE(wait_camera(cam, from, [](const Bytes &m) { return m == e2e::visca_bytes("81 01 04 3F 02 03 FF"); }, 20000))
        << dev.log_tail(4000);

    for (const auto &c : peer.commands())
        EXPECT_TRUE(c.checksum_ok) << ui::hex_bytes(c.bytes);
    EXPECT_EQ(dev.stop(), 0);
}

// The program ends while vidcore runs, then vidcore ends without ending it
// and starts again: each time the program that runs is one, it opens the
// keypad line and initialises the keypad, its poll runs (vidcore sends the
// program started again its "start_http" again), and key 3 sets the
// camera's one-push white balance as before.
TEST(JoypanelViewsE2E, StartedAgainTheKeypadDrivesTheCameraAsBefore) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    ASSERT_NE(ui::display(), nullptr);
    e2e::FakeCamera cam(e2e::ViscaWay::tcp, "127.0.0.2");
    ASSERT_TRUE(cam.ok());
    cam.set_inquiry("09 06 11", "50 18 17 FF");
    cam.set_inquiry("09 7E 01 0B", "50 00 FF");
    e2e::Device dev(keyboard_device_options());
    ui::KeypadPeer peer(dev.root());
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    ASSERT_TRUE(peer.wait_command(0x81, 90000)) << dev.log_tail(4000);
    Json r = add_stage_camera(dev, cam.host(), cam.port());
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_EQ(kb_ctrl(dev, "setinfo", "ctrl_list", "set_ctrl_cam", {{"cam_id", 1}}).value("status", ""), "00000");
    auto under_control = [&] {
        return e2e::poll_until(
            [&] {
                const Json s = kb_ctrl(dev, "getinfo", "ctrl_list", "get_ctrl_list", Json::object());
                return s["data"]["one_channel"].value("connect_status", 0) == 1;
            },
            30000, 100);
    };
    // Key 3 until the one-push mode reaches the camera (the program's poll
    // brings the key the camera's protocol).
    const Bytes one_push = e2e::visca_bytes("81 01 04 35 03 FF");
    auto one_push_by_key = [&] {
        const size_t from = cam.received().size();
        return e2e::poll_until(
            [&] {
                peer.send(key(3, 1));
                peer.send(key(3, 0));
                return wait_camera(cam, from, [&](const Bytes &m) { return m == one_push; }, 1000);
            },
            60000, 10);
    };
    ASSERT_TRUE(under_control()) << dev.log_tail(4000);
    ASSERT_TRUE(one_push_by_key()) << dev.log_tail(4000);
    const char *started = "ui program /mnt/apps/joypanel started (pid ";
    const int first = e2e::pid_logged(dev, started);
    ASSERT_GT(first, 0);

    // Killed while vidcore runs.
    size_t frames = peer.commands().size();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    int again = 0;
    ASSERT_TRUE(e2e::poll_until(
        [&] { return (again = e2e::pid_logged(dev, "ui program /mnt/apps/joypanel started again (pid ")) > 0; }, 60000,
        100))
        << dev.log_tail(4000);
    EXPECT_TRUE(peer.wait_command(0x81, 90000, frames)) << dev.log_tail(4000);
    EXPECT_TRUE(one_push_by_key()) << "started again: key 3 reaches no camera\n" << dev.log_tail(4000);

    // vidcore killed: the program runs on over the keypad line. vidcore
    // started again ends it before it starts its own, which opens the line.
    dev.kill9();
    EXPECT_FALSE(e2e::process_gone(again)) << "the program ended with vidcore";
    const size_t log_at = dev.log().size();
    frames = peer.commands().size();
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    int third = 0;
    ASSERT_TRUE(e2e::poll_until([&] { return (third = e2e::pid_logged(dev, started, log_at)) > 0; }, 90000, 100))
        << dev.log_tail(4000);
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::process_gone(again); }, 10000, 50))
        << "the program of the killed vidcore still runs";
    EXPECT_TRUE(peer.wait_command(0x81, 90000, frames)) << dev.log_tail(4000);
    EXPECT_EQ(dev.log().find("Permission error while locking the device", log_at), std::string::npos)
        << dev.log_tail(4000);
    EXPECT_TRUE(under_control()) << dev.log_tail(4000);
    EXPECT_TRUE(one_push_by_key()) << "vidcore started again: key 3 reaches no camera\n" << dev.log_tail(4000);

    for (const auto &c : peer.commands())
        EXPECT_TRUE(c.checksum_ok) << ui::hex_bytes(c.bytes);
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::process_gone(third); }, 10000, 50)) << "joypanel outlived vidcore";
}

} // namespace
