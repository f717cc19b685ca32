// vidcore's HLS output end to end: the daemon segments its main and sub
// stream in memory and serves them on ports.hls; ffprobe, ffmpeg,
// GStreamer and curl fetch them over loopback. Durations and order are
// checked from the streams' own timestamps, never from the wall clock.
#include "fixture.h"
#include "shared_device.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace hls_e2e_test {

using e2e::Json;

namespace {

struct Reply {
    int status = 0;
    std::string head; // status line and headers
    std::string body;
};

// curl -i: the reply's status, headers and body.
Reply curl(int port, const std::string &path, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> argv = {"curl", "-sS", "-i", "--path-as-is", "--max-time", "30"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    std::string out;
    Reply r;
    if (e2e::run_program(argv, &out, {}, 60000) != 0)
        return r;
    size_t end = out.find("\r\n\r\n");
    r.head = out.substr(0, end);
    r.body = end == std::string::npos ? "" : out.substr(end + 4);
    if (out.compare(0, 9, "HTTP/1.1 ") == 0)
        r.status = atoi(out.c_str() + 9);
    return r;
}

struct Entry {
    double duration;
    std::string uri;
};

struct Playlist {
    int media_sequence = -1;
    std::vector<Entry> entries;
};

Playlist parse_playlist(const std::string &text) {
    Playlist p;
    std::istringstream in(text);
    std::string line;
    double dur = -1;
    while (std::getline(in, line)) {
        if (line.rfind("#EXT-X-MEDIA-SEQUENCE:", 0) == 0)
            p.media_sequence = atoi(line.c_str() + 22);
        else if (line.rfind("#EXTINF:", 0) == 0)
            dur = atof(line.c_str() + 8);
        else if (!line.empty() && line[0] != '#')
            p.entries.push_back({dur, line});
    }
    return p;
}

int number_of(const std::string &uri) { return atoi(uri.c_str() + uri.rfind('_') + 1); }

bool wait_until(const std::function<bool()> &done, int timeout_ms = 90000) {
    return e2e::poll_until(done, timeout_ms, 300);
}

// Waits until the playlist lists a segment numbered at least n.
Playlist playlist_reaching(int port, const std::string &path, int n) {
    Playlist p;
    wait_until([&] {
        Reply r = curl(port, path);
        p = r.status == 200 ? parse_playlist(r.body) : Playlist{};
        return !p.entries.empty() && number_of(p.entries.back().uri) >= n;
    });
    return p;
}

struct Stream {
    std::string codec;
    int width = 0, height = 0;
};

// ffprobe's video and audio streams of a URL or file.
void probe_once(const std::string &what, Stream *video, Stream *audio, std::string *out) {
    e2e::run_program({"ffprobe", "-v", "error", "-show_streams", "-of", "json", what}, out, {}, 60000);
    size_t brace = out->find('{');
    Json j = brace == std::string::npos ? Json() : Json::parse(out->substr(brace), nullptr, false);
    if (!j.is_object() || !j.contains("streams"))
        return;
    for (const Json &s : j["streams"]) {
        Stream *t = s.value("codec_type", "") == "video" ? video : s.value("codec_type", "") == "audio" ? audio : nullptr;
        if (t && t->codec.empty()) {
            t->codec = s.value("codec_name", "");
            t->width = s.value("width", 0);
            t->height = s.value("height", 0);
        }
    }
}

// A player that joins a live stream on a busy machine can land on pictures
// that need earlier ones the machine dropped, and learn no picture size from
// what it reads first: it is asked again, a few times, for later ones.
void probe(const std::string &what, Stream *video, Stream *audio, std::string *out) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        *video = Stream();
        *audio = Stream();
        probe_once(what, video, audio, out);
        if (video->width > 0 && !audio->codec.empty())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// Per stream of a file: packets' decoding times in order, and whether the
// first video packet is a key frame.
struct Packets {
    std::vector<double> video_dts, audio_dts;
    bool first_video_key = false;
};

Packets packets_of(const std::string &file, std::string *out) {
    Packets p;
    e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,dts_time,flags", "-of", "csv",
                      file},
                     out, {}, 60000);
    std::istringstream in(*out);
    std::string line;
    while (std::getline(in, line)) {
        // packet,video,1.400000,K__
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string x; std::getline(ls, x, ',');)
            f.push_back(x);
        if (f.size() < 4 || f[0] != "packet" || f[2] == "N/A")
            continue;
        if (f[1] == "video") {
            if (p.video_dts.empty())
                p.first_video_key = f[3].find('K') != std::string::npos;
            p.video_dts.push_back(atof(f[2].c_str()));
        } else if (f[1] == "audio") {
            p.audio_dts.push_back(atof(f[2].c_str()));
        }
    }
    return p;
}

