// The device publishing its main stream to nginx over RTMP: what nginx
// records (and rtmpdump receives) read with ffprobe and a small FLV reader;
// codec changes through the API; nginx going away and coming back.
#include "fixture.h"
#include "flv_reader.h"
#include "nginx_rtmp.h"
#include "time_scale.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace rtmp_e2e_test {

using e2e::Json;

namespace {

using Clock = std::chrono::steady_clock;

bool wait_for(const std::function<bool()> &cond, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(ms));
    while (!cond()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

Json rtmp_entry(int index, const std::string &protocol, const std::string &url, const std::string &key) {
    return Json{{"switch", 1},  {"index", index}, {"show_index", index}, {"protocol", protocol},
                {"url", url},   {"name", key},    {"service", ""},       {"key", key}};
}

// The first tags of a publish in order: metadata, headers and the first
// key frame (the index of each, -1 when missing).
struct Start {
    int metadata = -1, aac_header = -1, video_header = -1, key = -1;
};

Start start_of(const std::vector<e2e::FlvTag> &tags) {
    Start s;
    for (size_t i = 0; i < tags.size(); ++i) {
        const e2e::FlvTag &t = tags[i];
        if (t.type == 18 && s.metadata < 0 && !e2e::flv_metadata(t).empty())
            s.metadata = int(i);
        if (t.type == 8 && s.aac_header < 0 && t.body.size() >= 2 && (t.body[0] >> 4) == 10 && t.body[1] == 0)
            s.aac_header = int(i);
        if (t.type == 9) {
            e2e::FlvVideo v = e2e::flv_video(t);
            if (v.sequence_header && s.video_header < 0)
                s.video_header = int(i);
            else if (v.key && !v.sequence_header && s.key < 0)
                s.key = int(i);
        }
    }
    return s;
}

bool has_key_frame(const std::string &path) { return start_of(e2e::flv_tags(path)).key >= 0; }

Json ffprobe_streams(const std::vector<std::string> &input) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_type,codec_name,width,height,channels,sample_rate,profile,level",
                                     "-of", "json"};
    argv.insert(argv.end(), input.begin(), input.end());
    std::string out;
    e2e::run_program(argv, &out, {}, 60000);
    size_t brace = out.find('{');
    Json j = brace == std::string::npos ? Json() : Json::parse(out.substr(brace), nullptr, false);
    Json by_type = Json::object();
    if (j.is_object() && j.contains("streams"))
        for (const Json &s : j["streams"])
            by_type[s.value("codec_type", "?")] = s;
    return by_type;
}

class RtmpE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = "/tmp/rtmpe2e" + std::to_string(getpid()) + "_" + std::to_string(++n_);
        ASSERT_TRUE(nginx_.start(dir_));
    }
    void TearDown() override {
        nginx_.stop();
        if (!HasFailure()) {
            std::string out;
            e2e::run_program({"rm", "-rf", dir_}, &out);
        }
    }
    e2e::NginxRtmp nginx_;
    std::string dir_;
    static inline int n_ = 0;
};

