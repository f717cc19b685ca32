// Formatting, repair and the speed test of the storages.
//
// Device paths ("/dev/sdcard", "/mnt/sdcard") are kept as they are on the
// device; fs_path() is applied where a path reaches the system. The tools
// run through the command runner, which on a host run lets them touch only
// image files inside the root and records everything else.
#include "storage_format.h"

#include "cmdrun.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "mount_seam.h"
#include "product_config.h"
#include "storage.h"
#include "storage_peers.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

const char *const kNodes[3] = {"/dev/sdcard", "/dev/USB1", "/dev/USB2"};
const char *const kFormatTypes[3] = {"vfat", "exfat", "ext4"};

const char *const kSpeedTestFile = "testspeed123.bin";
constexpr int kSpeedBlock = 1024;
constexpr long long kSpeedTestBytes = 209715200; // 200 MiB
constexpr int kSpeedClockEvery = 10241;          // blocks between two looks at the clock
constexpr double kSpeedTimeLimit = 20.0;         // seconds for each half

bool node_exists(const std::string &device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }

// The link's whole target: the hot-plug rules name partitions by long
// paths, and a cut target would re-create the link pointing elsewhere.
bool read_link_whole(const std::string &device_path, std::string *target) {
    std::error_code ec;
    auto t = std::filesystem::read_symlink(fs_path(device_path), ec);
    if (ec)
        return false;
    *target = t.string();
    return true;
}

// realpath of a device path, for messages.
std::string resolved_device(const std::string &device_path) {
    char buf[PATH_MAX];
    if (!realpath(fs_path(device_path).c_str(), buf))
        return device_path;
    return buf;
}

void set_table_status(int id, int status) {
    StorageInfo s = storage_info_copy(id);
    s.status = status;
    storage_info_store(id, s);
}

bool supported_type(const std::string &type) { return type == "vfat" || type == "exfat" || type == "ext4"; }

// The repair tool of a type: its path on the device when it is there,
// otherwise the system's tool of that name (Debian keeps e2fsck in sbin,
// where the device's path does not reach). Empty when neither can run.
struct RepairTool {
    const char *type;
    const char *path;
    std::vector<std::string> options;
};
const RepairTool kRepairTools[] = {
    {"vfat", "/usr/sbin/fsck.fat", {"-y", "-v"}},
    {"exfat", "/usr/sbin/fsck.exfat", {"-y", "-v"}},
    {"ext4", "/usr/bin/e2fsck", {"-y", "-f", "-v"}},
};

const RepairTool *repair_tool_of(const std::string &type) {
    for (const auto &t : kRepairTools)
        if (type == t.type)
            return &t;
    return nullptr;
}

std::string repair_tool_program(const RepairTool &t) {
    if (access(t.path, X_OK) == 0)
        return t.path;
    std::string name = std::filesystem::path(t.path).filename().string();
    return cmd_tool_on_path(name) ? name : "";
}

std::vector<std::string> repair_command(const RepairTool &t, const std::string &program, const std::string &device) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), t.options.begin(), t.options.end());
    argv.push_back(fs_path(device));
    return argv;
}

// Microseconds of the monotonic clock.
long long now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double seconds_since(long long start_us) {
    long long d = now_us() - start_us;
    return (d > 0 ? d : 1) / 1e6;
}

// Writes the test file; the time includes fsync, so the figure is the
// storage's and not the page cache's.
int test_write_speed(const std::string &path, long long *written, double *speed) {
    // The test file lies on the card: a link of its name is not followed.
    int fd = open(fs_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        LOGW("open test file error!\n");
        return -1;
    }
    char block[kSpeedBlock];
    memset(block, 'A', sizeof block);
    long long start = now_us();
    long long total = 0;
    for (long long n = 1;; ++n) {
        ssize_t w = write(fd, block, sizeof block);
        if (w < 0) {
            LOGW("test_write_speed error!\n");
            close(fd);
            return -1;
        }
        total += w;
        if (total > kSpeedTestBytes - 1)
            break;
        if (n % kSpeedClockEvery == 0) {
            double used = seconds_since(start);
            if (used > kSpeedTimeLimit) {
                LOGW("Write speed too slow!Use time %.2f s. Break early.\n", used);
                break;
            }
        }
    }
    if (fsync(fd) != 0) {
        LOGW("test_write_speed error!\n");
        close(fd);
        return -1;
    }
    double used = seconds_since(start);
    close(fd);
    *written = total;
    *speed = static_cast<double>(total) / 1048576.0 / used;
    std::printf("Write speed: %.2f MB/s\n", *speed);
    return 0;
}

