// Formatting, repair and the speed test against real vfat, exFAT and ext4
// image files inside the test root: the real mkfs and fsck tools run on
// them, ext4 images are mounted for real only in the test's own mount
// namespace, and every other mount, reboot and board call is recorded.
#include "private_mount_ns.h"
#include "storage_format.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"
#include "mount_seam.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "storage_peers.h"
#include "test_root.h"
#include "time_scale.h"
#include "global_params.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

ProductConfig &config() {
    static ProductConfig cfg;
    return cfg;
}

// What the storage code asked of its neighbours, in order.
std::mutex g_calls_mutex;
std::vector<std::string> g_calls;
std::vector<int> g_ioreset_levels; // answers of sd_ioreset_level, 1 when used up
std::function<void(int)> g_on_sleep;

void note(const std::string &call) {
    std::lock_guard<std::mutex> lk(g_calls_mutex);
    g_calls.push_back(call);
}

void install_recorders() {
    storage_seams_reset();
    storage_hooks_reset();
    StorageSeams &p = storage_seams();
    StorageHooks &h = storage_hooks();
    p.Record_update_task_list = [](int id, int opt) {
        note("Record_update_task_list " + std::to_string(id) + " " + std::to_string(opt));
        return 0;
    };
    h.Photo_list_refush = [](int id, int opt) {
        note("Photo_list_refush " + std::to_string(id) + " " + std::to_string(opt));
        return 0;
    };
    h.Photo_list_refush_4k_lite = [](int id, int opt) {
        note("Photo_list_refush_4k_lite " + std::to_string(id) + " " + std::to_string(opt));
        return 0;
    };
    p.buzzer_beep = [](int ms, int count) { note("buzzer " + std::to_string(ms) + "x" + std::to_string(count)); };
    p.devmem_set_30090b8_b0 = [] { note("devmem b0"); };
    p.devmem_set_30090b8_b1 = [] { note("devmem b1"); };
    p.sd_ioreset_level = [] {
        std::lock_guard<std::mutex> lk(g_calls_mutex);
        if (g_ioreset_levels.empty())
            return 1;
        int v = g_ioreset_levels.front();
        g_ioreset_levels.erase(g_ioreset_levels.begin());
        return v;
    };
    p.reboot = [] { note("reboot"); };
    p.sleep_ms = [](int ms) {
        note("sleep " + std::to_string(ms));
        if (g_on_sleep)
            g_on_sleep(ms);
    };
}

std::string slurp(const std::string &path) {
    std::string s;
    read_file(path, &s);
    return s;
}

class FormatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *d : {"/mnt/sdcard", "/mnt/USB1", "/mnt/USB2", "/mnt/appslog", "/img"})
            ASSERT_TRUE(make_dirs(d, 0755)) << d;
        set_product(0);
        cmd_script_clear();
        table("");
        DiskMoniterInit();
        {
            std::lock_guard<std::mutex> lk(g_calls_mutex);
            g_calls.clear();
            g_ioreset_levels.clear();
        }
        g_on_sleep = nullptr;
        install_recorders();
        ASSERT_EQ(log_file_open(), 0);
    }
    void TearDown() override {
        log_file_close();
        unmount_all();
        storage_seams_reset();
        storage_hooks_reset();
        cmd_script_clear();
        g_on_sleep = nullptr;
    }

    // Real mounts (in the test's namespace) go before their images are
    // made again or the root is removed.
    void unmount_all() {
        if (private_mount_ns())
            for (const char *m : {"/mnt/sdcard", "/mnt/USB1", "/mnt/USB2"})
                while (umount2(fs_path(m).c_str(), MNT_DETACH) == 0) {
                }
    }
    void set_product(int id, uint8_t ioreset_flag = 0) {
        config().product_id = id;
        config().rugged_sd_ioreset = ioreset_flag;
        storage_set_product_config(&config());
    }
    void table(const std::string &text) {
        std::ofstream out(mount_table_path(), std::ios::trunc);
        out << text;
    }
    std::string host(const std::string &p) const { return root_.path() + p; }
    // A sparse image file, formatted by the command unless it is empty.
    void make_image(const std::string &device_path, off_t mib, const std::string &mkfs) {
        const std::string path = host(device_path);
        int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, mib << 20), 0);
        close(fd);
        if (mkfs.empty())
            return;
        std::string cmd = mkfs + " " + path + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void link_node(const std::string &node, const std::string &target) {
        unlink(host(node).c_str());
        ASSERT_EQ(symlink(host(target).c_str(), host(node).c_str()), 0);
    }
    // The type blkid finds in an image ("" for none).
    std::string image_type(const std::string &device_path) {
        std::string out;
        cmd_run({"blkid", "-o", "value", "-s", "TYPE", host(device_path)}, &out);
        return out.substr(0, out.find('\n'));
    }
    int log_lines_with(const std::string &needle) const {
        std::istringstream in(slurp(cmd_log_path()));
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            n += line.find(needle) != std::string::npos;
        return n;
    }
    void clear_calls() {
        std::lock_guard<std::mutex> lk(g_calls_mutex);
        g_calls.clear();
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lk(g_calls_mutex);
        return g_calls;
    }
    int calls_of(const std::string &call) {
        int n = 0;
        for (const auto &c : calls())
            n += c == call;
        return n;
    }
    std::string aux_log() const { return slurp(host("/mnt/appslog/MERUDAX_LOG.log")); }

    TestRoot root_;
};

