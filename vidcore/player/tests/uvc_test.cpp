// USB cameras on the camera stand-in: the mode rules and lists, the check
// and the automatic choice, the "uvc" API, the PTZ controls, and cameras
// plugged by `usbcam plug` played to the media stand-in's outputs.
#include "board_test.h"
#include "board.h"
#include "framework_root.h"
#include "global_params.h"
#include "kit.h"
#include "media.h"
#include "mediaplayer.h"
#include "player.h"
#include "player_internal.h"
#include "ptz.h"
#include "test_paths.h"
#include "usbcam.h"
#include "usbcam_child.h"
#include "usbcam_test.h"
#include "uvc_api_test.h"
#include "uvc_input.h"
#include "vmp.h"
#include "vmp_test.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}


#include <cmath>
#include <linux/videodev2.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>


namespace {

using Strings = std::vector<std::string>;

// Gives back whether the condition came true, so a caller has to assert on the result. The limit
// is 20 s unless a call passes its own, as the replug wait does with 30 s.
bool wait_for(const std::function<bool()> &f, int ms = 20000) { return e2e::poll_until(f, ms, 10); }

// A camera description: each format's sizes as "WxH@num/den@num/den...".
std::string camera(const std::vector<std::pair<std::string, std::vector<std::string>>> &formats,
                   const std::string &extra = "") {
    // The description is built as JSON and returned as one string, ready for plug(). A format with
    // no sizes, as in {"YUYV", {}}, still gets an empty "sizes" array.
    Json fs = Json::array();
    for (const auto &[fourcc, sizes] : formats) {
        Json f = {{"fourcc", fourcc}, {"description", fourcc + " format"}, {"sizes", Json::array()}};
        for (const auto &s : sizes) {
            int w = 0, h = 0, used = 0;
            // %n stores how many characters were read and does not count in sscanf's result. For
            // "1080x1920@1/30@1/25" used becomes 9, the index of the first '@', where the rate
            // loop starts.
            sscanf(s.c_str(), "%dx%d%n", &w, &h, &used);
            Json iv = Json::array();
            int num = 0, den = 0, more = 0;
            // Each round reads one "@num/den" and moves on by its length: "@1/30" sets more to 5.
            // The loop ends when two numbers no longer match, at the end of the string, so a size
            // without rates keeps an empty interval list.
            for (const char *at = s.c_str() + used; sscanf(at, "@%d/%d%n", &num, &den, &more) == 2; at += more)
                iv.push_back({num, den});
            f["sizes"].push_back({{"width", w}, {"height", h}, {"intervals", iv}});
        }
        fs.push_back(f);
    }
    Json d = {{"card", "Cam"}, {"formats", fs}};
    // Merges top-level keys into the description, such as "mic" or "fail". A key that is already
    // there would be replaced, not joined: an extra "formats" would drop the list built above.
    if (!extra.empty())
        d.update(Json::parse(extra));
    return d.dump();
}

// Writes the description as node n below the test's root. The stream truncates the file, so
// plugging the same n again replaces the camera, which the microphone probe cases rely on. The
// result of mkdir is ignored because the directory exists from the second call on.
void plug(const std::string &root, int n, const std::string &desc) {
    mkdir((root + "/dev").c_str(), 0755);
    std::ofstream(root + "/dev/uvc" + std::to_string(n)) << desc;
}

// The rate here is frames per second, the inverse of the interval in a camera description: 30, 1
// asks for what camera() writes as "@1/30". The value-initialised struct leaves the name and
// description fields zeroed.
uvc_params mode(int dev, int type, int w, int h, int num, int den) {
    uvc_params p{};
    p.dev_id = dev;
    p.format_type = type;
    p.width = w;
    p.height = h;
    p.fps_num = num;
    p.fps_den = den;
    return p;
}

// Packs the check into four digits, in the order device, format, resolution, rate, so a case can
// be compared as one string. "1100" means the camera and the format are there but the size was
// refused.
std::string flags(const uvc_params &p) {
    uvc_check_result c{};
    uvc_check_params(&p, &c);
    return std::to_string(c.dev_check) + std::to_string(c.format_check) + std::to_string(c.resolution_check) +
           std::to_string(c.fps_check);
}

class UvcModes : public testing::Test {
  protected:
    // gtest builds a new fixture object for each test, so cameras plugged below this root do not
    // carry over to the next one.
    TestRoot root;
};

TEST_F(UvcModes, CheckFlagsFollowTheCameraAndTheRules) {
    plug(root.path(), 0, camera({{"MJPG", {"1280x720@1/30", "1920x1080@1/60", "720x480@1/30"}}}));
    plug(root.path(), 1, camera({{"H264", {"1080x1920@1/30@1/25", "3840x2160@1/50@1/30"}}}));
    plug(root.path(), 2,
         R"({"card": "S", "formats": [{"fourcc": "YUYV", "size_type": "stepwise"},
             {"fourcc": "NV12", "sizes": [{"width": 640, "height": 480, "interval_type": "continuous"}]}]})");
    plug(root.path(), 4, camera({{"MJPG", {"1280x720@1/30"}}}, R"({"fail": ["QUERYCAP"]})"));
    // In these cases a failed step also leaves the later digits 0. A listed rate is not enough:
    // the H264 camera offers 1080x1920 at 30 and 25 but passes at 25, and 3840x2160 at 50 and 30
    // but passes at 30. A rate that is not listed fails too: 15 against a single 1/30 gives
    // "1110".
    struct Case {
        uvc_params p;
        const char *want;
    } cases[] = {
        {mode(0, 0, 1280, 720, 30, 1), "1111"},
        {mode(0, 0, 1920, 1080, 60, 1), "1110"}, // MJPEG at 1920 stops at 31
        {mode(0, 0, 720, 480, 30, 1), "1100"},   // a width MJPEG never decodes
        {mode(0, 1, 1280, 720, 30, 1), "1000"},  // a format it does not offer
        {mode(0, 0, 1280, 720, 15, 1), "1110"},
        {mode(1, 3, 1080, 1920, 30, 1), "1110"},
        {mode(1, 3, 1080, 1920, 25, 1), "1111"},
        {mode(1, 3, 3840, 2160, 50, 1), "1110"},
        {mode(1, 3, 3840, 2160, 30, 1), "1111"},
        {mode(2, 1, 640, 480, 30, 1), "1000"}, // stepwise sizes
        {mode(2, 2, 640, 480, 30, 1), "1100"}, // a continuous interval
        {mode(3, 0, 1280, 720, 30, 1), "0000"}, // nothing plugged
        {mode(5, 0, 1280, 720, 30, 1), "0000"},
        {mode(-1, 0, 1280, 720, 30, 1), "0000"},
        {mode(0, 9, 1280, 720, 30, 1), "1000"},
        {mode(4, 0, 1280, 720, 30, 1), "0000"}, // its capabilities cannot be read
    };
    for (const auto &c : cases)
        EXPECT_EQ(flags(c.p), c.want) << c.p.dev_id << " " << c.p.format_type << " " << c.p.width << "x" << c.p.height
                                      << "@" << c.p.fps_num << "/" << c.p.fps_den;
    // With no camera behind the id, the lists, the automatic choice and the name lookup all have
    // to report -1, not an empty success.
    for (int id : {5, -1}) {
        uvc_params p = mode(id, 0, 1280, 720, 30, 1);
        uvc_format_list fl;
        uvc_size_list sl;
        uvc_rate_list rl;
        EXPECT_EQ(find_format_list(&p, &fl), -1);
        EXPECT_EQ(find_framesize_list(&p, &sl), -1);
        EXPECT_EQ(find_fps_list(&p, &rl), -1);
        EXPECT_EQ(uvc_auto_select(&p), -1);
        EXPECT_EQ(uvc_fill_names(&p), -1);
    }
    // Stepwise lists are empty.
    uvc_params s = mode(2, 1, 640, 480, 30, 1);
    uvc_size_list sl;
    // The call fails, yet the count still has to read 0, so a caller that loops over the list
    // without looking at the result sees no entries.
    EXPECT_EQ(find_framesize_list(&s, &sl), -1);
    EXPECT_EQ(sl.count, 0);

    // In device role the port has no cameras.
    mkdir((root.path() + "/sys/devices").c_str(), 0755);
    // The role file has to exist before the role is set; it starts out as "usb_device".
    std::filesystem::create_directories(root.path() + "/sys/devices/platform/soc/usbc0");
    std::ofstream(root.path() + "/sys/devices/platform/soc/usbc0/otg_role") << "usb_device";
    usb_otg_settle_ms_for_test(0);
    usb_otg_set_role(1);
    ASSERT_EQ(get_usb_otg_role(), 1);
    uvc_params ok = mode(0, 0, 1280, 720, 30, 1);
    // The same mode gave "1111" above and the camera's node is still in place, so the change of
    // role alone turns every digit to 0.
    EXPECT_EQ(flags(ok), "0000");
    uvc_format_list fl;
    EXPECT_EQ(find_format_list(&ok, &fl), -1);
    EXPECT_EQ(uvc_auto_select(&ok), -1);
    // The role and the settle time belong to the process, not to the fixture. They are put back
    // here so that later tests find the port and its cameras as before.
    usb_otg_role_reset_for_test();
    usb_otg_settle_ms_for_test(-1);
}

