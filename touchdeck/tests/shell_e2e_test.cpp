// touchdeck as vidcore runs it on an encoder-decoder box: behind its
// launcher in <root>/mnt/apps, on the test's own 1920 x 1080 Xvfb, ended
// with vidcore. The keys come the device's way: a bluetooth remote's
// presses on the simulated board, which vidcore's key handler turns into
// "set_key" notifications on the program's /osd, or acts on itself; the
// audio source picker shows the inputs vidcore names.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "display.h"
#include "fixture.h"
#include "kit.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QString>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using e2e::Json;
using e2e::poll_until;

constexpr int kOsdPort = 9458;
// The remote's node and the name vidcore's bluetooth monitor knows it by.
constexpr const char *kRemoteNode = "event2";

Json board_get(const e2e::Device &dev, const std::string &model) {
    Json r = dev.boardctl({"get", model});
    return r.is_object() && r.contains("result") ? r["result"] : r;
}

// A key nobody reads is lost: waits for vidcore's reader on the remote's
// node with a release of key 0, which no map acts on.
bool reader_on(const e2e::Device &dev) {
    return poll_until(
        [&] {
            dev.boardctl({"set", "input", std::string("node=") + kRemoteNode, "key=0", "value=0"});
            const Json in = board_get(dev, "input");
            return in.is_object() && in["nodes"][kRemoteNode].value("written", 0) > 0;
        },
        30000, 100);
}

// A short press of `key` on the remote, written whole.
bool press(const e2e::Device &dev, int key) {
    int status = -1;
    dev.boardctl({"set", "input", std::string("node=") + kRemoteNode, "key=" + std::to_string(key), "hold_ms=80"},
                 &status);
    return status == 0 && poll_until([&] { return board_get(dev, "input").value("pending", 1) == 0; }, 30000, 10);
}

// The pixels of the screen lit inside `r` (every second one in each
// direction): the record screen leaves the settings menu's rectangle dark,
// the menu fills it with its texts and icons.
int lit_in(const QImage &img, const QRect &r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom() && y < img.height(); y += 2)
        for (int x = r.left(); x <= r.right() && x < img.width(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() + c.green() + c.blue() > 450;
        }
    return n;
}

// An encoder-decoder box whose program is touchdeck, on the test's display.
e2e::Options on_a_box() {
    e2e::Options o;
    o.product_id = 19;
    o.small_picture = true;
    o.private_network = true;
    o.env = ui::display()->env();
    o.ui_launchers = {{"touchdeck", TOUCHDECK_BIN}};
    o.edits.push_back({"product_setup", [](Json &d) { d["ui_program"] = "touchdeck"; }});
    return o;
}

// A device past its first use: no help page forced over the screens.
bool past_first_use(const e2e::Device &dev) {
    const std::string hw_path = dev.root() + "/mnt/hardware/hardware.json";
    Json hw = Json::parse(e2e::slurp(hw_path), nullptr, false);
    if (!hw.is_object())
        return false;
    hw["ui_first_use_flag"] = 1;
    std::ofstream(hw_path) << hw.dump(4) << "\n";
    return true;
}

int audio_member(const e2e::Device &dev, const char *key) { return dev.read_doc("audio_setup").value(key, -1); }