// Real mounts of ext4 images, only in the test's own mount namespace.
class FormatMountTest : public FormatTest {
  protected:
    void SetUp() override {
        if (const char *why = real_mounts_unavailable())
            GTEST_SKIP() << why;
        FormatTest::SetUp();
    }
    // Mounts an ext4 image for real, as the hot-plug rules would.
    void mount_ext4(int id) {
        ASSERT_EQ(storage_mount_explicit(id, "ext4"), 0) << slurp(cmd_log_path());
        ASSERT_EQ(log_lines_with("mount(2)"), 0) << "recorded instead of mounted";
        ASSERT_TRUE(path_is_directory(storage_mount_path(id) + "/lost+found"));
    }
};

TEST_F(FormatMountTest, FormatsEachTypeAndMountsItAgain) {
    struct Row {
        int id;
        int type;
        const char *before; // mkfs of the image before
        const char *mounted; // how it is mounted before: "ext4" for real, "vfat" by a table line, "" not
        const char *after;   // blkid's type after
    } rows[] = {
        {0, 0, "mkfs.ext4 -q -F", "ext4", "vfat"},
        {1, 2, "mkfs.vfat", "vfat", "ext4"},
        {2, 1, "mkfs.ext4 -q -F", "", "exfat"},
    };
    for (const auto &r : rows) {
        static const char *const nodes[3] = {"/dev/sdcard", "/dev/USB1", "/dev/USB2"};
        const std::string node = nodes[r.id];
        const std::string img = "/img/disk" + std::to_string(r.id) + ".img";
        const std::string dir = storage_mount_path(r.id);
        SCOPED_TRACE(node + " as " + r.after);
        unmount_all();
        make_image(img, 64, r.before);
        link_node(node, img);
        table("");
        unlink(cmd_log_path().c_str());
        clear_calls();
        const std::string mounted = r.mounted;
        if (mounted == "ext4")
            mount_ext4(r.id);
        else if (mounted == "vfat")
            table(img + " " + dir + " vfat rw,relatime 0 0\n");

        ASSERT_EQ(Storage_format(r.id, r.type), 0) << slurp(cmd_log_path());
        EXPECT_EQ(image_type(node), r.after);
        // A mounted storage leaves its record tasks and photo list first.
        const int was_mounted = mounted.empty() ? 0 : 1;
        EXPECT_EQ(calls_of("Record_update_task_list " + std::to_string(r.id) + " 0"), was_mounted);
        EXPECT_EQ(calls_of("Photo_list_refush " + std::to_string(r.id) + " 0"), was_mounted);
        EXPECT_EQ(log_lines_with("umount2(2)"), mounted == "vfat" ? 1 : 0);
        // mkfs ran on the image itself, nothing of it recorded; the remount
        // is real for ext4 and recorded for the others.
        EXPECT_EQ(log_lines_with("mkfs"), 0);
        EXPECT_EQ(log_lines_with("partprobe"), 3);
        if (std::string(r.after) == "ext4") {
            EXPECT_EQ(log_lines_with("mount(2)"), 0);
            EXPECT_TRUE(path_is_directory(dir + "/lost+found"));
        } else {
            EXPECT_EQ(log_lines_with("mount(2) " + img + " " + dir + " " + r.after + " 0x0 -"), 1)
                << slurp(cmd_log_path());
            EXPECT_FALSE(path_is_directory(dir + "/lost+found"));
        }
        EXPECT_EQ(slurp(mount_table_path()), img + " " + dir + " " + r.after + " rw,relatime 0 0\n");
        // The format leaves status 0, so the monitor pass it ends with finds
        // the storage again: an up event (the pass never probes USB2).
        const bool probed = r.id != 2;
        EXPECT_EQ(storage_info_copy(r.id).status != 0, probed);
        EXPECT_EQ(calls_of("Record_update_task_list " + std::to_string(r.id) + " 1"), probed ? 1 : 0);
        EXPECT_EQ(calls_of("sleep 1000") + calls_of("sleep 2000"), 2);
    }
}

