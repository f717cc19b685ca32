// The per-storage record document against staged mount tables in a test
// root: loading, saving beside the snapshot side's keys, reconciling with
// the files on the card, loop deletion and the pages of recordings.
#include "record_task_list_json.h"

#include "hostroot.h"
#include "private_mount_ns.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "storage_hotplug.h"
#include "storage_peers.h"
#include "test_root.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ProductConfig &config() {
    static ProductConfig cfg;
    return cfg;
}

std::vector<std::string> g_open; // the recorders' files of the moment
int g_gpio107 = 1;

class RecordDocTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *d : {"/mnt/sdcard", "/mnt/USB1", "/mnt/appsconfig/config"})
            ASSERT_TRUE(make_dirs(d, 0755)) << d;
        spit("/proc/mounts", "/dev/sdcard /mnt/sdcard ext4 rw 0 0\n/dev/USB1 /mnt/USB1 ext4 rw 0 0\n");
        DiskMoniterInit();
        set_product(13); // record root: the mount point itself
        StorageSeams &p = storage_seams();
        StorageHooks &h = storage_hooks();
        h.Photo_list_refush = [](int, int) { return 0; };
        h.Photo_list_refush_4k_lite = [](int, int) { return 0; };
        // The photo scans rewrite the photo keys; these tests watch the
        // record keys alone.
        h.Photo_folder_scan = [](int) { return 0; };
        h.Case_folder_scan = [](int) { return 0; };
        h.Case_photo_scan = [](int) { return 0; };
        p.gpio_get_value = [](int gpio, int *v) {
            *v = gpio == 107 ? g_gpio107 : 1;
            return 0;
        };
        g_open.clear();
        doc().open_file_names = [] { return g_open; };
        clear();
    }
    void TearDown() override {
        clear();
        doc().open_file_names = nullptr;
        storage_seams_reset();
        storage_hooks_reset();
    }

    static RecordTaskListJson &doc() { return record_task_list_json(); }
    static void clear() {
        std::lock_guard<std::mutex> lk(doc().mutex);
        doc().storages.clear();
    }
    static void set_product(int id, int patient_mode = 0) {
        config().product_id = id;
        config().patient_mode = patient_mode;
        storage_set_product_config(&config());
        record_set_product_config(&config());
    }
    void spit(const std::string &device_path, const std::string &text) {
        std::ofstream out(fs_path(device_path), std::ios::trunc);
        out << text;
    }
    std::string slurp(const std::string &device_path) {
        std::string s;
        read_file(fs_path(device_path), &s);
        return s;
    }
    bool exists(const std::string &device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }
    // A sparse file of the given size (holes cost the test no disk).
    void sized(const std::string &device_path, off_t bytes) {
        int fd = open(fs_path(device_path).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << device_path;
        ASSERT_EQ(ftruncate(fd, bytes), 0);
        close(fd);
    }
    static Json task_doc(const std::string &index, int storage_id, int mode, int enable, int loop = 0) {
        RecordTask t;
        t.index = index;
        t.storage_id = storage_id;
        t.record_mode = mode;
        t.enable = enable;
        t.record_loop_mode = loop;
        return record_task_to_json(&t);
    }
    static Json file_doc(const std::string &name, const std::string &task_id = "sdcard_0", int case_num = 0) {
        RecordFile f;
        f.task_id = task_id;
        f.filename = name;
        f.file_url = "/mnt/sdcard/" + name;
        f.case_num = case_num;
        return record_file_to_json(&f);
    }
    std::vector<std::string> record_names(int storage_id) {
        std::vector<std::string> names;
        for (const auto &f : doc().copy_files_by_storage_id(storage_id, true))
            names.push_back(f.filename);
        return names;
    }

    TestRoot root_;
};

