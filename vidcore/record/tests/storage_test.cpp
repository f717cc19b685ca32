// The storage table and probe against staged mount tables, mounts through
// the mount seam (recorded, and real ext4 images inside a private mount
// namespace), and the record folders of each product.
#include "private_mount_ns.h"
#include "storage.h"

#include "cmdrun.h"
#include "global_params.h"
#include "hostroot.h"
#include "mount_seam.h"
#include "product_config.h"
#include "record.h"
#include "test_root.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// One static object serves the whole program, because set_product hands out its address. A local
// object would be gone while the storage code could still hold the pointer.
ProductConfig &config() {
    static ProductConfig cfg;
    return cfg;
}

// Takes a host path, not a device path. The result of read_file is dropped, so the caller gets
// text alone; a check that a file is absent has to use access, as StorageDocumentBootstrap does
// for the .bad copy.
std::string slurp(const std::string &path) {
    std::string s;
    read_file(path, &s);
    return s;
}

// Replaces the whole file. The stream closes as the function returns, so the text is on disk
// before the code under test reads it. The parent folder must exist already.
void spit(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// Two kinds of path are in play. Device paths such as /mnt/sdcard go to the code under test, while
// host() gives the same place below root_ for the test's own system calls. Mixing them up would
// touch the machine's real folders.
class StorageTest : public ::testing::Test {
  protected:
    // Product 0 and an empty mount table are in place before DiskMoniterInit runs, so a test
    // starts with nothing mounted and adds its own lines afterwards.
    void SetUp() override {
        for (const char *d : {"/mnt/sdcard", "/mnt/USB1", "/mnt/USB2", "/tmp/nas1", "/img"})
            ASSERT_TRUE(make_dirs(d, 0755)) << d;
        set_product(0);
        cmd_script_clear();
        table({});
        DiskMoniterInit();
    }
    // Also runs when SetUp skipped the test, in which case real_mounts_ is empty. MNT_DETACH lets
    // a mount go even while something in it is still open.
    void TearDown() override {
        // Real mounts go before the root is removed.
        for (const auto &m : real_mounts_)
            umount2(fs_path(m).c_str(), MNT_DETACH);
        cmd_script_clear();
    }

    // Writes the four fields together, so the default arguments also reset the mode and layouts
    // that an earlier call left in the shared object.
    void set_product(int id, int patient_mode = 0, int record_layout = 0, int photo_layout = 0) {
        ProductConfig &c = config();
        c.product_id = id;
        c.patient_mode = patient_mode;
        c.pm2_record_layout = record_layout;
        c.pm2_photo_layout = photo_layout;
        storage_set_product_config(&c);
    }
    // Replaces the table rather than adding to it. An empty list leaves an empty file, which is a
    // different case from a missing one; MountTableQueries covers the latter.
    void table(const std::vector<std::string> &lines) {
        std::string text;
        for (const auto &l : lines)
            text += l + "\n";
        spit(root_.path() + "/proc/mounts", text);
    }
    std::string host(const std::string &p) const { return root_.path() + p; }
    // Rounds down to whole MiB, using the blocks open to unprivileged writers (f_bavail). The cast
    // comes before the product so that it is computed in 64 bits.
    uint64_t host_free_mb() const {
        struct statvfs st;
        statvfs(root_.path().c_str(), &st);
        return (static_cast<uint64_t>(st.f_frsize) * st.f_bavail) >> 20;
    }
    // An image file of the given size, formatted with the command (its last
    // argument is the image).
    void make_image(const std::string &device_path, off_t mib, const std::string &mkfs) {
        std::string path = host(device_path);
        int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without writing data, so even the 2300 MiB images take little
        // disk space.
        ASSERT_EQ(ftruncate(fd, mib << 20), 0);
        close(fd);
        std::string cmd = mkfs + " " + path + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The link holds the full host path of the target, since the kernel resolves it and knows
    // nothing of the test root. The old node goes first because symlink fails on an existing name.
    void link_node(const std::string &node, const std::string &target) {
        unlink(host(node).c_str());
        ASSERT_EQ(symlink(host(target).c_str(), host(node).c_str()), 0);
    }
    // Counts lines, not hits: a line holding the needle twice adds one. The log grows through a
    // test and cmd_script_clear does not empty it, so expected counts are running totals.
    // "mount(2)" does not match "umount2(2)", which keeps the two calls apart.
    int log_lines_with(const std::string &needle) const {
        std::istringstream in(slurp(cmd_log_path()));
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            n += line.find(needle) != std::string::npos;
        return n;
    }

    TestRoot root_;
    std::vector<std::string> real_mounts_;
};

TEST_F(StorageTest, ProbeReadsTheMountTable) {
    // What statvfs says of the root stands for every staged mount.
    const uint64_t free_mb = host_free_mb();
    // The limit is 2 GiB in whole MiB: 2048 free gives status 1, 2047 gives status 2. The expected
    // value follows the host's disk, so the test passes on a nearly full machine too.
    const int usable = free_mb > 2047 ? 1 : 2;
    // Sized for the long-line case. The text before the options is 23 characters and the options
    // are 483, so "/dev/sdcard" starts at offset 506. A 511-character read would end after
    // "/dev/", and its next read would start with "sdcard /mnt/sdcard vfat rw 0 0", a believable
    // entry.
    const std::string long_opts = "rw," + std::string(480, 'o');
    // Expected status: 0 absent, 1 or 2 usable by free space, 3 read-only, 5 a type that is not
    // supported. The type is judged before the options, so ext2 mounted read-only gives 5 and not
    // 3. The fs code is still reported for a refused type (ntfs 3, ext2 6, ext3 7) and is 0 for an
    // unknown one.
    struct Case {
        const char *what;
        std::vector<std::string> lines;
        int id;
        int status;
        int fs;
    } cases[] = {
        {"nothing mounted", {"/dev/root / ext4 rw 0 0"}, 0, 0, 0},
        {"vfat", {"/dev/sdcard /mnt/sdcard vfat rw,relatime 0 0"}, 0, usable, 1},
        {"exfat", {"/dev/USB1 /mnt/USB1 exfat rw 0 0"}, 1, usable, 2},
        {"read-only", {"/dev/sdcard /mnt/sdcard vfat ro,relatime 0 0"}, 0, 3, 1},
        {"ntfs", {"/dev/USB1 /mnt/USB1 ntfs rw 0 0"}, 1, 5, 3},
        {"ext3", {"/dev/sdcard /mnt/sdcard ext3 rw 0 0"}, 0, 5, 7},
        {"ext2 read-only", {"/dev/sdcard /mnt/sdcard ext2 ro 0 0"}, 0, 5, 6},
        {"unknown type", {"/dev/sdcard /mnt/sdcard fuseblk rw 0 0"}, 0, 5, 0},
        {"nfs prefix", {"srv:/x /tmp/nas1 nfs4 rw 0 0"}, 3, usable, 5},
        // The share's server answers the reachability probe: a host run
        // reaches loopback only.
        {"cifs", {"//127.0.0.1/share /tmp/nas1 cifs rw 0 0"}, 3, usable, 4},
        // A server the probe cannot reach is let go of.
        {"cifs out of reach", {"//10.1.2.3/share /tmp/nas1 cifs rw 0 0"}, 3, 0, 0},
        {"mount point prefix", {"/dev/USB1 /mnt/USB1x vfat rw 0 0"}, 1, usable, 1},
        {"first entry wins", {"/dev/a /mnt/sdcard ext3 rw 0 0", "/dev/b /mnt/sdcard vfat rw 0 0"}, 0, 5, 7},
        // fgets(512) would read the tail of this line as an entry of its own.
        {"long line is one entry",
         {"/dev/x /mnt/other ext4 " + long_opts + "/dev/sdcard /mnt/sdcard vfat rw 0 0"},
         0,
         0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        table(c.lines);
        StorageInfo p;
        // Filled with a non-zero pattern so that the zeros expected below must have been written
        // by the probe.
        memset(&p, 0x5a, sizeof p);
        // Other work on this machine writes to the same disk meanwhile: the
        // probe's figure lies between the host's just before and just after.
        const uint64_t free_before = host_free_mb();
        // The return value tells whether the arguments were good, not whether something is
        // mounted: an absent storage still returns 0 and shows in status. Id 4 and a null pointer
        // give -1 at the end of this test.
        ASSERT_EQ(storage_check_nas_connection(c.id, &p), 0);
        const uint64_t free_after = host_free_mb();
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.fs_type, c.fs);
        if (c.status == 1 || c.status == 2) {
            // The slack of 64 MiB is added to the left side because the figures are unsigned:
            // taking 64 from a host figure below 64 would wrap to a huge number. min and max are
            // needed since free space may move either way between the two readings.
            EXPECT_GE(p.free_mb + 64, std::min(free_before, free_after));
            EXPECT_LE(p.free_mb, std::max(free_before, free_after) + 64);
            EXPECT_EQ(p.used_mb, p.total_mb - p.free_mb);
        } else {
            EXPECT_EQ(p.total_mb + p.free_mb + p.used_mb, 0u);
        }
        // Mounted here means present in whatever state, so read-only and unsupported storages
        // return 0 as well. It is asked after the probe, so an unreachable share already counts as
        // gone.
        EXPECT_EQ(storage_check_mounted(c.id), c.status ? 0 : -1);
    }

    // A missing mount folder reads as absent, whatever the table says.
    table({"/dev/USB1 /mnt/USB1 vfat rw 0 0"});
    ASSERT_EQ(rmdir(host("/mnt/USB1").c_str()), 0);
    StorageInfo p{};
    storage_check_nas_connection(1, &p);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(storage_mount_rw_state(1), 0);
    EXPECT_EQ(storage_check_nas_connection(4, &p), -1);
    EXPECT_EQ(storage_check_nas_connection(0, nullptr), -1);
}

TEST_F(StorageTest, MountTableQueries) {
    ASSERT_EQ(mkdir(host("/dev/block").c_str(), 0755), 0);
    spit(host("/dev/block/mmcblk0p1"), "");
    link_node("/dev/sdcard", "/dev/block/mmcblk0p1");
    // The first line names the block device while the test asks by its link /dev/sdcard. The
    // second is mounted one level below /mnt/USB1, to tell exact matching from prefix matching.
    table({"/dev/block/mmcblk0p1 /mnt/sdcard vfat ro,relatime 0 0", "/dev/USB1 /mnt/USB1/sub exfat rw 0 0"});

    // The source matches as written or through the node's link; the folder
    // only exactly.
    EXPECT_EQ(storage_dev_mounted_at("/dev/block/mmcblk0p1", "/mnt/sdcard"), 1);
    EXPECT_EQ(storage_dev_mounted_at("/dev/sdcard", "/mnt/sdcard"), 1);
    EXPECT_EQ(storage_dev_mounted_at("/dev/USB1", "/mnt/USB1"), 0);
    EXPECT_EQ(storage_dev_mounted_at("/dev/USB2", "/mnt/sdcard"), 0);
    EXPECT_EQ(storage_dev_mounted_at(nullptr, "/mnt/sdcard"), 0);

    EXPECT_EQ(storage_mount_rw_state(0), 3);
    // The same table gives 0 for storage_dev_mounted_at on /mnt/USB1 but 1 here: this query and
    // storage_fs_type accept a mount point that merely begins with the storage's path. The codes
    // are 0 for no entry, 1 for writable and 3 for read-only.
    EXPECT_EQ(storage_mount_rw_state(1), 1);
    EXPECT_EQ(storage_mount_rw_state(2), 0);
    EXPECT_EQ(storage_fs_type(1), "exfat");
    EXPECT_EQ(storage_fs_type(3), "");
    EXPECT_EQ(storage_fs_type(7), "");

    // A table that cannot be opened must read as nothing mounted, not as an error.
    unlink(mount_table_path().c_str());
    EXPECT_EQ(storage_check_mounted(0), -1);
    EXPECT_EQ(storage_dev_mounted_at("/dev/sdcard", "/mnt/sdcard"), 0);
    StorageInfo p{};
    storage_check_nas_connection(0, &p);
    EXPECT_EQ(p.status, 0);

    EXPECT_EQ(storage_id_check(0), 0);
    EXPECT_EQ(storage_id_check(3), 0);
    // Id 2 is refused here although it has a mount path and a label like the others. A valid table
    // index is therefore not enough to pass this check.
    EXPECT_EQ(storage_id_check(2), -1);
    EXPECT_EQ(storage_id_check(4), -1);
    EXPECT_EQ(storage_mount_path(2), "/mnt/USB2");
    EXPECT_EQ(storage_mount_path(3), "/tmp/nas1");
    EXPECT_EQ(storage_mount_path(4), "");
}

TEST_F(StorageTest, TableJsonAndParameterBlock) {
    GlobalParams gp;
    global_params_get(&gp);
    EXPECT_STREQ(gp.storage[0].label, "TF");
    EXPECT_STREQ(gp.storage[3].label, "nas1");
    EXPECT_STREQ(gp.storage[2].mount_path, "/mnt/USB2");
    EXPECT_EQ(gp.storage[3].id, 3);

    Json all = Storage_get_info_json();
    // Three entries for four storages: id 2 is left out, so position 2 holds index 3. Readers of
    // this list must go by "index", not by position.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2]["index"], 3);
    // Comparing the dumped text pins the order of the keys and the form of the numbers (0.0, not
    // 0), which comparing values would miss.
    EXPECT_EQ(all[0].dump(), "{\"name\":\"TF\",\"index\":0,\"mount_path\":\"/mnt/sdcard\",\"status\":0,"
                             "\"totalspace\":0,\"freespace\":0,\"usagespace\":0,\"file_system\":0,"
                             "\"speed_test_status\":0,\"write_speed\":0.0,\"read_speed\":0.0}");
    EXPECT_TRUE(storage_info_json_of(5).is_null());
    // With nothing mounted the record folder is empty, and the path shown is a bare slash.
    EXPECT_EQ(storage_info_json_of(2)["record_path"], "/");

    // A stored record shows in the JSON and the queries; the record path
    // is the record folder below the mount.
    table({"/dev/sdcard /mnt/sdcard vfat rw 0 0"});
    // The probe fills the caller's copy, and the shared table changes when that copy is stored.
    // Starting from the stored record keeps the fields that the probe does not set.
    StorageInfo p = storage_info_copy(0);
    storage_check_nas_connection(0, &p);
    storage_info_store(0, p);
    // Returns the stored status itself, so a mounted storage may give 1 or 2; callers must not
    // compare it with 1 alone. A bad id gives -1.
    EXPECT_EQ(storage_is_mounted(0), p.status);
    EXPECT_EQ(storage_is_mounted(4), -1);
    Json one = storage_info_json_of(0);
    EXPECT_EQ(one["status"], p.status);
    EXPECT_EQ(one["record_path"], "/DCIM/OrvikPTZ");
    auto it = one.begin();
    // Eight keys, from name to file_system, come first, so record_path sits at position 8, ahead
    // of the speed test fields.
    std::advance(it, 8);
    EXPECT_EQ(it.key(), "record_path");

    storage_set_current_id(3);
    global_params_get(&gp);
    EXPECT_EQ(gp.current_storage, 3);
}

TEST_F(StorageTest, RecordFoldersByProduct) {
    // The share's server is one that the probe gives up on, yet the folder functions are expected
    // to answer for id 3: they go by the table line and do not test the server.
    table({"/dev/sdcard /mnt/sdcard vfat rw 0 0", "/dev/USB1 /mnt/USB1 vfat rw 0 0",
           "//10.1.2.3/s /tmp/nas1 cifs rw 0 0"});
    // The case number is read from config.json in the record root, and that root moves with the
    // patient mode. Both places hold case 7, so the product 4 rows agree on case_7 whichever file
    // is read.
    spit(host("/mnt/sdcard/config.json"), R"({"current_patient":{"case_num":7}})");
    ASSERT_TRUE(make_dirs("/mnt/sdcard/DCIM/QuraDVR", 0755));
    spit(host("/mnt/sdcard/DCIM/QuraDVR/config.json"), R"({"current_patient":{"case_num":7}})");
    // For product 4 in mode 2 the two layouts act apart: the record layout picks the case folder
    // (0 the numbered folder, 1 DCIM, 5 the mount itself) and the photo layout picks the snapshot
    // folder (0 the numbered folder, 1 DCIM, 2 SNAP). Thumbnails stay under case_7 in all three
    // rows. A root that ends in a slash, as for product 5 on USB1, gives a double slash in the
    // paths built on it.
    struct Case {
        int product, mode, rec_layout, photo_layout, id;
        const char *root, *case_dir, *case_config, *snap, *thumb;
    } cases[] = {
        {13, 0, 0, 0, 0, "/mnt/sdcard", "/mnt/sdcard", "/mnt/sdcard/config.json", "/mnt/sdcard",
         "/mnt/sdcard/.thumbnail"},
        {0, 0, 0, 0, 0, "/mnt/sdcard/DCIM/OrvikPTZ", "/mnt/sdcard/DCIM/OrvikPTZ",
         "/mnt/sdcard/DCIM/OrvikPTZ/config.json", "/mnt/sdcard/DCIM/OrvikPTZ",
         "/mnt/sdcard/DCIM/OrvikPTZ/.thumbnail"},
        {36, 0, 0, 0, 1, "/mnt/USB1/DCIM/OrvikREC", "/mnt/USB1/DCIM/OrvikREC",
         "/mnt/USB1/DCIM/OrvikREC/config.json", "/mnt/USB1/DCIM/OrvikREC", "/mnt/USB1/DCIM/OrvikREC/.thumbnail"},
        {5, 0, 0, 0, 0, "/mnt/sdcard/100QAVRE", "/mnt/sdcard/100QAVRE", "/mnt/sdcard/100QAVRE/config.json",
         "/mnt/sdcard/100QAVRE", "/mnt/sdcard/100QAVRE/.thumbnail"},
        {5, 0, 0, 0, 1, "/mnt/USB1/", "/mnt/USB1/", "/mnt/USB1//config.json", "/mnt/USB1/",
         "/mnt/USB1//.thumbnail"},
        {5, 0, 0, 0, 3, "/tmp/nas1", "/tmp/nas1", "/tmp/nas1/config.json", "/tmp/nas1", "/tmp/nas1/.thumbnail"},
        {4, 1, 0, 0, 0, "/mnt/sdcard/DCIM/QuraDVR", "/mnt/sdcard/DCIM/QuraDVR/case_7",
         "/mnt/sdcard/DCIM/QuraDVR/case_7/patient_info.json", "/mnt/sdcard/DCIM/QuraDVR/case_7",
         "/mnt/sdcard/DCIM/QuraDVR/case_7/.thumbnail"},
        {4, 2, 0, 2, 0, "/mnt/sdcard", "/mnt/sdcard/DCIM/QuraDVR/case_7",
         "/mnt/sdcard/DCIM/QuraDVR/case_7/config.json", "/mnt/sdcard/SNAP", "/mnt/sdcard/case_7/.thumbnail"},
        {4, 2, 1, 0, 0, "/mnt/sdcard", "/mnt/sdcard/DCIM", "/mnt/sdcard/DCIM/config.json",
         "/mnt/sdcard/DCIM/QuraDVR/case_7", "/mnt/sdcard/case_7/.thumbnail"},
        {4, 2, 5, 1, 0, "/mnt/sdcard", "/mnt/sdcard", "/mnt/sdcard/config.json", "/mnt/sdcard/DCIM",
         "/mnt/sdcard/case_7/.thumbnail"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.mode) + "/" +
                     std::to_string(c.rec_layout) + "/" + std::to_string(c.photo_layout) + " id " +
                     std::to_string(c.id));
        set_product(c.product, c.mode, c.rec_layout, c.photo_layout);
        EXPECT_EQ(record_root_dir(c.id), c.root);
        EXPECT_EQ(record_case_dir(c.id), c.case_dir);
        EXPECT_EQ(record_case_config_path(c.id), c.case_config);
        EXPECT_EQ(record_snap_dir(c.id), c.snap);
        EXPECT_EQ(record_thumbnail_dir(c.id), c.thumb);
        // The path functions create what they name. SetUp made just the mount folders, so SNAP and
        // .thumbnail exist here because of the calls above.
        for (const char *d : {c.root, c.case_dir, c.snap, c.thumb})
            EXPECT_TRUE(path_is_directory(d)) << d;
    }

    set_product(4, 1);
    EXPECT_EQ(record_case_dir_of(0, 12), "/mnt/sdcard/DCIM/QuraDVR/case_12");
    EXPECT_EQ(record_case_config_path_of(0, 12), "/mnt/sdcard/DCIM/QuraDVR/case_12/patient_info.json");
    // The variants that take a case number only build the path, so asking about an old case leaves
    // no empty folder behind.
    EXPECT_FALSE(path_is_directory("/mnt/sdcard/DCIM/QuraDVR/case_12"));

    // An absent or unmounted storage has no folders.
    set_product(0);
    EXPECT_EQ(record_root_dir(2), "");
    EXPECT_EQ(record_case_dir(2), "");
    EXPECT_EQ(record_case_config_path(2), "");
    EXPECT_EQ(record_thumbnail_dir(2), "");
    EXPECT_EQ(record_case_dir_of(9, 1), "");
    // The reverse of the checks above: now the table has the line but the folder is gone. Both are
    // needed for a record folder.
    ASSERT_EQ(rmdir(host("/mnt/USB2").c_str()), 0);
    table({"/dev/USB2 /mnt/USB2 vfat rw 0 0"});
    EXPECT_EQ(record_root_dir(2), "");
}

TEST_F(StorageTest, CurrentCaseNumber) {
    table({"/dev/sdcard /mnt/sdcard vfat rw 0 0"});
    // Product 13 records straight into the mount, so its document is /mnt/sdcard/config.json.
    set_product(13);
    // Numbers are cut to whole ones (7.9 gives 7) and true counts as 1. Text is not parsed, so "7"
    // gives 0, as do a wrong type, a missing key and an unreadable document.
    struct Case {
        const char *doc; // null: no file
        int num;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"not json", 0},
        {R"({"current_patient":{"case_num":7}})", 7},
        {R"({"current_patient":{"case_num":7.9}})", 7},
        {R"({"current_patient":{"case_num":true}})", 1},
        {R"({"current_patient":{"case_num":"7"}})", 0},
        {R"({"current_patient":{"case_num":[]}})", 0},
        {R"({"current_patient":{}})", 0},
        {R"({"current_patient":null})", 0},
        {R"([1,2])", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc ? c.doc : "(none)");
        unlink(host("/mnt/sdcard/config.json").c_str());
        if (c.doc)
            spit(host("/mnt/sdcard/config.json"), c.doc);
        EXPECT_EQ(current_case_num(0), c.num);
        // Case 0 gets a folder name like any other number, so a storage without a document yields
        // "case_0".
        EXPECT_EQ(current_case_folder_name(0), "case_" + std::to_string(c.num));
    }
}

