// The device as a USB webcam, end to end: the USB role chosen through
// /system "usb_otg" (and at start-up), uvc-host playing the computer that
// negotiates a format and takes the frames, ffprobe reading what came.
#include "child.h"
#include "fixture.h"
#include "shared_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace uvc_e2e_test {

using e2e::Json;

namespace {

std::string usb_socket(const e2e::Device &dev) { return dev.root() + "/tmp/uvc_usb.sock"; }

std::vector<std::string> host_argv(const e2e::Device &dev, const std::string &format, const std::string &size,
                                   int fps, int frames, const std::string &out, int frame_timeout_ms) {
    return {UVC_HOST_BIN, "--socket",  usb_socket(dev),        "--format", format,
            "--size",     size,        "--fps",                std::to_string(fps),
            "--frames",   std::to_string(frames), "--out",     out,
            "--timeout",  std::to_string(e2e::scaled_ms(frame_timeout_ms))};
}

// Negotiates, takes `frames` frames into `out` and disconnects: uvc-host's
// exit status (0: every frame came).
int take_frames(const e2e::Device &dev, const std::string &format, const std::string &size, int fps, int frames,
                const std::string &out, std::string *log) {
    // Each frame may wait for the encoder to be re-created for the new format.
    return e2e::run_program(host_argv(dev, format, size, fps, frames, out, 20000), log, {},
                            e2e::scaled_ms(60000 + frames * 2000));
}

Json ffprobe_stream(const std::string &demuxer, const std::string &file) {
    std::string out;
    e2e::run_program({"ffprobe", "-v", "error", "-f", demuxer, "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,width,height", "-of", "json", file},
                     &out, {}, e2e::scaled_ms(30000));
    size_t start = out.find('{');
    Json j = Json::parse(start == std::string::npos ? std::string() : out.substr(start), nullptr, false);
    return j.is_object() && j.contains("streams") && !j["streams"].empty() ? j["streams"][0] : Json();
}

// The H.264 NAL unit types of an Annex B stream, in order.
std::vector<int> nal_types(const std::string &s) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            types.push_back(static_cast<uint8_t>(s[i + 3]) & 0x1f);
            i += 2;
        }
    }
    return types;
}

// The file begins with the parameter sets and a key frame: SPS first, a
// PPS and an IDR slice before any other slice.
::testing::AssertionResult starts_with_key_frame(const std::string &h264) {
    std::vector<int> t = nal_types(h264);
    if (t.empty() || t[0] != 7)
        return ::testing::AssertionFailure() << "does not start with an SPS";
    bool pps = false;
    for (int type : t) {
        if (type == 8)
            pps = true;
        if (type == 1)
            return ::testing::AssertionFailure() << "a predicted slice before the first key frame";
        if (type == 5)
            return pps ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "IDR before any PPS";
    }
    return ::testing::AssertionFailure() << "no key frame";
}

Json usb_otg(const e2e::Device &dev, bool setinfo, const Json &body) {
    if (setinfo)
        return dev.setinfo("/system", body);
    return dev.api("/system?option=getinfo", body.dump()).json();
}

Json set_otg_id(const e2e::Device &dev, int id) {
    return usb_otg(dev, true, {{"group", "usb_otg"}, {"opt", "set_usb_otg_id"}, {"data", {{"usb_otg_id", id}}}});
}

int get_otg_id(const e2e::Device &dev) {
    Json r = usb_otg(dev, false, {{"group", "usb_otg"}, {"opt", "get_usb_otg_id"}});
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    return r.is_object() && r.contains("data") ? r["data"].value("usb_otg_id", -1) : -1;
}

long file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool wait_for(const std::function<bool()> &pred, int timeout_ms) { return e2e::poll_until(pred, timeout_ms, 50); }

e2e::ChildOptions merged_output() {
    e2e::ChildOptions o;
    o.merge_stderr = true;
    return o;
}

