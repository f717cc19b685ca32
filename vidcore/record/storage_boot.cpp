/*
 * Waits for the SD card (storage 0) and the first USB disk (storage 1) to become usable after a
 * start, retrying their mounts through the probe's two calls and pausing through the storage
 * seams. The retry loop remembers for each disk whether it was ever seen; what is still missing
 * afterwards decides between a plain return, a warning, the alarm and a last block device rescan.
 * On the way it appends snapshots to a log, each built from the mount statuses, the filtered mount
 * table and the filtered kernel messages.
 */
#include "storage_boot.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"
#include "storage.h"
#include "storage_peers.h"
#include "utils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <deque>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kAttempts = 10;
constexpr size_t kMountsMax = 8192;
constexpr size_t kKernelMax = 16384;
constexpr size_t kMountLines = 30;
constexpr size_t kKernelLines = 120;

// Statuses 1 and 2 count as a usable disk. 0 (not detected), 3 (read-only) and 5 (unsupported
// format) do not, so a card that stays read-only uses up all the retries and ends in the alarm.
bool recognised(int status) { return status == 1 || status == 2; }

// A section is cut at its capture limit, mid-line if need be.
std::string text_limit(const std::string &text, size_t max) { return text.size() > max ? text.substr(0, max) : text; }

// The lines of a text, each with its "\n" (a last line without one gets it,
// as a filter writes it).
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line + "\n");
    return out;
}