TEST_F(UvcModes, ListsAndTheAutomaticChoice) {
    // Sixty formats, ten more than the list holds. The second has a code the player does not know,
    // to show that this list keeps it as an unknown type and does not skip it.
    std::vector<std::pair<std::string, std::vector<std::string>>> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.push_back({i == 1 ? "ABCD" : "YUYV", {}});
    plug(root.path(), 0, camera(sixty));
    plug(root.path(), 1, camera({{"H264", {"1920x1080@1/30", "1280x720@1/30", "640x480@1/30"}}}));
    plug(root.path(), 2, camera({{"H265", {"1920x1080@1/30"}}}));
    plug(root.path(), 3,
         camera({{"MJPG", {"1920x1080@1/30", "848x480@1/30", "5000x400@1/30"}}, {"XYZW", {}}, {"YUYV", {"640x480@1/30"}}}));

    uvc_params p = mode(0, 1, 0, 0, 0, 0);
    uvc_format_list fl;
    ASSERT_EQ(find_format_list(&p, &fl), 0);
    // The list stops at 50 entries and the call still succeeds; the last ten formats are left out
    // without an error.
    EXPECT_EQ(fl.count, 50);
    EXPECT_EQ(fl.entry[1].format_type, UVC_FORMAT_UNKNOWN);
    EXPECT_STREQ(fl.entry[1].name, "ABCD format");

    // The last-listed size of the first usable format, at its first rate.
    uvc_params a = mode(1, 0, 1280, 720, 60, 1);
    ASSERT_EQ(uvc_auto_select(&a), 0);
    EXPECT_EQ(a.format_type, 3);
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(a.fps_num, 30);
    EXPECT_EQ(a.fps_den, 1);
    EXPECT_STREQ(a.fps_desc, "30.00");
    // An H265 mode passes the check when it is asked for by name. Once the width no longer fits
    // the camera, the automatic choice finds nothing: it does not fall back to this camera's only
    // format, H265.
    uvc_params h = mode(2, 5, 1920, 1080, 30, 1);
    EXPECT_EQ(flags(h), "1111");
    h.width = 1280;
    EXPECT_EQ(uvc_auto_select(&h), -1);

    // The JSON lists: only known formats, only sizes the player takes.
    uvc_params m = mode(3, 0, 1920, 1080, 30, 1);
    Json formats = Json::array(), sizes = Json::array(), rates = Json::array();
    ASSERT_EQ(MediaPlayer_uvc_GetFormatList(m, formats), 0);
    EXPECT_EQ(formats, Json::parse(R"([{"format_type":0,"desc":"MJPEG"},{"format_type":1,"desc":"YUY2"}])"));
    ASSERT_EQ(MediaPlayer_uvc_GetFrameSizeList(m, sizes), 0);
    EXPECT_EQ(sizes, Json::parse(R"([{"width":1920,"height":1080,"desc":"1920x1080"}])"));
    ASSERT_EQ(MediaPlayer_uvc_GetFpsList(m, rates), 0);
    EXPECT_EQ(rates, Json::parse(R"([{"num":30,"den":1,"desc":"30.00"}])"));

    // A zero denominator has to give the text "0.00", not a division by zero.
    uvc_params n = mode(3, 0, 1920, 1080, 30, 0);
    ASSERT_EQ(uvc_fill_names(&n), 0);
    EXPECT_STREQ(n.fps_desc, "0.00");
    EXPECT_STREQ(n.dev_name, "Cam");
    EXPECT_STREQ(n.resolution_desc, "1920x1080");
    // 6 is the last type with a name here; 7 gives an empty string, not a null pointer, so the
    // result can be compared and copied as text.
    EXPECT_STREQ(MediaPlayer_uvc_GetFormatName(6), "HEVC");
    EXPECT_STREQ(MediaPlayer_uvc_GetFormatName(7), "");
}

