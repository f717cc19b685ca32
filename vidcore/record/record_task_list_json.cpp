// The per-storage record document: loading, saving, reconciling and the
// accessors of the in-memory mirror.
#define LOG_SOURCE_NAME "RecordTaskListJson.cpp"

#include "record_task_list_json.h"

#include "json_parse.h"
#include "record_module.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "storage.h"
#include "storage_peers.h"
#include "utils.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Lock = std::unique_lock<std::mutex>;

// An empty Lock owns nothing, so with lock=false a method runs under the mutex its caller already
// holds. std::mutex is not recursive: passing true from a method that holds it would deadlock. The
// result has to be kept in a local, because the mutex is released as soon as the Lock goes.
Lock maybe_lock(std::mutex &m, bool lock) { return lock ? Lock(m) : Lock(); }

// An empty path is turned away before fs_path maps it. F_OK asks only whether the file exists, not
// whether it can be written.
bool accessible(const std::string &device_path) {
    return !device_path.empty() && access(fs_path(device_path).c_str(), F_OK) == 0;
}

int product_id_of(const ProductConfig *cfg) { return cfg ? cfg->product_id : -1; }

// "/a/b/x.mp4" gives "x.mp4"; a path without a slash comes back whole, and one that ends in a
// slash gives an empty name.
std::string base_name(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Both paths resolved on the host: true when dir is root or lies below it.
bool inside(const std::string &dir, const std::string &root) {
    // realpath follows symbolic links and "..", so a path cannot merely look as if it were below
    // root. It returns null for a path that does not exist, which makes the answer false, and
    // otherwise a malloc'ed string that has to be freed here.
    char *d = realpath(fs_path(dir).c_str(), nullptr);
    char *r = realpath(fs_path(root).c_str(), nullptr);
    bool ok = false;
    if (d && r) {
        std::string ds(d), rs(r);
        // The character after the prefix must be a slash: with root "/mnt/rec", the folder
        // "/mnt/rec2/a" shares all 8 characters, but its next one is '2', so it is not inside.
        ok = ds == rs || (ds.size() > rs.size() && ds.compare(0, rs.size(), rs) == 0 && ds[rs.size()] == '/');
    }
    free(d);
    free(r);
    return ok;
}

// What a recording found without a record says of itself: its length from
// its own time line, its start from the creation time its muxer wrote
// (else from its last write less its length). False when it cannot be read.
bool probe_recording(const std::string &device_path, int64_t *start, int64_t *duration) {
    const std::string file = fs_path(device_path);
    AVFormatContext *in = nullptr;
    // A failed open frees the context itself and leaves in null, so this return has nothing to
    // close.
    if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0)
        return false;
    // Reading the stream info lets libavformat work out a length that the header does not give. A
    // length that is unknown, zero or negative counts as unreadable.
    bool ok = avformat_find_stream_info(in, nullptr) >= 0 && in->duration != AV_NOPTS_VALUE && in->duration > 0;
    // The length comes in microseconds and is rounded to the nearest second: 2600000 becomes 3,
    // 2400000 becomes 2, and anything under half a second becomes 0.
    if (ok) {
        *duration = (in->duration + AV_TIME_BASE / 2) / AV_TIME_BASE;
        int64_t created_us = 0;
        // A creation time at or before the epoch counts as not set. The fallback then subtracts
        // the length from the last write: a file last written at second 1700000600 that lasts 600
        // seconds started at 1700000000.
        const AVDictionaryEntry *tag = av_dict_get(in->metadata, "creation_time", nullptr, 0);
        struct stat st;
        if (tag && av_parse_time(&created_us, tag->value, 0) == 0 && created_us > 0)
            *start = created_us / 1000000;
        else if (stat(file.c_str(), &st) == 0)
            *start = static_cast<int64_t>(st.st_mtime) - *duration;
        else
            ok = false;
    }
    avformat_close_input(&in);
    return ok;
}

} // namespace

// The local static is initialised once even when several threads make the first call together.
RecordTaskListJson &record_task_list_json() {
    // Never destroyed: threads may still reach it while the process exits.
    static RecordTaskListJson *instance = new RecordTaskListJson;
    return *instance;
}

// The pointer is atomic, so it can be read without the mutex. It is not owned here: the config has
// to outlive its use. Methods that need it more than once load it into a local, so that one run
// works with one config.
void RecordTaskListJson::set_product_config(ProductConfig *cfg) { product.store(cfg); }

