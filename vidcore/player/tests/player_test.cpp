// The players on the media stand-in: files played to its outputs, the
// status codes and states, the window rules and the small repairs.
#include "board_sim.h"
#include "global_params.h"
#include "child.h"
#include "kit.h"
#include "ports.h"
#include "test_root.h"
#include "time_scale.h"
#include "media.h"
#include "mediaplayer.h"
#include "nginx_rtmp.h"
#include "test_paths.h"
#include "player.h"
#include "player_source.h"
#include "hostroot.h"
#include "vmp.h"
#include "vmp_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_dir;
// The players' board calls (the sound amplifier's line) stay inside it.
TestRoot *g_root = nullptr;

// testsrc2 with the stand-in's counter band drawn over it (e2e kit), so
// the outputs show which picture they got.
void make_clip_file(const std::string &path, const std::string &size, int fps, const std::vector<std::string> &video,
                    const std::vector<std::string> &audio, int seconds) {
    const int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
    std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + size + ":rate=" + std::to_string(fps) + ",format=yuv420p"};
    if (!audio.empty()) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:beep_factor=4:sample_rate=48000"});
    }
    argv.insert(argv.end(), {"-filter_complex", e2e::counter_band_graph(w, h), "-map", "[v]"});
    if (!audio.empty())
        argv.insert(argv.end(), {"-map", "1:a"});
    argv.insert(argv.end(), {"-t", std::to_string(seconds)});
    argv.insert(argv.end(), video.begin(), video.end());
    argv.insert(argv.end(), audio.begin(), audio.end());
    // Made beside its place, then moved there whole.
    const std::string part = path.substr(0, path.rfind('/') + 1) + "part-" + path.substr(path.rfind('/') + 1);
    argv.push_back(part);
    std::string out;
    ASSERT_EQ(e2e::run_program(argv, &out, {}, 120000), 0) << out;
    ASSERT_EQ(rename(part.c_str(), path.c_str()), 0);
}

