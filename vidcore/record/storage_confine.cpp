
#include "storage.h"

#include "hostroot.h"
#include "log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

bool has_dotdot(const std::string &path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

bool real_path(const std::string &path, std::string *out) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf))
        return false;
    *out = buf;
    return true;
}

bool within(const std::string &real, const std::string &real_mount) {
    return real == real_mount || real.compare(0, real_mount.size() + 1, real_mount + "/") == 0;
}

// One log line when a folder is first refused, and none again until it has
// been accepted in between: the record folders are asked for on every pass.
void note_refusal(const std::string &device_dir, const std::string &where, bool refused) {
    static std::mutex mu;
    static std::set<std::string> refused_now;
    std::lock_guard<std::mutex> lk(mu);
    if (!refused) {
        refused_now.erase(device_dir);
        return;
    }
    if (refused_now.insert(device_dir).second)
        LOGE("storage folder %s refused: %s leads out of its storage\n", device_dir.c_str(), where.c_str());
}

} // namespace

int storage_of_path(const std::string &device_path) {
    for (int id = 0; id <= 3; ++id) {
        const std::string mount = storage_mount_path(id);
        if (!mount.empty() &&
            (device_path == mount || device_path.compare(0, mount.size() + 1, mount + "/") == 0))
            return id;
    }
    return -1;
}

bool storage_path_confined(const std::string &device_path, int storage_id, bool final_link_ok) {
    if (device_path.empty() || device_path[0] != '/' || has_dotdot(device_path))
        return false;
    size_t slash = device_path.find_last_of('/');
    std::string name = device_path.substr(slash + 1);
    if (name.empty() || name == ".")
        return false;
    for (int id = 0; id <= 3; ++id) {
        if (storage_id != -1 && id != storage_id)
            continue;
        std::string mount = storage_mount_path(id);
        if (mount.empty() || device_path.compare(0, mount.size() + 1, mount + "/") != 0)
            continue;
        std::string real_mount, real_folder;
        if (!real_path(fs_path(mount), &real_mount) ||
            !real_path(fs_path(device_path.substr(0, slash == 0 ? 1 : slash)), &real_folder))
            return false;
        if (!within(real_folder, real_mount))
            return false;
        struct stat st;
        return final_link_ok || lstat(fs_path(device_path).c_str(), &st) != 0 || !S_ISLNK(st.st_mode);
    }
    return false;
}

StorageDir storage_dir_confined(const std::string &device_dir, int storage_id, bool create, unsigned mode) {
    const std::string mount = storage_mount_path(storage_id);
    if (mount.empty() || has_dotdot(device_dir) ||
        (device_dir != mount && device_dir.compare(0, mount.size() + 1, mount + "/") != 0))
        return StorageDir::Outside;
    std::string real_mount;
    if (!real_path(fs_path(mount), &real_mount))
        return StorageDir::Missing;
    // Part by part from the mount folder down: a part is made only in a
    // folder already known to be inside, and each part, once there, must
    // resolve inside too (a link that stays on the storage is followed).
    std::string at = mount;
    size_t pos = mount.size();
    while (pos < device_dir.size()) {
        size_t next = device_dir.find('/', pos + 1);
        if (next == std::string::npos)
            next = device_dir.size();
        const std::string part = device_dir.substr(pos + 1, next - pos - 1);
        pos = next;
        if (part.empty() || part == ".")
            continue;
        at += "/" + part;
        const std::string host = fs_path(at);
        struct stat st;
        if (lstat(host.c_str(), &st) != 0) {
            if (!create)
                return StorageDir::Missing;
            // mkdir never follows a link of that name: one that leads
            // nowhere makes it fail, and the check below refuses it.
            if (mkdir(host.c_str(), mode) != 0 && errno != EEXIST)
                return StorageDir::Missing;
        }
        std::string real;
        if (!real_path(host, &real)) {
            if (lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                // A link whose end is not there: following it would make
                // that end, wherever it is.
                note_refusal(device_dir, at, true);
                return StorageDir::Outside;
            }
            return StorageDir::Missing;
        }
        if (!within(real, real_mount)) {
            note_refusal(device_dir, at, true);
            return StorageDir::Outside;
        }
        if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return StorageDir::Missing;
    }
    note_refusal(device_dir, at, false);
    return StorageDir::Inside;
}

bool storage_path_usable(const std::string &device_path) {
    const int id = storage_of_path(device_path);
    return id < 0 || storage_path_confined(device_path, id);
}