// An entry has no storage id of its own; it is found through its tasks, and the first match wins.
// The pointer leads into storages, so it may be used only while the mutex is held and no entry is
// added or removed.
StorageRecords *RecordTaskListJson::entry_of(int storage_id) {
    for (auto &e : storages)
        for (auto &t : e.tasks)
            if (t.storage_id == storage_id)
                return &e;
    return nullptr;
}

// This walks in the same order as entry_of, so a task found here means that entry_of finds its
// entry too. Check_Record_file relies on that when it uses the entry without a null test.
RecordTask *RecordTaskListJson::find_task_by_storage_id(int storage_id) {
    for (auto &e : storages)
        for (auto &t : e.tasks)
            if (t.storage_id == storage_id)
                return &t;
    return nullptr;
}

// Positions count on across the entries: with two tasks in the first entry and one in the second,
// position 2 is the second entry's task. Removing a storage shifts the positions behind it.
RecordTask *RecordTaskListJson::task_at(int position) {
    if (position < 0)
        return nullptr;
    int i = 0;
    for (auto &e : storages)
        for (auto &t : e.tasks)
            if (i++ == position)
                return &t;
    return nullptr;
}

// Check_Record_file calls this with the mutex held, so whatever status_list locks is then taken
// inside it. Code that holds such a lock must not wait for this mutex.
std::vector<std::string> RecordTaskListJson::open_names() {
    if (open_file_names)
        return open_file_names();
    std::vector<std::string> names;
    // Only the last path component is kept, because callers compare it with plain file names.
    for (const auto &kv : record_task_list().status_list())
        if (!kv.second.record_file.empty())
            names.push_back(base_name(kv.second.record_file));
    return names;
}

