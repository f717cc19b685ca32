/*
 * Decides whether a device path names an entry inside a storage's mount, first by its text and
 * then by the resolved folder, so that neither ".." nor a linked folder leads out. The folder
 * around the entry must exist; the entry itself need not.
 */
#include "storage_confine.h"

#include "hostroot.h"
#include "storage.h"

#include <climits>
#include <cstdlib>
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

} // namespace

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
        // The added slash keeps "/mnt/sdcardx/a" from passing for the mount "/mnt/sdcard".
        if (mount.empty() || device_path.compare(0, mount.size() + 1, mount + "/") != 0)
            continue;
        std::string real_mount, real_folder;
        // Only the parent folder is resolved, since realpath fails for a file yet to be written.
        if (!real_path(fs_path(mount), &real_mount) ||
            !real_path(fs_path(device_path.substr(0, slash == 0 ? 1 : slash)), &real_folder))
            return false;
        if (real_folder != real_mount && real_folder.compare(0, real_mount.size() + 1, real_mount + "/") != 0)
            return false;
        struct stat st;
        // lstat looks at the link and not at its target; a name that is not there yet passes.
        return final_link_ok || lstat(fs_path(device_path).c_str(), &st) != 0 || !S_ISLNK(st.st_mode);
    }
    return false;
}
