// Patient records: adding, editing and reading the cases of a storage's
// config.json, their numbering and the copy in each case's
// patient_info.json.
#include "patient.h"
#include "patient_store.h"

#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "utils.h"

#include "../record/storage.h"
#include "../system/queries/queries.h"

#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace patient_store;

// ---- shared document helpers ------------------------------------------------

namespace patient_store {

// Callers take an empty result to mean that no root could be found, and stop before building any
// path from it.
std::string record_root(int storage_id) { return record_root_dir(storage_id); }

std::string config_path_of_root(const std::string &root) { return root + "/config.json"; }

// Fills out step by step, so on false it may be half set: without a root, n is already stored but
// config is not. Callers use the fields only after true.
bool case_request(const Json &data, int storage_id, CaseRequest *out) {
    if (!has(data, "case_num"))
        return false;
    out->n = data["case_num"].get<int>();
    out->root = record_root(storage_id);
    if (out->root.empty())
        return false;
    out->config = config_path_of_root(out->root);
    return true;
}

// The number is not padded: root "/r" and case 12 give "/r/case_12". The add also stores this text
// as the record's path, so changing the pattern would cut old records off from their folders.
std::string case_dir(const std::string &root, int case_num) { return root + "/case_" + std::to_string(case_num); }

std::string case_doc_path(const std::string &root, int case_num) {
    return case_dir(root, case_num) + "/patient_info.json";
}

// Succeeds for any kind of entry, a directory included; the add relies on that to detect leftover
// case folders.
bool file_exists(const std::string &device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }

// A missing, empty or unreadable document and an unusable path all come back as null, which
// callers treat as a document with no records. Text that does not parse is different: it raises an
// exception, so callers stop before they overwrite it.
Json read_doc(const std::string &device_path, bool log_size) {
    struct stat st;
    // The usability check takes the device path, while stat and the read take the file system path
    // that fs_path makes of it.
    const std::string file = fs_path(device_path);
    if (!storage_path_usable(device_path) || stat(file.c_str(), &st) != 0)
        return Json();
    if (log_size)
        LOGD("buffer.st_size = %lld  \n", static_cast<long long>(st.st_size));
    if (st.st_size <= 0)
        return Json();
    std::string text;
    if (!read_file(file, &text))
        return Json();
    return json_parse<Json>(text);
}

// Replaces the whole document. Callers therefore hold the document's lock from their read_doc up
// to this call, or a change made in between would be lost.
int write_doc(const std::string &device_path, const Json &doc) {
    // Never into a folder that leads out of the card.
    if (storage_path_usable(device_path) && write_file_atomic(fs_path(device_path), doc.dump(4) + "\n") == 0)
        return 0;
    LOGE("cannot write %s \n", device_path.c_str());
    return -1;
}

// Also works on the null document that read_doc gives for a missing file: indexing turns null into
// an object. The result refers into doc, so edits made through it are what write_doc later saves.
Json &ensure_list(Json &doc) {
    Json &list = doc["patient_list"];
    if (list.is_null())
        list = Json::array();
    return list;
}

// Leaves out untouched on false. A number stored as text, such as "5", does not count as a case
// number.
bool stored_case_num(const Json &record, int *out) {
    const Json &n = member(record, "case_num");
    if (!n.is_number_integer())
        return false;
    *out = n.get<int>();
    return true;
}

} // namespace patient_store

