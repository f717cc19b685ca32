// The text input end to end: a window of this process on the joystick
// keyboard's real vidcore and web service (the device's root, its keypad
// line with the keypad controller at the other end), typed on by multi-tap
// from the keypad. The NDI name and the RTSP default login reach vidcore
// (read back with curl); a camera typed in on the camera settings page is
// added with key 9, and a 33-character name is refused and sends nothing.
// The typed password never shows in a log line. A VISCA-over-IP camera
// added by keypad frames alone (its protocol chosen, its address typed) is
// one vidcore's VISCA client addresses: the rocker moves it.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "form.h"
#include "keypad_deck.h"
#include "pages.h"
#include "widget.h"

#include "fixture.h"
#include "hostroot.h"
#include "input.h"
#include "keypad_peer.h"
#include "kit.h"
#include "shot.h"
#include "test_main.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextEdit>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace {

using jp_test::key;
using jp_test::rock;
using jp_test::kConfirm;
using jp_test::tap;

using e2e::Json;

const std::vector<ui::Bytes> kMenu = tap(4);
constexpr int kDigitCodes[10] = {41, 33, 34, 35, 26, 27, 28, 19, 20, 21};
constexpr int kDeleteKey = 40;
constexpr int kCameraNumberKey = 42;

// The text input's box emptied with the delete key, then `keys` typed on
// the digit keys; 'P' lets the entry's time run out (fired).
void type_keys(ui::KeypadPeer &peer, Widget &w, const std::string &keys) {
    const int n = int(w.ui->Input_info->toPlainText().size());
    for (int i = 0; i < n; ++i)
        jp_test::send_frames(peer, w, tap(kDeleteKey));
    ASSERT_TRUE(w.ui->Input_info->toPlainText().isEmpty());
    for (char k : keys) {
        if (k == 'P')
            ui::fire(w.input_timer);
        else
            jp_test::send_frames(peer, w, tap(kDigitCodes[k - '0']));
    }
    ui::fire(w.input_timer);
}

// The keyboard's real vidcore in this program's namespace and a window of
// this process on its root, its keypad line at the controller's end.
struct KeyboardDeck {
    e2e::Device dev{[] {
        e2e::Options o;
        o.product_id = 13;
        o.small_picture = true;
        o.private_network = true;
        return o;
    }()};
    bool started = false;
    std::unique_ptr<ui::KeypadPeer> peer;
    std::unique_ptr<Widget> w;

    KeyboardDeck() {
        started = dev.start();
        if (!started)
            return;
        fs_root_set(dev.root());
        ipc_tag_set(dev.ipc_tag());
        peer = std::make_unique<ui::KeypadPeer>(dev.root());
        w = std::make_unique<Widget>();
        for (QTimer *t : w->findChildren<QTimer *>())
            t->stop();
    }
    ~KeyboardDeck() {
        w.reset();
        peer.reset();
        fs_root_set("");
        if (started)
            EXPECT_EQ(dev.stop(), 0);
    }
    void send(const std::vector<ui::Bytes> &frames) { jp_test::send_frames(*peer, *w, frames); }
    Json ctrl(const char *option, const char *group, const char *opt, const Json &data = Json::object()) const {
        return e2e::curl_post(dev.http_port(), std::string("/ctrl_list?option=") + option,
                              Json{{"group", group}, {"opt", opt}, {"data", data}}.dump())
            .json();
    }
};

