// vidcore's websocket live view end to end: a websocket client from Debian
// (python3-websocket) plays the streams over ws:// and wss://, and ffprobe
// decodes what it received.
#include "fixture.h"
#include "shared_device.h"
#include "ws_client.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace websocket_e2e_test {

using e2e::Json;

namespace {

// The zoom state keys and the level keys as the client lists them.
const std::string kLevelThenZoom =
    R"([["lVolumeDb", "rVolumeDb"], ["digital_cur", "digital_max", "digital_min", "hybrid_cur", "hybrid_loseless", )"
    R"("hybrid_max", "hybrid_min", "hybrid_optical", "optical_cur", "optical_max", "optical_min"]])";

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool wait_until(const std::function<bool()> &pred, int ms = 60000) { return e2e::poll_until(pred, ms, 50); }

Json run_client(const Json &steps, std::string *raw = nullptr) { return e2e::run_ws_client(steps, raw); }

Json cmd(const char *type, int datarate = -1) {
    Json c = {{"commandType", type}};
    if (datarate >= 0)
        c["datarate"] = datarate;
    return c;
}

struct Probe {
    Json video;
    Json audio;
    std::string output;
};

Probe probe(const std::string &file, const char *format) {
    Probe p;
    e2e::run_program({"ffprobe", "-v", "error", "-f", format, "-show_streams", "-of", "json", file}, &p.output, {},
                     60000);
    size_t brace = p.output.find('{');
    Json j = brace == std::string::npos ? Json() : Json::parse(p.output.substr(brace), nullptr, false);
    if (j.is_object() && j.contains("streams"))
        for (const Json &s : j["streams"]) {
            if (s.value("codec_type", "") == "video" && p.video.is_null())
                p.video = s;
            if (s.value("codec_type", "") == "audio" && p.audio.is_null())
                p.audio = s;
        }
    return p;
}

template <class Suite> class SharedDevice : public e2e::SharedDevice<Suite> {
  protected:
    using e2e::SharedDevice<Suite>::device_;
    static std::string ws_url() { return "ws://127.0.0.1:" + std::to_string(device_->port("websocket")) + "/"; }
    static std::string wss_url() { return "wss://127.0.0.1:" + std::to_string(device_->port("websockets")) + "/"; }
    static Json connect(bool tls) {
        if (!tls)
            return {{"connect", ws_url()}};
        return {{"connect", wss_url()}, {"ca", device_->root() + e2e::kDeviceCertFile}};
    }
    std::string file(const std::string &name) const { return device_->root() + "/" + name; }
    // The API answers before the streams are up, and a client that speaks
    // before then is closed at once: wait for the websocket server to take
    // clients (a busy machine can take seconds).
    void SetUp() override {
        e2e::SharedDevice<Suite>::SetUp();
        ASSERT_TRUE(wait_until(
            [] { return device_->log().find("run websocket_server_ready_res") != std::string::npos; }))
            << device_->log();
    }
};

// The factory settings: H.264 main 1280x720 and sub 640x360, AAC, audio on.
class WsFactory : public SharedDevice<WsFactory> {
  public:
    static e2e::Options options() { return {}; }
};

// The factory settings on the small picture, for the tests of the server's
// connections and commands: they look at no picture and no picture size.
class WsSmall : public SharedDevice<WsSmall> {
  public:
    static e2e::Options options() {
        e2e::Options o;
        o.small_picture = true;
        return o;
    }
};

TEST_F(WsFactory, FramesDecodeAtTheStreamSizeOverPlainAndTls) {
    struct Case {
        bool tls;
        int datarate, width, height;
    } cases[] = {{false, 0, 1280, 720}, {false, 1, 640, 360}, {true, 0, 1280, 720}, {true, 1, 640, 360}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tls ? "wss" : "ws") + " datarate " + std::to_string(c.datarate));
        std::string v = file("ws.h264"), a = file("ws.aac");
        Json steps = Json::array({connect(c.tls), {{"send", cmd("start_play", c.datarate)}},
                                  {{"collect", 120}, {"timeout", 60}, {"video", v}, {"audio", a}}});
        Json r = run_client(steps);
        ASSERT_TRUE(r.is_array());
        const Json &got = r[2];
        ASSERT_EQ(got.value("binaries", 0), 120) << got.dump();
        // The first message is the key frame with its parameter sets.
        EXPECT_EQ(got.value("first_tag", ""), "VVVV");
        Json nals = got.value("first_nals", Json::array());
        ASSERT_GE(nals.size(), 3u) << got.dump();
        EXPECT_EQ(nals[0], 7);
        EXPECT_EQ(nals[1], 8);
        EXPECT_NE(std::find(nals.begin(), nals.end(), 5), nals.end());
        EXPECT_GT(got.value("audio", 0), 0);
        // Audio is on: the levels, then the zoom state, after every binary.
        EXPECT_EQ(got["texts_after"], Json::array({kLevelThenZoom})) << got.dump();
        Probe pv = probe(v, "h264");
        ASSERT_TRUE(pv.video.is_object()) << pv.output;
        EXPECT_EQ(pv.video.value("width", 0), c.width);
        EXPECT_EQ(pv.video.value("height", 0), c.height);
        Probe pa = probe(a, "aac");
        ASSERT_TRUE(pa.audio.is_object()) << pa.output;
        EXPECT_EQ(pa.audio.value("codec_name", ""), "aac");
    }
}