bool rising(const std::vector<double> &v) {
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] <= v[i - 1])
            return false;
    return true;
}

// One device per suite, started before its first test.
template <class Suite> class SharedDevice : public e2e::SharedDevice<Suite> {
  protected:
    using e2e::SharedDevice<Suite>::device_;
    static void SetUpTestSuite() {
        e2e::SharedDevice<Suite>::SetUpTestSuite();
        port_ = device_ ? device_->port("hls") : 0;
    }
    void TearDown() override { EXPECT_TRUE(device_->running()) << device_->log_tail(4000); }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    static inline int port_ = 0;
};

// The factory streams: H.264 main 1280x720 and sub 640x360 at 30 fps with
// a key frame every second, AAC at 48 kHz.
class HlsFactory : public SharedDevice<HlsFactory> {
  public:
    static e2e::Options options() { return {}; }
};

// The factory streams on the small picture, for the tests of segments,
// playlists and requests: they look at no picture and no picture size.
class HlsSmall : public SharedDevice<HlsSmall> {
  public:
    static e2e::Options options() {
        e2e::Options o;
        o.small_picture = true;
        return o;
    }
};

TEST_F(HlsFactory, FfprobeAndGStreamerPlayBothPlaylists) {
    struct Case {
        const char *path;
        int width, height;
    } cases[] = {{"/index.m3u8", 1280, 720}, {"/substream.m3u8", 640, 360}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(playlist_reaching(port_, c.path, 1).entries.empty());
        Stream v, a;
        std::string out;
        probe(url(c.path), &v, &a, &out);
        EXPECT_EQ(v.codec, "h264") << out;
        EXPECT_EQ(v.width, c.width) << out;
        EXPECT_EQ(v.height, c.height) << out;
        EXPECT_EQ(a.codec, "aac") << out;
        // GStreamer's own demuxer, parser and decoder, 30 pictures.
        int st = e2e::run_program({"/usr/bin/python3", GST_DECODE_PY, url(c.path), "30"}, &out, {}, 90000);
        EXPECT_EQ(st, 0) << out;
        EXPECT_NE(out.find("decoded 30 pictures of " + std::to_string(c.width) + "x" + std::to_string(c.height)),
                  std::string::npos)
            << out;
    }
}

