// Record task transitions (start, pause, continue, stop), the close of a
// task's file with its file record, the bulk stops and the storage-full
// handling of the status monitor.
#include "record_tasks.h"

#include "av_record.h"
#include "record_module.h"
#include "record_task_list_json.h"
#include "../board/board.h"
#include "log.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"

#include "hostroot.h"

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {


RecordFile file_record_of(AVRecorder &rec) {
    RecordFile f;
    f.task_id = rec.key;
    // The start is the end less the recorded seconds, so a paused file
    // shows the time it really holds.
    const int64_t duration = rec.duration();
    const int64_t end = static_cast<int64_t>(std::time(nullptr));
    record_file_set_times(f, end - duration, end);
    const size_t slash = rec.recordFile.rfind('/');
    f.filename = slash == std::string::npos ? rec.recordFile : rec.recordFile.substr(slash + 1);
    f.file_url = rec.recordFile;
    f.file_size = static_cast<int32_t>(rec.kb_written.load() >> 10);
    f.duration = static_cast<int32_t>(duration);
    f.case_num = rec.medical == 1 ? current_case_num(rec.task.storage_id) : -1;
    return f;
}

// A closed file is a finished recording: its task no longer names it as
// the one being written (the caller holds the document mutex).
void forget_current_file(int storage_id, const std::string &record_file) {
    RecordTask *t = record_task_list_json().find_task_by_storage_id(storage_id);
    const size_t slash = record_file.rfind('/');
    const std::string name = slash == std::string::npos ? record_file : record_file.substr(slash + 1);
    if (t && !name.empty() && t->curr_file_name == name)
        t->curr_file_name.clear();
}

// Stops every task in that enable state (1, or 1 and 2), as the shutdown
// and the bulk stops do.
void stop_tasks(bool paused_too) {
    const int key = record_product_id() == kRuggedProduct ? 0 : 1;
    for (const RecordTask &t : record_task_list_json().copy_all_tasks()) {
        if (t.enable == 1 || (paused_too && t.enable == 2))
            record_task_operate(1, t.storage_id, t, nullptr, nullptr, 1, key, 0);
    }
}

} // namespace

void record_beep(int times) {
    ProductConfig *cfg = record_product_config();
    if (!cfg || cfg->product_id != 4 || !cfg->buzzer)
        return;
    for (int i = 0; i < times; ++i)
        pwm_beep(200, 1, 2);
}

std::mutex &record_op_mutex() {
    static std::mutex *m = new std::mutex;
    return *m;
}

int record_enable_transition(int current, int requested) {
    if (current != 0 && requested == 0)
        return 1;
    if (current == 0 && requested == 1)
        return 2;
    if (current == 1 && requested == 2)
        return 3;
    if (current == 2 && requested == 3)
        return 4;
    return 0;
}

namespace {

int operate_locked(int op, int storage_id, RecordTask task, const Json *video, const Json *audio, int keep_stopped,
                   int key_handover, int beep);

// The task's enable as it stands now, read under record_op_mutex: the
// caller's copy may have been taken before a transition that held the lock
// meanwhile (a split, another request), and the transition must start from
// where that one left the task.
void refresh_enable(RecordTask &task) {
    for (const RecordTask &t : record_task_list_json().copy_all_tasks())
        if (t.index == task.index) {
            task.enable = t.enable;
            task.run_flag = t.run_flag;
            return;
        }
}

} // namespace

int record_task_set_enable_state(RecordTask task, int requested, const Json *audio, const Json *video,
                                 int keep_stopped, int key_handover, int beep) {
    if (beep && record_product_id() == kRuggedProduct && task.storage_id == 1)
        PanelLED_blink(1, 1);
    std::lock_guard<std::mutex> lk(record_op_mutex());
    refresh_enable(task);
    // A task left on with no file open (its file was closed for it and
    // nothing reopened it) records nothing: a start is what it needs.
    if (requested == 1 && task.enable == 1 && record_task_list().state_by_index(task.index) == 0)
        task.enable = 0;
    const int op = record_enable_transition(task.enable, requested);
    return operate_locked(op, task.storage_id, task, video, audio, keep_stopped, key_handover, beep);
}

int record_task_pause(const std::string &index) {
    return record_task_list().set_state_by_index(index, 2) == 1 ? 1 : -1;
}

int record_task_resume(const std::string &index) {
    return record_task_list().set_state_by_index(index, 3) == 1 ? 1 : -1;
}

int record_task_operate(int op, int storage_id, RecordTask task, const Json *video, const Json *audio,
                        int keep_stopped, int key_handover, int beep) {
    std::lock_guard<std::mutex> lk(record_op_mutex());
    return operate_locked(op, storage_id, std::move(task), video, audio, keep_stopped, key_handover, beep);
}

