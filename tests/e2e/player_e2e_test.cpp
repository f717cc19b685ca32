// The decoder box plays files and URLs to its outputs: /mediaplayer on
// player 0, a URL of the stream settings from boot, what boardctl shows.
#include "child.h"
#include "fixture.h"
#include "kit.h"
#include "ports.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using e2e::Device;
using e2e::Options;
using Json = e2e::Json;

// testsrc2 with the stand-in's counter band (the frame number) and a 1 kHz
// tone with a beep on each whole second.
void make_clip(const std::string &path) {
    const std::string band = "geq=lum='if(between(Y,H*0.80,H*0.94),"
                             "if(lt(floor(X*34/W),1),235,if(lt(floor(X*34/W),2),16,"
                             "if(bitand(N,pow(2,31-(floor(X*34/W)-2))),235,16))),p(X,Y))':cb='p(X,Y)':cr='p(X,Y)'";
    std::string out;
    ASSERT_EQ(e2e::run_program({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=640x360:rate=30,format=yuv420p," + band, "-f", "lavfi", "-i",
                                "sine=frequency=1000:beep_factor=4:sample_rate=48000", "-t", "8", "-c:v", "libx264",
                                "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", path},
                               &out, {}, 120000),
              0)
        << out;
}

Options decoder_box() {
    Options o;
    o.product_id = 2;
    o.edits.push_back({"product_setup", [](Json &p) { p["workmode_id"] = 1; }});
    return o;
}

Json display(const Device &d) { return d.boardctl({"get", "display"}); }

