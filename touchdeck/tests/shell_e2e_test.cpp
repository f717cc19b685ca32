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
#include "input.h"
#include "kit.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// An encoder-decoder box whose program is touchdeck, on the test's display.
e2e::Options on_a_box(int product = 19) {
    e2e::Options o;
    o.product_id = product;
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

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    ASSERT_TRUE(poll_until([&] { return grab() && ui::lit_pixels(shot, QRect(0, 0, 40 * U, 8 * V)) > 20; }, 60000, 100))
        << dev.log_tail(4000);
    EXPECT_EQ(shot.size(), QSize(1920, 1080));
    const int dark = ui::lit_pixels(shot, menu);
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
            return poll_until([&] { return grab() && ui::lit_pixels(shot, menu) > dark + 1000; }, 5000, 100);
        },
        60000, 10))
        << "lit " << ui::lit_pixels(shot, menu) << " of dark " << dark << "\n"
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
            rows += ui::lit_pixels(shot, QRect(31 * U, (34 + 4 * r) * V, 19 * U, 4 * V)) > 10;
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
        return !shot.isNull() && ui::lit_pixels(shot, QRect(0, 0, 40 * U, 8 * V)) > 20;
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

// ---- a recorder that plays its files -----------------------------------------

// A recorder on its card, with touchdeck as vidcore starts it; every key is
// posted to the program's /osd route as vidcore hands it on, and what the
// keys did is read back from vidcore's API.
class Recorder {
  public:
    explicit Recorder(e2e::Device &dev) : dev_(dev) {}

    // The program's /osd answers and its record screen is painted.
    bool up() const {
        const std::string key_mode = R"({"group":"osd","opt":"get_key_mode"})";
        return poll_until([&] { return e2e::curl_post(kOsdPort, "/osd?option=getinfo", key_mode).status == 200 && painted(); },
                          60000, 100);
    }
    static bool press(int key) { return ui::post_key(key, kOsdPort) == 200; }