TEST_F(StorageTest, StorageDocumentBootstrap) {
    table({"/dev/sdcard /mnt/sdcard vfat rw 0 0"});
    const std::string file = host("/mnt/sdcard/DCIM/OrvikPTZ/config.json");
    // Built under product 0 but used for the product 4 rows too, so these rows also require both
    // products to have the same default task.
    RecordTask sd = default_record_task(0);
    const Json task = record_task_to_json(&sd);
    const Json tasks = Json::array({task});
    const std::string fresh = Json{{"record_task_list", tasks}}.dump(4) + "\n";
    // Spaced as dump would not write it, so an equal file afterwards shows that it was left alone
    // and not parsed and written back.
    const std::string kept = "{ \"record_task_list\" : [ {\"index\":\"mine\"} ], \"x\": 1 }";
    // A list that is missing, empty or an empty object is filled in, and other keys keep their
    // place; one holding tasks or text stays untouched. A document that does not parse, or is no
    // object, is saved as .bad before being replaced. A null document and an empty file are
    // replaced without a copy. For product 4, patient_list comes first in a new document but last
    // in a rebuilt one.
    struct Case {
        const char *what;
        int product;
        const char *before; // null: no file
        std::string after;
        const char *bad; // what config.json.bad holds; null: none
    } cases[] = {
        {"missing", 0, nullptr, fresh, nullptr},
        {"missing, medical", 4, nullptr,
         Json{{"patient_list", Json::array()}, {"record_task_list", tasks}}.dump(4) + "\n", nullptr},
        {"empty list", 0, R"({"a":1,"record_task_list":[],"b":2})",
         Json{{"a", 1}, {"record_task_list", tasks}, {"b", 2}}.dump(4) + "\n", nullptr},
        {"no list", 0, R"({"a":1})", Json{{"a", 1}, {"record_task_list", tasks}}.dump(4) + "\n", nullptr},
        {"empty object as list", 0, R"({"record_task_list":{}})", fresh, nullptr},
        {"null document", 0, "null", fresh, nullptr},
        {"tasks present", 0, kept.c_str(), kept, nullptr},
        {"list is text", 0, R"({"record_task_list":"x"})", R"({"record_task_list":"x"})", nullptr},
        {"damaged", 0, "{\"record_task_list\": [", fresh, "{\"record_task_list\": ["},
        {"not an object", 0, "[1,2]", fresh, "[1,2]"},
        {"damaged, medical", 4, "garbage",
         Json{{"record_task_list", tasks}, {"patient_list", Json::array()}}.dump(4) + "\n", "garbage"},
        {"empty file", 0, "", fresh, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 2 puts the record root of product 4 on the mount itself, which is why its document
        // is at another path than that of product 0.
        set_product(c.product, c.product == 4 ? 2 : 0);
        const std::string f = c.product == 4 ? host("/mnt/sdcard/config.json") : file;
        ASSERT_TRUE(make_dirs(record_root_dir(0), 0755));
        unlink(f.c_str());
        // The rows share these files, so a .bad copy left by one row would fail the next that
        // expects none.
        unlink((f + ".bad").c_str());
        if (c.before)
            spit(f, c.before);
        // This call does the work: asking for the path creates or repairs the document. It has to
        // come before the file is read back.
        EXPECT_EQ(fs_path(record_task_json_path(0)), f);
        EXPECT_EQ(slurp(f), c.after);
        if (c.bad)
            EXPECT_EQ(slurp(f + ".bad"), c.bad);
        else
            EXPECT_NE(access((f + ".bad").c_str(), F_OK), 0);
    }
    EXPECT_EQ(record_task_json_path(2), ""); // not mounted
}

TEST_F(StorageTest, DefaultRecordTasks) {
    table({"/dev/sdcard /mnt/sdcard exfat rw 0 0", "/dev/USB1 /mnt/USB1 vfat rw 0 0"});
    for (int id : {0, 1}) {
        StorageInfo p = storage_info_copy(id);
        storage_check_nas_connection(id, &p);
        p.status = 1; // space aside
        storage_info_store(id, p);
    }
    // Limit type 2 is expected on the exFAT card for product 0, but product 5 gets 0 on the same
    // card, so the product's own defaults outrank the file system.
    struct Case {
        int product, id;
        const char *index, *prefix, *name;
        int loop, limit, mode, enable, audio;
    } cases[] = {
        {0, 0, "sdcard_0", "sdcard_0", "SD CARD", 0, 2, 0, 0, 0}, // exFAT: not split by size
        {0, 1, "usb1_0", "usb1_0", "USB1", 0, 0, 0, 0, 0},
        {0, 2, "usb2_0", "usb2_0", "USB2", 0, 0, 0, 0, 0},
        {0, 3, "nas1_0", "nas1_0", "NAS1", 0, 0, 0, 0, 0}, // the share is not up
        {5, 0, "sdcard_0", "NORM", "NORM", 1, 0, 1, 1, 0},
        {5, 1, "usb1_0", "MERUDAX_", "MERUDAX", 1, 0, 0, 0, 1},
        {8, 1, "usb1_0", "DAXU", "DAXU", 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.id));
        set_product(c.product);
        RecordTask t = default_record_task(c.id);
        EXPECT_EQ(t.index, c.index);
        EXPECT_EQ(t.file_name_prefix, c.prefix);
        EXPECT_EQ(t.name, c.name);
        EXPECT_EQ(t.storage_id, c.id);
        EXPECT_EQ(t.record_loop_mode, c.loop);
        EXPECT_EQ(t.limit_type, c.limit);
        EXPECT_EQ(t.record_mode, c.mode);
        EXPECT_EQ(t.enable, c.enable);
        EXPECT_EQ(t.audio_stream_id, c.audio);
        EXPECT_EQ(t.record_format + t.size_limit + t.time_limit + t.stream_id + t.status, 0);
    }
    // Nothing but the status changes here, so the share coming up is enough to turn its limit type
    // from the 0 in the table above to 2.
    StorageInfo nas = storage_info_copy(3);
    nas.status = 1;
    storage_info_store(3, nas);
    set_product(0);
    EXPECT_EQ(default_record_task(3).limit_type, 2);
}

