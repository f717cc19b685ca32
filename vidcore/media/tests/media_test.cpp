// The media core at small sizes: restarts, the distributor's rules, the
// refusal of bad settings, the preview memory and the platform wrappers.
#include "media_fixture.h"
#include "preview_reader.h"

#include "board_sim.h"

#include "hostroot.h"
#include "media_internal.h"
#include "peers.h"
#include "global_params.h"
#include "vmp.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

using namespace media_test;

namespace {

bool every_slot_has_all_kinds() {
    for (int s = 0; s < ES_SLOT_COUNT; ++s)
        for (int k = 0; k < 3; ++k)
            if (g_slot_counts.n[s][k].load() == 0)
                return false;
    return true;
}

void fill_all_slots() {
    for (int s = 0; s < ES_SLOT_COUNT; ++s)
        es_distribution_set_slot(s, counting_feed_for(s));
}

} // namespace

// Each restart tears down every channel and thread and builds them again;
// the sanitizer run of this test finds whatever a restart leaks. The board
// clock runs fifty times the real one: the output chips' reset pulses of
// every start are board time, the pictures are not.
TEST(MediaRestart, FiftyRestartsLeakNothingAndEverySlotGetsPacketsAgain) {
    MediaCore core({{"video_setup", small_video}});
    ASSERT_EQ(core.start(), 0);
    // After the start, which sets the clock the board's description gives.
    board_sim_clock_scaled(50);
    struct RealClockAgain {
        ~RealClockAgain() { board_sim_clock_real(); }
    } real_clock_again;
    Framework &fw = core.fw();
    for (int round = 0; round < 50; ++round) {
        g_slot_counts.clear();
        fill_all_slots();
        ASSERT_TRUE(wait_for(every_slot_has_all_kinds, 30000)) << "round " << round;
        EXPECT_EQ(fw.stream_module_started.load(), 1);
        // A record start asks for this (inputs there, a signal on them).
        EXPECT_EQ(fw.is_encode_path_active(), 1);
        EXPECT_EQ(fw.input_status[0].load() + fw.input_status[1].load(), 2);
        fw.mppcore_release();
        EXPECT_EQ(fw.venc_created.load(), 0);
        EXPECT_EQ(fw.input_status[0].load(), 0);
        EXPECT_EQ(fw.stream_module_started.load(), 0);
        ASSERT_EQ(fw.mppcore_start(), 0) << "round " << round;
    }
}

class MediaDistribution : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(core.start(), 0);
        recorder_clear();
        g_slot_counts.clear();
    }
    void TearDown() override {
        es_distribution_clear();
        recorder_clear();
    }
    static void long_gop(Json &v) {
        small_video(v);
        v["venc"][0]["keyinterval"] = 300;
        v["venc"][0]["gop"] = 300;
    }
    MediaCore core{{{"video_setup", long_gop}}};
};

// Asking for a key frame gives one on the next picture or the one after
// (a picture may already be on its way); a second ask inside the request
// interval is held back.
TEST_F(MediaDistribution, KeyFrameRequestIsHonouredOncePerInterval) {
    std::atomic<int> asks{0};
    std::atomic<int> asked_at_seq{-1};
    g_recorder.reply = [&](const es_data_packet *p) {
        if (p->chn != 0 || p->type != ES_TYPE_H264 || p->seq < 10 || asks.load() >= 2)
            return 0;
        if (asks.fetch_add(1) == 0)
            asked_at_seq = p->seq;
        return ES_REQUEST_KEYFRAME;
    };
    // An interval far longer than two pictures take, however busy the
    // machine: the second ask always falls inside it.
    {
        std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
        es_distribution_ctx.keyframe_interval_ms = 20000;
    }
    es_distribution_set_slot(10, recording_feed);
    ASSERT_TRUE(wait_for([] {
        auto v = recorded();
        return std::count_if(v.begin(), v.end(), [](const Recorded &r) { return r.chn == 0 && !is_audio(r); }) > 40;
    }, 30000));
    es_distribution_set_slot(10, nullptr);
    ASSERT_EQ(asks.load(), 2);
    std::vector<Recorded> main;
    for (auto &r : recorded())
        if (r.chn == 0 && !is_audio(r))
            main.push_back(r);
    int first_key_after = -1;
    int keys_after = 0;
    for (auto &r : main) {
        if (r.seq > asked_at_seq.load() && is_key(r)) {
            if (first_key_after < 0)
                first_key_after = r.seq;
            ++keys_after;
        }
    }
    ASSERT_GE(first_key_after, 0) << "no key frame after the request";
    EXPECT_LE(first_key_after - asked_at_seq.load(), 2);
    // The second request came right after the first: held back, no second
    // key frame within the 40 pictures (keyinterval 300).
    EXPECT_EQ(keys_after, 1);
    EsDistributionStats st;
    es_distribution_get_stats(&st);
    EXPECT_EQ(st.keyframe_requests_sent[0], 1u);
    EXPECT_EQ(st.keyframe_requests_held[0], 1u);
}

