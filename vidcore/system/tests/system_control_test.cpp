// Standby, the power chip's status and the work-mode change of the /system
// groups "syscontrol" and "workmode", on a Framework of a test root with
// the simulated board. A thread stands in for the runtime monitor: it
// answers the request word by setting the running flag.
#include "board.h"
#include "board_sim.h"
#include "board_test.h"
#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "product_config.h"
#include "system.h"
#include "utils.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// What the scripted peers saw and answer.
struct Script {
    std::mutex mu;
    std::vector<int> preset_calls;
    int record_stops = 0;
    bool record_stop_on_caller_thread = false;
    std::thread::id caller;
    Axp233Status status{};
} g_script;

class SystemControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(board_sim_start(root.path(), false), 0);
        g_script.preset_calls.clear();
        g_script.record_stops = 0;
        g_script.record_stop_on_caller_thread = false;
        g_script.status = Axp233Status{};
        SystemControlHooks &h = system_control_hooks().live();
        h.ptz_call_preset = [](Framework &, const Json &, int type) {
            std::lock_guard<std::mutex> lk(g_script.mu);
            g_script.preset_calls.push_back(type);
            return 0;
        };
        h.Record_exit_task_ChangeWorkmode = [] {
            std::lock_guard<std::mutex> lk(g_script.mu);
            ++g_script.record_stops;
            g_script.record_stop_on_caller_thread = std::this_thread::get_id() == g_script.caller;
            return 0;
        };
        SystemControlSeams &p = system_control_seams().live();
        p.axp233_get_status = [](Axp233Status *out) { *out = g_script.status; };
        p.sync = [] {};
        // The handler's one-second waits shrink; the monitor thread still
        // answers in its own time.
        p.sleep_ms = [](int) { sleep_ms(1); };
        all_activity_words_one();
    }
    void TearDown() override {
        stop_monitor();
        root.drop_framework();
        system_control_seams().reset();
        system_control_hooks().reset();
        pwm_registry_reset_for_test();
        product_config_init(0);
        board_sim_stop();
    }

    void start(int product_id) {
        ASSERT_TRUE(root.set_product(product_id));
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        fw->ready = 1;
        cfg = &product_config_init(product_id);
        g_script.caller = std::this_thread::get_id();
    }
    // The runtime monitor's share: the request word released or started.
    void start_monitor() {
        run = true;
        monitor = std::thread([this] {
            while (run.load()) {
                int req = fw->mpp_request.exchange(0);
                if (req == 2)
                    fw->run_status = 0;
                else if (req == 1)
                    fw->run_status = 1;
                sleep_ms(1);
            }
        });
    }
    void stop_monitor() {
        run = false;
        if (monitor.joinable())
            monitor.join();
    }

    Json api(bool setinfo, const Json &body) {
        Json reply = Json::object();
        if (setinfo)
            system_setup(*fw, body.dump(), reply);
        else
            system_getinfo(*fw, body.dump(), reply);
        return reply;
    }
    Json control(const char *opt, Json extra = Json::object()) {
        Json body = {{"group", "syscontrol"}, {"opt", opt}};
        body.update(extra);
        return api(true, body);
    }
    Json change_workmode(const Json &mode) {
        return api(true, {{"group", "workmode"}, {"opt", "change_workmode"}, {"data", {{"workmode_id", mode}}}});
    }
    std::string file(const std::string &device_path) {
        std::string s;
        return read_file(root.path() + device_path, &s) ? s : std::string("<none>");
    }
    bool exists(const std::string &device_path) { return std::filesystem::exists(root.path() + device_path); }
    static void all_activity_words_one() {
        GlobalParams img;
        global_params_image_init(&img);
        int32_t ones[ACT_WORD_COUNT];
        for (int32_t &w : ones)
            w = 1;
        std::memcpy(&img.activity, ones, sizeof ones);
        global_params_set(&img, GP_ACTIVITY);
    }
    static int lcd_sleep_word() {
        GlobalParams gp;
        global_params_get(&gp);
        int32_t words[ACT_WORD_COUNT];
        std::memcpy(words, &gp.activity, sizeof words);
        int others = 0;
        for (int i = 0; i < ACT_WORD_COUNT; ++i)
            if (i != ACT_LCD_SLEEP)
                others += words[i];
        EXPECT_EQ(others, ACT_WORD_COUNT - 1) << "only the LCD's sleep word changes";
        return words[ACT_LCD_SLEEP];
    }

    FrameworkRoot root;
    Framework *fw = nullptr;
    ProductConfig *cfg = nullptr;
    std::atomic<bool> run{false};
    std::thread monitor;
};