TEST(UvcMicrophone, ChunkTimesAndTheProbe) {
    int64_t t = 0;
    std::vector<int64_t> times;
    // Each time is computed from the one before it. A step of 21333 µs is 1024 samples at 48 kHz,
    // 21333.33 µs cut to a whole number, so a third of a microsecond is lost per chunk. 375 chunks
    // are 384000 samples, exactly 8 s; there the lost 125 µs are made good.
    for (int n = 0; n <= 375; ++n)
        times.push_back(t = pcm_chunk_time(n, 48000, t));
    EXPECT_EQ(std::vector<int64_t>(times.begin(), times.begin() + 4), (std::vector<int64_t>{0, 21333, 42666, 63999}));
    EXPECT_EQ(times[374], 374 * 21333); // accumulated, truncated
    EXPECT_EQ(times[375], 8000000);     // exact, not 7,999,875

    TestRoot root;
    // The probe takes s16le with one or two channels. Where there is a choice it prefers stereo to
    // mono and 48000 to 44100. Four channels, s32le or a lone rate of 8000 are refused with -1,
    // and both outputs then read 0.
    struct Case {
        const char *mic;
        int result, channels, rate;
    } cases[] = {
        {R"({"formats": ["s16le"], "channels": [1, 2], "rates": [44100, 48000]})", 0, 2, 48000},
        {R"({"formats": ["s16le"], "channels": [1], "rates": [32000]})", 0, 1, 32000},
        {R"({"formats": ["s16le"], "channels": [4], "rates": [48000]})", -1, 0, 0},
        {R"({"formats": ["s32le"], "channels": [2], "rates": [48000]})", -1, 0, 0},
        {R"({"formats": ["s16le"], "channels": [2], "rates": [8000]})", -1, 0, 0},
    };
    for (const auto &c : cases) {
        // Node 0 is rewritten for each case, and the microphone goes into the same description as
        // the camera. "hw:0" is the sound card asked for throughout.
        plug(root.path(), 0, camera({{"YUYV", {"640x480@1/30"}}}, std::string(R"({"mic": )") + c.mic + "}"));
        int ch = 0, rate = 0;
        EXPECT_EQ(find_uac_info_support("hw:0", &ch, &rate), c.result) << c.mic;
        EXPECT_EQ(ch, c.channels) << c.mic;
        EXPECT_EQ(rate, c.rate) << c.mic;
    }
}

// ---- the API --------------------------------------------------------------------

class UvcApi : public testing::Test {
  protected:
    // The order matters: the framework is made, the "uvc" list is put into its document, and then
    // MediaPlayer_Init gets the framework, so the player starts with the five entries in place.
    void SetUp() override {
        fw = &root.make_framework(FrameworkSteps{});
        ASSERT_TRUE(fw->ok());
        fw->mpp_running = 1;
        Json &mp = fw->doc(DOC_MEDIAPLAYER);
        mp["uvc"] = Json::array();
        // Ids 0 to 4 sit at the index of the same number, which element() relies on and which
        // makes 5 and -1 the nearest ids out of range. Each entry starts switched off, with MJPEG
        // 1280x720 at 30 fps stored.
        for (int i = 0; i < 5; ++i)
            mp["uvc"].push_back({{"id", i},
                                 {"switch", 0},
                                 {"format", {{"format_type", 0}}},
                                 {"resolution", {{"width", 1280}, {"height", 720}}},
                                 {"fps", {{"num", 30}, {"den", 1}}}});
        MediaPlayer_Init(fw, 1, 1, 1, 0);
    }
    void TearDown() override { MediaPlayer_Exit(); }
    // Sends one request to the group handler and returns the reply. The reply starts out as
    // success, so a handler that reports nothing counts as "00000". The settings lock is held for
    // the whole call and is released by the guard even when the handler throws on a bad key.
    Json call(bool set, const std::string &opt, const Json &data = Json::object()) {
        Json req = {{"group", "uvc"}, {"opt", opt}, {"data", data}};
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        std::lock_guard<std::recursive_mutex> lk(fw->mediaplayer_lock());
        mediaplayer_group_handler(*fw, req, reply, set);
        return reply;
    }
    // Returned by value: a snapshot of the stored entry, so changing it does not touch the
    // settings.
    Json element(int id) { return fw->get_mediaplayer_setup()["uvc"][id]; }
    FrameworkRoot root;
    // Points at what root made and is not deleted here. TearDown calls MediaPlayer_Exit before the
    // fixture's members, root among them, are destroyed.
    Framework *fw = nullptr;
};

TEST_F(UvcApi, CodesAndStoredModes) {
    plug(root.path(), 0, camera({{"MJPG", {"1920x1080@1/30", "1280x720@1/30"}}, {"YUYV", {"640x480@1/30"}}}));
    // 190006 answers an id outside 0 to 4, for setting and reading alike. 190004 is a valid id
    // with no camera plugged, 190005 a list that cannot be read, 190007 a close of an entry that
    // is not open, and 00003 an unknown option on either side.
    struct Case {
        bool set;
        const char *opt;
        Json data;
        const char *status;
    } cases[] = {
        {true, "uvc_open", {{"id", 5}}, "190006"},
        {true, "uvc_open", {{"id", -1}}, "190006"},
        {true, "uvc_close", {{"id", 5}}, "190006"},
        {true, "set_info", {{"id", 5}}, "190006"},
        {true, "uvcinfo_match_tvn", {{"id", -1}}, "190006"},
        {false, "get_format_list", {{"id", 5}}, "190006"},
        {true, "uvc_open", {{"id", 1}}, "190004"},
        {true, "uvcinfo_match_tvn", {{"id", 1}}, "190004"},
        {true, "uvc_close", {{"id", 0}}, "190007"},
        {false, "get_format_list", {{"id", 2}}, "190005"},
        {true, "no_such", {{"id", 0}}, "00003"},
        {false, "no_such", {{"id", 0}}, "00003"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(call(c.set, c.opt, c.data)["status"], c.status) << c.opt << " " << c.data.dump();

    // One key at a time, unchecked.
    EXPECT_EQ(call(true, "set_info", {{"id", 0}, {"fps", {{"num", 60}}}})["status"], "00000");
    EXPECT_EQ(element(0)["fps"], Json::parse(R"({"num": 60, "den": 1})"));
    EXPECT_EQ(call(true, "uvc_open", {{"id", 0}})["status"], "190003");
    // The camera's first usable mode replaces it.
    EXPECT_EQ(call(true, "uvcinfo_match_tvn", {{"id", 0}})["status"], "00000");
    EXPECT_EQ(element(0)["format"]["format_type"], 0);
    // 1280x720 is the last size of the camera's first format. The larger 1920x1080 before it and
    // the YUYV format after it are not chosen.
    EXPECT_EQ(element(0)["resolution"], Json::parse(R"({"width": 1280, "height": 720})"));
    EXPECT_EQ(element(0)["fps"], Json::parse(R"({"num": 30, "den": 1})"));

    Json r = call(false, "get_format_list", {{"id", 0}});
    // The request carries nothing but the id, so the handler takes the rest from the stored mode:
    // two formats, then the two MJPEG sizes, then the single rate of 1280x720.
    EXPECT_EQ(r["data"]["format_list"].size(), 2u);
    r = call(false, "get_resolution_list", {{"id", 0}});
    EXPECT_EQ(r["data"]["resolution_list"].size(), 2u);
    r = call(false, "get_fps_list", {{"id", 0}});
    EXPECT_EQ(r["data"]["fps_list"], Json::parse(R"([{"num":30,"den":1,"desc":"30.00"}])"));

    // Device class 09 is a USB hub. One such device in the tree is enough for the list to report a
    // hub, and it does so in the first entry but not in the second.
    std::filesystem::create_directories(root.path() + "/sys/bus/usb/devices/1-1");
    std::ofstream(root.path() + "/sys/bus/usb/devices/1-1/bDeviceClass") << "09\n";
    r = call(false, "get_list_info");
    const Json &l = r["data"]["uvc_list"];
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0]["name"], "Cam");
    EXPECT_EQ(l[0]["usbhub_check"], 1);
    EXPECT_FALSE(l[1].contains("usbhub_check"));
    EXPECT_EQ(l[0]["format"]["desc"], "MJPEG");
    EXPECT_EQ(l[0]["fps"]["desc"], "30.00");
    // Entry 0 matches its camera in all four checks after the automatic choice. Entry 1 has no
    // camera, so its checks are 0, yet it is still listed.
    for (const char *k : {"dev_check", "format_check", "resolution_check", "fps_check"}) {
        EXPECT_EQ(l[0][k], 1) << k;
        EXPECT_EQ(l[1][k], 0) << k;
    }
    EXPECT_EQ(l[0]["play_status"], 0);
    EXPECT_EQ(l[0]["bandwidth"], 0);
    // The stored list stays without the decorations.
    EXPECT_FALSE(element(0).contains("name"));
    EXPECT_FALSE(element(0)["format"].contains("desc"));

    // Missing and ill-typed keys are the entry's JSON errors.
    EXPECT_THROW(call(true, "uvc_open", Json::object()), Json::exception);
    EXPECT_THROW(call(true, "uvc_open", {{"id", "0"}}), Json::exception);
}

