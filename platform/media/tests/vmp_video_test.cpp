// Capture, image settings, regions, video encoders, decoders and display.
#include <algorithm>
#include <cmath>
#include <poll.h>
#include <unistd.h>

#include "vmp_fixture.h"

namespace {

using VmpVideo = VmpTest;

// Decodes coded pictures on decoder channel 0 and returns the pictures'
// counters and time stamps.
struct Decoded {
    std::vector<uint32_t> counter;
    std::vector<int64_t> pts;
};

Decoded decode_all(int codec, const std::vector<Coded> &in) {
    Decoded d;
    EXPECT_EQ(vmp_vdec_create(0, codec, 0, 0), VMP_OK);
    EXPECT_EQ(vmp_vdec_start(0), VMP_OK);
    auto take = [&](int timeout) {
        VmpPicture pic{};
        while (vmp_vdec_get_picture(0, &pic, timeout) == VMP_OK) {
            uint32_t c = 0;
            EXPECT_EQ(vmp_test_read_counter(pic.plane[0], pic.width, pic.height, pic.stride[0], &c), 0);
            d.counter.push_back(c);
            d.pts.push_back(pic.pts_us);
            EXPECT_EQ(vmp_vdec_release_picture(0, &pic), VMP_OK);
        }
    };
    for (const auto &c : in) {
        auto u = c.unit();
        EXPECT_EQ(vmp_vdec_send_stream(0, u.data(), (int)u.size(), c.pts, 1000), VMP_OK);
        take(0);
    }
    EXPECT_EQ(vmp_vdec_set_eof(0), VMP_OK);
    take(500);
    EXPECT_EQ(vmp_vdec_destroy(0), VMP_OK);
    return d;
}

TEST_F(VmpVideo, FrameCounterReadsBackExactlyThroughEachCodec) {
    start_capture();
    // The raw picture carries its own counter.
    VmpPicture pic{};
    ASSERT_EQ(vmp_vi_get_frame(0, 0, &pic, wait_up_to(1000)), VMP_OK);
    uint32_t raw = 0;
    ASSERT_EQ(vmp_test_read_counter(pic.plane[0], pic.width, pic.height, pic.stride[0], &raw), 0);
    EXPECT_EQ(raw, pic.frame_id);
    // Frame n lies at n/fps on the platform clock: a whole second lands on a
    // multiple of the rate.
    const int64_t r = ((pic.pts_us - (int64_t)(pic.frame_id % 30) * 1000000 / 30) % 1000000 + 1000000) % 1000000;
    EXPECT_TRUE(r <= 1 || r >= 999999) << r;
    ASSERT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);

    for (int codec : {VMP_VCODEC_H264, VMP_VCODEC_H265, VMP_VCODEC_MJPEG}) {
        SCOPED_TRACE(codec);
        VmpVencAttr a = venc_attr(codec);
        a.bitrate = codec == VMP_VCODEC_MJPEG ? 3000000 : 800000;
        ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
        ASSERT_EQ(vmp_venc_start(0), VMP_OK);
        const uint64_t skipped_before = vmp_vi_dropped(0);
        auto coded = collect(0, 12);
        const uint64_t skipped = vmp_vi_dropped(0) - skipped_before;
        ASSERT_EQ(coded.size(), 12u);
        EXPECT_TRUE(coded[0].key);
        EXPECT_EQ(coded[0].seq, 0u);
        uint64_t enc = 0, dropped = 0;
        ASSERT_EQ(vmp_venc_counters(0, &enc, &dropped), VMP_OK);
        ASSERT_EQ(vmp_venc_destroy(0), VMP_OK);

        Decoded d = decode_all(codec, coded);
        ASSERT_EQ(d.counter.size(), coded.size());
        for (size_t i = 0; i < d.counter.size(); ++i) {
            // The time stamp travels through the decoder, and the counter in
            // the picture matches the capture time of that picture exactly.
            EXPECT_EQ(d.pts[i], coded[i].pts);
            const int64_t frames = std::llround((coded[i].pts - coded[0].pts) * 30 / 1e6);
            EXPECT_EQ((int64_t)d.counter[i] - (int64_t)d.counter[0], frames) << "picture " << i;
        }
        // A capture that fell behind on a busy machine skips pictures too.
        if (dropped == 0 && skipped == 0) {
            EXPECT_EQ(d.counter.back() - d.counter.front(), d.counter.size() - 1);
        }
    }
}

