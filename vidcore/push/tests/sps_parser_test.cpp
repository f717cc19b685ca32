/*
 * Builds H.264 and H.265 parameter sets bit by bit and checks what the SPS parser makes of them,
 * so expected values can be worked out from the fields written here. Parameter structs feed the
 * builder functions, which write through BitWriter and end in nal(). The tests hand the bytes to
 * the whole-stream geometry calls or, with the NAL header skipped, to the functions that fill an
 * SPS record. Builders write in bitstream syntax order, so adding or dropping a field shifts those
 * after it. Further tests feed short byte sequences to the bit reader, the NAL classifiers and
 * append_if_absent.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sps_parser.h"

namespace {

// Writes RBSP bits and returns the NAL payload with emulation prevention.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int nbits = 0;
    // Writes the low n bits of v, highest first. A new zero byte is opened whenever nbits is a
    // multiple of 8, so only the 1 bits need setting. With n at 0 nothing is written, which ue()
    // relies on for v = 0.
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (nbits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> (nbits % 8));
            ++nbits;
        }
    }
    // Exp-Golomb code: v + 1 in binary, preceded by one zero for each bit after its leading 1. For
    // v = 7, x is 8 and len ends at 3, giving 000 then 1000. The 64-bit x keeps v + 1 from
    // wrapping at the largest uint32_t.
    void ue(uint32_t v) {
        const uint64_t x = (uint64_t)v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        put(0, len);
        put(x, len + 1);
    }
    // Positive values take the odd codes and the others the even ones: 4 becomes 7, -3 becomes 6
    // and 0 stays 0.
    void se(int32_t v) { ue(v <= 0 ? (uint32_t)(-2 * (int64_t)v) : (uint32_t)(2 * (int64_t)v - 1)); }
    // Closes the payload with a 1 bit and zeros up to the byte boundary, then copies it behind the
    // header. The closing bits go into bytes itself, so call this once, after the last field.
    std::vector<uint8_t> nal(std::vector<uint8_t> header) {
        put(1, 1);
        while (nbits % 8) put(0, 1);
        int zeros = 0;
        for (uint8_t b : bytes) {
            // Keeps the payload from imitating a start code: 00 00 01 becomes 00 00 03 01. The
            // count restarts at the inserted byte, so four zeros become 00 00 03 00 00. Header
            // bytes are not counted, which is enough because the headers passed here end in a
            // non-zero byte.
            if (zeros >= 2 && b <= 3) {
                header.push_back(3);
                zeros = 0;
            }
            header.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return header;
    }
};

struct H264Params {
    // In macroblocks: 120 * 16 = 1920 wide and 68 * 16 = 1088 high.
    int width_mbs = 120, map_units = 68, frame_mbs_only = 1;
    // Left, right, top, bottom in crop units, which are 2 pixels each way for 4:2:0 frames: the 4
    // takes off 8 rows and leaves 1080.
    int crop[4] = {0, 0, 0, 4};
    bool crop_flag = true;
    int aspect_idc = -1;  // -1: no aspect info
    // With nuit at 0 the timing fields are left out, and ts is not written either.
    uint32_t nuit = 0, ts = 0;
    // Number of HRD entries less one; -1 leaves the HRD out.
    int hrd_cpb_minus1 = -1;
    bool pic_struct = false, restriction = false;
};

std::vector<uint8_t> h264_sps(const H264Params &p) {
    BitWriter w;
    // Profile 100 is one of those whose SPS carries chroma format, bit depth and scaling fields
    // after the id. A profile without them would need those writes removed.
    w.put(100, 8);  // High
    w.put(0, 8);
    w.put(40, 8);
    w.ue(0);
    w.ue(1);  // 4:2:0
    w.ue(0);
    w.ue(0);
    w.put(0, 1);
    w.put(0, 1);  // no scaling matrix
    w.ue(0);
    w.ue(0);
    w.ue(2);
    w.ue(4);
    w.put(0, 1);
    w.ue((uint32_t)p.width_mbs - 1);
    w.ue((uint32_t)p.map_units - 1);
    w.put((uint64_t)p.frame_mbs_only, 1);
    // The flag for macroblock-adaptive field coding exists only when frame_mbs_only is 0.
    if (!p.frame_mbs_only) w.put(0, 1);
    w.put(1, 1);
    w.put(p.crop_flag, 1);
    if (p.crop_flag)
        for (int c : p.crop) w.ue((uint32_t)c);
    // pic_struct does not switch the VUI on by itself: set alone, it is silently left out of the
    // SPS.
    const bool vui = p.aspect_idc >= 0 || p.nuit || p.hrd_cpb_minus1 >= 0 || p.restriction;
    w.put(vui, 1);
    if (vui) {
        w.put(p.aspect_idc >= 0, 1);
        if (p.aspect_idc >= 0) w.put((uint64_t)p.aspect_idc, 8);
        w.put(0, 3);  // overscan, video signal, chroma loc
        w.put(p.nuit != 0, 1);
        if (p.nuit) {
            w.put(p.nuit, 32);
            w.put(p.ts, 32);
            w.put(1, 1);
        }
        w.put(p.hrd_cpb_minus1 >= 0, 1);
        if (p.hrd_cpb_minus1 >= 0) {
            w.ue((uint32_t)p.hrd_cpb_minus1);
            w.put(4, 4);
            w.put(6, 4);
            for (int i = 0; i <= p.hrd_cpb_minus1; ++i) {
                w.ue(1000);
                w.ue(2000);
                w.put(0, 1);
            }
            // Three delay lengths coded less one, then time_offset_length coded as it is. The 24
            // differs from its neighbours, so a read that is one field off shows up.
            w.put(23, 5);
            w.put(23, 5);
            w.put(23, 5);
            w.put(24, 5);
        }
        w.put(0, 1);  // vcl hrd
        // The low-delay flag is present only if an HRD was written.
        if (p.hrd_cpb_minus1 >= 0) w.put(0, 1);
        w.put(p.pic_struct, 1);
        w.put(p.restriction, 1);
        if (p.restriction) {
            w.put(1, 1);
            w.ue(2);
            w.ue(1);
            w.ue(16);
            w.ue(16);
            w.ue(2);
            w.ue(4);
        }
    }
    return w.nal({0x67});
}

struct Geometry {
    int ok, w, h;
    float fps;
};

Geometry geo264(const std::vector<uint8_t> &nal) {
    // Starting at -1 tells an output the call left alone from one it set to 0.
    Geometry g{0, -1, -1, -1.0f};
    g.ok = h264_stream_geometry(nal.data(), (int)nal.size(), &g.w, &g.h, &g.fps);
    return g;
}

TEST(SpsParser, H264Geometry) {
    struct Case {
        const char *name;
        H264Params p;
        int ok, w, h;
        float fps;
    };
    H264Params base;
    H264Params timed = base;
    // H.264 ticks count fields, so the rate is ts / (2 * nuit): 60 / 2 = 30.
    timed.nuit = 1;
    timed.ts = 60;
    H264Params interlaced = base;
    // With field coding a map unit covers 32 rows and a crop unit 4, so 34 * 32 - 2 * 4 is again
    // 1080.
    interlaced.frame_mbs_only = 0;
    interlaced.map_units = 34;
    interlaced.crop[3] = 2;
    H264Params whole_width = base;
    whole_width.crop[0] = 0;
    // 960 units of 2 pixels are the whole 1920, so no width remains. The call must fail and leave
    // its outputs untouched.
    whole_width.crop[1] = 960;
    H264Params bad_aspect = timed;
    // The geometry must survive this value, but the rate is expected as 0 although valid timing
    // fields follow.
    bad_aspect.aspect_idc = 20;
    H264Params zero_tick = base;
    zero_tick.nuit = 0;
    zero_tick.ts = 50;
    // Keeps the VUI present, so the parser reads a timing flag of 0 instead of finding no VUI at
    // all.
    zero_tick.aspect_idc = 1;
    H264Params uncropped = base;
    uncropped.crop_flag = false;
    const Case cases[] = {
        {"1080p cropped", base, 1, 1920, 1080, 0.0f},
        {"timing 60/1", timed, 1, 1920, 1080, 30.0f},
        {"1080i", interlaced, 1, 1920, 1080, 0.0f},
        {"crop removes the width", whole_width, 0, -1, -1, -1.0f},
        {"aspect_ratio_idc 20", bad_aspect, 1, 1920, 1080, 0.0f},
        {"no timing", zero_tick, 1, 1920, 1080, 0.0f},
        {"no cropping", uncropped, 1, 1920, 1088, 0.0f},
    };
    for (const auto &k : cases) {
        const Geometry g = geo264(h264_sps(k.p));
        EXPECT_EQ(g.ok, k.ok) << k.name;
        EXPECT_EQ(g.w, k.w) << k.name;
        EXPECT_EQ(g.h, k.h) << k.name;
        EXPECT_FLOAT_EQ(g.fps, k.fps) << k.name;
    }
}

// The HRD varies in length, so a wrong entry count or a misread code would shift the picture
// structure and restriction fields checked here.
TEST(SpsParser, H264HrdKeepsLaterFields) {
    H264Params p;
    p.nuit = 1001;
    p.ts = 60000;
    p.hrd_cpb_minus1 = 1;
    p.pic_struct = true;
    p.restriction = true;
    auto nal = h264_sps(p);
    // h264_parse_sps starts after the one-byte NAL header, whereas h264_stream_geometry is given
    // the whole NAL.
    SpsBitReader r = sps_reader_make(nal.data() + 1, (int)nal.size() - 1);
    H264Sps sps;
    ASSERT_EQ(h264_parse_sps(&r, &sps), 0);
    EXPECT_EQ(sps.cpb_cnt, 2);
    EXPECT_EQ(sps.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(sps.pic_struct_present_flag, 1);
    EXPECT_EQ(sps.bitstream_restriction_flag, 1);
    EXPECT_EQ(sps.max_num_reorder_frames, 2);
    EXPECT_EQ(sps.time_offset_length, 24);
    EXPECT_EQ(sps.profile_idc, 100);
    EXPECT_EQ(sps.level_idc, 40);
    EXPECT_EQ(sps.complete, 1);
    EXPECT_EQ(r.position, 0) << "the caller's reader is never moved";
}

TEST(SpsParser, RejectsOutOfRangeIds) {
    BitWriter w;
    w.put(66, 8);
    w.put(0, 8);
    w.put(30, 8);
    w.ue(40);  // seq_parameter_set_id >= 32
    auto nal = w.nal({0x67});
    testing::internal::CaptureStderr();
    EXPECT_EQ(geo264(nal).ok, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"libmts_sps_parser\" line "), std::string::npos);
    EXPECT_NE(err.find("[err]: uiSpsId 40 out of range"), std::string::npos);
    EXPECT_EQ(geo264({0x67, 0x42, 0x00}).ok, 0) << "three bytes or fewer";
}

TEST(SpsParser, BitReader) {
    const uint8_t raw[] = {0x00, 0x00, 0x03, 0x00, 0xA5};
    SpsBitReader in = sps_reader_make(raw, sizeof(raw));
    SpsBitReader *r = sps_reader_clone(&in);
    ASSERT_NE(r, nullptr);
    // The 03 after two zeros is dropped, so 5 raw bytes leave 4.
    EXPECT_EQ(r->size, 4);
    EXPECT_EQ(sps_read_bits(r, 24), 0u) << "00 00 03 00 reads as 00 00 00";
    EXPECT_EQ(sps_read_bits(r, 4), 0xAu);
    EXPECT_EQ(sps_read_bits(r, 8), 0u) << "not enough bits: 0, position kept";
    EXPECT_EQ(sps_bits_left(r), 4);
    EXPECT_EQ(sps_read_bits(r, 4), 0x5u);
    EXPECT_EQ(sps_read_bit(r), -1);
    sps_reader_free(r);

    // The four codes take 1, 7, 5 and 7 bits, so they cross byte boundaries. The bytes are used
    // without nal(), hence with no stop bit and no inserted 3.
    BitWriter w;
    w.ue(0);
    w.ue(7);
    w.se(-3);
    w.se(4);
    w.put(0, 8);
    SpsBitReader e = sps_reader_make(w.bytes.data(), (int)w.bytes.size());
    EXPECT_EQ(sps_read_ue(&e), 0u);
    EXPECT_EQ(sps_read_ue(&e), 7u);
    EXPECT_EQ(sps_read_se(&e), -3);
    EXPECT_EQ(sps_read_se(&e), 4);
}

struct HevcParams {
    int width = 1920, height = 1088;
    // Counted in units of 2 rows for 4:2:0: 1088 - 4 * 2 = 1080. At 0 no window is written.
    int conf_bottom = 4;
    // Unlike H.264, the rate is not halved: 25 / 1 = 25.
    uint32_t vui_nuit = 1, vui_ts = 25;
};

// Writes the 96 bits that SPS and VPS share. They are complete only for a single temporal
// sub-layer, which both builders declare; more would need extra flags after the level.
void hevc_ptl(BitWriter &w) {
    w.put(0, 2);
    w.put(0, 1);
    w.put(1, 5);  // Main
    w.put(0x60000000, 32);
    w.put(0b1001, 4);
    w.put(0, 32);
    w.put(0, 12);
    w.put(93, 8);  // level 3.1
}

std::vector<uint8_t> hevc_sps(const HevcParams &p) {
    BitWriter w;
    w.put(0, 4);
    w.put(0, 3);
    w.put(1, 1);
    hevc_ptl(w);
    w.ue(0);
    w.ue(1);
    w.ue((uint32_t)p.width);
    w.ue((uint32_t)p.height);
    w.put(p.conf_bottom > 0, 1);
    if (p.conf_bottom > 0) {
        w.ue(0);
        w.ue(0);
        w.ue(0);
        w.ue((uint32_t)p.conf_bottom);
    }
    w.ue(0);
    w.ue(0);
    w.ue(4);
    w.put(1, 1);
    w.ue(4);
    w.ue(2);
    w.ue(0);
    w.ue(0);  // min cb 8
    w.ue(3);  // ctb 64
    w.ue(0);  // min tb 4
    w.ue(3);  // max tb 32
    w.ue(0);
    w.ue(0);
    w.put(0, 1);  // scaling lists
    w.put(1, 1);
    w.put(1, 1);
    w.put(0, 1);  // pcm
    w.ue(2);      // two short-term RPS, the second predicted
    // First set: one earlier picture at distance -1, no later one.
    w.ue(1);
    w.ue(0);
    w.ue(0);
    w.put(1, 1);
    // Second set, derived from the first with a delta of -1. It keeps the delta itself and -1 +
    // -1, which gives the -1 and -2 that HevcGeometry checks.
    w.put(1, 1);  // inter_ref_pic_set_prediction_flag
    w.put(1, 1);  // delta_rps_sign
    w.ue(0);
    // One flag for the first set's only picture and one for the delta itself.
    w.put(1, 1);
    w.put(1, 1);
    w.put(0, 1);  // long-term refs
    w.put(1, 1);
    w.put(1, 1);
    w.put(1, 1);  // VUI
    w.put(0, 7);
    w.put(0, 1);  // default display window
    w.put(p.vui_nuit != 0, 1);
    if (p.vui_nuit) {
        w.put(p.vui_nuit, 32);
        w.put(p.vui_ts, 32);
        w.put(0, 1);
        w.put(0, 1);
    }
    w.put(0, 1);  // bitstream restriction
    w.put(0, 1);  // extensions
    return w.nal({0x42, 0x01});
}

std::vector<uint8_t> hevc_vps(bool timing, uint32_t nuit, uint32_t ts) {
    BitWriter w;
    w.put(0, 4);
    w.put(3, 2);
    w.put(0, 6);
    w.put(0, 3);
    w.put(1, 1);
    w.put(0xFFFF, 16);
    hevc_ptl(w);
    w.put(1, 1);
    w.ue(4);
    w.ue(2);
    w.ue(0);
    w.put(0, 6);
    w.ue(0);
    w.put(timing, 1);
    if (timing) {
        w.put(nuit, 32);
        w.put(ts, 32);
        w.put(0, 1);
        w.ue(0);
    }
    w.put(0, 1);
    return w.nal({0x40, 0x01});
}

TEST(SpsParser, HevcGeometry) {
    struct Case {
        const char *name;
        HevcParams sps;
        int vps;  // 0 none, 1 timing 50/1, 2 timing with zero tick, 3 no timing
        int w, h;
        float fps;
    };
    HevcParams bad_window;
    // 544 units of 2 rows are the whole 1088. Here the window is ignored and the full height
    // reported, where the H.264 case fails the call.
    bad_window.conf_bottom = 544;
    const Case cases[] = {
        {"1080 from 1088", HevcParams{}, 0, 1920, 1080, 25.0f},
        {"window too large", bad_window, 0, 1920, 1088, 25.0f},
        {"VPS timing wins", HevcParams{}, 1, 1920, 1080, 50.0f},
        {"VPS zero tick", HevcParams{}, 2, 1920, 1080, 0.0f},
        {"VPS without timing", HevcParams{}, 3, 1920, 1080, 25.0f},
    };
    for (const auto &k : cases) {
        auto sps = hevc_sps(k.sps);
        std::vector<uint8_t> vps;
        if (k.vps == 1) vps = hevc_vps(true, 1, 50);
        // A zero tick yields a rate of 0 and does not fall back to the SPS's 25; a VPS without
        // timing does.
        if (k.vps == 2) vps = hevc_vps(true, 0, 50);
        if (k.vps == 3) vps = hevc_vps(false, 0, 0);
        int w = -1, h = -1;
        float fps = -1;
        ASSERT_EQ(hevc_stream_geometry(vps.empty() ? nullptr : vps.data(), (int)vps.size(), sps.data(),
                                       (int)sps.size(), &w, &h, &fps),
                  1)
            << k.name;
        EXPECT_EQ(w, k.w) << k.name;
        EXPECT_EQ(h, k.h) << k.name;
        EXPECT_FLOAT_EQ(fps, k.fps) << k.name;
    }
    auto sps = hevc_sps(HevcParams{});
    // H.265 NAL headers are two bytes long.
    SpsBitReader r = sps_reader_make(sps.data() + 2, (int)sps.size() - 2);
    HevcSps rec;
    ASSERT_EQ(hevc_parse_sps(&r, &rec), 0);
    EXPECT_EQ(rec.nb_st_rps, 2);
    EXPECT_EQ(rec.st_rps[1].num_delta_pocs, 2);
    EXPECT_EQ(rec.st_rps[1].delta_poc[0], -1);
    EXPECT_EQ(rec.st_rps[1].delta_poc[1], -2);
    EXPECT_EQ(rec.log2_ctb_size, 6);
    // In blocks of 64: 1920 / 64 = 30 and 1088 / 64 = 17.
    EXPECT_EQ(rec.ctb_width, 30);
    EXPECT_EQ(rec.ctb_height, 17);
    EXPECT_EQ(rec.ptl.level_idc, 93);
}

TEST(SpsParser, HevcRejectsBrokenVps) {
    auto vps = hevc_vps(true, 1, 50);
    // Byte 2 is the first after the header and holds 0x0C; the mask clears the two bits and leaves
    // 0x00.
    vps[2] &= 0xF3;  // vps_reserved_three_2bits
    auto sps = hevc_sps(HevcParams{});
    // No parse of these inputs would give 7, so finding it afterwards shows that the failed call
    // wrote nothing to w.
    int w = 7, h = 7;
    float fps = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(hevc_stream_geometry(vps.data(), (int)vps.size(), sps.data(), (int)sps.size(), &w, &h, &fps), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vps_reserved_three_2bits is not three"),
              std::string::npos);
    EXPECT_EQ(w, 7);
    // Two bytes hold the NAL header alone.
    EXPECT_EQ(hevc_stream_geometry(nullptr, 0, sps.data(), 2, &w, &h, &fps), 0);
}

TEST(SpsParser, NalClasses) {
    struct Case {
        std::vector<uint8_t> bytes;
        // Both classifiers see the same bytes and read the type differently: 0x41 is type 1 for
        // H.264 (0x41 & 0x1F) but type 32 for H.265 ((0x41 >> 1) & 0x3F). -1 means no class.
        int h264, hevc, aud;
    } cases[] = {
        {{0, 0, 0, 1, 0x65, 0x88}, 0x65, -1, 0},
        {{0, 0, 1, 0x67, 0x42}, 0x67, -1, 0},
        {{0, 0, 1, 0x41, 0x9A}, 0x61, 0x40, 0},
        {{0, 0, 0, 1, 0x09, 0xF0}, -1, 0x02, 1},
        {{0, 0, 0, 1, 0x00, 0x01}, -1, -1, 0},  // H.265 TRAIL_N
        {{0, 0, 0, 1, 0x2A, 0x01}, -1, -1, 0},  // H.265 CRA (21)
        {{0, 0, 0, 1, 0x26, 0x01}, 0x06, 0x26, 0},  // also H.264 SEI
        {{0, 0, 0, 1, 0x44, 0x01}, 0x61, 0x44, 0},  // H.265 IDR_W_RADL
        {{0, 0, 0, 1, 0x40, 0x01}, -1, 0x40, 0},
        {{0, 0, 0, 1}, -1, -1, 0},              // start code without a header
        {{0, 1, 0, 1, 0x65}, -1, -1, 0},        // no start code
        {{0, 0, 1}, -1, -1, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto &k = cases[i];
        EXPECT_EQ(h264_nal_class(k.bytes.data(), (int)k.bytes.size()), k.h264) << i;
        EXPECT_EQ(hevc_nal_class(k.bytes), k.hevc) << i;
        EXPECT_EQ(h264_is_aud(k.bytes.data(), (int)k.bytes.size()), k.aud) << i;
    }
    EXPECT_EQ(h264_nal_class(nullptr, 10), -1);
}

TEST(SpsParser, AppendIfAbsent) {
    std::vector<uint8_t> v = {1, 2, 3, 4};
    const uint8_t present[] = {2, 3};
    // 3 occurs in v but is not followed by 5. The whole run has to match, so both bytes are
    // appended.
    const uint8_t absent[] = {3, 5};
    append_if_absent(v, present, 2);
    EXPECT_EQ(v.size(), 4u);
    append_if_absent(v, absent, 2);
    EXPECT_EQ(v, (std::vector<uint8_t>{1, 2, 3, 4, 3, 5}));
    append_if_absent(v, absent, 0);
    EXPECT_EQ(v.size(), 6u);
}

}  // namespace