// A uvc-host that streams H.264 of that size until it is stopped or the
// gadget goes away; true once frames come.
bool start_streaming_host(e2e::Child &host, const e2e::Device &dev, const std::string &size, const std::string &out) {
    if (!host.start(host_argv(dev, "h264", size, 30, 1000000, out, 20000), merged_output()))
        return false;
    // A host that gave up ends the wait; what it said then stays in text().
    bool gave_up = false;
    bool streaming = wait_for(
        [&] {
            gave_up = host.wait(0) != -2;
            return gave_up || file_size(out) > 0;
        },
        60000);
    if (gave_up)
        host.read_all(1000);
    return streaming && !gave_up;
}

// What the controller's role attribute reads, from the simulated board.
std::string otg_role_attr(const e2e::Device &dev) {
    Json otg = dev.boardctl({"get", "otg"});
    return otg.is_object() && otg.contains("role") ? otg["role"].get<std::string>() + "\n" : "<none>";
}

Json venc0(const e2e::Device &dev) {
    Json v = dev.read_doc("video_setup");
    return v.is_object() && v.contains("venc") && v["venc"].is_array() && !v["venc"].empty() ? v["venc"][0] : Json();
}

// A PTZ camera whose USB port starts as a host, as it leaves the factory.
class UvcCamera : public e2e::SharedDevice<UvcCamera> {
  public:
    static e2e::Options options() {
        e2e::Options o;
        o.product_id = 0;
        return o;
    }
    std::string file(const char *name) { return device_->root() + "/" + name; }
    // Each switch waits for the port's controller: switch only when needed.
    void webcam_on() {
        if (get_otg_id(*device_) != 1) {
            ASSERT_EQ(set_otg_id(*device_, 1)["status"], "00000");
        }
    }
};

TEST_F(UvcCamera, ChosenThroughTheApiStreamsH264AsCommitted) {
    EXPECT_EQ(get_otg_id(*device_), 0);
    EXPECT_EQ(otg_role_attr(*device_), "usb_host\n");
    std::string log;
    EXPECT_NE(take_frames(*device_, "h264", "1280x720", 30, 1, file("none.h264"), &log), 0)
        << "a computer found the webcam while the port was a host";

    Json r = set_otg_id(*device_, 1);
    EXPECT_EQ(r["rsp"], "succeed") << r.dump();
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(get_otg_id(*device_), 1);
    EXPECT_EQ(device_->read_doc("system_setup")["usb_otg_idctrl"]["idctrl"], 1);
    EXPECT_EQ(otg_role_attr(*device_), "usb_device\n");

    std::string out = file("h264_1080p30.h264");
    ASSERT_EQ(take_frames(*device_, "h264", "1920x1080", 30, 8, out, &log), 0) << log << device_->log();
    // The commit became the main stream's settings.
    Json v = venc0(*device_);
    EXPECT_EQ(v["codec"]["selected_id"], 0) << v.dump();
    EXPECT_EQ(v["width"], 1920);
    EXPECT_EQ(v["height"], 1080);
    EXPECT_EQ(v["framerate"], 30);

    EXPECT_TRUE(starts_with_key_frame(e2e::slurp(out)));
    Json s = ffprobe_stream("h264", out);
    EXPECT_EQ(s.value("codec_name", ""), "h264") << s.dump();
    EXPECT_EQ(s.value("width", 0), 1920);
    EXPECT_EQ(s.value("height", 0), 1080);
}

TEST_F(UvcCamera, StreamsMjpegAsCommitted) {
    webcam_on();
    std::string out = file("mjpeg_720p25.mjpeg"), log;
    ASSERT_EQ(take_frames(*device_, "mjpeg", "1280x720", 25, 5, out, &log), 0) << log << device_->log();
    Json v = venc0(*device_);
    EXPECT_EQ(v["codec"]["selected_id"], 2) << v.dump();
    EXPECT_EQ(v["width"], 1280);
    EXPECT_EQ(v["height"], 720);
    EXPECT_EQ(v["framerate"], 25);

    Json s = ffprobe_stream("mjpeg", out);
    EXPECT_EQ(s.value("codec_name", ""), "mjpeg") << s.dump();
    EXPECT_EQ(s.value("width", 0), 1280);
    EXPECT_EQ(s.value("height", 0), 720);
}

