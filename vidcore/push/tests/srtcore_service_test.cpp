// The SRT core service: settings readers, the status of missing instances,
// received frames as player packets, the receive server's start, and the
// sending data path end to end to a real SRT listener.
#include "push.h"

#include "child.h"
#include "log.h"
#include "media.h"
#include "media_helpers.h"
#include "ports.h"
#include "srt_peers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Nests the codec choice inside a list, as the readers index venc by number. In the cases below,
// id 0 comes out as video_codec 2 and id 1 as video_codec 3.
Json video_doc(int codec) { return Json{{"venc", Json::array({Json{{"codec", Json{{"selected_id", codec}}}}})}}; }
// Unlike the video document there is no list here. In the cases below, id 0 gives audio_enabled 1
// and id 2 gives 0.
Json audio_doc(int codec) { return Json{{"codec", Json{{"selected_id", codec}}}}; }

// The smallest entry the publish reader accepts in these tests. It leaves out passphrase and
// key_length, so the first case can show their defaults: an empty passphrase and a key length of
// 32. The key letency_ms must keep this spelling, since the reader raises 302 when it is missing.
Json publish_entry() {
    return Json{{"protocol", "SRT_Caller"}, {"hostname", "127.0.0.1"}, {"port", 9000},
                {"streamId", "cam"},         {"letency_ms", 300}};
}

// What a reader makes of one changed input: the fields it fills, or the
// library's type error it raises (302 a member of the wrong type or none,
// 305 a numeric index on what is not a list; 0 none).
struct ReaderCase {
    const char *name;
    // The lambdas capture the test's locals by reference, so a case must not outlive the test body
    // that builds it.
    std::function<int(SrtCoreSettings *)> read;
    int error;
    int port, pbkeylen, latency, video_codec, audio_enabled;
    const char *passphrase;
};

// Table test: a row names one altered input and what the reader must make of it. A new row needs
// values for port, pbkeylen, latency, video_codec, audio_enabled and passphrase in that order,
// after the expected error.
TEST(SrtCoreService, SettingsReaders) {
    // Takes the document by value, so the base object stays unchanged and calls can be nested to
    // alter several members. Passing nullptr makes a JSON null, which here means "remove the key"
    // rather than "store null".
    auto with = [](Json j, const char *key, Json v) {
        if (v.is_null())
            j.erase(key);
        else
            j[key] = v;
        return j;
    };
    // Has neither a key length nor a latency, so the defaults row expects 32 and 0 from it.
    const Json server = {{"port", 9001}, {"hostname", "0.0.0.0"}, {"streamId", "live"}};
    // In rows with an error the remaining numbers are zero fillers: the loop moves on before
    // comparing them.
    const ReaderCase cases[] = {
        {"publish, optional members absent",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_publish_json(s, publish_entry(), video_doc(0), audio_doc(0)); },
         0, 9000, 32, 300, 2, 1, ""},
        {"publish, H.265 and no AAC",
         [&](SrtCoreSettings *s) {
             // The inner call adds the passphrase and the outer one the key length, so both
             // optional members are present and 16 replaces the default 32.
             return srtcore_settings_from_publish_json(s, with(with(publish_entry(), "passphrase", "0123456789"), "key_length", 16),
                                                       video_doc(1), audio_doc(2));
         },
         0, 9000, 16, 300, 3, 0, "0123456789"},
        {"publish without letency_ms",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_publish_json(s, with(publish_entry(), "letency_ms", nullptr), video_doc(0), audio_doc(0)); },
         302, 0, 0, 0, 0, 0, ""},
        {"publish with a text port",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_publish_json(s, with(publish_entry(), "port", "9000"), video_doc(0), audio_doc(0)); },
         302, 0, 0, 0, 0, 0, ""},
        {"publish with a venc that is text",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_publish_json(s, publish_entry(), Json{{"venc", "x"}}, audio_doc(0)); },
         305, 0, 0, 0, 0, 0, ""},
        {"publish with a venc that is an object",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_publish_json(s, publish_entry(), Json{{"venc", {{"codec", 0}}}}, audio_doc(0)); },
         305, 0, 0, 0, 0, 0, ""},
        {"publish with a video document without venc",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_publish_json(s, publish_entry(), Json::object(), audio_doc(0)); },
         302, 0, 0, 0, 0, 0, ""},
        {"server section, defaults",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_server_json(s, server); }, 0, 9001, 32, 0, 0, 0, ""},
        {"server section, the API's key_length wins over pbkeylen",
         [&](SrtCoreSettings *s) {
             // Both spellings are present with different values, 16 and 24, so the result tells
             // which one was read. The next row leaves just pbkeylen and expects its 24.
             return srtcore_settings_from_server_json(s, with(with(with(server, "key_length", 16), "pbkeylen", 24), "letency_ms", 250));
         },
         0, 9001, 16, 250, 0, 0, ""},
        {"server section, pbkeylen alone",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_server_json(s, with(server, "pbkeylen", 24)); }, 0, 9001, 24, 0, 0, 0, ""},
        {"server section without streamId",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_server_json(s, with(server, "streamId", nullptr)); }, 302, 0, 0, 0, 0, 0, ""},
        {"listener element with the stream settings",
         [&](SrtCoreSettings *s) { return srtcore_settings_from_srt_servers_json(s, with(server, "key_length", 16), video_doc(1), audio_doc(0)); },
         0, 9001, 16, 0, 3, 1, ""},
    };
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        SrtCoreSettings s{};
        if (c.error) {
            // Stays 0 if the reader returns normally, so a missing exception fails the comparison
            // below just as a wrong id does.
            int raised = 0;
            try {
                c.read(&s);
            } catch (const nlohmann::json::type_error &e) {
                raised = e.id;
            }
            EXPECT_EQ(raised, c.error);
            // What a reader leaves in the settings after raising is not checked.
            continue;
        }
        ASSERT_EQ(c.read(&s), 0);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.pbkeylen, c.pbkeylen);
        // The sum lets one column serve callers and listeners: the row states the total, for
        // example 300, whichever of the two fields the reader fills.
        EXPECT_EQ(s.peer_latency_ms + s.rcv_latency_ms, c.latency);
        EXPECT_EQ(s.video_codec, c.video_codec);
        EXPECT_EQ(s.audio_enabled, c.audio_enabled);
        EXPECT_EQ(s.passphrase, c.passphrase);
    }
}