// A pan-tilt camera into standby and back: the monitor asked both ways,
// the head parked and brought home, the supervisor told, the API's flags.
TEST_F(SystemControlTest, StandbyAndBackOnAPanTiltCamera) {
    start(0);
    start_monitor();
    EXPECT_EQ(control("power_off")["status"], "00000");
    EXPECT_EQ(fw->run_status.load(), 0);
    EXPECT_EQ(api(false, {{"group", "syscontrol"}, {"opt", "get_run_status"}})["data"]["run_status"], 0);
    EXPECT_EQ(file("/mnt/appsconfig/config/supervisor_camera_signal.conf"), "0\n");
    EXPECT_TRUE(exists("/tmp/web_enter_standby_flag"));
    EXPECT_EQ(std::filesystem::status(root.path() + "/tmp/http_api_use_flag").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms(0666));
    // In standby a second request changes nothing.
    EXPECT_EQ(control("power_off")["status"], "00000");
    EXPECT_EQ(g_script.preset_calls, (std::vector<int>{5}));

    std::filesystem::create_directories(root.path() + "/tmp");
    { std::ofstream(root.path() + "/tmp/business_idle_flag") << "1"; }
    EXPECT_EQ(control("power_on")["status"], "00000");
    EXPECT_EQ(fw->run_status.load(), 1);
    EXPECT_EQ(file("/mnt/appsconfig/config/supervisor_camera_signal.conf"), "1\n");
    EXPECT_FALSE(exists("/tmp/web_enter_standby_flag"));
    EXPECT_FALSE(exists("/tmp/business_idle_flag"));
    EXPECT_TRUE(exists("/tmp/http_api_use_flag"));
    // The wake-up recalls preset 0 where the model does so, else home.
    EXPECT_EQ(g_script.preset_calls, (std::vector<int>{5, cfg->home_preset0 ? 3 : 1}));
    EXPECT_EQ(control("power_on")["status"], "00000");
    EXPECT_EQ(g_script.preset_calls.size(), 2u);
}

// The API's standby clears the LCD's sleep word of member 48 and leaves its
// flag; another source does neither.
TEST_F(SystemControlTest, OnlyTheApiStandbyMarksItself) {
    struct Case {
        Json extra;
        int word;
        bool flag;
    } cases[] = {
        {Json::object(), 0, true},
        {{{"source", "api"}}, 0, true},
        {{{"source", "web"}}, 1, false},
    };
    start(2);
    start_monitor();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra.dump());
        std::filesystem::remove(root.path() + "/tmp/web_enter_standby_flag");
        all_activity_words_one();
        EXPECT_EQ(control("power_off", c.extra)["status"], "00000");
        EXPECT_EQ(fw->run_status.load(), 0);
        EXPECT_EQ(lcd_sleep_word(), c.word);
        EXPECT_EQ(exists("/tmp/web_enter_standby_flag"), c.flag);
        EXPECT_EQ(control("power_on")["status"], "00000");
        EXPECT_EQ(fw->run_status.load(), 1);
    }
    // A box is no camera: its supervisor is not told.
    EXPECT_FALSE(exists("/mnt/appsconfig/config/supervisor_camera_signal.conf"));
    EXPECT_TRUE(g_script.preset_calls.empty());
}

// The backlight at the wake-up: a node is never written below 10, a PWM
// channel takes the stored brightness as its duty; standby dims both.
TEST_F(SystemControlTest, BacklightFollowsStandby) {
    const std::string node = "/sys/class/backlight/lcd_backlight/brightness";
    struct Case {
        bool node;
        Strings standby, awake;
    } cases[] = {
        {true, {"10"}, {"10"}},
        {false, {"pwm2/duty_cycle=10000"}, {"pwm2/duty_cycle=40000"}},
    };
    start(2);
    start_monitor();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node ? "node" : "pwm");
        cfg->lcd_backlight = 1;
        cfg->lcd_brightness_node_used = c.node;
        std::filesystem::create_directories(root.path() + "/sys/class/backlight/lcd_backlight");
        { std::ofstream(root.path() + node) << "100"; }
        if (!c.node) {
            ASSERT_EQ(board_pwm_init(cfg), 0);
        }
        {
            std::lock_guard<std::recursive_mutex> lk(fw->system_lock());
            fw->doc(DOC_SYSTEM)["lcd"] = {{"lcd_bright", 4}};
        }
        auto seen = [&] {
            if (c.node)
                return Strings{file(node)};
            Strings out;
            for (const auto &e : board_sim_trace("pwm"))
                if (e.key == "pwm2/duty_cycle")
                    out.push_back(e.key + "=" + e.value);
            return out;
        };
        board_sim_trace_clear();
        control("power_off");
        EXPECT_EQ(seen(), c.standby);
        board_sim_trace_clear();
        control("power_on");
        EXPECT_EQ(seen(), c.awake);
    }
}