// The clips are made once per build tree, not once per test process (the
// test picture's band is slow to draw): the first process to need one makes
// it under a lock, the others wait and take it.
void make_clip(const std::string &name, const std::string &size, int fps, const std::vector<std::string> &video,
               const std::vector<std::string> &audio, int seconds = 6) {
    const std::string cache = std::string(VIDCORE_BINARY_DIR) + "/player-test-clips";
    mkdir(cache.c_str(), 0755);
    // Named by how it is made, so a changed recipe makes a new clip.
    const int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
    std::string recipe =
        size + "|" + std::to_string(fps) + "|" + std::to_string(seconds) + "|" + e2e::counter_band_graph(w, h);
    for (const auto &a : video)
        recipe += "|" + a;
    for (const auto &a : audio)
        recipe += "|" + a;
    const std::string cached = cache + "/" + std::to_string(std::hash<std::string>()(recipe)) + "-" + name;
    const int lock = open((cache + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    flock(lock, LOCK_EX);
    struct stat st {};
    if (stat(cached.c_str(), &st) != 0 || st.st_size == 0)
        make_clip_file(cached, size, fps, video, audio, seconds);
    flock(lock, LOCK_UN);
    close(lock);
    ASSERT_EQ(symlink(cached.c_str(), (g_dir + "/" + name).c_str()), 0) << cached;
}

// A copy of an FLV clip whose metadata claims another frame rate than its
// packets' 40 ms steps, as some senders write it.
void claim_frame_rate(const std::string &from, const std::string &to, double fps) {
    std::string d = e2e::slurp(from);
    const size_t at = d.find("framerate");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(d[at + 9], 0) << "an AMF number";
    uint64_t bits = 0;
    std::memcpy(&bits, &fps, 8);
    for (int i = 0; i < 8; ++i)
        d[at + 10 + i] = char(bits >> (56 - 8 * i));
    FILE *f = fopen(to.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(d.data(), 1, d.size(), f), d.size());
    fclose(f);
}

const std::vector<std::string> kH264 = {"-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-bf", "0",
                                        "-pix_fmt", "yuv420p"};
const std::vector<std::string> kAac = {"-c:a", "aac", "-ac", "2", "-b:a", "96k"};

struct Shown {
    uint64_t shown = 0;
    int width = 0, height = 0;
    int64_t counter = -1;
};

Shown peek_vo(int dev = 0, int layer = 0, int chn = 0) {
    Shown s;
    // One buffer a thread: the waits look many times a second.
    static thread_local std::vector<uint8_t> buf(1920 * 1080 * 3 / 2);
    if (vmp_vo_peek(dev, layer, chn, buf.data(), int(buf.size()), &s.width, &s.height, &s.shown) != 0)
        return Shown{};
    uint32_t c = 0;
    if (s.width > 0 && vmp_test_read_counter(buf.data(), s.width, s.height, s.width, &c) == 0)
        s.counter = c;
    return s;
}

// The picture player 0's window shows: its counter (-1 when unreadable),
// its time stamp and how many pictures the window has shown, all of one
// picture.
struct Seen {
    int64_t counter = -1, pts = 0;
    uint64_t shown = 0;
};

Seen seen_vo0() {
    const nlohmann::json d = board_sim_get("display");
    for (auto &v : d["vo"])
        if (v["dev"] == 0 && v["layer"] == 0 && v["chn"] == 0)
            return Seen{v["counter"].is_number() ? v["counter"].get<int64_t>() : -1, v["pts_us"].get<int64_t>(),
                        v["shown"].get<uint64_t>()};
    return Seen{};
}

// The loudness and pitch of the last second an output played.
void hear(int dev, double *rms, double *hz, uint64_t *played = nullptr) {
    std::vector<int16_t> s(96000);
    int n = 0;
    *rms = *hz = 0;
    if (vmp_ao_peek(dev, 0, s.data(), int(s.size()), &n, played) != 0 || n < 4800)
        return;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    *rms = std::sqrt(sum / n);
    // The pitch of most 50 ms pieces: the beeps on the whole seconds aside.
    std::vector<double> pitch;
    for (int at = 0; at + 4800 <= n; at += 4800) {
        int crossings = 0;
        for (int i = at + 2; i < at + 4800; i += 2)
            if (s[i - 2] < 0 && s[i] >= 0)
                ++crossings;
        pitch.push_back(crossings * 20.0);
    }
    std::sort(pitch.begin(), pitch.end());
    *hz = pitch[pitch.size() / 2];
}

bool wait_for(const std::function<bool()> &f, int ms = 20000) { return e2e::poll_until(f, ms, 20); }

std::string clip_path(const char *name) { return g_dir + "/" + name; }

class Player : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        g_root = new TestRoot;
        char tmpl[] = "/tmp/player-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        make_clip("clip.mp4", "320x180", 30, kH264, kAac);
        make_clip("noaudio.mp4", "320x180", 30, kH264, {}, 20);
        // Long enough that a slow open on a busy machine still finds them
        // playing, not at their end.
        make_clip("mpeg4.mp4", "320x180", 30, {"-c:v", "mpeg4"}, kAac, 20);
        make_clip("six.mp4", "320x180", 30, kH264, {"-c:a", "aac", "-ac", "6"}, 20);
        make_clip("four3.mp4", "640x480", 30, kH264, {}, 3);
        make_clip("hevc.mp4", "320x180", 30,
                  {"-c:v", "libx265", "-preset", "veryfast", "-x265-params", "bframes=3:keyint=30:log-level=error",
                   "-tag:v", "hvc1", "-pix_fmt", "yuv420p"},
                  {}, 20);
        make_clip("mjpeg.avi", "320x180", 30, {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"}, {}, 20);
        make_clip("sixty.mp4", "320x180", 60, kH264, {}, 20);
        make_clip("claims.flv", "320x180", 25, kH264, {}, 20);
        claim_frame_rate(clip_path("claims.flv"), clip_path("thousand.flv"), 1000);
        // What the RTSP server sends as it is: H.264 and AAC in MPEG-TS.
        make_clip("clip.ts", "320x180", 30, kH264, kAac);
    }
    static void TearDownTestSuite() {
        std::string cmd = "rm -rf '" + g_dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        delete g_root;
        g_root = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(vmp_sys_init(), 0);
        GlobalParams gp;
        global_params_get(&gp);
        gp.product_id = 2; // a box: sound on both outputs
        gp.mediaplay_output = MediaPlayOutput{0, 0, 0, 0, 0, 0};
        global_params_set(&gp, GP_ALL);
        MediaPlayer_Init(nullptr, 1, 1, 1, 0);
    }
    void TearDown() override {
        MediaPlayer_Exit();
        MediaPlayer_SetWorkMode(0);
        vmp_sys_exit();
    }
    static std::string clip(const char *name) { return clip_path(name); }
};

TEST_F(Player, FilePlaysPicturesAndSoundThenPausesSeeksAndRewinds) {
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("clip.mp4").c_str(), 0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_PLAYING);
    EXPECT_EQ(MediaPlayer_GetStatus(0), 1);
    EXPECT_NEAR(double(MediaPlayer_GetDuration(0)), 6e6, 1e5);
    MediaInfo info{};
    ASSERT_EQ(MediaPlayer_GetMediaInfo(&info, 0), 0);
    EXPECT_STREQ(info.video_format, "H264");
    EXPECT_STREQ(info.audio_format, "AAC");
    EXPECT_EQ(info.channels, 2);

    // The counter runs at the clip's rate in the 800x450 window.
    ASSERT_TRUE(wait_for([] { return peek_vo().counter >= 40; })) << peek_vo().counter;
    Shown a = peek_vo();
    EXPECT_EQ(a.width, 800);
    EXPECT_EQ(a.height, 450);
    // The output's stamps are the render clock's slots, 30 a second: each
    // slot shows a picture of its own (pictures left out to catch up with
    // the sound on a busy machine only move the counter on faster).
    const Seen s0 = seen_vo0();
    Seen s1;
    ASSERT_TRUE(wait_for([&] {
        s1 = seen_vo0();
        return s1.counter >= s0.counter + 30;
    }));
    const double rate = (s1.counter - s0.counter) / ((s1.pts - s0.pts) / 1e6);
    EXPECT_GT(rate, 29);
    // The 1 kHz tone on both outputs.
    for (int dev : {0, 1}) {
        double rms = 0, hz = 0;
        ASSERT_TRUE(wait_for([&] {
            hear(dev, &rms, &hz);
            return rms > 100;
        })) << "output " << dev;
        EXPECT_NEAR(hz, 1000, 60) << "output " << dev;
    }
    EXPECT_GT(MediaPlayer_GetPts(0), 1000000);
    // Levels and the volume.
    double l = 0, r = 0;
    ASSERT_EQ(MediaPlayer_GetVolumeDb(&l, &r, 0), 0);
    EXPECT_EQ(MediaPlayer_SetVolume(101, 0), -1);
    EXPECT_EQ(MediaPlayer_GetVolume(0), 100);

    // Pause: the picture stands, the sound stops.
    ASSERT_EQ(MediaPlayer_Pause(0), 0);
    EXPECT_EQ(MediaPlayer_GetStatus(0), 7);
    // The pictures on their way when the pause came may still show (on a
    // busy machine for a while); then the picture stands.
    int64_t still = -1;
    EXPECT_TRUE(wait_for(
        [&] {
            const int64_t before = peek_vo().counter;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            still = peek_vo().counter;
            return still == before;
        },
        10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(peek_vo().counter, still);
    {
        double rms = 0, hz = 0;
        hear(0, &rms, &hz);
        uint64_t p1 = 0, p2 = 0;
        hear(0, &rms, &hz, &p1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        hear(0, &rms, &hz, &p2);
        EXPECT_EQ(p1, p2);
    }
    // A seek while paused shows the picture at the target.
    EXPECT_EQ(MediaPlayer_Seek(-1, 0), -3);
    ASSERT_EQ(MediaPlayer_Seek(4000000, 0), 0);
    ASSERT_TRUE(wait_for([] { return peek_vo().counter >= 118 && peek_vo().counter <= 125; }, 5000))
        << peek_vo().counter;
    MediaPlayer_Resume(0);
    EXPECT_EQ(MediaPlayer_GetStatus(0), 1);
    // The end rewinds and waits paused at the start.
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetState(0) == PS_PAUSED; }, 10000));
    ASSERT_TRUE(wait_for([] { return peek_vo().counter >= 0 && peek_vo().counter <= 3; }, 5000)) << peek_vo().counter;

    EXPECT_EQ(MediaPlayer_Close(0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_CLOSED);
    EXPECT_EQ(MediaPlayer_Close(0), 0);
    EXPECT_NE(vmp_vo_peek(0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr), 0) << "the window is gone";
}

// Picture and sound in step: a property of a machine that gives the
// player's threads their time. Under a load that holds them back for
// longer than the player's own correction, they lie apart (the suite's
// load mode reports this suite apart).
class PlayerRealtime : public Player {};

TEST_F(PlayerRealtime, PictureAndSoundOfAFileStayInStep) {
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("clip.mp4").c_str(), 0), 0);
    ASSERT_TRUE(wait_for([] { return peek_vo().counter >= 40; })) << peek_vo().counter;
    double rms = 0, hz = 0;
    ASSERT_TRUE(wait_for([&] {
        hear(0, &rms, &hz);
        return rms > 100;
    }));
    // A busy machine may hold either thread back for a while, and the
    // player then brings them back into step: it is waited for.
    {
        auto &p0 = mediaplayer_table_get().players[0];
        double median = 0;
        const bool in_step = wait_for(
            [&] {
                std::vector<double> offsets;
                for (int i = 0; i < 10; ++i) {
                    offsets.push_back(double(p0.video_pts_shown.load() - p0.audio_pts_played.load()));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                std::sort(offsets.begin(), offsets.end());
                median = offsets[offsets.size() / 2];
                // The two stamps move on in steps of a picture and of an
                // output period; an instrumented build takes its
                // time-scale's times longer over each, and the steps lie
                // that much further apart.
                return std::fabs(median) < 150000 * e2e::time_scale();
            },
            2000);
        EXPECT_TRUE(in_step) << "picture minus sound: " << median << " us";
    }
    EXPECT_EQ(MediaPlayer_Close(0), 0);
}

TEST_F(Player, StreamsTheOutputsCannotTakeAreLeftOut) {
    struct Case {
        const char *file;
        int status;
        bool video, audio;
    } cases[] = {
        {"noaudio.mp4", 5, true, false},
        {"mpeg4.mp4", 4, false, true},
        {"six.mp4", 1, true, false}, // six channels: not played, the stream's codec still known
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip(c.file).c_str(), 0), 0);
        EXPECT_EQ(MediaPlayer_GetState(0), PS_PLAYING);
        EXPECT_EQ(vmp_vo_peek(0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr) == 0, c.video);
        EXPECT_EQ(vmp_ao_peek(0, 0, nullptr, 0, nullptr, nullptr) == 0, c.audio);
        if (c.status != 1) {
            EXPECT_EQ(MediaPlayer_GetStatus(0), c.status);
        }
        if (c.video) {
            EXPECT_TRUE(wait_for([] { return peek_vo().shown > 0; }));
        }
        EXPECT_EQ(MediaPlayer_Close(0), 0);
    }
}

