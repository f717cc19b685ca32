// Overlays composed through /osd reach the main stream and only it: a
// transparent-cornered PNG, a JPEG and a time stamp read back from frames
// of live/av0 (mean colours, and the time box through tesseract), as they
// are restacked, hidden and switched, and after the encoders are rebuilt.
#include "fixture.h"
#include "kit.h"
#include "pty_line.h"

#include <array>
#include <cmath>
#include <fstream>
#include <unistd.h>
#include <gtest/gtest.h>
#include <regex>
#include <tuple>

// The names of this file stay its own: the program compiles its sources together.
namespace osd_e2e_test {

using e2e::Json;

namespace {

constexpr int kW = 640, kH = 360; // the small picture of the main stream

struct Frame {
    std::vector<uint8_t> rgb;
    bool ok() const { return rgb.size() == static_cast<size_t>(kW) * kH * 3; }
    // Mean colour of a box.
    std::array<double, 3> mean(int x0, int y0, int w, int h) const {
        std::array<double, 3> m{0, 0, 0};
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (int c = 0; c < 3; ++c)
                    m[c] += rgb[(static_cast<size_t>(y) * kW + x) * 3 + c];
        for (double &v : m)
            v /= static_cast<double>(w) * h;
        return m;
    }
};

bool reddish(const std::array<double, 3> &m) { return m[0] > 170 && m[1] < 90 && m[2] < 90; }
bool bluish(const std::array<double, 3> &m) { return m[2] > 170 && m[0] < 90 && m[1] < 90; }

class OsdStream : public ::testing::Test {
  protected:
    void SetUp() override {
        e2e::Options opt;
        opt.small_picture = true;
        dev_ = std::make_unique<e2e::Device>(opt);
        ASSERT_TRUE(dev_->start());
        dir_ = dev_->root() + "/tmp/";
    }

    Frame grab(const std::string &path) {
        const std::string out = dir_ + "frame.rgb";
        std::string log;
        const std::string url = "rtsp://127.0.0.1:" + std::to_string(dev_->port("rtsp")) + "/" + path;
        e2e::run_program({"ffmpeg", "-v", "error", "-y", "-rtsp_transport", "tcp", "-i", url, "-frames:v", "1", "-vf",
                          "scale=" + std::to_string(kW) + ":" + std::to_string(kH), "-f", "rawvideo", "-pix_fmt",
                          "rgb24", out},
                         &log, {}, 60000);
        const std::string bytes = e2e::slurp(out);
        unlink(out.c_str());
        Frame f;
        f.rgb.assign(bytes.begin(), bytes.end());
        return f;
    }
    std::string make_picture(const std::string &name, const std::string &colour, const std::string &extra) {
        std::string log;
        const std::string out = dir_ + name;
        e2e::run_program({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=64x64",
                          "-frames:v", "1", "-vf", extra, out},
                         &log);
        std::string b64;
        e2e::run_program({"base64", "-w0", out}, &b64);
        return b64;
    }
    Json osd(const std::string &group, const std::string &opt, const Json &data) {
        return dev_->setinfo("/osd", Json{{"group", group}, {"opt", opt}, {"data", data}});
    }
    Json place(int layout, int id, int x, int y) {
        return osd("resource", "set_resource_position",
                   {{"layout_id", layout}, {"resource_id", id}, {"position", {{"x", x}, {"y", y}}}});
    }
    // A layout with a red PNG (its top-left corner transparent) at (64, 64)
    // and a blue JPEG at (192, 64), both 64x64, until a frame of the main
    // stream shows them.
    void show_two_pictures(Frame &f) {
        const std::string png =
            make_picture("red.png", "red", "format=rgba,geq=r='255':g='0':b='0':a='if(lt(X,16)*lt(Y,16),0,255)'");
        const std::string jpg = make_picture("blue.jpg", "blue", "format=yuvj420p");
        ASSERT_FALSE(png.empty());
        ASSERT_FALSE(jpg.empty());
        ASSERT_TRUE(grab("live/av0").ok());

        ASSERT_EQ(osd("osd_layout", "layout_add", {{"name", "scene"}, {"weight", kW}, {"height", kH}})["status"],
                  "00000");
        ASSERT_EQ(osd("osd_layout", "set_layout_switch", {{"id", 0}, {"switch", 1}})["status"], "00000");
        for (const auto &p : {std::make_pair(std::string("data:image/png;base64,") + png, 64),
                              std::make_pair(std::string("data:image/jpeg;base64,") + jpg, 192)}) {
            const Json r = osd("resource", "resource_add",
                               {{"layout_id", 0}, {"name", "pic"}, {"type", "image"}, {"size", {{"w", 64}, {"h", 64}}},
                                {"img_base64", p.first}});
            ASSERT_EQ(r["status"], "00000") << r.dump();
        }
        place(0, 0, 64, 64);
        place(0, 1, 192, 64);

        ASSERT_TRUE(e2e::poll_until(
            [&] {
                f = grab("live/av0");
                return f.ok() && reddish(f.mean(96, 96, 24, 24)) && bluish(f.mean(224, 96, 24, 24));
            },
            60000, 500));
    }
    // Reads the text of a box: the light text turned black on white.
    std::string ocr(const Frame &f, int x0, int y0, int w, int h) {
        std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const uint8_t *p = &f.rgb[(static_cast<size_t>(y) * kW + x) * 3];
                pgm += static_cast<char>((p[0] + p[1] + p[2]) / 3 > 140 ? 0 : 255);
            }
        const std::string file = dir_ + "box.pgm";
        std::ofstream(file, std::ios::binary) << pgm;
        std::string text;
        e2e::read_text_line(file, &text);
        return text;
    }

