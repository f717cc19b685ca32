// The SRT receive path fed with transport streams in process: clips made by
// ffmpeg checked against ffmpeg's own elementary streams and ffprobe's
// packets, small muxed fixtures for the rules, hostile input.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "media_helpers.h"
#include "sps_parser.h"
#include "srt_receive.h"
#include "srt_rx_helpers.h"
#include "srt_receive_test.h"
#include "ts_muxer.h"

namespace {

using namespace srt_rx_test;

// Owns a receive state and records every frame it delivers.
struct Rx {
    std::vector<Got> frames;
    SrtRx *rx = nullptr;
    Rx() {
        rx = srt_demux_create([this](const SrtCoreFrame &f) { frames.push_back(copy_frame(f)); });
    }
    ~Rx() { srt_demux_free(rx); }
    // Pieces of varied sizes, most of them cut inside a transport packet.
    void feed(const Bytes &ts) {
        static const size_t sizes[] = {1316, 1, 187, 188 * 5 + 3, 4000, 188, 700, 20000};
        size_t off = 0;
        for (size_t k = 0; off < ts.size(); ++k) {
            const size_t n = std::min(sizes[k % 8], ts.size() - off);
            srt_demux_feed(rx, ts.data() + off, (int)n);
            off += n;
        }
    }
    std::vector<const Got *> of(bool video) const {
        std::vector<const Got *> out;
        for (const auto &g : frames)
            if ((g.f.frame_type != SRTCORE_FRAME_AAC) == video) out.push_back(&g);
        return out;
    }
};

// Transport streams of our own muxer from hand-made units.
struct Muxed {
    Bytes ts;
    TsMuxer *m;
    int codec;
    // Rewrites the stream id of the PES packets that follow.
    uint8_t video_id = 0xE0, audio_id = 0xC0;
    explicit Muxed(int video_codec, bool audio = true) : codec(video_codec) {
        m = ts_muxer_create(audio ? TS_CODEC_AAC : 0, video_codec, 0, [this](const uint8_t *p, int n, int32_t) {
            Bytes pkt(p, p + n);
            if (pkt[1] & 0x40) {
                const size_t at = 4 + ((pkt[3] & 0x20) ? 1 + pkt[4] : 0);
                if (at + 4 <= pkt.size() && pkt[at + 3] == 0xE0) pkt[at + 3] = video_id;
                if (at + 4 <= pkt.size() && pkt[at + 3] == 0xC0) pkt[at + 3] = audio_id;
            }
            ts.insert(ts.end(), pkt.begin(), pkt.end());
        });
    }
    ~Muxed() { ts_muxer_destroy(m); }
    void video(const Bytes &unit, int64_t pts, bool key = false) {
        TsMuxFrame f{unit.data(), (int32_t)unit.size(), pts, key ? 1 : 0, codec};
        ts_muxer_write_frame(m, &f);
    }
    void audio(const Bytes &frame, int64_t pts) {
        TsMuxFrame f{frame.data(), (int32_t)frame.size(), pts, 0, TS_CODEC_AAC};
        ts_muxer_write_frame(m, &f);
    }
};

// One ADTS frame: AAC LC, the given sampling-frequency index, two channels.
Bytes adts_frame(int rate_index, size_t payload = 20) {
    const size_t len = 7 + payload;
    Bytes f = {0xFF, 0xF1, (uint8_t)(0x40 | (rate_index << 2)), (uint8_t)(0x80 | (len >> 11)),
               (uint8_t)(len >> 3), (uint8_t)(((len & 7) << 5) | 0x1F), 0xFC};
    f.resize(len, 0x21);
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Parameter sets and pictures of a real encode, for fixtures that must carry
// a readable SPS. Made once per run.
struct Units {
    Bytes key;       // SPS PPS (SEI) IDR of H.264 320x180 at 25 fps
    Bytes slice;     // a non-IDR slice of the same stream
    Bytes hevc_key;  // VPS SPS PPS (SEI) IDR of H.265 320x180 at 25 fps
    Bytes hevc_no_timing_ts;  // H.265 160x90, 12 s, no timing in VPS or VUI, with AAC
};

class SrtReceive : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have_tool("ffmpeg") || !have_tool("ffprobe")) return;
        dir_ = new TempDir;
        const std::string es = dir_->file("u.h264");
        if (!make_clip(es, "libx264", 320, 180, 25, 0.4, false, {}, "h264")) return;
        Bytes key;
        for (const auto &n : split_nals(read_file(es))) {
            const int c = h264_nal_class(n);
            if (units_.key.empty()) {
                key.insert(key.end(), n.begin(), n.end());
                if (c == 0x65) units_.key = key;
            } else if (c == 0x61 && units_.slice.empty()) {
                units_.slice = n;
            }
        }
        const std::string hes = dir_->file("u.hevc");
        if (!make_clip(hes, "libx265", 320, 180, 25, 0.2, false, {}, "hevc")) return;
        key.clear();
        for (const auto &n : split_nals(read_file(hes))) {
            key.insert(key.end(), n.begin(), n.end());
            if (hevc_nal_class(n) == 0x26) {
                units_.hevc_key = key;
                break;
            }
        }
        const std::string nt = dir_->file("nt.ts");
        if (make_clip(nt, "libx265", 160, 90, 25, 12, true, {"-x265-params", "log-level=error:vui-timing-info=0"}))
            units_.hevc_no_timing_ts = read_file(nt);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        ASSERT_FALSE(units_.key.empty());
        ASSERT_FALSE(units_.slice.empty());
        ASSERT_FALSE(units_.hevc_key.empty());
    }
    static TempDir *dir_;
    static Units units_;
    TempDir dir;
};
TempDir *SrtReceive::dir_ = nullptr;
Units SrtReceive::units_;