// The power chip's record as the reply shows it: a ratio only when valid,
// mains only when present and available, no charge direction while hot.
TEST_F(SystemControlTest, PowerInfoFromTheChipsRecord) {
    auto status = [](int acin_exist, int acin_avail, int direction, int overtemp, int gauge_valid, int ratio) {
        Axp233Status st{};
        st.acin_exist = acin_exist;
        st.acin_avail = acin_avail;
        st.vbat_direction = direction;
        st.overtemp = overtemp;
        st.gauge_valid = gauge_valid;
        st.battery_ratio = ratio;
        return st;
    };
    struct Case {
        Axp233Status st;
        bool no_charge_flag;
        Json data;
    } cases[] = {
        {status(1, 1, 1, 0, 1, 57), false,
         {{"battery_ratio", 57}, {"axp233_overheate_flag", 0}, {"acin_available", 1}, {"disable_charge_mode", 0},
          {"vbat_direction", 1}}},
        {status(1, 0, 1, 1, 0, 57), true,
         {{"battery_ratio", 0}, {"axp233_overheate_flag", 1}, {"acin_available", 0}, {"disable_charge_mode", 1},
          {"vbat_direction", 0}}},
        {status(0, 1, 2, 0, 1, 100), false,
         {{"battery_ratio", 100}, {"axp233_overheate_flag", 0}, {"acin_available", 0}, {"disable_charge_mode", 0},
          {"vbat_direction", 2}}},
    };
    start(2);
    for (const Case &c : cases) {
        g_script.status = c.st;
        const std::string flag = root.path() + "/tmp/axp233_disable_charge_mode_flag";
        std::filesystem::remove(flag);
        if (c.no_charge_flag)
            std::ofstream(flag) << "";
        Json reply = api(false, {{"group", "syscontrol"}, {"opt", "get_power_info"}});
        EXPECT_EQ(reply["status"], "00000");
        EXPECT_EQ(reply["data"].dump(), c.data.dump());
    }
}

// The beeper and the low-power output: stored where they belong, a value
// out of range refused with nothing stored.
TEST_F(SystemControlTest, BeepAndLowPowerSettings) {
    start(2);
    std::vector<int> modes;
    static std::vector<int> *seen_modes;
    seen_modes = &modes;
    system_control_seams().live().ltchips_set_output_mode = [](int m) {
        seen_modes->push_back(m);
        return 0;
    };
    auto get = [&](const char *opt) { return api(false, {{"group", "syscontrol"}, {"opt", opt}})["data"]; };
    EXPECT_EQ(get("get_beep_status")["beep_switch"], 0);
    EXPECT_EQ(control("set_beep_status", {{"data", {{"beep_switch", 0}}}})["status"], "00000");
    EXPECT_FALSE(cfg->beep_enabled.load());
    for (Json bad : {Json(2), Json("1"), Json(-1)}) {
        Json r = control("set_beep_status", {{"data", {{"beep_switch", bad}}}});
        EXPECT_EQ(r["rsp"], "error");
        EXPECT_EQ(r["status"], "00003");
    }
    EXPECT_EQ(get("get_beep_status")["beep_switch"], 0);
    Json stored;
    ASSERT_EQ(load_json_file(root.document_file("system_setup"), stored), 0);
    EXPECT_EQ(stored["beep_switch"], 0);

    EXPECT_EQ(control("set_lowpower_info", {{"data", {{"lowpower_mode", 2}}}})["status"], "00000");
    EXPECT_FALSE(cfg->lowpower_output.load());
    EXPECT_EQ(control("set_lowpower_info", {{"data", {{"lowpower_mode", "1"}}}})["status"], "00003");
    EXPECT_EQ(get("get_lowpower_info")["lowpower_mode"], 2);
    EXPECT_EQ(modes, (std::vector<int>{2}));
    ASSERT_EQ(load_json_file(root.document_file("system_setup"), stored), 0);
    EXPECT_EQ(stored["lowpower_mode"]["mode_id"], 2);
}

