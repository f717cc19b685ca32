// The frame path into real files: frames of a clip fed to the record
// module, written by the recorders on a staged SD card and USB disk, and
// read back with ffprobe and ffmpeg. The files are TS: an MP4 file's edit
// list ends at its last frame's time stamp, so players skip that frame,
// and the frames written are what these tests look at.
#include "record_module.h"
#include "record_task_list.h"
#include "media_fixture.h"
#include "record.h"
#include "record_feed.h"
#include "recorder_fixture.h"
#include "storage.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using media_test::wait_for;
using rec_test::ClipFrame;
using rec_test::video_md5;

void feed(std::vector<ClipFrame> &frames, size_t from, size_t to) {
    for (size_t i = from; i < to && i < frames.size(); ++i)
        ASSERT_EQ(rec_test::feed_frame(frames[i]), 0);
}

bool first_video_packet_is_key(const std::string &file) {
    auto j = rec_test::probe({"-select_streams", "v", "-show_entries", "packet=flags", "-read_intervals", "%+#1",
                              file});
    return j.is_object() && !j["packets"].empty() && j["packets"][0]["flags"].get<std::string>()[0] == 'K';
}

class RecordFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        core_ = new media_test::MediaCore();
        clip_ = new std::string(core_->root() + "/clip.ts");
        ASSERT_TRUE(rec_test::make_clip(*clip_, "libx264", "aac", 3.0));
    }
    static void TearDownTestSuite() {
        delete clip_;
        delete core_;
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rec_test::stage_sd_and_usb("/rec"));

        frames_ = rec_test::read_clip(*clip_);
        for (size_t i = 0; i < frames_.size(); ++i)
            if (frames_[i].video())
                video_at_.push_back(i);
        ASSERT_EQ(video_at_.size(), 75u);

        writes_.install();
        ASSERT_EQ(Record_init(core_->fw()), 0);
    }
    void TearDown() override {
        rec_test::stop_record_module();
    }

    std::string open(const std::string &key, int storage_id, const std::string &name) {
        AVRecorder rec;
        const char *mount = storage_id == 0 ? "/mnt/sdcard/rec" : "/mnt/USB1/rec";
        rec_test::setup_recorder(rec, mount, name, 0, 0, 1);
        rec.key = rec.task.index = key;
        rec.task.storage_id = storage_id;
        EXPECT_EQ(Init_AVRecorder(rec), 1) << name;
        rec.set_state(1);
        std::string file = rec.recordFile;
        record_task_list().add_task(std::move(rec));
        return file;
    }
    bool wrote(const std::string &file, size_t frame) {
        int64_t pts = frames_[frame].pts;
        return writes_.wrote(file, pts);
    }
    std::string host(const std::string &device) { return fs_path(device); }
    std::vector<std::string> src_md5(size_t from_video, size_t to_video) {
        auto all = video_md5(*clip_);
        return std::vector<std::string>(all.begin() + from_video, all.begin() + to_video);
    }

    static media_test::MediaCore *core_;
    static std::string *clip_;
    std::vector<ClipFrame> frames_;
    std::vector<size_t> video_at_; // frame index of each video frame
    rec_test::WriteWatch writes_;
};
media_test::MediaCore *RecordFiles::core_ = nullptr;
std::string *RecordFiles::clip_ = nullptr;

// A split with hand-over: the key frame after the request ends the closed
// file and starts the next one; nothing is lost between them.
TEST_F(RecordFiles, HandOverSplitsAtAKeyFrameWithoutLoss) {
    std::string a = open("sdcard_0", 0, "a.ts");
    feed(frames_, 0, video_at_[15]);
    ASSERT_TRUE(wrote(a, video_at_[15] - 1));

    std::thread closer([] { EXPECT_EQ(record_handover_catch(), 0); });
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    feed(frames_, video_at_[15], frames_.size());
    closer.join();
    record_task_list().closeRecordTaskByStroageId(0);
    std::string b = open("sdcard_0", 0, "b.ts");
    record_handover_release();
    ASSERT_TRUE(wrote(b, frames_.size() - 1));
    record_task_list().closeRecordTaskByStroageId(0);

    for (auto *f : {&a, &b}) {
        SCOPED_TRACE(*f);
        EXPECT_TRUE(first_video_packet_is_key(host(*f)));
        EXPECT_EQ(rec_test::decode_errors(host(*f)), "");
    }
    EXPECT_EQ(video_md5(host(a)), src_md5(0, 21));
    EXPECT_EQ(video_md5(host(b)), src_md5(20, 75));
}

// A final stop with hand-over while another storage records: the other file
// misses nothing, and a file opened after a pause of recording starts at a
// fresh key frame, not at the kept one nor at frames queued meanwhile.
TEST_F(RecordFiles, FinalStopLeavesTheOtherFileWholeAndALaterFileFresh) {
    std::string sd = open("sdcard_0", 0, "sd.ts");
    std::string usb = open("usb_0", 1, "usb.ts");
    feed(frames_, 0, video_at_[15]);
    ASSERT_TRUE(wrote(usb, video_at_[15] - 1));
    std::thread closer([] { EXPECT_EQ(record_handover_catch(), 0); });
    ASSERT_TRUE(wait_for([] { return record_module().catch_key_frame.load() == 1; }, 5000));
    feed(frames_, video_at_[15], video_at_[40]);
    closer.join();
    record_task_list().closeRecordTaskByStroageId(0);
    // Nobody opens the next file: after the limit the writer reads on.
    ASSERT_TRUE(wrote(usb, video_at_[40] - 1)) << "the open file starves";
    record_task_list().closeRecordTaskByStroageId(1);
    EXPECT_EQ(rec_test::decode_errors(host(usb)), "");
    EXPECT_EQ(video_md5(host(usb)), src_md5(0, 40));
    EXPECT_EQ(video_md5(host(sd)), src_md5(0, 21));

    // Frames queued with nobody recording, then dropped after the limit.
    feed(frames_, video_at_[40], video_at_[45]);
    ASSERT_TRUE(wait_for([] { return ringbuf_used(record_ring()) == 0; }, 10000)) << "the ring is kept";
    std::string later = open("sdcard_0", 0, "later.ts");
    feed(frames_, video_at_[45], frames_.size());
    ASSERT_TRUE(wrote(later, frames_.size() - 1));
    record_task_list().closeRecordTaskByStroageId(0);
    EXPECT_TRUE(first_video_packet_is_key(host(later)));
    EXPECT_EQ(video_md5(host(later)), src_md5(50, 75));
}

} // namespace
