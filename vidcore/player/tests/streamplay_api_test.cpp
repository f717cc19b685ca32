// The /streamplay groups through their route entries on a decoder box: the
// URL list's indexes and refusals, what is stored and what a reply shows,
// the SRT receiver's settings checks, the NDI receive configuration and the
// play servers' display addresses; and the SRT input's bound.
#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "media.h"
#include "mediaplayer.h"
#include "player.h"
#include "kit.h"
#include "ports.h"
#include "vmp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

class Streamplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.set_product(2));
        ASSERT_TRUE(root.edit("stream_setup", [](Json &d) {
            d["streamplay_servers"] = Json::array({{{"index", 0}, {"switch", 0}, {"name", "rtmp"}, {"protocol", "rtmp"},
                                                    {"url", "rtmp://127.0.0.1:1/live/rtmp"}},
                                                   {{"index", 1}, {"switch", 0}, {"name", "srt"}, {"protocol", "srt"},
                                                    {"url", "srt://127.0.0.1:1"}}});
        }));
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        fw->set_workmode_id(1);
        GlobalParams gp;
        global_params_get(&gp);
        snprintf(gp.main_ip, sizeof gp.main_ip, "192.0.2.7");
        global_params_set(&gp, GP_ALL);
    }
    void TearDown() override { streamplay_module_exit(*fw); }
    Json call(const char *group, const char *opt, const Json &data = Json::object(), bool setinfo = true) {
        Json body = {{"group", group}, {"opt", opt}, {"data", data}};
        Json reply = Json::object();
        if (setinfo)
            streamplay_module_setup(*fw, body.dump(), reply);
        else
            streamplay_module_getinfo(*fw, body.dump(), reply);
        return reply;
    }
    Json get(const char *group, const char *opt) { return call(group, opt, Json::object(), false); }
    Json stored(const char *key) {
        Json d;
        load_json_file(root.path() + "/mnt/appsconfig/config/stream_setup.json", d);
        return d[key];
    }
    Json add(const std::string &name, const std::string &url) {
        return call("streamplay", "streamplay_add", {{"name", name}, {"url", url}});
    }
    FrameworkRoot root;
    Framework *fw = nullptr;
};

// A URL nothing answers: the open is accepted, the player retries it.
std::string dead_url(int i) { return "rtsp://127.0.0.1:" + std::to_string(e2e::free_port()) + "/s" + std::to_string(i); }

TEST_F(Streamplay, UrlListKeepsIndexesAndRefusesWhatItCannotHold) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(add("n" + std::to_string(i), "rtsp://127.0.0.1:554/" + std::to_string(i))["status"], "00000");
    EXPECT_EQ(call("streamplay", "streamplay_del", {{"index", 1}})["status"], "00000");
    ASSERT_EQ(add("again", "rtsp://127.0.0.1:554/again")["status"], "00000");
    Json list = stored("streamplay");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]["index"], 1) << "the lowest free index, appended";
    EXPECT_EQ(list[2], (Json{{"index", 1}, {"switch", 0}, {"name", "again"}, {"streamtype", 1},
                             {"url", "rtsp://127.0.0.1:554/again"}}));

    struct Case {
        const char *url;
        const char *status;
    } refused[] = {
        {"rtsp://127.0.0.1:554/0", "140001"},
        {"file:///etc/passwd", "00003"},
        {"concat:a|b", "00003"},
        {"rtsp://127.0.0.1:554/a b", "00003"},
        {"rtsp://127.0.0.1:554/a\nb", "00003"},
    };
    for (auto &c : refused) {
        Json r = add("x", c.url);
        EXPECT_EQ(r["status"], c.status) << c.url;
    }
    EXPECT_EQ(add("x", std::string("http://h/") + std::string(1020, 'a'))["status"], "00003") << "over the bound";
    EXPECT_EQ(add("upper", "RTMP://127.0.0.1/Live")["status"], "00000") << "a scheme in any case";
    EXPECT_EQ(add("case", "RTMP://127.0.0.1/live")["status"], "00000") << "another case is another URL";
    for (int i = 0; stored("streamplay").size() < 10; ++i)
        ASSERT_EQ(add("f", "srt://127.0.0.1:9/" + std::to_string(i))["status"], "00000");
    EXPECT_EQ(add("f", "srt://127.0.0.1:9/new")["status"], "140002");
    EXPECT_EQ(add("f", "rtsp://127.0.0.1:554/0")["status"], "140001") << "the duplicate, also when full";
    EXPECT_EQ(stored("streamplay").size(), 10u);

    for (const char *opt : {"streamplay_modify", "streamplay_del", "streamplay_switch"})
        EXPECT_EQ(call("streamplay", opt, {{"index", 42}, {"switch", 1}})["status"], "60013") << opt;
    EXPECT_EQ(call("streamplay", "streamplay_nothing")["status"], "00003");
    EXPECT_EQ(call("streamplay", "streamplay_add", {{"name", 1}, {"url", "rtsp://h/"}})["rsp"],
              "need params !!! example: {\"group\":\"streamplay\"}");
}

