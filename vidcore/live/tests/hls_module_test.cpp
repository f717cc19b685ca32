// The HLS output inside a running media core, with raw HTTP clients: bad
// and silent requests, a crowd of idle connections, and fifty players that
// keep fetching while the media core restarts under them.
#include "fixture.h"
#include "live.h"
#include "media_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using namespace media_test;

namespace {

// Everything the server sends until it closes; "" when it closes without
// a word. A generous read time-out ends a hung server's wait.
std::string read_all(int s) {
    timeval tv{e2e::scaled_ms(60000) / 1000, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = recv(s, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string talk(int port, const std::string &request) {
    int s = e2e::tcp_connect_loopback(port);
    if (s < 0)
        return "no connection";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string r = read_all(s);
    close(s);
    return r;
}

std::string get(int port, const std::string &path) { return talk(port, "GET " + path + " HTTP/1.1\r\n\r\n"); }

std::string body_of(const std::string &reply) {
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(end + 4);
}

// A reply is whole: a status line, and a body as long as it says.
bool well_formed(const std::string &reply) {
    if (reply.compare(0, 9, "HTTP/1.1 ") != 0)
        return false;
    size_t cl = reply.find("Content-Length: ");
    size_t end = reply.find("\r\n\r\n");
    if (cl == std::string::npos || end == std::string::npos)
        return false;
    return std::stoul(reply.substr(cl + 16)) == reply.size() - end - 4;
}

// The newest segment the playlist names, "" while there is none.
std::string newest_segment(int port, const std::string &playlist) {
    std::string body = body_of(get(port, playlist));
    size_t end = body.rfind(".ts");
    if (end == std::string::npos)
        return "";
    size_t start = body.rfind('\n', end) + 1;
    return "/" + body.substr(start, end + 3 - start);
}

class HlsModule : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = core.port("hls");
        ASSERT_GT(port_, 0);
        ASSERT_EQ(core.start(), 0);
        ASSERT_TRUE(wait_for([this] { return !newest_segment(port_, "/index.m3u8").empty(); }, 60000));
    }
    MediaCore core{{{"video_setup", small_video}}};
    int port_ = 0;
};

} // namespace

TEST_F(HlsModule, BadRequestsGetTheirFixedAnswersAndOthersGoOn) {
    const std::string empty_200 = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 0\r\n"
                                  "Cache-Control: no-cache\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
    struct Case {
        const char *name;
        std::string request;
        std::string reply;
    } cases[] = {
        {"binary garbage", std::string("\x00\x01\xff\xfe garbage\r\n\r\n", 16), "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {"lower-case method", "get /index.m3u8 HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {"method only", "GET\r\n\r\n", empty_200},
        {"over-long path", "GET /" + std::string(7000, 'a') + " HTTP/1.1\r\n\r\n", empty_200},
        {"over-long method", std::string(5000, 'G') + " / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {"dots in a long path", "GET /" + std::string(1000, 'a') + "/../x HTTP/1.1\r\n\r\n",
         "HTTP/1.1 403 Forbidden\r\n\r\n"},
        {"no segment number", "GET /segment_x.ts HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"number past int", "GET /segment_99999999999999999999.ts HTTP/1.1\r\n\r\n",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(talk(port_, c.request), c.reply);
    }
    EXPECT_TRUE(well_formed(get(port_, newest_segment(port_, "/index.m3u8"))));
}

// Silent connections hold a server thread each until their 5 s pass, and
// are then closed without a reply; a player behind them is served once
// they are gone.
TEST_F(HlsModule, HundredIdleConnectionsAreDroppedAndPlayersServedAfter) {
    // Each silent client connects when the server takes it, however long
    // the backlog makes it wait.
    std::atomic<int> connected{0}, silent_close{0};
    std::vector<std::thread> idle;
    for (int i = 0; i < 100; ++i)
        idle.emplace_back([&] {
            int s = e2e::tcp_connect_loopback(port_);
            if (s < 0)
                return;
            ++connected;
            if (read_all(s).empty())
                ++silent_close;
            close(s);
        });
    std::string reply = get(port_, "/index.m3u8");
    EXPECT_TRUE(well_formed(reply)) << reply;
    EXPECT_NE(body_of(reply).find("#EXTINF:"), std::string::npos) << reply;
    for (auto &t : idle)
        t.join();
    EXPECT_EQ(connected, 100);
    EXPECT_EQ(silent_close, 100);
}

TEST_F(HlsModule, FiftyPlayersAcrossAMediaCoreRestart) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, segments{0};
    std::vector<std::thread> players;
    for (int i = 0; i < 50; ++i)
        players.emplace_back([&, i] {
            const std::string playlist = i % 2 ? "/substream.m3u8" : "/index.m3u8";
            while (!stop) {
                std::string seg = newest_segment(port_, playlist);
                if (seg.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                std::string reply = get(port_, seg);
                // The segment may have left the list meanwhile (404), or
                // the server gone down for the restart: no word at all.
                if (reply.compare(0, 12, "HTTP/1.1 404") == 0 || reply.empty() || reply == "no connection")
                    continue;
                if (!well_formed(reply) || body_of(reply).empty())
                    ++bad;
                else
                    ++segments;
            }
        });
    ASSERT_TRUE(wait_for([&] { return segments > 50; }, 60000));
    std::string before = newest_segment(port_, "/index.m3u8");
    core.fw().mppcore_release();
    // Nobody serves while the core is down; the players keep trying.
    ASSERT_EQ(core.fw().mppcore_start(), 0);
    int last_before = std::stoi(before.substr(before.rfind('_') + 1));
    EXPECT_TRUE(wait_for(
        [&] {
            std::string s = newest_segment(port_, "/index.m3u8");
            return !s.empty() && std::stoi(s.substr(s.rfind('_') + 1)) > last_before + 1;
        },
        60000));
    int after = segments;
    EXPECT_TRUE(wait_for([&] { return segments > after + 50; }, 60000));
    stop = true;
    for (auto &t : players)
        t.join();
    EXPECT_EQ(bad, 0);
}

namespace {

// Packets made by hand into a started HLS module (no media core), read back
// through its HTTP server.
class HlsFeed : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = core.port("hls");
        Framework &fw = core.fw();
        ASSERT_EQ(hls_module_config(fw, fw.get_video_setup(), fw.get_audio_setup(), fw.get_stream_setup()), 0);
        ASSERT_EQ(hls_module_start(fw, port_), 0);
    }
    void TearDown() override { hls_server_exit(); }
    void feed(int type, int64_t pts_us) {
        // Stand-ins for a picture and its parameter sets: start codes and
        // NAL headers are all the multiplexer looks at.
        static const uint8_t idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x10};
        static const uint8_t slice[] = {0, 0, 0, 1, 0x41, 0x9a, 0x02, 0x04};
        static const uint8_t ps[] = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1f, 0, 0, 0, 1, 0x68, 0xee, 0x3c, 0x80};
        es_data_packet p{};
        p.chn = 0;
        p.type = type;
        p.pts = pts_us;
        bool key = type == ES_TYPE_H264_KEY;
        p.data[0] = const_cast<uint8_t *>(key ? idr : slice);
        p.len[0] = key ? sizeof(idr) : sizeof(slice);
        if (key) {
            p.data[2] = const_cast<uint8_t *>(ps);
            p.len[2] = sizeof(ps);
        }
        hls_data_feed(&p);
    }
    MediaCore core;
    int port_ = 0;
};

} // namespace