TEST_F(StorageTest, FoldersAndMediaCounts) {
    EXPECT_TRUE(make_dirs("/mnt/sdcard/a/b/c", 0755));
    EXPECT_TRUE(path_is_directory("/mnt/sdcard/a/b/c"));
    EXPECT_TRUE(make_dirs("/mnt/sdcard/a/b/c", 0755));
    // An empty path succeeds with nothing to make, while a relative one is refused.
    EXPECT_TRUE(make_dirs("", 0755));
    EXPECT_FALSE(make_dirs("relative", 0755));
    spit(host("/mnt/sdcard/file"), "");
    EXPECT_FALSE(make_dirs("/mnt/sdcard/file/sub", 0755));

    const std::string dir = "/mnt/sdcard/media";
    ASSERT_TRUE(make_dirs(dir, 0755));
    // Names match by substring, photo types first.
    for (const char *f : {"a.jpg", "b.JPG", "clip.ts.jpg", "x.dcm", "v.mp4", "a.tsv", "c.mkv.part", "notes.txt"})
        spit(host(dir + "/" + f), "");
    // Started at 1 to show that the function adds to the counters it is given. The videos are
    // v.mp4, a.tsv and c.mkv.part, so 1 + 3; clip.ts.jpg holds both kinds of ending and goes to
    // the photos. A missing folder, below, sets both counters to 0 instead.
    int photos = 1, videos = 1;
    count_media_files(dir, &photos, &videos);
    EXPECT_EQ(photos, 1 + 3);
    EXPECT_EQ(videos, 1 + 3);
    count_media_files("/mnt/sdcard/none", &photos, &videos);
    EXPECT_EQ(photos, 0);
    EXPECT_EQ(videos, 0);
}

