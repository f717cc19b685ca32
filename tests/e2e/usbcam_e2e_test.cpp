// The decoder box plays a USB camera plugged by `usbcam plug`: the "uvc"
// camera list, the camera's modes, playing it on player 0 with its
// microphone, what boardctl shows, an unplugged camera and its return.
#include "usbcam_child.h"
#include "fixture.h"
#include "kit.h"
#include "visca_peer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace usbcam_e2e_test {


namespace {

using e2e::Device;
using e2e::Options;
using Json = e2e::Json;

bool wait_for(const std::function<bool()> &f, int ms = 30000) { return e2e::poll_until(f, ms, 100); }

void make_clip(const std::string &path) {
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=320x180:rate=30,format=yuv420p", "-f", "lavfi", "-i",
                                "sine=frequency=1000:sample_rate=48000", "-filter_complex",
                                e2e::counter_band_graph(320, 180), "-map", "[v]", "-map", "1:a", "-t", "10", "-c:v",
                                "libx264", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                                path},
                               &out, {}, 120000),
              0)
        << out;
}

// `usbcam plug` of the test's clip on node 0 below the device's root.
class Camera {
  public:
    Camera(const Device &d, const std::vector<std::string> &args)
        : cam_(USBCAM_BIN, d.root(), d.root() + "/tmp/cam.mp4", args) {
        EXPECT_TRUE(cam_.plugged());
    }
    int unplug() { return cam_.unplug(); }

  private:
    e2e::UsbcamPlug cam_;
};

Json vo0(const Device &d) {
    Json disp = d.boardctl({"get", "display"});
    if (disp.is_object() && disp.contains("vo"))
        for (auto &v : disp["vo"])
            if (v["dev"] == 0 && v["layer"] == 0 && v["chn"] == 0)
                return v;
    return Json();
}

int64_t counter(const Device &d) {
    Json v = vo0(d);
    return v.is_object() && v["counter"].is_number() ? v["counter"].get<int64_t>() : -1;
}

Json uvc(const Device &d, bool set, const std::string &opt, const Json &data = Json::object()) {
    const Json body = {{"group", "uvc"}, {"opt", opt}, {"data", data}};
    return set ? d.setinfo("/mediaplayer", body)
               : d.api("/mediaplayer?option=getinfo", body.dump()).json();
}

Json camera0(const Device &d) { return uvc(d, false, "get_list_info")["data"]["uvc_list"][0]; }

