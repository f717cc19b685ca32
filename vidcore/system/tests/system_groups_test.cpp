// The /system groups in process: the dashboard's rounding, the log tail
// against tail(1) itself, the accounts as a client elsewhere and the device
// see them, the default account's recovery, a fan the start-up left off staying off,
// the LCD program's records (theme, gesture guide, automatic standby, the
// LCD page's brightness, flip and sleep), and what the hardware description
// and the attributes tell the programs of the model.
#include "api_entry.h"
#include "board_sim.h"
#include "framework_root.h"
#include "global_params.h"
#include "kit.h"
#include "system_groups.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(SystemGroups, DashboardRatesKeepTwoDecimalsRoundedHalfUp) {
    const struct {
        double in, out;
    } cases[] = {{12.345, 12.35}, {0.004, 0}, {0.005, 0.01}, {0, 0}, {99.999, 100}, {3.1, 3.1}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(dashboard_rate(c.in), c.out) << c.in;
}

// What `tail -n N file` prints, cut at max bytes.
std::string real_tail(const std::string &file, int lines, size_t max) {
    std::string out;
    e2e::run_program({"tail", "-n", std::to_string(lines), file}, &out);
    return out.substr(0, std::min(max, out.size()));
}

TEST(SystemGroups, LogTailIsWhatTailPrints) {
    TestRoot root;
    const std::string file = root.path() + "/some.log";
    std::string long_lines;
    for (int i = 0; i < 150; ++i)
        long_lines += std::string(900 + i, 'a' + i % 26) + "\n"; // the tail spans two read blocks
    const struct {
        const char *what;
        std::string text;
        size_t max;
    } cases[] = {
        {"empty", "", kLogTailMax},
        {"one line without its newline", "only", kLogTailMax},
        {"fewer lines than asked", "a\nb\nc\n", kLogTailMax},
        {"a last line without its newline counts", std::string(120, 'x') + "\nend", kLogTailMax},
        {"blank lines", std::string(130, '\n'), kLogTailMax},
        {"long lines across blocks", long_lines, kLogTailMax},
        {"cut at the limit", long_lines, 1000},
    };
    for (const auto &c : cases) {
        std::ofstream(file, std::ios::trunc) << c.text;
        EXPECT_EQ(log_tail_text(file, 100, c.max), real_tail(file, 100, c.max)) << c.what;
    }
    EXPECT_EQ(log_tail_text(root.path() + "/none.log", 100, kLogTailMax), "");
}

class SystemGroupsFw : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(board_sim_start(root_.path(), false), 0); }
    void TearDown() override {
        root_.drop_framework();
        board_sim_stop();
    }
    Json call(Framework &f, bool setinfo, const Json &req_in) {
        Json req = req_in;
        Json reply = Json::object();
        std::lock_guard<std::recursive_mutex> lk(f.system_lock());
        reply_set(reply, RSP_OK, ST_OK);
        system_run_group(req, reply, setinfo, [&] { return system_api_dispatch(f, req, reply, setinfo); });
        return reply;
    }
    FrameworkRoot root_;
};

TEST_F(SystemGroupsFw, AccountPasswordsReachOnlyTheDevicesOwnClients) {
    root_.edit("system_setup", [](Json &d) {
        d["accounts"] = {{{"index", 0}, {"username", "admin"}, {"password", "s3cret"}},
                         {{"index", 1}, {"username", "guest"}, {"password", ""}}};
    });
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    const Json req = {{"group", "sys_attr"}, {"opt", "get_sys_all_info"}};
    const struct {
        bool local;
        const char *first, *second;
    } cases[] = {{false, "********", ""}, {true, "s3cret", ""}};
    for (const auto &c : cases) {
        ApiCallerScope scope(c.local);
        Json reply = call(f, false, req);
        EXPECT_EQ(reply["data"]["accounts"][0]["password"], c.first) << c.local;
        EXPECT_EQ(reply["data"]["accounts"][1]["password"], c.second) << c.local;
        EXPECT_EQ(reply["data"]["accounts"][0]["username"], "admin");
    }
    // The stored document keeps its password.
    EXPECT_EQ(f.copy_of(DOC_SYSTEM)["accounts"][0]["password"], "s3cret");
}

