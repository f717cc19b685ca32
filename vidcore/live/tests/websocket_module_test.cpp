// The websocket live view inside one process: records fed straight into its
// consumer, a python3-websocket client on loopback. What the wire carries
// for each kind of packet, the clients-present word, the memory held for a
// client that stops reading, who keeps a slot, numbers of any size in the
// commands, and the connection rule.
#include "kit.h"
#include "netns.h"
#include "ws_client.h"
#include "global_params.h"
#include "live.h"
#include "live_test.h"
#include "media_fixture.h"

#include <fstream>
#include <future>
#include <iterator>

using namespace media_test;

// The memory test reads the resident size: under AddressSanitizer every
// freed record would wait in its quarantine and count as held.
extern "C" const char *__asan_default_options() { return "quarantine_size_mb=8"; }

namespace {

Json run_client(const Json &steps) { return e2e::run_ws_client(steps); }

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

int clients_present() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.activity.ws_mediaserver_active;
}

long rss_kib() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

struct Packet {
    es_data_packet p{};
    explicit Packet(int type, int chn, std::string *payload, std::string *params = nullptr) {
        p.type = type;
        p.chn = chn;
        p.data[0] = reinterpret_cast<uint8_t *>(payload->data());
        p.len[0] = static_cast<int32_t>(payload->size());
        if (params) {
            p.data[2] = reinterpret_cast<uint8_t *>(params->data());
            p.len[2] = static_cast<int32_t>(params->size());
        }
    }
    void feed() { websocket_server_data_feed(&p); }
};