TEST_F(Player, EachVideoKindShowsItsPicturesInOrderAtItsRate) {
    struct Case {
        const char *file, *format;
        double fps;
    } cases[] = {
        {"hevc.mp4", "H265", 30}, // B-frames: shown in their order, not as decoded
        {"mjpeg.avi", "MJPEG", 30},
        {"sixty.mp4", "H264", 60},
        {"thousand.flv", "H264", 25}, // its claim of 1000 is not believed
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip(c.file).c_str(), 0), 0);
        MediaInfo info{};
        ASSERT_EQ(MediaPlayer_GetMediaInfo(&info, 0), 0);
        EXPECT_STREQ(info.video_format, c.format);
        EXPECT_NEAR(info.frame_rate, c.fps, 0.1);
        EXPECT_EQ(MediaPlayer_GetStatus(0), 5) << "no sound";
        ASSERT_TRUE(wait_for([] { return seen_vo0().counter >= 10; })) << seen_vo0().counter;
        // Every look finds the counter where it was or further on.
        const Seen first = seen_vo0();
        Seen last = first;
        bool backwards = false;
        // The render clock's time per picture between two looks: one slot
        // per picture, more where a late picture let its slot pass (how
        // many are late depends on the machine: the looks go on until two
        // of them saw no late one between them), less where one was left
        // out.
        const double slot_us = 1e6 / c.fps;
        double fewest_us = 1e18;
        const bool slot_seen = wait_for([&] {
            const Seen now = seen_vo0();
            backwards = backwards || now.counter < last.counter;
            if (now.counter > last.counter)
                fewest_us = std::min(fewest_us, double(now.pts - last.pts) / double(now.counter - last.counter));
            if (now.counter >= last.counter)
                last = now;
            return now.counter >= first.counter + int64_t(c.fps) && std::fabs(fewest_us - slot_us) < slot_us * 0.01;
        });
        EXPECT_FALSE(backwards);
        // On the render clock, which runs at the clip's rate: without sound
        // no picture is left out, and a late one lets its slot pass.
        EXPECT_TRUE(slot_seen) << "fewest render-clock microseconds a picture: " << fewest_us << ", a slot "
                               << slot_us;
        const double rate = (last.counter - first.counter) / ((last.pts - first.pts) / 1e6);
        EXPECT_LT(rate, c.fps * 1.01);
        EXPECT_EQ(MediaPlayer_Close(0), 0);
    }
}

