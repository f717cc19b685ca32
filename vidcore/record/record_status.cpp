// The request-level face of the record tasks: enable requests, settings
// changes, deleting a recording, the record status JSON and the record
// health check of the status monitor.
#include "record_naming.h"
#include "record_tasks.h"

#include "record_module.h"
#include "record_task_list_json.h"
#include "api_entry.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "record.h"
#include "ringbuf.h"
#include "storage.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMedicalCaseProduct = 4;

bool is_media_name(const std::string &name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot);
    return ext == ".mp4" || ext == ".mov" || ext == ".ts";
}

int max_recorders() {
    ProductConfig *cfg = record_product_config();
    return cfg ? cfg->max_recorders : 1;
}

// The task of that index in a copy of all tasks, and the number of tasks
// that are paused or beyond.
bool find_by_index(const std::string &index, RecordTask *out, int *held) {
    bool found = false;
    *held = 0;
    for (const RecordTask &t : record_task_list_json().copy_all_tasks()) {
        if (t.enable >= 2)
            ++*held;
        if (!found && t.index == index) {
            *out = t;
            found = true;
        }
    }
    return found;
}

bool find_by_storage(int storage_id, RecordTask *out, int *held) {
    bool found = false;
    *held = 0;
    for (const RecordTask &t : record_task_list_json().copy_all_tasks()) {
        if (t.enable >= 2)
            ++*held;
        if (!found && t.storage_id == storage_id) {
            *out = t;
            found = true;
        }
    }
    return found;
}

bool entry_exists(const std::string &device_path) {
    struct stat st;
    return ::lstat(fs_path(device_path).c_str(), &st) == 0;
}

bool remove_path(const std::string &device_path) { return ::unlink(fs_path(device_path).c_str()) == 0; }

void set_record_state(int32_t any, int32_t usb, int32_t sd, int32_t nas) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.rec_any = any;
    gp.rec_usb = usb;
    gp.rec_sd = sd;
    gp.rec_nas = nas;
    global_params_set(&gp, GP_RECORD_STATE);
}

// The integer members a task's settings request may change, each within
// what its setting holds: the container (0 MP4, 1 MPEG-TS, 2 MOV), manual
// or automatic, loop recording, the split (by size, by time, none), the
// storage (-1 none, 0 SD card to 3 NAS), and the size and time choices
// and the stream, any number.
struct TaskIntMember {
    const char *key;
    int lo, hi;
};
constexpr TaskIntMember kTaskIntMembers[] = {
    {"record_format", 0, 2},          {"record_mode", 0, 1},        {"record_loop_mode", 0, 1},
    {"limit_type", 0, 2},             {"storage_id", -1, 3},        {"size_limit", INT_MIN, INT_MAX},
    {"time_limit", INT_MIN, INT_MAX}, {"stream_id", 0, INT_MAX},
};

// Every integer member present holds what its setting can.
bool task_info_ints_valid(const Json &req) {
    return std::all_of(std::begin(kTaskIntMembers), std::end(kTaskIntMembers), [&](const TaskIntMember &m) {
        return !req.contains(m.key) || api_member_within(req, m.key, m.lo, m.hi).has_value();
    });
}

} // namespace

int Record_set_task_enable(const Json &req, const Json *audio, const Json *video, int keep_stopped, int key_handover,
                           int beep) {
    LOGD("Record_set_task_enable \n");
    if (!req.is_object() || !req.contains("index") || !req.contains("enable"))
        return -1;
    const std::string index = req["index"].get<std::string>();
    // A fraction or a number past an int is no transition: it throws as a
    // value of another type does, not cut to a stop or wrapped to a start.
    const int enable = api_member_needed(req, "enable");
    LOGD("index_new=%s,enable=%d \n", index.c_str(), enable);
    const int max = max_recorders();
    if (enable == 1 && record_task_list().count() >= max)
        return -6;
    RecordTask task;
    int held = 0;
    const bool found = find_by_index(index, &task, &held);
    if (enable == 1 && held == max)
        return -6;
    if (!found)
        return -2;
    int r = record_task_set_enable_state(task, enable, audio, video, keep_stopped, key_handover, beep);
    LOGD("Record_set_task_enable Exit !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! \n ");
    return r;
}