// The change to decoder mode: stored and saved, the tasks stopped on a
// thread of their own before the restart is asked for; the monitor applies
// the pending change.
TEST_F(SystemControlTest, WorkModeChangeAsksForARestart) {
    start(2);
    EXPECT_EQ(api(false, {{"group", "workmode"}, {"opt", "get_workmode_id"}})["workmode_id"], 0);
    Json mpp = api(false, {{"group", "workmode"}, {"opt", "get_mpp_status"}});
    EXPECT_FALSE(mpp.contains("workmode_id"));
    EXPECT_EQ(mpp["data"], (Json{{"workmode_id", 0}, {"mpp_status", 0}}));

    EXPECT_EQ(change_workmode(1)["status"], "00000");
    EXPECT_EQ(fw->pending_workmode_change.load(), 2);
    EXPECT_EQ(fw->restart_request.load(), 1);
    EXPECT_EQ(g_script.record_stops, 1);
    EXPECT_FALSE(g_script.record_stop_on_caller_thread);
    Json product;
    ASSERT_EQ(load_json_file(root.document_file("product_setup"), product), 0);
    EXPECT_EQ(product["workmode_id"], 1);
    // A second change while the restart is pending.
    EXPECT_EQ(change_workmode(0)["status"], "80011");

    // Back to the encoder: no task to stop.
    fw->restart_request = 0;
    fw->pending_workmode_change = 0;
    EXPECT_EQ(change_workmode(0)["status"], "00000");
    EXPECT_EQ(fw->pending_workmode_change.load(), 1);
    EXPECT_EQ(g_script.record_stops, 1);
}

// Refusals change nothing: no restart, nothing stored. A mode is an
// integer, 0 or 1: neither a fraction nor a boolean nor a number past an
// int is read as one (the keyboard, product 13, among them).
TEST_F(SystemControlTest, WorkModeRefusals) {
    struct Case {
        int product;
        bool standby;
        Json mode;
        const char *status;
    } cases[] = {
        {2, false, 0, "80012"},  // the mode already stored
        {2, false, 7, "00003"},  // no such mode
        {2, false, -1, "00003"},
        {2, false, "1", "00003"}, // no integer
        {2, false, 0.5, "00003"},
        {2, false, 1.0, "00003"},
        {2, false, true, "00003"},
        {2, false, false, "00003"},
        {2, false, 4294967297ULL, "00003"},
        {2, false, 4294967296LL, "00003"},
        {2, false, nullptr, "00003"},
        {13, false, 0.5, "00003"},
        {13, false, true, "00003"},
        {13, false, 4294967297ULL, "00003"},
        {2, true, 1, "00003"},   // in standby
        {0, false, 1, "00003"},  // a camera has no decoder mode
        {13, true, 1, "00003"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + c.mode.dump());
        start(c.product);
        fw->run_status = c.standby ? 0 : 1;
        const std::string before = file("/mnt/appsconfig/config/product_setup.json");
        Json r = change_workmode(c.mode);
        EXPECT_EQ(r["status"], c.status);
        EXPECT_EQ(r["rsp"], "error");
        EXPECT_EQ(fw->restart_request.load(), 0);
        EXPECT_EQ(fw->pending_workmode_change.load(), 0);
        EXPECT_EQ(file("/mnt/appsconfig/config/product_setup.json"), before);
        EXPECT_EQ(g_script.record_stops, 0);
    }
}

// Standby requests from several clients while the monitor answers: every
// one is answered, and the device ends in the state last asked for.
TEST_F(SystemControlTest, RequestsRacingTheMonitor) {
    start(2);
    start_monitor();
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([this, t] {
            for (int i = 0; i < 20; ++i) {
                const char *opt = (i + t) % 3 == 0 ? "get_run_status" : (i + t) % 3 == 1 ? "power_off" : "power_on";
                Json r = (i + t) % 3 == 0 ? api(false, {{"group", "syscontrol"}, {"opt", opt}}) : control(opt);
                EXPECT_EQ(r["status"], "00000");
            }
        });
    for (auto &c : clients)
        c.join();
    EXPECT_EQ(control("power_off")["status"], "00000");
    EXPECT_EQ(fw->run_status.load(), 0);
    EXPECT_EQ(control("power_on")["status"], "00000");
    EXPECT_EQ(fw->run_status.load(), 1);
}

} // namespace
