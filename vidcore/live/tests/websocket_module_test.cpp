// The websocket live view inside one process: records fed straight into its
// consumer, a python3-websocket client on loopback. What the wire carries
// for each kind of packet, the clients-present word, and the memory held
// for a client that stops reading.
#include "fixture.h"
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

} // namespace
