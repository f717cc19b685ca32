// The panel keys on the simulated board: a PTZ camera's key node pans and
// powers the head, the rugged edition's switches, the OLED menu's keys.
#include "fixture.h"
#include "gui_recorder.h"
#include "netns.h"
#include "ptz_pose.h"

#include "../../vidcore/panel/tests/oled_picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

// The names of this file stay its own: the program compiles its sources together.
namespace panel_keys_e2e_test {

namespace {

using e2e::Json;
using e2e::poll_until;

Json board_get(const e2e::Device &dev, const std::string &model) {
    Json r = dev.boardctl({"get", model});
    return r.is_object() && r.contains("result") ? r["result"] : r;
}

// A key nobody reads is lost: waits for the reader with a release of key
// 0, which no map acts on.
bool reader_on(const e2e::Device &dev, const std::string &node = "kdb0") {
    return poll_until(
        [&] {
            dev.boardctl({"set", "input", "node=" + node, "key=0", "value=0"});
            const Json in = board_get(dev, "input");
            return in.is_object() && in["nodes"][node].value("written", 0) > 0;
        },
        30000, 100);
}

bool press(const e2e::Device &dev, int key, int hold_ms = 80, const std::string &node = "kdb0") {
    int status = -1;
    dev.boardctl({"set", "input", "node=" + node, "key=" + std::to_string(key), "hold_ms=" + std::to_string(hold_ms)},
                 &status);
    return status == 0 && poll_until([&] { return board_get(dev, "input").value("pending", 1) == 0; }, 30000, 10);
}

TEST(PanelKeysE2E, AHeldRightKeyPansUntilItsRelease) {
    e2e::Device dev(e2e::ptz_camera(20));
    ASSERT_TRUE(dev.start());
    const e2e::PtzPose start = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(start.ok);
    ASSERT_TRUE(reader_on(dev));
    int status = -1;
    dev.boardctl({"set", "input", "node=kdb0", "key=47", "hold_ms=4000"}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(poll_until(
        [&] {
            const Json pan = board_get(dev, "motor.pan");
            return pan.is_object() && pan.value("moving", false);
        },
        30000, 20));
    const e2e::PtzPose stopped = e2e::ptz_at_rest(dev);
    EXPECT_NE(stopped.pan, start.pan);
    EXPECT_EQ(board_get(dev, "input")["pending"], 0);
    EXPECT_FALSE(board_get(dev, "motor.pan").value("moving", true));
}

// Holds the right key until the head stands away from `from`: presses
// made while the preset save still holds its mode are not passed on.
e2e::PtzPose pan_away(const e2e::Device &dev, const e2e::PtzPose &from) {
    e2e::PtzPose now;
    poll_until(
        [&] {
            press(dev, 47, 3000);
            now = e2e::ptz_at_rest(dev);
            return std::abs(now.pan - from.pan) > 300;
        },
        60000, 10);
    return now;
}

TEST(PanelKeysE2E, PresetKeysStoreAndRecallAPosition) {
    e2e::Device dev(e2e::ptz_camera(20));
    ASSERT_TRUE(dev.start());
    const e2e::PtzPose home = e2e::ptz_at_rest(dev);
    ASSERT_TRUE(reader_on(dev));
    // Away from where the head started, so that the recall cannot land
    // there by chance.
    const e2e::PtzPose saved = pan_away(dev, home);
    ASSERT_GT(std::abs(saved.pan - home.pan), 300);
    // The preset key twice within 1.5 s: the preset save mode; up stores 1.
    // A busy machine may start the second press later than that (each is a
    // program run): the keys then asked for a recall, and are pressed again.
    auto presets = [&] {
        const Json r =
            dev.api("/ptz?option=getinfo", Json{{"group", "ptz"}, {"opt", "get_presets"}}.dump()).json();
        return r.is_object() && r.contains("data") && r["data"].is_array() ? r["data"].size() : size_t(0);
    };
    const size_t stored = presets();
    ASSERT_TRUE(poll_until(
        [&] {
            return press(dev, 35) && press(dev, 35) && press(dev, 17) &&
                   poll_until([&] { return presets() > stored; }, 3000, 50);
        },
        120000, 10));
    const e2e::PtzPose away = pan_away(dev, saved);
    ASSERT_GT(std::abs(away.pan - saved.pan), 300);
    // Once: the preset call mode; up recalls 1.
    ASSERT_TRUE(press(dev, 35));
    ASSERT_TRUE(press(dev, 17));
    ASSERT_TRUE(poll_until([&] { return std::abs(e2e::ptz_pose(dev).pan - saved.pan) < 50; }, 60000, 50));
}

Json syscontrol(const e2e::Device &dev, const char *option, const char *opt) {
    return e2e::curl_post(dev.api_port(), std::string("/system?option=") + option,
                          Json{{"group", "syscontrol"}, {"opt", opt}}.dump())
        .json();
}

int run_status(const e2e::Device &dev) {
    const Json r = syscontrol(dev, "getinfo", "get_run_status");
    return r.contains("data") && r["data"].is_object() ? r["data"].value("run_status", -1) : -1;
}

TEST(PanelKeysE2E, ThePowerKeyHeldInStandbyPowersOn) {
    e2e::Device dev(e2e::ptz_camera(20));
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(reader_on(dev));
    syscontrol(dev, "setinfo", "power_off");
    ASSERT_TRUE(poll_until([&] { return run_status(dev) == 0; }, 60000, 50));
    // Held past the first repeats: the power hold key.
    ASSERT_TRUE(press(dev, 36, 2000));
    EXPECT_TRUE(poll_until([&] { return run_status(dev) == 1; }, 60000, 50));
}

TEST(PanelKeysE2E, TheRuggedMuteSwitchLogsAndBeeps) {
    e2e::Options opt;
    opt.product_id = 5;
    opt.small_picture = true;
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    // From the other position first when the switch already stands at 0.
    if (e2e::Device::gpio_level(board_get(dev, "gpio"), 108) == 0) {
        dev.boardctl({"set", "gpio", "108=1"});
        ASSERT_TRUE(poll_until([&] { return dev.log().find("run KEYCODE_RUGGED_MUTE_OFF") != std::string::npos; },
                               30000, 20));
    }
    dev.boardctl({"set", "gpio", "108=0"});
    ASSERT_TRUE(
        poll_until([&] { return dev.log().find("run KEYCODE_RUGGED_MUTE_ON") != std::string::npos; }, 30000, 20));
    // The buzzer's duty cycle: on, then off 200 ms of board time later.
    auto beeps = [&] {
        const Json t = dev.boardctl({"trace", "pwm"});
        const Json &entries = t.is_object() && t.contains("result") ? t["result"] : t;
        long long on = -1;
        for (const Json &e : entries.is_array() ? entries : Json::array()) {
            if (e.value("key", "") != "pwm5/duty_cycle")
                continue;
            const long long at = e.value("t_ms", 0LL);
            if (e.value("value", "0") != "0")
                on = at;
            else if (on >= 0 && at - on >= 200)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(poll_until(beeps, 30000, 50));
}

oled_test::Picture oled_picture(const e2e::Device &dev) {
    const Json o = board_get(dev, "oled");
    return o.is_object() && o.contains("pixels") ? oled_test::picture_of(o) : oled_test::Picture();
}

// A key of the OLED box's keypad, pressed until the panel changes: a key
// may come while a confirmed request still runs and be dropped.
bool press_until_it_shows(const e2e::Device &dev, int code) {
    return poll_until(
        [&] {
            const oled_test::Picture was = oled_picture(dev);
            return press(dev, code, 80, "event0") && poll_until([&] { return oled_picture(dev) != was; }, 2000, 20);
        },
        30000, 10);
}

// The encoder's main menu as the OLED shows it, its marker on `row`.
oled_test::Picture oled_main_menu(int row) {
    oled_test::Picture menu(64, std::string(128, '.'));
    const char *titles[4] = {"Record", "Stream", "Encode", "Audio"};
    for (int r = 0; r < 4; ++r)
        oled_test::draw(menu, 32, 16 * r, std::u32string(titles[r], titles[r] + std::strlen(titles[r])));
    oled_test::draw(menu, 3, 16 * row, U">");
    return menu;
}

// Starts product 24 with its OLED drawn and its key node read, then taps
// the down key until the main menu opens (the panel drops keys while it
// still starts).
bool open_oled_menu(e2e::Device &dev) {
    if (!dev.start() || !poll_until([&] { return !oled_picture(dev).empty(); }, 60000, 50) ||
        !reader_on(dev, "event0"))
        return false;
    return poll_until(
        [&] {
            press(dev, 108, 100, "event0");
            return poll_until([&] { return oled_picture(dev) == oled_main_menu(0); }, 3000, 50);
        },
        30000, 10);
}

e2e::Options oled_box() {
    e2e::Options opt;
    opt.product_id = 24;
    opt.small_picture = true;
    return opt;
}

TEST(PanelKeysE2E, TheOledMenuFollowsTheFrontKeys) {
    e2e::Device dev(oled_box());
    ASSERT_TRUE(open_oled_menu(dev));
    ASSERT_TRUE(press(dev, 103, 100, "event0"));
    EXPECT_TRUE(poll_until([&] { return oled_picture(dev) == oled_main_menu(1); }, 10000, 50));
}

// The panel's brightness changed with the menu's keys alone: the system
// page, its brightness row, the edit and its confirm reach the settings.
TEST(PanelKeysE2E, TheOledMenuChangesThePanelBrightness) {
    e2e::Device dev(oled_box());
    ASSERT_TRUE(open_oled_menu(dev));
    auto lcd = [&] {
        const Json r = dev.api("/system?option=getinfo", Json{{"group", "lcd"}, {"opt", "get_lcd_info"}}.dump()).json();
        return r.contains("data") && r["data"].is_object() ? r["data"] : Json::object();
    };
    const int before = lcd().value("lcd_bright", -1);
    ASSERT_GE(before, 0);
    // The row shows brightness + 10 in 10..100 and wraps: three steps
    // away from the end it is near (key 105 steps this row up, 103 down).
    const int step_key = before <= 80 ? 105 : 103;
    const int wanted = before <= 80 ? before + 3 : before - 3;
    // Every key redraws something: each waits for the picture to change,
    // so that none comes while the menu still draws the one before.
    auto key = [&](int code) {
        const oled_test::Picture was = oled_picture(dev);
        return press(dev, code, 80, "event0") && poll_until([&] { return oled_picture(dev) != was; }, 10000, 20);
    };
    // Key 105 on the first item wraps to the last, System; its fourth row
    // is the brightness.
    ASSERT_TRUE(key(105));
    ASSERT_TRUE(key(108));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(key(103));
    ASSERT_TRUE(key(108));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(key(step_key));
    ASSERT_TRUE(press(dev, 108, 80, "event0"));
    EXPECT_TRUE(poll_until([&] { return lcd().value("lcd_bright", -1) == wanted; }, 10000, 50)) << lcd().dump();
    EXPECT_TRUE(poll_until(
        [&] {
            const Json doc = dev.read_doc("system_setup");
            return doc.is_object() && doc.contains("lcd") && doc["lcd"].value("lcd_bright", -1) == wanted;
        },
        10000, 50))
        << dev.read_doc("system_setup").dump();
}

// The main stream's bitrate and then its resolution changed with the menu's
// keys: the encode page's rows, an edit step each, the confirm reaching
// /video "venc" while the encoder runs.
TEST(PanelKeysE2E, TheOledMenuChangesTheMainStream) {
    e2e::Device dev(oled_box());
    ASSERT_TRUE(open_oled_menu(dev));
    auto main_stream = [&] {
        const Json r = dev.api("/video?option=getinfo", Json{{"group", "all"}}.dump()).json();
        const Json venc = r.contains("all") && r["all"].is_object() ? r["all"].value("venc", Json()) : Json();
        return venc.is_array() && !venc.empty() ? venc[0] : Json::object();
    };
    const Json before = main_stream();
    ASSERT_TRUE(before.contains("bitrate")) << before.dump();
    auto key = [&](int code) { return press_until_it_shows(dev, code); };
    ASSERT_TRUE(key(103));
    ASSERT_TRUE(key(103));
    ASSERT_TRUE(key(108)); // Encode
    ASSERT_TRUE(key(103)); // its bitrate
    ASSERT_TRUE(key(108));
    ASSERT_TRUE(key(103));
    ASSERT_TRUE(press(dev, 108, 80, "event0"));
    const int bitrate = before.value("bitrate", 0);
    EXPECT_TRUE(poll_until([&] { return main_stream().value("bitrate", 0) != bitrate; }, 15000, 50))
        << main_stream().dump();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(key(103)); // its resolution
    ASSERT_TRUE(key(108));
    ASSERT_TRUE(key(103));
    ASSERT_TRUE(press(dev, 108, 80, "event0"));
    EXPECT_TRUE(poll_until(
        [&] {
            const Json m = main_stream();
            return m.value("width", 0) != before.value("width", 0) || m.value("height", 0) != before.value("height", 0);
        },
        15000, 50))
        << main_stream().dump();
}

// The record task's limit changed with the menu's keys: three choices of
// the record page's limit row, each confirmed and read back from the task
// list.
TEST(PanelKeysE2E, TheOledMenuChangesTheRecordLimit) {
    e2e::Device dev(oled_box());
    ASSERT_TRUE(open_oled_menu(dev));
    auto task = [&] {
        const Json r =
            dev.api("/record?option=getinfo", Json{{"group", "record"}, {"opt", "get_task_list"}}.dump()).json();
        return r.contains("data") && r["data"].is_array() && !r["data"].empty() ? r["data"][0] : Json::object();
    };
    // The SD card goes in (a folder the mount table names): its task.
    std::ofstream(dev.root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
    ASSERT_TRUE(poll_until([&] { return task().contains("limit_type"); }, 15000, 50)) << task().dump();
    auto key = [&](int code) { return press_until_it_shows(dev, code); };
    ASSERT_TRUE(key(103));
    ASSERT_TRUE(key(108)); // Record
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(key(103)); // its limit
    struct Step {
        int key, presses;
        int limit_type;
        const char *limit; // the limit the choice sets, or nullptr
        int value;
    } steps[] = {
        {103, 2, 1, "time_limit", 2},
        {103, 3, 0, "size_limit", 2},
        {105, 6, 2, nullptr, 0},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.limit_type);
        ASSERT_TRUE(key(108));
        for (int i = 0; i < st.presses; ++i)
            ASSERT_TRUE(key(st.key));
        ASSERT_TRUE(press(dev, 108, 80, "event0"));
        EXPECT_TRUE(poll_until(
            [&] {
                const Json t = task();
                return t.value("limit_type", -1) == st.limit_type && (!st.limit || t.value(st.limit, -1) == st.value);
            },
            15000, 50))
            << task().dump();
    }
}

bool in_namespace() {
    std::string why;
    if (!e2e::private_network_once(&why)) {
        std::cerr << "no private network namespace: " << why << "\n";
        return false;
    }
    return true;
}

TEST(PanelKeysE2E, TheZoomCameraZoomsAndHandsKeysToAnOpenMenu) {
    if (!in_namespace())
        GTEST_SKIP();
    e2e::GuiRecorder rec;
    ASSERT_TRUE(rec.start());
    e2e::Options opt = e2e::ptz_camera(1);
    opt.private_network = true;
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(reader_on(dev, "event1"));
    auto zoom = [&] { return board_get(dev, "motor.zoom1"); };
    ASSERT_TRUE(poll_until([&] { return zoom().is_object() && !zoom().value("moving", true); }, 60000, 50));
    const int before = zoom().value("position", 0);
    // The down key with the menu closed: revolve 0 makes it 103, zoom tele
    // from its press until its release.
    int status = -1;
    dev.boardctl({"set", "input", "node=event1", "key=108", "hold_ms=1500"}, &status);
    ASSERT_EQ(status, 0);
    // Waits for the lens to stand away from where it stood once both codes
    // are read: on a busy machine a look for the motion itself can fall
    // before the press and after the release.
    EXPECT_TRUE(poll_until(
        [&] {
            const Json z = zoom();
            return board_get(dev, "input").value("pending", 1) == 0 && !z.value("moving", true) &&
                   z.value("position", before) != before;
        },
        30000, 20))
        << zoom().dump();
    // The second code (the release) was handled: it hid the zoom popup.
    auto popup_hidden = [&] {
        for (const auto &q : rec.requests()) {
            const Json b = Json::parse(q.body, nullptr, false);
            if (b.is_object() && b.value("opt", "") == "show_operate" && b["data"].value("show_flag", -1) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(poll_until(popup_hidden, 30000, 20));
    // With the menu open the key goes to the menu program, turned.
    const Json r = dev.api("/osd?option=setinfo",
                           Json{{"group", "ui"}, {"opt", "set_osd_state"}, {"data", {{"osd_state", 1}}}}.dump())
                       .json();
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    rec.clear();
    ASSERT_TRUE(press(dev, 103, 80, "event1"));
    auto cur_key = [&] {
        for (const auto &q : rec.requests()) {
            const Json b = Json::parse(q.body, nullptr, false);
            if (b.is_object() && b.value("opt", "") == "set_cur_key")
                return b["data"];
        }
        return Json();
    };
    ASSERT_TRUE(poll_until([&] { return !cur_key().is_null(); }, 30000, 20));
    EXPECT_EQ(cur_key(), (Json{{"cur_key", 17421}, {"Remote_control_type", 0}}));
}

TEST(PanelKeysE2E, TheMedicalBoxDecoderHandsItsKeysToTheMenuProgram) {
    if (!in_namespace())
        GTEST_SKIP();
    e2e::GuiRecorder rec;
    ASSERT_TRUE(rec.start());
    e2e::Options opt;
    opt.product_id = 4;
    opt.small_picture = true;
    opt.private_network = true;
    opt.edits.push_back({"product_setup", [](Json &p) { p["workmode_id"] = 1; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(reader_on(dev));
    auto keys = [&] {
        std::vector<int> out;
        for (const auto &q : rec.requests()) {
            const Json b = Json::parse(q.body, nullptr, false);
            if (b.is_object() && b.value("opt", "") == "set_key")
                out.push_back(b["data"].value("key", -1));
        }
        return out;
    };
    // Short presses, then one held past the hold time (its code + 200).
    ASSERT_TRUE(press(dev, 103));
    ASSERT_TRUE(press(dev, 158));
    ASSERT_TRUE(poll_until([&] { return keys().size() >= 2; }, 30000, 20));
    ASSERT_TRUE(press(dev, 108, 2600));
    ASSERT_TRUE(poll_until([&] { return keys().size() >= 4; }, 30000, 20));
    const std::vector<int> got = keys();
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 2), (std::vector<int>{103, 158}));
    EXPECT_EQ(got[2], 308);
}

TEST(PanelKeysE2E, TheBoxButtonsTakeAPhotoAndRecordOnTheChosenStorage) {
    e2e::Options opt;
    opt.product_id = 2;
    opt.small_picture = true; // the photo list and the recording, not the picture
    opt.edits.push_back({"storage_setup", [](Json &d) {
                             d["choose_storage_path"] = 0;
                             d["snap_format"] = 1;
                         }});
    e2e::Device dev(opt);
    std::ofstream(dev.root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
    ASSERT_TRUE(dev.start());
    ASSERT_TRUE(reader_on(dev));
    auto api = [&](const std::string &path, const Json &body) { return dev.api(path, body.dump()).json(); };
    auto photos = [&] {
        return api("/snapshot?option=getinfo",
                   {{"group", "photo"},
                    {"opt", "get_photo_list"},
                    {"data", {{"storage_id", 0}, {"control", {{"currentPage", 1}, {"default_Num", 10}}}}}})
            .value("total", 0);
    };
    auto task = [&] {
        const Json r = api("/record?option=getinfo", {{"group", "record"}, {"opt", "get_task_list"}});
        if (r.contains("data") && r["data"].is_array())
            for (const Json &t : r["data"])
                if (t.value("storage_id", -1) == 0)
                    return t;
        return Json::object();
    };
    // The photo button: pressed again while the media core still starts.
    ASSERT_TRUE(poll_until(
        [&] {
            press(dev, 65);
            return poll_until([&] { return photos() >= 1; }, 2000, 50);
        },
        60000, 10));
    // The record button starts the chosen storage's task and, pressed again,
    // stops it: the task list reports the recording by the input signal the
    // box's HDMI receiver finds.
    ASSERT_TRUE(poll_until(
        [&] {
            press(dev, 87);
            return poll_until([&] { return task().value("duration", 0) >= 2; }, 5000, 50);
        },
        60000, 10))
        << task().dump();
    const std::string index = task().value("index", "");
    const int recording = task().value("status", -1);
    EXPECT_TRUE(recording == 1 || recording == 2) << task().dump();
    press(dev, 87);
    ASSERT_TRUE(poll_until([&] { return task().value("status", -1) == 0; }, 30000, 50)) << task().dump();
    const Json page = api("/record?option=getinfo",
                          {{"group", "record"},
                           {"opt", "get_task_savefiles_page"},
                           {"data", {{"index", index}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}}}});
    ASSERT_GE(page["data"].value("storage_files_size", 0), 1) << page.dump();
    const std::string url = page["data"]["storage_files"][0].value("file_url", "");
    ASSERT_EQ(url.rfind("files/sdcard/", 0), 0u) << url;
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", dev.root() + "/mnt/" + url.substr(6)},
                               &out),
              0)
        << out;
    EXPECT_GT(std::stod(out), 0.0);
}

TEST(PanelKeysE2E, ABluetoothRemoteFoundByItsNameGivesDecoderKeys) {
    if (!in_namespace())
        GTEST_SKIP();
    e2e::GuiRecorder rec;
    ASSERT_TRUE(rec.start());
    e2e::Options opt;
    opt.product_id = 19;
    opt.small_picture = true;
    opt.private_network = true;
    opt.edits.push_back({"product_setup", [](Json &p) { p["workmode_id"] = 1; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    int status = -1;
    dev.boardctl({"set", "input", "node=event2", "present=1", "name=Talvenor"}, &status);
    ASSERT_EQ(status, 0);
    // The bluetooth monitor looks for the remote's devices every few
    // seconds; the reader then opens the node.
    ASSERT_TRUE(reader_on(dev, "event2")) << dev.log_tail(2000);
    ASSERT_TRUE(press(dev, 103, 80, "event2"));
    auto got_key = [&] {
        for (const auto &q : rec.requests()) {
            const Json b = Json::parse(q.body, nullptr, false);
            if (b.is_object() && b.value("opt", "") == "set_key")
                return b["data"].value("key", -1);
        }
        return -1;
    };
    ASSERT_TRUE(poll_until([&] { return got_key() != -1; }, 30000, 20));
    EXPECT_EQ(got_key(), 103);
}

} // namespace

} // namespace panel_keys_e2e_test