TEST_F(FormatTest, RefusalsAndFailures) {
    make_image("/img/usb.img", 16, "mkfs.vfat");
    link_node("/dev/USB1", "/img/usb.img");

    // The NAS share cannot be formatted; nor can an absent storage or an
    // unknown type.
    EXPECT_EQ(Storage_format(3, 0), -1);
    EXPECT_EQ(Storage_format(-1, 0), -1);
    EXPECT_EQ(Storage_format(0, 0), -1); // no /dev/sdcard
    EXPECT_EQ(Storage_format(1, 3), -1);
    EXPECT_EQ(image_type("/dev/USB1"), "vfat");

    // A storage that cannot be unmounted is left as it is.
    table("/img/usb.img /mnt/USB1 vfat rw,relatime 0 0\n");
    cmd_script_add("umount2(2) /mnt/USB1", EBUSY);
    EXPECT_EQ(storage_formatting_impl(1, 2, true, false), -1);
    EXPECT_EQ(image_type("/dev/USB1"), "vfat");
    EXPECT_EQ(log_lines_with("partprobe"), 0);
    cmd_script_clear();
    table("");

    // A failing mkfs (a node that is no image file: recorded and scripted)
    // mounts nothing, but the partition table is read again.
    ASSERT_TRUE(make_dirs("/img/notanimage", 0755));
    link_node("/dev/USB2", "/img/notanimage");
    cmd_script_add("mkfs.ext4 -F " + host("/dev/USB2"), 1);
    EXPECT_EQ(Storage_format(2, 2), -1);
    EXPECT_EQ(log_lines_with("mkfs.ext4 -F " + host("/dev/USB2")), 1);
    EXPECT_EQ(log_lines_with("mount(2)"), 0);
    EXPECT_EQ(log_lines_with("partprobe"), 2);
}