TEST_F(StorageTest, RecordedMountsAndTheCommandLog) {
    // A vfat image: blkid runs on it for real (it is a file in the root);
    // this kernel has no vfat, so the mount is recorded and its line added.
    make_image("/img/sd.img", 8, "mkfs.vfat");
    link_node("/dev/sdcard", "/img/sd.img");
    table({});
    ASSERT_EQ(storage_mount_explicit(0, ""), 0);
    // The log holds commands that were recorded and not run. Here blkid really ran and found vfat,
    // so it leaves no line; for the absent USB1 node further down it does.
    EXPECT_EQ(log_lines_with("blkid"), 0);
    // The source is the image, not /dev/sdcard: the link is followed and the test root is cut off.
    // The dash stands for no mount data.
    EXPECT_EQ(log_lines_with("mount(2) /img/sd.img /mnt/sdcard vfat 0x0 -"), 1) << slurp(cmd_log_path());
    EXPECT_EQ(slurp(mount_table_path()), "/img/sd.img /mnt/sdcard vfat rw,relatime 0 0\n");
    EXPECT_EQ(storage_check_mounted(0), 0);

    // Mounted already: nothing more runs.
    ASSERT_EQ(storage_mount_explicit(0, ""), 0);
    EXPECT_EQ(log_lines_with("mount(2)"), 1);

    // A scripted failure is the errno of the call; EBUSY with the device
    // in place counts as mounted.
    cmd_script_add("mount(2) /dev/USB1", 19);
    EXPECT_EQ(storage_mount_explicit(1, "vfat"), -1);
    EXPECT_EQ(storage_check_mounted(1), -1);
    cmd_script_clear();

    // No type known (blkid on an absent node is only recorded and says
    // nothing): the mount command, recorded as an argument vector.
    EXPECT_EQ(storage_mount_explicit(1, ""), 0);
    EXPECT_EQ(log_lines_with("blkid -o value -s TYPE " + host("/dev/USB1")), 1);
    EXPECT_EQ(log_lines_with("mount /dev/USB1 /mnt/USB1"), 1);
    cmd_script_add("mount /dev/USB1", 32);
    // Reaches the scripted failure because the recorded mount command, unlike a recorded mount(2),
    // added no table line. Otherwise the call would have found USB1 mounted and returned 0.
    EXPECT_EQ(storage_mount_explicit(1, ""), -1);
    cmd_script_clear();

    // Unmounting removes the line; bad ids are refused.
    EXPECT_EQ(Storage_umount2(0), 0);
    EXPECT_EQ(log_lines_with("umount2(2) /mnt/sdcard 0x2"), 1);
    EXPECT_EQ(log_lines_with("partprobe"), 1);
    EXPECT_EQ(slurp(mount_table_path()), "");
    EXPECT_EQ(Storage_umount2(2), -1);
    EXPECT_EQ(Storage_umount(4), -1);
    EXPECT_EQ(storage_mount_explicit(3, "cifs"), -1);

    // The rugged product mounts its own cards; the others leave it to the
    // system.
    EXPECT_EQ(Storage_rugged_mount(0), 0);
    EXPECT_EQ(Storage_rugged_mount(2), -1);
    // Still one, from the first mount in this test: for product 0 the call reports success without
    // mounting.
    EXPECT_EQ(log_lines_with("mount(2) /img/sd.img"), 1);
    set_product(5);
    EXPECT_EQ(Storage_rugged_mount(0), 0);
    // A second mount can happen because Storage_umount2 took the card's line out of the table
    // earlier. With the line still there the count would have stayed at 1.
    EXPECT_EQ(log_lines_with("mount(2) /img/sd.img"), 2);
    EXPECT_EQ(Storage_rugged_umount(0), 0);
    EXPECT_EQ(log_lines_with("umount /mnt/sdcard"), 1);

    // A password never reaches the log.
    ASSERT_EQ(mount_seam_mount("//10.1.2.3/share", "/tmp/nas1", "cifs", MS_RDONLY,
                               "username=u,password=se,,cret,vers=3.0"),
              0);
    EXPECT_EQ(log_lines_with("mount(2) //10.1.2.3/share /tmp/nas1 cifs 0x1 username=u,password=********,vers=3.0"),
              1)
        << slurp(cmd_log_path());
    EXPECT_EQ(slurp(cmd_log_path()).find("cret"), std::string::npos);
    EXPECT_EQ(storage_mount_rw_state(3), 3);
}

