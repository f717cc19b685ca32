// Storage up and down events against staged mount tables, with the
// neighbours (record tasks, photo lists, serial port, board) replaced by a
// recorder; the steps of the fast monitor and one pass of the record
// supervision called directly.
#include "disk_monitor.h"
#include "storage.h"
#include "storage_peers.h"

#include "board.h"
#include "board_sim.h"
#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "netns.h"
#include "product_config.h"
#include "record.h"
#include "record_naming.h"
#include "utils.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// What the storage code asked of its neighbours.
struct Calls {
    // Calls in the order they were made. The tests mostly compare the whole vector, so an extra,
    // missing or reordered call fails them.
    std::vector<std::string> log;
    // Serial messages are kept apart from log, so the tests do not check the order between a
    // notice and a logged call.
    std::vector<std::vector<uint8_t>> notices;
    int repair_result = 0;
    int marker_after_check = 7; // what the exFAT check leaves in the table
    bool usb_config_differs = false;
    int status_info = 0; // Get_Record_status_info: a task records on current
    std::vector<RecordTask> tasks;
    std::vector<RecordTaskMark> marks;
    // Written through the out pointer of record_tasks_check, beside the marks that the same call
    // returns.
    int check_out = 0;
    int restart_result = 0;
    int tilt = 0;
    int nas_result = 0;
    std::vector<std::string> lcd_bodies;
    Json uvc;
    // Sum of the waits asked for. The sleep replacement adds to it and returns at once, so a test
    // can check a delay of seconds without spending it.
    int slept_ms = 0;
};
// Global so that the captureless lambdas in install_recorder can reach it. Tests change its fields
// between passes to steer the next answers.
Calls g_calls;

void note(const std::string &s) { g_calls.log.push_back(s); }
// Gives "name(1)", and the two-number form "name(1,0)" without a space. Some tests spell these
// texts out by hand, so the format must stay as it is.
std::string id_text(const char *what, int a) { return std::string(what) + "(" + std::to_string(a) + ")"; }
std::string id_text(const char *what, int a, int b) {
    return std::string(what) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}

// Starts from reset seams and hooks and an empty g_calls, then puts the replacements in. Calling
// it in mid-test therefore forgets everything recorded so far and also undoes any seam the test
// had replaced for itself.
void install_recorder() {
    storage_seams_reset();
    storage_hooks_reset();
    g_calls = Calls{};
    StorageSeams &p = storage_seams();
    StorageHooks &h = storage_hooks();
    h.PTZControl_Serial_Send = [](const uint8_t *b, int n) {
        g_calls.notices.emplace_back(b, b + n);
        return 0;
    };
    p.ClearRecordTask = [](int id) {
        note(id_text("ClearRecordTask", id));
        return 0;
    };
    p.Record_update_task_list = [](int id, int opt) {
        note(id_text("Record_update_task_list", id, opt));
        return 0;
    };
    p.Record_exit_task = [] {
        note("Record_exit_task");
        return 0;
    };
    p.Get_Record_status_info = [](int, int) { return g_calls.status_info; };
    h.Photo_list_refush = [](int id, int opt) {
        note(id_text("Photo_list_refush", id, opt));
        return 0;
    };
    h.Photo_list_refush_4k_lite = [](int id, int opt) {
        note(id_text("Photo_list_refush_4k_lite", id, opt));
        return 0;
    };
    p.PanelLED_blink = [](int led, int mode) { note(id_text("PanelLED_blink", led, mode)); };
    p.Storage_repair = [](int id) {
        note(id_text("Storage_repair", id));
        return g_calls.repair_result;
    };
    // Leaves a result in the storage table as well as in the log: the entry is copied, its marker
    // set to marker_after_check and the whole entry stored back. The exFAT test reads that marker
    // afterwards.
    p.Storage_repair2 = [](int id) {
        note(id_text("Storage_repair2", id));
        StorageInfo e = storage_info_copy(id);
        e.repair_marker = g_calls.marker_after_check;
        storage_info_store(id, e);
        return 0;
    };
    p.CheckRuggedUSBConfigIsNeedUpdata = [](ProductConfig *) { return g_calls.usb_config_differs; };
    p.reboot = [] { note("reboot"); };
    p.sleep_ms = [](int ms) { g_calls.slept_ms += ms; };
    p.record_tasks_copy = [] { return g_calls.tasks; };
    p.record_tasks_check = [](int, int *out) {
        *out = g_calls.check_out;
        return g_calls.marks;
    };
    p.record_storage_full = [](int id) {
        note(id_text("record_storage_full", id));
        return 0;
    };
    // The request is logged as dumped text. The expected strings depend on the keys keeping the
    // order in which they were added, "index" before "enable".
    p.record_monitor_close_task = [](Json &req, const Json &, const Json &) {
        note("close " + req.dump());
        return 0;
    };
    p.record_monitor_split_task = [](Json &req, const Json &, const Json &) {
        note("split " + req.dump());
        return g_calls.restart_result;
    };
    // Answers with storage 0 whatever the index, which is why the rugged supervision test looks
    // for its restart count in the case directory of storage 0.
    p.record_task_recorder_params = [](const std::string &index) {
        RecordTask t;
        t.index = index;
        t.storage_id = 0;
        return t;
    };
    p.Record_init_task = [](const Json &, const Json &) {
        note("Record_init_task");
        return 0;
    };
    p.gsensor_read_tilt = [](int) { return g_calls.tilt; };
    // Keeps the body and leaves the reply string untouched; the result is success.
    p.http_lcd_comm = [](int, const std::string &body, std::string &) {
        g_calls.lcd_bodies.push_back(body);
        return 0;
    };
    p.nas_auto_mount = [](const std::string &ip, const std::string &share, const std::string &, const std::string &) {
        note("nas " + ip + " " + share);
        return g_calls.nas_result;
    };
    h.MediaPlayer_uvc_GetInfo = [](Json &uvc) {
        uvc = g_calls.uvc;
        return 0;
    };
    p.framework_message = [](const Json &msg, Json &) {
        note("message " + msg["data"].dump());
        return 0;
    };
    // The rest of the neighbours do nothing here.
    p.net_brief_info_get = [] {};
    p.CPUTempMoniter = [](ProductConfig *) {};
    p.cpu_usage_sample = [] {};
    p.thermal_zone_open = [] {};
    p.thermal_zone_close = [] {};
    p.save_shutdown_sys_time = [] {};
    p.device_search_keepalive = [](Framework &) {};
    h.ndi_server_update_ip = [](const std::string &) {};
    p.business_idle_update = [](int) {};
    p.file_copy_a2b = [](const char *, const char *) {};
}