TEST_F(VmpVideo, IdrRequestMakesTheNextPictureAKeyWithParameterSets) {
    start_capture();
    for (int codec : {VMP_VCODEC_H264, VMP_VCODEC_H265}) {
        SCOPED_TRACE(codec);
        const bool hevc = codec == VMP_VCODEC_H265;
        VmpVencAttr a = venc_attr(codec);
        a.gop = a.keyinterval = 1000;
        ASSERT_EQ(vmp_venc_create(1, &a), VMP_OK);
        ASSERT_EQ(vmp_venc_start(1), VMP_OK);
        auto first = collect(1, 4);
        ASSERT_EQ(first.size(), 4u);
        ASSERT_TRUE(first[0].key);
        auto ps = nal_types(first[0].ps, hevc);
        auto want = hevc ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8};
        EXPECT_EQ(ps, want);
        for (int t : nal_types(first[0].data, hevc)) EXPECT_TRUE(std::find(want.begin(), want.end(), t) == want.end());
        for (int i = 1; i < 4; ++i) {
            EXPECT_FALSE(first[i].key);
            EXPECT_TRUE(first[i].ps.empty());
        }
        ASSERT_EQ(vmp_venc_request_idr(1), VMP_OK);
        // One picture may already be in the encoder when the request comes.
        auto after = collect(1, 2);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_TRUE(after[0].key || after[1].key);
        const Coded &k = after[0].key ? after[0] : after[1];
        EXPECT_EQ(nal_types(k.ps, hevc), want);
        ASSERT_EQ(vmp_venc_destroy(1), VMP_OK);
    }
}

// One thread waits on several encoders through their descriptors: each
// must turn readable only once its packet can be taken, and stay the same
// descriptor when the channel is made again.
TEST_F(VmpVideo, EncoderDescriptorsRingOncePacketsAreQueued) {
    start_capture();
    EXPECT_EQ(vmp_venc_get_fd(VMP_MAX_VENC), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_aenc_get_fd(-1), VMP_ERR_PARAM);
    auto drain = [](int fd) {
        uint64_t v;
        while (read(fd, &v, sizeof v) > 0) {
        }
    };
    auto rings = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 5000) == 1;  // a hang guard, not a time limit
    };
    VmpStream st{};
    const int vfd = vmp_venc_get_fd(2);
    ASSERT_GE(vfd, 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        VmpVencAttr a = venc_attr(VMP_VCODEC_H264);
        ASSERT_EQ(vmp_venc_create(2, &a), VMP_OK);
        EXPECT_EQ(vmp_venc_get_fd(2), vfd);
        drain(vfd);
        ASSERT_EQ(vmp_venc_start(2), VMP_OK);
        ASSERT_TRUE(rings(vfd));
        ASSERT_EQ(vmp_venc_get_stream(2, &st, 0), VMP_OK);
        ASSERT_EQ(vmp_venc_release_stream(2, &st), VMP_OK);
        ASSERT_EQ(vmp_venc_destroy(2), VMP_OK);
    }
    // An encoder fed by hand: nothing rings before the input comes, and a
    // read re-arms the descriptor for the next packet.
    VmpAencAttr aa{VMP_ACODEC_G711A, 8000, 1, 64000, -1};
    ASSERT_EQ(vmp_aenc_create(1, &aa), VMP_OK);
    const int afd = vmp_aenc_get_fd(1);
    ASSERT_GE(afd, 0);
    EXPECT_NE(afd, vfd);
    drain(afd);
    // A frame of the encoder's own size makes exactly one packet.
    std::vector<int16_t> pcm(1024, 1000);
    for (int i = 0; i < 3; ++i) {
        pollfd p{afd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0);
        EXPECT_EQ(vmp_aenc_get_stream(1, &st, 0), VMP_ERR_TIMEOUT);
        VmpAudioFrame f{};
        f.pts_us = i * 128000;
        f.sample_rate = 8000;
        f.channels = 1;
        f.samples = 1024;
        f.data = pcm.data();
        f.len = 2048;
        f.seq = i;
        ASSERT_EQ(vmp_aenc_send_frame(1, &f), VMP_OK);
        ASSERT_TRUE(rings(afd));
        drain(afd);
        ASSERT_EQ(vmp_aenc_get_stream(1, &st, 0), VMP_OK);
        ASSERT_EQ(vmp_aenc_release_stream(1, &st), VMP_OK);
    }
}