class WebsocketModule : public ::testing::Test {
  protected:
    void SetUp() override {
        port_ = core_.port("websocket");
        ASSERT_GT(port_, 0);
        Json wv = {{"switch", 1}, {"port", port_}, {"sport", core_.port("websockets")}};
        ASSERT_EQ(websocket_server_start(core_.fw(), wv), 0);
        websocket_server_ready_res();
    }
    void TearDown() override {
        websocket_server_clear_res();
        websocket_server_exit();
    }
    // Feeds until the client is done.
    Json play_while_feeding(const Json &steps, const std::function<void()> &feed_once) {
        auto client = std::async(std::launch::async, [&] { return run_client(steps); });
        while (client.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            feed_once();
        return client.get();
    }
    // The servers again, with the connection limits `limits`.
    void restart_with_limits(const char *limits) {
        websocket_server_clear_res();
        websocket_server_exit();
        websocket_set_limits_for_test(limits);
        Json wv = {{"switch", 1}, {"port", port_}, {"sport", core_.port("websockets")}};
        ASSERT_EQ(websocket_server_start(core_.fw(), wv), 0);
        websocket_set_limits_for_test(nullptr);
        websocket_server_ready_res();
        // The servers listen once their threads are up.
        for (int port : {port_, core_.port("websockets")})
            ASSERT_TRUE(wait_for(
                [port] {
                    int fd = e2e::tcp_connect_loopback(port);
                    if (fd >= 0)
                        close(fd);
                    return fd >= 0;
                },
                30000));
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string file(const char *name) const { return core_.root() + "/" + name; }

    MediaCore core_;
    int port_ = 0;
};

TEST_F(WebsocketModule, EachPacketKindReachesTheWireAsTagAndPieces) {
    std::string params = "PARAMS", key = "KEY", pframe = "P", aac0 = "AUD0", aac1 = "AUD1", sub_key = "SUBKEY";
    Packet k(ES_TYPE_H264_KEY, 0, &key, &params), p(ES_TYPE_H264, 0, &pframe), a0(ES_TYPE_AAC, 0, &aac0),
        a1(ES_TYPE_AAC, 1, &aac1), sk(ES_TYPE_H265_KEY_INLINE, 1, &sub_key);
    auto round = [&] {
        k.feed();
        p.feed();
        a0.feed();
        a1.feed();
        sk.feed();
    };
    std::string v = file("main.v"), a = file("main.a"), sv = file("sub.v"), sa = file("sub.a");
    Json main = play_while_feeding(
        Json::array({{{"connect", url()}},
                     {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                     {{"collect", 12}, {"timeout", 60}, {"video", v}, {"audio", a}}}),
        round);
    ASSERT_TRUE(main.is_array());
    ASSERT_EQ(main[2].value("binaries", 0), 12) << main.dump();
    std::string video = slurp(v);
    // From the first key frame on: the key frame with its parameter sets,
    // then the P frame.
    std::string expect;
    while (expect.size() < video.size())
        expect += "PARAMSKEYP";
    EXPECT_EQ(video, expect.substr(0, video.size()));
    std::string audio = slurp(a);
    EXPECT_NE(audio.find("AUD0"), std::string::npos);
    EXPECT_EQ(audio.find("AUD1"), std::string::npos);

    Json sub = play_while_feeding(Json::array({{{"connect", url()}},
                                               {{"send", {{"commandType", "start_play"}, {"datarate", 1}}}},
                                               {{"collect", 6}, {"timeout", 60}, {"video", sv}, {"audio", sa}}}),
                                  round);
    ASSERT_TRUE(sub.is_array());
    std::string sub_video = slurp(sv);
    ASSERT_EQ(sub_video.rfind("SUBKEY", 0), 0u) << sub_video;
    EXPECT_EQ(sub_video.find("PARAMS"), std::string::npos);
    // Audio of channel 0 reaches sub-stream clients too.
    EXPECT_NE(slurp(sa).find("AUD0"), std::string::npos);
}

TEST_F(WebsocketModule, ClientsPresentWordFollowsTheClients) {
    std::string params = "PARAMS", key = "KEY";
    Packet k(ES_TYPE_H264_KEY, 0, &key, &params);
    std::string playing = file("playing"), done = file("done");
    auto client = std::async(std::launch::async, [&] {
        return run_client(Json::array({{{"connect", url()}},
                                       {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                                       {{"collect", 1}, {"timeout", 60}},
                                       {{"touch", playing}},
                                       {{"wait_file", done}, {"timeout", 120}}}));
    });
    EXPECT_TRUE(wait_for(
        [&] {
            k.feed();
            return exists(playing) && clients_present() == 1;
        },
        60000));
    std::ofstream(done).close();
    ASSERT_TRUE(client.get().is_array());
    // The plain server's close handler clears it when the last client leaves.
    EXPECT_TRUE(wait_for([] { return clients_present() == 0; }, 30000));
}

TEST_F(WebsocketModule, AClientThatStopsReadingHoldsBoundedMemory) {
    // Without the client checks nothing drops a slow client: the send
    // bound alone keeps vidcore's memory in check.
    websocket_ping_pong_off();
    std::string params(64, 'S'), key(1 << 20, 'K');
    Packet k(ES_TYPE_H264_KEY, 0, &key, &params);
    std::string playing = file("playing"), done = file("done");
    auto client = std::async(std::launch::async, [&] {
        return run_client(Json::array({{{"connect", url()}},
                                       {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                                       {{"collect", 1}, {"timeout", 60}},
                                       {{"touch", playing}},
                                       {{"stall_until", done}, {"timeout", 180}},
                                       {{"drain", 1}}}));
    });
    ASSERT_TRUE(wait_for(
        [&] {
            k.feed();
            return exists(playing);
        },
        60000));
    long before = rss_kib();
    // 256 MiB offered to a client that reads nothing; the feed paces itself
    // on the sender so the records are offered, not lost in the ring.
    for (int i = 0; i < 256; ++i) {
        k.feed();
        sleep_ms(4);
    }
    long after = rss_kib();
    std::ofstream(done).close();
    ASSERT_TRUE(client.get().is_array());
    websocket_ping_pong_on();
    // The 8 MiB bound plus allocator slack; the unbounded queue held all of it.
    EXPECT_LT(after - before, 64 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

// A client that the test lets fail: one the server drops may find its
// connection gone in the middle of a step.
std::future<std::string> run_client_raw(const Json &steps) {
    return std::async(std::launch::async, [steps] {
        std::string out;
        e2e::run_program({"/usr/bin/python3", WS_CLIENT_PY, steps.dump()}, &out, {}, 180000);
        return out;
    });
}

// Steps that send start_play again and again until pictures come: a client
// without a slot has its messages ignored, and takes a slot with the first
// message after one was freed.
Json keep_asking(int stream, int tries) {
    Json steps = Json::array({{{"connect", ""}}});
    for (int i = 0; i < tries; ++i) {
        steps.push_back({{"send", {{"commandType", "start_play"}, {"datarate", stream}}}});
        steps.push_back({{"collect", 1}, {"timeout", 2}});
    }
    return steps;
}

int first_with_pictures(const Json &r) {
    for (size_t i = 0; r.is_array() && i < r.size(); ++i)
        if (r[i].value("binaries", 0) > 0)
            return static_cast<int>(i);
    return -1;
}

// Five clients take every slot, play, and then read nothing while they ping
// a data_size far beyond what they were sent: what keeps a slot is what the
// server could send, so they are dropped and a sixth client plays.
TEST_F(WebsocketModule, ClientsThatClaimWhatTheyNeverReadGiveTheirSlotsUp) {
    std::string params(64, 'S'), key(256 << 10, 'K');
    Packet k(ES_TYPE_H264_KEY, 0, &key, &params);
    std::string done = file("done");
    std::vector<std::future<std::string>> takers;
    for (int i = 0; i < 5; ++i)
        takers.push_back(run_client_raw(Json::array(
            {{{"connect", url()}},
             {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
             {{"collect", 1}, {"timeout", 60}},
             {{"touch", file(("taker" + std::to_string(i)).c_str())}},
             {{"stall_until", done}, {"timeout", 150}, {"ping_every", 1}, {"claim", 1e6}}})));
    auto all_playing = [&] {
        for (int i = 0; i < 5; ++i)
            if (!exists(file(("taker" + std::to_string(i)).c_str())))
                return false;
        return true;
    };
    ASSERT_TRUE(wait_for(
        [&] {
            k.feed();
            sleep_ms(10);
            return all_playing();
        },
        60000));
    Json steps = keep_asking(0, 40);
    steps[0]["connect"] = url();
    Json viewer = play_while_feeding(steps, [&] { k.feed(); });
    std::ofstream(done).close();
    for (auto &t : takers)
        t.get();
    ASSERT_TRUE(viewer.is_array());
    EXPECT_GE(first_with_pictures(viewer), 0) << viewer.dump();
}

// Clients that read nothing, whatever their pings claim, keep their slots
// until they have been held back or have taken nothing for six seconds of
// the server's clock, and lose them then: stepped here, so 5.999 s is known
// to keep them and 6 s to drop them; a newcomer then plays at once.
std::atomic<int64_t> g_stepped_ms{1000000};
int64_t stepped_clock() { return g_stepped_ms.load(); }

TEST_F(WebsocketModule, ClientsThatReadNothingAreDroppedAfterSixSecondsOfTheirStall) {
    websocket_set_stall_clock_for_test(stepped_clock);
    struct Restore {
        ~Restore() { websocket_set_stall_clock_for_test(nullptr); }
    } restore;
    std::string params(64, 'S'), key(256 << 10, 'K');
    Packet k(ES_TYPE_H264_KEY, 0, &key, &params);
    std::string done = file("done");
    std::vector<std::future<Json>> hogs;
    for (int i = 0; i < 5; ++i)
        hogs.push_back(std::async(std::launch::async, [&] {
            return run_client(
                Json::array({{{"connect", url()}, {"rcvbuf", 4096}},
                             {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                             {{"collect", 1}, {"timeout", 60}},
                             {{"stall_until", done}, {"timeout", 150}, {"ping_every", 1}, {"claim", 1e6}}}));
        }));
    // Fed until the server holds records back from all five: their small
    // socket buffers are full and they take nothing, so that stays so.
    // Every stamp of a stall is the clock's start, which has not moved yet.
    int held = 0;
    EXPECT_TRUE(wait_for(
        [&] {
            k.feed();
            sleep_ms(5);
            return websocket_playing_for_test(&held) == 5 && held == 5;
        },
        60000));
    const int64_t start = g_stepped_ms.load();
    auto rounds_after_step = [&](int64_t ms) {
        g_stepped_ms = start + ms;
        const uint64_t r = websocket_send_rounds_for_test();
        return wait_for(
            [&] {
                k.feed();
                return websocket_send_rounds_for_test() >= r + 2;
            },
            30000);
    };
    ASSERT_TRUE(rounds_after_step(5999));
    EXPECT_EQ(websocket_playing_for_test(nullptr), 5);
    // Six seconds after the start's stamps they go; but the room in a
    // socket's buffers is the kernel's to give (a receive queue it compacts
    // gives some back), and a client whose kernel took a few more bytes
    // during a step was stamped again at that step's time: it goes six
    // seconds after that, at 12 s at the latest.
    ASSERT_TRUE(rounds_after_step(6000));
    const int left = websocket_playing_for_test(nullptr);
    EXPECT_LT(left, 5);
    if (left > 0) {
        ASSERT_TRUE(rounds_after_step(12000));
        EXPECT_EQ(websocket_playing_for_test(nullptr), 0);
    }
    Json steps = keep_asking(0, 10);
    steps[0]["connect"] = url();
    Json viewer = play_while_feeding(steps, [&] { k.feed(); });
    EXPECT_EQ(first_with_pictures(viewer), 2) << viewer.dump();
    std::ofstream(done).close();
    for (auto &h : hogs)
        h.get();
}

// Numbers too large for an int, in the stream choice and the data_size: the
// choice is none of the streams and leaves the stream as it is, the
// data_size is compared as the number it is.
TEST_F(WebsocketModule, CommandNumbersOfAnySizeLeaveTheStreamAlone) {
    std::string main_key = "MAINKEY", sub_key = "SUBKEY";
    Packet mk(ES_TYPE_H264_KEY_INLINE, 0, &main_key), sk(ES_TYPE_H264_KEY_INLINE, 1, &sub_key);
    std::string before = file("before.v"), after = file("after.v");
    Json steps = Json::array({{{"connect", url()}},
                              {{"send_raw", R"({"commandType":"start_play","datarate":1e300})"}},
                              {{"send", {{"commandType", "start_play"}, {"datarate", 1}}}},
                              {{"collect", 3}, {"timeout", 60}, {"video", before}},
                              // 2^32 and 2^64-1 wrap to 0 in an int; neither is 0.
                              {{"send_raw", R"({"commandType":"switch_datarate","datarate":4294967296})"}},
                              {{"send_raw", R"({"commandType":"switch_datarate","datarate":18446744073709551615})"}},
                              {{"send_raw", R"({"commandType":"switch_datarate","datarate":-1e300})"}},
                              {{"send_raw", R"({"commandType":"switch_datarate","datarate":-2147483649.5})"}},
                              // Pings past the three-second check with a
                              // data_size far above and then far below what
                              // was sent.
                              {{"stall_until", file("never")}, {"timeout", 4}, {"ping_every", 0.5}, {"claim", 1e300}},
                              {{"collect", 6}, {"timeout", 60}, {"video", after}}});
    Json r = play_while_feeding(steps, [&] {
        mk.feed();
        sk.feed();
    });
    ASSERT_TRUE(r.is_array());
    EXPECT_EQ(r[9].value("binaries", 0), 6) << r.dump();
    EXPECT_EQ(slurp(before).find("MAIN"), std::string::npos) << slurp(before);
    std::string got = slurp(after);
    EXPECT_NE(got.find("SUBKEY"), std::string::npos) << got;
    EXPECT_EQ(got.find("MAIN"), std::string::npos) << got;
}

// A connection must bring its handshake and first command within the
// first-request time, and one that does not play is closed once it has
// been silent for the idle time; a client that plays stays.
TEST_F(WebsocketModule, SilentConnectionsAreClosedByTheirDeadlines) {
    restart_with_limits("first_request_ms=1000,idle_ms=1500");
    std::string params = "PARAMS", key = "KEY";
    Packet k(ES_TYPE_H264_KEY, 0, &key, &params);
    std::string playing = file("playing"), done = file("done");
    auto viewer = std::async(std::launch::async, [&] {
        return run_client(Json::array({{{"connect", url()}},
                                       {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                                       {{"collect", 1}, {"timeout", 60}},
                                       {{"touch", playing}},
                                       {{"wait_file", done}, {"timeout", 120}},
                                       {{"collect", 1}, {"timeout", 60}}}));
    });
    ASSERT_TRUE(wait_for(
        [&] {
            k.feed();
            return exists(playing);
        },
        60000));
    struct Case {
        const char *name;
        bool tls, handshake;
        const char *command; // sent after the handshake, or none
    } cases[] = {
        {"TCP only", false, false, nullptr},
        {"TLS port, TCP only", true, false, nullptr},
        {"handshake, no command", false, true, nullptr},
        {"a ping, then silence", false, true, R"({"commandType":"ping"})"},
        {"paused, then silence", false, true, R"({"commandType":"video_pause"})"},
    };
    std::vector<std::unique_ptr<e2e::RawWsConnection>> conns;
    for (const Case &c : cases) {
        conns.push_back(std::make_unique<e2e::RawWsConnection>(c.tls ? core_.port("websockets") : port_, nullptr,
                                                               c.handshake));
        EXPECT_TRUE(conns.back()->connected()) << c.name;
        EXPECT_EQ(conns.back()->upgraded(), c.handshake) << c.name;
        if (c.command) {
            EXPECT_TRUE(conns.back()->send_text(c.command)) << c.name;
        }
    }
    for (size_t i = 0; i < conns.size(); ++i)
        EXPECT_TRUE(wait_for(
            [&] {
                k.feed();
                return conns[i]->wait_close(20);
            },
            30000))
            << cases[i].name;
    // The player, silent but for its pings all along, still plays.
    std::ofstream(done).close();
    while (viewer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        k.feed();
    Json v = viewer.get();
    ASSERT_TRUE(v.is_array());
    EXPECT_EQ(v[5].value("binaries", 0), 1) << v.dump();
}

// One remote address has per_peer connections, remote addresses together
// remote_total, and all of them total: a newcomer past a cap is let in and
// a silent connection within that cap is shut for it (of the address that
// holds the most, its oldest), while a client on loopback plays on.
TEST_F(WebsocketModule, ANewcomerPastTheCapsShutsASilentConnection) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    std::string out;
    for (const char *a : {"192.0.2.1/32", "192.0.2.2/32"})
        ASSERT_EQ(e2e::run_program({"ip", "addr", "add", a, "dev", "lo"}, &out), 0) << out;
    // The servers again, from inside the namespace.
    restart_with_limits("per_peer=2,remote_total=3,total=6,first_request_ms=600000,idle_ms=600000");
    std::string params = "PARAMS", key = "KEY";
    Packet k(ES_TYPE_H264_KEY, 0, &key, &params);
    std::string playing = file("playing"), done = file("done");
    auto player = std::async(std::launch::async, [&] {
        return run_client(Json::array({{{"connect", url()}},
                                       {{"send", {{"commandType", "start_play"}, {"datarate", 0}}}},
                                       {{"collect", 1}, {"timeout", 60}},
                                       {{"touch", playing}},
                                       {{"wait_file", done}, {"timeout", 120}},
                                       {{"collect", 1}, {"timeout", 60}}}));
    });
    ASSERT_TRUE(wait_for(
        [&] {
            k.feed();
            return exists(playing);
        },
        60000));
    struct Step {
        const char *source; // nullptr: loopback
        int shuts;          // the earlier step whose connection is shut for it, or -1
        const char *why;
    } steps[] = {
        {"192.0.2.1", -1, "first of its address"},
        {"192.0.2.1", -1, "second of its address"},
        {"192.0.2.1", 0, "past its address's cap: its own oldest"},
        {"192.0.2.2", -1, "another address"},
        {"192.0.2.2", 1, "past remote addresses together: the crowded address's oldest"},
        {nullptr, -1, "loopback, within the total"},
        {nullptr, -1, "loopback, the last place"},
        {nullptr, 3, "past the total: the player plays on"},
    };
    std::vector<std::unique_ptr<e2e::RawWsConnection>> conns;
    for (const Step &st : steps) {
        SCOPED_TRACE(st.why);
        conns.push_back(std::make_unique<e2e::RawWsConnection>(port_, st.source));
        EXPECT_TRUE(conns.back()->upgraded());
        if (st.shuts >= 0) {
            EXPECT_TRUE(conns[st.shuts]->wait_close(30000));
        }
    }
    // The others are held, and the player still gets its pictures.
    for (size_t i = 0; i < conns.size(); ++i) {
        if (i != 0 && i != 1 && i != 3) {
            EXPECT_FALSE(conns[i]->wait_close(200)) << steps[i].why;
        }
    }
    std::ofstream(done).close();
    while (player.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        k.feed();
    Json v = player.get();
    ASSERT_TRUE(v.is_array());
    EXPECT_EQ(v[5].value("binaries", 0), 1) << v.dump();
}

} // namespace
