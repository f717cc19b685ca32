// Round trips against ffmpeg and ffprobe on short generated clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "media_helpers.h"
#include "sps_parser.h"
#include "ts_muxer.h"

namespace {

// A skip in SetUp keeps the test body from running, so machines without the tools report a skip
// and not a failure. Each test gets its own directory object.
class TsMedia : public testing::Test {
protected:
    void SetUp() override {
        if (!have_tool("ffmpeg") || !have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        ASSERT_FALSE(dir.path.empty());
    }
    TempDir dir;
};

std::vector<int64_t> probe_pts(const std::string &file, const char *stream) {
    auto j = ffprobe_json({"-select_streams", stream, "-show_entries", "packet=pts", file});
    std::vector<int64_t> pts;
    // A packet listed without a timestamp becomes -1, which keeps its place in the list, so later
    // entries still line up in a comparison.
    for (const auto &p : j["packets"]) pts.push_back(p.value("pts", (int64_t)-1));
    return pts;
}

// Looks for an IDR picture by its first NAL header byte: 0x65 is H.264 type 5 with the highest
// reference priority, and 0x26 is HEVC type 19 shifted left by one. Other random-access types,
// such as HEVC CRA, do not count as key units here.
bool is_key_unit(const std::vector<uint8_t> &es, bool hevc) {
    for (const auto &nal : split_nals(es)) {
        const int c = hevc ? hevc_nal_class(nal) : h264_nal_class(nal);
        if (c == (hevc ? 0x26 : 0x65)) return true;
    }
    return false;
}

TEST_F(TsMedia, DemuxedFramesMatchFfmpegElementaryStreams) {
    struct Case {
        const char *vcodec, *raw_format;
        int type;
    } cases[] = {{"libx264", "h264", 0x1B}, {"libx265", "hevc", 0x24}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.vcodec);
        const std::string ts_file = dir.file(std::string(k.vcodec) + ".ts");
        // The NIT flag makes ffmpeg list program 0 in the PAT, which the last dump checks rely on.
        ASSERT_TRUE(make_clip(ts_file, k.vcodec, 160, 120, 25, 1.0, true, {"-mpegts_flags", "+nit"}));
        const std::string v_es = dir.file(std::string(k.vcodec) + ".es"), a_es = dir.file("a.aac");
        // Stream copy leaves the coded bytes as they are, so the extracted files can be compared
        // byte for byte with the demuxer's output.
        ASSERT_TRUE(run_ffmpeg({"-i", ts_file, "-map", "0:v", "-c", "copy", "-f", k.raw_format, v_es}));
        ASSERT_TRUE(run_ffmpeg({"-i", ts_file, "-map", "0:a", "-c", "copy", "-f", "adts", a_es}));

        testing::internal::CaptureStdout();
        auto ts = read_file(ts_file);
        const auto eit = eit_packets();
        // Inserts the EIT at byte 1504, a packet boundary. Any offset that is not a multiple of
        // 188 would split a packet and break the sync spacing.
        ts.insert(ts.begin() + 188 * 8, eit.begin(), eit.end());
        // Stdout is captured around this call because the dump it prints is checked at the end of
        // the loop.
        Collected c = demux_buffer(ts);
        const std::string dump = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.unpack_errors, 0);
        ASSERT_FALSE(c.by_type[k.type].empty());
        EXPECT_EQ(concat(c.by_type[k.type]), read_file(v_es));
        EXPECT_EQ(concat(c.by_type[0x0F]), read_file(a_es));

        // Same timestamps as ffprobe reads from the transport stream.
        std::vector<int64_t> ours;
        for (const auto &u : c.by_type[k.type]) ours.push_back(u.pts);
        EXPECT_EQ(ours, probe_pts(ts_file, "v"));
        const auto apts = probe_pts(ts_file, "a");
        // Audio is tested for membership, not equality: one PES packet can carry several ADTS
        // frames, and ffprobe lists each frame with its own timestamp. Our units then have fewer
        // timestamps, but each must be among ffprobe's.
        const std::set<int64_t> aset(apts.begin(), apts.end());
        for (const auto &u : c.by_type[0x0F]) EXPECT_TRUE(aset.count(u.pts)) << u.pts;