// The default account's recovery: only the device's own callers, the
// product's default password for index 0, the other accounts kept, saved;
// without a default password nothing changes.
TEST_F(SystemGroupsFw, DefaultAccountRecoveryIsLocalAndUsesTheProductsPassword) {
    const Json others = {{"index", 1}, {"username", "guest"}, {"password", "g"}};
    root_.edit("system_setup", [&](Json &d) {
        d["accounts"] = {others, {{"index", 0}, {"username", "boss"}, {"password", "forgotten"}}};
    });
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    const std::string body = R"({"group":"account","opt":"recover_default_account"})";
    auto stored = [&] {
        Json doc;
        EXPECT_EQ(load_json_file(root_.document_file("system_setup"), doc), 0);
        return doc["accounts"];
    };
    const Json before = stored();
    {
        ApiCallerScope lan(false);
        Json reply;
        system_setup(f, body, reply);
        EXPECT_EQ(reply["status"], ST_NOT_SUPPORTED);
        EXPECT_EQ(stored(), before);
    }
    ApiCallerScope local(true);
    Json reply;
    system_setup(f, body, reply);
    EXPECT_EQ(reply["status"], ST_OK) << reply.dump();
    const Json recovered = {{"index", 0}, {"username", "admin"}, {"password", "qelto"}};
    EXPECT_EQ(stored(), Json::array({others, recovered}));
    // No account of index 0 (or no list): the default one comes first. (The
    // group alone from here: the entry's save is covered above.)
    const Json req = Json::parse(body);
    f.doc(DOC_SYSTEM)["accounts"] = Json::array({others});
    call(f, true, req);
    EXPECT_EQ(f.copy_of(DOC_SYSTEM)["accounts"], Json::array({recovered, others}));
    f.doc(DOC_SYSTEM).erase("accounts");
    call(f, true, req);
    EXPECT_EQ(f.copy_of(DOC_SYSTEM)["accounts"], Json::array({recovered}));
    // A product without a default password: refused, the accounts kept.
    f.doc(DOC_PRODUCT).erase("camera_default_password");
    f.doc(DOC_SYSTEM)["accounts"] = Json::array({others});
    EXPECT_EQ(call(f, true, req)["status"], ST_PARAM);
    EXPECT_EQ(f.copy_of(DOC_SYSTEM)["accounts"], Json::array({others}));
}

// Without the start-up's fan set-up the channel is not the fan's: new
// thresholds are kept and the channel is left alone.
TEST_F(SystemGroupsFw, FanParametersLeaveAFanTheStartUpLeftOff) {
    root_.edit("hardware_setup", [](Json &d) { d["fan_enable"] = 0; });
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    board_sim_trace_clear();
    Json reply = call(f, true,
                      {{"group", "fan"},
                       {"opt", "set_fan_param"},
                       {"data", {{"stop_c_flag", 0}, {"cputemp_max", 75.0}, {"cputemp_min", 70.0}}}});
    EXPECT_EQ(reply["status"], ST_OK) << reply.dump();
    EXPECT_TRUE(board_sim_trace("pwm").empty());
    reply = call(f, false, {{"group", "fan"}, {"opt", "get_fan_param"}});
    EXPECT_EQ(reply["data"], Json({{"stop_c_flag", 0}, {"cputemp_max", 75.0}, {"cputemp_min", 70.0}}));
}

// Each leaf replaced by its type: the reply's members without the values
// that change between two reports.
Json shape_of(const Json &j) {
    if (!j.is_object())
        return j.type_name();
    Json out = Json::object();
    for (auto it = j.begin(); it != j.end(); ++it)
        out[it.key()] = shape_of(it.value());
    return out;
}

// The dashboard's text answer is what the entry answers, in the bytes the
// JSON library writes for it (rates with fractions from planted counters).
TEST_F(SystemGroupsFw, DashboardTextIsTheEntrysReply) {
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    f.ready = 1;
    const std::string body = R"({"group":"get_dashboard_info"})";
    const std::string stats = root_.path() + "/sys/class/net/eth0/statistics/";
    std::filesystem::create_directories(stats);
    auto counters = [&](const char *rx, const char *tx) {
        std::ofstream(stats + "rx_bytes") << rx;
        std::ofstream(stats + "tx_bytes") << tx;
    };
    counters("1000\n", "500\n");
    std::string text;
    ASSERT_TRUE(system_getinfo_text(f, body, text));
    counters("98765432101\n", "123457\n");
    ASSERT_TRUE(system_getinfo_text(f, body, text));
    const Json parsed = Json::parse(text);
    EXPECT_EQ(api_dump(parsed), text);
    EXPECT_GT(parsed["data"]["network_info"]["eth0"]["rx_mbps"].get<double>(), 0) << text;
    EXPECT_EQ(parsed["data"]["network_info"]["wlan0"]["rx_mbps"], 0.0) << text;
    Json reply = Json::object();
    ASSERT_EQ(system_getinfo(f, body, reply), 0);
    EXPECT_EQ(shape_of(reply).dump(), shape_of(parsed).dump());
    // The name written with an escape is the same name.
    EXPECT_TRUE(system_getinfo_text(f, R"({"group":"get\u005fdashboard_info"})", text));

    // Every other request is left to the entry.
    for (const char *other : {"{}", "not json", "[]", R"({"group":"sys_attr"})", R"({"group":1})",
                              R"({"group":"sys_attr","opt":"get_dashboard_info"})", R"({"group":"sys\u005fattr"})"})
        EXPECT_FALSE(system_getinfo_text(f, other, text)) << other;
    f.ready = 0;
    EXPECT_FALSE(system_getinfo_text(f, body, text));
}

