// joypanel while vidcore does not answer, and a camera that went away, end
// to end: a window of this process on the joystick keyboard's root (its
// settings, its keypad line with the keypad controller at the other end),
// its poll and refreshes running against the real vidcore behind the web
// service, driven by keypad frames.
//
// vidcore stopped (SIGSTOP) and resumed, killed and started again: the
// channel view keeps the camera it showed, and the device key, whose page
// is the camera list, says the device does not answer instead of opening
// an empty list. A camera that is a second vidcore, ended and started
// again: the channel view says the camera is not reached, and plays again.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "form.h"
#include "http_communication.h"
#include "keypad_deck.h"
#include "link_text.h"
#include "pages.h"
#include "widget.h"

#include "fixture.h"
#include "keyboard_cameras.h"
#include "hostroot.h"
#include "keypad_peer.h"
#include "kit.h"
#include "shot.h"
#include "test_main.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace {

using e2e::Json;
using jp_test::tap;

Json one_channel(const e2e::Device &dev) {
    return kb_ctrl(dev, "getinfo", "ctrl_list", "get_ctrl_list", Json::object())["data"]["one_channel"];
}

// The texts the one-channel view shows.
QStringList channel_texts(Widget &w) { return ui::shown_texts(w.ui->Channel_1_frame, false); }

// A window of this process on the keyboard's root, after the device started.
struct Keyboard {
    explicit Keyboard(e2e::Device &d) : dev(d) {
        fs_root_set(dev.root());
        ipc_tag_set(dev.ipc_tag());
        peer = std::make_unique<ui::KeypadPeer>(dev.root());
        w = std::make_unique<Widget>();
        w->show();
        // What the test waits for: poll results applied, ten-second
        // refreshes run.
        QObject::connect(w->http_com, &Http_com::Timedatarefrush, w.get(), [this] { ++results; });
        QObject::connect(w->refresh_timer, &QTimer::timeout, w.get(), [this] { ++refreshes; });
    }
    ~Keyboard() {
        w.reset();
        peer.reset();
        fs_root_set("");
    }
    // Runs the window's events until `done` holds.
    bool until(const std::function<bool()> &done, int ms = 60000) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            ms, 10);
    }
    void send(const std::vector<ui::Bytes> &frames) { jp_test::send_frames(*peer, *w, frames); }
    QString text(const char *section, const char *item, int index = -1) const {
        return kb::lang_text(w->lang, section, item, index);
    }

    e2e::Device &dev;
    std::unique_ptr<ui::KeypadPeer> peer;
    std::unique_ptr<Widget> w;
    int results = 0;
    int refreshes = 0;
};

TEST(JoypanelSilentVidcore, TheViewKeepsItsCameraAndTheDeviceKeySaysTheDeviceDoesNotAnswer) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    e2e::FakeCamera cam(e2e::ViscaWay::tcp, "127.0.0.2");
    ASSERT_TRUE(cam.ok());
    e2e::Device dev(e2e::keyboard_on_private_network());
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    Json r = add_stage_camera(dev, cam.host(), cam.port());
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(e2e::poll_until(
        [&] { return kb_ctrl(dev, "setinfo", "ctrl_list", "set_ctrl_cam", {{"cam_id", 1}}).value("status", "") == "00000"; },
        30000, 100));

    // The window's texts are in the device's language (English on factory
    // settings) from the start, before any poll. Its poll starts by itself
    // within its first ten seconds and brings the camera to the channel
    // view.
    Keyboard k(dev);
    Widget &w = *k.w;
    EXPECT_EQ(k.results, 0);
    EXPECT_EQ(w.lang, language_kb["English"]);
    ASSERT_TRUE(k.until([&] { return w.cur_page == page::kChannel1 && channel_texts(w).contains("CAM1"); }, 90000))
        << channel_texts(w).join(" | ").toStdString();
    const QStringList shown = channel_texts(w);
    ui::shot(&w, "the camera on the channel view, vidcore answering");

    // vidcore stopped, past a ten-second refresh: the view keeps its camera.
    // The device key waits out its read, then the notice says the device
    // does not answer; the page it would open is not opened empty.
    ASSERT_EQ(kill(dev.pid(), SIGSTOP), 0);
    const int refreshed = k.refreshes;
    ASSERT_TRUE(k.until([&] { return k.refreshes > refreshed; }, 30000));
    EXPECT_EQ(channel_texts(w), shown);
    k.send(tap(8));
    EXPECT_EQ(w.cur_page, page::kHint);
    EXPECT_EQ(w.hint_id, 13);
    EXPECT_EQ(w.ui->Hint->text(), k.text("Other", "no answer"));
    ui::shot(&w, "the device key with vidcore stopped: the device does not answer");
    k.send(jp_test::kConfirm);
    EXPECT_EQ(w.cur_page, page::kChannel1);
    EXPECT_EQ(channel_texts(w), shown);

    // Resumed: the device key opens the camera list, the camera in it.
    ASSERT_EQ(kill(dev.pid(), SIGCONT), 0);
    k.send(tap(8));
    EXPECT_EQ(w.cur_page, page::kDeviceManage);
    EXPECT_EQ(w.device_count, 1);
    ASSERT_EQ(w.device_list.size(), 1u);
    EXPECT_EQ(w.device_list[0].value("name", ""), "stage");
    ui::shot(&w, "the device key with vidcore resumed: the camera list");
    k.send(tap(8));
    EXPECT_EQ(w.cur_page, page::kChannel1);

    // Killed: the web service answers for it at once that it cannot reach
    // it; the view keeps its camera over the poll's rounds, the device key
    // gives the notice. Started again, the key opens the list once more.
    dev.kill9();
    const int rounds = k.results;
    ASSERT_TRUE(k.until([&] { return k.results >= rounds + 2; }, 60000));
    EXPECT_EQ(channel_texts(w), shown);
    k.send(tap(8));
    EXPECT_EQ(w.cur_page, page::kHint);
    EXPECT_EQ(w.ui->Hint->text(), k.text("Other", "no answer"));
    k.send(jp_test::kConfirm);
    EXPECT_EQ(w.cur_page, page::kChannel1);
    ui::shot(&w, "the channel view with vidcore killed: the camera as it was");
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    ASSERT_TRUE(k.until([&] { return k.results >= rounds + 4 && channel_texts(w) == shown; }, 60000))
        << channel_texts(w).join(" | ").toStdString();
    k.send(tap(8));
    EXPECT_EQ(w.cur_page, page::kDeviceManage);
    EXPECT_EQ(w.device_count, 1);
    EXPECT_EQ(dev.stop(), 0);
}