        // The unpacked payload is the same stream without our delimiter.
        for (const auto &u : c.by_type[k.type]) {
            const size_t aud = u.data.size() - u.unpacked.size();
            // A delimiter with a 4-byte start code takes 6 bytes in H.264 (1 header byte and 1
            // payload byte) and 7 in HEVC (2 header bytes and 1). Zero means nothing was removed.
            EXPECT_TRUE(aud == 0 || aud == 6 || aud == 7);
            EXPECT_TRUE(std::equal(u.unpacked.begin(), u.unpacked.end(), u.data.begin() + (long)aud));
        }
        EXPECT_NE(dump.find("  PAT: Program Association Table"), std::string::npos);
        EXPECT_NE(dump.find("  PMT: Program Map Table"), std::string::npos);
        EXPECT_NE(dump.find("  SDT: Session Descriptor Table"), std::string::npos);
        EXPECT_NE(dump.find("  EIT: Event Information Table"), std::string::npos);
        EXPECT_NE(dump.find("(User Private | short_event_descriptor)"), std::string::npos);
        // The NIT named as program 0 gets a PMT decoder like every program.
        EXPECT_NE(dump.find("|              0 @ pid: 0x10 (16)"), std::string::npos);
        EXPECT_NE(dump.find("(User Private | service_descriptor)"), std::string::npos);
    }
}

TEST_F(TsMedia, MuxedStreamReadsInFfprobe) {
    struct Case {
        const char *vcodec;
        int codec;
        bool audio;
        const char *probe_name;
    } cases[] = {{"libx264", TS_CODEC_H264, true, "h264"}, {"libx265", TS_CODEC_H265, false, "hevc"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.vcodec);
        const std::string src = dir.file(std::string("src_") + k.vcodec + ".ts");
        ASSERT_TRUE(make_clip(src, k.vcodec, 192, 108, 25, 2.0, k.audio));
        Collected c = demux_buffer(read_file(src));
        const int type = k.codec == TS_CODEC_H264 ? 0x1B : 0x24;
        const auto &video = c.by_type[type];
        // Two seconds at 25 fps make about 50 frames; the lower limit leaves some slack.
        ASSERT_GE(video.size(), 40u);
        std::vector<std::vector<uint8_t>> audio;
        int64_t audio_pts0 = 0;
        if (k.audio) {
            // A PES payload may hold several ADTS frames, so they are joined and split again to
            // give the muxer one frame per call. The time formula below counts on that, with 1024
            // samples in each.
            audio = split_adts(concat(c.by_type[0x0F]));
            ASSERT_FALSE(audio.empty());
            audio_pts0 = c.by_type[0x0F].front().pts;
        }

        std::vector<uint8_t> out;
        // Zero declares no audio stream. The sink captures out by reference, so out has to live
        // until the muxer is destroyed.
        TsMuxer *m = ts_muxer_create(k.audio ? TS_CODEC_AAC : 0, k.codec, 0,
                                     [&](const uint8_t *p, int n, int32_t) { out.insert(out.end(), p, p + n); });
        // Interleave by time as the device's encoders deliver.
        size_t vi = 0, ai = 0;
        int written_v = 0, keys = 0;
        while (vi < video.size() || ai < audio.size()) {
            // One frame lasts 1024 * 90000 / 48000 = 1920 ticks, so frame 3 is 5760 ticks after
            // the first. Computing from the index avoids adding up rounding errors.
            const int64_t apts = audio_pts0 + (int64_t)ai * 1024 * 90000 / 48000;
            // Video goes first on equal times and also once audio has run out. The else branch can
            // index audio without a check, because the loop condition then guarantees a frame is
            // left.
            if (vi < video.size() && (ai >= audio.size() || video[vi].pts <= apts)) {
                const auto &u = video[vi++];
                const int key = is_key_unit(u.unpacked, k.codec == TS_CODEC_H265);
                keys += key;
                // Uses the unpacked bytes because the muxer writes a delimiter of its own; u.data
                // could carry a second one. The frame just points at these bytes, which stay alive
                // in c.
                TsMuxFrame f{u.unpacked.data(), (int32_t)u.unpacked.size(), u.pts, key, k.codec};
                EXPECT_GT(ts_muxer_write_frame(m, &f), 0);
                ++written_v;
            } else {
                const auto &a = audio[ai++];
                TsMuxFrame f{a.data(), (int32_t)a.size(), apts, 0, TS_CODEC_AAC};
                EXPECT_GT(ts_muxer_write_frame(m, &f), 0);
            }
        }
        ts_muxer_destroy(m);
        EXPECT_GE(keys, 1);
        ASSERT_EQ(out.size() % 188, 0u);

        // Continuity counters never skip on the elementary PIDs.
        int last[0x2000];
        // -1 marks a PID not seen yet, so its first counter value is accepted whatever it is.
        std::fill(std::begin(last), std::end(last), -1);
        for (size_t off = 0; off < out.size(); off += 188) {
            ASSERT_EQ(out[off], 0x47);
            const int pid = ((out[off + 1] & 0x1F) << 8) | out[off + 2];
            const int cc = out[off + 3] & 0x0F;
            // The muxer leaves the counter of its PAT and PMT packets at 0, so the increment rule
            // cannot be applied to them.
            if (pid == 0 || pid == 0x1000) continue;
            if (last[pid] >= 0) {
                // The 4-bit counter wraps from 15 to 0. One lost, repeated or reordered packet
                // shows up here with its byte offset.
                ASSERT_EQ(cc, (last[pid] + 1) % 16) << "pid " << pid << " at " << off;
            }
            last[pid] = cc;
        }

        const std::string mine = dir.file(std::string("mine_") + k.vcodec + ".ts");
        write_file(mine, out);
        auto j = ffprobe_json({"-show_streams", "-show_programs", "-show_format", "-count_packets", mine});
        ASSERT_TRUE(j.is_object());
        const auto &streams = j["streams"];
        ASSERT_EQ(streams.size(), k.audio ? 2u : 1u);
        for (const auto &s : streams) {
            if (s["codec_type"] == "video") {
                EXPECT_EQ(s["codec_name"], k.probe_name);
                EXPECT_EQ(s["id"], "0x100");
                EXPECT_EQ(s["width"], 192);
                EXPECT_EQ(s["height"], 108);
                // ffprobe reports this count as a string, and only when asked with -count_packets.
                // Equality shows that no frame was merged or split.
                EXPECT_EQ(std::stoi(s["nb_read_packets"].get<std::string>()), written_v);
            } else {
                EXPECT_EQ(s["codec_name"], "aac");
                EXPECT_EQ(s["id"], "0x101");
                EXPECT_EQ(s["sample_rate"], "48000");
                EXPECT_EQ(std::stoi(s["nb_read_packets"].get<std::string>()), (int)audio.size());
            }
        }
        ASSERT_EQ(j["programs"].size(), 1u);
        EXPECT_EQ(j["programs"][0]["program_id"], 1);
        // Decimal for PID 0x1000; the PCR PID below is 0x100, the same as the video stream.
        EXPECT_EQ(j["programs"][0]["pmt_pid"], 4096);
        EXPECT_EQ(j["programs"][0]["pcr_pid"], 256);
        auto src_probe = ffprobe_json({"-show_format", src});
        const double d_src = std::stod(src_probe["format"]["duration"].get<std::string>());
        const double d_mine = std::stod(j["format"]["duration"].get<std::string>());
        // A frame lasts 0.04 s at 25 fps, so the tolerance is about two frames.
        EXPECT_NEAR(d_mine, d_src, 0.1);

        // And our own demuxer gets the same frames back.
        Collected back = demux_buffer(out);
        // The sizes must match before the loop, which uses one index for both lists.
        ASSERT_EQ(back.by_type[type].size(), video.size());
        for (size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(back.by_type[type][i].unpacked, video[i].unpacked);
            EXPECT_EQ(back.by_type[type][i].pts, video[i].pts);
        }
    }
}

