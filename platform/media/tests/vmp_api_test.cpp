// Argument checks, life cycle and tear-down of the media platform.
#include "vmp_fixture.h"

// The H.265 library keeps a few small blocks from every encoder it opens
// (in its own code, freed by nothing); the leak check under the sanitizer
// looks past those and still sees everything this platform allocates.
extern "C" const char *__lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using VmpApi = VmpTest;

// A plain TEST, so nothing has called vmp_sys_init when these calls run.
TEST(VmpLifecycle, CallsBeforeInitAreRefused) {
    VmpViAttr a{320, 180, 30};
    EXPECT_EQ(vmp_vi_create(0, &a), VMP_ERR_NOT_READY);
    EXPECT_EQ(vmp_rgn_create(0, 16, 16, VMP_RGN_ARGB8888), VMP_ERR_NOT_READY);
    // Exit without an init counts as success, so tear-down code may call it unconditionally.
    EXPECT_EQ(vmp_sys_exit(), VMP_OK);
}

// Encoder 0 runs during the whole test while bad arguments go to every kind of object. The
// refusals must leave stored settings alone, and the last block shows that the stream still flows.
TEST_F(VmpApi, BadValuesAreRefusedAndTheRunningStreamKeepsFlowing) {
    start_capture();
    VmpVencAttr good = venc_attr(VMP_VCODEC_H264);
    ASSERT_EQ(vmp_venc_create(0, &good), VMP_OK);
    ASSERT_EQ(vmp_venc_start(0), VMP_OK);

    // Each case spoils a copy of a good attribute set. Most change one field; "qp order" needs two
    // values that clash only with each other, and the fixqp cases switch the mode so that qp_level
    // is tried under it. Lambdas without captures convert to the plain function pointer.
    struct VencCase {
        const char *name;
        void (*spoil)(VmpVencAttr &);
    } venc_cases[] = {
        {"codec", [](VmpVencAttr &a) { a.codec = 3; }},
        {"width 0", [](VmpVencAttr &a) { a.width = 0; }},
        {"odd width", [](VmpVencAttr &a) { a.width = 321; }},
        {"huge", [](VmpVencAttr &a) { a.height = 5000; }},
        {"fps 0", [](VmpVencAttr &a) { a.fps = 0; }},
        {"fps 121", [](VmpVencAttr &a) { a.fps = 121; }},
        {"bitrate 0", [](VmpVencAttr &a) { a.bitrate = 0; }},
        {"bitrate huge", [](VmpVencAttr &a) { a.bitrate = 2000000000; }},
        {"profile", [](VmpVencAttr &a) { a.profile = 3; }},
        {"rc", [](VmpVencAttr &a) { a.rc_mode = 3; }},
        {"gop", [](VmpVencAttr &a) { a.gop = 0; }},
        {"keyinterval", [](VmpVencAttr &a) { a.keyinterval = -1; }},
        {"max qp", [](VmpVencAttr &a) { a.max_qp = 52; }},
        {"qp order", [](VmpVencAttr &a) { a.min_qp = 40, a.max_qp = 30; }},
        {"fixqp 0", [](VmpVencAttr &a) { a.rc_mode = VMP_RC_FIXQP, a.qp_level = 0; }},
        {"fixqp 52", [](VmpVencAttr &a) { a.rc_mode = VMP_RC_FIXQP, a.qp_level = 52; }},
        {"source", [](VmpVencAttr &a) { a.src_dev = 2; }},
    };
    for (const auto &c : venc_cases) {
        VmpVencAttr a = good;
        c.spoil(a);
        // Channel 1 is free, so a refusal here comes from the attributes and not from a channel
        // already taken.
        EXPECT_EQ(vmp_venc_create(1, &a), VMP_ERR_PARAM) << c.name;
    }
    EXPECT_EQ(vmp_venc_create(0, &good), VMP_ERR_EXIST);
    // Channel 4 is out of range and gives PARAM, while channel 3 below is a valid number with no
    // encoder and gives UNEXIST.
    EXPECT_EQ(vmp_venc_create(4, &good), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_venc_set_bitrate(0, 0), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_venc_set_bitrate(0, 2000000000), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_venc_set_bitrate(3, 100000), VMP_ERR_UNEXIST);
    // Reading the attributes back shows that neither refused bitrate was stored.
    VmpVencAttr got{};
    ASSERT_EQ(vmp_venc_get_attr(0, &got), VMP_OK);
    EXPECT_EQ(got.bitrate, good.bitrate);

    VmpViAttr vi_bad[] = {{0, 180, 30}, {320, 180, 0}, {320, 180, 121}, {8192, 180, 30}, {319, 180, 30}};
    for (auto &v : vi_bad) EXPECT_EQ(vmp_vi_create(1, &v), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_vi_chn_create(0, 1, 10, 10), VMP_ERR_PARAM);
    // Relies on the loop above: device 1 does not exist because every attempt to create it was
    // refused.
    EXPECT_EQ(vmp_vi_chn_create(1, 0, 320, 180), VMP_ERR_UNEXIST);

    struct IspCase {
        const char *name;
        void (*spoil)(VmpIspParams &);
    } isp_cases[] = {
        {"brightness", [](VmpIspParams &p) { p.brightness = 101; }},
        {"contrast", [](VmpIspParams &p) { p.contrast = -1; }},
        {"saturation", [](VmpIspParams &p) { p.saturation = 200; }},
        {"rgain", [](VmpIspParams &p) { p.rgain = 256; }},
        {"flip", [](VmpIspParams &p) { p.flip = 2; }},
        {"ae mode", [](VmpIspParams &p) { p.ae_mode = 5; }},
        {"bias", [](VmpIspParams &p) { p.exposure_bias = -101; }},
    };
    // The cases start from the parameters in force, so the one spoiled field is what gets each
    // call refused.
    VmpIspParams isp{};
    ASSERT_EQ(vmp_isp_get_params(0, &isp), VMP_OK);
    for (const auto &c : isp_cases) {
        VmpIspParams p = isp;
        c.spoil(p);
        EXPECT_EQ(vmp_isp_set_params(0, &p), VMP_ERR_PARAM) << c.name;
    }
    // The first case tried brightness 101; the old value must still be there.
    VmpIspParams after{};
    ASSERT_EQ(vmp_isp_get_params(0, &after), VMP_OK);
    EXPECT_EQ(after.brightness, isp.brightness);

    // Each row departs from {48000, 1, 16, 0} in one place.
    VmpAiAttr ai_bad[] = {{44000, 1, 16, 0}, {48000, 3, 16, 0}, {48000, 1, 8, 0}, {48000, 1, 16, 10}};
    for (auto &a : ai_bad) EXPECT_EQ(vmp_ai_create(0, &a), VMP_ERR_PARAM);
    VmpAencAttr aenc_bad[] = {{3, 48000, 1, 64000, -1},
                              {VMP_ACODEC_AAC, 48000, 1, 1000000, -1},
                              {VMP_ACODEC_MP3, 8000, 1, 128000, -1},
                              {VMP_ACODEC_AAC, 48000, 1, 64000, 5},
                              {VMP_ACODEC_G711A, 7000, 1, 0, -1}};
    for (auto &a : aenc_bad) EXPECT_EQ(vmp_aenc_create(0, &a), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_vdec_create(0, 3, 0, 0), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_vdec_create(0, VMP_VCODEC_H264, 100, 0), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_adec_create(0, 7, 48000, 1), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_ao_create(0, 0, 1234, 1), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_vo_layer_create(0, 0, 0, 16, 0, 0, 320, 180, 2), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_rgn_create(0, 0, 16, VMP_RGN_ARGB8888), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_rgn_create(0, 16, 16, 2), VMP_ERR_PARAM);
    // Uses the same region number as the two refused creates, so those must not have left it
    // occupied.
    ASSERT_EQ(vmp_rgn_create(0, 16, 16, VMP_RGN_ARGB8888), VMP_OK);
    // Sized for the larger bitmap, so the pointer covers all 32x32 pixels the call describes; the
    // refusal is about the 16x16 region.
    std::vector<uint32_t> big(32 * 32);
    EXPECT_EQ(vmp_rgn_set_bitmap(0, VMP_RGN_ARGB8888, 32, 32, big.data()), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_rgn_set_bitmap(0, 2, 16, 16, big.data()), VMP_ERR_PARAM);
    VmpRgnDisplay d{0, 0, 0, 1};
    EXPECT_EQ(vmp_rgn_attach(0, 2, 0, &d), VMP_ERR_PARAM);
    EXPECT_EQ(vmp_rgn_attach(0, VMP_RGN_TARGET_VENC, 0, nullptr), VMP_ERR_PARAM);

    // Buffers handed out are checked on the way back.
    VmpStream st{};
    ASSERT_EQ(vmp_venc_get_stream(0, &st, wait_up_to(2000)), VMP_OK);
    // Differs from the real stream in priv alone, so that field must be what gives it away. The
    // real one is released afterwards, which shows the failed attempt did not use it up, and a
    // second release of it is refused.
    VmpStream forged = st;
    forged.priv = &forged;
    EXPECT_EQ(vmp_venc_release_stream(0, &forged), VMP_ERR_PARAM);
    ASSERT_EQ(vmp_venc_release_stream(0, &st), VMP_OK);
    EXPECT_EQ(vmp_venc_release_stream(0, &st), VMP_ERR_PARAM);

    // None of that disturbed the running encoder.
    uint64_t before = 0, now = 0;
    // The counter is read on both sides of collecting five packets, so it must rise while they
    // arrive.
    ASSERT_EQ(vmp_venc_counters(0, &before, nullptr), VMP_OK);
    auto more = collect(0, 5);
    EXPECT_EQ(more.size(), 5u);
    ASSERT_EQ(vmp_venc_counters(0, &now, nullptr), VMP_OK);
    EXPECT_GT(now, before);
}