// A name that passes stays in the folder it is joined to: "../x" is refused for its slash, while
// "a..b.mp4" is accepted.
bool record_plain_file_name(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// ---- loading, dropping, saving, reconciling ----

int RecordTaskListJson::append_task_by_storage_id(int storage_id) {
    // The mutex is held to the end, which is why the calls below pass lock=false. The photo hooks
    // run under it as well, so a hook must not call a method here that takes the mutex.
    std::lock_guard<std::mutex> lk(mutex);
    LOGD("append_task_by_storage_id -->\n");
    // This is the one case that returns -1. A missing or unusable document returns 0, so 0 does
    // not prove that an entry was added.
    if (storage_mount_rw_state(storage_id) == 3)
        return -1;
    ProductConfig *cfg = product.load();
    const int pid = product_id_of(cfg);

    // These two product ids work without a document: the task is built in memory, and
    // keeps_record_documents leaves the same two out of saving.
    if (pid == 8 || pid == 5) {
        RecordTask task = default_record_task(storage_id);
        if (pid == 5 && storage_id == 1) {
            // The value starts at 1, so the task stays off when there is no GPIO function or when
            // it leaves the value alone. A line read as 0 turns the mode, the enable value and the
            // config flag on together.
            int value = 1;
            if (storage_seams().gpio_get_value)
                storage_seams().gpio_get_value(107, &value);
            const int on = value == 0 ? 1 : 0;
            if (cfg)
                cfg->usb1_record_flag = on;
            task.record_mode = on;
            task.enable = on;
        } else if (pid == 5 && storage_id == 0) {
            task.record_mode = 1;
            task.enable = 1;
        }
        StorageRecords entry;
        entry.tasks.push_back(task);
        storages.push_back(std::move(entry));
        LOGD("record_task_info=%s \n", record_task_to_json(&task).dump(4).c_str());
        return 0;
    }

    const std::string path = record_task_json_path(storage_id);
    if (!accessible(path))
        return 0;
    try {
        std::string text;
        read_file(fs_path(path), &text);
        Json doc = json_parse<Json>(text);
        if (!doc.is_object() || !doc.contains("record_task_list"))
            return 0;
        // One damaged record costs that record only: the card's other
        // recordings, its task and its photos stay known. The document as it
        // was is kept beside it, and the next save writes it without them.
        int skipped = 0;
        StorageRecords entry;
        // An object is accepted beside an array because the loop visits its values: {"0": {...},
        // "1": {...}} loads like a list of two.
        if (doc.contains("storage_files") && (doc["storage_files"].is_array() || doc["storage_files"].is_object())) {
            for (const auto &f : doc["storage_files"]) {
                try {
                    if (!f.is_object())
                        throw std::runtime_error("not an object");
                    entry.files.push_back(record_file_from_json(f));
                } catch (const std::exception &e) {
                    LOGE("%s: file record skipped (%s): %s \n", path.c_str(), e.what(), f.dump().c_str());
                    ++skipped;
                }
            }
        } else if (doc.contains("storage_files") && !doc["storage_files"].is_null()) {
            // A string, number or boolean gets here. A null or absent member simply means no files
            // and does not count as damage.
            LOGE("%s: storage_files is not a list \n", path.c_str());
            ++skipped;
        }
        // This is a reference into doc, so putting an empty array in its place makes the loop
        // below run zero times. The raised count then leads to the default task.
        Json &list = doc["record_task_list"];
        if (!list.is_array() && !list.is_object()) {
            LOGE("%s: record_task_list is not a list \n", path.c_str());
            list = Json::array();
            ++skipped;
        }
        for (auto &el : list) {
            try {
                if (!el.is_object())
                    throw std::runtime_error("not an object");
                // The storage being loaded decides the id, not the document. Entries are looked up
                // by this id, so a differing one would attach the records to another storage. A
                // member of the wrong type makes value() throw, and the record is then skipped.
                if (el.value("storage_id", -1) != storage_id)
                    el["storage_id"] = storage_id;
                // Mode 0 always starts disabled and mode 1 always enabled; with another mode the
                // stored enable value stands.
                const int mode = el.value("record_mode", 0);
                if (mode == 0 && el.value("enable", 0) != 0)
                    el["enable"] = 0;
                else if (mode == 1)
                    el["enable"] = 1;
                // An enabled task is switched off when the probe reports status 2, unless it
                // loops: with status 2, record_loop_mode 0 ends with enable 0, and
                // record_loop_mode 1 ends with enable 1.
                if (el.value("enable", 0) == 1) {
                    StorageInfo probe{};
                    storage_check_nas_connection(storage_id, &probe);
                    if (probe.status == 2) {
                        el["enable"] = 0;
                        if (el.value("record_loop_mode", 0) == 1) {
                            LOGE("开启了循环模式,打开enable=1 \n");
                            el["enable"] = 1;
                        }
                    }
                }
                LOGD("record_task_info=%s \n", el.dump(4).c_str());
                entry.tasks.push_back(record_task_from_json(el));
            } catch (const std::exception &e) {
                LOGE("%s: record task skipped (%s): %s \n", path.c_str(), e.what(), el.dump().c_str());
                ++skipped;
            }
        }
        // The storage keeps a task whatever its document held.
        if (entry.tasks.empty() && skipped > 0)
            entry.tasks.push_back(default_record_task(storage_id));
        // The entry has to be in storages before Check_Record_file runs, because that looks it up
        // by storage id.
        storages.push_back(std::move(entry));
        if (skipped > 0) {
            // The lock ends with this block because save_record_task_json below takes the same one
            // for its write. The copy has to be made first, since that save replaces the document.
            std::lock_guard<std::mutex> doc_lock(storage_document_lock(path));
            if (write_file_atomic(fs_path(path) + ".bad", text) != 0)
                LOGE("cannot keep %s.bad \n", path.c_str());
        }

        // The photo records: first those of photos on the card that have
        // none yet, then the in-memory list from the document.
        StorageHooks &hooks = storage_hooks();
        if (pid == 4 && cfg && cfg->patient_mode == 1) {
            if (hooks.Case_folder_scan)
                hooks.Case_folder_scan(storage_id);
            if (hooks.Case_photo_scan)
                hooks.Case_photo_scan(storage_id);
            if (hooks.Photo_list_refush_4k_lite)
                hooks.Photo_list_refush_4k_lite(storage_id, 1);
        } else {
            if (hooks.Photo_folder_scan)
                hooks.Photo_folder_scan(storage_id);
            if (hooks.Photo_list_refush)
                hooks.Photo_list_refush(storage_id, 1);
        }
        Check_Record_file(storage_id, false);
        // Check_Record_file saves only when its comparison changed something, so records lost to
        // damage alone need this save.
        if (skipped > 0)
            save_record_task_json(storage_id, false);
    } catch (const std::exception &) {
        // An exception after the entry was added, for instance from a hook, leaves the entry in
        // place; an earlier one adds nothing.
        LOGE("Append_Record_task_list try error \n");
    }
    return 0;
}

// Only the memory is cleared, tasks and files together; the document on the storage is not
// touched. The method returns straight after the erase because the iterator and the task reference
// are no longer valid.
int RecordTaskListJson::remove_task_by_storage_id(int storage_id) {
    std::lock_guard<std::mutex> lk(mutex);
    LOGD("remove_task_by_storage_id -->\n");
    for (auto it = storages.begin(); it != storages.end(); ++it)
        for (const auto &t : it->tasks)
            if (t.storage_id == storage_id) {
                storages.erase(it);
                return 0;
            }
    return 0;
}

int RecordTaskListJson::save_record_task_json(int storage_id, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    return save_after(lk, storage_id);
}

// With an owned lock the mutex is released before the slow write, so callers must do this last and
// not touch an entry afterwards. With an empty lock the caller's mutex stays held throughout the
// write.
int RecordTaskListJson::save_after(Lock &lk, int storage_id) {
    RecordDocumentSnapshot snap = snapshot_record_task_json(storage_id);
    // The copy is what gets written: the records may change from here on.
    if (lk.owns_lock())
        lk.unlock();
    return write_record_task_json(snap);
}

RecordDocumentSnapshot RecordTaskListJson::snapshot_record_task_json(int storage_id) {
    RecordDocumentSnapshot snap;
    snap.storage_id = storage_id;
    if (!keeps_record_documents())
        return snap;
    if (storage_check_mounted(storage_id) != 0) {
        snap.state = -1;
        return snap;
    }
    return copy_records(storage_id);
}

// The caller holds the mutex, so a higher seq means a copy of newer records. The write uses this
// to tell which of two copies is out of date.
RecordDocumentSnapshot RecordTaskListJson::copy_records(int storage_id) {
    RecordDocumentSnapshot snap;
    snap.state = 0;
    snap.storage_id = storage_id;
    snap.seq = ++snapshots_taken_;
    for (const auto &e : storages) {
        // The files belong to the entry, not to one task: two tasks of the same storage in one
        // entry are both copied, but the entry's files go in once.
        bool contributed = false;
        for (const auto &t : e.tasks)
            if (t.storage_id == storage_id) {
                snap.tasks.push_back(t);
                contributed = true;
            }
        if (contributed)
            snap.files.insert(snap.files.end(), e.files.begin(), e.files.end());
    }
    return snap;
}

// Without a config the id is -1, and nothing is written until the product is known.
bool RecordTaskListJson::keeps_record_documents() const {
    const int pid = product_id_of(product.load());
    return !(pid < 0 || pid == 8 || pid == 5);
}

// This form copies and writes in one go under the caller's mutex, without asking whether the
// storage is mounted or whether the product keeps documents.
int RecordTaskListJson::write_record_task_json(int storage_id) { return write_record_task_json(copy_records(storage_id)); }

int RecordTaskListJson::write_record_task_json(const RecordDocumentSnapshot &snap) {
    // State 0 is written, a positive state succeeds with nothing to write, and a negative one
    // fails.
    if (snap.state != 0)
        return snap.state > 0 ? 0 : -1;
    const int storage_id = snap.storage_id;
    LOGD("save_record_task_json storage_id=%d \n", storage_id);
    const std::string path = record_task_json_path(storage_id);
    LOGD("save_record_task_json _storage_config_path=%s \n", path.c_str());
    // The document must exist already; it is never created here.
    if (!accessible(path))
        return -1;
    LOGD("save save --> _storage_config_path=%s \n", path.c_str());

    // The snapshot side writes its keys of the same file under this lock:
    // read, change and write as one step so neither loses the other's change.
    std::lock_guard<std::mutex> doc_lock(storage_document_lock(path));
    // A later copy's write came first: its records are the newer ones.
    DocumentWrite *mark;
    {
        // written_mu_ covers only the short look at the mark, not the file work. The pointer is
        // used after it is released, so elements of written_ must stay put and must not be erased.
        std::lock_guard<std::mutex> lk(written_mu_);
        mark = &written_[path];
        // If copy 6 was written before copy 5 got the document lock, copy 5 finds 5 < 6, writes
        // nothing and returns the result of copy 6. The marks are kept per path, so storages do
        // not affect each other.
        if (snap.seq < mark->seq)
            return mark->result;
        mark->seq = snap.seq;
        // Failure is noted in advance, so a write that ends in an exception does not leave an
        // older success behind.
        mark->result = -1;
    }
    auto done = [&](int result) {
        std::lock_guard<std::mutex> lk(written_mu_);
        mark->result = result;
        return result;
    };
    std::string text;
    // The document is read again for each write because only two of its keys are replaced; the
    // rest has to go back as it was.
    if (!read_file(fs_path(path), &text))
        return done(-1);
    Json doc = json_parse_or_discarded<Json>(text);
    if (doc.is_discarded() || !doc.is_object())
        return done(-1); // never overwrite what could not be read
    Json tasks = Json::array();
    Json files = Json::array();
    for (const auto &t : snap.tasks)
        tasks.push_back(record_task_to_json(&t));
    for (const auto &f : snap.files)
        files.push_back(record_file_to_json(&f));
    doc["record_task_list"] = std::move(tasks);
    doc["storage_files"] = std::move(files);
    std::string out;
    // dump throws on text that is not valid UTF-8, which a file name can contain. Nothing has been
    // written by then, so the document keeps its old content.
    try {
        out = doc.dump(4) + "\n";
    } catch (const std::exception &e) {
        LOGE("save_record_task_json: %s \n", e.what());
        return done(-1);
    }
    if (write_file_atomic(fs_path(path), out) != 0) {
        LOGE("save_record_task_json: cannot write %s \n", path.c_str());
        return done(-1);
    }
    return done(0);
}

// The records are compared with the card in both directions: records whose file is gone are
// dropped, and files without a record get one. The result is 1 on every path, so it does not tell
// whether anything changed.
int RecordTaskListJson::Check_Record_file(int storage_id, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    LOGD("run Check_Record_file(storage_id=%d) \n", storage_id);
    const std::string root = record_root_dir(storage_id);
    LOGD("################ ######################\n");
    RecordTask *task = find_task_by_storage_id(storage_id);
    // Without a record folder (gone, or refused) nothing on the card can
    // be compared: the records stay as they are.
    if (!task || root.empty())
        return 1;
    const std::string index = task->index;
    const std::string current = task->curr_file_name;

    ProductConfig *cfg = product.load();
    const int pid = product_id_of(cfg);
    std::vector<MediaFileInfo> present;
    // Product 4 takes its files from the patient folders, and outside patient mode it is not
    // compared at all.
    if (pid == 4 && cfg && cfg->patient_mode == 1)
        present = list_patient_media_files(root);
    else if (pid == 4)
        return 1;
    else
        present = list_media_files(root);

    // A file some recorder is writing is registered when its recorder closes
    // it, with its real times; a record made now would be a second one.
    const std::vector<std::string> open = open_names();
    auto is_open = [&](const std::string &n) { return std::find(open.begin(), open.end(), n) != open.end(); };

    auto make_record = [&](const MediaFileInfo &m) {
        RecordFile f;
        f.task_id = index;
        // These fixed times remain, with length 0, only for a file that cannot be probed.
        f.start_time = "2024-01-11 11:11:11";
        f.end_time = "2024-01-11 11:11:11";
        f.filename = m.name;
        f.file_url = m.path;
        f.file_size = static_cast<int32_t>(m.size_mb);
        f.duration = 0;
        f.case_num = 0;
        // A recording cut short (a power cut) has no record of its own;
        // it gets the times it really holds where it can be read.
        int64_t start = 0, duration = 0;
        if (probe_recording(m.path, &start, &duration)) {
            record_file_set_times(f, start, start + duration);
            f.duration = static_cast<int32_t>(duration);
        }
        // The mutex is held already. This inserts into entry->files, so make_record must not be
        // called while a loop runs over that container.
        add_file_by_storage_id(storage_id, f, false);
    };

    bool changed = false;
    StorageRecords *entry = entry_of(storage_id);
    if (entry->files.empty()) {
        for (const auto &m : present)
            if (!is_open(m.name)) {
                make_record(m);
                changed = true;
            }
    } else {
        const std::string folder = record_case_dir(storage_id);
        std::vector<std::string> kept;
        for (auto it = entry->files.begin(); it != entry->files.end();) {
            // A name that could point elsewhere is neither checked nor dropped.
            if (!record_plain_file_name(it->filename)) {
                ++it;
                continue;
            }
            if (access(fs_path(folder + "/" + it->filename).c_str(), F_OK) != 0) {
                // erase returns the next element, so only the other branches step the iterator on.
                it = entry->files.erase(it);
                changed = true;
            } else {
                kept.push_back(it->filename);
                ++it;
            }
        }
        // The task's current file is left out too, which covers a name set in the task while no
        // recorder reports it as open.
        std::vector<std::string> on_disk;
        for (const auto &m : present)
            if (m.name != current && !is_open(m.name))
                on_disk.push_back(m.name);
        // set_difference needs both lists sorted. Removing duplicates makes a name found in two
        // patient folders count once. With kept {a, b} and on_disk {b, c}, only c gets a record.
        for (auto *v : {&kept, &on_disk}) {
            std::sort(v->begin(), v->end());
            v->erase(std::unique(v->begin(), v->end()), v->end());
        }
        std::vector<std::string> added;
        std::set_difference(on_disk.begin(), on_disk.end(), kept.begin(), kept.end(), std::back_inserter(added));
        // The break keeps it to one record per name, made from the first file found with it.
        for (const auto &name : added)
            for (const auto &m : present)
                if (m.name == name) {
                    make_record(m);
                    changed = true;
                    break;
                }
    }
    if (changed)
        save_record_task_json(storage_id, false);
    return 1;
}

// ---- file records ----

int RecordTaskListJson::add_file_by_storage_id(int storage_id, const RecordFile &file, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    StorageRecords *e = entry_of(storage_id);
    if (!e)
        return -1;
    // New records go to the front, so the latest added comes first. Only the memory changes; the
    // caller has to save.
    e->files.push_front(file);
    return storage_id;
}

std::vector<RecordFile> RecordTaskListJson::copy_files_by_storage_id(int storage_id, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    StorageRecords *e = entry_of(storage_id);
    if (!e)
        return {};
    return std::vector<RecordFile>(e->files.begin(), e->files.end());
}

Json RecordTaskListJson::get_files_json_by_storage_id(int storage_id, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    Json out = Json::array();
    // An unknown storage gives an empty array, the same as a storage without files.
    if (StorageRecords *e = entry_of(storage_id))
        for (const auto &f : e->files)
            out.push_back(record_file_to_json(&f));
    return out;
}

Json RecordTaskListJson::get_case_files_json(int storage_id, int case_num, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    Json out = Json::array();
    if (StorageRecords *e = entry_of(storage_id))
        for (const auto &f : e->files)
            if (f.case_num == case_num)
                out.push_back(record_file_to_json(&f));
    return out;
}

int RecordTaskListJson::remove_case_files(int storage_id, int case_num, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    StorageRecords *e = entry_of(storage_id);
    if (!e)
        return 0;
    e->files.erase(std::remove_if(e->files.begin(), e->files.end(),
                                  [&](const RecordFile &f) { return f.case_num == case_num; }),
                   e->files.end());
    // The document is saved even when no record matched. The pointer e must not be used after this
    // call, since the mutex may be free.
    save_after(lk, storage_id);
    return 0;
}

int RecordTaskListJson::remove_file_record(int storage_id, int case_num, const std::string &filename, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    StorageRecords *e = entry_of(storage_id);
    if (!e)
        return 0;
    // The case number is compared as well, because two cases can hold files of the same name. The
    // loop stops at the first match, as the erase ends the iterator's life.
    for (auto it = e->files.begin(); it != e->files.end(); ++it)
        if (it->case_num == case_num && it->filename == filename) {
            e->files.erase(it);
            break;
        }
    save_after(lk, storage_id);
    return 0;
}

int RecordTaskListJson::remove_file_at_position(int storage_id, int position, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    StorageRecords *e = entry_of(storage_id);
    // A negative position has to be refused before the cast, which would turn it into a huge
    // number. Position 0 is the record added last, and the removal is not saved here.
    if (e && position >= 0 && static_cast<size_t>(position) < e->files.size())
        e->files.erase(e->files.begin() + position);
    return 0;
}

bool RecordTaskListJson::file_is_listed(int storage_id, const std::string &filename, int case_num) {
    std::lock_guard<std::mutex> lk(mutex);
    StorageRecords *e = entry_of(storage_id);
    if (!e)
        return false;
    // A case_num of -1 matches the name in any case.
    for (const auto &f : e->files)
        if (f.filename == filename && (case_num == -1 || f.case_num == case_num))
            return true;
    return false;
}

bool RecordTaskListJson::file_is_recording(int storage_id, const std::string &filename) {
    // The open names are fetched before the mutex is taken, so the two are not nested here. The
    // task's own current name is a second source, asked only when no recorder reports the file.
    std::vector<std::string> open = open_names();
    if (std::find(open.begin(), open.end(), filename) != open.end())
        return true;
    std::lock_guard<std::mutex> lk(mutex);
    const RecordTask *t = find_task_by_storage_id(storage_id);
    return t && !t->curr_file_name.empty() && t->curr_file_name == filename;
}

// ---- tasks ----

std::optional<RecordTask> RecordTaskListJson::find_task_copy_by_storage_id(int storage_id, bool lock) {
    Lock lk = maybe_lock(mutex, lock);
    // The copy is made before lk releases the mutex, so the caller can keep it without a lock.
    if (RecordTask *t = find_task_by_storage_id(storage_id))
        return *t;
    return std::nullopt;
}

// The order is the one task_at counts in, so an index into this list works as a position until a
// storage is added or removed.
std::vector<RecordTask> RecordTaskListJson::copy_all_tasks() {
    std::lock_guard<std::mutex> lk(mutex);
    std::vector<RecordTask> out;
    for (const auto &e : storages)
        out.insert(out.end(), e.tasks.begin(), e.tasks.end());
    return out;
}

Json RecordTaskListJson::get_all_tasks_json() {
    std::lock_guard<std::mutex> lk(mutex);
    Json out = Json::array();
    for (const auto &e : storages)
        for (const auto &t : e.tasks)
            out.push_back(record_task_to_json(&t));
    return out;
}

Json RecordTaskListJson::get_task_json_by_index(const std::string &index) {
    std::lock_guard<std::mutex> lk(mutex);
    for (const auto &e : storages)
        for (const auto &t : e.tasks)
            if (t.index == index)
                return record_task_to_json(&t);
    return Json::object();
}

namespace {

// A member of the wrong type throws before the task is changed: callers
// apply it to a copy.
void apply_task_info(RecordTask *t, const Json &info) {
    // An absent key leaves its field as it is. A key that is present with null is not absent: get
    // throws on it.
    auto str = [&](const char *key, std::string &field) {
        if (info.contains(key))
            field = info[key].get<std::string>();
    };
    auto num = [&](const char *key, int32_t &field) {
        if (info.contains(key))
            field = info[key].get<int32_t>();
    };
    str("name", t->name);
    num("record_format", t->record_format);
    num("record_mode", t->record_mode);
    str("file_name_prefix", t->file_name_prefix);
    num("record_loop_mode", t->record_loop_mode);
    num("size_limit", t->size_limit);
    num("time_limit", t->time_limit);
    // Entries are found through their tasks' storage ids, so changing the id of an entry's only
    // task takes the entry's file records along to the new storage.
    num("storage_id", t->storage_id);
    num("stream_id", t->stream_id);
    num("limit_type", t->limit_type);
}

} // namespace

int RecordTaskListJson::set_task_info_by_position(int position, const Json &info) {
    std::lock_guard<std::mutex> lk(mutex);
    RecordTask *t = task_at(position);
    if (!t)
        return 0;
    RecordTask changed = *t;
    // If this throws, the task in the list is still untouched. The change stays in memory until
    // something saves it.
    apply_task_info(&changed, info);
    *t = std::move(changed);
    return position;
}

// The change goes into the list before the write, because the write copies its records from there.
// If the write fails, the old task is put back. The mutex stays held throughout, so no other
// thread sees the unsaved state and t stays valid. The results are -2 for no such task, -1 for a
// failed write and 0 otherwise.
int RecordTaskListJson::set_task_info_and_save(int position, const Json &info, int storage_id) {
    std::lock_guard<std::mutex> lk(mutex);
    RecordTask *t = task_at(position);
    if (!t)
        return -2;
    RecordTask before = *t;
    RecordTask changed = before;
    apply_task_info(&changed, info);
    *t = std::move(changed);
    if (keeps_record_documents() && write_record_task_json(storage_id) != 0) {
        *t = std::move(before);
        return -1;
    }
    return 0;
}

int RecordTaskListJson::set_task_enable_by_position(int position, int value) {
    std::lock_guard<std::mutex> lk(mutex);
    RecordTask *t = task_at(position);
    if (!t)
        return 0;
    t->enable = value;
    return position;
}

int RecordTaskListJson::set_task_run_flag_by_position(int position, int value) {
    std::lock_guard<std::mutex> lk(mutex);
    RecordTask *t = task_at(position);
    if (!t)
        return 0;
    t->run_flag = value;
    return position;
}

int RecordTaskListJson::set_task_enable_by_storage_id(int storage_id, int value) {
    std::lock_guard<std::mutex> lk(mutex);
    RecordTask *t = find_task_by_storage_id(storage_id);
    if (!t)
        return 0;
    t->enable = value;
    // Clearing the name with the switch-off stops file_is_recording and Check_Record_file from
    // taking the last file for one still in progress.
    if (value == 0)
        t->curr_file_name.clear();
    return storage_id;
}

int RecordTaskListJson::set_curr_file_name_by_storage_id(int storage_id, const std::string &name) {
    std::lock_guard<std::mutex> lk(mutex);
    RecordTask *t = find_task_by_storage_id(storage_id);
    if (!t)
        return 0;
    // This has to be a bare file name without a folder, since it is compared with names from the
    // directory scan and from the records. An empty name means that no file is in progress.
    t->curr_file_name = name;
    return storage_id;
}

int RecordTaskListJson::count_active_tasks() {
    std::lock_guard<std::mutex> lk(mutex);
    int n = 0;
    // The comparison adds 0 or 1 for each task: enable values 0, 2 and 5 together count as one.
    for (const auto &e : storages)
        for (const auto &t : e.tasks)
            n += t.enable >= 1 && t.enable <= 3;
    return n;
}

int RecordTaskListJson::has_auto_record_task() {
    std::lock_guard<std::mutex> lk(mutex);
    // Only the mode counts here; a task that is disabled at the moment is included.
    for (const auto &e : storages)
        for (const auto &t : e.tasks)
            if (t.record_mode == 1)
                return 1;
    return 0;
}

// ---- directory scans ----

std::vector<MediaFileInfo> RecordTaskListJson::list_media_files(const std::string &dir) {
    std::vector<MediaFileInfo> out;
    if (dir.empty()) // no record folder (the storage is gone): not the root's files
        return out;
    DIR *d = opendir(fs_path(dir).c_str());
    if (!d)
        return out;
    while (struct dirent *ent = readdir(d)) {
        // Folders and symbolic links are passed over, so the scan stays in this one folder.
        if (ent->d_type != DT_REG)
            continue;
        const std::string name = ent->d_name;
        // The last dot decides, so "a.b.mp4" counts as ".mp4". The comparison is case-sensitive.
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            continue;
        const std::string ext = name.substr(dot);
        if (ext != ".mp4" && ext != ".mov" && ext != ".ts")
            continue;
        MediaFileInfo m;
        m.name = name;
        m.path = dir + "/" + name;
        // Sizes are whole units of 1048576 bytes, cut off by the integer division but at least 1:
        // 300 bytes give 1 and 5000000 bytes give 4. A size of 0 means that stat failed.
        struct stat st;
        if (stat(fs_path(m.path).c_str(), &st) != 0)
            m.size_mb = 0;
        else if (st.st_size <= 1048576)
            m.size_mb = 1;
        else
            m.size_mb = static_cast<double>(st.st_size / 1048576);
        out.push_back(std::move(m));
    }
    closedir(d);
    return out;
}

std::vector<MediaFileInfo> RecordTaskListJson::list_patient_media_files(const std::string &root) {
    std::vector<MediaFileInfo> out;
    std::string text;
    if (root.empty() || !read_file(fs_path(root + "/config.json"), &text) || text.empty())
        return out;
    Json doc = json_parse_or_discarded<Json>(text);
    // An unusable document gives an empty list. In Check_Record_file that adds no records and
    // drops none, because it looks for each recorded file itself.
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("patient_list") || !doc["patient_list"].is_array())
        return out;
    for (const auto &p : doc["patient_list"]) {
        if (!p.is_object() || !p.contains("path") || !p["path"].is_string())
            continue;
        const std::string dir = p["path"].get<std::string>();
        // The card's document names the folders: scan only those inside the
        // record root, whatever it says.
        if (!inside(dir, root))
            continue;
        // The rows of all folders go into one list, so the same name can appear more than once
        // with different paths.
        auto rows = list_media_files(dir);
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}