TEST_F(RecordDocTest, LoadingAdjustsTheTasksInMemoryOnly) {
    struct Case {
        int stored_id, mode, enable;
        int loaded_enable;
    } cases[] = {
        {1, 0, 0, 0}, // another storage's id is taken over
        {0, 0, 2, 0}, // a manual task never comes back running
        {0, 0, 1, 0},
        {0, 1, 0, 1}, // an automatic one always does
        {0, 2, 3, 3}, // other modes keep what they had
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.stored_id) + "/" + std::to_string(c.mode) + "/" + std::to_string(c.enable));
        clear();
        Json stored = {{"record_task_list", Json::array({task_doc("sdcard_0", c.stored_id, c.mode, c.enable)})}};
        spit("/mnt/sdcard/config.json", stored.dump(4) + "\n");
        ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
        auto task = doc().find_task_copy_by_storage_id(0, true);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->storage_id, 0);
        EXPECT_EQ(task->enable, c.loaded_enable);
        // The card keeps its values until the next save.
        EXPECT_EQ(Json::parse(slurp("/mnt/sdcard/config.json")), stored);
        doc().save_record_task_json(0, true);
        Json saved = Json::parse(slurp("/mnt/sdcard/config.json"));
        EXPECT_EQ(saved["record_task_list"][0]["storage_id"], 0);
        EXPECT_EQ(saved["record_task_list"][0]["enable"], c.loaded_enable);
    }

    // A card mounted read-only loads nothing.
    clear();
    spit("/proc/mounts", "/dev/sdcard /mnt/sdcard ext4 ro 0 0\n");
    EXPECT_EQ(doc().append_task_by_storage_id(0), -1);
    EXPECT_TRUE(doc().storages.empty());
}

// Loading a card refreshes its photo lists: photos without a record are
// added first, then the in-memory list is built from the document; the
// 4k_lite edition scans its case folders and their photos instead.
std::vector<std::string> g_photo_calls;

TEST_F(RecordDocTest, LoadingRefreshesThePhotoListsInOrder) {
    StorageHooks &h = storage_hooks();
    h.Photo_folder_scan = [](int id) { return g_photo_calls.push_back("folder " + std::to_string(id)), 0; };
    h.Case_folder_scan = [](int id) { return g_photo_calls.push_back("cases " + std::to_string(id)), 0; };
    h.Case_photo_scan = [](int id) { return g_photo_calls.push_back("case photos " + std::to_string(id)), 0; };
    h.Photo_list_refush = [](int id, int opt) {
        return g_photo_calls.push_back("list " + std::to_string(id) + " " + std::to_string(opt)), 0;
    };
    h.Photo_list_refush_4k_lite = [](int id, int opt) {
        return g_photo_calls.push_back("case list " + std::to_string(id) + " " + std::to_string(opt)), 0;
    };
    struct Case {
        int product, patient_mode;
        std::vector<std::string> calls;
    } cases[] = {
        {13, 0, {"folder 0", "list 0 1"}},
        {4, 0, {"folder 0", "list 0 1"}},
        {4, 1, {"cases 0", "case photos 0", "case list 0 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.patient_mode));
        set_product(c.product, c.patient_mode);
        clear();
        g_photo_calls.clear();
        ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
        EXPECT_EQ(g_photo_calls, c.calls);
    }
}

TEST_F(RecordDocTest, LowSpaceCardStartsOnlyLoopTasks) {
    if (const char *why = real_mounts_unavailable())
        GTEST_SKIP() << why;
    std::string why;
    ASSERT_TRUE(storage_hotplug::make_image("/img/sd.img", 32, {"mkfs.ext4", "-q", "-F"}, &why)) << why;
    spit("/proc/mounts", "");
    ASSERT_EQ(storage_hotplug::insert(0, "/img/sd.img"), 0);
    for (int loop : {0, 1}) {
        SCOPED_TRACE(loop);
        clear();
        spit("/mnt/sdcard/config.json",
             Json({{"record_task_list", Json::array({task_doc("sdcard_0", 0, 1, 1, loop)})}}).dump());
        ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
        auto t = doc().find_task_copy_by_storage_id(0, true);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->enable, loop);
    }
    storage_hotplug::remove(0);
}

TEST_F(RecordDocTest, SaveRewritesOnlyTheRecordKeysInPlace) {
    const std::string before = R"({
    "patient_list": [{"name": "A", "path": "/mnt/sdcard/case_1"}],
    "record_task_list": [],
    "current_patient": {"case_num": 1},
    "unknown": {"z": 1, "a": [true, null]},
    "photo_files": ["p1.jpg"]
})";
    Json stored = Json::parse(before);
    stored["record_task_list"] = Json::array({task_doc("sdcard_0", 0, 0, 0)});
    spit("/mnt/sdcard/config.json", stored.dump(4));
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    RecordFile f;
    f.filename = "new.mp4";
    EXPECT_EQ(doc().add_file_by_storage_id(0, f, true), 0);
    EXPECT_EQ(doc().add_file_by_storage_id(2, f, true), -1);
    doc().save_record_task_json(0, true);

    const std::string text = slurp("/mnt/sdcard/config.json");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    Json saved = Json::parse(text);
    std::vector<std::string> keys;
    for (auto it = saved.begin(); it != saved.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"patient_list", "record_task_list", "current_patient", "unknown",
                                              "photo_files", "storage_files"}));
    for (const char *k : {"patient_list", "current_patient", "unknown", "photo_files"})
        EXPECT_EQ(saved[k], stored[k]) << k;
    ASSERT_EQ(saved["storage_files"].size(), 1u);
    EXPECT_EQ(saved["storage_files"][0]["filename"], "new.mp4");
    EXPECT_NE(text.find("\n    \"patient_list\""), std::string::npos); // four spaces a level
}