// One object for the whole process, because its address is handed to the storage and disk code and
// must outlive each fixture. Its values carry over from test to test until set_product writes them
// again.
ProductConfig &config() {
    static ProductConfig cfg;
    return cfg;
}

// Only the last byte varies. In the event test 0x10 and 0x00 are up and down of the card, 0x11 and
// 0x01 those of the first USB disk, and the network share uses the card's pair.
std::vector<uint8_t> notice(uint8_t flag) { return {0x03, 0x03, 0x08, flag}; }

// Fixture for passes over a staged mount table. The storage table, seams, product settings and
// global parameters belong to the process and not to the fixture, so SetUp brings them to a known
// state before each test.
class StorageEventsTest : public ::testing::Test {
  protected:
    // Runs no monitor pass itself: the first DiskMoniter() in a test is the first scan. Tests
    // about ordinary insertions therefore make one pass over the empty table before they stage a
    // disk.
    void SetUp() override {
        for (const char *d : {"/mnt/sdcard", "/mnt/USB1", "/mnt/USB2", "/tmp/nas1"})
            ASSERT_TRUE(make_dirs(d, 0755)) << d;
        set_product(0);
        table({});
        DiskMoniterInit();
        // The markers live for the process; each test starts from none.
        for (int id = 0; id < 4; ++id) {
            StorageInfo e = storage_info_copy(id);
            e.repair_marker = e.rugged_repair_state = 0;
            storage_info_store(id, e);
        }
        storage_first_scan_reset();
        install_recorder();
        GlobalParams img;
        global_params_image_init(&img);
        // -1 stands for no current storage. The mask passed below names the one group this image
        // is meant to set, since its other fields hold nothing but initial values.
        img.current_storage = -1;
        global_params_set(&img, GP_CURRENT_STORAGE);
        disk_monitor_state().record_reinit_requested = 0;
    }
    void TearDown() override {
        storage_seams_reset();
        storage_hooks_reset();
    }

    // Also turns the status LED setting off, so a test that wants the LED must set it after this
    // call, as the rugged insertion test does.
    void set_product(int id, int patient_mode = 0) {
        ProductConfig &c = config();
        c.product_id = id;
        c.patient_mode = patient_mode;
        c.rugged_status_led = 0;
        c.default_ip = "192.168.1.168";
        storage_set_product_config(&c);
        disk_set_product_config(&c);
    }
    // Replaces the whole table; an empty list leaves an empty file, not a missing one. The
    // temporary stream is closed at the end of its statement, so the text is complete on disk
    // before the next pass reads it.
    void table(const std::vector<std::string> &lines) {
        std::string text;
        for (const auto &l : lines)
            text += l + "\n";
        std::ofstream(root_.path() + "/proc/mounts", std::ios::trunc) << text;
    }
    // Free space in MiB: block size times available blocks, shifted right by 20. With 4096-byte
    // blocks and 1,000,000 available that is 4,096,000,000 >> 20 = 3906, above 2100. The cast
    // keeps the product in 64 bits, and a failed statvfs counts as no room.
    static bool host_has_room() {
        struct statvfs st;
        return statvfs("/tmp", &st) == 0 && ((static_cast<uint64_t>(st.f_frsize) * st.f_bavail) >> 20) > 2100;
    }
    // Puts the test root in front of a path for plain streams and system calls. make_dirs is given
    // the path without it.
    std::string host(const std::string &p) const { return root_.path() + p; }
    // Writes one byte. The directory must exist already: a stream that cannot open its file
    // reports nothing here.
    void touch(const std::string &p) { std::ofstream(host(p)) << "x"; }
    bool exists(const std::string &p) const { return access(host(p).c_str(), F_OK) == 0; }

    // Staged by hand; the status monitors' tests add the factory settings
    // for their Framework.
    FrameworkRoot root_{FrameworkRoot::kEmpty};
};

// Lines in the layout of /proc/mounts: device, mount point, file system, options and two numbers.
// The first USB disk has a vfat and an exfat form because the file system decides whether the
// endecoder test sees a check.
const char *kSd = "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0";
const char *kUsb1 = "/dev/USB1 /mnt/USB1 vfat rw,relatime 0 0";
const char *kUsb2 = "/dev/USB2 /mnt/USB2 ext4 rw,relatime 0 0";
const char *kUsb1Exfat = "/dev/USB1 /mnt/USB1 exfat rw,relatime 0 0";