    int workmode() const {
        return dev_.api("/system?option=getinfo", R"({"group":"workmode","opt":"get_workmode_id"})")
            .json()
            .value("workmode_id", -1);
    }
    // The card's record task status (1 recording), -1 when none is listed.
    int task_status() const {
        const Json r = dev_.api("/record?option=getinfo", R"({"group":"record","opt":"get_task_list"})").json();
        if (r.contains("data") && r["data"].is_array())
            for (const Json &t : r["data"])
                if (t.value("storage_id", -1) == 0)
                    return t.value("status", -1);
        return -1;
    }
    // The names of the card's recordings, newest first.
    std::vector<std::string> files() const {
        const Json page =
            dev_.api("/record?option=getinfo",
                     Json{{"group", "record"},
                          {"opt", "get_task_savefiles_page"},
                          {"data", {{"index", "sdcard_0"}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}}}}
                         .dump())
                .json();
        std::vector<std::string> names;
        if (page.contains("data") && page["data"].contains("storage_files"))
            for (const Json &f : page["data"]["storage_files"])
                names.push_back(f.value("filename", std::string()));
        return names;
    }
    int photos() const {
        const Json r =
            dev_.api("/snapshot?option=getinfo",
                     R"({"group":"photo","opt":"get_photo_list","data":{"control":{"currentPage":0,"default_Num":0},"storage_id":0}})")
                .json();
        return r.value("total", -1);
    }
    // The player's status member (1 playing, 7 played to the end) and
    // position, in microseconds.
    Json player() const {
        const Json r = dev_.api("/mediaplayer?option=getinfo", R"({"group":"mediaplayer","opt":"media_get_status"})").json();
        return r.contains("data") ? r["data"] : Json::object();
    }
    bool playing() const { return player().value("status", -1) == 1; }

    // The record key, pressed again (the recorder refuses a change within
    // 3 s of the last) until the card's task records (1) or stands (0).
    bool record_key_until(int status) const {
        int64_t asked = 0;
        return poll_until(
            [&] {
                if ((status == 1) == (task_status() == 1))
                    return true;
                const int64_t now = steady_ms();
                if (now - asked > 4000) {
                    press(393);
                    asked = now;
                }
                return false;
            },
            60000, 100);
    }
    // A recording of some seconds by the record key: one more file.
    bool record(const char *why) const {
        const size_t before = files().size();
        if (!record_key_until(1)) {
            ADD_FAILURE() << why << ": no recording; task " << task_status() << "\n" << dev_.log_tail(3000);
            return false;
        }
        // Long enough to be left while it plays.
        std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(6000)));
        if (!record_key_until(0)) {
            ADD_FAILURE() << why << ": the recording does not stop; task " << task_status();
            return false;
        }
        if (!poll_until([&] { return files().size() == before + 1; }, 20000, 100)) {
            ADD_FAILURE() << why << ": " << files().size() << " files, " << before << " before";
            return false;
        }
        return true;
    }
    // The snapshot key on the record screen: one more photo.
    bool photo(const char *why) const {
        const int before = photos();
        int64_t asked = 0;
        const bool taken = poll_until(
            [&] {
                if (photos() > before)
                    return true;
                const int64_t now = steady_ms();
                if (now - asked > 5000) {
                    press(400);
                    asked = now;
                }
                return false;
            },
            30000, 100);
        EXPECT_TRUE(taken) << why << ": no photo, " << before << " before";
        return taken;
    }
    // The recorded-file list, the newest recording selected: the device
    // changes to its play work mode and plays it.
    bool play(const char *why) const {
        // The files key is refused while the record screen still shows the
        // recording just stopped: pressed again until the list opens.
        int64_t asked = 0;
        const bool listed = poll_until(
            [&] {
                if (list_shown())
                    return true;
                const int64_t now = steady_ms();
                if (now - asked > 3000) {
                    press(593);
                    asked = now;
                }
                return false;
            },
            30000, 100);
        if (!listed) {
            ADD_FAILURE() << why << ": no file list";
            return false;
        }
        if (!press(353) || !poll_until([&] { return workmode() == 1 && playing(); }, 90000, 100)) {
            ADD_FAILURE() << why << ": not played; work mode " << workmode() << ", player " << player().dump();
            return false;
        }
        return true;
    }

    // The screen as a person sees it; false while it cannot be taken.
    bool grab() const {
        shot_ = ui::display()->shot(png_) ? QImage(QString::fromStdString(png_)) : QImage();
        return !shot_.isNull();
    }
    // The record screen's lines at the top left are lit.
    bool painted() const { return grab() && ui::lit_pixels(shot_, QRect(0, 0, 40 * kU, 8 * kV)) > 20; }
    // The file list: the grey of its frame fills the middle of the screen,
    // which the record and play screens leave dark.
    bool list_shown() const {
        const QRect middle(20 * kU, 30 * kV, 40 * kU, 30 * kV);
        return grab() && count_in(middle, [](const QColor &c) {
                             return c.red() > 20 && c.red() < 60 && std::abs(c.red() - c.blue()) < 8;
                         }) > middle.width() / 2 * middle.height() / 2 / 2;
    }
    // The list's first row names a file: white text in its first column
    // ("No file" stands in the third alone).
    bool list_names_a_file() const {
        return grab() && count_in(QRect(16 * kU, 21 * kV, 14 * kU, 4 * kV), [](const QColor &c) {
                             return c.red() > 180 && c.green() > 180 && c.blue() > 180;
                         }) > 10;
    }

    // Lit pixels of the last shot inside `r`.
    int shot_lit(const QRect &r) const { return ui::lit_pixels(shot_, r); }

  private:
    static constexpr int kU = 1920 / 80, kV = 1080 / 80;
    // The pixels of the last shot inside `r` (every second one in each
    // direction) that `is` takes.
    template <class Is> int count_in(const QRect &r, Is is) const {
        int n = 0;
        for (int y = r.top(); y <= r.bottom() && y < shot_.height(); y += 2)
            for (int x = r.left(); x <= r.right() && x < shot_.width(); x += 2)
                n += is(shot_.pixelColor(x, y));
        return n;
    }
    e2e::Device &dev_;
    const std::string png_ = ui::shot_dir() + "/recorder.png";
    mutable QImage shot_;
};

