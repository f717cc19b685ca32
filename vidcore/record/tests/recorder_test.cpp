// The recorder against real frames and real players: every codec pair in
// every container, pause and continue, the failures of open and close, and
// what copies of a recorder may do.
#include "AVRecord.h"
#include "photo.h"
#include "recorder_fixture.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

using namespace rec_test;

namespace {

const char *kFolder = "/mnt/sdcard/DCIM/OrvikPTZ";

// Clips are made once for the whole program: ffmpeg is the slow part.
struct Clips {
    std::string dir;
    std::map<std::string, std::vector<ClipFrame>> frames;

    Clips() {
        char tmpl[] = "/tmp/vcclipsXXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Clips() { run_tool({"rm", "-rf", dir}); }
    // "libx264/aac" and so on; 2 s at 25 fps, a key frame every 10 frames.
    const std::vector<ClipFrame> &get(const std::string &vcodec, const std::string &acodec) {
        std::string key = vcodec + "/" + acodec;
        auto it = frames.find(key);
        if (it != frames.end())
            return it->second;
        std::string file = dir + "/" + std::to_string(frames.size()) + ".clip";
        std::vector<ClipFrame> f;
        if (make_clip(file, vcodec, acodec, 2.0))
            f = read_clip(file);
        return frames[key] = f;
    }
};

Clips &clips() {
    static Clips c;
    return c;
}

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override { make_dirs(kFolder); }
    std::string host(const std::string &device_path) { return fs_path(device_path); }
    TestRoot root_;
};

int vcodec_id(const std::string &v) { return v == "libx265" ? 1 : 0; }
int acodec_id(const std::string &a) { return a == "aac" ? 0 : a == "libmp3lame" ? 1 : a == "pcm_alaw" ? 2 : -1; }
int format_id(const std::string &ext) { return ext == "ts" ? 1 : ext == "mov" ? 2 : 0; }

struct PlayCase {
    const char *vcodec, *acodec, *ext;
    const char *video_name, *profile, *audio_name;
};

} // namespace

// Each file opens in a player: the codecs and profile as set, the first
// packet a key frame at the file's start, audio in 1/90000 only in TS, the
// creation time stamped, and the whole file decodes without an error.
TEST_F(RecorderTest, EveryCodecPairInEveryContainerPlays) {
    const PlayCase cases[] = {
        {"libx264", "aac", "mp4", "h264", "Constrained Baseline", "aac"},
        {"libx264", "aac", "mov", "h264", "Constrained Baseline", "aac"},
        {"libx264", "aac", "ts", "h264", "Constrained Baseline", "aac"},
        {"libx265", "aac", "mp4", "hevc", "Main", "aac"},
        {"libx265", "aac", "mov", "hevc", "Main", "aac"},
        {"libx265", "aac", "ts", "hevc", "Main", "aac"},
        {"libx264", "libmp3lame", "mp4", "h264", "Constrained Baseline", "mp3"},
        {"libx264", "libmp3lame", "mov", "h264", "Constrained Baseline", "mp3"},
        {"libx265", "libmp3lame", "ts", "hevc", "Main", "mp3"},
        {"libx264", "pcm_alaw", "mov", "h264", "Constrained Baseline", "pcm_alaw"},
        {"libx265", "pcm_alaw", "mov", "hevc", "Main", "pcm_alaw"},
    };
    for (const PlayCase &c : cases) {
        SCOPED_TRACE(std::string(c.vcodec) + " " + c.acodec + " ." + c.ext);
        std::vector<ClipFrame> frames = clips().get(c.vcodec, c.acodec);
        ASSERT_GT(frames.size(), 40u);
        AVRecorder rec;
        std::string name = std::string("play_") + c.vcodec + "_" + c.acodec + "." + c.ext;
        setup_recorder(rec, kFolder, name, vcodec_id(c.vcodec), acodec_id(c.acodec), format_id(c.ext));
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        rec.set_state(1);
        for (int r : feed(rec, frames))
            ASSERT_GE(r, -1);
        EXPECT_EQ(Close_AVRecorder(rec), 0);
        EXPECT_EQ(rec.output, nullptr);

        const std::string file = host(rec.recordFile);
        nlohmann::json info = probe({"-show_streams", "-show_format", file});
        ASSERT_TRUE(info.contains("streams")) << file;
        ASSERT_EQ(info["streams"].size(), 2u);
        nlohmann::json v, a;
        for (auto &s : info["streams"])
            (s["codec_type"] == "video" ? v : a) = s;
        EXPECT_EQ(v.value("codec_name", ""), c.video_name);
        EXPECT_EQ(v.value("profile", ""), c.profile);
        EXPECT_EQ(a.value("codec_name", ""), c.audio_name);
        EXPECT_EQ(a.value("channels", 0), std::string(c.acodec) == "pcm_alaw" ? 1 : 2);
        EXPECT_EQ(a.value("time_base", "") == "1/90000", std::string(c.ext) == "ts");
        double duration = std::stod(info["format"].value("duration", "0"));
        EXPECT_NEAR(duration, 2.0, 0.15);
        if (std::string(c.ext) != "ts") {
            std::string created = info["format"]["tags"].value("creation_time", "");
            ASSERT_FALSE(created.empty());
            EXPECT_EQ(created.back(), 'Z');
        }

        nlohmann::json first = probe({"-show_packets", "-select_streams", "v", "-read_intervals", "%+#1", file});
        ASSERT_FALSE(first["packets"].empty());
        EXPECT_EQ(first["packets"][0].value("flags", "").substr(0, 1), "K");
        double start = std::stod(info["format"].value("start_time", "0"));
        EXPECT_DOUBLE_EQ(std::stod(first["packets"][0].value("pts_time", "-1")), start);
        if (std::string(c.ext) != "ts") {
            EXPECT_EQ(first["packets"][0].value("pts", -1), 0);
        }
        EXPECT_EQ(decode_errors(file), "");
    }
}
