// The rugged storage boot check with storages that come and go on cue, its
// snapshots; the OSD text message and its reader in a second process; the
// file copy (failures, one destination copied by several threads); the
// business-idle step called pass by pass.
#include "business_idle.h"
#include "rugged_osd.h"
#include "storage.h"
#include "storage_boot.h"
#include "storage_peers.h"

#include "cmdrun.h"
#include "flagfile.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "panel_info.h"
#include "product_config.h"
#include "shm_tools.h"
#include "test_root.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <regex>
#include <semaphore.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

// The result of read_file is dropped, so an unreadable file is not reported here; it shows up when
// a test compares the returned text.
std::string slurp(const std::string &path) {
    std::string s;
    read_file(path, &s);
    return s;
}

// Takes the path as it stands, so callers pass fs_path(...) or a path below root_.path(). The
// stream closes on return, which puts the text in the file before the caller's next statement.
void spit(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::trunc | std::ios::binary);
    out << text;
}

// Counts matches that do not overlap, because the search moves on by the length of what. That
// length must not be zero, or the search would stay on one spot.
int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

// Names come in readdir order, which is not sorted, so the tests compare against lists of a single
// name. A folder that cannot be opened gives an empty list. A forgotten temporary file would
// appear as an extra name.
std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

// Reads the whole record, changes the status and stores it back, so the other fields of the
// storage keep their values.
void set_storage_status(int id, int status) {
    StorageInfo s = storage_info_copy(id);
    s.status = status;
    storage_info_store(id, s);
}

// ---- boot check -------------------------------------------------------------------

// A storage's status at each probe: one entry per attempt (1..10), then the
// status after the manual rescan.
struct BootScript {
    std::vector<int> sd, usb; // 11 entries each
};
// The fakes take no argument that could carry a test's state, so script and counters are globals.
// SetUp clears the counters, but the script has to be assigned before the boot check runs, since
// the first probe already reads it.
BootScript g_script;
int g_probe_calls = 0; // DiskMoniter calls
std::vector<int> g_mount_calls;
// Index 0 counts the calls for 50 % duty, 1 the LED pulse pairs and 2 the calls for zero duty.
int g_alarm[3];
std::vector<int> g_sleeps;

void fake_probe() {
    // Two probes per attempt (before and after the mounts), one after the
    // rescan: the statuses of the attempt show from the first one on.
    ++g_probe_calls;
    // Maps the call number to a script index: calls 1 and 2 give 0, calls 3 and 4 give 1, calls 19
    // and 20 give 9, and call 21 gives 10, the entry after the rescan. The limit of 11 keeps
    // further calls on that last entry.
    int slot = std::min((g_probe_calls + 1) / 2, 11) - 1;
    set_storage_status(0, g_script.sd[static_cast<size_t>(slot)]);
    set_storage_status(1, g_script.usb[static_cast<size_t>(slot)]);
}
int fake_mount(int id) {
    g_mount_calls.push_back(id);
    return 0;
}

// Builds one script column of 11 entries. For example {{5, 1}} with rescan 1 gives four zeros, six
// ones and a final 1.
std::vector<int> statuses(std::initializer_list<std::pair<int, int>> from_attempt, int rescan) {
    // {attempt, status}: the status from that attempt on; 0 before.
    std::vector<int> v(10, 0);
    // A later pair overwrites the tail written by an earlier one, so pairs have to be listed by
    // rising attempt. Attempts count from 1, hence the a - 1 below.
    for (auto [attempt, status] : from_attempt)
        for (int a = attempt; a <= 10; ++a)
            v[static_cast<size_t>(a - 1)] = status;
    v.push_back(rescan);
    return v;
}

// Runs the boot check against scripted probes, recorded mounts and recorded sleeps. SetUp and
// TearDown can be repeated inside one test, which the table test uses to give its rows fresh
// counters.
class BootCheckTest : public ::testing::Test {
  protected:
    // The mount folders and an empty mount table are in place before DiskMoniterInit runs. The
    // seams are reset before the fakes are assigned, because a reset afterwards would drop them.
    void SetUp() override {
        make_dirs("/mnt/sdcard", 0755);
        make_dirs("/mnt/USB1", 0755);
        spit(fs_path("/proc/mounts"), "");
        DiskMoniterInit();
        cmd_script_clear();
        storage_seams_reset();
        storage_hooks_reset();
        StorageSeams &p = storage_seams();
        // Records the wait and returns at once, so the 20 s start delay costs no test time and its
        // length can still be checked.
        p.sleep_ms = [](int ms) { g_sleeps.push_back(ms); };
        p.pwm5_duty_50 = [] { ++g_alarm[0]; };
        // A code other than 6 adds 100, so a wrong LED code cannot add up to the expected count of
        // 4.
        p.led_pulse_pair = [](int code) { g_alarm[1] += code == 6 ? 1 : 100; };
        p.pwm5_duty_0 = [] { ++g_alarm[2]; };
        g_probe_calls = 0;
        g_mount_calls.clear();
        std::memset(g_alarm, 0, sizeof g_alarm);
        g_sleeps.clear();
        ASSERT_EQ(log_file_open(), 0);
    }
    void TearDown() override {
        log_file_close();
        storage_seams_reset();
        storage_hooks_reset();
        cmd_script_clear();
    }
    std::string oplog() const { return slurp(fs_path("/mnt/appslog/MERUDAX_LOG.log")); }
    std::string snapshots() const { return slurp(fs_path(STORAGE_BOOT_SNAPSHOT_LOG)); }
    // Reduces the snapshot log to entries such as "final_sd_missing@10", in file order. The
    // pattern needs the ATTEMPT line directly after the STAGE line, so a snapshot laid out
    // differently would be missing from the list.
    std::vector<std::string> stages() const {
        std::vector<std::string> out;
        std::string text = snapshots();
        std::regex re("STAGE: ([a-z_]+)\nATTEMPT: ([0-9]+)\n");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1].str() + "@" + (*it)[2].str());
        return out;
    }

    // Being a member, the root exists before SetUp runs and goes after TearDown, so the fs_path
    // calls in both resolve inside it.
    TestRoot root_;
};