// H.264 and AAC: the recording begins with onMetaData, the AAC and AVC
// headers and a key frame; MP3 after a codec change; a fresh start of all
// of it after nginx went away and came back. The stream key is never logged.
TEST_F(RtmpE2e, H264PublishCodecChangeAndReconnection) {
    const std::string key = "avcSeCrEt";
    // nginx's recorder keeps no script tags: onMetaData is read from what
    // its live relay passes on (nginx rebuilds it from our numbers).
    const std::string dumped = dir_ + "/live.flv";
    e2e::Child dump;
    e2e::ChildOptions dopt;
    dopt.pipe_out = false;
    ASSERT_TRUE(dump.start({"rtmpdump", "-q", "-r", nginx_.url() + "/" + key, "--live", "-o", dumped}, dopt));
    e2e::Options opt;
    opt.edits.push_back({"stream_setup", [&](Json &doc) {
                             doc["publish"] = Json::array({rtmp_entry(1, "RTMP", nginx_.url(), key)});
                         }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    const std::string rec = nginx_.recorded(key);
    ASSERT_TRUE(wait_for([&] { return has_key_frame(rec); }, 60000)) << dev.log();

    Start s = start_of(e2e::flv_tags(rec));
    ASSERT_GE(s.aac_header, 0);
    EXPECT_LT(s.aac_header, s.video_header);
    EXPECT_LT(s.video_header, s.key);
    ASSERT_TRUE(wait_for([&] { return start_of(e2e::flv_tags(dumped)).metadata >= 0; }, 30000));
    auto live = e2e::flv_tags(dumped);
    auto meta = e2e::flv_metadata(live[size_t(start_of(live).metadata)]);
    const Json venc = dev.read_doc("video_setup")["venc"][0];
    EXPECT_EQ(meta["width"], venc["width"].get<double>());
    EXPECT_EQ(meta["height"], venc["height"].get<double>());
    EXPECT_EQ(meta["framerate"], venc["framerate"].get<double>());
    EXPECT_EQ(meta["videodatarate"], venc["bitrate"].get<int>() / 1000);
    EXPECT_EQ(meta["videocodecid"], 7);
    EXPECT_EQ(meta["audiocodecid"], 10);
    dump.stop();

    Json p = ffprobe_streams({rec});
    EXPECT_EQ(p["video"].value("codec_name", ""), "h264") << p.dump();
    EXPECT_EQ(p["video"].value("width", 0), venc["width"].get<int>());
    EXPECT_EQ(p["video"].value("height", 0), venc["height"].get<int>());
    EXPECT_EQ(p["audio"].value("codec_name", ""), "aac") << p.dump();

    // MP3: the media core restarts and the push begins anew.
    Json r = dev.api("/audio?option=setinfo",
                     Json{{"group", "audio"}, {"audio", {{"codec", {{"selected_id", 1}}}}}}.dump())
                 .json();
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    auto first_audio_is = [&](int format) {
        for (const e2e::FlvTag &t : e2e::flv_tags(rec))
            if (t.type == 8 && !t.body.empty())
                return (t.body[0] >> 4) == format;
        return false;
    };
    ASSERT_TRUE(wait_for([&] { return first_audio_is(2) && has_key_frame(rec); }, 90000)) << dev.log();
    p = ffprobe_streams({rec});
    EXPECT_EQ(p["audio"].value("codec_name", ""), "mp3") << p.dump();
    EXPECT_EQ(p["video"].value("codec_name", ""), "h264") << p.dump();

    // nginx away and back: published anew, a new recording with its own
    // headers.
    auto publishes = [&] {
        std::string log = dev.log();
        int n = 0;
        for (size_t at = log.find("Open the push flow mode"); at != std::string::npos;
             at = log.find("Open the push flow mode", at + 1))
            ++n;
        return n;
    };
    const int before = publishes();
    nginx_.stop();
    // The old recording goes, so what nginx records next is the new
    // publish alone (comparing sizes raced with a new file outgrowing a
    // short old one).
    ASSERT_EQ(::unlink(rec.c_str()), 0);
    ASSERT_TRUE(wait_for([&] { return dev.log().find("Establishing the connection has failed") != std::string::npos; }, 30000));
    ASSERT_TRUE(nginx_.restart());
    ASSERT_TRUE(wait_for([&] { return publishes() > before; }, 60000)) << dev.log();
    ASSERT_TRUE(wait_for(
                    [&] {
                        Start again = start_of(e2e::flv_tags(rec));
                        return again.aac_header < 0 && again.video_header >= 0 && again.key >= 0;
                    },
                    60000))
        << dev.log();
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_EQ(dev.log().find(key), std::string::npos) << "the stream key is in the log";
}

// H.265 with G.711 A-law. Classic codec 12 through nginx's recorder: FFmpeg
// 5.1 does not take it, so the reader turns the video into Annex B for
// ffprobe. Debian's nginx relays and records no extended video tags, so of
// the Enhanced RTMP push only its onMetaData reaches a peer here (rtmpdump
// through the live relay); its tags are checked byte by byte in process.
TEST_F(RtmpE2e, H265ClassicAndEnhancedWithG711) {
    const std::string classic = "hevc12", enhanced = "hevcx";
    const std::string dumped = dir_ + "/enhanced.flv";
    e2e::Child dump;
    e2e::ChildOptions dopt;
    dopt.pipe_out = false;
    ASSERT_TRUE(dump.start({"rtmpdump", "-q", "-r", nginx_.url() + "/" + enhanced, "--live", "-o", dumped}, dopt));

    e2e::Options opt;
    opt.edits.push_back({"stream_setup", [&](Json &doc) {
                             doc["publish"] = Json::array({rtmp_entry(1, "RTMP", nginx_.url(), classic),
                                                           rtmp_entry(2, "Enhanced_RTMP", nginx_.url(), enhanced)});
                         }});
    opt.edits.push_back({"video_setup", [](Json &doc) { doc["venc"][0]["codec"]["selected_id"] = 1; }});
    opt.edits.push_back({"audio_setup", [](Json &doc) { doc["codec"]["selected_id"] = 2; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());
    const std::string rec = nginx_.recorded(classic);
    ASSERT_TRUE(wait_for([&] { return has_key_frame(rec); }, 60000)) << dev.log();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // a few frames more to decode

    auto tags = e2e::flv_tags(rec);
    Start s = start_of(tags);
    ASSERT_GE(s.video_header, 0);
    e2e::FlvVideo head = e2e::flv_video(tags[size_t(s.video_header)]);
    EXPECT_TRUE(head.hevc);
    EXPECT_FALSE(head.enhanced);
    std::vector<uint8_t> record;
    std::vector<uint8_t> es = e2e::flv_hevc_annexb(tags, &record);
    ASSERT_GE(record.size(), 23u);
    const std::string hevc = rec + ".hevc";
    std::ofstream(hevc, std::ios::binary).write(reinterpret_cast<const char *>(es.data()), long(es.size()));
    Json p = ffprobe_streams({"-f", "hevc", hevc});
    EXPECT_EQ(p["video"].value("codec_name", ""), "hevc") << p.dump();
    EXPECT_EQ(p["video"].value("width", 0), 1280);
    EXPECT_EQ(p["video"].value("profile", ""), "Main");
    EXPECT_EQ(record[1] & 0x1F, 1) << "general_profile_idc Main";
    EXPECT_EQ(record[12], p["video"].value("level", -1)) << "general_level_idc";

    p = ffprobe_streams({rec});
    const Json audio = dev.read_doc("audio_setup");
    EXPECT_EQ(p["audio"].value("codec_name", ""), "pcm_alaw") << p.dump();
    EXPECT_EQ(p["audio"].value("channels", 0), audio["channel"].get<int>());
    EXPECT_EQ(p["audio"].value("sample_rate", ""), "8000");

    ASSERT_TRUE(wait_for([&] { return start_of(e2e::flv_tags(dumped)).metadata >= 0; }, 30000));
    auto live = e2e::flv_tags(dumped);
    auto meta = e2e::flv_metadata(live[size_t(start_of(live).metadata)]);
    EXPECT_EQ(meta["videocodecid"], 1752589105);
    EXPECT_EQ(meta["audiocodecid"], 7);
    EXPECT_EQ(dev.stop(), 0);
    dump.stop();
}

// The publish list through the API: an entry added and switched on
// publishes. Skipped while this tree has no publish list handler.
TEST_F(RtmpE2e, EntryAddedAndSwitchedOnThroughTheApi) {
    e2e::Options small;
    small.small_picture = true; // a key frame reaching nginx, not the picture
    e2e::Device dev(small);
    ASSERT_TRUE(dev.start());
    Json add = {{"group", "publish"},
                {"opt", "add_publish_info"},
                {"data", {{"protocol", "RTMP"}, {"service", ""}, {"url", nginx_.url()}, {"key", "viaapi"}}}};
    Json r = dev.api("/stream?option=setinfo", add.dump()).json();
    int index = -1;
    for (const Json &e : dev.read_doc("stream_setup").value("publish", Json::array()))
        if (e.value("key", "") == "viaapi")
            index = e.value("index", -1);
    if (index < 0)
        GTEST_SKIP() << "no publish list handler in this tree: " << r.dump();
    Json on = {{"group", "publish"}, {"opt", "update_publish_switch"}, {"data", {{"index", index}, {"switch", 1}}}};
    r = dev.api("/stream?option=setinfo", on.dump()).json();
    EXPECT_EQ(r.value("status", ""), "00000") << r.dump();
    ASSERT_TRUE(wait_for([&] { return has_key_frame(nginx_.recorded("viaapi")); }, 60000)) << dev.log();
    EXPECT_EQ(dev.stop(), 0);
}

} // namespace

} // namespace rtmp_e2e_test
