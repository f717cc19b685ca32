// The encoders' output is a real stream: ffprobe reads it back.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmdrun.h"
#include "key_grid.h"
#include "vmp_fixture.h"

namespace {

using VmpProbe = VmpTest;

// Writes the coded units to `file` as a raw stream and reads `entries` of
// its video back with ffprobe.
template <class Units>
bool probe(const Units &coded, const std::string &file, const char *format, const char *entries,
           nlohmann::json *out) {
    {
        std::ofstream f(file, std::ios::binary);
        for (const auto &c : coded) {
            auto u = c.unit();
            f.write((const char *)u.data(), (std::streamsize)u.size());
        }
    }
    std::string json;
    if (cmd_run({"ffprobe", "-v", "error", "-f", format, "-select_streams", "v:0", "-show_entries", entries, "-of",
                 "json", file},
                &json, 30000) != 0)
        return false;
    *out = nlohmann::json::parse(json);
    return true;
}

TEST_F(VmpProbe, TwoSecondsOfEachVideoCodecProbeAsWritten) {
    if (cmd_run({"ffprobe", "-version"}) != 0) GTEST_SKIP() << "ffprobe not installed";
    start_capture();
    struct Case {
        int codec;
        const char *name, *format;
    } cases[] = {{VMP_VCODEC_H264, "h264", "h264"}, {VMP_VCODEC_H265, "hevc", "hevc"}, {VMP_VCODEC_MJPEG, "mjpeg", "mjpeg"}};
    std::string tmpl = std::string(VIDCORE_BINARY_DIR) + "/vmp_probe_XXXXXX";
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back(0);
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        VmpVencAttr a = venc_attr(k.codec);
        a.gop = a.keyinterval = 10;
        if (k.codec == VMP_VCODEC_MJPEG) a.bitrate = 3000000;  // JPEG needs room for every picture
        ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
        ASSERT_EQ(vmp_venc_start(0), VMP_OK);
        auto coded = collect(0, 60);
        ASSERT_EQ(vmp_venc_destroy(0), VMP_OK);
        ASSERT_EQ(coded.size(), 60u);
        const std::string file = std::string(dir.data()) + "/out." + k.name;
        nlohmann::json j;
        ASSERT_TRUE(probe(coded, file, k.format, "stream=codec_name,width,height:frame=key_frame", &j));
        ASSERT_EQ(j["streams"].size(), 1u);
        EXPECT_EQ(j["streams"][0]["codec_name"], k.name);
        EXPECT_EQ(j["streams"][0]["width"], 320);
        EXPECT_EQ(j["streams"][0]["height"], 180);
        const auto &frames = j["frames"];
        ASSERT_EQ(frames.size(), coded.size());
        // The stream starts with a key picture; MJPEG pictures all stand
        // alone, the others key on the grid of every tenth frame slot of
        // stream time, from their own stamps; ffprobe reads the same keys.
        EXPECT_TRUE(coded[0].key);
        std::vector<test_support::StampedPicture> pictures;
        for (const auto &c : coded) pictures.push_back({c.pts, c.key});
        int keys = 0;
        EXPECT_EQ(test_support::off_key_grid(pictures, k.codec == VMP_VCODEC_MJPEG ? 1 : 10, a.fps, &keys), "");
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i]["key_frame"] == 1, coded[i].key) << "frame " << i;
        unlink(file.c_str());
    }
    rmdir(dir.data());
}

}  // namespace

namespace {

// The profile an encoder is created with is the one its stream carries.
TEST_F(VmpProbe, EachProfileIsTheOneTheStreamCarries) {
    if (cmd_run({"ffprobe", "-version"}) != 0) GTEST_SKIP() << "ffprobe not installed";
    start_capture();
    struct Case {
        int codec, profile;
        const char *format;
        std::vector<std::string> want;
    } cases[] = {
        // The encoder writes its Baseline streams with the constraints any
        // Baseline decoder takes, which ffprobe names as such.
        {VMP_VCODEC_H264, 0, "h264", {"Baseline", "Constrained Baseline"}},
        {VMP_VCODEC_H264, 1, "h264", {"Main"}},
        {VMP_VCODEC_H264, 2, "h264", {"High"}},
        {VMP_VCODEC_H265, 0, "hevc", {"Main"}},
    };
    std::string tmpl = std::string(VIDCORE_BINARY_DIR) + "/vmp_profile_XXXXXX";
    std::vector<char> dir(tmpl.begin(), tmpl.end());
    dir.push_back(0);
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string file = std::string(dir.data()) + "/out";
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.format) + " profile " + std::to_string(k.profile));
        VmpVencAttr a = venc_attr(k.codec);
        a.profile = k.profile;
        ASSERT_EQ(vmp_venc_create(0, &a), VMP_OK);
        ASSERT_EQ(vmp_venc_start(0), VMP_OK);
        auto coded = collect(0, 5);
        ASSERT_EQ(vmp_venc_destroy(0), VMP_OK);
        nlohmann::json j;
        ASSERT_TRUE(probe(coded, file, k.format, "stream=profile", &j));
        ASSERT_EQ(j["streams"].size(), 1u);
        const std::string got = j["streams"][0].value("profile", "");
        EXPECT_TRUE(std::find(k.want.begin(), k.want.end(), got) != k.want.end()) << "ffprobe reads " << got;
        unlink(file.c_str());
    }
    rmdir(dir.data());
}

}  // namespace
