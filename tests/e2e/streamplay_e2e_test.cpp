// The decoder box's /streamplay sources against real senders: a URL of the
// list switched on and a play entry of the media server, an SRT push to the
// device's receiver and the receiver calling or meeting SRT peers, NDI
// sources on another loopback address; what boardctl shows and what the
// replies say. Cases that can share a device share one: a start is the
// dearest part of a test.
#include "child.h"
#include "fixture.h"
#include "kit.h"
#include "netns.h"
#include "nginx_rtmp.h"
#include "ports.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The names of this file stay its own: the program compiles its sources together.
namespace streamplay_e2e_test {

namespace {

using e2e::Device;
using e2e::Options;
using Json = e2e::Json;

// Three seconds of testsrc2 with the stand-in's counter band (the frame
// number), H.264 with a key frame every second, AAC beside, in MPEG-TS.
// With `open_gop` the key frames after the first are I pictures without
// IDR (x264 closes its open GOPs with B pictures).
std::vector<std::string> clip_args(const std::string &path, const std::string &size, const char *vcodec = "libx264",
                                   bool open_gop = false) {
    const int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
    std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + size + ":rate=30,format=yuv420p", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=48000", "-filter_complex",
                                     e2e::counter_band_graph(w, h), "-map", "[v]", "-map", "1:a", "-t", "3",
                                     "-c:v", vcodec, "-preset", "veryfast", "-g", "30", "-bf", open_gop ? "2" : "0",
                                     "-pix_fmt", "yuv420p"};
    if (open_gop)
        argv.insert(argv.end(), {"-x264-params", "open-gop=1"});
    argv.insert(argv.end(), {"-c:a", "aac", "-ac", "2", "-f", "mpegts", path});
    return argv;
}

// A clip made while the device starts or plays: start_clip, then, before
// it is sent, finish_clip.
void start_clip(e2e::Child &maker, const std::vector<std::string> &args) {
    ASSERT_TRUE(e2e::clip_maker_start(maker, args));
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

// The shown picture's counter on any window of the first output, -1 none.
int64_t counter(const Device &d, int *width = nullptr) {
    Json disp = display(d);
    int64_t best = -1;
    if (disp.is_object() && disp.contains("vo"))
        for (auto &v : disp["vo"])
            if (v["dev"] == 0 && v["counter"].is_number() && v["counter"].get<int64_t>() > best) {
                best = v["counter"].get<int64_t>();
                if (width && v.contains("width"))
                    *width = v["width"].get<int>();
            }
    return best;
}

bool wait_for(const std::function<bool()> &f, int ms = 30000) { return e2e::poll_until(f, ms, 100); }

// Pictures keep coming: the counter runs on (its first picture and five
// changes within ms and 15 s more).
bool shows_pictures(const Device &d, int ms = 30000) {
    return e2e::counter_runs([&] { return counter(d); }, 5, ms + 15000);
}

Json call(const Device &d, const char *group, const char *opt, const Json &data = Json::object(), bool set = true) {
    const Json body = {{"group", group}, {"opt", opt}, {"data", data}};
    return set ? d.setinfo("/streamplay", body)
               : d.api("/streamplay?option=getinfo", body.dump()).json();
}

struct Temp {
    std::string path;
    explicit Temp(const std::string &p) : path(p) {}
    ~Temp() { std::remove(path.c_str()); }
};

} // namespace

// One device for the URL list, the media server's play entries and, at the
// end, the answers of the entry while the media core restarts and after it
// leaves the decoder work mode.
TEST(StreamplayE2E, TheUrlListAndTheMediaServersEntriesPlayAndReport) {
    e2e::NginxRtmp nginx;
    const std::string dir = "/tmp/streamplay-e2e-" + std::to_string(getpid());
    ASSERT_TRUE(nginx.start(dir));
    const std::string rtmp = nginx.url() + "/s";
    Options o = decoder_box();
    // The media server's entry, as it writes it into the settings.
    o.edits.push_back({"stream_setup", [rtmp](Json &s) {
                           s["streamplay_servers"] = Json::array(
                               {{{"index", 3}, {"switch", 0}, {"name", "live"}, {"protocol", "rtmp"}, {"url", rtmp}}});
                       }});
    Device d(o);
    Temp clip(dir + "/clip.ts");
    e2e::Child maker;
    start_clip(maker, clip_args(clip.path, "640x360"));
    ASSERT_TRUE(d.start());
    finish_clip(maker);
    const int port = e2e::free_port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.ts";
    e2e::Child sender;
    ASSERT_TRUE(sender.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip.path, "-c", "copy", "-f",
                              "mpegts", "-listen", "1", url},
                             e2e::ChildOptions{false, false, false, {}, false}));
    ASSERT_EQ(call(d, "streamplay", "streamplay_add", {{"name", "a"}, {"url", url}})["status"], "00000");
    ASSERT_EQ(call(d, "streamplay", "streamplay_add", {{"name", "twin"}, {"url", url + "/"}})["status"], "00000");
    Json r = call(d, "streamplay", "streamplay_switch", {{"index", 0}, {"switch", 1}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_TRUE(shows_pictures(d)) << display(d).dump();
    EXPECT_EQ(call(d, "streamplay", "get_decoder_state", {}, false)["data"]["decoder_state"], 1);
    Json all;
    ASSERT_TRUE(wait_for([&] {
        all = call(d, "streamplay", "streamplay_get_all", {}, false)["data"];
        return all.size() == 2 && all[0]["streamplay_status"] == 1 && all[0]["bandwidth"].get<int>() > 0;
    })) << all.dump();
    EXPECT_EQ(all[0]["width"], 640);
    EXPECT_EQ(all[0]["height"], 360);
    EXPECT_EQ(all[0]["video_format"], "H264");
    EXPECT_NEAR(all[0]["framerate"].get<double>(), 30, 0.5);
    EXPECT_EQ(all[1]["streamplay_status"], 0) << "the twin with a trailing slash";
    EXPECT_EQ(d.read_doc("stream_setup")["streamplay"][0]["switch"], 1);
    // The same value again changes nothing; off closes the player.
    EXPECT_EQ(call(d, "streamplay", "streamplay_switch", {{"index", 0}, {"switch", 1}})["status"], "00000");
    EXPECT_EQ(call(d, "streamplay", "streamplay_switch", {{"index", 0}, {"switch", 0}})["status"], "00000");
    EXPECT_EQ(call(d, "streamplay", "get_decoder_state", {}, false)["data"]["decoder_state"], 0);
    sender.stop();
    // Ten entries fill the list: the eleventh is refused, a duplicate
    // still as a duplicate, and nothing is stored.
    for (int i = 2; i < 10; ++i)
        ASSERT_EQ(call(d, "streamplay", "streamplay_add",
                       {{"name", "n" + std::to_string(i)}, {"url", "rtsp://127.0.0.1:554/" + std::to_string(i)}})["status"],
                  "00000")
            << i;
    EXPECT_EQ(call(d, "streamplay", "streamplay_add", {{"name", "k"}, {"url", "rtsp://127.0.0.1:554/k"}})["status"],
              "140002");
    EXPECT_EQ(call(d, "streamplay", "streamplay_add", {{"name", "k"}, {"url", url}})["status"], "140001");
    EXPECT_EQ(d.read_doc("stream_setup")["streamplay"].size(), 10u);

    // A play entry of the media server, fed through nginx's RTMP relay.
    e2e::Child pusher;
    ASSERT_TRUE(pusher.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip.path, "-c", "copy", "-f",
                              "flv", rtmp},
                             e2e::ChildOptions{false, false, false, {}, false}));
    EXPECT_EQ(call(d, "streamplay_servers", "play_switch", {{"index", 7}, {"switch", 1}})["status"], "60013");
    r = call(d, "streamplay_servers", "play_switch", {{"index", 3}, {"switch", 1}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(r["rsp"], "succeed");
    ASSERT_TRUE(shows_pictures(d, 40000)) << display(d).dump() << nginx.error_log();
    Json info;
    EXPECT_TRUE(wait_for([&] {
        info = call(d, "streamplay_servers", "get_servers_info", {}, false)["data"];
        return info.size() == 1 && info[0]["streamplay_status"] == 1;
    })) << info.dump();
    EXPECT_EQ(info[0]["url"].get<std::string>().rfind("rtmp://", 0), 0u);
    EXPECT_NE(info[0]["url"].get<std::string>().find(":19351/live/rtmp"), std::string::npos);
    EXPECT_EQ(d.read_doc("stream_setup")["streamplay_servers"][0]["switch"], 1);
    EXPECT_EQ(call(d, "streamplay_servers", "play_switch", {{"index", 3}, {"switch", 0}})["status"], "00000");
    EXPECT_EQ(d.read_doc("stream_setup")["streamplay_servers"][0]["url"], rtmp) << "the stored entry stays";
    pusher.stop();

    // Leaving the decoder work mode restarts the media core: meanwhile a
    // setinfo is refused as restarting, then the entry refuses the mode.
    r = d.api("/system?option=setinfo",
              R"({"group":"workmode","opt":"change_workmode","data":{"workmode_id":0}})")
            .json();
    ASSERT_EQ(r["status"], "00000") << r.dump();
    const std::string probe = R"({"group":"streamplay","opt":"streamplay_del","data":{"index":99}})";
    bool restarting = false;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            r = d.api("/streamplay?option=setinfo", probe).json();
            if (r["status"] == "10000") {
                restarting = true;
                EXPECT_EQ(r["rsp"], "mpp restart...");
            }
            return r["status"] == "00004";
        },
        60000, 1))
        << r.dump();
    EXPECT_TRUE(restarting);
    EXPECT_EQ(r["rsp"], "workmode is not support!");
    r = call(d, "streamplay", "streamplay_get_all", {}, false);
    EXPECT_EQ(r["status"], "00004");
    EXPECT_EQ(r["rsp"], "workmode is not support!");
    nginx.stop();
    std::string out;
    e2e::run_program({"rm", "-rf", dir}, &out);
}