TEST(JoypanelCamsetE2E, TypedNamesAndDefaultsReachVidcore) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ui::fail_on_message("wxyz");
    e2e::Options o;
    o.product_id = 13;
    o.small_picture = true;
    o.private_network = true;
    e2e::Device dev(o);
    const std::string root = dev.root();
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    fs_root_set(root);
    ipc_tag_set(dev.ipc_tag());
    ui::KeypadPeer peer(root);
    ASSERT_TRUE(peer.ok());
    Widget w;
    for (QTimer *t : w.findChildren<QTimer *>())
        t->stop();
    ASSERT_EQ(w.http_port.toStdString(), std::to_string(dev.http_port()));
    auto send = [&](const std::vector<ui::Bytes> &frames) { jp_test::send_frames(peer, w, frames); };
    auto getinfo = [&](const std::string &route, const std::string &group, const std::string &opt,
                       const std::string &data = "{}") {
        return e2e::curl_post(dev.http_port(), route + "?option=getinfo",
                              R"({"group":")" + group + R"(","opt":")" + opt + R"(","data":)" + data + "}")
            .json();
    };
    auto cameras = [&] {
        std::vector<std::string> names;
        const Json r = getinfo("/ctrl_list", "device_list", "get_device_list", R"({"get_type":1})");
        if (r.contains("data") && r["data"].is_array())
            for (const Json &d : r["data"])
                if (d.is_object() && d.contains("name") && d["name"].is_string())
                    names.push_back(d["name"].get<std::string>());
        return names;
    };
    auto type = [&](const std::string &keys) { type_keys(peer, w, keys); };
    w.display_mode = 0;
    w.last_channel_page = page::kChannel4;
    w.cur_page = page::kChannel4;
    w.Page_show();

    // The NDI name: the menu, the protocol pages, the NDI page's name row.
    send(kMenu);
    ASSERT_EQ(w.cur_page, page::kMainMenu);
    send(rock(4));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kProtocolSet);
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kNdiSet);
    // The page opens on its switch's row; the name is the row below.
    send(rock(4));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kTextInput);
    type("222222P22P66"); // c a m
    EXPECT_EQ(w.ui->Input_info->toPlainText().toStdString(), "cam");
    send(kConfirm);
    EXPECT_EQ(w.cur_page, page::kNdiSet);
    EXPECT_EQ(getinfo("/video", "ndi", "get_ndi_info")["data"]["machinename"], "cam");

    // The RTSP defaults' user name and password.
    send(kMenu);
    ASSERT_EQ(w.cur_page, page::kProtocolSet);
    send(rock(4));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kRtspDefaults);
    send(rock(4));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kTextInput);
    type("2222P666666P2222"); // b o b
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kRtspDefaults);
    send(rock(4));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kTextInput);
    type("99P9999P999999P99999999"); // w x y z
    EXPECT_EQ(w.ui->Input_info->toPlainText().size(), 4); // masked
    send(kConfirm);
    const Json rtsp = getinfo("/ctrl_list", "device_list", "get_rtsp_default_set_info");
    EXPECT_EQ(rtsp["data"]["rtsp_username"], "bob") << rtsp.dump();
    EXPECT_EQ(rtsp["data"]["rtsp_password"], "wxyz");

    // A camera typed in: key 9 on a channel view opens the page, a
    // 33-character name is refused, a short one stored, key 9 adds it.
    send(kMenu);
    send(kMenu);
    send(kMenu);
    ASSERT_EQ(w.cur_page, page::kChannel4);
    const std::vector<std::string> before = cameras();
    send(tap(9));
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    ASSERT_EQ(w.list_mode, 0);
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kTextInput);
    std::string long_name;
    for (int i = 0; i < 33; ++i)
        long_name += i % 2 ? "3" : "2";
    type(long_name);
    EXPECT_EQ(w.ui->Input_info->toPlainText().size(), 33);
    const std::string name_before = w.edit_device.value("name", "");
    send(kConfirm);
    EXPECT_EQ(w.cur_page, page::kHint);
    EXPECT_EQ(w.edit_device.value("name", ""), name_before);
    ui::fire(w.hint_cancel_timer);
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kTextInput);
    type("22P2222"); // a b
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    EXPECT_EQ(w.edit_device["name"], "ab");
    EXPECT_EQ(cameras(), before);
    // Its address, typed in the address set (key 0: "0" then ".").
    send(rock(4, 3));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kTextInput);
    type("10P00P0P00P0P00P9");
    EXPECT_EQ(w.ui->Input_info->toPlainText().toStdString(), "10.0.0.9");
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    send(tap(9));
    std::vector<std::string> want = before;
    want.push_back("ab");
    EXPECT_EQ(cameras(), want);
    EXPECT_NE(w.cur_page, page::kCameraSet);

    for (const auto &c : peer.commands())
        EXPECT_TRUE(c.checksum_ok) << ui::hex_bytes(c.bytes);
    fs_root_set("");
    EXPECT_EQ(dev.stop(), 0);
}

