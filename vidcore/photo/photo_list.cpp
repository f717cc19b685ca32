// Photo records: the saves after a snapshot, the paged listings out of the
// in-memory cache, deletion of a photo's files and the rechecks that drop
// records of files that are gone.
#include "photo_list.h"
#include "photo_list_internal.h"
#include "storage_confine.h"

#include "hostroot.h"
#include "log.h"
#include "storage.h"
#include "utils.h"

#include <fcntl.h>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_cache_mutex;
Json g_cache = Json::array(); // one entry per loaded storage

bool opens_for_reading(const Json &url) {
    int fd = open(fs_path(url.get<std::string>()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool same_storage(const Json &entry, int storage_id) {
    return entry.is_object() && entry.contains("storage_id") && entry["storage_id"] == storage_id;
}

// Keeps the records that still name a file that opens; true when the
// document has a list at all.
bool keep_present_records(Json &doc) {
    if (!doc.is_object() || !doc.contains("photo_files"))
        return false;
    Json kept = Json::array();
    for (const Json &r : doc["photo_files"])
        if (r.is_object() && r.contains("filename") && r.contains("file_url") && opens_for_reading(r["file_url"]))
            kept.push_back(r);
    doc["photo_files"] = std::move(kept);
    return true;
}

// Every cache entry of the storage gets the list.
void cache_set_flat(int storage_id, const Json &list) {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    for (Json &e : g_cache)
        if (same_storage(e, storage_id))
            e["photo_files"] = list;
}

// Every case element of the storage's entries with that case number gets the list.
void cache_set_case(int storage_id, const Json &case_num, const Json &list) {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    for (Json &e : g_cache) {
        if (!same_storage(e, storage_id) || !e.contains("photo_files") || !e["photo_files"].is_array())
            continue;
        for (Json &c : e["photo_files"])
            if (c.is_object() && c.contains("case_num") && c["case_num"] == case_num)
                c["files"] = list;
    }
}

// The save's cache step in the flat layout.
void cache_save_flat(int storage_id, const Json &list) {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    if (g_cache.empty()) {
        g_cache.push_back(Json{{"photo_files", list}, {"storage_id", storage_id}});
        return;
    }
    for (Json &e : g_cache)
        if (same_storage(e, storage_id))
            e["photo_files"] = list;
}

// The save's cache step in the case layout: the case's element is replaced,
// or added to each entry of the storage that lacks it.
void cache_save_case(int storage_id, const Json &case_num, const Json &list) {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    if (g_cache.empty()) {
        g_cache.push_back(Json{{"photo_files", Json::array({Json{{"files", list}, {"case_num", case_num}}})},
                               {"storage_id", storage_id}});
        return;
    }
    for (Json &e : g_cache) {
        if (!same_storage(e, storage_id))
            continue;
        Json &cases = e["photo_files"];
        bool matched = false;
        if (cases.is_array())
            for (Json &c : cases)
                if (c.is_object() && c.contains("case_num") && c["case_num"] == case_num) {
                    c["files"] = list;
                    matched = true;
                }
        if (!matched) {
            if (cases.empty())
                cases = Json::array();
            cases.push_back(Json{{"files", list}, {"case_num", case_num}});
        }
    }
}

// "record_file" of a new record: the file of the first running task; else
// "unrecorded" when the last task read was not enabled (or none was read),
// else nothing.
void put_record_file(Json &rec, const Json &tasks) {
    bool any = false;
    bool last_off = false;
    if (tasks.is_array())
        for (const Json &t : tasks) {
            if (!t.is_object() || !t.contains("enable"))
                continue;
            any = true;
            last_off = t["enable"] == 0;
            if (t["enable"] == 1 && t.contains("curr_file_name")) {
                rec["record_file"] = t["curr_file_name"];
                return;
            }
        }
    if (!any || last_off)
        rec["record_file"] = "unrecorded";
}

// Appends the record unless the list already names its file; false then.
bool insert_record(Json &doc, const Json &rec, const std::string &file_name) {
    Json &list = doc["photo_files"];
    if (list.empty()) {
        list = Json::array({rec});
        return true;
    }
    for (const Json &e : list)
        if (e.is_object() && e.contains("filename") && e["filename"] == file_name)
            return false;
    list.push_back(rec);
    return true;
}

bool ends_with_dcm(const Json &entry) {
    if (!entry.is_object() || !entry.contains("filename"))
        return false;
    const std::string name = entry["filename"].get<std::string>();
    return name.size() > 3 && name.compare(name.size() - 4, 4, ".dcm") == 0;
}

int count_dcm(const Json &list) {
    int n = 0;
    for (const Json &e : list)
        n += ends_with_dcm(e) ? 1 : 0;
    return n;
}

std::string mnt_to_files(const std::string &path) {
    std::string out = path;
    size_t at = out.find("/mnt/");
    if (at != std::string::npos)
        out.replace(at, 5, "files/");
    return out;
}

enum class Layout { Flat, Lite, Med };

int save_record(Layout layout, int width, int height, const Json &tasks, int storage_id, const std::string &file_name,
                const std::string &photo_path, const std::string &thumbnail_path, const std::string &jpeg_copy_path,
                const Json &patient, const struct tm &when) {
    const std::string path = record_case_config_path(storage_id);
    PHOTO_LOG("Save the Photo infor to:%s\n", path.c_str());
    std::unique_lock<std::mutex> doc_lock;
    if (!path.empty())
        doc_lock = std::unique_lock<std::mutex>(storage_document_lock(path));
    Json doc;
    struct stat st;
    if (!path.empty() && stat(fs_path(path).c_str(), &st) == 0) {
        PHOTO_LOG("buffer.st_size = %lld  \n", static_cast<long long>(st.st_size));
        if (st.st_size > 0)
            doc = read_document(path);
    }

    auto complete = [&]() -> bool {
        Json rec = Json::object();
        put_record_file(rec, tasks);
        rec["creat_time"] = photo_creat_time(when);
        rec["filename"] = file_name;
        rec["file_url"] = photo_path;
        rec["file_thumbnail"] = thumbnail_path;
        if (layout == Layout::Med)
            rec["file_url_j"] = jpeg_copy_path;
        rec["width"] = width;
        rec["height"] = height;
        if (layout == Layout::Med && patient.is_object()) {
            static const char *keys[] = {"id", "day", "month", "year", "thirdname", "secondname", "firstname", "gender"};
            Json info = Json::object();
            for (const char *k : keys)
                if (patient.contains(k))
                    info[k] = patient[k];
            if (info.size() == 8)
                rec["patient_info"] = std::move(info);
        }
        if (!insert_record(doc, rec, file_name))
            return false;
        const Json &list = doc["photo_files"];
        if (layout == Layout::Flat)
            cache_save_flat(storage_id, list);
        else if (layout == Layout::Lite)
            cache_save_case(storage_id, doc.at("patient_info").at("case_num"), list);
        else if (patient.is_object() && patient.contains("case_num"))
            cache_save_case(storage_id, patient["case_num"], list);
        return true;
    };

    if (layout == Layout::Lite) {
        // A case document without its case number still gets the record.
        try {
            if (!complete())
                return -1;
        } catch (const std::exception &e) {
            PHOTO_LOG("error e.what()=%s \n", e.what());
        }
    } else if (!complete()) {
        return -1;
    }
    if (!path.empty())
        write_document(path, doc);
    return 0;
}

// The common steps of both deletions once the paths are known.
void remove_photo_files(int storage_id, const std::string &photo, const std::string &thumbnail,
                        const std::string &twin) {
    struct stat st;
    if (photo.empty() || lstat(fs_path(photo).c_str(), &st) != 0)
        return;
    // A record names its files itself: one crafted on another machine must
    // not take anything outside this card with it.
    auto remove_inside = [&](const std::string &p) {
        return storage_path_confined(p, storage_id, true) && unlink(fs_path(p).c_str()) == 0;
    };
    if (remove_inside(photo) && remove_inside(thumbnail)) {
        if (!twin.empty())
            remove_inside(twin);
        PHOTO_LOG("del filename = %s  OKOKOK \n", photo.c_str());
    } else {
        PHOTO_LOG("del filename = %s  error \n", photo.c_str());
    }
}

} // namespace

// ---- shared with the scans -------------------------------------------------

Json read_document(const std::string &path, bool read_empty) {
    std::string text;
    if (path.empty() || !read_file(fs_path(path), &text))
        return Json();
    if (text.empty() && !read_empty)
        return Json();
    return Json::parse(text);
}

void write_document(const std::string &path, const Json &doc) {
    if (write_file_atomic(fs_path(path), doc.dump(4) + "\n") != 0)
        PHOTO_LOG("cannot write %s\n", path.c_str());
}

void photo_list_cache_append(Json entry) {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    g_cache.push_back(std::move(entry));
}

void photo_list_cache_drop(int storage_id) {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
        if (it->is_object() && it->contains("storage_id") && (*it)["storage_id"] == storage_id) {
            g_cache.erase(it);
            return;
        }
}

Json photo_list_cache_copy() {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    return g_cache;
}

void photo_list_cache_clear() {
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    g_cache = Json::array();
}

// ---- names and paths -------------------------------------------------------

Json photo_creat_time(const struct tm &when) {
    return Json{{"year", when.tm_year + 1900}, {"month", when.tm_mon + 1}, {"day", when.tm_mday},
                {"hour", when.tm_hour},        {"minute", when.tm_min},    {"second", when.tm_sec}};
}

std::string photo_http_path(const std::string &path) {
    std::string out = path;
    size_t at = out.find("/mnt/");
    if (at != std::string::npos)
        return out.replace(at, 5, "files/");
    at = out.find("/tmp/");
    if (at != std::string::npos)
        return out.replace(at, 5, "tmp/");
    return out;
}

bool is_image_file_name(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot);
    for (char &c : ext)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp";
}

bool is_case_folder_name(const std::string &name) {
    static const std::regex re("^case_\\d+$", std::regex::ECMAScript);
    return std::regex_match(name, re);
}

// ---- saves -----------------------------------------------------------------

int Save_Photo_info(int width, int height, const Json &record_tasks, int storage_id, const std::string &file_name,
                    const std::string &photo_path, const std::string &thumbnail_path, const struct tm &when) {
    return save_record(Layout::Flat, width, height, record_tasks, storage_id, file_name, photo_path, thumbnail_path,
                       "", Json(), when);
}

int Save_Photo_info_4k_lite(int width, int height, const Json &record_tasks, int storage_id,
                            const std::string &file_name, const std::string &photo_path,
                            const std::string &thumbnail_path, const struct tm &when) {
    return save_record(Layout::Lite, width, height, record_tasks, storage_id, file_name, photo_path, thumbnail_path,
                       "", Json(), when);
}

int Save_Photo_info_MED(int width, int height, const Json &record_tasks, int storage_id, const std::string &file_name,
                        const std::string &dicom_path, const std::string &thumbnail_path,
                        const std::string &jpeg_copy_path, const Json &patient, const struct tm &when) {
    return save_record(Layout::Med, width, height, record_tasks, storage_id, file_name, dicom_path, thumbnail_path,
                       jpeg_copy_path, patient, when);
}

// ---- listings --------------------------------------------------------------

int Get_Photo_list(Json &reply, const Json &data) {
    reply["data"] = Json::object();
    reply["total"] = 0;
    reply["total_dcm"] = 0;
    if (!data.is_object() || !data.contains("storage_id") || !data.contains("control"))
        return 0;
    const Json &control = data["control"];
    if (!control.is_object() || !control.contains("currentPage") || !control.contains("default_Num"))
        return 0;
    int page = control["currentPage"].get<int>();
    int size = control["default_Num"].get<int>();
    if (page <= 0)
        page = 1;
    if (size <= 0)
        size = 10;

    Json list;
    {
        std::lock_guard<std::mutex> lk(g_cache_mutex);
        for (const Json &e : g_cache)
            if (e.is_object() && e.contains("storage_id") && e["storage_id"] == data["storage_id"] &&
                e.contains("photo_files") && e["photo_files"].is_array()) {
                list = e["photo_files"];
                break;
            }
    }
    if (!list.is_array() || list.empty())
        return 0;

    const int total = static_cast<int>(list.size());
    reply["total"] = total;
    reply["total_dcm"] = count_dcm(list);
    Json out = Json::array();
    const long long first = static_cast<long long>(size) * (page - 1);
    const long long last = std::min<long long>(static_cast<long long>(size) * page, total);
    for (long long i = first; i < last; ++i) {
        Json e = list[static_cast<size_t>(i)];
        if (e.is_object() && e.contains("file_url"))
            e["file_url_http"] = photo_http_path(e["file_url"].get<std::string>());
        if (e.is_object() && e.contains("file_url_j"))
            e["file_url_j_http"] = photo_http_path(e["file_url_j"].get<std::string>());
        out.push_back(std::move(e));
    }
    reply["data"] = out.empty() ? Json() : std::move(out);
    reply["control"] = Json{{"num", total},
                            {"firstPage", 1},
                            {"currentPage", page},
                            {"lastPage", (total + size - 1) / size},
                            {"default_Record_Num", size},
                            {"frontPage", page - 1},
                            {"nextPage", page + 1}};
    return 0;
}

int Get_Photo_list_MED(Json &reply, const Json &data) {
    if (!data.is_object() || !data.contains("storage_id") || !data.contains("control"))
        return 0;
    const Json &control = data["control"];
    if (!control.is_object() || !control.contains("currentPage") || !control.contains("default_Num"))
        return 0;
    Json case_num = -1;
    if (data.contains("case_num") && data["case_num"] != -1)
        case_num = data["case_num"];

    Json list;
    {
        std::lock_guard<std::mutex> lk(g_cache_mutex);
        for (const Json &e : g_cache) {
            if (!same_storage(e, data["storage_id"].get<int>()) || !e.contains("photo_files") ||
                !e["photo_files"].is_array())
                continue;
            for (const Json &c : e["photo_files"])
                if (c.is_object() && c.contains("case_num") && c["case_num"] == case_num && c.contains("files"))
                    list = c["files"];
        }
    }
    if (!list.is_array() || list.empty()) {
        reply["data"] = Json::array();
        reply["total"] = 0;
        return 0;
    }
    const int total = static_cast<int>(list.size());
    reply["total"] = total;
    reply["total_dcm"] = count_dcm(list);

    const int page = control["currentPage"].get<int>();
    const int size = control["default_Num"].get<int>();
    long long first = 0, last = total;
    if (page > 0) {
        if (size <= 0) {
            first = last = 0;
        } else {
            first = static_cast<long long>(size) * (page - 1);
            last = std::min<long long>(static_cast<long long>(size) * page, total);
        }
    }
    Json out = Json::array();
    for (long long i = first; i < last; ++i) {
        Json e = list[static_cast<size_t>(i)];
        if (e.is_object()) {
            if (e.contains("file_url") && e["file_url"].get<std::string>().find("/mnt/") != std::string::npos)
                e["file_url_http"] = mnt_to_files(e["file_url"].get<std::string>());
            if (e.contains("file_url_j") && e["file_url_j"].get<std::string>().find("/mnt/") != std::string::npos)
                e["file_url_j_http"] = mnt_to_files(e["file_url_j"].get<std::string>());
        }
        out.push_back(std::move(e));
    }
    if (!out.empty())
        reply["data"] = std::move(out);
    return 0;
}

bool photo_list_names_dicom(const std::string &file_url) {
    auto names_it = [&](const Json &list) {
        if (!list.is_array())
            return false;
        for (const Json &r : list)
            if (ends_with_dcm(r) && r.contains("file_url") && r["file_url"] == file_url)
                return true;
        return false;
    };
    std::lock_guard<std::mutex> lk(g_cache_mutex);
    for (const Json &e : g_cache) {
        if (!e.is_object() || !e.contains("photo_files"))
            continue;
        const Json &files = e["photo_files"];
        if (names_it(files))
            return true;
        if (files.is_array())
            for (const Json &c : files)
                if (c.is_object() && c.contains("files") && names_it(c["files"]))
                    return true;
    }
    return false;
}

// ---- drop, attach, recheck -------------------------------------------------

int Photo_list_drop_missing(Json &doc, int storage_id) {
    if (keep_present_records(doc))
        cache_set_flat(storage_id, doc["photo_files"]);
    return 0;
}

int Photo_list_drop_missing_case(Json &case_doc, int storage_id, int case_num) {
    if (keep_present_records(case_doc))
        cache_set_case(storage_id, case_num, case_doc["photo_files"]);
    return 0;
}

int Photo_attach_patient_info(Json &case_doc, const Json &storage_doc, int case_num) {
    if (case_doc.is_object() && case_doc.contains("patient_info") && case_doc["patient_info"].is_object() &&
        case_doc["patient_info"].contains("case_num"))
        return 0;
    if (!storage_doc.is_object() || !storage_doc.contains("patient_list"))
        return 0;
    for (const Json &p : storage_doc["patient_list"])
        if (p.is_object() && p.contains("case_num") && p["case_num"] == case_num) {
            case_doc["patient_info"] = p;
            break;
        }
    return 0;
}

int Photo_list_recheck(int storage_id) {
    const std::string path = record_case_config_path(storage_id);
    if (path.empty())
        return 0;
    std::lock_guard<std::mutex> lk(storage_document_lock(path));
    Json doc = read_document(path);
    if (keep_present_records(doc))
        cache_set_flat(storage_id, doc["photo_files"]);
    // A card without the document (or with an empty one) gets none: a
    // literal null there would stop the record list from being saved.
    if (!doc.is_null())
        write_document(path, doc);
    return 0;
}

int Photo_list_recheck_case(int storage_id, int case_num) {
    const std::string path = record_case_config_path_of(storage_id, case_num);
    if (path.empty())
        return 0;
    std::lock_guard<std::mutex> lk(storage_document_lock(path));
    Json doc = read_document(path);
    if (keep_present_records(doc))
        cache_set_case(storage_id, case_num, doc["photo_files"]);
    // A card without the document (or with an empty one) gets none: a
    // literal null there would stop the record list from being saved.
    if (!doc.is_null())
        write_document(path, doc);
    return 0;
}

// ---- deletion --------------------------------------------------------------

void Del_photo(Json &, const Json &data) {
    if (!data.is_object() || !data.contains("filename") || !data.contains("storage_id"))
        return;
    const Json &name = data["filename"];
    const int storage_id = data["storage_id"].get<int>();
    std::string photo, thumbnail, twin;
    const Json doc = read_document(record_case_config_path(storage_id));
    if (doc.is_object() && doc.contains("photo_files"))
        for (const Json &r : doc["photo_files"]) {
            if (!r.is_object() || !r.contains("filename") || r["filename"] != name || !r.contains("file_url") ||
                !r.contains("file_thumbnail"))
                continue;
            photo = r["file_url"].get<std::string>();
            thumbnail = r["file_thumbnail"].get<std::string>();
            if (r.contains("file_url_j"))
                twin = r["file_url_j"].get<std::string>();
        }
    try {
        remove_photo_files(storage_id, photo, thumbnail, twin);
        Photo_list_recheck(storage_id);
    } catch (const std::exception &e) {
        PHOTO_LOG("e.what() = %s \n", e.what());
    }
}

void Del_photo_4k_lite(Json &, const Json &data) {
    if (!data.is_object() || !data.contains("filename") || !data.contains("storage_id") || !data.contains("case_num"))
        return;
    const Json &name = data["filename"];
    const int storage_id = data["storage_id"].get<int>();
    const int case_num = data["case_num"].get<int>();
    std::string photo, thumbnail, twin;
    const Json doc = read_document(record_case_config_path_of(storage_id, case_num));
    if (doc.is_object() && doc.contains("photo_files"))
        for (const Json &r : doc["photo_files"]) {
            if (!r.is_object() || !r.contains("filename") || r["filename"] != name)
                continue;
            photo = r.value("file_url", std::string());
            thumbnail = r.value("file_thumbnail", std::string());
            if (r.contains("file_url_j"))
                twin = r["file_url_j"].get<std::string>();
        }
    try {
        remove_photo_files(storage_id, photo, thumbnail, twin);
        Photo_list_recheck_case(storage_id, case_num);
    } catch (const std::exception &e) {
        PHOTO_LOG("e.what() = %s \n", e.what());
    }
}