// A late video leaves pictures out to catch up. In a stream whose pictures
// are all predicted from the one before, a packet left out before the
// decoder would break up every picture up to the next key frame; with the
// skips, every picture shown is still whole (its counter is the next one,
// or the one after it where a skip took one) and the window shows one
// picture fewer for each.
TEST_F(Player, ALateVideosSkipsLeaveEveryPictureWhole) {
    vmp_test_vo_trace(true);
    for (const char *file : {"noaudio.mp4", "mjpeg.avi"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip(file).c_str(), 0), 0);
        auto &p0 = mediaplayer_table_get().players[0];
        std::vector<VmpTestShown> shown;
        auto sent = [&] {
            vmp_test_vo_shown(0, 0, 0, &shown);
            return shown.size();
        };
        ASSERT_TRUE(wait_for([&] { return sent() >= 10; })) << shown.size();
        constexpr int kSkips = 6;
        for (int i = 0; i < kSkips; ++i) {
            int none = 0;
            ASSERT_TRUE(p0.skip.compare_exchange_strong(none, 1));
            // Taken, and a few pictures on, within the picture's chain up
            // to the next key frame.
            const size_t from = sent();
            ASSERT_TRUE(wait_for([&] { return p0.skip == 0 && p0.skip_pictures == 0 && sent() >= from + 6; }))
                << "skip " << i;
        }
        EXPECT_EQ(MediaPlayer_Close(0), 0);
        int wrong = 0, left_out = 0;
        for (size_t i = 1; i < shown.size(); ++i) {
            const int64_t step = shown[i].counter - shown[i - 1].counter;
            if (shown[i].counter < 0 || step < 1 || step > 2) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "picture " << i << " shows " << shown[i].counter << " after "
                                  << shown[i - 1].counter;
            } else {
                left_out += int(step - 1);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(left_out, kSkips);
    }
    vmp_test_vo_trace(false);
}

// Every picture sent to the output carries the render clock as its pts:
// the n-th shown is stamped n x den x 1,000,000 / num of the render rate
// (the stream's, or a slower output's), from 0 at the first picture after
// the probe, whatever the decoder stamped it (a file's picture 30 and on).
TEST_F(Player, PicturesReachTheOutputStampedWithTheRenderClock) {
    struct Case {
        const char *file;
        int out_rate, num, den;
    } cases[] = {
        {"noaudio.mp4", 0, 30, 1},
        {"sixty.mp4", 0, 60, 1},
        {"sixty.mp4", 30, 30, 1}, // an output of 30: every other picture
    };
    vmp_test_vo_trace(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " to an output of " + std::to_string(c.out_rate));
        GlobalParams gp;
        global_params_get(&gp);
        gp.mediaplay_output = MediaPlayOutput{c.out_rate > 0, 0, 1280, 720, c.out_rate, 0};
        global_params_set(&gp, GP_ALL);
        ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip(c.file).c_str(), 0), 0);
        std::vector<VmpTestShown> shown;
        ASSERT_TRUE(wait_for([&] { return vmp_test_vo_shown(0, 0, 0, &shown) == 0 && shown.size() >= 40; }));
        EXPECT_EQ(MediaPlayer_Close(0), 0);
        const int64_t slot = int64_t(c.den) * 1000000;
        EXPECT_EQ(shown[0].pts_us, 0);
        EXPECT_GE(shown[0].counter, 30) << "the probe's pictures are not shown";
        int64_t prev_n = -1;
        int wrong = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            // The slot a stamp falls in, and whether it is that slot's own.
            const int64_t n = (shown[i].pts_us * c.num + slot - 1) / slot;
            const bool in_order = i == 0 || shown[i].counter > shown[i - 1].counter;
            if ((n * slot / c.num != shown[i].pts_us || n <= prev_n || !in_order) && ++wrong <= 5)
                ADD_FAILURE() << "picture " << i << " (counter " << shown[i].counter << ") stamped "
                              << shown[i].pts_us;
            prev_n = n;
        }
        EXPECT_EQ(wrong, 0);
    }
    vmp_test_vo_trace(false);
}

TEST_F(Player, AFourToThreePictureIsPillarBoxed) {
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("four3.mp4").c_str(), 0), 0);
    ASSERT_TRUE(wait_for([] { return peek_vo().shown > 0; }));
    auto d = board_sim_get("display");
    ASSERT_EQ(d["vo"].size(), 1u) << d.dump();
    EXPECT_EQ(d["vo"][0]["window"], (nlohmann::json{{"x", 100}, {"y", 30}, {"width", 600}, {"height", 450}}));
    EXPECT_EQ(MediaPlayer_Close(0), 0);
}

TEST_F(Player, OpensThatFailShowInTheState) {
    EXPECT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, nullptr, 0), -1);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_CLOSED);
    EXPECT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("clip.mp4").c_str(), 4), -1);
    // A file that is not there: open failed, reported as reconnecting.
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("missing.mp4").c_str(), 0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_OPEN_FAILED);
    EXPECT_EQ(MediaPlayer_GetStatus(0), 2);
    EXPECT_EQ(MediaPlayer_Pause(0), -1);
    EXPECT_EQ(MediaPlayer_Seek(0, 0), -1);
    // A URL may not reach local files.
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_URL, ("file:" + clip("clip.mp4")).c_str(), 0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_OPEN_FAILED);
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_URL, ("concat:" + clip("clip.mp4")).c_str(), 0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_OPEN_FAILED);
    EXPECT_EQ(MediaPlayer_Close(0), 0);
}