TEST_F(StorageEventsTest, UpAndDownEventsNotifyTheNeighbours) {
    // The notice flag by product group, storage and direction.
    struct Case {
        int product;
        const char *line;
        int id;
        uint8_t up, down;
    } cases[] = {
        {0, kSd, 0, 0x10, 0x00},
        {0, kUsb1, 1, 0x11, 0x01},
        {36, kSd, 0, 0x10, 0x00},
        {36, kUsb1, 1, 0x11, 0x01},
        {36, "//nas.local/share /tmp/nas1 cifs rw 0 0", 3, 0x10, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line + std::string(" product ") + std::to_string(c.product));
        set_product(c.product);
        DiskMoniterInit();
        storage_first_scan_reset();
        table({});
        DiskMoniter();
        // Installed after the pass over the empty table, so that only the events of the insertion
        // are compared below.
        install_recorder();
        table({c.line});
        DiskMoniter();
        EXPECT_EQ(g_calls.notices, std::vector<std::vector<uint8_t>>{notice(c.up)});
        // The second number is 1 for a storage that came up and 0 for one that went. For the first
        // case the card gives "Record_update_task_list(0,1)".
        EXPECT_EQ(g_calls.log, std::vector<std::string>{id_text("Record_update_task_list", c.id, 1)});
        EXPECT_EQ(disk_monitor_state().record_reinit_requested.load(), 1);
        // Only presence is checked, because the exact state depends on how much room the staged
        // directory reports.
        EXPECT_NE(storage_info_copy(c.id).status, 0);
        GlobalParams gp;
        global_params_get(&gp);
        EXPECT_EQ(gp.storage[c.id].status, storage_info_copy(c.id).status) << "the table is published";

        DiskMoniter(); // no change, no event
        EXPECT_EQ(g_calls.notices.size(), 1u);

        g_calls.log.clear();
        table({});
        DiskMoniter();
        EXPECT_EQ(g_calls.notices.back(), notice(c.down));
        // The order is part of the check: the tasks of the lost storage are cleared first, then
        // the task list is updated, then the photo list.
        EXPECT_EQ(g_calls.log, (std::vector<std::string>{id_text("ClearRecordTask", c.id),
                                                          id_text("Record_update_task_list", c.id, 0),
                                                          id_text("Photo_list_refush", c.id, 0)}));
        EXPECT_EQ(storage_info_copy(c.id).status, 0);
    }

    // The second USB disk is never probed, whatever is mounted for it.
    set_product(0);
    install_recorder();
    table({kUsb2});
    DiskMoniter();
    EXPECT_TRUE(g_calls.notices.empty());
    EXPECT_TRUE(g_calls.log.empty());

    // The 4k_lite edition refreshes its patient photo lists.
    set_product(4, 1);
    table({kSd});
    DiskMoniter();
    g_calls.log.clear();
    table({});
    DiskMoniter();
    EXPECT_EQ(g_calls.log.back(), id_text("Photo_list_refush_4k_lite", 0, 0));
}

