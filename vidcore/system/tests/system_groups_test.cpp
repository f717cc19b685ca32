// The /system groups in process: the dashboard's rounding, the log tail
// against tail(1) itself, the accounts as a client elsewhere and the device
// see them, the default account's recovery, and a fan the start-up left off staying off.
#include "api_entry.h"
#include "board_sim.h"
#include "framework_root.h"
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

    // Every other request is left to the entry.
    for (const char *other : {"{}", "not json", "[]", R"({"group":"sys_attr"})", R"({"group":1})"})
        EXPECT_FALSE(system_getinfo_text(f, other, text)) << other;
    f.ready = 0;
    EXPECT_FALSE(system_getinfo_text(f, body, text));
}

} // namespace
