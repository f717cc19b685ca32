// The record half of every loaded storage's config.json, mirrored in memory:
// the storage's record tasks ("record_task_list") and the recordings known
// on it ("storage_files"). The record tasks start and stop through it, every
// closed file becomes a record here, the storage events load and drop a
// storage's document, the record API pages through the records and loop
// recording deletes through it.
//
// One mutex guards everything. Members taking `lock` take it for their whole
// run when lock is true; false means the caller already holds it (members
// call each other with false). Members without `lock` that read or change the
// lists always take it; set_product_config and the directory scans take none.
// Nothing else is locked while the mutex is held, except the photo-list
// refresh during loading, the per-path document lock during a save and the
// recorder list's own short lock when the open files are listed.
#pragma once

#include "api_types.h"
#include "record_types.h"

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct ProductConfig;

// One row of a directory scan.
struct MediaFileInfo {
    std::string name;
    std::string path; // directory + "/" + name
    double size_mb = 0;
};

// The records of one loaded storage.
struct StorageRecords {
    std::vector<RecordTask> tasks; // normally exactly one
    std::deque<RecordFile> files;  // newest first
};

// What one save of a storage's document writes: its tasks and file records
// as they were when the save took them, numbered in the order taken.
struct RecordDocumentSnapshot {
    // 0 to write; 1 nothing to write (the product keeps no record
    // documents); -1 the storage is not mounted.
    int state = 1;
    int storage_id = -1;
    uint64_t seq = 0;
    std::vector<RecordTask> tasks;
    std::vector<RecordFile> files;
};

class RecordTaskListJson {
  public:
    RecordTaskListJson() = default;
    RecordTaskListJson(const RecordTaskListJson &) = delete;
    RecordTaskListJson &operator=(const RecordTaskListJson &) = delete;

    // In load order. An entry belongs to storage N when any of its tasks has
    // storage_id N; lookups take the first such entry.
    std::list<StorageRecords> storages;
    std::mutex mutex;
    std::atomic<ProductConfig *> product{nullptr};

    // The file names (no folder) of every recorder open right now, on any
    // storage. Reconciling and loop deletion leave these alone. Unset: the
    // record module's open recorders.
    std::function<std::vector<std::string>()> open_file_names;

    void set_product_config(ProductConfig *cfg);

    // Loading, dropping, saving, reconciling.
    // 0; -1 when the storage is mounted read-only.
    int append_task_by_storage_id(int storage_id);
    int remove_task_by_storage_id(int storage_id);
    // Rewrites the two record keys of the storage's config.json; every other
    // key stays as it was, in place. 0 when it was written (or the product
    // keeps no record documents); -1 when the storage is not mounted or its
    // document could not be read or written (the file stays as it was).
    // With lock true the mutex is held only while the records are copied:
    // the document is read, rewritten and written from the copy after it.
    int save_record_task_json(int storage_id, bool lock);
    // The same save in two halves, for a caller that changes the records
    // under the mutex and writes the document after letting it go: the copy
    // (the caller holds the mutex) and its write (the caller holds no
    // mutex, or holds it when the write must be inside). Writes of one
    // document are serialised by its document lock and never undo a later
    // copy: a copy whose write comes after a later copy's is not written
    // (the later one holds its records), and gets that write's result.
    RecordDocumentSnapshot snapshot_record_task_json(int storage_id);
    int write_record_task_json(const RecordDocumentSnapshot &snap);
    // Drops the records whose files are gone and adds records for media
    // files nobody recorded here; saves when it changed the list. 1.
    int Check_Record_file(int storage_id, bool lock);

    // File records.
    // The storage id, or -1 when no entry has a task of that storage.
    int add_file_by_storage_id(int storage_id, const RecordFile &file, bool lock);
    std::vector<RecordFile> copy_files_by_storage_id(int storage_id, bool lock);
    Json get_files_json_by_storage_id(int storage_id, bool lock);
    Json get_case_files_json(int storage_id, int case_num, bool lock);
    int remove_case_files(int storage_id, int case_num, bool lock);
    int remove_file_record(int storage_id, int case_num, const std::string &filename, bool lock);
    int remove_file_at_position(int storage_id, int position, bool lock);

