#define LOG_SOURCE_NAME "RecordTaskList.cpp"

#include "record_task_list.h"

#include "record_module.h"
#include "../board/board.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "storage.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>

namespace {

// Time division on a FAT card: the file is split before the 4 GiB limit.
constexpr uint64_t kTimeDivisionSizeCapKb = 3984587;

} // namespace

RecordTaskList::Ops RecordTaskList::default_ops() {
    Ops ops;
    ops.write = [](AVRecorder &rec, AVData *frame) { return av_recorder_data_write(rec, frame); };
    ops.close = [](AVRecorder &rec) { return Close_AVRecorder(rec); };
    ops.mounted = [](int storage_id) { return storage_is_mounted(storage_id); };
    ops.close_after_failure = [](const std::string &index) { av_recorder_close_byID(index, 1, 1); };
    return ops;
}

// Runs jobs 0..n-1 of a sendData together: job 0 on the calling thread, job
// k on worker k, started on first need and kept; returns when all are done.
// A worker that cannot be started leaves its job to the caller.
struct RecordTaskList::WriteCrew {
    std::mutex run_mu; // one run at a time
    std::mutex mu;
    std::condition_variable go, done;
    std::vector<std::thread> workers; // worker k is workers[k - 1]
    const std::function<void(size_t)> *job = nullptr;
    size_t jobs = 0, pending = 0;
    uint64_t round = 0;
    bool stop = false;

    ~WriteCrew() {
        {
            std::lock_guard<std::mutex> lk(mu);
            stop = true;
        }
        go.notify_all();
        for (auto &t : workers)
            t.join();
    }

    void work(size_t k) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lk(mu);
        for (;;) {
            go.wait(lk, [&] { return stop || round != seen; });
            if (stop)
                return;
            seen = round;
            if (k >= jobs)
                continue;
            const std::function<void(size_t)> *fn = job;
            lk.unlock();
            (*fn)(k);
            lk.lock();
            if (--pending == 0)
                done.notify_one();
        }
    }

    void run(size_t n, const std::function<void(size_t)> &fn) {
        std::lock_guard<std::mutex> serial(run_mu);
        size_t helped = 0;
        if (n > 1) {
            std::unique_lock<std::mutex> lk(mu);
            try {
                while (workers.size() < n - 1) {
                    const size_t k = workers.size() + 1;
                    workers.emplace_back([this, k] { work(k); });
                }
            } catch (...) {
            }
            helped = std::min(workers.size(), n - 1);
            job = &fn;
            jobs = helped + 1;
            pending = helped;
            ++round;
        }
        if (helped > 0)
            go.notify_all();
        fn(0);
        for (size_t k = helped + 1; k < n; ++k)
            fn(k);
        if (helped > 0) {
            std::unique_lock<std::mutex> lk(mu);
            done.wait(lk, [&] { return pending == 0; });
            job = nullptr;
        }
    }
};

RecordTaskList::RecordTaskList() : ops_(default_ops()), crew_(new WriteCrew) {}

RecordTaskList::~RecordTaskList() = default;

void RecordTaskList::set_ops(Ops ops) {
    std::lock_guard<std::mutex> lk(recorders_mutex_);
    ops_ = std::move(ops);
}