// Each row plays one complete boot and checks its probe count, log lines, snapshot stages, alarms
// and rescan commands.
TEST_F(BootCheckTest, Branches) {
    const std::string sd_at = "INFO: SD disk recognized at retry #";
    const std::string usb_at = "INFO: USB disk recognized at retry #";
    // The rows expecting this line have their last recognized disk at attempt 1 or 2. USB at
    // attempt 3 with the SD card at 6 does not qualify, although the first disk came within three
    // attempts.
    const std::string early = "INFO: storage recovered in retry #1~#3 (likely timing issue after power-cycle)\n";
    const std::string usb_missing = "WARNING: USB disk not detected at boot\n";
    const std::string sd_missing = "WARNING: SD disk not detected at boot\n";
    std::vector<std::string> retries;
    for (int a = 1; a <= 10; ++a)
        retries.push_back("retry_both_missing@" + std::to_string(a));
    // Takes the vector by value, so adding the final stages leaves retries unchanged for the next
    // row.
    auto with = [](std::vector<std::string> v, std::initializer_list<std::string> more) {
        v.insert(v.end(), more);
        return v;
    };
    // Rows are filled by position, so a new field must be added to each row at the same place.
    // Status 2 counts as recognized just like 1 (the USB disk in the first row), while status 3,
    // the read-only SD card, and status 5 do not.
    struct Case {
        const char *name;
        BootScript script;
        // Two probes per attempt played, plus one after a rescan. Both disks present by attempt 5
        // gives 10; one disk missing to the end uses all ten attempts and gives 20; nothing found
        // adds the rescan probe and gives 21.
        int probes; // DiskMoniter calls
        std::vector<std::string> lines, absent, stages;
        int alarms;
    } cases[] = {
        {"both at once", {statuses({{1, 1}}, 1), statuses({{1, 2}}, 1)}, 2,
         {sd_at + "1\n", usb_at + "1\n", early}, {"WARNING"}, {}, 0},
        {"both late", {statuses({{5, 1}}, 1), statuses({{4, 1}}, 1)}, 10,
         {sd_at + "5\n", usb_at + "4\n"}, {early, usb_missing, sd_missing},
         {"retry_both_missing@1", "retry_both_missing@2", "retry_both_missing@3"}, 0},
        {"SD only", {statuses({{2, 1}}, 1), statuses({}, 0)}, 20,
         {sd_at + "2\n", early, usb_missing}, {usb_at, sd_missing},
         {"retry_both_missing@1", "final_usb_missing@10"}, 0},
        {"USB first, SD later", {statuses({{6, 1}}, 1), statuses({{3, 1}}, 1)}, 12,
         {sd_at + "6\n", usb_at + "3\n"}, {early, usb_missing, sd_missing},
         {"retry_both_missing@1", "retry_both_missing@2"}, 0},
        {"USB only, SD read-only", {statuses({{1, 3}}, 3), statuses({{1, 1}}, 1)}, 20,
         {usb_at + "1\n", early, sd_missing,
          "WARNING: RECORDING TO INTERNAL MEDIA UNAVAILABLE DUE TO MEMORY FAULT -- CONTACT SUPPORT FOR ASSISTANCE\n",
          "WARNING: Internal disk failure: The disk is read-only and cannot be written to\n"},
         {usb_missing, sd_at}, {"final_sd_missing@10"}, 4},
        {"nothing, still nothing after the rescan", {statuses({}, 0), statuses({}, 0)}, 21,
         {sd_missing, usb_missing, "WARNING: Internal disk failure: Disk format cannot be detected\n"},
         {sd_at, usb_at, "recovered"},
         with(retries, {"final_sd_missing@10", "final_usb_missing@10", "final_both_missing@10",
                        "after_manual_rescan_still_missing@10"}),
         4},
        {"nothing, SD back after the rescan", {statuses({{1, 5}}, 1), statuses({}, 0)}, 21,
         {"WARNING: Internal disk failure: Disk format not supported\n",
          "INFO: storage recovered after manual block rescan, tf_status=1 usb_status=0\n"},
         {sd_at, usb_at, early},
         with(retries, {"final_sd_missing@10", "final_usb_missing@10", "final_both_missing@10",
                        "after_manual_rescan_recovered@10"}),
         4},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already called SetUp once, and calls TearDown once more after the
        // last row, so both have to bear being run twice in a row.
        SetUp();
        // The test root lives through all rows, so the previous row's logs are removed first.
        // SetUp has already opened the log; it is closed and opened again after the unlink,
        // because writes through the old handle would go to the removed file.
        unlink(fs_path(STORAGE_BOOT_SNAPSHOT_LOG).c_str());
        unlink(fs_path("/mnt/appslog/MERUDAX_LOG.log").c_str());
        log_file_close();
        log_file_open();
        unlink(cmd_log_path().c_str());
        g_script = c.script;
        storage_boot_check_run({fake_probe, fake_mount});

        EXPECT_EQ(g_probe_calls, c.probes);
        std::string log = oplog();
        for (const auto &l : c.lines)
            EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
        for (const auto &l : c.absent)
            EXPECT_EQ(log.find(l), std::string::npos) << l << "\n" << log;
        // Compares the whole list, so an extra snapshot, a missing one or a changed order fails
        // the row, including an unwanted snapshot when both disks are there at once.
        EXPECT_EQ(stages(), c.stages);
        // The three counters must agree, so a round that leaves out one of its calls fails. The
        // middle one also proves that the pulses used code 6.
        EXPECT_EQ(g_alarm[0], c.alarms);
        EXPECT_EQ(g_alarm[1], c.alarms);
        EXPECT_EQ(g_alarm[2], c.alarms);
        EXPECT_EQ(g_sleeps.front(), 20000);
        // The rescan only when neither storage was ever seen.
        std::string commands = slurp(cmd_log_path());
        // The rows where nothing is found have 14 stages: ten retries, three final ones and one
        // after the rescan. The other rows have at most three, so a list longer than 10 identifies
        // the rescan rows.
        bool rescan = c.stages.size() > 10;
        EXPECT_EQ(commands.find("partprobe\n") != std::string::npos, rescan) << commands;
        EXPECT_EQ(commands.find("mdev -s\n") != std::string::npos, rescan) << commands;
        // Ties the two logs together: one line in the operation log for each snapshot written.
        EXPECT_EQ(count_of(log, "WARNING: storage snapshot dumped: "), static_cast<int>(c.stages.size()));
        TearDown();
    }
}

