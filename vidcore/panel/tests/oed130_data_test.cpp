// The front-panel menu's choice lists, nearest positions and the encode
// view on settings fixtures and a scripted input.
#include "oed130_data.h"

#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "lcd_peers.h"
#include "panel_info.h"
#include "product_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using Res = std::vector<std::pair<int, int>>;

// Each row sets the input fields on a new manager, rebuilds the lists and compares them whole,
// order included. Row two gives an interlaced input by its field height: 540 with interlaced 1
// still has to offer 1920x1080, but no upright 720x1280. At 120 frames the sub list loses
// 1280x720. At 59 the rates and key intervals follow the 30 family, so the main list is just 30.
// With the NDI switch on, one key interval remains, 30, even for a 25 frame input.
TEST(OledData, ListsFollowTheInput) {
    // main and main_fps are compared with index 0 of the manager's lists, sub and sub_fps with
    // index 1. gops has no stream index, as both streams share one key interval list.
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
        // A new manager for each row, so that no list or switch of the row before can satisfy an
        // expectation.
        Oed130DataManager dm;
        // Height, interlace flag, format and switch reach the rebuild calls as fields, while the
        // rate is an argument. The fields therefore have to be set before the first rebuild.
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

// The accessors answer a position or stream outside the lists with a fixed value instead of
// reading past the end: -1 for numbers, 0 by 0 for a resolution, an empty string for a name. The
// free functions below turn a stored setting into a list position.
TEST(OledData, AccessorsAndNearestPositions) {
    Oed130DataManager dm;
    dm.rebuild_fps_lists(30);
    EXPECT_EQ(dm.fps_at(1, 1), 30);
    EXPECT_EQ(dm.fps_at(1, 2), -1);
    EXPECT_EQ(dm.fps_at(1, -1), -1);
    EXPECT_EQ(dm.fps_at(2, 0), -1);
    // No resolution or key interval list has been built yet, so even position 0 counts as out of
    // range here.
    EXPECT_EQ(dm.resolution_at(0, 0), std::make_pair(0, 0));
    EXPECT_EQ(dm.gop_at(0), -1);
    // This works without a call to rebuild_bitrate_list, so a new manager already offers the
    // encoder bitrates, in bits per second. Position 7 is one past the last of them.
    EXPECT_EQ(dm.bitrate_at(2), 8000000);
    EXPECT_EQ(dm.bitrate_at(7), -1);
    // The bitrate list is rebuilt after the switch changes. Position 2 then reads 100 where it
    // read 8000000, so NDI steps come back without the factor of a million.
    dm.ndi_switch = 1;
    dm.rebuild_bitrate_list();
    EXPECT_EQ(dm.is_ndi_mode(), 1);
    EXPECT_EQ(dm.bitrate_at(2), 100);
    // Decoder mode overrides the switch: ndi_switch is still 1 here, yet the NDI mode is off.
    dm.work_mode = 1;
    EXPECT_EQ(dm.is_ndi_mode(), 0);

    // 29 is 14 away from 15 and 1 away from 30, so the answer is position 1. The result is a
    // position, not the value found.
    EXPECT_EQ(oed130_nearest_value({15, 30}, 29), 1);
    EXPECT_EQ(oed130_nearest_value({20, 30}, 25), 0); // a tie: the earlier
    EXPECT_EQ(oed130_nearest_value({}, 25), 0);
    // Resolutions are compared by area. 1920x1088 has 2088960 pixels, which is 15360 more than
    // 1920x1080 but 1167360 more than 1280x720.
    EXPECT_EQ(oed130_nearest_resolution({{1920, 1080}, {1280, 720}}, 1920, 1088), 0);
    EXPECT_EQ(oed130_nearest_resolution({{1280, 720}, {1920, 1080}}, 1920, 1080), 1);
    // The last argument is the size of one list step. 10000000 in steps of 1000000 is 10, which
    // lies 2 from both 8 and 12, and the earlier position wins. In the next line the unit is 1,
    // and 90 is nearer to 100 than to 75.
    EXPECT_EQ(oed130_nearest_bitrate({2, 4, 8, 12, 16, 24, 32}, 10000000, 1000000), 2);
    EXPECT_EQ(oed130_nearest_bitrate({50, 75, 100, 125}, 90, 1), 2);

    // The id lookup knows more formats than the name lookup: 1080p59 has id 12, but id 12 gives
    // back an empty name below. An id can't be assumed to turn back into a name.
    EXPECT_EQ(oed130_format_id("1080p59"), 12);
    EXPECT_EQ(oed130_format_id("720p50"), 11);
    EXPECT_EQ(oed130_format_name(3), "1080p60");
    EXPECT_EQ(oed130_format_name(12), "");
    // output_formats holds ids, and the name is looked up through them: position 1 holds 11, which
    // is 720p50. Position 2 is past the end.
    dm.output_formats = {3, 11};
    EXPECT_EQ(dm.output_format_name_at(1), "720p50");
    EXPECT_EQ(dm.output_format_name_at(2), "");
}

// Fixture for the encode view. The manager and the menu data live for a whole test, so a second
// call to the view starts from what the first one left, and the tests rely on that.
class OledEncodeView : public ::testing::Test {
  protected:
    // The settings are edited before the framework is made, so that it starts with them. The input
    // state is set afterwards, because it belongs to the running framework and not to the
    // settings.
    Framework &start(const Json &venc, int ndi_switch) {
        root.edit("video_setup", [&](Json &d) { d["venc"] = venc; });
        root.edit("ndi_setup", [&](Json &d) { d["sysinfo"]["switch"] = ndi_switch; });
        Framework &fw = root.make_framework(FrameworkSteps{});
        PanelInfo info{};
        // The whole panel info is read, changed in its input part and written back, so the other
        // fields keep the values the framework gave them.
        fw.get_panel_info(&info);
        info.input.present = 1;
        info.input.height = 1080;
        info.input.fps = 60.0f;
        std::strcpy(info.input.format, "1080p60");
        fw.set_panel_info(info);
        return fw;
    }
    // Builds one entry of the venc list. bitrate is in bits per second, while ndi_step is a step
    // in the NDI scale and is looked up instead of bitrate in NDI mode. stream_id is 0 in every
    // entry, so the tests tell entries apart by their place in the list.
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
    // Height 1088, rate 29, interval 100 and bitrate 10000000 are all missing from the menu lists,
    // so each position below has to come from a nearest match.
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
    // 77 is a marker that the record, whose codec is 1, could not produce. Finding it unchanged
    // after the call proves that the view wrote nothing, although it returned 0.
    data.codec = 77;
    ASSERT_EQ(encode_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.codec, 77);
    data.venc_channel = 5;
    ASSERT_EQ(encode_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.codec, 77);
}

TEST_F(OledEncodeView, NdiModeSubStreamTakesTheMainStep) {
    // The sub record's own step is 0 and the main record's is 90. Position 2, the step 100, can
    // therefore only come from the main record: 90 is 10 away from 100 and 15 away from 75.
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

namespace {

// Changes GlobalParams by reading the whole structure, letting fn edit the copy and writing it
// back with GP_ALL. Fields that fn leaves alone keep their values from earlier edits.
void gp_edit(const std::function<void(GlobalParams &)> &fn) {
    GlobalParams g;
    global_params_get(&g);
    fn(g);
    global_params_set(&g, GP_ALL);
}

// Scripted neighbours of the views.
Json g_tasks = Json::array();
// The hooks installed in SetUp capture nothing and read these variables when called, so a test
// changes what the next view call sees by plain assignment.
Json g_ndi = Json::array();
int g_media_type = 0;
Json g_uvc_report; // replaces the camera list when not null

// Fixture for the other views. The hook tables and GlobalParams are shared by the whole test
// program, so SetUp installs the scripted answers and TearDown puts both back, whatever a test did
// with them.
class OledViews : public ::testing::Test {
  protected:
    void SetUp() override {
        g_tasks = Json::array();
        g_ndi = Json::array();
        g_media_type = 0;
        // Assigning nullptr makes the value JSON null, which the camera hook below takes as no
        // report. An empty array would count as a report of no cameras.
        g_uvc_report = nullptr;
        lcd_hooks().Record_get_status_json = [](int) { return g_tasks; };
        lcd_hooks().MediaPlayer_GetMediaType = [](int) { return g_media_type; };
        oed130_hooks().MediaPlayer_ndi_GetInfo = [](Json &found) {
            found = g_ndi;
            return 0;
        };
        // Without a scripted report the list passed in stays as the caller filled it, and the call
        // still reports success.
        oed130_hooks().MediaPlayer_uvc_GetInfo = [](Json &uvc) {
            if (!g_uvc_report.is_null())
                uvc = g_uvc_report;
            return 0;
        };
    }
    void TearDown() override {
        lcd_hooks_table().reset();
        oed130_hooks_table().reset();
        // The later tests of this program start from cleared GlobalParams.
        GlobalParams clear;
        global_params_image_init(&clear);
        global_params_set(&clear, GP_CLEAR);
    }
    // Runs the optional edit on the settings before the framework is made. An edit done later in a
    // test is followed by another make_framework.
    Framework &start(const std::function<void(FrameworkRoot &)> &edit = nullptr) {
        if (edit)
            edit(root);
        return root.make_framework(FrameworkSteps{});
    }
    FrameworkRoot root;
    ProductConfig cfg{24, ""};
    Oed130DataManager dm;
    MenuData data;
};

TEST_F(OledViews, StorageTextsAndTheUsbStorageInUse) {
    // Sizes are in MB, shown as free over total, and are divided by 1000 per unit and cut, not
    // rounded: 476940 gives 476GB, and 3815447 gives 3TB. Both halves use the unit of the total. A
    // total of 0 gives dashes even when free is not 0.
    struct Text {
        unsigned long long total, free;
        const char *want;
    } texts[] = {{476940, 300123, "300/476GB"}, {3815447, 2000000, "2/3TB"}, {512, 100, "100/512MB"}, {0, 5, "--/--"}};
    for (const Text &t : texts)
        EXPECT_EQ(oed130_storage_text(t.total, t.free), t.want);

    Framework &fw = start([](FrameworkRoot &r) { r.edit("storage_setup", [](Json &d) { d["choose_storage_path"] = 1; }); });
    // storage[2] alone has status 1, and its sizes are expected in the first text, not the second.
    // The text fields do not follow the array index, so a change to either has to keep this
    // mapping.
    gp_edit([](GlobalParams &g) {
        g.storage[0].status = 0;
        g.storage[1].status = 0;
        g.storage[2].status = 1;
        g.storage[2].total_mb = 512;
        g.storage[2].free_mb = 100;
    });
    EXPECT_EQ(storage_view(nullptr, data, &fw, &cfg), -1);
    ASSERT_EQ(storage_view(&dm, data, &fw, &cfg), 0);
    EXPECT_STREQ(data.storage1_usage, "100/512MB");
    EXPECT_STREQ(data.storage2_usage, "--/--");
    EXPECT_EQ(data.storage_choice, 1);
}

TEST_F(OledViews, NetworkAddressAndSwitches) {
    Framework &fw = start();
    // Set before the table below, which keeps pointers into this string. Changing default_ip
    // inside the loop would leave those pointers dangling.
    cfg.default_ip = "192.168.1.188";
    struct Case {
        const char *ip;
        const char *shown;
        int changed;
    } cases[] = {{"", "---.---.---.---", 0}, {cfg.default_ip.c_str(), cfg.default_ip.c_str(), 0},
                 {"10.1.2.3", "10.1.2.3", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ip);
        gp_edit([&](GlobalParams &g) {
            std::snprintf(g.main_ip, sizeof g.main_ip, "%s", c.ip);
            // Any non-zero switch has to be shown as 1, so 3 serves as the input here.
            g.wifi_switch = 3;
            g.ap_switch = 0;
            g.lan_ip_dhcp_switch = 1;
        });
        ASSERT_EQ(network_view(&dm, data, &fw, &cfg), 0);
        EXPECT_STREQ(data.ip, c.shown);
        EXPECT_EQ(dm.ip_changed, c.changed);
        EXPECT_EQ(data.wifi_switch, 1);
        EXPECT_EQ(data.ap_switch, 0);
        EXPECT_EQ(data.dhcp_switch, 1);
    }
}

TEST_F(OledViews, SystemVersionsLockAndTally) {
    Framework &fw = start([](FrameworkRoot &r) {
        r.edit("system_setup", [](Json &d) {
            d["sys_attr"]["hardware_version"] = "2.7";
            // The firmware text is cut to 16 characters, which ends this one after "build-012".
            // The hardware version gets a V in front.
            d["sys_attr"]["firmware_version"] = "V1.2.3-build-0123456789";
            d["sys_attr"]["language_id"] = 3;
            d["lcd"]["lock_stat"] = 0;
            d["lcd"]["lcd_bright"] = 60;
        });
    });
    ASSERT_EQ(system_view(&dm, data, &fw, &cfg), 0);
    EXPECT_STREQ(data.hw_version_text, "V2.7");
    EXPECT_STREQ(data.fw_version_text, "V1.2.3-build-012");
    EXPECT_EQ(data.language_wanted, 3);
    // The value is the reverse of the stored one: lock_stat 0 gives status_rotate 1.
    EXPECT_EQ(data.status_rotate, 1);
    EXPECT_EQ(data.lcd_bright, 60);

    // This text holds no version number, so the view is expected to keep the V2.7 it showed
    // before. The framework is made again to take up the edit.
    root.edit("system_setup", [](Json &d) { d["sys_attr"]["hardware_version"] = "rev B"; });
    root.make_framework(FrameworkSteps{});
    // Switched off, the code is 0 whatever the mode. Mode 0 gives 3, mode 2 gives 4 and mode 3
    // gives 5. Mode 1 takes its code from the colour: 2 stays 2, and 5 falls to 0. The order of
    // rows matters, because mode 9 expects the 5 left by the row before it.
    struct Tally {
        int on, mode, colour, code;
    } tallies[] = {{0, 1, 1, 0}, {1, 0, 0, 3}, {1, 1, 5, 0}, {1, 1, 2, 2}, {1, 2, 0, 4}, {1, 3, 0, 5}, {1, 9, 0, 5}};
    for (const Tally &t : tallies) {
        SCOPED_TRACE(t.mode);
        gp_edit([&](GlobalParams &g) {
            g.tally_switch = t.on;
            g.tally_mode_id = t.mode;
            g.tally_color_id = t.colour;
        });
        ASSERT_EQ(system_view(&dm, data, root.framework(), &cfg), 0);
        EXPECT_EQ(data.tally_mode, t.code); // an unknown mode keeps the last code
        EXPECT_STREQ(data.hw_version_text, "V2.7");
    }
}

// A setting of another type or beyond int's range reads as 0.
TEST_F(OledViews, MistypedOrHugeSettingsReadAsZero) {
    // 60.9 loses its fraction. 1LL << 40 is 1099511627776, far above the int limit of 2147483647,
    // and ~0ULL would turn into -1 in a plain cast to int. The string "60" is not parsed as a
    // number.
    const std::vector<std::pair<Json, int>> cases = {
        {Json(60), 60}, {Json(60.9), 60}, {Json(1e300), 0}, {Json(1LL << 40), 0}, {Json(~0ULL), 0}, {Json("60"), 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.dump());
        root.edit("system_setup", [&](Json &d) { d["lcd"]["lcd_bright"] = c.first; });
        ASSERT_EQ(system_view(&dm, data, &root.make_framework(FrameworkSteps{}), &cfg), 0);
        EXPECT_EQ(data.lcd_bright, c.second);
    }
}

TEST_F(OledViews, OutputFormatsByWorkModeAndInput) {
    Framework &fw = start([](FrameworkRoot &r) {
        r.edit("video_setup", [](Json &d) {
            d["vo"] = Json::array({{{"loop_out_switch", 1}, {"format", "1080p60"}, {"audio_switch", 1}}});
        });
    });
    PanelInfo info{};
    fw.get_panel_info(&info);
    info.input.present = 1;
    info.input.height = 1080;
    // The rate is cut to a whole number, so 59.94 becomes 59 and not 60. That decides which output
    // formats are offered below.
    info.input.fps = 59.94f;
    std::strcpy(info.input.format, "1080p59");
    fw.set_panel_info(info);
    dm.work_mode = 0;
    ASSERT_EQ(video_output_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.input_fps, 59);
    EXPECT_EQ(data.output_format_count, 2); // 59 is no listed rate
    // Just the rate changes, and the format text stays 1080p59. The count still rises from 2 to 5,
    // so the list follows the rate, and the configured 1080p60 is now found at position 2.
    info.input.fps = 60;
    fw.set_panel_info(info);
    ASSERT_EQ(video_output_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.output_format_index, 2);
    EXPECT_EQ(data.output_format_count, 5);
    EXPECT_EQ(data.loop_out_switch, 1);

    // In decoder mode the list no longer depends on the input: twelve formats in a fixed order, of
    // several rates and heights.
    dm.work_mode = 1;
    ASSERT_EQ(video_output_view(&dm, data, &fw, &cfg), 0);
    std::vector<std::string> names;
    // Names are read through the reported count and the accessor, so the comparison fails if the
    // count and the list behind it disagree.
    for (int i = 0; i < data.output_format_count; ++i)
        names.push_back(dm.output_format_name_at(i));
    EXPECT_EQ(names, (std::vector<std::string>{"2160p24", "1080p24", "2160p30", "1080p30", "1080p60", "1080i60",
                                               "720p60", "2160p25", "1080p25", "1080p50", "1080i50", "720p50"}));

    // With no output record the view fails, but only after it has taken over the input state: the
    // manager's height still moves to 720.
    root.edit("video_setup", [](Json &d) { d["vo"] = Json::array(); });
    Framework &again = root.make_framework(FrameworkSteps{});
    info.input.height = 720;
    again.set_panel_info(info);
    EXPECT_EQ(video_output_view(&dm, data, &again, &cfg), -1);
    EXPECT_EQ(dm.input_height, 720); // read all the same
}

TEST_F(OledViews, RecordTaskShownAndItsLimitCode) {
    Framework &fw = start();
    // No tasks are scripted yet. An empty task list has its own code, -2, apart from the -1 for a
    // missing argument.
    EXPECT_EQ(record_info_view(&dm, data, &fw, &cfg), -2);
    // Builds a task as the recorder reports it. Every task carries the index "1", so the tests can
    // tell tasks apart only by position and storage.
    auto task = [](int storage, int limit_type, int size, int time, int loop) {
        return Json{{"index", "1"},       {"status", 0},          {"enable", 1},     {"record_loop_mode", loop},
                    {"limit_type", limit_type}, {"size_limit", size}, {"time_limit", time}, {"record_format", 2},
                    {"storageInfo", {{"index", storage}, {"name", "SD"}}}};
    };
    // The task on the remembered storage comes first, then one on the chosen storage, then the
    // first task. In row one, storage 0 is remembered and 1 chosen, so position 1 wins. The code
    // joins type and limit: time 0 gives 1, time 3 gives 4, size 2 gives 6 and size 3 gives 7.
    // Size 9 falls back to 1, and limit type 2 gives 0.
    struct Case {
        Json tasks;
        int remembered, chosen;
        int pos, code, loop, remembered_after;
    } cases[] = {
        {Json::array({task(1, 0, 2, 0, 1), task(0, 1, 0, 0, 1), task(1, 0, 0, 0, 0)}), 0, 1, 1, 1, 1, 0},
        {Json::array({task(1, 0, 2, 0, 1)}), 1, 0, 0, 6, 1, 1},
        {Json::array({task(1, 2, 0, 0, 1)}), 1, 0, 0, 0, 0, 1},
        {Json::array({task(1, 1, 0, 3, 0)}), 1, 0, 0, 4, 0, 1},
        // Neither the remembered nor the chosen storage: the first task's.
        {Json::array({task(3, 0, 9, 0, 0), task(1, 0, 0, 0, 0)}), 0, 2, 0, 1, 0, 3},
        // The chosen storage's first task, which becomes the remembered one.
        {Json::array({task(3, 0, 1, 0, 0), task(2, 0, 3, 0, 0)}), 0, 2, 1, 7, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tasks.dump());
        g_tasks = c.tasks;
        // storage_id is both input and output: the view overwrites it with the storage of the task
        // it picked. It has to be set again for each row.
        data.storage_id = c.remembered;
        data.storage_choice = c.chosen;
        ASSERT_EQ(record_info_view(&dm, data, &fw, &cfg), 0);
        EXPECT_EQ(data.task_index, c.pos);
        EXPECT_EQ(data.limit_type, c.code);
        EXPECT_EQ(data.loop_mode, c.loop);
        EXPECT_EQ(data.storage_id, c.remembered_after);
        EXPECT_EQ(data.tasks.size(), c.tasks.size());
        EXPECT_EQ(data.task_any_enabled, 1);
    }
}

TEST_F(OledViews, StreamPlaySourcesAndCameras) {
    Framework &fw = start([](FrameworkRoot &r) {
        r.edit("stream_setup", [](Json &d) {
            // The SRT server plays while the second stream is switched on as well, so the expected
            // source 4 shows that SRT goes before the streams.
            d["srt_server"] = {{"server_switch", 1}, {"play_switch", 1}};
            d["streamplay"] = Json::array({{{"index", 0}, {"switch", 0}, {"name", "a"}},
                                           {{"index", 1}, {"switch", 1}, {"name", "b"}}});
        });
        r.edit("mediaplayer_setup", [](Json &d) { d["uvc"] = Json::array({{{"switch", 0}}}); });
    });
    dm.work_mode = 1;
    ASSERT_EQ(streamplay_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.active_source, 4);
    // active_source is a type code and source_index its position in source_types. Type 4 stands
    // third in 1, 2, 4, 3, 5, hence 2.
    EXPECT_EQ(data.source_index, 2);
    EXPECT_EQ(std::vector<int>(data.source_types, data.source_types + data.source_count),
              (std::vector<int>{1, 2, 4, 3, 5}));
    EXPECT_EQ(data.srt_playing, 1);
    EXPECT_EQ(data.play_count, 2);
    EXPECT_EQ(data.stream_play_switch, 1);

    // The cameras as the player reports them.
    auto cam = [](int hub, int dev, int ok) {
        return Json{{"switch", 0},        {"usbhub_check", hub}, {"dev_check", dev},
                    {"format_check", ok}, {"resolution_check", ok}, {"fps_check", ok}};
    };
    // With a hub reported, the first camera whose dev_check is 1 is taken: the second one in row
    // one, the first in row two. Without a hub just the first camera counts, so row three gives -1
    // although its second camera is present and passes. ready also needs the format, resolution
    // and rate checks.
    struct Uvc {
        Json cams;
        int hub, id, ready;
    } cams[] = {
        {Json::array({cam(1, 0, 0), cam(0, 1, 1)}), 1, 1, 1},
        {Json::array({cam(1, 1, 0), cam(0, 1, 0)}), 1, 0, 0},
        {Json::array({cam(0, 0, 1), cam(0, 1, 1)}), 0, -1, 0},
        {Json::array({cam(0, 1, 1)}), 0, 0, 1},
    };
    for (const Uvc &u : cams) {
        SCOPED_TRACE(u.cams.dump());
        g_uvc_report = u.cams;
        ASSERT_EQ(streamplay_view(&dm, data, &fw, &cfg), 0);
        EXPECT_EQ(data.uvc_hub, u.hub);
        EXPECT_EQ(data.uvc_id, u.id);
        EXPECT_EQ(data.uvc_ready, u.ready);
    }

    // An NDI source reporting a play status wins; its name is cut to 67.
    g_ndi = Json::array({{{"index", 0}, {"streamplay_status", 1}, {"name", std::string(100, 'n')}}});
    ASSERT_EQ(streamplay_view(&dm, data, &fw, &cfg), 0);
    EXPECT_EQ(data.active_source, 5);
    EXPECT_EQ(data.source_index, 4);
    EXPECT_EQ(data.ndi_name, std::string(67, 'n'));

    // Encoder mode: the last decoder values, the five items all the same.
    dm.work_mode = 0;
    g_ndi = Json::array();
    // New menu data, and the NDI script is emptied above, so the source 5 found here can come
    // neither from the data nor from a new query. It was kept in the manager.
    MenuData fresh;
    ASSERT_EQ(streamplay_view(&dm, fresh, &fw, &cfg), 0);
    EXPECT_EQ(fresh.active_source, 5);
    EXPECT_EQ(fresh.source_count, 5);

    // Nothing switched on, nothing playing.
    root.edit("stream_setup", [](Json &d) {
        // play_switch stays 1 while the server is off, which must not count as playing.
        d["srt_server"] = {{"server_switch", 0}, {"play_switch", 1}};
        d["streamplay"] = Json::array();
    });
    Framework &quiet = root.make_framework(FrameworkSteps{});
    g_uvc_report = Json::array({cam(0, 0, 0)});
    // Back to decoder mode, since encoder mode would repeat the remembered source 5 instead of
    // looking again.
    dm.work_mode = 1;
    ASSERT_EQ(streamplay_view(&dm, data, &quiet, &cfg), 0);
    EXPECT_EQ(data.active_source, 0);
    EXPECT_EQ(data.source_index, 0);
    EXPECT_EQ(data.ndi_name, "");
}

} // namespace