    std::unique_ptr<e2e::Device> dev_;
    std::string dir_;
};

TEST_F(OsdStream, PicturesShowInTheMainStreamOnly) {
    Frame f;
    show_two_pictures(f);
    if (HasFatalFailure())
        return;
    // The transparent corner (red, alpha 0, in the file) shows the moving
    // scene beneath, which is red only now and then; an opaque corner
    // would stay red.
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            f = grab("live/av0");
            return f.ok() && reddish(f.mean(96, 96, 24, 24)) && !reddish(f.mean(66, 66, 12, 12));
        },
        60000, 300));

    // The sub stream carries no overlay: its corners show the moving scene,
    // which is red or blue there only now and then, where a burnt-in
    // overlay would stay so in every picture.
    Frame sub;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            sub = grab("sub/av");
            return sub.ok() && sub.rgb.size() == f.rgb.size() && !reddish(sub.mean(96, 96, 24, 24)) &&
                   !bluish(sub.mean(224, 96, 24, 24));
        },
        60000, 300));

    // Hidden, then another layout: the stream follows.
    osd("resource", "set_resource_visible", {{"layout_id", 0}, {"resource_id", 0}, {"visible", 0}});
    EXPECT_TRUE(e2e::poll_until([&] { f = grab("live/av0"); return f.ok() && !reddish(f.mean(96, 96, 24, 24)); },
                                60000, 500));
    osd("osd_layout", "layout_add", {{"name", "empty"}, {"weight", kW}, {"height", kH}});
    osd("osd_layout", "set_layout_switch", {{"id", 1}, {"switch", 1}});
    EXPECT_TRUE(e2e::poll_until([&] { f = grab("live/av0"); return f.ok() && !bluish(f.mean(224, 96, 24, 24)); },
                                60000, 500));
    EXPECT_EQ(dev_->read_doc("osd_setup")["osd_layout"][0]["switch"], 0);
}