    // True when the storage's file records list a recording of that name
    // (of that case when case_num is not -1).
    bool file_is_listed(int storage_id, const std::string &filename, int case_num);
    // True while that file of the storage is being recorded.
    bool file_is_recording(int storage_id, const std::string &filename);

    // Tasks.
    // In place: only for a caller holding the mutex, only while it holds it.
    RecordTask *find_task_by_storage_id(int storage_id);
    // A copy, taken under the mutex when lock is true.
    std::optional<RecordTask> find_task_copy_by_storage_id(int storage_id, bool lock);
    std::vector<RecordTask> copy_all_tasks();
    Json get_all_tasks_json();
    // {} when no task has that index.
    Json get_task_json_by_index(const std::string &index);
    // Positions count over all entries in order; each returns the position,
    // 0 when there is no such task.
    int set_task_info_by_position(int position, const Json &info);
    // Changes the task at `position` from `info` and writes the document of
    // `storage_id`, whose mount the caller checked: 0; -1 when the document
    // could not be written, the task then as it was; -2 without such a
    // task. A member of the wrong type throws and changes nothing.
    int set_task_info_and_save(int position, const Json &info, int storage_id);
    int set_task_enable_by_position(int position, int value);
    int set_task_run_flag_by_position(int position, int value);
    // Return the storage id, 0 when the storage has no task. Enable 0 also
    // empties curr_file_name.
    int set_task_enable_by_storage_id(int storage_id, int value);
    int set_curr_file_name_by_storage_id(int storage_id, const std::string &name);
    // Tasks with enable 1, 2 or 3.
    int count_active_tasks();
    // 1 when any task records automatically (record_mode 1).
    int has_auto_record_task();

    // Directory scans (no lock): regular files ending in ".mp4", ".mov" or
    // ".ts", in directory order.
    static std::vector<MediaFileInfo> list_media_files(const std::string &dir);
    // The media files of the patients' folders listed in <root>/config.json.
    static std::vector<MediaFileInfo> list_patient_media_files(const std::string &root);

    // Loop recording: frees at least 1024 MB of the storage's oldest
    // recordings, only ever those its task made. The folder variant (products keeping no document): 1 when
    // something was removed, else -1. The record variant: -1 when nothing
    // was removed, else Check_Record_file's result.
    int Record_del_oldfile_num(int storage_id);
    int Record_del_oldfile_json(int storage_id);
    // MB that the loop deletion could free on the storage at most: every
    // recording it may delete (never a file being written).
    double loop_deletable_mb(int storage_id);

    // One page of a task's recordings ("get_task_savefiles_page"): builds the
    // reply's "data" from the request's data and returns it.
    Json get_task_files_page(Json &reply, const Json &data, int medical);

  private:
    // False for the products whose storages keep no record documents.
    bool keeps_record_documents() const;
    // The write of save_record_task_json, for a caller holding the mutex
    // that checked the mount.
    int write_record_task_json(int storage_id);
    // A copy of the storage's records, numbered (the caller holds the mutex).
    RecordDocumentSnapshot copy_records(int storage_id);
    // Saves after a change made under lk, the write after letting lk go
    // when lk holds the mutex.
    int save_after(std::unique_lock<std::mutex> &lk, int storage_id);
    uint64_t snapshots_taken_ = 0; // guarded by mutex
    // Per document path: the newest copy whose write began, and its result
    // (guarded by written_mu_, taken inside the document lock).
    struct DocumentWrite {
        uint64_t seq = 0;
        int result = 0;
    };
    std::mutex written_mu_;
    std::map<std::string, DocumentWrite> written_;
    StorageRecords *entry_of(int storage_id);
    RecordTask *task_at(int position);
    // What loop recording may delete on the storage, oldest first, and the
    // folder it lies in (the caller holds the mutex): the recordings the
    // storage's task made (its own names), regular files, none being
    // written. The folder variant takes the names from the folder, the
    // record variant from the storage's records.
    std::vector<std::string> loop_candidates(int storage_id, std::string *folder, bool deleting);
    std::vector<std::string> open_names();
};

// True for a name that stays in its folder: not empty, no "/", not "." or
// "..". Names read from a card are used for paths only when they pass.
bool record_plain_file_name(const std::string &name);

// The process-wide instance (never destroyed).
RecordTaskListJson &record_task_list_json();
