// Photo records: the saves after a snapshot, the paged listings out of the
// in-memory cache, deletion of a photo's files and the rechecks that drop
// records of files that are gone.
#include "photo_list.h"
#include "photo_list_internal.h"

#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "storage.h"
#include "utils.h"

#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <shared_mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A storage document as parsed, with what identifies the text it was
// parsed from. A card may list hundreds of thousands of photos: parsing
// its config.json takes seconds and the parsed list hundreds of MB, so a
// save parses again only when the file is no longer the text it last read
// or wrote, and the cache shows the flat list of this one parse instead of
// holding a copy of its own.
struct FileStamp {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
    uint64_t hash = 0;
};

struct KeptDocument {
    std::string path;
    FileStamp stamp;
    Json doc;
    // Records of the list whose "filename" ends in ".dcm"; -1 while a
    // record has a "filename" that is no string (a listing then counts and
    // meets the type error there, as it always did).
    long long dcm = 0;
};
using Kept = std::shared_ptr<KeptDocument>;

// One cache entry. `json` is the entry as the cache shows it; while `kept`
// is set its "photo_files" is a placeholder and the list is the one of the
// kept document (the flat layout).
struct CacheEntry {
    Json json;
    Kept kept;
};

// Listings read under a shared lock; a change of the cache, or of a kept
// document's list that an entry shows, takes it exclusively (inside the
// document lock, as everywhere).
std::shared_mutex g_cache_mutex;
std::vector<CacheEntry> g_cache; // one entry per loaded storage

// The kept documents by path, alive as long as a cache entry shows them;
// the last one used stays as well, so the save after a scan or the load
// after a recheck finds it. A kept document itself is read and changed
// only under its path's document lock (and its shown list, as above).
std::mutex g_kept_mutex;
std::map<std::string, std::weak_ptr<KeptDocument>> g_kept;
Kept g_last_kept;

using CacheRead = std::shared_lock<std::shared_mutex>;
using CacheWrite = std::unique_lock<std::shared_mutex>;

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

// The entry's "photo_files" as the cache shows it, or null when it has none.
const Json *files_of(const CacheEntry &e) {
    const Json &j = e.kept ? e.kept->doc : e.json;
    if (!j.is_object())
        return nullptr;
    auto it = j.find("photo_files");
    return it == j.end() ? nullptr : &*it;
}

// The entry as a JSON value of its own.
Json entry_json(const CacheEntry &e) {
    Json out = e.json;
    if (e.kept && out.is_object())
        if (const Json *files = files_of(e))
            out["photo_files"] = *files;
    return out;
}

// The entry's flat list becomes the kept document's: no copy of it.
void show_kept(CacheEntry &e, const Kept &kept) {
    e.json["photo_files"] = nullptr;
    e.kept = kept;
}

// The entry's flat list becomes a copy of its own.
void show_copy(CacheEntry &e, const Json &list) {
    e.kept.reset();
    e.json["photo_files"] = list;
}

// ---- kept documents --------------------------------------------------------

// Stretches of the text hashed one by one, so the text being written and
// a file read back in pieces give the same hash.
constexpr size_t kHashChunk = 1 << 20;

uint64_t hash_step(uint64_t h, std::string_view chunk) {
    return (h ^ std::hash<std::string_view>()(chunk)) * 1099511628211ull;
}

uint64_t hash_text(const std::string &text) {
    uint64_t h = 14695981039346656037ull;
    for (size_t at = 0; at < text.size(); at += kHashChunk)
        h = hash_step(h, std::string_view(text).substr(at, kHashChunk));
    return h;
}

void stamp_from(FileStamp &s, const struct stat &st) {
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
}