TEST_F(WsSmall, PauseThenPlayResumesAtAKeyFrame) {
    Json steps = Json::array({connect(false),
                              {{"send", cmd("start_play", 0)}},
                              {{"collect", 40}, {"timeout", 60}},
                              {{"send", cmd("video_pause")}},
                              {{"drain", 1}},
                              {{"send", cmd("video_play")}},
                              {{"collect", 1}, {"timeout", 60}}});
    Json r = run_client(steps);
    ASSERT_TRUE(r.is_array());
    ASSERT_EQ(r[6].value("binaries", 0), 1) << r.dump();
    // Audio may come first on the main stream's ring, but no video before
    // the key frame.
    Json nals = r[6].value("first_nals", Json::array());
    if (r[6].value("video", 0) > 0) {
        ASSERT_FALSE(nals.empty());
        EXPECT_EQ(nals[0], 7) << r.dump();
    }
}

TEST_F(WsSmall, SilentClientIsClosedAndAPingerStays) {
    auto silent = std::async(std::launch::async, [&] {
        return run_client(Json::array({connect(false), {{"send", cmd("start_play", 1)}}, {{"wait_close", 60}}}));
    });
    Json pinger = run_client(Json::array(
        {connect(true), {{"send", cmd("start_play", 1)}}, {{"wait_close", 10}, {"ping_every", 1}}}));
    Json s = silent.get();
    ASSERT_TRUE(s.is_array() && pinger.is_array());
    EXPECT_EQ(s[2]["code"], 1000) << s.dump();
    EXPECT_EQ(s[2].value("reason", ""), "Closed by server");
    // Dropped 6 s after its command, counted in whole seconds.
    double after = s[2].value("after", 0.0);
    EXPECT_GE(after, 5.0);
    EXPECT_LT(after, 8.0 * e2e::time_scale());
    EXPECT_TRUE(pinger[2]["code"].is_null()) << pinger.dump();
}

TEST_F(WsSmall, ASixthClientWaitsForASlotAndClosedClientsLeaveRoom) {
    // Five clients that register and go away without playing.
    for (int i = 0; i < 5; ++i) {
        Json r = run_client(Json::array({connect(i % 2 == 1), {{"send", cmd("ping")}}, {{"sleep", 0.2}}}));
        ASSERT_TRUE(r.is_array());
    }
    std::vector<std::future<Json>> players;
    std::string release = file("release"), go = file("go"), sixth_waited = file("sixth_waited");
    for (int i = 0; i < 5; ++i) {
        std::string ready = file("ready" + std::to_string(i));
        players.push_back(std::async(std::launch::async, [=] {
            return run_client(Json::array({connect(i % 2 == 0),
                                           {{"send", cmd("start_play", 1)}},
                                           {{"collect", 1}, {"timeout", 60}},
                                           {{"touch", ready}},
                                           {{"wait_file", release}, {"timeout", 120}}}));
        }));
    }
    ASSERT_TRUE(wait_until([&] {
        for (int i = 0; i < 5; ++i)
            if (access(file("ready" + std::to_string(i)).c_str(), F_OK) != 0)
                return false;
        return true;
    }, 120000));
    auto sixth = std::async(std::launch::async, [&] {
        return run_client(Json::array({connect(false),
                                       {{"send", cmd("start_play", 1)}},
                                       {{"collect", 1}, {"timeout", 3}},
                                       {{"touch", sixth_waited}},
                                       {{"wait_file", go}, {"timeout", 120}},
                                       {{"send", cmd("start_play", 1)}},
                                       {{"collect", 1}, {"timeout", 60}}}));
    });
    ASSERT_TRUE(wait_until([&] { return access(sixth_waited.c_str(), F_OK) == 0; }, 120000));
    std::ofstream(release).close();
    for (auto &p : players) {
        Json r = p.get();
        ASSERT_TRUE(r.is_array());
        EXPECT_EQ(r[2].value("binaries", 0), 1);
    }
    std::ofstream(go).close();
    Json r = sixth.get();
    ASSERT_TRUE(r.is_array());
    EXPECT_EQ(r[2].value("binaries", -1), 0) << r.dump();
    EXPECT_EQ(r[6].value("binaries", 0), 1) << r.dump();
}

