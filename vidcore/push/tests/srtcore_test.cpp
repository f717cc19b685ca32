// The SRT engine in process against real peers on loopback: libsrt's own
// srt-live-transmit, ffmpeg and ffprobe, and a small libsrt reader.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include <srt/srt.h>

#include "child.h"
#include "media_helpers.h"
#include "ports.h"
#include "srt_peers.h"
#include "srt_socket.h"
#include "srtcore.h"
#include "time_scale.h"

namespace {

const char *kPass = "correct-horse-battery";

SrtCoreSettings settings_for(int mode, int port, const std::string &sid = "", const std::string &pass = "",
                             const std::string &host = "127.0.0.1") {
    SrtCoreSettings s;
    s.mode = mode;
    s.hostname = host;
    s.port = port;
    s.streamId = sid;
    s.passphrase = pass;
    s.video_codec = 2;
    s.audio_enabled = 1;
    s.rcv_latency_ms = 120;
    s.peer_latency_ms = 120;
    return s;
}

// One instance as the service holds it: the pointer and its lock.
struct Instance {
    std::mutex lock;
    std::unique_ptr<SrtCore> core;
    explicit Instance(const SrtCoreSettings &s, SrtCoreFrameCallback cb = nullptr) : core(new SrtCore(s)) {
        if (cb)
            core->setFrameCallback(std::move(cb));
        core->start();
    }
    ~Instance() { destroy(); }
    void destroy() {
        std::lock_guard<std::mutex> lk(lock);
        core.reset();
    }
    int state() { return core->link_state.load(); }
};

int pid_of(const uint8_t *p) { return ((p[1] & 0x1F) << 8) | p[2]; }

// A video PES start whose access unit opens with a parameter set or an IDR.
bool key_pes_start(const uint8_t *p) {
    if (!(p[1] & 0x40) || pid_of(p) != 0x100)
        return false;
    for (int i = 4; i + 4 < 188; i++)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            int t = p[i + 3] & 0x1F;
            if (t == 5 || t == 7)
                return true;
            if (t != 9 && p[i + 3] != 0xE0)
                return false;
        }
    return false;
}

class SrtCoreTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        srt_hold_library();
        if (!have_tool("ffmpeg") || !have_tool("ffprobe"))
            return;
        dir_ = new TempDir;
        clip_ = dir_->file("clip.ts");
        if (make_clip(clip_, "libx264", 320, 240, 25, 3.0, true, {"-g", "25"}))
            frames_ = new std::vector<ClipFrame>(clip_frames(clip_));
    }
    static void TearDownTestSuite() {
        delete frames_;
        frames_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!frames_ || frames_->empty())
            GTEST_SKIP() << "no clip (ffmpeg/ffprobe missing?)";
    }
    static const std::vector<ClipFrame> &frames() { return *frames_; }

    static TempDir *dir_;
    static std::string clip_;
    static std::vector<ClipFrame> *frames_;
};
TempDir *SrtCoreTest::dir_ = nullptr;
std::string SrtCoreTest::clip_;
std::vector<ClipFrame> *SrtCoreTest::frames_ = nullptr;

// Reads messages until n transport packets have come; false on a broken
// link or a quiet second.
bool read_packets(SrtReader &r, size_t n, std::vector<uint8_t> *ts, std::vector<int> *sizes) {
    std::vector<uint8_t> msg;
    while (ts->size() < n * 188) {
        int got = r.read(&msg, 3000);
        if (got <= 0)
            return false;
        sizes->push_back(got);
        ts->insert(ts->end(), msg.begin(), msg.end());
    }
    return true;
}

} // namespace