TEST_F(Streamplay, ModifyChangesOnlyAnEntryThatIsOffAndOfItsType) {
    ASSERT_TRUE(root.edit("stream_setup", [](Json &d) {
        d["streamplay"] = Json::array(
            {{{"index", 0}, {"switch", 0}, {"name", "cam"}, {"streamtype", 1}, {"url", "rtsp://u:secret@127.0.0.1/a"}},
             {{"index", 1}, {"switch", 1}, {"name", "on"}, {"streamtype", 1}, {"url", "rtsp://127.0.0.1/b"}},
             {{"index", 2}, {"switch", 0}, {"name", "twin"}, {"streamtype", 2}, {"url", "rtsp://127.0.0.1/c"}}});
    }));
    fw = &root.make_framework();
    fw->set_workmode_id(1);
    EXPECT_EQ(call("streamplay", "streamplay_modify", {{"index", 1}, {"name", "x"}})["status"], "140005");
    EXPECT_EQ(call("streamplay", "streamplay_modify", {{"index", 2}, {"name", "x"}})["status"], "140004");
    EXPECT_EQ(call("streamplay", "streamplay_modify", {{"index", 0}, {"streamtype", 2}})["status"], "140004");
    EXPECT_EQ(call("streamplay", "streamplay_modify", {{"index", 0}, {"url", "file:/x"}})["status"], "00003");

    // The list shows the login masked and hides the twin.
    Json all = get("streamplay", "streamplay_get_all")["data"];
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["url"], "rtsp://********@127.0.0.1/a");
    EXPECT_EQ(all[1]["streamplay_status"], 0) << "switched on, but no player shows it";
    for (const char *k : {"bandwidth", "framerate", "width", "height", "video_format", "audio_format"})
        EXPECT_TRUE(all[0].contains(k)) << k;
    // Sent back as shown, the stored URL stays; the name changes alone.
    EXPECT_EQ(call("streamplay", "streamplay_modify", {{"index", 0}, {"streamtype", 1}, {"name", "n"}, {"url", all[0]["url"]}})["status"],
              "00000");
    EXPECT_EQ(stored("streamplay")[0]["url"], "rtsp://u:secret@127.0.0.1/a");
    EXPECT_EQ(stored("streamplay")[0]["name"], "n");
    EXPECT_EQ(get("streamplay", "get_decoder_state")["data"]["decoder_state"], 0);
}

TEST_F(Streamplay, SwitchingOnePlaysItAndTurnsTheOtherOff) {
    const std::string a = dead_url(0), b = dead_url(1);
    ASSERT_EQ(add("a", a)["status"], "00000");
    ASSERT_EQ(add("b", b)["status"], "00000");
    EXPECT_EQ(call("streamplay", "streamplay_switch", {{"index", 0}, {"switch", 1}})["status"], "00000");
    EXPECT_EQ(MediaPlayer_GetUrl(0), a);
    EXPECT_EQ(get("streamplay", "get_decoder_state")["data"]["decoder_state"], 1);
    EXPECT_EQ(call("streamplay", "streamplay_switch", {{"index", 1}, {"switch", 1}})["status"], "00000");
    Json list = stored("streamplay");
    EXPECT_EQ(list[0]["switch"], 0);
    EXPECT_EQ(list[1]["switch"], 1);
    EXPECT_EQ(MediaPlayer_GetUrl(0), b);
    Json all = get("streamplay", "streamplay_get_all")["data"];
    EXPECT_NE(all[1]["streamplay_status"], 0) << "the playing entry reports its player";
    EXPECT_EQ(all[0]["streamplay_status"], 0);
    EXPECT_EQ(call("streamplay", "streamplay_del", {{"index", 1}})["status"], "00000");
    EXPECT_EQ(MediaPlayer_GetStatus(0), 0) << "deleting the playing entry closes its player";
}