// Back to the host role: the streaming computer loses the webcam and no
// other finds it.
TEST_F(UvcCamera, SwitchingToHostStopsTheWebcam) {
    webcam_on();
    e2e::Child host;
    std::string out = file("until_switched_off.h264");
    ASSERT_TRUE(start_streaming_host(host, *device_, "1280x720", out)) << host.text() << device_->log();

    Json r = set_otg_id(*device_, 0);
    EXPECT_EQ(r["status"], "00000") << r.dump();
    EXPECT_NE(host.wait(e2e::scaled_ms(10000)), -2) << "uvc-host still streams after the switch";
    EXPECT_EQ(get_otg_id(*device_), 0);
    EXPECT_EQ(device_->read_doc("system_setup")["usb_otg_idctrl"]["idctrl"], 0);
    EXPECT_EQ(otg_role_attr(*device_), "usb_host\n");
    std::string log;
    EXPECT_NE(take_frames(*device_, "h264", "1280x720", 30, 1, file("none.h264"), &log), 0) << log;
}

// A box that starts as a webcam (the choice stored before the start) and
// has no input signal yet: it refuses the webcam's encoder settings
// ("10001"); the webcam sends them again about 11 s later, and by then the
// input has come. Then the shutdown takes the webcam down under a
// streaming computer.
TEST(UvcBox, RefusedEncoderSettingsAreResentAndStopWhileStreamingIsClean) {
    e2e::Options o;
    o.product_id = 2;
    o.edits.push_back({"system_setup", [](Json &d) { d["usb_otg_idctrl"]["idctrl"] = 1; }});
    e2e::Device dev(o);
    ASSERT_TRUE(dev.start());
    // No source on the HDMI input: the box's receiver reports no signal.
    int st = -1;
    dev.boardctl({"set", "video_in", "format=none"}, &st);
    ASSERT_EQ(st, 0);
    ASSERT_TRUE(wait_for([&] {
        return dev.api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").json().value("data", e2e::Json::object()).value("hdmi_signal", -1) ==
               0;
    }, 20000))
        << dev.api("/video?option=getinfo", R"({"group":"hdmi","opt":"get_input_info"})").body;
    EXPECT_EQ(otg_role_attr(dev), "usb_device\n");
    Json before = venc0(dev);
    ASSERT_FALSE(before.is_null());

    e2e::Child host;
    std::string out = dev.root() + "/box_1080p30.h264";
    ASSERT_TRUE(host.start(host_argv(dev, "h264", "1920x1080", 30, 3, out, 40000), merged_output()));
    ASSERT_TRUE(wait_for(
        [&] {
            return host.wait(0) != -2 || dev.log().find("stream commit format_idx=[2]") != std::string::npos;
        },
        30000));
    if (host.wait(0) != -2) {
        host.read_all(1000);
        FAIL() << "uvc-host gave up before its commit: " << host.text() << dev.log();
    }
    // The webcam's command thread takes a queued command within its 100 ms
    // round; give it that before the signal arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(e2e::scaled_ms(1000)));
    EXPECT_EQ(venc0(dev), before);

    Json r = dev.setinfo("/video", {{"group", "hdmi"},
                                    {"opt", "set_source_videoinfo"},
                                    {"data", {{"vic", 16}, {"fps", 60}, {"width", 1920}, {"height", 1080},
                                              {"hdmi_signal", 1}}}});
    EXPECT_EQ(r["status"], "00000") << r.dump();

    EXPECT_EQ(host.wait(e2e::scaled_ms(60000)), 0) << host.text() << dev.log();
    // The encoder runs the new settings before the request that set them
    // has stored them: the host can have its frames first.
    wait_for([&] { return venc0(dev).value("width", 0) == 1920; }, 10000);
    Json v = venc0(dev);
    EXPECT_EQ(v["codec"]["selected_id"], 0) << v.dump();
    EXPECT_EQ(v["width"], 1920);
    EXPECT_EQ(v["height"], 1080);
    EXPECT_EQ(v["framerate"], 30);
    EXPECT_EQ(v["keyinterval"], 60);
    EXPECT_TRUE(starts_with_key_frame(e2e::slurp(out)));
    Json s = ffprobe_stream("h264", out);
    EXPECT_EQ(s.value("width", 0), 1920);
    EXPECT_EQ(s.value("height", 0), 1080);

    e2e::Child streaming;
    std::string until_stop = dev.root() + "/until_stop.h264";
    ASSERT_TRUE(start_streaming_host(streaming, dev, "1920x1080", until_stop)) << streaming.text() << dev.log();
    EXPECT_EQ(dev.stop(), 0) << dev.log();
    EXPECT_NE(streaming.wait(e2e::scaled_ms(10000)), -2);
    EXPECT_NE(dev.log().find("resend video msg."), std::string::npos);
    EXPECT_NE(dev.log().find("sample_uvcout exit!"), std::string::npos);
}

