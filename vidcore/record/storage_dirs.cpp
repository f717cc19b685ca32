// The record root of each storage ("<mount path>/DCIM/<product folder>"),
// the medical recorder's case folders, the photo and thumbnail folders, and
// the media file counts of a folder.
#include "storage.h"

#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "product_config.h"
#include "utils.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The -1 padding must never match: a missing product configuration also gives product -1, and
// without the pid >= 0 test in product_folder it would hit the first row and record into
// "/DCIM/OrvikPTZ".
struct FolderRow {
    int ids[4]; // unused places hold -1
    const char *folder;
};

// Products whose record root is "<mount>/DCIM<folder>", tested in this
// order (the three families first). Products 4 and 5 are decided apart.
const FolderRow kFolders[] = {
    {{0, 20, 23, -1}, "/OrvikPTZ"},
    {{2, 9, 30, 31}, "/OrvikBox"},
    {{19, 33, 36, 39}, "/OrvikREC"},
    {{3, 12, -1, -1}, "/OrvikCAM"},
    {{6, -1, -1, -1}, "/QuraCAM"},
    {{7, 14, -1, -1}, "/Pelvo_Ardu"},
    {{8, -1, -1, -1}, "/DAXU"},
    {{10, -1, -1, -1}, "/BOLV"},
    {{11, -1, -1, -1}, "/MERODALVIS"},
    {{15, 34, -1, -1}, "/Kalvex"},
    {{16, 22, -1, -1}, "/Trevon"},
    {{17, -1, -1, -1}, "/Zimbal"},
    {{18, -1, -1, -1}, "/PelvoXLMINI4K"},
    {{21, 27, 28, -1}, "/Farquil"},
    {{41, -1, -1, -1}, "/FarquilN"},
    {{35, -1, -1, -1}, "/Durvent"},
    {{24, 25, -1, -1}, "/Encoder"},
    {{1, 29, -1, -1}, "/FARQUILAIR"},
    {{26, -1, -1, -1}, "/Q9_HDMI"},
    {{32, -1, -1, -1}, "/SOLPRIXA"},
    {{40, -1, -1, -1}, "/Wendal"},
};

struct Layout {
    int product = -1;
    int patient_mode = 0;
    int record_layout = 0;
    int photo_layout = 0;
};

// Without a product configuration the defaults stay: product -1 matches no folder, so the record
// root is the mount folder itself.
Layout layout() {
    Layout l;
    if (const ProductConfig *cfg = storage_product_config()) {
        l.product = cfg->product_id;
        l.patient_mode = cfg->patient_mode;
        l.record_layout = cfg->pm2_record_layout;
        l.photo_layout = cfg->pm2_photo_layout;
    }
    return l;
}

// What follows the mount path in the record root.
std::string product_folder(const Layout &l, int id) {
    // Product 4 has its folder in the root only in patient mode 1. In the other modes the root is
    // the bare mount folder, and record_case_dir and record_snap_dir add their own "/DCIM" parts;
    // adding one here as well would double it.
    if (l.product == 4)
        return l.patient_mode == 1 ? "/DCIM/QuraDVR" : "";
    // The "/" for storage 1 gives a root with a trailing slash, so paths built on it contain "//".
    // storage_document_lock collapses those before it compares paths.
    if (l.product == 5)
        return id == 0 ? "/100QAVRE" : id == 1 ? "/" : "";
    for (const auto &row : kFolders)
        for (int pid : row.ids)
            if (pid >= 0 && pid == l.product)
                return std::string("/DCIM") + row.folder;
    return "";
}

// True for whatever exists at the path, a plain file too; path_is_directory is the stricter test.
bool dir_exists(const std::string &device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }

// Makes a missing folder of the storage. False when the folder leads out
// of the storage (a link on the card): it is refused, and nothing is made
// or used there. A folder that could not be made is reported and its path
// still used.
bool place_dir(int id, const std::string &path) {
    switch (storage_dir_confined(path, id, true)) {
    case StorageDir::Outside:
        return false;
    case StorageDir::Missing:
        std::fprintf(stderr, "Failed to create directory: %s\n", path.c_str());
        return true;
    case StorageDir::Inside:
        break;
    }
    return true;
}