TEST_F(Streamplay, SrtReceiverSettingsAreCheckedBeforeAnythingIsStored) {
    const Json before = stored("srt_server");
    struct Case {
        Json data;
        const char *status;
    } refused[] = {
        {{{"letency_ms", 199}}, "00011"},
        {{{"letency_ms", 1501}}, "00011"},
        {{{"passphrase", "123456789"}}, "60014"},
        {{{"passphrase", std::string(80, 'p')}}, "60014"},
        {{{"key_length", 20}, {"passphrase", "0123456789"}}, "60015"},
        {{{"srt_type", 1}, {"port", 9001}}, "70032"},
    };
    for (auto &c : refused) {
        Json r = call("streamplay_srtserver", "modify_config", c.data);
        EXPECT_EQ(r["status"], c.status) << c.data.dump();
        EXPECT_EQ(stored("srt_server"), before) << c.data.dump();
    }
    // The receiver's integers: a type, a port, a latency or a key length
    // that is a fraction, a boolean, a number past its range or no number
    // is the entry's "00003", and nothing is stored.
    const std::string need = "need params !!! example: {\"group\":\"streamplay\"}";
    for (const char *member : {"srt_type", "port", "letency_ms", "key_length"}) {
        for (const Json &v : {Json(0.5), Json(1.9), Json(true), Json(false), Json(4294967297ULL),
                              Json(4294967296LL), Json("1"), Json(nullptr)}) {
            Json r = call("streamplay_srtserver", "modify_config", {{member, v}, {"passphrase", "0123456789"}});
            EXPECT_EQ(r, (Json{{"rsp", need}, {"status", "00003"}})) << member << " " << v.dump();
        }
    }
    for (const Json &d : {Json{{"srt_type", 3}}, Json{{"srt_type", -1}}, Json{{"port", 65536}}, Json{{"port", -1}}})
        EXPECT_EQ(call("streamplay_srtserver", "modify_config", d)["status"], "00003") << d.dump();
    EXPECT_EQ(stored("srt_server"), before);
    // A list index and a switch likewise: no entry is reached by a fraction.
    for (const char *opt : {"streamplay_modify", "streamplay_del", "streamplay_switch"})
        for (const Json &index : {Json(0.5), Json(true), Json(4294967296LL)})
            EXPECT_EQ(call("streamplay", opt, {{"index", index}, {"switch", 1}})["status"], "00003")
                << opt << " " << index.dump();
    EXPECT_EQ(call("streamplay", "streamplay_switch", {{"index", 0}, {"switch", 0.5}})["status"], "00003");
    for (Json ok : {Json{{"letency_ms", 200}}, Json{{"letency_ms", 1500}}, Json{{"passphrase", "0123456789"}},
                    Json{{"passphrase", std::string(79, 'p')}}, Json{{"passphrase", ""}}})
        EXPECT_EQ(call("streamplay_srtserver", "modify_config", ok)["status"], "00000") << ok.dump();

    // Only a port: the rest goes back to its defaults, the port check is
    // skipped for the caller type.
    ASSERT_EQ(call("streamplay_srtserver", "modify_config", {{"port", 9001}})["status"], "00000");
    Json s = stored("srt_server");
    EXPECT_EQ(s["srt_type"], 0);
    EXPECT_EQ(s["hostname"], "");
    EXPECT_EQ(s["letency_ms"], 200);
    EXPECT_EQ(s["passphrase"], "");
    EXPECT_EQ(s["key_length"], 32);

    ASSERT_EQ(call("streamplay_srtserver", "modify_config",
                   {{"srt_type", 1}, {"port", 9100}, {"hostname", "0.0.0.0"}, {"passphrase", "0123456789ab"}})["status"],
              "00000");
    Json info = get("streamplay_srtserver", "get_srt_server_info")["data"];
    EXPECT_EQ(info["passphrase"], "********");
    EXPECT_EQ(info["url"], "srt://192.0.2.7:9100?streamid=pusher/main/av");
    EXPECT_EQ(info["play_url"], "");
    EXPECT_EQ(info["streamplay_status"], 0) << "no receiver runs";
    // The masked text sent back keeps the passphrase.
    ASSERT_EQ(call("streamplay_srtserver", "modify_config",
                   {{"srt_type", 1}, {"port", 9100}, {"hostname", "0.0.0.0"}, {"passphrase", "********"}})["status"],
              "00000");
    EXPECT_EQ(stored("srt_server")["passphrase"], "0123456789ab");
    EXPECT_EQ(call("streamplay_srtserver", "play_switch", {{"play_switch", 1}})["rsp"], "succeed!!!");
    EXPECT_EQ(stored("srt_server")["play_switch"], 0) << "the receiver is off";
    EXPECT_EQ(call("streamplay_srtserver", "nothing")["status"], "00003");
}