void RecordTaskList::add_task(AVRecorder &&rec) {
    int32_t storage_id = rec.task.storage_id;
    {
        std::lock_guard<std::mutex> lk(recorders_mutex_);
        uint64_t mark = last_added_.load() + 1;
        recorders_.push_back(Entry{std::move(rec), mark});
        last_added_.store(mark);
        const AVRecorder &added = recorders_.back().rec;
        ProductConfig *cfg = product_.load();
        if (cfg && cfg->product_id == kRuggedProduct) {
            gpx_file_open(added.params.gps_file_url);
            imu_file_open(added.params.imu_file_url);
        }
        recorder_count_.fetch_add(1, std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> lk(storage_ids_mutex_);
    storage_ids_.push_back(storage_id);
}

int32_t RecordTaskList::set_state_by_index(const std::string &index, int32_t op) {
    std::lock_guard<std::mutex> lk(recorders_mutex_);
    for (auto &e : recorders_) {
        AVRecorder &rec = e.rec;
        if (rec.key != index)
            continue;
        if (op == 2) {
            rec.set_state(2);
            rec.pause_request.store(1);
        } else if (op == 3) {
            rec.set_state(1);
            rec.pause_request.store(0);
        }
        return 1;
    }
    return -1;
}

std::vector<RecordTaskMark> RecordTaskList::check_tasks(int32_t check) {
    std::lock_guard<std::mutex> lk(recorders_mutex_);
    auto gp = std::make_unique<GlobalParams>();
    global_params_get(gp.get());
    std::vector<RecordTaskMark> marks;
    for (auto &e : recorders_) {
        AVRecorder &rec = e.rec;
        RecordTaskMark mark;
        mark.index = rec.key;
        if (rec.state() == 1) {
            uint64_t kb = static_cast<uint64_t>(rec.kb_written.load());
            if (check == 0) {
                mark.is_close = true;
            } else if (rec.task.limit_type == 0) {
                mark.is_restart = kb >= static_cast<uint64_t>(rec.size_limit);
            } else if (rec.task.limit_type == 1) {
                int id = rec.task.storage_id;
                const StorageInfo *s = (id >= 0 && id < 4) ? &gp->storage[id] : nullptr;
                bool by_duration = rec.duration() >= rec.time_limit;
                if (id == 3 || (s && s->fs_type == 2))
                    mark.is_restart = (s && s->status == 2) || by_duration;
                else
                    mark.is_restart = kb > kTimeDivisionSizeCapKb || by_duration;
            }
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

int32_t RecordTaskList::closeRecordTaskByStroageId(int32_t storage_id) {
    {
        std::unique_lock<std::mutex> lk(recorders_mutex_);
        // A job of a running sendData may be writing one of these recorders.
        sending_done_.wait(lk, [this] { return !sending_; });
        ProductConfig *cfg = product_.load();
        bool rugged = cfg && cfg->product_id == kRuggedProduct;
        for (auto it = recorders_.begin(); it != recorders_.end();) {
            AVRecorder &rec = it->rec;
            if (rec.task.storage_id != storage_id) {
                ++it;
                continue;
            }
            log_debug("RecordTaskList.cpp", "closeRecordTaskByStroageId", __LINE__,
                      "Close_AVRecorder storageId=%d,avRecord.recordFile=%s \n", storage_id, rec.recordFile.c_str());
            if (rugged) {
                const char *name = rec.params.file_name.c_str();
                if (storage_id == 0)
                    log_file_printf("sd %s <<<stop\n", name);
                else if (storage_id == 1)
                    log_file_printf("usb %s <<<stop\n", name);
                else
                    log_file_printf("%s <<<stop\n", name);
                imu_file_close(rec.params.imu_file_url);
                gpx_file_close(rec.params.gps_file_url);
            }
            try {
                ops_.close(rec);
            } catch (const std::exception &e) {
                LOGE("closing %s failed: %s\n", rec.recordFile.c_str(), e.what());
            } catch (...) {
                LOGE("closing %s failed\n", rec.recordFile.c_str());
            }
            it = recorders_.erase(it);
            recorder_count_.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    std::lock_guard<std::mutex> lk(storage_ids_mutex_);
    for (auto it = storage_ids_.begin(); it != storage_ids_.end();)
        it = *it == storage_id ? storage_ids_.erase(it) : it + 1;
    return 0;
}

AVRecorder RecordTaskList::copy_by_index(const std::string &index) {
    std::list<AVRecorder> copy;
    {
        // A write job changes more of its recorder than the atomics a
        // monitor reads; the whole copy is taken between two frames.
        std::unique_lock<std::mutex> lk(recorders_mutex_);
        sending_done_.wait(lk, [this] { return !sending_; });
        for (auto &e : recorders_)
            copy.push_back(e.rec);
    }
    for (auto &rec : copy)
        if (rec.key == index)
            return rec;
    AVRecorder none;
    none.task.storage_id = -1;
    return none;
}

int32_t RecordTaskList::state_by_index(const std::string &index) {
    std::lock_guard<std::mutex> lk(recorders_mutex_);
    for (auto &e : recorders_)
        if (e.rec.key == index)
            return e.rec.state();
    return 0;
}

int32_t RecordTaskList::sendData(const AVData *frame, uint64_t added_after, uint64_t *mark_out) {
    std::vector<AVRecorder *> chosen;
    std::vector<std::string> keys;
    Ops ops;
    {
        std::lock_guard<std::mutex> lk(recorders_mutex_);
        if (mark_out)
            *mark_out = last_added_.load();
        for (auto &e : recorders_) {
            AVRecorder &rec = e.rec;
            // Low space (2) is still written: the status monitor stops the
            // task or makes room for it, and a loop recording kept open
            // there must not go on as an empty file.
            const int status = ops_.mounted(rec.task.storage_id);
            if (e.added <= added_after || rec.recordFile.empty() || (status != 1 && status != 2) || !rec.is_open())
                continue;
            chosen.push_back(&rec);
            keys.push_back(rec.key);
        }
        if (chosen.empty())
            return 0;
        sending_ = true;
        ops = ops_;
    }

    // Each job writes its own copy of the header (the recorder changes it);
    // the pieces stay in the caller's buffer, which outlives every job.
    size_t n = chosen.size();
    std::vector<AVData> headers(n, *frame);
    // The recorders that start their files on this frame decode it for
    // their thumbnails once between them.
    RecordThumbnailShare thumbnail;
    if (n > 1)
        for (AVData &h : headers)
            h.thumbnail_share = &thumbnail;
    std::vector<int> results(n, 0);
    std::vector<uint8_t> threw(n, 0);
    const std::function<void(size_t)> write_one = [&](size_t i) {
        try {
            results[i] = ops.write(*chosen[i], &headers[i]);
        } catch (const std::exception &e) {
            threw[i] = 1;
            LOGE("[%s]write job failed: %s\n", keys[i].c_str(), e.what());
        } catch (...) {
            threw[i] = 1;
            LOGE("[%s]write job failed\n", keys[i].c_str());
        }
    };
    // Every job is collected before any failure is acted on: a close that
    // follows a failure must find no job still writing. A picture between
    // key frames or an audio frame mostly joins each muxer's fragment in
    // memory, a write shorter than waking a worker and waiting for it: the
    // recorders take it one after another here. The fragments are written
    // out at the key frames, which go to the workers side by side.
    const bool key = frame->frame_type == AV_FRAME_H264_KEY || frame->frame_type == AV_FRAME_H265_KEY;
    if (key) {
        crew_->run(n, write_one);
    } else {
        for (size_t i = 0; i < n; ++i)
            write_one(i);
    }
    {
        std::lock_guard<std::mutex> lk(recorders_mutex_);
        sending_ = false;
    }
    sending_done_.notify_all();

    int32_t ret = 0;
    for (size_t i = 0; i < n; ++i) {
        if (threw[i]) {
            ret = -1;
            continue;
        }
        int r = results[i];
        if (r == 0)
            continue;
        ret = r;
        if (r < -1) {
            log_error("RecordTaskList.cpp", "sendData", __LINE__, "[%s]av_recorder_data_write=%d \n", keys[i].c_str(),
                      r);
            try {
                ops.close_after_failure(keys[i]);
            } catch (const std::exception &e) {
                LOGE("[%s]close after the failed write: %s\n", keys[i].c_str(), e.what());
            } catch (...) {
                LOGE("[%s]close after the failed write failed\n", keys[i].c_str());
            }
        }
    }
    return ret;
}

std::map<std::string, RecordTaskStatus> RecordTaskList::status_list() {
    std::lock_guard<std::mutex> lk(recorders_mutex_);
    std::map<std::string, RecordTaskStatus> out;
    for (auto &e : recorders_) {
        AVRecorder &rec = e.rec;
        int32_t st = rec.state();
        if (st != 1 && st != 2)
            continue;
        RecordTaskStatus s;
        s.index = rec.key;
        s.state = st;
        s.duration = static_cast<int32_t>(rec.duration());
        s.file_size_kb = static_cast<int32_t>(static_cast<uint32_t>(rec.kb_written.load()));
        s.record_file = rec.recordFile;
        out[rec.key] = std::move(s);
    }
    return out;
}

std::set<int32_t> RecordTaskList::storage_ids_copy() {
    std::lock_guard<std::mutex> lk(storage_ids_mutex_);
    return std::set<int32_t>(storage_ids_.begin(), storage_ids_.end());
}