TEST_F(FormatTest, LinkDroppedDuringFormatIsMadeAgainWithItsWholeTarget) {
    // Longer than the 64 bytes the link used to be read into.
    const std::string folder = "/img/" + std::string(90, 'p');
    ASSERT_TRUE(make_dirs(folder, 0755));
    make_image(folder + "/card.img", 16, "");
    link_node("/dev/sdcard", folder + "/card.img");
    const std::string target = host(folder + "/card.img");
    ASSERT_GT(target.size(), 64u);
    // The hot-plug rules drop the node while the partition table is read
    // again after mkfs.
    g_on_sleep = [this](int ms) {
        if (ms == 2000)
            unlink(host("/dev/sdcard").c_str());
    };
    ASSERT_EQ(Storage_format(0, 1), 0) << slurp(cmd_log_path());
    char buf[512] = {};
    ASSERT_GT(readlink(host("/dev/sdcard").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_EQ(std::string(buf), target);
    EXPECT_EQ(image_type("/dev/sdcard"), "exfat");
    EXPECT_EQ(log_lines_with("mount(2) " + folder + "/card.img /mnt/sdcard exfat"), 1) << slurp(cmd_log_path());
}

TEST(RepairText, OutcomeTextsAndFatalCodes) {
    struct Row {
        const char *type;
        int code;
        const char *text;
        bool fatal;
    } rows[] = {
        {"vfat", 0, "No errors found", false},
        {"vfat", 1, "Errors found and fixed or internal inconsistency detected", false},
        {"vfat", 2, "Usage or parameter error, did not access filesystem", true},
        {"vfat", 4, "Unknown exit code", true},
        {"exfat", 1, "Errors found and fixed", false},
        {"exfat", 2, "Reboot required to complete repair", false},
        {"exfat", 4, "Errors left uncorrected", true},
        {"exfat", 8, "Operational error (I/O, device problem)", true},
        {"exfat", 128, "Library/internal error", true},
        {"exfat", 3, "Unknown exit code", false},
        {"ext4", 0, "No errors found", false},
        {"ext4", 1, "File system errors corrected; ", false},
        {"ext4", 3, "File system errors corrected; System should be rebooted; ", false},
        {"ext4", 4, "File system errors left uncorrected; ", true},
        {"ext4", 12, "File system errors left uncorrected; Operational error; ", true},
        {"ext4", 64, "Unknown exit code", false},
        {"ext4", 255,
         "File system errors corrected; System should be rebooted; File system errors left uncorrected; "
         "Operational error; Usage or syntax error; Canceled by user request; Shared library/internal error; ",
         true},
        {"ext4", -9, "Process execution error", false},
        {"ntfs", 0, "Unsupported type", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.code));
        EXPECT_EQ(repair_exit_text(r.type, r.code), r.text);
        if (r.code >= 0) {
            EXPECT_EQ(repair_exit_fatal(r.type, r.code), r.fatal);
        }
    }
}

TEST_F(FormatTest, RepairToolRefusalsAndEnds) {
    RepairResult rr;
    EXPECT_EQ(repair_with_fsck("ntfs", "/dev/sdcard", rr), -1);
    EXPECT_EQ(rr.message, "invalid fs type");
    EXPECT_EQ(rr.output, "Invalid type. Supported types are: vfat, exfat, ext4.");
    EXPECT_EQ(repair_with_fsck("ext4", "/dev/sdcard", rr), -1);
    EXPECT_EQ(rr.message, "device path not exist");
    EXPECT_EQ(rr.output, "Device path does not exist: /dev/sdcard");
    EXPECT_EQ(rr.exit_code, -1);
    EXPECT_EQ(rr.fs_type, "ext4");

    // A tool killed by a signal gives minus its number (a real child: the
    // root is left for the device's view of the runner).
    fs_root_set("");
    EXPECT_EQ(run_repair_command("ext4", {"sh", "-c", "echo checking; kill -KILL $$"}, rr), 0);
    fs_root_set(root_.path());
    EXPECT_EQ(rr.exit_code, -9);
    EXPECT_EQ(rr.message, "Process execution error");
    EXPECT_EQ(rr.output, "checking\n\nProcess terminated by signal: 9");
}

// The rugged repair with the tool's exit code scripted: the node is a
// folder, so the tool is recorded, never run.
TEST_F(FormatTest, RuggedRepairFollowsTheToolsExitCode) {
    ASSERT_TRUE(make_dirs("/img/card", 0755));
    link_node("/dev/sdcard", "/img/card");
    const std::string dev = host("/dev/sdcard");
    struct Row {
        const char *type;
        const char *tool; // the command as recorded
        int code;
        int result;
        bool remounted;
    } rows[] = {
        {"vfat", "/usr/sbin/fsck.fat -y -v ", 1, 0, true},
        {"vfat", "/usr/sbin/fsck.fat -y -v ", 2, -1, false},
        {"exfat", "/usr/sbin/fsck.exfat -y -v ", 2, 0, true},
        {"exfat", "/usr/sbin/fsck.exfat -y -v ", 8, -1, false},
        // Debian has no /usr/bin/e2fsck: the system's own is used.
        {"ext4", "e2fsck -y -f -v ", 3, 0, true},
        {"ext4", "e2fsck -y -f -v ", 4, -1, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " exit " + std::to_string(r.code));
        table(std::string("/dev/sdcard /mnt/sdcard ") + r.type + " rw,relatime 0 0\n");
        unlink(cmd_log_path().c_str());
        cmd_script_clear();
        cmd_script_add(r.tool + dev, r.code, "tool says " + std::to_string(r.code));
        EXPECT_EQ(Storage_repair(0), r.result);
        EXPECT_EQ(log_lines_with(r.tool + dev), 1) << slurp(cmd_log_path());
        EXPECT_EQ(log_lines_with("umount2(2) /mnt/sdcard 0x2"), 1);
        EXPECT_EQ(log_lines_with("mount(2) /img/card /mnt/sdcard " + std::string(r.type)), r.remounted ? 1 : 0);
        EXPECT_EQ(log_lines_with("/sbin/udevadm trigger --subsystem-match=block"), r.remounted ? 1 : 0);
        EXPECT_EQ(log_lines_with("mdev -s"), r.remounted ? 1 : 0);
        EXPECT_EQ(aux_log().find("tool says " + std::to_string(r.code)) != std::string::npos, r.remounted);
    }
    EXPECT_EQ(calls_of("reboot"), 0);

    // No e2fsck to run (the device's path is absent here, and the PATH
    // finds none): the card is still mounted again, the result is -1.
    table("/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n");
    unlink(cmd_log_path().c_str());
    const std::string path = getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    const int result = Storage_repair(0);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log_lines_with("e2fsck"), 0);
    EXPECT_EQ(log_lines_with("mount(2) /img/card /mnt/sdcard ext4"), 1);
    EXPECT_NE(aux_log().find("WARNING: Disk Repair Failed to Execute for /mnt/sdcard!\n"), std::string::npos);

    EXPECT_EQ(Storage_repair(2), -1);
    EXPECT_EQ(Storage_repair(1), -1); // no /dev/USB1
}

