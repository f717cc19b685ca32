// The front-panel menu's choice lists, nearest positions and the encode
// view on settings fixtures and a scripted input.
#include "oed130_data.h"

#include "framework.h"
#include "framework_root.h"
#include "panel_info.h"
#include "product_config.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Res = std::vector<std::pair<int, int>>;

TEST(OledData, ListsFollowTheInput) {
    struct Case {
        int height, interlaced, fps;
        const char *format;
        int ndi;
        Res main, sub;
        std::vector<int> main_fps, sub_fps, gops;
    } cases[] = {
        {1080, 0, 60, "1080p60", 0, {{1920, 1080}, {1280, 720}, {720, 1280}}, {{1280, 720}, {640, 360}}, {30, 60},
         {15, 30, 60}, {30, 60, 90, 120}},
        {540, 1, 50, "1080i50", 0, {{1920, 1080}, {1280, 720}}, {{1280, 720}, {640, 360}}, {25, 50}, {25, 50},
         {25, 50, 75, 100}},
        {1080, 0, 120, "1080p120", 0, {{1920, 1080}, {1280, 720}, {720, 1280}}, {{640, 360}}, {24, 30, 60, 120},
         {15, 24, 30, 60}, {30, 60, 90, 120}},
        {1080, 1, 100, "1080i100", 0, {{1920, 1080}, {1280, 720}, {640, 360}}, {{1280, 720}, {640, 360}},
         {25, 50, 100}, {25, 50}, {25, 50, 75, 100}},
        {2160, 0, 25, "2160p25", 1, {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1280, 720}, {1080, 1920}},
         {{640, 360}}, {25}, {25}, {30}},
        {720, 0, 59, "720p59", 0, {{1280, 720}}, {{1280, 720}, {640, 360}}, {30}, {15, 30}, {30, 60, 90, 120}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Oed130DataManager dm;
        dm.input_height = c.height;
        dm.input_interlaced = c.interlaced;
        dm.input_format = c.format;
        dm.ndi_switch = c.ndi;
        dm.rebuild_fps_lists(c.fps);
        dm.rebuild_gop_list(c.fps);
        dm.rebuild_resolution_list(0);
        dm.rebuild_resolution_list(1);
        EXPECT_EQ(dm.resolution_lists[0], c.main);
        EXPECT_EQ(dm.resolution_lists[1], c.sub);
        EXPECT_EQ(dm.fps_lists[0], c.main_fps);
        EXPECT_EQ(dm.fps_lists[1], c.sub_fps);
        EXPECT_EQ(dm.gop_list, c.gops);
    }
}

TEST(OledData, AccessorsAndNearestPositions) {
    Oed130DataManager dm;
    dm.rebuild_fps_lists(30);
    EXPECT_EQ(dm.fps_at(1, 1), 30);
    EXPECT_EQ(dm.fps_at(1, 2), -1);
    EXPECT_EQ(dm.fps_at(1, -1), -1);
    EXPECT_EQ(dm.fps_at(2, 0), -1);
    EXPECT_EQ(dm.resolution_at(0, 0), std::make_pair(0, 0));
    EXPECT_EQ(dm.gop_at(0), -1);
    EXPECT_EQ(dm.bitrate_at(2), 8000000);
    EXPECT_EQ(dm.bitrate_at(7), -1);
    dm.ndi_switch = 1;
    dm.rebuild_bitrate_list();
    EXPECT_EQ(dm.is_ndi_mode(), 1);
    EXPECT_EQ(dm.bitrate_at(2), 100);
    dm.work_mode = 1;
    EXPECT_EQ(dm.is_ndi_mode(), 0);

    EXPECT_EQ(oed130_nearest_value({15, 30}, 29), 1);
    EXPECT_EQ(oed130_nearest_value({20, 30}, 25), 0); // a tie: the earlier
    EXPECT_EQ(oed130_nearest_value({}, 25), 0);
    EXPECT_EQ(oed130_nearest_resolution({{1920, 1080}, {1280, 720}}, 1920, 1088), 0);
    EXPECT_EQ(oed130_nearest_resolution({{1280, 720}, {1920, 1080}}, 1920, 1080), 1);
    EXPECT_EQ(oed130_nearest_bitrate({2, 4, 8, 12, 16, 24, 32}, 10000000, 1000000), 2);
    EXPECT_EQ(oed130_nearest_bitrate({50, 75, 100, 125}, 90, 1), 2);

    EXPECT_EQ(oed130_format_id("1080p59"), 12);
    EXPECT_EQ(oed130_format_id("720p50"), 11);
    EXPECT_EQ(oed130_format_name(3), "1080p60");
    EXPECT_EQ(oed130_format_name(12), "");
    dm.output_formats = {3, 11};
    EXPECT_EQ(dm.output_format_name_at(1), "720p50");
    EXPECT_EQ(dm.output_format_name_at(2), "");
}