TEST_F(BootCheckTest, MountsOnlyWhatIsMissing) {
    // SD there from the start, the USB disk never: every attempt mounts the
    // USB disk alone.
    g_script = {statuses({{1, 1}}, 1), statuses({}, 0)};
    storage_boot_check_run({fake_probe, fake_mount});
    // This is ten entries of value 1, the id of the USB disk. An entry 0 would mean that the SD
    // card was mounted again although it was present.
    EXPECT_EQ(g_mount_calls, std::vector<int>(10, 1));
    // 20 s, then per attempt 250 ms and 2 s.
    std::vector<int> want{20000};
    // The 2 s wait is expected after the tenth attempt too, so the full list has 21 entries: the
    // start delay and ten pairs.
    for (int a = 0; a < 10; ++a)
        want.insert(want.end(), {250, 2000});
    EXPECT_EQ(g_sleeps, want);
}

TEST_F(BootCheckTest, SnapshotSections) {
    // The mount table filtered to the SD card and USB1 (first 30 lines),
    // the kernel log to its storage errors (last 120 lines).
    std::string table = "proc /proc proc rw 0 0\n/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n"
                        "/dev/USB2 /mnt/USB2 vfat rw 0 0\n";
    // Together with the SD card line this makes 41 matching lines, enough to reach the limit of
    // 30. The proc and USB2 lines must be filtered out before the limit is counted.
    for (int i = 0; i < 40; ++i)
        table += "/dev/USB1 /mnt/USB1/d" + std::to_string(i) + " vfat rw 0 0\n";
    spit(fs_path("/proc/mounts"), table);
    std::string dmesg = "[    1.0] eth0: link up\n";
    // Makes 130 storage errors, ten more than the limit, between two unrelated lines. The odd ones
    // are written "MMC0: Timeout", so the filter has to accept these capitals.
    for (int i = 0; i < 130; ++i)
        dmesg += "[    2." + std::to_string(i) + "] " + (i % 2 ? "MMC0: Timeout waiting" : "Buffer I/O error on dev") +
                 " " + std::to_string(i) + "\n";
    // This last line has no newline and is no storage error, so the kept text must still end with
    // error 129.
    dmesg += "[    3.0] random: crng init done";
    cmd_script_add("dmesg", 0, dmesg);
    set_storage_status(0, 1);

    storage_boot_snapshot("final_usb_missing", 10);

    std::string want_mounts = "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
    // The mount summary keeps the first lines: one for the SD card plus d0 to d28 makes 30.
    for (int i = 0; i < 29; ++i)
        want_mounts += "/dev/USB1 /mnt/USB1/d" + std::to_string(i) + " vfat rw 0 0\n";
    std::string want_kernel;
    // The kernel section keeps the last lines instead: 130 errors less 120 leaves 10 as the first
    // index.
    for (int i = 10; i < 130; ++i)
        want_kernel += "[    2." + std::to_string(i) + "] " +
                       (i % 2 ? "MMC0: Timeout waiting" : "Buffer I/O error on dev") + " " + std::to_string(i) + "\n";
    std::string text = snapshots();
    std::smatch m;
    // The time differs from run to run, so the header is checked by pattern and the remainder by
    // exact text. The pattern is anchored at the start, which makes the length of the match the
    // offset where the remainder begins.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("^\n=+ STORAGE BOOT SNAPSHOT =+\nTIME: "
                                                      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
        << text;
    std::string rest = text.substr(static_cast<size_t>(m.length(0)));
    // The SD card counts as mounted: the table has its line.
    EXPECT_EQ(rest, "STAGE: final_usb_missing\nATTEMPT: 10\nTF status=1 check_mount=0\nUSB1 status=0 check_mount=0\n"
                    "---- /proc/mounts summary ----\n" +
                        want_mounts + "\n---- recent kernel block errors ----\n" + want_kernel +
                        "\n===========================================\n");
    EXPECT_NE(oplog().find("WARNING: storage snapshot dumped: stage=final_usb_missing attempt=10 tf_status=1 "
                           "usb_status=0\n"),
              std::string::npos);
}

