// The rugged edition's storage boot check: after a power cycle its SD card
// is not always ready when vidcore starts, so a one-shot thread retries the
// mounts, reports what it found in the operator log, raises the alarm when
// the SD card stays missing, and appends diagnostic snapshots of the mount
// table and the kernel's block errors to a log file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char *STORAGE_BOOT_SNAPSHOT_LOG = "/mnt/appslog/storage_boot_snapshot.log";

// The thread body (started detached by the slow status monitor on product
// 5); returns when the check is done. Its pauses are the storage seams'
// sleep_ms.
void storage_boot_check_thr();

// The storage calls of the check: the thread passes DiskMoniter and
// Storage_rugged_mount; tests pass storages that come and go on cue.
struct StorageBootProbe {
    void (*disk_moniter)();
    int (*rugged_mount)(int id);
};
void storage_boot_check_run(const StorageBootProbe &probe);

// Appends one snapshot with the stage name (null: "unknown") and attempt.
void storage_boot_snapshot(const char *stage, int attempt);

// The snapshot's two sections, before "<empty>\n" stands in for an empty
// one: the mount table lines of the SD card and the first USB disk (at most
// 30 lines, 8192 bytes) and the kernel log's storage error lines (the last
// 120, at most 16384 bytes).
std::string storage_boot_mounts_summary();
std::string storage_boot_kernel_errors();
