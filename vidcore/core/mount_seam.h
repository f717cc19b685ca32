// Every mount, unmount and mount-table read of vidcore goes through here.
//
// On the device these are mount(2), umount2(2) and /proc/mounts. On a host
// run (VIDCORE_FS_ROOT set) the mount table is <root>/proc/mounts, a file in
// the kernel's format with device paths ("/dev/sdcard /mnt/sdcard ext4
// rw,relatime 0 0") that tests and scripts/run write, and a mount is real
// only when it cannot reach the machine: an ext4 image file inside the root
// (links followed) mounted through a loop device that frees itself, on a
// folder inside the root, from a private mount namespace that a test made
// with mount_namespace_make_private(). Every other mount or unmount is
// written to commands.log and answered from the command script like any
// other command, success by default. Either way a successful mount adds its
// line to the table file and a successful unmount removes it, so the code
// that reads the table sees what it would see on the device.
#pragma once

#include <string>
#include <vector>

// One mount-table line, split at white space. Fields the line does not have
// are empty; `fields` says how many it had (at most 6 counted).
struct MountEntry {
    std::string source;
    std::string target;
    std::string type;
    std::string options;
    int fields = 0;
};

// The mount table's path (fs_path("/proc/mounts")).
std::string mount_table_path();

// Reads every line of the mount table whole, however long. False when the
// table cannot be opened.
bool mount_table_read(std::vector<MountEntry> *entries);

// mount(2) and umount2(2) with device paths: 0, or -1 with errno set. A
// recorded call appears in commands.log as
//   mount(2) <source> <target> <type> <flags in hex> <data>
//   umount2(2) <target> <flags in hex>
// ("-" for an empty source, type or data; a password in the data shows as
// "********"); a scripted non-zero status is returned as that errno.
int mount_seam_mount(const std::string &source, const std::string &target, const std::string &type,
                     unsigned long flags, const std::string &data);
int mount_seam_umount2(const std::string &target, int flags);

// Host runs and tests only: moves the calling process into a mount
// namespace of its own with every mount private, and names it in
// VIDCORE_MOUNT_NS so that mount_seam_mount may mount image files in it.
// Call before any thread starts. 0, or -1 (not root, no namespaces).
int mount_namespace_make_private();