// The player's open and close fail only where the host cannot make them
// (the previous player's close, the window): failing stand-ins show what
// the handlers answer and that they keep the stored element.
TEST_F(UvcApi, PlayerFailuresAnswer190001And190002) {
    plug(root.path(), 0, camera({{"MJPG", {"1280x720@1/30", "640x480@1/30"}}}));
    // Static, so that the lambdas below can use them without capturing anything; a lambda with
    // captures does not convert to a plain function pointer. They keep their values between cases
    // and are set again at the start of each.
    static int opens, closes;
    static bool open_fails, close_fails;
    const UvcPlayerCalls failing = {[](const uvc_params *, int) { return ++opens, open_fails ? -1 : 0; },
                                    [](int) { return ++closes, close_fails ? -1 : 0; }};
    uvc_api_player_calls_for_test(&failing);
    // The counts show the order of the steps. With the camera switched on, uvcinfo_match_tvn
    // closes first and opens after that: when the close fails, no open is tried (0 and 1), and
    // when the open fails, the close has already been made (1 and 1).
    struct Case {
        const char *opt;
        int switched, fps; // the stored element before
        bool open_fails, close_fails;
        const char *status;
        int opens, closes;
    } cases[] = {
        {"uvc_open", 0, 30, true, false, "190001", 1, 0},
        {"uvc_close", 1, 30, false, true, "190002", 0, 1},
        // A stored mode the camera does not offer, on a switched-on camera.
        {"uvcinfo_match_tvn", 1, 60, false, true, "190002", 0, 1},
        {"uvcinfo_match_tvn", 1, 60, true, false, "190001", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opt + std::string(" ") + c.status);
        // Writes straight into the document, past the handlers, so each case starts from a known
        // entry. A stored 60 fps is a rate this camera does not have, which makes
        // uvcinfo_match_tvn pick another mode and reopen.
        Json &e = fw->doc(DOC_MEDIAPLAYER)["uvc"][0];
        e["switch"] = c.switched;
        e["fps"] = {{"num", c.fps}, {"den", 1}};
        opens = closes = 0;
        open_fails = c.open_fails;
        close_fails = c.close_fails;
        const Json r = call(true, c.opt, {{"id", 0}});
        EXPECT_EQ(r["status"], c.status);
        EXPECT_EQ(r["rsp"], c.open_fails ? "uvc player open failed !!!" : "media close failed !!!");
        EXPECT_EQ(opens, c.opens);
        EXPECT_EQ(closes, c.closes);
        // The entry must read as it did before the request. This holds in the last case too, where
        // the close went through and a new mode had been chosen before the open failed.
        EXPECT_EQ(element(0)["switch"], c.switched);
        EXPECT_EQ(element(0)["fps"]["num"], c.fps);
    }
    // The table of calls is a local of this test, so the pointer to it has to be taken back before
    // the function returns.
    uvc_api_player_calls_for_test(nullptr);
}

// ---- PTZ ------------------------------------------------------------------------

const char *kPtzCamera = R"({"card": "P", "formats": [{"fourcc": "YUYV", "sizes": [{"width": 640, "height": 480,
  "intervals": [[1, 30]]}]}], "controls": [
  {"id": "pan_absolute", "min": -36000, "max": 36000, "step": 3600},
  {"id": "tilt_absolute", "min": -180, "max": 180, "step": 1},
  {"id": "zoom_absolute", "min": 0, "max": 3600, "step": 10}]})";

class UvcPtz : public UvcApi {
  protected:
    // The player is initialised first, then the camera is plugged, then its control is opened. The
    // trace is emptied at the end so that writes() starts with the test's own moves and not with
    // what opening the control left there.
    void SetUp() override {
        UvcApi::SetUp();
        plug(root.path(), 0, kPtzCamera);
        open_ctrl();
        ASSERT_TRUE(uvc_input().ctrl_open());
        usbcam_trace_take("/dev/uvc0");
    }
    // Opens the camera's control; its stepping thread reads the positions
    // as it starts.
    void open_ctrl() {
        const uvc_params p = mode(0, 1, 640, 480, 30, 1);
        open_uvc_ctrl(&p);
    }
    // Closes the control, and with it the stepping thread, before the base class shuts the player
    // down.
    void TearDown() override {
        close_uvc_ctrl();
        UvcApi::TearDown();
    }
    // Goes directly to the PTZ handler and, unlike call(), takes no settings lock, so whatever
    // locking the presets need has to come from the handler itself.
    Json ptz(const std::string &opt, const Json &data = Json::object()) {
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        MediaPlayer_uvc_ctrl({{"group", "ptz_ctrl"}, {"opt", opt}, {"data", data}}, reply);
        return reply;
    }
    // The control writes so far.
    Strings writes() {
        Strings all = usbcam_trace_take("/dev/uvc0");
        trace.insert(trace.end(), all.begin(), all.end());
        return trace;
    }
    Strings trace;
};

