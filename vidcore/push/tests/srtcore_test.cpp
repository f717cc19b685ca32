// The SRT engine in process against real peers on loopback: libsrt's own
// srt-live-transmit, ffmpeg and ffprobe, and a small libsrt reader.
#include <gtest/gtest.h>

#include <iterator>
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

// What a player gets up to its first key frame: the packet indices of the
// first PAT, PMT and key-frame start (-1 when not seen), and every message
// size. False on a broken link or a quiet stretch.
struct FirstKey {
    int pat = -1, pmt = -1, key = -1;
    int video_type = -1; // stream_type of the PMT's first entry
    std::vector<int> sizes;
};
bool read_to_key(SrtReader &r, FirstKey *fk) {
    std::vector<uint8_t> msg;
    int index = 0;
    while (fk->key < 0) {
        if (r.read(&msg, 3000) <= 0)
            return false;
        fk->sizes.push_back(static_cast<int>(msg.size()));
        for (size_t i = 0; i + 188 <= msg.size(); i += 188, index++) {
            const uint8_t *p = &msg[i];
            if (p[0] != 0x47)
                return false;
            if (pid_of(p) == 0 && fk->pat < 0)
                fk->pat = index;
            if (pid_of(p) == 0x1000 && fk->pmt < 0) {
                fk->pmt = index;
                fk->video_type = p[17];
            }
            if (fk->key < 0 && key_pes_start(p))
                fk->key = index;
        }
    }
    return true;
}

// Gathers a child's output until it holds at least n bytes (false when
// timeout_ms passes first).
bool gather(e2e::Child &c, size_t n, int timeout_ms) {
    return wait_until_ms(
        [&] {
            c.read_all(50);
            return c.text().size() >= n;
        },
        timeout_ms);
}

std::vector<std::string> probe_codecs(const std::string &what) {
    std::vector<std::string> codecs;
    auto j = ffprobe_json({"-show_streams", what});
    for (const auto &s : j["streams"])
        codecs.push_back(s.value("codec_name", ""));
    return codecs;
}

std::string slt_listener(int port, const std::string &pass) {
    std::string url = "srt://:" + std::to_string(port) + "?mode=listener";
    if (!pass.empty())
        url += "&passphrase=" + pass;
    return url;
}

e2e::ChildOptions quiet() {
    e2e::ChildOptions o;
    o.pipe_out = false;
    return o;
}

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
    Instance srv(srt_test_settings(SRT_MODE_LISTENER_Server, port, "live", kPass, "0.0.0.0"));
    EXPECT_EQ(srv.state(), 1);
    EXPECT_EQ(srv.core->isPlayerConnected(), 0);
    Feeder feed(&srv.core, &srv.lock, frames());

    SrtReader r;
    ASSERT_TRUE(r.connect(port, "live", kPass));
    ASSERT_TRUE(wait_until_ms([&] { return srv.core->isPlayerConnected() == 1; }, 3000));
    FirstKey fk;
    ASSERT_TRUE(read_to_key(r, &fk));
    for (int size : fk.sizes)
        EXPECT_EQ(size, 1316);
    // The player's first key frame is announced by PAT and PMT.
    EXPECT_GE(fk.pat, 0);
    EXPECT_LT(fk.pat, fk.pmt);
    EXPECT_LT(fk.pmt, fk.key);

    // A second player takes the place of the first.
    SrtReader second;
    ASSERT_TRUE(second.connect(port, "live", kPass));
    std::vector<uint8_t> msg;
    EXPECT_TRUE(wait_until_ms([&] { return r.read(&msg, 200) < 0; }, 15000));
    FirstKey again;
    ASSERT_TRUE(read_to_key(second, &again));
    EXPECT_LT(again.pat, again.key);
    EXPECT_EQ(again.video_type, 0x1B);

    // A change of streams drops the player; the next one is told the new
    // stream type before its first key frame.
    {
        std::lock_guard<std::mutex> lk(srv.lock);
        srv.core->setVideoCodec(3);
        srv.core->applyStreams();
    }
    EXPECT_EQ(srv.core->isPlayerConnected(), 0);
    second.close();
    SrtReader third;
    ASSERT_TRUE(third.connect(port, "live", kPass));
    FirstKey changed;
    ASSERT_TRUE(read_to_key(third, &changed));
    EXPECT_LT(changed.pmt, changed.key);
    EXPECT_EQ(changed.video_type, 0x24);
    third.close();
    {
        std::lock_guard<std::mutex> lk(srv.lock);
        srv.core->setVideoCodec(2);
        srv.core->applyStreams();
    }

    // ffprobe finds both streams.
    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?streamid=live&passphrase=" + kPass;
    EXPECT_EQ(probe_codecs(url), (std::vector<std::string>{"h264", "aac"}));
}