int record_api_set_task_enable(const Json &req, const Json &audio, const Json &video) {
    if (record_product_id() != kRuggedProduct)
        record_ring_flush();
    return Record_set_task_enable(req, &audio, &video, 1, 0, 1);
}

int record_monitor_split_task(Json &req, const Json &audio, const Json &video) {
    if (!req.is_object() || !req.contains("index") || !req["index"].is_string())
        return -1;
    return record_task_split(req["index"].get<std::string>(), &audio, &video);
}

int record_monitor_close_task(Json &req, const Json &audio, const Json &video) {
    return Record_set_task_enable(req, &audio, &video, 0, 0, 1);
}

int Record_set_task_enable2(const Json &req, const Json &audio, const Json &video) {
    const int enable = api_member_needed(req, "enable");
    const int storage_id = req.at("storage_id").get<int>();
    const int format = req.contains("record_format") ? req["record_format"].get<int>() : -1;
    const int max = max_recorders();
    if (enable == 1 && record_task_list().count() >= max)
        return -6;
    RecordTask task;
    int held = 0;
    const bool found = find_by_storage(storage_id, &task, &held);
    if (enable == 1 && held == max)
        return -6;
    if (!found)
        return -2;
    if (format != -1)
        task.record_format = format;
    int r = record_task_set_enable_state(task, enable, &audio, &video, 1, 0, 1);
    LOGD("Record_set_task_enable2 Exit !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! \n ");
    return r;
}

int Record_set_task_enable_flush(const Json &req, const Json &audio, const Json &video) {
    record_ring_flush();
    return Record_set_task_enable2(req, audio, video);
}

int Record_set_task_info(const Json &req) {
    const std::string index = req.at("index").get<std::string>();
    LOGD("index=%s \n", index.c_str());
    (void)req.at("storage_id");
    // Checked before anything is looked at: a fraction, a boolean or a
    // number its member cannot hold changes nothing.
    if (!task_info_ints_valid(req))
        return -6;
    const int storage_id = req["storage_id"].get<int>();
    // The one check of the mount: the write below relies on it.
    if (storage_check_mounted(storage_id) != 0)
        return -4;
    // The prefix goes into the path of every file of the task.
    auto prefix = req.find("file_name_prefix");
    if (prefix != req.end() && (!prefix->is_string() || !record_prefix_valid(prefix->get<std::string>())))
        return -6;
    RecordTaskListJson &doc = record_task_list_json();
    std::vector<RecordTask> all = doc.copy_all_tasks();
    size_t pos = 0;
    while (pos < all.size() && all[pos].index != index)
        ++pos;
    if (pos == all.size())
        return -2;
    if (all[pos].enable == 1)
        return -1;
    if (req.contains("limit_type") && req["limit_type"] == 2) {
        Json info = storage_info_json_of(storage_id);
        if (info.is_object() && info.value("file_system", 0) == 1)
            return -3;
    }
    switch (doc.set_task_info_and_save(static_cast<int>(pos), req, storage_id)) {
    case 0:
        return 0;
    case -2:
        return -2;
    default:
        return -5;
    }
}