// Key 9 on the one-channel view opens the camera settings for a new
// camera; the protocol row's popup takes VISCA over IP (TCP), the address
// row the camera's address typed on the digit keys, key 9 saves it. The
// camera is camera 1 of its VISCA link: number 1 and the camera key put it
// under control, vidcore's client connects, and the rocker drives it.
TEST(JoypanelCamsetE2E, AViscaCameraAddedByKeysIsDrivenByTheRocker) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    e2e::FakeCamera cam(e2e::ViscaWay::tcp, "127.0.0.1", 5230);
    ASSERT_TRUE(cam.ok());
    cam.answer_control_inquiries();
    KeyboardDeck k;
    ASSERT_TRUE(k.started) << k.dev.log_tail(4000);
    ASSERT_TRUE(k.peer->ok());
    Widget &w = *k.w;
    w.display_mode = 0;
    w.last_channel_page = page::kChannel1;
    w.cur_page = page::kChannel1;
    w.Page_show();

    k.send(tap(9));
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    ASSERT_EQ(w.list_mode, 0);
    EXPECT_EQ(w.list_kind, 0) << "a new camera opens on VISCA over IP (UDP)";
    // The protocol row, its popup one entry down: VISCA over IP (TCP).
    k.send(rock(4));
    k.send(kConfirm);
    ASSERT_EQ(w.protocol_popup, 1);
    k.send(rock(4));
    k.send(kConfirm);
    ASSERT_EQ(w.list_kind, 1);
    EXPECT_EQ(w.edit_device["visca_over_ip"]["port"], 5230);
    // The address row, two further down.
    k.send(rock(4, 2));
    k.send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kTextInput);
    type_keys(*k.peer, w, "12700P0P00P0P00P1");
    ASSERT_EQ(w.ui->Input_info->toPlainText().toStdString(), "127.0.0.1");
    k.send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kCameraSet);
    ui::shot(&w, "a new camera: VISCA over IP (TCP) at 127.0.0.1");
    k.send(tap(9));
    EXPECT_EQ(w.cur_page, page::kChannel1);

    Json cams = k.ctrl("getinfo", "device_list", "get_device_list", {{"get_type", 1}})["data"];
    ASSERT_TRUE(cams.is_array() && cams.size() == 1) << cams.dump();
    const Json &added = cams[0];
    EXPECT_EQ(added["protocol_type"], 1);
    EXPECT_EQ(added["visca"]["ip_addr"], "127.0.0.1");
    EXPECT_EQ(added["visca"]["port"], 5230);
    EXPECT_EQ(added["visca"]["transport_protocol"], 0);
    EXPECT_EQ(added["visca"]["device_addr"], 1);

    // Its number and the camera key: the camera under control, connected.
    k.send(tap(kDigitCodes[added.value("cam_id", 0) % 10]));
    k.send(tap(kCameraNumberKey));
    Json one;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            QCoreApplication::processEvents();
            one = k.ctrl("getinfo", "ctrl_list", "get_ctrl_list")["data"]["one_channel"];
            return one.value("cam_id", 0) == added.value("cam_id", -1) && one.value("connect_status", 0) == 1 &&
                   w.wait_shown == 0;
        },
        30000, 100))
        << one.dump() << " waiting " << w.wait_shown << k.dev.log_tail(4000);
    EXPECT_EQ(k.dev.log().find("out of 1..7"), std::string::npos);

    // The rocker up at tilt speed 5: a pan-tilt drive up reaches the
    // camera; the centre stops it.
    auto drive = [&](size_t from, uint8_t pan, uint8_t tilt) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                const auto got = cam.received();
                for (size_t i = from; i < got.size(); ++i) {
                    const auto &m = got[i];
                    if (m.size() == 9 && m[0] == 0x81 && m[1] == 0x01 && m[2] == 0x06 && m[3] == 0x01 && m[6] == pan &&
                        m[7] == tilt)
                        return true;
                }
                return false;
            },
            20000, 20);
    };
    const size_t from = cam.received().size();
    k.send({{0xFF, 0x02, 0x00, 0x03, 0x05, 0x00}});
    EXPECT_TRUE(drive(from, 0x03, 0x01)) << [&] {
        std::string all;
        for (const auto &m : cam.received())
            all += e2e::visca_hex(m) + " | ";
        return all;
    }();
    k.send({{0xFF, 0x02, 0x00, 0x00, 0x00, 0x00}});
    EXPECT_TRUE(drive(from, 0x03, 0x03));
    ui::shot(&w, "the camera under control on the one-channel view");
}

} // namespace
