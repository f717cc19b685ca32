// The set of open recorders: one AVRecorder per record task that records at
// the moment, on whichever storage. Every frame reaches the files through
// sendData, which writes it into all usable recorders at once, one job per
// recorder, and returns when every job is done with it. The first job runs
// on the caller's thread and each further one on a worker of the list's
// own, which lives as long as the list: a thread per frame costs more than
// the write.
//
// Locks: recorders_mutex guards the list, storage_ids_mutex the storage ids;
// the two are never held together. A storage close waits until no sendData
// is writing, so no recorder is closed or destroyed under a running job.
#pragma once

#include "av_record.h"
#include "record_types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct ProductConfig;

class RecordTaskList {
  public:
    // What the list does to a recorder and a storage. The defaults are the
    // recorder's own calls, the storage table and the record tasks' close
    // after a failed write; tests put doubles here before any frame flows.
    struct Ops {
        std::function<int(AVRecorder &, AVData *)> write;
        std::function<int(AVRecorder &)> close;
        std::function<int(int storage_id)> mounted;
        std::function<void(const std::string &index)> close_after_failure;
    };
    static Ops default_ops();

    RecordTaskList();
    ~RecordTaskList();
    RecordTaskList(const RecordTaskList &) = delete;
    RecordTaskList &operator=(const RecordTaskList &) = delete;

    // Not while frames flow or recorders are open.
    void set_ops(Ops ops);
    void set_product(ProductConfig *cfg) { product_.store(cfg); }

    int32_t count() const { return recorder_count_.load(std::memory_order_relaxed); }
    bool empty() const { return count() == 0; }

    // Takes over the opened recorder (state 1): the list entry owns its file
    // from now on; the caller's object is left without it.
    void add_task(AVRecorder &&rec);
    // 2 pauses, 3 resumes the first recorder of that index; 1 when it exists.
    int32_t set_state_by_index(const std::string &index, int32_t op);
    std::vector<RecordTaskMark> check_tasks(int32_t check);
    int32_t closeRecordTaskByStroageId(int32_t storage_id);
    // A snapshot copy (owns nothing); a closed recorder with storage id -1
    // when no recorder has that index.
    AVRecorder copy_by_index(const std::string &index);
    int32_t state_by_index(const std::string &index);
    // The result of the last job in list order that did not return 0.
    // With added_after, only the recorders added after that mark get it;
    // *mark_out gets the mark of the newest recorder when the choice was made.
    int32_t sendData(const AVData *frame, uint64_t added_after = 0, uint64_t *mark_out = nullptr);
    // The mark of the recorder added last (0 before any).
    uint64_t last_added() const { return last_added_.load(); }
    std::map<std::string, RecordTaskStatus> status_list();
    std::set<int32_t> storage_ids_copy();

  private:
    Ops ops_;
    struct Entry {
        AVRecorder rec;
        uint64_t added; // the mark of its add_task
    };
    std::list<Entry> recorders_; // a list: entries stay put while jobs write them
    std::mutex recorders_mutex_;
    std::condition_variable sending_done_;
    bool sending_ = false; // a sendData is writing (guarded by recorders_mutex_)
    std::atomic<int32_t> recorder_count_{0};
    std::vector<int32_t> storage_ids_;
    std::mutex storage_ids_mutex_;
    std::atomic<ProductConfig *> product_{nullptr};
    std::atomic<uint64_t> last_added_{0};
    struct WriteCrew;
    std::unique_ptr<WriteCrew> crew_; // the workers of sendData's further jobs
};