// The main playlist's text ("" while there is none to serve).
std::string main_playlist(const e2e::Device &dev) {
    std::string out;
    if (e2e::run_program({"curl", "-sS", "-f", "--max-time", "10",
                          "http://127.0.0.1:" + std::to_string(dev.port("hls")) + "/index.m3u8"},
                         &out) != 0)
        return "";
    return out;
}

int newest_number(const std::string &playlist) {
    size_t end = playlist.rfind(".ts");
    size_t us = playlist.rfind('_', end);
    return end == std::string::npos || us == std::string::npos ? -1 : atoi(playlist.c_str() + us + 1);
}

// An MJPEG webcam session makes the main encoder MJPEG, which HLS cannot
// carry: the main playlist ends while it lasts. When the port goes back to
// the host role the main encoder returns to its stored settings, and the
// playlist is live again with new H.264 segments.
TEST(UvcSession, MainStreamReturnsToItsCodecAfterAnMjpegSession) {
    e2e::Options o;
    o.product_id = 0;
    o.small_picture = true;
    e2e::Device dev(o);
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    const Json before = venc0(dev);
    ASSERT_TRUE(e2e::poll_until([&] { return newest_number(main_playlist(dev)) > 0; }, 60000, 300));

    ASSERT_EQ(set_otg_id(dev, 1)["status"], "00000");
    std::string log;
    ASSERT_EQ(take_frames(dev, "mjpeg", "1280x720", 25, 5, dev.root() + "/s.mjpeg", &log), 0) << log << dev.log();
    EXPECT_EQ(venc0(dev)["codec"]["selected_id"], 2);
    std::string pl;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            pl = main_playlist(dev);
            return pl.find("#EXT-X-ENDLIST\n") != std::string::npos;
        },
        30000, 300))
        << pl;
    const int last = newest_number(pl);

    ASSERT_EQ(set_otg_id(dev, 0)["status"], "00000");
    Json after = venc0(dev);
    for (const char *k : {"codec", "width", "height", "framerate", "keyinterval"})
        EXPECT_EQ(after[k], before[k]) << k << ": " << after.dump();
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            pl = main_playlist(dev);
            return newest_number(pl) > last + 1 && pl.find("#EXT-X-ENDLIST") == std::string::npos;
        },
        60000, 300))
        << pl;
    std::string out;
    const std::string seg = "http://127.0.0.1:" + std::to_string(dev.port("hls")) + "/segment_" +
                            std::to_string(newest_number(pl)) + ".ts";
    e2e::run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width",
                      "-of", "csv=p=0", seg},
                     &out, {}, 60000);
    EXPECT_EQ(out.substr(0, out.find('\n')), "h264," + std::to_string(before["width"].get<int>())) << out;
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace uvc_e2e_test