TEST(UsbcamE2E, APluggedCameraPlaysWithItsMicrophoneAndReturnsAfterUnplugging) {
    Options o;
    o.product_id = 2;
    o.edits.push_back({"product_setup", [](Json &p) { p["workmode_id"] = 1; }});
    Device d(o);
    ASSERT_TRUE(d.start());
    make_clip(d.root() + "/tmp/cam.mp4");
    Camera cam(d, {"--format", "yuyv", "--size", "1280x720", "--fps", "30", "--mic", "48000/2"});

    // The stored MJPEG mode is not the camera's: record supervision's slow
    // round re-announces the camera, and the media player stores the
    // camera's mode in its place.
    ASSERT_TRUE(wait_for([&] { return camera0(d)["format_check"] == 1; }, 40000)) << camera0(d).dump();
    Json c = camera0(d);
    EXPECT_EQ(c["name"], "USB Camera 0") << c.dump();
    EXPECT_EQ(c["dev_check"], 1);
    EXPECT_EQ(c["format"]["format_type"], 1);
    EXPECT_EQ(c["format"]["desc"], "YUY2");
    EXPECT_TRUE(c.contains("usbhub_check"));
    EXPECT_EQ(uvc(d, false, "get_format_list", {{"id", 0}})["data"]["format_list"],
              Json::parse(R"([{"format_type": 1, "desc": "YUY2"}])"));
    EXPECT_EQ(uvc(d, false, "get_fps_list", {{"id", 0}})["data"]["fps_list"],
              Json::parse(R"([{"num": 30, "den": 1, "desc": "30.00"}])"));

    // A file plays on player 0 first: opening the camera stops it and
    // switches the other sources off in stream_setup.
    Json r = d.setinfo("/mediaplayer",
                       {{"group", "mediaplayer"}, {"opt", "media_open"}, {"data", {{"path", "/tmp/cam.mp4"}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    r = uvc(d, true, "uvc_open", {{"id", 0}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(d.read_doc("stream_setup")["streamplay_ndi_name"], "None");
    EXPECT_EQ(d.read_doc("mediaplayer_setup")["uvc"][0]["switch"], 1);
    const Json st = d.api("/mediaplayer?option=getinfo", R"({"group":"mediaplayer","opt":"media_get_status"})").json();
    EXPECT_EQ(st["data"]["media_type"], 4) << st.dump();
    ASSERT_TRUE(wait_for([&] { return counter(d) >= 30; })) << vo0(d).dump();
    EXPECT_EQ(vo0(d)["width"], 1280);
    Json disp = d.boardctl({"get", "display"});
    ASSERT_EQ(disp["ao"].size(), 2u) << disp.dump();
    for (size_t i = 0; i < 2; ++i)
        ASSERT_TRUE(wait_for([&] {
            Json a = d.boardctl({"get", "display"})["ao"][i];
            return a["rms"].get<double>() > 100 && std::abs(a["frequency_hz"].get<double>() - 1000) < 30;
        })) << d.boardctl({"get", "display"}).dump();
    ASSERT_TRUE(wait_for([&] { return camera0(d)["bandwidth"].get<int>() > 0; }));
    c = camera0(d);
    EXPECT_EQ(c["switch"], 1);
    EXPECT_EQ(c["play_status"], 1);
    EXPECT_EQ(uvc(d, true, "set_info", {{"id", 0}, {"fps", {{"num", 25}}}})["status"], "190008");

    // Unplugged: the player waits, vidcore runs on; plugged again (now
    // without a microphone: status 5, no audio codec), it plays.
    cam.unplug();
    ASSERT_TRUE(wait_for([&] { return camera0(d)["play_status"] == 2; })) << camera0(d).dump();
    EXPECT_EQ(camera0(d)["bandwidth"], 0);
    EXPECT_TRUE(d.running());
    Camera again(d, {"--format", "yuyv", "--size", "1280x720", "--fps", "30"});
    ASSERT_TRUE(wait_for([&] { return camera0(d)["play_status"] == 5; }, 40000)) << camera0(d).dump();
    const int64_t n = counter(d);
    ASSERT_TRUE(wait_for([&] { return counter(d) > n + 10 || counter(d) < n; }));

    EXPECT_EQ(uvc(d, true, "uvc_close", {{"id", 0}})["status"], "00000");
    EXPECT_EQ(uvc(d, true, "uvc_close", {{"id", 0}})["status"], "190007");
    EXPECT_EQ(camera0(d)["switch"], 0);
}

// A camera switched on in the settings plays from the start; PTZ routing to
// it (protocol 9): moves, absolute positions and presets reach its controls.
TEST(UsbcamE2E, ASwitchedOnCameraPlaysFromTheStartAndPtzRoutingDrivesIt) {
    Options o;
    o.product_id = 2;
    o.small_picture = true; // the camera's picture on the output, not the box's own
    o.edits.push_back({"product_setup", [](Json &p) { p["workmode_id"] = 1; }});
    o.edits.push_back({"external_setup", [](Json &d) { d["ptz_settings"]["protocol"] = 9; }});
    o.edits.push_back({"mediaplayer_setup", [](Json &d) {
                           d["uvc"][0]["switch"] = 1;
                           d["uvc"][0]["format"]["format_type"] = 1;
                       }});
    Device d(o);
    make_clip(d.root() + "/tmp/cam.mp4");
    Camera cam(d, {"--format", "yuyv", "--size", "1280x720", "--fps", "30", "--ptz"});
    ASSERT_TRUE(d.start());
    ASSERT_TRUE(wait_for([&] { return camera0(d)["play_status"] == 5 && counter(d) > 0; })) << camera0(d).dump();
    auto transmit = [&](const std::string &opt, const Json &data = Json::object()) {
        const Json body = {{"group", "ptz_ctrl"}, {"opt", opt}, {"data", data}};
        return d.api("/ptzctrl?option=transmit", body.dump()).json();
    };
    auto pan = [&] {
        const Json r = transmit("get_pan_tilt_absolute");
        return r["data"]["pan"].value("pan_value", -1);
    };
    Json r = transmit("pan_tilt_absolute", {{"pan_value", 7200}});
    EXPECT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(pan(), 7200);
    EXPECT_EQ(transmit("get_pan_tilt_absolute")["data"]["pan"]["step"], 3600);
    transmit("set_preset", {{"preset_id", 4}});
    // Left at full speed: toward the pan minimum, a step of 3600 at a time.
    transmit("pan_tilt", {{"pan_speed", 100}, {"tilt_speed", 0}});
    ASSERT_TRUE(wait_for([&] { return pan() <= 0; })) << pan();
    transmit("pan_tilt", {{"pan_speed", 0}, {"tilt_speed", 0}});
    EXPECT_EQ(pan() % 3600, 0);
    transmit("recall_preset", {{"preset_id", 4}});
    ASSERT_TRUE(wait_for([&] { return pan() == 7200; })) << pan();
    Json presets = transmit("get_all_preset")["data"]["uvc_ptz_preset"];
    ASSERT_EQ(presets.size(), 1u) << presets.dump();
    EXPECT_EQ(presets[0]["pan_value"], 7200);

    // A VISCA controller's pan-tilt drive, forwarded by the VISCA server:
    // left at speed 24, then stop.
    e2e::ViscaPeer visca(e2e::ViscaWay::tcp, d.port("external_setup/visca/tcp_port"));
    ASSERT_TRUE(visca.ok());
    visca.send(e2e::visca_bytes("81 01 06 01 18 14 01 03 FF"));
    ASSERT_TRUE(wait_for([&] { return pan() < 7200; })) << pan();
    visca.send(e2e::visca_bytes("81 01 06 01 18 14 03 03 FF"));
    int still = pan();
    ASSERT_TRUE(wait_for([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int now = pan();
        const bool stopped = now == still;
        still = now;
        return stopped;
    }));
}

} // namespace

} // namespace usbcam_e2e_test