// Reads back what was written, from the storage: the file's cached pages
// are dropped first.
int test_read_speed(const std::string &path, long long to_read, double *speed) {
    int fd = open(fs_path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        LOGW("open test file error!\n");
        return -1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    char block[kSpeedBlock];
    long long start = now_us();
    long long total = 0;
    for (long long n = 1; total < to_read; ++n) {
        ssize_t r = read(fd, block, sizeof block);
        // An early end of the file is an error too: the goal would never
        // be reached.
        if (r <= 0) {
            LOGW("test_read_speed error!\n");
            close(fd);
            return -1;
        }
        total += r;
        if (n % kSpeedClockEvery == 0) {
            double used = seconds_since(start);
            if (used > kSpeedTimeLimit) {
                LOGW("Read speed too slow!Use time %.2f s. Break early.\n", used);
                break;
            }
        }
    }
    double used = seconds_since(start);
    close(fd);
    *speed = static_cast<double>(total) / 1048576.0 / used;
    std::printf("Read speed: %.2f MB/s\n", *speed);
    return 0;
}

void set_speed_test(int id, int status, double write_speed, double read_speed, bool speeds) {
    StorageInfo s = storage_info_copy(id);
    s.speed_test_status = status;
    if (speeds) {
        s.write_speed = write_speed;
        s.read_speed = read_speed;
    }
    storage_info_store(id, s);
}

void speed_test_thr(int id) {
    LOGW("speed_test_thr Start!\n");
    const std::string path = storage_mount_path(id) + "/" + kSpeedTestFile;
    if (storage_info_copy(id).status != 1) {
        LOGW("status != AVAILABLE !\n");
        return;
    }
    std::unique_lock<std::mutex> lk(storage_mutex());
    set_speed_test(id, 1, 0, 0, false);
    storage_table_publish();

    long long written = 0;
    double write_speed = 0, read_speed = 0;
    const char *failed = nullptr;
    if (test_write_speed(path, &written, &write_speed) != 0) {
        failed = "test_write_speed fail!\n";
    } else {
        storage_seams().sleep_ms(1000);
        if (test_read_speed(path, written, &read_speed) != 0)
            failed = "test_read_speed fail!\n";
    }
    if (failed) {
        set_speed_test(id, 3, 0, 0, false);
        storage_table_publish();
        lk.unlock();
        LOGW("%s", failed);
        return;
    }
    unlink(fs_path(path).c_str());
    set_speed_test(id, 2, write_speed, read_speed, true);
    lk.unlock();
    DiskMoniter();
    LOGW("speed_test_thr End!\n");
}

// Product 5's SD I/O-reset check: true when the line read 0 three times and
// the card has been formatted (a reboot requested).
bool format_by_ioreset() {
    ProductConfig *cfg = storage_product_config();
    const bool flag = cfg && cfg->rugged_sd_ioreset;
    StorageSeams &seams = storage_seams();
    if (flag)
        seams.devmem_set_30090b8_b0();
    for (int sample = 0; sample < 3; ++sample) {
        if (sample)
            seams.sleep_ms(20);
        int v = seams.sd_ioreset_level();
        LOGD("check format ioreset sample=%d v=%d\n", sample, v);
        if (v != 0) {
            if (flag)
                seams.devmem_set_30090b8_b1();
            return false;
        }
    }
    log_file_printf("IO Reset Detected, Start Formatting SD Card...\n");
    seams.buzzer_beep(500, 5);
    storage_formatting_impl(0, 2, false, false);
    seams.reboot();
    if (flag)
        seams.devmem_set_30090b8_b1();
    return true;
}

// The file system on the device itself, for a card the system could not
// mount ("" when blkid finds none).
std::string probed_type(const std::string &node) {
    std::string out;
    if (cmd_run({"blkid", "-o", "value", "-s", "TYPE", fs_path(node)}, &out) != 0)
        return "";
    return out.substr(0, out.find('\n'));
}

} // namespace

