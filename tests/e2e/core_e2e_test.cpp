// vidcore's core from the outside: start-up and shutdown, the common replies
// of the API, settings that survive restarts and power cuts, the local
// socket and the web service in front of the API.
#include "fixture.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using e2e::Device;
using e2e::Json;

namespace {

std::string strip_colours(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\33') {
            while (i < s.size() && s[i] != 'm')
                ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

} // namespace

TEST(CoreE2E, UsageAndBrokenSettings) {
    std::string out;
    EXPECT_EQ(e2e::run_program({VIDCORE_BIN}, &out), 0);
    EXPECT_NE(out.find("usage:./vidcore ./config"), std::string::npos);

    Device dev;
    std::ofstream(dev.config_dir() + "/video_setup.json") << "{ \"venc\": [ broken";
    EXPECT_FALSE(dev.start(5000));
    EXPECT_EQ(dev.wait_exit(5000), 255); // exit(-1)
    EXPECT_NE(dev.log().find("Framework instance create failed, please check config file"), std::string::npos);
}

TEST(CoreE2E, StartUpAndShutdownStepsInOrder) {
    Device dev;
    ASSERT_TRUE(dev.start());
    EXPECT_EQ(dev.stop(), 0);
    std::string log = strip_colours(dev.log());
    const char *steps[] = {"system_init", "disk_moniter_init", "remote_server_init", "input_init", "lcd_init",
                           "local_stream_server_init", "mpp_init", "mppcore_start", "ptz_module_init",
                           "orvikcam_init", "ptz_control_init", "ptzkeyboard_module_init",
                           "runtime_monitor_start", "http_server_init", "local_stream_server_exit",
                           "runtime_monitor_exit", "mppcore_release", "mpp_exit", "lcd_exit",
                           "input_server_exit", "remote_server_exit", "disk_monitor_exit",
                           "ptzkeyboard_module_release", "ptz_control_exit", "ptz_module_release",
                           "orvikcam_exit", "system_release"};
    size_t pos = 0;
    for (const char *s : steps) {
        size_t begin = log.find(std::string("] ") + s + "...\n", pos);
        ASSERT_NE(begin, std::string::npos) << s;
        size_t done = log.find(std::string("] ") + s + " SUCCESS\n", begin);
        ASSERT_NE(done, std::string::npos) << s;
        pos = done;
    }
    EXPECT_NE(log.find("========MAIN EXIT========\n", pos), std::string::npos);
}

TEST(CoreE2E, CommonRepliesAndStatusCodes) {
    Device dev;
    ASSERT_TRUE(dev.start());
    struct Case {
        const char *path;
        const char *body;
        const char *rsp;
        const char *status;
    } cases[] = {
        {"/system?option=getinfo", "{}", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/system?option=getinfo", "not json at all", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/system?option=getinfo", "{\"group\":\"no_such\"}", "param group not support !!!", "00003"},
        {"/system?option=getinfo", "{\"group\":17}", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/system?option=setinfo", "[]", "need params !!! example: {\"group\":\"system\"}", "00003"},
        {"/stream?option=setinfo", "{}", "need params !!! example: {\"group\":\"publish\"}", "00003"},
        {"/stream?option=setinfo", "{\"group\":\"zzz\"}", "param group not support !!!", "00003"},
        {"/stream?option=setinfo", "{\"group\":\"rtsp\",\"operation\":1}", "operation not support !!!", "00003"},
        {"/stream?option=setinfo", "{\"group\":\"rtsp_auth\",\"data\":{\"switch\":\"on\"}}",
         "need params !!! example: {\"group\":\"publish\"}", "00003"},
        {"/ptz?option=setinfo", "{\"group\":\"\"}", "need params !!! example: {\"group\":\"exposure\"}", "00003"},
        {"/ptz?option=control", "{\"group\":\"zoom\"}", "param group not support !!!", "00003"},
        {"/osd?option=setinfo", "{}", "need params !!! example: {\"group\":\"osd_layout\"}", "00003"},
        {"/osd?option=getinfo", "{\"group\":\"resource\"}", "param group not support !!!", "00003"},
        {"/record?option=getinfo", "{}", "need params !!! example: {\"group\":\"all\"}", "00003"},
        {"/record?option=setinfo", "{}", "need params !!! example: {\"group\":\"record\"}", "00003"},
        {"/snapshot?option=setinfo", "{}", "need params !!! example: {\"group\":\"takephoto\"}", "00003"},
        {"/patient?option=setinfo", "{}", "need params !!! example: {\"group\":\"patient\"}", "00003"},
        {"/snapshot?option=takephoto", "{\"data\":{\"num\":5}}", "error", "00003"},
        {"/streamplay?option=getinfo", "{\"group\":\"streamplay\"}", "product is not support!", "00004"},
        {"/mediaplayer?option=getinfo", "{}", "need params !!! example: {\"group\":\"mediaplayer\"}", "00003"},
        {"/mediaplayer?option=getinfo", "{\"group\":\"x\"}", "param group not support !!!", "00003"},
        {"/audio?option=setinfo", "{\"group\":\"audio_switch\",\"switch\":2}",
         "invalid audio switch, must be 0 or 1 .\n", "00003"},
    };
    for (const Case &c : cases) {
        e2e::HttpResult r = dev.api(c.path, c.body);
        ASSERT_EQ(r.status, 200) << c.path << " " << c.body;
        Json j = r.json();
        EXPECT_EQ(j.value("rsp", ""), c.rsp) << c.path << " " << c.body;
        EXPECT_EQ(j.value("status", ""), c.status) << c.path << " " << c.body;
    }

    e2e::HttpResult bad = dev.api("/video?option=bogus", "{}");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "request not supported!");
    e2e::HttpResult none = dev.api("/network?option=getinfo", "{}");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body, "");
    // A body far over anything a module takes is still answered, and the
    // daemon keeps serving.
    e2e::HttpResult big = dev.api("/system?option=setinfo", std::string(2 << 20, '{'));
    EXPECT_EQ(big.json().value("status", ""), "00003");
    EXPECT_EQ(dev.api("/test?option=getinfo", "{}").status, 200);
}