namespace {

using DocLock = std::lock_guard<std::mutex>;

// The highest integer `key` among the records (0 for none).
int highest(const Json &list, const char *key) {
    int top = 0;
    if (!list.is_array())
        return 0;
    // Values that are not integers are skipped: 3, 7 and "9" give 7. As top starts at 0, negative
    // numbers never win.
    for (const auto &r : list) {
        const Json &v = member(r, key);
        if (v.is_number_integer() && v.get<int>() > top)
            top = v.get<int>();
    }
    return top;
}

// One above the highest id in use: ids 2 and 5 give 6, and an empty list gives 1. A document
// without any list gives 0.
int patient_id_of(const Json &doc) {
    if (!has(doc, "patient_list"))
        return 0;
    return highest(doc["patient_list"], "patient_id") + 1;
}

// The number of this patient's next case: with cases 1 and 2 stored it is 3, and for a patient
// with no record in the list it is 1.
int patient_case_of(const Json &doc, int patient_id) {
    if (!has(doc, "patient_list"))
        return 0;
    int top = 0;
    for (const auto &r : doc["patient_list"]) {
        if (member(r, "patient_id") != Json(patient_id))
            continue;
        const Json &c = member(r, "patient_case");
        if (c.is_number_integer() && c.get<int>() > top)
            top = c.get<int>();
    }
    return top + 1;
}

// Eight digits for the numbers that fit, else nothing.
std::string generated_id(int n) {
    // Above 99999999 the format would print nine digits, as its width is only a minimum. 42
    // becomes "00000042".
    if (n < 0 || n > 99999999)
        return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", n);
    return buf;
}

// A text member when present, not null and not empty; else the fallback.
std::string text_or(const Json &data, const char *key, const std::string &fallback) {
    const Json &v = member(data, key);
    if (v.is_null())
        return fallback;
    std::string s = v.get<std::string>();
    return s.empty() ? fallback : s;
}

// Unlike text_or, this keeps the value in whatever type the request sent and replaces only null.
Json value_or_empty_text(const Json &data, const char *key) {
    const Json &v = member(data, key);
    return v.is_null() ? Json("") : v;
}

// The birth date of a request into rec's "year", "month", "day": the three
// texts when all are given and form a valid day, three empty texts when
// one is missing, null or empty. false when the date is refused (rec is
// then not touched).
bool take_birth_date(const Json &data, Json &rec) {
    const Json &y = member(data, "year"), &m = member(data, "month"), &d = member(data, "day");
    std::string ys, ms, ds;
    if (!y.is_null() && !m.is_null() && !d.is_null()) {
        ys = y.get<std::string>();
        ms = m.get<std::string>();
        ds = d.get<std::string>();
    }
    // One blank part voids the whole date, so a record never holds a year without its month and
    // day.
    if (ys.empty() || ms.empty() || ds.empty()) {
        ys.clear();
        ms.clear();
        ds.clear();
    } else {
        // Today's date is the upper bound, so a birth in the future is refused. The parts of today
        // are numbers, while those of the request are texts and are converted here.
        const Json today = get_systime_json();
        if (!Patient_birth_date_valid(today.at("year").get<int>(), today.at("month").get<int>(),
                                      today.at("day").get<int>(), std::stoi(ys), std::stoi(ms), std::stoi(ds)))
            return false;
    }
    // Stored as typed, not normalised: a month sent as "5" stays "5".
    rec["year"] = ys;
    rec["month"] = ms;
    rec["day"] = ds;
    return true;
}

void refuse_date(Json &reply) { reply_set(reply, "Entering a date is not legal", "160005"); }

// A record with the same case number as current_patient replaces it.
void refresh_current(Json &doc, const Json &record) {
    // The document holds a full copy of the selected patient, not a reference to the list. An
    // edited record must be passed through here before write_doc, or the copy would go on showing
    // the old values.
    auto cur = doc.find("current_patient");
    if (cur != doc.end() && !is_empty(*cur) && has(*cur, "case_num") && has(record, "case_num") &&
        (*cur)["case_num"] == record["case_num"])
        *cur = record;
}

void refuse_no_root(Json &reply) { reply_set(reply, "Please select the disk first", "100002"); }

} // namespace

// ---- numbering --------------------------------------------------------------

int Patient_next_case_num(int storage_id) {
    // Looks at the list alone and takes no lock, so the result is a forecast and reserves nothing.
    // The add also passes over existing folders and may end up with a higher number.
    const std::string root = record_root(storage_id);
    if (root.empty())
        return 1;
    Json doc = read_doc(config_path_of_root(root), false);
    return highest(member(doc, "patient_list"), "case_num") + 1;
}

int Get_Patient_id(const std::string &config_path) { return patient_id_of(read_doc(config_path, true)); }

int Get_Patient_case(const std::string &config_path, int patient_id) {
    return patient_case_of(read_doc(config_path, true), patient_id);
}

// Works on the document in memory; the caller holds the lock and writes it. Records with patient
// ids 4, 4 and 9 get the amounts 2, 2 and 1. A record without a patient id is left as it is.
void Patient_count_cases(Json &doc) {
    if (!has(doc, "patient_list") || !doc["patient_list"].is_array())
        return;
    Json &list = doc["patient_list"];
    // Every record is recounted, because one new case changes the amount on all older records of
    // the same patient.
    for (auto &r : list) {
        if (!has(r, "patient_id"))
            continue;
        int count = 0;
        for (const auto &o : list)
            if (has(o, "patient_id") && o["patient_id"] == r["patient_id"])
                ++count;
        r["patient_case_amount"] = count;
    }
}

