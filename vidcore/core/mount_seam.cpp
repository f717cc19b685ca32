/*
 * Carries out mounts and unmounts directly when no host root is active. With a host root, a call
 * is first tried as a real one, which needs the private namespace and paths that resolve inside
 * the root; otherwise it goes to cmd_record and the scripted status becomes the result. Both host
 * branches edit the table file only after success, and mount_table_read reads that same file back.
 * mount_namespace_make_private has to run first for the real branch to be taken at all.
 */
#include "mount_seam.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "utils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/loop.h>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serialises our own edits of the host table file.
std::mutex g_table_mutex;

std::vector<std::string> split_ws(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    while (in >> f)
        out.push_back(f);
    return out;
}

// The root with its links resolved, so it can be compared with other realpath results; empty when
// it does not exist.
std::string real_root() {
    char buf[PATH_MAX];
    if (!realpath(fs_root().c_str(), buf))
        return "";
    return buf;
}

// The real location of a device path when it lies inside the host root and
// has the wanted kind (S_IFREG or S_IFDIR); empty otherwise.
std::string resolve_inside_root(const std::string &device_path, mode_t kind) {
    std::string root = real_root();
    if (root.empty() || device_path.empty())
        return "";
    char buf[PATH_MAX];
    if (!realpath(fs_path(device_path).c_str(), buf))
        return "";
    std::string where = buf;
    // The slash is part of the comparison: with root "/tmp/r", the path "/tmp/r2/x" is refused,
    // and so is the root itself. Links are already resolved here, so one that leads out of the
    // root is refused as well.
    if (where.compare(0, root.size() + 1, root + "/") != 0)
        return "";
    struct stat st;
    if (stat(where.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != kind)
        return "";
    return where;
}

// True when this process runs in the private namespace a test made.
bool in_private_namespace() {
    const char *want = std::getenv("VIDCORE_MOUNT_NS");
    if (!want || !*want)
        return false;
    char buf[128];
    // Compares the calling thread's namespace link with the name saved by
    // mount_namespace_make_private. A process that merely inherited the variable but runs in
    // another namespace gets false.
    ssize_t n = readlink("/proc/thread-self/ns/mnt", buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    return std::strcmp(buf, want) == 0;
}

// True when the (real) folder is a mount point of this namespace.
bool is_mount_point(const std::string &real_dir) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        auto f = split_ws(line);
        // The fifth field of a mountinfo line is the mount point.
        if (f.size() > 4 && f[4] == real_dir)
            return true;
    }
    return false;
}