TEST_F(Streamplay, NdiReceiveConfigurationKeepsItsTypes) {
    ASSERT_TRUE(root.edit("ndi_setup", [](Json &n) { n.erase("decoder_ndi"); }));
    fw = &root.make_framework();
    fw->set_workmode_id(1);
    Json d = get("streamplay_ndi", "ndi_get_recv_config")["data"];
    EXPECT_EQ(d["multicast"], (Json{{"enable", 0}, {"netmask", "255.255.0.0"}, {"netprefix", "239.255.0.0"}, {"ttl", 1}}));
    EXPECT_EQ(d["discovery_enable"], 0);
    EXPECT_EQ(d["discovery"], "127.0.0.1,127.0.0.1");
    EXPECT_EQ(d["ips"], "127.0.0.1,127.0.0.1");
    EXPECT_EQ(d["groups"], "public") << "the receive groups";
    for (Json bad : {Json{{"ips", "127.0.0.2"}}, Json{{"groups", 1}}, Json{{"groups", "g"}, {"discovery_enable", "1"}},
                     Json{{"groups", "g"}, {"multicast", {{"ttl", "1"}}}}}) {
        Json r = call("streamplay_ndi", "ndi_set_recv_config", bad);
        EXPECT_EQ(r["status"], "00003") << bad.dump();
        EXPECT_EQ(get("streamplay_ndi", "ndi_get_recv_config")["data"], d) << bad.dump();
    }
    ASSERT_EQ(call("streamplay_ndi", "ndi_set_recv_config", {{"groups", "studio"}, {"ips", "127.0.0.2"}})["status"], "00000");
    Json now = get("streamplay_ndi", "ndi_get_recv_config")["data"];
    EXPECT_EQ(now["groups"], "studio");
    EXPECT_EQ(now["ips"], "127.0.0.2");
    Json run = get("streamplay_ndi", "ndi_get_source_run_info")["data"];
    EXPECT_EQ(run, (Json{{"name", "None"}, {"streamplay_status", 0}}));
    EXPECT_EQ(get("streamplay_ndi", "ndi_get_all")["data"], Json::array());
}

TEST_F(Streamplay, PlayServersShowTheDeviceAddresses) {
    Json d = get("streamplay_servers", "get_servers_info")["data"];
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["url"], "rtmp://192.0.2.7:19351/live/rtmp");
    EXPECT_EQ(d[0]["play_url"], d[0]["url"]);
    EXPECT_EQ(d[1]["url"], "srt://192.0.2.7:9000?streamid=publisher/live/av");
    EXPECT_EQ(d[1]["play_url"], "srt://192.0.2.7:9000?streamid=player/live/av");
    EXPECT_EQ(d[0]["streamplay_status"], 0);
    EXPECT_EQ(stored("streamplay_servers")[0]["url"], "rtmp://127.0.0.1:1/live/rtmp") << "the document stays";
    EXPECT_EQ(call("streamplay_servers", "play_switch", {{"index", 7}, {"switch", 1}})["status"], "60013");
}

TEST(SrtInput, RecordsOverThePacketBufferAreDroppedAndCounted) {
    auto &p = mediaplayer_table_get().players[1];
    const uint32_t before = p.input_dropped;
    es_data_packet pkt{};
    pkt.type = ES_TYPE_H264_KEY_INLINE;
    pkt.len[0] = 8294400;
    static uint8_t byte = 0;
    pkt.data[0] = &byte;
    EXPECT_LT(srt_input_put(&p, &pkt), 0);
    EXPECT_EQ(p.input_dropped.load(), before + 1);
    pkt.len[0] = -5;
    EXPECT_LT(srt_input_put(&p, &pkt), 0);
    EXPECT_EQ(p.input_dropped.load(), before + 2);
}