// The LCD program's records through both entries: each set is saved in
// system_setup and its value answered back in the bytes it was sent; a
// value of the wrong type or range is refused with "00003" and changes
// nothing.
TEST_F(SystemGroupsFw, LcdProgramRecordsAreKeptAsSentAndBadOnesRefused) {
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    f.ready = 1;
    auto ask = [&](bool set, const std::string &body) {
        Json reply = Json::object();
        if (set)
            system_setup(f, body, reply);
        else
            system_getinfo(f, body, reply);
        return reply;
    };
    auto stored = [&] {
        Json doc;
        EXPECT_EQ(load_json_file(root_.document_file("system_setup"), doc), 0);
        return doc;
    };
    std::string too_many = "0"; // 65 counts
    for (int i = 0; i < 64; ++i)
        too_many += ",0";
    const struct {
        const char *group, *get, *set;
        const char *factory;   // the answer on the factory settings
        const char *value;     // a "data" that is kept
        const char *where;     // its place in system_setup (JSON pointer)
        const char *member;    // "data"'s member of a single value, or "" for the whole record
        std::vector<std::string> bad;
    } cases[] = {
        {"lcd", "get_lcd_theme", "set_lcd_theme", R"({"lcd_theme_id":0})", R"({"lcd_theme_id":1})",
         "/lcd/lcd_theme_id", "lcd_theme_id", {"2", "-1", R"("1")", "1.0", "null", "true", "[1]", "{}"}},
        {"lowpower_sleep_mode", "get_lowpower_sleep_mode", "set_lowpower_sleep_mode",
         R"({"lowpower_sleep_mode":0})", R"({"lowpower_sleep_mode":1})", "/lowpower_sleep_mode",
         "lowpower_sleep_mode", {"2", "-1", R"("0")", "0.5", "null", "18446744073709551615"}},
        {"lcd", "get_gesture_guide", "set_gesture_guide",
         R"({"force_show":0,"shown_counts":[0,0,0,0,0,0,0],"max_count":1})",
         R"({"max_count":3,"force_show":1,"shown_counts":[3,1,0,2147483647]})", "/gesture_guide", "",
         {
             R"({"force_show":0,"shown_counts":[0],"max_count":1,"extra":1})",
             R"({"force_show":0,"shown_counts":[0]})",
             R"({"force_show":2,"shown_counts":[0],"max_count":1})",
             R"({"force_show":"0","shown_counts":[0],"max_count":1})",
             R"({"force_show":0,"shown_counts":[0,-1],"max_count":1})",
             R"({"force_show":0,"shown_counts":[0,2147483648],"max_count":1})",
             R"({"force_show":0,"shown_counts":[0,"1"],"max_count":1})",
             R"({"force_show":0,"shown_counts":[0.5],"max_count":1})",
             R"({"force_show":0,"shown_counts":{"0":1},"max_count":1})",
             R"({"force_show":0,"shown_counts":[0],"max_count":null})",
             R"({"force_show":0,"shown_counts":[0],"max_count":-1})",
             R"({"force_show":0,"shown_counts":[)" + too_many + R"(],"max_count":1})",
             "[]", "null", "7",
         }},
    };
    for (const auto &c : cases) {
        const std::string head = std::string(R"({"group":")") + c.group + R"(","opt":")";
        const std::string get = head + c.get + R"("})";
        const auto set_body = [&](const std::string &data) {
            const std::string d = *c.member ? std::string(R"({")") + c.member + R"(":)" + data + "}" : data;
            return head + c.set + R"(","data":)" + d + "}";
        };
        EXPECT_EQ(api_dump(ask(false, get)["data"]), c.factory) << c.get;
        EXPECT_EQ(api_dump(stored().at(Json::json_pointer(c.where))), *c.member ? "0" : c.factory) << c.where;

        Json reply = ask(true, head + c.set + R"(","data":)" + c.value + "}");
        EXPECT_EQ(reply["status"], ST_OK) << c.set << " " << reply.dump();
        EXPECT_EQ(api_dump(ask(false, get)["data"]), c.value) << c.get;
        // The settings entry answers a read too, as the group's other reads.
        EXPECT_EQ(api_dump(ask(true, get)["data"]), c.value) << c.get;
        const Json kept = stored().at(Json::json_pointer(c.where));
        EXPECT_EQ(api_dump(*c.member ? Json{{c.member, kept}} : kept), c.value) << c.where;

        for (const std::string &bad : c.bad) {
            reply = ask(true, set_body(bad));
            EXPECT_EQ(reply["status"], ST_PARAM) << set_body(bad) << " " << reply.dump();
            EXPECT_EQ(reply["rsp"], "error") << set_body(bad);
            EXPECT_EQ(api_dump(ask(false, get)["data"]), c.value) << set_body(bad);
        }
        for (const char *no_data : {"", R"(,"data":1)", R"(,"data":{})"}) {
            reply = ask(true, head + c.set + "\"" + no_data + "}");
            EXPECT_EQ(reply["status"], ST_PARAM) << c.set << no_data << " " << reply.dump();
        }
        EXPECT_EQ(api_dump(ask(false, get)["data"]), c.value) << c.get;
        EXPECT_EQ(api_dump(stored().at(Json::json_pointer(c.where))), *c.member ? "1" : c.value) << c.where;
    }

    // Settings from before the gesture guide or the standby switch existed:
    // the factory values are answered.
    root_.edit("system_setup", [](Json &d) {
        d.erase("gesture_guide");
        d.erase("lowpower_sleep_mode");
    });
    Framework &g = root_.make_framework();
    ASSERT_TRUE(g.ok());
    g.ready = 1;
    Json reply = Json::object();
    system_getinfo(g, R"({"group":"lcd","opt":"get_gesture_guide"})", reply);
    EXPECT_EQ(api_dump(reply["data"]), cases[2].factory);
    reply = Json::object();
    system_getinfo(g, R"({"group":"lowpower_sleep_mode","opt":"get_lowpower_sleep_mode"})", reply);
    EXPECT_EQ(api_dump(reply["data"]), cases[1].factory);
    // An opt the standby group does not know is refused as the LCD's are.
    reply = Json::object();
    system_getinfo(g, R"({"group":"lowpower_sleep_mode","opt":"get_lcd_info"})", reply);
    EXPECT_EQ(reply["status"], ST_PARAM) << reply.dump();
}