// Relies on no instance running, so a test that starts one has to stop it again before it ends.
TEST(SrtCoreService, MissingInstancesAnswerAsStopped) {
    struct {
        int (*get)(SrtCoreStatus *);
        // Missing senders report 2 and missing receivers 0, so a status must be read together with
        // the direction it belongs to.
        int status;
    } rows[] = {{srtcore_caller_push_get_status, 2},   {srtcore_rendezvous_send_get_status, 2},
                {srtcore_caller_pull_get_status, 0},   {srtcore_listener_decoder_get_status, 0},
                {srtcore_rendezvous_recv_get_status, 0}};
    for (auto &r : rows) {
        // Starts from non-zero values, so the checks below prove that the getter overwrites the
        // fields even though it returns -1.
        SrtCoreStatus st{7, 1.5, 9};
        EXPECT_EQ(r.get(&st), -1);
        EXPECT_EQ(st.status, r.status);
        EXPECT_EQ(st.bandwidth, 0.0);
        EXPECT_EQ(st.recv_pkt_num, 0);
    }
    for (auto uninit : {srtcore_caller_push_uninit, srtcore_rendezvous_send_uninit, srtcore_listener_wait_pull_uninit,
                        srtcore_caller_pull_uninit, srtcore_listener_decoder_uninit, srtcore_rendezvous_recv_uninit})
        EXPECT_EQ(uninit(), -1);
    EXPECT_EQ(srtcore_listener_wait_pull_set_stream(2, 1), -1);
    // Seeded with 5 for the same reason: the call must write 0 while it reports failure.
    int connected = 5;
    EXPECT_EQ(srtcore_listener_wait_pull_is_connected(&connected), -1);
    EXPECT_EQ(connected, 0);
}