TEST_F(UvcPtz, MovesStepTheControlsUntilStopped) {
    // The API's speeds are divided by ten and cut toward zero: 55 becomes 5 and -100 becomes -10.
    ptz("pan_tilt", {{"pan_speed", 55}, {"tilt_speed", -100}});
    ASSERT_TRUE(wait_for([] { return uvc_input().pan_speed() == 5 && uvc_input().tilt_speed() == -10; }));
    // Pan: one level, one step of 3600 toward the minimum. Tilt: step 1,
    // four levels, four steps down at full speed.
    ASSERT_TRUE(wait_for([&] {
        const Strings w = writes();
        return std::count_if(w.begin(), w.end(), [](const std::string &s) { return s.find("0x9a0909") != s.npos; }) >= 2;
    }));
    ptz("pan_tilt", {{"pan_speed", 0}, {"tilt_speed", 0}});
    ASSERT_TRUE(wait_for([] { return uvc_input().pan_speed() == 0 && uvc_input().tilt_speed() == 0; }));
    const Strings w = writes();
    ASSERT_FALSE(w.empty());
    // The pan write has to be the very first one. A positive pan speed lowers the value, so one
    // step from 0 gives -3600.
    EXPECT_EQ(std::find(w.begin(), w.end(), "S_CTRL 0x9a0908 -3600"), w.begin());
    EXPECT_NE(std::find(w.begin(), w.end(), "S_CTRL 0x9a0909 -4"), w.end());
    EXPECT_NE(std::find(w.begin(), w.end(), "S_CTRL 0x9a0909 -8"), w.end());

    ptz("zoom", {{"zoom_speed", 100}});
    ASSERT_TRUE(wait_for([] { return usbcam_control_value("/dev/uvc0", V4L2_CID_ZOOM_ABSOLUTE) > 0; }));
    ptz("zoom", {{"zoom_speed", 0}});
    ASSERT_TRUE(wait_for([] { return uvc_input().zoom_speed() == 0; }));
    // 0..3600 step 10 has 4 levels: 40 per move at full speed.
    EXPECT_EQ(usbcam_control_value("/dev/uvc0", V4L2_CID_ZOOM_ABSOLUTE) % 40, 0);

    // A speed move needs both of its keys, so pan_speed alone throws. The absolute move further
    // down accepts pan_value alone and leaves the tilt as it is.
    EXPECT_THROW(ptz("pan_tilt", {{"pan_speed", 10}}), Json::exception);
    EXPECT_THROW(ptz("zoom", {{"zoom_speed", "fast"}}), Json::exception);

    Json r = ptz("get_pan_tilt_absolute");
    EXPECT_EQ(r["data"]["pan"]["status"], 1);
    EXPECT_EQ(r["data"]["pan"]["step"], 3600);
    EXPECT_EQ(r["data"]["tilt"]["min_value"], -180);
    // A value beyond the range is held at the limit: 99999 ends at the maximum of 36000.
    ptz("pan_tilt_absolute", {{"pan_value", 99999}});
    EXPECT_EQ(usbcam_control_value("/dev/uvc0", V4L2_CID_PAN_ABSOLUTE), 36000);
}

TEST_F(UvcPtz, PresetsAndVisca) {
    ptz("pan_tilt_absolute", {{"pan_value", 7200}, {"tilt_value", 30}});
    ptz("set_preset", {{"preset_id", 3}});
    // Moves the pan alone, then saves under the same id. The second save has to replace the first:
    // one preset remains, with pan 3600 and the tilt of 30 from before. Id 256 is not stored.
    ptz("pan_tilt_absolute", {{"pan_value", 3600}});
    ptz("set_preset", {{"preset_id", 3}});
    ptz("set_preset", {{"preset_id", 256}});
    Json all = ptz("get_all_preset")["data"]["uvc_ptz_preset"];
    ASSERT_EQ(all.size(), 1u);
    // The zoom as the camera has it (a test before may have moved it).
    const int zoom = usbcam_control_value("/dev/uvc0", V4L2_CID_ZOOM_ABSOLUTE);
    EXPECT_EQ(all[0], Json({{"preset_id", 3}, {"pan_value", 3600}, {"tilt_value", 30}, {"zoom_value", zoom}}));
    // Moves the camera away from the saved position, so the two values read after the recall can
    // only come from the preset.
    ptz("pan_tilt_absolute", {{"pan_value", -3600}, {"tilt_value", 0}});
    ptz("recall_preset", {{"preset_id", 3}});
    EXPECT_EQ(usbcam_control_value("/dev/uvc0", V4L2_CID_PAN_ABSOLUTE), 3600);
    EXPECT_EQ(usbcam_control_value("/dev/uvc0", V4L2_CID_TILT_ABSOLUTE), 30);
    // Clearing an id that was never saved leaves the list alone. Clearing the last preset leaves
    // an empty array, not a null.
    ptz("clear_preset", {{"preset_id", 9}});
    EXPECT_EQ(ptz("get_all_preset")["data"]["uvc_ptz_preset"].size(), 1u);
    ptz("clear_preset", {{"preset_id", 3}});
    EXPECT_EQ(ptz("get_all_preset")["data"]["uvc_ptz_preset"], Json::array());

    // The sub-type picks the axis and the sign, and speeds are passed on without scaling: 34/96
    // with pan 24 gives -24 and ignores the tilt of 20. 34/99 moves both axes, 5 and -6. 34/101
    // stops despite the speeds it carries, and 5/3 changes nothing even with a zoom speed of 7.
    struct Case {
        int item, sub, pan, tilt, zoom;
        int want_pan, want_tilt, want_zoom;
    } cases[] = {
        {34, 93, 24, 20, 0, 0, 20, 0},  {34, 96, 24, 20, 0, -24, 0, 0}, {34, 99, 5, 6, 0, 5, -6, 0},
        {34, 101, 24, 20, 0, 0, 0, 0},  {5, 6, 0, 0, 7, 0, 0, 7},       {5, 5, 0, 0, 3, 0, 0, -3},
        {5, 7, 0, 0, 0, 0, 0, 0},       {5, 3, 0, 0, 7, 0, 0, 0},
    };
    // A move holds its speed until it is stopped or its axis reaches the
    // limit in its direction: there the speed is set back to 0. Each case
    // starts with the camera in the middle of its ranges and the stepping
    // thread started anew on it (it reads the positions only when it
    // starts), so an axis is many steps from its limit; a poll that comes
    // only after a move has reached it finds the axis at that limit.
    struct Axis {
        unsigned id;
        int low, high;
        bool positive_lowers; // pan: a positive speed moves toward the minimum
    };
    const Axis axes[3] = {{V4L2_CID_PAN_ABSOLUTE, -36000, 36000, true},
                          {V4L2_CID_TILT_ABSOLUTE, -180, 180, false},
                          {V4L2_CID_ZOOM_ABSOLUTE, 0, 3600, false}};
    // True when the axis has the wanted speed, or when it has already stopped at the limit it was
    // heading for. A wanted speed of 0 must match exactly, and a wrong speed other than 0 is never
    // excused.
    const auto moved_as = [&](int axis, int speed, int want) {
        if (speed == want)
            return true;
        if (want == 0 || speed != 0)
            return false;
        const Axis &a = axes[axis];
        // The two conditions differ when the move raises the value. Pan -24: not positive, but pan
        // is reversed, so the limit is 36000. Tilt 20: positive and not reversed, so 180. Zoom -3:
        // neither, so the low end, 0.
        const int limit = (want > 0) != a.positive_lowers ? a.high : a.low;
        return usbcam_control_value("/dev/uvc0", a.id) == limit;
    };
    // The positions are written first and the control reopened afterwards. The other way round,
    // the new stepping thread would start from the old positions.
    const auto restart_in_the_middle = [&] {
        ptz("pan_tilt_absolute", {{"pan_value", 0}, {"tilt_value", 0}});
        ptz("zoom_absolute", {{"zoom_value", 1800}});
        close_uvc_ctrl();
        open_ctrl();
        return uvc_input().ctrl_open();
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(restart_in_the_middle());
        ViscaItem it{};
        it.functionItem = c.item;
        it.functionType = c.sub;
        it.panSpeed = c.pan;
        it.tiltSpeed = c.tilt;
        it.zoomSpeed = c.zoom;
        MediaPlayer_uvc_viscaip_ctrl(&it);
        ASSERT_TRUE(wait_for([&] {
            return moved_as(0, uvc_input().pan_speed(), c.want_pan) &&
                   moved_as(1, uvc_input().tilt_speed(), c.want_tilt) &&
                   moved_as(2, uvc_input().zoom_speed(), c.want_zoom);
        })) << c.item << "/" << c.sub;
        // Stops the axes and waits for it to take effect, so a speed left from this case cannot
        // pass for the result of the next.
        ptz("pan_tilt", {{"pan_speed", 0}, {"tilt_speed", 0}});
        ptz("zoom", {{"zoom_speed", 0}});
        ASSERT_TRUE(wait_for([] { return uvc_input().pan_speed() == 0 && uvc_input().zoom_speed() == 0; }));
    }
    ASSERT_TRUE(restart_in_the_middle());
    // These speeds are fractions of full speed, scaled by ten: 1.5 is held at 1 and gives 10,
    // while -0.35 gives -3.5, cut to -3. As above, an axis that has already reached its limit
    // counts too.
    NdiPtzCmd cmd{};
    cmd.type = 1;
    cmd.pan_speed = 1.5f;
    cmd.tilt_speed = -0.35f;
    MediaPlayer_uvc_ptz_ctrl(cmd);
    EXPECT_TRUE(wait_for([&] {
        return moved_as(0, uvc_input().pan_speed(), 10) && moved_as(1, uvc_input().tilt_speed(), -3);
    }));
}