TEST(CoreE2E, SettingSurvivesRestart) {
    Device dev;
    ASSERT_TRUE(dev.start());
    Json set = {{"group", "rtsp_auth"}, {"data", {{"switch", 1}, {"username", "op"}, {"password", "pw1234"}}}};
    Json r = dev.api("/stream?option=setinfo", set.dump()).json();
    EXPECT_EQ(r.value("rsp", ""), "succeed");
    EXPECT_EQ(r.value("status", ""), "000000");
    ASSERT_EQ(dev.stop(), 0);

    ASSERT_TRUE(dev.start());
    Json urls = dev.api("/stream?option=getinfo", R"({"group":"rtsp"})").json();
    ASSERT_TRUE(urls["rtsp"].is_array());
    ASSERT_FALSE(urls["rtsp"].empty());
    std::string url = urls["rtsp"][0].value("url", "");
    EXPECT_EQ(url.rfind("rtsp://op:pw1234@", 0), 0u) << url;
    EXPECT_EQ(dev.read_doc("stream_setup")["rtsp_auth"].value("username", ""), "op");
    // The stored password is for the owner's eyes only.
    struct stat st;
    ASSERT_EQ(stat((dev.config_dir() + "/stream_setup.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A power cut in the middle of a burst of changes leaves every settings
// file whole: the old one or the new one, never a mix.
TEST(CoreE2E, KillDuringBurstLeavesReadableSettings) {
    Device dev;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(dev.start());
        std::atomic<bool> go{true};
        std::thread writer([&] {
            for (int i = 0; go.load(); ++i) {
                Json set = {{"group", "rtsp_auth"},
                            {"data", {{"switch", i % 2}, {"username", "u" + std::to_string(i)}, {"password", "p"}}}};
                dev.api("/stream?option=setinfo", set.dump());
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 100 * round));
        dev.kill9();
        go = false;
        writer.join();
        for (const char *doc : {"stream_setup", "network_setup", "video_setup", "system_setup"})
            ASSERT_TRUE(dev.read_doc(doc).is_object()) << doc << " after round " << round;
    }
}

TEST(CoreE2E, LocalSocketReachesTheModules) {
    Device dev;
    ASSERT_TRUE(dev.start());
    Json msg = {{"target", {{"path", "system"}, {"group", "getinfo"}}}, {"group", "no_such"}};
    Json reply = Json::parse(dev.local_socket("/local\n" + msg.dump()), nullptr, false);
    EXPECT_EQ(reply.value("rsp", ""), "param group not support !!!");
    EXPECT_EQ(reply.value("status", ""), "00003");

    Json stream = {{"target", {{"path", "stream"}, {"group", "getinfo"}}}, {"group", "rtsp"}};
    reply = Json::parse(dev.local_socket("/local?x=1\n" + stream.dump()), nullptr, false);
    EXPECT_TRUE(reply["rtsp"].is_array());

    Json unknown = {{"target", {{"path", "nowhere"}, {"group", "getinfo"}}}};
    EXPECT_EQ(dev.local_socket("/local\n" + unknown.dump()), R"({"rsp":"failed"})");
    EXPECT_EQ(dev.local_socket("/remote\n{}"), "Handler not found");
}

TEST(CoreE2E, WebServiceAnswersNetworkAndForwardsTheRest) {
    Device dev;
    ASSERT_TRUE(dev.start());
    e2e::HttpResult net = dev.web("/network?option=getinfo&login_check_flag=1", R"({"group":"get_net_brief_info"})");
    EXPECT_EQ(net.status, 200);
    EXPECT_TRUE(net.json().is_object()) << net.body;

    e2e::HttpResult direct = dev.api("/system?option=getinfo", "{}");
    e2e::HttpResult via = dev.web("/system?option=getinfo", "{}");
    EXPECT_EQ(via.status, 200);
    EXPECT_EQ(via.body, direct.body);
    EXPECT_EQ(via.json().value("rsp", ""), "need params !!! example: {\"group\":\"all\"}");
}

// Devices of tests running side by side never share a port: every port
// setting gets a free one of its own, a port that a later version adds to
// "ports" included.
TEST(CoreE2E, EveryPortSettingGetsAFreePortOfItsOwn) {
    Device a;
    Json net = a.read_doc("network_setup");
    net["ports"]["future"] = 7000;
    a.write_doc("network_setup", net);
    std::map<std::string, int> ports = e2e::assign_free_ports(a.config_dir());
    Device b;
    for (const char *name : {"http", "rtsp", "rtp", "hls", "websocket", "websockets", "future",
                             "stream_setup/srt_servers/0/port", "external_setup/visca/tcp_port"})
        EXPECT_TRUE(ports.count(name)) << name;
    std::set<int> seen = {ports["http"] + 8888}; // vidcore's API
    for (const auto &p : ports)
        EXPECT_TRUE(seen.insert(p.second).second) << p.first << " " << p.second;
    for (const auto &p : b.ports())
        EXPECT_TRUE(seen.insert(p.second).second) << p.first << " " << p.second;
    EXPECT_EQ(e2e::port_settings(a.config_dir()), ports);
}