// The save writes from a copy taken under the mutex: two copies whose
// writes land in the opposite order leave the later copy's records in the
// file, and the earlier write reports the later one's result.
TEST_F(RecordDocTest, AnEarlierCopyNeverOvertakesALaterOne) {
    Json stored = Json::object();
    stored["record_task_list"] = Json::array({task_doc("sdcard_0", 0, 0, 0)});
    spit("/mnt/sdcard/config.json", stored.dump(4));
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    auto add_and_copy = [&](const std::string &name) {
        RecordFile f;
        f.filename = name;
        std::lock_guard<std::mutex> lk(doc().mutex);
        doc().add_file_by_storage_id(0, f, false);
        return doc().snapshot_record_task_json(0);
    };
    auto files_in_file = [&] {
        std::vector<std::string> names;
        const Json saved = Json::parse(slurp("/mnt/sdcard/config.json"));
        for (const auto &f : saved["storage_files"])
            names.push_back(f["filename"].get<std::string>());
        return names;
    };
    const RecordDocumentSnapshot first = add_and_copy("a.mp4");
    const RecordDocumentSnapshot second = add_and_copy("b.mp4");
    EXPECT_EQ(doc().write_record_task_json(second), 0);
    EXPECT_EQ(doc().write_record_task_json(first), 0);
    EXPECT_EQ(files_in_file(), (std::vector<std::string>{"b.mp4", "a.mp4"}));

    // A copy taken later than both is written again; one taken of an
    // unmounted card writes nothing.
    EXPECT_EQ(doc().write_record_task_json(add_and_copy("c.mp4")), 0);
    EXPECT_EQ(files_in_file(), (std::vector<std::string>{"c.mp4", "b.mp4", "a.mp4"}));
    spit("/proc/mounts", "/dev/USB1 /mnt/USB1 ext4 rw 0 0\n");
    EXPECT_EQ(doc().write_record_task_json(add_and_copy("d.mp4")), -1);
    EXPECT_EQ(files_in_file(), (std::vector<std::string>{"c.mp4", "b.mp4", "a.mp4"}));
}

