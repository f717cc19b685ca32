// The bridge daemons beside vidcore: hdmibridge_b on an HDMI box with the
// two-input repeater, hdmibridge_a on product 10 with the single-input one.
// Each keeps a board of its own (its socket, its repeater), brings the
// scripted source up, its reports reach vidcore's "get_input_info", and it
// ends as it should when stopped, without a bus, without its chip and
// without vidcore. The boards run ten times fast, so the 2 s report period
// passes quickly.
#include "child.h"
#include "fixture.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace hdmibridge_e2e_test {

namespace {

using e2e::Json;

Json gsv(const e2e::Device &dev) {
    return dev.api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").json()["data"]["gsv2001"];
}

std::vector<std::string> bridge_argv(const e2e::Device &dev, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {HDMIBRIDGE_B_BIN, "-p", std::to_string(dev.api_port()), "-n", "E2E-Box", "-d", "1"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

e2e::ChildOptions bridge_env(const e2e::Device &dev) {
    e2e::ChildOptions o;
    o.merge_stderr = true;
    o.env = {"VIDCORE_FS_ROOT=" + dev.root()};
    return o;
}

// A whole run of a daemon that ends by itself: its output and status.
int run_to_end(const e2e::Device &dev, const std::vector<std::string> &more, std::string *out) {
    e2e::Child c;
    if (!c.start(bridge_argv(dev, more), bridge_env(dev)))
        return -3;
    c.read_all(e2e::scaled_ms(10000));
    *out = c.text();
    return c.wait(e2e::scaled_ms(5000));
}

TEST(HdmiBridgeE2E, ReportsBesideVidcoreAndEndsCleanly) {
    e2e::Options opt;
    opt.product_id = 36;
    opt.small_picture = true;
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 10}}}};
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());

    // A format vidcore holds until the daemon's first report replaces it.
    dev.setinfo("/video", {{"group", "hdmi"},
                           {"opt", "set_source_videoinfo"},
                           {"skip_check_mpp", 1},
                           {"data", {{"vic", 4}, {"width", 1280}, {"height", 720}, {"fps", 60}}}});
    Json g = gsv(dev);
    EXPECT_EQ(g.value("vic", -1), 4);
    EXPECT_EQ(g.value("width", -1), 1280);

    e2e::Child bridge;
    ASSERT_TRUE(bridge.start(bridge_argv(dev), bridge_env(dev)));
    std::smatch m;
    ASSERT_TRUE(bridge.read_until(std::regex("gsv2002 ready!!!\n"), &m, e2e::scaled_ms(10000))) << bridge.text();

    // Its board is its own: the repeater with the default source there,
    // none on vidcore's.
    int status = -1;
    const Json rep = dev.boardctl({"--board", "hdmibridge_b", "get", "repeater"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rep["rx0"]["vic"], 16);
    EXPECT_EQ(rep["rx0"]["audio"], "48000/2");
    EXPECT_GT(rep["messages"].get<long long>(), 0);
    dev.boardctl({"get", "repeater"}, &status);
    EXPECT_NE(status, 0);

    // The scripted source (1080p60) is brought up and its format reaches
    // vidcore.
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const Json now = gsv(dev);
            return now.value("vic", -1) == 16 && now.value("width", -1) == 1920 && now.value("height", -1) == 1080 &&
                   now.value("fps", -1) == 60;
        },
        e2e::scaled_ms(20000), 50))
        << gsv(dev).dump() << bridge.text();
    EXPECT_EQ(gsv(dev).value("hdcp_enabled", -1), 0);
    EXPECT_FALSE(access((dev.root() + "/tmp/gsv2002_hdcp_flag").c_str(), F_OK) == 0);
    // The encoder takes settings while the daemon reports a signal.
    const Json venc = {{"group", "venc"}, {"venc", {{{"stream_id", 0}, {"codec", {{"selected_id", 0}}}}}}};
    EXPECT_EQ(dev.setinfo("/video", venc).value("status", ""), "00000");
    EXPECT_EQ(dev.boardctl({"--board", "hdmibridge_b", "get", "repeater"})["rx0"]["hot_plug"], 1);
    // HDCP 2.2 on the input: the flag and "hdcp_enabled" at the next report,
    // both gone again with the encryption.
    const std::string flag = dev.root() + "/tmp/gsv2002_hdcp_flag";
    for (const char *hdcp : {"2.2", "none"}) {
        SCOPED_TRACE(hdcp);
        const bool on = std::string(hdcp) == "2.2";
        dev.boardctl({"--board", "hdmibridge_b", "set", "repeater", std::string("rx0.hdcp=") + hdcp}, &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(e2e::poll_until(
            [&] { return (access(flag.c_str(), F_OK) == 0) == on && gsv(dev).value("hdcp_enabled", -1) == (on ? 1 : 0); },
            e2e::scaled_ms(10000), 50));
    }

    // Unplugged: the input's hot-plug falls.
    dev.boardctl({"--board", "hdmibridge_b", "set", "repeater", "rx0=none"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(e2e::poll_until(
        [&] { return dev.boardctl({"--board", "hdmibridge_b", "get", "repeater"})["rx0"]["hot_plug"] == 0; },
        e2e::scaled_ms(10000), 50));
    // ...and refuses them once the report says the signal is gone.
    EXPECT_TRUE(e2e::poll_until([&] { return dev.setinfo("/video", venc).value("status", "") == "10001"; },
                                e2e::scaled_ms(10000), 50));
    // The input's format went with its cable: no VIC, no picture.
    auto no_input = [&] {
        const Json now = gsv(dev);
        return now.value("vic", -1) == 0 && now.value("width", -1) == 0 && now.value("height", -1) == 0 &&
               now.value("fps", -1) == 0 && now.value("hdcp_enabled", -1) == 0;
    };
    EXPECT_TRUE(e2e::poll_until(no_input, e2e::scaled_ms(10000), 50)) << gsv(dev).dump() << bridge.text();
    EXPECT_EQ(dev.boardctl({"--board", "hdmibridge_b", "get", "repeater"})["rx0"]["five_volt"], 0);
    // The empty input is still reported: a format planted in vidcore after
    // that can read as no input again only through a later report.
    dev.setinfo("/video", {{"group", "hdmi"},
                           {"opt", "set_source_videoinfo"},
                           {"skip_check_mpp", 1},
                           {"data", {{"vic", 4}, {"width", 1280}, {"height", 720}, {"fps", 60}}}});
    EXPECT_TRUE(e2e::poll_until(no_input, e2e::scaled_ms(10000), 50)) << gsv(dev).dump() << bridge.text();

    ASSERT_EQ(kill(bridge.pid(), SIGTERM), 0);
    EXPECT_TRUE(bridge.read_until(std::regex("SIGTERM received, gsv2002 exit!!!\nBspExit\n"), &m, e2e::scaled_ms(5000)))
        << bridge.text();
    EXPECT_EQ(bridge.wait(e2e::scaled_ms(5000)), 0);
    EXPECT_NE(bridge.text().find("    |> Audio/Video Software 20220623\r\n"), std::string::npos);
    EXPECT_NE(access((dev.root() + "/sim/hdmibridge_b.sock").c_str(), F_OK), 0);
    EXPECT_EQ(access((dev.root() + "/sim/board.sock").c_str(), F_OK), 0);

    // No bus, no chip: the line that says so, status 0.
    std::string out;
    EXPECT_EQ(run_to_end(dev, {"-i", "9"}, &out), 0);
    EXPECT_NE(out.find("[BspInit] open " + dev.root() + "/dev/i2c-9 failed !!!\n"), std::string::npos) << out;
    {
        Json board = Json::parse(std::ifstream(dev.root() + "/sim/board.json"), nullptr, false);
        ASSERT_TRUE(board.is_object());
        board["repeater"] = {{"present", 0}};
        std::ofstream(dev.root() + "/sim/board.json") << board.dump();
    }
    EXPECT_EQ(run_to_end(dev, {}, &out), 0);
    EXPECT_NE(out.find("can't find gsv2002 [" + dev.root() + "/dev/i2c-3,0x58]"), std::string::npos) << out;
    {
        Json board = Json::parse(std::ifstream(dev.root() + "/sim/board.json"), nullptr, false);
        board.erase("repeater");
        std::ofstream(dev.root() + "/sim/board.json") << board.dump();
    }

    // vidcore gone: each report is an error line and the loop goes on.
    const int api = dev.api_port();
    EXPECT_EQ(dev.stop(), 0);
    e2e::Child orphan;
    ASSERT_TRUE(orphan.start({HDMIBRIDGE_B_BIN, "-p", std::to_string(api), "-n", "E2E-Box"}, bridge_env(dev)));
    EXPECT_TRUE(orphan.read_until(std::regex(R"(error code: [^\n]*\n[\s\S]*error code: )"), &m, e2e::scaled_ms(20000)))
        << orphan.text();
    ASSERT_EQ(kill(orphan.pid(), SIGTERM), 0);
    EXPECT_EQ(orphan.wait(e2e::scaled_ms(5000)), 0);
}

// hdmibridge_a on product 10: its report (no "hdmi_signal") counts as a
// signal, the flag follows the input's HDCP 2.2, its console fills the log
// file; SIGTERM changes nothing, SIGKILL ends it; without its chip it says
// so, closes the log and ends with status 0.
TEST(HdmiBridgeE2E, SingleInputDaemonOnProductTen) {
    e2e::Options opt;
    opt.product_id = 10;
    opt.small_picture = true;
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 10}}}};
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());

    auto argv = [&](std::vector<std::string> more) {
        std::vector<std::string> a = {HDMIBRIDGE_A_BIN, "-p", std::to_string(dev.api_port()), "-n", "E2E-Box", "-d",
                                      "1"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    e2e::Child bridge;
    ASSERT_TRUE(bridge.start(argv({}), bridge_env(dev)));
    std::smatch m;
    ASSERT_TRUE(bridge.read_until(std::regex("gsv2001 ready!!!\n"), &m, e2e::scaled_ms(10000))) << bridge.text();
    int status = -1;
    const Json rep = dev.boardctl({"--board", "hdmibridge_a", "get", "repeater"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rep["chip"], "gsv2001");
    EXPECT_EQ(rep["rx0"]["vic"], 16);

    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const Json now = gsv(dev);
            return now.value("vic", -1) == 16 && now.value("width", -1) == 1920 && now.value("fps", -1) == 60;
        },
        e2e::scaled_ms(20000), 50))
        << gsv(dev).dump() << bridge.text();
    // A report without "hdmi_signal" that names a locked input: a signal.
    const Json venc = {{"group", "venc"}, {"venc", {{{"stream_id", 0}, {"codec", {{"selected_id", 0}}}}}}};
    EXPECT_EQ(dev.setinfo("/video", venc).value("status", ""), "00000");

    const std::string flag = dev.root() + "/tmp/gsv2001_hdcp_flag";
    dev.boardctl({"--board", "hdmibridge_a", "set", "repeater", "rx0.hdcp=2.2"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(e2e::poll_until([&] { return access(flag.c_str(), F_OK) == 0 && gsv(dev).value("hdcp_enabled", -1) == 1; },
                                e2e::scaled_ms(10000), 50));
    const std::string log = dev.root() + "/mnt/appslog/hdmiinput.log";
    auto log_text = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_NE(log_text().find("    |> Audio/Video Software 20240130\r\n"), std::string::npos);
    EXPECT_NE(log_text().find("Port Rx 0: Rx is Running HDCP 2.2\r\n"), std::string::npos);

    // SIGTERM is ignored: the daemon goes on following its source.
    ASSERT_EQ(kill(bridge.pid(), SIGTERM), 0);
    dev.boardctl({"--board", "hdmibridge_a", "set", "repeater", "rx0.hdcp=none"}, &status);
    EXPECT_TRUE(e2e::poll_until([&] { return access(flag.c_str(), F_OK) != 0; }, e2e::scaled_ms(10000), 50));
    ASSERT_EQ(kill(bridge.pid(), SIGKILL), 0);
    EXPECT_EQ(bridge.wait(e2e::scaled_ms(5000)), 128 + SIGKILL);

    // Without its chip: the line that says so, the log closed, status 0.
    {
        Json board = Json::parse(std::ifstream(dev.root() + "/sim/board.json"), nullptr, false);
        ASSERT_TRUE(board.is_object());
        board["repeater"] = {{"present", 0}};
        std::ofstream(dev.root() + "/sim/board.json") << board.dump();
    }
    e2e::Child absent;
    ASSERT_TRUE(absent.start(argv({}), bridge_env(dev)));
    absent.read_all(e2e::scaled_ms(10000));
    EXPECT_EQ(absent.wait(e2e::scaled_ms(5000)), 0);
    EXPECT_NE(absent.text().find("can't find gsv2001 [" + dev.root() + "/dev/i2c-3,0x58]"), std::string::npos)
        << absent.text();
    EXPECT_NE(absent.text().find("Success: Log file closed\n"), std::string::npos) << absent.text();

    // Started as the output restarter's program it keeps no log file.
    ASSERT_EQ(unlink(log.c_str()), 0);
    const std::string restarter = dev.root() + "/gsv2001_output";
    ASSERT_EQ(symlink(HDMIBRIDGE_A_BIN, restarter.c_str()), 0);
    std::vector<std::string> as_restarter = argv({});
    as_restarter[0] = restarter;
    e2e::Child output;
    ASSERT_TRUE(output.start(as_restarter, bridge_env(dev)));
    output.read_all(e2e::scaled_ms(10000));
    EXPECT_EQ(output.wait(e2e::scaled_ms(5000)), 0);
    EXPECT_NE(output.text().find("Warning: Log file is already closed, skip\n"), std::string::npos) << output.text();
    EXPECT_NE(access(log.c_str(), F_OK), 0);
}

} // namespace

} // namespace hdmibridge_e2e_test