namespace {

// Stores the task's enable and run flag at its position and saves its
// storage's document; false when no task has its index.
bool store_task_state(const RecordTask &task, int storage_id) {
    RecordTaskListJson &doc = record_task_list_json();
    std::vector<RecordTask> all = doc.copy_all_tasks();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].index != task.index)
            continue;
        doc.set_task_run_flag_by_position(static_cast<int>(i), task.run_flag);
        doc.set_task_enable_by_position(static_cast<int>(i), task.enable);
        doc.save_record_task_json(storage_id, true);
        return true;
    }
    return false;
}

int operate_locked(int op, int storage_id, RecordTask task, const Json *video, const Json *audio, int keep_stopped,
                   int key_handover, int beep) {
    int r = 0;
    switch (op) {
    case 1:
        r = av_recorder_close_byID(task.index, 1, key_handover);
        if (r < 0)
            return r;
        if (keep_stopped) {
            task.enable = 0;
            task.run_flag = 0;
            if (beep)
                record_beep(2);
        } else {
            // A split: the task stays on and Record_init_task opens its
            // next file.
            task.enable = 1;
            task.run_flag = 1;
        }
        break;
    case 2:
        r = startRecording(storage_id, video, audio, task, beep);
        if (r < 0)
            return r;
        break;
    case 3:
        r = record_task_pause(task.index);
        if (r < 0)
            return r;
        task.enable = 2;
        break;
    case 4:
        r = record_task_resume(task.index);
        if (r < 0)
            return r;
        task.enable = 1;
        break;
    default:
        return -1;
    }
    return store_task_state(task, storage_id) ? 0 : r;
}

} // namespace

int record_task_split(const std::string &index, const Json *audio, const Json *video) {
    std::lock_guard<std::mutex> lk(record_op_mutex());
    RecordTask task;
    bool found = false;
    for (const RecordTask &t : record_task_list_json().copy_all_tasks())
        if (t.index == index) {
            task = t;
            found = true;
            break;
        }
    // A stop (or pause) that came first wins: there is nothing to split.
    if (!found || task.enable != 1 || record_task_list().state_by_index(index) != 1)
        return -1;
    const int key = record_product_id() == kRuggedProduct ? 0 : 1;
    int r = operate_locked(1, task.storage_id, task, video, audio, 1, key, 0);
    if (r < 0)
        return r;
    task.enable = 0;
    task.run_flag = 0;
    return operate_locked(2, task.storage_id, task, video, audio, 1, key, 0);
}

int av_recorder_close_byID(const std::string &index, int file_record, int key_handover) {
    AVRecorder rec = record_task_list().copy_by_index(index);
    const int sid = rec.task.storage_id;
    if (!rec.is_open()) {
        record_task_list_json().set_task_enable_by_storage_id(sid, 0);
        return 0;
    }
    if (key_handover)
        record_handover_catch();
    const int pid = record_product_id();
    if (pid == kRuggedProduct || pid == kNoFileRecordProduct || !file_record) {
        ProductConfig *cfg = record_product_config();
        if (pid == kRuggedProduct && sid == 1 && cfg)
            cfg->usb_record_state = -1;
        LOGD("close [%s] video \n", rec.recordFile.c_str());
        record_task_list().closeRecordTaskByStroageId(sid);
        LOGD("The [%s] video was closed successfully \n", rec.recordFile.c_str());
        std::lock_guard<std::mutex> lk(record_task_list_json().mutex);
        forget_current_file(sid, rec.recordFile);
        return 0;
    }
    RecordFile f = file_record_of(rec);
    LOGD("close [%s] video \n", rec.recordFile.c_str());
    record_task_list().closeRecordTaskByStroageId(sid);
    LOGD("The [%s] video was closed successfully \n", rec.recordFile.c_str());
    // The size of the closed file as it lies on the card: its last
    // fragment and its trailer are in it only now.
    struct stat st;
    if (!rec.recordFile.empty() && stat(fs_path(rec.recordFile).c_str(), &st) == 0)
        f.file_size = static_cast<int32_t>(static_cast<uint64_t>(st.st_size) >> 20);
    RecordTaskListJson &doc = record_task_list_json();
    // The document is written from a copy taken with the record: a large
    // one takes long to write, and the mutex is not held for that.
    RecordDocumentSnapshot snap;
    {
        std::lock_guard<std::mutex> lk(doc.mutex);
        forget_current_file(sid, rec.recordFile);
        if (doc.add_file_by_storage_id(sid, f, false) >= 0)
            snap = doc.snapshot_record_task_json(sid);
    }
    doc.write_record_task_json(snap);
    return 0;
}

int Record_exit_task() {
    LOGD("Record_exit_task in \n");
    // Paused tasks keep their recorder here: a storage coming up or a
    // power-off stops only what records.
    stop_tasks(false);
    return 0;
}

