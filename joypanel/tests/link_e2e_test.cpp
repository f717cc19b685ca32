// joypanel's vidcore link on the joystick keyboard's real vidcore, which
// starts the program behind its launcher, with the keypad controller on the
// device root's line: keyboard settings stored through the web service with
// curl reach the keypad through the one-second poll; a window in this
// process shows a key-light colour stored with curl on its display page and
// relights the keypad in it, its search job comes back from vidcore to its
// page, and vidcore stopped during a job ends the wait all the same.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "form.h"
#include "http_communication.h"
#include "keypad_frames.h"
#include "thread.h"
#include "widget.h"

#include "display.h"
#include "fixture.h"
#include "keyboard_device.h"
#include "keypad_peer.h"
#include "kit.h"
#include "root.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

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
    e2e::Options o = keyboard_device_options();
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

// A window of this process on a root of its own (its /osd on the fixed
// port, its keypad line), its requests sent to the device's web service.
TEST(JoypanelLinkE2E, ASearchJobComesBackAndVidcoreStoppedDuringAJobEndsTheWait) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    e2e::Options o;
    o.product_id = 13;
    o.small_picture = true;
    o.private_network = true;
    e2e::Device dev(o);
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    ui::Root root;
    ui::KeypadPeer peer(root.path());
    ASSERT_TRUE(peer.ok());
    Widget w;
    for (QTimer *t : w.findChildren<QTimer *>())
        t->stop();
    const QString port = QString::number(dev.http_port());
    QMetaObject::invokeMethod(
        w.http_com, [&] { w.http_com->poll_timer->stop(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        w.worker, [&] { w.worker->http_port = port; }, Qt::BlockingQueuedConnection);
    w.http_port = port;
    auto settle = [&](const std::function<bool()> &done, int ms) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            ms, 5);
    };
    // A key-light colour stored with curl: the next poll result shows it
    // on the display page and relights the lit keys in it (the menu key:
    // FF 99 04 with the colour's bytes at the window's level).
    {
        const auto r = e2e::curl_post(
            dev.http_port(), "/keyboard?option=setinfo",
            R"({"group":"board","opt":"set_key_light_color","data":{"mode":0,)"
            R"("light_color":{"control_key":5,"Fn_key":5,"num_key":5,"set_key":5}}})");
        ASSERT_EQ(r.json().value("status", ""), "00000") << r.body;
        w.Menu_key_light(1);
        ASSERT_NE(w.control_key_color, 5);
        int c[3];
        ASSERT_TRUE(kb::colour_bytes(5, w.key_light_level, c));
        const size_t from = peer.commands().size();
        auto poll = [&] {
            QMetaObject::invokeMethod(
                w.http_com,
                [&] {
                    w.http_com->http_port_refrush(port);
                    w.http_com->poll_enabled.store(1);
                    w.http_com->Refresh_data();
                    w.http_com->poll_enabled.store(0);
                },
                Qt::BlockingQueuedConnection);
        };
        // The name in the language the window is in: the first result also
        // brings vidcore's language, so the texts are in it from the next.
        auto name = [&] { return QString::fromStdString(w.lang["Display Set"]["Light Color"][5].get<std::string>()); };
        poll();
        ASSERT_TRUE(settle([&] { return w.control_key_color == 5; }, 20000));
        poll();
        ASSERT_TRUE(settle([&] { return w.ui->Display_4_icon->text() == name(); }, 20000))
            << w.ui->Display_4_icon->text().toStdString();
        EXPECT_EQ(w.ui->Display_7_icon->text(), name());
        w.cur_page = 11;
        w.Page_show();
        EXPECT_FALSE(w.ui->Display_frame->isHidden());
        EXPECT_EQ(w.ui->Display_4_icon->text(), name());
        const auto lit = peer.wait_command(0x99, 20000, from);
        ASSERT_TRUE(lit);
        bool menu_key = false;
        for (const auto &f : peer.commands())
            menu_key = menu_key
                       || (f.command() == 0x99 && f.bytes.size() >= 6 && f.bytes[2] == 4 && f.bytes[3] == c[0]
                           && f.bytes[4] == c[1] && f.bytes[5] == c[2]);
        EXPECT_TRUE(menu_key);
        w.cur_page = 5;
    }

    auto start_search = [&] {
        w.wait_shown = 1;
        w.ui->wait_state->show();
        ASSERT_TRUE(settle([] { return Time_consum_publish(5, 2); }, 30000));
        emit w.time_consum();
    };

    // An ONVIF discovery on the device's network: the reply comes back and
    // the wait ends; the page's list holds what was found.
    w.cur_page = 5;
    w.search_result = KbJson::parse(R"([{"stale":1}])");
    start_search();
    ASSERT_TRUE(settle([&] { return w.wait_shown == 0; }, 60000)) << dev.log_tail(4000);
    EXPECT_TRUE(w.ui->wait_state->isHidden());
    EXPECT_TRUE(w.search_result.is_array());
    EXPECT_NE(w.search_result, KbJson::parse(R"([{"stale":1}])"));

    // vidcore ends while the next search is under way: the worker's reply
    // carries its tags alone, the wait ends, and the keypad's frames pass.
    start_search();
    dev.kill9();
    ASSERT_TRUE(settle([&] { return w.wait_shown == 0; }, 90000));
    EXPECT_TRUE(w.ui->wait_state->isHidden());
    w.kb_frame[1] = 0;
    ASSERT_TRUE(peer.send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(settle([&] { return w.kb_frame[1] == 0x0A; }, 20000));
}

} // namespace