// Takes frames without giving them back until the pool refuses, then switches the signal off and
// on to see a time-out and a recovery.
TEST_F(VmpApi, HeldBuffersAreBoundedAndTimeOutsReported) {
    start_capture(128, 72, 60);
    std::vector<VmpPicture> held;
    int rc = VMP_OK;
    // The cap of 40 ends the loop if the pool never refuses; rc is then still VMP_OK and the check
    // below fails.
    while (held.size() < 40) {
        VmpPicture p{};
        rc = vmp_vi_get_frame(0, 0, &p, wait_up_to(1000));
        if (rc != VMP_OK) break;
        held.push_back(p);
    }
    EXPECT_EQ(rc, VMP_ERR_BUSY);
    EXPECT_GE(held.size(), 4u);
    // All frames go back before the signal part, or the next get could report BUSY where a
    // time-out is expected.
    for (auto &p : held) EXPECT_EQ(vmp_vi_release_frame(0, 0, &p), VMP_OK);
    ASSERT_EQ(vmp_vi_set_signal(0, 0), VMP_OK);
    // 50 ms is about three frame times at 60 fps, enough for a frame already under way to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    VmpPicture p{};
    // Drains one frame that may be left from before the signal went off; finding none is fine too.
    // Without this the next call could return that frame instead of timing out.
    vmp_vi_get_frame(0, 0, &p, 0) == VMP_OK ? (void)vmp_vi_release_frame(0, 0, &p) : (void)0;
    EXPECT_EQ(vmp_vi_get_frame(0, 0, &p, 100), VMP_ERR_TIMEOUT);
    ASSERT_EQ(vmp_vi_set_signal(0, 1), VMP_OK);
    ASSERT_EQ(vmp_vi_get_frame(0, 0, &p, wait_up_to(1000)), VMP_OK);
    EXPECT_EQ(vmp_vi_release_frame(0, 0, &p), VMP_OK);
}