// Players that join a running stream, one after another and each at
// another point of the picture group, get nothing from before their start:
// their first packets are PAT, PMT and the key frame's first packet.
TEST_F(SrtCoreTest, ListenerStartsEveryPlayerAtAKeyFrame) {
    const int port = e2e::free_port();
    Instance srv(srt_test_settings(SRT_MODE_LISTENER_Server, port, "live", kPass, "0.0.0.0"));
    Feeder feed(&srv.core, &srv.lock, frames());
    // The clip has 25 pictures a group (and audio between them): steps of
    // 17 frames land each join somewhere else in it.
    for (int player = 0; player < 4; player++) {
        SCOPED_TRACE(player);
        const int64_t at = feed.frames_sent() + 17;
        ASSERT_TRUE(wait_until_ms([&] { return feed.frames_sent() >= at; }, 10000));
        SrtReader r;
        ASSERT_TRUE(r.connect(port, "live", kPass));
        FirstKey fk;
        ASSERT_TRUE(read_to_key(r, &fk));
        EXPECT_EQ(fk.pat, 0);
        EXPECT_EQ(fk.pmt, 1);
        EXPECT_EQ(fk.key, 2);
        for (int size : fk.sizes)
            EXPECT_EQ(size, 1316);
    }
}

TEST_F(SrtCoreTest, ListenerTurnsAwayWrongPlayers) {
    const int port = e2e::free_port();
    Instance srv(srt_test_settings(SRT_MODE_LISTENER_Server, port, "live", kPass, "0.0.0.0"));
    Feeder feed(&srv.core, &srv.lock, frames());
    // reject: the handshake fails with this reason; 0: it may pass, but the
    // listener closes the link before any data.
    struct Case {
        const char *what, *sid, *pass;
        int reject;
    } cases[] = {
        {"other stream id", "live2", kPass, 0},
        {"empty stream id", "", kPass, 1400},
        {"wrong passphrase", "live", "not-the-passphrase", SRT_REJ_BADSECRET},
        {"no passphrase", "live", "", SRT_REJ_UNSECURE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SrtReader r;
        std::vector<uint8_t> msg;
        if (r.connect(port, c.sid, c.pass)) {
            EXPECT_EQ(c.reject, 0);
            EXPECT_LE(r.read(&msg, 1000), 0);
        } else if (c.reject) {
            EXPECT_EQ(r.reject_reason(), c.reject);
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
    Instance server(srt_test_settings(SRT_MODE_LISTENER_Server, server_port, "live", kPass, "0.0.0.0"));
    Instance decoder(srt_test_settings(SRT_MODE_LISTENER_Decoder, decoder_port, "", kPass, "0.0.0.0"));
    Feeder feed(&server.core, &server.lock, frames());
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
            Instance in(srt_test_settings(c.mode, c.port, c.sid, kPass, c.host), [](const SrtCoreFrame &) {});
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

TEST_F(SrtCoreTest, CallerPushReachesEncryptedListener) {
    const int port = e2e::free_port();
    e2e::Child slt;
    ASSERT_TRUE(slt.start({"srt-live-transmit", "-q", slt_listener(port, kPass), "file://con"}));
    ASSERT_TRUE(wait_until_ms([&] { return udp_port_bound(port); }, 5000));
    // A host name, resolved to its IPv4 address.
    Instance push(srt_test_settings(SRT_MODE_CALLER_Push, port, "", kPass, "localhost"));
    // The port is bound a little before the listener takes callers: on a
    // busy machine the first call may come too early, and the retry gets in.
    EXPECT_TRUE(wait_until_ms([&] { return push.state() == 1; }, 10000)) << push.state();
    Feeder feed(&push.core, &push.lock, frames());
    ASSERT_TRUE(gather(slt, 188 * 300, 20000)) << slt.text().size() << " bytes came";
    EXPECT_EQ(push.state(), 1);
    feed.stop();
    slt.stop();
    const std::string got = dir_->file("push.ts");
    write_file(got, std::vector<uint8_t>(slt.text().begin(), slt.text().end()));
    EXPECT_EQ(probe_codecs(got), (std::vector<std::string>{"h264", "aac"}));
}

// A passphrase or key length that libsrt refuses must not leave the link in
// clear: the open fails as if the peer were not there.
TEST_F(SrtCoreTest, RefusedEncryptionSettingsFailTheOpen) {
    {
        SCOPED_TRACE("caller push, 9-character passphrase, listener in clear");
        const int port = e2e::free_port();
        e2e::Child slt;
        ASSERT_TRUE(slt.start({"srt-live-transmit", "-q", slt_listener(port, ""), "file://con"}));
        ASSERT_TRUE(wait_until_ms([&] { return udp_port_bound(port); }, 5000));
        Instance push(srt_test_settings(SRT_MODE_CALLER_Push, port, "", "123456789"));
        Feeder feed(&push.core, &push.lock, frames());
        EXPECT_FALSE(gather(slt, 1, 3000));
        EXPECT_NE(push.state(), 1);
    }
    struct Case {
        const char *what;
        int mode;
        const char *pass;
        int keylen;
        int state;
    } cases[] = {
        {"listener server, 9 characters", SRT_MODE_LISTENER_Server, "123456789", 32, 0},
        {"listener server, 100 characters", SRT_MODE_LISTENER_Server, nullptr, 32, 0},
        {"listener server, key length 20", SRT_MODE_LISTENER_Server, kPass, 20, 0},
        {"decoder listener, 9 characters", SRT_MODE_LISTENER_Decoder, "123456789", 32, 3},
    };
    const std::string long_pass(100, 'p');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int port = e2e::free_port();
        SrtCoreSettings st = srt_test_settings(c.mode, port, "live", c.pass ? c.pass : long_pass, "0.0.0.0");
        st.pbkeylen = c.keylen;
        Instance in(st);
        EXPECT_EQ(in.state(), c.state);
        SrtReader r;
        EXPECT_FALSE(r.connect(port, "live", "", 500));
    }
}

TEST_F(SrtCoreTest, PullCallerReceivesAndReconnects) {
    const int udp = e2e::free_port(), port = e2e::free_port();
    const std::vector<std::string> relay = {"srt-live-transmit", "-q", "udp://127.0.0.1:" + std::to_string(udp),
                                            slt_listener(port, kPass)};
    auto slt = std::make_unique<e2e::Child>();
    ASSERT_TRUE(slt->start(relay, quiet()));
    ASSERT_TRUE(wait_until_ms([&] { return udp_port_bound(port); }, 5000));

    // Connected, nothing received yet (4). On a busy machine the relay may
    // answer the first call only after the caller gave it up (its thread
    // then calls again): the caller is made anew until a first call is
    // answered. The caller given up goes first: the relay serves one.
    std::unique_ptr<Instance> made;
    for (int i = 0; i < 5 && (!made || made->state() != 4); ++i) {
        made.reset();
        made = std::make_unique<Instance>(srt_test_settings(SRT_MODE_CALLER_Pull, port, "", kPass),
                                          [](const SrtCoreFrame &) {});
    }
    Instance &pull = *made;
    EXPECT_EQ(pull.state(), 4);
    e2e::Child src;
    ASSERT_TRUE(src.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-i", clip_,
                           "-c", "copy", "-f", "mpegts", "udp://127.0.0.1:" + std::to_string(udp) + "?pkt_size=1316"},
                          quiet()));
    EXPECT_TRUE(wait_until_ms([&] { return pull.state() == 1; }, 10000));

    // The listener goes away and comes back on the same port.
    slt->stop();
    EXPECT_TRUE(wait_until_ms([&] { return pull.state() == 2; }, 15000));
    slt = std::make_unique<e2e::Child>();
    ASSERT_TRUE(slt->start(relay, quiet()));
    EXPECT_TRUE(wait_until_ms([&] { return pull.state() == 1; }, 20000));
}

TEST_F(SrtCoreTest, DecoderListenerTakesOnlyTheRightPusher) {
    const int port = e2e::free_port();
    Instance dec(srt_test_settings(SRT_MODE_LISTENER_Decoder, port, "", kPass, "0.0.0.0"), [](const SrtCoreFrame &) {});
    EXPECT_EQ(dec.state(), 4);
    auto pusher = [&](const std::string &pass) {
        return std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-re", "-stream_loop", "-1",
                                        "-i", clip_, "-c", "copy", "-f", "mpegts",
                                        "srt://127.0.0.1:" + std::to_string(port) + "?streamid=pusher&passphrase=" +
                                            pass};
    };
    {
        // Any id that begins with "pusher" is let in; the passphrase is what
        // keeps a stranger out.
        e2e::Child wrong;
        ASSERT_TRUE(wrong.start(pusher("not-the-passphrase"), quiet()));
        EXPECT_NE(wrong.wait(e2e::scaled_ms(15000)), -2) << "ffmpeg kept going with a wrong passphrase";
        EXPECT_EQ(dec.state(), 4);
    }
    e2e::Child right;
    ASSERT_TRUE(right.start(pusher(kPass), quiet()));
    EXPECT_TRUE(wait_until_ms([&] { return dec.state() == 1; }, 10000));
}