TEST_F(RecordDocTest, ProductsWithoutDocumentNeverWriteOne) {
    for (int product : {8, 5}) {
        SCOPED_TRACE(product);
        set_product(product);
        for (int id : {0, 1}) {
            clear();
            g_gpio107 = 0;
            ASSERT_EQ(doc().append_task_by_storage_id(id), 0);
            doc().save_record_task_json(id, true);
            doc().Check_Record_file(id, true);
        }
        EXPECT_FALSE(exists("/mnt/sdcard/config.json"));
        EXPECT_FALSE(exists("/mnt/sdcard/100QAVRE/config.json"));
    }
    // Product 5: the USB1 record line decides the USB1 task.
    for (int line : {0, 1}) {
        clear();
        g_gpio107 = line;
        ASSERT_EQ(doc().append_task_by_storage_id(1), 0);
        auto t = doc().find_task_copy_by_storage_id(1, true);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->enable, line == 0 ? 1 : 0);
        EXPECT_EQ(t->record_mode, line == 0 ? 1 : 0);
        EXPECT_EQ(config().usb1_record_flag.load(), line == 0 ? 1 : 0);
    }
}

TEST_F(RecordDocTest, MediaScanKeepsRecordingsOnly) {
    ASSERT_TRUE(make_dirs("/mnt/sdcard/scan/dir.mp4", 0755));
    sized("/mnt/sdcard/scan/a.MP4", 10);
    sized("/mnt/sdcard/scan/b.mp4.part", 10);
    sized("/mnt/sdcard/scan/c", 10);
    sized("/mnt/sdcard/scan/d.ts", 0);
    sized("/mnt/sdcard/scan/e.mov", 1048576);
    sized("/mnt/sdcard/scan/f.mp4", 1048577);
    sized("/mnt/sdcard/scan/g.mp4", 3145729);
    ASSERT_EQ(symlink("f.mp4", fs_path("/mnt/sdcard/scan/h.mp4").c_str()), 0);
    std::map<std::string, double> got;
    for (const auto &m : RecordTaskListJson::list_media_files("/mnt/sdcard/scan")) {
        EXPECT_EQ(m.path, "/mnt/sdcard/scan/" + m.name);
        got[m.name] = m.size_mb;
    }
    EXPECT_EQ(got, (std::map<std::string, double>{{"d.ts", 1}, {"e.mov", 1}, {"f.mp4", 1}, {"g.mp4", 3}}));
}

TEST_F(RecordDocTest, ReconcileWithFilesRemovedAndAddedByHand) {
    // No records yet: every file present is registered, except the one a
    // recorder is writing (its record comes when it closes).
    for (const char *n : {"a.mp4", "b.mp4", "rec.mp4"})
        sized(std::string("/mnt/sdcard/") + n, 5 << 20);
    g_open = {"rec.mp4"};
    spit("/mnt/sdcard/config.json", Json({{"record_task_list", Json::array({task_doc("sdcard_0", 0, 0, 0)})}}).dump());
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    auto files = doc().copy_files_by_storage_id(0, true);
    ASSERT_EQ(files.size(), 2u);
    for (const auto &f : files) {
        EXPECT_EQ(f.start_time, "2024-01-11 11:11:11");
        EXPECT_EQ(f.end_time, "2024-01-11 11:11:11");
        EXPECT_EQ(f.duration, 0);
        EXPECT_EQ(f.case_num, 0);
        EXPECT_EQ(f.file_size, 5);
        EXPECT_EQ(f.task_id, "sdcard_0");
        EXPECT_EQ(f.file_url, "/mnt/sdcard/" + f.filename);
    }
    EXPECT_EQ(Json::parse(slurp("/mnt/sdcard/config.json"))["storage_files"].size(), 2u);

    // Records of two vanished files go wherever they stand; a file copied
    // in by hand gets a record in front; a crafted name is left alone.
    clear();
    unlink(fs_path("/mnt/sdcard/a.mp4").c_str());
    sized("/mnt/sdcard/z.mp4", 1);
    Json stored = {{"record_task_list", Json::array({task_doc("sdcard_0", 0, 0, 0)})},
                   {"storage_files", Json::array({file_doc("gone1.mp4"), file_doc("b.mp4"), file_doc("../b.mp4"),
                                                  file_doc("a.mp4"), file_doc("rec.mp4")})}};
    spit("/mnt/sdcard/config.json", stored.dump());
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    EXPECT_EQ(record_names(0), (std::vector<std::string>{"z.mp4", "b.mp4", "../b.mp4", "rec.mp4"}));
    Json saved = Json::parse(slurp("/mnt/sdcard/config.json"));
    EXPECT_EQ(saved["storage_files"].size(), 4u);
}

