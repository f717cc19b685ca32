// The keys end to end: the window runs in this program on the root of an
// encoder-decoder box whose real vidcore answers behind the web service
// stand-in, on a display of the product's size; every key is posted to its
// /osd route as vidcore posts it. A tour of the screens with a shot after
// each step, an audio change confirmed in the frame, restart and reset
// that are only recorded, a recording started and stopped by the record
// key that ffprobe reads with the snapshot key's photo, and the card
// formatted through the frame. One device for the program.
#include "widget.h"

#include "fixture.h"
#include "forwarding_proxy.h"
#include "form.h"
#include "hostroot.h"
#include "input.h"
#include "kit.h"
#include "shot.h"
// The hot-plug play names an array "slots", which Qt's keyword macro would
// take.
#ifdef slots
#undef slots
#define TD_KEYS_SLOTS_MACRO
#endif
#include "hotplug_device.h"
#ifdef TD_KEYS_SLOTS_MACRO
#define slots Q_SLOTS
#endif
#include "test_main.h"
#include "worker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTableWidget>

#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using e2e::Json;

// The OSD states among the requests a proxy handed on.
std::vector<int> osd_states(const std::vector<e2e::ForwardingProxy::Sent> &sent) {
    std::vector<int> states;
    for (const auto &s : sent) {
        const Json body = Json::parse(s.body, nullptr, false);
        if (body.is_object() && body.value("opt", std::string()) == "set_osd_state" && body.contains("data"))
            states.push_back(body["data"].value("osd_state", -1));
    }
    return states;
}

class KeyTour : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        mounts_ = real_mounts_unavailable() == nullptr;
        e2e::Options o;
        o.product_id = 33;
        o.private_network = true;
        o.small_picture = true;
        dev_ = new e2e::Device(o);
        fs_root_set(dev_->root());
        std::string why;
        if (mounts_ && !storage_hotplug::make_image("/mnt/img/sd.img", 2300,
                                                    {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why)) {
            printf("no card image: %s\n", why.c_str());
            mounts_ = false;
        }
        started_ = dev_->start();
        if (!started_)
            return;
        w_ = new Widget;
        w_->set_request_timeout_ms(10000);
        // The refresh is the test's: it runs the requests it needs itself.
        w_->overflow_timer->stop();
        w_->change_timer->stop();
        w_->play_timer->stop();
        w_->show();
    }
    static void TearDownTestSuite() {
        delete w_;
        w_ = nullptr;
        if (dev_ && mounts_)
            storage_hotplug::remove(0);
        if (dev_)
            dev_->stop();
        delete dev_;
        dev_ = nullptr;
        fs_root_set("");
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_TRUE(started_) << (dev_ ? dev_->log_tail(4000) : std::string());
    }

    static bool wait_gui(const std::function<bool()> &done, int limit_ms) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            limit_ms, 20);
    }
    // Posts `code` as vidcore does and waits until the window has handled it.
    static bool press(int code) {
        const int before = dispatched_;
        if (ui::post_key(code) != 200)
            return false;
        return wait_gui([&] { return w_->key_busy == 0 && dispatched_ != before; }, 15000);
    }
    void EveryScreenByKeysAndBack();
    void AnAudioCodecChangeConfirmedInTheFrame();
    void RestartAndResetOnlyAfterTheRightButton();
    void TheRecordKeyStartsAndStopsARealRecording();
    static std::string file(const std::string &device_path) { return e2e::slurp(dev_->root() + device_path); }

    static e2e::Device *dev_;
    static Widget *w_;
    static bool started_;
    static bool mounts_;
    static int dispatched_;
};

e2e::Device *KeyTour::dev_ = nullptr;
Widget *KeyTour::w_ = nullptr;
bool KeyTour::started_ = false;
bool KeyTour::mounts_ = false;
int KeyTour::dispatched_ = 0;