TEST_F(VmpVideo, BitRateChangeWhileRunningChangesTheOutputRate) {
    start_capture();
    for (int codec : {VMP_VCODEC_H264, VMP_VCODEC_H265}) {
        SCOPED_TRACE(codec);
        VmpVencAttr a = venc_attr(codec);
        a.bitrate = 40000;
        ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
        ASSERT_EQ(vmp_venc_start(0), VMP_OK);
        auto bytes = [](const std::vector<Coded> &v) {
            size_t n = 0;
            for (size_t i = 1; i < v.size(); ++i) n += v[i].data.size();  // leave out the opening key picture
            return n;
        };
        const size_t low = bytes(collect(0, 20));
        ASSERT_EQ(vmp_venc_set_bitrate(0, 1500000), VMP_OK);
        VmpVencAttr got{};
        ASSERT_EQ(vmp_venc_get_attr(0, &got), VMP_OK);
        EXPECT_EQ(got.bitrate, 1500000);
        collect(0, 3);  // the change takes effect between pictures
        const size_t high = bytes(collect(0, 20));
        EXPECT_GT(high, low * 3) << "low " << low << " high " << high;
        ASSERT_EQ(vmp_venc_destroy(0), VMP_OK);
    }
}

// The encoders that are reopened for a new rate: a reopen the library
// refuses is answered to the caller, and the running encoder goes on.
TEST_F(VmpVideo, RefusedReopenForANewRateKeepsTheStreamRunning) {
    start_capture();
    for (int codec : {VMP_VCODEC_H265, VMP_VCODEC_MJPEG}) {
        SCOPED_TRACE(codec);
        VmpVencAttr a = venc_attr(codec);
        a.bitrate = 600000;
        ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
        ASSERT_EQ(vmp_venc_start(0), VMP_OK);
        ASSERT_EQ(collect(0, 3).size(), 3u);
        vmp_test_fail_encoder_opens(1);
        EXPECT_EQ(vmp_venc_set_bitrate(0, 700000), VMP_ERR_CODEC);
        VmpVencAttr got{};
        ASSERT_EQ(vmp_venc_get_attr(0, &got), VMP_OK);
        EXPECT_EQ(got.bitrate, 600000);
        EXPECT_EQ(collect(0, 10).size(), 10u);
        EXPECT_EQ(vmp_venc_set_bitrate(0, 800000), VMP_OK);
        EXPECT_EQ(collect(0, 10).size(), 10u);
        ASSERT_EQ(vmp_venc_destroy(0), VMP_OK);
    }
}

TEST_F(VmpVideo, UnreadStreamIsBoundedAndDropsAreCounted) {
    start_capture(128, 72, 60);
    VmpVencAttr a = venc_attr(VMP_VCODEC_H264, 128, 72, 60);
    a.gop = a.keyinterval = 1000;
    ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
    ASSERT_EQ(vmp_venc_start(0), VMP_OK);
    // Nobody reads until well over a queue's worth has been encoded.
    uint64_t enc = 0, dropped = 0;
    for (int i = 0; i < 200 && enc < 80; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(vmp_venc_counters(0, &enc, &dropped), VMP_OK);
    }
    ASSERT_GE(enc, 80u);
    EXPECT_GE(dropped, 20u);
    // Everything queued can be read without waiting and the queue never
    // grew past its bound. Pictures lost to the full queue show as a gap in
    // the sequence numbers, and the stream resumes after it with a key
    // picture so a reader can decode again.
    std::vector<Coded> q;
    Coded c;
    while (next_coded(0, &c, 0)) q.push_back(c);
    EXPECT_LE(q.size(), 62u);
    EXPECT_GE(q.size(), 60u);
    for (int i = 0; i < 3 && next_coded(0, &c); ++i) q.push_back(c);
    int gaps = 0;
    for (size_t i = 1; i < q.size(); ++i)
        if (q[i].seq != q[i - 1].seq + 1) {
            ++gaps;
            EXPECT_TRUE(q[i].key) << "after seq " << q[i - 1].seq;
        }
    EXPECT_GE(gaps, 1);
}

struct IspCase {
    const char *name;
    void (*set)(VmpIspParams &);
    // Measure on a picture, compared against the same measure with the
    // default settings.
    double (*measure)(const VmpPicture &, const VmpIspStats &);
    bool higher;
};

