// Changing what is on a storage: formatting the SD card or a USB disk and
// mounting it again, checking and repairing its file system with the
// system's fsck tools, and measuring its write and read speed.
#pragma once

#include <string>
#include <vector>

// What one run of a repair tool gave.
struct RepairResult {
    int exit_code = -1;       // exit status, minus the signal that killed it, -1 when not run
    std::string message = "init"; // the outcome text, or why it could not run
    std::string fs_type;      // the type that was asked for
    std::string output;       // what the tool wrote (stdout and stderr), or an explanation
};

// Formats storage id (0 SD card, 1 and 2 USB disks) with type 0 vfat,
// 1 exfat or 2 ext4 under storage_mutex, mounts it again and runs a monitor
// pass. 0, or -1.
int Storage_format(int id, int type);
// The same with the lock and the monitor pass left to the caller's choice
// (the repair, inside a monitor pass, takes neither).
int storage_formatting_impl(int id, int type, bool lock, bool rescan);

// The rugged product's check and repair of the SD card (0) or USB disk (1)
// at insertion; may format the storage and request a reboot. -1 failure,
// 0 done, 1 when the card was formatted because of an I/O reset.
int Storage_repair(int id);
// The one-time check of the other products (the caller holds
// storage_mutex). -1 when refused, else 0.
int Storage_repair2(int id);

// Runs the repair tool of the type on the device (a device path): 0 when it
// ran, whatever its exit status; -1 when it could not be run.
int repair_with_fsck(const std::string &fs_type, const std::string &device, RepairResult &result);
// Runs one repair command and collects its output: 0 when the tool was
// waited for, -1 when it could not be run or waited for.
int run_repair_command(const std::string &fs_type, const std::vector<std::string> &command, RepairResult &result);
// The outcome text of a repair tool's exit code.
std::string repair_exit_text(const std::string &fs_type, int code);
// True when the exit code leaves the file system unusable.
bool repair_exit_fatal(const std::string &fs_type, int code);

// Starts the speed test of a usable storage in the background. 0 when
// started or already running, -1 when refused or not started.
int Storage_test_speed(int id);
