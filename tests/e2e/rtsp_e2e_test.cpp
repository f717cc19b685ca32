// vidcore's RTSP output end to end: the daemon captures, encodes and serves
// its two sessions, and real players (ffprobe, ffmpeg, GStreamer) read them
// over loopback. Each device is started once per suite; every test reads
// the settings it was started with.
#include "fixture.h"
#include "rtsp_client.h"
#include "vmp_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace rtsp_e2e_test {

using e2e::Json;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kMain = "live/av0";
constexpr const char *kSub = "sub/av";

e2e::Options rtsp_device(std::function<void(Json &)> stream_edit = {}, std::function<void(Json &)> video_edit = {}) {
    e2e::Options o;
    if (stream_edit)
        o.edits.push_back({"stream_setup", stream_edit});
    if (video_edit)
        o.edits.push_back({"video_setup", video_edit});
    return o;
}

std::string url(int port, const std::string &name, const std::string &userinfo = "") {
    return "rtsp://" + userinfo + "127.0.0.1:" + std::to_string(port) + "/" + name;
}

struct Probe {
    int status = -1;
    std::string output;
    Json video; // the first video stream, null when none
    Json audio;
};

Probe probe(const std::string &u, const std::string &transport) {
    Probe p;
    p.status = e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-show_streams", "-of",
                                 "json", u},
                                &p.output, {}, 60000);
    // Errors go to the same output ahead of the JSON text.
    size_t brace = p.output.find('{');
    Json j = brace == std::string::npos ? Json() : Json::parse(p.output.substr(brace), nullptr, false);
    if (j.is_object() && j.contains("streams"))
        for (const Json &s : j["streams"]) {
            std::string type = s.value("codec_type", "");
            if (type == "video" && p.video.is_null())
                p.video = s;
            if (type == "audio" && p.audio.is_null())
                p.audio = s;
        }
    return p;
}

// The session's picture rate from its own stamps: ffprobe's video packets
// over two seconds of the stream, and the picture period those stamps sit
// on, the longest one that every step between consecutive packets is a
// whole number of, to two 90 kHz ticks a picture (0 when fewer than five
// steps came or none fits). The stamps are whole microseconds, so a 30th of
// a second steps 2999 to 3001 ticks. A machine too busy to encode every
// picture drops some, and the steps are then several periods long; the
// re-timing of a UDP session at its first sender report makes one odd step,
// left out. ffprobe's own guess of the rate (r_frame_rate) is not that: over
// UDP it said 60/1 and 120/1 of these stamps.
int picture_rate(const std::string &u, const std::string &transport) {
    std::string out;
    if (e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-select_streams", "v:0",
                          "-read_intervals", "%+2", "-show_entries", "packet=pts", "-of", "csv=p=0", u},
                         &out, {}, 60000) != 0)
        return 0;
    std::vector<long long> steps;
    std::istringstream in(out);
    long long last = -1;
    for (std::string line; std::getline(in, line);) {
        char *end = nullptr;
        const long long pts = std::strtoll(line.c_str(), &end, 10);
        if (end == line.c_str())
            continue;
        if (last >= 0 && pts > last)
            steps.push_back(pts - last);
        last = pts;
    }
    if (steps.size() < 5)
        return 0;
    // A period fits a step of m pictures when the step over m is within two
    // ticks of it; the candidates are each step over 1 to 12 pictures.
    auto misfits = [&](double period) {
        int n = 0;
        for (long long st : steps) {
            const long long m = std::max(1LL, std::llround(double(st) / period));
            n += std::fabs(double(st) / double(m) - period) > 2.0;
        }
        return n;
    };
    // A period that every step fits comes first; one odd step is left out
    // only when none does.
    for (int odd = 0; odd <= 1; ++odd) {
        double best = 0;
        for (long long st : steps)
            for (int k = 1; k <= 12; ++k) {
                const double period = double(st) / k;
                if (period > best && period >= 900 && misfits(period) <= odd)
                    best = period;
            }
        if (best > 0)
            return static_cast<int>(std::lround(90000.0 / best));
    }
    return 0;
}