// Covers the "<empty>" placeholder of both sections and a null stage, which is written as
// "unknown". A USB2 line alone must not fill the summary or count as a mount, so check_mount is -1
// for both storages.
TEST_F(BootCheckTest, SnapshotOfNothing) {
    spit(fs_path("/proc/mounts"), "proc /proc proc rw 0 0\n/dev/USB2 /mnt/USB2 vfat rw 0 0\n");
    cmd_script_add("dmesg", 0, "[    1.0] eth0: link up\n");
    storage_boot_snapshot(nullptr, 3);
    storage_boot_snapshot("retry_both_missing", 4);
    std::string text = snapshots();
    EXPECT_EQ(count_of(text, "---- /proc/mounts summary ----\n<empty>\n\n---- recent kernel block errors ----\n"
                             "<empty>\n\n====="),
              2)
        << text;
    EXPECT_NE(text.find("STAGE: unknown\nATTEMPT: 3\nTF status=0 check_mount=-1\nUSB1 status=0 check_mount=-1\n"),
              std::string::npos);
    // The second snapshot is appended; a log opened with truncation would hold one header here.
    EXPECT_EQ(count_of(text, "STORAGE BOOT SNAPSHOT"), 2);
}

TEST_F(BootCheckTest, SnapshotLogThatCannotBeOpened) {
    std::string path = fs_path(STORAGE_BOOT_SNAPSHOT_LOG);
    // Opening a folder for writing fails even for root, whom permission bits would not stop.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0); // a folder where the file belongs
    storage_boot_snapshot("final_sd_missing", 10);
    EXPECT_NE(oplog().find("WARNING: failed to open storage snapshot log: /mnt/appslog/storage_boot_snapshot.log\n"),
              std::string::npos);
    // After the failed open the success line must be absent, so the log does not claim a snapshot
    // that was not written.
    EXPECT_EQ(oplog().find("dumped"), std::string::npos);
    rmdir(path.c_str());
}

// ---- OSD text -----------------------------------------------------------------------

std::vector<std::string> g_overlays;

// The hooks store the overlay text with a letter for its kind, so one list shows which overlays
// were set, with what text and in which order.
class RuggedOsdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        storage_seams_reset();
        storage_hooks_reset();
        StorageHooks &h = storage_hooks();
        // The text is copied into a string during the call, so nothing keeps the pointer after the
        // hook returns.
        h.osd_rugged_set_timer_attr = [](const OsdRuggedText *t) { g_overlays.push_back(std::string("T:") + t->timer); };
        h.osd_rugged_set_gps_attr = [](const OsdRuggedText *t) { g_overlays.push_back(std::string("G:") + t->gps); };
        h.osd_rugged_set_imu_attr = [](const OsdRuggedText *t) { g_overlays.push_back(std::string("I:") + t->imu); };
        g_overlays.clear();
    }
    void TearDown() override {
        storage_seams_reset();
        storage_hooks_reset();
    }
};