TEST_F(Player, DecoderLayoutPutsEachPlayerInItsQuarter) {
    GlobalParams gp;
    global_params_get(&gp);
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1280, 720, 30, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_SetWorkMode(1);
    for (int id : {0, 1, 2, 3})
        ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("noaudio.mp4").c_str(), id), 0);
    struct {
        int dev, layer;
    } where[] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}};
    for (int id = 0; id < 4; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(MediaPlayer_GetState(id), PS_PLAYING);
        ASSERT_TRUE(wait_for([&] { return peek_vo(where[id].dev, where[id].layer).shown > 0; }));
        EXPECT_EQ(peek_vo(where[id].dev, where[id].layer).width, 640);
    }
    // Another picture size than the playing ones is refused.
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("four3.mp4").c_str(), 1), 0);
    EXPECT_EQ(MediaPlayer_GetState(1), PS_SIZE_REFUSED);
    EXPECT_EQ(MediaPlayer_GetStatus(1), 11);
}

// A group's four open at once (their connects and probes side by side), and
// a close or a new open of a player meets its open in progress: every
// player ends whole, in its quarter, player 3 on its own picture.
TEST_F(Player, DecoderLayoutOpensSideBySide) {
    GlobalParams gp;
    global_params_get(&gp);
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1280, 720, 30, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_SetWorkMode(1);
    const std::string clip_name = clip("noaudio.mp4");
    auto open_all = [&](bool with_closes) {
        std::vector<std::thread> openers;
        for (int id = 0; id < 4; ++id)
            openers.emplace_back([&, id] { EXPECT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip_name.c_str(), id), 0); });
        if (with_closes)
            for (int id : {1, 3})
                openers.emplace_back([id] { EXPECT_EQ(MediaPlayer_Close(id), 0); });
        for (std::thread &t : openers)
            t.join();
    };
    open_all(false);
    struct {
        int dev, layer;
    } where[] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}};
    for (int id = 0; id < 4; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(MediaPlayer_GetState(id), PS_PLAYING);
        ASSERT_TRUE(wait_for([&] { return peek_vo(where[id].dev, where[id].layer).shown > 0; }));
        EXPECT_EQ(peek_vo(where[id].dev, where[id].layer).width, 640);
    }
    open_all(true);
    for (int id : {1, 3}) {
        SCOPED_TRACE(id);
        const int s = MediaPlayer_GetState(id);
        EXPECT_TRUE(s == PS_PLAYING || s == PS_CLOSED) << s;
    }
    for (int id = 0; id < 4; ++id) {
        EXPECT_EQ(MediaPlayer_Close(id), 0);
        EXPECT_EQ(MediaPlayer_GetState(id), PS_CLOSED);
    }
}

// An open by URL takes only the sources named by one; any other type is
// refused before the player is touched, so it stays closed and closes.
TEST_F(Player, OnlyUrlsAndFilesOpenByUrl) {
    for (int type : {0, int(MEDIA_TYPE_NDI), int(MEDIA_TYPE_UVC), int(MEDIA_TYPE_SRT), 7}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(MediaPlayer_Open(type, clip("clip.mp4").c_str(), 0), -1);
        EXPECT_EQ(MediaPlayer_GetState(0), PS_CLOSED);
        EXPECT_EQ(MediaPlayer_Close(0), 0);
    }
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_BOOT, clip("noaudio.mp4").c_str(), 0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_PLAYING);
    EXPECT_EQ(MediaPlayer_GetMediaType(0), MEDIA_TYPE_BOOT);
    EXPECT_GT(MediaPlayer_GetDuration(0), 0);
    EXPECT_EQ(MediaPlayer_Pause(0), -1);
    EXPECT_EQ(MediaPlayer_Close(0), 0);
}

// In the decoder layout another player's open rebuilds player 3 with its
// own source's second half: an SRT input plays on (or waits for its input)
// and closes, instead of staying in its restart.
TEST_F(Player, DecoderLayoutRebuildsPlayerThreeOnItsOwnSource) {
    GlobalParams gp;
    global_params_get(&gp);
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1280, 720, 30, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_SetWorkMode(1);
    ASSERT_EQ(MediaPlayer_srt_Open(3), 0);
    ASSERT_EQ(MediaPlayer_GetState(3), PS_PLAYING);
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_FILE, clip("noaudio.mp4").c_str(), 0), 0);
    const int s = MediaPlayer_GetState(3);
    EXPECT_TRUE(s == PS_PLAYING || s == PS_INPUT_LOST) << s;
    EXPECT_EQ(MediaPlayer_GetMediaType(3), MEDIA_TYPE_SRT);
    EXPECT_EQ(MediaPlayer_Close(3), 0);
    EXPECT_EQ(MediaPlayer_GetState(3), PS_CLOSED);
}

// An HTTP sender on loopback: the clip, in real time, to one client.
bool start_http_sender(e2e::Child &c, int port) {
    return c.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip_path("clip.mp4"), "-c", "copy",
                    "-f", "mpegts", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/live.ts"},
                   e2e::ChildOptions{false, false, false, {}, false});
}

