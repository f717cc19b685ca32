// The encoded streams checked by a real reader: a consumer in the free slot
// writes each channel to a file, and ffprobe and ffmpeg say what they hold.
#include "media_fixture.h"

#include "kit.h"
#include "key_grid.h"

#include <cmath>
#include <sstream>

using namespace media_test;

namespace {

std::string write_file(const std::string &path, const std::vector<Recorded> &pk,
                       const std::function<bool(const Recorded &)> &pick) {
    std::ofstream out(path, std::ios::binary);
    for (auto &r : pk)
        if (pick(r))
            out.write(r.bytes.data(), r.bytes.size());
    return path;
}

Json ffprobe(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-of", "json"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int rc = e2e::run_program(argv, &out, {}, 60000);
    EXPECT_EQ(rc, 0) << out;
    auto j = Json::parse(out.substr(out.find('{')), nullptr, false);
    return j.is_discarded() ? Json::object() : j;
}

// Positions of the key frames among the packets ffprobe reads.
std::vector<int> key_positions(const std::string &file, const std::string &format) {
    Json j = ffprobe({"-f", format, "-show_entries", "packet=flags", file});
    std::vector<int> keys;
    int i = 0;
    for (auto &p : j.value("packets", Json::array())) {
        if (p.value("flags", "").find('K') != std::string::npos)
            keys.push_back(i);
        ++i;
    }
    return keys;
}

// Steps between two pictures' timestamps that are not a whole number of
// frame periods (within a millisecond): the stream's clock follows the
// configured rate, also where a busy machine made the encoder drop
// pictures. The first such step, "" when there is none.
std::string off_period_step(const std::vector<Recorded> &pk, int chn, double period_us, int *steps) {
    int64_t last = -1;
    *steps = 0;
    for (auto &r : pk) {
        if (r.chn != chn || is_audio(r))
            continue;
        if (last >= 0) {
            double d = double(r.pts - last);
            double k = std::round(d / period_us);
            ++*steps;
            if (k < 1 || std::abs(d - k * period_us) > 1000)
                return "step of " + std::to_string(r.pts - last) + " us at seq " + std::to_string(r.seq);
        }
        last = r.pts;
    }
    return "";
}

// The bit rate of a channel as its encoder counts it: the pictures after
// the first `skip_s` * fps pictures that reached the consumer after
// `after_ms` (monotonic), over the next `span_s` * fps pictures, in bits per
// picture times the frame rate. The rate control gives each picture its
// share of the rate and counts time in pictures; pictures a busy host drops
// before the encoder carry no bits and take no share, so neither the bytes
// per second of stream time nor the settling after a change depends on the
// load. Waits until the stream has got that far; -1 when it does not
// within a minute.
double stream_bps(int chn, int64_t after_ms, double skip_s, double span_s, int fps = 30) {
    const uint64_t skip = uint64_t(skip_s * fps), span = uint64_t(span_s * fps);
    uint64_t bytes = 0;
    bool done = wait_for([&] {
        bytes = 0;
        uint64_t seen = 0;
        return inspect_recorded([&](const std::vector<Recorded> &pk) {
            for (auto &r : pk) {
                if (r.chn != chn || is_audio(r) || r.at_ms < after_ms)
                    continue;
                if (seen >= skip + span)
                    return true;
                if (seen >= skip)
                    bytes += r.bytes.size();
                ++seen;
            }
            return false;
        });
    }, 60000);
    return done && span > 0 ? bytes * 8.0 * fps / double(span) : -1;
}

// A channel's video pictures with their stamps, for the key grid.
std::vector<test_support::StampedPicture> stamped(const std::vector<Recorded> &pk, int chn) {
    std::vector<test_support::StampedPicture> out;
    for (auto &r : pk)
        if (r.chn == chn && !is_audio(r))
            out.push_back({int64_t(r.pts), is_key(r)});
    return out;
}

// Counts of what a recording holds for a channel from its first key frame on.
struct ChannelCount {
    size_t packets = 0, keys = 0;
};
ChannelCount count_from_first_key(const std::vector<Recorded> &pk, int chn) {
    ChannelCount c;
    for (auto &r : pk) {
        if (r.chn != chn || is_audio(r))
            continue;
        c.keys += is_key(r);
        c.packets += c.keys > 0;
    }
    return c;
}

struct CodecCase {
    int codec;
    const char *probe_format;
    const char *codec_name;
};

class MediaStreams : public ::testing::TestWithParam<CodecCase> {};

// Main stream in each codec, sub stream H.264, AAC audio: what ffprobe reads
// must be what the settings asked for.
TEST_P(MediaStreams, FilesMatchTheSettings) {
    const CodecCase c = GetParam();
    MediaCore core({{"video_setup", [&](Json &v) {
                         v["venc"][0]["codec"]["selected_id"] = c.codec;
                         v["venc"][0]["keyinterval"] = 15;
                         v["venc"][0]["gop"] = 15;
                         v["venc"][1]["keyinterval"] = 20;
                         v["venc"][1]["gop"] = 20;
                         if (c.codec == 2)
                             v["venc"][0]["bitrate"] = 8000000;
                     }}});
    ASSERT_EQ(core.start(), 0);
    recorder_clear();
    es_distribution_set_slot(10, recording_feed);
    // Three key intervals of both streams and some audio, however long a
    // loaded machine takes to encode them.
    ASSERT_TRUE(wait_for([] {
        return inspect_recorded([](const std::vector<Recorded> &pk) {
            ChannelCount m = count_from_first_key(pk, 0), s = count_from_first_key(pk, 1);
            return m.keys >= 3 && m.packets > 45 && s.keys >= 3 && s.packets > 60 &&
                   std::count_if(pk.begin(), pk.end(), is_audio) > 20;
        });
    }, 120000));
    es_distribution_set_slot(10, nullptr);
    auto pk = recorded();
    // Start each video file at a key frame, as a player joining would.
    auto from_first_key = [&](int chn) {
        std::vector<Recorded> out;
        bool seen = false;
        for (auto &r : pk) {
            if (r.chn != chn || is_audio(r))
                continue;
            seen = seen || is_key(r);
            if (seen)
                out.push_back(r);
        }
        return out;
    };
    std::string dir = core.root();
    auto main_pk = from_first_key(0), sub_pk = from_first_key(1);
    ASSERT_GT(main_pk.size(), 30u);
    ASSERT_GT(sub_pk.size(), 30u);
    std::string main_file = write_file(dir + "/main.es", main_pk, [](const Recorded &) { return true; });
    std::string sub_file = write_file(dir + "/sub.es", sub_pk, [](const Recorded &) { return true; });
    std::string audio_file = write_file(dir + "/audio.aac", pk, is_audio);

    Json m = ffprobe({"-f", c.probe_format, "-show_entries", "stream=codec_name,width,height,r_frame_rate", main_file});
    ASSERT_FALSE(m.value("streams", Json::array()).empty()) << m.dump();
    EXPECT_EQ(m["streams"][0]["codec_name"], c.codec_name);
    EXPECT_EQ(m["streams"][0]["width"], 1280);
    EXPECT_EQ(m["streams"][0]["height"], 720);
    Json s = ffprobe({"-f", "h264", "-show_entries", "stream=codec_name,width,height,r_frame_rate", sub_file});
    EXPECT_EQ(s["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(s["streams"][0]["width"], 640);
    EXPECT_EQ(s["streams"][0]["height"], 360);
    // The frame rate: H.264 and H.265 carry it in the stream; a bare JPEG
    // sequence has none, there the packets' clock shows it. Pictures the
    // encoder had to drop leave gaps of whole frame periods.
    if (c.codec != 2) {
        EXPECT_EQ(m["streams"][0]["r_frame_rate"], "30/1") << m.dump();
    }
    EXPECT_EQ(s["streams"][0]["r_frame_rate"], "30/1") << s.dump();
    for (int chn : {0, 1}) {
        int steps = 0;
        EXPECT_EQ(off_period_step(pk, chn, 1e6 / 30, &steps), "") << "channel " << chn;
        EXPECT_GT(steps, 30) << "channel " << chn;
    }
    for (auto &r : pk)
        if (!is_audio(r)) {
            EXPECT_EQ(r.type, c.codec == 2 && r.chn == 0 ? ES_TYPE_MJPEG
                              : c.codec == 1 && r.chn == 0 ? (is_key(r) ? ES_TYPE_H265_KEY : ES_TYPE_H265)
                                                           : (is_key(r) ? ES_TYPE_H264_KEY : ES_TYPE_H264));
            break;
        }

    // The key pictures ffprobe finds are the ones flagged, and they stand on
    // the key interval's grid of stream time (every picture for JPEG).
    auto flagged = [](const std::vector<Recorded> &v) {
        std::vector<int> at;
        for (size_t i = 0; i < v.size(); ++i)
            if (is_key(v[i]))
                at.push_back(int(i));
        return at;
    };
    EXPECT_EQ(key_positions(main_file, c.probe_format), flagged(main_pk));
    EXPECT_EQ(key_positions(sub_file, "h264"), flagged(sub_pk));
    int keys = 0;
    EXPECT_EQ(test_support::off_key_grid(stamped(pk, 0), c.codec == 2 ? 1 : 15, 30, &keys), "") << "main";
    EXPECT_GE(keys, 3);
    EXPECT_EQ(test_support::off_key_grid(stamped(pk, 1), 20, 30, &keys), "") << "sub";
    EXPECT_GE(keys, 3);

    Json a = ffprobe({"-show_entries", "stream=codec_name,sample_rate,channels", audio_file});
    ASSERT_FALSE(a.value("streams", Json::array()).empty()) << a.dump();
    EXPECT_EQ(a["streams"][0]["codec_name"], "aac");
    EXPECT_EQ(a["streams"][0]["sample_rate"], "48000");
    EXPECT_EQ(a["streams"][0]["channels"], 2);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaStreams,
                         ::testing::Values(CodecCase{0, "h264", "h264"}, CodecCase{1, "hevc", "hevc"},
                                           CodecCase{2, "mjpeg", "mjpeg"}),
                         [](const ::testing::TestParamInfo<CodecCase> &i) {
                             return std::string(i.param.codec_name);
                         });

// Decodes an H.264 elementary stream to 8-bit luma pictures.
std::vector<std::string> decode_luma(const std::string &file, int w, int h) {
    std::string raw = file + ".gray";
    std::string out;
    int rc = e2e::run_program({"ffmpeg", "-v", "error", "-y", "-f", "h264", "-i", file, "-f", "rawvideo", "-pix_fmt",
                               "gray", raw},
                              &out, {}, 60000);
    EXPECT_EQ(rc, 0) << out;
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::string> frames;
    std::string f(static_cast<size_t>(w) * h, '\0');
    while (in.read(&f[0], f.size()))
        frames.push_back(f);
    return frames;
}

double mean(const std::string &f) {
    double s = 0;
    for (unsigned char c : f)
        s += c;
    return s / f.size();
}

// How much each row varies from left to right. The scene moves sideways
// only, so this profile stays put from picture to picture, while a flip
// turns it upside down.
std::vector<double> row_profile(const std::string &f, int w, int h) {
    std::vector<double> p(h, 0.0);
    for (int y = 0; y < h; ++y) {
        double s = 0, s2 = 0;
        for (int x = 0; x < w; ++x) {
            double v = (unsigned char)f[y * w + x];
            s += v;
            s2 += v * v;
        }
        p[y] = std::sqrt(std::max(0.0, s2 / w - (s / w) * (s / w)));
    }
    return p;
}

// Mean absolute difference of two profiles over the rows between 20 % and
// 80 % of the height (above and below are the burnt-in clock and counter,
// which the flip does not touch), b read upside down when flipped.
double difference(const std::vector<double> &a, const std::vector<double> &b, bool flipped) {
    int h = (int)a.size(), y0 = h * 20 / 100, y1 = h * 80 / 100;
    double s = 0;
    for (int y = y0; y < y1; ++y)
        s += std::abs(a[y] - b[flipped ? h - 1 - y : y]);
    return s / (y1 - y0);
}

class MediaControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(core.start(), 0);
        recorder_clear();
        es_distribution_set_slot(10, recording_feed);
    }
    void TearDown() override {
        es_distribution_set_slot(10, nullptr);
        recorder_clear();
    }
    Json set(int (*entry)(Framework &, const std::string &, Json &), const std::string &body) {
        Json reply;
        entry(core.fw(), body, reply);
        return reply;
    }
    // The sub stream decoded from its third key frame after `since_ms`
    // (monotonic): the first ones may have been captured before a change
    // made at that time, the third comes two key intervals later. Waits
    // until a few pictures follow it.
    std::vector<std::string> sub_pictures_since(int64_t since_ms) {
        std::vector<Recorded> sub;
        bool enough = wait_for([&] {
            sub.clear();
            int keys = 0;
            inspect_recorded([&](const std::vector<Recorded> &pk) {
                for (auto &r : pk) {
                    if (r.chn != 1 || is_audio(r) || r.at_ms < since_ms)
                        continue;
                    keys += is_key(r);
                    if (keys >= 3)
                        sub.push_back(r);
                }
            });
            return sub.size() >= 5;
        }, 60000);
        if (!enough)
            return {};
        std::string f = core.root() + "/sub" + std::to_string(++files_) + ".h264";
        write_file(f, sub, [](const Recorded &) { return true; });
        return decode_luma(f, 640, 360);
    }
    static void settings(Json &v) {
        // The test scene is simple: without a low quantiser floor it never
        // needs the higher bit rates, and the High profile's tools code it
        // below them even at the floor.
        v["venc"][0]["MinQP"] = 1;
        v["venc"][0]["keyMinQP"] = 1;
        v["venc"][0]["profile"]["selected_id"] = 0;
        v["venc"][1]["keyinterval"] = 10;
        v["venc"][1]["gop"] = 10;
        v["venc"][1]["bitrate"] = 2000000;
    }
    MediaCore core{{{"video_setup", settings}}};
    int files_ = 0;
};

// The bit rate set through /video setinfo is what the next seconds carry.
TEST_F(MediaControl, BitRateChangeShowsInTheMeasuredRate) {
    // Measured per picture on the stream's own clock, so a busy machine
    // that makes the capture drop pictures does not change the figure.
    Json r = set(video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"bitrate":1000000}]})");
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    double high = stream_bps(0, get_mono_ms(), 1.0, 3.0);
    // The lower rate stays clear of what the test scene needs at the
    // coarsest quantiser (about 350 kbit/s at 720p30): below that the
    // figure shows the scene, not the rate control.
    r = set(video_module_setup, R"({"group":"venc","venc":[{"stream_id":0,"bitrate":500000}]})");
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    EXPECT_EQ(core.fw().get_video_setup()["venc"][0]["bitrate"], 500000);
    // The rate control's buffer holds a second of the old rate, and on a
    // busy machine frames queued before the change still come out at it.
    double low = stream_bps(0, get_mono_ms(), 3.0, 3.0);
    RecordProperty("high_bps", std::to_string(high));
    RecordProperty("low_bps", std::to_string(low));
    printf("measured main stream: %.0f bit/s at 1000000, %.0f bit/s at 500000\n", high, low);
    EXPECT_NEAR(high, 1000000, 1000000 * 0.4) << "low " << low;
    EXPECT_NEAR(low, 500000, 500000 * 0.4) << "high " << high;
}