TEST_F(RuggedOsdTest, MessageBySwitches) {
    GlobalParams gp;
    global_params_image_init(&gp);
    ProductConfig cfg;
    // The first row has GPS and IMU texts but all switches off: no text keys and no overlays may
    // appear. The second has empty texts and expects the placeholders. The third switches the time
    // off, so str_timer must be left out rather than sent empty.
    struct Case {
        int time, gps, imu;
        const char *gps_text, *imu_text;
        const char *json;
        std::vector<std::string> overlays;
    } cases[] = {
        {0, 0, 0, "GPS:N 1", "IMU:X:1", R"({"time_show":0,"gps_show":0,"imu_show":0})", {}},
        {1, 1, 1, "", "",
         R"({"time_show":1,"gps_show":1,"imu_show":1,"str_timer":"2026-01-02 03:04:05",)"
         R"("str_gps":"GPS:gps searching...","str_imu":"IMU:X:0.000,Y:0.000,Z:0.000"})",
         {"T:2026-01-02 03:04:05", "G:GPS:gps searching...", "I:IMU:X:0.000,Y:0.000,Z:0.000"}},
        {0, 1, 1, "GPS:N 22.5 E 113.9", "IMU:X:0.100,Y:0.200,Z:9.800",
         R"({"time_show":0,"gps_show":1,"imu_show":1,"str_gps":"GPS:N 22.5 E 113.9",)"
         R"("str_imu":"IMU:X:0.100,Y:0.200,Z:9.800"})",
         {"G:GPS:N 22.5 E 113.9", "I:IMU:X:0.100,Y:0.200,Z:9.800"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        // SetUp runs once for the whole table, so the overlays of the previous row have to be
        // dropped here.
        g_overlays.clear();
        cfg.Time_Date_On_Screen_Display = c.time;
        cfg.GPS_Position_On_Screen_Display = c.gps;
        cfg.imu_show = c.imu;
        std::snprintf(gp.gps_text, sizeof gp.gps_text, "%s", c.gps_text);
        std::snprintf(gp.imu_text, sizeof gp.imu_text, "%s", c.imu_text);
        // Comparing the dumped text makes the order of the keys part of the check, not just their
        // values.
        EXPECT_EQ(rugged_osd_message(gp, cfg, "2026-01-02 03:04:05").dump(), c.json);
        EXPECT_EQ(g_overlays, c.overlays);
    }
    // A text filling its whole field is taken to 63 characters.
    cfg.GPS_Position_On_Screen_Display = 1;
    // Leaves no terminating zero in the field, so a reader that relies on one would run on into
    // the memory behind it.
    std::memset(gp.gps_text, 'g', sizeof gp.gps_text);
    EXPECT_EQ(rugged_osd_message(gp, cfg, "").at("str_gps"), std::string(63, 'g'));
}

// Publishes GPS text through the global parameters, lets the OSD thread put the message into
// shared memory and has a separate program read it back through the tagged names.
TEST_F(RuggedOsdTest, SecondProcessReadsTheRegion) {
    TestRoot root;
    // Shared memory and semaphore names are visible to the whole system. The process id in the tag
    // keeps test runs at the same time apart, and the reader gets the same tag on its command
    // line.
    std::string tag = "_osd" + std::to_string(getpid());
    ipc_tag_set(tag);
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.product_id = 5;
    global_params_set(&gp, GP_PRODUCT_ID);
    std::snprintf(gp.gps_text, sizeof gp.gps_text, "GPS:N 1.5 E 2.5");
    global_params_set(&gp, GP_GPS_TEXT);
    ProductConfig cfg;
    cfg.Time_Date_On_Screen_Display = 0;
    cfg.GPS_Position_On_Screen_Display = 1;
    cfg.imu_show = 0;

    {
        SHM_Tools shm;
        int region = shm.create("/shm_rugged", 1024);
        ASSERT_GE(region, 0);
        // The thread works on the addresses of run, shm and cfg, so these must live until the join
        // below.
        std::atomic<bool> run{true};
        std::thread osd(rugged_osd_text_thr, &run, &shm, region, &cfg);

        // The reader may start before the thread made the semaphores.
        std::string out;
        // Up to 100 tries with 20 ms between them allow about 2 s of waiting, besides the reader's
        // own run time.
        for (int tries = 0; tries < 100; ++tries) {
            std::string cmd = std::string(SHM_RUGGED_READER) + " " + tag + " 2";
            FILE *p = popen(cmd.c_str(), "r");
            ASSERT_NE(p, nullptr);
            char buf[2048];
            // A failed try may have printed something, which must not be mixed into the output of
            // the next one.
            out.clear();
            while (fgets(buf, sizeof buf, p))
                out += buf;
            int rc = pclose(p);
            if (WIFEXITED(rc) && WEXITSTATUS(rc) == 0)
                break;
            ASSERT_EQ(WEXITSTATUS(rc), 3) << out; // only "not there yet" is retried
            usleep(20000);
        }
        // The flag must be cleared before the join, which waits for the thread to end, and the
        // join must come before the region goes out of scope.
        run = false;
        osd.join();

        const std::string json = R"({"time_show":0,"gps_show":1,"imu_show":0,"str_gps":"GPS:N 1.5 E 2.5"})";
        // The length prefix counts the JSON text alone, without the ### and the newline. Here it
        // is 69, so the line begins with 69###{.
        const std::string msg = std::to_string(json.size()) + "###" + json + "\n";
        EXPECT_EQ(out, msg + msg);
    }
    // Named semaphores outlast the process until they are unlinked. Their names are built by
    // ipc_name, so this has to happen before the tag is reset.
    for (const char *name : {"/sem_write", "/sem_read"})
        sem_unlink(ipc_name(name).c_str());
    ipc_tag_set("");
    global_params_set(&gp, GP_CLEAR);
}

// ---- file copy ------------------------------------------------------------------------

class FileCopyTest : public ::testing::Test {
  protected:
    // The full path on the host, for direct file access by the test. SetUp makes the same folder
    // by its device path.
    std::string dir() const { return root_.path() + "/mnt/sdcard/MERUDAX_LOG"; }
    void SetUp() override { ASSERT_TRUE(make_dirs("/mnt/sdcard/MERUDAX_LOG", 0755)); }
    TestRoot root_;
};

TEST_F(FileCopyTest, CopiesContentModeTimesAndAttributes) {
    std::string src = root_.path() + "/mnt/appslog/MERUDAX_LOG.log";
    std::string body;
    // The pattern repeats every 23 bytes, which does not divide a power-of-two block size, so a
    // lost or swapped block changes the content.
    for (int i = 0; i < 200000; ++i)
        body += static_cast<char>('a' + i % 23);
    // The empty second content checks that a source of zero bytes still replaces the old
    // destination and brings its mode and times along.
    for (const std::string &content : {body, std::string()}) {
        SCOPED_TRACE(content.size());
        spit(src, content);
        chmod(src.c_str(), 0640);
        // The first entry is the access time, the second the modification time. Both have
        // nanoseconds, so the later check for zero shows that the copy keeps whole seconds of the
        // modification time.
        struct timespec times[2] = {{1700000000, 123456789}, {1600000000, 987654321}};
        utimensat(AT_FDCWD, src.c_str(), times, 0);
        // Some file systems refuse user attributes; the attribute checks are then skipped. The
        // second attribute has a value of zero length, which is not the same as having no
        // attribute.
        bool xattr = setxattr(src.c_str(), "user.origin", "sd", 2, 0) == 0 &&
                     setxattr(src.c_str(), "user.empty", "", 0, 0) == 0;
        spit(dir() + "/MERUDAX_LOG.log", "old");

        // Device paths, as the monitors pass them.
        file_copy_a2b("/mnt/appslog/MERUDAX_LOG.log", "/mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log");

        std::string dst = dir() + "/MERUDAX_LOG.log";
        struct stat st; // before the read below moves the access time
        ASSERT_EQ(stat(dst.c_str(), &st), 0);
        EXPECT_EQ(slurp(dst), content);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(st.st_atim.tv_sec, 1700000000);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 0);
        if (xattr) {
            char v[8] = {};
            EXPECT_EQ(getxattr(dst.c_str(), "user.origin", v, sizeof v), 2);
            EXPECT_STREQ(v, "sd");
            // A length of 0 means that the attribute exists and is empty; a missing one would give
            // -1.
            EXPECT_EQ(getxattr(dst.c_str(), "user.empty", v, sizeof v), 0);
        }
        EXPECT_EQ(files_in(dir()), std::vector<std::string>{"MERUDAX_LOG.log"});
    }
}

TEST_F(FileCopyTest, FailuresKeepTheOldDestination) {
    std::string src = root_.path() + "/tmp/src.bin";
    std::string dst = dir() + "/dst.bin";
    spit(src, std::string(300000, 'n'));
    spit(dst, "old");

    // Missing source, missing destination folder, null paths.
    file_copy_a2b("/tmp/absent.bin", dst.c_str());
    file_copy_a2b(src.c_str(), (dir() + "/absent/dst.bin").c_str());
    file_copy_a2b(nullptr, dst.c_str());
    file_copy_a2b(src.c_str(), nullptr);
    EXPECT_EQ(slurp(dst), "old");
    // The list also shows that the copy did not create the missing folder "absent" and left no
    // temporary file.
    EXPECT_EQ(files_in(dir()), std::vector<std::string>{"dst.bin"});

    // A write that fails half way (the file size limit stands in for a full
    // card).
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    // The source has 300000 bytes, so writing fails after 100000. Lowering just the soft limit
    // allows it to be raised again without privileges.
    small.rlim_cur = 100000;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error, which is the path to be tested.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    file_copy_a2b(src.c_str(), dst.c_str());
    // The limit holds for the whole process, so it is lifted before the checks, which may write
    // files of their own.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(slurp(dst), "old");
    EXPECT_EQ(files_in(dir()), std::vector<std::string>{"dst.bin"});
}

TEST_F(FileCopyTest, ConcurrentCopiesToOneDestination) {
    // The log copy and a power-off copy may meet on one destination: each
    // lands whole, never a mix or a cut, and no temporary file stays.
    std::string a = root_.path() + "/tmp/a.bin", b = root_.path() + "/tmp/b.bin";
    // Different letters and different lengths make a mix, a cut or a leftover tail differ from
    // both valid contents.
    std::string ca(300000, 'a'), cb(200000, 'b');
    spit(a, ca);
    spit(b, cb);
    std::string dst = dir() + "/dst.bin";
    std::atomic<int> bad{0};
    auto copier = [&](const std::string &src) {
        for (int i = 0; i < 25; ++i) {
            file_copy_a2b(src.c_str(), dst.c_str());
            std::string now = slurp(dst);
            // Another thread may replace the file during this read, so the check holds only if the
            // destination changes in one step and an open old file stays readable in full.
            if (now != ca && now != cb)
                bad++;
        }
    };
    // Two threads copy the same source to the same destination, so temporary names built from the
    // paths alone would collide.
    std::thread t1(copier, a), t2(copier, b), t3(copier, a);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(files_in(dir()), std::vector<std::string>{"dst.bin"});
}

// ---- business idle ------------------------------------------------------------------

std::vector<std::string> g_power;
int g_rtsp_clients = 0;

// Drives the idle step by direct calls, with power messages recorded and the parameters and flag
// files set by hand. Time passes here as a number of calls, so no test has to wait.
class BusinessIdleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        storage_seams_reset();
        storage_hooks_reset();
        StorageSeams &p = storage_seams();
        StorageHooks &h = storage_hooks();
        p.framework_message = [](const Json &msg, Json &) {
            g_power.push_back(msg.dump());
            return 0;
        };
        h.rtsp_server_client_count = [] { return g_rtsp_clients; };
        g_power.clear();
        g_rtsp_clients = 0;
        // The step's counters are global and survive from test to test. A fresh state puts the
        // first evaluation at call 21 again.
        business_idle_state() = BusinessIdleState{};
        GlobalParams gp;
        global_params_image_init(&gp);
        global_params_set(&gp, GP_CLEAR);
        set_awake(1);
        set_product(1);
        // The sense of this flag is inverted: the file present means no web use, and clearing it
        // makes the web count as active.
        flag_file_set(FLAG_HTTP_API_USE); // no web use
    }
    void TearDown() override {
        storage_seams_reset();
        storage_hooks_reset();
        GlobalParams gp;
        global_params_image_init(&gp);
        global_params_set(&gp, GP_CLEAR);
    }
    static void set_awake(int awake) {
        GlobalParams gp;
        global_params_image_init(&gp);
        gp.mpp_running = awake;
        global_params_set(&gp, GP_MPP_RUNNING);
    }
    static void set_product(int id) {
        GlobalParams gp;
        global_params_image_init(&gp);
        gp.product_id = id;
        global_params_set(&gp, GP_PRODUCT_ID);
    }
    static void set_recording(int on) {
        GlobalParams gp;
        global_params_image_init(&gp);
        gp.rec_any = on;
        global_params_set(&gp, GP_RECORD_STATE);
    }
    // The member pointer picks the flag to write, so one helper serves the remote control, UVC and
    // LCD flags.
    static void set_word(int32_t ActivityFlags::*word, int32_t value) {
        GlobalParams gp;
        global_params_image_init(&gp);
        gp.activity.*word = value;
        global_params_set(&gp, GP_ACTIVITY);
    }
    static ActivityFlags activity() {
        GlobalParams gp;
        global_params_get(&gp);
        return gp.activity;
    }
    // Calls until one evaluation (20 calls awake, the first one 21).
    static void evaluations(int n, int hdmi_check = 0) {
        for (int i = 0; i < n; ++i) {
            // A zero call count marks a fresh state, whose first evaluation needs one call more.
            // Two evaluations from the start therefore take 21 + 20 = 41 calls.
            int calls = business_idle_state().idle_call_count == 0 ? 21 : 20;
            for (int c = 0; c < calls; ++c)
                business_idle_update(hdmi_check);
        }
    }
    std::string status() const { return slurp(fs_path(BUSINESS_IDLE_STATUS_FILE)); }
    static std::string power(const char *opt) {
        return std::string(R"({"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":")") + opt +
               R"(","source":"local"})";
    }

    TestRoot root_;
};