std::string repair_exit_text(const std::string &fs_type, int code) {
    if (code < 0)
        return "Process execution error";
    if (fs_type == "vfat") {
        switch (code) {
        case 0: return "No errors found";
        case 1: return "Errors found and fixed or internal inconsistency detected";
        case 2: return "Usage or parameter error, did not access filesystem";
        default: return "Unknown exit code";
        }
    }
    if (fs_type == "exfat") {
        switch (code) {
        case 0: return "No errors found";
        case 1: return "Errors found and fixed";
        case 2: return "Reboot required to complete repair";
        case 4: return "Errors left uncorrected";
        case 8: return "Operational error (I/O, device problem)";
        case 16: return "Syntax or parameter error";
        case 32: return "Canceled by user";
        case 128: return "Library/internal error";
        default: return "Unknown exit code";
        }
    }
    if (fs_type == "ext4") {
        if (code == 0)
            return "No errors found";
        static const struct {
            int bit;
            const char *text;
        } bits[] = {{1, "File system errors corrected; "},  {2, "System should be rebooted; "},
                    {4, "File system errors left uncorrected; "}, {8, "Operational error; "},
                    {16, "Usage or syntax error; "},        {32, "Canceled by user request; "},
                    {128, "Shared library/internal error; "}};
        std::string text;
        for (const auto &b : bits)
            if (code & b.bit)
                text += b.text;
        return text.empty() ? "Unknown exit code" : text;
    }
    return "Unsupported type";
}

bool repair_exit_fatal(const std::string &fs_type, int code) {
    if (fs_type == "vfat")
        return code > 1;
    return (code & 0xbc) != 0;
}

int run_repair_command(const std::string &fs_type, const std::vector<std::string> &command, RepairResult &result) {
    result.fs_type = fs_type;
    std::string out;
    CmdExit ex = cmd_run_exit(command, &out, true);
    const std::string failed = ex.failed;
    if (failed == "pipe" || failed == "fork") {
        result.output = failed + "() failed: " + strerror(ex.error);
        result.exit_code = -1;
        result.message = failed + " error";
        return -1;
    }
    int code = ex.status;
    if (failed == "waitpid") {
        if (ex.error != ECHILD) {
            result.output = out + "\nwaitpid failed: " + strerror(ex.error);
            result.exit_code = -1;
            result.message = "waitpid error";
            return -1;
        }
        out += "\nNote: child process already reaped (ECHILD)";
        code = -1;
    } else if (ex.signal) {
        out += "\nProcess terminated by signal: " + std::to_string(ex.signal);
        code = -ex.signal;
    } else if (code < 0) {
        out += "\nProcess did not exit normally";
    }
    result.exit_code = code;
    result.message = repair_exit_text(fs_type, code);
    result.output = out;
    return 0;
}

int repair_with_fsck(const std::string &fs_type, const std::string &device, RepairResult &result) {
    result.fs_type = fs_type;
    result.exit_code = -1;
    result.message = "init";
    result.output.clear();
    const RepairTool *tool = repair_tool_of(fs_type);
    if (!tool) {
        result.message = "invalid fs type";
        result.output = "Invalid type. Supported types are: vfat, exfat, ext4.";
        return -1;
    }
    if (!node_exists(device)) {
        result.message = "device path not exist";
        result.output = "Device path does not exist: " + device;
        std::fprintf(stderr, "%s\n", result.output.c_str());
        return -1;
    }
    std::string program = repair_tool_program(*tool);
    if (program.empty()) {
        result.message = "repair util not executable";
        result.output = std::string("Repair util not executable: ") + tool->path;
        std::fprintf(stderr, "%s\n", result.output.c_str());
        return -1;
    }
    std::vector<std::string> cmd = repair_command(*tool, program, device);
    std::printf("run repair cmd: %s\n", cmd_to_text(cmd).c_str());
    return run_repair_command(fs_type, cmd, result) == 0 ? 0 : -1;
}

