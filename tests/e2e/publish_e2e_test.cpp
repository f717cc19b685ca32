// The publish list end to end: targets of every protocol added and switched
// through the API, pushing to real peers (srt-live-transmit, nginx), their
// status as the status readers see it with no secret in a reply or in the
// log, and the list surviving a restart of the device.
#include "child.h"
#include "fixture.h"
#include "nginx_rtmp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace publish_e2e_test {

using e2e::Json;

namespace {

const std::string kKey = "E2e-Rtmp-Stream-Key", kPassword = "E2e-Rtmp-Password",
                  kCallerPass = "E2e-Caller-Passphrase", kLocalPass = "E2e-Local-Passphrase";

Json publish(const e2e::Device &d, const char *opt, const Json &data) {
    Json body = {{"group", "publish"}, {"opt", opt}, {"data", data}};
    return d.api("/stream?option=setinfo", body.dump()).json();
}

Json getinfo(const e2e::Device &d, const char *path, const char *group) {
    return d.api(std::string(path) + "?option=getinfo", Json{{"group", group}}.dump()).json();
}

// The getStreamStatus element of a target, null when it is not listed.
Json status_of(const e2e::Device &d, int index) {
    const Json r = getinfo(d, "/stream", "getStreamStatus");
    for (const Json &s : r["publish_status"])
        if (s["index"] == index)
            return s;
    return Json();
}

bool wait_for(const std::function<bool()> &pred, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(timeout_ms));
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool srt_listener(e2e::Child &c, int port, const std::string &pass = "") {
    std::string url = "srt://:" + std::to_string(port) + "?mode=listener";
    if (!pass.empty())
        url += "&passphrase=" + pass + "&pbkeylen=32";
    e2e::ChildOptions quiet;
    quiet.pipe_out = false; // what it receives is not read here
    return c.start({"srt-live-transmit", "-q", url, "file://con"}, quiet);
}

// Neither the replies nor the log show a stream key, password or
// passphrase (a client that edits a target sends the shown text back).
void expect_no_secret(const std::string &text, const std::string &where) {
    for (const std::string &s : {kKey, kPassword, kCallerPass, kLocalPass})
        EXPECT_EQ(text.find(s), std::string::npos) << s << " shows in " << where;
}

} // namespace