// A brightness step and an upside-down flip show in the decoded pictures.
TEST_F(MediaControl, BrightnessAndFlipShowInDecodedPictures) {
    int64_t t = get_mono_ms();
    Json r = set(camera_module_setup, R"({"group":"camera","opt":"set_image_info","data":{"brightness":1}})");
    ASSERT_EQ(r.value("status", ""), "00000") << r.dump();
    auto dark = sub_pictures_since(t);
    t = get_mono_ms();
    r = set(camera_module_setup, R"({"group":"camera","opt":"set_image_info","data":{"brightness":7}})");
    ASSERT_EQ(r.value("status", ""), "00000");
    auto bright = sub_pictures_since(t);
    ASSERT_FALSE(dark.empty());
    ASSERT_FALSE(bright.empty());
    EXPECT_GT(mean(bright.back()), mean(dark.back()) + 20);

    auto upright = bright.back();
    t = get_mono_ms();
    r = set(camera_module_setup, R"({"group":"camera","opt":"set_image_info","data":{"flip":{"selected_id":2}}})");
    ASSERT_EQ(r.value("status", ""), "00000");
    auto flipped = sub_pictures_since(t);
    ASSERT_FALSE(flipped.empty());
    auto up = row_profile(upright, 640, 360), down = row_profile(flipped.back(), 640, 360);
    double as_mirror = difference(down, up, true);
    double as_is = difference(down, up, false);
    EXPECT_LT(as_mirror * 3, as_is) << "mirror " << as_mirror << " as is " << as_is;
}

} // namespace
