/*
 * Loads, checks and saves JSON settings documents so that a failed write or a second writing
 * process costs no settings. A document keeps two copies, doc as edited and on_disk as last read
 * or written; the difference between them is what a shared save carries over. Loading fills both,
 * callers then edit doc under its guard, and saving either writes doc whole or merges it into a
 * fresh read under a file lock. On failure doc returns to on_disk. The number helpers at the end
 * check or clamp values without throwing on a wrong type.
 */
#include "config_document.h"

#include "json_parse.h"
#include "log.h"
#include "utils.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int load_json_file(const std::string &path, Json &out) {
    std::ifstream in(path);
    if (!in) {
        LOGE("cannot open %s\n", path.c_str());
        return -1;
    }
    // Parsed into a local first, so a parse that throws leaves out as it was.
    try {
        Json doc = json_parse<Json>(in);
        out = std::move(doc);
        return 0;
    } catch (const std::exception &e) {
        LOGE("%s is not a JSON document: %s\n", path.c_str(), e.what());
        return -1;
    }
}

namespace {
bool same_kind(const Json &v, const Json &factory) {
    // An integer may be stored signed or unsigned, and type() differs between the two, so
    // comparing types would refuse a parsed 5 against a factory value written as int 5.
    if (factory.is_number_integer())
        return v.is_number_integer();
    // A fractional factory value takes any number: with factory 1.5 a file may hold 2, but with
    // factory 2 a 1.5 is refused above.
    if (factory.is_number())
        return v.is_number();
    return v.type() == factory.type();
}
} // namespace

Json setting_or_factory(const Json &obj, const char *key, const Json &factory, const char *where) {
    // When obj is no object the lookup yields end(), so that case is logged as missing and takes
    // the factory value as well.
    auto it = obj.is_object() ? obj.find(key) : obj.end();
    if (it != obj.end() && same_kind(*it, factory))
        return *it;
    std::string value = factory.is_primitive() ? "value " + factory.dump() : "settings";
    LOGW("%s is %s, using the factory %s\n", where, it == obj.end() ? "missing" : "of the wrong type", value.c_str());
    return factory;
}

namespace {

// An exclusive flock on "<path>.lock", held while the object lives.
class FileLock {
  public:
    explicit FileLock(const std::string &path) {
        std::string lock_path = path + ".lock";
        // O_CLOEXEC matters for the lock itself: flock belongs to the open file description, so a
        // started program that inherited the descriptor would keep the lock after this object is
        // gone.
        fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            LOGE("cannot open the lock file %s: %s\n", lock_path.c_str(), strerror(errno));
            return;
        }
        // A signal may interrupt the wait, which is no failure; other errors leave fd_ at -1, so
        // held() is false and the destructor closes nothing.
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            LOGE("cannot lock %s: %s\n", lock_path.c_str(), strerror(errno));
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            close(fd_); // lets go of the lock
    }
    // A copy would close the same descriptor twice and let go of the lock early.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Carries into `file` what changed from `base` to `mine`: members that mine
// added or changed are set (inside objects member by member), members mine
// dropped are removed, and every member this process did not change keeps
// the value the file has, whoever wrote it.
void apply_changes(Json &file, const Json &base, const Json &mine) {
    if (base == mine)
        return;
    // Members can be merged only when all three are objects. Anything else, arrays included, is
    // replaced whole by this process's value.
    if (!base.is_object() || !mine.is_object() || !file.is_object()) {
        file = mine;
        return;
    }
    // Walks base, not file: a key found in file alone was added by the other process and stays.
    // With base {a:1,b:2}, mine {a:1,b:3} and file {a:5,b:2,c:7}, the result is {a:5,b:3,c:7}.
    for (auto it = base.begin(); it != base.end(); ++it)
        if (!mine.contains(it.key()))
            file.erase(it.key());
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        // Looked up anew for each member, since adding a member to an ordered document may move
        // its storage and invalidate earlier iterators.
        auto b = base.find(it.key());
        auto f = file.find(it.key());
        if (b == base.end() || f == file.end())
            file[it.key()] = it.value();
        else if (*b != it.value())
            apply_changes(*f, *b, it.value());
    }
}

int save_whole(ConfigDocument &d) {
    std::string text;
    try {
        text = d.doc.dump(4);
    } catch (const std::exception &e) {
        // Invalid UTF-8 from a request: keep the old file rather than
        // write something that would not load again.
        LOGE("save %s refused: %s\n", d.name.c_str(), e.what());
        d.doc = d.on_disk;
        return -1;
    }
    text += '\n';
    if (write_file_atomic(d.path, text) != 0) {
        LOGE("save %s to %s failed, the document is back to the file's content\n", d.name.c_str(), d.path.c_str());
        d.doc = d.on_disk;
        return -1;
    }
    // Only after the write succeeded, because on_disk is what a later failed save falls back to.
    d.on_disk = d.doc;
    return 0;
}