// A damaged record costs that record only: the task, the other records and
// the document's other keys stay; the damaged document is kept as
// config.json.bad and the card's document is written without it.
TEST_F(RecordDocTest, ADamagedRecordIsSkippedAndTheDocumentKept) {
    for (const char *n : {"a.mp4", "b.mp4"})
        sized(std::string("/mnt/sdcard/") + n, 1);
    Json bad = file_doc("bad.mp4");
    bad["start_time_obj"] = "not a time";
    Json stored = {{"photo_files", Json::array({"p1.jpg"})},
                   {"record_task_list", Json::array({task_doc("sdcard_0", 0, 0, 0), "not a task"})},
                   {"storage_files", Json::array({file_doc("a.mp4"), bad, file_doc("b.mp4"), 7})}};
    const std::string text = stored.dump(4);
    spit("/mnt/sdcard/config.json", text);
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    auto t = doc().find_task_copy_by_storage_id(0, true);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->index, "sdcard_0");
    EXPECT_EQ(record_names(0), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(slurp("/mnt/sdcard/config.json.bad"), text);
    Json saved = Json::parse(slurp("/mnt/sdcard/config.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["photo_files"], Json::array({"p1.jpg"}));
    EXPECT_EQ(saved["record_task_list"].size(), 1u);
    EXPECT_EQ(saved["storage_files"].size(), 2u);

    // Loaded again from the repaired document: nothing more is skipped.
    clear();
    unlink(fs_path("/mnt/sdcard/config.json.bad").c_str());
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    EXPECT_EQ(record_names(0), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_FALSE(exists("/mnt/sdcard/config.json.bad"));
}

TEST_F(RecordDocTest, PatientFoldersOutsideTheRecordRootAreNotScanned) {
    set_product(4, 1);
    const std::string root = record_root_dir(0);
    ASSERT_FALSE(root.empty());
    ASSERT_TRUE(make_dirs(root + "/case_1", 0755));
    sized(root + "/case_1/in.mp4", 1);
    sized("/mnt/USB1/out.mp4", 1);
    Json patients = {{"patient_list", Json::array({Json{{"path", root + "/case_1"}}, Json{{"path", root + "/../../../USB1"}},
                                                   Json{{"path", "/mnt/USB1"}}, Json{{"name", "no path"}}})}};
    spit(root + "/config.json", patients.dump());
    auto rows = RecordTaskListJson::list_patient_media_files(root);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "in.mp4");
}

// ---- loop deletion ----

TEST_F(RecordDocTest, FolderVariantFreesTheOldestAndSkipsTheCurrentFile) {
    set_product(8); // the recorder names its files DAXU0001.mp4, DAXU0002.mp4, ...
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    const std::string dir = record_case_dir(0);
    const std::string a = dir + "/DAXU0001.mp4", b = dir + "/DAXU0002.mp4", c = dir + "/DAXU0003.mp4";
    // A user's files on the card are never the recorder's to delete.
    const std::string user[] = {dir + "/holiday.mp4", dir + "/DAXU_0000.mp4", dir + "/DAXU12.mp4"};
    for (const std::string &u : user)
        sized(u, 900LL << 20);
    sized(a, 600LL << 20);
    sized(b, 500LL << 20);
    sized(c, 700LL << 20);
    EXPECT_EQ(doc().Record_del_oldfile_num(0), 1);
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(b));
    EXPECT_TRUE(exists(c));

    // Exactly 1024 MB freed stops before the next file.
    sized(a, 1024LL << 20);
    sized(b, 1);
    EXPECT_EQ(doc().Record_del_oldfile_num(0), 1);
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(b));

    // Only the file being written: nothing goes.
    unlink(fs_path(b).c_str());
    g_open = {"DAXU0003.mp4"};
    EXPECT_EQ(doc().Record_del_oldfile_num(0), -1);
    EXPECT_TRUE(exists(c));
    for (const std::string &u : user)
        EXPECT_TRUE(exists(u)) << u;
}