// A recorder past its first use with a card in its slot.
e2e::Options recorder_on(int product) {
    e2e::Options o = on_a_box(product);
    return o;
}
bool card_in(const e2e::Device &dev) {
    std::ofstream(dev.root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
    return past_first_use(dev);
}

// Played and left each way a person leaves the player: back while it
// plays, back once it played to its end, the files key. Each time the
// device comes back to recording: the record key records another file and
// the snapshot key takes a photo.
class PlayerLeft : public ::testing::TestWithParam<int> {};

TEST_P(PlayerLeft, EachWayBackToRecordingWithTheFilesShown) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    e2e::Device dev(recorder_on(GetParam()));
    ASSERT_TRUE(card_in(dev));
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    Recorder r(dev);
    ASSERT_TRUE(r.up()) << dev.log_tail(4000);
    ASSERT_EQ(r.workmode(), 0);
    ASSERT_TRUE(r.record("the first recording"));
    ASSERT_TRUE(r.photo("the first photo"));
    ui::screen_shot("recorded: the record screen");

    struct Way {
        const char *name;
        std::function<bool()> leave; // from the play screen to the file list
    };
    const Way ways[] = {
        {"back while it plays", [&] { return Recorder::press(158); }},
        {"back once it played to its end",
         [&] {
             // The short file ends by itself.
             const bool ended = poll_until(
                 [&] {
                     const Json p = r.player();
                     return p.value("status", -1) == 7 && p.value("file_duration", int64_t(0)) > 0 &&
                            p.value("pts", int64_t(0)) >= p.value("file_duration", int64_t(0)) - 1000000;
                 },
                 60000, 100);
             EXPECT_TRUE(ended) << r.player().dump();
             ui::screen_shot("played to its end");
             return ended && Recorder::press(158);
         }},
        {"the files key", [&] { return Recorder::press(593); }},
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(r.play(w.name));
        ui::screen_shot((std::string("playing, then ") + w.name).c_str());
        ASSERT_TRUE(w.leave());
        // The file list of the card, in the play work mode still.
        EXPECT_TRUE(poll_until([&] { return r.list_shown() && r.list_names_a_file(); }, 30000, 100))
            << "the list names no file";
        ui::screen_shot((std::string("left by ") + w.name + ": the card's files").c_str());
        EXPECT_EQ(r.workmode(), 1);
        // Back on the list: the device records again.
        ASSERT_TRUE(Recorder::press(158));
        EXPECT_TRUE(poll_until([&] { return r.workmode() == 0; }, 90000, 100)) << "work mode " << r.workmode();
        EXPECT_TRUE(r.record(w.name));
        EXPECT_TRUE(r.photo(w.name));
        // Nothing took the program back to the player meanwhile.
        EXPECT_EQ(r.workmode(), 0);
        EXPECT_FALSE(r.playing());
    }
    ui::screen_shot("recording again: the record screen");
    EXPECT_EQ(r.files().size(), 4u);
    EXPECT_EQ(r.photos(), 4);
    EXPECT_EQ(dev.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Recorders, PlayerLeft, ::testing::Values(19, 33),
                         [](const ::testing::TestParamInfo<int> &i) { return "Product" + std::to_string(i.param); });

// The program ends during a playback (a crash, a kill) and vidcore starts
// it again: the new one comes up on the play screen of the device still in
// its play work mode, and back leaves the player as it does for the first
// one. Then vidcore itself ends without ending its program and starts
// again: the program of the earlier run is ended by its pid, and the one
// started now is the one that takes the keys.
TEST(TouchdeckShellE2E, StartedAgainItLeavesThePlayerAndTakesTheKeys) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    e2e::Device dev(recorder_on(19));
    ASSERT_TRUE(card_in(dev));
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    Recorder r(dev);
    ASSERT_TRUE(r.up()) << dev.log_tail(4000);
    const char *started = "ui program /mnt/apps/touchdeck started (pid ";
    const int first = e2e::pid_logged(dev, started);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(r.record("the recording to play"));
    ASSERT_TRUE(r.play("the recording"));
    ASSERT_TRUE(poll_until([&] { return r.player().value("status", -1) == 7; }, 60000, 100)) << r.player().dump();

    ASSERT_EQ(kill(first, SIGKILL), 0);
    int again = 0;
    ASSERT_TRUE(poll_until(
        [&] { return (again = e2e::pid_logged(dev, "ui program /mnt/apps/touchdeck started again (pid ")) > 0; }, 60000,
        100))
        << dev.log_tail(4000);
    EXPECT_EQ(r.workmode(), 1);
    // The play screen: its bar at the foot, the record screen's lines gone.
    const auto play_screen = [&] {
        return r.grab() && !r.painted() && r.shot_lit(QRect(0, 1000, 1920, 80)) > 20;
    };
    ASSERT_TRUE(poll_until(play_screen, 60000, 100)) << dev.log_tail(4000);
    ui::screen_shot("started again during a playback: the play screen");
    ASSERT_TRUE(Recorder::press(158));
    EXPECT_TRUE(poll_until([&] { return r.list_shown() && r.list_names_a_file(); }, 30000, 100));
    ui::screen_shot("started again: back leads to the card's files");
    ASSERT_TRUE(Recorder::press(158));
    EXPECT_TRUE(poll_until([&] { return r.workmode() == 0; }, 90000, 100)) << "work mode " << r.workmode();
    EXPECT_TRUE(r.record("after the program started again"));

    // vidcore killed: its program runs on. Started again, vidcore ends it
    // before it starts its own, and only that one answers the keys.
    dev.kill9();
    EXPECT_FALSE(e2e::process_gone(again)) << "the program ended with vidcore";
    const size_t log_at = dev.log().size();
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    int third = 0;
    ASSERT_TRUE(poll_until([&] { return (third = e2e::pid_logged(dev, started, log_at)) > 0; }, 60000, 100))
        << dev.log_tail(4000);
    EXPECT_NE(third, again);
    EXPECT_TRUE(poll_until([&] { return e2e::process_gone(again); }, 10000, 50))
        << "the program of the killed vidcore still runs";
    ASSERT_TRUE(r.up()) << dev.log_tail(4000);
    // The card as the earlier run left it, once vidcore has read it.
    ASSERT_TRUE(poll_until([&] { return r.files().size() == 2; }, 30000, 100)) << r.files().size();
    EXPECT_TRUE(r.record("after vidcore started again"));
    EXPECT_TRUE(r.photo("after vidcore started again"));
    ui::screen_shot("vidcore started again: the record screen of its own program");
    EXPECT_EQ(r.files().size(), 3u);
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(poll_until([&] { return e2e::process_gone(third); }, 10000, 50)) << "touchdeck outlived vidcore";
}

} // namespace