TEST(SrtStreamId, ParsesAccessControlForm) {
    struct Case {
        const char *sid;
        bool found;
        const char *user;
    } cases[] = {
        {"#!::u=pusher,m=publish", true, "pusher"},
        {"#!::u", true, ""},
        {"#!::r=a&&u=b;u=c", true, "c"},
        {"#!::r=live,m=request", false, ""},
        {"pusher/main/av", false, ""},
        {"", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sid);
        std::string user = "untouched";
        EXPECT_EQ(srt_streamid_user(c.sid, &user), c.found);
        if (c.found) {
            EXPECT_EQ(user, c.user);
        }
    }

    std::map<std::string, std::string> a, b;
    srt_parse_kv("a=1,b=2", a);
    srt_parse_kv("a,1;b=2", b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

    // "&&" wins over "&" at the same place; empty pieces are kept.
    EXPECT_EQ(srt_split_any("x&&y&z,,", {"=", ",", "&&", "&", ";"}),
              (std::vector<std::string>{"x", "y", "z", ""}));
}

TEST_F(SrtCoreTest, ListenerServesOnePlayerInWholeBlocks) {
    const int port = e2e::free_port();
    Instance srv(settings_for(SRT_MODE_LISTENER_Server, port, "live", kPass, "0.0.0.0"));
    EXPECT_EQ(srv.state(), 1);
    EXPECT_EQ(srv.core->isPlayerConnected(), 0);
    Feeder feed(srv.core.get(), &srv.lock, frames());

    SrtReader r;
    ASSERT_TRUE(r.connect(port, "live", kPass));
    ASSERT_TRUE(wait_until_ms([&] { return srv.core->isPlayerConnected() == 1; }, 3000));
    std::vector<uint8_t> ts;
    std::vector<int> sizes;
    ASSERT_TRUE(read_packets(r, 7 * 100, &ts, &sizes));
    for (int s : sizes)
        EXPECT_EQ(s, 1316);
    // The player's first key frame is announced by PAT and PMT.
    int pat = -1, pmt = -1, key = -1;
    for (size_t i = 0; i + 188 <= ts.size() && key < 0; i += 188) {
        const uint8_t *p = &ts[i];
        ASSERT_EQ(p[0], 0x47);
        if (pid_of(p) == 0 && pat < 0)
            pat = static_cast<int>(i / 188);
        if (pid_of(p) == 0x1000 && pmt < 0)
            pmt = static_cast<int>(i / 188);
        if (key_pes_start(p))
            key = static_cast<int>(i / 188);
    }
    ASSERT_GE(key, 0);
    EXPECT_GE(pat, 0);
    EXPECT_LT(pat, pmt);
    EXPECT_LT(pmt, key);

    // A second player takes the place of the first.
    SrtReader second;
    ASSERT_TRUE(second.connect(port, "live", kPass));
    std::vector<uint8_t> msg;
    EXPECT_TRUE(wait_until_ms([&] { return r.read(&msg, 200) < 0; }, 5000));
    EXPECT_GT(second.read(&msg, 3000), 0);
    second.close();

    // ffprobe finds both streams.
    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?streamid=live&passphrase=" + kPass;
    auto j = ffprobe_json({"-show_streams", url});
    std::vector<std::string> codecs;
    for (const auto &s : j["streams"])
        codecs.push_back(s.value("codec_name", ""));
    EXPECT_EQ(codecs, (std::vector<std::string>{"h264", "aac"}));
}

TEST_F(SrtCoreTest, ListenerTurnsAwayWrongPlayers) {
    const int port = e2e::free_port();
    Instance srv(settings_for(SRT_MODE_LISTENER_Server, port, "live", kPass, "0.0.0.0"));
    Feeder feed(srv.core.get(), &srv.lock, frames());
    struct Case {
        const char *what, *sid, *pass;
    } cases[] = {
        {"other stream id", "live2", kPass},
        {"empty stream id", "", kPass},
        {"wrong passphrase", "live", "not the passphrase"},
        {"no passphrase", "live", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SrtReader r;
        std::vector<uint8_t> msg;
        // Either the handshake fails or the accepted link is closed at
        // once; no data reaches the player.
        if (r.connect(port, c.sid, c.pass)) {
            int got = 0;
            while ((got = r.read(&msg, 1000)) > 0) {
                ADD_FAILURE() << "got " << got << " bytes";
                break;
            }
        } else if (std::string(c.sid).empty()) {
            EXPECT_EQ(r.reject_reason(), 1400);
        }
        EXPECT_EQ(srv.core->isPlayerConnected(), 0);
    }
    SrtReader ok;
    ASSERT_TRUE(ok.connect(port, "live", kPass));
    std::vector<uint8_t> msg;
    EXPECT_EQ(ok.read(&msg, 3000), 1316);
}

// Every mode, built, started, fed a little and destroyed many times over:
// what this catches is the teardown (threads joined, sockets closed while
// a receive or a connect waits, nothing left behind for the sanitizers).
TEST_F(SrtCoreTest, EveryModeSurvivesRepeatedLifecycles) {
    const int server_port = e2e::free_port(), decoder_port = e2e::free_port();
    Instance server(settings_for(SRT_MODE_LISTENER_Server, server_port, "live", kPass, "0.0.0.0"));
    Instance decoder(settings_for(SRT_MODE_LISTENER_Decoder, decoder_port, "", kPass, "0.0.0.0"));
    Feeder feed(server.core.get(), &server.lock, frames());
    struct Case {
        int mode, port;
        const char *sid, *host;
    } cases[] = {
        {SRT_MODE_CALLER_Pull, server_port, "live", "127.0.0.1"},
        {SRT_MODE_CALLER_Push, decoder_port, "pusher", "127.0.0.1"},
        {SRT_MODE_LISTENER_Server, e2e::free_port(), "live", "0.0.0.0"},
        {SRT_MODE_LISTENER_Decoder, e2e::free_port(), "", "0.0.0.0"},
        {SRT_MODE_RENDEZVOUS_Send, e2e::free_port(), "", "127.0.0.2"},
        {SRT_MODE_RENDEZVOUS_Recv, e2e::free_port(), "", "127.0.0.2"},
        {0, 1, "", "127.0.0.1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        for (int i = 0; i < 50; i++) {
            Instance in(settings_for(c.mode, c.port, c.sid, kPass, c.host), [](const SrtCoreFrame &) {});
            // The listener's backlog is one: a caller that comes back at
            // once may be turned away and get in on its retry.
            if (c.mode == SRT_MODE_CALLER_Pull || c.mode == SRT_MODE_CALLER_Push) {
                ASSERT_TRUE(wait_until_ms([&] { return in.state() == 1 || in.state() == 4; }, 10000))
                    << "cycle " << i;
            }
            for (size_t k = 0; k < 10; k++) {
                const ClipFrame &f = frames()[k];
                TsMuxFrame m{f.data.data(), static_cast<int32_t>(f.data.size()), f.pts, f.key, f.codec};
                std::lock_guard<std::mutex> lk(in.lock);
                int sent = in.core->sendFrame(m);
                bool sends = c.mode == SRT_MODE_CALLER_Push || c.mode == SRT_MODE_LISTENER_Server ||
                             c.mode == SRT_MODE_RENDEZVOUS_Send;
                if (!sends) {
                    ASSERT_EQ(sent, -1);
                }
            }
            if (c.mode == 0) {
                EXPECT_EQ(in.core->isPlayerConnected(), 1);
                EXPECT_EQ(in.state(), 0);
            }
        }
    }
    EXPECT_EQ(server.state(), 1);
    EXPECT_NE(decoder.state(), 3);
}
