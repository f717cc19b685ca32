// Receiving SrtCore instances fed over real SRT connections on loopback:
// ffmpeg pushing to the decoder listener, srt-live-transmit serving the pull
// caller, and hostile streams through both.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <srt/srt.h>

#include "child.h"
#include "kit.h"
#include "ports.h"
#include "srt_rx_helpers.h"
#include "srtcore.h"
#include "time_scale.h"

namespace {

using namespace srt_rx_test;
using Clock = std::chrono::steady_clock;

const char *const kPassphrase = "receive-path-test";

// Frames an SrtCore hands to its callback, from its own thread.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Got> frames;
    SrtCoreFrameCallback callback() {
        return [this](const SrtCoreFrame &f) {
            std::lock_guard<std::mutex> lock(mu);
            frames.push_back(copy_frame(f));
            cv.notify_all();
        };
    }
    size_t video_count() {
        size_t n = 0;
        for (const auto &g : frames) n += g.f.frame_type != SRTCORE_FRAME_AAC;
        return n;
    }
    // True once at least n video frames came within timeout_ms.
    bool wait_video(size_t n, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, std::chrono::milliseconds(e2e::scaled_ms(timeout_ms)),
                           [&] { return video_count() >= n; });
    }
    std::vector<Got> video() {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<Got> out;
        for (const auto &g : frames)
            if (g.f.frame_type != SRTCORE_FRAME_AAC) out.push_back(g);
        return out;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mu);
        return frames.size();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mu);
        frames.clear();
    }
};

bool wait_until(const std::function<bool()> &cond, int timeout_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(timeout_ms));
    while (!cond()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A plain libsrt caller that sends bytes as 1316-byte messages: a pusher
// that sends whatever it is given, unchecked.
bool push_raw(int port, const Bytes &data, bool pusher_id) {
    SRTSOCKET s = srt_create_socket();
    if (s == SRT_INVALID_SOCK) return false;
    const std::string id = "pusher";
    if (pusher_id) {
        srt_setsockflag(s, SRTO_STREAMID, id.data(), (int)id.size());
        srt_setsockflag(s, SRTO_PASSPHRASE, kPassphrase, (int)strlen(kPassphrase));
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const linger lin{1, 3};  // close only once everything went out
    srt_setsockflag(s, SRTO_LINGER, &lin, sizeof(lin));
    bool ok = srt_connect(s, (sockaddr *)&a, sizeof(a)) != SRT_ERROR;
    for (size_t off = 0; ok && off < data.size(); off += 1316) {
        const int n = (int)std::min<size_t>(1316, data.size() - off);
        ok = srt_sendmsg2(s, (const char *)data.data() + off, n, nullptr) == n;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    srt_close(s);
    return ok;
}

// Paced UDP datagrams of whole transport packets to 127.0.0.1:port.
void send_udp(int port, const Bytes &data) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (size_t off = 0; off < data.size(); off += 1316) {
        const size_t n = std::min<size_t>(1316, data.size() - off);
        sendto(s, data.data() + off, n, 0, (sockaddr *)&a, sizeof(a));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(s);
}

class SrtReceiveLink : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_tool("ffmpeg") || !have_tool("ffprobe")) return;
        srt_startup();
        dir_ = new TempDir;
        clip_ = dir_->file("clip.ts");
        if (!make_clip(clip_, "libx264", 320, 180, 25, 3, true, {"-g", "25"})) return;
        if (!run_ffmpeg({"-i", clip_, "-map", "0:v", "-c", "copy", "-f", "h264", dir_->file("clip.h264")})) return;
        units_ = units_of(read_file(dir_->file("clip.h264")), false);
        packets_ = probe_packets(clip_, "v");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        srt_cleanup();
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        ASSERT_GT(units_.size(), 20u);
        ASSERT_EQ(units_.size(), packets_.size());
    }
    // Every video frame delivered is ffmpeg's unit of the same PTS, whole,
    // with the clip's geometry.
    static void expect_clip_frames(const std::vector<Got> &video) {
        size_t at = 1;
        for (const auto &g : video) {
            while (at < packets_.size() && packets_[at].pts != g.f.pts) ++at;
            ASSERT_LT(at, packets_.size()) << "pts " << g.f.pts;
            EXPECT_EQ(g.data, units_[at]);
            EXPECT_EQ(g.f.frame_type == SRTCORE_FRAME_H264_KEY, packets_[at].key);
            EXPECT_EQ(g.f.width, 320);
            EXPECT_EQ(g.f.height, 180);
            EXPECT_EQ(g.f.fps, 25);
        }
    }
    // A live-mode sender drops what it has not sent when it closes, unless
    // it lingers: the clip's last units would go missing.
    static std::vector<std::string> push_clip(int port) {
        return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-i", clip_, "-c", "copy", "-f", "mpegts",
                "srt://127.0.0.1:" + std::to_string(port) + "?streamid=pusher&passphrase=" + kPassphrase +
                    "&pbkeylen=32&linger=3"};
    }
    static TempDir *dir_;
    static std::string clip_;
    static std::vector<Bytes> units_;
    static std::vector<ProbedPacket> packets_;
};
TempDir *SrtReceiveLink::dir_ = nullptr;
std::string SrtReceiveLink::clip_;
std::vector<Bytes> SrtReceiveLink::units_;
std::vector<ProbedPacket> SrtReceiveLink::packets_;