void KeyTour::EveryScreenByKeysAndBack() {
    Widget &w = *w_;
    w.cur_screen = 3;
    w.prev_screen = 3;
    w.Screen_switch();
    ui::shot(&w, "home: the record view");

    struct Step {
        const char *caption;
        int code;
        int screen; // the screen shown after the key
        int row;    // the row the direction keys would have reached first; -1 none
        int on;     // the screen whose row it is
    } steps[] = {
        {"menu opens the settings menu", 580, 6, -1, 0},
        {"select on row 0: video settings", 353, 12, 0, 6},
        {"back to the menu", 158, 6, -1, 0},
        {"select on row 1: storage settings", 353, 14, 1, 6},
        {"back", 158, 6, -1, 0},
        {"select on row 2: audio settings", 353, 13, 2, 6},
        {"back", 158, 6, -1, 0},
        {"select on row 3: video input", 353, 25, 3, 6},
        {"back", 158, 6, -1, 0},
        {"select on row 4: scheduled recordings", 353, 7, 4, 6},
        {"back", 158, 6, -1, 0},
        {"select on row 5: recorded files", 353, 4, 5, 6},
        {"back to the menu it came from", 158, 6, -1, 0},
        {"select on row 6: system settings", 353, 15, 6, 6},
        {"select on row 10: device information", 353, 17, 10, 15},
        {"back", 158, 15, -1, 0},
        {"select on row 9: bluetooth devices", 353, 27, 9, 15},
        {"back", 158, 15, -1, 0},
        {"select on row 11: restart asked", 353, 10, 11, 15},
        {"back leaves the frame unconfirmed", 158, 15, -1, 0},
        {"back", 158, 6, -1, 0},
        {"select on row 7: QR information", 353, 24, 7, 6},
        {"back", 158, 6, -1, 0},
        {"select on row 8: help", 353, 16, 8, 6},
        {"back", 158, 6, -1, 0},
        {"back home", 158, 3, -1, 0},
        {"home opens the list", 172, 9, -1, 0},
        {"select on row 1: streams", 353, 1, 1, 9},
        {"back", 158, 9, -1, 0},
        {"select on row 0: recorded files", 353, 4, 0, 9},
        {"back to the list", 158, 9, -1, 0},
        {"back home", 158, 3, -1, 0},
        {"files opens the recorded files", 593, 4, -1, 0},
        {"back where it came from", 158, 3, -1, 0},
        {"menu held opens HDCP", 780, 23, -1, 0},
        {"back", 158, 3, -1, 0},
        {"back on the record view: video only", 158, 0, -1, 0},
        {"back again: the record view", 158, 3, -1, 0},
        {"select with no recording task: the info panel", 353, 26, -1, 0},
        {"back slides it out", 158, 3, -1, 0},
    };
    // No recording runs: the task state the refresh reads then.
    w.rec_task_state = 2;
    // The window's requests pass a recorder on their way to the device: the
    // OSD state of each step as vidcore received it.
    e2e::ForwardingProxy osd(dev_->http_port());
    ASSERT_GT(osd.port, 0);
    const QString direct = w.http_port_text;
    w.http_port_text = QString::number(osd.port);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.caption);
        if (s.row >= 0) {
            ASSERT_EQ(w.cur_screen, s.on);
            w.focus_row[s.on] = s.row;
        }
        osd.take();
        ASSERT_TRUE(press(s.code));
        EXPECT_TRUE(wait_gui([&] { return w.cur_screen == s.screen; }, 15000)) << w.cur_screen;
        // 0 for the record view and the video alone, none for the
        // bluetooth list, 1 for every other screen.
        const std::vector<int> sent = osd_states(osd.take());
        if (s.screen == 27) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back(), s.screen == 0 || s.screen == 3 ? 0 : 1);
        }
        // The info panel's slide ends before the shot.
        wait_gui([&] { return !w.panel_anim || w.panel_anim->state() != QAbstractAnimation::Running; }, 5000);
        ui::shot(&w, s.caption);
    }
    w.http_port_text = direct;
    // Nothing of it reached the command runner.
    EXPECT_EQ(file("/tmp/commands.log").find("reboot"), std::string::npos);
}