TEST(TouchdeckShellE2E, VidcoreStartsTheProgramAndHandsItTheMenuKey) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    const e2e::Options o = on_a_box();
    e2e::Device dev(o);
    ASSERT_TRUE(past_first_use(dev));
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);

    // vidcore started the program: its /osd answers.
    const std::string key_mode = R"({"group":"osd","opt":"get_key_mode"})";
    e2e::CurlReply r;
    ASSERT_TRUE(poll_until([&] { return (r = e2e::curl_post(kOsdPort, "/osd?option=getinfo", key_mode)).status == 200; },
                           60000, 50))
        << dev.log_tail(4000);
    EXPECT_EQ(Json::parse(r.body, nullptr, false).value("status", ""), "00000") << r.body;

    // The remote, found by its name, read by vidcore.
    int status = -1;
    dev.boardctl({"set", "input", std::string("node=") + kRemoteNode, "present=1", "name=Talvenor"}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(reader_on(dev)) << dev.log_tail(4000);

    // The record screen, painted: its record and photo lines at the top
    // left; the menu's rectangle (27u, 11v, 27u x 58v) is dark.
    const int U = 1920 / 80, V = 1080 / 80;
    const QRect menu(27 * U, 11 * V, 27 * U, 58 * V);
    const std::string png = ui::shot_dir() + "/screen.png";
    QImage shot;
    auto grab = [&] {
        shot = ui::display()->shot(png) ? QImage(QString::fromStdString(png)) : QImage();
        return !shot.isNull();
    };
    ASSERT_TRUE(poll_until([&] { return grab() && lit_in(shot, QRect(0, 0, 40 * U, 8 * V)) > 20; }, 60000, 100))
        << dev.log_tail(4000);
    EXPECT_EQ(shot.size(), QSize(1920, 1080));
    const int dark = lit_in(shot, menu);
    ui::screen_shot("touchdeck started by vidcore: the record screen");

    // With no screen up (OSD state 0) vidcore keeps the audio key for
    // itself: it switches the audio.
    const int audio_on = audio_member(dev, "switch");
    ASSERT_TRUE(audio_on == 0 || audio_on == 1) << dev.read_doc("audio_setup").dump();
    ASSERT_TRUE(poll_until([&] { return press(dev, 582) && poll_until([&] { return audio_member(dev, "switch") != audio_on; }, 5000, 50); },
                           60000, 10))
        << dev.log_tail(4000);
    const int audio_now = audio_member(dev, "switch");

    // The menu key reaches the program as "set_key" 580 and opens the
    // settings menu; pressed again while the program still starts.
    ASSERT_TRUE(poll_until(
        [&] {
            press(dev, 580);
            return poll_until([&] { return grab() && lit_in(shot, menu) > dark + 1000; }, 5000, 100);
        },
        60000, 10))
        << "lit " << lit_in(shot, menu) << " of dark " << dark << "\n"
        << dev.log_tail(4000);
    ui::screen_shot("the settings menu, opened by the remote's menu key");

    // The program told vidcore a screen is up ("set_osd_state" 1) and
    // vidcore took it: the audio key now goes to the program and switches
    // nothing, while the volume key after it still steps the input volume
    // (one queue, in order: once the volume moved, the audio key was
    // handled). A refusal the program logs.
    const int volume = audio_member(dev, "volume");
    ASSERT_GE(volume, 0);
    ASSERT_LT(volume, 100);
    ASSERT_TRUE(press(dev, 582));
    ASSERT_TRUE(press(dev, 115));
    ASSERT_TRUE(poll_until([&] { return audio_member(dev, "volume") != volume; }, 30000, 50)) << dev.log_tail(4000);
    EXPECT_EQ(audio_member(dev, "switch"), audio_now);
    EXPECT_EQ(dev.log().find("set_osd_state"), std::string::npos) << dev.log_tail(4000);

    // The menu's audio row, its source row, right: the source picker holds
    // the model's three inputs, one in each of its rows (the program asked
    // for them while it started, once vidcore answered).
    for (int key : {108, 108, 353, 108, 106})
        ASSERT_TRUE(press(dev, key)) << key;
    auto rows_lit = [&] {
        int rows = 0;
        for (int r = 0; r < 3; ++r)
            rows += lit_in(shot, QRect(31 * U, (34 + 4 * r) * V, 19 * U, 4 * V)) > 10;
        return rows;
    };
    EXPECT_TRUE(poll_until([&] { return grab() && rows_lit() == 3; }, 30000, 100)) << rows_lit();
    ui::screen_shot("the audio source picker with the model's inputs");
    unlink(png.c_str());

    // The program ends with vidcore.
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(poll_until([&] { return e2e::curl_post(kOsdPort, "/osd?option=getinfo", key_mode).status == 0; },
                           10000, 50))
        << "touchdeck outlived vidcore";
}

// The program ends while vidcore runs (a crash, a kill): vidcore starts it
// again, and the screen comes back.
TEST(TouchdeckShellE2E, AProgramKilledWhileVidcoreRunsComesBack) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    const e2e::Options o = on_a_box();
    e2e::Device dev(o);
    ASSERT_TRUE(past_first_use(dev));
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    // The pid vidcore logged for a start, after `mark`; 0 until it did.
    auto pid_after = [&](const std::string &mark) {
        const std::string log = dev.log();
        const size_t at = log.find(mark);
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + mark.size());
    };
    const std::string key_mode = R"({"group":"osd","opt":"get_key_mode"})";
    auto answers = [&] { return e2e::curl_post(kOsdPort, "/osd?option=getinfo", key_mode).status == 200; };
    const int U = 1920 / 80, V = 1080 / 80;
    const std::string png = ui::shot_dir() + "/again.png";
    auto painted = [&] {
        const QImage shot = ui::display()->shot(png) ? QImage(QString::fromStdString(png)) : QImage();
        return !shot.isNull() && lit_in(shot, QRect(0, 0, 40 * U, 8 * V)) > 20;
    };
    ASSERT_TRUE(poll_until([&] { return answers() && painted(); }, 60000, 100)) << dev.log_tail(4000);
    const int first = pid_after("ui program /mnt/apps/touchdeck started (pid ");
    ASSERT_GT(first, 0) << dev.log_tail(4000);

    ASSERT_EQ(kill(first, SIGKILL), 0);
    int again = 0;
    ASSERT_TRUE(poll_until([&] { return (again = pid_after("ui program /mnt/apps/touchdeck started again (pid ")) > 0; },
                           60000, 100))
        << dev.log_tail(4000);
    EXPECT_NE(again, first);
    EXPECT_NE(dev.log().find("ui program /mnt/apps/touchdeck ended (signal 9)"), std::string::npos);
    ASSERT_TRUE(poll_until([&] { return answers() && painted(); }, 60000, 100)) << dev.log_tail(4000);
    ui::screen_shot("touchdeck started again by vidcore after a kill: the record screen");
    unlink(png.c_str());
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(poll_until([&] { return kill(again, 0) != 0; }, 10000, 50)) << "touchdeck outlived vidcore";
}

} // namespace