// The setters of an integer setting take what it can hold and nothing
// else: a fraction, a number past an int, a string, a null, a number
// outside the setting's range, and a boolean where the setting's callers
// do not send one, are refused with the group's "00003" and nothing is
// stored (read back from system_setup.json); a value in range is taken.
TEST_F(SystemGroupsFw, IntegerSettersStoreOnlyWhatTheirSettingHolds) {
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    f.ready = 1;
    auto stored = [&](const char *where) {
        Json doc;
        EXPECT_EQ(load_json_file(root_.document_file("system_setup"), doc), 0);
        return doc.value(Json::json_pointer(where), Json());
    };
    const struct {
        const char *group, *opt, *member;
        const char *where; // in system_setup
        Json good;         // in range, other than the factory value
        bool booleans;     // true and false are read as 1 and 0
        Json extra;        // the request's other members
    } setters[] = {
        {"sys_attr", "set_sys_attr_info", "language_id", "/sys_attr/language_id", 0, false, Json::object()},
        {"tally_led", "set_tally_led_switch", "switch", "/tally_led/switch", 1, false, Json::object()},
        {"tally_led", "set_tally_led_info", "mode_id", "/tally_led/mode_id", 2, false, Json::object()},
        {"tally_led", "set_tally_led_info", "color_id", "/tally_led/color_id", 3, false, Json::object()},
        {"remote_ctrl", "set_remote_crtl_switch", "remote_ctrl_switch", "/remote_ctrl/switch", 0, false,
         Json::object()},
        {"syscontrol", "set_beep_status", "beep_switch", "/beep_switch", 1, false, Json::object()},
        {"syscontrol", "set_lowpower_info", "lowpower_mode", "/lowpower_mode/mode_id", 2, false, Json::object()},
        {"fan", "set_fan_mode", "mode", "/fan/mode", 1, false, Json::object()},
        {"systime", "set_systime_zone", "enable_dst", "/sys_time/enable_dst", 1, true, {{"time_zone_id", "UTC"}}},
    };
    const Json refused[] = {0.5, 1.9, 4294967297ULL, 4294967296LL, -1, 7, "1", nullptr};
    for (const auto &s : setters) {
        SCOPED_TRACE(std::string(s.opt) + " " + s.member);
        auto ask = [&](const Json &v) {
            Json data = s.extra;
            data[s.member] = v;
            Json reply = Json::object();
            system_setup(f, Json{{"group", s.group}, {"opt", s.opt}, {"data", data}}.dump(), reply);
            return reply;
        };
        for (const Json &v : refused) {
            const Json before = stored(s.where);
            EXPECT_EQ(ask(v), (Json{{"rsp", "error"}, {"status", ST_PARAM}})) << v.dump();
            EXPECT_EQ(stored(s.where), before) << v.dump();
        }
        for (const bool b : {true, false}) {
            const Json before = stored(s.where);
            const Json r = ask(b);
            EXPECT_EQ(r["status"], s.booleans ? ST_OK : ST_PARAM) << b;
            EXPECT_EQ(stored(s.where), s.booleans ? Json(b ? 1 : 0) : before) << b;
        }
        EXPECT_EQ(ask(s.good)["status"], ST_OK);
        EXPECT_EQ(stored(s.where), s.good);
    }
    // An address outside the remote's list changes nothing and is still
    // answered (so is one past an int, not cut to the first address); a
    // value of another type is refused.
    auto addr = [&](const Json &v) {
        const Json req = {
            {"group", "remote_ctrl"}, {"opt", "set_remote_crtl_addr"}, {"data", {{"remote_ctrl_addr", v}}}};
        Json reply = Json::object();
        system_setup(f, req.dump(), reply);
        return reply["status"];
    };
    EXPECT_EQ(addr(3), ST_OK);
    for (const Json &v : {Json(0), Json(5), Json(-1), Json(4294967297ULL)})
        EXPECT_EQ(addr(v), ST_OK) << v.dump();
    for (const Json &v : {Json(1.5), Json(true), Json("2")})
        EXPECT_EQ(addr(v), ST_PARAM) << v.dump();
    EXPECT_EQ(stored("/remote_ctrl/addr"), 3);
}