// Damaged images mended by the real tools and mounted again.
TEST_F(FormatMountTest, DamagedImagesAreRepaired) {
    struct Row {
        int id;
        const char *type;
        const char *mkfs;
        std::function<void(const std::string &)> damage;
        const char *tool_says;
    } rows[] = {
        {0, "vfat", "mkfs.vfat",
         [](const std::string &img) {
             // Cluster 5 taken in the first FAT only: the copies differ.
             int fd = open(img.c_str(), O_RDWR);
             unsigned char boot[512];
             ASSERT_EQ(pread(fd, boot, sizeof boot, 0), 512);
             off_t fat = (boot[14] | boot[15] << 8) * 512;
             const unsigned char used[2] = {0xff, 0xff};
             ASSERT_EQ(pwrite(fd, used, 2, fat + 5 * 2), 2);
             close(fd);
         },
         "FATs differ"},
        {1, "exfat", "mkfs.exfat",
         [](const std::string &img) {
             // The boot region's checksum sector overwritten.
             int fd = open(img.c_str(), O_RDWR);
             const std::string junk(8, '\x11');
             ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 11 * 512), 8);
             close(fd);
         },
         "boot region is corrupted"},
        {0, "ext4", "mkfs.ext4 -q -F",
         [](const std::string &img) {
             // The root folder's link count: mounting does not mend it.
             std::string cmd = "debugfs -w -R 'sif <2> links_count 7' " + img + " >/dev/null 2>&1";
             ASSERT_EQ(std::system(cmd.c_str()), 0);
         },
         "Inode 2 ref count is 7, should be 3"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.type);
        const std::string node = r.id ? "/dev/USB1" : "/dev/sdcard";
        const std::string dir = storage_mount_path(r.id);
        const std::string img = std::string("/img/") + r.type + ".img";
        unmount_all();
        make_image(img, 64, r.mkfs);
        r.damage(host(img));
        link_node(node, img);
        table("");
        unlink(cmd_log_path().c_str());
        if (std::string(r.type) == "ext4") {
            // The ext4 check runs on the unmounted card.
            mount_ext4(r.id);
        } else {
            table(img + " " + dir + " " + r.type + " rw,relatime 0 0\n");
        }
        EXPECT_EQ(Storage_repair(r.id), 0) << slurp(cmd_log_path());
        EXPECT_NE(aux_log().find(r.tool_says), std::string::npos) << aux_log();
        EXPECT_NE(aux_log().find(r.id ? "WARNING: USB Disk Detected Info:\n" : "WARNING: Internal Disk Detected Info:\n"),
                  std::string::npos);
        // Mended: a second check finds nothing.
        RepairResult rr;
        if (std::string(r.type) == "ext4") {
            ASSERT_EQ(umount2(fs_path(dir).c_str(), MNT_DETACH), 0);
        }
        ASSERT_EQ(repair_with_fsck(r.type, node, rr), 0);
        EXPECT_EQ(rr.exit_code, 0) << rr.output;
        EXPECT_EQ(rr.message, "No errors found");
        // And mounted again: for real (ext4) or recorded.
        if (std::string(r.type) == "ext4") {
            EXPECT_EQ(log_lines_with("mount(2)"), 0);
        } else {
            EXPECT_EQ(log_lines_with("mount(2) " + img + " " + dir + " " + r.type), 1) << slurp(cmd_log_path());
        }
        EXPECT_NE(slurp(mount_table_path()).find(img + " " + dir + " " + r.type), std::string::npos);
    }
}