// A picture stamped no later than the one before goes out one frame
// interval (90000 / 30) after it; one stamped 0 is left out.
TEST_F(HlsFeed, LateOrUnstampedPicturesKeepTheVideoClockRising) {
    // Numbers go on after segments an earlier test in this process left.
    std::string before = newest_segment(port_, "/index.m3u8");
    const std::string first =
        "/segment_" + std::to_string(before.empty() ? 1 : std::stoi(before.substr(before.rfind('_') + 1)) + 1) + ".ts";
    const int64_t t0 = 1000000, frame = 33333;
    int fed = 0;
    feed(ES_TYPE_H264_KEY, t0);
    ++fed;
    for (int k = 1; k < 60; ++k) {
        feed(ES_TYPE_H264, k == 5 ? t0 + 4 * frame : k == 9 ? t0 + 2 * frame : t0 + k * frame);
        ++fed;
    }
    feed(ES_TYPE_H264, 0);
    feed(ES_TYPE_H264_KEY, t0 + 2100000); // past 2 s: closes the first segment
    std::string reply;
    ASSERT_TRUE(wait_for(
        [&] {
            reply = get(port_, first);
            return reply.compare(0, 12, "HTTP/1.1 200") == 0;
        },
        30000));
    std::string file = core.root() + "/first.ts", out;
    {
        std::ofstream f(file, std::ios::binary);
        f << body_of(reply);
    }
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "quiet", "-show_entries", "packet=pts", "-of", "csv=p=0", file}, &out),
              0)
        << out;
    std::vector<long> pts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && isdigit(static_cast<unsigned char>(line[0])))
            pts.push_back(std::stol(line));
    ASSERT_EQ(pts.size(), static_cast<size_t>(fed)) << out;
    for (size_t i = 1; i < pts.size(); ++i)
        EXPECT_NEAR(pts[i] - pts[i - 1], 3000, 1) << "picture " << i; // microseconds round
}
