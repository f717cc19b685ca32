// Encoder settings that no encoder takes: refused before they are stored,
// also while the media core restarts; a start the stored settings cannot
// serve runs on the factory settings; a channel left without an encoder is
// created by the next change.
#include "media_fixture.h"

#include "media_internal.h"
#include "vmp.h"

using namespace media_test;

namespace {

Json venc_call(Framework &fw, const char *body) {
    Json reply;
    video_module_setup(fw, body, reply);
    return reply;
}

const Json &main_entry(const Json &video) { return video["venc"][0]; }

// Video packets of one channel the recorder has kept so far.
size_t video_packets(int chn) {
    return inspect_recorded([chn](const std::vector<Recorded> &v) {
        size_t n = 0;
        for (auto &r : v)
            n += !is_audio(r) && r.chn == chn;
        return n;
    });
}

// The main stream plays: new main-stream packets reach the consumer.
bool main_stream_plays() {
    size_t before = video_packets(0);
    return wait_for([&] { return video_packets(0) >= before + 10; }, 30000);
}

class VencSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { recorder_clear(); }
    void TearDown() override {
        es_distribution_clear();
        recorder_clear();
    }
    void record() { es_distribution_set_slot(10, recording_feed); }
};

// QPlevel is a quantiser (1..51, 0 for the encoder's default) to H.264 and
// H.265 with a fixed QP, a quality (to 100) to MJPEG, and unused by the
// rate-controlled modes; the limits hold also without the table.
TEST(VencLimits, QpLevelFollowsCodecAndRateControl) {
    FrameworkRoot root;
    struct Case {
        int codec, rc, qp_level;
        bool ok;
    } cases[] = {
        {0, 2, 0, true},  {0, 2, 1, true},  {0, 2, 51, true}, {0, 2, 52, false}, {0, 2, 80, false},
        {1, 2, 51, true}, {1, 2, 80, false}, {2, 2, 80, true}, {2, 2, 100, true}, {0, 0, 80, true},
        {1, 1, 80, true}, {0, 2, 101, false},
    };
    for (bool table : {true, false}) {
        if (!table)
            unlink((root.path() + "/mnt/apps/config/media_constraints.json").c_str());
        media_tables_reload();
        for (auto &c : cases) {
            VencSettings s;
            s.codec = c.codec;
            s.rc_mode = c.rc;
            s.qp_level = c.qp_level;
            std::string why;
            EXPECT_EQ(venc_settings_valid(0, s, &why), c.ok)
                << "codec " << c.codec << " rc " << c.rc << " QPlevel " << c.qp_level << " table " << table;
        }
    }
    media_tables_reload();
}

// The reviewed sequence: a fixed QP of 80 sent past the restart guard while
// the core restarts. It is refused and nothing is stored, the main stream
// plays after the start, and the correcting request succeeds, also after
// another restart.
TEST_F(VencSettingsTest, BadChangeDuringRestartIsRefusedAndTheMainStreamPlaysAfter) {
    MediaCore core({{"video_setup", small_video}});
    ASSERT_EQ(core.start(), 0);
    Framework &fw = core.fw();
    const Json before = fw.get_video_setup();

    fw.mpp_restarting = 1;
    fw.mppcore_release();
    Json r = venc_call(fw, R"({"group":"venc","skip_check_mpp":1,
        "venc":[{"stream_id":0,"ratecontrol":{"selected_id":2},"QPlevel":80}]})");
    EXPECT_EQ(r.value("status", ""), "00009") << r.dump();
    EXPECT_EQ(fw.get_video_setup(), before);
    Json saved;
    ASSERT_EQ(load_json_file(core.cfg() + "/config/video_setup.json", saved), 0);
    EXPECT_EQ(main_entry(saved)["QPlevel"], 0);
    ASSERT_EQ(fw.mppcore_start(), 0);
    fw.mpp_restarting = 0;

    record();
    EXPECT_TRUE(main_stream_plays());
    r = venc_call(fw, R"({"group":"venc","venc":[{"stream_id":0,"ratecontrol":{"selected_id":2},"QPlevel":30}]})");
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_TRUE(main_stream_plays());
    EXPECT_EQ(main_entry(fw.get_video_setup())["QPlevel"], 30);

    fw.mppcore_release();
    ASSERT_EQ(fw.mppcore_start(), 0);
    record(); // a start fills the consumer table afresh
    EXPECT_TRUE(main_stream_plays());
    r = venc_call(fw, R"({"group":"venc","venc":[{"stream_id":0,"ratecontrol":{"selected_id":0},"QPlevel":0}]})");
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_TRUE(main_stream_plays());
}