// Switching player 0 between a URL, the SRT input and an NDI source while
// the receiver's thread keeps handing packets over and the reports read the
// players: nothing is used after it is freed, nothing races (the sanitizer
// runs of this test look at that).
TEST(StreamplaySwitches, FiftyAcrossUrlSrtAndNdiLeaveThePlayerWhole) {
    FrameworkRoot root;
    ASSERT_EQ(vmp_sys_init(), 0);
    GlobalParams gp;
    global_params_get(&gp);
    gp.product_id = 2;
    gp.mediaplay_output = MediaPlayOutput{1, 0, 1920, 1080, 60, 0};
    global_params_set(&gp, GP_ALL);
    MediaPlayer_Init(nullptr, 1, 1, 1, 0);
    MediaPlayer_SetWorkMode(1);
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::vector<uint8_t> video = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0x43, 0x10, 0x20};
        std::vector<uint8_t> audio(64, 0x21);
        for (int64_t n = 0; !stop; ++n) {
            es_data_packet v{};
            v.type = n % 30 == 0 ? ES_TYPE_H264_KEY_INLINE : ES_TYPE_H264;
            v.width = 320;
            v.height = 180;
            v.fps_f = 30;
            v.pts = n * 3000;
            v.data[0] = video.data();
            v.len[0] = int(video.size());
            MediaPlayer_PutPacket(&v, 0);
            es_data_packet a{};
            a.type = ES_TYPE_AAC;
            a.sample_rate = 48000;
            a.audio_channels = 2;
            a.pts = n * 3000;
            a.data[0] = audio.data();
            a.len[0] = int(audio.size());
            MediaPlayer_PutPacket(&a, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread reports([&] {
        Json srt = {{"server_switch", 1}, {"play_switch", 1}, {"srt_type", 1}, {"port", 9000},
                    {"streamId", ""}, {"hostname", "0.0.0.0"}};
        while (!stop) {
            Json list = Json::array({{{"switch", 1}, {"url", "x"}}});
            MediaPlayer_GetInfo(list);
            Json s = srt;
            MediaPlayer_srt_GetInfo(s);
            MediaPlayer_GetStatus(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(e2e::free_port()) + "/gone";
    // Another player stays open, so no close in the loop waits for the
    // reconnect thread to end.
    MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 1);
    for (int i = 0; i < 50; ++i) {
        switch (i % 3) {
        case 0:
            MediaPlayer_Open(MEDIA_TYPE_URL, url.c_str(), 0);
            break;
        case 1:
            MediaPlayer_srt_Open(0);
            break;
        default:
            EXPECT_LT(MediaPlayer_ndi_Open("PEER (cam)", 0, 0), 0) << "no receiver for it";
            break;
        }
        EXPECT_NE(MediaPlayer_GetState(0), PS_CLOSED) << i;
    }
    // The last one, the SRT input, was opened before a packet came: the
    // reconnect pass reopens it with the formats the packets carry.
    EXPECT_EQ(MediaPlayer_GetMediaType(0), MEDIA_TYPE_SRT);
    MediaInfo info{};
    EXPECT_TRUE(e2e::poll_until([&] { return MediaPlayer_GetMediaInfo(&info, 0) == 0 && info.width == 320; }, 20000, 20));
    EXPECT_EQ(info.height, 180);
    EXPECT_STREQ(info.video_format, "H264");
    MediaPlayer_Close(0);
    EXPECT_EQ(MediaPlayer_GetStatus(0), 0);
    stop = true;
    receiver.join();
    reports.join();
    MediaPlayer_Exit();
    MediaPlayer_SetWorkMode(0);
    vmp_sys_exit();
}

// What an NDI source's H.264 frames must hold to reach the decoder.
TEST(NdiFrames, H264FramesAreCheckedBeforeTheDecoder) {
    struct Case {
        std::vector<uint8_t> data;
        bool key;
        int check;
    } cases[] = {
        {{0, 0, 0, 1, 0x65, 0x88, 0x84}, true, 0},                        // IDR slice
        {{0, 0, 1, 0x41, 0x9a, 0x02, 0x03}, false, 0},                    // non-IDR slice
        {{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88}, true, 0},
        {{0, 0, 0, 1, 0x41, 0x9a, 0x02}, true, 4},                        // key without IDR
        {{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1e}, true, 3},                  // parameter sets only
        {{0, 0, 0, 1, 0xe5, 0x88, 0x84}, true, 2},                        // forbidden bit
        {{0, 0, 1, 0x65}, true, 2},                                       // too short
        {{0x12, 0x34, 0x56, 0x78, 0x65, 0x88}, true, 1},                  // no start code
    };
    for (auto &c : cases)
        EXPECT_EQ(h264_check(c.data.data(), int(c.data.size()), c.key), c.check) << c.check;
}

} // namespace