// Asks that come inside the interval after a key frame are not lost: they
// wait, and one key frame serves them all once the interval has passed
// (the next natural key frame is 300 pictures away).
TEST_F(MediaDistribution, HeldKeyFrameRequestsGetOneKeyFrameAfterTheInterval) {
    // 0: ask on a picture; 1: wait for the key frame it gives; 2, 3: ask on
    // the next two pictures, inside the interval; 4: done.
    std::atomic<int> phase{0};
    g_recorder.reply = [&](const es_data_packet *p) {
        bool key = p->type == ES_TYPE_H264_KEY;
        if (p->chn != 0 || (p->type != ES_TYPE_H264 && !key) || p->seq < 10)
            return 0;
        int ph = phase.load();
        if (ph == 1 && key)
            phase = 2;
        if ((ph == 0 || ph == 2 || ph == 3) && !key) {
            phase = ph + 1;
            return ES_REQUEST_KEYFRAME;
        }
        return 0;
    };
    {
        std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
        es_distribution_ctx.keyframe_interval_ms = 1000;
    }
    es_distribution_set_slot(10, recording_feed);
    auto main_pictures = [] {
        return inspect_recorded([](const std::vector<Recorded> &v) {
            return std::count_if(v.begin(), v.end(), [](const Recorded &r) { return r.chn == 0 && !is_audio(r); });
        });
    };
    ASSERT_TRUE(wait_for([&] { return phase.load() == 4; }, 30000));
    // A key frame comes once the interval has passed: wait for it, then
    // for 60 pictures more (two seconds) to see that no other follows.
    std::vector<int64_t> keys;
    auto keys_after_first_ask = [&] {
        keys.clear();
        for (auto &r : recorded())
            if (r.chn == 0 && r.seq > 10 && is_key(r))
                keys.push_back(r.pts);
        return keys.size();
    };
    ASSERT_TRUE(wait_for([&] { return keys_after_first_ask() >= 2; }, 30000));
    const auto seen = main_pictures();
    ASSERT_TRUE(wait_for([&] { return main_pictures() >= seen + 60; }, 30000));
    es_distribution_set_slot(10, nullptr);
    ASSERT_EQ(keys_after_first_ask(), 2u);
    // On the pictures' own clock: the held asks were answered about a second
    // after the first one, not by the natural key frame ten seconds on.
    EXPECT_LT(keys[1] - keys[0], 3000000);
    EsDistributionStats st;
    es_distribution_get_stats(&st);
    EXPECT_EQ(st.keyframe_requests_sent[0], 2u);
    EXPECT_EQ(st.keyframe_requests_held[0], 2u);
}

int throwing_feed(es_data_packet *) { throw std::runtime_error("consumer fault"); }
int scribbling_feed(es_data_packet *p) {
    p->len[0] = 0;
    p->data[0] = nullptr;
    return 0;
}
std::atomic<int> g_bad_lent{0};
int checking_feed(es_data_packet *p) {
    if (!p->data[0] || p->len[0] <= 0)
        g_bad_lent++;
    return counting_feed<3>(p);
}

// With a very high NDI bit rate the main stream goes only to slot id 1;
// the sub stream and audio still reach everyone. A consumer that throws or
// spoils its record harms nobody else.
TEST_F(MediaDistribution, NdiRuleAndConsumerGuards) {
    es_distribution_set_slot(0, counting_feed_for(0));
    es_distribution_set_slot(1, throwing_feed);
    es_distribution_set_slot(2, scribbling_feed);
    es_distribution_set_slot(3, checking_feed);
    ASSERT_TRUE(wait_for([] { return g_slot_counts.n[3][0] > 5 && g_slot_counts.n[3][2] > 5; }, 30000));
    EXPECT_EQ(g_bad_lent.load(), 0);

    es_distribution_ctx.ndi_bitrate = ES_NDI_EXCLUSIVE_BITRATE + 1;
    es_distribution_ctx.ndi_on = 1;
    sleep_ms(100);
    g_slot_counts.clear();
    ASSERT_TRUE(wait_for([] { return g_slot_counts.n[0][0] > 10 && g_slot_counts.n[3][1] > 5; }, 30000));
    EXPECT_EQ(g_slot_counts.n[3][0].load(), 0u);
    EXPECT_GT(g_slot_counts.n[3][2].load(), 0u);

    // At the limit itself the rule does not apply.
    es_distribution_ctx.ndi_bitrate = ES_NDI_EXCLUSIVE_BITRATE;
    sleep_ms(100);
    g_slot_counts.clear();
    ASSERT_TRUE(wait_for([] { return g_slot_counts.n[3][0] > 5; }, 30000));
    EsDistributionStats st;
    es_distribution_get_stats(&st);
    EXPECT_GT(st.consumer_exceptions, 0u);
    EXPECT_GT(st.skipped_ndi_exclusive, 0u);
}