TEST_F(BusinessIdleTest, StatusFileAndOnePowerOffAfterSixtyIdleEvaluations) {
    for (int c = 0; c < 20; ++c)
        business_idle_update(0);
    EXPECT_FALSE(flag_file_exists(BUSINESS_IDLE_STATUS_FILE)); // the first evaluation is call 21
    business_idle_update(0);
    // Apart from the first line, the names say idle but the value 1 means active: a fully idle
    // device shows is_business_idle=1 and zeros below it.
    EXPECT_EQ(status(), "is_business_idle=1\nweb_idle=0\nrecord_idle=0\nrtsp_server_idle=0\nrtmp_push_idle=0\n"
                        "ndi_server_idle=0\nsrt_push_idle=0\nsrt_server_idle=0\nhdmi_output_idle=0\n"
                        "lcd_sleep_idle=0\nremote_control_idle=0\nws_mediaserver_idle=0\nuvc_output_idle=0\n"
                        "business_idle_10s_count=0\n");

    // With the evaluation above this makes 59, one short of the power-off.
    evaluations(58);
    EXPECT_TRUE(g_power.empty());
    EXPECT_FALSE(flag_file_exists(FLAG_BUSINESS_IDLE));
    evaluations(1); // the sixtieth
    // The file shows the count as it was before the current evaluation was added: 0 at the first,
    // 59 at the sixtieth.
    EXPECT_NE(status().find("business_idle_10s_count=59\n"), std::string::npos);
    EXPECT_EQ(g_power, std::vector<std::string>{power("power_off")});
    EXPECT_TRUE(flag_file_exists(FLAG_BUSINESS_IDLE));
    // The count starts again after the power-off, so the 61st evaluation shows 0 and sends no
    // second message.
    evaluations(1);
    EXPECT_NE(status().find("business_idle_10s_count=0\n"), std::string::npos);
    EXPECT_EQ(g_power.size(), 1u);
}