void KeyTour::AnAudioCodecChangeConfirmedInTheFrame() {
    Widget &w = *w_;
    auto codec = [] {
        const Json a = dev_->api("/audio?option=getinfo", R"({"group":"all"})").json();
        return a["all"]["codec"].value("selected_id", -1);
    };
    const int before = codec();
    ASSERT_GE(before, 0) << dev_->api("/audio?option=getinfo", R"({"group":"all"})").body;
    // Opened from the audio settings, as their right key does on row 0.
    w.cur_screen = 13;
    w.Screen_switch();
    w.cur_screen = 21;
    w.Screen_switch();
    w.focus_row[21] = before == 0 ? 1 : 0;
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w.cur_screen, 10);
    ASSERT_EQ(w.hint_reason, 20);
    ui::shot(&w, "the audio codec change asked");
    ASSERT_TRUE(press(353));
    EXPECT_EQ(codec(), w.focus_row[21]);
    EXPECT_EQ(w.hint_buttons, 2);
    ui::shot(&w, "the change applied");
    w.cur_screen = 3;
    w.Screen_switch();
}

void KeyTour::RestartAndResetOnlyAfterTheRightButton() {
    Widget &w = *w_;
    // A restart is one line of the command runner, a reset two (the reset,
    // then the restart).
    auto lines = [] {
        int n = 0;
        std::istringstream in(file("/tmp/commands.log"));
        for (std::string l; std::getline(in, l);)
            n += l.find("reboot") != std::string::npos || l.find("factory_reset") != std::string::npos;
        return n;
    };
    const int before = lines();
    for (int row : {11, 12}) {
        SCOPED_TRACE(row);
        w.cur_screen = 15;
        w.Screen_switch();
        w.focus_row[15] = row;
        ASSERT_TRUE(press(353));
        ASSERT_EQ(w.cur_screen, 10);
        // The left button leaves: nothing is sent.
        w.hint_focus = 0;
        w.Setting_hint_button_focus(0);
        ASSERT_TRUE(press(353));
        EXPECT_EQ(w.cur_screen, 15);
        EXPECT_EQ(lines(), before + (row == 12 ? 1 : 0));
        w.focus_row[15] = row;
        ASSERT_TRUE(press(353));
        ASSERT_TRUE(press(353));
        EXPECT_EQ(w.busy_state, 3);
        ui::shot(&w, row == 11 ? "restart confirmed" : "reset confirmed");
        EXPECT_TRUE(e2e::poll_until([&] { return lines() == before + (row == 11 ? 1 : 3); }, 10000, 20))
            << file("/tmp/commands.log");
        // The device does not go down here: the overlay is lifted as its
        // bound would.
        w.busy_state = 0;
        w.ui->wait_state->hide();
    }
    EXPECT_TRUE(dev_->running());
}