// An encrypted decoder listener on a port of its own.
SrtCoreSettings decoder_settings() {
    SrtCoreSettings s;
    s.mode = SRT_MODE_LISTENER_Decoder;
    s.hostname = "127.0.0.1";
    s.port = e2e::free_port();
    s.passphrase = kPassphrase;
    return s;
}

// The decoder listener takes an encrypted push from ffmpeg: every unit but
// the first key unit (it teaches the geometry) and the last (never
// completed) arrives, byte for byte, in order.
TEST_F(SrtReceiveLink, DecoderListenerReceivesFfmpegPush) {
    const SrtCoreSettings s = decoder_settings();
    Recorder rec;
    SrtCore core(s);
    core.setFrameCallback(rec.callback());
    core.start();
    std::string out;
    ASSERT_EQ(e2e::run_program(push_clip(s.port), &out, {}, e2e::scaled_ms(60000)), 0) << out;
    ASSERT_TRUE(rec.wait_video(units_.size() - 2, 10000)) << rec.video_count();
    const auto video = rec.video();
    ASSERT_EQ(video.size(), units_.size() - 2);
    for (size_t i = 0; i < video.size(); ++i) {
        ASSERT_EQ(video[i].f.pts, packets_[i + 1].pts) << i;
        ASSERT_EQ(video[i].data, units_[i + 1]) << i;
    }
    expect_clip_frames(video);
    EXPECT_EQ(core.recv_pkt_num.load(), (int64_t)rec.size());
}

