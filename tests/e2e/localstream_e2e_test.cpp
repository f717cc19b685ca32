// The local stream outputs through the stream API, received by ffprobe over
// every transport: RTP, plain UDP and TCP (ffprobe listening, the device
// connecting), the main stream as H.265 and the sub stream as H.264, each
// timed by its frame rate; one output closing leaves the other playing.
#include "child.h"
#include "fixture.h"
#include "shared_device.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// The names of this file stay its own: the program compiles its sources together.
namespace localstream_e2e_test {

using e2e::Json;

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
    int status = -1;
    std::string output, codec;
    int decoded = 0;
    std::vector<int64_t> pts;
};

// The first 30 packets, decoded. ffprobe looks at one second of the
// stream (its own stamps) for what the streams are, not its default five:
// the packets it reads and decodes are the same first ones either way.
std::vector<std::string> probe_args(const std::string &url) {
    return {"ffprobe", "-v", "fatal", "-analyzeduration", "1000000", "-read_intervals", "%+#30", "-count_frames",
            "-show_entries", "stream=codec_name,nb_read_frames:packet=pts", "-of", "json", url};
}

Probe parse(int status, const std::string &output) {
    Probe p;
    p.status = status;
    p.output = output;
    size_t brace = output.find('{');
    Json j = brace == std::string::npos ? Json() : Json::parse(output.substr(brace), nullptr, false);
    if (!j.is_object())
        return p;
    for (const Json &s : j.value("streams", Json::array())) {
        p.codec = s.value("codec_name", "");
        p.decoded = std::atoi(s.value("nb_read_frames", "0").c_str());
    }
    for (const Json &k : j.value("packets", Json::array()))
        if (k.contains("pts"))
            p.pts.push_back(k["pts"].get<int64_t>());
    return p;
}

// The output's own clock: 90 kHz, one 30 fps frame (3000, or 2999 where
// the whole-microsecond frame duration falls a tick behind) per frame
// sent. A datagram lost on a busy host takes whole frames with it.
void expect_frame_clock(const Probe &p) {
    ASSERT_GE(p.pts.size(), 10u) << p.output;
    size_t single = 0;
    for (size_t i = 1; i < p.pts.size(); ++i) {
        int64_t step = p.pts[i] - p.pts[i - 1];
        int64_t frames = (step + 1500) / 3000;
        EXPECT_GE(frames, 1) << "step " << step;
        EXPECT_LE(std::llabs(step - frames * 3000), frames) << "step " << step;
        single += frames == 1;
    }
    // A step of one frame shows the clock's unit; how many steps skip
    // frames depends on how busy the machine is, so it is not counted.
    EXPECT_GE(single, 1u) << p.output;
}

class LocalStream : public e2e::SharedDevice<LocalStream> {
  public:
    // Output 0 over RTP and output 1 over plain UDP at the start; the
    // settings API cannot change the transport, so the next round stores
    // other ones and restarts the device.
    static e2e::Options options() {
        e2e::Options o;
        o.small_picture = true; // codecs and the outputs' clocks, not the picture
        o.edits.push_back({"stream_setup", [](Json &d) { set_protocols(d, 1, 0); }});
        return o;
    }
    static void set_protocols(Json &doc, int main, int sub) {
        doc["localstream"][0]["protocol_selected_id"] = main;
        doc["localstream"][1]["protocol_selected_id"] = sub;
    }