int storage_formatting_impl(int id, int type, bool lock, bool rescan) {
    if (id < 0 || id > 2)
        return -1;
    const std::string node = kNodes[id];
    if (!node_exists(node))
        return -1;
    std::string target;
    if (!read_link_whole(node, &target)) {
        LOGE("readlink %s failed!\n", node.c_str());
        return -1;
    }
    if (type < 0 || type > 2)
        return -1;
    const std::string fs = kFormatTypes[type];
    const std::string path = storage_mount_path(id);
    StorageSeams &seams = storage_seams();
    StorageHooks &hooks = storage_hooks();

    std::unique_lock<std::mutex> lk(storage_mutex(), std::defer_lock);
    if (lock)
        lk.lock();

    StorageInfo probe{};
    storage_check_nas_connection(id, &probe);
    if (probe.status != 0) {
        sync();
        seams.Record_update_task_list(id, 0);
        ProductConfig *cfg = storage_product_config();
        if (cfg && cfg->product_id == 4 && cfg->patient_mode == 1)
            hooks.Photo_list_refush_4k_lite(id, 0);
        else
            hooks.Photo_list_refush(id, 0);
        if (mount_seam_umount2(path, MNT_DETACH) != 0) {
            LOGE("umount %s failed! %s \n", path.c_str(), strerror(errno));
            return -1;
        }
    }
    cmd_run({"partprobe"});
    seams.sleep_ms(1000);

    std::vector<std::string> cmd = {"mkfs." + fs};
    if (type == 2)
        cmd.push_back("-F");
    cmd.push_back(fs_path(node));
    const std::string text = cmd_to_text(cmd);
    int result = 0;
    if (cmd_run(cmd) != 0) {
        LOGE(" %s failed! \n", text.c_str());
        result = -1;
    } else {
        LOGD(" %s succeed! Remount start!\n", text.c_str());
        cmd_run({"partprobe"});
        seams.sleep_ms(2000);
        struct stat st;
        if (lstat(fs_path(node).c_str(), &st) != 0 && symlink(target.c_str(), fs_path(node).c_str()) != 0)
            LOGE(" %s link create failed!\n", node.c_str());
        if (storage_mount_explicit(id, fs.c_str()) != 0) {
            LOGE("%s mount %s failed! err %s\n", node.c_str(), path.c_str(), strerror(errno));
            result = -1;
        } else {
            LOGD("%s mount succeed! \n", node.c_str());
            // The next monitor pass finds it again: an up event.
            set_table_status(id, 0);
        }
    }
    cmd_run({"partprobe"});
    if (lk.owns_lock())
        lk.unlock();
    if (rescan)
        DiskMoniter();
    return result;
}

int Storage_format(int id, int type) { return storage_formatting_impl(id, type, true, true); }