// Restacking, a media-core rebuild (a new audio codec) and a new main
// codec: the stream follows.
TEST_F(OsdStream, OverlaysFollowRestackingAndMediaRebuilds) {
    Frame f;
    show_two_pictures(f);
    if (HasFatalFailure())
        return;
    // Restacked: the picture on the higher layer covers the other where
    // they meet.
    place(0, 1, 80, 64);
    const Json blue_layer = dev_->read_doc("osd_setup")["osd_layout"][0]["resource"][1]["layer"];
    const Json red_layer = dev_->read_doc("osd_setup")["osd_layout"][0]["resource"][0]["layer"];
    ASSERT_TRUE(blue_layer.is_number_integer() && red_layer.is_number_integer());
    const bool blue_on_top = blue_layer.get<int>() > red_layer.get<int>();
    const auto top_is = [&](bool blue) {
        return [&, blue] {
            f = grab("live/av0");
            return f.ok() && (blue ? bluish(f.mean(110, 96, 20, 20)) : reddish(f.mean(110, 96, 20, 20)));
        };
    };
    EXPECT_TRUE(e2e::poll_until(top_is(blue_on_top), 60000, 500));
    ASSERT_EQ(osd("resource", "set_resource_layer",
                  {{"layout_id", 0}, {"resource_id", blue_on_top ? 0 : 1}, {"layer", 7}})["status"],
              "00000");
    EXPECT_TRUE(e2e::poll_until(top_is(!blue_on_top), 60000, 500));
    place(0, 1, 192, 64);

    // A new audio codec rebuilds the media core, a new main codec the main
    // encoder: the overlays come back with the pictures.
    const auto both_shown = [&] {
        f = grab("live/av0");
        return f.ok() && reddish(f.mean(96, 96, 24, 24)) && bluish(f.mean(224, 96, 24, 24));
    };
    for (const auto &change :
         {std::make_pair(std::string("/audio"), Json{{"group", "audio"}, {"audio", {{"codec", {{"selected_id", 1}}}}}}),
          std::make_pair(std::string("/video"),
                         Json{{"group", "venc"}, {"venc", {{{"stream_id", 0}, {"codec", {{"selected_id", 1}}}}}}})}) {
        SCOPED_TRACE(change.first);
        ASSERT_EQ(dev_->setinfo(change.first, change.second).value("status", ""), "00000");
        EXPECT_TRUE(e2e::poll_until(both_shown, 60000, 500)) << dev_->log_tail(2000);
    }

}

TEST_F(OsdStream, TimeStampIsABlueBoxThatReadsTheTime) {
    // The device's own clock, set by a client: the box shows it, not the
    // machine's.
    const Json at = {{"year", 2024}, {"month", 3}, {"day", 5}, {"hour", 9}, {"minute", 7}, {"second", 2}};
    const Json manual = {{"setting_mode_id", 1}, {"time_zone_id", "UTC"}, {"enable_dst", 0}, {"time", at}};
    ASSERT_EQ(dev_->setinfo("/system", {{"group", "systime"}, {"opt", "set_systime_info"}, {"data", manual}})
                  .value("status", ""),
              "00000");
    const auto device_seconds = [&] {
        Json reply = dev_->api("/system?option=getinfo", R"({"group":"systime","opt":"get_systime_info"})").json();
        const Json t = reply.is_object() ? reply["data"]["time"] : Json();
        if (!t.is_object())
            return -100;
        return t.value("hour", 0) * 3600 + t.value("minute", 0) * 60 + t.value("second", 0);
    };
    ASSERT_EQ(osd("osd_layout", "layout_add", {{"name", "clock"}, {"weight", kW}, {"height", kH}})["status"], "00000");
    ASSERT_EQ(osd("osd_layout", "set_layout_switch", {{"id", 0}, {"switch", 1}})["status"], "00000");
    const Json r = osd("resource", "resource_add",
                       {{"layout_id", 0},
                        {"name", "clock"},
                        {"type", "time"},
                        {"font_size", 32},
                        {"font_color", {{"r", 255}, {"g", 255}, {"b", 255}, {"a", 255}}},
                        {"background_color", {{"r", 0}, {"g", 0}, {"b", 255}, {"a", 255}}},
                        {"timestp_type", 2},
                        {"date_type", 2}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    const Json res = dev_->read_doc("osd_setup")["osd_layout"][0]["resource"][0];
    const int w = res["size"]["w"], h = res["size"]["h"];
    ASSERT_GT(w, 0);
    place(0, 0, 160, 160);

    const std::regex hms("([0-9]{2}):([0-9]{2}):([0-9]{2})");
    std::string first;
    Frame f;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            const int before = device_seconds();
            f = grab("live/av0");
            const int after = device_seconds();
            if (!f.ok() || !bluish(f.mean(160 + 2, 160 + 2, 6, h - 4)))
                return false;
            std::smatch m;
            const std::string text = ocr(f, 160, 160, w, h);
            if (!std::regex_search(text, m, hms))
                return false;
            first = m.str(0);
            const int shown = std::stoi(m.str(1)) * 3600 + std::stoi(m.str(2)) * 60 + std::stoi(m.str(3));
            // The frame was taken between the two reads of the clock; the
            // picture may be one second behind the first.
            EXPECT_TRUE(shown >= before - 1 && shown <= after) << first << " read between " << before << " and "
                                                               << after;
            return true;
        },
        60000, 500))
        << "the box or its text did not show";
    EXPECT_EQ(first.substr(0, 3), "09:");
    // A later frame shows a later second.
    std::string later;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            f = grab("live/av0");
            std::smatch m;
            const std::string text = ocr(f, 160, 160, w, h);
            if (!std::regex_search(text, m, hms))
                return false;
            later = m.str(0);
            return later != first;
        },
        60000, 1000))
        << first;
}