Json vo0(const Device &d) {
    Json disp = display(d);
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

bool wait_for(const std::function<bool()> &f, int ms = 30000) { return e2e::poll_until(f, ms, 100); }

Json status(const Device &d) {
    return d.api("/mediaplayer?option=getinfo", R"({"group":"mediaplayer","opt":"media_get_status"})").json();
}

TEST(PlayerE2E, AFileOpenedThroughTheApiShowsItsCounterAndSound) {
    Device d(decoder_box());
    ASSERT_TRUE(d.start());
    make_clip(d.root() + "/mnt/sdcard/clip.mp4");
    Json r = d.setinfo("/mediaplayer",
                       {{"group", "mediaplayer"}, {"opt", "media_open"}, {"data", {{"path", "files/sdcard/clip.mp4"}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();

    ASSERT_TRUE(wait_for([&] { return counter(d) >= 40; })) << display(d).dump();
    Json v = vo0(d);
    EXPECT_EQ(v["width"], 1280);
    EXPECT_EQ(v["height"], 720);
    const int64_t c0 = counter(d);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int64_t ran = counter(d) - c0;
    EXPECT_GT(ran, 40);
    EXPECT_LT(ran, 80);
    Json disp = display(d);
    ASSERT_EQ(disp["ao"].size(), 2u) << disp.dump();
    for (auto &a : disp["ao"]) {
        EXPECT_GT(a["rms"].get<double>(), 100) << a.dump();
        EXPECT_NEAR(a["frequency_hz"].get<double>(), 1000, 30) << a.dump();
    }
    // ffprobe reads the saved picture.
    int st = 0;
    d.boardctl({"set", "display", "snapshot=1"}, &st);
    EXPECT_EQ(st, 0);
    std::string out;
    EXPECT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                d.root() + "/sim/display/vo-0-0-0.png"},
                               &out),
              0);
    EXPECT_EQ(out.substr(0, 8), "1280,720") << out;

    Json s = status(d);
    EXPECT_EQ(s["data"]["status"], 1) << s.dump();
    EXPECT_EQ(s["data"]["media_type"], 2);
    EXPECT_GT(s["data"]["pts"].get<int64_t>(), 1000000);
    EXPECT_NEAR(s["data"]["file_duration"].get<double>(), 8e6, 2e5);

    // Pause: the counter stands, the sound is silent.
    r = d.setinfo("/mediaplayer", {{"group", "mediaplayer"}, {"opt", "media_pause"}});
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(status(d)["data"]["status"], 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int64_t still = counter(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(counter(d), still);
    EXPECT_EQ(display(d)["ao"][0]["rms"], 0.0);
    // A seek within the file, then the end rewinds it paused.
    r = d.setinfo("/mediaplayer",
                  {{"group", "mediaplayer"}, {"opt", "media_seek"}, {"data", {{"timestamp", 6000000}}}});
    EXPECT_EQ(r["status"], "00000");
    ASSERT_TRUE(wait_for([&] { return counter(d) >= 178 && counter(d) <= 186; }, 5000)) << counter(d);
    r = d.setinfo("/mediaplayer", {{"group", "mediaplayer"}, {"opt", "media_resume"}});
    ASSERT_TRUE(wait_for([&] { return status(d)["data"]["status"] == 7 && counter(d) <= 3; }, 10000)) << counter(d);

    // Files outside the storages do not open; the file plays on.
    r = d.setinfo("/mediaplayer", {{"group", "mediaplayer"}, {"opt", "media_open"}, {"data", {{"path", "/etc/passwd"}}}});
    EXPECT_EQ(r["status"], "150001");
    EXPECT_EQ(status(d)["data"]["media_type"], 2);
    Json vol = d.api("/audio?option=getinfo", R"({"group":"get_ao_volume"})").json();
    EXPECT_EQ(vol["data"]["ao_volume"].is_number_integer(), true) << vol.dump();
    r = d.setinfo("/mediaplayer", {{"group", "mediaplayer"}, {"opt", "media_close"}});
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(status(d)["data"]["status"], 0);
}

TEST(PlayerE2E, AUrlOfTheStreamSettingsPlaysFromBoot) {
    const int port = e2e::free_port();
    Options o = decoder_box();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.ts";
    o.edits.push_back({"stream_setup", [url](Json &s) {
                           s["streamplay"] = Json::array(
                               {{{"index", 0}, {"switch", 1}, {"name", "a"}, {"streamtype", 1}, {"url", url}}});
                       }});
    Device d(o);
    const std::string clip = "/tmp/player-e2e-" + std::to_string(port) + ".mp4";
    make_clip(clip);
    e2e::Child sender;
    ASSERT_TRUE(sender.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f",
                              "mpegts", "-listen", "1", url},
                             e2e::ChildOptions{false, false, false, {}}));
    ASSERT_TRUE(d.start());
    ASSERT_TRUE(wait_for([&] { return status(d)["data"]["status"] == 1 && counter(d) > 0; }, 60000))
        << status(d).dump() << display(d).dump();
    const int64_t c0 = counter(d);
    ASSERT_TRUE(wait_for([&] { return counter(d) > c0 + 10; }, 10000));
    EXPECT_EQ(status(d)["data"]["url"], url);
    sender.stop();
    std::remove(clip.c_str());
}

TEST(PlayerE2E, ACameraPlaysAFileBesideItsEncoders) {
    Options o;
    o.product_id = 0;
    o.small_picture = true;
    Device d(o);
    ASSERT_TRUE(d.start());
    make_clip(d.root() + "/mnt/sdcard/clip.mp4");
    Json r = d.setinfo("/mediaplayer",
                       {{"group", "mediaplayer"}, {"opt", "media_open"}, {"data", {{"path", "/mnt/sdcard/clip.mp4"}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_TRUE(wait_for([&] { return counter(d) >= 40; })) << display(d).dump();
    Json v = vo0(d);
    EXPECT_EQ(v["window"]["x"], 0);
    EXPECT_EQ(v["window"]["y"], 30);
    EXPECT_EQ(v["window"]["width"], 800);
    EXPECT_EQ(v["window"]["height"], 450);
    EXPECT_EQ(v["width"], 800);
    r = d.setinfo("/mediaplayer", {{"group", "mediaplayer"}, {"opt", "media_close"}});
    EXPECT_EQ(r["status"], "00000");
}

} // namespace