class OledEncodeView : public ::testing::Test {
  protected:
    Framework &start(const Json &venc, int ndi_switch) {
        root.edit("video_setup", [&](Json &d) { d["venc"] = venc; });
        root.edit("ndi_setup", [&](Json &d) { d["sysinfo"]["switch"] = ndi_switch; });
        Framework &fw = root.make_framework(FrameworkSteps{});
        PanelInfo info{};
        fw.get_panel_info(&info);
        info.input.present = 1;
        info.input.height = 1080;
        info.input.fps = 60.0f;
        std::strcpy(info.input.format, "1080p60");
        fw.set_panel_info(info);
        return fw;
    }
    static Json encoder(long long bitrate, int w, int h, int fps, int gop, int ndi_step) {
        return Json{{"stream_id", 0},
                    {"codec", {{"selected_id", 1}}},
                    {"profile", {{"selected_id", 2}}},
                    {"ratecontrol", {{"selected_id", 1}}},
                    {"bitrate", bitrate},
                    {"width", w},
                    {"height", h},
                    {"framerate", fps},
                    {"keyinterval", gop},
                    {"ndi_bitrate_pre", ndi_step},
                    {"desc", "main"}};
    }
    FrameworkRoot root;
    ProductConfig cfg{24, ""};
    Oed130DataManager dm;
    MenuData data;
};

TEST_F(OledEncodeView, PositionsOfTheMainStream) {
    Framework &fw = start(Json::array({encoder(10000000, 1920, 1088, 29, 100, 0)}), 0);
    EXPECT_EQ(encode_view(&dm, data, nullptr, &cfg), -1);
    EXPECT_EQ(encode_view(&dm, data, &fw, nullptr), -1);
    ASSERT_EQ(encode_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.codec, 1);
    EXPECT_EQ(data.profile, 2);
    EXPECT_EQ(data.ratecontrol, 1);
    EXPECT_EQ(data.bitrate_index, 2);    // 8 and 12 tie: the earlier
    EXPECT_EQ(data.resolution_index, 0); // nearest area
    EXPECT_EQ(data.framerate_index, 0);  // 29 in 30, 60
    EXPECT_EQ(data.gop_index, 2);        // 100 in 30, 60, 90, 120: 90
    EXPECT_EQ(dm.encoders[0].desc, "main");

    // The sub stream fills nothing with one record; a bad selector neither.
    data.venc_channel = 1;
    data.codec = 77;
    ASSERT_EQ(encode_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.codec, 77);
    data.venc_channel = 5;
    ASSERT_EQ(encode_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.codec, 77);
}

TEST_F(OledEncodeView, NdiModeSubStreamTakesTheMainStep) {
    Framework &fw = start(Json::array({encoder(0, 1920, 1080, 60, 30, 90), encoder(0, 640, 360, 30, 30, 0)}), 1);
    data.venc_channel = 1;
    ASSERT_EQ(encode_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(dm.is_ndi_mode(), 1);
    EXPECT_EQ(data.bitrate_index, 2); // 90 -> 100
    EXPECT_EQ(dm.resolution_lists[1], (Res{{640, 360}}));
    EXPECT_EQ(dm.gop_list, std::vector<int>{30});
    // Decoder mode reads no records: the last ones stay.
    dm.work_mode = 1;
    root.edit("video_setup", [](Json &d) { d["venc"] = Json::array(); });
    ASSERT_EQ(encode_view(&dm, data, root.framework(), &cfg), 0);
    EXPECT_EQ(dm.encoders.size(), 2u);
}

} // namespace