int Storage_repair(int id) {
    if (id < 0 || id > 1)
        return -1;
    const std::string node = id == 1 ? "/dev/USB1" : "/dev/sdcard";
    if (!node_exists(node))
        return -1;
    StorageSeams &seams = storage_seams();
    ProductConfig *cfg = storage_product_config();
    const bool ioreset_flag = cfg && cfg->rugged_sd_ioreset;
    if (storage_product_id() == 5 && format_by_ioreset())
        return 1;

    std::string target;
    if (!read_link_whole(node, &target)) {
        LOGE("readlink %s failed!\n", node.c_str());
        return -1;
    }
    const std::string device = resolved_device(node);

    std::string type = storage_fs_type(id);
    // A card that carries one of the three but failed to mount is repaired
    // like a mounted one: formatting it would wipe a card fsck can mend.
    if (type.empty()) {
        std::string found = probed_type(node);
        if (supported_type(found))
            type = found;
    }
    if (!supported_type(type)) {
        log_file_printf(id == 1 ? "WARNING: USB Disk: Unsupported Disk Format Detected, Start Formatting,reboot\n"
                                : "WARNING: Internal disk: Unsupported Disk Format Detected, Start Formatting,reboot\n");
        seams.buzzer_beep(500, 5);
        storage_formatting_impl(id, id == 1 ? 1 : 2, false, false);
        seams.reboot();
        if (ioreset_flag)
            seams.devmem_set_30090b8_b1();
        return 0;
    }

    const std::string dir = id == 1 ? "/mnt/USB1" : "/mnt/sdcard";
    if (mkdir(fs_path(dir).c_str(), 0777) != 0 && errno != EEXIST) {
        LOGE("mkdir %s failed! err %s\n", dir.c_str(), strerror(errno));
        return -1;
    }

    LOGD("umount %s ..........\n", dir.c_str());
    int result = 0;
    if (mount_seam_umount2(dir, MNT_DETACH) != 0) {
        LOGE("umount %s failed! \n", dir.c_str());
        result = -1;
    }
    LOGD("Run Check and Repair %s ..........\n", dir.c_str());

    bool ran = false;
    try {
        RepairResult rr;
        ran = repair_with_fsck(type, node, rr) == 0;
        if (!ran) {
            log_file_printf("WARNING: Disk Repair Failed to Execute for %s!\n", dir.c_str());
        } else {
            if (rr.exit_code < 0) {
                LOGE("disk repair exec failed, exit_code=%d\n", rr.exit_code);
                return -1;
            }
            if (repair_exit_fatal(type, rr.exit_code)) {
                LOGE("disk repair fatal, type=%s exit_code=%d msg=%s\n", type.c_str(), rr.exit_code,
                     rr.message.c_str());
                return -1;
            }
            std::string shown = rr.output.substr(0, 2048);
            log_file_printf(id == 1 ? "WARNING: USB Disk Detected Info:\n%s\n" : "WARNING: Internal Disk Detected Info:\n%s\n",
                            shown.c_str());
            sync();
            cmd_run({"partprobe"});
            cmd_run({"/sbin/udevadm", "trigger", "--subsystem-match=block"});
            cmd_run({"/sbin/udevadm", "settle"});
            cmd_run({"mdev", "-s"});
            seams.sleep_ms(1000);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return -1;
    }

    if (storage_mount_explicit(id, type.c_str()) != 0) {
        LOGE("repair remount failed: dev=%s dir=%s type=%s err=%s\n", device.c_str(), dir.c_str(), type.c_str(),
             strerror(errno));
        if (storage_product_id() == 5)
            Storage_rugged_mount(id);
        if (storage_check_mounted(id) != 0)
            result = -1;
    }
    return ran ? result : -1;
}

int Storage_repair2(int id) {
    if (id < 0 || id > 1)
        return -1;
    const std::string node = id == 1 ? "/dev/USB1" : "/dev/sdcard";
    if (!node_exists(node))
        return -1;
    const std::string type = storage_fs_type(id);
    if (!supported_type(type))
        return -1;
    StorageSeams &seams = storage_seams();
    if (storage_product_id() == 5)
        Storage_rugged_umount(id);
    else
        Storage_umount2(id);
    seams.sleep_ms(4000);

    const RepairTool &tool = *repair_tool_of(type);
    std::string program = repair_tool_program(tool);
    std::vector<std::string> cmd = repair_command(tool, program.empty() ? tool.path : program, node);
    LOGD("run repair cmd: %s\n", cmd_to_text(cmd).c_str());
    cmd_run(cmd);
    if (storage_product_id() != 5) {
        // The hot-plug system announces the disk again and mounts it.
        cmd_run({"/sbin/udevadm", "trigger"});
        StorageInfo s = storage_info_copy(id);
        s.repair_marker = 7;
        storage_info_store(id, s);
    }
    return 0;
}

int Storage_test_speed(int id) {
    if (id < 0 || id > 3)
        return -1;
    StorageInfo s = storage_info_copy(id);
    if (s.status != 1)
        return -1;
    if (s.speed_test_status == 1)
        return 0;
    try {
        std::thread([id] {
            try {
                speed_test_thr(id);
            } catch (const std::exception &e) {
                LOGE("speed test: %s\n", e.what());
            }
        }).detach();
    } catch (const std::system_error &e) {
        LOGE("speed_test_thr pthread create fail! ret:%d\n", e.code().value());
        return -1;
    }
    return 0;
}
