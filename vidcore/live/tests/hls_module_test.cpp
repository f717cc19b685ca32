// The HLS output inside a running media core, with raw HTTP clients: bad
// and silent requests, and fifty players that keep fetching while the
// media core restarts under them. Its HTTP server on its own, against
// hostile clients: silent crowds, slow heads and slow readers, and a
// process out of descriptors. Segments fed by hand: how long one stays to
// be fetched, and a playlist whose stream stops.
#include "kit.h"
#include "hlsserver.h"
#include "live.h"
#include "live_test.h"
#include "media_core_outputs.h"
#include "media_fixture.h"
#include "netns.h"
#include "ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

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
    MediaCore core{{{"video_setup", small_video}}, media_core_steps_with_outputs()};
    int port_ = 0;
};


TEST_F(HlsModule, BadRequestsGetTheirFixedAnswersAndOthersGoOn) {
    const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    struct Case {
        const char *name;
        std::string request;
        std::string reply;
    } cases[] = {
        {"binary garbage", std::string("\x00\x01\xff\xfe garbage\r\n\r\n", 16), "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {"lower-case method", "get /index.m3u8 HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {"method only", "GET\r\n\r\n", not_found},
        {"over-long path", "GET /" + std::string(7000, 'a') + " HTTP/1.1\r\n\r\n", not_found},
        {"unknown page", "GET /nothing.html HTTP/1.1\r\n\r\n", not_found},
        {"doubled slash", "GET //etc/passwd HTTP/1.1\r\n\r\n", not_found},
        {"root page", "GET / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\nCache-Control: no-cache\r\n"
         "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"},
        {"head over 8 KiB", "GET /index.m3u8 HTTP/1.1\r\nX-Pad: " + std::string(9000, 'p') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"head without end past 8 KiB", "GET /index.m3u8 HTTP/1.1\r\n" + std::string(64 * 1024, 'h'),
         "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"over-long method", std::string(5000, 'G') + " / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {"dots in a long path", "GET /" + std::string(1000, 'a') + "/../x HTTP/1.1\r\n\r\n",
         "HTTP/1.1 403 Forbidden\r\n\r\n"},
        {"no segment number", "GET /segment_x.ts HTTP/1.1\r\n\r\n", not_found},
        {"number past int", "GET /segment_99999999999999999999.ts HTTP/1.1\r\n\r\n", not_found},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(talk(port_, c.request), c.reply);
    }
    EXPECT_TRUE(well_formed(get(port_, newest_segment(port_, "/index.m3u8"))));
    // A head in pieces, its blank line split across two of them.
    int s = e2e::tcp_connect_loopback(port_);
    ASSERT_GE(s, 0);
    for (const char *piece : {"GET /index.m3u8 HT", "TP/1.1\r\nHost: x\r", "\n\r", "\n"}) {
        send(s, piece, strlen(piece), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string reply = read_all(s);
    close(s);
    EXPECT_TRUE(well_formed(reply)) << reply;
    EXPECT_NE(body_of(reply).find("#EXTINF:"), std::string::npos) << reply;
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
    void feed_mjpeg(int64_t pts_us) {
        static const uint8_t jpeg[] = {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0xff, 0xd9};
        es_data_packet p{};
        p.chn = 0;
        p.type = ES_TYPE_MJPEG;
        p.pts = pts_us;
        p.data[0] = const_cast<uint8_t *>(jpeg);
        p.len[0] = sizeof(jpeg);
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

// A segment leaves the playlist when the sixth after it closes, and stays
// to be fetched for its own duration and that of the playlist it was last
// listed in (2 s + 5 x 2 s), counted in stream time.
TEST_F(HlsFeed, ASegmentStaysToBeFetchedForAWhileAfterItLeavesThePlaylist) {
    std::string before = newest_segment(port_, "/index.m3u8");
    const int base = before.empty() ? 1 : std::stoi(before.substr(before.rfind('_') + 1)) + 1;
    const std::string first = "/segment_" + std::to_string(base) + ".ts";
    const int64_t t0 = 1000000;
    int key = 0;
    // Key frames a second apart: segment base + n closes at key 2 (n + 1).
    auto feed_until_listed = [&](int n) {
        for (; key <= 2 * (n + 1); ++key)
            feed(ES_TYPE_H264_KEY, t0 + key * 1000000LL);
        return wait_for([&] { return newest_segment(port_, "/index.m3u8") == "/segment_" + std::to_string(base + n) + ".ts"; },
                        30000);
    };
    ASSERT_TRUE(feed_until_listed(5)); // removes the first, at 12 s
    std::string playlist = body_of(get(port_, "/index.m3u8"));
    EXPECT_EQ(playlist.find(first.substr(1)), std::string::npos) << playlist;
    EXPECT_NE(playlist.find("#EXT-X-MEDIA-SEQUENCE:" + std::to_string(base + 1) + "\n"), std::string::npos)
        << playlist;
    std::string reply = get(port_, first);
    EXPECT_TRUE(well_formed(reply) && reply.compare(0, 12, "HTTP/1.1 200") == 0) << reply.substr(0, 200);
    EXPECT_FALSE(body_of(reply).empty());
    ASSERT_TRUE(feed_until_listed(10)); // 22 s: still within its 12 s
    reply = get(port_, first);
    EXPECT_EQ(reply.compare(0, 12, "HTTP/1.1 200"), 0) << reply.substr(0, 200);
    ASSERT_TRUE(feed_until_listed(12)); // 26 s: past them
    EXPECT_EQ(get(port_, first), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The one removed last is still there.
    EXPECT_EQ(get(port_, "/segment_" + std::to_string(base + 7) + ".ts").compare(0, 12, "HTTP/1.1 200"), 0);
}

// An encoder that sends MJPEG (a webcam session) stops the stream: the
// segment under way is listed and the playlist ends, so a player does not
// wait on a list that no longer grows; H.264 again makes it live again.
TEST_F(HlsFeed, AStreamThatStopsEndsItsPlaylistAndGoesOnWhenItComesBack) {
    std::string before = newest_segment(port_, "/index.m3u8");
    const int base = before.empty() ? 1 : std::stoi(before.substr(before.rfind('_') + 1)) + 1;
    const int64_t t0 = 1000000;
    for (int k = 0; k <= 4; ++k)
        feed(ES_TYPE_H264_KEY, t0 + k * 1000000LL);
    feed(ES_TYPE_H264, t0 + 4500000);
    ASSERT_TRUE(wait_for([&] { return newest_segment(port_, "/index.m3u8") == "/segment_" + std::to_string(base + 1) + ".ts"; },
                         30000));
    EXPECT_EQ(body_of(get(port_, "/index.m3u8")).find("#EXT-X-ENDLIST"), std::string::npos);
    feed_mjpeg(t0 + 5000000);
    std::string playlist;
    ASSERT_TRUE(wait_for(
        [&] {
            playlist = body_of(get(port_, "/index.m3u8"));
            return playlist.find("#EXT-X-ENDLIST") != std::string::npos;
        },
        30000))
        << playlist;
    const std::string last = "segment_" + std::to_string(base + 2) + ".ts\n";
    EXPECT_EQ(playlist.substr(playlist.size() - last.size() - 15), last + "#EXT-X-ENDLIST\n") << playlist;
    EXPECT_NE(playlist.find("#EXTINF:0.500,\n" + last), std::string::npos) << playlist;
    EXPECT_EQ(get(port_, "/" + last.substr(0, last.size() - 1)).compare(0, 12, "HTTP/1.1 200"), 0);

    for (int k = 6; k <= 8; ++k)
        feed(ES_TYPE_H264_KEY, t0 + k * 1000000LL);
    ASSERT_TRUE(wait_for([&] { return newest_segment(port_, "/index.m3u8") == "/segment_" + std::to_string(base + 3) + ".ts"; },
                         30000));
    EXPECT_EQ(body_of(get(port_, "/index.m3u8")).find("#EXT-X-ENDLIST"), std::string::npos);
}

namespace {

// The HLS HTTP server alone, over a store the test fills.
class HlsHttp : public ::testing::Test {
  protected:
    void start(HlsHttpLimits limits = {}) {
        port_ = e2e::free_port();
        server_ = std::make_unique<HttpServer>(limits);
        ASSERT_TRUE(server_->start(port_, &fs_));
        server_->set_stream_enabled(1, 0);
    }
    void put_segment(int sequence, size_t bytes) {
        std::lock_guard<std::mutex> lk(fs_.main_mutex);
        fs_.main_segments.push_back({sequence, 2.0, std::make_shared<const std::vector<uint8_t>>(bytes, 0x47)});
        fs_.main_playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                            std::to_string(fs_.main_segments.front().sequence) + "\n";
        for (const HlsSegment &s : fs_.main_segments)
            fs_.main_playlist += "#EXTINF:2.000,\nsegment_" + std::to_string(s.sequence) + ".ts\n";
    }
    // A connection from `source` (loopback when null) to the server.
    int connect_from(const char *source, int rcvbuf = 0) { return e2e::tcp_connect_loopback(port_, source, rcvbuf); }
    std::string get_from(const char *source, const std::string &path) {
        int s = connect_from(source);
        if (s < 0)
            return "no connection";
        std::string req = "GET " + path + " HTTP/1.1\r\n\r\n";
        send(s, req.data(), req.size(), MSG_NOSIGNAL);
        std::string r = read_all(s);
        close(s);
        return r;
    }
    // How many of the sockets the server has closed without a word.
    static int closed_silently(const std::vector<int> &socks) {
        int n = 0;
        for (int s : socks) {
            pollfd p{s, POLLIN, 0};
            char c;
            if (poll(&p, 1, 0) == 1 && recv(s, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0)
                ++n;
        }
        return n;
    }
    MemoryFileSystem fs_;
    std::unique_ptr<HttpServer> server_;
    int port_ = 0;
};

} // namespace

// More silent connections than there are slots: the one that has waited
// longest for its head makes room for each newcomer, so a player is served
// long before any head deadline (here ten minutes) would free a slot.
TEST_F(HlsHttp, SilentCrowdBeyondEverySlotMakesRoomForAPlayer) {
    HlsHttpLimits limits;
    limits.peers.first_request_ms = limits.peers.idle_ms = 600000;
    start(limits);
    put_segment(1, 1000);
    const size_t total = limits.peers.total;
    std::vector<int> crowd;
    for (size_t i = 0; i < total + 72; ++i) {
        int s = e2e::tcp_connect_loopback(port_);
        ASSERT_GE(s, 0);
        crowd.push_back(s);
    }
    std::string reply = get_from(nullptr, "/index.m3u8");
    EXPECT_TRUE(well_formed(reply)) << reply;
    EXPECT_NE(body_of(reply).find("segment_1.ts"), std::string::npos) << reply;
    // Exactly the oldest: 72 for the crowd beyond the slots, one for the player.
    EXPECT_TRUE(wait_for([&] { return closed_silently(crowd) >= 73; }, 30000));
    EXPECT_EQ(closed_silently(crowd), 73);
    EXPECT_EQ(closed_silently(std::vector<int>(crowd.begin(), crowd.begin() + 73)), 73);
    EXPECT_EQ(server_->connections(), total + 72 - 73); // the rest of the crowd
    for (int s : crowd)
        close(s);
}

// One remote address holds at most per_peer slots: its crowd only makes
// room among its own connections, and players from elsewhere are served.
TEST_F(HlsHttp, ARemoteAddressHoldsOnlyItsOwnSlots) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(e2e::add_lo_addresses({"192.0.2.1", "192.0.2.2"}, &why)) << why;
    HlsHttpLimits limits;
    limits.peers.first_request_ms = limits.peers.idle_ms = 600000;
    start(limits);
    put_segment(1, 1000);
    std::vector<int> crowd;
    for (int i = 0; i < 40; ++i) {
        int s = connect_from("192.0.2.1");
        ASSERT_GE(s, 0);
        crowd.push_back(s);
    }
    EXPECT_TRUE(well_formed(get_from("192.0.2.2", "/index.m3u8")));
    EXPECT_TRUE(well_formed(get_from(nullptr, "/index.m3u8")));
    const int beyond = 40 - static_cast<int>(limits.peers.per_peer);
    EXPECT_TRUE(wait_for([&] { return closed_silently(crowd) >= beyond; }, 30000));
    EXPECT_EQ(closed_silently(std::vector<int>(crowd.begin(), crowd.begin() + beyond)), beyond);
    EXPECT_EQ(closed_silently(std::vector<int>(crowd.begin() + beyond, crowd.end())), 0);
    for (int s : crowd)
        close(s);
}

// A connection that brings no whole head within its deadline, however
// many bytes it trickles, is closed without a reply; a reader that takes
// nothing of a large segment is cut when the reply's deadline passes. The
// server holds none of them afterwards and serves the next player.
TEST_F(HlsHttp, SilentTricklingAndStalledClientsAreCutAtTheirDeadlines) {
    HlsHttpLimits limits;
    // Long enough for a client on a busy machine to send its request after
    // connecting, short enough to wait out.
    limits.peers.first_request_ms = limits.peers.idle_ms = 2000;
    limits.reply_ms = 1000;
    start(limits);
    // Larger than every socket buffer between the two ends.
    const size_t big = 24u << 20;
    put_segment(1, big);
    int silent = e2e::tcp_connect_loopback(port_);
    int trickle = e2e::tcp_connect_loopback(port_);
    int stalled = connect_from(nullptr, 4096);
    ASSERT_TRUE(silent >= 0 && trickle >= 0 && stalled >= 0);
    const std::string req = "GET /segment_1.ts HTTP/1.1\r\n\r\n";
    send(stalled, req.data(), req.size(), MSG_NOSIGNAL);
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        const std::string head = "GET /segment_1.ts HTTP/1.1\r\nX-Slow: " + std::string(200, 's');
        for (size_t i = 0; i < head.size() && !stop; ++i) {
            if (send(trickle, &head[i], 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(wait_for([&] { return server_->connections() == 0; }, 30000)) << server_->connections();
    stop = true;
    trickler.join();
    EXPECT_EQ(read_all(silent), "");
    EXPECT_EQ(read_all(trickle), "");
    std::string got = read_all(stalled);
    EXPECT_EQ(got.compare(0, 12, "HTTP/1.1 200"), 0) << got.substr(0, 100);
    EXPECT_LT(got.size(), big);
    for (int s : {silent, trickle, stalled})
        close(s);
    EXPECT_TRUE(well_formed(get_from(nullptr, "/index.m3u8")));
}

// Out of descriptors, accept() fails while the listening socket stays
// readable: the loop waits between tries instead of spinning, and takes the
// waiting client once descriptors are free again.
TEST_F(HlsHttp, AcceptWaitsWhileDescriptorsRunOut) {
    start();
    put_segment(1, 1000);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        filler.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    int connected = connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a);
    bool waited = connected == 0 && wait_for([&] { return server_->accept_waits() >= 1; }, 30000);
    // Three more failed tries take at least two back-offs: the first of
    // them came after c0 was read.
    uint64_t c0 = server_->accept_waits();
    auto t0 = std::chrono::steady_clock::now();
    bool three = waited && wait_for([&] { return server_->accept_waits() >= c0 + 3; }, 30000);
    auto took = std::chrono::steady_clock::now() - t0;
    for (int fd : filler)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_EQ(connected, 0);
    ASSERT_TRUE(waited);
    ASSERT_TRUE(three);
    EXPECT_GE(took, std::chrono::milliseconds(2 * net_guard::accept_backoff_ms(EMFILE)));
    const std::string req = "GET /index.m3u8 HTTP/1.1\r\n\r\n";
    send(client, req.data(), req.size(), MSG_NOSIGNAL);
    std::string reply = read_all(client);
    close(client);
    EXPECT_TRUE(well_formed(reply)) << reply;
}

} // namespace

// The room a segment is written into: made in whole steps, reused while it
// fits the stream, and handed back once it is far larger than the stream's
// segments now are.
TEST(HlsRoom, ReusedWhileItFitsAndGivenBackWhenFarTooLarge) {
    constexpr size_t K = 1024, step = kHlsRoomStep;
    struct Case {
        size_t capacity, last;
        bool made;
        size_t capacity_after;
    } cases[] = {
        {0, 0, false, 0},                  // the first segment of a run, nothing to reuse
        {4096 * K, 0, false, 4096 * K},    // ... room left from the run before is kept
        {0, 400 * K, true, 512 * K},       // room for the last one and an eighth, in steps
        {512 * K, 400 * K, false, 512 * K}, // steady: the same room again
        {512 * K, 600 * K, true, 704 * K},  // a larger segment before: more room
        {4096 * K, 400 * K, true, 512 * K}, // room of a burst long past goes back
        {1024 * K, 400 * K, false, 1024 * K}, // twice the start is still kept
    };
    static_assert(step == 64 * K, "the sizes above are in steps of 64 kB");
    for (const Case &c : cases) {
        std::vector<uint8_t> room;
        room.reserve(c.capacity);
        room.resize(std::min<size_t>(c.capacity, 1000), 7);
        EXPECT_EQ(hls_room_prepare(room, c.last), c.made) << c.capacity << " " << c.last;
        EXPECT_TRUE(room.empty());
        EXPECT_EQ(room.capacity(), c.capacity_after) << c.capacity << " " << c.last;
    }

    // A stream of 384 kB segments with one of 4 MB among them, written in
    // the muxer's 64 kB pieces into the rooms of a playlist and two spares
    // taken in turn: once the burst has gone round, every room is within
    // twice what a 384 kB segment starts with again, and appending keeps
    // the bytes.
    std::vector<std::vector<uint8_t>> rooms(7);
    std::vector<uint8_t> piece(64 * K);
    for (size_t i = 0; i < piece.size(); ++i)
        piece[i] = uint8_t(i * 31);
    size_t last = 0;
    for (int n = 0; n < 60; ++n) {
        std::vector<uint8_t> &room = rooms[n % rooms.size()];
        hls_room_prepare(room, last);
        const size_t bytes = n == 20 ? 4096 * K : 384 * K;
        for (size_t at = 0; at < bytes; at += piece.size())
            hls_room_append(room, piece.data(), piece.size());
        ASSERT_EQ(room.size(), bytes);
        ASSERT_EQ(0, memcmp(room.data() + bytes - piece.size(), piece.data(), piece.size()));
        EXPECT_EQ(room.capacity() % step, 0u);
        last = bytes;
    }
    for (const auto &room : rooms)
        EXPECT_LE(room.capacity(), 2 * 448 * K); // 384 kB and an eighth, in steps
}