// Default encoder settings (B-frames; open GOP for H.265), a key picture every
// second, AAC beside: every unit ffmpeg reads comes out, byte for byte, with
// ffprobe's PTS and key flags, less the first key unit (it teaches the
// geometry) and the last PES (complete only when a next one begins).
TEST_F(SrtReceive, ClipsMatchFfmpegAndFfprobe) {
    struct Case {
        const char *vcodec, *raw;
        bool hevc;
    } cases[] = {{"libx264", "h264", false}, {"libx265", "hevc", true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.vcodec);
        const std::string ts_file = dir.file(std::string(k.raw) + ".ts");
        const std::string v_es = dir.file(std::string(k.raw) + ".es"), a_es = dir.file(std::string(k.raw) + ".aac");
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f", "lavfi",
                                         "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:v", k.vcodec,
                                         "-g", "25", "-c:a", "aac", "-ac", "2"};
        if (k.hevc) args.insert(args.end(), {"-x265-params", "log-level=error"});
        args.insert(args.end(), {"-f", "mpegts", ts_file});
        ASSERT_TRUE(run_ffmpeg(args));
        ASSERT_TRUE(run_ffmpeg({"-i", ts_file, "-map", "0:v", "-c", "copy", "-f", k.raw, v_es}));
        ASSERT_TRUE(run_ffmpeg({"-i", ts_file, "-map", "0:a", "-c", "copy", "-f", "adts", a_es}));

        const auto units = units_of(read_file(v_es), k.hevc);
        const auto vp = probe_packets(ts_file, "v");
        ASSERT_GT(vp.size(), 50u);
        ASSERT_EQ(units.size(), vp.size());

        Rx rx;
        testing::internal::CaptureStdout();
        rx.feed(read_file(ts_file));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(srt_demux_drop_count(rx.rx), 0u);

        const auto video = rx.of(true);
        ASSERT_EQ(video.size(), units.size() - 2);
        int keys = 0, leading = 0;
        for (size_t i = 0; i < video.size(); ++i) {
            const SrtCoreFrame &f = video[i]->f;
            const ProbedPacket &p = vp[i + 1];
            SCOPED_TRACE(i + 1);
            ASSERT_EQ(video[i]->data.size(), units[i + 1].size());
            ASSERT_EQ(video[i]->data, units[i + 1]);
            EXPECT_EQ(f.pts, p.pts);
            const bool key = f.frame_type == (k.hevc ? SRTCORE_FRAME_H265_KEY : SRTCORE_FRAME_H264_KEY);
            EXPECT_EQ(key, p.key);
            EXPECT_EQ(f.frame_type, k.hevc ? (key ? 2 : 3) : (key ? 0 : 1));
            EXPECT_EQ(f.width, 320);
            EXPECT_EQ(f.height, 180);
            EXPECT_EQ(f.fps, 25);
            keys += key;
            if (k.hevc) {
                const size_t sc = video[i]->data[2] == 1 ? 3 : 4;
                const int t = (video[i]->data[sc] >> 1) & 0x3F;
                leading += t <= 9 && t != 1;  // TRAIL_N and the leading pictures
            }
        }
        EXPECT_GE(keys, 3);
        if (k.hevc) {
            EXPECT_GT(leading, 0);
        }

        // Audio: a run of whole ADTS frames of ffmpeg's stream, each unit at
        // the PTS ffprobe gives its first frame; the frames before the video
        // geometry was known are missing.
        const auto frames = split_adts(read_file(a_es));
        const auto ap = probe_packets(ts_file, "a");
        ASSERT_EQ(frames.size(), ap.size());
        const auto audio = rx.of(false);
        ASSERT_GT(audio.size(), 10u);
        size_t fi = 0;
        while (fi < ap.size() && ap[fi].pts != audio[0]->f.pts) ++fi;
        ASSERT_LT(fi, ap.size());
        for (const Got *g : audio) {
            EXPECT_EQ(g->f.pts, ap[fi].pts);
            EXPECT_EQ(g->f.sample_rate, 48000);
            EXPECT_EQ(g->f.channels, 2);
            EXPECT_EQ(g->f.profile, 1);
            size_t at = 0;
            while (at < g->data.size()) {
                ASSERT_LT(fi, frames.size());
                ASSERT_TRUE(std::equal(frames[fi].begin(), frames[fi].end(), g->data.begin() + (long)at));
                at += frames[fi++].size();
            }
        }
        EXPECT_LT(fi, frames.size());  // the last PES waits
    }
}