// Calls the choice directly with a table built by hand, so neither mounts nor free space play a
// part. The result is read back from the global parameters.
TEST_F(StorageEventsTest, ChoiceOfTheCurrentStorage) {
    struct Case {
        const char *what;
        // reason is 0 for a storage coming up, 1 for one going down and 2 for the first pass.
        // table holds the status of storages 0 to 3, and busy says whether a task records on the
        // current one. The first pass is less strict than a removal: {0, 0, 5, 1} gives 2 although
        // its status is 5, whereas a removal with {0, 5, 0, 1} passes over the 5 and gives 3.
        int reason, current, id, status;
        int table[4];
        int busy;
        int expect;
    } cases[] = {
        {"up of a usable storage", 0, 0, 1, 1, {1, 1, 0, 0}, 0, 1},
        {"up while recording on current", 0, 0, 1, 1, {1, 1, 0, 0}, 1, 0},
        {"up of an unsupported file system", 0, 0, 1, 5, {1, 5, 0, 0}, 0, 0},
        {"up of a read-only storage", 0, -1, 1, 3, {0, 3, 0, 0}, 0, 1},
        {"down of current: next usable", 1, 0, 0, 0, {0, 5, 0, 1}, 0, 3},
        {"down of current while recording", 1, 0, 0, 0, {0, 1, 0, 0}, 1, 0},
        {"down of current, nothing left", 1, 0, 0, 0, {0, 4, 5, 0}, 0, 0},
        {"down of another storage", 1, 1, 0, 0, {0, 1, 0, 0}, 0, 1},
        {"first pass, current empty", 2, 0, 0, 0, {0, 0, 5, 1}, 1, 2},
        {"first pass, no current", 2, -1, 0, 0, {0, 2, 0, 0}, 0, 1},
        {"first pass, current present", 2, 3, 0, 0, {1, 1, 0, 1}, 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StorageInfo t[4] = {};
        for (int i = 0; i < 4; ++i) {
            t[i].id = i;
            t[i].status = c.table[i];
        }
        GlobalParams img;
        global_params_image_init(&img);
        img.current_storage = c.current;
        global_params_set(&img, GP_CURRENT_STORAGE);
        // Set in each round, because g_calls keeps the answer of the round before.
        g_calls.status_info = c.busy;
        storage_choose_current(c.id, c.status, t, c.reason);
        GlobalParams gp;
        global_params_get(&gp);
        EXPECT_EQ(gp.current_storage, c.expect);
    }
}

// An insertion takes two passes on this product. The first runs the check and sends no notice,
// leaving marker 7 as the status; the second handles the disk as present and moves the marker to
// 8. A third pass changes nothing, and a removal allows the next check.
TEST_F(StorageEventsTest, EndecoderChecksAnExfatDiskOncePerInsertion) {
    if (!host_has_room())
        GTEST_SKIP() << "the folder disk needs more than 2 GB free to read as usable";
    set_product(36);
    DiskMoniter(); // first pass: nothing there
    table({kUsb1Exfat});
    DiskMoniter();
    // The full log holds the check alone: the record task list is not told of the disk before the
    // check is over.
    EXPECT_EQ(g_calls.log, std::vector<std::string>{"Storage_repair2(1)"});
    EXPECT_TRUE(g_calls.notices.empty());
    EXPECT_EQ(storage_info_copy(1).status, 7) << "the table shows the check's marker";

    // The disk announced again: the event is handled, the marker ends at 8.
    DiskMoniter();
    EXPECT_EQ(g_calls.notices, std::vector<std::vector<uint8_t>>{notice(0x11)});
    EXPECT_EQ(storage_info_copy(1).repair_marker, 8);
    EXPECT_EQ(storage_info_copy(1).status, 1);
    GlobalParams gp;
    global_params_get(&gp);
    // SetUp left no current storage, so the choice can only come from this event. It needs status
    // 1, which is why the test is skipped on a host with little free space.
    EXPECT_EQ(gp.current_storage, 1);
    DiskMoniter();
    EXPECT_EQ(g_calls.notices.size(), 1u);

    // Out and in again: a new check.
    table({});
    DiskMoniter();
    table({kUsb1Exfat});
    DiskMoniter();
    EXPECT_EQ(std::count(g_calls.log.begin(), g_calls.log.end(), "Storage_repair2(1)"), 2);
}

TEST_F(StorageEventsTest, RuggedInsertionIsRepairedOnceAndPrepared) {
    set_product(5);
    // Must follow set_product, which clears it. It is what lets the LED call appear in the
    // expected log.
    config().rugged_status_led = 1;
    // A directory with the recording suffix, to show that the clean-up goes by file type as well
    // as by name.
    make_dirs("/mnt/USB1/leftover.REC", 0755);
    touch("/mnt/USB1/a.REC");
    touch("/mnt/USB1/keep.mp4");
    DiskMoniter();
    table({kUsb1});
    DiskMoniter();
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"PanelLED_blink(1,1)", "Storage_repair(1)",
                                                      "Record_update_task_list(1,1)"}));
    // The repair state is 1 while a repair runs, 2 after a good one and 3 after a failed one;
    // removal brings it back to 0.
    EXPECT_EQ(storage_info_copy(1).rugged_repair_state, 2);
    EXPECT_TRUE(exists("/mnt/USB1/MERUDAX_LOG"));
    EXPECT_FALSE(exists("/mnt/USB1/a.REC"));
    EXPECT_TRUE(exists("/mnt/USB1/leftover.REC")) << "only regular files go";
    EXPECT_TRUE(exists("/mnt/USB1/keep.mp4"));

    // Removal makes the next insertion repaired again; a failed repair is
    // only logged.
    table({});
    DiskMoniter();
    EXPECT_EQ(storage_info_copy(1).rugged_repair_state, 0);
    g_calls.log.clear();
    g_calls.repair_result = -1;
    table({kUsb1});
    DiskMoniter();
    // A failed repair still lets the event finish: the task list update remains the last call.
    EXPECT_EQ(storage_info_copy(1).rugged_repair_state, 3);
    EXPECT_EQ(g_calls.log.back(), "Record_update_task_list(1,1)");

    // A USB disk whose settings file differs stops the recordings and restarts.
    table({});
    DiskMoniter();
    g_calls.log.clear();
    g_calls.repair_result = 0;
    g_calls.usb_config_differs = true;
    table({kUsb1});
    DiskMoniter();
    // Recordings are closed before the restart is asked for. The task list update still follows
    // because the replaced reboot returns, where a real one would end the program.
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{"PanelLED_blink(1,1)", "Storage_repair(1)", "Record_exit_task",
                                                      "reboot", "Record_update_task_list(1,1)"}));
    // The total since SetUp: the test clears the log between insertions but not this sum, so a
    // wait in one of the earlier passes would show here too.
    EXPECT_EQ(g_calls.slept_ms, 4000);
}

TEST_F(StorageEventsTest, RuggedRepairGapIsNoRemoval) {
    set_product(5);
    DiskMoniter();
    table({kSd});
    // The repair unmounts the card: the passes meanwhile see it absent.
    StorageInfo e = storage_info_copy(0);
    e.rugged_repair_state = 1;
    e.status = 1;
    storage_info_store(0, e);
    table({});
    DiskMoniter();
    EXPECT_TRUE(g_calls.notices.empty()) << "no down event while the repair runs";
    // Absence during a repair has a status of its own, 6, and not the 0 of a removed storage.
    EXPECT_EQ(storage_info_copy(0).status, 6);
}

// Out of descriptors, the mount table cannot be opened: that is no removal.
// The card keeps its state and its record tasks, the log says so once for
// the whole outage, and a real removal afterwards is still one.
TEST_F(StorageEventsTest, UnopenableMountTableIsNoRemoval) {
    // Takes the card through an ordinary insertion first, so that there is a known state which the
    // outage could wrongly clear.
    set_product(0);
    DiskMoniterInit();
    storage_first_scan_reset();
    table({kSd});
    DiskMoniter();
    const int status = storage_info_copy(0).status;
    ASSERT_NE(status, 0);
    install_recorder();
    log_set_save(1);
    log_buffer_clear();

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered, so it can be raised again afterwards. A limit of 64 keeps
    // the filling loop below short.
    struct rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fill;
    // Duplicates descriptor 0 until none is left. If descriptor 0 were closed, dup would fail at
    // once with EBADF, and the check of err further down would catch it.
    for (int fd; (fd = dup(0)) >= 0;)
        fill.push_back(fd);
    // Saved straight away, since the passes that follow may overwrite errno.
    const int err = errno;
    for (int pass = 0; pass < 3; ++pass)
        DiskMoniter();
    // Descriptors and limit are given back before the results are checked, so that a failing check
    // can report and later tests can open files.
    for (int fd : fill)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_EQ(err, EMFILE);

    EXPECT_TRUE(g_calls.notices.empty());
    EXPECT_TRUE(g_calls.log.empty()) << g_calls.log.front();
    EXPECT_EQ(storage_info_copy(0).status, status);
    const std::string log = log_buffer_snapshot();
    const std::string line = "cannot be opened: the storages keep their last known state";
    size_t count = 0;
    // Counts occurrences by searching on from one character past the last hit. Three passes ran
    // without the table, yet one line is expected.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;

    DiskMoniter(); // the table opens again: still no event
    EXPECT_TRUE(g_calls.notices.empty());
    table({});
    DiskMoniter();
    EXPECT_EQ(g_calls.notices, std::vector<std::vector<uint8_t>>{notice(0x00)});
    EXPECT_EQ(storage_info_copy(0).status, 0);
    // Log saving is process-wide, so it is switched off and the buffer emptied for the tests that
    // follow.
    log_set_save(0);
    log_buffer_clear();
}

