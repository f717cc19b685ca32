// The IR remote reader's rules on timed frames: taps, holds and releases by
// group, the address, refused codes, and the other products' direct moves,
// stops and repeat window; then the key translator's combinations.
#include "remote.h"
#include "key_recorder.h"

#include "panel.h"

#include <gtest/gtest.h>

#include <linux/input.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string ev(int key, int mode) {
    return "{\"key\":" + std::to_string(key) + ",\"key_mode\":" + std::to_string(mode) + "}";
}
std::string ptz(int opid, bool execute) {
    return std::string("{") + (execute ? "\"execute\":1," : "") +
           R"("target":{"path":"ptz","group":"control"},"group":"ptz","opt":"control","opid":)" + std::to_string(opid) +
           "}";
}

// One step of a reader: a frame (scan code at an event time, ms) or a wait
// that saw none.
struct RuleStep {
    int scan; // -1: a silent wait; -2: a record of another type
    int64_t t_ms;
};

struct Reader {
    RemoteGroup group;
    int addr = 1;
    int menu = 0;
    int run = 1;
    int player = 0;
    Lines out;
    std::vector<std::pair<int, uint64_t>> translated;
    RemoteRules rules;
    explicit Reader(RemoteGroup g) : group(g), rules(g, calls()) {}
    RemoteCalls calls() {
        RemoteCalls c;
        c.address = [this] { return addr; };
        c.osd_state = [this] { return menu; };
        c.run_status = [this] { return run; };
        c.player_status = [this] { return player; };
        c.camera_led = [](int) {};
        c.led = [](int, int) {};
        c.translate = [this](Json &m, int code, uint64_t d) {
            translated.emplace_back(code, d);
            if (code == 0x4408 || code == 0x440A)
                RemoteCtrl_Cmd_PtzOp(m, code == 0x4408 ? 2 : 4);
            else if (code == 0x4405)
                RemoteCtrl_Cmd_PtzOp(m, 8);
            return code == 0x4460 ? -1 : 0;
        };
        c.queue = [this](const std::string &t) { out.push_back(t); };
        return c;
    }
    // The steps, each after a turn; the turn clock is the frames' time.
    bool feed(const std::vector<RuleStep> &steps) {
        int64_t now = 0;
        for (const RuleStep &s : steps) {
            now = s.t_ms * 1000;
            rules.turn(now);
            if (s.scan == -1) {
                rules.silence();
                continue;
            }
            const KeyRecord r = s.scan == -2 ? KeyRecord{now, EV_KEY, 47, 1} : KeyRecord{now, EV_MSC, MSC_SCAN, s.scan};
            if (!rules.frame(r, now))
                return false;
        }
        rules.turn(now + 115000);
        rules.silence();
        rules.turn(now + 230000);
        return true;
    }
};

// A key held `ms` with frames `spacing` apart, from `t0`.
std::vector<RuleStep> held_steps(int scan, int64_t ms, int64_t spacing = 108, int64_t t0 = 1000) {
    std::vector<RuleStep> s;
    for (int64_t t = 0; t == 0 || t < ms; t += spacing)
        s.push_back({scan, t0 + t});
    return s;
}