TEST_F(Player, UrlPlaysAndComesBackAfterItsSenderWasGone) {
    const int port = e2e::free_port();
    e2e::Child sender;
    ASSERT_TRUE(start_http_sender(sender, port));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.ts";
    // An open before the sender listens fails and is retried.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 0), 0);
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetState(0) == PS_PLAYING; }, 20000)) << MediaPlayer_GetState(0);
    ASSERT_TRUE(wait_for([] { return peek_vo().counter > 0; }, 20000));
    int64_t seen = peek_vo().counter;
    ASSERT_TRUE(wait_for([&] { return peek_vo().counter > seen + 10; }, 10000)) << "the counter runs";
    double rms = 0, hz = 0;
    ASSERT_TRUE(wait_for([&] {
        hear(0, &rms, &hz);
        return rms > 100;
    }));
    EXPECT_NEAR(hz, 1000, 60);
    EXPECT_GT(MediaPlayer_GetBandwidth(0), 0);
    EXPECT_EQ(MediaPlayer_Pause(0), -1) << "only a file pauses";
    EXPECT_EQ(MediaPlayer_Seek(0, 0), -2);

    // The sender goes away: reconnecting, until it is back.
    sender.stop(9);
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetStatus(0) == 2; }, 30000)) << MediaPlayer_GetState(0);
    ASSERT_TRUE(start_http_sender(sender, port));
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetState(0) == PS_PLAYING; }, 30000)) << MediaPlayer_GetState(0);
    seen = peek_vo().shown > 0 ? peek_vo().counter : -1;
    ASSERT_TRUE(wait_for([&] { return peek_vo().counter != seen && peek_vo().counter > 0; }, 20000));
    EXPECT_EQ(MediaPlayer_Close(0), 0);
    sender.stop();
}

// A sender of the looped clip in real time, as ffmpeg writes it to `out`.
bool start_clip_sender(e2e::Child &c, const std::vector<std::string> &out) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip_path("clip.mp4"),
                                     "-c", "copy"};
    argv.insert(argv.end(), out.begin(), out.end());
    return c.start(argv, e2e::ChildOptions{false, false, false, {}, false});
}

// Player 0 plays the URL: its counter runs on the output and its tone
// sounds; then it closes.
void plays_seen_and_heard(const std::string &url) {
    SCOPED_TRACE(url);
    ASSERT_EQ(MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 0), 0);
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetState(0) == PS_PLAYING && peek_vo().counter > 0; }, 30000))
        << MediaPlayer_GetState(0);
    const int64_t seen = peek_vo().counter;
    EXPECT_TRUE(wait_for([&] { return peek_vo().counter > seen + 10; }, 10000)) << "the counter runs";
    EXPECT_EQ(MediaPlayer_GetStatus(0), 1);
    double rms = 0, hz = 0;
    EXPECT_TRUE(wait_for([&] {
        hear(0, &rms, &hz);
        return rms > 100;
    }));
    EXPECT_NEAR(hz, 1000, 60);
    EXPECT_EQ(MediaPlayer_Close(0), 0);
}

TEST_F(Player, NginxRelaysRtmpAndHls) {
    e2e::NginxRtmp nginx;
    ASSERT_TRUE(nginx.start(g_dir + "/nginx", 0, true));
    e2e::Child sender;
    ASSERT_TRUE(start_clip_sender(sender, {"-f", "flv", nginx.url() + "/s"}));
    plays_seen_and_heard(nginx.url() + "/s");
    // The playlist lists its first pieces once the relay has cut them.
    ASSERT_TRUE(wait_for([&] { return e2e::slurp(g_dir + "/nginx/hls/s.m3u8").find(".ts") != std::string::npos; }))
        << nginx.error_log();
    plays_seen_and_heard(nginx.hls_url("s"));
    sender.stop();
}

TEST_F(Player, SrtListenerPlays) {
    const int udp = e2e::free_port(), srt = e2e::free_port();
    e2e::Child listener, sender;
    ASSERT_TRUE(listener.start({"srt-live-transmit", "-q", "udp://127.0.0.1:" + std::to_string(udp),
                                "srt://127.0.0.1:" + std::to_string(srt) + "?mode=listener"},
                               e2e::ChildOptions{false, false, false, {}, false}));
    ASSERT_TRUE(start_clip_sender(sender, {"-f", "mpegts", "udp://127.0.0.1:" + std::to_string(udp) + "?pkt_size=1316"}));
    plays_seen_and_heard("srt://127.0.0.1:" + std::to_string(srt));
    sender.stop();
    listener.stop();
}

TEST_F(Player, RtspServerPlays) {
    const int port = e2e::free_port();
    e2e::Child server;
    ASSERT_TRUE(server.start({"/usr/bin/python3", GST_RTSP_SERVER_PY, std::to_string(port), "320", "180", "30", "500",
                              "30", clip_path("clip.ts"), "audio"}));
    std::smatch m;
    ASSERT_TRUE(server.read_until(std::regex("ready (rtsp://\\S+)"), &m, 20000)) << server.text();
    plays_seen_and_heard(m[1].str());
    server.stop();
}