// Key frames every second: each segment after the first is cut at the
// first key frame at or after 2 s, begins with it and lasts 2 s; after the
// sixth the list holds the newest five.
TEST_F(HlsSmall, SegmentsOfTwoSecondsFromKeyFramesInARollingList) {
    struct Case {
        const char *path;
        const char *prefix;
    } cases[] = {{"/index.m3u8", "segment_"}, {"/substream.m3u8", "subsubsegment_"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Playlist p = playlist_reaching(port_, c.path, 6);
        ASSERT_EQ(p.entries.size(), 5u);
        int first = number_of(p.entries.front().uri);
        EXPECT_GE(first, 2);
        EXPECT_EQ(p.media_sequence, first);
        for (size_t i = 0; i < p.entries.size(); ++i) {
            const Entry &e = p.entries[i];
            EXPECT_EQ(e.uri, c.prefix + std::to_string(first + static_cast<int>(i)) + ".ts");
            // Cut at the first key frame at or after 2 s: exactly 2 s
            // unless a busy machine dropped pictures before a key frame.
            EXPECT_GE(e.duration, 1.999) << e.uri;
            EXPECT_LT(e.duration, 3.1) << e.uri;
        }
        // The one that left the list last is still there for a player that
        // read the list before (for its duration and the list's, RFC 8216).
        std::string gone = c.prefix + std::to_string(first - 1) + ".ts";
        Reply old = curl(port_, "/" + gone);
        EXPECT_EQ(old.status, 200) << gone;
        EXPECT_FALSE(old.body.empty()) << gone;
        // The newest segment as a player gets it: a key frame first, and
        // as long as the playlist says.
        std::string file = device_->root() + "/seg.ts", out;
        ASSERT_EQ(e2e::run_program({"curl", "-sS", "-f", "-o", file, url("/" + p.entries.back().uri)}, &out), 0)
            << out;
        Packets k = packets_of(file, &out);
        ASSERT_GT(k.video_dts.size(), 10u) << out;
        EXPECT_TRUE(k.first_video_key) << out;
        EXPECT_FALSE(k.audio_dts.empty()) << out;
        double span = k.video_dts.back() - k.video_dts.front() + 1.0 / 30;
        EXPECT_NEAR(span, p.entries.back().duration, 0.3);
    }
}

TEST_F(HlsSmall, CopyOfThirtySecondsHasRisingTimestamps) {
    ASSERT_FALSE(playlist_reaching(port_, "/index.m3u8", 1).entries.empty());
    std::string file = device_->root() + "/copy.ts", out;
    int st = e2e::run_program({"ffmpeg", "-nostdin", "-v", "error", "-i", url("/index.m3u8"), "-t", "30", "-c", "copy",
                               "-f", "mpegts", "-y", file},
                              &out, {}, e2e::scaled_ms(180000));
    ASSERT_EQ(st, 0) << out;
    Packets k = packets_of(file, &out);
    ASSERT_FALSE(k.video_dts.empty());
    EXPECT_TRUE(rising(k.video_dts));
    EXPECT_TRUE(rising(k.audio_dts));
    EXPECT_NEAR(k.video_dts.back() - k.video_dts.front(), 30.0, 1.0);
    EXPECT_NEAR(k.audio_dts.back() - k.audio_dts.front(), 30.0, 1.0);
}

TEST_F(HlsSmall, RequestsByTable) {
    Playlist p = playlist_reaching(port_, "/index.m3u8", 1);
    Playlist sp = playlist_reaching(port_, "/substream.m3u8", 1);
    ASSERT_FALSE(p.entries.empty());
    ASSERT_FALSE(sp.entries.empty());
    const std::string sub_n = std::to_string(number_of(sp.entries.back().uri));
    const std::string ok = "Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close";
    const std::string nf = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close";
    struct Case {
        std::string path;
        std::vector<std::string> extra;
        std::string head; // the whole header block
        bool body;        // a body follows
    } cases[] = {
        // Nothing but the empty start page, playlists and segments is served.
        {"/", {}, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n" + ok, false},
        {"/nothing.html", {}, nf, false},
        {"//etc/passwd", {}, nf, false},
        {"/app.js", {}, nf, false},
        {"/favicon.ico", {}, nf, false},
        {"/index.m3u8", {"-H", "X-Pad: " + std::string(9000, 'p')},
         "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close", false},
        {"/index.m3u8", {"-X", "POST"}, "HTTP/1.1 405 Method Not Allowed", false},
        {"/../etc/passwd", {}, "HTTP/1.1 403 Forbidden", false},
        {"/a/..%2f/segment_1.ts", {}, "HTTP/1.1 403 Forbidden", false},
        {"/segment_99999.ts", {}, nf, false},
        {"/live.ts", {}, nf, false},
        {"/sub/segment_" + sub_n + ".ts", {}, "", true},
        {"/" + p.entries.back().uri, {}, "", true},
        {"/index.m3u8", {}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Reply r = curl(port_, c.path, c.extra);
        if (c.body) {
            EXPECT_EQ(r.status, 200) << r.head;
            EXPECT_NE(r.head.find(ok), std::string::npos) << r.head;
            EXPECT_NE(r.head.find("Content-Length: " + std::to_string(r.body.size()) + "\r\n"), std::string::npos)
                << r.head;
            EXPECT_FALSE(r.body.empty());
        } else {
            EXPECT_EQ(r.head, c.head);
            EXPECT_TRUE(r.body.empty());
        }
    }
    EXPECT_NE(curl(port_, "/segment_1.ts").head.find("Content-Type: video/MP2T\r\n"), std::string::npos);
    EXPECT_NE(curl(port_, "/index.m3u8").head.find("Content-Type: application/vnd.apple.mpegurl\r\n"),
              std::string::npos);
}

TEST_F(HlsSmall, SwitchGroupTurnsAStreamOffAndOn) {
    Playlist sp = playlist_reaching(port_, "/substream.m3u8", 1);
    ASSERT_FALSE(sp.entries.empty());
    auto set = [&](int id, int sw) {
        return device_->api("/stream?option=setinfo", R"({"group":"set_hls_local_switch","data":{"stream_id":)" +
                                                          std::to_string(id) + R"(,"switch":)" + std::to_string(sw) +
                                                          "}}");
    };
    e2e::HttpResult res = set(1, 0);
    ASSERT_EQ(res.json().value("status", ""), "00000") << res.body;
    EXPECT_EQ(curl(port_, "/substream.m3u8").status, 404);
    EXPECT_EQ(curl(port_, "/" + sp.entries.back().uri).status, 404);
    EXPECT_EQ(curl(port_, "/index.m3u8").status, 200);
    EXPECT_EQ(device_->read_doc("stream_setup")["hls_servers"][1]["switch"], 0);
    res = set(1, 1);
    ASSERT_EQ(res.json().value("status", ""), "00000") << res.body;
    EXPECT_EQ(curl(port_, "/substream.m3u8").status, 200);
    // Segmenting goes on where it stopped.
    int last = number_of(sp.entries.back().uri);
    EXPECT_FALSE(playlist_reaching(port_, "/substream.m3u8", last + 1).entries.empty());
}

// H.265 main stream, the sub stream switched off at start, and a media-core
// restart: numbers go on after the ones the players already know.
class HlsH265 : public SharedDevice<HlsH265> {
  public:
    static e2e::Options options() {
        e2e::Options o;
        o.small_picture = true; // the codec, the size it sets and the numbering, at the small picture
        o.edits.push_back({"video_setup", [](Json &v) { v["venc"][0]["codec"]["selected_id"] = 1; }});
        o.edits.push_back({"stream_setup", [](Json &s) { s["hls_servers"][1]["switch"] = 0; }});
        return o;
    }
};

TEST_F(HlsH265, H265MainPlaysSubStaysOffNumbersGoOnAfterARestart) {
    Playlist before = playlist_reaching(port_, "/index.m3u8", 2);
    ASSERT_FALSE(before.entries.empty());
    Stream v, a;
    std::string out;
    probe(url("/index.m3u8"), &v, &a, &out);
    EXPECT_EQ(v.codec, "hevc") << out;
    EXPECT_EQ(v.width, 640) << out;
    EXPECT_EQ(a.codec, "aac") << out;
    EXPECT_EQ(curl(port_, "/substream.m3u8").status, 404);

    // A new audio codec rebuilds the media core.
    int old_last = number_of(playlist_reaching(port_, "/index.m3u8", 2).entries.back().uri);
    e2e::HttpResult res =
        device_->api("/audio?option=setinfo", R"({"group":"audio","audio":{"codec":{"selected_id":1}}})");
    ASSERT_EQ(res.json().value("status", ""), "00000") << res.body;
    ASSERT_TRUE(wait_until([&] { return device_->log().find("media core restart") != std::string::npos; }))
        << device_->log_tail(4000);
    Playlist after = playlist_reaching(port_, "/index.m3u8", old_last + 3);
    ASSERT_FALSE(after.entries.empty());
    for (size_t i = 1; i < after.entries.size(); ++i)
        EXPECT_EQ(number_of(after.entries[i].uri), number_of(after.entries[i - 1].uri) + 1);
    EXPECT_EQ(after.media_sequence, number_of(after.entries.front().uri));
    EXPECT_EQ(curl(port_, "/substream.m3u8").status, 404);
}

// The main encoder re-created in place with another codec: the segments
// made after it carry that codec, numbered on after the earlier ones.
TEST_F(HlsH265, SegmentsFollowACodecChangedInPlace) {
    int old_last = number_of(playlist_reaching(port_, "/index.m3u8", 2).entries.back().uri);
    e2e::HttpResult res = device_->api("/video?option=setinfo",
                                       R"({"group":"venc","venc":[{"stream_id":0,"codec":{"selected_id":0}}]})");
    ASSERT_EQ(res.json().value("status", ""), "00000") << res.body;
    Playlist after = playlist_reaching(port_, "/index.m3u8", old_last + 3);
    ASSERT_FALSE(after.entries.empty());
    for (size_t i = 1; i < after.entries.size(); ++i)
        EXPECT_EQ(number_of(after.entries[i].uri), number_of(after.entries[i - 1].uri) + 1);
    Stream v, a;
    std::string out;
    probe(url("/" + after.entries.back().uri), &v, &a, &out);
    EXPECT_EQ(v.codec, "h264") << out;
    EXPECT_EQ(v.width, 640) << out;
}

// Without an hls_servers section, or with one that cannot be read, both
// streams are segmented.
TEST(HlsSettings, MissingOrWrongTypedSectionServesBothStreams) {
    std::function<void(Json &)> edits[] = {
        [](Json &s) { s.erase("hls_servers"); },
        [](Json &s) { s["hls_servers"] = "on"; },
        [](Json &s) { s["hls_servers"][0]["switch"] = "1"; },
    };
    for (auto &edit : edits) {
        e2e::Options o;
        o.small_picture = true; // the playlists, not the picture
        o.edits.push_back({"stream_setup", edit});
        o.edits.push_back({"video_setup", [](Json &v) {
                               for (int i = 0; i < 2; ++i) {
                                   v["venc"][i]["width"] = 320;
                                   v["venc"][i]["height"] = 180;
                               }
                           }});
        e2e::Device d(o);
        ASSERT_TRUE(d.start()) << d.log();
        int port = d.port("hls");
        EXPECT_FALSE(playlist_reaching(port, "/index.m3u8", 1).entries.empty());
        EXPECT_FALSE(playlist_reaching(port, "/substream.m3u8", 1).entries.empty());
        EXPECT_NE(d.log().find("hls_servers"), std::string::npos);
        EXPECT_EQ(d.stop(), 0);
    }
}

// The HLS port held by another program: the HLS output alone is missing.
TEST(HlsSettings, BusyPortLeavesRtspPlaying) {
    e2e::Options small;
    small.small_picture = true; // the codecs, not the picture
    e2e::Device d(small);
    int hold = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(hold, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(d.port("hls")));
    ASSERT_EQ(bind(hold, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(hold, 1), 0);
    ASSERT_TRUE(d.start()) << d.log();
    EXPECT_TRUE(wait_until([&] { return d.log().find("Failed to start HLS server") != std::string::npos; }))
        << d.log_tail(4000);
    Stream v, au;
    std::string out;
    probe("rtsp://127.0.0.1:" + std::to_string(d.port("rtsp")) + "/live/av0", &v, &au, &out);
    EXPECT_EQ(v.codec, "h264") << out;
    EXPECT_EQ(au.codec, "aac") << out;
    close(hold);
    EXPECT_EQ(d.stop(), 0);
}

} // namespace

} // namespace hls_e2e_test