// A phone app's connection state goes on to the LCD program's route as it
// came, whatever its group, and is answered without touching system_setup;
// another opt of an unknown group is refused and sent nowhere.
TEST_F(SystemGroupsFw, AppConnectionStatusGoesOnToTheLcdProgramUnchanged) {
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    f.ready = 1;
    static std::vector<std::pair<int, std::string>> sent;
    sent.clear();
    const SystemHooks saved = system_hooks();
    system_hooks().http_lcd_comm = [](int type, const Json &request, Json &) { sent.push_back({type, api_dump(request)}); };
    const std::string before = [&] {
        std::string t;
        read_file(root_.document_file("system_setup"), &t);
        return t;
    }();
    const std::string app = R"({"group":"app","opt":"set_app_connection_status","data":{"connect_status":4}})";
    const std::string other = R"({"opt":"set_app_connection_status","group":"ble","data":{"connect_status":1,"x":[1]}})";
    for (const std::string &body : {app, other}) {
        Json reply = Json::object();
        EXPECT_EQ(system_setup(f, body, reply), 0);
        EXPECT_EQ(reply["status"], ST_OK) << reply.dump();
    }
    Json reply = Json::object();
    system_setup(f, R"({"group":"app","opt":"set_app_name","data":{}})", reply);
    EXPECT_EQ(reply["status"], ST_PARAM) << reply.dump();
    system_hooks() = saved;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::make_pair(1, app));
    EXPECT_EQ(sent[1], std::make_pair(1, other));
    std::string after;
    read_file(root_.document_file("system_setup"), &after);
    EXPECT_EQ(after, before);
}