// One device for the receiver as a listener that pushers reach and, after
// it, as a caller of an SRT listener.
TEST(StreamplayE2E, AnSrtPushToTheReceiverPlaysAndItsStatusFollows) {
    Device d(decoder_box());
    const int port = d.read_doc("stream_setup")["srt_server"]["port"].get<int>();
    Temp big("/tmp/streamplay-srt-" + std::to_string(port) + "-540.ts");
    Temp small("/tmp/streamplay-srt-" + std::to_string(port) + "-360.ts");
    e2e::Child big_maker, small_maker;
    start_clip(big_maker, clip_args(big.path, "960x540"));
    start_clip(small_maker, clip_args(small.path, "640x360"));
    ASSERT_TRUE(d.start());
    finish_clip(big_maker);
    finish_clip(small_maker);

    Json r = call(d, "streamplay_srtserver", "modify_config",
                  {{"srt_type", 1}, {"port", port}, {"hostname", "0.0.0.0"}, {"passphrase", "0123456789ab"}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_EQ(call(d, "streamplay_srtserver", "server_switch", {{"server_switch", 1}})["status"], "00000");
    auto info = [&] { return call(d, "streamplay_srtserver", "get_srt_server_info", {}, false)["data"]; };
    EXPECT_EQ(info()["passphrase"], "********");
    EXPECT_NE(info()["url"].get<std::string>().find("?streamid=pusher/main/av"), std::string::npos) << info().dump();

    const std::string target = "srt://127.0.0.1:" + std::to_string(port) +
                               "?streamid=pusher/main/av&passphrase=0123456789ab&pbkeylen=32";
    auto push = [&](e2e::Child &c, const std::string &clip) {
        return c.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "mpegts",
                        target},
                       e2e::ChildOptions{false, false, false, {}, false});
    };
    e2e::Child pusher;
    ASSERT_TRUE(push(pusher, big.path));
    // Received but not played: 9.
    EXPECT_TRUE(wait_for([&] { return info()["streamplay_status"] == 9; })) << info().dump();
    ASSERT_EQ(call(d, "streamplay_srtserver", "play_switch", {{"play_switch", 1}})["status"], "00000");
    ASSERT_TRUE(shows_pictures(d, 40000)) << display(d).dump() << info().dump();
    Json s = info();
    EXPECT_EQ(s["streamplay_status"], 1) << s.dump();
    EXPECT_EQ(s["width"], 960);
    Json st = d.api("/mediaplayer?option=getinfo", R"({"group":"mediaplayer","opt":"media_get_status"})").json();
    EXPECT_EQ(st["data"]["media_type"], 5) << st.dump();

    // The sender turns to 640x360: the player reopens at that size.
    pusher.stop();
    e2e::Child again;
    ASSERT_TRUE(push(again, small.path));
    EXPECT_TRUE(wait_for([&] { return info()["width"] == 640 && info()["streamplay_status"] == 1; }, 40000))
        << info().dump();
    EXPECT_TRUE(shows_pictures(d)) << display(d).dump();
    // New settings while the receiver runs restart the module: the
    // receiver and the player come back by themselves (the masked
    // passphrase sent back keeps it); the pusher, cut off, calls again.
    r = call(d, "streamplay_srtserver", "modify_config",
             {{"srt_type", 1}, {"port", port}, {"hostname", "0.0.0.0"}, {"passphrase", "********"}, {"letency_ms", 300}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(d.read_doc("stream_setup")["srt_server"]["letency_ms"], 300);
    again.stop();
    ASSERT_TRUE(push(again, small.path));
    EXPECT_TRUE(wait_for([&] { return info()["streamplay_status"] == 1 && info()["width"] == 640; }, 40000))
        << info().dump();
    EXPECT_TRUE(shows_pictures(d)) << display(d).dump();
    // Silence: the input is lost, then reconnecting.
    again.stop();
    EXPECT_TRUE(wait_for([&] { return info()["streamplay_status"] == 2; }, 20000)) << info().dump();
    ASSERT_EQ(call(d, "streamplay_srtserver", "play_switch", {{"play_switch", 0}})["status"], "00000");
    EXPECT_TRUE(wait_for([&] { return info()["streamplay_status"] == 10; }, 20000)) << info().dump();
    ASSERT_EQ(call(d, "streamplay_srtserver", "server_switch", {{"server_switch", 0}})["status"], "00000");
    EXPECT_EQ(info()["streamplay_status"], 0);
    EXPECT_EQ(d.read_doc("stream_setup")["srt_server"]["passphrase"], "0123456789ab");

    // Caller mode: the receiver calls a relay that srt-live-transmit runs as
    // a listener, fed by an ffmpeg push.
    const int in = e2e::free_port(), out = e2e::free_port();
    e2e::Child relay;
    ASSERT_TRUE(relay.start({"srt-live-transmit", "-q", "srt://:" + std::to_string(in) + "?mode=listener",
                             "srt://:" + std::to_string(out) + "?mode=listener"},
                            e2e::ChildOptions{false, false, false, {}, false}));
    ASSERT_TRUE(wait_for([&] { return e2e::udp_port_bound(in) && e2e::udp_port_bound(out); }));
    e2e::Child feeder;
    ASSERT_TRUE(feeder.start({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", small.path, "-c", "copy",
                              "-f", "mpegts", "srt://127.0.0.1:" + std::to_string(in)},
                             e2e::ChildOptions{false, false, false, {}, false}));
    r = call(d, "streamplay_srtserver", "modify_config",
             {{"srt_type", 0}, {"hostname", "127.0.0.1"}, {"port", out}, {"streamId", "relay"}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    ASSERT_EQ(call(d, "streamplay_srtserver", "server_switch", {{"server_switch", 1}})["status"], "00000");
    ASSERT_EQ(call(d, "streamplay_srtserver", "play_switch", {{"play_switch", 1}})["status"], "00000");
    ASSERT_TRUE(shows_pictures(d, 40000)) << display(d).dump();
    s = info();
    EXPECT_EQ(s["url"], "srt://127.0.0.1:" + std::to_string(out) + "?streamid=relay");
    EXPECT_EQ(s["streamplay_status"], 1) << s.dump();
    EXPECT_EQ(s["width"], 640);
    feeder.stop();
    relay.stop();
}

// One device in the private network for the sources that need hosts and
// addresses of their own: the SRT receiver in rendezvous mode with a peer on
// a second host, then NDI sources on another loopback address.
TEST(StreamplayE2E, ARendezvousPeerAndNdiSourcesOnOtherAddressesPlay) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    e2e::PeerNamespace host;
    ASSERT_TRUE(host.start(&why)) << why;
    Options o = decoder_box();
    o.private_network = true;
    Device d(o);
    // The later sources' clips are made while the first ones play.
    Temp clip("/tmp/streamplay-ndi-" + std::to_string(getpid()) + ".ts");
    Temp open_gop("/tmp/streamplay-ndi-" + std::to_string(getpid()) + "-gop.ts");
    Temp hevc("/tmp/streamplay-ndi-" + std::to_string(getpid()) + "-hevc.ts");
    e2e::Child maker, open_gop_maker, hevc_maker;
    start_clip(maker, clip_args(clip.path, "640x360"));
    ASSERT_TRUE(d.start());
    finish_clip(maker);
    start_clip(open_gop_maker, clip_args(open_gop.path, "640x360", "libx264", true));
    start_clip(hevc_maker, clip_args(hevc.path, "640x360", "libx265"));

    // Rendezvous: the receiver and srt-live-transmit on the second host
    // meet on one port; ffmpeg feeds srt-live-transmit there over UDP.
    {
        const int port = e2e::free_port(), udp = e2e::free_port();
        Json r = call(d, "streamplay_srtserver", "modify_config",
                      {{"srt_type", 2}, {"hostname", e2e::PeerNamespace::kPeerAddr}, {"port", port},
                       {"streamId", "meet"}});
        ASSERT_EQ(r["status"], "00000") << r.dump();
        ASSERT_EQ(call(d, "streamplay_srtserver", "server_switch", {{"server_switch", 1}})["status"], "00000");
        e2e::Child relay;
        ASSERT_TRUE(relay.start(host.inside({"srt-live-transmit", "-q", "udp://127.0.0.1:" + std::to_string(udp),
                                             std::string("srt://") + e2e::PeerNamespace::kLocalAddr + ":" +
                                                 std::to_string(port) + "?mode=rendezvous"}),
                                e2e::ChildOptions{false, false, false, {}, false}));
        e2e::Child feeder;
        ASSERT_TRUE(feeder.start(host.inside({"ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i", clip.path,
                                              "-c", "copy", "-f", "mpegts",
                                              "udp://127.0.0.1:" + std::to_string(udp) + "?pkt_size=1316"}),
                                 e2e::ChildOptions{false, false, false, {}, false}));
        ASSERT_EQ(call(d, "streamplay_srtserver", "play_switch", {{"play_switch", 1}})["status"], "00000");
        ASSERT_TRUE(shows_pictures(d, 40000)) << display(d).dump();
        Json info = call(d, "streamplay_srtserver", "get_srt_server_info", {}, false)["data"];
        EXPECT_EQ(info["streamplay_status"], 1) << info.dump();
        EXPECT_EQ(info["width"], 640);
        ASSERT_EQ(call(d, "streamplay_srtserver", "play_switch", {{"play_switch", 0}})["status"], "00000");
        ASSERT_EQ(call(d, "streamplay_srtserver", "server_switch", {{"server_switch", 0}})["status"], "00000");
        feeder.stop();
        relay.stop();
    }

    // Beside it a source whose key frames after the first carry no IDR.
    finish_clip(open_gop_maker);
    e2e::Child peer, no_idr;
    ASSERT_TRUE(peer.start({NDI_PEER_BIN, "send", "PEER", "--clip",
                            clip.path, "--address", "127.0.0.2"},
                           e2e::ChildOptions{false, false, false, {}, false}));
    ASSERT_TRUE(no_idr.start({NDI_PEER_BIN, "send", "NOIDR", "--clip", open_gop.path, "--address", "127.0.0.2"},
                             e2e::ChildOptions{false, false, false, {}, false}));
    Json all;
    // The full name of the found source holding `part`, "" when none.
    auto found_name = [&](const char *part) {
        for (auto &s : all)
            if (s["name"].get<std::string>().find(part) != std::string::npos)
                return s["name"].get<std::string>();
        return std::string();
    };
    ASSERT_TRUE(wait_for([&] {
        call(d, "streamplay_ndi", "ndi_find");
        all = call(d, "streamplay_ndi", "ndi_get_all", {}, false)["data"];
        return !found_name("PEER").empty() && !found_name("NOIDR").empty();
    })) << all.dump();
    for (auto &s : all)
        EXPECT_EQ(s["url"].get<std::string>().find("127.0.0.1"), std::string::npos) << "never the device's own";
    const std::string name = found_name("PEER"), no_idr_name = found_name("NOIDR");
    Json r = call(d, "streamplay_ndi", "ndi_recv", {{"ndi_name", name}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(d.read_doc("stream_setup")["streamplay_ndi_name"], name);
    ASSERT_TRUE(shows_pictures(d)) << display(d).dump();
    Json run = call(d, "streamplay_ndi", "ndi_get_source_run_info", {}, false)["data"];
    EXPECT_EQ(run["streamplay_status"], 1) << run.dump();
    EXPECT_EQ(run["name"], name.substr(0, 49));
    // The peer goes away: the input is lost, and it plays again once back.
    peer.stop();
    EXPECT_TRUE(wait_for([&] {
        return call(d, "streamplay_ndi", "ndi_get_source_run_info", {}, false)["data"]["streamplay_status"] == 2;
    }));
    // It comes back sending H.265: the player follows.
    finish_clip(hevc_maker);
    e2e::Child back;
    ASSERT_TRUE(back.start({NDI_PEER_BIN, "send", "PEER", "--clip", hevc.path, "--address", "127.0.0.2"},
                           e2e::ChildOptions{false, false, false, {}, false}));
    EXPECT_TRUE(wait_for([&] {
        return call(d, "streamplay_ndi", "ndi_get_source_run_info", {}, false)["data"]["streamplay_status"] == 1;
    }, 40000));
    EXPECT_TRUE(shows_pictures(d)) << display(d).dump();
    Json found = call(d, "streamplay_ndi", "ndi_get_all", {}, false)["data"];
    bool hevc_shown = false;
    for (auto &src : found)
        hevc_shown = hevc_shown || (src["name"] == name && src["video_format"] == "H265");
    EXPECT_TRUE(hevc_shown) << found.dump();
    // A new receive configuration restarts the module; its boot thread
    // opens the stored source again.
    r = call(d, "streamplay_ndi", "ndi_set_recv_config", {{"groups", "public"}, {"discovery_enable", 0}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_EQ(d.read_doc("ndi_setup")["decoder_ndi"]["groups"], "public");
    EXPECT_TRUE(wait_for([&] {
        return call(d, "streamplay_ndi", "ndi_get_source_run_info", {}, false)["data"]["streamplay_status"] == 1;
    }, 40000));
    EXPECT_TRUE(shows_pictures(d)) << display(d).dump();
    // The source whose key frames lack an IDR: those frames are dropped
    // before the decoder, and the source plays on.
    EXPECT_EQ(d.log().find("check=4"), std::string::npos) << "every key frame so far was an IDR";
    ASSERT_TRUE(wait_for([&] {
        call(d, "streamplay_ndi", "ndi_find");
        all = call(d, "streamplay_ndi", "ndi_get_all", {}, false)["data"];
        return !found_name("NOIDR").empty();
    })) << all.dump();
    r = call(d, "streamplay_ndi", "ndi_recv", {{"ndi_name", no_idr_name}});
    ASSERT_EQ(r["status"], "00000") << r.dump();
    EXPECT_TRUE(wait_for([&] { return d.log().find("key=1 check=4") != std::string::npos; })) << d.log_tail(4000);
    run = call(d, "streamplay_ndi", "ndi_get_source_run_info", {}, false)["data"];
    EXPECT_EQ(run["streamplay_status"], 1) << run.dump();
    EXPECT_EQ(run["name"], no_idr_name.substr(0, 49));
    EXPECT_EQ(call(d, "streamplay_ndi", "ndi_close")["status"], "00000");
    EXPECT_EQ(d.read_doc("stream_setup")["streamplay_ndi_name"], "None");
    no_idr.stop();
    back.stop();
}

} // namespace streamplay_e2e_test
