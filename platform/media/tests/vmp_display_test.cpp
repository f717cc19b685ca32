// The board model "display": what the outputs show and play, as boardctl
// reports it and saves it.
#include "vmp_fixture.h"

#include "board_sim.h"
#include "hostroot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives the media API end to end and checks the outputs from three sides: the pixels read back
// with vmp_vo_peek, the JSON the "display" board model reports, and the PNG and WAV files it
// saves. One captured picture goes to a video output and a generated tone to an audio output, so
// the expected values are known beforehand. The inherited fixture starts and stops the media
// system around the test.
class VmpDisplay : public VmpTest {};

// A file that can't be opened gives an empty string, so a missing snapshot fails the content
// checks below rather than here.
std::string slurp_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(VmpDisplay, ReportsAndSavesWhatTheOutputsShowAndPlay) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/vmp-display-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string old_root = fs_root();
    fs_root_set(root);

    start_capture();
    ASSERT_EQ(vmp_vo_layer_create(0, 1, 0, 0, 100, 30, 320, 180, 2), VMP_OK);
    ASSERT_EQ(vmp_vo_start(0, 1, 0), VMP_OK);
    VmpPicture pic{};
    ASSERT_EQ(vmp_vi_get_frame(0, 0, &pic, wait_up_to(1000)), VMP_OK);
    const uint32_t frame_id = pic.frame_id;
    const int64_t pts = pic.pts_us;
    ASSERT_EQ(vmp_vo_send_picture(0, 1, 0, &pic), VMP_OK);
    // The output shows the picture as it was sent, its colours too.
    {
        // 4:2:0 with interleaved UV takes 1.5 bytes per pixel: 320 x 180 gives 57600 luma and
        // 28800 UV bytes. Rows are copied one at a time because the stride may exceed the width,
        // while the bytes read back are compared as tightly packed.
        std::vector<uint8_t> sent, seen(size_t(pic.width) * pic.height * 3 / 2);
        for (int y = 0; y < pic.height; ++y)
            sent.insert(sent.end(), pic.plane[0] + size_t(y) * pic.stride[0],
                        pic.plane[0] + size_t(y) * pic.stride[0] + pic.width);
        for (int y = 0; y < pic.height / 2; ++y)
            sent.insert(sent.end(), pic.plane[1] + size_t(y) * pic.stride[1],
                        pic.plane[1] + size_t(y) * pic.stride[1] + pic.width);
        int w = 0, h = 0;
        ASSERT_EQ(vmp_vo_peek(0, 1, 0, seen.data(), int(seen.size()), &w, &h, nullptr), VMP_OK);
        EXPECT_EQ(w, pic.width);
        EXPECT_EQ(h, pic.height);
        const size_t luma = size_t(w) * h;
        EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + luma, seen.begin()));
        EXPECT_TRUE(std::equal(sent.begin() + luma, sent.end(), seen.begin() + luma)) << "the UV plane";
    }
    // Held until here because the comparison reads its planes; the id and time stamp needed later
    // were copied out before.
    ASSERT_EQ(vmp_vi_release_frame(0, 0, &pic), VMP_OK);

    // Half a second of a 1 kHz tone, amplitude 10000, on the second output.
    ASSERT_EQ(vmp_ao_create(1, 0, 48000, 2), VMP_OK);
    ASSERT_EQ(vmp_ao_start(1, 0), VMP_OK);
    std::vector<int16_t> tone(24000 * 2);
    // 1 kHz at 48 kHz is 48 samples a period; the half-sample offset keeps every sample off the
    // exact zero crossings.
    for (int i = 0; i < 24000; ++i)
        tone[2 * i] = tone[2 * i + 1] = int16_t(std::lround(10000 * std::sin(2 * M_PI * 1000 * (i + 0.5) / 48000)));
    for (int at = 0; at < 24000; at += 8000) {
        VmpAudioFrame f{};
        f.sample_rate = 48000;
        f.channels = 2;
        f.samples = 8000;
        f.data = tone.data() + at * 2;
        f.len = 8000 * 4;
        ASSERT_EQ(vmp_ao_send_frame(1, 0, &f), VMP_OK);
    }

    auto d = board_sim_get("display");
    ASSERT_EQ(d["vo"].size(), 1u) << d.dump();
    auto vo = d["vo"][0];
    EXPECT_EQ(vo["layer"], 1);
    EXPECT_EQ(vo["window"], (nlohmann::json{{"x", 100}, {"y", 30}, {"width", 320}, {"height", 180}}));
    EXPECT_EQ(vo["started"], true);
    EXPECT_EQ(vo["shown"], 1);
    EXPECT_EQ(vo["width"], 320);
    EXPECT_EQ(vo["pts_us"], pts);
    EXPECT_EQ(vo["counter"], frame_id);
    ASSERT_EQ(d["ao"].size(), 1u);
    auto ao = d["ao"][0];
    EXPECT_EQ(ao["dev"], 1);
    EXPECT_EQ(ao["channels"], 2);
    // A sine's RMS is its amplitude over the square root of two, here about 7071.
    EXPECT_NEAR(ao["rms"].get<double>(), 10000 / std::sqrt(2.0), 50);
    EXPECT_NEAR(ao["frequency_hz"].get<double>(), 1000, 25);

    std::string error;
    EXPECT_FALSE(board_sim_set("display", {"snapshot=2"}, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(board_sim_set("display", {"snapshot=1"}, &error)) << error;
    const std::string png = slurp_file(root + "/sim/display/vo-0-1-0.png");
    const std::string wav = slurp_file(root + "/sim/display/ao-1-0.wav");
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // What has played of the tone so far, a second at most.
    EXPECT_GT(wav.size(), 44u + 4800 * 4);
    // A 44-byte header, then 4 bytes per stereo sample pair: the bounds are 0.1 s (19200 bytes)
    // and 1 s (192000 bytes) of sound.
    EXPECT_LE(wav.size(), 44u + 48000 * 4);

    // The earlier root goes back before the temporary one is deleted, so later tests don't resolve
    // paths under a removed directory.
    fs_root_set(old_root);
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