TEST(SrtCoreService, ReceivedFramesBecomePlayerPackets) {
    // The same bytes serve every row, so the packet type can come from frame_type alone and not
    // from looking into the data.
    static const uint8_t bytes[4] = {0, 0, 1, 0x65};
    struct {
        int frame_type, packet_type;
    } rows[] = {{SRTCORE_FRAME_H264_KEY, ES_TYPE_H264_KEY_INLINE}, {SRTCORE_FRAME_H264, ES_TYPE_H264},
                {SRTCORE_FRAME_H265_KEY, ES_TYPE_H265_KEY_INLINE}, {SRTCORE_FRAME_H265, ES_TYPE_H265},
                {SRTCORE_FRAME_AAC, ES_TYPE_AAC},                  {SRTCORE_FRAME_H264_SEI, 0}};
    for (auto &r : rows) {
        SrtCoreFrame f{};
        f.frame_type = r.frame_type;
        f.data = bytes;
        f.size = 4;
        f.width = 1280;
        f.height = 720;
        f.fps = 25;
        f.pts = 123456789; // 90 kHz, passed on unchanged
        es_data_packet p{};
        EXPECT_EQ(srtcore_frame_to_packet(&f, &p), 0);
        EXPECT_EQ(p.type, r.packet_type);
        // The call still returns 0 for such a unit, so a caller has to look at the type or the
        // data pointer, not at the return value, before using the packet.
        if (r.packet_type == 0) { // an SEI unit carries nothing for the player
            EXPECT_EQ(p.data[0], nullptr);
            continue;
        }
        // Compares addresses, not contents: the packet points at the frame's own buffer, which
        // must therefore stay valid as long as the packet is in use.
        EXPECT_EQ(p.data[0], bytes);
        EXPECT_EQ(p.len[0], 4);
        EXPECT_EQ(p.pts, 123456789);
        EXPECT_EQ(p.width, 1280);
        EXPECT_EQ(p.framerate, 25);
    }
    EXPECT_EQ(srtcore_frame_to_packet(nullptr, nullptr), -1);
}

// UDP sockets bound to a port, by local address, from the kernel's table.
std::vector<std::string> udp_binds(int port) {
    std::vector<std::string> out;
    std::ifstream in("/proc/net/udp");
    std::string line;
    // Drops the heading row, which holds column names instead of a socket.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string sl, local;
        ss >> sl >> local;
        auto colon = local.find(':');
        if (colon != std::string::npos && (int)strtol(local.c_str() + colon + 1, nullptr, 16) == port)
            out.push_back(local.substr(0, colon));
    }
    return out;
}

// Uses the kernel's socket table beside the service's own status, so a listener that reports
// itself stopped but still holds the port is noticed.
TEST(SrtCoreService, ReceiveServerStartsWhatTheSectionAsks) {
    const int port = e2e::free_port();
    ASSERT_GT(port, 0);
    Json section = {{"server_switch", 0}, {"play_switch", 0}, {"srt_type", 1}, {"port", port},
                    {"hostname", "127.0.0.1"}, {"streamId", ""}, {"passphrase", ""}};
    SrtCoreStatus st{};
    // Switched off, or a type nobody knows: nothing starts.
    for (int type : {1, 3}) {
        section["srt_type"] = type;
        // Pairs the known type 1 with the switch off and the unknown type 3 with the switch on, so
        // each refusal is tested for its own reason.
        section["server_switch"] = type == 1 ? 0 : 1;
        // Starting nothing is not an error here: the result is 0 and the status call shows that no
        // instance exists.
        EXPECT_EQ(Srt_Server_Init(Json{{"srt_server", section}}), 0);
        EXPECT_EQ(srtcore_listener_decoder_get_status(&st), -1);
        EXPECT_TRUE(udp_binds(port).empty());
    }
    // The decoder listener binds every address whatever hostname says.
    section["srt_type"] = 1;
    section["server_switch"] = 1;
    ASSERT_EQ(Srt_Server_Init(Json{{"srt_server", section}}), 0);
    EXPECT_EQ(srtcore_listener_decoder_get_status(&st), 0);
    EXPECT_EQ(st.status, 6); // listening, no pusher yet
    EXPECT_EQ(udp_binds(port), std::vector<std::string>{"00000000"});
    // A second start leaves the running one alone.
    SrtCoreSettings again{};
    srtcore_settings_from_server_json(&again, section);
    EXPECT_EQ(srtcore_listener_decoder_init(&again, nullptr), -1);
    // A result of 0 shows that the refused second start left the first instance in place.
    EXPECT_EQ(srtcore_listener_decoder_uninit(), 0);
    // Checked without waiting, so the stop has to release the port before it returns.
    EXPECT_TRUE(udp_binds(port).empty());
    // A section it cannot read raises the library's error and starts nothing.
    section["srt_type"] = "listener";
    // The switch is still on from above, so it is the text in srt_type that prevents the start.
    EXPECT_THROW(Srt_Server_Init(Json{{"srt_server", section}}), nlohmann::json::type_error);
    EXPECT_EQ(srtcore_listener_decoder_get_status(&st), -1);
}