double mean_luma(const VmpPicture &, const VmpIspStats &s) { return s.mean_luma; }
double focus(const VmpPicture &, const VmpIspStats &s) { return (double)s.focus_value; }
// Colourfulness of the row at 20 % height, right half: colour bars there
// unless the picture is upside down.
double chroma_at_top(const VmpPicture &p, const VmpIspStats &) {
    const uint8_t *uv = p.plane[1] + (size_t)(p.height / 5 / 2) * p.stride[1];
    double s = 0;
    for (int x = p.width / 2; x < p.width; ++x) s += std::abs(uv[x] - 128);
    return s / (p.width / 2);
}
double mean_v(const VmpPicture &p, const VmpIspStats &) {
    double s = 0;
    for (int y = 0; y < p.height * 45 / 100 / 2; ++y)
        for (int x = 1; x < p.width; x += 2) s += p.plane[1][(size_t)y * p.stride[1] + x];
    return s / (p.height * 45 / 100 / 2 * p.width / 2);
}
// Share of rising steps along the luma ramp (60 % height).
double ramp_rising(const VmpPicture &p, const VmpIspStats &) {
    const uint8_t *r = p.plane[0] + (size_t)(p.height * 60 / 100) * p.stride[0];
    int up = 0, down = 0;
    for (int x = 0; x + 1 < p.width; ++x) {
        if (r[x + 1] > r[x]) ++up;
        if (r[x + 1] < r[x]) ++down;
    }
    return (double)up / std::max(1, up + down);
}

TEST_F(VmpVideo, ImageSettingsChangeThePixels) {
    start_capture();
    const IspCase cases[] = {
        {"brightness", [](VmpIspParams &p) { p.brightness = 90; }, mean_luma, true},
        {"darker", [](VmpIspParams &p) { p.brightness = 10; }, mean_luma, false},
        {"contrast", [](VmpIspParams &p) { p.contrast = 0; }, focus, false},
        {"sharpness", [](VmpIspParams &p) { p.sharpness = 100; }, focus, true},
        {"saturation", [](VmpIspParams &p) { p.saturation = 0; }, chroma_at_top, false},
        {"flip", [](VmpIspParams &p) { p.flip = 1; }, chroma_at_top, false},
        {"mirror", [](VmpIspParams &p) { p.mirror = 1; }, ramp_rising, false},
        {"red gain", [](VmpIspParams &p) { p.rgain = 255; }, mean_v, true},
    };
    auto measure_now = [&](double (*m)(const VmpPicture &, const VmpIspStats &)) {
        // Skip the picture that may have been drawn with the old settings.
        VmpPicture pic{};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(vmp_vi_get_frame(0, 0, &pic, wait_up_to(1000)), VMP_OK);
            if (i == 0) {
                EXPECT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);
            }
        }
        VmpIspStats st{};
        EXPECT_EQ(vmp_isp_get_stats(0, &st), VMP_OK);
        const double v = m(pic, st);
        EXPECT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);
        return v;
    };
    VmpIspParams def{};
    ASSERT_EQ(vmp_isp_get_params(0, &def), VMP_OK);
    EXPECT_EQ(def.brightness, 50);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vmp_isp_set_params(0, &def), VMP_OK);
        const double base = measure_now(c.measure);
        VmpIspParams p = def;
        c.set(p);
        ASSERT_EQ(vmp_isp_set_params(0, &p), VMP_OK);
        const double changed = measure_now(c.measure);
        if (c.higher)
            EXPECT_GT(changed, base * 1.1 + 1);
        else
            EXPECT_LT(changed, base * 0.9);
    }
}

TEST_F(VmpVideo, FocusStatisticsFollowTheWindow) {
    start_capture();
    auto stats_for = [](int x, int y, int w, int h) {
        EXPECT_EQ(vmp_isp_set_focus_window(0, x, y, w, h), VMP_OK);
        VmpIspStats st{};
        VmpPicture pic{};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(vmp_vi_get_frame(0, 0, &pic, wait_up_to(1000)), VMP_OK);
            EXPECT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);
        }
        EXPECT_EQ(vmp_isp_get_stats(0, &st), VMP_OK);
        return st;
    };
    // The strip under the ramp is flat; the bars have edges.
    VmpIspStats flat = stats_for(0, 140, 320, 4), bars = stats_for(0, 20, 320, 40);
    EXPECT_EQ(flat.focus_value, 0u);
    EXPECT_EQ(flat.mean_luma, 40);
    EXPECT_EQ(flat.histogram[40], 320u * 4);
    EXPECT_GT(bars.focus_value, 1000u);
    EXPECT_EQ(vmp_isp_set_focus_window(0, 300, 0, 64, 64), VMP_ERR_PARAM);
}