// A storage document in a folder of the storage ("" when that folder is
// ""): one that is a link is refused, read or written, as a folder leading
// out of the storage is.
std::string document_in(const std::string &dir, const char *name) {
    if (dir.empty())
        return "";
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat looks at the link itself, where stat would report its target. A document that does not
    // exist yet passes, so the caller can create it.
    if (lstat(fs_path(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        LOGE("storage document %s refused: a link\n", path.c_str());
        return "";
    }
    return path;
}

std::string collapse_slashes(const std::string &path) {
    std::string out;
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    return out;
}

} // namespace

// Asking for the root also creates it, even when the caller only wants to read. The mount check
// comes first because a folder made under an unmounted mount point would land on the file system
// beneath it. "" means the storage cannot be used, and the functions below pass it on.
std::string record_root_dir(int id) {
    if (id < 0 || id > 3)
        return "";
    std::string mount = storage_mount_path(id);
    if (mount.empty() || !dir_exists(mount) || storage_check_mounted(id) != 0)
        return "";
    std::string root = mount + product_folder(layout(), id);
    return place_dir(id, root) ? root : "";
}

std::string record_case_dir(int id) {
    std::string dir = record_root_dir(id);
    Layout l = layout();
    if (dir.empty() || l.product != 4)
        return dir;
    // With case 3 current, layout 0 gives "<mount>/DCIM/QuraDVR/case_3" and layout 1 gives
    // "<mount>/DCIM"; another layout keeps the root. Patient mode 1 arrives at the first path too,
    // as its root already holds "/DCIM/QuraDVR".
    if (l.patient_mode == 2) {
        if (l.record_layout == 0)
            dir += "/DCIM/QuraDVR/" + current_case_folder_name(id);
        else if (l.record_layout == 1)
            dir += "/DCIM";
    } else if (l.patient_mode == 1) {
        dir += "/" + current_case_folder_name(id);
    }
    return place_dir(id, dir) ? dir : "";
}

std::string record_case_config_path(int id) {
    Layout l = layout();
    return document_in(record_case_dir(id), l.product == 4 && l.patient_mode == 1 ? "patient_info.json" : "config.json");
}

std::string record_case_dir_of(int id, int case_number) {
    std::string root = record_root_dir(id);
    if (root.empty())
        return "";
    const std::string dir = root + "/" + case_folder_name(case_number);
    // Unlike record_case_dir this makes no case folder. A case that does not exist still gets its
    // path, so a caller must check for it; only one leading out of the storage gives "".
    return storage_dir_confined(dir, id, false) == StorageDir::Outside ? "" : dir;
}

std::string record_case_config_path_of(int id, int case_number) {
    Layout l = layout();
    return document_in(record_case_dir_of(id, case_number),
                       l.product == 4 && l.patient_mode == 1 ? "patient_info.json" : "config.json");
}

std::string record_snap_dir(int id) {
    std::string dir = record_root_dir(id);
    Layout l = layout();
    if (dir.empty() || l.product != 4)
        return dir;
    // Photos follow their own layout setting, so they can lie apart from the recordings: layout 2
    // puts them in "<mount>/SNAP", which has no counterpart in record_case_dir.
    if (l.patient_mode == 2) {
        if (l.photo_layout == 0)
            dir += "/DCIM/QuraDVR/" + current_case_folder_name(id);
        else if (l.photo_layout == 1)
            dir += "/DCIM";
        else if (l.photo_layout == 2)
            dir += "/SNAP";
    } else if (l.patient_mode == 1) {
        dir += "/" + current_case_folder_name(id);
    }
    return place_dir(id, dir) ? dir : "";
}

std::string record_thumbnail_dir(int id) {
    std::string dir = record_root_dir(id);
    if (dir.empty())
        return "";
    if (layout().product == 4)
        dir += "/" + current_case_folder_name(id);
    dir += "/.thumbnail";
    return place_dir(id, dir) ? dir : "";
}

int current_case_num(int id) {
    // This must start from the record root, not from record_case_dir, which needs the current case
    // number itself and would recurse without end. Each failure below answers 0, so "case_0" is
    // also the folder used when no case is recorded.
    std::string root = record_root_dir(id);
    if (root.empty())
        return 0;
    std::string text;
    const std::string doc_path = document_in(root, "config.json");
    if (doc_path.empty())
        return 0;
    std::string path = fs_path(doc_path);
    if (!read_file(path, &text) || text.empty())
        return 0;
    Json doc = json_parse_or_discarded<Json>(text);
    if (doc.is_discarded() || !doc.is_object())
        return 0;
    auto patient = doc.find("current_patient");
    if (patient == doc.end() || !patient->is_object())
        return 0;
    auto num = patient->find("case_num");
    if (num == patient->end())
        return 0;
    // Loosely typed numbers are accepted: true counts as 1 and 2.9 is cut to 2. A string such as
    // "7" is not converted and gives 0.
    if (num->is_boolean())
        return num->get<bool>() ? 1 : 0;
    if (num->is_number_integer())
        return static_cast<int>(num->get<int64_t>());
    if (num->is_number())
        return static_cast<int>(num->get<double>());
    return 0;
}

std::string current_case_folder_name(int id) { return case_folder_name(current_case_num(id)); }

std::string case_folder_name(int n) { return "case_" + std::to_string(n); }

bool path_is_directory(const std::string &path) {
    struct stat st;
    return stat(fs_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

bool make_dirs_plain(const std::string &path, unsigned mode) {
    if (path.empty() || path_is_directory(path))
        return true;
    // Parents are made first: for "/a/b/c" with only "/a" present, the recursion makes "/a/b" and
    // then this call makes "c". A relative path without a slash fails unless it is already a
    // directory.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    if (slash > 0 && !make_dirs_plain(path.substr(0, slash), mode))
        return false;
    // EEXIST counts as success because another thread may have made the folder since the check
    // above.
    return mkdir(fs_path(path).c_str(), mode) == 0 || errno == EEXIST;
}

} // namespace

bool make_dirs(const std::string &path, unsigned mode) {
    // Below a storage's mount folder nothing is made through a link that
    // leads out of it; the mount folder itself is the device's own.
    const int id = storage_of_path(path);
    if (id < 0)
        return make_dirs_plain(path, mode);
    // The mount folder has to exist before the confined part runs: storage_dir_confined resolves
    // its real path first and answers Missing when it cannot.
    const std::string mount = storage_mount_path(id);
    if (!make_dirs_plain(mount, mode))
        return false;
    // Only Inside is success here, whereas place_dir also lets a folder pass that could not be
    // made.
    return path == mount || storage_dir_confined(path, id, true, mode) == StorageDir::Inside;
}

// Found files are added to the caller's counts, so both must be set before the call; only a
// missing folder sets them to 0. Subfolders are not entered.
void count_media_files(const std::string &folder, int *photos, int *videos) {
    if (!dir_exists(folder)) {
        *photos = 0;
        *videos = 0;
        return;
    }
    DIR *d = opendir(fs_path(folder).c_str());
    if (!d) {
        std::printf("Failed to open directory '%s'.\n", folder.c_str());
        return;
    }
    static const char *kPhoto[] = {".jpg", ".jpeg", ".png", ".bmp", ".gif", ".dcm"};
    static const char *kVideo[] = {".avi", ".mp4", ".wmv", ".mov", ".flv", ".mkv", ".ts"};
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        bool counted = false;
        for (const char *ext : kPhoto) {
            // The extension may stand anywhere in the name and its case matters: "a.jpg.tmp"
            // counts as a photo, "A.JPG" does not. Photos are tested first, so "a.jpg.mp4" counts
            // once, as a photo.
            if (name.find(ext) != std::string::npos) {
                ++*photos;
                counted = true;
                break;
            }
        }
        if (counted)
            continue;
        for (const char *ext : kVideo) {
            if (name.find(ext) != std::string::npos) {
                ++*videos;
                break;
            }
        }
    }
    closedir(d);
}

RecordTask default_record_task(int id) {
    static const char *kIndex[4] = {"sdcard_0", "usb1_0", "usb2_0", "nas1_0"};
    static const char *kName[4] = {"SD CARD", "USB1", "USB2", "NAS1"};
    RecordTask t;
    if (id >= 0 && id <= 3) {
        t.index = kIndex[id];
        t.file_name_prefix = kIndex[id];
        t.name = kName[id];
    }
    t.storage_id = id;
    // exFAT and the NAS share do not take splitting by size.
    StorageInfo s = storage_info_copy(id);
    if (s.status == 1 && (id == 3 || s.fs_type == 2))
        t.limit_type = 2;
    int product = layout().product;
    // Runs after the file system rule above, so product 5 ends with limit_type 0 on exFAT and the
    // NAS too. Only its storage 0 is switched on here; storage 1 gets a stream and names but keeps
    // the default enable.
    if (product == 5) {
        t.record_loop_mode = 1;
        t.limit_type = 0;
        if (id == 0) {
            t.record_mode = 1;
            t.enable = 1;
            t.audio_stream_id = 0;
            t.name = "NORM";
            t.file_name_prefix = "NORM";
        } else if (id == 1) {
            t.audio_stream_id = 1;
            t.name = "MERUDAX";
            t.file_name_prefix = "MERUDAX_";
        }
    } else if (product == 8) {
        t.name = "DAXU";
        t.file_name_prefix = "DAXU";
    }
    return t;
}

std::string record_task_json_path(int id) {
    const std::string path = document_in(record_root_dir(id), "config.json");
    if (path.empty())
        return "";
    const std::string file = fs_path(path);
    RecordTask task = default_record_task(id);
    const Json task_json = record_task_to_json(&task);
    const bool medical = layout().product == 4;

    // A failed write is only reported, and the path is returned all the same, so a caller cannot
    // take the path as proof that the file exists.
    auto save = [&](const Json &doc) {
        if (write_file_atomic(file, doc.dump(4) + "\n") != 0)
            std::fprintf(stderr, "Failed to write %s\n", path.c_str());
    };

    // Held from the existence check to the last save, so no other holder of this lock can change
    // the document between reading and rewriting. The mutex is not recursive: a caller must not
    // already hold it for this path.
    std::lock_guard<std::mutex> lk(storage_document_lock(path));
    if (access(file.c_str(), F_OK) != 0) {
        Json doc = Json::object();
        if (medical)
            doc["patient_list"] = Json::array();
        doc["record_task_list"] = Json::array({task_json});
        save(doc);
        return path;
    }
    std::string text;
    if (!read_file(file, &text))
        return path; // there but unreadable: never overwritten blind
    Json doc = json_parse_or_discarded<Json>(text);
    // A document holding just null is treated as an empty object further down, while an array or a
    // plain value at the top counts as damaged. An empty file leaves no ".bad" behind, as there is
    // nothing to keep.
    if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) {
        // The document starts afresh; what the damaged one held stays
        // beside it for whoever wants to look.
        if (!text.empty() && rename(file.c_str(), (file + ".bad").c_str()) != 0)
            std::fprintf(stderr, "Failed to keep %s.bad\n", path.c_str());
        Json fresh = Json::object();
        fresh["record_task_list"] = Json::array({task_json});
        if (medical)
            fresh["patient_list"] = Json::array();
        save(fresh);
        return path;
    }
    if (doc.is_null())
        doc = Json::object();
    auto it = doc.find("record_task_list");
    // A missing list, null, [] and {} all receive the default task; a list with entries is left
    // alone. The other keys of the document are saved back unchanged.
    if (it == doc.end() || it->is_null() || ((it->is_array() || it->is_object()) && it->empty())) {
        doc["record_task_list"] = Json::array({task_json});
        save(doc);
    }
    return path;
}

std::mutex &storage_document_lock(const std::string &path) {
    static std::mutex map_lock;
    // Never erased: a writer may hold a reference while another looks up.
    static std::map<std::string, std::mutex> locks;
    std::lock_guard<std::mutex> lk(map_lock);
    // Collapsing makes "<mount>//config.json" and "<mount>/config.json" share one mutex; two would
    // let their writers overlap. The reference stays valid because std::map does not move its
    // entries on insertion. map_lock is released on return, so waiting for one document does not
    // hold up lookups of others.
    return locks[collapse_slashes(path)];
}