using e2e::nmea;

// How many pixels of a box of a 1280x720 RGB picture are tinted blue: the
// rugged lines' translucent box over the black band behind the capture's own
// burnt-in clock (from (8, 8) to beyond x 280 and down to row 96; coloured
// bars around it).
int blue_pixels(const std::vector<uint8_t> &rgb, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const uint8_t *p = &rgb[(static_cast<size_t>(y) * 1280 + x) * 3];
            n += p[2] - (p[0] + p[1]) / 2 > 20;
        }
    return n;
}

// The rugged edition's three status lines (timer, GPS, IMU) in its 1280x720
// main stream: each line's box starts at x 32 on its row, 16, 48 and 80
// (the places rounded down to 16).
TEST(OsdRugged, StatusLinesAreBurntAtTheirPlacesInA720pMainStream) {
    e2e::Options opt;
    opt.product_id = 5;
    opt.edits.push_back({"video_setup", [](Json &v) {
                             for (auto [list, i, w, h] : {std::tuple<const char *, size_t, int, int>{"vi", 0, 1280, 720},
                                                          {"venc", 0, 1280, 720},
                                                          {"venc", 1, 320, 180}})
                                 if (v.contains(list) && v[list].is_array() && i < v[list].size()) {
                                     v[list][i]["width"] = w;
                                     v[list][i]["height"] = h;
                                 }
                         }});
    e2e::Device dev(opt);
    // The test is the GNSS receiver, so the GPS line has a text.
    e2e::PtyLine gps(dev.root(), "ttyS4");
    ASSERT_TRUE(gps.ok());
    ASSERT_TRUE(dev.start());
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(dev.port("rtsp")) + "/live/av0";
    const std::string out = dev.root() + "/tmp/frame.rgb";
    std::vector<uint8_t> rgb;
    auto lines_shown = [&] {
        const std::string fix = nmea("$GNRMC,120000.000,A,4807.038,N,01131.000,E,0.00,0.00,281226,,,A") +
                                nmea("$GNGGA,120000.000,4807.038,N,01131.000,E,1,08,0.9,100.4,M,47.0,M,,");
        gps.write(e2e::PtyPair::Bytes(fix.begin(), fix.end()));
        gps.read_some(SIZE_MAX, 0);
        std::string log;
        e2e::run_program({"ffmpeg", "-v", "error", "-y", "-rtsp_transport", "tcp", "-i", url, "-frames:v", "1", "-f",
                          "rawvideo", "-pix_fmt", "rgb24", out},
                         &log, {}, 60000);
        const std::string bytes = e2e::slurp(out);
        rgb.assign(bytes.begin(), bytes.end());
        if (rgb.size() != size_t(1280) * 720 * 3)
            return false;
        for (int y : {16, 48, 80})
            if (blue_pixels(rgb, 36, y + 4, 24, 8) < 24 * 8 / 3)
                return false;
        return true;
    };
    const bool shown = e2e::poll_until(lines_shown, 60000, 500);
    if (!rgb.empty()) {
        std::ofstream(dev.root() + "/frame.ppm", std::ios::binary)
            << "P6\n1280 720\n255\n" << std::string(rgb.begin(), rgb.end());
    }
    ASSERT_TRUE(shown);
    for (int y : {16, 48, 80}) {
        SCOPED_TRACE(y);
        EXPECT_GT(blue_pixels(rgb, 36, y + 4, 24, 8), 24 * 8 / 2) << "inside, at the line's start";
        EXPECT_EQ(blue_pixels(rgb, 20, y + 4, 8, 8), 0) << "left of x 32";
    }
    // Inside the black band too, where no line's box reaches.
    EXPECT_EQ(blue_pixels(rgb, 36, 9, 24, 4), 0) << "above the first line";
    EXPECT_EQ(blue_pixels(rgb, 36, 42, 24, 4), 0) << "below the timer's box";
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace osd_e2e_test