int save_shared(ConfigDocument &d) {
    Json now;
    // on_disk is also the fallback: if the file is gone or unreadable, the changes are applied to
    // the last known content, which yields doc itself.
    int r = shared_document_update(
        d.path,
        [&](Json &file) {
            apply_changes(file, d.on_disk, d.doc);
            return true;
        },
        &d.on_disk, &now);
    if (r != 0) {
        LOGE("save %s to %s failed, the document is back to the file's content\n", d.name.c_str(), d.path.c_str());
        // now is still null when the lock failed or no readable document was found; on_disk then
        // stays the best known state.
        if (now.is_object())
            d.on_disk = now;
        d.doc = d.on_disk;
        return -1;
    }
    // The other process's changes since the last read come in with it.
    d.on_disk = now;
    d.doc = std::move(now);
    return 0;
}

} // namespace

int config_document_save(ConfigDocument &d) {
    {
        // The guard covers the merge and the write but is let go before sync(), which flushes
        // every filesystem and can take long. A caller that holds the guard itself keeps it
        // throughout.
        std::lock_guard<std::recursive_mutex> lk(d.guard);
        if ((d.shared ? save_shared(d) : save_whole(d)) != 0)
            return -1;
    }
    sync();
    return 0;
}

int shared_document_update(const std::string &path, const std::function<bool(Json &)> &fn, const Json *fallback,
                           Json *now) {
    FileLock lock(path);
    if (!lock.held())
        return -3;
    // The starting point for a missing file without a fallback.
    Json doc = Json::object();
    bool readable = false;
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    std::string text;
    if (exists && read_file(path, &text)) {
        Json v = json_parse_or_discarded<Json>(text);
        if (!v.is_discarded() && v.is_object()) {
            doc = std::move(v);
            readable = true;
        }
    }
    if (!readable && fallback) {
        doc = *fallback;
    } else if (!readable && exists) {
        // Never replace a document we could not read: that would lose every
        // setting in it.
        LOGE("%s is not a JSON object, not changed\n", path.c_str());
        return -1;
    }
    // The content as read, kept because fn may alter doc before it refuses. Null tells the caller
    // that no document could be read.
    Json before = readable ? doc : Json();
    if (!fn(doc)) {
        if (now)
            *now = std::move(before);
        return -2;
    }
    std::string out;
    // dump throws on a string that is not valid UTF-8. Serialising before the write means the file
    // is not touched in that case.
    try {
        out = doc.dump(4) + "\n";
    } catch (const std::exception &e) {
        LOGE("%s not written: %s\n", path.c_str(), e.what());
        if (now)
            *now = std::move(before);
        return -3;
    }
    if (write_file_atomic(path, out) != 0) {
        LOGE("cannot write %s\n", path.c_str());
        if (now)
            *now = std::move(before);
        return -3;
    }
    if (now)
        *now = std::move(doc);
    return 0;
}

void settings_file_remove_stale(const std::string &path, bool shared) {
    int n;
    // Shared writers hold this lock while they write, so a temporary file seen under it belongs to
    // no write still going on through shared_document_update.
    if (shared) {
        FileLock lock(path);
        if (!lock.held())
            return;
        n = remove_stale_temporary_files(path);
    } else {
        n = remove_stale_temporary_files(path);
    }
    if (n > 0)
        LOGW("removed %d unfinished temporary file(s) of %s\n", n, path.c_str());
}

namespace {

// The document the file holds, or why it holds none ("" for a missing file).
bool read_settings_object(const std::string &path, Json *out, bool *present, std::string *why) {
    struct stat st;
    *present = stat(path.c_str(), &st) == 0;
    // Only ENOENT counts as missing. Other stat failures, such as a refused folder, are reported
    // as present but unreadable, so the load treats them as damage.
    if (!*present && errno == ENOENT) {
        *why = "";
        return false;
    }
    std::string text;
    if (!*present || !S_ISREG(st.st_mode) || !read_file(path, &text)) {
        *present = true;
        *why = "it cannot be read";
        return false;
    }
    // Caught before parsing so that the log says the file is empty instead of quoting a parser
    // error.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        *why = "it is empty";
        return false;
    }
    try {
        Json v = json_parse<Json>(text);
        if (!v.is_object()) {
            *why = "it holds no JSON object";
            return false;
        }
        *out = std::move(v);
        return true;
    } catch (const std::exception &e) {
        *why = std::string("it is not whole JSON: ") + e.what();
        return false;
    }
}

} // namespace