TEST_F(Player, OpensClosesAndSeeksFromSeveralCallersLeaveItWhole) {
    // Callers of the API and the panels at once: every operation ends, and
    // the last close leaves nothing behind.
    std::vector<std::thread> callers;
    std::atomic<bool> done{false};
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                if (t == 0)
                    MediaPlayer_Open(MEDIA_TYPE_FILE, clip(i % 2 ? "noaudio.mp4" : "clip.mp4").c_str(), 0);
                else if (t == 1)
                    MediaPlayer_Seek(1000000 * i, 0);
                else
                    MediaPlayer_Close(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
        });
    std::thread reader([&] {
        while (!done) {
            MediaPlayer_GetStatus(0);
            MediaPlayer_GetPts(0);
            MediaPlayer_Pause(0);
            MediaPlayer_Resume(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (auto &c : callers)
        c.join();
    done = true;
    reader.join();
    EXPECT_EQ(MediaPlayer_Close(0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_CLOSED);
    EXPECT_NE(vmp_vo_peek(0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(vmp_ao_peek(0, 0, nullptr, 0, nullptr, nullptr), 0);
}

TEST(PlayerRules, StatusCodesFollowTheStateAndTheFormats) {
    struct Case {
        int state, vcodec, acodec, w, h;
        float fps;
        int ch, rate, code;
    } cases[] = {
        {PS_CLOSED, 0, 0, 0, 0, 0, 0, 0, 0},
        {PS_OPENING, 0, 0, 0, 0, 0, 0, 0, 1},
        {PS_OPEN_FAILED, 0, 0, 0, 0, 0, 0, 0, 2},
        {PS_INPUT_LOST, 0, 0, 0, 0, 0, 0, 0, 2},
        {PS_PAUSED, 1007, 1101, 1920, 1080, 30, 2, 48000, 7},
        {PS_RESTARTING, 0, 0, 0, 0, 0, 0, 0, 8},
        {PS_SIZE_REFUSED, 0, 0, 0, 0, 0, 0, 0, 11},
        {PS_PLAYING, 0, 1101, 0, 0, 0, 2, 48000, 3},
        {PS_PLAYING, 9999, 1101, 0, 0, 0, 2, 48000, 4},
        {PS_PLAYING, 1007, 0, 1920, 1080, 30, 0, 0, 5},
        {PS_PLAYING, 1007, 1101, 1920, 1080, 30, 6, 48000, 6},
        {PS_PLAYING, 1008, 1101, 3840, 2160, 30, 2, 48000, 1},
        {PS_PLAYING, 1008, 1101, 3840, 2160, 50, 2, 48000, 4},
        {PS_PLAYING, 1007, 1101, 4097, 1080, 30, 2, 48000, 4},
        {PS_PLAYING, 1009, 1101, 1280, 720, 30, 2, 48000, 1},
        {PS_PLAYING, 1009, 1101, 720, 480, 30, 2, 48000, 4},
        {PS_PLAYING, 1009, 1101, 2560, 1440, 30, 2, 48000, 4},
    };
    for (auto &c : cases) {
        mediaplayer_ctx p;
        p.status = c.state;
        p.video_codec = c.vcodec;
        p.audio_codec = c.acodec;
        p.width = c.w;
        p.height = c.h;
        p.frame_rate = c.fps;
        p.channels = c.ch;
        p.sample_rate = c.rate;
        EXPECT_EQ(mediaplayer_status_code(p), c.code) << c.state << " " << c.vcodec << " " << c.w << "x" << c.h;
    }
}

TEST(PlayerRules, WindowsFollowTheOutputAndTheLayout) {
    GlobalParams gp;
    global_params_get(&gp);
    gp.mediaplay_output = MediaPlayOutput{0, 0, 0, 0, 0, 0};
    global_params_set(&gp, GP_ALL);
    int w, h, x, y;
    w = h = x = y = 0;
    EXPECT_EQ(parse_show_cfg(nullptr, MEDIA_TYPE_FILE, &w, &h, &x, &y, 0), 0);
    EXPECT_EQ(std::vector<int>({w, h, x, y}), std::vector<int>({800, 450, 0, 30}));
    w = h = x = y = 0;
    EXPECT_EQ(parse_show_cfg(nullptr, MEDIA_TYPE_BOOT, &w, &h, &x, &y, 0), 0);
    EXPECT_EQ(std::vector<int>({w, h, x, y}), std::vector<int>({800, 480, 0, 0}));
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1920, 1080, 60, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_SetWorkMode(1);
    int expect[4][2] = {{0, 0}, {960, 0}, {0, 540}, {960, 540}};
    for (int id = 0; id < 4; ++id) {
        w = h = x = y = 0;
        EXPECT_EQ(parse_show_cfg(nullptr, MEDIA_TYPE_URL, &w, &h, &x, &y, id), 0);
        EXPECT_EQ(std::vector<int>({w, h, x, y}), std::vector<int>({960, 540, expect[id][0], expect[id][1]}));
    }
    EXPECT_EQ(parse_show_cfg(nullptr, MEDIA_TYPE_URL, &w, &h, &x, &y, 4), -1);
    MediaPlayer_SetWorkMode(0);
    EXPECT_EQ(parse_show_cfg(nullptr, MEDIA_TYPE_URL, &w, &h, &x, &y, -1), -1);
    gp.mediaplay_output = MediaPlayOutput{0, 0, 0, 0, 0, 0};
    global_params_set(&gp, GP_ALL);
}

// One row per media type, with what the shared steps ask of it.
TEST(PlayerRules, EachMediaTypeHasItsSourceRow) {
    struct Case {
        int type;
        const char *name;
        bool by_url, file, seekable, network, camera, whole_panel;
        int vo_priority;
        bool own_fetch;
        // The reconnect pass restarts it: never (-1), always (1), or only
        // as the row says (0: checked below).
        int restarts;
    } cases[] = {
        {MEDIA_TYPE_URL, "url", true, false, false, true, false, false, 0, false, 1},
        {MEDIA_TYPE_FILE, "file", true, true, true, false, false, false, 0, false, -1},
        {MEDIA_TYPE_NDI, "ndi", false, false, false, false, false, false, 0, true, 0},
        {MEDIA_TYPE_UVC, "uvc", false, false, false, false, true, false, 0, false, 1},
        {MEDIA_TYPE_SRT, "srt", false, false, false, false, false, false, 0, true, 0},
        {MEDIA_TYPE_BOOT, "boot", true, true, false, false, false, true, 15, false, -1},
    };
    ASSERT_EQ(player_sources().size(), std::size(cases));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerSource *s = player_source(c.type);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type, c.type);
        EXPECT_STREQ(s->name, c.name);
        EXPECT_EQ(std::vector<bool>({s->by_url, s->file, s->seekable, s->network, s->camera, s->whole_panel}),
                  std::vector<bool>({c.by_url, c.file, c.seekable, c.network, c.camera, c.whole_panel}));
        EXPECT_EQ(s->vo_priority, c.vo_priority);
        EXPECT_EQ(s->fetch != nullptr, c.own_fetch);
        EXPECT_TRUE(s->open && s->restart_start);
        EXPECT_EQ(s->restarts == nullptr, c.restarts < 0);
        if (c.restarts > 0) {
            EXPECT_TRUE(s->restarts(mediaplayer_ctx{}));
        }
    }
    for (int type : {0, 7, -1})
        EXPECT_EQ(player_source(type), nullptr) << type;
    // NDI: a player refused for its size waits for its size; SRT: only an
    // input that has handed over data.
    mediaplayer_ctx p;
    p.status = PS_INPUT_LOST;
    EXPECT_TRUE(player_source(MEDIA_TYPE_NDI)->restarts(p));
    p.status = PS_SIZE_REFUSED;
    EXPECT_FALSE(player_source(MEDIA_TYPE_NDI)->restarts(p));
    EXPECT_FALSE(player_source(MEDIA_TYPE_SRT)->restarts(p));
    p.srt_data_received = 1;
    EXPECT_TRUE(player_source(MEDIA_TYPE_SRT)->restarts(p));
    // Only the NDI close gives its receiver back; only the camera's has
    // steps around the threads.
    EXPECT_NE(player_source(MEDIA_TYPE_NDI)->closed, nullptr);
    EXPECT_NE(player_source(MEDIA_TYPE_NDI)->reconnect, nullptr);
    EXPECT_NE(player_source(MEDIA_TYPE_UVC)->release_begin, nullptr);
    EXPECT_NE(player_source(MEDIA_TYPE_UVC)->release_inputs, nullptr);
    for (int type : {MEDIA_TYPE_URL, MEDIA_TYPE_FILE, MEDIA_TYPE_SRT, MEDIA_TYPE_BOOT}) {
        const PlayerSource *s = player_source(type);
        EXPECT_TRUE(!s->closed && !s->reconnect && !s->release_begin && !s->release_inputs) << type;
    }
}

TEST(PlayerRules, RepairsAndWhatLogsShow) {
    uint8_t h[7];
    adts_header(h, 1, 378, 48000, 2);
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xF1);
    EXPECT_EQ(h[2], (1 << 6) | (3 << 2));
    EXPECT_EQ(((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5), 378);
    EXPECT_EQ(h[3] >> 6, 2);
    adts_header(h, 1, 100, 12345, 1);
    EXPECT_EQ((h[2] >> 2) & 0xF, 5) << "a rate outside the table";

    const uint8_t b_slice[] = {0, 0, 0, 1, 0x01, 0x9C}; // first_mb 0 (1), slice_type 6 (00111)
    const uint8_t p_slice[] = {0, 0, 1, 0x41, 0xE0};    // slice_type 0
    EXPECT_TRUE(h264_is_b_slice(b_slice, sizeof b_slice));
    EXPECT_FALSE(h264_is_b_slice(p_slice, sizeof p_slice));
    const uint8_t cra[] = {0, 0, 1, 0x40, 1, 0, 0, 1, 21 << 1, 1};  // VPS skipped, then CRA
    const uint8_t trail[] = {0, 0, 1, 1 << 1, 1};
    EXPECT_TRUE(hevc_is_irap(cra, sizeof cra));
    EXPECT_FALSE(hevc_is_irap(trail, sizeof trail));
    // What a dropped packet would take with it: H.264 by nal_ref_idc (an SEI
    // before the slice is passed over); H.265 always counts, also a
    // sub-layer non-reference type (a higher sub-layer may predict from it).
    struct Ref {
        std::vector<uint8_t> packet;
        bool h265, reference;
    } refs[] = {
        {{0, 0, 1, 0x41, 0xE0}, false, true},                   // P slice, ref_idc 2
        {{0, 0, 0, 1, 0x06, 5, 0, 0, 1, 0x01, 0x9C}, false, false}, // SEI, then a slice of ref_idc 0
        {{0, 0, 1, 0x65, 0x88}, false, true},                   // IDR
        {{0, 0, 1, 0 << 1, 1}, true, true},                     // TRAIL_N
        {{0, 0, 1, 1 << 1, 1}, true, true},                     // TRAIL_R
        {{0, 0, 1, 0x40, 1, 0, 0, 1, 8 << 1, 1}, true, true},   // VPS, then RASL_N
        {{0, 0, 1, 19 << 1, 1}, true, true},                    // IDR_W_RADL
        {{1, 2, 3}, false, true},                               // no slice found
    };
    for (const Ref &r : refs)
        EXPECT_EQ(es_is_reference(r.packet.data(), int(r.packet.size()), r.h265), r.reference)
            << ::testing::PrintToString(r.packet);

    EXPECT_EQ(player_log_url("rtsp://user:pass@10.0.0.1:554/live"), "rtsp://****@10.0.0.1:554/live");
    EXPECT_EQ(player_log_url("srt://h:9000?streamid=a&passphrase=secret123&latency=1"),
              "srt://h:9000?streamid=a&passphrase=****&latency=1");
    EXPECT_EQ(player_log_url("http://h/a@b"), "http://h/a@b");
}

TEST(PlayerRules, OnlyFilesInsideTheRootsStoragesOpen) {
    char tmpl[] = "/tmp/player-root-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl, old = fs_root();
    fs_root_set(root);
    ASSERT_EQ(system(("mkdir -p " + root + "/mnt/sdcard " + root + "/tmp " + root + "/etc && touch " + root +
                      "/mnt/sdcard/a.mp4 " + root + "/etc/passwd && ln -s " + root + "/etc/passwd " + root +
                      "/mnt/sdcard/link.mp4")
                         .c_str()),
              0);
    EXPECT_EQ(player_file_path("/mnt/sdcard/a.mp4"), root + "/mnt/sdcard/a.mp4");
    EXPECT_EQ(player_file_path("/mnt/sdcard/../../etc/passwd"), "");
    EXPECT_EQ(player_file_path("/mnt/sdcard/link.mp4"), "");
    EXPECT_EQ(player_file_path("/mnt/sdcard/none.mp4"), "");
    EXPECT_EQ(player_file_path("/etc/passwd"), "");
    EXPECT_EQ(player_file_path("sdcard/a.mp4"), "");
    fs_root_set(old);
    EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

} // namespace
