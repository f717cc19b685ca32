// The recording's thumbnail is scaled and written by the photo side's
// picture conversion, which the wiring hands the recorder: a recording
// leaves a 192x108 JPEG of its key frame that djpeg reads.
#include "recorder_fixture.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rec_test;

TEST(WiringRecordThumbnail, ARecordingLeavesAJpegOfItsKeyFrame) {
    TestRoot root;
    const std::string folder = "/mnt/sdcard/DCIM/OrvikPTZ";
    make_dirs(folder);
    const std::string clip = root.path() + "/clip.ts";
    ASSERT_TRUE(make_clip(clip, "libx264", "aac", 2.0));
    std::vector<ClipFrame> frames = read_clip(clip);
    ASSERT_GT(frames.size(), 40u);

    AVRecorder rec;
    setup_recorder(rec, folder, "thumb.mp4", 0, 0, 0);
    ASSERT_EQ(Init_AVRecorder(rec), 1);
    rec.set_state(1);
    for (int r : feed(rec, frames))
        ASSERT_GE(r, -1);
    EXPECT_EQ(Close_AVRecorder(rec), 0);

    const std::string jpg = rec.thumbnail_path();
    EXPECT_EQ(jpg, folder + "/.recthumbnail/thumb.jpg");
    std::string ppm;
    ASSERT_EQ(run_tool({"djpeg", "-pnm", fs_path(jpg)}, &ppm), 0) << jpg;
    ASSERT_EQ(ppm.compare(0, 15, "P6\n192 108\n255\n"), 0) << ppm.substr(0, 15);
    std::string pixels = ppm.substr(15);
    ASSERT_EQ(pixels.size(), 192u * 108 * 3);
    // The test pattern, not one flat colour.
    EXPECT_NE(pixels.find_first_not_of(pixels[0]), std::string::npos);
}