int Record_del_record_file(const Json &req) {
    try {
        // The name as the record list gives it: a card's name that is not
        // UTF-8 comes back in its escaped form.
        const std::string listed_name = req.at("filename").get<std::string>();
        std::string filename = card_name_bytes(listed_name);
        const std::string file_url = req.at("file_url").get<std::string>();
        LOGD("del filename = %s \n", filename.c_str());
        LOGD("del file_url = %s \n", file_url.c_str());
        // Only a plain name within the record folder is ever deleted.
        if (!record_plain_file_name(filename))
            return 255;
        // A fraction or a number past an int names no storage or case: it
        // throws, as a value of another type does, and nothing is deleted.
        const int storage_id = req.contains("storage_id") ? api_member_needed(req, "storage_id") : 0;
        const bool by_case = record_product_id() == kMedicalCaseProduct && req.contains("case_num") &&
                             req.contains("storage_id");
        const int case_num = by_case ? api_member_needed(req, "case_num") : -1;
        const std::string folder = by_case ? record_case_dir_of(storage_id, case_num) : record_case_dir(storage_id);
        // An unknown or unmounted storage has no record folder: the name
        // alone would point at the file system's root.
        if (folder.empty())
            return 255;
        // A name that is UTF-8 and only looks escaped is itself a file.
        if (filename != listed_name && !entry_exists(folder + "/" + filename) &&
            entry_exists(folder + "/" + listed_name))
            filename = listed_name;
        const std::string path = folder + "/" + filename;
        RecordTaskListJson &doc = record_task_list_json();
        if (!entry_exists(path)) {
            LOGD("del filename = %s  error,file not found \n", filename.c_str());
            doc.Check_Record_file(storage_id, true);
            return 1;
        }
        // Only a finished recording goes: never the card's documents, its
        // photos, or the file being written. Products without file records
        // go by the recording's kind of name.
        const int pid = record_product_id();
        const bool listed = pid == kRuggedProduct || pid == kNoFileRecordProduct
                                ? is_media_name(filename)
                                : doc.file_is_listed(storage_id, filename, by_case ? case_num : -1);
        if (!listed || doc.file_is_recording(storage_id, filename)) {
            LOGD("del filename = %s  error, not a finished recording \n", filename.c_str());
            return 255;
        }
        if (record_product_id() == kRuggedProduct) {
            const size_t dot = filename.rfind('.');
            const std::string stem = folder + "/" + (dot == std::string::npos ? filename + "." : filename.substr(0, dot + 1));
            for (const char *ext : {"gpx", "csv"}) {
                const std::string companion = stem + ext;
                printf("%s\n", companion.c_str());
                if (entry_exists(companion)) {
                    LOGD("remove %s \n", companion.c_str());
                    remove_path(companion);
                }
            }
        }
        if (!remove_path(path)) {
            LOGD("del filename = %s  error \n", filename.c_str());
            return 255;
        }
        LOGD("del filename = %s  OKOKOK \n", filename.c_str());
        if (by_case)
            record_remove_file_record(storage_id, case_num, filename);
        else
            doc.Check_Record_file(storage_id, true);
        return 1;
    } catch (const std::exception &e) {
        LOGD("e.what() = %s \n", e.what());
        return 255;
    }
}

Json Record_get_task_info(const Json &req) {
    if (!req.is_object() || !req.contains("index"))
        return Json::object();
    return record_task_list_json().get_task_json_by_index(req["index"].get<std::string>());
}

int record_status_code(int storage_status, bool has_recorder, int recorder_state) {
    switch (storage_status) {
    case 0:
        return 4;
    case 1:
        if (!has_recorder)
            return 0;
        if (recorder_state >= 0 && recorder_state <= 2)
            return recorder_state;
        return recorder_state == 4 ? 3 : 0;
    case 2:
        return 3;
    case 3:
        return 7;
    case 4:
        return 8;
    case 5:
        return 10;
    default:
        return 9;
    }
}

