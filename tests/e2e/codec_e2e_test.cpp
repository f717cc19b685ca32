// A codec change made through the API reaches the RTSP sessions: after each
// change a new player is told the running codec and decodes both tracks,
// and stream_setup.json says what the sessions carry. A codec no session
// can carry is refused and changes nothing.
#include "fixture.h"
#include "rtsp_client.h"
#include "shared_device.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace codec_e2e_test {

using e2e::Json;

namespace {

using Clock = std::chrono::steady_clock;

struct Track {
    std::string codec;
    int decoded = 0; // frames ffprobe decoded
};

struct Probe {
    int status = -1;
    std::string output;
    Track video, audio;
};

// Reads and decodes the first seconds of a session.
Probe probe(int port, const std::string &name) {
    Probe p;
    p.status = e2e::run_program({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-read_intervals", "%+2",
                                 "-count_frames", "-show_entries", "stream=codec_type,codec_name,nb_read_frames",
                                 "-of", "json", "rtsp://127.0.0.1:" + std::to_string(port) + "/" + name},
                                &p.output, {}, 60000);
    size_t brace = p.output.find('{');
    Json j = brace == std::string::npos ? Json() : Json::parse(p.output.substr(brace), nullptr, false);
    if (j.is_object() && j.contains("streams"))
        for (const Json &s : j["streams"]) {
            Track t{s.value("codec_name", ""), std::atoi(s.value("nb_read_frames", "0").c_str())};
            if (s.value("codec_type", "") == "video")
                p.video = t;
            else if (s.value("codec_type", "") == "audio")
                p.audio = t;
        }
    return p;
}

// A change in place reaches the session with the encoder's next picture,
// one that restarts the media core once it is running again: a player
// that came too early still sees the old codec, and the next one is asked.
// The main and the sub session are read side by side, each round, until
// both carry the audio codec asked for and the main one the video codec.
struct Probes {
    Probe main, sub;
};
Probes probe_until(int port, const std::string &video, const std::string &audio) {
    auto end = Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(60000));
    Probes p;
    do {
        std::future<Probe> sub = std::async(std::launch::async, [port] { return probe(port, "sub/av"); });
        p.main = probe(port, "live/av0");
        p.sub = sub.get();
        // Decoded too: on a busy machine the new encoder's first key frame
        // may come after the first seconds a player reads.
        if (p.main.status == 0 && p.main.video.codec == video && p.main.audio.codec == audio &&
            p.main.video.decoded > 0 && p.main.audio.decoded > 0 && p.sub.status == 0 && p.sub.audio.codec == audio)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (Clock::now() < end);
    return p;
}

class CodecChange : public e2e::SharedDevice<CodecChange> {
  public:
    // The codecs and what a player decodes are looked at, not the picture
    // size: small pictures spare the encoders and ffprobe.
    static e2e::Options options() {
        e2e::Options o;
        o.small_picture = true;
        return o;
    }

  protected:
    static Json setinfo(const std::string &path, const Json &body) { return device_->setinfo(path, body); }
};

TEST_F(CodecChange, EverySessionFollowsEachAcceptedCodec) {
    struct Case {
        const char *what;
        const char *path;
        Json body;
        const char *video, *audio;      // what ffprobe must see on the main session
        int venctype, aenctype;         // stream_setup.json's main entry then
    } cases[] = {
        {"main H.265", "/video", {{"group", "venc"}, {"venc", {{{"stream_id", 0}, {"codec", {{"selected_id", 1}}}}}}},
         "hevc", "aac", 1, 0},
        {"main MJPEG", "/video", {{"group", "venc"}, {"venc", {{{"stream_id", 0}, {"codec", {{"selected_id", 2}}}}}}},
         "mjpeg", "aac", 2, 0},
        {"main H.264", "/video", {{"group", "venc"}, {"venc", {{{"stream_id", 0}, {"codec", {{"selected_id", 0}}}}}}},
         "h264", "aac", 0, 0},
        {"audio MP3", "/audio", {{"group", "audio"}, {"audio", {{"codec", {{"selected_id", 1}}}}}}, "h264", "mp3", 0, 1},
        {"audio AAC", "/audio", {{"group", "audio"}, {"audio", {{"codec", {{"selected_id", 0}}}}}}, "h264", "aac", 0, 0},
    };
    int port = device_->port("rtsp");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Players of both sessions: a video change in place closes the
        // main session's, told the old codec, and leaves the sub one's.
        bool in_place = std::string(c.path) == "/video";
        e2e::RtspClient main_player(port), sub_player(port);
        if (in_place) {
            ASSERT_EQ(main_player.play_video_tcp("rtsp://127.0.0.1:" + std::to_string(port) + "/live/av0"), 200);
            ASSERT_EQ(sub_player.play_video_tcp("rtsp://127.0.0.1:" + std::to_string(port) + "/sub/av"), 200);
        }
        Json r = setinfo(c.path, c.body);
        ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
        if (in_place) {
            EXPECT_TRUE(main_player.closed_within(30000));
            EXPECT_TRUE(sub_player.read_media_until(30000, [](int ch, const uint8_t *, size_t) { return ch == 0; }));
        }
        const Probes both = probe_until(port, c.video, c.audio);
        const Probe &p = both.main;
        ASSERT_EQ(p.status, 0) << p.output;
        EXPECT_EQ(p.video.codec, c.video) << p.output;
        EXPECT_EQ(p.audio.codec, c.audio) << p.output;
        EXPECT_GT(p.video.decoded, 0) << p.output;
        EXPECT_GT(p.audio.decoded, 0) << p.output;
        // The sub session carries its own encoder, which did not change.
        const Probe &sub = both.sub;
        EXPECT_EQ(sub.video.codec, "h264") << sub.output;
        EXPECT_EQ(sub.audio.codec, c.audio) << sub.output;
        Json rtsp = device_->read_doc("stream_setup")["rtsp"];
        EXPECT_EQ(rtsp[0]["venctype"], c.venctype);
        EXPECT_EQ(rtsp[0]["aenctype"], c.aenctype);
        EXPECT_EQ(rtsp[1]["venctype"], 0);
        EXPECT_EQ(rtsp[1]["aenctype"], c.aenctype);
    }
}

// G.711 A-law has no RTSP track: while a session carries audio the change
// is refused, and the stored codec and the stream stay as they were.
TEST_F(CodecChange, AudioNoSessionCanCarryIsRefused) {
    Json before = device_->read_doc("audio_setup");
    Json r = setinfo("/audio", {{"group", "audio"}, {"audio", {{"codec", {{"selected_id", 2}}}}}});
    EXPECT_EQ(r.value("status", ""), "00009") << r.dump();
    EXPECT_NE(r.value("rsp", ""), "succeed") << r.dump();
    EXPECT_EQ(device_->read_doc("audio_setup"), before);
    Probe p = probe(device_->port("rtsp"), "live/av0");
    EXPECT_EQ(p.audio.codec, before["codec"]["selected_id"] == 1 ? "mp3" : "aac") << p.output;
    EXPECT_GT(p.audio.decoded, 0) << p.output;
}

} // namespace

} // namespace codec_e2e_test