// Attaches the image to a free loop device that detaches itself once the
// last user (our descriptor, then the mount) lets go. The open loop device
// descriptor, or -1.
int attach_loop(const std::string &image, bool read_only, std::string *device) {
    int ctl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (ctl < 0)
        return -1;
    int file = open(image.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (file < 0) {
        close(ctl);
        return -1;
    }
    int result = -1;
    // Another process may take the free device between the query and the
    // configure; then ask again.
    for (int attempt = 0; attempt < 16 && result < 0; ++attempt) {
        int n = ioctl(ctl, LOOP_CTL_GET_FREE);
        if (n < 0)
            break;
        std::string path = "/dev/loop" + std::to_string(n);
        int lfd = open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        if (lfd < 0)
            break;
        loop_config cfg;
        // Zeroed so that offset and size limit stay 0, which maps the whole image.
        std::memset(&cfg, 0, sizeof cfg);
        cfg.fd = static_cast<uint32_t>(file);
        cfg.info.lo_flags = LO_FLAGS_AUTOCLEAR | (read_only ? LO_FLAGS_READ_ONLY : 0);
        std::snprintf(reinterpret_cast<char *>(cfg.info.lo_file_name), LO_NAME_SIZE, "%s", image.c_str());
        if (ioctl(lfd, LOOP_CONFIGURE, &cfg) == 0) {
            *device = path;
            result = lfd;
            break;
        }
        int err = errno;
        close(lfd);
        // EBUSY means another process configured this device first, so a new number is asked for,
        // up to 16 times. Any other error would come back on a retry.
        if (err != EBUSY)
            break;
    }
    int err = errno;
    // The loop device holds its own reference to the image, so this descriptor can go. errno is
    // saved around the closes because the caller reports it.
    close(file);
    close(ctl);
    errno = err;
    return result;
}

// The data as commands.log shows it: the value of a password option hidden
// (a CIFS password may hold a comma, written doubled).
std::string masked_data(const std::string &data) {
    std::string out;
    size_t i = 0;
    while (i < data.size()) {
        size_t end = i;
        size_t eq = std::string::npos;
        while (end < data.size() && data[end] != ',') {
            // Only the first "=" ends the key; later ones belong to the value.
            if (data[end] == '=' && eq == std::string::npos)
                eq = end;
            ++end;
        }
        std::string key = data.substr(i, (eq == std::string::npos ? end : eq) - i);
        for (auto &c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (eq != std::string::npos && (key == "password" || key == "pass" || key == "password2")) {
            // Skip doubled commas: they belong to the value.
            while (end + 1 < data.size() && data[end] == ',' && data[end + 1] == ',') {
                end += 2;
                while (end < data.size() && data[end] != ',')
                    ++end;
            }
            out += data.substr(i, eq + 1 - i) + "********";
        } else {
            out += data.substr(i, end - i);
        }
        if (end < data.size())
            out += ',';
        i = end + 1;
    }
    return out;
}

std::string hex(unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

std::string or_dash(const std::string &s) { return s.empty() ? "-" : s; }

void table_add(const std::string &source, const std::string &target, const std::string &type,
               unsigned long flags) {
    std::lock_guard<std::mutex> lk(g_table_mutex);
    std::string text;
    read_file(mount_table_path(), &text);
    // Keeps the new entry from being joined to an unfinished last line.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    text += or_dash(source) + " " + target + " " + or_dash(type) + " " +
            ((flags & MS_RDONLY) ? "ro" : "rw") + ",relatime 0 0\n";
    write_file_atomic(mount_table_path(), text);
}

// A lazy or plain unmount takes the topmost mount: the last line.
void table_remove(const std::string &target) {
    std::lock_guard<std::mutex> lk(g_table_mutex);
    std::string text;
    if (!read_file(mount_table_path(), &text))
        return;
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    // Counts down from the last line, as later mounts are appended, and stops after one removal.
    // With three lines i takes the values 2, 1, 0.
    for (size_t i = lines.size(); i-- > 0;) {
        auto f = split_ws(lines[i]);
        if (f.size() > 1 && f[1] == target) {
            lines.erase(lines.begin() + static_cast<long>(i));
            std::string out;
            for (const auto &l : lines)
                out += l + "\n";
            write_file_atomic(mount_table_path(), out);
            return;
        }
    }
}

// Turns a command status into the mount(2) convention: 0 is success, 13 gives -1 with errno 13,
// and a negative status gives -1 with EIO.
int answer(int status) {
    if (status == 0)
        return 0;
    errno = status > 0 ? status : EIO;
    return -1;
}

} // namespace

std::string mount_table_path() { return fs_path("/proc/mounts"); }

bool mount_table_read(std::vector<MountEntry> *entries) {
    // Cleared before the open, so a failed read leaves no old entries behind.
    entries->clear();
    std::ifstream in(mount_table_path());
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        auto f = split_ws(line);
        MountEntry e;
        // A blank line still yields an entry, with fields 0, so callers should check fields before
        // using the strings.
        e.fields = static_cast<int>(f.size() > 6 ? 6 : f.size());
        if (f.size() > 0)
            e.source = f[0];
        if (f.size() > 1)
            e.target = f[1];
        if (f.size() > 2)
            e.type = f[2];
        if (f.size() > 3)
            e.options = f[3];
        entries->push_back(e);
    }
    return true;
}

int mount_seam_mount(const std::string &source, const std::string &target, const std::string &type,
                     unsigned long flags, const std::string &data) {
    // Empty strings are passed as null pointers, the way mount(2) takes an absent source, type or
    // data.
    if (!fs_root_active())
        return ::mount(source.empty() ? nullptr : source.c_str(), target.c_str(),
                       type.empty() ? nullptr : type.c_str(), flags, data.empty() ? nullptr : data.c_str());

    if (type == "ext4" && in_private_namespace()) {
        std::string image = resolve_inside_root(source, S_IFREG);
        std::string dir = resolve_inside_root(target, S_IFDIR);
        // If either path does not resolve inside the root, the call falls through and is recorded
        // instead.
        if (!image.empty() && !dir.empty()) {
            std::string loop;
            int lfd = attach_loop(image, (flags & MS_RDONLY) != 0, &loop);
            if (lfd < 0)
                return -1;
            int r = ::mount(loop.c_str(), dir.c_str(), "ext4", flags, data.empty() ? nullptr : data.c_str());
            int err = errno;
            // The descriptor must stay open until mount returns, or the self-detaching device
            // would be gone before it is used. After a successful mount the mount keeps the
            // device; after a failed one this close frees it.
            close(lfd);
            if (r != 0) {
                errno = err;
                return -1;
            }
            // Records the caller's device path and not the loop device, so readers of the table
            // find the names they asked for.
            table_add(source, target, type, flags);
            return 0;
        }
    }

    int status = cmd_record({"mount(2)", or_dash(source), target, or_dash(type), hex(flags),
                             or_dash(masked_data(data))},
                            nullptr);
    if (status == 0)
        table_add(source, target, type, flags);
    return answer(status);
}

int mount_seam_umount2(const std::string &target, int flags) {
    if (!fs_root_active())
        return ::umount2(target.c_str(), flags);

    if (in_private_namespace()) {
        std::string dir = resolve_inside_root(target, S_IFDIR);
        // A target that was only recorded as mounted is no mount point here, so its unmount is
        // recorded too.
        if (!dir.empty() && is_mount_point(dir)) {
            if (::umount2(dir.c_str(), flags) != 0)
                return -1;
            table_remove(target);
            return 0;
        }
    }

    // The cast to unsigned keeps a negative flags value at 32 bits: -1 is logged as 0xffffffff.
    int status = cmd_record({"umount2(2)", target, hex(static_cast<unsigned>(flags))}, nullptr);
    if (status == 0)
        table_remove(target);
    return answer(status);
}

int mount_namespace_make_private() {
    // unshare moves only the calling thread; threads and child processes started afterwards
    // inherit the new namespace.
    if (unshare(CLONE_NEWNS) != 0)
        return -1;
    // Until every mount is private a mount here would show on the machine:
    // without this the namespace is never named and nothing is mounted.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return -1;
    char buf[128];
    ssize_t n = readlink("/proc/thread-self/ns/mnt", buf, sizeof buf - 1);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    // Set last, as this name is what lets mount_seam_mount and mount_seam_umount2 act for real.
    return setenv("VIDCORE_MOUNT_NS", buf, 1);
}