bool same_file(const FileStamp &s, const struct stat &st) {
    return s.valid && s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size &&
           s.mtime.tv_sec == st.st_mtim.tv_sec && s.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           s.ctime.tv_sec == st.st_ctim.tv_sec && s.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// Reads an open file whole (text != null) or hashes it piece by piece.
bool read_fd(int fd, off_t size, std::string *text, uint64_t *hash) {
    std::string chunk(kHashChunk, '\0');
    uint64_t h = 14695981039346656037ull;
    if (text) {
        text->clear();
        text->reserve(static_cast<size_t>(size));
    }
    for (;;) {
        size_t got = 0;
        while (got < kHashChunk) {
            ssize_t n = read(fd, &chunk[got], kHashChunk - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got == 0)
            break;
        h = hash_step(h, std::string_view(chunk.data(), got));
        if (text)
            text->append(chunk.data(), got);
        if (got < kHashChunk)
            break;
    }
    *hash = h;
    return true;
}

// A list's ".dcm" records, or -1 when a "filename" is no string.
long long dcm_count_of(const Json &list) {
    long long n = 0;
    if (!list.is_array() && !list.is_object())
        return 0;
    for (const Json &e : list) {
        if (!e.is_object())
            continue;
        auto f = e.find("filename");
        if (f == e.end())
            continue;
        if (!f->is_string())
            return -1;
        const std::string &name = f->get_ref<const std::string &>();
        n += name.size() > 3 && name.compare(name.size() - 4, 4, ".dcm") == 0 ? 1 : 0;
    }
    return n;
}

void recount(KeptDocument &k) {
    k.dcm = 0;
    if (k.doc.is_object()) {
        auto it = k.doc.find("photo_files");
        if (it != k.doc.end())
            k.dcm = dcm_count_of(*it);
    }
}

void remember(const Kept &k) {
    std::lock_guard<std::mutex> lk(g_kept_mutex);
    g_kept[k->path] = k;
    g_last_kept = k;
}

// The parsed document of a file that exists and is not empty: the kept
// one while the file still holds the text it was parsed from or written
// as, else parsed afresh (a text that does not parse throws); null when
// the file does not read. The caller holds the path's document lock.
Kept kept_document(const std::string &path) {
    Kept k;
    {
        std::lock_guard<std::mutex> lk(g_kept_mutex);
        auto it = g_kept.find(path);
        if (it != g_kept.end() && !(k = it->second.lock()))
            g_kept.erase(it);
    }
    const int fd = open(fs_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0)
        return nullptr;
    // The same file by its identity and times, and then by its text: a
    // writer that rewrites in place within one tick of the clock leaves
    // the first alone.
    uint64_t hash = 0;
    if (k && same_file(k->stamp, st) && read_fd(fd, st.st_size, nullptr, &hash) && hash == k->stamp.hash) {
        remember(k);
        return k;
    }
    std::string text;
    if (lseek(fd, 0, SEEK_SET) != 0 || !read_fd(fd, st.st_size, &text, &hash))
        return nullptr;
    k = std::make_shared<KeptDocument>();
    k->path = path;
    k->doc = json_parse<Json>(text);
    text.clear();
    text.shrink_to_fit();
    stamp_from(k->stamp, st);
    k->stamp.hash = hash;
    k->stamp.valid = true;
    recount(*k);
    remember(k);
    return k;
}

// The document of a path for a change: the kept one, or an empty document
// when the path is empty, the file is missing or (unless read_empty) empty.
Kept document_for_change(const std::string &path, bool read_empty) {
    struct stat st;
    if (!path.empty() && stat(fs_path(path).c_str(), &st) == 0 && (st.st_size > 0 || read_empty)) {
        if (st.st_size > 0)
            if (Kept k = kept_document(path))
                return k;
        Kept k = std::make_shared<KeptDocument>();
        k->path = path;
        k->doc = read_document(path, true); // an empty text throws, as it always did
        return k;
    }
    Kept k = std::make_shared<KeptDocument>();
    k->path = path;
    return k;
}

// Writes the kept document, and keeps it as the text now on the card; a
// write that failed leaves it no longer the file's.
void write_kept(const Kept &k) {
    k->stamp.valid = false;
    if (k->path.empty() || !storage_path_usable(k->path))
        return;
    std::string text = k->doc.dump(4);
    text += '\n';
    if (write_file_atomic(fs_path(k->path), text) != 0) {
        PHOTO_LOG("cannot write %s\n", k->path.c_str());
        return;
    }
    struct stat st;
    if (stat(fs_path(k->path).c_str(), &st) != 0)
        return;
    stamp_from(k->stamp, st);
    k->stamp.hash = hash_text(text);
    k->stamp.valid = true;
    remember(k);
}

// ---- the cache -------------------------------------------------------------

// Keeps the records that still name a file that opens; true when the
// document has a list at all.
bool keep_present_records(Json &doc, Json *kept_out = nullptr) {
    if (!doc.is_object() || !doc.contains("photo_files"))
        return false;
    Json kept = Json::array();
    for (const Json &r : doc["photo_files"])
        if (r.is_object() && r.contains("filename") && r.contains("file_url") && opens_for_reading(r["file_url"]))
            kept.push_back(r);
    if (kept_out)
        *kept_out = std::move(kept);
    else
        doc["photo_files"] = std::move(kept);
    return true;
}

// Every cache entry of the storage gets the list.
void cache_set_flat(int storage_id, const Json &list) {
    CacheWrite lk(g_cache_mutex);
    for (CacheEntry &e : g_cache)
        if (same_storage(e.json, storage_id))
            show_copy(e, list);
}

// Every cache entry of the storage shows the kept document's list.
void cache_show_kept(int storage_id, const Kept &k) {
    for (CacheEntry &e : g_cache)
        if (same_storage(e.json, storage_id))
            show_kept(e, k);
}

// Every case element of the storage's entries with that case number gets the list.
void cache_set_case(int storage_id, const Json &case_num, const Json &list) {
    CacheWrite lk(g_cache_mutex);
    for (CacheEntry &e : g_cache) {
        Json &j = e.json;
        if (!same_storage(j, storage_id) || !j.contains("photo_files") || !j["photo_files"].is_array())
            continue;
        for (Json &c : j["photo_files"])
            if (c.is_object() && c.contains("case_num") && c["case_num"] == case_num)
                c["files"] = list;
    }
}

// The save's cache step in the case layout: the case's element is replaced,
// or added to each entry of the storage that lacks it.
void cache_save_case(int storage_id, const Json &case_num, const Json &list) {
    CacheWrite lk(g_cache_mutex);
    if (g_cache.empty()) {
        g_cache.push_back(CacheEntry{
            Json{{"photo_files", Json::array({Json{{"files", list}, {"case_num", case_num}}})},
                 {"storage_id", storage_id}},
            nullptr});
        return;
    }
    for (CacheEntry &e : g_cache) {
        if (!same_storage(e.json, storage_id))
            continue;
        if (e.kept) // a flat list shown until now: the case layout holds its own elements
            show_copy(e, *files_of(e));
        Json &cases = e.json["photo_files"];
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

bool ends_with_dcm(const Json &entry) {
    if (!entry.is_object() || !entry.contains("filename"))
        return false;
    const Json &f = entry["filename"];
    if (!f.is_string())
        (void)f.get<std::string>(); // the type error the listing answers
    const std::string &name = f.get_ref<const std::string &>();
    return name.size() > 3 && name.compare(name.size() - 4, 4, ".dcm") == 0;
}

long long count_dcm(const Json &list) {
    long long n = 0;
    for (const Json &e : list)
        n += ends_with_dcm(e) ? 1 : 0;
    return n;
}

// The document's record of the file, if its list names it.
Json *listed_record(Json &doc, const std::string &file_name) {
    if (!doc.is_object())
        return nullptr;
    auto it = doc.find("photo_files");
    if (it == doc.end() || it->empty())
        return nullptr;
    for (Json &e : *it) {
        if (!e.is_object())
            continue;
        auto f = e.find("filename");
        if (f != e.end() && f->is_string() && f->get_ref<const std::string &>() == file_name)
            return &e;
    }
    return nullptr;
}

// A record a folder scan gave the photo's file while the photo was still
// being saved: same path, no size. The photo's own record takes its place,
// so a scan at the card's start beside a burst loses nothing.
bool scanned_record(const Json &rec, const std::string &photo_path) {
    return rec.value("file_url", Json()) == photo_path && rec.value("width", Json()) == 0 &&
           rec.value("height", Json()) == 0;
}

// Appends the record (the caller has checked the list lacks its name).
void append_record(KeptDocument &k, Json rec) {
    const bool dcm = ends_with_dcm(rec);
    Json &list = k.doc["photo_files"];
    if (list.empty()) {
        list = Json::array({std::move(rec)});
        k.dcm = dcm ? 1 : 0;
        return;
    }
    list.push_back(std::move(rec));
    if (k.dcm >= 0)
        k.dcm += dcm ? 1 : 0;
}

std::string mnt_to_files(const std::string &path) {
    std::string out = path;
    size_t at = out.find("/mnt/");
    if (at != std::string::npos)
        out.replace(at, 5, "files/");
    return out;
}

// The index range [first, last) of page `page` of `size` entries in a list
// of `total`, in 64 bits whatever the request asks (page >= 1, size >= 1).
void page_range(int64_t page, int64_t size, uint64_t total, uint64_t *first, uint64_t *last) {
    const uint64_t skip = static_cast<uint64_t>(page - 1);
    const uint64_t per = static_cast<uint64_t>(size);
    // skip * per may not fit; a page past the end is empty.
    if (total == 0 || skip > (total - 1) / per) {
        *first = *last = total;
        return;
    }
    *first = skip * per;
    *last = total - *first <= per ? total : *first + per;
}

// A request's integer, in 64 bits.
int64_t request_int(const Json &v) { return v.get<int64_t>(); }

// page + 1, which for the largest page only an unsigned value holds.
Json page_after(int64_t page) {
    if (page == std::numeric_limits<int64_t>::max())
        return Json(static_cast<uint64_t>(page) + 1);
    return Json(page + 1);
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
    struct stat st;
    if (!path.empty() && stat(fs_path(path).c_str(), &st) == 0)
        PHOTO_LOG("buffer.st_size = %lld  \n", static_cast<long long>(st.st_size));
    const Kept k = document_for_change(path, false);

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
            for (const char *key : keys)
                if (patient.contains(key))
                    info[key] = patient[key];
            if (info.size() == 8)
                rec["patient_info"] = std::move(info);
        }
        Json *listed = listed_record(k->doc, file_name);
        if (listed && !scanned_record(*listed, photo_path))
            return false;
        auto add = [&] {
            if (listed)
                *listed = std::move(rec);
            else
                append_record(*k, std::move(rec));
        };
        if (layout == Layout::Flat) {
            // The list the cache shows is this document's: the append and
            // the cache step are one change that no listing sees halfway.
            CacheWrite lk(g_cache_mutex);
            add();
            if (g_cache.empty())
                g_cache.push_back(CacheEntry{Json{{"photo_files", nullptr}, {"storage_id", storage_id}}, k});
            else
                cache_show_kept(storage_id, k);
            return true;
        }
        // The case layout: the cache holds copies of each case's list.
        add();
        const Json &list = k->doc["photo_files"];
        if (layout == Layout::Lite)
            cache_save_case(storage_id, k->doc.at("patient_info").at("case_num"), list);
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
    write_kept(k);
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

// A recheck: the records of files that are gone leave the document's list
// and the list the cache shows of the storage (or of its case).
void recheck(const std::string &path, int storage_id, const Json *case_num) {
    std::lock_guard<std::mutex> lk(storage_document_lock(path));
    Kept k = document_for_change(path, false);
    Json kept_list;
    if (keep_present_records(k->doc, &kept_list)) {
        if (case_num) {
            k->doc["photo_files"] = std::move(kept_list);
            recount(*k);
            cache_set_case(storage_id, *case_num, k->doc["photo_files"]);
        } else {
            CacheWrite cache(g_cache_mutex);
            k->doc["photo_files"] = std::move(kept_list);
            recount(*k);
            cache_show_kept(storage_id, k);
        }
    }
    // A card without the document (or with an empty one) gets none: a
    // literal null there would stop the record list from being saved.
    if (!k->doc.is_null())
        write_kept(k);
}

// The paths of the last record of a document that names the file.
void photo_paths(const std::string &path, const Json &name, bool need_both, std::string *photo,
                 std::string *thumbnail, std::string *twin) {
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lk(storage_document_lock(path));
    const Kept k = document_for_change(path, false);
    const Json &doc = k->doc;
    if (!doc.is_object() || !doc.contains("photo_files"))
        return;
    for (const Json &r : doc["photo_files"]) {
        if (!r.is_object() || !r.contains("filename") || r["filename"] != name)
            continue;
        if (need_both) {
            if (!r.contains("file_url") || !r.contains("file_thumbnail"))
                continue;
            *photo = r["file_url"].get<std::string>();
            *thumbnail = r["file_thumbnail"].get<std::string>();
        } else {
            *photo = r.value("file_url", std::string());
            *thumbnail = r.value("file_thumbnail", std::string());
        }
        if (r.contains("file_url_j"))
            *twin = r["file_url_j"].get<std::string>();
    }
}

} // namespace

// ---- shared with the scans -------------------------------------------------

Json read_document(const std::string &path, bool read_empty) {
    std::string text;
    if (path.empty() || !storage_path_usable(path) || !read_file(fs_path(path), &text))
        return Json();
    if (text.empty() && !read_empty)
        return Json();
    return json_parse<Json>(text);
}

void write_document(const std::string &path, const Json &doc) {
    // Never into a folder that leads out of the card.
    if (!storage_path_usable(path) || write_file_atomic(fs_path(path), doc.dump(4) + "\n") != 0)
        PHOTO_LOG("cannot write %s\n", path.c_str());
}

void photo_list_cache_append(Json entry) {
    CacheWrite lk(g_cache_mutex);
    g_cache.push_back(CacheEntry{std::move(entry), nullptr});
}

int photo_list_cache_load(int storage_id) {
    const std::string path = record_case_config_path(storage_id);
    std::unique_lock<std::mutex> doc_lock;
    if (!path.empty())
        doc_lock = std::unique_lock<std::mutex>(storage_document_lock(path));
    const Kept k = document_for_change(path, true);
    const Json &doc = k->doc;
    CacheEntry entry;
    if (doc.is_null() || ((doc.is_object() || doc.is_array()) && doc.empty())) {
        entry.json["storage_id"] = storage_id;
        entry.json["photo_files"] = Json::object();
    } else {
        if (doc.is_object() && doc.contains("photo_files"))
            show_kept(entry, k);
        entry.json["storage_id"] = storage_id;
    }
    CacheWrite lk(g_cache_mutex);
    g_cache.push_back(std::move(entry));
    return 0;
}

void photo_list_cache_drop(int storage_id) {
    Kept gone;
    {
        CacheWrite lk(g_cache_mutex);
        for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
            if (it->json.is_object() && it->json.contains("storage_id") && it->json["storage_id"] == storage_id) {
                gone = std::move(it->kept);
                g_cache.erase(it);
                break;
            }
    }
    // A storage that went takes its parsed document with it.
    std::lock_guard<std::mutex> lk(g_kept_mutex);
    if (gone && g_last_kept == gone)
        g_last_kept.reset();
}

Json photo_list_cache_copy() {
    CacheRead lk(g_cache_mutex);
    Json out = Json::array();
    for (const CacheEntry &e : g_cache)
        out.push_back(entry_json(e));
    return out;
}

void photo_list_cache_clear() {
    {
        CacheWrite lk(g_cache_mutex);
        g_cache.clear();
    }
    std::lock_guard<std::mutex> lk(g_kept_mutex);
    g_kept.clear();
    g_last_kept.reset();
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
    int64_t page = request_int(control["currentPage"]);
    int64_t size = request_int(control["default_Num"]);
    if (page <= 0)
        page = 1;
    if (size <= 0)
        size = 10;

    // Only the page is copied out of the list, under the cache's lock.
    uint64_t total = 0;
    long long dcm = 0;
    Json out = Json::array();
    {
        CacheRead lk(g_cache_mutex);
        const CacheEntry *found = nullptr;
        const Json *list = nullptr;
        for (const CacheEntry &e : g_cache) {
            const Json *files = files_of(e);
            if (e.json.is_object() && e.json.contains("storage_id") && e.json["storage_id"] == data["storage_id"] &&
                files && files->is_array()) {
                found = &e;
                list = files;
                break;
            }
        }
        if (!list || list->empty())
            return 0;
        total = list->size();
        dcm = found->kept && found->kept->dcm >= 0 ? found->kept->dcm : count_dcm(*list);
        uint64_t first = 0, last = 0;
        page_range(page, size, total, &first, &last);
        for (uint64_t i = first; i < last; ++i) {
            Json e = (*list)[static_cast<size_t>(i)];
            if (e.is_object() && e.contains("file_url"))
                e["file_url_http"] = photo_http_path(e["file_url"].get<std::string>());
            if (e.is_object() && e.contains("file_url_j"))
                e["file_url_j_http"] = photo_http_path(e["file_url_j"].get<std::string>());
            out.push_back(std::move(e));
        }
    }
    reply["total"] = total;
    reply["total_dcm"] = dcm;
    reply["data"] = out.empty() ? Json() : std::move(out);
    const uint64_t per = static_cast<uint64_t>(size);
    reply["control"] = Json{{"num", total},
                            {"firstPage", 1},
                            {"currentPage", page},
                            {"lastPage", total / per + (total % per != 0 ? 1 : 0)},
                            {"default_Record_Num", size},
                            {"frontPage", page - 1},
                            {"nextPage", page_after(page)}};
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
    const int storage_id = data["storage_id"].get<int>();

    uint64_t total = 0;
    long long dcm = 0;
    Json out = Json::array();
    {
        CacheRead lk(g_cache_mutex);
        const Json *list = nullptr;
        for (const CacheEntry &e : g_cache) {
            const Json *files = files_of(e);
            if (!same_storage(e.json, storage_id) || !files || !files->is_array())
                continue;
            for (const Json &c : *files)
                if (c.is_object() && c.contains("case_num") && c["case_num"] == case_num && c.contains("files"))
                    list = &c["files"];
        }
        if (!list || !list->is_array() || list->empty()) {
            reply["data"] = Json::array();
            reply["total"] = 0;
            return 0;
        }
        total = list->size();
        dcm = count_dcm(*list);

        const int64_t page = request_int(control["currentPage"]);
        const int64_t size = request_int(control["default_Num"]);
        uint64_t first = 0, last = total;
        if (page > 0) {
            if (size <= 0)
                first = last = 0;
            else
                page_range(page, size, total, &first, &last);
        }
        for (uint64_t i = first; i < last; ++i) {
            Json e = (*list)[static_cast<size_t>(i)];
            if (e.is_object()) {
                if (e.contains("file_url") && e["file_url"].get<std::string>().find("/mnt/") != std::string::npos)
                    e["file_url_http"] = mnt_to_files(e["file_url"].get<std::string>());
                if (e.contains("file_url_j") && e["file_url_j"].get<std::string>().find("/mnt/") != std::string::npos)
                    e["file_url_j_http"] = mnt_to_files(e["file_url_j"].get<std::string>());
            }
            out.push_back(std::move(e));
        }
    }
    reply["total"] = total;
    reply["total_dcm"] = dcm;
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
    CacheRead lk(g_cache_mutex);
    for (const CacheEntry &e : g_cache) {
        const Json *files = files_of(e);
        if (!files)
            continue;
        if (names_it(*files))
            return true;
        if (files->is_array())
            for (const Json &c : *files)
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
    if (!path.empty())
        recheck(path, storage_id, nullptr);
    return 0;
}

int Photo_list_recheck_case(int storage_id, int case_num) {
    const std::string path = record_case_config_path_of(storage_id, case_num);
    const Json num = case_num;
    if (!path.empty())
        recheck(path, storage_id, &num);
    return 0;
}

// ---- deletion --------------------------------------------------------------

void Del_photo(Json &, const Json &data) {
    if (!data.is_object() || !data.contains("filename") || !data.contains("storage_id"))
        return;
    const int storage_id = data["storage_id"].get<int>();
    std::string photo, thumbnail, twin;
    photo_paths(record_case_config_path(storage_id), data["filename"], true, &photo, &thumbnail, &twin);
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
    const int storage_id = data["storage_id"].get<int>();
    const int case_num = data["case_num"].get<int>();
    std::string photo, thumbnail, twin;
    photo_paths(record_case_config_path_of(storage_id, case_num), data["filename"], false, &photo, &thumbnail, &twin);
    try {
        remove_photo_files(storage_id, photo, thumbnail, twin);
        Photo_list_recheck_case(storage_id, case_num);
    } catch (const std::exception &e) {
        PHOTO_LOG("e.what() = %s \n", e.what());
    }
}