// Presets stored from a PTZ thread while API requests change the same
// settings: each keeps what the other wrote.
TEST_F(UvcPtz, PresetsAndApiChangesMeetUnderTheSettingsLock) {
    std::atomic<bool> done{false};
    // Saves ids 0 to 7 in turn while clearing the one four places on: at i = 4 it saves 4 and
    // clears 0. Ids repeat, so however the two threads interleave, the list can never hold more
    // than eight presets.
    std::thread presets([&] {
        for (int i = 0; i < 40; ++i) {
            ptz("set_preset", {{"preset_id", i % 8}});
            ptz("clear_preset", {{"preset_id", (i + 4) % 8}});
        }
        done = true;
    });
    int n = 0;
    // Runs for as long as the preset thread does, but at least ten times, so n is above 0 and a
    // last written rate exists even if that thread finishes at once.
    while (!done || n < 10) {
        ASSERT_EQ(call(true, "set_info", {{"id", 0}, {"fps", {{"num", 20 + n % 10}}}})["status"], "00000");
        call(false, "get_list_info");
        ++n;
    }
    presets.join();
    // Read after the join, when nothing else changes the entry. n has been raised once past the
    // last request, so with n = 10 the stored rate must be 20 + 9 = 29.
    const Json e = element(0);
    EXPECT_EQ(e["fps"]["num"], 20 + (n - 1) % 10);
    ASSERT_TRUE(e["ptz_preset"].is_array());
    EXPECT_LE(e["ptz_preset"].size(), 8u);
}

// ---- playing --------------------------------------------------------------------

// testsrc2 with the stand-in's counter band (the frame number) and a 1 kHz
// tone, made once per build tree.
std::string counter_clip() {
    const std::string path = std::string(VIDCORE_BINARY_DIR) + "/player-test-clips/usbcam-counter.mp4";
    if (access(path.c_str(), F_OK) == 0)
        return path;
    std::filesystem::create_directories(std::string(VIDCORE_BINARY_DIR) + "/player-test-clips");
    // Encoded under another name and renamed when done, so a run that is cut short does not leave
    // half a clip to be taken for the finished one. The name still ends in .mp4 because ffmpeg
    // picks the container by the suffix.
    const std::string part = path + ".part.mp4";
    std::string out;
    // 20 s at 30 fps, so 600 numbered frames, with a keyframe every second and no B-frames, which
    // keeps decoding order equal to display order. The program's output is printed if it fails.
    EXPECT_EQ(e2e::run_program({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=320x180:rate=30,format=yuv420p", "-f", "lavfi", "-i",
                                "sine=frequency=1000:sample_rate=48000", "-filter_complex",
                                e2e::counter_band_graph(320, 180), "-map", "[v]", "-map", "1:a", "-t", "20", "-c:v",
                                "libx264", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", part},
                               &out, {}, 120000),
              0)
        << out;
    rename(part.c_str(), path.c_str());
    return path;
}

// `usbcam plug` of the counter clip on node 0 below the test's root.
class Plugged {
  public:
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. A failed plug is therefore recorded and the test goes on.
    Plugged(const std::string &root, const std::vector<std::string> &args)
        : cam_(USBCAM_BIN, root, counter_clip(), args) {
        EXPECT_TRUE(cam_.plugged());
    }
    int unplug() { return cam_.unplug(); }

  private:
    e2e::UsbcamPlug cam_;
};

// Reads the frame number from the picture on the output, or gives -1 if nothing is shown or the
// band cannot be read. The size is stored before the band is read, so w and h are filled even when
// the number is not.
int64_t shown_counter(int *w = nullptr, int *h = nullptr) {
    // One buffer a thread: the waits look many times a second.
    static thread_local std::vector<uint8_t> buf(1920 * 1080 * 3 / 2);
    int width = 0, height = 0;
    uint64_t shown = 0;
    if (vmp_vo_peek(0, 0, 0, buf.data(), int(buf.size()), &width, &height, &shown) != 0 || width <= 0)
        return -1;
    if (w)
        *w = width;
    if (h)
        *h = height;
    uint32_t c = 0;
    return vmp_test_read_counter(buf.data(), width, height, width, &c) == 0 ? int64_t(c) : -1;
}

// Estimates the frequency from the upward zero crossings of the first channel. n counts samples of
// both channels: with 96000 stereo samples there are 48000 frames, 1 s, and 1000 crossings give
// 1000 Hz.
double tone_hz(int dev, int rate = 48000, int channels = 2) {
    std::vector<int16_t> s(96000);
    int n = 0;
    // Less than a tenth of a second, 9600 samples for 48 kHz stereo, is too little to measure. It
    // returns 0, which the callers' waits treat as not there yet.
    if (vmp_ao_peek(dev, 0, s.data(), int(s.size()), &n, nullptr) != 0 || n < rate / 10 * channels)
        return 0;
    int crossings = 0;
    for (int i = channels; i < n; i += channels)
        if (s[i - channels] < 0 && s[i] >= 0)
            ++crossings;
    return crossings * double(rate) / (n / channels);
}

class UvcPlay : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(vmp_sys_init(), 0);
        GlobalParams gp;
        // The current parameters are read first, because GP_ALL writes the whole struct back and
        // the other fields have to keep their values. This happens before MediaPlayer_Init, which
        // here runs without a framework.
        global_params_get(&gp);
        gp.product_id = 2; // a box: sound on both outputs
        gp.mediaplay_output = MediaPlayOutput{0, 0, 0, 0, 0, 0};
        global_params_set(&gp, GP_ALL);
        MediaPlayer_Init(nullptr, 1, 1, 1, 0);
    }
    // Undoes the setup in reverse. The work mode is set back to 0 because a test here switches it
    // to 1 and it would otherwise stay so for the next.
    void TearDown() override {
        MediaPlayer_Exit();
        MediaPlayer_SetWorkMode(0);
        vmp_sys_exit();
    }
    TestRoot root;
};