// Hostile streams pushed into the decoder listener, one connection each;
// a good push afterwards is still received whole (each pusher starts a
// fresh receive state).
TEST_F(SrtReceiveLink, DecoderListenerSurvivesHostilePushes) {
    const SrtCoreSettings s = decoder_settings();
    Recorder rec;
    SrtCore core(s);
    core.setFrameCallback(rec.callback());
    core.start();
    const Bytes clip = read_file(clip_);
    std::vector<Bytes> inputs;
    for (const auto &e : std::filesystem::directory_iterator(VIDCORE_PUSH_CORPUS)) inputs.push_back(read_file(e.path()));
    // The clip cut off in the middle of a key unit, then with bytes flipped.
    inputs.push_back(Bytes(clip.begin(), clip.begin() + (long)clip.size() / 3 + 77));
    Bytes flipped = clip;
    for (size_t i = 5; i < flipped.size(); i += 1009) flipped[i] ^= 0x5A;
    inputs.push_back(flipped);
    for (const auto &in : inputs) {
        ASSERT_TRUE(push_raw(s.port, in, true));
        // The listener takes one pusher at a time; wait for this one's end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    rec.clear();
    std::string out;
    ASSERT_EQ(e2e::run_program(push_clip(s.port), &out, {}, e2e::scaled_ms(60000)), 0) << out;
    ASSERT_TRUE(rec.wait_video(units_.size() - 2, 10000)) << rec.video_count();
    expect_clip_frames(rec.video());
}

struct Relay {
    int udp_port = e2e::free_port();
    int srt_port = e2e::free_port();
    e2e::Child child;
    bool start() {
        e2e::ChildOptions o;
        o.pipe_out = true;
        o.merge_stderr = true;
        return child.start({"srt-live-transmit", "-a:yes", "udp://127.0.0.1:" + std::to_string(udp_port),
                            "srt://127.0.0.1:" + std::to_string(srt_port) + "?mode=listener"},
                           o);
    }
};

SrtCoreSettings pull_settings(int port) {
    SrtCoreSettings s;
    s.mode = SRT_MODE_CALLER_Pull;
    s.hostname = "127.0.0.1";
    s.port = port;
    return s;
}

// The pull caller connects to srt-live-transmit listening for callers and
// relaying what ffmpeg sends it over UDP in real time.
TEST_F(SrtReceiveLink, PullCallerReceivesFromRelay) {
    Relay relay;
    ASSERT_TRUE(relay.start());
    Recorder rec;
    SrtCore core(pull_settings(relay.srt_port));
    core.setFrameCallback(rec.callback());
    core.start();
    ASSERT_TRUE(wait_until([&] { return core.link_state.load() == 4 || core.link_state.load() == 1; }, 15000))
        << relay.child.text();
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-i", clip_, "-c", "copy",
                                "-f", "mpegts", "udp://127.0.0.1:" + std::to_string(relay.udp_port) + "?pkt_size=1316"},
                               &out, {}, e2e::scaled_ms(60000)),
              0)
        << out;
    // UDP on loopback may lose a datagram on a busy machine: most units
    // arrive, and what arrives is exact.
    ASSERT_TRUE(rec.wait_video(units_.size() / 2, 10000)) << rec.video_count();
    expect_clip_frames(rec.video());
}

// A stream with more than 1000 continuity gaps makes the pull caller drop
// the connection, wait 5 s and connect again with a fresh receive state.
TEST_F(SrtReceiveLink, PullCallerReconnectsAfterContinuityGaps) {
    Relay relay;
    ASSERT_TRUE(relay.start());
    Recorder rec;
    SrtCore core(pull_settings(relay.srt_port));
    core.setFrameCallback(rec.callback());
    core.start();
    ASSERT_TRUE(wait_until([&] { return core.link_state.load() == 4 || core.link_state.load() == 1; }, 15000))
        << relay.child.text();
    // 1200 packets on one PID, every continuity counter 0: 1199 gaps.
    Bytes gaps;
    for (int i = 0; i < 1200; ++i) {
        Bytes p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x01;
        p[2] = 0x00;
        p[3] = 0x10;
        gaps.insert(gaps.end(), p.begin(), p.end());
    }
    std::atomic<bool> tripped{false};
    Clock::time_point trip_at, back_at;
    std::thread watch([&] {
        wait_until([&] { return core.link_state.load() == 2; }, 30000);
        trip_at = Clock::now();
        tripped = true;
        wait_until([&] { return core.link_state.load() == 4 || core.link_state.load() == 1; }, 30000);
        back_at = Clock::now();
    });
    send_udp(relay.udp_port, gaps);
    watch.join();
    ASSERT_TRUE(tripped.load());
    const int link = core.link_state.load();
    ASSERT_TRUE(link == 4 || link == 1) << relay.child.text();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(back_at - trip_at).count(), 4900);

    // The new connection learns the stream afresh.
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-i", clip_, "-c", "copy",
                                "-f", "mpegts", "udp://127.0.0.1:" + std::to_string(relay.udp_port) + "?pkt_size=1316"},
                               &out, {}, e2e::scaled_ms(60000)),
              0)
        << out;
    ASSERT_TRUE(rec.wait_video(units_.size() / 2, 10000)) << rec.video_count();
    expect_clip_frames(rec.video());
}

}  // namespace