TEST_F(WsSmall, BadCommandsAndMessagesAreIgnored) {
    // Every bad message is logged and changes nothing; the client still
    // plays after them.
    Json steps = Json::array({connect(false),
                              {{"send_raw", "not json"}},
                              {{"send_raw", R"({"commandType":7})"}},
                              {{"send_raw", R"({"commandType":"start_play","datarate":"one"})"}},
                              {{"send_raw", R"({"commandType":"fly"})"}},
                              {{"send_raw", R"([1,2])"}},
                              {{"send_raw", R"({"commandType":"start_play","datarate":1})"}, {"binary", true}},
                              {{"collect", 1}, {"timeout", 60}}});
    Json r = run_client(steps);
    ASSERT_TRUE(r.is_array());
    EXPECT_EQ(r[7].value("binaries", 0), 1) << r.dump();
    EXPECT_NE(device_->log().find("wss_on_message_stream error = "), std::string::npos);
}

TEST_F(WsSmall, AnOverlongClientMessageClosesWith1009) {
    Json steps = Json::array({connect(false), {{"send_raw", std::string(70000, 'x')}}, {{"wait_close", 30}}});
    Json r = run_client(steps);
    ASSERT_TRUE(r.is_array());
    EXPECT_EQ(r[2]["code"], 1009) << r.dump();
}

TEST_F(WsSmall, GarbageAndIdleConnectionsLeaveTheServersServing) {
    // A hundred connections that never finish their handshake, and bytes
    // that are no TLS on the TLS port.
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        int fd = e2e::tcp_connect_loopback(device_->port(i % 2 ? "websockets" : "websocket"));
        if (fd >= 0)
            idle.push_back(fd);
    }
    EXPECT_EQ(idle.size(), 100u);
    int junk = e2e::tcp_connect_loopback(device_->port("websockets"));
    ASSERT_GE(junk, 0);
    const char garbage[] = "\x16\x03\x01\x00\x05hello, this is no TLS record at all";
    EXPECT_GT(write(junk, garbage, sizeof garbage), 0);
    for (bool tls : {false, true}) {
        Json r = run_client(
            Json::array({connect(tls), {{"send", cmd("start_play", 1)}}, {{"collect", 1}, {"timeout", 60}}}));
        ASSERT_TRUE(r.is_array());
        EXPECT_EQ(r[2].value("binaries", 0), 1) << r.dump();
    }
    close(junk);
    for (int fd : idle)
        close(fd);
    EXPECT_TRUE(device_->running());
}

// H.265 main stream; JPEG on the main stream in its own suite below.
class WsH265 : public SharedDevice<WsH265> {
  public:
    static e2e::Options options() {
        e2e::Options o;
        o.small_picture = true; // the codec and the stream's size, at the small one
        o.edits.push_back({"video_setup", [](Json &v) { v["venc"][0]["codec"]["selected_id"] = 1; }});
        return o;
    }
};

TEST_F(WsH265, MainStreamDecodesAsHevc) {
    std::string v = file("ws.hevc");
    Json r = run_client(Json::array(
        {connect(true), {{"send", cmd("start_play", 0)}}, {{"collect", 60}, {"timeout", 60}, {"video", v}, {"hevc", true}}}));
    ASSERT_TRUE(r.is_array());
    Json nals = r[2].value("first_nals", Json::array());
    ASSERT_FALSE(nals.empty()) << r.dump() << "\n" << device_->log();
    EXPECT_EQ(nals[0], 32); // the video parameter set leads
    Probe p = probe(v, "hevc");
    ASSERT_TRUE(p.video.is_object()) << p.output;
    EXPECT_EQ(p.video.value("codec_name", ""), "hevc");
    EXPECT_EQ(p.video.value("width", 0), 640);
}

class WsJpeg : public SharedDevice<WsJpeg> {
  public:
    static e2e::Options options() {
        e2e::Options o;
        o.small_picture = true;
        // At this size the JPEG encoder runs one thread: its two-thread
        // form trips ThreadSanitizer inside the codec library, and the size
        // is nothing this test looks at.
        o.edits.push_back({"video_setup", [](Json &v) {
                               v["venc"][0]["codec"]["selected_id"] = 2;
                               v["venc"][0]["width"] = 640;
                               v["venc"][0]["height"] = 360;
                           }});
        o.edits.push_back({"audio_setup", [](Json &a) { a["switch"] = 0; }});
        return o;
    }
};

