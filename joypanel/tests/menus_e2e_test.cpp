// joypanel's menus and settings pages on the joystick keyboard's real
// vidcore and web service: a window of this process on the device's root
// (its settings, its keypad line with the keypad controller at the other
// end, its storages and GPIO lines), walked with the keypad. The output
// and NDI pages change vidcore's settings, the network page's save is
// stored by the web service, the keyboard test reads the lines the test
// wrote, and a confirmed upgrade and restart go out at the ten-second
// refresh's second run after the confirmation.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "form.h"
#include "http_communication.h"
#include "keypad_deck.h"
#include "pages.h"
#include "widget.h"

#include "fixture.h"
#include "hostroot.h"
#include "input.h"
#include "keypad_peer.h"
#include "kit.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using jp_test::key;
using jp_test::rock;
using jp_test::kConfirm;

using e2e::Json;

const std::vector<ui::Bytes> kMenu = {key(4, 1), key(4, 0)};
// Rocker steps: 3 up, 4 down.
// The setting knob: 1 a step up, 2 a step down.
std::vector<ui::Bytes> knob4(uint8_t dir) { return {{0xFF, 0x07, 0x04, dir, 0x00, 0x00}}; }

void write_file(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(JoypanelMenusE2E, TheMenuPagesChangeVidcoresSettings) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    e2e::Options o;
    o.product_id = 13;
    o.small_picture = true;
    o.private_network = true;
    e2e::Device dev(o);
    const std::string root = dev.root();
    // The USB disk, in the device's table of mounts.
    {
        std::ofstream mounts(root + "/proc/mounts", std::ios::app);
        mounts << "/dev/sda1 /mnt/USB1 vfat rw,relatime 0 0\n";
    }
    std::filesystem::create_directories(root + "/mnt/USB1");
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);

    // The keyboard test's input lines 130 to 135 (136 not exported), and
    // an upgrade package with its description on the USB disk.
    for (int n = 130; n <= 135; ++n) {
        write_file(root + "/sys/class/gpio/gpio" + std::to_string(n) + "/value", n % 2 ? "0\n" : "1\n");
        write_file(root + "/sys/class/gpio/gpio" + std::to_string(n) + "/direction", "out\n");
    }
    const std::string package = "joypanel update package\n";
    write_file(root + "/mnt/USB1/kb-update.img", package);
    const std::string md5 =
        QCryptographicHash::hash(QByteArray::fromStdString(package), QCryptographicHash::Md5).toHex().toStdString();
    write_file(root + "/mnt/USB1/md5.json",
               R"({"product_id":"13","filename":"kb-update.img","md5":")" + md5 + R"("})");

    // The window on the device's root: its API port is the device's web
    // service, its keypad line the controller's.
    fs_root_set(root);
    ipc_tag_set(dev.ipc_tag());
    ui::KeypadPeer peer(root);
    ASSERT_TRUE(peer.ok());
    Widget w;
    for (QTimer *t : w.findChildren<QTimer *>())
        t->stop();
    ASSERT_EQ(w.http_port.toStdString(), std::to_string(dev.http_port()));
    auto send = [&](const std::vector<ui::Bytes> &frames) { jp_test::send_frames(peer, w, frames); };
    auto pump_until = [&](const std::function<bool()> &done, int ms) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            ms, 5);
    };
    auto refresh = [&] { ASSERT_TRUE(QMetaObject::invokeMethod(&w, "Timed_refresh", Qt::DirectConnection)); };
    auto getinfo = [&](const std::string &route, const std::string &group, const std::string &opt) {
        return e2e::curl_post(dev.http_port(), route + "?option=getinfo",
                              R"({"group":")" + group + R"(","opt":")" + opt + R"("})")
            .json();
    };
    // The first run of the ten-second refresh starts the one-second poll.
    refresh();
    w.display_mode = 0;
    w.last_channel_page = page::kChannel4;
    w.cur_page = page::kChannel4;
    w.Page_show();

    // The output page from the keypad: the menu, the system page, the
    // output page, its display-device choice moved to the second device.
    send(kMenu);
    send(rock(4, 5));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kSystem);
    send(rock(4, 3));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kOutput);
    send(kConfirm);
    ASSERT_EQ(w.disp_dev_popup, 1);
    send(rock(4));
    send(kConfirm);
    EXPECT_EQ(w.disp_dev_popup, 0);
    Json out = getinfo("/video", "hdmi", "get_output_info");
    EXPECT_EQ(out["data"]["disp_dev"]["selected_id"], 1) << out.dump();

    // The NDI page: the knob on the output row switches vidcore's NDI
    // output and the restart notice opens; an empty groups text is stored
    // as "Pubilc".
    send(kMenu);
    send(kMenu);
    ASSERT_EQ(w.cur_page, page::kMainMenu);
    send(rock(3, 4));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kProtocolSet);
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kNdiSet);
    const Json ndi_before = getinfo("/video", "ndi", "get_ndi_info");
    ASSERT_TRUE(ndi_before["data"]["switch"].is_number_integer()) << ndi_before.dump();
    const int was = ndi_before["data"]["switch"].get<int>();
    // The page opens on its switch's row.
    EXPECT_EQ(w.focus_index[page::kNdiSet], 1);
    send(knob4(2));
    EXPECT_EQ(w.cur_page, page::kHint);
    EXPECT_EQ(w.hint_id, 22);
    EXPECT_EQ(getinfo("/video", "ndi", "get_ndi_info")["data"]["switch"], was == 0 ? 1 : 0);
    send(kConfirm);
    EXPECT_EQ(w.cur_page, page::kNdiSet);
    w.Set_ndi_info(QString(), QString(), 1);
    EXPECT_EQ(getinfo("/video", "ndi", "get_ndi_info")["data"]["groups"], "Pubilc");

    // The network page's save, confirmed in the dialog: the addresses as
    // typed (leading zeros) are stored in plain dotted decimal, an empty
    // alternate DNS as "".
    send(kMenu);
    send(kMenu);
    ASSERT_EQ(w.cur_page, page::kMainMenu);
    send(rock(4));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kNetwork);
    w.ui->IP_address_info->setText(QStringLiteral("192.168.001.050"));
    w.ui->Sub_Mask_info->setText(QStringLiteral("255.255.255.000"));
    w.ui->Default_Gateway_info->setText(QStringLiteral("192.168.1.1"));
    w.ui->Preferred_DNS_info->setText(QStringLiteral("8.8.8.8"));
    w.ui->Alternate_DNS_info->setText(QString());
    send(rock(4, 7));
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kHint);
    ASSERT_EQ(w.hint_id, 9);
    send(knob4(1));
    send(kConfirm);
    // Taken: the question has closed on the network page.
    EXPECT_EQ(w.cur_page, page::kNetwork);
    EXPECT_TRUE(w.ui->Hint_frame->isHidden());
    const Json lan = getinfo("/network", "lan", "get_lan_info");
    const Json stored = dev.read_doc("network_setup");
    EXPECT_EQ(stored["lan"]["ip"], "192.168.1.50") << stored.dump() << lan.dump();
    EXPECT_EQ(stored["lan"]["netmask"], "255.255.255.0") << stored.dump();
    EXPECT_EQ(stored["lan"]["dns2"], "") << stored.dump();

    // The keyboard test, opened by its notification on /osd: its read of
    // the seven input lines shows each level, the missing one as 2.
    w.cur_page = page::kChannel4;
    w.Page_show();
    const auto osd = e2e::curl_post(9458, "/osd?option=setinfo", R"({"group":"osd","opt":"kb_test"})");
    EXPECT_EQ(osd.status, 200) << osd.body;
    ASSERT_TRUE(pump_until([&] { return w.cur_page == page::kKbTest; }, 20000));
    // The network's save is a long job: until its reply the window drops
    // every key frame.
    ASSERT_TRUE(pump_until([&] { return w.wait_shown == 0; }, 20000));
    send(rock(4, 2));
    EXPECT_EQ(w.focus_index[page::kKbTest], 2);
    send(kConfirm);
    EXPECT_TRUE(w.kb_test_timer->isActive());
    w.kb_test_timer->stop();
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "Test_refresh", Qt::DirectConnection));
    EXPECT_EQ(w.findChild<QLabel *>("tally_status")->text().toStdString(), "/1/0/1/0/1/0/2");
    send(kMenu);
    // Back on the channel page it came from, or on the one of the device's
    // output mode where the one-second poll's answer has followed that
    // since (the window follows the device's mode on a channel page).
    ASSERT_TRUE(w.cur_page == page::kChannel4 || w.cur_page == w.vo_mode) << w.cur_page << " " << w.vo_mode;
    EXPECT_EQ(w.kb_test_mode, 0);

    // From here the test's refresh() calls are the refresh's only runs:
    // each answer of the one-second poll runs it too. The poll is stopped on
    // its thread (a poll under way ends first) and its last answer taken.
    ASSERT_TRUE(QMetaObject::invokeMethod(w.http_com->poll_timer, "stop", Qt::BlockingQueuedConnection));
    QCoreApplication::processEvents();

    // The upgrade from the USB disk: found, confirmed, uploaded at the
    // refresh's second run; the web service stages the package.
    send(kMenu);
    ASSERT_EQ(w.cur_page, page::kMainMenu);
    w.focus_index[page::kMainMenu] = 5;
    send(kConfirm);
    ASSERT_EQ(w.cur_page, page::kSystem);
    w.focus_index[page::kSystem] = 7;
    send(kConfirm);
    ASSERT_EQ(w.hint_id, 16) << "get_task_list: " << getinfo("/record", "record", "get_task_list").dump();
    send(knob4(1));
    send(kConfirm);
    EXPECT_EQ(w.upgrade_state, 2);
    refresh();
    EXPECT_FALSE(std::filesystem::exists(root + "/tmp/USB1/kb-update.img"));
    refresh();
    EXPECT_TRUE(std::filesystem::exists(root + "/tmp/USB1/kb-update.img")) << dev.log_tail(2000);
    EXPECT_FALSE(std::filesystem::exists(root + "/mnt/USB1/md5.json"));
    // The wait lasts until the device restarts with the new software; the
    // window here lives on for the next step.
    EXPECT_EQ(w.wait_shown, 1);
    w.wait_shown = 0;
    w.ui->wait_state->hide();

    // A restart confirmed in the dialog goes out at the second run after.
    w.cur_page = page::kSystem;
    w.focus_index[page::kSystem] = 5;
    w.Page_show();
    send(kConfirm);
    ASSERT_EQ(w.hint_id, 2);
    send(knob4(1));
    send(kConfirm);
    EXPECT_EQ(w.system_action, 2);
    const std::string log = root + "/tmp/commands.log";
    auto reboots = [&] {
        const std::string text = e2e::slurp(log);
        size_t n = 0;
        for (size_t at = text.find("reboot"); at != std::string::npos; at = text.find("reboot", at + 1))
            ++n;
        return n;
    };
    const size_t before = reboots();
    refresh();
    EXPECT_EQ(reboots(), before);
    refresh();
    EXPECT_EQ(reboots(), before + 1) << e2e::slurp(log);

    for (const auto &c : peer.commands())
        EXPECT_TRUE(c.checksum_ok) << ui::hex_bytes(c.bytes);
    fs_root_set("");
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace
