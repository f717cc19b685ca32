// The SRT push in process: the create and destroy results, a destination
// that is not there, and frames of real clips pushed to srt-live-transmit
// listeners (plain, encrypted, dying and coming back), read with ffprobe.
#include "child.h"
#include "kit.h"
#include "log.h"
#include "media_fixture.h"
#include "media_helpers.h"
#include "ports.h"
#include "push.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

using Clock = std::chrono::steady_clock;

// One frame as the encoder hands it over: parameter sets apart from the
// picture of a key frame, no access unit delimiter.
struct Frame {
    int type = 0;
    int64_t pts_us = 0;
    std::vector<uint8_t> ps, payload;
};

std::vector<Frame> load_frames(const std::string &file, bool hevc) {
    std::vector<Frame> out;
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(ic, nullptr);
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        AVStream *st = ic->streams[pkt->stream_index];
        Frame f;
        f.pts_us = av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000000});
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            f.type = ES_TYPE_AAC;
            f.payload.assign(pkt->data, pkt->data + pkt->size);
        } else {
            const bool key = pkt->flags & AV_PKT_FLAG_KEY;
            f.type = hevc ? (key ? ES_TYPE_H265_KEY : ES_TYPE_H265) : (key ? ES_TYPE_H264_KEY : ES_TYPE_H264);
            for (auto &nal : split_nals(std::vector<uint8_t>(pkt->data, pkt->data + pkt->size))) {
                size_t sc = nal[2] == 1 ? 3 : 4;
                int t = hevc ? (nal[sc] >> 1) & 0x3f : nal[sc] & 0x1f;
                bool aud = hevc ? t == 35 : t == 9;
                bool ps = hevc ? (t >= 32 && t <= 34) : (t == 7 || t == 8);
                if (aud)
                    continue;
                auto &dst = ps ? f.ps : f.payload;
                dst.insert(dst.end(), nal.begin(), nal.end());
            }
        }
        out.push_back(std::move(f));
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return out;
}

// Rates as the encoders report them; 0 where an encoder leaves them out.
struct Rates {
    int fps = 30, sample_rate = 48000;
};

void feed_one(const Frame &f, int64_t pts_us, Rates rates = {}) {
    es_data_packet p{};
    p.chn = 0;
    p.type = f.type;
    p.pts = pts_us;
    p.framerate = rates.fps;
    p.sample_rate = rates.sample_rate;
    p.data[0] = const_cast<uint8_t *>(f.payload.data());
    p.len[0] = int32_t(f.payload.size());
    if (!f.ps.empty()) {
        p.data[2] = const_cast<uint8_t *>(f.ps.data());
        p.len[2] = int32_t(f.ps.size());
    }
    srt_server_data_feed(&p);
}

// Feeds the frames at their own pace, over and over (the clock goes on
// across the repetitions), until stopped or `rounds` are done.
class SendFeeder {
  public:
    SendFeeder(const std::vector<Frame> &frames, int rounds, Rates rates = {}) {
        th_ = std::thread([this, &frames, rounds, rates] {
            const int64_t span = frames.back().pts_us - frames.front().pts_us + 33333;
            const auto t0 = Clock::now();
            for (int r = 0; r < rounds && !stop_; ++r)
                for (const Frame &f : frames) {
                    if (stop_)
                        break;
                    const int64_t at = f.pts_us - frames.front().pts_us + r * span;
                    std::this_thread::sleep_until(t0 + std::chrono::microseconds(at));
                    // Stamped as the device stamps: never from 0.
                    feed_one(f, 1000000 + at, rates);
                }
            done_ = true;
        });
    }
    ~SendFeeder() { stop(); }
    void stop() {
        stop_ = true;
        if (th_.joinable())
            th_.join();
    }
    bool done() const { return done_; }

  private:
    std::atomic<bool> stop_{false}, done_{false};
    std::thread th_;
};

// A clip without B-frames (the device's encoders make none), a key frame
// every second.
std::string make_test_clip(const TempDir &dir, bool hevc) {
    std::string out = dir.file(hevc ? "clip265.ts" : "clip264.ts");
    std::vector<std::string> a = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=48000", "-t", "3", "-pix_fmt", "yuv420p"};
    if (hevc)
        a.insert(a.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                           "log-level=error:bframes=0:keyint=30"});
    else
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "30"});
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "64k", "-ac", "2", "-f", "mpegts", out});
    return run_ffmpeg(a) ? out : "";
}

Json venc_of(int codec) {
    return Json::array({Json{{"codec", {{"selected_id", codec}}},
                             {"width", 320},
                             {"height", 180},
                             {"framerate", 30},
                             {"profile", {{"selected_id", 2}}}}});
}

Json audio_of(int codec) {
    return Json{{"codec", {{"selected_id", codec}}},
                {"bitrate", {{"selected_id", 1}, {"bitrate_list", {32000, 64000}}}},
                {"sample_rate", {{"selected_id", 0}, {"sample_rate_list", {48000, 44100}}}}};
}

Json entry(const std::string &url, const std::string &key = "") {
    return Json{{"protocol", "SRT"}, {"switch", 1}, {"url", url}, {"key", key}};
}

std::string srt_url(int port, const std::string &query = "") {
    return "srt://127.0.0.1:" + std::to_string(port) + query;
}

bool wait_status(const std::string &url, int want, int timeout_ms) {
    return media_test::wait_for([&] { return srt_send_get_status_by_url(url.c_str()) == want; }, timeout_ms);
}

// srt-live-transmit listening on `port`, writing what it receives to its
// standard output; it ends when the pushing side goes.
struct Listener {
    e2e::Child child;
    explicit Listener(int port, const std::string &query = "") {
        std::string uri = "srt://:" + std::to_string(port) + "?mode=listener" + query;
        child.start({"srt-live-transmit", "-a:no", "-q", uri, "file://con"});
    }
    // Waits until n bytes came (kept for received()).
    bool wait_bytes(size_t n) {
        std::string buf(n, '\0');
        bool ok = child.read_exact(&buf[0], n, e2e::scaled_ms(30000));
        if (ok)
            head += buf;
        return ok;
    }
    std::string received() {
        child.read_all(e2e::scaled_ms(20000));
        return head + child.text();
    }
    std::string head;
};

// What ffprobe reads of a received transport stream.
struct Probe {
    std::vector<std::string> codecs;
    std::string first_video_flags;
    int64_t first_video_pts = -1;
    int first_video_size = 0;
    int video_packets = 0;
};

Probe probe(const TempDir &dir, const std::string &ts, const std::string &name) {
    Probe p;
    const std::string file = dir.file(name);
    write_file(file, std::vector<uint8_t>(ts.begin(), ts.end()));
    std::string out;
    e2e::run_program({"ffprobe", "-v", "error", "-show_streams", "-show_packets", "-of", "json", file}, &out);
    Json j = Json::parse(out, nullptr, false);
    if (!j.is_object())
        return p;
    for (auto &s : j.value("streams", Json::array()))
        p.codecs.push_back(s.value("codec_name", ""));
    std::sort(p.codecs.begin(), p.codecs.end());
    for (auto &pk : j.value("packets", Json::array()))
        if (pk.value("codec_type", "") == "video") {
            if (p.video_packets++ == 0) {
                p.first_video_flags = pk.value("flags", "");
                p.first_video_pts = pk.value("pts", int64_t(-1));
                p.first_video_size = std::stoi(pk.value("size", "0"));
            }
        }
    return p;
}

class SrtSend : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The clips first: under the core's host root the command runner
        // no longer starts ffmpeg.
        dir_ = new TempDir();
        h264_ = load_frames(make_test_clip(*dir_, false), false);
        h265_ = load_frames(make_test_clip(*dir_, true), true);
        core_ = new media_test::MediaCore();
    }
    static void TearDownTestSuite() {
        delete dir_;
        delete core_;
    }
    void SetUp() override {
        ASSERT_FALSE(h264_.empty());
        ASSERT_FALSE(h265_.empty());
    }
    void TearDown() override { srt_send_module_exit(); }
    Framework &fw() { return core_->fw(); }

    static media_test::MediaCore *core_;
    static TempDir *dir_;
    static std::vector<Frame> h264_, h265_;
};
media_test::MediaCore *SrtSend::core_;
TempDir *SrtSend::dir_;
std::vector<Frame> SrtSend::h264_, SrtSend::h265_;

// Nobody listens on these ports: every connect fails.
TEST_F(SrtSend, CreateAndDestroyResults) {
    ASSERT_EQ(srt_send_module_init(fw(), venc_of(0), audio_of(0)), 0);
    // A short connect time-out keeps the failed connects quick; the first
    // URL stays bare, as the key goes after it.
    const std::string a = srt_url(e2e::free_port()), b = srt_url(e2e::free_port(), "?connect_timeout=300"),
                      c = srt_url(e2e::free_port(), "?connect_timeout=300");
    const std::string too_long = a + "?streamid=" + std::string(1024 - a.size() - 10, 'x');
    ASSERT_EQ(too_long.size(), 1024u);
    struct Step {
        const char *what;
        bool create;
        Json entry;
        int result;
    } steps[] = {
        {"destroy with none", false, entry(a), -2},
        {"no url", true, Json{{"protocol", "SRT"}, {"switch", 1}}, -60006},
        {"other scheme", true, entry("rtmp://127.0.0.1/live"), -60006},
        {"1024 characters", true, entry(too_long), -1},
        {"first, with a key", true, entry(a, "k3y"), 0},
        {"same url and key", true, entry(a, "k3y"), -60001},
        {"second, empty key", true, entry(b), 0},
        {"third", true, entry(c), -60011},
        {"unknown url", false, entry(c), 0},
        {"first again", false, entry(a, "k3y"), 0},
        {"third now fits", true, entry(c), 0},
    };
    for (const Step &s : steps) {
        int r = s.create ? srt_server_create(fw(), s.entry) : srt_server_destroy(fw(), s.entry);
        EXPECT_EQ(r, s.result) << s.what;
    }
    // The key went onto the URL; the destroyed stream's slot was taken again.
    EXPECT_EQ(srt_send_get_status_by_url((a + "/k3y").c_str()), SRT_STATUS_NOT_FOUND);
    EXPECT_EQ(srt_send_get_status_by_url(b.c_str()), SRT_STATUS_CONNECT_FAILED);
    EXPECT_EQ(srt_send_get_status_by_url(c.c_str()), SRT_STATUS_CONNECT_FAILED);
    EXPECT_EQ(srt_send_get_status_by_url(a.c_str()), SRT_STATUS_NOT_FOUND);
    EXPECT_EQ(srt_send_get_status_by_url(nullptr), 0);
    EXPECT_EQ(srt_send_get_bandwidth_by_url(b.c_str()), 0);
}

// A destination that is not there stays counted and is retried until its
// entry goes.
TEST_F(SrtSend, UnreachableDestinationIsRetried) {
    log_set_save(1);
    log_buffer_clear();
    ASSERT_EQ(srt_send_module_init(fw(), venc_of(0), audio_of(0)), 0);
    const std::string url = srt_url(e2e::free_port(), "?connect_timeout=300");
    ASSERT_EQ(srt_server_create(fw(), entry(url)), 0);
    EXPECT_EQ(srt_send_get_status_by_url(url.c_str()), SRT_STATUS_CONNECT_FAILED);
    EXPECT_TRUE(media_test::wait_for(
        [] { return log_buffer_snapshot().find("Srt reconnect failed!") != std::string::npos; }, 30000));
    EXPECT_NE(log_buffer_snapshot().find("Srt reconnect start!"), std::string::npos);
    EXPECT_EQ(srt_server_destroy(fw(), entry(url)), 0);
    EXPECT_EQ(srt_send_get_status_by_url(url.c_str()), SRT_STATUS_NOT_FOUND);
    // The slot and the count are free: with none left, destroy says so.
    EXPECT_EQ(srt_server_destroy(fw(), entry(url)), -2);
    // A late call of the feed finds the ring gone and does nothing.
    srt_send_module_exit();
    feed_one(h264_.front(), 1000000);
    log_set_save(0);
    log_buffer_clear();
}

// Frames of a clip reach a listener as a stream ffprobe reads: video (and
// audio when the setting is AAC), beginning with a key frame at pts 0.
TEST_F(SrtSend, PushesClipToListener) {
    struct Case {
        const char *what;
        bool hevc;
        int audio_codec;
        std::vector<std::string> codecs;
        Rates rates;
        size_t ps_pad; // filler added to every key frame's parameter sets
    } cases[] = {
        {"h264 + aac", false, 0, {"aac", "h264"}, {}, 0},
        {"h265 + aac", true, 0, {"aac", "hevc"}, {}, 0},
        {"audio setting not aac", false, 1, {"h264"}, {}, 0},
        {"rates of 0, parameter sets over 1024 bytes", false, 0, {"aac", "h264"}, {0, 0}, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(srt_send_module_init(fw(), venc_of(c.hevc ? 1 : 0), audio_of(c.audio_codec)), 0);
        const int port = e2e::free_port();
        Listener l(port);
        const std::string url = srt_url(port);
        ASSERT_TRUE(media_test::wait_for([&] { return srt_server_create(fw(), entry(url)) == 0 &&
                                                      srt_send_get_status_by_url(url.c_str()) == 1; },
                                         10000));
        std::vector<Frame> frames = c.hevc ? h265_ : h264_;
        for (Frame &f : frames)
            if (!f.ps.empty() && c.ps_pad) {
                // A filler unit: start code, type 12, then 0xff bytes.
                f.ps.insert(f.ps.end(), {0, 0, 0, 1, 0x0c});
                f.ps.insert(f.ps.end(), c.ps_pad, 0xff);
                f.ps.push_back(0x80);
            }
        // A record longer than the frame buffer is dropped by the reader
        // and never becomes the first picture.
        Frame huge = frames.front();
        huge.payload.resize(13 << 20, 0x11);
        feed_one(huge, 500000);
        {
            SendFeeder feed(frames, 1, c.rates);
            EXPECT_TRUE(media_test::wait_for([&] { return srt_send_get_bandwidth_by_url(url.c_str()) > 0; }, 30000));
            ASSERT_TRUE(media_test::wait_for([&] { return feed.done(); }, 30000));
        }
        EXPECT_EQ(srt_server_destroy(fw(), entry(url)), 0);
        Probe p = probe(*dir_, l.received(), "case.ts");
        EXPECT_EQ(p.codecs, c.codecs);
        EXPECT_GT(p.video_packets, 0);
        EXPECT_EQ(p.first_video_flags.substr(0, 1), "K");
        EXPECT_EQ(p.first_video_pts, 0);
        EXPECT_GT(p.first_video_size, int(c.ps_pad));
        EXPECT_LT(p.first_video_size, 13 << 20);
        srt_send_module_exit();
    }
}

// A listener that dies moves the stream to "connect failed"; when it comes
// back the stream is reopened and starts again from a key frame at pts 0.
TEST_F(SrtSend, ReconnectsWhenListenerReturns) {
    ASSERT_EQ(srt_send_module_init(fw(), venc_of(0), audio_of(0)), 0);
    const int port = e2e::free_port();
    const std::string url = srt_url(port);
    auto first = std::make_unique<Listener>(port);
    ASSERT_TRUE(media_test::wait_for([&] { return srt_server_create(fw(), entry(url)) == 0 &&
                                                  srt_send_get_status_by_url(url.c_str()) == 1; },
                                     10000));
    SendFeeder feed(h264_, 1000);
    first->child.stop();
    EXPECT_TRUE(wait_status(url, SRT_STATUS_CONNECT_FAILED, 30000));
    Listener second(port);
    // The reconnection shows in the status and in what the new listener
    // gets; its log lines are not looked for, since the memory log drops a
    // line that meets a busy log (the sender's write errors come in a flood
    // at just that moment).
    EXPECT_TRUE(wait_status(url, SRT_STATUS_RUNING, 30000));
    // Enough of the new stream for its first pictures.
    EXPECT_TRUE(second.wait_bytes(30000));
    feed.stop();
    EXPECT_EQ(srt_server_destroy(fw(), entry(url)), 0);
    Probe p = probe(*dir_, second.received(), "reconnected.ts");
    EXPECT_EQ(p.codecs, (std::vector<std::string>{"aac", "h264"}));
    EXPECT_EQ(p.first_video_flags.substr(0, 1), "K");
    EXPECT_EQ(p.first_video_pts, 0);
}

// An encoder changed to H.265 in place: the open stream is reopened with
// the new stream type and goes on from a key frame at pts 0.
TEST_F(SrtSend, FollowsACodecChangedInPlace) {
    ASSERT_EQ(srt_send_module_init(fw(), venc_of(0), audio_of(0)), 0);
    const int port = e2e::free_port();
    const std::string url = srt_url(port);
    auto first = std::make_unique<Listener>(port);
    ASSERT_TRUE(media_test::wait_for([&] { return srt_server_create(fw(), entry(url)) == 0 &&
                                                  srt_send_get_status_by_url(url.c_str()) == 1; },
                                     10000));
    EXPECT_EQ(srt_send_follow_codecs(0, 0, 48000), 0); // what it runs with: nothing to do
    EXPECT_EQ(srt_send_get_status_by_url(url.c_str()), SRT_STATUS_RUNING);
    {
        SendFeeder feed(h264_, 1);
        EXPECT_TRUE(first->wait_bytes(10000));
    }
    ASSERT_EQ(srt_send_follow_codecs(1, 0, 48000), 0);
    EXPECT_NE(srt_send_get_status_by_url(url.c_str()), SRT_STATUS_RUNING);
    // The first listener ends with its pusher; the stream comes back to the next.
    Probe before = probe(*dir_, first->received(), "before.ts");
    EXPECT_EQ(before.codecs, (std::vector<std::string>{"aac", "h264"}));
    Listener second(port);
    EXPECT_TRUE(wait_status(url, SRT_STATUS_RUNING, 30000));
    SendFeeder feed(h265_, 1000);
    EXPECT_TRUE(second.wait_bytes(30000));
    feed.stop();
    EXPECT_EQ(srt_server_destroy(fw(), entry(url)), 0);
    Probe after = probe(*dir_, second.received(), "after.ts");
    EXPECT_EQ(after.codecs, (std::vector<std::string>{"aac", "hevc"}));
    EXPECT_EQ(after.first_video_flags.substr(0, 1), "K");
    EXPECT_EQ(after.first_video_pts, 0);
}

// A passphrase libsrt accepts encrypts the stream; one it refuses never
// lets the stream go out in clear. No key or passphrase shows in any line
// we or libavformat print.
TEST_F(SrtSend, EncryptionAndSecretsInLogs) {
    const std::string good = "Listener-Secret-17", short9 = "Short9chr", key = "Stream-Key-XYZ";
    log_set_save(1);
    log_buffer_clear();
    CaptureStdout();
    CaptureStderr();
    ASSERT_EQ(srt_send_module_init(fw(), venc_of(0), audio_of(0)), 0);
    struct Case {
        const char *what;
        std::string listener_pass, url_query, key;
        int status;
    } cases[] = {
        {"both sides encrypted", good, "?passphrase=" + good, "", SRT_STATUS_RUNING},
        {"9 characters, listener in clear", "", "?passphrase=" + short9, "", SRT_STATUS_CONNECT_FAILED},
        {"9 characters, listener encrypted", good, "?passphrase=" + short9, "", SRT_STATUS_CONNECT_FAILED},
        {"stream key", "", "", key, SRT_STATUS_RUNING},
    };
    std::string failures;
    for (const Case &c : cases) {
        const int port = e2e::free_port();
        Listener l(port, c.listener_pass.empty() ? "" : "&passphrase=" + c.listener_pass);
        const std::string base = srt_url(port, c.url_query);
        const std::string url = c.key.empty() ? base : base + "/" + c.key;
        bool created = media_test::wait_for([&] { return srt_server_create(fw(), entry(base, c.key)) == 0; }, 10000);
        if (c.status == SRT_STATUS_RUNING) {
            // The listener may still be starting: a failed first open is
            // retried.
            created = created && wait_status(url, SRT_STATUS_RUNING, 30000);
            SendFeeder feed(h264_, 1);
            created = created && l.wait_bytes(20000);
        }
        const int status = srt_send_get_status_by_url(url.c_str());
        EXPECT_EQ(srt_server_destroy(fw(), entry(base, c.key)), 0);
        std::string got = c.status == SRT_STATUS_RUNING ? l.received() : (l.child.stop(), l.received());
        if (!created || status != c.status)
            failures += std::string(c.what) + ": created " + std::to_string(created) + ", status " +
                        std::to_string(status) + "\n";
        if (c.status == SRT_STATUS_RUNING) {
            Probe p = probe(*dir_, got, "enc.ts");
            if (p.first_video_pts != 0)
                failures += std::string(c.what) + ": no readable stream\n";
        } else if (!got.empty()) {
            failures += std::string(c.what) + ": " + std::to_string(got.size()) + " bytes went out\n";
        }
    }
    // A failed connect where libavformat prints the URL.
    const std::string dead = srt_url(e2e::free_port());
    EXPECT_EQ(srt_server_create(fw(), entry(dead, key)), 0);
    EXPECT_EQ(srt_server_destroy(fw(), entry(dead, key)), 0);
    srt_send_module_exit();
    const std::string out = GetCapturedStdout() + GetCapturedStderr() + log_buffer_snapshot();
    log_set_save(0);
    log_buffer_clear();
    EXPECT_EQ(failures, "");
    for (const std::string &secret : {good, short9, key})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in:\n" << out;
    EXPECT_NE(out.find("Connection to " + dead + "/**** failed"), std::string::npos) << out;
    EXPECT_NE(out.find("passphrase=****"), std::string::npos) << out;
}

} // namespace
