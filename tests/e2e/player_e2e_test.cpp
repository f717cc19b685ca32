// The decoder box plays files and URLs to its outputs: /mediaplayer on
// player 0, a URL of the stream settings from boot, what boardctl shows.
#include "child.h"
#include "fixture.h"
#include "kit.h"
#include "ports.h"
#include "time_scale.h"
#include "ws_client.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace player_e2e_test {

namespace {

using e2e::Device;
using e2e::Options;
using Json = e2e::Json;

// testsrc2 with the stand-in's counter band (the frame number) and a 1 kHz
// tone with a beep on each whole second, 16 s: long enough that a test's
// steps before its pause stay inside it on a busy machine.
std::vector<std::string> clip_args(const std::string &path) {
    return {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30,format=yuv420p",
            "-f", "lavfi", "-i", "sine=frequency=1000:beep_factor=4:sample_rate=48000", "-filter_complex",
            e2e::counter_band_graph(640, 360), "-map", "[v]", "-map", "1:a", "-t", "16", "-c:v", "libx264", "-preset",
            "veryfast", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", path};
}

// The clip made while the device starts: start_clip, then finish_clip.
void start_clip(e2e::Child &maker, const std::string &path) {
    ASSERT_TRUE(e2e::clip_maker_start(maker, clip_args(path)));
}

void finish_clip(e2e::Child &maker) { ASSERT_TRUE(e2e::clip_maker_done(maker)) << maker.text(); }

// The decoder box; what it captures and encodes meanwhile is not looked at.
Options decoder_box() {
    Options o;
    o.product_id = 2;
    o.small_picture = true;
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

// Once what the output's rings held is shown, the counter stands: true
// when it stayed the same for a second, with the value in `still`. What the
// rings hold takes longer to show the busier the machine, so the wait goes
// on while the counter moves.
bool counter_stands(const Device &d, int64_t *still) {
    *still = -2;
    int same = 0;
    return wait_for(
        [&] {
            const int64_t was = *still;
            *still = counter(d);
            same = *still == was ? same + 1 : 0;
            return same >= 10;
        },
        60000);
}

Json status(const Device &d) {
    return d.api("/mediaplayer?option=getinfo", R"({"group":"mediaplayer","opt":"media_get_status"})").json();
}

TEST(PlayerE2E, AFileOpenedThroughTheApiShowsItsCounterAndSound) {
    Device d(decoder_box());
    e2e::Child maker;
    start_clip(maker, d.root() + "/mnt/sdcard/clip.mp4");
    ASSERT_TRUE(d.start());
    finish_clip(maker);
    Json r = d.setinfo("/mediaplayer",
                       {{"group", "mediaplayer"}, {"opt", "media_open"}, {"data", {{"path", "files/sdcard/clip.mp4"}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();

    ASSERT_TRUE(wait_for([&] { return counter(d) >= 40; })) << display(d).dump();
    Json v = vo0(d);
    EXPECT_EQ(v["width"], 1280);
    EXPECT_EQ(v["height"], 720);
    // The pictures shown carry the render clock, 30 slots a second: two
    // pictures on the output lie a whole number of slots apart, and the
    // clip's counter moves on between them. How far it moves depends on the
    // machine: a late picture makes the clock skip a slot, and a player
    // behind leaves pictures out.
    auto shown = [&](int64_t *count, int64_t *pts) {
        Json o = vo0(d);
        *count = o.is_object() && o["counter"].is_number() ? o["counter"].get<int64_t>() : -1;
        *pts = o.is_object() ? o.value("pts_us", int64_t(0)) : 0;
    };
    int64_t c0 = 0, p0 = 0, c1 = 0, p1 = 0;
    shown(&c0, &p0);
    ASSERT_TRUE(wait_for([&] {
        shown(&c1, &p1);
        return c1 >= 0 && p1 - p0 >= 2000000;
    })) << display(d).dump();
    EXPECT_GE(c0, 40);
    const double slots = double(p1 - p0) * 30 / 1e6;
    EXPECT_NEAR(slots, std::round(slots), 0.01) << p1 - p0 << " us";
    EXPECT_GT(c1, c0) << c1 - c0 << " pictures in " << p1 - p0 << " us";
    Json disp = display(d);
    ASSERT_EQ(disp["ao"].size(), 2u) << disp.dump();
    for (auto &a : disp["ao"]) {
        EXPECT_GT(a["rms"].get<double>(), 100) << a.dump();
        EXPECT_NEAR(a["frequency_hz"].get<double>(), 1000, 30) << a.dump();
    }
    Json s = status(d);
    EXPECT_EQ(s["data"]["status"], 1) << s.dump();
    EXPECT_EQ(s["data"]["media_type"], 2);
    EXPECT_GT(s["data"]["pts"].get<int64_t>(), 1000000);
    EXPECT_NEAR(s["data"]["file_duration"].get<double>(), 16e6, 2e5);

    // Pause: the counter stands, the sound is silent.
    r = d.setinfo("/mediaplayer", {{"group", "mediaplayer"}, {"opt", "media_pause"}});
    EXPECT_EQ(r["status"], "00000");
    EXPECT_EQ(status(d)["data"]["status"], 7);
    int64_t still;
    ASSERT_TRUE(counter_stands(d, &still));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(counter(d), still);
    // The last second the output played is silence.
    EXPECT_TRUE(wait_for([&] { return display(d)["ao"][0]["rms"] == 0.0; }, 10000)) << display(d).dump();
    EXPECT_EQ(counter(d), still);
    // ffprobe reads the saved picture (after the pause: the clip's steps
    // before it stay inside the clip on a busy machine).
    int st = 0;
    d.boardctl({"set", "display", "snapshot=1"}, &st);
    EXPECT_EQ(st, 0);
    std::string out;
    EXPECT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                d.root() + "/sim/display/vo-0-0-0.png"},
                               &out),
              0);
    EXPECT_EQ(out.substr(0, 8), "1280,720") << out;
    // A seek within the file, then the end rewinds it paused.
    r = d.setinfo("/mediaplayer",
                  {{"group", "mediaplayer"}, {"opt", "media_seek"}, {"data", {{"timestamp", 14000000}}}});
    EXPECT_EQ(r["status"], "00000");
    ASSERT_TRUE(wait_for([&] { return counter(d) >= 418 && counter(d) <= 426; }, 5000)) << counter(d);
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

// What a live-view client got in `seconds`: the pictures, and the left
// level of each level text.
struct WsSeen {
    int video = 0;
    std::vector<double> levels;
};

WsSeen ws_watch(const Device &d, double seconds) {
    const std::string rec = d.root() + "/ws.rec";
    Json r = e2e::run_ws_client(
        Json::array({{{"connect", "ws://127.0.0.1:" + std::to_string(d.port("websocket")) + "/"}},
                     {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                     {{"drain", seconds}, {"ping_every", 2}, {"record", rec}}}));
    WsSeen seen;
    // <offset: double><opcode: byte><length: uint32><bytes>, as the client
    // records each message.
    const std::string f = e2e::slurp(rec);
    for (size_t at = 0; at + 13 <= f.size();) {
        const uint8_t op = uint8_t(f[at + 8]);
        uint32_t len = 0;
        std::memcpy(&len, f.data() + at + 9, 4);
        const std::string body = f.substr(at + 13, len);
        at += 13 + len;
        if (op == 2 && body.compare(0, 4, "VVVV") == 0)
            ++seen.video;
        if (op == 1) {
            Json j = Json::parse(body, nullptr, false);
            if (j.is_object() && j.contains("lVolumeDb"))
                seen.levels.push_back(j["lVolumeDb"].get<double>());
        }
    }
    std::remove(rec.c_str());
    return seen;
}

Json distribution(const Device &d, const Json &switches) {
    return d.setinfo("/mediaplayer",
                     {{"group", "data_distribution"}, {"opt", "data_distribution_switch"}, {"data", switches}});
}

TEST(PlayerE2E, AUrlOfTheStreamSettingsPlaysFromBoot) {
    const int port = e2e::free_port();
    Options o = decoder_box();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.ts";
    o.edits.push_back({"stream_setup", [url](Json &s) {
                           s["streamplay"] = Json::array(
                               {{{"index", 0}, {"switch", 1}, {"name", "a"}, {"streamtype", 1}, {"url", url}}});
                       }});
    const std::string clip = "/tmp/player-e2e-" + std::to_string(port) + ".mp4";
    e2e::Child maker;
    start_clip(maker, clip);
    Device d(o);
    finish_clip(maker);
    e2e::Child sender;
    ASSERT_TRUE(sender.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f",
                              "mpegts", "-listen", "1", url},
                             e2e::ChildOptions{false, false, false, {}, false}));
    ASSERT_TRUE(d.start());
    ASSERT_TRUE(wait_for([&] { return status(d)["data"]["status"] == 1 && counter(d) > 0; }, 60000))
        << status(d).dump() << display(d).dump();
    // The clip loops: its counter runs on, starting again at 0.
    auto runs = [&] { return e2e::counter_runs([&] { return counter(d); }, 10, 30000); };
    ASSERT_TRUE(runs()) << display(d).dump();
    EXPECT_EQ(status(d)["data"]["url"], url);

    // The live view gets the player's pictures and its level texts, which
    // follow the tone: silent at volume 0.
    ASSERT_TRUE(wait_for([&] { return d.log().find("run websocket_server_ready_res") != std::string::npos; }));
    WsSeen seen = ws_watch(d, 3);
    EXPECT_GT(seen.video, 20);
    ASSERT_FALSE(seen.levels.empty());
    EXPECT_GT(seen.levels.back(), 1e5);
    Json r = d.setinfo("/audio", {{"group", "set_ao_volume"}, {"audio", {{"ao_volume", 0}}}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    seen = ws_watch(d, 2);
    ASSERT_FALSE(seen.levels.empty());
    EXPECT_EQ(seen.levels.back(), 0.0);
    d.setinfo("/audio", {{"group", "set_ao_volume"}, {"audio", {{"ao_volume", 100}}}});

    // Decoding off: the output stands (once what its rings held is shown)
    // while the live view still gets pictures.
    ASSERT_EQ(distribution(d, {{"decode_switch", 0}})["status"], "00000");
    int64_t still;
    ASSERT_TRUE(counter_stands(d, &still));
    seen = ws_watch(d, 2);
    EXPECT_GT(seen.video, 10);
    EXPECT_EQ(counter(d), still);
    // The live view off: it starves while the output runs again.
    ASSERT_EQ(distribution(d, {{"decode_switch", 1}, {"web_switch", 0}})["status"], "00000");
    seen = ws_watch(d, 2);
    EXPECT_EQ(seen.video, 0);
    EXPECT_TRUE(runs()) << display(d).dump();
    sender.stop();
    std::remove(clip.c_str());
}

TEST(PlayerE2E, ACameraPlaysAFileBesideItsEncoders) {
    Options o;
    o.product_id = 0;
    o.small_picture = true;
    Device d(o);
    e2e::Child maker;
    start_clip(maker, d.root() + "/mnt/sdcard/clip.mp4");
    ASSERT_TRUE(d.start());
    finish_clip(maker);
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

} // namespace player_e2e_test