TEST_F(FormatTest, RuggedCardsFormattedOnlyWhenNoFileSystemOfTheThreeIsThere) {
    set_product(5);
    struct Row {
        const char *what;
        int id;
        const char *mkfs;  // the image's file system ("" blank)
        const char *table; // the mount table's type ("" nothing mounted)
        const char *after; // blkid's type afterwards
        bool formatted;
    } rows[] = {
        {"NTFS card", 0, "mkfs.vfat", "ntfs", "ext4", true},
        {"NTFS disk", 1, "mkfs.vfat", "ntfs", "exfat", true},
        {"blank card", 0, "", "", "ext4", true},
        {"card that failed to mount", 0, "mkfs.vfat", "", "vfat", false},
        {"disk that failed to mount", 1, "mkfs.exfat", "", "exfat", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string node = r.id ? "/dev/USB1" : "/dev/sdcard";
        const std::string dir = storage_mount_path(r.id);
        unmount_all();
        make_image("/img/r.img", 32, r.mkfs);
        link_node(node, "/img/r.img");
        table(*r.table ? node + " " + dir + " " + r.table + " rw 0 0\n" : "");
        unlink(cmd_log_path().c_str());
        clear_calls();
        EXPECT_EQ(Storage_repair(r.id), 0) << slurp(cmd_log_path());
        EXPECT_EQ(image_type(node), r.after);
        EXPECT_EQ(calls_of("reboot"), r.formatted ? 1 : 0);
        EXPECT_EQ(calls_of("buzzer 500x5"), r.formatted ? 1 : 0);
        const std::string warning = r.id ? "WARNING: USB Disk: Unsupported Disk Format Detected, Start Formatting,reboot\n"
                                         : "WARNING: Internal disk: Unsupported Disk Format Detected, Start Formatting,reboot\n";
        EXPECT_EQ(aux_log().find(warning) != std::string::npos, r.formatted);
        if (!r.formatted) {
            EXPECT_EQ(log_lines_with(std::string("mount(2) /img/r.img ") + dir + " " + r.after), 1);
        }
        truncate(host("/mnt/appslog/MERUDAX_LOG.log").c_str(), 0);
    }
}

TEST_F(FormatTest, IoResetFormatsTheRuggedCard) {
    set_product(5, 1);
    make_image("/img/sd.img", 32, "mkfs.vfat");
    link_node("/dev/sdcard", "/img/sd.img");
    table("/dev/sdcard /mnt/sdcard vfat rw 0 0\n");

    // The line reads 1 at the second sample: the card is only checked.
    g_ioreset_levels = {0, 1};
    EXPECT_EQ(Storage_repair(0), 0);
    EXPECT_EQ(image_type("/dev/sdcard"), "vfat");
    EXPECT_EQ(calls(), (std::vector<std::string>{"devmem b0", "sleep 20", "devmem b1", "sleep 1000"}));

    // Three zeros: formatted as ext4 however good the card is, on the USB
    // disk's insertion too.
    clear_calls();
    g_ioreset_levels = {0, 0, 0};
    make_image("/img/usb.img", 16, "mkfs.exfat");
    link_node("/dev/USB1", "/img/usb.img");
    EXPECT_EQ(Storage_repair(1), 1);
    EXPECT_EQ(image_type("/dev/sdcard"), "ext4");
    EXPECT_EQ(image_type("/dev/USB1"), "exfat");
    EXPECT_EQ(calls(), (std::vector<std::string>{"devmem b0", "sleep 20", "sleep 20", "buzzer 500x5",
                                                  "Record_update_task_list 0 0", "Photo_list_refush 0 0", "sleep 1000",
                                                  "sleep 2000", "reboot", "devmem b1"}));
    EXPECT_NE(aux_log().find("IO Reset Detected, Start Formatting SD Card...\n"), std::string::npos);
}

TEST_F(FormatTest, ExfatCheckOfTheOtherProducts) {
    make_image("/img/usb.img", 16, "mkfs.exfat");
    link_node("/dev/USB1", "/img/usb.img");
    table("/img/usb.img /mnt/USB1 exfat rw 0 0\n");
    EXPECT_EQ(Storage_repair2(1), 0);
    EXPECT_EQ(log_lines_with("umount2(2) /mnt/USB1 0x2"), 1);
    EXPECT_EQ(log_lines_with("/sbin/udevadm trigger"), 1);
    EXPECT_EQ(storage_info_copy(1).repair_marker, 7);
    EXPECT_EQ(calls_of("sleep 4000"), 1);
    // Refused: nothing of the three mounted, or no such storage.
    table("/img/usb.img /mnt/USB1 ntfs rw 0 0\n");
    EXPECT_EQ(Storage_repair2(1), -1);
    EXPECT_EQ(Storage_repair2(0), -1);
    EXPECT_EQ(Storage_repair2(2), -1);
}

// Waits for the speed test's state in the table (1 also ends at a later
// state: a fast test may be over before it is seen running).
int wait_speed_status(int id, int until) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(120000));
    int s = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        s = storage_info_copy(id).speed_test_status;
        if (s == until || (until == 1 && s > 1))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return s;
}