// The device's packets for a clip: key frames with their parameter sets in
// piece 2, AAC one ADTS frame per packet; timestamps in microseconds.
struct ClipPacket {
    int type;
    int64_t pts;
    // ps holds parameter sets and stays empty except on key frames; payload holds the remaining
    // NAL units or one ADTS frame.
    std::vector<uint8_t> ps, payload;
};

// Rebuilds encoder-style packets from a transport stream: video and audio are gathered separately,
// then merged by time. Sorting by presentation time matches decoding order only without B-frames,
// so the clip has to be made with "-bf 0".
std::vector<ClipPacket> clip_packets(const std::string &ts_path) {
    std::vector<ClipPacket> out;
    Collected c = demux_buffer(read_file(ts_path));
    std::vector<std::pair<int64_t, ClipPacket>> all;
    // 0x1B is the transport stream type for H.264 and 0x0F, further down, the one for AAC in ADTS.
    for (const PesUnit &u : c.by_type[0x1B]) {
        // Converts 90 kHz ticks to microseconds: 90000 ticks become 1000000. Multiplying before
        // dividing keeps the precision.
        ClipPacket p{ES_TYPE_H264, u.pts * 100 / 9, {}, {}};
        for (auto &nal : split_nals(u.unpacked)) {
            // The start code is 00 00 01 or 00 00 00 01. The third byte tells which, and the NAL
            // header follows it.
            size_t sc = nal[2] == 1 ? 3 : 4;
            int t = nal[sc] & 0x1F;
            // Types 7 and 8 are the SPS and PPS. Type 9, the access unit delimiter, is dropped,
            // and the rest goes to the payload with its start code kept.
            if (t == 7 || t == 8) {
                p.ps.insert(p.ps.end(), nal.begin(), nal.end());
            } else if (t != 9) {
                // One IDR slice makes the whole unit a key frame.
                if (t == 5)
                    p.type = ES_TYPE_H264_KEY;
                p.payload.insert(p.payload.end(), nal.begin(), nal.end());
            }
        }
        // Parameter sets found in a unit without an IDR slice are discarded, since the packet form
        // carries them with key frames.
        if (p.type == ES_TYPE_H264)
            p.ps.clear();
        all.push_back({p.pts, p});
    }
    for (const PesUnit &u : c.by_type[0x0F]) {
        int64_t pts = u.pts * 100 / 9;
        // One PES unit may hold several ADTS frames but has a single timestamp. Later frames are
        // spaced by 1024 samples at 48 kHz, which is 21333 microseconds in whole numbers.
        for (auto &frame : split_adts(u.data)) {
            all.push_back({pts, ClipPacket{ES_TYPE_AAC, pts, {}, frame}});
            pts += 1024 * 1000000LL / 48000;
        }
    }
    // Being stable, the sort keeps video ahead of audio at equal times, because video was added
    // first.
    std::stable_sort(all.begin(), all.end(), [](auto &a, auto &b) { return a.first < b.first; });
    for (auto &a : all)
        out.push_back(a.second);
    return out;
}

// Lends the packet's buffers to the data path for the length of the call. Piece 1 stays empty, and
// piece 2 is set just for key frames that carry parameter sets.
void feed(const ClipPacket &c) {
    es_data_packet p{};
    p.chn = 0;
    p.type = c.type;
    p.pts = c.pts;
    p.framerate = 25;
    p.sample_rate = 48000;
    p.data[0] = const_cast<uint8_t *>(c.payload.data());
    p.len[0] = (int32_t)c.payload.size();
    if (!c.ps.empty()) {
        p.data[2] = const_cast<uint8_t *>(c.ps.data());
        p.len[2] = (int32_t)c.ps.size();
    }
    srtcore_data_feed(&p);
}

