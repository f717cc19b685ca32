// What the patient sources share: the document paths of a storage, reading
// and writing its documents, and the small JSON tests they all make.
#pragma once

#include "api_types.h"
#include "log.h"

#include "../record/storage.h"

#include <mutex>
#include <string>

namespace patient_store {

// "<record root>" of the storage, "" when it has none (not mounted).
std::string record_root(int storage_id);
// "<root>/config.json".
std::string config_path_of_root(const std::string &root);
// The case a request addresses by "case_num" and the storage's paths;
// false when the request names no case or the storage has no record root.
struct CaseRequest {
    int n = 0;
    std::string root, config;
};
bool case_request(const Json &data, int storage_id, CaseRequest *out);
// "<root>/case_<n>" and its "patient_info.json".
std::string case_dir(const std::string &root, int case_num);
std::string case_doc_path(const std::string &root, int case_num);

bool file_exists(const std::string &device_path);
// A document read when its file exists and is not empty (with the
// "buffer.st_size" log line when log_size), else null. A file that does not
// parse throws.
Json read_doc(const std::string &device_path, bool log_size);
// Pretty-printed with a final newline through the atomic writer; 0 or -1.
int write_doc(const std::string &device_path, const Json &doc);

// Null, {} or [].
inline bool is_empty(const Json &j) { return j.is_null() || ((j.is_object() || j.is_array()) && j.empty()); }
inline bool has(const Json &obj, const char *key) { return obj.is_object() && obj.contains(key); }
// The member, or null when obj is no object or lacks it.
inline const Json &member(const Json &obj, const char *key) {
    static const Json null_value;
    if (!obj.is_object())
        return null_value;
    auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}
// doc["patient_list"], made an empty array when missing or null.
Json &ensure_list(Json &doc);
// The case number of a stored record when it names a folder of its own (an
// integer); false otherwise, so a tampered record never steers a path.
bool stored_case_num(const Json &record, int *out);

// Reads a case document afresh under its lock, lets change() edit it and
// writes it back. A folder that is gone makes the write fail and the case
// document is skipped: the storage document was written before it.
template <class F> void update_case_doc(const std::string &path, bool log_size, F change) {
    std::lock_guard<std::mutex> lk(storage_document_lock(path));
    Json doc;
    try {
        doc = read_doc(path, log_size);
        change(doc);
    } catch (const std::exception &e) {
        // It was read a moment ago, before the storage document was written.
        LOGE("error e.what()=%s \n", e.what());
        return;
    }
    write_doc(path, doc);
}

} // namespace patient_store