// Returns 1 for a valid date and 0 otherwise. Today is passed in, so the result depends on the
// arguments alone.
int Patient_birth_date_valid(int today_year, int today_month, int today_day, int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1)
        return 0;
    int days = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11)
        days = 30;
    else if (month == 2)
        days = ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 29 : 28;
    if (day > days)
        return 0;
    // The age is a plain difference of years, so with today in 2024 any day of 1874 passes (150)
    // and 1873 does not (151).
    const int age = today_year - year;
    if (age < 0 || age > 150)
        return 0;
    // Only the current year needs a look at month and day. If today is 10 May, a birth on 10 May
    // passes and one on 11 May is refused.
    if (year == today_year && (month > today_month || (month == today_month && day > today_day)))
        return 0;
    return 1;
}

// ---- adding ----------------------------------------------------------------

int Patient_add_message_task(Json &reply, const Json &data, int storage_id) {
    // Mode 0, also used when the request names none, creates a new patient; mode 1 adds a further
    // case for the patient who has the given id. The result is 0 when added, -1 when refused or
    // not saved, and -2 when the mount check refuses.
    const int add_mode = has(data, "add_mode") ? data["add_mode"].get<int>() : 0;
    const std::string root = record_root(storage_id);
    if (root.empty()) {
        refuse_no_root(reply);
        return -1;
    }
    const std::string config = config_path_of_root(root);
    std::string case_path;
    Json record = Json::object();
    {
        // Held from the read to the write of the config, so two adds at the same time cannot take
        // the same case number or lose each other's record.
        DocLock lk(storage_document_lock(config));
        Json doc = read_doc(config, true);
        // Must come before ensure_list: on a document without a list this gives 0, while with the
        // empty list in place it would give 1. The first patient of such a storage thus gets id 0
        // and the second gets 1.
        const int next_patient_id = patient_id_of(doc);
        Json &list = ensure_list(doc);

        // A folder that outlived its record (a refused add of an older
        // firmware, a list replaced by hand) would mix two cases' files, so
        // its number is passed over.
        int n = highest(list, "case_num") + 1;
        // With 4 as the highest number in the list and a folder case_5 on the card, the new case
        // becomes 6.
        while (file_exists(case_dir(root, n)))
            ++n;
        const std::string folder = case_dir(root, n);

        const Json &req_id = member(data, "id");
        const std::string id = req_id.is_null() ? std::string() : req_id.get<std::string>();
        record["id"] = id;
        if (add_mode == 1) {
            for (const auto &src : list) {
                if (member(src, "id") != Json(id))
                    continue;
                // These fields describe the person rather than the visit. They are taken over all
                // together or not at all, so a new case never mixes a partly filled source into
                // its record.
                static const char *kCopied[] = {"firstname", "id",  "secondname", "thirdname", "year",
                                                "month",     "day", "gender",     "patient_id"};
                bool whole = true;
                for (const char *k : kCopied)
                    whole = whole && has(src, k);
                if (whole) {
                    for (const char *k : kCopied)
                        record[k] = src[k];
                    // Keeps the patient id and moves on to that patient's next case number, for
                    // instance 3 after cases 1 and 2.
                    record["patient_case"] = patient_case_of(doc, src["patient_id"].get<int>());
                }
                // The first match decides. New records go to the front of the list, so this is the
                // patient's most recently added case.
                break;
            }
        } else if (add_mode == 0) {
            // Empty ids are not compared, since several requests may leave the id out; such a
            // record gets a generated one below.
            if (!id.empty())
                for (const auto &r : list)
                    if (member(r, "id") == Json(id)) {
                        reply_set(reply, "Patient id duplication", "160007");
                        return -1;
                    }
            // Built from the case number, so case 7 gets the id "00000007".
            if (id.empty())
                record["id"] = generated_id(n);
            record["firstname"] = text_or(data, "firstname", "Patient" + std::to_string(n));
            record["secondname"] = text_or(data, "secondname", "");
            record["thirdname"] = text_or(data, "thirdname", "");
            // -1 stands for a gender that the request did not give.
            record["gender"] = has(data, "gender") ? data["gender"] : Json(-1);
            record["patient_id"] = next_patient_id;
            record["patient_case"] = 1;
        }
        record["case_num"] = n;
        record["check_time"] = get_systime_json();
        record["check_info"] = nullptr;
        if (!take_birth_date(data, record)) {
            refuse_date(reply);
            return -1;
        }
        record["doctor"] = value_or_empty_text(data, "doctor");
        record["message"] = value_or_empty_text(data, "message");
        record["path"] = folder;
        LOGD("Save the patient information to:%s\n", config.c_str());
        // The last check before anything is created: a refusal here leaves neither a folder nor a
        // changed document behind.
        if (storage_is_mounted(storage_id) == 2) {
            reply_set(reply, "Failed to add patient information", "100001");
            return -2;
        }

        case_path = case_doc_path(root, n);
        (void)read_doc(case_path, false); // a case document that does not parse stops the add here
        if (!make_dirs(folder, 0775))
            std::fprintf(stderr, "Failed to create directory: %s\n", folder.c_str());
        // At the front, so the list runs from newest to oldest. The insert comes before the count
        // below, which must include the new record.
        list.insert(list.begin(), record);
        doc["current_patient"] = record;
        Patient_count_cases(doc);
        // When this fails, a folder already made stays on the card, and the next add passes over
        // its number.
        if (write_doc(config, doc) != 0) {
            reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
            return -1;
        }
    }
    LOGD("Save the patient information to:%s\n", case_path.c_str());
    // The config comes first and the case's own copy second, after the config lock has been
    // released.
    update_case_doc(case_path, true, [&](Json &cdoc) { cdoc["patient_info"] = record; });
    return 0;
}

