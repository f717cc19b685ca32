// The RTSP module inside a running media core: the client count it keeps
// for the rest of vidcore, the key frame a new client asks for, and a
// media-core restart with a client still playing.
#include "fixture.h"
#include "live.h"
#include "media_fixture.h"
#include "rtsp_client.h"

#include <thread>

using namespace media_test;

namespace {

int g_rtsp_port = 0;

// Small pictures, and a key frame only every 1000 pictures (half a minute)
// so that a client served within seconds proves the key frame request
// works, however busy the machine.
void settings(Json &v) {
    small_video(v);
    for (int i = 0; i < 2; ++i) {
        v["venc"][i]["keyinterval"] = 1000;
        v["venc"][i]["gop"] = 1000;
    }
}

std::string url(const char *name) { return "rtsp://127.0.0.1:" + std::to_string(g_rtsp_port) + "/" + name; }

bool count_becomes(int n, int timeout_ms = 30000) {
    return wait_for([n] { return rtsp_server_client_count() == n; }, timeout_ms);
}

class RtspModule : public ::testing::Test {
  protected:
    void SetUp() override {
        g_rtsp_port = core.port("rtsp");
        ASSERT_GT(g_rtsp_port, 0);
        ASSERT_EQ(core.start(), 0);
    }
    MediaCore core{{{"video_setup", settings}}};
};

// Milliseconds from PLAY to the first video packet, -1 when none came.
int first_video_ms(e2e::RtspClient &c, int timeout_ms) {
    uint64_t t0 = get_mono_ms();
    bool got = c.read_media_until(timeout_ms, [](int ch, const uint8_t *, size_t) { return ch == 0; });
    return got ? static_cast<int>(get_mono_ms() - t0) : -1;
}

} // namespace

TEST_F(RtspModule, ClientCountFollowsEveryConnectAndDisconnect) {
    EXPECT_EQ(rtsp_server_client_count(), 0);

    auto main = std::make_unique<e2e::RtspClient>(g_rtsp_port);
    ASSERT_EQ(main->play_video_tcp(url("live/av0")), 200);
    EXPECT_TRUE(count_becomes(1));
    // Served from a fresh key frame, not after the half-minute GOP.
    int ms = first_video_ms(*main, 30000);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 10000);

    e2e::RtspClient sub(g_rtsp_port);
    ASSERT_EQ(sub.play_video_tcp(url("sub/av")), 200);
    EXPECT_TRUE(count_becomes(2));
    ms = first_video_ms(sub, 30000);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 10000);

    // Describing and setting up is not yet watching; PLAY is, TEARDOWN ends it
    // while the connection stays.
    e2e::RtspClient third(g_rtsp_port);
    std::string sdp = third.request("DESCRIBE", url("live/av0"));
    ASSERT_EQ(e2e::rtsp_status(sdp), 200) << sdp;
    std::string base = e2e::rtsp_header(sdp, "Content-Base");
    std::string setup =
        third.request("SETUP", base + "track0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    ASSERT_EQ(e2e::rtsp_status(setup), 200) << setup;
    sleep_ms(300);
    EXPECT_EQ(rtsp_server_client_count(), 2);
    std::string session = e2e::rtsp_header(setup, "Session");
    session = session.substr(0, session.find(';'));
    EXPECT_EQ(e2e::rtsp_status(third.request("PLAY", url("live/av0"), "Session: " + session + "\r\n")), 200);
    EXPECT_TRUE(count_becomes(3));
    EXPECT_EQ(e2e::rtsp_status(third.request("TEARDOWN", url("live/av0"), "Session: " + session + "\r\n")), 200);
    EXPECT_TRUE(count_becomes(2));

    // A client that vanishes mid-stream without TEARDOWN.
    main.reset();
    EXPECT_TRUE(count_becomes(1));

    // A real player over UDP: counted while it plays, gone when it ends.
    std::atomic<bool> seen_two{false};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done.load()) {
            if (rtsp_server_client_count() == 2)
                seen_two = true;
            sleep_ms(5);
        }
    });
    std::string out;
    int st = e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", "udp", "-show_streams", url("live/av0")},
                              &out, {}, 60000);
    done = true;
    watcher.join();
    EXPECT_EQ(st, 0) << out;
    EXPECT_TRUE(seen_two.load());
    EXPECT_TRUE(count_becomes(1));

    // Broken requests never count.
    {
        e2e::RtspClient bad(g_rtsp_port);
        bad.send_raw("PLAY " + url("live/av0") + " RTSP/1.0\r\nCSeq: 1\r\nSession: 00\r\n\r\n");
        EXPECT_EQ(e2e::rtsp_status(bad.response()), 454);
        bad.send_raw("GARBAGE\r\n\r\n");
        EXPECT_EQ(e2e::rtsp_status(bad.response()), 400);
    }
    sleep_ms(200);
    EXPECT_EQ(rtsp_server_client_count(), 1);
}

// The media core goes down with a client playing and comes back: the count
// starts from nothing again and the new server plays.
TEST_F(RtspModule, RestartWithAClientPlayingLeavesNoStaleCount) {
    Framework &fw = core.fw();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        e2e::RtspClient c(g_rtsp_port);
        ASSERT_EQ(c.play_video_tcp(url(round % 2 ? "sub/av" : "live/av0")), 200);
        ASSERT_TRUE(count_becomes(1));
        EXPECT_GE(first_video_ms(c, 30000), 0);

        ASSERT_EQ(fw.mppcore_release(), 0);
        EXPECT_EQ(rtsp_server_client_count(), 0);
        EXPECT_TRUE(c.closed_within(10000));
        e2e::RtspClient refused(g_rtsp_port);
        EXPECT_FALSE(refused.connected());

        ASSERT_EQ(fw.mppcore_start(), 0);
        EXPECT_EQ(rtsp_server_client_count(), 0);
    }
    e2e::RtspClient after(g_rtsp_port);
    ASSERT_EQ(after.play_video_tcp(url("live/av0")), 200);
    EXPECT_TRUE(count_becomes(1));
    EXPECT_GE(first_video_ms(after, 30000), 0);
}