TEST_F(StorageEventsTest, SidecarsStayWhileTheirRecordingExists) {
    make_dirs("/mnt/v", 0755);
    make_dirs("/mnt/gps", 0755);
    make_dirs("/mnt/imu", 0755);
    // One recording for each of three container types. Stem d gets sidecars but no recording, so
    // only its files may go.
    for (const char *f : {"/mnt/v/a.mp4", "/mnt/v/b.mov", "/mnt/v/c.ts"})
        touch(f);
    for (const char *stem : {"a", "b", "c", "d"}) {
        touch(std::string("/mnt/v/") + stem + ".gpx");
        touch(std::string("/mnt/v/") + stem + ".csv");
        touch(std::string("/mnt/gps/") + stem + ".gpx");
        touch(std::string("/mnt/imu/") + stem + ".csv");
    }
    touch("/mnt/gps/d.csv"); // not a GPX file: the GPS folder keeps it

    // The arguments are the folders of recordings, GPX files and CSV files. The first call has all
    // three in one place, the second has separate sidecar folders, each cleaned of its own type by
    // the recordings in the first folder.
    cleanup_orphan_sidecars("/mnt/v", "/mnt/v", "/mnt/v");
    cleanup_orphan_sidecars("/mnt/v", "/mnt/gps", "/mnt/imu");
    for (const char *stem : {"a", "b", "c"}) {
        SCOPED_TRACE(stem);
        EXPECT_TRUE(exists(std::string("/mnt/v/") + stem + ".gpx"));
        EXPECT_TRUE(exists(std::string("/mnt/v/") + stem + ".csv"));
        EXPECT_TRUE(exists(std::string("/mnt/gps/") + stem + ".gpx"));
        EXPECT_TRUE(exists(std::string("/mnt/imu/") + stem + ".csv"));
    }
    EXPECT_FALSE(exists("/mnt/v/d.gpx"));
    EXPECT_FALSE(exists("/mnt/v/d.csv"));
    EXPECT_FALSE(exists("/mnt/gps/d.gpx"));
    EXPECT_FALSE(exists("/mnt/imu/d.csv"));
    EXPECT_TRUE(exists("/mnt/gps/d.csv"));
}

// ---- the status monitors' steps ------------------------------------------------

class MonitorStepsTest : public StorageEventsTest {
  protected:
    // The factory settings are copied before the Framework is made, as it needs them to start.
    // set_product(0) fills the product settings again before the monitor state is given its
    // framework pointer.
    void SetUp() override {
        StorageEventsTest::SetUp();
        ASSERT_TRUE(root_.copy_factory());
        fw_ = &root_.make_framework();
        ASSERT_TRUE(fw_->ok());
        set_product(0);
        disk_monitor_state().framework = fw_;
        disk_monitor_state().close_count = 0;
        GlobalParams img;
        // Reads the whole block first because GP_ALL writes all of it back; the fields not changed
        // here keep their values.
        global_params_get(&img);
        img.av_out_of_sync = 0;
        img.display_rotation = DisplayRotation{};
        img.ext_power = 1;
        img.usb_rec_continue = 0;
        global_params_set(&img, GP_ALL);
    }
    // The shared pointer is cleared before the Framework is destroyed, so that it never points to
    // a dead object.
    void TearDown() override {
        disk_monitor_state().framework = nullptr;
        root_.drop_framework();
        StorageEventsTest::TearDown();
    }
    void set_av_fps(float video, float audio) {
        GlobalParams img;
        global_params_get(&img);
        img.av_timing.video_fps = video;
        img.av_timing.audio_fps = audio;
        global_params_set(&img, GP_AV_TIMING);
    }
    // Takes a new copy of the global block on each call, so it shows what a pass has published and
    // not the monitor's own image.
    static int member(int GlobalParams::*m) {
        GlobalParams gp;
        global_params_get(&gp);
        return gp.*m;
    }
    Framework *fw_ = nullptr; // root_'s
};

TEST_F(MonitorStepsTest, SyncFlagRisesAfterFifteenPassesAndFallsAtOnce) {
    // 30 fps video, 48 kHz audio: 46.875 audio frames a second.
    FastMonitor m;
    global_params_get(&m.image);
    set_av_fps(20.0f, 46.9f);
    fast_monitor_av_sync(m);
    EXPECT_EQ(member(&GlobalParams::av_out_of_sync), 0) << "no encoders, no flag";

    fw_->venc_created = 1;
    fw_->aenc_created = 1;
    // Late video alone is enough: 20 frames a second against 30, with the audio rate right. The
    // flag stays 0 through fourteen passes and turns 1 on the fifteenth.
    for (int pass = 1; pass <= 15; ++pass) {
        global_params_get(&m.image);
        fast_monitor_av_sync(m);
        EXPECT_EQ(member(&GlobalParams::av_out_of_sync), pass == 15 ? 1 : 0) << "pass " << pass;
    }
    set_av_fps(30.0f, 40.0f); // audio late now
    global_params_get(&m.image);
    fast_monitor_av_sync(m);
    EXPECT_EQ(member(&GlobalParams::av_out_of_sync), 1);
    // 29.8 is 0.7 % below 30 and 46.5 is 0.8 % below 46.875. One pass with both in range clears
    // the flag.
    set_av_fps(29.8f, 46.5f); // both within 1 %
    global_params_get(&m.image);
    fast_monitor_av_sync(m);
    EXPECT_EQ(member(&GlobalParams::av_out_of_sync), 0);
    // After sixteen late passes and one in time the count stands at 14, not 0: clearing the flag
    // does not start the count afresh.
    EXPECT_EQ(m.sync_count, 14);
}