std::vector<uint32_t> solid(int w, int h, uint32_t argb) { return std::vector<uint32_t>((size_t)w * h, argb); }

TEST_F(VmpVideo, RegionsAreBlendedIntoCaptureAndEncoderPictures) {
    start_capture();
    // Opaque red on the capture channel, a see-through 1555 bitmap beside
    // it, and a hidden one.
    ASSERT_EQ(vmp_rgn_create(0, 32, 32, VMP_RGN_ARGB8888), VMP_OK);
    auto red = solid(32, 32, 0xFFFF0000);
    ASSERT_EQ(vmp_rgn_set_bitmap(0, VMP_RGN_ARGB8888, 32, 32, red.data()), VMP_OK);
    VmpRgnDisplay d{100, 136, 0, 1};
    ASSERT_EQ(vmp_rgn_attach(0, VMP_RGN_TARGET_VI, 0, &d), VMP_OK);
    ASSERT_EQ(vmp_rgn_create(1, 32, 32, VMP_RGN_ARGB1555), VMP_OK);
    std::vector<uint16_t> clear((size_t)32 * 32, 0x7fff);  // white, alpha bit off
    ASSERT_EQ(vmp_rgn_set_bitmap(1, VMP_RGN_ARGB1555, 32, 32, clear.data()), VMP_OK);
    VmpRgnDisplay d1{200, 136, 0, 1};
    ASSERT_EQ(vmp_rgn_attach(1, VMP_RGN_TARGET_VI, 0, &d1), VMP_OK);
    ASSERT_EQ(vmp_rgn_create(2, 32, 32, VMP_RGN_ARGB8888), VMP_OK);
    ASSERT_EQ(vmp_rgn_set_bitmap(2, VMP_RGN_ARGB8888, 32, 32, red.data()), VMP_OK);
    VmpRgnDisplay d2{260, 136, 0, 0};
    ASSERT_EQ(vmp_rgn_attach(2, VMP_RGN_TARGET_VI, 0, &d2), VMP_OK);

    VmpPicture pic{};
    ASSERT_EQ(vmp_vi_get_frame(0, 0, &pic, wait_up_to(1000)), VMP_OK);
    auto Y = [&](int x, int y) { return pic.plane[0][(size_t)y * pic.stride[0] + x]; };
    auto V = [&](int x, int y) { return pic.plane[1][(size_t)(y / 2) * pic.stride[1] + (x & ~1) + 1]; };
    // The flat grey strip of the scene runs from row 135 to 143.
    EXPECT_NEAR(Y(116, 140), 82, 2);
    EXPECT_NEAR(V(116, 140), 240, 2);
    EXPECT_EQ(Y(216, 140), 40);  // transparent: the scene shows through
    EXPECT_EQ(Y(276, 140), 40);  // hidden
    EXPECT_EQ(V(276, 140), 128);
    ASSERT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);

    // Half-transparent blue on encoder channel 0 only.
    ASSERT_EQ(vmp_rgn_detach(0, VMP_RGN_TARGET_VI, 0), VMP_OK);
    ASSERT_EQ(vmp_rgn_create(3, 64, 32, VMP_RGN_ARGB8888), VMP_OK);
    auto blue = solid(64, 32, 0x800000FF);
    ASSERT_EQ(vmp_rgn_set_bitmap(3, VMP_RGN_ARGB8888, 64, 32, blue.data()), VMP_OK);
    VmpRgnDisplay d3{32, 136, 1, 1};
    ASSERT_EQ(vmp_rgn_attach(3, VMP_RGN_TARGET_VENC, 0, &d3), VMP_OK);
    VmpRgnDisplay back{};
    ASSERT_EQ(vmp_rgn_get_display(3, VMP_RGN_TARGET_VENC, 0, &back), VMP_OK);
    EXPECT_EQ(back.layer, 1);
    VmpVencAttr a = venc_attr(VMP_VCODEC_MJPEG);
    a.rc_mode = VMP_RC_FIXQP;
    a.qp_level = 100;
    ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
    ASSERT_EQ(vmp_venc_start(0), VMP_OK);
    auto coded = collect(0, 1);
    ASSERT_EQ(coded.size(), 1u);
    ASSERT_EQ(vmp_vdec_create(0, VMP_VCODEC_MJPEG, 0, 0), VMP_OK);
    ASSERT_EQ(vmp_vdec_start(0), VMP_OK);
    ASSERT_EQ(vmp_vdec_send_stream(0, coded[0].data.data(), (int)coded[0].data.size(), coded[0].pts, 1000), VMP_OK);
    ASSERT_EQ(vmp_vdec_set_eof(0), VMP_OK);
    ASSERT_EQ(vmp_vdec_get_picture(0, &pic, wait_up_to(2000)), VMP_OK);
    // Blue at half strength over the grey strip (40): luma drops toward
    // blue's 41 only a little, blue difference rises to about halfway.
    const int u = pic.plane[1][(size_t)(140 / 2) * pic.stride[1] + 64];
    EXPECT_NEAR(u, (128 + 240) / 2, 8);
    EXPECT_NEAR(pic.plane[1][(size_t)(140 / 2) * pic.stride[1] + 200], 128, 4);
    ASSERT_EQ(vmp_vdec_release_picture(0, &pic), VMP_OK);
}

