// Plays the device's hot-plug rules on a test root: a disk is an image file
// inside the root, its device node (/dev/sdcard, /dev/USB1, /dev/USB2) a
// link to it, its insertion a mount through the mount seam (a real ext4
// mount in the test's private mount namespace; other types are recorded)
// that writes the mount-table line, its removal an unmount that takes the
// line away. Taking the line out and putting it back re-announces a disk
// without touching the mount.
//
// Works on the process's root (fs_root(): TestRoot sets it; an end-to-end
// test sets the device's root with fs_root_set). It never mounts without a
// root and a private mount namespace (mount_namespace_make_private, before
// any thread starts).
#pragma once

#include "hostroot.h"
#include "mount_seam.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace storage_hotplug {

struct Slot {
    const char *node;
    const char *mount;
};

// Storage ids 0 (SD card), 1 and 2 (USB disks).
inline Slot slot_of(int id) {
    static const Slot slots[3] = {{"/dev/sdcard", "/mnt/sdcard"}, {"/dev/USB1", "/mnt/USB1"}, {"/dev/USB2", "/mnt/USB2"}};
    return slots[id < 0 || id > 2 ? 0 : id];
}

// True when mounts here can only reach the test's own namespace and root.
inline bool mounts_are_private() { return fs_root_active() && std::getenv("VIDCORE_MOUNT_NS") != nullptr; }

// Runs argv quietly; its exit status (-1 when it did not run).
inline int run_quiet(const std::vector<std::string> &argv) {
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A sparse image file of mib MiB at a device path inside the root,
// formatted by mkfs (its argument vector; the image path is appended).
inline bool make_image(const std::string &image, off_t mib, std::vector<std::string> mkfs, std::string *why = nullptr) {
    const std::string path = fs_path(image);
    std::string dir = path.substr(0, path.rfind('/'));
    std::string cmd_dir = dir;
    mkdir(cmd_dir.c_str(), 0755);
    int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, mib << 20) != 0) {
        if (why)
            *why = "cannot make " + path + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    mkfs.push_back(path);
    if (run_quiet(mkfs) != 0) {
        if (why)
            *why = mkfs[0] + " failed on " + path;
        return false;
    }
    return true;
}

// The device node as the rules make it: a link to the image.
inline bool link_node(int id, const std::string &image) {
    const std::string node = fs_path(slot_of(id).node);
    mkdir(fs_path("/dev").c_str(), 0755);
    unlink(node.c_str());
    return symlink(fs_path(image).c_str(), node.c_str()) == 0;
}

// Inserts a disk: the node, the mount folder and the mount (which writes
// the table line "<node> <mount> <type> rw,relatime 0 0"). 0, or -1 (also
// when mounts would not be private).
inline int insert(int id, const std::string &image, const std::string &type = "ext4") {
    if (!mounts_are_private() || !link_node(id, image))
        return -1;
    const Slot s = slot_of(id);
    mkdir(fs_path("/mnt").c_str(), 0755);
    mkdir(fs_path(s.mount).c_str(), 0755);
    return mount_seam_mount(s.node, s.mount, type, 0, "");
}

// Removes a disk: the lazy unmount takes its line away; the node goes too.
inline int remove(int id) {
    if (!mounts_are_private())
        return -1;
    const Slot s = slot_of(id);
    int r = mount_seam_umount2(s.mount, MNT_DETACH);
    unlink(fs_path(s.node).c_str());
    return r;
}

// Takes the table line of a mount point out (the disk looks removed while
// it stays mounted); returns the line, "" when there was none.
inline std::string take_line(const std::string &mount) {
    std::ifstream in(mount_table_path());
    std::string line, kept, taken;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string src, dst;
        f >> src >> dst;
        if (taken.empty() && dst == mount)
            taken = line;
        else
            kept += line + "\n";
    }
    in.close();
    std::ofstream(mount_table_path(), std::ios::trunc) << kept;
    return taken;
}

// Puts a line back (the rules announce the disk again).
inline void restore_line(const std::string &line) {
    if (!line.empty())
        std::ofstream(mount_table_path(), std::ios::app) << line << "\n";
}

// Adds a line of its own (a disk the rules mounted elsewhere).
inline void add_line(const std::string &line) { restore_line(line); }

} // namespace storage_hotplug