void expect_video(const Probe &p, const char *codec, int width, int height) {
    ASSERT_EQ(p.status, 0) << p.output;
    ASSERT_TRUE(p.video.is_object()) << p.output;
    EXPECT_EQ(p.video.value("codec_name", ""), codec);
    EXPECT_EQ(p.video.value("width", 0), width);
    EXPECT_EQ(p.video.value("height", 0), height);
}

void expect_aac(const Probe &p) {
    ASSERT_TRUE(p.audio.is_object()) << p.output;
    EXPECT_EQ(p.audio.value("codec_name", ""), "aac");
    EXPECT_EQ(p.audio.value("sample_rate", ""), "48000");
}

// One decoded picture as grey; the burnt-in frame counter read from it.
// 0 on success.
int grab_counter(const std::string &u, int width, int height, const std::string &file, uint32_t *counter,
                 std::string *output) {
    int st = e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", u, "-frames:v",
                               "1", "-f", "rawvideo", "-pix_fmt", "gray", "-y", file},
                              output, {}, 60000);
    if (st != 0)
        return -1;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> y((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (y.size() != static_cast<size_t>(width) * height) {
        *output += "\npicture of " + std::to_string(y.size()) + " bytes";
        return -1;
    }
    return vmp_test_read_counter(y.data(), width, height, width, counter);
}

// Reads the video channel until n whole pictures (RTP marker packets) came,
// however long a busy machine takes, within a minute. False when they did
// not, or the connection ended.
bool read_pictures(e2e::RtspClient &c, size_t n) {
    size_t frames = 0;
    return c.read_media_until(60000, [&](int ch, const uint8_t *p, size_t len) {
        e2e::RtpHeader h;
        if (ch == 0 && e2e::rtp_header(p, len, &h) && h.marker)
            ++frames;
        return frames >= n;
    });
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The factory settings: H.264 main 1280x720 and sub 640x360 at 30 fps,
// both with AAC at 48 kHz.
// One device per suite, started before its first test: Suite::options
// gives its settings.
template <class Suite> class SharedDevice : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device_ = std::make_unique<e2e::Device>(Suite::options());
        port_ = device_->port("rtsp");
        if (!device_->start())
            device_.reset();
    }
    static void TearDownTestSuite() { device_.reset(); }
    void SetUp() override { ASSERT_TRUE(device_) << "vidcore did not start"; }
    static inline std::unique_ptr<e2e::Device> device_;
    static inline int port_ = 0;
};

// A shared device that must outlive each test and stop cleanly at the end.
template <class Suite> class CheckedDevice : public SharedDevice<Suite> {
  protected:
    using SharedDevice<Suite>::device_;
    static void TearDownTestSuite() {
        if (device_) {
            EXPECT_EQ(device_->stop(), 0);
        }
        device_.reset();
    }
    void TearDown() override { EXPECT_TRUE(device_->running()) << device_->log_tail(4000); }
};

class RtspFactory : public CheckedDevice<RtspFactory> {
  public:
    static e2e::Options options() { return rtsp_device(); }
};

// The factory settings at a small picture (main 640x360, sub 320x180), for
// the tests that look at the sessions and the clients rather than the
// picture.
e2e::Options small_rtsp_device(std::function<void(Json &)> stream_edit = {},
                               std::function<void(Json &)> video_edit = {}) {
    e2e::Options o = rtsp_device(std::move(stream_edit), std::move(video_edit));
    o.small_picture = true;
    return o;
}

class RtspSmall : public CheckedDevice<RtspSmall> {
  public:
    static e2e::Options options() { return small_rtsp_device(); }
};

TEST_F(RtspFactory, FfprobeReadsBothSessionsOverTcpAndUdp) {
    struct Case {
        const char *name, *transport;
        int width, height;
    } cases[] = {{kMain, "tcp", 1280, 720}, {kMain, "udp", 1280, 720}, {kSub, "tcp", 640, 360}, {kSub, "udp", 640, 360}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " over " + c.transport);
        Probe p = probe(url(port_, c.name), c.transport);
        expect_video(p, "h264", c.width, c.height);
        expect_aac(p);
        EXPECT_EQ(picture_rate(url(port_, c.name), c.transport), 30);
    }
}

