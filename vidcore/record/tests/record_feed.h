// Frames of a clip fed to the record module as the media core hands them
// over, the per-frame checksums the tests compare files by, and a staged SD
// card and USB disk (folders in the test root, mounted as the mount table
// says).
#pragma once

#include "record_module.h"
#include "record_task_list.h"
#include "media.h"
#include "media_fixture.h"
#include "record.h"
#include "recorder_fixture.h"
#include "storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace rec_test {

inline int es_type_of(const ClipFrame &f) {
    switch (f.type) {
    case AV_FRAME_H264_KEY:
        return ES_TYPE_H264_KEY;
    case AV_FRAME_H264:
        return ES_TYPE_H264;
    case AV_FRAME_H265_KEY:
        return ES_TYPE_H265_KEY;
    case AV_FRAME_H265:
        return ES_TYPE_H265;
    case AV_FRAME_MP3:
        return ES_TYPE_MP3;
    case AV_FRAME_ALAW:
        return ES_TYPE_G711A;
    default:
        return ES_TYPE_AAC;
    }
}

// One frame through Record_data_feed (25 fps video, stereo audio); its result.
inline int feed_frame(ClipFrame &f) {
    es_data_packet p{};
    p.type = es_type_of(f);
    p.pts = f.pts;
    p.framerate = 25;
    p.sample_rate = f.sample_rate;
    p.audio_channels = 2;
    p.data[0] = reinterpret_cast<uint8_t *>(&f.payload[0]);
    p.len[0] = static_cast<int32_t>(f.payload.size());
    if (f.key()) {
        p.data[2] = reinterpret_cast<uint8_t *>(&f.params[0]);
        p.len[2] = static_cast<int32_t>(f.params.size());
    }
    return Record_data_feed(&p);
}

// The md5 column of each video frame of a file.
inline std::vector<std::string> video_md5(const std::string &file) {
    std::vector<std::string> out;
    std::istringstream in(framemd5(file));
    for (std::string line; std::getline(in, line);) {
        size_t comma = line.rfind(',');
        if (comma != std::string::npos)
            out.push_back(line.substr(comma + 1));
    }
    return out;
}

// The folders (record subfolder `sub` made inside each), the mount table
// and the probe the monitor pass makes: both storages up.
inline void stage_sd_and_usb(const std::string &sub = "") {
    for (const char *d : {"/mnt/sdcard", "/mnt/USB1"})
        make_dirs(std::string(d) + sub);
    std::ofstream(fs_path("/proc/mounts"))
        << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n/dev/USB1 /mnt/USB1 ext4 rw,relatime 0 0\n";
    DiskMoniterInit();
    for (int id : {0, 1}) {
        StorageInfo s = storage_info_copy(id);
        storage_check_nas_connection(id, &s);
        storage_info_store(id, s);
        ASSERT_EQ(storage_is_mounted(id), 1) << "storage " << id;
    }
}

// The real writes, noting the last frame each file got: what the tests
// wait on to know the writer thread has handed a frame to a recorder.
class WriteWatch {
  public:
    void install() {
        auto ops = RecordTaskList::default_ops();
        auto real = ops.write;
        ops.write = [this, real](AVRecorder &rec, AVData *f) {
            {
                std::lock_guard<std::mutex> lk(m_);
                last_pts_[rec.recordFile] = f->pts;
            }
            return real(rec, f);
        };
        record_task_list().set_ops(ops);
    }
    bool wrote(const std::string &file, int64_t pts, int limit_ms = 10000) {
        return media_test::wait_for(
            [&] {
                std::lock_guard<std::mutex> lk(m_);
                auto it = last_pts_.find(file);
                return it != last_pts_.end() && it->second == pts;
            },
            limit_ms);
    }

  private:
    std::mutex m_;
    std::map<std::string, int64_t> last_pts_;
};

// Closes every recorder, stops the module and puts the real writes back.
inline void stop_record_module() {
    for (int id = 0; id < 4; ++id)
        record_task_list().closeRecordTaskByStroageId(id);
    record_handover_release();
    EXPECT_EQ(Record_exit(), 0);
    record_task_list().set_ops(RecordTaskList::default_ops());
}

} // namespace rec_test