TEST_F(MonitorStepsTest, FastPassCountersSpreadTheSlowSteps) {
    // Static so that captureless lambdas can use it. It outlives the test, hence the clear().
    static std::map<std::string, int> counts;
    counts.clear();
    StorageSeams &p = storage_seams();
    StorageHooks &h = storage_hooks();
    p.CPUTempMoniter = [](ProductConfig *) { counts["temp"]++; };
    p.cpu_usage_sample = [] { counts["cpu"]++; };
    p.save_shutdown_sys_time = [] { counts["shutdown_time"]++; };
    p.device_search_keepalive = [](Framework &) { counts["keepalive"]++; };
    h.ndi_server_update_ip = [](const std::string &) { counts["ndi"]++; };
    // Counted under the destination path, so the expected map checks where the log goes as well as
    // how often.
    p.file_copy_a2b = [](const char *, const char *dst) { counts[dst]++; };

    // The rugged edition: the probe and the time save on every pass from the
    // fifth, the log copy to a present card on the 31st.
    set_product(5);
    table({kSd});
    FastMonitor rugged;
    for (int pass = 1; pass <= 35; ++pass)
        fast_monitor_pass(rugged);
    // Over 35 passes: temperature on 11, 21 and 31, CPU load on 5, 9 and so on to 33, and the time
    // save on 5 to 35, which is 31 times. Comparing the whole map also shows that keepalive and
    // the NDI address are not touched on this edition.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"temp", 3},
                                                  {"cpu", 8},
                                                  {"shutdown_time", 31},
                                                  {"/mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log", 1}}));

    // Other products: temperature, keepalive and NDI address every 10th
    // pass from the 11th, the CPU load every 4th from the 5th.
    counts.clear();
    set_product(0);
    // A new monitor starts its counters again. In 25 passes the CPU load falls on 5, 9, 13, 17, 21
    // and 25, the other steps on 11 and 21.
    FastMonitor other;
    for (int pass = 1; pass <= 25; ++pass)
        fast_monitor_pass(other);
    EXPECT_EQ(counts, (std::map<std::string, int>{{"temp", 2}, {"cpu", 6}, {"keepalive", 2}, {"ndi", 2}}));
}

TEST_F(MonitorStepsTest, NasSharesMountOnceWithARealAddress) {
    {
        // The document's guard is held just for the edit and released at the end of the block,
        // before the monitor step runs.
        std::lock_guard<std::recursive_mutex> lk(fw_->document(DOC_STORAGE).guard);
        fw_->doc(DOC_STORAGE)["storage_nas_list"] = Json::array(
            {Json{{"switch", 1}, {"remote_ip", "10.0.0.9"}, {"share_dir", "a"}, {"mount_point", "/tmp/nas1"},
                  {"mount_options", "username=u,password=p"}},
             Json{{"switch", 0}, {"remote_ip", "10.0.0.8"}, {"share_dir", "b"}, {"mount_point", "/tmp/nas2"},
                  {"mount_options", ""}}});
    }
    FastMonitor m;
    for (const char *ip : {kGpNoAddress, "", "192.168.1.168"}) {
        m.device_ip = ip;
        fast_monitor_nas_auto_mount(m, &config());
    }
    EXPECT_TRUE(g_calls.log.empty()) << "no address, or the product's default one";
    EXPECT_TRUE(m.nas_pending);

    m.device_ip = "10.0.0.2";
    fast_monitor_nas_auto_mount(m, &config());
    // The second call must do nothing: the first one cleared nas_pending. The share with switch 0
    // is passed over, so one mount is logged in all.
    fast_monitor_nas_auto_mount(m, &config());
    EXPECT_EQ(g_calls.log, std::vector<std::string>{"nas 10.0.0.9 a"});
    EXPECT_EQ(disk_monitor_state().record_reinit_requested.load(), 1);
    EXPECT_FALSE(m.nas_pending);
}