TEST(PublishE2e, SrtTargetsReportTheirStatusKeepTheirSecretsAndSurviveARestart) {
    const int p_srt = e2e::free_port(), p_caller = e2e::free_port();
    e2e::Child srt_peer, caller_peer;
    ASSERT_TRUE(srt_listener(srt_peer, p_srt));
    ASSERT_TRUE(srt_listener(caller_peer, p_caller, kCallerPass));
    e2e::Options o;
    o.small_picture = true; // statuses and secrets, not the picture
    o.edits.push_back({"stream_setup", [](Json &s) { s["srt_servers"][0]["passphrase"] = kLocalPass; }});
    e2e::Device dev(o);
    ASSERT_TRUE(dev.start()) << dev.log();

    // An RTMP entry (off) with a key and a password, an SRT push, an SRT
    // caller with a passphrase, a rendezvous target that stays off.
    Json rtmp = {{"protocol", "RTMP"},   {"service", "custom"},   {"url", "rtmp://127.0.0.1:1/live"},
                 {"key", kKey},          {"name", "rtmp target"}, {"use_authentication", 1},
                 {"username", "user"},   {"password", kPassword}};
    Json srt = {{"protocol", "SRT"}, {"service", "custom"}, {"url", "srt://127.0.0.1:" + std::to_string(p_srt)}};
    Json caller = {{"protocol", "SRT_Caller"}, {"service", "custom"},   {"hostname", "127.0.0.1"},
                   {"port", p_caller},         {"letency_ms", 200},     {"streamId", "cam"},
                   {"passphrase", kCallerPass}, {"name", "caller"}};
    Json rendezvous = {{"protocol", "SRT_Rendezvous"}, {"service", "custom"}, {"hostname", "127.0.0.1"},
                       {"port", e2e::free_port()},     {"letency_ms", 200},   {"streamId", "cam"}};
    for (const Json &d : {rtmp, srt, caller, rendezvous})
        ASSERT_EQ(publish(dev, "add_publish_info", d)["status"], "00000") << d.dump();
    for (int index : {2, 3})
        ASSERT_EQ(publish(dev, "update_publish_switch", {{"index", index}, {"switch", 1}})["status"], "00000");

    auto both_running = [&] { return status_of(dev, 2)["status"] == 1 && status_of(dev, 3)["status"] == 1; };
    ASSERT_TRUE(wait_for(both_running, 20000)) << getinfo(dev, "/stream", "getStreamStatus").dump();
    Json st = getinfo(dev, "/stream", "getStreamStatus");
    EXPECT_EQ(st["status"], "00000");
    ASSERT_EQ(st["publish_status"].size(), 4u);
    EXPECT_EQ(st["publish_status"][0], (Json{{"index", 1}, {"name", "rtmp target"}, {"switch", 0}, {"status", 2},
                                             {"bandwidth", 0}}));
    EXPECT_EQ(st["publish_status"][3]["status"], 2); // the rendezvous sender has no instance
    // Once data flows, the running pushes report a rate.
    EXPECT_TRUE(wait_for([&] { return status_of(dev, 2)["bandwidth"] > 0 && status_of(dev, 3)["bandwidth"] > 0; },
                         20000))
        << getinfo(dev, "/stream", "getStreamStatus").dump();

    Json local = getinfo(dev, "/stream", "get_local_server");
    EXPECT_EQ(local["data"]["rtsp"][0]["name"], "live/av0");
    EXPECT_EQ(local["data"]["srt"][0]["passphrase"], "********");
    Json dash = getinfo(dev, "/dashboard", "get_dashboard_info");
    EXPECT_EQ(dash["data"]["publish"][0]["password"], "********");
    EXPECT_EQ(dash["data"]["publish"][0]["key"], "********");
    EXPECT_EQ(dash["data"]["publish"][2]["passphrase"], "********");
    EXPECT_EQ(dash["data"]["publish"][3]["passphrase"], "");
    EXPECT_EQ(dash["data"]["srt_servers"][0]["passphrase"], "********");
    ASSERT_EQ(dash["data"]["streamlist"]["publish_status"].size(), 4u);
    EXPECT_EQ(dash["data"]["streamlist"]["publish_status"][1]["status"], 1);
    for (const Json &reply : {st, local, dash})
        expect_no_secret(reply.dump(), "a reply");
    expect_no_secret(dev.log(), "the log");

    // The list and its switches come back after a restart, and the pushes
    // with them.
    const Json list = dev.read_doc("stream_setup")["publish"];
    ASSERT_EQ(dev.stop(), 0);
    ASSERT_TRUE(dev.start()) << dev.log();
    EXPECT_EQ(dev.read_doc("stream_setup")["publish"], list);
    EXPECT_TRUE(wait_for(both_running, 20000)) << getinfo(dev, "/stream", "getStreamStatus").dump();
    EXPECT_EQ(publish(dev, "update_publish_switch", {{"index", 3}, {"switch", 0}})["status"], "00000");
    EXPECT_EQ(status_of(dev, 3)["status"], 2);
    expect_no_secret(dev.log(), "the log after the restart");
    EXPECT_EQ(dev.stop(), 0);
}

// Needs the RTMP pusher: an RTMP target added and switched on through the
// API publishes to nginx, which records what it receives.
TEST(PublishE2e, RtmpTargetReachesNginx) {
    e2e::Options small;
    small.small_picture = true; // the push reaching nginx, not the picture
    e2e::Device dev(small);
    e2e::NginxRtmp nginx;
    ASSERT_TRUE(nginx.start(dev.root() + "/nginx"));
    ASSERT_TRUE(dev.start()) << dev.log();
    Json rtmp = {{"protocol", "RTMP"}, {"service", "custom"}, {"url", nginx.url()}, {"key", kKey}};
    ASSERT_EQ(publish(dev, "add_publish_info", rtmp)["status"], "00000");
    Json r = publish(dev, "update_publish_switch", {{"index", 1}, {"switch", 1}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_TRUE(wait_for([&] { return status_of(dev, 1)["status"] == 1; }, 20000))
        << getinfo(dev, "/stream", "getStreamStatus").dump() << nginx.error_log();
    EXPECT_TRUE(wait_for([&] { return status_of(dev, 1)["bandwidth"] > 0; }, 20000));
    EXPECT_EQ(getinfo(dev, "/dashboard", "get_dashboard_info")["data"]["streamlist"]["publish_status"][0]["status"],
              1);
    EXPECT_EQ(publish(dev, "update_publish_switch", {{"index", 1}, {"switch", 0}})["status"], "00000");
    EXPECT_EQ(dev.stop(), 0);
    nginx.stop();
    EXPECT_FALSE(e2e::slurp(nginx.recorded(kKey)).empty());
    expect_no_secret(dev.log(), "the log");
}

} // namespace publish_e2e_test