// Out-of-range values get the refusal replies, the settings stay as they
// were, and the streams keep flowing.
TEST_F(MediaDistribution, BadSettingsAreRefusedAndStreamsKeepFlowing) {
    Framework &fw = core.fw();
    Json video_before = fw.get_video_setup();
    Json camera_before = fw.get_camera_setup();
    Json audio_before = fw.get_audio_setup();
    using Entry = int (*)(Framework &, const std::string &, Json &);
    struct Case {
        Entry entry;
        const char *body;
        const char *status;
    };
    const Case cases[] = {
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"width":99999}]})", "00009"},
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"width":321}]})", "00009"},
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"framerate":0}]})", "00009"},
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"bitrate":1}]})", "00009"},
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"codec":{"selected_id":7}}]})", "00009"},
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":1,"width":1920,"height":1080}]})", "00009"},
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":5}]})", "00009"},
        {video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"keyinterval":"x"}]})", "00009"},
        {video_module_setup,
         R"({"group":"uvcout_video_config","opt":"compressed_codec_setup","data":{"codec":1,"width":320,"height":180,"framerate":30}})",
         "00009"},
        {video_module_setup, R"({"group":"med_venc","opt":"set_video_quality","data":{"video_quality":3}})", "00003"},
        {video_module_setup, R"({"group":"hdmi","opt":"set_output_info","data":{"loop_out_switch":2}})", "130004"},
        {video_module_setup, R"({"group":"hdmi","opt":"set_output_info","data":{"format":"999p99"}})", "00003"},
        {video_module_setup, R"({"group":"nonsense"})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_image_info","data":{"brightness":9}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_image_info","data":{"flip":{"selected_id":4}}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_exposure_info","data":{"mode":{"selected_id":5}}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_exposure_info","data":{"shutter":{"selected_id":20}}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_white_balance_info","data":{"rgain":256}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_white_balance_info","data":{"var":{"selected_id":8}}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_exposure_info","data":{"gain":17}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_exposure_info","data":{"backlight":-33}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_nr_info","data":{"nr_3d":{"selected_id":9}}})", "00003"},
        {audio_module_setup, R"({"group":"audio","audio":{"sample_rate":{"selected_id":99}}})", "00003"},
        {audio_module_setup, R"({"group":"audio","audio":{"codec":{"selected_id":3}}})", "00003"},
        {audio_module_setup, R"({"group":"audio","audio":{"codec":{"selected_id":1},"sample_rate":{"selected_id":0}}})", "00003"},
        {audio_module_setup, R"({"group":"audio","audio":{"volume":101}})", "00003"},
        {audio_module_setup, R"({"group":"audio_switch","switch":2})", "00003"},
        {audio_module_setup, R"({"group":"set_ao_volume","audio":{"ao_volume":101}})", "00003"},
        {audio_module_setup, R"({"group":"set_ao_volume"})", "00003"},
        // Integers past an int are refused as they came, not wrapped into
        // the range (4294967297 would be 1); fractions and booleans too.
        {video_module_setup, R"({"group":"med_venc","opt":"set_video_quality","data":{"video_quality":4294967297}})",
         "00003"},
        {video_module_setup, R"({"group":"med_venc","opt":"set_video_quality","data":{"video_quality":0.5}})", "00003"},
        {video_module_setup, R"({"group":"hdmi","opt":"set_output_info","data":{"loop_out_switch":4294967297}})",
         "130004"},
        {video_module_setup, R"({"group":"hdmi","opt":"set_output_info","data":{"loop_out_switch":true}})", "130004"},
        {video_module_setup, R"({"group":"hdmi","opt":"set_output_info","data":{"mode":4294967296}})", "00003"},
        {video_module_setup, R"({"group":"hdmi","opt":"set_input_info","data":{"gsv2001":{"edid_mode":4294967297}}})",
         "00003"},
        {video_module_setup,
         R"({"group":"hdmi_cvbs","opt":"set_hdmi_cvbs_input","data":{"cvbs_aspect_ratio":4294967297}})", "00003"},
        {video_module_setup, R"({"group":"hdmi_cvbs","opt":"set_hdmi_cvbs_input","data":{"input_source":4294967296}})",
         "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_image_info","data":{"brightness":4294967297}})", "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_image_info","data":{"flip":{"selected_id":4294967297}}})",
         "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_style_info","data":{"selected_id":4294967297}})",
         "00003"},
        {camera_module_setup, R"({"group":"camera","opt":"set_style_info","data":{"selected_id":0.5}})", "00003"},
        {audio_module_setup, R"({"group":"audio","audio":{"volume":4294967297}})", "00003"},
        {audio_module_setup, R"({"group":"audio","audio":{"codec":{"selected_id":4294967296}}})", "00003"},
        {audio_module_setup, R"({"group":"audio_switch","switch":4294967297})", "00003"},
        {audio_module_setup, R"({"group":"set_ao_volume","audio":{"ao_volume":4294967297}})", "00003"},
        // An option a group does not know.
        {video_module_getinfo, R"({"group":"hdmi","opt":"get_nonsense"})", "00004"},
        {video_module_getinfo, R"({"group":"hdmi_cvbs","opt":"get_nonsense"})", "00004"},
        {video_module_getinfo, R"({"group":"med_venc","opt":"get_nonsense"})", "00004"},
        {video_module_setup, R"({"group":"hdmi","opt":"set_nonsense"})", "00004"},
        {video_module_setup, R"({"group":"hdmi_cvbs","opt":"set_nonsense"})", "00004"},
        {video_module_setup, R"({"group":"med_venc","opt":"set_nonsense"})", "00004"},
        {video_module_setup, R"({"group":"uvcout_video_config","opt":"set_nonsense"})", "00004"},
        {camera_module_getinfo, R"({"group":"camera","opt":"get_nonsense"})", "00004"},
        {camera_module_setup, R"({"group":"camera","opt":"set_nonsense","data":{}})", "00004"},
        {camera_module_setup, R"({"group":"camera","opt":"set_nonsense"})", "00003"},
    };
    for (auto &c : cases) {
        Json reply = call(c.entry, fw, Json::parse(c.body));
        EXPECT_EQ(reply.value("status", ""), c.status) << c.body << " -> " << reply.dump();
    }
    EXPECT_EQ(fw.get_video_setup(), video_before);
    EXPECT_EQ(fw.get_camera_setup(), camera_before);
    EXPECT_EQ(fw.get_audio_setup(), audio_before);
    EXPECT_EQ(fw.restart_request.load(), 0);

    es_distribution_set_slot(0, counting_feed_for(0));
    ASSERT_TRUE(wait_for([] { return g_slot_counts.n[0][0] > 5 && g_slot_counts.n[0][1] > 5 && g_slot_counts.n[0][2] > 5; },
                         30000));
}

