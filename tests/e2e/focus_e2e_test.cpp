// vidcore focusing a camera with the voice-coil lens on the simulated
// board: the optics blur every capture by the lens' distance from focus,
// the focus statistics of those pictures drive the search, and the search
// drives the lens chip. What the stream carries is judged from decoded
// pictures, as a person watching it would.
#include "child.h"
#include "fixture.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace focus_e2e_test {

namespace {

using e2e::Json;

// The middle of the 1280x720 main picture, where the optics' target is.
constexpr int kCropW = 320, kCropH = 240;

// Variance of the Laplacian of a grey picture: high for a sharp one.
double sharpness(const std::vector<uint8_t> &y, int w, int h) {
    double sum = 0, sum2 = 0;
    long n = 0;
    for (int r = 1; r + 1 < h; ++r)
        for (int c = 1; c + 1 < w; ++c) {
            const uint8_t *p = &y[static_cast<size_t>(r) * w + c];
            const double lap = p[-1] + p[1] + p[-w] + p[w] - 4.0 * p[0];
            sum += lap;
            sum2 += lap * lap;
            ++n;
        }
    const double mean = sum / n;
    return sum2 / n - mean * mean;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The optics' state, null while boardctl cannot tell.
Json optics(const e2e::Device &d) { return d.boardctl({"get", "optics"}); }

// Whether the lens has stood within `within` of the focus, without a change
// of the defocus, for `held_ms` of the board clock by now. A search passes
// through the focus before it stops there, and does so slowly when pictures
// come slowly, so one look in focus alone does not tell.
class FocusHeld {
  public:
    bool operator()(const e2e::Device &d, int within, long long held_ms) {
        Json o = optics(d);
        Json clock = d.boardctl({"get", "clock"});
        if (!o.is_object() || !o["defocus_changes"].is_number() || !clock.is_object() ||
            !clock["now_ms"].is_number())
            return false;
        const long long now = clock["now_ms"].get<long long>();
        const long long n = o["defocus_changes"].get<long long>();
        if (n != changes_ || !o["defocus"].is_number() || std::abs(o["defocus"].get<int>()) > within) {
            changes_ = n;
            since_ = now;
            return false;
        }
        return now - since_ >= held_ms;
    }

  private:
    long long changes_ = -1, since_ = 0;
};

TEST(FocusE2e, TheVoiceCoilLensFocusesOnThePictureAndAgainWhenTheSubjectMoves) {
    e2e::Options opt;
    opt.product_id = 3;
    opt.edits.push_back({"product_setup", [](Json &p) { p["lens_id"] = 4; }});
    opt.edits.push_back({"ptz_setup", [](Json &p) { p["focusmode"] = {{"selected_id", 0}}; }});
    opt.board = {{"lens_id", 4}, {"optics", {{"enabled", true}, {"subject_cm", 150}}}};
    e2e::Device d(opt);
    ASSERT_TRUE(d.start()) << d.log();

    // Continuous focus from the start: the lens comes to the subject at 150 cm
    // and stays there, two seconds of the board clock without a move.
    FocusHeld settled;
    ASSERT_TRUE(e2e::poll_until([&] { return settled(d, 8, 2000); }, 120000, 250)) << optics(d).dump() << d.log();
    Json o = optics(d);
    EXPECT_LE(std::abs(o["position"].get<int>() - o["in_focus"].get<int>()), 8) << o.dump();

    // The chip was set up before it was moved.
    Json trace = d.boardctl({"trace", "i2c-3"});
    ASSERT_TRUE(trace.is_array());
    std::vector<std::string> frames;
    for (const Json &e : trace)
        if (e["key"] == "0x0c")
            frames.push_back(e["value"].get<std::string>());
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 4),
              (std::vector<std::string>{"w ec a3", "w a1 04", "w f2 00", "w dc 51"}));

    // Grey pictures of the middle of the main stream, five a second.
    e2e::Child ff;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(d.port("rtsp")) + "/live/av0";
    ASSERT_TRUE(ff.start({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-an", "-vf",
                          "fps=5,crop=" + std::to_string(kCropW) + ":" + std::to_string(kCropH) + ":480:240", "-f",
                          "rawvideo", "-pix_fmt", "gray", "pipe:1"}));
    std::vector<uint8_t> pic(static_cast<size_t>(kCropW) * kCropH);
    auto next = [&] {
        return ff.read_exact(pic.data(), pic.size(), e2e::scaled_ms(60000)) ? sharpness(pic, kCropW, kCropH) : -1.0;
    };
    std::vector<double> before;
    for (int i = 0; i < 5; ++i) {
        double s = next();
        ASSERT_GT(s, 0);
        before.push_back(s);
    }
    const double sharp = median(before);