// Key a held, then key b at once: no silent wait between them.
std::vector<RuleStep> changed(std::vector<RuleStep> a, const std::vector<RuleStep> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<RuleStep> then(std::vector<RuleStep> a, const std::vector<RuleStep> &b) {
    a.push_back({-1, a.empty() ? 0 : a.back().t_ms + 115});
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RemoteRules, KeyEventsByGroupAndTiming) {
    struct Case {
        const char *name;
        RemoteGroup group;
        int addr;
        std::vector<RuleStep> steps;
        Lines want;
    } cases[] = {
        {"tap", RemoteGroup::Camera, 1, {{0x4405, 1000}}, {ev(103, 3)}},
        {"the same key tapped twice", RemoteGroup::Box, 1, then({{0x4405, 1000}}, {{0x4405, 2000}}),
         {ev(103, 3), ev(103, 3)}},
        {"held 1 s", RemoteGroup::Camera, 1, held_steps(0x4405, 1000), {ev(303, 1), ev(103, 3)}},
        {"held 2 s", RemoteGroup::Box, 1, held_steps(0x4405, 2000), {ev(303, 1), ev(303, 2), ev(303, 4)}},
        {"held 2 s, frames 100 ms apart", RemoteGroup::Camera, 1, held_steps(0x4405, 2000, 100),
         {ev(303, 1), ev(303, 2), ev(303, 4)}},
        {"held 2 s, 115 ms apart", RemoteGroup::Camera, 1, held_steps(0x4405, 2000, 115), {ev(303, 1), ev(303, 2), ev(303, 4)}},
        {"held 2 s, 125 ms apart", RemoteGroup::Camera, 1, held_steps(0x4405, 2000, 125), {ev(303, 1), ev(303, 2), ev(303, 4)}},
        {"camera power held 5 s", RemoteGroup::Camera, 1, held_steps(0x441B, 5000),
         {ev(316, 1), ev(316, 2), ev(316, 5), ev(316, 4)}},
        {"address 2: its remote's OK key", RemoteGroup::Camera, 2, {{0x4509, 1000}}, {ev(353, 3)}},
        {"address 2: address 1's key is refused", RemoteGroup::Camera, 2, {{0x4409, 1000}}, {}},
        {"address 7 counts as 1", RemoteGroup::Camera, 7, {{0x4409, 1000}}, {ev(353, 3)}},
        {"the box obeys address 1 only", RemoteGroup::Box, 2, {{0x4509, 1000}}, {}},
        {"a refused frame keeps the press going", RemoteGroup::Box, 1,
         {{0x4405, 1000}, {0x4407, 1050}, {0x4405, 1100}}, {ev(303, 1), ev(103, 3)}},
        {"other records are skipped", RemoteGroup::Camera, 1, {{-2, 1000}}, {}},
        {"an event time going back is no hold", RemoteGroup::Camera, 1, {{0x4405, 5000}, {0x4405, 4000}}, {ev(103, 3)}},
        {"box left held", RemoteGroup::Box, 1, held_steps(0x4408, 300),
         {ev(305, 1), ev(305, 2), ev(305, 2), ev(305, 4)}},
        // Another key within one press: it becomes the key of the press,
        // whose hold runs on; only a camera starts the long report afresh.
        {"box: up held past 1.5 s, then down", RemoteGroup::Box, 1,
         changed(held_steps(0x4405, 1600), held_steps(0x440D, 500, 108, 2620)), {ev(303, 1), ev(303, 2), ev(308, 4)}},
        {"camera: up held past 1.5 s, then down", RemoteGroup::Camera, 1,
         changed(held_steps(0x4405, 1600), held_steps(0x440D, 500, 108, 2620)), {ev(303, 1), ev(303, 2), ev(108, 3)}},
        {"box: up held 1 s, then down 1 s", RemoteGroup::Box, 1,
         changed(held_steps(0x4405, 1000), held_steps(0x440D, 1000, 108, 2080)), {ev(303, 1), ev(308, 2), ev(308, 4)}},
        {"camera: up held 1 s, then down 1 s", RemoteGroup::Camera, 1,
         changed(held_steps(0x4405, 1000), held_steps(0x440D, 1000, 108, 2080)),
         {ev(303, 1), ev(308, 1), ev(308, 2), ev(308, 4)}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.group);
        r.addr = c.addr;
        ASSERT_TRUE(r.feed(c.steps));
        EXPECT_EQ(r.out, c.want);
    }
}

TEST(RemoteRules, TheBoxMenuKeyHeldReportsNoKeyWhilePlaying) {
    for (int player : {0, 1}) {
        Reader r(RemoteGroup::Box);
        r.player = player;
        ASSERT_TRUE(r.feed(held_steps(0x4443, 6000)));
        EXPECT_EQ(r.out, (Lines{ev(780, 1), ev(player == 0 ? 780 : 0, 2), ev(780, 4)})) << player;
    }
}

TEST(RemoteRules, OtherProductsMoveWhileHeldAndStopAtTheRelease) {
    Reader r(RemoteGroup::Other);
    ASSERT_TRUE(r.feed(held_steps(0x440A, 500)));
    // Every repeat frame of a move key moves; one stop at the release.
    EXPECT_EQ(r.translated.size(), 5u);
    Lines want(5, ptz(4, true));
    want.push_back(ptz(6, false));
    EXPECT_EQ(r.out, want);

    // Up right after left: the pan stops before the tilt moves.
    Reader r2(RemoteGroup::Other);
    ASSERT_TRUE(r2.feed({{0x4408, 1000}, {0x4405, 1050}}));
    EXPECT_EQ(r2.out, (Lines{ptz(2, true), ptz(6, false), ptz(8, true), ptz(12, false)}));
}

TEST(RemoteRules, OtherProductsTranslateARepeatOnlyOutsideTheWindow) {
    Reader r(RemoteGroup::Other);
    r.menu = 1;
    // 100 ms and 219 ms (each repeat moves the reference), then 200 ms
    // after the last frame, then another key at once.
    ASSERT_TRUE(r.feed({{0x4409, 1000}, {0x4409, 1100}, {0x4409, 1219}, {0x4409, 1419}, {0x4400, 1420}}));
    ASSERT_EQ(r.translated.size(), 3u);
    EXPECT_EQ(r.translated[1], std::make_pair(0x4409, uint64_t(200000)));
    EXPECT_EQ(r.translated[2], std::make_pair(0x4400, uint64_t(1000)));
    // Not in direct mode a move key queues no stop.
    EXPECT_TRUE(r.out.empty());

    Reader failed(RemoteGroup::Other);
    EXPECT_FALSE(failed.feed({{0x4460, 1000}}));
}

// ---- the key translator ----------------------------------------------------

std::string cmd(const char *path, const char *tgroup, const char *group, const char *opt, const std::string &data) {
    return std::string(R"({"execute":1,"target":{"path":")") + path + R"(","group":")" + tgroup + R"("},"group":")" +
           group + R"(","opt":")" + opt + "\"" + (data.empty() ? "" : ",\"data\":" + data) + "}";
}
std::string preset(int opid, int id) { return ptz(opid, true).substr(0, ptz(opid, true).size() - 1) + ",\"data\":{\"id\":" + std::to_string(id) + "}}"; }

struct Press {
    int key;
    uint64_t elapsed_ms;
    std::string want; // the message ("" none)
};

class RemoteCtrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        remote_comb_reset();
        ui_set_osd_state(0);
        RemoteCtrlSeams &p = remote_ctrl_peer_table().live();
        p.http_websvr_comm = [](int, const char *route, const Json &req, Json &) {
            calls().push_back(std::string(route) + " " + req.dump());
        };
        p.remote_ctrl_reset_post = [] { calls().push_back("reset"); };
        calls().clear();
    }
    void TearDown() override {
        remote_ctrl_peer_table().reset();
        ui_set_osd_state(0);
    }
    static Lines &calls() {
        static Lines l;
        return l;
    }
    void run(const std::vector<Press> &keys, int run_status = 1) {
        for (size_t i = 0; i < keys.size(); ++i) {
            SCOPED_TRACE("key " + std::to_string(i));
            Json m = Json::object();
            m["execute"] = 0;
            EXPECT_EQ(RemoteCtrl_Handle_Key(m, keys[i].key, keys[i].elapsed_ms * 1000, run_status, ptz_setup, camera), 0);
            EXPECT_EQ(m.value("execute", 0) ? m.dump() : "", keys[i].want);
        }
    }
    Json ptz_setup = {{"speed", {{"pan", 10}, {"tilt", 9}, {"zoom", 1}, {"focus", 3}}}};
    Json camera = {{"exposure", {{"backlight_enable", 1}}}, {"image", {{"flip", {{"selected_id", 4}}}}}};
    KeyRecorder rec;
};