// Good values are applied and stored; a change of the audio codec asks the
// runtime monitor for a media-core restart, after which the audio comes out
// in the new codec.
TEST_F(MediaDistribution, GoodSettingsAreStoredAndAnswered) {
    Framework &fw = core.fw();
    Json r = call(camera_module_setup, fw,
                  Json::parse(R"({"group":"camera","opt":"set_image_info","data":{"brightness":6,"flip":{"selected_id":2}}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    r = call(camera_module_getinfo, fw, Json::parse(R"({"group":"camera","opt":"get_image_info"})"));
    EXPECT_EQ(r["data"]["brightness"], 6);
    EXPECT_EQ(r["data"]["flip"]["selected_id"], 2);
    r = call(camera_module_setup, fw,
             Json::parse(R"({"group":"camera","opt":"set_exposure_info","data":{"mode":{"selected_id":4}}})"));
    EXPECT_EQ(r.value("status", ""), "00000");
    r = call(camera_module_getinfo, fw, Json::parse(R"({"group":"camera","opt":"get_exposure_info"})"));
    EXPECT_EQ(r["data"]["mode"]["selected_id"], 4);

    r = call(video_module_setup, fw, Json::parse(R"({"group":"med_venc","opt":"set_video_quality","data":{"video_quality":2}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    r = call(video_module_getinfo, fw, Json::parse(R"({"group":"med_venc","opt":"get_video_quality"})"));
    EXPECT_EQ(r["data"]["video_quality"], 2);
    r = call(video_module_getinfo, fw, Json::parse(R"({"group":"all"})"));
    EXPECT_EQ(r["all"]["venc"][0]["bitrate"], bitrate_table_quality(2, 320, 180, 30));
    r = call(video_module_getinfo, fw, Json::parse(R"({"group":"hdmi","opt":"get_mpp_status"})"));
    EXPECT_EQ(r["data"]["mpp_status"], 1);

    // The HDMI output record: a new format is looked up in the format table.
    // The changed loop-out switch would go to the loop-out service's fixed
    // port: it stays in the test.
    const auto loop_out_service = media_seams().lt8631ux_http_set;
    media_seams().lt8631ux_http_set = [](int, int) { return 0; };
    r = call(video_module_setup, fw,
             Json::parse(R"({"group":"hdmi","opt":"set_output_info","data":{"format":"1080p50","loop_out_switch":1}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    r = call(video_module_getinfo, fw, Json::parse(R"({"group":"hdmi","opt":"get_output_info"})"));
    EXPECT_EQ(r["data"]["format"], "1080p50");
    EXPECT_EQ(r["data"]["loop_out_switch"], 1);
    EXPECT_EQ(r["data"]["auto_follow"], 0);
    media_seams().lt8631ux_http_set = loop_out_service;
    r = call(video_module_getinfo, fw, Json::parse(R"({"group":"hdmi","opt":"get_cur_vo_status"})"));
    EXPECT_EQ(r["data"]["width"], 1920);
    EXPECT_EQ(r["data"]["framerate"], 50);
    PanelInfo pi;
    fw.get_panel_info(&pi);
    EXPECT_EQ(pi.reconfigure, 1);
    // The ranges and formats a VISCA controller reaches: gain 0..16, the
    // bright steps -32..32, noise reduction 0..8 and the 24p outputs.
    r = call(camera_module_setup, fw,
             Json::parse(R"({"group":"camera","opt":"set_exposure_info","data":{"gain":16,"backlight":-32}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    r = call(camera_module_setup, fw,
             Json::parse(R"({"group":"camera","opt":"set_nr_info","data":{"nr_2d":{"selected_id":8},"nr_3d":{"selected_id":8}}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    for (auto f : {std::make_pair("2160p24", 3840), std::make_pair("1080p24", 1920)}) {
        r = call(video_module_setup, fw,
                 Json{{"group", "hdmi"}, {"opt", "set_output_info"}, {"data", {{"format", f.first}}}});
        EXPECT_EQ(r.value("status", ""), "00000") << f.first << " " << r.dump();
        r = call(video_module_getinfo, fw, Json::parse(R"({"group":"hdmi","opt":"get_cur_vo_status"})"));
        EXPECT_EQ(r["data"]["width"], f.second) << f.first;
        EXPECT_EQ(r["data"]["framerate"], 24) << f.first;
    }
    r = call(video_module_setup, fw, Json::parse(R"({"group":"hdmi","opt":"set_output_info","data":{"format":"1080p50"}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    // The bridge daemons' input report lands in the parameter block.
    r = call(video_module_setup, fw,
             Json::parse(R"({"group":"hdmi","opt":"set_source_videoinfo","data":{"vic":16,"fps":60,"width":1920,"height":1080,"hdmi_signal":1}})"));
    EXPECT_EQ(r.value("status", ""), "00000");
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.hdmi_input.vic, 16);
    EXPECT_EQ(gp.hdmi_input.width, 1920);
    EXPECT_EQ(gp.hdmi_input.hdmi_signal, 1);

    r = call(audio_module_setup, fw, Json::parse(R"({"group":"audio","audio":{"volume":40}})"));
    EXPECT_EQ(r.value("status", ""), "00000");
    EXPECT_EQ(fw.restart_request.load(), 0);
    r = call(audio_module_setup, fw, Json::parse(R"({"group":"audio","audio":{"codec":{"selected_id":1}}})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(fw.restart_request.load(), 1);
    // The runtime monitor, in the wiring, answers the request with a
    // media-core restart and clears the request (the wiring's tests hold
    // that); here the test does so itself. The audio then comes out in the
    // new codec.
    fw.mppcore_release();
    fw.mppcore_start();
    fw.restart_request = 0;
    fw.mpp_restarting = 0;
    EXPECT_TRUE(audio_comes_out_as(ES_TYPE_MP3));
    r = call(audio_module_getinfo, fw, Json::parse(R"({"group":"all"})"));
    EXPECT_EQ(r["all"]["volume"], 40);
    EXPECT_EQ(r["all"]["codec"]["selected_id"], 1);

    // A new main size re-creates the encoder in place; packets follow the new size.
    r = call(video_module_setup, fw,
             Json::parse(R"({"group":"venc","venc":[{"stream_id":0,"width":480,"height":270}]})"));
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    static std::atomic<int> width{0};
    es_distribution_set_slot(0, [](es_data_packet *p) {
        if (p->chn == 0 && p->type < ES_TYPE_PCM)
            width = p->width;
        return 0;
    });
    EXPECT_TRUE(wait_for([] { return width.load() == 480; }, 30000));
}

// Over HTTP the whole video settings come as text: exactly the requests the
// entry answers with the document take that way, with the very bytes the
// entry's reply makes (an in-place edit not yet saved, text that needs
// escaping and bytes that are not UTF-8 included); the rest is left to the
// entry.
TEST(MediaVideoText, AllGroupAnswersTheEntrysBytes) {
    FrameworkRoot root;
    Framework fw(root.config_root(), {});
    ASSERT_TRUE(fw.ok());
    {
        std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
        fw.doc(DOC_VIDEO)["zz_name"] = "caf\xc3\xa9 \"q\"\\ \x01 \xff";
    }
    struct Row {
        const char *body;
        bool as_text;
    } rows[] = {
        {R"({"group":"all"})", true},
        {R"({ "opt": "x", "group" : "all", "data": [1] })", true},
        {R"({"group":"ALL"})", false},
        {R"({"group":"all "})", false},
        {R"({"group":["all"]})", false},
        {R"({"group":""})", false},
        {R"({"group":"hdmi_cvbs","opt":"get_hdmi_cvbs_info"})", false},
        {R"(["group","all"])", false},
        {R"({"group":"all")", false},
        {"", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        std::string text;
        ASSERT_EQ(video_module_getinfo_text(fw, row.body, text), row.as_text);
        if (!row.as_text)
            continue;
        Json reply = Json::object();
        EXPECT_EQ(video_module_getinfo(fw, row.body, reply), 0);
        EXPECT_EQ(text, api_dump(reply));
    }
}

// The preview memory is read as the panel program reads it: open by name,
// try-wait on "full", copy, set the ready flag, post "empty".
TEST_F(MediaDistribution, PreviewMemoryHoldsTheCurrentPicture) {
    ASSERT_TRUE(wait_for([] { return preview_frames_written() > 0; }, 30000));
    int fd = shm_open(ipc_name("/shm_rgb_video").c_str(), O_RDWR, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(sizeof(shm_rgb_frame), 62220u);
    void *p = mmap(nullptr, sizeof(shm_rgb_frame), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(p, MAP_FAILED);
    auto *f = static_cast<shm_rgb_frame *>(p);
    sem_t *empty = sem_open(ipc_name("/sem_rgb_empty").c_str(), 0);
    sem_t *full = sem_open(ipc_name("/sem_rgb_full").c_str(), 0);
    ASSERT_NE(empty, SEM_FAILED);
    ASSERT_NE(full, SEM_FAILED);
    uint64_t before = preview_frames_written();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(wait_for([&] { return sem_trywait(full) == 0; }, 30000)) << "frame " << i;
        EXPECT_EQ(f->width, 192);
        EXPECT_EQ(f->height, 108);
        EXPECT_EQ(f->ready, 0);
        // A real picture: not one flat colour.
        int lo = 255, hi = 0;
        for (int k = 0; k < 192 * 108 * 3; k += 7) {
            lo = std::min<int>(lo, f->rgb[k]);
            hi = std::max<int>(hi, f->rgb[k]);
        }
        EXPECT_GT(hi - lo, 64);
        f->ready = 1;
        sem_post(empty);
    }
    EXPECT_GE(preview_frames_written(), before + 2);
    // While the panel keeps the frame the producer waits instead of overwriting it.
    ASSERT_TRUE(wait_for([&] { return sem_trywait(full) == 0; }, 30000));
    uint64_t held = preview_frames_written();
    sleep_ms(400);
    EXPECT_EQ(preview_frames_written(), held);
    sem_post(empty);
    sem_close(empty);
    sem_close(full);
    munmap(p, sizeof(shm_rgb_frame));
    close(fd);
}

// The panel program keeps the objects it opened for good. Objects found
// under the names (here as a producer killed half way left them: no frame
// waiting, the slot taken) are taken over and kept when the core goes down;
// objects the core made are removed then. Across a media-core restart an
// open reader goes on getting frames either way.
TEST(MediaPreview, FoundObjectsAreTakenOverAndKeptMadeOnesRemoved) {
    for (bool found : {false, true}) {
        SCOPED_TRACE(found ? "objects found" : "objects made");
        MediaCore core({{"video_setup", small_video}});
        std::string tag = ipc_name("");
        if (found) {
            int fd = shm_open(ipc_name("/shm_rgb_video").c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, sizeof(shm_rgb_frame)), 0);
            close(fd);
            for (const char *name : {"/sem_rgb_empty", "/sem_rgb_full"}) {
                sem_t *s = sem_open(ipc_name(name).c_str(), O_CREAT | O_EXCL, 0666, 0);
                ASSERT_NE(s, SEM_FAILED);
                sem_close(s);
            }
        }
        ASSERT_EQ(core.start(), 0);
        e2e::PreviewReader reader(tag);
        ASSERT_TRUE(reader.is_open());
        EXPECT_TRUE(reader.take_frames(2));
        core.fw().mppcore_release();
        core.fw().mppcore_start();
        EXPECT_TRUE(reader.take_frames(2));
        EXPECT_TRUE(reader.last_is_picture());
        core.stop();
        EXPECT_EQ(e2e::PreviewReader::objects_present(tag), found ? 3 : 0);
        e2e::PreviewReader::remove_objects(tag);
    }
}

// The LCD program opens the preview memory when it hears of it: every
// start of the producer on the objects, a restart's too, tells it once,
// when all three objects are there.
TEST(MediaPreview, EveryStartOnTheObjectsTellsTheLcdProgram) {
    static std::mutex mtx;
    static std::vector<std::string> sent;
    static std::string tag;
    sent.clear();
    MediaCore core({{"video_setup", small_video}});
    tag = ipc_name("");
    const auto saved = media_hooks().http_lcd_comm;
    media_hooks().http_lcd_comm = [](int type, const Json &request, Json &) {
        const int objects = e2e::PreviewReader::objects_present(tag);
        std::lock_guard<std::mutex> lk(mtx);
        sent.push_back(std::to_string(type) + " " + request.dump() + " " + std::to_string(objects));
    };
    const auto count = [] {
        std::lock_guard<std::mutex> lk(mtx);
        return sent.size();
    };
    ASSERT_EQ(core.start(), 0);
    ASSERT_TRUE(wait_for([&] { return count() == 1; }, 30000));
    core.fw().mppcore_release();
    core.fw().mppcore_start();
    ASSERT_TRUE(wait_for([&] { return count() == 2; }, 30000));
    core.stop();
    media_hooks().http_lcd_comm = saved;
    const std::string one = R"(1 {"group":"osd","opt":"shared_memory_init"} 3)";
    std::lock_guard<std::mutex> lk(mtx);
    EXPECT_EQ(sent, (std::vector<std::string>{one, one}));
    e2e::PreviewReader::remove_objects(tag);
}

TEST(MediaTables, BitRateTableAndEncoderLimits) {
    FrameworkRoot root;
    media_tables_reload();
    // Between two rows the larger budget applies; beyond the last, the last.
    EXPECT_EQ(bitrate_table_quality(1, 1280, 720, 30), 4000000);
    EXPECT_EQ(bitrate_table_quality(1, 1280, 720, 50), 6000000);
    EXPECT_EQ(bitrate_table_quality(0, 7680, 4320, 60), 16000000);
    EXPECT_EQ(bitrate_table_quality(3, 1280, 720, 30), -1);
    EXPECT_EQ(bitrate_table_ndi(1, 1920, 1080, 60), 120000000);
    EXPECT_EQ(bitrate_table_ndi(0, 1920, 1080, 60), -1);
    VencSettings s;
    std::string why;
    EXPECT_TRUE(venc_settings_valid(0, s, &why)) << why;
    s.codec = 2;
    s.bitrate = 100000;
    EXPECT_FALSE(venc_settings_valid(0, s, &why)); // MJPEG needs more
    EXPECT_TRUE(audio_settings_valid(2, 8000, 1, 0, &why));
    EXPECT_FALSE(audio_settings_valid(2, 48000, 1, 0, &why));
    // Without the tables only the encoder's own limits stand.
    unlink((root.path() + "/mnt/apps/config/media_constraints.json").c_str());
    media_tables_reload();
    s = VencSettings{};
    s.width = 4000;
    s.height = 2000;
    EXPECT_TRUE(venc_settings_valid(0, s, &why));
    s.width = 5000;
    EXPECT_FALSE(venc_settings_valid(0, s, &why));
    media_tables_reload();
}

TEST(MediaWrappers, RegionAndBufferArgumentChecks) {
    RgnDisplayAttr a{0, 0, 0, 1};
    EXPECT_EQ(soc_rgn_attach_to_chn(1, 0, nullptr), -1);
    EXPECT_EQ(soc_rgn_attach_to_chn(1, 2, &a), -2);
    EXPECT_EQ(osd_rgn_detach(1, -1), -2);
    EXPECT_EQ(soc_rgn_get_display_attr(1, 0, nullptr), -1);
    EXPECT_EQ(soc_rgn_set_display_attr(1, 3, &a), -2);
    EXPECT_EQ(soc_rgn_set_bitmap(1, nullptr), -1);
    RgnBitmap b{2, 4, 4, nullptr};
    EXPECT_EQ(soc_rgn_set_bitmap(1, &b), -2);
    EXPECT_EQ(soc_rgn_bitmap_size(&b), -1);
    b.format = 0;
    EXPECT_EQ(soc_rgn_bitmap_size(&b), 64);
    b.format = 1;
    EXPECT_EQ(soc_rgn_bitmap_size(&b), 32);
    EXPECT_EQ(soc_rgn_bitmap_size(nullptr), -1);
    EXPECT_EQ(soc_vdec_create(0, ES_TYPE_AAC, 640, 360), -1);
    EXPECT_EQ(soc_vdec_release_image(0, nullptr), -1);
    EXPECT_EQ(soc_framebuffer_free(nullptr), -1);
    SocFrameBuffer fb{};
    fb.width = 64;
    fb.height = 36;
    ASSERT_EQ(soc_framebuffer_alloc(&fb), 0);
    EXPECT_EQ(fb.size, 64 * 36 * 3 / 2);
    EXPECT_EQ(fb.plane[0][0], 0);
    EXPECT_EQ(soc_framebuffer_free(&fb), 0);
    EXPECT_EQ(fb.plane[0], nullptr);
}

// The monitor path plays the input on the audio output while it is on.
TEST_F(MediaDistribution, AudioLoopOutPlaysTheInputWhileOn) {
    auto played = [] {
        int16_t s[16];
        int count = 0;
        uint64_t n = 0;
        return vmp_ao_peek(0, 0, s, 16, &count, &n) == 0 ? n : 0;
    };
    ASSERT_EQ(audio_loopout_switch(core.fw(), 1), 0);
    ASSERT_TRUE(wait_for([&] { return played() > 4800; }, 30000));
    ASSERT_EQ(audio_loopout_switch(core.fw(), 0), 0);
    EXPECT_EQ(played(), 0u); // the output is gone
    // Switching on twice restarts the path rather than doubling it.
    ASSERT_EQ(audio_loopout_switch(core.fw(), 1), 0);
    ASSERT_EQ(audio_loopout_switch(core.fw(), 1), 0);
    EXPECT_TRUE(wait_for([&] { return played() > 0; }, 30000));
}

// The rugged edition's audio pump feeds both audio encoders; the second
// one's copy is silenced while the audio-on flag is 0 (silent AAC frames
// are a few bytes long, a tone's are hundreds).
TEST(MediaAudioPump, SecondEncoderIsSilencedWhileAudioIsOff) {
    auto product5 = [](Json &d) { d["product_id"] = 5; };
    MediaCore core({{"video_setup", small_video}, {"product_setup", product5}, {"hardware_setup", product5}});
    ASSERT_EQ(core.fw().get_product_id(), 5);
    ASSERT_EQ(core.start(), 0);
    static std::atomic<uint64_t> bytes[2], frames[2];
    auto reset = [] {
        for (int i = 0; i < 2; ++i)
            bytes[i] = frames[i] = 0;
    };
    es_distribution_set_slot(10, [](es_data_packet *p) {
        if (p->type == ES_TYPE_AAC && (p->chn == 0 || p->chn == 1)) {
            bytes[p->chn] += p->len[0];
            frames[p->chn]++;
        }
        return 0;
    });
    // stream_module_init has started the pump on this product.
    auto average = [](int c) { return frames[c] ? double(bytes[c]) / frames[c] : 0.0; };
    es_distribution_ctx.audio_on = 0;
    sleep_ms(300);
    reset();
    ASSERT_TRUE(wait_for([] { return frames[0] > 40 && frames[1] > 40; }, 30000)) << frames[0] << " " << frames[1];
    EXPECT_LT(average(1) * 4, average(0)) << average(1) << " vs " << average(0);
    es_distribution_ctx.audio_on = 1;
    es_distribution_ctx.second_audio = 1;
    sleep_ms(300);
    reset();
    ASSERT_TRUE(wait_for([] { return frames[0] > 40 && frames[1] > 40; }, 30000));
    EXPECT_NEAR(average(1), average(0), average(0) * 0.25);
    core.stop();
}

// With NDI on, the encoders are shaped for the NDI mode at each start and
// the stream bit rates travel in the published NDI parameters.
TEST(MediaNdi, EncodersFollowTheNdiMode) {
    struct Case {
        int mode;
        int main_key, sub_fps, sub_key, sub_w;
        int ndi_bitrate;
    } cases[] = {
        {1, 25, 15, 30, 160, 12000000},
        {3, 50, 25, 25, 640, 4000000},
    };
    for (const Case &c : cases) {
        auto video = [](Json &v) {
            small_video(v);
            v["vi"][0]["framerate"] = 25;
            for (int i = 0; i < 2; ++i) {
                v["venc"][i]["framerate"] = 25;
                v["venc"][i]["keyinterval"] = 25;
            }
        };
        auto ndi = [&](Json &n) {
            n["sysinfo"]["switch"] = 1;
            n["sysinfo"]["mode_id"] = c.mode;
        };
        MediaCore core({{"video_setup", video}, {"ndi_setup", ndi}});
        ASSERT_EQ(core.start(), 0);
        VencSettings m, s;
        ASSERT_TRUE(venc_running_settings(0, &m));
        ASSERT_TRUE(venc_running_settings(1, &s));
        EXPECT_EQ(m.keyinterval, c.main_key) << "mode " << c.mode;
        EXPECT_EQ(s.fps, c.sub_fps) << "mode " << c.mode;
        EXPECT_EQ(s.keyinterval, c.sub_key) << "mode " << c.mode;
        EXPECT_EQ(s.width, c.sub_w) << "mode " << c.mode;
        GlobalParams gp;
        global_params_get(&gp);
        EXPECT_EQ(gp.ndi_encode.bitrate, c.ndi_bitrate) << "mode " << c.mode;
        EXPECT_EQ(gp.ndi_encode.main_bitrate, 500000);
        EXPECT_EQ(gp.ndi_encode.sub_bitrate, 200000);
        EXPECT_EQ(core.fw().ndi_params().bitrate, c.ndi_bitrate);
    }
}

// A region goes through its whole life on both targets.
TEST_F(MediaDistribution, RegionLifeOnBothTargets) {
    std::vector<uint32_t> argb(64 * 32, 0x80ff0000u);
    RgnBitmap bmp{0, 64, 32, argb.data()};
    for (int target : {0, 1}) {
        const int h = 7 + target;
        ASSERT_EQ(soc_rgn_create(h, 64, 32), 0);
        RgnDisplayAttr a{16, 8, 1, 1};
        ASSERT_EQ(soc_rgn_attach_to_chn(h, target, &a), 0) << "target " << target;
        RgnDisplayAttr got{};
        ASSERT_EQ(soc_rgn_get_display_attr(h, target, &got), 0);
        EXPECT_EQ(got.x, 16);
        EXPECT_EQ(got.y, 8);
        EXPECT_EQ(got.show, 1);
        a.show = 0;
        EXPECT_EQ(soc_rgn_set_display_attr(h, target, &a), 0);
        ASSERT_EQ(soc_rgn_get_display_attr(h, target, &got), 0);
        EXPECT_EQ(got.show, 0);
        EXPECT_EQ(soc_rgn_set_bitmap(h, &bmp), 0);
        EXPECT_EQ(osd_rgn_detach(h, target), 0);
        EXPECT_EQ(soc_rgn_destroy(h), 0);
    }
}

// The player's path: the encoder's own packets decoded again through the
// wrappers and shown on the player's display layer.
TEST_F(MediaDistribution, DecodeAndShowThroughThePlayerWrappers) {
    // The recording may join after the first key frame of the long GOP: it
    // asks for one then, as a player does, and waits for ten main pictures
    // from it on.
    static std::atomic<bool> key_seen;
    key_seen = false;
    g_recorder.reply = [](const es_data_packet *p) {
        if (p->chn != 0 || p->type >= ES_TYPE_PCM)
            return 0;
        if (p->type == ES_TYPE_H264_KEY)
            key_seen = true;
        return key_seen.load() ? 0 : ES_REQUEST_KEYFRAME;
    };
    es_distribution_set_slot(10, recording_feed);
    ASSERT_TRUE(wait_for([] {
        int from_key = 0;
        for (auto &r : recorded())
            if (r.chn == 0 && !is_audio(r) && (from_key > 0 || is_key(r)))
                ++from_key;
        return from_key >= 10;
    }, 30000));
    es_distribution_set_slot(10, nullptr);
    ASSERT_EQ(mediaplay_VO_init(core.fw()), 0);
    EXPECT_TRUE(core.fw().mediaplay_vo_ready.load());
    // The output leaves its layer channels to the players; 0 buffers is the
    // platform's default.
    ASSERT_EQ(soc_vo_chn_layer_create_mediaplayer(0, 0, 0, 0, 0, 0, 320, 180, 0), 0);
    ASSERT_EQ(soc_vo_chn_layer_start_mediaplayer(0, 0, 0), 0);
    ASSERT_EQ(soc_vdec_create(0, ES_TYPE_H264_KEY_INLINE, 320, 180), 0);
    ASSERT_EQ(soc_vdec_chn_start(0), 0);
    bool started = false;
    int sent = 0, shown = 0;
    for (auto &r : recorded()) {
        if (r.chn != 0 || is_audio(r))
            continue;
        started = started || is_key(r);
        if (!started)
            continue;
        es_data_packet p{};
        p.type = is_key(r) ? ES_TYPE_H264_KEY_INLINE : ES_TYPE_H264;
        p.data[0] = reinterpret_cast<uint8_t *>(&r.bytes[0]);
        p.len[0] = static_cast<int32_t>(r.bytes.size());
        p.pts = r.pts;
        ASSERT_EQ(soc_vdec_send_stream(0, &p, 1000), 0);
        ++sent;
        SocPicture pic{};
        while (soc_vdec_get_image(0, &pic, sent < 10 ? 0 : e2e::scaled_ms(200)) == 0) {
            EXPECT_EQ(pic.width, 320);
            EXPECT_EQ(pic.height, 180);
            EXPECT_EQ(soc_vo_send_customframe(0, 0, 0, &pic, 0), 0);
            EXPECT_EQ(soc_vdec_release_image(0, &pic), 0);
            ++shown;
        }
        if (sent >= 10)
            break;
    }
    EXPECT_GT(shown, 0);
    SocVdecStatus st{};
    EXPECT_EQ(soc_vdec_query(0, &st), 0);
    soc_vdec_chn_stop(0);
    soc_vdec_destroy(0);
    soc_vo_chn_layer_destroy_mediaplayer(0, 0, 0);
    EXPECT_EQ(mediaplay_VO_release(core.fw()), 0);
    EXPECT_FALSE(core.fw().mediaplay_vo_ready.load());
}

namespace {

// The input report of the single-input bridge has no "hdmi_signal": a
// locked input (width, height and rate) counts as a signal, anything else
// as none; a report that carries the member is taken as it says. On the
// box products the encoders refuse settings without a signal.
TEST(MediaInputReport, SignalWithoutTheMemberFollowsTheFormat) {
    struct Case {
        const char *data;
        int signal;
    } cases[] = {
        {R"({"vic":16,"fps":60,"width":1920,"height":1080,"hdcp_enabled":0})", 1},
        {R"({"vic":0,"asf":255,"fps":0,"width":0,"height":0})", 0},
        {R"({"vic":6,"fps":0,"width":0,"height":0})", 0},
        {R"({"vic":16,"fps":60,"width":1920,"height":1080,"hdmi_signal":0})", 0},
        {R"({"vic":0,"fps":0,"width":0,"height":0,"hdmi_signal":1})", 1},
    };
    for (int product : {10, 36}) {
        SCOPED_TRACE(product);
        auto set_product = [product](Json &d) { d["product_id"] = product; };
        MediaCore core({{"product_setup", set_product}, {"hardware_setup", set_product}});
        ASSERT_EQ(core.fw().get_product_id(), product);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.data);
            Json req = Json::parse(R"({"group":"hdmi","opt":"set_source_videoinfo","skip_check_mpp":1})");
            req["data"] = Json::parse(c.data);
            EXPECT_EQ(call(video_module_setup, core.fw(), req).value("status", ""), "00000");
            EXPECT_EQ(core.fw().hdmi_signal.load(), c.signal);
            GlobalParams gp;
            global_params_get(&gp);
            EXPECT_EQ(gp.hdmi_input.hdmi_signal, c.signal);
            if (!c.signal) {
                const Json r = call(video_module_setup, core.fw(),
                                    Json::parse(R"({"group":"venc","venc":[{"stream_id":0,"bit_rate":4000}]})"));
                EXPECT_EQ(r.value("status", ""), "10001") << r.dump();
            }
        }
    }
}

} // namespace