TEST_F(RtspFactory, MainAndSubPlayAtOnce) {
    Probe main, sub;
    std::thread a([&] { main = probe(url(port_, kMain), "tcp"); });
    std::thread b([&] { sub = probe(url(port_, kSub), "udp"); });
    a.join();
    b.join();
    expect_video(main, "h264", 1280, 720);
    expect_video(sub, "h264", 640, 360);
}

// The picture a player decodes carries the capture's running frame counter:
// it is the live capture, not a stale or blank picture.
TEST_F(RtspFactory, DecodedPicturesShowTheRunningFrameCounter) {
    std::string out;
    uint32_t first = 0, second = 0, sub = 0;
    std::string file = device_->root() + "/grab.y";
    // From before the first grab: the picture it decodes is the first key
    // frame after it connects, however long the grab then takes.
    Clock::time_point t = Clock::now();
    ASSERT_EQ(grab_counter(url(port_, kMain), 1280, 720, file, &first, &out), 0) << out;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(grab_counter(url(port_, kMain), 1280, 720, file, &second, &out), 0) << out;
    double elapsed = seconds_since(t);
    EXPECT_GT(first, 0u);
    EXPECT_GT(second, first);
    // 30 pictures a second; a grab waits for a key frame (one a second) and
    // may take a few seconds more on a busy machine (more in slow builds).
    const double slack = 3 * e2e::time_scale();
    EXPECT_LT(second - first, static_cast<uint32_t>(30 * (elapsed + slack))) << first << " then " << second;

    // The sub stream is scaled from the same capture.
    ASSERT_EQ(grab_counter(url(port_, kSub), 640, 360, file, &sub, &out), 0) << out;
    EXPECT_GT(sub, second);
    EXPECT_LT(sub - second, static_cast<uint32_t>(30 * (seconds_since(t) + slack)));
}

TEST_F(RtspSmall, GStreamerDecodesTheMainStream) {
    std::string out;
    // num-buffers ends the pipeline with EOS after 60 decoded pictures; a
    // pipeline that decodes fewer runs into the time-out. playbin takes the
    // audio track too and leaves it unplayed: a bare rtspsrc with only its
    // video pad linked stops with "not-linked" when the audio's first
    // packets come before the video pad is linked, as on a busy machine.
    int st = e2e::run_program({"gst-launch-1.0", "-q", "playbin", "uri=rtspt://" + url(port_, kMain).substr(7),
                               "flags=video", "audio-sink=fakesink", "video-sink=fakesink num-buffers=60"},
                              &out, {}, 60000);
    EXPECT_EQ(st, 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

// A player that vanishes without TEARDOWN, then comes back: the server
// serves it again from a fresh key frame.
TEST_F(RtspSmall, ClientThatDropsMidStreamComesBack) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        e2e::RtspClient c(port_);
        ASSERT_TRUE(c.connected());
        ASSERT_EQ(c.play_video_tcp(url(port_, kMain)), 200);
        EXPECT_TRUE(read_pictures(c, 15));
    } // closed mid-stream here
    Probe p = probe(url(port_, kMain), "tcp");
    expect_video(p, "h264", 640, 360);
}

// Broken requests get an error and lose their connection; a client that
// connects and says nothing loses its connection a few seconds later.
// Neither stops a player that is streaming meanwhile (and sends nothing
// itself), nor a player that comes later.
TEST_F(RtspSmall, BadAndSilentClientsNeitherCrashNorStopOthers) {
    e2e::RtspClient player(port_);
    ASSERT_EQ(player.play_video_tcp(url(port_, kMain)), 200);
    std::vector<std::unique_ptr<e2e::RtspClient>> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<e2e::RtspClient>(port_));
        ASSERT_TRUE(silent.back()->connected());
    }
    struct Case {
        std::string bytes;
        int status;
    } cases[] = {
        {"HELLO\r\n\r\n", 400},
        {std::string("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX: \0\x01\x02\r\n\r\n", 39), 400},
        {std::string(20000, 'A'), 413},
        {"DESCRIBE " + url(port_, kMain) + " RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 100000000\r\n\r\n", 413},
        {"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n" + std::string(300, 'X') + ": " + std::string(30000, 'y') + "\r\n\r\n",
         413},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 30));
        e2e::RtspClient bad(port_);
        bad.send_raw(c.bytes);
        EXPECT_EQ(e2e::rtsp_status(bad.response()), c.status);
        EXPECT_TRUE(bad.closed_within(2000));
        // The player still gets pictures after each one.
        EXPECT_TRUE(read_pictures(player, 3));
    }
    // A request naming neither session is refused without harm.
    e2e::RtspClient lost(port_);
    EXPECT_EQ(e2e::rtsp_status(lost.request("DESCRIBE", url(port_, "live/none"))), 404);

    Probe p = probe(url(port_, kSub), "tcp");
    expect_video(p, "h264", 320, 180);
    // The server's request wait is 5 s from connecting.
    for (auto &s : silent)
        EXPECT_TRUE(s->closed_within(8000));
    EXPECT_TRUE(read_pictures(player, 3));
}