TEST_F(RemoteCtrlTest, CombinationsAndSingleKeys) {
    const std::string vo2160 = cmd("video", "setinfo", "vo", "set_output_info", R"({"format":"2160p30"})");
    struct Case {
        const char *name;
        std::vector<Press> keys;
    } cases[] = {
        {"preset save, digit 5", {{0x440F, 9000, ""}, {0x4415, 2500, preset(26, 5)}}},
        {"preset save, digit 5 3 s later", {{0x440F, 9000, ""}, {0x4415, 3000, preset(29, 5)}}},
        {"preset save, up", {{0x440F, 9000, ""}, {0x4405, 100, ""}, {0x4415, 100, preset(29, 5)}}},
        {"preset delete, digit 0", {{0x4402, 9000, ""}, {0x441D, 100, preset(27, 0)}}},
        {"format, format, 2", {{0x441A, 9000, ""}, {0x441A, 100, ""}, {0x4411, 100, vo2160}}},
        {"format thrice", {{0x441A, 9000, ""}, {0x441A, 100, ""}, {0x441A, 100, preset(41, 0)}}},
        {"format, format, 1", {{0x441A, 9000, ""}, {0x441A, 100, ""}, {0x440C, 100, ""}, {0x440C, 100, preset(29, 1)}}},
        {"star, format, 9: flip 4 steps to 0",
         {{0x4418, 9000, ""}, {0x441A, 100, ""}, {0x4416, 100, cmd("camera", "setinfo", "camera", "set_image_info", R"({"flip":{"selected_id":0}})")}}},
        {"star, format, 5 recalls", {{0x4418, 9000, ""}, {0x441A, 100, ""}, {0x4415, 100, preset(29, 5)}}},
        {"star, star, format, address 3",
         {{0x4418, 9000, ""}, {0x4418, 100, ""}, {0x441A, 100, ""},
          {0x4403, 100, cmd("system", "setinfo", "remote_ctrl", "set_remote_crtl_addr", R"({"remote_ctrl_addr":3})")}}},
        {"star, format, auto focus", {{0x4418, 9000, ""}, {0x441A, 100, ""}, {0x4441, 100, cmd("ptz", "setinfo", "ptz", "set_burnin", "")}}},
        {"pan-tilt speed up at 10 and 9",
         {{0x4444, 9000, cmd("ptz", "control", "ptz", "set_ptz_speed", R"({"pan":10,"focus":3,"zoom":1,"tilt":10,"save_flag":1})")}}},
        {"zoom speed down at 1",
         {{0x4446, 9000, cmd("ptz", "control", "ptz", "set_ptz_speed", R"({"pan":10,"focus":3,"zoom":1,"tilt":9,"save_flag":1})")}}},
        {"backlight on turns off", {{0x4417, 9000, cmd("camera", "setinfo", "camera", "set_exposure_info", R"({"backlight_enable":0})")}}},
        {"manual focus", {{0x441E, 9000, cmd("ptz", "setinfo", "ptz", "set_focus_mode", R"({"focusmode":1})")}}},
        {"OK goes home", {{0x4409, 9000, ptz(38, true)}}},
        {"a code without a command", {{0x4450, 9000, ""}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        remote_comb_reset();
        run(c.keys);
    }
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(RemoteCtrlTest, SettingsMissingOrMistypedBuildNothing) {
    ptz_setup = {{"speed", {{"pan", 10}, {"tilt", "9"}, {"zoom", 1}, {"focus", 3}}}};
    camera = {{"image", {{"flip", {{"selected_id", 4.5}}}}}};
    run({{0x4444, 9000, ""}, {0x4446, 100, ""}, {0x4417, 100, ""},
         {0x4418, 100, ""}, {0x441A, 100, ""}, {0x4416, 100, ""}});
    ptz_setup = Json::object();
    run({{0x4447, 9000, ""}, {0x440A, 100, ptz(4, true)}});
}

TEST_F(RemoteCtrlTest, MenuStandbyAndServiceFunctions) {
    // The menu open: every key goes to the GUI as type 1, no command.
    ui_set_osd_state(1);
    run({{0x441B, 9000, ""}, {0x4443, 100, ""}});
    EXPECT_EQ(rec.take(), (Lines{R"(gui {"group":"osd","opt":"set_cur_key","data":{"cur_key":17435,"Remote_control_type":1}})",
                                 R"(gui {"group":"osd","opt":"set_cur_key","data":{"cur_key":17475,"Remote_control_type":1}})"}));
    ui_set_osd_state(0);
    // Standby obeys the power key only.
    run({{0x440A, 9000, ""}, {0x441B, 100, cmd("system", "setinfo", "syscontrol", "power_on", "")}}, 0);
    EXPECT_TRUE(rec.take().empty());
    // Recovery, then reset: their own-API requests in order.
    run({{0x4418, 9000, ""}, {0x441A, 100, ""}, {0x441E, 100, ""}, {0x4418, 100, ""}, {0x441A, 100, ""}, {0x4412, 100, ""}});
    EXPECT_EQ(calls(), (Lines{R"(system {"group":"account","opt":"recover_default_account"})",
                              R"(network {"group":"lan","opt":"set_lan_info","data":{"ip_dhcp_switch":1}})",
                              R"(system {"group":"syscontrol","opt":"set_reboot_info","data":{"command":"reboot"}})",
                              "reset"}));
}

} // namespace