// ---- editing ----------------------------------------------------------------

int Patient_edit_message_task(const Json &data, int storage_id) {
    // The result is 0 on every return, including a request without a case number and a config that
    // could not be written; the latter shows only in the log.
    CaseRequest req;
    if (!case_request(data, storage_id, &req))
        return 0;
    const int n = req.n;
    const std::string &root = req.root;
    const std::string &config = req.config;
    static const char *kKeys[] = {"id",  "firstname", "secondname", "thirdname", "year",      "month",
                                  "day", "doctor",    "gender",     "message",   "check_info"};
    // All eleven keys must be there for any field to change. A request that lacks one leaves the
    // record's values as they were.
    bool whole = true;
    for (const char *k : kKeys)
        whole = whole && has(data, k);

    const std::string case_path = case_doc_path(root, n);
    {
        LOGD("edit the patient information from:%s\n", config.c_str());
        DocLock lk(storage_document_lock(config));
        Json doc = read_doc(config, true);
        Json &list = ensure_list(doc);
        if (!doc.contains("current_patient"))
            doc["current_patient"] = nullptr;
        for (auto &r : list) {
            if (member(r, "case_num") != Json(n))
                continue;
            // A null third name is stored as an empty text, the form in which the add also stores
            // a missing one.
            if (whole)
                for (const char *k : kKeys)
                    r[k] = (std::string(k) == "thirdname" && data[k].is_null()) ? Json("") : data[k];
            refresh_current(doc, r);
            break;
        }
        (void)read_doc(case_path, false);
        // The case document was read just before this to prove that it parses. A damaged one
        // raises an exception there, so the config is not changed when its copy could not follow.
        if (write_doc(config, doc) != 0)
            return 0;
    }
    LOGD("edit the patient information to:%s\n", case_path.c_str());
    update_case_doc(case_path, true, [&](Json &cdoc) {
        // Indexing creates patient_info when the case document does not have it yet.
        Json &info = cdoc["patient_info"];
        if (whole)
            for (const char *k : kKeys)
                info[k] = data[k];
    });
    return 0;
}