std::string lower(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold, and a kernel line may contain such bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string time_text() {
    time_t now = time(nullptr);
    struct tm tm;
    if (!localtime_r(&now, &tm))
        return "time_unknown";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Runs a tool of the rescan, its output discarded.
void run_quiet(const std::vector<std::string> &argv) {
    std::string discard;
    cmd_run(argv, &discard, -1, true);
}

bool executable(const char *path) { return access(path, X_OK) == 0; }

void manual_rescan() {
    // The order matters: pending writes are flushed, the partition tables are read again, and only
    // then are the block device events replayed. "trigger" merely queues those events; "settle"
    // waits until they are handled, so the device nodes are in place before the caller mounts
    // again.
    sync();
    run_quiet({"partprobe"});
    if (executable("/sbin/udevadm")) {
        run_quiet({"/sbin/udevadm", "trigger", "--subsystem-match=block"});
        run_quiet({"/sbin/udevadm", "settle"});
    } else if (executable("/bin/udevadm")) {
        run_quiet({"/bin/udevadm", "trigger", "--subsystem-match=block"});
        run_quiet({"/bin/udevadm", "settle"});
    }
    if (executable("/sbin/mdev"))
        run_quiet({"/sbin/mdev", "-s"});
    else
        run_quiet({"mdev", "-s"});
}

} // namespace

std::string storage_boot_mounts_summary() {
    std::string table;
    read_file(fs_path("/proc/mounts"), &table);
    std::string out;
    size_t kept = 0;
    for (const auto &line : lines_of(table)) {
        if (kept == kMountLines)
            break;
        // A line that names both the device and its mount folder matches two keys; the break after
        // the first match keeps it from being written and counted twice.
        for (const char *key : {"/mnt/sdcard", "/mnt/USB1", "/dev/sdcard", "/dev/USB1"}) {
            if (line.find(key) != std::string::npos) {
                out += line;
                ++kept;
                break;
            }
        }
    }
    return text_limit(out, kMountsMax);
}

std::string storage_boot_kernel_errors() {
    std::string log;
    cmd_run({"dmesg"}, &log);
    // A sliding window over the matching lines: when match 121 is pushed, match 1 drops out, so
    // the newest 120 remain in their original order. Lower case serves the search only; the line
    // is kept as the kernel wrote it.
    std::deque<std::string> last;
    for (const auto &line : lines_of(log)) {
        std::string l = lower(line);
        for (const char *key :
             {"mmc", "sdcard", "usb", "i/o error", "buffer i/o error", "blk_update_request", "timeout"}) {
            if (l.find(key) != std::string::npos) {
                last.push_back(line);
                if (last.size() > kKernelLines)
                    last.pop_front();
                break;
            }
        }
    }
    std::string out;
    for (const auto &l : last)
        out += l;
    return text_limit(out, kKernelMax);
}

void storage_boot_snapshot(const char *stage, int attempt) {
    int tf_status = storage_is_mounted(0);
    int tf_check = storage_check_mounted(0);
    int usb_status = storage_is_mounted(1);
    int usb_check = storage_check_mounted(1);
    std::string mounts = storage_boot_mounts_summary();
    std::string kernel = storage_boot_kernel_errors();
    if (mounts.empty())
        mounts = "<empty>\n";
    if (kernel.empty())
        kernel = "<empty>\n";

    // Append mode keeps earlier snapshots, since one check can write several. A log that cannot be
    // opened loses this snapshot but does not stop the check.
    FILE *f = std::fopen(fs_path(STORAGE_BOOT_SNAPSHOT_LOG).c_str(), "a+");
    if (!f) {
        log_file_printf("WARNING: failed to open storage snapshot log: %s\n", STORAGE_BOOT_SNAPSHOT_LOG);
        return;
    }
    const char *name = stage ? stage : "unknown";
    std::fprintf(f,
                 "\n========== STORAGE BOOT SNAPSHOT ==========\nTIME: %s\nSTAGE: %s\nATTEMPT: %d\n"
                 "TF status=%d check_mount=%d\nUSB1 status=%d check_mount=%d\n"
                 "---- /proc/mounts summary ----\n%s\n---- recent kernel block errors ----\n%s\n"
                 "===========================================\n",
                 time_text().c_str(), name, attempt, tf_status, tf_check, usb_status, usb_check, mounts.c_str(),
                 kernel.c_str());
    std::fclose(f);
    log_file_printf("WARNING: storage snapshot dumped: stage=%s attempt=%d tf_status=%d usb_status=%d\n", name,
                    attempt, tf_status, usb_status);
}

void storage_boot_check_thr() { storage_boot_check_run({DiskMoniter, Storage_rugged_mount}); }

void storage_boot_check_run(const StorageBootProbe &probe) {
    StorageSeams &seams = storage_seams();
    int sd_attempt = 0, usb_attempt = 0;
    bool sd_seen = false, usb_seen = false;

    // With no early exit the pauses alone add up to 20000 + 10 * (250 + 2000) = 42500 ms, which is
    // why this runs in a thread of its own.
    seams.sleep_ms(20000);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        probe.disk_moniter();
        // Only status 0 gets a mount attempt. A disk already mounted, or one found but read-only
        // or unsupported, is left as it is and merely looked at again below.
        if (storage_is_mounted(0) == 0)
            probe.rugged_mount(0);
        if (storage_is_mounted(1) == 0)
            probe.rugged_mount(1);
        seams.sleep_ms(250);
        probe.disk_moniter();
        bool sd = recognised(storage_is_mounted(0));
        bool usb = recognised(storage_is_mounted(1));

        // The two disks need not be present in the same attempt: the seen flags are never cleared.
        // With the SD card found in attempt 1 and USB in attempt 3, sd_attempt stays 1,
        // usb_attempt becomes 3 and the loop ends there. Each break leaves both flags set, so one
        // missing disk means all attempts were made.
        if (sd) {
            if (sd_attempt == 0)
                sd_attempt = attempt;
            sd_seen = true;
            if (usb) {
                if (usb_attempt == 0)
                    usb_attempt = attempt;
                usb_seen = true;
                break;
            }
            if (usb_seen)
                break;
        } else if (usb) {
            if (usb_attempt == 0)
                usb_attempt = attempt;
            usb_seen = true;
            if (sd_seen)
                break;
        } else {
            if (!sd_seen && !usb_seen)
                storage_boot_snapshot("retry_both_missing", attempt);
            else if (sd_seen && usb_seen)
                break;
        }
        seams.sleep_ms(2000);
    }

    if (sd_attempt)
        log_file_printf("INFO: SD disk recognized at retry #%d\n", sd_attempt);
    if (usb_attempt)
        log_file_printf("INFO: USB disk recognized at retry #%d\n", usb_attempt);
    if (sd_attempt || usb_attempt) {
        int first = sd_attempt ? sd_attempt : usb_attempt;
        if (first >= 1 && first <= 3)
            log_file_printf("INFO: storage recovered in retry #1~#3 (likely timing issue after power-cycle)\n");
    }

    if (sd_seen) {
        if (usb_seen)
            return;
        log_file_printf("WARNING: USB disk not detected at boot\n");
        // kAttempts is the true attempt number here, because the loop cannot end early while a
        // disk is unseen.
        storage_boot_snapshot("final_usb_missing", kAttempts);
        return;
    }

    for (int i = 0; i < 4; ++i) {
        seams.pwm5_duty_50();
        seams.led_pulse_pair(6);
        seams.pwm5_duty_0();
        seams.sleep_ms(500);
    }
    log_file_printf("WARNING: SD disk not detected at boot\n");
    log_file_printf("WARNING: RECORDING TO INTERNAL MEDIA UNAVAILABLE DUE TO MEMORY FAULT -- CONTACT SUPPORT FOR "
                    "ASSISTANCE\n");
    // The status is read afresh, so the reason logged is the present one, not that of the last
    // attempt.
    switch (storage_is_mounted(0)) {
    case 3:
        log_file_printf("WARNING: Internal disk failure: The disk is read-only and cannot be written to\n");
        break;
    case 5:
        log_file_printf("WARNING: Internal disk failure: Disk format not supported\n");
        break;
    case 0:
        log_file_printf("WARNING: Internal disk failure: Disk format cannot be detected\n");
        break;
    default:
        break;
    }
    storage_boot_snapshot("final_sd_missing", kAttempts);
    if (usb_seen)
        return;
    log_file_printf("WARNING: USB disk not detected at boot\n");
    storage_boot_snapshot("final_usb_missing", kAttempts);
    storage_boot_snapshot("final_both_missing", kAttempts);

    // Reached only when neither disk was ever seen. Both mounts are then tried whatever the
    // status, and one recognised disk is enough for the recovered snapshot; the alarm and warnings
    // above have already gone out by then.
    manual_rescan();
    seams.sleep_ms(1000);
    probe.rugged_mount(0);
    probe.rugged_mount(1);
    seams.sleep_ms(250);
    probe.disk_moniter();
    int tf_status = storage_is_mounted(0);
    int usb_status = storage_is_mounted(1);
    if (!recognised(tf_status) && !recognised(usb_status)) {
        storage_boot_snapshot("after_manual_rescan_still_missing", kAttempts);
    } else {
        log_file_printf("INFO: storage recovered after manual block rescan, tf_status=%d usb_status=%d\n", tf_status,
                        usb_status);
        storage_boot_snapshot("after_manual_rescan_recovered", kAttempts);
    }
}