// The strings have to match ffprobe's spelling exactly. Profile 66 covers two names, told apart by
// bit 1 of the constraint flags. An unlisted profile gives "?", which makes the comparison fail
// and so points to a missing entry.
std::string h264_profile_name(const H264Sps &s) {
    switch (s.profile_idc) {
    case 66: return (s.constraint_set_flags & 2) ? "Constrained Baseline" : "Baseline";
    case 77: return "Main";
    case 88: return "Extended";
    case 100: return "High";
    case 110: return "High 10";
    case 122: return "High 4:2:2";
    case 244: return "High 4:4:4 Predictive";
    default: return "?";
    }
}

// Turns a fraction into a number: "25/1" gives 25 and "30000/1001" gives about 29.97. The string
// must contain the slash. A zero denominator yields 0 rather than a division by zero.
double probe_rate(const std::string &r) {
    const auto slash = r.find('/');
    const double den = std::stod(r.substr(slash + 1));
    return den ? std::stod(r.substr(0, slash)) / den : 0;
}

TEST_F(TsMedia, ParameterSetsMatchFfprobe) {
    // Several sizes are no multiple of the coding block and so test cropping: H.264 codes 1080
    // lines as 68 macroblock rows, 1088 lines, and crops 8. The interlaced cases also test the
    // height calculation, since map units then cover two macroblock rows.
    struct Case {
        const char *vcodec;
        int w, h, fps;
        bool interlaced;
        const char *profile;  // libx264/libx265 -profile:v
    } cases[] = {
        {"libx264", 176, 144, 25, false, "baseline"}, {"libx264", 640, 360, 30, false, "main"},
        {"libx264", 854, 480, 25, false, "high"},     {"libx264", 1920, 1080, 50, false, "high"},
        {"libx264", 720, 576, 25, true, "high"},      {"libx264", 1920, 1080, 25, true, "high"},
        {"libx265", 160, 120, 25, false, "main"},     {"libx265", 426, 240, 30, false, "main"},
        {"libx265", 1280, 720, 50, false, "main"},    {"libx265", 1920, 1080, 25, false, "main"},
    };
    for (const auto &k : cases) {
        const bool hevc = std::string(k.vcodec) == "libx265";
        SCOPED_TRACE(std::string(k.vcodec) + " " + std::to_string(k.w) + "x" + std::to_string(k.h) +
                     (k.interlaced ? "i" : "p"));
        const std::string raw = dir.file("ps.es");
        // One frame is enough, because the parameter sets come ahead of the first picture.
        std::vector<std::string> extra = {"-frames:v", "1", "-profile:v", k.profile};
        if (k.interlaced) extra.insert(extra.end(), {"-flags", "+ildct+ilme", "-x264opts", "tff=1"});
        ASSERT_TRUE(make_clip(raw, k.vcodec, k.w, k.h, k.fps, 1.0, false, extra, hevc ? "hevc" : "h264"));
        auto es = read_file(raw);
        std::vector<uint8_t> vps, sps;
        for (auto &nal : split_nals(es)) {
            // split_nals keeps the start code, which may be 3 or 4 bytes long. The class functions
            // need it, while the parsers below want the NAL from its header byte on.
            const int sc = has_start_code4(nal.data()) ? 4 : 3;
            std::vector<uint8_t> body(nal.begin() + sc, nal.end());
            const int c = hevc ? hevc_nal_class(nal) : h264_nal_class(nal);
            // Keeps the first SPS found: 0x67 is H.264 type 7, 0x42 is HEVC type 33 shifted left
            // by one. The VPS, 0x40, is type 32 in the same form.
            if (c == (hevc ? 0x42 : 0x67) && sps.empty()) sps = body;
            if (hevc && c == 0x40 && vps.empty()) vps = body;
        }
        ASSERT_FALSE(sps.empty());
        int w = 0, h = 0;
        float fps = 0;
        int profile = 0, level = 0;
        std::string profile_name;
        if (hevc) {
            ASSERT_EQ(hevc_stream_geometry(vps.data(), (int)vps.size(), sps.data(), (int)sps.size(), &w, &h, &fps), 1);
            // Unlike the geometry call, the SPS parser starts after the NAL header, which is 2
            // bytes in HEVC and 1 byte in H.264.
            SpsBitReader r = sps_reader_make(sps.data() + 2, (int)sps.size() - 2);
            HevcSps rec;
            ASSERT_EQ(hevc_parse_sps(&r, &rec), 0);
            profile = rec.ptl.profile_idc;
            level = rec.ptl.level_idc;
            profile_name = profile == 1 ? "Main" : profile == 2 ? "Main 10" : "?";
        } else {
            ASSERT_EQ(h264_stream_geometry(sps.data(), (int)sps.size(), &w, &h, &fps), 1);
            SpsBitReader r = sps_reader_make(sps.data() + 1, (int)sps.size() - 1);
            H264Sps rec;
            ASSERT_EQ(h264_parse_sps(&r, &rec), 0);
            profile = rec.profile_idc;
            level = rec.level_idc;
            profile_name = h264_profile_name(rec);
            // The flag is 0 when a stream may contain field-coded macroblocks or pictures, which
            // proves that the encoder really produced an interlaced stream for those cases.
            EXPECT_EQ(rec.frame_mbs_only_flag, k.interlaced ? 0 : 1);
        }
        auto j = ffprobe_json({"-show_streams", raw});
        ASSERT_TRUE(j.is_object());
        const auto &s = j["streams"][0];
        EXPECT_EQ(w, s["width"].get<int>());
        EXPECT_EQ(h, s["height"].get<int>());
        EXPECT_EQ(profile_name, s["profile"].get<std::string>());
        EXPECT_EQ(level, s["level"].get<int>());
        // Compared with ffprobe and then with the requested rate, so an error shared by parser and
        // probe would still show. Interlaced clips must give frames per second, not fields.
        EXPECT_NEAR(fps, probe_rate(s["r_frame_rate"].get<std::string>()), 0.01);
        EXPECT_NEAR(fps, (double)k.fps, 0.01);
        (void)profile;
    }
}

}  // namespace