TEST_F(MonitorStepsTest, DisplayFollowsTheAccelerometer) {
    ASSERT_TRUE(make_dirs("/sys/bus/i2c/devices/1-003b", 0755));
    ASSERT_TRUE(make_dirs("/sys/bus/spi/devices/spi2.0", 0755));
    auto rotation = [&] {
        std::string s;
        read_file(host("/sys/bus/i2c/devices/1-003b/rotation"), &s);
        return s;
    };
    struct Case {
        const char *what;
        int product;
        DisplayRotation r; // flip_applied, orientation, lcd, menu, image_flip, gforce
        // One pass is made for each reading; 2 is upside down and 0 upright.
        std::vector<int> readings;
        const char *rotation; // "" never written
        int flip_applied;
    } cases[] = {
        {"upside down once flips at once", 27, {0, 0, 0, 0, 0, 1}, {2}, "180\n", 1},
        {"back up needs four readings", 27, {1, 2, 0, 0, 0, 1}, {0, 0, 0}, "", 1},
        {"four readings turn it back", 27, {1, 2, 0, 0, 0, 1}, {0, 0, 0, 0}, "0\n", 0},
        {"other products only publish", 0, {0, 0, 0, 0, 0, 1}, {2}, "", 0},
        {"modes set otherwise", 27, {0, 0, 1, 0, 0, 1}, {2, 2, 2, 2}, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that an empty text afterwards means that no rotation was
        // written in this case.
        for (const char *f : {"/sys/bus/i2c/devices/1-003b/rotation", "/sys/bus/spi/devices/spi2.0/rotation"})
            std::ofstream(host(f), std::ios::trunc);
        g_calls.lcd_bodies.clear();
        GlobalParams img;
        global_params_get(&img);
        img.display_rotation = c.r;
        global_params_set(&img, GP_DISPLAY_ROTATION);
        FastMonitor m;
        m.last_orientation = c.r.orientation;
        if (c.r.orientation != 0)
            m.orientation_count = 0; // settled long ago
        for (int reading : c.readings) {
            g_calls.tilt = reading;
            // The step works on the monitor's image, which must be fetched again to hold what the
            // previous reading published.
            global_params_get(&m.image);
            fast_monitor_display_flip(m, c.product);
        }
        EXPECT_EQ(rotation(), c.rotation);
        GlobalParams gp;
        global_params_get(&gp);
        EXPECT_EQ(gp.display_rotation.flip_applied, c.flip_applied);
        // Without a rotation there must be no panel message either; with one there is a single
        // message, whose value is 2 for flipped and 0 for upright while flip_applied is 1 or 0.
        if (std::string(c.rotation).empty()) {
            EXPECT_TRUE(g_calls.lcd_bodies.empty());
        } else {
            ASSERT_EQ(g_calls.lcd_bodies.size(), 1u);
            EXPECT_EQ(Json::parse(g_calls.lcd_bodies[0]),
                      (Json{{"group", "osd"}, {"opt", "gforce_imgflip"}, {"gforce_imgflip", c.flip_applied ? 2 : 0}}));
        }
    }
}

// The fast monitor on the real accelerometer: product 0 on the simulated
// board, turned upside down, publishes orientation 2.
TEST_F(MonitorStepsTest, UpsideDownCameraPublishesOrientationTwo) {
    ASSERT_EQ(board_sim_start(root_.path(), false), 0);
    ASSERT_EQ(accel_init(0), 0);
    std::string error;
    ASSERT_TRUE(board_sim_set("accel", {"mounting=upside_down"}, &error)) << error;
    // Replaces the recorder's fixed tilt by the real reading function, so that the value comes
    // from the simulated chip. The simulator has to run before accel_init can open it.
    storage_seams().gsensor_read_tilt = gsensor_read_tilt;
    GlobalParams img;
    global_params_get(&img);
    img.display_rotation.image_flip = 4;
    global_params_set(&img, GP_DISPLAY_ROTATION);
    FastMonitor m;
    global_params_get(&m.image);
    fast_monitor_display_flip(m, 0);
    // The accelerometer is closed while the simulated board still runs.
    accel_close();
    board_sim_stop();
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_EQ(gp.display_rotation.orientation, 2);
}

TEST_F(MonitorStepsTest, SupervisionClosesRestartsAndReinitialises) {
    SlowMonitor m;
    slow_monitor_begin(m);

    // Close marks: the seventh consecutive one closes, then every sixth;
    // a mark without it starts the count again.
    RecordTaskMark close{"2", true, false};
    // Seven marks in a single pass are enough: the count goes by marks, not by passes.
    g_calls.marks = {close, close, close, close, close, close, close};
    slow_monitor_pass(m);
    EXPECT_EQ(g_calls.log, std::vector<std::string>{R"(close {"index":"2","enable":0})"});
    g_calls.log.clear();
    // The count goes on from the pass before, so the six marks here complete the next close. The
    // mark of task 3 then resets it, and the last two leave close_count at 2.
    g_calls.marks = {close, close, close, close, close, close, RecordTaskMark{"3", false, false}, close, close};
    slow_monitor_pass(m);
    EXPECT_EQ(g_calls.log.size(), 1u);
    EXPECT_EQ(disk_monitor_state().close_count, 2);

    // A restart splits the task's file in one transition.
    g_calls.log.clear();
    g_calls.marks = {RecordTaskMark{"1", false, true}};
    slow_monitor_pass(m);
    EXPECT_EQ(g_calls.log, (std::vector<std::string>{R"(split {"index":"1","umount_flag":0,"beep_flag":0})"}));

    // The pipeline becoming ready re-opens the tasks after three seconds.
    g_calls.log.clear();
    g_calls.marks.clear();
    g_calls.slept_ms = 0;
    // Both the video input and the encoder are marked as created, which is the change the next
    // pass reacts to.
    fw_->video_in_created = 1;
    fw_->venc_created = 1;
    slow_monitor_pass(m);
    EXPECT_EQ(g_calls.log, std::vector<std::string>{"Record_init_task"});
    EXPECT_EQ(g_calls.slept_ms, 3000);
    EXPECT_EQ(disk_monitor_state().record_reinit_requested.load(), 0);

    // A low-space storage without an enabled task of its own: nothing.
    g_calls.log.clear();
    RecordTask t;
    t.enable = 0;
    t.storage_id = 0;
    g_calls.tasks = {t};
    StorageInfo e = storage_info_copy(0);
    e.status = 2;
    storage_info_store(0, e);
    slow_monitor_pass(m);
    EXPECT_TRUE(g_calls.log.empty());
    // The same low-space storage now has an enabled task, and that alone makes the pass report it
    // full.
    g_calls.tasks[0].enable = 1;
    slow_monitor_pass(m);
    EXPECT_EQ(g_calls.log, std::vector<std::string>{"record_storage_full(0)"});
}

TEST_F(MonitorStepsTest, RuggedSupervisionFlagsItsPassAndCountsSdRestarts) {
    // The Framework read its product from the settings; the block says 5.
    GlobalParams img;
    global_params_get(&img);
    img.product_id = 5;
    img.ext_power = 0;
    global_params_set(&img, GP_ALL);
    SlowMonitor m;
    global_params_get(&m.image);
    g_calls.marks = {RecordTaskMark{"1", false, true}};
    slow_monitor_pass(m);
    EXPECT_TRUE(g_calls.log.empty()) << "no external power: the pass stops at once";

    // Member 35 reads 1 while the pass runs, 0 after it.
    img.ext_power = 1;
    // The monitor's image was taken while external power was off and is not refreshed here, so the
    // pass has to read the new value from the block itself.
    global_params_set(&img, GP_EXT_POWER);
    // Starts at -1 so that a check which never ran cannot be mistaken for a flag of 0. Static, so
    // that the captureless lambda can write it.
    static int seen_during = -1;
    storage_seams().record_tasks_check = [](int, int *out) {
        *out = 0;
        GlobalParams gp;
        global_params_get(&gp);
        seen_during = gp.usb_rec_continue;
        return g_calls.marks;
    };
    make_dirs(record_case_dir(0), 0755);
    // The count is kept in the case directory of storage 0. It starts at 4, and the one restart of
    // the pass makes it 5.
    write_rec_cycle_size(record_case_dir(0), 4);
    slow_monitor_pass(m);
    EXPECT_EQ(seen_during, 1);
    EXPECT_EQ(member(&GlobalParams::usb_rec_continue), 0);
    EXPECT_EQ(read_rec_cycle_size(record_case_dir(0)), 5);
    EXPECT_EQ(g_calls.log.size(), 1u) << "one split";
}

TEST_F(MonitorStepsTest, DecoderModeAnnouncesAMismatchedCameraOncePerName) {
    GlobalParams img;
    global_params_get(&img);
    img.work_mode = 1;
    global_params_set(&img, GP_WORK_MODE);
    SlowMonitor m;
    // camA is present and fails one check, so it is announced. camB passes all four. camC also
    // fails its format check, but its dev_check is 0 and it is left out.
    g_calls.uvc = Json::array({Json{{"id", 1}, {"name", "camA"}, {"dev_check", 1}, {"format_check", 1},
                                    {"resolution_check", 1}, {"fps_check", 0}},
                               Json{{"id", 2}, {"name", "camB"}, {"dev_check", 1}, {"format_check", 1},
                                    {"resolution_check", 1}, {"fps_check", 1}},
                               Json{{"id", 3}, {"name", "camC"}, {"dev_check", 0}, {"format_check", 0}}});
    slow_monitor_pass(m);
    slow_monitor_pass(m);
    EXPECT_EQ(g_calls.log, std::vector<std::string>{R"(message {"id":1})"});
    // The id stays 1 and only the name changes, which brings a second message: what has been
    // announced is remembered by name.
    g_calls.uvc[0]["name"] = "camD";
    slow_monitor_pass(m);
    EXPECT_EQ(g_calls.log.size(), 2u);
}

TEST_F(MonitorStepsTest, OnlyTheTwoMonitorsRunOutsideTheRuggedAndOemEditions) {
    // Capturing starts before the threads do, so that a line printed while they start would be
    // found below.
    testing::internal::CaptureStdout();
    ASSERT_EQ(disk_moniterThr_start(fw_), 0);
    EXPECT_TRUE(disk_monitor_state().fast_run.load());
    EXPECT_TRUE(disk_monitor_state().slow_run.load());
    EXPECT_EQ(disk_monitor_state().product_threads_run.load(), 0);
    EXPECT_EQ(disk_moniterThr_stop(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("SHM_Tools Constructor"), std::string::npos);
    EXPECT_EQ(disk_monitor_state().shm_region, -1);
}

// The storage code's notifications travel as text over the status panel's
// JSON client: on its fixed port, so inside a private network namespace.
TEST(StoragePanelNotice, ReachesTheStatusPanel) {
    std::string why;
    if (!e2e::private_network_once(&why))
        GTEST_SKIP() << why;
    // Puts the default client back in place of whatever an earlier test installed; this test has
    // no fixture to do it.
    storage_seams_reset();
    storage_hooks_reset();
    std::string reply = "kept";
    // Nobody on the port: the reply text stays.
    EXPECT_EQ(storage_seams().http_lcd_comm(1, R"({"group":"osd"})", reply), 0);
    EXPECT_EQ(reply, "kept");

    httplib::Server panel;
    // The handler runs on the server's threads while the test waits for its replies, so the list
    // is filled under a lock.
    std::mutex mu;
    std::vector<std::string> seen;
    panel.Post("/osd", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lk(mu);
        seen.push_back(req.target + " " + req.body);
        res.set_content(R"({"rsp":"succeed", "b":1,"a":2})", "application/json");
    });
    // The port is bound before the serving thread starts, so a taken port fails here and not as a
    // missing notice later.
    ASSERT_TRUE(panel.bind_to_port("127.0.0.1", 9460));
    std::thread serve([&] { panel.listen_after_bind(); });
    gforce_imgflip_notify(1);
    EXPECT_EQ(storage_seams().http_lcd_comm(0, R"({"group":"osd"})", reply), 0);
    // The reply comes back written anew: the space after the comma is gone, while "b" still stands
    // before "a".
    EXPECT_EQ(reply, R"({"rsp":"succeed","b":1,"a":2})");
    // Stopped and joined before seen is read without the lock, and before the objects the handler
    // refers to go out of scope.
    panel.stop();
    serve.join();
    // The first argument picks the option in the address: 1 sends setinfo and 0 sends getinfo. The
    // request made before the server was up is not in the list.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        R"(/osd?option=setinfo&login_check_flag=1 {"group":"osd","opt":"gforce_imgflip","gforce_imgflip":1})",
                        R"(/osd?option=getinfo&login_check_flag=1 {"group":"osd"})"}));
}

} // namespace