// Stored settings no encoder takes (a file from before the check): the
// stream starts on its factory settings and the document, in memory and on
// disk, holds what runs; the other stream keeps its own.
TEST_F(VencSettingsTest, StartOnStoredSettingsNoEncoderTakesRunsTheFactorySettings) {
    MediaCore core({{"video_setup", [](Json &v) {
                         small_video(v);
                         v["venc"][0]["ratecontrol"]["selected_id"] = 2;
                         v["venc"][0]["QPlevel"] = 80;
                     }}});
    ASSERT_EQ(core.start(), 0);
    Framework &fw = core.fw();
    VencSettings run;
    ASSERT_TRUE(venc_running_settings(0, &run));
    EXPECT_EQ(run.rc_mode, 0);
    EXPECT_EQ(run.width, 1280);
    EXPECT_EQ(run.bitrate, 4000000);
    record();
    EXPECT_TRUE(main_stream_plays());

    Json saved;
    ASSERT_EQ(load_json_file(core.cfg() + "/config/video_setup.json", saved), 0);
    for (const Json &video : {fw.get_video_setup(), saved}) {
        const Json &e = main_entry(video);
        EXPECT_EQ(e["ratecontrol"]["selected_id"], 0);
        EXPECT_EQ(e["QPlevel"], 0);
        EXPECT_EQ(e["width"], 1280);
        EXPECT_EQ(e["desc"], "main stream");
        EXPECT_EQ(video["venc"][1]["width"], 160);
    }
    Json r = venc_call(fw, R"({"group":"venc","venc":[{"stream_id":0,"width":320,"height":180}]})");
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(venc_running_settings(0, &run));
    EXPECT_EQ(run.width, 320);
}

// An encoder channel the start could not create (here one that is taken)
// is created by the next change instead of refusing it.
TEST_F(VencSettingsTest, ChannelWithoutEncoderIsCreatedByTheNextChange) {
    MediaCore core({{"video_setup", small_video}});
    core.start([] {
        VmpVencAttr a{};
        a.codec = VMP_VCODEC_H264;
        a.width = 320;
        a.height = 180;
        a.fps = 30;
        a.bitrate = 500000;
        a.gop = a.keyinterval = 30;
        a.src_chn = 3;
        ASSERT_EQ(vmp_venc_create(0, &a), 0);
    });
    Framework &fw = core.fw();
    VencSettings run;
    ASSERT_FALSE(venc_running_settings(0, &run));
    const Json stored = main_entry(fw.get_video_setup());
    EXPECT_EQ(stored["width"], 320); // nothing runs: the settings stay
    ASSERT_EQ(vmp_venc_destroy(0), 0);

    Json r = venc_call(fw, R"({"group":"venc","venc":[{"stream_id":0,"bitrate":600000}]})");
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(venc_running_settings(0, &run));
    EXPECT_EQ(run.bitrate, 600000);
    record();
    EXPECT_TRUE(main_stream_plays());
}

// A frame rate above the input's runs at the input's; bit-rate changes after
// it are applied in place, without a new encoder (whose packet numbers
// would start again at 0).
TEST_F(VencSettingsTest, FrameRateAboveTheInputKeepsBitRateChangesInPlace) {
    MediaCore core({{"video_setup", small_video}});
    ASSERT_EQ(core.start(), 0);
    Framework &fw = core.fw();
    Json r = venc_call(fw, R"({"group":"venc","venc":[{"stream_id":0,"framerate":60}]})");
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(main_entry(fw.get_video_setup())["framerate"], 60);
    record();
    ASSERT_TRUE(main_stream_plays());
    for (int b : {600000, 700000, 800000}) {
        std::string body = R"({"group":"venc","venc":[{"stream_id":0,"bitrate":)" + std::to_string(b) + "}]}";
        r = venc_call(fw, body.c_str());
        EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
        ASSERT_TRUE(main_stream_plays());
    }
    auto seqs = inspect_recorded([](const std::vector<Recorded> &v) {
        std::vector<int> s;
        for (auto &p : v)
            if (!is_audio(p) && p.chn == 0)
                s.push_back(p.seq);
        return s;
    });
    for (size_t i = 1; i < seqs.size(); ++i)
        ASSERT_GT(seqs[i], seqs[i - 1]) << "packet " << i << ": the encoder was re-created";
}

} // namespace