// Waits until the speed test thread has logged its last line, so it is
// done with the root before the test removes it.
bool wait_speed_thread_end(const std::string &last_line, int wait_ms = 120000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(wait_ms));
    while (std::chrono::steady_clock::now() < deadline) {
        if (log_buffer_snapshot().find(last_line) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(FormatMountTest, SpeedTestOnAnExt4Image) {
    // Sparse, and more than 2 GiB free, so the card counts as usable.
    make_image("/img/sd.img", 2300, "mkfs.ext4 -q -F -E nodiscard");
    link_node("/dev/sdcard", "/img/sd.img");
    mount_ext4(0);
    StorageInfo p{};
    storage_check_nas_connection(0, &p);
    ASSERT_EQ(p.status, 1);
    storage_info_store(0, p);

    log_set_save(1);
    log_buffer_clear();
    ASSERT_EQ(Storage_test_speed(0), 0);
    int seen = wait_speed_status(0, 1);
    if (seen == 1) {
        EXPECT_EQ(Storage_test_speed(0), 0); // the running test goes on
    }
    EXPECT_EQ(wait_speed_status(0, 2), 2);
    StorageInfo s = storage_info_copy(0);
    EXPECT_GT(s.write_speed, 0);
    EXPECT_GT(s.read_speed, 0);
    EXPECT_NE(access(fs_path("/mnt/sdcard/testspeed123.bin").c_str(), F_OK), 0);
    EXPECT_EQ(calls_of("sleep 1000"), 1);
    (void)wait_speed_thread_end("speed_test_thr End!", 5000); // best effort, as below
    log_set_save(0);
}

TEST_F(FormatTest, SpeedTestRefusalsAndFailure) {
    EXPECT_EQ(Storage_test_speed(0), -1); // absent
    EXPECT_EQ(Storage_test_speed(4), -1);
    // The test file cannot be made (a folder of its name): status 3.
    ASSERT_TRUE(make_dirs("/mnt/USB1/testspeed123.bin", 0755));
    StorageInfo s = storage_info_copy(1);
    s.status = 1;
    storage_info_store(1, s);
    log_set_save(1);
    log_buffer_clear();
    ASSERT_EQ(Storage_test_speed(1), 0);
    // The state first: the log's buffer is best effort and drops a line
    // that comes while a reader holds it, as this test's polling may.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(e2e::scaled_ms(20000));
    while (storage_info_copy(1).speed_test_status != 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(storage_info_copy(1).speed_test_status, 3);
    // Then its last line, which ends the thread's use of the root; a line
    // the buffer dropped costs this wait and nothing else.
    (void)wait_speed_thread_end("test_write_speed fail!", 2000);
    log_set_save(0);
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.storage[1].speed_test_status, 3);
}

} // namespace