// A nearly full card with loop recording on: the records were made by a
// scan of the card (so they stand in the card's order, not the recordings'
// order), and the card holds a user's own files beside the recordings.
TEST_F(RecordDocTest, LoopDeletionTakesOnlyTheRecordersOwnFilesOldestFirst) {
    set_product(0);
    const std::string dir = record_case_dir(0);
    ASSERT_FALSE(dir.empty());
    const std::vector<std::string> own = {"sdcard_020250301100000.mp4", "sdcard_020250301110000.mp4",
                                          "sdcard_020250301110000_1.mp4", "sdcard_020250301120000.ts"};
    const std::vector<std::string> user = {"holiday.mp4", "IMG_20250301090000.mp4", "sdcard_0holiday.mp4",
                                           "sdcard_02025030109000.mp4"};
    for (const auto &n : own)
        sized(dir + "/" + n, 400LL << 20);
    for (const auto &n : user)
        sized(dir + "/" + n, 400LL << 20);
    Json task = task_doc("sdcard_0", 0, 0, 0, 1);
    task["file_name_prefix"] = "sdcard_0";
    spit(dir + "/config.json", Json{{"record_task_list", Json::array({task})}}.dump());
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    ASSERT_EQ(record_names(0).size(), own.size() + user.size()); // all listed

    EXPECT_DOUBLE_EQ(doc().loop_deletable_mb(0), 1600.0);
    // The three oldest make 1200 MB; the newest recording stays.
    EXPECT_EQ(doc().Record_del_oldfile_json(0), 1);
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ(exists(dir + "/" + own[i]), i == 3) << own[i];
    EXPECT_EQ(doc().Record_del_oldfile_json(0), 1);
    EXPECT_FALSE(exists(dir + "/" + own[3]));
    EXPECT_EQ(doc().Record_del_oldfile_json(0), -1);
    EXPECT_DOUBLE_EQ(doc().loop_deletable_mb(0), 0.0);
    for (const auto &n : user)
        EXPECT_TRUE(exists(dir + "/" + n)) << n;
    EXPECT_EQ(record_names(0).size(), user.size());
}

// Numbered names count on past 9999 with one more digit: the oldest is the
// smallest number, not the first name in text order.
TEST_F(RecordDocTest, FolderVariantGoesByTheFilesNumber) {
    set_product(8);
    ASSERT_EQ(doc().append_task_by_storage_id(0), 0);
    const std::string dir = record_case_dir(0);
    sized(dir + "/DAXU9999.mp4", 1100LL << 20);
    sized(dir + "/DAXU10000.mp4", 1100LL << 20);
    sized(dir + "/DAXU10001.mp4", 1);
    EXPECT_EQ(doc().Record_del_oldfile_num(0), 1);
    EXPECT_FALSE(exists(dir + "/DAXU9999.mp4"));
    EXPECT_TRUE(exists(dir + "/DAXU10000.mp4"));
    EXPECT_TRUE(exists(dir + "/DAXU10001.mp4"));
}