// A stream without timing in its parameter sets takes the arrival rate: with
// units arriving every 40 ms, the estimate settles on the first unit more
// than five seconds after the window filled (unit 120), that is unit 245;
// delivery starts with the next. A clock that stands still gives no window
// and so nothing.
TEST_F(SrtReceive, FrameRateEstimatedFromArrivals) {
    ASSERT_FALSE(units_.hevc_no_timing_ts.empty());
    const std::string ts_file = dir_->file("nt.ts");
    const auto vp = probe_packets(ts_file, "v");
    ASSERT_GT(vp.size(), 260u);
    struct Case {
        int64_t step_ns;
        bool settles;
    } cases[] = {{40000000, true}, {0, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.step_ns);
        Rx rx;
        int64_t now = 1000000000;
        srt_rx_set_clock(rx.rx, [&now, &k] { return now += k.step_ns; });
        rx.feed(units_.hevc_no_timing_ts);
        const auto video = rx.of(true);
        if (!k.settles) {
            EXPECT_TRUE(rx.frames.empty());
            continue;
        }
        ASSERT_EQ(video.size(), vp.size() - 247);
        EXPECT_EQ(video[0]->f.pts, vp[246].pts);
        for (const Got *g : video) {
            EXPECT_EQ(g->f.fps, 25);
            EXPECT_EQ(g->f.width, 160);
            EXPECT_EQ(g->f.height, 90);
        }
        EXPECT_FALSE(rx.of(false).empty());
    }
}