// Repeats init, full set-up and exit in one process, so anything a round leaves behind meets the
// next. The codec follows round % 3 and the tear-down path round % 2, so every six rounds each
// codec number meets both paths.
TEST(VmpLifecycle, CreateAndDestroyEverythingFiftyTimes) {
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(vmp_sys_init(), VMP_OK);
        VmpViAttr vi{128, 72, 60};
        ASSERT_EQ(vmp_vi_create(0, &vi), VMP_OK);
        ASSERT_EQ(vmp_vi_chn_create(0, 0, 128, 72), VMP_OK);
        ASSERT_EQ(vmp_vi_chn_create(0, 1, 64, 64), VMP_OK);
        VmpVencAttr v{};
        v.codec = round % 3;
        v.width = 128;
        v.height = 72;
        v.fps = 60;
        v.rc_mode = VMP_RC_CBR;
        v.bitrate = 200000;
        v.gop = v.keyinterval = 30;
        v.qp_level = 50;
        ASSERT_EQ(vmp_venc_create(0, &v), VMP_OK);
        ASSERT_EQ(vmp_venc_start(0), VMP_OK);
        VmpAiAttr ai{16000, 1, 16, 0};
        ASSERT_EQ(vmp_ai_create(0, &ai), VMP_OK);
        VmpAencAttr ae{round % 3, 16000, 1, 32000, 0};
        ASSERT_EQ(vmp_aenc_create(0, &ae), VMP_OK);
        // Takes the same codec number as the encoder, since it is fed that encoder's output below.
        ASSERT_EQ(vmp_vdec_create(0, round % 3, 0, 0), VMP_OK);
        ASSERT_EQ(vmp_vdec_start(0), VMP_OK);
        ASSERT_EQ(vmp_adec_create(0, round % 3, 16000, 1), VMP_OK);
        ASSERT_EQ(vmp_vo_layer_create(0, 0, 0, 0, 0, 0, 128, 72, 2), VMP_OK);
        ASSERT_EQ(vmp_ao_create(0, 0, 16000, 1), VMP_OK);
        ASSERT_EQ(vmp_rgn_create(0, 16, 16, VMP_RGN_ARGB1555), VMP_OK);
        // ARGB1555 takes 16 bits a pixel, hence uint16_t here where the ARGB8888 bitmap above used
        // uint32_t.
        std::vector<uint16_t> bmp(16 * 16, 0xffff);
        ASSERT_EQ(vmp_rgn_set_bitmap(0, VMP_RGN_ARGB1555, 16, 16, bmp.data()), VMP_OK);
        VmpRgnDisplay d{8, 8, 0, 1};
        ASSERT_EQ(vmp_rgn_attach(0, VMP_RGN_TARGET_VENC, 0, &d), VMP_OK);
        VmpStream st{};
        ASSERT_EQ(vmp_venc_get_stream(0, &st, wait_up_to(2000)), VMP_OK);
        // Sends the parameter sets when the packet carries them, otherwise its data; pointer and
        // length must be chosen by the same test.
        ASSERT_EQ(vmp_vdec_send_stream(0, st.param_sets ? st.param_sets : st.data,
                                       st.param_sets ? st.param_len : st.len, st.pts_us, 100),
                  VMP_OK);
        // Some buffers are still held when everything goes down.
        VmpPicture pic{};
        ASSERT_EQ(vmp_vi_get_frame(0, 1, &pic, wait_up_to(1000)), VMP_OK);
        // Odd rounds destroy the encoder and the capture device first, while st and pic are still
        // held from them. Even rounds leave everything to vmp_sys_exit, which must succeed either
        // way.
        if (round % 2) {
            ASSERT_EQ(vmp_venc_destroy(0), VMP_OK);
            ASSERT_EQ(vmp_vi_destroy(0), VMP_OK);
        }
        ASSERT_EQ(vmp_sys_exit(), VMP_OK);
    }
}

}  // namespace