TEST_F(UvcPlay, RawCameraWithMicrophonePlaysUntilUnplugged) {
    Plugged cam(root.path(), {"--format", "yuyv", "--size", "1280x720", "--fps", "30", "--mic", "48000/2"});
    const uvc_params p = mode(0, 1, 1280, 720, 30, 1);
    ASSERT_EQ(MediaPlayer_uvc_Open(&p, 0), 0);
    ASSERT_EQ(MediaPlayer_GetState(0), PS_PLAYING);
    EXPECT_EQ(MediaPlayer_GetMediaType(0), MEDIA_TYPE_UVC);
    // The pre-set asked the camera for the mode before the demuxer opened it.
    const Strings pre = usbcam_trace_take("/dev/uvc0");
    ASSERT_GE(pre.size(), 2u);
    EXPECT_EQ(pre[0], "S_FMT 1280x720 YUYV");
    EXPECT_EQ(pre[1], "S_PARM 1/30");
    auto &p0 = mediaplayer_table_get().players[0];
    ASSERT_TRUE(wait_for([] { return shown_counter() >= 5; })) << shown_counter();
    const int64_t a = shown_counter();
    // Ten frames beyond the first reading prove that the picture moves on; a single frozen picture
    // would pass the wait before it.
    ASSERT_TRUE(wait_for([&] { return shown_counter() >= a + 10; }));
    // Times are whole multiples of 33333 µs, one frame at 30 fps cut to a whole number, so a
    // remainder would mean that a time was not counted in frames.
    EXPECT_EQ(p0.video_pts_shown.load() % 33333, 0);
    EXPECT_EQ(uvc_raw_dropped(0), 0u);
    MediaInfo info{};
    ASSERT_EQ(MediaPlayer_GetMediaInfo(&info, 0), 0);
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.sample_rate, 48000);
    EXPECT_EQ(info.channels, 2);
    for (int dev : {0, 1}) {
        ASSERT_TRUE(wait_for([&] { return std::fabs(tone_hz(dev) - 1000) < 60; })) << dev << " " << tone_hz(dev);
    }
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetBandwidth(0) > 0; }));

    // Unplugged: the input ends, the player waits for the camera.
    cam.unplug();
    // Two states are accepted: the reconnect thread may already have tried to open the absent
    // camera and failed by the time the state is read.
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetState(0) == PS_INPUT_LOST || MediaPlayer_GetState(0) == PS_OPEN_FAILED; }));
    EXPECT_EQ(MediaPlayer_GetBandwidth(0), 0);
    // Plugged again, the reconnect thread plays it again.
    Plugged again(root.path(), {"--format", "nv12", "--size", "1280x720", "--fps", "30"});
    ASSERT_TRUE(wait_for([] { return MediaPlayer_GetState(0) == PS_PLAYING && MediaPlayer_GetBandwidth(0) > 0; }, 30000));
    EXPECT_EQ(MediaPlayer_uvc_Close(0), 0);
    EXPECT_EQ(MediaPlayer_GetState(0), PS_CLOSED);
}

TEST_F(UvcPlay, CompressedCamerasDecodeAndDecoderWorkModeIsSilent) {
    GlobalParams gp;
    global_params_get(&gp);
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1280, 720, 30, 0};
    global_params_set(&gp, GP_ALL);
    struct Case {
        const char *format;
        int type, codec;
    } cases[] = {{"mjpeg", 0, ES_TYPE_MJPEG}, {"h264", 3, ES_TYPE_H264_KEY_INLINE}, {"h265", 5, ES_TYPE_H265_KEY_INLINE}};
    // Set before the cameras are opened, so each open already happens in decoder work mode.
    MediaPlayer_SetWorkMode(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // The microphone is plugged on purpose: the check for no audio codec below proves
        // something only if there is sound to leave out. The camera object ends with each round,
        // before the next one takes node 0.
        Plugged cam(root.path(), {"--format", c.format, "--size", "640x360", "--fps", "30", "--mic", "32000/1"});
        const uvc_params p = mode(0, c.type, 640, 360, 30, 1);
        ASSERT_EQ(MediaPlayer_uvc_Open(&p, 0), 0);
        ASSERT_EQ(MediaPlayer_GetState(0), PS_PLAYING);
        MediaInfo info{};
        ASSERT_EQ(MediaPlayer_GetMediaInfo(&info, 0), 0);
        EXPECT_EQ(info.video_codec, c.codec);
        EXPECT_EQ(info.audio_codec, 0); // no sound in decoder work mode
        // Player 0's layer of the decoder mode shows the camera's pictures.
        std::vector<uint8_t> buf(1920 * 1080 * 3 / 2);
        uint64_t first = 0;
        ASSERT_TRUE(wait_for([&] {
            int w = 0, h = 0;
            uint32_t n = 0;
            return vmp_vo_peek(0, 1, 0, buf.data(), int(buf.size()), &w, &h, &first) == 0 && first > 0 &&
                   vmp_test_read_counter(buf.data(), w, h, w, &n) == 0;
        })) << first << " fetched " << mediaplayer_table_get().players[0].video_count.load() << " state "
            << MediaPlayer_GetState(0);
        uint64_t shown = 0;
        // first holds the output's picture count from the last look of the wait above. More than
        // ten further pictures show that decoding goes on after the start.
        ASSERT_TRUE(wait_for([&] {
            int w = 0, h = 0;
            return vmp_vo_peek(0, 1, 0, buf.data(), int(buf.size()), &w, &h, &shown) == 0 && shown > first + 10;
        })) << first << " " << shown << " fetched " << mediaplayer_table_get().players[0].video_count.load();
        EXPECT_TRUE(wait_for([] { return MediaPlayer_GetBandwidth(0) > 0; }));
        ASSERT_EQ(MediaPlayer_uvc_Close(0), 0);
    }
}