  protected:
    static Json setinfo(const std::string &path, const Json &body) { return device_->setinfo(path, body); }
    static Json local(const std::string &opt, const Json &params) {
        return setinfo("/stream", {{"group", "localstream"}, {"opt", opt}, {"localstream", params}});
    }
    static std::string local_switch(int index, int on) {
        return local("local_switch", {{"index", index}, {"switch", on}}).value("status", "");
    }
    static Probe probe(const std::string &url) {
        std::string out;
        int status = e2e::run_program(probe_args(url), &out, {}, e2e::scaled_ms(60000));
        return parse(status, out);
    }
    // ffprobe listening for the device's TCP connection: the output is
    // switched on once it accepts (until then the switch fails, "00005").
    static Probe probe_tcp_listening(int index, const std::string &url) {
        e2e::Child ffprobe;
        e2e::ChildOptions opt;
        opt.merge_stderr = true;
        if (!ffprobe.start(probe_args(url), opt))
            return Probe{};
        auto end = Clock::now() + std::chrono::milliseconds(e2e::scaled_ms(30000));
        std::string st;
        while ((st = local_switch(index, 1)) != "00000" && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(st, "00000");
        ffprobe.read_all(e2e::scaled_ms(60000));
        return parse(ffprobe.wait(e2e::scaled_ms(10000)), ffprobe.text());
    }
};

TEST_F(LocalStream, EveryTransportCarriesItsStreamAndOutputsCloseApart) {
    // The main stream as H.265 before the outputs open: an output declares
    // the codec its encoder has when it opens.
    Json r = setinfo("/video", {{"group", "venc"}, {"venc", {{{"stream_id", 0}, {"codec", {{"selected_id", 1}}}}}}});
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();

    const int port = device_->port("rtp");
    const std::string p = std::to_string(port);
    struct Output {
        const char *ip;
        const char *stored_url; // what local_update_info stores
        std::string receiver;
        bool tcp;
        const char *codec;
    };
    struct Round {
        int main_protocol, sub_protocol;
        Output main, sub;
    } rounds[] = {
        {1, 0,
         {"127.0.0.1", "rtp://127.0.0.1:", "rtp://127.0.0.1:" + p + "?localaddr=127.0.0.1", false, "hevc"},
         {"127.0.0.2", "udp://@127.0.0.2:", "udp://@:" + p + "?localaddr=127.0.0.2", false, "h264"}},
        {3, 4,
         {"127.0.0.1", "tcp://@127.0.0.1:", "tcp://127.0.0.1:" + p + "?listen=1", true, "hevc"},
         {"127.0.0.2", "udp://@127.0.0.2:", "rtp://127.0.0.2:" + p + "?localaddr=127.0.0.2", false, "h264"}},
    };
    bool first = true;
    for (const Round &round : rounds) {
        SCOPED_TRACE("protocols " + std::to_string(round.main_protocol) + ", " + std::to_string(round.sub_protocol));
        if (!first) {
            ASSERT_EQ(device_->stop(), 0) << device_->log();
            Json doc = device_->read_doc("stream_setup");
            set_protocols(doc, round.main_protocol, round.sub_protocol);
            device_->write_doc("stream_setup", doc);
            ASSERT_TRUE(device_->start()) << device_->log();
        }
        first = false;
        int index = 0;
        for (const Output *o : {&round.main, &round.sub}) {
            SCOPED_TRACE(o->receiver);
            r = local("local_update_info", {{"index", index}, {"ip", o->ip}});
            ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
            Json entry = device_->read_doc("stream_setup")["localstream"][index];
            EXPECT_EQ(entry["url"], o->stored_url + p);
            Probe got;
            if (o->tcp) {
                got = probe_tcp_listening(index, o->receiver);
            } else {
                ASSERT_EQ(local_switch(index, 1), "00000");
                got = probe(o->receiver);
            }
            EXPECT_EQ(got.status, 0) << got.output;
            EXPECT_EQ(got.codec, o->codec) << got.output;
            EXPECT_GT(got.decoded, 0) << got.output;
            expect_frame_clock(got);
            EXPECT_EQ(device_->read_doc("stream_setup")["localstream"][index]["switch"], 1);
            ++index;
        }
        // On again while on: refused, with the entry's own reply text.
        r = local("local_switch", {{"index", 0}, {"switch", 1}});
        EXPECT_EQ(r.value("status", ""), "00005") << r.dump();
        EXPECT_EQ(r.value("rsp", ""), "succeed") << r.dump();
        // The main output closes; the sub output plays on.
        ASSERT_EQ(local_switch(0, 0), "00000");
        Probe sub = probe(round.sub.receiver);
        EXPECT_EQ(sub.codec, "h264") << sub.output;
        EXPECT_GT(sub.decoded, 0) << sub.output;
        // The last round leaves it open: the device still stops cleanly.
        const bool last = &round == &rounds[1];
        if (!last) {
            ASSERT_EQ(local_switch(1, 0), "00000");
        }
        Json stored = device_->read_doc("stream_setup")["localstream"];
        EXPECT_EQ(stored[0]["switch"], 0);
        EXPECT_EQ(stored[1]["switch"], last ? 1 : 0);
    }
}

} // namespace

} // namespace localstream_e2e_test