    ASSERT_EQ(d.boardctl({"set", "optics", "subject_cm=40"}).is_null(), false);
    // Blurred as soon as the subject came closer, then sharp again once the
    // lens followed it. The pictures arrive a while after the lens moved
    // (the encoder, the stream and ffmpeg's buffers lie between, more so on
    // a busy machine), so the test reads on until they show what the lens
    // did: the median of five pictures taken once the lens has stood in focus
    // again for two seconds of the board clock.
    FocusHeld resettled;
    double blurred = sharp, again = 0;
    std::vector<double> recent;
    bool refocused = false, sharp_again = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(120000));
    while (!sharp_again && std::chrono::steady_clock::now() < until) {
        double s = next();
        ASSERT_GT(s, 0);
        blurred = std::min(blurred, s);
        if (!refocused) {
            refocused = resettled(d, 8, 2000);
            continue;
        }
        recent.push_back(s);
        if (recent.size() > 5)
            recent.erase(recent.begin());
        again = median(recent);
        sharp_again = recent.size() == 5 && blurred * 3 < sharp && again * 2 > sharp;
    }
    ASSERT_TRUE(refocused) << optics(d).dump();
    std::printf("sharpness: in focus %.1f, subject moved %.1f, refocused %.1f\n", sharp, blurred, again);
    EXPECT_TRUE(sharp_again) << "sharp " << sharp << ", blurred " << blurred << ", again " << again;
    EXPECT_LT(blurred * 3, sharp) << "sharp " << sharp << ", blurred " << blurred;
    EXPECT_GT(again, blurred * 3) << "blurred " << blurred << ", again " << again;
    // The drawn scene keeps moving, and a locked search climbs again once
    // the brightness it locked on has stayed changed for a couple of
    // seconds: the lens may be on such a climb by now. It stands in focus
    // again when the climb ends.
    FocusHeld standing;
    EXPECT_TRUE(e2e::poll_until([&] { return standing(d, 8, 500); }, 60000, 100)) << optics(d).dump();
    EXPECT_EQ(optics(d)["subject_cm"], 40);
    ff.stop();
    EXPECT_EQ(d.stop(), 0);
}

} // namespace

// The framework opens the distance sensor at start and switches its ranging
// with the focus tracking setting: ready only with the sensor fitted.
TEST(FocusE2e, TheLidarIsReadyOnlyWithTheSensorFitted) {
    struct Case {
        bool fitted;
        int tracking;
        const char *line;
    };
    for (const Case &c : {Case{true, 1, "lidar_ready = 1, lidar_ctrl = 1"}, Case{true, 0, "lidar_ready = 1, lidar_ctrl = 0"},
                          Case{false, 1, "lidar_ready = -1, lidar_ctrl = 0"}}) {
        SCOPED_TRACE(c.line);
        e2e::Options opt;
        opt.product_id = 3;
        opt.small_picture = true; // the sensor's readiness, not the picture
        const int tracking = c.tracking;
        opt.edits.push_back({"ptz_setup", [tracking](Json &p) { p["focus_tracking"] = tracking; }});
        if (c.fitted)
            opt.board = {{"chips", Json::array({{{"type", "lidar"}, {"bus", 3}}})}};
        e2e::Device d(opt);
        ASSERT_TRUE(d.start()) << d.log();
        EXPECT_NE(d.log().find(c.line), std::string::npos) << d.log();
        // The /ptz group reports the same readiness.
        e2e::HttpResult r = d.api("/ptz?option=getinfo", R"({"group": "ptz", "opt": "get_focus_tracking"})");
        Json j = Json::parse(r.body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.body;
        EXPECT_EQ(j["data"]["lidar_ready"], c.fitted ? 1 : -1) << r.body;
        EXPECT_EQ(j["data"]["focus_tracking"], c.tracking) << r.body;
        if (c.fitted) {
            Json l = d.boardctl({"get", "lidar"});
            ASSERT_TRUE(l.is_object()) << l.dump();
            EXPECT_EQ(l["started"], c.tracking == 1) << l.dump();
        }
    }
}

} // namespace focus_e2e_test
