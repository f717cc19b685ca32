// The RTSP module inside a running media core: the client count it keeps
// for the rest of vidcore, the key frames new clients and a dropping ring
// ask for, and a media-core restart with a client still playing.
#include "kit.h"
#include "live.h"
#include "live_test.h"
#include "media_core_outputs.h"
#include "media_fixture.h"
#include "rtsp_client.h"
#include "vmp.h"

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
    MediaCore core{{{"video_setup", settings}}, media_core_steps_with_outputs()};
};

// Milliseconds from PLAY to the first video packet, -1 when none came.
int first_video_ms(e2e::RtspClient &c, int timeout_ms) {
    uint64_t t0 = get_mono_ms();
    bool got = c.read_media_until(timeout_ms, [](int ch, const uint8_t *, size_t) { return ch == 0; });
    return got ? static_cast<int>(get_mono_ms() - t0) : -1;
}

// A session described and set up, not yet playing.
struct SetUpClient {
    explicit SetUpClient(const std::string &u) : c(g_rtsp_port), url(u) {
        std::string sdp = c.request("DESCRIBE", url, "Accept: application/sdp\r\n");
        EXPECT_EQ(e2e::rtsp_status(sdp), 200) << sdp;
        std::string setup = c.request("SETUP", e2e::rtsp_header(sdp, "Content-Base") + "track0",
                                      "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        EXPECT_EQ(e2e::rtsp_status(setup), 200) << setup;
        session = e2e::rtsp_header(setup, "Session");
        session = session.substr(0, session.find(';'));
    }
    // PLAY; the capture clock when it was sent.
    int64_t play() {
        int64_t at = vmp_sys_time_us();
        EXPECT_EQ(e2e::rtsp_status(c.request("PLAY", url, "Session: " + session + "\r\n")), 200);
        return at;
    }
    // The start of the first picture's IDR slice (its NAL header and the
    // bytes after it), which tells which encoded picture it was; "" when
    // none came. The server sends pictures only from a key frame on, so the
    // first packet must be one a decoder can begin with.
    std::string first_picture(int timeout_ms) {
        std::string idr;
        bool first = true;
        c.read_media_until(timeout_ms, [&](int ch, const uint8_t *p, size_t n) {
            e2e::RtpHeader h;
            if (ch != 0 || !e2e::rtp_header(p, n, &h) || n < 14)
                return false;
            int nal = p[12] & 0x1f;
            bool idr_start = nal == 5 || (nal == 28 && (p[13] & 0x80) && (p[13] & 0x1f) == 5);
            if (first) {
                EXPECT_TRUE(nal == 7 || idr_start) << "the first picture is not a key frame (NAL " << nal << ")";
            }
            first = false;
            if (!idr_start)
                return false;
            if (nal == 5)
                idr.assign(reinterpret_cast<const char *>(p + 12), n - 12);
            else
                idr = std::string(1, static_cast<char>((p[12] & 0xe0) | 5)) +
                      std::string(reinterpret_cast<const char *>(p + 14), n - 14);
            return true;
        });
        return idr;
    }
    e2e::RtspClient c;
    std::string url, session;
};

// The capture time of the recorded main-stream key frame whose bytes hold
// `slice`; -1 when none does. The recorder sits in a later slot than the
// RTSP server, so a picture can reach a player before it is recorded.
int64_t capture_time_of(const std::string &slice) {
    int64_t pts = -1;
    wait_for([&] {
        pts = inspect_recorded([&](const std::vector<Recorded> &v) -> int64_t {
            for (auto &r : v)
                if (r.chn == 0 && is_key(r) && r.bytes.find(slice) != std::string::npos)
                    return r.pts;
            return -1;
        });
        return pts >= 0;
    }, 5000);
    return pts;
}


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

// Two players started 0.3 s apart: the second one's key-frame request falls
// inside the request interval of the first. It is held, not lost: both
// decode a picture within 1.5 s of their PLAY, measured on the pictures' own
// capture times (the next natural key frame is half a minute away). Twice,
// so that a request held at the end of one round does not spoil the next.
TEST_F(RtspModule, PlayersStartedApartBothGetAKeyFrameSoon) {
    // Past the encoder's first natural key frame.
    ASSERT_TRUE(wait_for([] {
        EsDistributionStats st;
        es_distribution_get_stats(&st);
        return st.packets[0] > 30;
    }, 30000));
    // The distributor's own record of the key frames tells when the picture
    // a player starts on was captured.
    recorder_clear();
    es_distribution_set_slot(10, recording_feed);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SetUpClient first(url("live/av0")), second(url("live/av0"));
        int64_t first_at = first.play();
        sleep_ms(300);
        int64_t second_at = second.play();
        std::string first_idr = first.first_picture(20000);
        std::string second_idr = second.first_picture(20000);
        ASSERT_FALSE(first_idr.empty());
        ASSERT_FALSE(second_idr.empty());
        int64_t first_pts = capture_time_of(first_idr), second_pts = capture_time_of(second_idr);
        ASSERT_GE(first_pts, 0);
        ASSERT_GE(second_pts, 0);
        EXPECT_LE(first_pts - first_at, 1500000);
        EXPECT_LE(second_pts - second_at, 1500000);
    }
    es_distribution_set_slot(10, nullptr);
}

class RtspSmallRing : public RtspModule {
  protected:
    void SetUp() override {
        // Smaller than any key frame of the main stream: every one is
        // dropped by the session's ring.
        rtsp_server_set_ring_bytes_for_test(1024);
        RtspModule::SetUp();
    }
    void TearDown() override { rtsp_server_set_ring_bytes_for_test(0); }
};

// A key frame the session's ring could not take is asked for again (the
// players would otherwise get only pictures they cannot decode until the
// next natural key frame, half a minute away). Only the stream the session
// carries is asked.
TEST_F(RtspSmallRing, DroppedKeyFrameIsAskedForAgain) {
    ASSERT_TRUE(wait_for([] {
        EsDistributionStats st;
        es_distribution_get_stats(&st);
        return st.packets[0] > 30;
    }, 30000));
    EsDistributionStats before;
    es_distribution_get_stats(&before);
    e2e::RtspClient c(g_rtsp_port);
    ASSERT_EQ(c.play_video_tcp(url("live/av0")), 200);
    ASSERT_TRUE(count_becomes(1));
    // The client's own request, then one for every key frame dropped.
    EXPECT_TRUE(wait_for([&] {
        EsDistributionStats st;
        es_distribution_get_stats(&st);
        return st.key_frames[0] >= before.key_frames[0] + 4;
    }, 20000));
    EsDistributionStats after;
    es_distribution_get_stats(&after);
    EXPECT_GE(after.keyframe_requests_sent[0], before.keyframe_requests_sent[0] + 4);
    EXPECT_EQ(after.keyframe_requests_sent[1], before.keyframe_requests_sent[1]);
}

} // namespace