// Real mounts of ext4 images, only in the test's own mount namespace.
class StorageMountTest : public StorageTest {
  protected:
    // The check comes before the base SetUp, so a machine without a private mount namespace skips
    // the test before anything is staged.
    void SetUp() override {
        if (const char *why = real_mounts_unavailable())
            GTEST_SKIP() << why;
        StorageTest::SetUp();
    }
    // Fills the mounted file system until exactly `mib` MiB are free.
    void leave_free(const std::string &mount, uint64_t mib) {
        const std::string dir = host(mount);
        for (int round = 0; round < 64; ++round) {
            struct statvfs st;
            ASSERT_EQ(statvfs(dir.c_str(), &st), 0);
            uint64_t free_bytes = static_cast<uint64_t>(st.f_frsize) * st.f_bavail;
            if ((free_bytes >> 20) == mib)
                return;
            ASSERT_GT(free_bytes >> 20, mib) << "the image is too small";
            // Leave half a MiB above the goal; the file's own blocks take
            // the rest in later rounds.
            uint64_t want = free_bytes - (mib << 20) - (1 << 19);
            std::string file = dir + "/fill" + std::to_string(round);
            int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(posix_fallocate(fd, 0, static_cast<off_t>(std::max<uint64_t>(want, 4096))), 0);
            close(fd);
        }
        FAIL() << "could not reach " << mib << " MiB free";
    }
};