TEST(SrtCoreService, CallerPushCarriesTheMainStreamToAListener) {
    if (!have_tool("srt-live-transmit") || !have_tool("ffprobe"))
        GTEST_SKIP() << "srt-live-transmit or ffprobe missing";
    TempDir dir;
    ASSERT_TRUE(make_clip(dir.file("clip.ts"), "libx264", 320, 240, 25, 4, true, {"-bf", "0", "-g", "25"}));
    std::vector<ClipPacket> packets = clip_packets(dir.file("clip.ts"));
    ASSERT_GT(packets.size(), 100u);

    const int port = e2e::free_port();
    const std::string pass = "correct-horse-battery";
    // Its output goes to standard output only: the shell puts it in a file.
    e2e::Child listener;
    e2e::ChildOptions quiet;
    quiet.pipe_out = false;
    // With exec the tool replaces the shell, so stopping the child reaches srt-live-transmit
    // itself and not a shell around it.
    ASSERT_TRUE(listener.start({"/bin/sh", "-c",
                                "exec srt-live-transmit -q 'srt://:" + std::to_string(port) +
                                    "?mode=listener&passphrase=" + pass + "' file://con > '" + dir.file("out.ts") + "'"},
                               quiet));
    // The data path must run before packets are fed: srtcore_data_feed returns -1 without it.
    ASSERT_EQ(srtcore_Init(), 0);
    Json entry = publish_entry();
    entry["port"] = port;
    entry["passphrase"] = pass;
    SrtCoreSettings s{};
    srtcore_settings_from_publish_json(&s, entry, video_doc(0), audio_doc(0));
    // The listener may still be starting: the instance retries by itself.
    ASSERT_EQ(srtcore_caller_push_init(&s), 0);
    SrtCoreStatus st{};
    // The comma expression refreshes the status before testing it. With 200 turns of 50 ms the
    // connection gets about 10 seconds.
    for (int i = 0; i < 200 && (srtcore_caller_push_get_status(&st), st.status != 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(st.status, 1);
    // Paced a little, as the encoder delivers; the feed never blocks.
    for (const ClipPacket &c : packets) {
        feed(c);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // Gives data still queued or in flight time to reach the listener before the connection is
    // closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(srtcore_caller_push_init(&s), -1); // already running
    EXPECT_EQ(srtcore_caller_push_uninit(), 0);
    EXPECT_EQ(srtcore_caller_push_get_status(&st), -1);
    // Once stopped, the sender answers like one that never ran.
    EXPECT_EQ(st.status, 2);
    EXPECT_EQ(srtcore_Exit(), 0);
    // The writer has to be gone before the probes read out.ts, so that they see a finished file.
    listener.stop();

    Json probe = ffprobe_json({"-show_streams", "-show_packets", "-select_streams", "v", dir.file("out.ts")});
    ASSERT_TRUE(probe.contains("streams")) << probe.dump();
    ASSERT_FALSE(probe["streams"].empty());
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(probe["streams"][0]["width"], 320);
    ASSERT_TRUE(probe.contains("packets"));
    // Four seconds at 25 frames make about 100 video packets; the bound leaves room for some
    // missing at the start or end.
    ASSERT_GT(probe["packets"].size(), 50u);
    // ffprobe marks a key frame with a leading K, so the stream must open with a picture that can
    // be decoded on its own.
    EXPECT_EQ(probe["packets"][0]["flags"].get<std::string>().substr(0, 1), "K");
    Json audio = ffprobe_json({"-show_streams", "-select_streams", "a", dir.file("out.ts")});
    ASSERT_FALSE(audio["streams"].empty());
    EXPECT_EQ(audio["streams"][0]["codec_name"], "aac");
}

// An encoder's codec changed in place: the listener keeps its player while
// the stream types stay, and drops it (to re-announce the program) when
// they change.
TEST(SrtCoreService, ListenerFollowsTheRunningCodecs) {
    srt_hold_library(); // the reader's socket outlives the instance
    const int port = e2e::free_port();
    SrtCoreSettings s{};
    srtcore_settings_from_srt_servers_json(&s, Json{{"port", port}, {"hostname", "127.0.0.1"}, {"streamId", "live"}},
                                           video_doc(0), audio_doc(0));
    ASSERT_EQ(srtcore_listener_wait_pull_init(&s), 0);
    SrtReader player;
    ASSERT_TRUE(player.connect(port, "live", "", 10000));
    int connected = 0;
    // Needs both a successful call and a set flag, and polls because the service may notice the
    // player a little after the player's own connect returns.
    ASSERT_TRUE(wait_until_ms([&] { return srtcore_listener_wait_pull_is_connected(&connected) == 0 && connected; },
                              5000));
    std::vector<uint8_t> msg;
    // The values 2 and 1 are what video_doc(0) and audio_doc(0) were read as, so nothing changes
    // for the player.
    EXPECT_EQ(srtcore_follow_codecs(2, 1), 0); // what it announces already
    // The reader gives 0 when no message came in time and a negative value once the connection is
    // lost; the two must not be confused.
    EXPECT_EQ(player.read(&msg, 300), 0);      // nothing sent, still connected
    EXPECT_EQ(srtcore_follow_codecs(3, 1), 0); // H.265 now
    EXPECT_TRUE(wait_until_ms([&] { return player.read(&msg, 100) < 0; }, 5000));
    EXPECT_EQ(srtcore_listener_wait_pull_uninit(), 0);
}

// The data path's start and stop say each step in the device's debug log;
// a second start says nothing.
TEST(SrtCoreService, StartAndStopLogTheirSteps) {
    log_set_save(1);
    // Removes what earlier tests logged, so the sequence starts with this test's first line.
    log_buffer_clear();
    ASSERT_EQ(srtcore_Init(), 0);
    // Succeeds without starting anything. Starts are not counted, so the single exit below ends
    // the data path.
    ASSERT_EQ(srtcore_Init(), 0);
    ASSERT_EQ(srtcore_Exit(), 0);
    const std::string buffer = log_buffer_snapshot();
    log_set_save(0);
    std::vector<std::string> lines;
    std::istringstream in(buffer);
    for (std::string line; std::getline(in, line);) {
        // Cuts off the prefix up to the first "] " and keeps the message, including its trailing
        // space, which the expected texts also have.
        const size_t text = line.find("] ");
        if (line.rfind("DBG[", 0) == 0 && text != std::string::npos)
            lines.push_back(line.substr(text + 2));
    }
    // Order and repeats matter: the detach line is expected twice. A second start that logged its
    // steps would add entries and fail the comparison.
    const std::vector<std::string> want = {
        "run srtcore_Init ",       "malloc srtcore_videobuf ",        "ringbuffer_create rb_video ",
        "detach srtcore_data_send_thr ", "detach srtcore_data_send_thr ", "run srtcore_Init success! ",
        "run srtcore_Exit ",       "srtcore_data_send_thr exit OK ",  "free srtcore_videobuf success ",
        "ringbuffer_destroy rb_video success ", "srtcore_Exit success "};
    std::vector<std::string> seen;
    // Lines outside the list are ignored, so new messages may be added to the log without breaking
    // this test.
    for (const std::string &l : lines)
        if (std::find(want.begin(), want.end(), l) != want.end())
            seen.push_back(l);
    EXPECT_EQ(seen, want) << buffer;
}

// Start and stop of the data path while the distributor feeds it: the feed
// never writes into a freed ring (clean under the sanitizers).
TEST(SrtCoreService, ExitWhileFeeding) {
    // The large payload makes each write into the ring take longer, which raises the chance that a
    // stop falls in the middle of one.
    std::vector<uint8_t> payload(200000, 0x11), ps(30, 0x22);
    std::atomic<bool> stop{false};
    // Runs across all the starts and stops, including the gaps between them, so the feed's result
    // is ignored: -1 is normal while the path is down.
    std::thread feeder([&] {
        es_data_packet p{};
        p.type = ES_TYPE_H264_KEY;
        p.data[0] = payload.data();
        p.len[0] = (int32_t)payload.size();
        p.data[2] = ps.data();
        p.len[2] = (int32_t)ps.size();
        while (!stop.load()) {
            // Steps by 40 ms in microseconds, the spacing of 25 frames a second.
            p.pts += 40000;
            srtcore_data_feed(&p);
        }
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(srtcore_Init(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(srtcore_Exit(), 0);
    }
    stop = true;
    // The thread uses the buffers and the flag by reference, so it must end before they go out of
    // scope.
    feeder.join();
    es_data_packet p{};
    EXPECT_EQ(srtcore_data_feed(&p), -1); // not running
}

} // namespace