TEST_F(SrtCoreTest, DecoderListenerSortsConnectionsByStreamId) {
    const int port = e2e::free_port();
    Instance dec(srt_test_settings(SRT_MODE_LISTENER_Decoder, port, "", kPass, "0.0.0.0"), [](const SrtCoreFrame &) {});
    // In this order; kept: still open at the end.
    struct Case {
        const char *sid;
        bool kept;
    } cases[] = {
        {"pusher/main/av", false}, // a pusher, until the next one takes its place
        {"#!::u=pusher,r=x", true},
        {"player1", true},
        {"push", false},
        {"#!::u", false}, // an empty user name
    };
    // A refused link is closed by the listener, which its peer notices only
    // after a few seconds; so all of them connect first, and the kept ones
    // are checked once every refused one has seen its link break.
    SrtReader readers[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); i++)
        ASSERT_TRUE(readers[i].connect(port, cases[i].sid, kPass)) << cases[i].sid;
    std::vector<uint8_t> msg;
    for (size_t i = 0; i < std::size(cases); i++) {
        if (!cases[i].kept) {
            EXPECT_TRUE(wait_until_ms([&] { return readers[i].read(&msg, 100) < 0; }, 15000)) << cases[i].sid;
        }
    }
    for (size_t i = 0; i < std::size(cases); i++) {
        if (cases[i].kept) {
            EXPECT_EQ(readers[i].read(&msg, 500), 0) << cases[i].sid;
        }
    }
}