TEST_F(RecordDocTest, FolderVariantTakesProductFiveCompanions) {
    set_product(5);
    struct Case {
        int id;
        const char *gps_dir, *imu_dir, *prefix; // the task's prefix names its files
    } cases[] = {{1, "/MERUDAX_GPS", "/MERUDAX_IMU", "MERUDAX_"}, {0, "", "", "NORM"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        clear();
        g_gpio107 = 0;
        ASSERT_EQ(doc().append_task_by_storage_id(c.id), 0);
        const std::string dir = record_case_dir(c.id);
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(make_dirs(dir + c.gps_dir, 0755));
        ASSERT_TRUE(make_dirs(dir + c.imu_dir, 0755));
        const std::string s = c.prefix + std::string("0001"), t = dir + "/" + c.prefix + "0002.mp4";
        sized(dir + "/" + s + ".mp4", 600LL << 20);
        sized(dir + c.gps_dir + "/" + s + ".gpx", 300LL << 20);
        sized(dir + c.imu_dir + "/" + s + ".csv", 200LL << 20);
        sized(t, 1);
        EXPECT_EQ(doc().Record_del_oldfile_num(c.id), 1);
        for (std::string p : {dir + "/" + s + ".mp4", dir + c.gps_dir + "/" + s + ".gpx", dir + c.imu_dir + "/" + s + ".csv"})
            EXPECT_FALSE(exists(p)) << p;
        EXPECT_TRUE(exists(t)); // the companions counted: 1100 MB
        unlink(fs_path(t).c_str());
    }
}

TEST_F(RecordDocTest, RecordVariantDeletesOnlyPlainNamesInTheFolder) {
    set_product(0); // the record folder lies three levels below /mnt
    const std::string dir = record_case_dir(0);
    ASSERT_EQ(dir, "/mnt/sdcard/DCIM/OrvikPTZ");
    const std::string sentinel = "/mnt/appsconfig/config/storage_setup.json";
    sized(sentinel, 10);
    // The recorder's names (an empty prefix: the time stamp alone).
    const std::string old_name = "20240101100000.mp4", rec_name = "20240101110000.mp4";
    sized(dir + "/" + old_name, 300LL << 20);
    sized(dir + "/" + rec_name, 2000LL << 20);
    g_open = {rec_name};
    // Oldest last in the document: the crafted record comes before the old one.
    Json stored = {{"record_task_list", Json::array({task_doc("sdcard_0", 0, 1, 1, 1)})},
                   {"storage_files",
                    Json::array({file_doc(rec_name), file_doc(old_name), file_doc("gone1.mp4"),
                                 file_doc("../../../appsconfig/config/storage_setup.json"), file_doc("gone2.mp4"),
                                 file_doc("..")})}};
    spit(dir + "/config.json", stored.dump());
    {
        std::lock_guard<std::mutex> lk(doc().mutex);
        StorageRecords e;
        e.tasks.push_back(record_task_from_json(stored["record_task_list"][0]));
        for (const auto &f : stored["storage_files"])
            e.files.push_back(record_file_from_json(f));
        doc().storages.push_back(e);
    }
    EXPECT_EQ(doc().Record_del_oldfile_json(0), 1);
    EXPECT_TRUE(exists(sentinel));
    EXPECT_TRUE(exists(dir + "/" + rec_name));
    EXPECT_FALSE(exists(dir + "/" + old_name));
    EXPECT_EQ(record_names(0),
              (std::vector<std::string>{rec_name, "../../../appsconfig/config/storage_setup.json", ".."}));
    EXPECT_EQ(Json::parse(slurp(dir + "/config.json"))["storage_files"].size(), 3u);

    // Nothing removable left.
    EXPECT_EQ(doc().Record_del_oldfile_json(0), -1);
    EXPECT_TRUE(exists(sentinel));
    EXPECT_EQ(doc().Record_del_oldfile_json(2), -1);
}

// ---- pages ----

class RecordPagesTest : public RecordDocTest {
  protected:
    void SetUp() override {
        RecordDocTest::SetUp();
        StorageInfo s = storage_info_copy(0);
        s.status = 1;
        storage_info_store(0, s);
        std::lock_guard<std::mutex> lk(doc().mutex);
        StorageRecords e;
        e.tasks.push_back(record_task_from_json(task_doc("sdcard_0", 0, 0, 0)));
        RecordTask other = e.tasks[0];
        other.index = "sdcard_1";
        e.tasks.push_back(other);
        // Newest first: f25 .. f1.
        for (int i = 1; i <= 25; ++i) {
            RecordFile f = record_file_from_json(file_doc("f" + std::to_string(i) + ".mp4"));
            e.files.push_front(f);
        }
        doc().storages.push_back(e);
    }
    Json page(const Json &data, int medical = 0) {
        Json reply = Json::object();
        Json out = doc().get_task_files_page(reply, data, medical);
        EXPECT_EQ(reply["data"], out);
        return out;
    }
    static Json request(int current, int per, const char *index = "sdcard_0") {
        return {{"index", index}, {"control", {{"currentPage", current}, {"default_Record_Num", per}}}};
    }
};

TEST_F(RecordPagesTest, PagingTable) {
    struct Case {
        int current, per;
        int first_file, size; // first_file: the number in the name of the page's first record
        int cur, last, front, next;
    } cases[] = {
        {3, 10, 5, 5, 3, 3, 2, 3},   {1, 10, 25, 10, 1, 3, 0, 2}, {0, 10, 25, 10, 1, 3, 0, 2},
        {2, 0, 15, 10, 2, 3, 1, 3},  {1, -4, 25, 10, 1, 3, 0, 2}, {9, 10, 0, 0, 9, 3, 8, 3},
        {1, 25, 25, 25, 1, 1, 0, 1}, {2, 24, 1, 1, 2, 2, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " x " + std::to_string(c.per));
        Json out = page(request(c.current, c.per));
        const Json &ctl = out["control"];
        EXPECT_EQ(ctl, Json({{"firstPage", 1},
                             {"currentPage", c.cur},
                             {"lastPage", c.last},
                             {"default_Record_Num", c.per < 1 ? 10 : c.per},
                             {"sum", 25},
                             {"frontPage", c.front},
                             {"nextPage", c.next}}));
        EXPECT_EQ(out["storage_files_size"], c.size);
        ASSERT_EQ(out["storage_files"].size(), static_cast<size_t>(c.size));
        if (c.size) {
            EXPECT_EQ(out["storage_files"][0]["filename"], "f" + std::to_string(c.first_file) + ".mp4");
        }
        EXPECT_EQ(out["storage_info"]["mount_path"], "/mnt/sdcard");
    }
}

TEST_F(RecordPagesTest, FiltersUrlsAndFailures) {
    {
        std::lock_guard<std::mutex> lk(doc().mutex);
        auto &files = doc().storages.front().files;
        files.resize(4);
        files[0].task_id = "sdcard_1"; // another task's
        files[1].task_id = "";         // listed for every task
        files[1].file_url = "/tmp/x.mp4";
        files[2].file_url = "relative/y.mp4";
    }
    Json out = page(request(1, 10));
    ASSERT_EQ(out["storage_files"].size(), 3u);
    EXPECT_EQ(out["storage_files"][0]["file_url"], "tmp/x.mp4");
    EXPECT_EQ(out["storage_files"][1]["file_url"], "relative/y.mp4");
    EXPECT_EQ(out["storage_files"][2]["file_url"], "files/sdcard/f22.mp4");
    EXPECT_EQ(page(request(1, 10, "sdcard_1"))["control"]["sum"], 2);

    // The medical products list one case (the current one when none is asked).
    spit("/mnt/sdcard/config.json", R"({"current_patient":{"case_num":3}})");
    {
        std::lock_guard<std::mutex> lk(doc().mutex);
        doc().storages.front().files[2].case_num = 3;
        doc().storages.front().files[3].case_num = 4;
    }
    EXPECT_EQ(page(request(1, 10), 1)["storage_files"][0]["filename"], "f23.mp4");
    Json by_case = request(1, 10);
    by_case["case_num"] = 4;
    EXPECT_EQ(page(by_case, 1)["storage_files"][0]["filename"], "f22.mp4");

    EXPECT_EQ(page(request(1, 10, "nope")), Json({{"storage_files", Json::array()}}));
    EXPECT_TRUE(page({{"control", {{"currentPage", 1}, {"default_Record_Num", 1}}}}).is_null());
    EXPECT_TRUE(page({{"index", "sdcard_0"}, {"control", {{"currentPage", "1"}, {"default_Record_Num", 1}}}})
                    .is_null());

    // An absent storage lists nothing.
    StorageInfo s = storage_info_copy(0);
    s.status = 0;
    storage_info_store(0, s);
    EXPECT_EQ(page(request(1, 10))["storage_files"], Json::array());
}

} // namespace