// H.265 on the main stream and JPEG on the sub stream, whose height is a
// whole number of the JPEG encoder's 8-line rows.
class RtspCodecs : public SharedDevice<RtspCodecs> {
  public:
    static e2e::Options options() {
        return small_rtsp_device(
            [](Json &s) {
                s["rtsp"][0]["venctype"] = 1;
                s["rtsp"][1]["venctype"] = 2;
            },
            [](Json &v) {
                v["venc"][0]["codec"]["selected_id"] = 1;
                v["venc"][1]["codec"]["selected_id"] = 2;
                v["venc"][1]["width"] = 384;
                v["venc"][1]["height"] = 216;
            });
    }
};

TEST_F(RtspCodecs, H265MainAndJpegSubPlayOverTcpAndUdp) {
    struct Case {
        const char *name, *transport, *codec;
        int width, height;
    } cases[] = {{kMain, "tcp", "hevc", 640, 360},
                 {kMain, "udp", "hevc", 640, 360},
                 {kSub, "tcp", "mjpeg", 384, 216},
                 {kSub, "udp", "mjpeg", 384, 216}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " over " + c.transport);
        Probe p = probe(url(port_, c.name), c.transport);
        expect_video(p, c.codec, c.width, c.height);
        expect_aac(p);
    }
    std::string out;
    uint32_t n = 0;
    std::string file = device_->root() + "/grab.y";
    EXPECT_EQ(grab_counter(url(port_, kMain), 640, 360, file, &n, &out), 0) << out;
    EXPECT_EQ(grab_counter(url(port_, kSub), 384, 216, file, &n, &out), 0) << out;
    EXPECT_GT(n, 0u);
}

// Digest authentication on, and the audio track left out.
class RtspAuth : public SharedDevice<RtspAuth> {
  public:
    static e2e::Options options() {
        return small_rtsp_device([](Json &s) {
            s["rtsp_auth"] = {{"switch", 1}, {"username", "viewer"}, {"password", "pa55word"}, {"no_audio", 1}};
        });
    }
};

TEST_F(RtspAuth, WrongCredentialsGet401RightOnesPlay) {
    e2e::RtspClient raw(port_);
    std::string resp = raw.request("DESCRIBE", url(port_, kMain));
    EXPECT_EQ(e2e::rtsp_status(resp), 401) << resp;
    EXPECT_EQ(e2e::rtsp_header(resp, "WWW-Authenticate").rfind("Digest realm=", 0), 0u) << resp;
    EXPECT_EQ(e2e::rtsp_status(raw.request("OPTIONS", url(port_, kMain))), 200);

    struct Case {
        const char *userinfo;
        bool plays;
    } cases[] = {{"", false}, {"viewer:wrong@", false}, {"admin:pa55word@", false}, {"viewer:pa55word@", true}};
    for (const char *name : {kMain, kSub})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(name) + " as '" + c.userinfo + "'");
            Probe p = probe(url(port_, name, c.userinfo), "tcp");
            if (c.plays) {
                expect_video(p, "h264", name == kMain ? 640 : 320, name == kMain ? 360 : 180);
                EXPECT_TRUE(p.audio.is_null()) << "no_audio is set";
            } else {
                EXPECT_NE(p.status, 0);
                EXPECT_NE(p.output.find("401"), std::string::npos) << p.output;
            }
        }
}

} // namespace

} // namespace rtsp_e2e_test