void KeyTour::TheRecordKeyStartsAndStopsARealRecording() {
    if (!mounts_) {
        printf("the recording part skips: no real mounts here\n");
        return;
    }
    Widget &w = *w_;
    ASSERT_EQ(storage_hotplug::insert(0, "/mnt/img/sd.img"), 0);
    ASSERT_TRUE(wait_gui(
        [&] {
            w.get_task_list();
            bool listed = false;
            if (w.task_list.is_array())
                for (const Json &t : w.task_list)
                    listed = listed || t.value("storage_id", -1) == 0;
            return listed;
        },
        30000));
    w.choose_storage_path(0);
    w.present_storage = w.get_present_storage();
    ASSERT_EQ(w.present_storage, 0);
    w.cur_screen = 3;
    w.Screen_switch();
    // The record key, again past the API's 3 s guard, until the state shows.
    auto record_key_until = [&](int state) {
        int64_t asked = 0;
        return wait_gui(
            [&] {
                w.get_task_list_status();
                if (w.record_state == state)
                    return true;
                const int64_t now = get_monotonic_us() / 1000;
                Time_consum_msg m;
                Time_consum_msg::fetch(m);
                if (now - asked > 3500 && m.rec_pending == 0) {
                    ui::post_key(393);
                    asked = now;
                }
                return false;
            },
            60000);
    };
    ASSERT_TRUE(record_key_until(1)) << w.ui->Hint_label->text().toStdString() << dev_->log_tail(3000);
    ui::shot(&w, "recording");
    // The snapshot key takes a photo of the recording.
    w.photo_button_pending = 0;
    ASSERT_TRUE(press(400));
    EXPECT_TRUE(wait_gui([&] { return w.photo_button_pending == 1; }, 10000)) << w.ui->Hint_label->text().toStdString();
    ASSERT_TRUE(wait_gui(
        [&] {
            w.get_task_list_time();
            return w.clock_text >= QString("00:00:04");
        },
        30000));
    ASSERT_TRUE(record_key_until(0)) << dev_->log_tail(3000);
    ui::shot(&w, "stopped");
    w.file_page = 1;
    ASSERT_TRUE(wait_gui([&] { return w.get_task_savefiles_list() >= 1; }, 20000));
    const Json page = dev_->api("/record?option=getinfo",
                                Json{{"group", "record"},
                                     {"opt", "get_task_savefiles_page"},
                                     {"data", {{"index", "sdcard_0"}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}}}}
                                    .dump())
                          .json();
    const std::string url = page["data"]["storage_files"][0].value("file_url", std::string());
    ASSERT_EQ(url.rfind("files/", 0), 0u) << page.dump();
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", dev_->root() + "/mnt/" + url.substr(6)},
                               &out),
              0)
        << out;
    EXPECT_GT(std::stod(out), 2.0);
    const Json photos = w.get_photo_files(page["data"]["storage_files"][0]);
    EXPECT_EQ(photos["data"].size(), 1u) << photos.dump();

    // Formatting through the frame's left button (FAT32) leaves the card
    // empty and mounted, and the keys act again after the worker's reply.
    w.cur_screen = 14;
    w.Screen_switch();
    w.format_storage = 0;
    w.hint_reason = 6;
    w.ui->Setting_hint->setText(w.text("Storage", "Format Fat32"));
    w.Setting_hint_show();
    w.hint_focus = 0;
    w.Setting_hint_button_focus(0);
    ui::shot(&w, "formatting asked");
    ASSERT_TRUE(press(353));
    EXPECT_EQ(w.busy_state, 2);
    ASSERT_TRUE(wait_gui([&] { return w.busy_state == 0; }, 120000)) << dev_->log_tail(3000);
    EXPECT_EQ(w.cur_screen, 14);
    const Json st = dev_->api("/storage?option=getinfo", R"({"group":"storage_status"})").json();
    bool mounted = false;
    for (const Json &e : st["data"])
        mounted = mounted || (e.value("index", -1) == 0 && e.value("status", 0) != 0);
    EXPECT_TRUE(mounted) << st.dump();
    w.file_page = 1;
    EXPECT_EQ(w.get_task_savefiles_list(), 0);
    ui::shot(&w, "formatted");
    ASSERT_TRUE(press(158));
    EXPECT_EQ(w.cur_screen, 6);
    w.cur_screen = 3;
    w.Screen_switch();
}

// One device for all of them: each part leaves the window on the record view.
TEST_F(KeyTour, TheKeysDriveTheRealDevice) {
    // Each dispatched notification is counted, so a step waits for its own
    // key (this runs after the window's own handler).
    QObject::connect(w_, &Widget::server_instruction, w_, [] { ++dispatched_; }, Qt::QueuedConnection);
    {
        SCOPED_TRACE("EveryScreenByKeysAndBack");
        EveryScreenByKeysAndBack();
    }
    {
        SCOPED_TRACE("AnAudioCodecChangeConfirmedInTheFrame");
        AnAudioCodecChangeConfirmedInTheFrame();
    }
    {
        SCOPED_TRACE("RestartAndResetOnlyAfterTheRightButton");
        RestartAndResetOnlyAfterTheRightButton();
    }
    {
        SCOPED_TRACE("TheRecordKeyStartsAndStopsARealRecording");
        TheRecordKeyStartsAndStopsARealRecording();
    }
}

} // namespace