// The LCD pages' settings: each member the pages send is kept, saved and
// answered; the flip reaches the display rotation the status monitor
// follows; the dimming's brightness is not kept; a member the pages do not
// send, or one out of its range, is refused and changes nothing.
TEST_F(SystemGroupsFw, TheLcdPagesSettingsAreKeptAnsweredOrRefused) {
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    f.ready = 1;
    auto lcd = [&] {
        Json reply = Json::object();
        system_getinfo(f, R"({"group":"lcd","opt":"get_lcd_info"})", reply);
        return reply["data"];
    };
    auto set = [&](const std::string &data) {
        Json reply = Json::object();
        system_setup(f, R"({"group":"lcd","opt":"set_lcd_info","data":)" + data + "}", reply);
        return reply["status"];
    };
    auto stored = [&] {
        Json doc;
        EXPECT_EQ(load_json_file(root_.document_file("system_setup"), doc), 0);
        return doc["lcd"];
    };
    EXPECT_EQ(lcd()["LCD_sleep"], 5);
    EXPECT_EQ(lcd()["lcd_revolve_mode"], Json({{"select_id", 0}}));

    EXPECT_EQ(set(R"({"LCD_sleep":1})"), ST_OK);
    EXPECT_EQ(set(R"({"lcd_revolve_mode":{"select_id":2}})"), ST_OK);
    EXPECT_EQ(set(R"({"lock_stat":1,"lcd_bright":60})"), ST_OK);
    EXPECT_EQ(set(R"({"sleep_bright":1,"lcd_bright":25})"), ST_OK);
    for (const Json &got : {lcd(), stored()}) {
        EXPECT_EQ(got["LCD_sleep"], 1);
        EXPECT_EQ(got["lcd_revolve_mode"], Json({{"select_id", 2}}));
        EXPECT_EQ(got["lock_stat"], 1);
        EXPECT_EQ(got["lcd_bright"], 60);
        EXPECT_FALSE(got.contains("sleep_bright"));
    }
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.display_rotation.lcd_revolve_mode, 2);

    const Json before = lcd();
    for (const char *bad : {R"({"LCD_sleep":31})", R"({"LCD_sleep":"5"})", R"({"lcd_revolve_mode":1})",
                            R"({"lcd_revolve_mode":{"select_id":3}})", R"({"lcd_revolve_mode":{"select_id":1,"x":0}})",
                            R"({"sleep_bright":2,"lcd_bright":25})", R"({"lcd_bright":50,"lcd_sleep":3})",
                            R"({"lcd_theme_id":1})", "{}"}) {
        EXPECT_EQ(set(bad), ST_PARAM) << bad;
        EXPECT_EQ(lcd(), before) << bad;
    }
    EXPECT_EQ(stored(), before);
}

// The hardware description names what the model has, and the attributes
// its model where the settings store none.
TEST_F(SystemGroupsFw, TheHardwareDescriptionAndTheModelAreTheProducts) {
    const struct {
        int product;
        Json sources;
        bool remote;
        const char *model;
    } cases[] = {
        {33, {2, 0, 3}, true, "Encoder-decoder 33"},
        {24, {2, 0, 3}, false, "HDMI encoder 24"},
        {16, {0, 1}, false, "PTZ camera 16"},
        {1, {0, 1}, true, "POV camera 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        root_.edit("product_setup", [&](Json &d) { d["product_id"] = c.product; });
        Framework &f = root_.make_framework();
        ASSERT_TRUE(f.ok());
        f.ready = 1;
        Json reply = Json::object();
        system_getinfo(f, R"({"group":"get_hardware_version"})", reply);
        EXPECT_EQ(reply["data"]["hardware_version"], "1.0");
        const Json &fn = reply["data"]["functions"];
        EXPECT_EQ(fn["audio_input_source_list"], c.sources);
        EXPECT_EQ(fn["remote_switch"], c.remote);
        EXPECT_EQ(fn["fan_type_14k_switch"], false);
        reply = Json::object();
        system_getinfo(f, R"({"group":"sys_attr","opt":"get_sys_attr_info"})", reply);
        EXPECT_EQ(reply["data"]["model"], c.model);
        reply = Json::object();
        system_getinfo(f, R"({"group":"sys_attr","opt":"get_sys_all_info"})", reply);
        EXPECT_EQ(reply["data"]["sys_attr"]["model"], c.model);
        root_.drop_framework();
    }
    root_.edit("system_setup", [](Json &d) { d["sys_attr"]["model"] = "Studio 1"; });
    Framework &f = root_.make_framework();
    ASSERT_TRUE(f.ok());
    f.ready = 1;
    Json reply = Json::object();
    system_getinfo(f, R"({"group":"sys_attr","opt":"get_sys_attr_info"})", reply);
    EXPECT_EQ(reply["data"]["model"], "Studio 1");
}

} // namespace