TEST_F(WsJpeg, StartsAtOnceAndSendsEachJpegTwice) {
    Json r = run_client(Json::array({connect(false), {{"send", cmd("start_play", 0)}}, {{"collect", 40}, {"timeout", 60}}}));
    ASSERT_TRUE(r.is_array());
    const Json &got = r[2];
    ASSERT_EQ(got.value("video", 0), 40) << got.dump();
    EXPECT_TRUE(got.value("first_jpeg", false));
    // Every picture is followed by its twin; the first one may be the twin
    // of a picture sent before the client started.
    EXPECT_GE(got.value("repeats", 0), 19) << got.dump();
    // Audio off: only the zoom state follows a binary.
    ASSERT_EQ(got["texts_after"].size(), 1u) << got.dump();
    EXPECT_EQ(got["texts_after"][0].get<std::string>().find("lVolumeDb"), std::string::npos);
}

} // namespace

// The device's own key: made at the first start, kept by the next, never
// shared by two devices; TLS 1.1 is refused.
TEST(WsTls, EachDeviceMakesItsOwnKeyAndKeepsIt) {
    // The keys and the handshake are looked at, not the picture.
    e2e::Options small;
    small.small_picture = true;
    small.own_tls_key = true;
    e2e::Device a(small), b(small);
    ASSERT_TRUE(a.start()) << a.log();
    ASSERT_TRUE(b.start()) << b.log();
    std::string crt = a.root() + e2e::kDeviceCertFile;
    std::string key = a.root() + e2e::kDeviceKeyFile;
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string first_crt = slurp(crt), first_key = slurp(key);
    EXPECT_NE(first_crt.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(a.log().find(first_key.substr(first_key.find('\n') + 1, 40)), std::string::npos);
    EXPECT_NE(slurp(b.root() + e2e::kDeviceCertFile), first_crt);
    EXPECT_NE(slurp(b.root() + e2e::kDeviceKeyFile), first_key);

    std::string out;
    std::string addr = "127.0.0.1:" + std::to_string(a.port("websockets"));
    EXPECT_EQ(e2e::run_program({"openssl", "s_client", "-connect", addr, "-CAfile", crt, "-verify_return_error"}, &out,
                               {}, 30000),
              0)
        << out;
    EXPECT_NE(e2e::run_program({"openssl", "s_client", "-connect", addr, "-tls1_1"}, &out, {}, 30000), 0) << out;

    EXPECT_EQ(a.stop(), 0);
    ASSERT_TRUE(a.start()) << a.log();
    EXPECT_EQ(slurp(crt), first_crt);
    EXPECT_EQ(slurp(key), first_key);
    EXPECT_EQ(a.stop(), 0);
    EXPECT_EQ(b.stop(), 0);
}

// A media-core restart closes the playing clients; they come back to a
// server that plays again.
TEST(WsRestart, MediaCoreRestartClosesPlayingClients) {
    e2e::Options small;
    small.small_picture = true; // the clients' closes, not the picture
    e2e::Device d(small);
    ASSERT_TRUE(d.start()) << d.log();
    std::string url = "ws://127.0.0.1:" + std::to_string(d.port("websocket")) + "/";
    std::string ready = d.root() + "/playing";
    auto client = std::async(std::launch::async, [&] {
        return run_client(Json::array({{{"connect", url}},
                                       {{"send", cmd("start_play", 1)}},
                                       {{"collect", 1}, {"timeout", 60}},
                                       {{"touch", ready}},
                                       {{"wait_close", 120}, {"ping_every", 1}}}));
    });
    ASSERT_TRUE(wait_until([&] { return access(ready.c_str(), F_OK) == 0; }, 120000));
    e2e::HttpResult res = d.api("/audio?option=setinfo", R"({"group":"audio","audio":{"codec":{"selected_id":1}}})");
    ASSERT_EQ(res.json().value("status", ""), "00000") << res.body;
    Json r = client.get();
    ASSERT_TRUE(r.is_array());
    EXPECT_EQ(r[4]["code"], 1000) << r.dump();
    EXPECT_EQ(r[4].value("reason", ""), "Connection closed by server");
    // Back to clients once the stream outputs have started again.
    ASSERT_TRUE(wait_until([&] {
        std::string log = d.log();
        size_t first = log.find("run websocket_server_ready_res");
        return first != std::string::npos && log.find("run websocket_server_ready_res", first + 1) != std::string::npos;
    }, 120000)) << d.log();
    Json again = run_client(Json::array({{{"connect", url}}, {{"send", cmd("start_play", 1)}}, {{"collect", 1}, {"timeout", 60}}}));
    ASSERT_TRUE(again.is_array());
    EXPECT_EQ(again[2].value("binaries", 0), 1) << again.dump();
    EXPECT_EQ(d.stop(), 0);
}

} // namespace websocket_e2e_test