// Pictures in modes of their own: NV12 with a 32 kHz mono microphone, and
// MJPEG at 1920x1080 through the decoder for 1009.
TEST_F(UvcPlay, ModesShowTheCamerasPictures) {
    struct Case {
        const char *format;
        int type, w, h, codec;
        const char *mic;
    } cases[] = {
        {"nv12", 2, 640, 360, ES_TYPE_RAW_NV12, "32000/1"},
        {"mjpeg", 0, 1920, 1080, ES_TYPE_MJPEG, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // The microphone arguments are added only for a case that names one; the MJPEG case has a
        // null mic and skips the sound checks.
        std::vector<std::string> args = {"--format", c.format, "--size", std::to_string(c.w) + "x" + std::to_string(c.h),
                                         "--fps", "30"};
        if (c.mic)
            args.insert(args.end(), {"--mic", c.mic});
        Plugged cam(root.path(), args);
        const uvc_params p = mode(0, c.type, c.w, c.h, 30, 1);
        ASSERT_EQ(MediaPlayer_uvc_Open(&p, 0), 0);
        ASSERT_EQ(MediaPlayer_GetState(0), PS_PLAYING);
        MediaInfo info{};
        ASSERT_EQ(MediaPlayer_GetMediaInfo(&info, 0), 0);
        EXPECT_EQ(info.video_codec, c.codec);
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        ASSERT_TRUE(wait_for([] { return shown_counter() >= 0; })) << shown_counter();
        const int64_t a = shown_counter();
        ASSERT_TRUE(wait_for([&] { return shown_counter() >= a + 5; }));
        if (c.codec == ES_TYPE_RAW_NV12) {
            int w = 0, h = 0;
            shown_counter(&w, &h);
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(uvc_raw_dropped(0), 0u);
            EXPECT_EQ(mediaplayer_table_get().players[0].video_pts_shown.load() % 33333, 0);
        }
        const Strings trace = usbcam_trace_take("/dev/uvc0");
        if (c.mic) {
            // A third of the rate as the first open's buffer.
            EXPECT_NE(std::find(trace.begin(), trace.end(), "PCM_OPEN 32000/1 buffer_size 10666"), trace.end());
            EXPECT_EQ(info.sample_rate, 32000);
            EXPECT_EQ(info.channels, 1);
            EXPECT_EQ(info.audio_codec, ES_TYPE_PCM);
            for (int dev : {0, 1})
                ASSERT_TRUE(wait_for([&] { return std::fabs(tone_hz(dev, 32000, 1) - 1000) < 60; }))
                    << dev << " " << tone_hz(dev, 32000, 1);
        }
        ASSERT_EQ(MediaPlayer_uvc_Close(0), 0);
    }
}

// A camera whose first packets are empty (all zero in their first 32
// bytes, as H.264 and H.265 cameras give them while they start): the open
// reads past them, at most 50, and past the first one that is not.
TEST(UvcEmptyPackets, AtMostFiftyAreDropped) {
    // 48 bytes, longer than the 32 that are looked at, so the last byte can number a packet
    // without making it count as not empty.
    constexpr int kBytes = 8 * 4 * 3 / 2; // an NV12 8x4 picture a packet
    struct Case {
        int empty, next;
    } cases[] = {{0, 1}, {3, 4}, {49, 50}, {50, 50}, {60, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.empty);
        TestRoot root;
        plug(root.path(), 0, camera({{"NV12", {"8x4@1/30"}}}));
        std::filesystem::create_directories(root.path() + "/sim/usbcam");
        std::string bytes;
        // 70 packets, so that even the case with 60 empty ones has full packets behind them. The
        // number written is the index plus one, which keeps it from being 0 in the first packet.
        for (int i = 0; i < 70; ++i) {
            std::string pkt(kBytes, '\0');
            if (i >= c.empty)
                pkt[0] = '\xff';
            pkt[kBytes - 1] = char(i + 1); // beyond the 32 bytes looked at
            bytes += pkt;
        }
        std::ofstream(root.path() + "/sim/usbcam/uvc0.video", std::ios::binary) << bytes;
        AVFormatContext *ctx = nullptr;
        AVDictionary *o = nullptr;
        av_dict_set(&o, "input_format", "nv12", 0);
        av_dict_set(&o, "video_size", "8*4", 0);
        ASSERT_EQ(usbcam_video_open(&ctx, "/dev/uvc0", &o), 0);
        drop_initial_empty_uvc_packets(ctx);
        AVPacket *pkt = av_packet_alloc();
        ASSERT_EQ(av_read_frame(ctx, pkt), 0);
        ASSERT_EQ(pkt->size, kBytes);
        // The packet with index next carries next + 1: after 3 empty packets the byte has to be 5.
        EXPECT_EQ(pkt->data[kBytes - 1], c.next + 1);
        av_packet_free(&pkt);
        usbcam_input_close(&ctx);
    }
}

TEST(UvcParamSets, TheTableHoldsTheCamerasSizesAndRates) {
    // Portrait sizes are entries of their own and do not follow the landscape ones: 1920x1080 is
    // there at 24, 720x1280 is not. A rate must match exactly, so 3840x2160 at 29 finds nothing.
    struct Case {
        int w, h, fps;
        bool present;
    } cases[] = {{1280, 720, 25, true},  {1280, 720, 30, true},   {1920, 1080, 24, true}, {3840, 2160, 60, true},
                 {1080, 1920, 30, true}, {720, 1280, 25, true},   {1280, 720, 60, false}, {640, 480, 30, false},
                 {720, 1280, 24, false}, {3840, 2160, 29, false}};
    for (const auto &c : cases) {
        // Starts at -1 so that the check for 0 shows the function itself sets the length when it
        // returns null.
        int len = -1;
        const uint8_t *b = uvc_param_set(c.w, c.h, c.fps, &len);
        ASSERT_EQ(b != nullptr, c.present) << c.w << "x" << c.h << "@" << c.fps;
        if (!b) {
            EXPECT_EQ(len, 0);
            continue;
        }
        // An SPS, then a PPS, each behind a start code.
        ASSERT_GT(len, 12);
        // A start code of 0, 0, 0, 1 and then 0x67, the header byte of an H.264 SPS; the PPS
        // header looked for below is 0x68.
        EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{0, 0, 0, 1, 0x67}));
        bool pps = false;
        // Starts behind the SPS header and stops where five bytes no longer fit, so b[i + 4] stays
        // inside the set. The PPS may begin at any offset, as the length of the SPS is not
        // assumed.
        for (int i = 5; i + 4 < len; ++i)
            pps = pps || (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1 && b[i + 4] == 0x68);
        EXPECT_TRUE(pps);
    }
}

} // namespace