TEST_F(VmpVideo, DecoderBoundToDisplayShowsTheLatestPicture) {
    start_capture();
    VmpVencAttr a = venc_attr(VMP_VCODEC_H264);
    a.bitrate = 800000;
    ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
    ASSERT_EQ(vmp_venc_start(0), VMP_OK);
    auto coded = collect(0, 6);
    ASSERT_EQ(coded.size(), 6u);
    ASSERT_EQ(vmp_vo_layer_create(0, 0, 0, 1, 0, 0, 320, 180, 2), VMP_OK);
    ASSERT_EQ(vmp_vo_start(0, 0, 0), VMP_OK);
    ASSERT_EQ(vmp_vdec_create(0, VMP_VCODEC_H264, 0, 0), VMP_OK);
    ASSERT_EQ(vmp_vdec_bind_vo(0, 0, 0, 0), VMP_OK);
    ASSERT_EQ(vmp_vdec_start(0), VMP_OK);
    for (auto &c : coded) {
        auto u = c.unit();
        ASSERT_EQ(vmp_vdec_send_stream(0, u.data(), (int)u.size(), c.pts, 1000), VMP_OK);
    }
    ASSERT_EQ(vmp_vdec_set_eof(0), VMP_OK);
    std::vector<uint8_t> buf(320 * 180 * 3 / 2);
    int w = 0, h = 0;
    uint64_t shown = 0;
    for (int i = 0; i < 100 && shown < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(vmp_vo_peek(0, 0, 0, buf.data(), (int)buf.size(), &w, &h, &shown), VMP_OK);
    }
    EXPECT_EQ(shown, 6u);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 180);
    VmpVdecStatus st{};
    ASSERT_EQ(vmp_vdec_query(0, &st), VMP_OK);
    EXPECT_EQ(st.left_bytes, 0);
    EXPECT_EQ(st.left_pictures, 0);
    uint32_t counter = 0;
    ASSERT_EQ(vmp_test_read_counter(buf.data(), w, h, w, &counter), 0);
    // Frame n lies at n/30 s on the platform clock, so the counter's place
    // within its second follows from the picture's time stamp.
    EXPECT_EQ((int64_t)(counter % 30), std::llround((coded[5].pts % 1000000) * 30 / 1e6) % 30);
    ASSERT_EQ(vmp_vdec_destroy(0), VMP_OK);
    // A frozen display keeps its picture.
    ASSERT_EQ(vmp_vo_freeze(0, 0, 0, 1), VMP_OK);
    VmpPicture pic{};
    ASSERT_EQ(vmp_vi_get_frame(0, 0, &pic, wait_up_to(1000)), VMP_OK);
    ASSERT_EQ(vmp_vo_send_picture(0, 0, 0, &pic), VMP_OK);
    ASSERT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);
    uint64_t shown2 = 0;
    ASSERT_EQ(vmp_vo_peek(0, 0, 0, nullptr, 0, nullptr, nullptr, &shown2), VMP_OK);
    EXPECT_EQ(shown2, shown);
}

}  // namespace