// Once the geometry is known, each unit is classified by its first NAL unit.
TEST_F(SrtReceive, UnitsClassifiedByTheirFirstNal) {
    const Bytes sc4 = {0, 0, 0, 1}, sc3 = {0, 0, 1}, body = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        const char *name;
        bool hevc;
        Bytes unit;
        int type;   // -1: dropped
        size_t skip;  // leading bytes not handed on
    } cases[] = {
        // A delimiter the demultiplexer leaves (primary_pic_type 2) goes here.
        {"avc delimiter then IDR", false, cat({sc4, {0x09, 0x50}, sc4, {0x65}, body}), 0, 6},
        {"avc SEI", false, cat({sc4, {0x06, 0x05}, body}), 5, 0},
        {"avc PPS", false, cat({sc3, {0x68}, body}), 0, 0},
        {"avc slice", false, cat({sc3, {0x41}, body}), 1, 0},
        {"avc filler", false, cat({sc4, {0x0C}, body}), -1, 0},
        {"no start code", false, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, -1, 0},
        {"hevc CRA", true, cat({sc4, {21 << 1, 1}, body}), 2, 0},
        {"hevc BLA", true, cat({sc4, {16 << 1, 1}, body}), 2, 0},
        {"hevc IDR_N_LP", true, cat({sc4, {20 << 1, 1}, body}), 2, 0},
        {"hevc VPS", true, cat({sc4, {32 << 1, 1}, body}), 2, 0},
        {"hevc TRAIL_N", true, cat({sc4, {0, 1}, body}), 3, 0},
        {"hevc RASL_R", true, cat({sc4, {9 << 1, 1}, body}), 3, 0},
        {"hevc delimiter then TRAIL_N", true, cat({sc4, {35 << 1, 1, 0x10}, sc3, {0, 1}, body}), 3, 7},
        {"hevc delimiter (3-byte) then CRA", true, cat({sc3, {35 << 1, 1, 0x50}, sc4, {21 << 1, 1}, body}), 2, 6},
        {"hevc reserved 10", true, cat({sc4, {10 << 1, 1}, body}), -1, 0},
        {"hevc suffix SEI", true, cat({sc4, {40 << 1, 1}, body}), -1, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // A real key unit teaches the geometry; the one after the case's
        // unit completes it.
        const Bytes &key = k.hevc ? units_.hevc_key : units_.key;
        Muxed mx(k.hevc ? TS_CODEC_H265 : TS_CODEC_H264, false);
        mx.video(key, 90000, true);
        mx.video(k.unit, 93600);
        mx.video(key, 97200, true);
        Rx rx;
        testing::internal::CaptureStdout();
        rx.feed(mx.ts);
        const std::string out = testing::internal::GetCapturedStdout();
        const auto video = rx.of(true);
        if (k.type < 0) {
            EXPECT_TRUE(video.empty());
            EXPECT_NE(out.find("类型不确定,不发送!"), std::string::npos);
            continue;
        }
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0]->f.frame_type, k.type);
        EXPECT_EQ(video[0]->data, Bytes(k.unit.begin() + (long)k.skip, k.unit.end()));
    }
}

// What must not reach the player: other stream ids, audio before the video
// geometry, a PES longer than the cap, ADTS without a known rate. Each case
// ends with a unit that must still arrive, so the drop is the rule's and not
// a stalled stream's.
TEST_F(SrtReceive, DropsByRule) {
    struct Case {
        const char *name;
        void (*build)(Muxed &);
        int video, audio;
        uint64_t oversize;
    };
    static const Bytes *key, *slice;
    key = &units_.key;
    slice = &units_.slice;
    const Case cases[] = {
        {"video stream id 0xE1",
         [](Muxed &m) {
             m.video(*key, 0, true);
             m.video(*slice, 3600);
             m.video_id = 0xE1;
             m.video(*slice, 7200);
             m.video_id = 0xE0;
             m.video(*slice, 10800);
             m.video(*slice, 14400);
         },
         2, 0, 0},
        {"audio stream id 0xC1",
         [](Muxed &m) {
             m.video(*key, 0, true);
             m.video(*slice, 3600);
             m.audio_id = 0xC1;
             m.audio(adts_frame(3), 3600);
             m.audio_id = 0xC0;
             m.audio(adts_frame(3), 5520);
             m.audio(adts_frame(3), 7440);
             m.video(*slice, 7200);
         },
         1, 1, 0},
        {"audio before the geometry",
         [](Muxed &m) {
             m.audio(adts_frame(3), 0);
             m.audio(adts_frame(3), 1920);
             m.video(*key, 0, true);
             m.audio(adts_frame(3), 3840);
             m.video(*slice, 3600);
             m.audio(adts_frame(3), 5760);
             m.video(*slice, 7200);
         },
         1, 1, 0},
        {"over-long PES",
         [](Muxed &m) {
             m.video(*key, 0, true);
             Bytes big = *slice;
             big.resize(kSrtRxPesCap + 1000, 0x5A);
             m.video(big, 3600);
             m.video(*slice, 7200);
             m.video(*slice, 10800);
         },
         1, 0, 1},
        {"PES of exactly the cap",
         [](Muxed &m) {
             m.video(*key, 0, true);
             Bytes big = *slice;
             big.resize(kSrtRxPesCap, 0x5A);
             m.video(big, 3600);
             m.video(*slice, 7200);
         },
         1, 0, 0},
        {"ADTS indices 13 to 15",
         [](Muxed &m) {
             m.video(*key, 0, true);
             m.video(*slice, 3600);
             for (int i : {13, 14, 15, 3}) m.audio(adts_frame(i), 3600 + i);
             m.audio(adts_frame(3), 9000);
             m.video(*slice, 7200);
         },
         1, 1, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Muxed mx(TS_CODEC_H264);
        k.build(mx);
        Rx rx;
        testing::internal::CaptureStdout();
        rx.feed(mx.ts);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ((int)rx.of(true).size(), k.video);
        const auto audio = rx.of(false);
        ASSERT_EQ((int)audio.size(), k.audio);
        for (const Got *g : audio) EXPECT_EQ(g->f.sample_rate, 48000);
        EXPECT_EQ(srt_rx_oversize_drops(rx.rx), k.oversize);
    }
}

// A reset forgets the geometry and whatever PES was half gathered: the old
// connection's key unit, cut short, must not teach the new stream, whose own
// first key unit is then the one taken, not delivered.
TEST_F(SrtReceive, ResetStartsAfresh) {
    Muxed old(TS_CODEC_H264);
    old.video(units_.key, 0, true);
    Muxed fresh(TS_CODEC_H264);
    fresh.video(units_.key, 900000, true);
    fresh.video(units_.slice, 903600);
    fresh.video(units_.slice, 907200);

    Rx rx;
    testing::internal::CaptureStdout();
    rx.feed(Bytes(old.ts.begin(), old.ts.end() - 188));  // the key unit's last packet never comes
    srt_rx_reset(rx.rx);
    rx.feed(fresh.ts);
    testing::internal::GetCapturedStdout();
    const auto video = rx.of(true);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0]->f.pts, 903600);
    EXPECT_EQ(video[0]->f.frame_type, SRTCORE_FRAME_H264);
}