int Record_exit_task_at_release() {
    LOGD("Record_exit_task in \n");
    stop_tasks(true);
    return 0;
}

int Record_exit_task_ChangeWorkmode() {
    LOGD("Record_exit_task_ChangeWorkmode in \n");
    const int key = record_product_id() == kRuggedProduct ? 0 : 1;
    RecordTaskListJson &doc = record_task_list_json();
    std::vector<RecordTask> all = doc.copy_all_tasks();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].enable != 1)
            continue;
        record_task_operate(1, all[i].storage_id, all[i], nullptr, nullptr, 1, key, 0);
        // Back on in memory only (the document keeps 0), so the task opens
        // again once the new work mode runs.
        doc.set_task_run_flag_by_position(static_cast<int>(i), 1);
        doc.set_task_enable_by_position(static_cast<int>(i), 1);
    }
    LOGD("Record_exit_task_ChangeWorkmode Exit \n");
    return 0;
}

int ClearRecordTask(int storage_id) {
    LOGD("clear storage_id=%d RecordTask \n", storage_id);
    RecordModule &m = record_module();
    m.clearing.store(1);
    record_task_list().closeRecordTaskByStroageId(storage_id);
    record_task_list_json().set_task_enable_by_storage_id(storage_id, 0);
    m.clearing.store(0);
    return 0;
}

int Record_update_task_list(int storage_id, int opt) {
    LOGD("Update record task list info, storage_id=%d,opt=%d \n", storage_id, opt);
    if (opt == 1)
        return record_task_list_json().append_task_by_storage_id(storage_id);
    if (opt == 0)
        return record_task_list_json().remove_task_by_storage_id(storage_id);
    return 0;
}

namespace {

constexpr uint64_t kLowSpaceMib = 2047; // the storage table's low-space mark

uint64_t free_mib(int storage_id) {
    uint64_t total = 0, free = 0, used = 0;
    if (storage_space_mb(storage_mount_path(storage_id).c_str(), &total, &free, &used) != 0)
        return 0;
    return free;
}

// Whether deleting every recording the loop may delete would lift the
// storage above low space. When it would not, nothing is deleted: the
// recordings would be lost and the card would stay full all the same.
bool loop_can_make_room(int storage_id) {
    const double room = static_cast<double>(free_mib(storage_id)) + record_task_list_json().loop_deletable_mb(storage_id);
    return room > static_cast<double>(kLowSpaceMib);
}

// The stop of a task whose storage is full: its file closed with its
// record, and the task left stopped, as a stop request leaves it, so that a
// start is accepted once there is room again.
int full_stop(const RecordTask &task) {
    std::lock_guard<std::mutex> lk(record_op_mutex());
    int r = av_recorder_close_byID(task.index, 1, 1);
    if (r < 0)
        return r;
    RecordTask stopped = task;
    stopped.enable = 0;
    stopped.run_flag = 0;
    store_task_state(stopped, task.storage_id);
    return r;
}

} // namespace

int record_loop_make_room(int storage_id) {
    const double free0 = static_cast<double>(free_mib(storage_id));
    if (free0 > kLowSpaceMib)
        return 0;
    if (!loop_can_make_room(storage_id))
        return -3;
    // A file system may count the space of a deleted file as free only
    // some seconds later (ext4 at its next journal commit): the room made
    // is what the deleted recordings held, not what the card says at once,
    // or one start would delete every recording.
    RecordTaskListJson &doc = record_task_list_json();
    const double deletable0 = doc.loop_deletable_mb(storage_id);
    auto room = [&] { return free0 + (deletable0 - doc.loop_deletable_mb(storage_id)); };
    while (room() <= kLowSpaceMib)
        if (record_delete_oldest(storage_id) == -1)
            break;
    return room() > kLowSpaceMib ? 0 : -3;
}

int record_delete_oldest(int storage_id) {
    const int pid = record_product_id();
    if (pid == kRuggedProduct || pid == kNoFileRecordProduct)
        return record_task_list_json().Record_del_oldfile_num(storage_id);
    return record_task_list_json().Record_del_oldfile_json(storage_id);
}

int record_storage_full(int storage_id) {
    std::optional<RecordTask> t = record_task_list_json().find_task_copy_by_storage_id(storage_id, true);
    if (!t)
        return -1;
    if (t->record_loop_mode == 1) {
        // The status may predate a deletion whose space the file system
        // counts as free only once it is written out (a loop start that just
        // made room, say): with that written, a card above the mark needs
        // only its status refreshed, not another recording deleted.
        sync();
        if (free_mib(storage_id) > kLowSpaceMib)
            return 1;
        if (!loop_can_make_room(storage_id))
            return full_stop(*t);
        int r = record_delete_oldest(storage_id);
        if (r == -1)
            return full_stop(*t);
        return r;
    }
    if (t->record_loop_mode == 0)
        return full_stop(*t);
    return -1;
}
