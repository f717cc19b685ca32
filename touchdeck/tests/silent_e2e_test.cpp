// touchdeck while vidcore does not answer, end to end: the program as
// vidcore starts it on a recorder (product 19), on the test's 1920 x 1080
// Xvfb, its keys posted to its /osd route as vidcore hands them on. vidcore
// is stopped (SIGSTOP) and resumed, killed and started again; the screen
// keeps what it showed, and the keys pressed meanwhile are handled once
// vidcore answers again, in order: what they did is read back from
// vidcore's API.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "display.h"
#include "fixture.h"
#include "input.h"
#include "kit.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <fstream>
#include <string>

namespace {

using e2e::Json;
using e2e::poll_until;

constexpr int kOsdPort = 9458;
constexpr int U = 1920 / 80, V = 1080 / 80;

class TdSilentVidcore : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_NE(ui::display(), nullptr);
        e2e::Options o;
        o.product_id = 19;
        o.small_picture = true;
        o.private_network = true;
        o.env = ui::display()->env();
        o.ui_launchers = {{"touchdeck", TOUCHDECK_BIN}};
        o.edits.push_back({"product_setup", [](Json &d) { d["ui_program"] = "touchdeck"; }});
        dev = std::make_unique<e2e::Device>(o);
        // Past its first use (no help page over the screens), with an SD
        // card to record on.
        const std::string hw_path = dev->root() + "/mnt/hardware/hardware.json";
        Json hw = Json::parse(e2e::slurp(hw_path), nullptr, false);
        ASSERT_TRUE(hw.is_object());
        hw["ui_first_use_flag"] = 1;
        std::ofstream(hw_path) << hw.dump(4) << "\n";
        std::ofstream(dev->root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
        ASSERT_TRUE(dev->start()) << dev->log_tail(4000);
    }
    void TearDown() override {
        if (dev && dev->pid() > 0)
            kill(dev->pid(), SIGCONT);
        if (dev)
            dev->stop();
    }

    // The screen as it is now.
    QImage screen() {
        const std::string png = ui::shot_dir() + "/screen.png";
        return ui::display()->shot(png) ? QImage(QString::fromStdString(png)) : QImage();
    }
    // The home screen's record and photo lines at the top left are drawn.
    bool home_drawn() {
        const QImage img = screen();
        return !img.isNull() && ui::lit_pixels(img, QRect(0, 0, 40 * U, 8 * V)) > 20;
    }
    // The home screen's clock at the top middle is red: a recording runs.
    bool recording_shown() {
        const QImage img = screen();
        if (img.isNull())
            return false;
        int red = 0;
        for (int y = 0; y < 5 * V; y += 2)
            for (int x = 30 * U; x < 50 * U; x += 2) {
                const QColor c = img.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return red > 20;
    }
    // The settings menu's rectangle is filled with its rows.
    bool menu_drawn() {
        const QImage img = screen();
        return !img.isNull() && ui::lit_pixels(img, QRect(27 * U, 11 * V, 27 * U, 58 * V)) > 1000;
    }
    bool program_answers() {
        return e2e::curl_post(kOsdPort, "/osd?option=getinfo", R"({"group":"osd","opt":"get_key_mode"})").status == 200;
    }
    // The card's record task status (1 recording), -1 when none is listed.
    int task_status() {
        const Json r = dev->api("/record?option=getinfo", R"({"group":"record","opt":"get_task_list"})").json();
        if (r.contains("data") && r["data"].is_array())
            for (const Json &t : r["data"])
                if (t.value("storage_id", -1) == 0)
                    return t.value("status", -1);
        return -1;
    }
    // The screen stays as it is for `ms` while vidcore is as it is now:
    // `holds` is looked at on each shot.
    void holds(const std::function<bool()> &drawn, int ms, const char *what) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int shots = 0;
        while (std::chrono::steady_clock::now() < until) {
            EXPECT_TRUE(drawn()) << what << ", shot " << shots;
            ++shots;
        }
        EXPECT_GT(shots, 1) << what;
    }

    std::unique_ptr<e2e::Device> dev;
};

TEST_F(TdSilentVidcore, TheScreenStaysAndKeysPressedMeanwhileAreHandledInOrderOnceVidcoreAnswers) {
    ASSERT_TRUE(poll_until([&] { return program_answers() && home_drawn(); }, 90000, 100)) << dev->log_tail(4000);
    ASSERT_TRUE(poll_until([&] { return task_status() == 0; }, 30000, 100)) << task_status();
    ui::screen_shot("the home screen, vidcore answering");

    // Stopped: over its refreshes the home screen stays drawn.
    ASSERT_EQ(kill(dev->pid(), SIGSTOP), 0);
    holds([&] { return home_drawn(); }, 8000, "home screen, vidcore stopped");
    ui::screen_shot("the home screen with vidcore stopped");
    // The record key, then the menu key, while vidcore is stopped: each is
    // taken by /osd and none is lost.
    EXPECT_EQ(ui::post_key(393, kOsdPort), 200);
    EXPECT_EQ(ui::post_key(580, kOsdPort), 200);

    // Resumed: the recording starts and the menu is up, in that order.
    ASSERT_EQ(kill(dev->pid(), SIGCONT), 0);
    EXPECT_TRUE(poll_until([&] { return task_status() == 1; }, 90000, 200)) << task_status() << dev->log_tail(3000);
    EXPECT_TRUE(poll_until([&] { return menu_drawn(); }, 60000, 200));
    ui::screen_shot("resumed: recording, the menu the key asked for");
    ASSERT_EQ(ui::post_key(158, kOsdPort), 200);
    EXPECT_TRUE(poll_until([&] { return home_drawn() && !menu_drawn() && recording_shown(); }, 60000, 200));
    ui::screen_shot("the home screen recording");

    // Killed: the program goes on showing its screen as it was, the
    // recording in its clock: the web service answers for vidcore that it
    // cannot reach it, which is no word of the recording.
    dev->kill9();
    holds([&] { return home_drawn() && recording_shown(); }, 8000, "home screen, vidcore killed");
    EXPECT_TRUE(program_answers());
    ui::screen_shot("the home screen with vidcore killed: as it was");

    // Started again: vidcore's program shows the home screen and the keys
    // act on the new vidcore.
    ASSERT_TRUE(dev->start()) << dev->log_tail(4000);
    ASSERT_TRUE(poll_until([&] { return program_answers() && home_drawn(); }, 90000, 100)) << dev->log_tail(4000);
    ASSERT_TRUE(poll_until([&] { return task_status() == 0; }, 30000, 100)) << task_status();
    EXPECT_TRUE(poll_until([&] { return !recording_shown(); }, 30000, 200));
    EXPECT_TRUE(poll_until(
        [&] {
            ui::post_key(393, kOsdPort);
            return poll_until([&] { return task_status() == 1; }, 8000, 200);
        },
        60000, 10))
        << task_status();
    ui::screen_shot("vidcore started again: recording from the record key");
}

} // namespace
