// The record module: the recording consumer of the frame distributor, its
// ring "video for record", the writer thread that hands every frame to the
// open recorders, and the key-frame hand-over between two files of a task.
// What the other parts of the recording subsystem reach of it.
#pragma once

#include "record.h"
#include "record_task_list.h"
#include "record_types.h"
#include "ringbuf.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct ProductConfig;

// The largest frame, and the ring that holds ten of them.
constexpr uint32_t kRecordFrameBufferSize = 1920 * 1080 * 4;
constexpr uint32_t kRecordRingSize = kRecordFrameBufferSize * 10;
// How long a hand-over waits for a key frame, how long a caught key frame
// is held for the next file, and how long the ring is kept with no
// recorder open.
constexpr int64_t kRecordHandoverLimitNs = 3000000000LL;

struct RecordModule {
    std::atomic<ProductConfig *> product{nullptr};
    RecordTaskList tasks;
    std::atomic<uint8_t> inited{0};
    std::atomic<uint8_t> running{0};
    // Set while ClearRecordTask closes the tasks of a storage: frames are dropped.
    std::atomic<uint8_t> clearing{0};
    // The hand-over: the closer sets catch_key_frame and hold; the writer
    // sends the next key frame, keeps it and sets key_frame_pending; the
    // opener of the next file clears hold.
    std::atomic<uint8_t> catch_key_frame{0};
    std::atomic<uint8_t> key_frame_pending{0};
    std::atomic<uint8_t> hold{0};
    // Steady clock (ns) at which the writer last read a frame.
    std::atomic<int64_t> last_frame_time{0};
    // The record health check's mismatch counter (0..6).
    std::atomic<int32_t> mismatch{0};
};

RecordModule &record_module();
RecordTaskList &record_task_list();
ProductConfig *record_product_config();
// Its product id (-1 before the configuration is handed in).
int record_product_id();
// The product ids whose recording differs: the rugged recorder and the
// one that records no files.
inline constexpr int kRuggedProduct = 5;
inline constexpr int kNoFileRecordProduct = 8;
// The ring "video for record"; null outside Record_init .. Record_exit.
RingBuf *record_ring();
// Drops the frames the ring holds now, before the writer reads them (the
// one it is writing is finished first).
void record_ring_flush();

// Closing half of the hand-over, before a task's file is closed: the next
// key frame read goes to every open recorder (the closing one included) and
// is kept for the next file. Returns 0 once the key frame went out, -1 when
// no frame was read for the hand-over limit (nothing was caught).
int record_handover_catch();
// Opening half, once the task's next recorder is in the list: the kept key
// frame goes to the recorders opened since it was caught, before the frames
// that follow it.
void record_handover_release();

// The writer thread's steps (exposed for the record tasks and the tests).
void record_frame_write_thr();
// A frame read from the ring: its header, and its parameter sets and
// payload behind it.
void record_frame_dispatch(AVData *h, uint8_t *after);

// Record tasks: closes the task's recorder (every recorder of its storage),
// with a file record and the key-frame hand-over when asked.
int av_recorder_close_byID(const std::string &index, int file_record, int key_handover);

// ---- record tasks (their transitions, status and start) -------------------------
// Closes every recorder of a storage (its frames are dropped meanwhile).
int ClearRecordTask(int storage_id);
// Loads (opt 1) or drops (opt 0) the record document of a storage; other
// opts return 0.
int Record_update_task_list(int storage_id, int opt);
// Get_Record_status_info and Record_get_status_json: record.h.
// A copy of every stored record task.
std::vector<RecordTask> record_tasks_copy();
// The record health check: the marks of the open recorders and, in out,
// 0 or the reason no check was made (-1 clearing, -2 none open, -3 not
// running, -4 enabled and open counts differ, -5 none open but an automatic
// task waits).
std::vector<RecordTaskMark> record_tasks_check(int check_flag, int *out);
// The enable requests of the status monitor ({"index", "enable", ...}).
int record_monitor_close_task(Json &req, const Json &audio_setup, const Json &video_setup);
// The status monitor's split of a recording task ({"index", ...}): its file
// closed and the next one opened as one transition. -1 when the task is no
// longer recording (a stop came first), or a stop's or start's code.
int record_monitor_split_task(Json &req, const Json &audio_setup, const Json &video_setup);
// The task record held by the task's open recorder.
RecordTask record_task_recorder_params(const std::string &index);
// A storage reported full: the loop deletion or the stop of its tasks.
// 0, or -1 when the storage has no task or the loop mode is unknown.
int record_storage_full(int storage_id);
// Opens every enabled task that has no recorder.
int Record_init_task(const Json &audio_setup, const Json &video_setup);