int config_document_load(ConfigDocument &d, std::string_view factory_text) {
    // The web service may write a shared document at the same moment.
    std::unique_ptr<FileLock> lock;
    if (d.shared)
        lock = std::make_unique<FileLock>(d.path);
    Json doc;
    bool present = false;
    std::string why;
    if (read_settings_object(d.path, &doc, &present, &why)) {
        d.doc = std::move(doc);
        d.on_disk = d.doc;
        return 0;
    }
    // Stays null when the factory text is empty or does not parse; the is_object() check below
    // catches both.
    Json factory;
    try {
        if (!factory_text.empty())
            factory = json_parse<Json>(factory_text);
    } catch (const std::exception &e) {
        LOGE("the factory document of %s is not JSON: %s\n", d.name.c_str(), e.what());
    }
    // Decided before the file is touched: without a factory document the damaged file stays where
    // it is.
    if (!factory.is_object()) {
        LOGE("settings document %s (%s) could not be loaded: %s\n", d.name.c_str(), d.path.c_str(),
             present ? why.c_str() : "it is missing");
        return -1;
    }
    std::string kept;
    if (present) {
        // Kept once: the first damaged copy is the one a person looks for,
        // and a device that keeps damaging its file must not fill the folder.
        const std::string aside = d.path + ".damaged";
        struct stat st;
        // rename would replace an earlier copy, so this check is what keeps the first one. lstat
        // also counts a symbolic link whose target is gone.
        if (lstat(aside.c_str(), &st) == 0)
            kept = "; an earlier damaged copy stays in " + aside + ", this one is dropped";
        else if (rename(d.path.c_str(), aside.c_str()) == 0)
            kept = "; kept as " + aside;
        else
            kept = std::string("; it could not be kept aside: ") + strerror(errno);
        LOGE("settings document %s (%s) is damaged, %s%s; the factory settings take its place\n", d.name.c_str(),
             d.path.c_str(), why.c_str(), kept.c_str());
    } else {
        LOGW("settings document %s (%s) is missing; the factory settings take its place\n", d.name.c_str(),
             d.path.c_str());
    }
    // Memory is set before the write, so the process can run on factory settings even if the
    // folder cannot be written.
    d.doc = factory;
    d.on_disk = std::move(factory);
    if (write_file_atomic(d.path, d.doc.dump(4) + "\n") != 0)
        LOGE("the factory settings of %s could not be written to %s; they stand in until a save\n", d.name.c_str(),
             d.path.c_str());
    return 1;
}

// Follows the keys without copying, so the result points into j and lasts only until j changes. In
// {"a":{"b":3}} the path a, b gives 3, a, b, c gives null, and an empty path gives j itself.
const Json *json_find_path(const Json &j, std::initializer_list<const char *> path) {
    const Json *p = &j;
    for (const char *k : path) {
        if (!p->is_object())
            return nullptr;
        auto it = p->find(k);
        if (it == p->end())
            return nullptr;
        p = &*it;
    }
    return p;
}

bool json_to_int32(const Json &v, int32_t *out) {
    if (!v.is_number())
        return false;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    // Tested first because is_number_integer() is true for unsigned values too, and one above the
    // int64_t range would turn negative there. 3000000000 becomes 2147483647.
    if (v.is_number_unsigned()) {
        *out = v.get<uint64_t>() > uint64_t(hi) ? int32_t(hi) : int32_t(v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        const int64_t x = v.get<int64_t>();
        *out = int32_t(x < lo ? lo : x > hi ? hi : x);
    } else {
        const double d = v.get<double>();
        // NaN compares false with both bounds and would reach the cast below, which is undefined
        // for it. The bounds are tested before that cast for the same reason: 1e300 gives
        // 2147483647, -2.7 gives -2.
        if (std::isnan(d))
            return false;
        *out = d <= double(lo) ? int32_t(lo) : d >= double(hi) ? int32_t(hi) : int32_t(d);
    }
    return true;
}

bool json_int_in_range(const Json &obj, const char *key, int64_t min, int64_t max) {
    if (!obj.is_object())
        return false;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer())
        return false;
    // Compared as unsigned so that large values do not wrap: 18446744073709551615 read as int64_t
    // would be -1 and pass a range of -1 to 10. A negative max admits no unsigned value, and a min
    // of zero or less admits them all.
    if (it->is_number_unsigned()) {
        uint64_t u = it->get<uint64_t>();
        return max >= 0 && u <= static_cast<uint64_t>(max) && (min <= 0 || u >= static_cast<uint64_t>(min));
    }
    int64_t n = it->get<int64_t>();
    return n >= min && n <= max;
}