// The camera is a zoom camera's vidcore beside the keyboard's, taken under
// control by VISCA over TCP with its RTSP stream on the keyboard's player.
// Ended, vidcore finds it unreached (link 2) and its video reconnecting
// (play 2): the view says the camera is not reached rather than that its
// video connects; started again, the view plays it with no line over it.
TEST(JoypanelSilentVidcore, ACameraThatWentAwayIsShownUnreachedAndPlaysAgainWhenItComesBack) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    e2e::Options cam_opt;
    cam_opt.small_picture = true;
    cam_opt.private_network = true;
    cam_opt.start_websvc = false;
    e2e::Device camera(cam_opt);
    ASSERT_TRUE(camera.start()) << camera.log_tail(4000);
    e2e::Device dev(e2e::keyboard_on_private_network());
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    const std::string stream = "rtsp://127.0.0.1:" + std::to_string(camera.port("rtsp")) + "/live/av0";
    Json r = kb_ctrl(dev, "setinfo", "device_list", "add_device",
                  Json::array({{{"add_type", 0},
                                {"protocol_type", 1},
                                {"name", "camera"},
                                {"visca",
                                 {{"ip_addr", "127.0.0.1"},
                                  {"port", camera.port("external_setup/visca/tcp_port")},
                                  {"transport_protocol", 0},
                                  {"device_addr", 1},
                                  {"stream_addr", stream}}}}}));
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(e2e::poll_until(
        [&] { return kb_ctrl(dev, "setinfo", "ctrl_list", "set_ctrl_cam", {{"cam_id", 1}}).value("status", "") == "00000"; },
        30000, 100));
    // The player's codes for a stream that plays (with or without its
    // sound), and for one that reconnects.
    constexpr int kPlaying = -1, kReconnecting = 2;
    auto states = [&](int link, int play) {
        const Json one = one_channel(dev);
        const int p = one.value("play_status", -2);
        const bool playing = p == 1 || p == 5 || p == 6 || p == 7 || p == 10;
        return one.value("connect_status", -1) == link && (play == kPlaying ? playing : p == play);
    };

    Keyboard k(dev);
    Widget &w = *k.w;
    QLabel *line = w.ui->C1_hint;
    // Playing: vidcore links the camera and plays its stream; the view has
    // no line over the picture.
    ASSERT_TRUE(k.until([&] { return states(1, kPlaying) && w.cur_page == page::kChannel1 && channel_texts(w).contains("CAM1"); },
                        90000))
        << one_channel(dev).dump();
    ASSERT_TRUE(k.until([&] { return line->isHidden(); }, 30000)) << line->text().toStdString();
    ui::shot(&w, "the camera playing on the channel view");

    // The camera's vidcore ends: the link fails, the video reconnects for
    // ever; the view's line says the camera is not reached.
    EXPECT_EQ(camera.stop(), 0);
    ASSERT_TRUE(k.until([&] { return states(2, kReconnecting); }, 60000)) << one_channel(dev).dump();
    const QString unreached = k.text("Camera Info", "connect status", 2);
    ASSERT_FALSE(unreached.isEmpty());
    EXPECT_TRUE(k.until([&] { return !line->isHidden() && line->text() == unreached; }, 30000))
        << line->text().toStdString();
    EXPECT_NE(line->text(), k.text("Camera Info", "video error", 2));
    ui::shot(&w, "the camera ended: not reached");

    // Back on its ports: linked and playing again, the line gone.
    ASSERT_TRUE(camera.start()) << camera.log_tail(4000);
    ASSERT_TRUE(k.until([&] { return states(1, kPlaying); }, 120000)) << one_channel(dev).dump();
    EXPECT_TRUE(k.until([&] { return line->isHidden(); }, 30000)) << line->text().toStdString();
    ui::shot(&w, "the camera back: playing again");
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_EQ(camera.stop(), 0);
}

} // namespace