Json Record_get_status_json(int status_flag) {
    std::map<std::string, RecordTaskStatus> open = record_task_list().status_list();
    Json out = Json::array();
    auto code = [&](int c) { return status_flag == 0 ? 5 : c; };
    for (const RecordTask &t : record_task_list_json().copy_all_tasks()) {
        Json j = record_task_to_json(&t);
        const std::string index = j["index"].get<std::string>();
        const int sid = j["storage_id"].get<int>();
        Json info = storage_info_json_of(sid);
        const int storage_status = info.is_object() ? info.value("status", 0) : 0;
        auto it = open.find(index);
        if (it != open.end()) {
            j["duration"] = it->second.duration;
            j["curr_file_size"] = it->second.file_size_kb >> 10;
            j["status"] = code(record_status_code(storage_status, true, it->second.state));
        } else {
            j["duration"] = 0;
            j["curr_file_size"] = 0;
            if (t.status != 3)
                j["status"] = code(record_status_code(storage_status, false, 0));
        }
        j["storageInfo"] = info;
        out.push_back(std::move(j));
    }
    for (const Json &s : Storage_get_info_json()) {
        if (s.value("status", 0) != 5)
            continue;
        const int sid = s.value("index", -1);
        RecordTask t = default_record_task(sid);
        Json j = record_task_to_json(&t);
        j["storageInfo"] = storage_info_json_of(sid);
        j["status"] = code(record_status_code(5, false, 0));
        out.push_back(std::move(j));
    }
    return out;
}

int Get_Record_status_info(int storage_id, int status_flag) {
    for (const Json &e : Record_get_status_json(status_flag)) {
        if (e.value("storage_id", -1) != storage_id)
            continue;
        if (!e.contains("enable")) {
            LOGW("record_info rec_enable  = NULL !!!\n");
            return 0;
        }
        return e["enable"].get<int>();
    }
    return 0;
}

int record_in_progress() {
    GlobalParams gp;
    global_params_get(&gp);
    return gp.rec_any == 1 ? 1 : 0;
}

int Record_task_is_open(int storage_id) {
    std::set<int32_t> ids = record_task_list().storage_ids_copy();
    return ids.count(storage_id) ? 1 : 0;
}

std::vector<RecordTaskMark> record_tasks_check(int check_flag, int *out) {
    RecordModule &m = record_module();
    int dummy = 0;
    if (!out)
        out = &dummy;
    if (m.clearing.load()) {
        *out = -1;
        return {};
    }
    RecordTaskList &list = record_task_list();
    if (list.empty()) {
        set_record_state(0, 0, 0, 0);
        *out = -2;
        if (check_flag && record_task_list_json().has_auto_record_task())
            *out = -5;
        return {};
    }
    std::set<int32_t> ids = list.storage_ids_copy();
    set_record_state(1, ids.count(1) || ids.count(2) ? 1 : 0, ids.count(0) ? 1 : 0, ids.count(3) ? 1 : 0);
    if (!m.running.load() || list.empty()) {
        *out = -3;
        return {};
    }
    if (record_task_list_json().count_active_tasks() != list.count()) {
        if (m.mismatch.load() > 5) {
            *out = -4;
            m.mismatch.store(1);
        } else {
            m.mismatch.fetch_add(1);
        }
    }
    return list.check_tasks(check_flag);
}

Json record_tasks_json() { return record_task_list_json().get_all_tasks_json(); }

Json record_task_files_page(Json &reply, const Json &data) {
    ProductConfig *cfg = record_product_config();
    return record_task_list_json().get_task_files_page(reply, data, cfg ? cfg->medical : 0);
}

std::vector<RecordTask> record_tasks_copy() { return record_task_list_json().copy_all_tasks(); }

int record_task_list_del_case_files(int storage_id, int case_num) {
    return record_task_list_json().remove_case_files(storage_id, case_num, true);
}

int record_remove_file_record(int storage_id, int case_num, const std::string &filename) {
    return record_task_list_json().remove_file_record(storage_id, case_num, filename, true);
}

RecordTask record_task_recorder_params(const std::string &index) { return record_task_list().copy_by_index(index).task; }

std::vector<std::string> record_list_media_files(const std::string &folder) {
    std::vector<std::string> names;
    for (const MediaFileInfo &f : RecordTaskListJson::list_media_files(folder))
        names.push_back(f.name);
    std::sort(names.begin(), names.end());
    return names;
}