TEST_F(StorageMountTest, Ext4ImageIsMountedForRealAndUnmounted) {
    make_image("/img/usb.img", 32, "mkfs.ext4 -q -F");
    link_node("/dev/USB1", "/img/usb.img");
    table({"/dev/root / ext4 rw 0 0"});
    ASSERT_EQ(storage_mount_explicit(1, ""), 0) << slurp(cmd_log_path());
    // Noted at once, so that TearDown detaches the image if a later assertion ends the test. The
    // list is cleared once Storage_umount has done it.
    real_mounts_.push_back("/mnt/USB1");
    // A real mount is not recorded, so the log has no line, but the mount table gets one just as
    // for a recorded mount.
    EXPECT_EQ(log_lines_with("mount(2)"), 0);
    EXPECT_EQ(slurp(mount_table_path()), "/dev/root / ext4 rw 0 0\n/img/usb.img /mnt/USB1 ext4 rw,relatime 0 0\n");
    // It is a file system of its own: lost+found, and its own size.
    EXPECT_TRUE(path_is_directory("/mnt/USB1/lost+found"));
    StorageInfo p{};
    storage_check_nas_connection(1, &p);
    // ext4 has its own code and is supported, unlike ext2 and ext3, which give status 5. Status 2
    // follows from the size: 32 MiB is far below the 2 GiB limit.
    EXPECT_EQ(p.fs_type, 8);
    EXPECT_EQ(p.status, 2);
    EXPECT_LT(p.total_mb, 32u);

    ASSERT_EQ(storage_mount_explicit(1, ""), 0); // already there
    EXPECT_EQ(Storage_umount(1), 0);
    EXPECT_EQ(log_lines_with("umount2(2)"), 0);
    EXPECT_EQ(slurp(mount_table_path()), "/dev/root / ext4 rw 0 0\n");
    EXPECT_FALSE(path_is_directory("/mnt/USB1/lost+found"));
    real_mounts_.clear();

    // Nor from any namespace but the one the test made.
    const std::string ns = getenv("VIDCORE_MOUNT_NS");
    // A namespace name that does not match the current one makes the seam record the mount instead
    // of making it. The call still returns 0, so the log line and the missing lost+found folder
    // are what tell the two apart.
    setenv("VIDCORE_MOUNT_NS", "mnt:[1]", 1);
    EXPECT_EQ(storage_mount_explicit(1, "ext4"), 0);
    setenv("VIDCORE_MOUNT_NS", ns.c_str(), 1);
    EXPECT_EQ(log_lines_with("mount(2) /img/usb.img /mnt/USB1 ext4"), 1);
    EXPECT_FALSE(path_is_directory("/mnt/USB1/lost+found"));
    // Takes the recorded line out of the table; otherwise the next mount of USB1 would count as
    // done already and log nothing.
    EXPECT_EQ(Storage_umount2(1), 0);

    // An image outside the root is never mounted: recorded.
    std::string outside = "/tmp/vc_storage_outside_" + std::to_string(getpid()) + ".img";
    rename(host("/img/usb.img").c_str(), outside.c_str());
    unlink(host("/dev/USB1").c_str());
    // link_node cannot be used here, as it puts the test root in front of the target.
    ASSERT_EQ(symlink(outside.c_str(), host("/dev/USB1").c_str()), 0);
    EXPECT_EQ(storage_mount_explicit(1, "ext4"), 0);
    EXPECT_EQ(log_lines_with("mount(2) " + outside + " /mnt/USB1 ext4"), 1);
    EXPECT_FALSE(path_is_directory("/mnt/USB1/lost+found"));
    unlink(outside.c_str());
}