// Changes the person on every case that carries this patient id, unlike Patient_edit_message_task,
// which changes one case.
int Patient_edit_Patient_task(Json &reply, const Json &data, int storage_id) {
    if (!has(data, "patient_id"))
        return 0;
    const int p = data["patient_id"].get<int>();
    const std::string root = record_root(storage_id);
    if (root.empty()) {
        refuse_no_root(reply);
        return -1;
    }
    const std::string config = config_path_of_root(root);
    // The id and the three names change only as a group. The birth date and the gender are handled
    // separately below and do not depend on it.
    const bool names = has(data, "id") && has(data, "patient_id") && has(data, "firstname") &&
                       has(data, "secondname") && has(data, "thirdname");
    static const char *kCaseKeys[] = {"id", "firstname", "secondname", "thirdname", "year", "month", "gender", "day"};
    bool case_keys = true;
    for (const char *k : kCaseKeys)
        case_keys = case_keys && has(data, k);

    // Collected under the config lock and used after it is released, so the case documents are
    // updated only once the config has been saved.
    std::vector<std::string> case_paths;
    {
        LOGD("edit the patient information from:%s\n", config.c_str());
        DocLock lk(storage_document_lock(config));
        Json doc = read_doc(config, true);
        Json &list = ensure_list(doc);
        // A refusal inside this loop returns before write_doc, so records already changed in
        // memory are dropped and the file keeps its old state: the edit applies to all cases or to
        // none.
        for (auto &r : list) {
            if (member(r, "patient_id") != Json(p))
                continue;
            if (names) {
                const std::string id = data["id"].get<std::string>();
                if (id.empty()) {
                    reply_set(reply, "The ID cannot be empty", "160008");
                    return -1;
                }
                // Cases of one patient share an id, so only a record with another patient id
                // counts as a duplicate. If patient 4 has two cases with "A1", saving "A1" for
                // patient 4 passes, but for patient 9 it is refused.
                for (const auto &o : list)
                    if (member(o, "id") == Json(id) && member(o, "patient_id") != data["patient_id"]) {
                        reply_set(reply, "Patient id duplication", "160007");
                        return -1;
                    }
                r["id"] = id;
                r["firstname"] = data["firstname"];
                r["secondname"] = data["secondname"];
                r["thirdname"] = data["thirdname"].is_null() ? Json("") : data["thirdname"];
            }
            if (!take_birth_date(data, r)) {
                refuse_date(reply);
                return -1;
            }
            if (has(data, "gender"))
                r["gender"] = data["gender"];
            // After all changes to r, as it copies the record as it stands now.
            refresh_current(doc, r);
            int c;
            // A record without an integer case number is still edited in the list, but no folder
            // can be derived from it.
            if (stored_case_num(r, &c)) {
                case_paths.push_back(case_doc_path(root, c));
                (void)read_doc(case_paths.back(), false);
            }
        }
        if (write_doc(config, doc) != 0) {
            reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
            return -1;
        }
    }
    for (const auto &path : case_paths) {
        LOGD("edit the patient information to:%s\n", path.c_str());
        update_case_doc(path, true, [&](Json &cdoc) {
            Json &info = cdoc["patient_info"];
            if (case_keys)
                for (const char *k : kCaseKeys)
                    info[k] = data[k];
        });
    }
    return 0;
}

// ---- reading ----------------------------------------------------------------

int Patient_get_case_task(Json &reply, const Json &data, int storage_id) {
    const std::string root = record_root(storage_id);
    Json doc = root.empty() ? Json() : read_doc(config_path_of_root(root), false);
    // Points into doc, so doc must stay unchanged until the record is copied into the reply.
    const Json *found = nullptr;
    // The search does not stop at a match, so among records with the same number the last in the
    // list is returned. The numbers are compared as JSON values: 5 does not match the text "5".
    if (has(data, "case_num") && has(doc, "patient_list"))
        for (const auto &r : doc["patient_list"])
            if (member(r, "case_num") == data["case_num"])
                found = &r;
    if (!found) {
        reply_set(reply, "The case does not exist", "160003");
        return 0;
    }
    reply["data"] = *found;
    return 0;
}

// Having no patient selected is answered with 0 and a message in the reply; -1 is kept for a
// selected case that is no longer in the list.
int Patient_get_current_case(Json &reply, int storage_id) {
    const std::string root = record_root(storage_id);
    Json doc = root.empty() ? Json() : read_doc(config_path_of_root(root), false);
    const Json &list = member(doc, "patient_list");
    const Json &cur = member(doc, "current_patient");
    if (is_empty(list) || is_empty(cur)) {
        reply_set(reply, "Please select the patient first", "160003");
        return 0;
    }
    // Without a case number there is nothing to look up, and the reply stays as the caller set it.
    if (!has(cur, "case_num"))
        return 0;
    // The list only confirms that the case still exists; the data sent is the document's copy of
    // the current patient.
    if (list.is_array())
        for (const auto &r : list)
            if (member(r, "case_num") == cur["case_num"]) {
                reply["data"] = cur;
                return 0;
            }
    reply_set(reply, "The patient information dose not exist", "160003");
    return -1;
}

// Returns the stored copy without checking that its case is still in the list. No root, no list
// and no selection all give null.
Json Patient_get_current(int storage_id) {
    const std::string root = record_root(storage_id);
    if (root.empty())
        return Json();
    try {
        Json doc = read_doc(config_path_of_root(root), false);
        if (has(doc, "patient_list") && has(doc, "current_patient"))
            return doc["current_patient"];
    } catch (const std::exception &e) {
        // The snapshot thread asks: a damaged document means no patient.
        LOGE("error e.what()=%s \n", e.what());
    }
    return Json();
}
