// One record file: the muxer that writes MP4, MOV or TS, its statistics,
// pause and continue, and the thumbnail of the file's first key frame.
//
// Ownership: the recorder that opened the file owns the muxer; moving it
// (std::move, as the task list does when it takes the recorder) hands the
// ownership on. A copy is a snapshot for readers: it never writes, closes
// or frees the muxer. The destructor frees nothing of the muxer either; only
// Close_AVRecorder on the owner does.
//
// The fields that the task list's monitor reads while a write job runs
// (state, the pause fields, kb_written and the duration's inputs) are
// atomics, so that reading them never tears.
#pragma once

#include "record_types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;

// One frame's thumbnail picture (scaled, before its JPEG), made by the first
// recorder that needs it and copied by the others: several storages that
// record one stream start their files on the same key frame.
struct RecordThumbnailShare {
    std::mutex mu;
    bool made = false;
    std::vector<uint8_t> picture; // empty when none could be made
};

class AVRecorder {
  public:
    AVRecorder();
    ~AVRecorder();
    AVRecorder(const AVRecorder &other);            // snapshot, owns nothing
    AVRecorder &operator=(const AVRecorder &other); // snapshot, owns nothing
    AVRecorder(AVRecorder &&other) noexcept;        // takes the ownership
    AVRecorder &operator=(AVRecorder &&other) noexcept;

    int32_t state() const { return state_.load(); }
    void set_state(int32_t s) { state_.store(s); }
    bool is_open() const {
        int32_t s = state_.load();
        return s == 1 || s == 2 || s == 3;
    }
    // Recorded seconds without pauses.
    int64_t duration();
    // Wall-clock start of the file (seconds since the epoch), pauses excluded.
    int64_t start_time();
    // "<folder of recordFile>/.recthumbnail/<name without extension>.jpg".
    std::string thumbnail_path() const;
    // True for the recorder that owns the muxer (not a snapshot).
    bool owns_output() const { return owner_; }

    std::string key; // the task's index
    std::atomic<uint8_t> key_seen{0};
    std::atomic<uint8_t> started{0};
    int64_t base_pts = 0;
    int32_t video_stream_index = -1;
    int32_t audio_stream_index = -1;
    AVFormatContext *output = nullptr;
    RecordParams enc; // the first 21 values are used
    std::atomic<int64_t> kb_written{0};
    int64_t size_limit = 0; // KiB
    int32_t time_limit = 0; // seconds
    RecordTask task;
    std::atomic<uint8_t> pause_request{0};
    std::atomic<uint8_t> paused{0};
    RecordParams params;
    int32_t medical = 0;
    int32_t base_pts_unset = -1;
    std::atomic<int64_t> start_time_ns{0}; // steady clock at open
    std::atomic<int64_t> pause_start_ns{0};
    int64_t pts_at_pause = 0;
    // The time (µs after base_pts) of the latest video and audio frame in
    // the file: every frame of a stream must come after its last one.
    int64_t last_rel_us[2] = {-1, -1};
    std::atomic<int64_t> paused_seconds{0};
    std::atomic<int64_t> last_duration{0};
    int32_t extradata_capacity = 2048;
    uint8_t *extradata = nullptr;
    std::atomic<int32_t> slow_writes{0};
    std::atomic<uint8_t> write_error{0};
    std::string recordFile;

  private:
    void copy_from(const AVRecorder &other);
    std::atomic<int32_t> state_{0}; // 0 closed, 1 recording, 2 paused
    bool owner_ = true;
};

// 1 on success, -1 on failure (the caller then calls Close_AVRecorder).
int Init_AVRecorder(AVRecorder &rec);
// 0 written or dropped, -1 not writing, below -1 a muxer write error.
int av_recorder_data_write(AVRecorder &rec, AVData *frame);
// 0 when the trailer was written, -1 otherwise.
int Close_AVRecorder(AVRecorder &rec);
int avError(int errnum);
// The size of a record file's thumbnail.
constexpr int kRecordThumbWidth = 192;
constexpr int kRecordThumbHeight = 108;
// A key frame's thumbnail picture as the recorder makes it once per file:
// decoded and scaled to the thumbnail's size as NV12, before its JPEG; empty on any failure
// or while the thumbnail hooks are not installed.
std::vector<uint8_t> record_thumbnail_picture(const AVData *frame);