// The decoder listener resets from its accept thread while its receive
// thread feeds; the state serialises them (checked under ThreadSanitizer).
TEST_F(SrtReceive, ResetWhileFeeding) {
    Muxed mx(TS_CODEC_H264);
    mx.video(units_.key, 0, true);
    for (int i = 1; i < 200; ++i) mx.video(units_.slice, i * 3600);
    std::atomic<bool> done{false};
    std::atomic<size_t> frames{0};
    SrtRx *rx = srt_demux_create([&](const SrtCoreFrame &) { frames++; });
    testing::internal::CaptureStdout();
    std::thread feeder([&] {
        for (int rep = 0; rep < 5; ++rep)
            for (size_t off = 0; off < mx.ts.size(); off += 1316)
                srt_demux_feed(rx, mx.ts.data() + off, (int)std::min<size_t>(1316, mx.ts.size() - off));
        done = true;
    });
    while (!done) {
        srt_rx_reset(rx);
        (void)srt_demux_drop_count(rx);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    feeder.join();
    srt_demux_free(rx);
    testing::internal::GetCapturedStdout();
    SUCCEED() << frames.load() << " frames";
}

// The hostile transport streams of the fuzz corpus and cut-up clips: nothing
// may crash or read outside its buffers (the sanitizer build runs this).
TEST_F(SrtReceive, HostileCorpus) {
    std::vector<Bytes> inputs;
    for (const auto &e : std::filesystem::directory_iterator(VIDCORE_PUSH_CORPUS)) inputs.push_back(read_file(e.path()));
    ASSERT_FALSE(inputs.empty());
    Muxed mx(TS_CODEC_H264);
    mx.video(units_.key, 0, true);
    for (int i = 1; i < 10; ++i) mx.video(units_.slice, i * 3600);
    // Every byte flipped in turn in a short stream, and truncations of it.
    for (size_t i = 0; i < mx.ts.size(); i += 37) {
        Bytes b = mx.ts;
        b[i] ^= 0xFF;
        inputs.push_back(b);
        inputs.push_back(Bytes(mx.ts.begin(), mx.ts.begin() + (long)i));
    }
    testing::internal::CaptureStdout();
    for (const auto &in : inputs) {
        Rx rx;
        int64_t now = 0;
        srt_rx_set_clock(rx.rx, [&now] { return now += 1000000; });
        rx.feed(in);
        srt_rx_reset(rx.rx);
        rx.feed(in);
        for (const auto &g : rx.frames) {
            EXPECT_GT(g.f.size, 0);
            EXPECT_EQ((size_t)g.f.size, g.data.size());
        }
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