// Destruction while blocks are on the move in both directions: what the
// sanitizer builds look at.
TEST_F(SrtCoreTest, DestroyedWhileTrafficFlows) {
    const int dec_port = e2e::free_port(), srv_port = e2e::free_port();
    Instance dec(srt_test_settings(SRT_MODE_LISTENER_Decoder, dec_port, "", kPass, "0.0.0.0"), [](const SrtCoreFrame &) {});
    Instance srv(srt_test_settings(SRT_MODE_LISTENER_Server, srv_port, "live", kPass, "0.0.0.0"));
    Instance push(srt_test_settings(SRT_MODE_CALLER_Push, dec_port, "pusher", kPass));
    Instance pull(srt_test_settings(SRT_MODE_CALLER_Pull, srv_port, "live", kPass), [](const SrtCoreFrame &) {});
    Feeder to_dec(&push.core, &push.lock, frames(), false);
    Feeder to_pull(&srv.core, &srv.lock, frames(), false);
    ASSERT_TRUE(wait_until_ms([&] { return dec.state() == 1 && pull.state() == 1; }, 10000));
    // Receivers first, so the senders go on sending into a broken link.
    dec.destroy();
    pull.destroy();
    push.destroy();
    srv.destroy();
    EXPECT_GT(to_dec.frames_sent(), 0);
}

} // namespace