TEST_F(StorageMountTest, LowSpaceBoundaryOnARealFileSystem) {
    // Sparse: the fill below only reserves blocks, nothing is written.
    make_image("/img/big.img", 2300, "mkfs.ext4 -q -F -E nodiscard");
    link_node("/dev/sdcard", "/img/big.img");
    table({});
    ASSERT_EQ(storage_mount_explicit(0, "ext4"), 0);
    real_mounts_.push_back("/mnt/sdcard");
    // The order matters: leave_free only fills, so 2048 has to come before 2047.
    for (auto [mib, status] : {std::pair<uint64_t, int>{2048, 1}, {2047, 2}}) {
        leave_free("/mnt/sdcard", mib);
        StorageInfo p{};
        storage_check_nas_connection(0, &p);
        EXPECT_EQ(p.free_mb, mib);
        EXPECT_EQ(p.status, status) << mib;
        // Reads against its name: -1 when more than 2047 MiB are free, 0 when the storage is short
        // of room.
        EXPECT_EQ(storage_free_above_2g(0), mib > 2047 ? -1 : 0);
    }
}

TEST_F(StorageMountTest, FreeSpaceIsWhatCanBeWritten) {
    // 15 % of the blocks kept back for the owner: some 2,200 MiB are free
    // blocks, some 1,900 MiB can be written. The storage is short of room.
    make_image("/img/big.img", 2300, "mkfs.ext4 -q -F -m 15 -E nodiscard");
    link_node("/dev/sdcard", "/img/big.img");
    table({});
    ASSERT_EQ(storage_mount_explicit(0, "ext4"), 0);
    real_mounts_.push_back("/mnt/sdcard");
    struct statvfs st;
    ASSERT_EQ(statvfs(host("/mnt/sdcard").c_str(), &st), 0);
    const uint64_t blocks_free = (static_cast<uint64_t>(st.f_frsize) * st.f_bfree) >> 20;
    const uint64_t writable = (static_cast<uint64_t>(st.f_frsize) * st.f_bavail) >> 20;
    // These two checks prove the setup: the limit must lie between the two figures, or the test
    // could not show which one the probe uses.
    ASSERT_GT(blocks_free, 2047u);
    ASSERT_LT(writable, 2047u);
    uint64_t total = 0, free_mb = 0, used = 0;
    ASSERT_EQ(storage_space_mb("/mnt/sdcard", &total, &free_mb, &used), 0);
    EXPECT_EQ(free_mb, writable);
    // Blocks kept back for the owner count as used, so used and free still add up to the total.
    EXPECT_EQ(used, total - writable);
    StorageInfo p{};
    storage_check_nas_connection(0, &p);
    EXPECT_EQ(p.free_mb, writable);
    // Judged by the free blocks, this storage would be above the limit and get status 1.
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(storage_free_above_2g(0), 0);
}

} // namespace