TEST_F(BusinessIdleTest, AnyActivityKeepsTheDeviceBusy) {
    struct Case {
        const char *name;
        std::function<void(int)> set; // 1 busy, 0 idle again
        const char *line;
    } cases[] = {
        {"web use", [](int on) { on ? (void)flag_file_clear(FLAG_HTTP_API_USE) : (void)flag_file_set(FLAG_HTTP_API_USE); },
         "web_idle=1\n"},
        {"recording", set_recording, "record_idle=1\n"},
        {"rtsp client", [](int on) { g_rtsp_clients = on ? 2 : 0; }, "rtsp_server_idle=1\n"},
        {"remote key", [](int on) { set_word(&ActivityFlags::remote_control_active, on); }, "remote_control_idle=1\n"},
        {"uvc output", [](int on) { set_word(&ActivityFlags::uvc_output_active, on); }, "uvc_output_idle=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row; otherwise the count and the recorded messages of the
        // previous row would carry over.
        SetUp();
        evaluations(30);
        c.set(1);
        evaluations(1);
        EXPECT_NE(status().find("is_business_idle=0\n"), std::string::npos) << status();
        EXPECT_NE(status().find(c.line), std::string::npos) << status();
        // The busy evaluation still writes the old count of 30 and clears it afterwards, so the
        // zero is not visible in this file yet.
        EXPECT_NE(status().find("business_idle_10s_count=30\n"), std::string::npos) << status();
        c.set(0);
        // The busy evaluation started the count again: 59 more are not enough.
        evaluations(59);
        EXPECT_TRUE(g_power.empty());
        evaluations(1);
        EXPECT_EQ(g_power.size(), 1u);
        TearDown();
    }
}

TEST_F(BusinessIdleTest, FlagsOfOtherWritersSurvive) {
    // Another thread (the LCD handler) sets its flag while a step runs,
    // after the step took its image: the step must not publish the old value.
    storage_hooks().rtsp_server_client_count = [] {
        set_word(&ActivityFlags::lcd_sleep_active, 1);
        return 1; // a change, so the step publishes
    };
    business_idle_update(0);
    ActivityFlags a = activity();
    EXPECT_EQ(a.lcd_sleep_active, 1);
    // The step's own change must arrive too; dropping the whole update would also have kept the
    // LCD flag.
    EXPECT_EQ(a.rtsp_server_active, 1);
    EXPECT_EQ(a.web_active, 0);
}

TEST_F(BusinessIdleTest, StandbyWakesOnRemoteUnlessTheWebChoseStandby) {
    set_awake(0);
    flag_file_set(FLAG_BUSINESS_IDLE);
    set_word(&ActivityFlags::remote_control_active, 1);
    // In standby the remote is looked at on each call, without waiting for an evaluation. The
    // recorded message does not really wake the device, so three calls send power_on three times.
    for (int c = 0; c < 3; ++c)
        business_idle_update(0);
    EXPECT_EQ(g_power, std::vector<std::string>(3, power("power_on")));
    EXPECT_FALSE(flag_file_exists(FLAG_BUSINESS_IDLE));
    EXPECT_FALSE(flag_file_exists(BUSINESS_IDLE_STATUS_FILE)); // written every 11th call in standby

    g_power.clear();
    // The remote flag is still set, so the missing message is due to this file alone. The idle
    // marker, removed by the waking calls, must come back.
    flag_file_set(FLAG_WEB_ENTER_STANDBY);
    business_idle_update(0);
    EXPECT_TRUE(g_power.empty());
    EXPECT_TRUE(flag_file_exists(FLAG_BUSINESS_IDLE));

    // Idle in standby: the marker stays, the file comes every 11 calls.
    flag_file_clear(FLAG_WEB_ENTER_STANDBY);
    set_word(&ActivityFlags::remote_control_active, 0);
    // Four standby calls have already been made, so the file may appear before the eleventh call
    // of this loop. The loop stops as soon as it exists, with 12 as the upper limit.
    for (int c = 0; c < 12 && !flag_file_exists(BUSINESS_IDLE_STATUS_FILE); ++c)
        business_idle_update(0);
    EXPECT_NE(status().find("is_business_idle=1\n"), std::string::npos);
    EXPECT_TRUE(flag_file_exists(FLAG_BUSINESS_IDLE));
    EXPECT_TRUE(g_power.empty());
}

TEST_F(BusinessIdleTest, HdmiOutputSource) {
    // Product 27 has the power chip's flag file; the others the transmitter.
    struct Case {
        int product;
        bool flag_file;
        const char *state;
        int want;
    } cases[] = {{27, true, "0", 1}, {27, false, "1", 0}, {1, false, "1", 1}, {1, true, "0", 0}};
    // In each row the two sources disagree, so reading the wrong one for the product gives the
    // opposite result.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        SetUp();
        // Must follow SetUp, which sets product 1.
        set_product(c.product);
        make_dirs("/sys/class/hdmi/hdmi/attr", 0755);
        spit(fs_path("/sys/class/hdmi/hdmi/attr/state"), c.state);
        // The test root is shared by the rows, so a flag file left by an earlier row has to go
        // before this row decides about its own.
        flag_file_clear("/tmp/axp2011_hdmi_tx_plugin_flag");
        if (c.flag_file)
            flag_file_set("/tmp/axp2011_hdmi_tx_plugin_flag");
        // The argument 1 turns on the HDMI check, which the other tests leave at 0. After 31 calls
        // the output must still count as inactive, even in the rows that expect 1 in the end.
        for (int i = 0; i < 31; ++i)
            business_idle_update(1);
        EXPECT_EQ(activity().hdmi_output_active, 0); // read on the 32nd call
        business_idle_update(1);
        EXPECT_EQ(activity().hdmi_output_active, c.want);
        TearDown();
    }
}

} // namespace
