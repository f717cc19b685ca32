// The photo lists against a staged SD card in a test root: saves, the
// paged listings, deletion (crafted records included), rechecks, the
// rebuild scans and the cache's load and drop, in both layouts.
#include "photo.h"
#include "photo_list.h"
#include "photo_list_internal.h"

#include "hostroot.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "test_root.h"
#include "utils.h"
#include "utils_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One static object serves the whole run, so the address handed to storage_set_product_config
// stays valid from one test to the next. Its fields carry over as well, which is why SetUp sets
// the product again each time.
ProductConfig &config() {
    static ProductConfig cfg;
    return cfg;
}

// struct tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024. The
// minute stays 0 from the value initialisation, and the saved creat_time has to come out as
// 2024-1-1 12:00:05.
struct tm noon() {
    struct tm t {};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_sec = 5;
    return t;
}

class PhotoListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *d : {"/mnt/sdcard"})
            ASSERT_TRUE(make_dirs(d, 0755)) << d;
        // The mount table is staged before DiskMoniterInit runs and names the SD card alone. The
        // scan of storage 1 at the end of the flat-layout test relies on that storage not being
        // mounted.
        spit("/proc/mounts", "/dev/sdcard /mnt/sdcard ext4 rw 0 0\n");
        DiskMoniterInit();
        set_product(13); // record root: the mount point itself
        // The cache is process-wide and outlives a fixture, so it is emptied here and in TearDown.
        // An entry left by another test would change the counts and positions checked below.
        photo_list_cache_clear();
    }
    void TearDown() override { photo_list_cache_clear(); }

    // Both fields are written on every call. The default of 0 for patient_mode undoes the 1 that
    // the case-layout test sets in the shared config.
    static void set_product(int id, int patient_mode = 0) {
        config().product_id = id;
        config().patient_mode = patient_mode;
        storage_set_product_config(&config());
    }
    // Takes a path as the device sees it and writes below the test root through fs_path. The
    // folder must exist already, since the stream creates only the file. An existing file is
    // truncated and rewritten in place, not replaced by a new one.
    static void spit(const std::string &device_path, const std::string &text) {
        std::ofstream out(fs_path(device_path), std::ios::trunc);
        out << text;
    }
    static std::string slurp(const std::string &device_path) {
        std::string s;
        read_file(fs_path(device_path), &s);
        return s;
    }
    // Reads the file anew on each call, so two calls around a save show the state before and after
    // it. Text that is not JSON throws and so fails the test.
    static Json doc(const std::string &device_path) { return Json::parse(slurp(device_path)); }
    // access follows links, so a link whose target is missing would also count as absent. The link
    // case of the deletion test can use this because the target is checked to be still there.
    static bool exists(const std::string &device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }
    // A photo and its thumbnail on the card, and the record naming them.
    static Json photo(const std::string &folder, const std::string &name) {
        // Making the thumbnail folder makes the photo's own folder on the way, so both files below
        // can be written.
        make_dirs(folder + "/.thumbnail", 0755);
        spit(folder + "/" + name, "p");
        spit(folder + "/.thumbnail/" + name, "t");
        // The record has the zero size that a scan would give it, but no creat_time. It is only
        // returned: the caller decides whether it goes into a document, or whether just its paths
        // are used.
        return Json{{"record_file", "unrecorded"}, {"filename", name}, {"file_url", folder + "/" + name},
                    {"file_thumbnail", folder + "/.thumbnail/" + name}, {"width", 0}, {"height", 0}};
    }
    static Json page(const Json &control, int storage_id = 0) {
        // The reply starts with the success fields filled in, as the listing only adds to it. A
        // test can then check that they are still there.
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        Get_Photo_list(reply, {{"storage_id", storage_id}, {"control", control}});
        return reply;
    }
    // Returns the first entry with this id, which matters because repeated loads can leave
    // several. The default of -1 keeps an entry without an id from matching. Without a match the
    // result is null, and looking up a key in it gives null again, so a comparison fails instead
    // of crashing.
    static Json cache_entry(int storage_id) {
        for (const Json &e : photo_list_cache_copy())
            if (e.value("storage_id", -1) == storage_id)
                return e;
        return Json();
    }

    // As a member it exists before SetUp stages the first file and goes only after TearDown has
    // run.
    TestRoot root_;
};

TEST_F(PhotoListTest, SavesAppendRecordsKeepOtherKeysAndRefuseADuplicate) {
    // The first photo on a card without a document makes it and the cache entry.
    Json tasks = Json::array({{{"enable", 0}, {"curr_file_name", "a.mp4"}}});
    // The task carries a file name but is not enabled, so the name must not reach the record:
    // "unrecorded" is expected below.
    ASSERT_EQ(Save_Photo_info(1920, 1080, tasks, 0, "1.jpg", "/mnt/sdcard/1.jpg", "/mnt/sdcard/.thumbnail/1.jpg",
                              noon()),
              0);
    Json want = {{"record_file", "unrecorded"},
                 {"creat_time", {{"year", 2024}, {"month", 1}, {"day", 1}, {"hour", 12}, {"minute", 0}, {"second", 5}}},
                 {"filename", "1.jpg"},
                 {"file_url", "/mnt/sdcard/1.jpg"},
                 {"file_thumbnail", "/mnt/sdcard/.thumbnail/1.jpg"},
                 {"width", 1920},
                 {"height", 1080}};
    // Comparing the text and not the parsed value also fixes the key order, the indent of four and
    // the final newline. The braces around want make it a list of one record.
    EXPECT_EQ(slurp("/mnt/sdcard/config.json"), Json({{"photo_files", {want}}}).dump(4) + "\n");
    EXPECT_EQ(photo_list_cache_copy(), Json::array({{{"photo_files", {want}}, {"storage_id", 0}}}));

    // "record_file" by the record status; the recorder's keys survive.
    spit("/mnt/sdcard/config.json", Json({{"record_task_list", {{{"index", "sdcard_0"}}}}}).dump(4));
    // The name comes from a task that is enabled: in c.jpg the first task is off and the second
    // gives rec.mp4. An enabled task without a file name leaves the key out altogether, while no
    // tasks, only disabled ones, or one without "enable" give "unrecorded".
    struct Case {
        const char *name;
        Json tasks;
        Json record_file; // null: absent
    } cases[] = {
        {"a.jpg", Json::array(), "unrecorded"},
        {"b.jpg", {{{"enable", 0}}, {{"enable", 0}}}, "unrecorded"},
        {"c.jpg", {{{"enable", 0}}, {{"enable", 1}, {"curr_file_name", "rec.mp4"}}}, "rec.mp4"},
        {"d.jpg", {{{"enable", 1}}}, nullptr},
        {"e.jpg", {{{"other", 1}}}, "unrecorded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Save_Photo_info(8, 8, c.tasks, 0, c.name, std::string("/mnt/sdcard/") + c.name, ".jpg", noon()), 0);
        // A save appends, so the newest record is the last one in the document read back from the
        // card.
        Json rec = doc("/mnt/sdcard/config.json")["photo_files"].back();
        EXPECT_EQ(rec["filename"], c.name);
        if (c.record_file.is_null())
            EXPECT_FALSE(rec.contains("record_file")) << rec.dump();
        else
            EXPECT_EQ(rec["record_file"], c.record_file);
    }
    Json saved = doc("/mnt/sdcard/config.json");
    // Sorted keys would put photo_files first, so this shows that the document keeps the order in
    // which its keys were written.
    EXPECT_EQ(saved.begin().key(), "record_task_list");
    // The staged document no longer had the record of 1.jpg, so the five saves make five records
    // and not six. The cache entry had held 1.jpg and must now follow the document.
    EXPECT_EQ(saved["photo_files"].size(), 5u);
    EXPECT_EQ(cache_entry(0)["photo_files"], saved["photo_files"]);

    const std::string before = slurp("/mnt/sdcard/config.json");
    // The file name alone decides what a duplicate is: the path differs here, yet the save is
    // refused with -1. Neither the document nor the cache may change.
    EXPECT_EQ(Save_Photo_info(8, 8, Json::array(), 0, "c.jpg", "/mnt/sdcard/x.jpg", ".jpg", noon()), -1);
    EXPECT_EQ(slurp("/mnt/sdcard/config.json"), before);
    EXPECT_EQ(cache_entry(0)["photo_files"], saved["photo_files"]);

    // A scan that found a photo's file before its record was saved gave it
    // a record without a size: the photo's own record replaces it.
    spit("/mnt/sdcard/late.jpg", "x");
    ASSERT_EQ(Photo_folder_scan(0), 0);
    // The list is taken after the scan as the new baseline, because a scan may also drop records
    // whose files are missing, and a.jpg to e.jpg were never written to the card.
    const Json found = doc("/mnt/sdcard/config.json")["photo_files"];
    ASSERT_EQ(found.back()["width"], 0);
    ASSERT_EQ(Save_Photo_info(640, 360, Json::array(), 0, "late.jpg", "/mnt/sdcard/late.jpg", ".jpg", noon()), 0);
    saved = doc("/mnt/sdcard/config.json");
    // The same count with a new width means that the record was replaced, not appended beside the
    // old one.
    ASSERT_EQ(saved["photo_files"].size(), found.size());
    EXPECT_EQ(saved["photo_files"].back()["width"], 640);
    EXPECT_EQ(saved["photo_files"].back()["file_thumbnail"], ".jpg");
    EXPECT_EQ(cache_entry(0)["photo_files"], saved["photo_files"]);
    // A record with a size is a photo's own: a second save is refused.
    EXPECT_EQ(Save_Photo_info(8, 8, Json::array(), 0, "late.jpg", "/mnt/sdcard/late.jpg", ".jpg", noon()), -1);

    // A document that does not parse is not replaced.
    spit("/mnt/sdcard/config.json", "{broken");
    // The parse error reaches the caller as an exception. Starting over with an empty document
    // would wipe the recorder's keys along with the photos, so the broken text has to stay as it
    // is.
    EXPECT_ANY_THROW(Save_Photo_info(8, 8, Json::array(), 0, "z.jpg", "/mnt/sdcard/z.jpg", ".jpg", noon()));
    EXPECT_EQ(slurp("/mnt/sdcard/config.json"), "{broken");
}

TEST_F(PhotoListTest, ListingPagesTheCache) {
    // None of these photos exists as a file, since a listing works from the cache alone. The first
    // three names probe the DICOM count, where only a lower-case ".dcm" ending counts, and photos
    // 3 and 4 lie outside /mnt to probe the web paths.
    for (int i = 0; i < 25; ++i) {
        std::string name = i == 0 ? "img.dcm" : i == 1 ? "img.DCM" : i == 2 ? "dcm" : std::to_string(i) + ".jpg";
        std::string url = i == 3 ? "/tmp/nas1/3.jpg" : i == 4 ? "/data/4.jpg" : "/mnt/sdcard/" + name;
        ASSERT_EQ(Save_Photo_info(8, 8, Json::array(), 0, name, url, ".jpg", noon()), 0);
    }
    // Page 3 of size 10 starts at (3 - 1) * 10 = 20 and holds the remaining 5 of 25. The last page
    // is 25 / size rounded up, so size 7 gives 4. Page 0 is taken as 1 and size 0 as 10. frontPage
    // and nextPage are simply current -1 and +1, even past the last page.
    struct Case {
        int page, size;
        size_t first, count; // count 0: data null
        Json control;
    } cases[] = {
        {3, 10, 20, 5, {{"num", 25}, {"firstPage", 1}, {"currentPage", 3}, {"lastPage", 3}, {"default_Record_Num", 10},
                        {"frontPage", 2}, {"nextPage", 4}}},
        {4, 10, 0, 0, {{"num", 25}, {"firstPage", 1}, {"currentPage", 4}, {"lastPage", 3}, {"default_Record_Num", 10},
                       {"frontPage", 3}, {"nextPage", 5}}},
        {0, 10, 0, 10, {{"num", 25}, {"firstPage", 1}, {"currentPage", 1}, {"lastPage", 3}, {"default_Record_Num", 10},
                        {"frontPage", 0}, {"nextPage", 2}}},
        {2, 0, 10, 10, {{"num", 25}, {"firstPage", 1}, {"currentPage", 2}, {"lastPage", 3}, {"default_Record_Num", 10},
                        {"frontPage", 1}, {"nextPage", 3}}},
        {1, 7, 0, 7, {{"num", 25}, {"firstPage", 1}, {"currentPage", 1}, {"lastPage", 4}, {"default_Record_Num", 7},
                      {"frontPage", 0}, {"nextPage", 2}}},
    };
    // The listing must follow the cache's order, so each page is compared with the stretch of this
    // list that begins at c.first.
    const Json all = cache_entry(0)["photo_files"];
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.size));
        Json r = page({{"currentPage", c.page}, {"default_Num", c.size}});
        EXPECT_EQ(r["rsp"], "succeed");
        EXPECT_EQ(r["total"], 25);
        EXPECT_EQ(r["total_dcm"], 1); // img.dcm only
        EXPECT_EQ(r["control"], c.control);
        if (c.count == 0) {
            EXPECT_TRUE(r["data"].is_null());
            continue;
        }
        ASSERT_EQ(r["data"].size(), c.count);
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(r["data"][i]["filename"], all[c.first + i]["filename"]);
    }
    Json first = page({{"currentPage", 1}, {"default_Num", 10}})["data"];
    // A path under /mnt/ is served below "files/", one under /tmp/ loses its leading slash, and
    // any other stays unchanged.
    EXPECT_EQ(first[0]["file_url_http"], "files/sdcard/img.dcm");
    EXPECT_EQ(first[3]["file_url_http"], "tmp/nas1/3.jpg");
    EXPECT_EQ(first[4]["file_url_http"], "/data/4.jpg");
    // The records have no file_url_j, so no web path for it may appear.
    EXPECT_FALSE(first[5].contains("file_url_j_http"));
    EXPECT_FALSE(cache_entry(0)["photo_files"][0].contains("file_url_http")); // never stored

    // Without the keys, and for a storage without an entry.
    for (const Json &control : {Json(), Json{{"currentPage", 1}}}) {
        // The reply starts out empty so that the comparison covers all that the listing sets. With
        // paging keys missing, data is an empty object, unlike the null for a page past the end.
        Json reply;
        Get_Photo_list(reply, {{"storage_id", 0}, {"control", control}});
        EXPECT_EQ(reply, Json({{"data", Json::object()}, {"total", 0}, {"total_dcm", 0}}));
    }
    EXPECT_EQ(page({{"currentPage", 1}, {"default_Num", 10}}, 1)["total"], 0);
    // A page number sent as a string is not converted: the type error reaches the caller.
    EXPECT_ANY_THROW(page({{"currentPage", "1"}, {"default_Num", 10}}));
}

// Each photo is named after its index, so the name of the first one on a page tells which offset
// was computed.
TEST_F(PhotoListTest, PagesNearTheIntegerLimitsCountIn64Bits) {
    for (int i = 0; i < 25; ++i) {
        const std::string name = std::to_string(i) + ".jpg";
        ASSERT_EQ(Save_Photo_info(8, 8, Json::array(), 0, name, "/mnt/sdcard/" + name, ".jpg", noon()), 0);
    }
    // The limits are held in 64 bits so that sums such as max32 - 1 and big + 1 in the table
    // cannot overflow themselves.
    const int64_t max32 = std::numeric_limits<int32_t>::max(), min32 = std::numeric_limits<int32_t>::min();
    const int64_t max64 = std::numeric_limits<int64_t>::max(), big = int64_t(1) << 40;
    // Page max32 of size max32 has an offset beyond 32 bits, and with max64 for both it is beyond
    // 64 bits too, yet each must simply count as past the end. Rounding up must hold as well: 25
    // photos at size max32 are one page, and at size 12 three, the last starting at 24 with one
    // photo. Negative values fall back to page 1 and size 10. The page after max64 fits only an
    // unsigned type.
    struct Case {
        int64_t page, size;
        size_t first, count; // count 0: data null
        Json current, per, last, front, next;
    } cases[] = {
        {max32, 10, 0, 0, max32, 10, 3, max32 - 1, int64_t(2147483648)},
        {1, max32, 0, 25, 1, max32, 1, 0, 2},
        {2, max32, 0, 0, 2, max32, 1, 1, 3},
        {max32, max32, 0, 0, max32, max32, 1, max32 - 1, int64_t(2147483648)},
        {min32, min32, 0, 10, 1, 10, 3, 0, 2},
        {3, 12, 24, 1, 3, 12, 3, 2, 4},
        {big, 3, 0, 0, big, 3, 9, big - 1, big + 1},
        {max64, max64, 0, 0, max64, max64, 1, max64 - 1, uint64_t(max64) + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.size));
        Json r = page({{"currentPage", c.page}, {"default_Num", c.size}});
        EXPECT_EQ(r["control"], Json({{"num", 25}, {"firstPage", 1}, {"currentPage", c.current},
                                      {"lastPage", c.last}, {"default_Record_Num", c.per}, {"frontPage", c.front},
                                      {"nextPage", c.next}}));
        if (c.count == 0) {
            EXPECT_TRUE(r["data"].is_null());
            continue;
        }
        ASSERT_EQ(r["data"].size(), c.count);
        EXPECT_EQ(r["data"][0]["filename"], std::to_string(c.first) + ".jpg");
    }

    // One case's pages, from a case entry of three photos.
    photo_list_cache_clear();
    Json files = Json::array();
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        files.push_back({{"filename", name}, {"file_url", std::string("/mnt/sdcard/") + name}});
    // In the case layout photo_files holds one object per case, each with its own files. The entry
    // is put straight into the cache, as the listing needs no document on the card.
    photo_list_cache_append({{"photo_files", {{{"files", files}, {"case_num", 1}}}}, {"storage_id", 0}});
    // Page 2^32 + 1 cut down to 32 bits would become page 1 and wrongly return a.jpg, so it must
    // give no data. Page 3 of size 1 starts at index 2 and returns c.jpg.
    struct CaseOfCase {
        int64_t page, size;
        size_t count; // from the first photo; 0: no data
    } case_pages[] = {
        {1, max32, 3}, {2, max32, 0}, {max32, max32, 0}, {max32, 1, 0}, {(int64_t(1) << 32) + 1, 1, 0},
        {max64, max64, 0}, {3, 1, 1},
    };
    for (const auto &c : case_pages) {
        SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.size));
        Json reply;
        Get_Photo_list_MED(reply, {{"storage_id", 0},
                                   {"case_num", 1},
                                   {"control", {{"currentPage", c.page}, {"default_Num", c.size}}}});
        // The total is that of the case whatever the page. A page past the end leaves data out
        // here, where Get_Photo_list sets it to null.
        EXPECT_EQ(reply["total"], 3);
        if (c.count == 0) {
            EXPECT_FALSE(reply.contains("data")) << reply.dump();
            continue;
        }
        ASSERT_EQ(reply["data"].size(), c.count);
        EXPECT_EQ(reply["data"][0]["filename"], c.page == 3 ? "c.jpg" : "a.jpg");
    }
}

TEST_F(PhotoListTest, ASaveReadsTheDocumentAgainOnceItsFileChanged) {
    const std::string path = "/mnt/sdcard/config.json";
    // Reads the card on every call, so it shows what was really written and not what the cache
    // holds.
    auto list_of = [&] { return doc(path)["photo_files"]; };
    auto save = [&](const std::string &name) {
        return Save_Photo_info(8, 8, Json::array(), 0, name, "/mnt/sdcard/" + name, ".jpg", noon());
    };
    spit(path, Json({{"record_task_list", {{{"index", "sdcard_0"}}}}, {"photo_files", Json::array()}}).dump(4));
    // Loads the entry first: when the card already has a document, a save does not make a missing
    // entry, as the end of this test shows. The two saves that follow have the document in use
    // before it is changed behind their back.
    ASSERT_EQ(Photo_list_refush(0, 1), 0);
    ASSERT_EQ(save("a.jpg"), 0);
    ASSERT_EQ(save("b.jpg"), 0);

    // Rewritten in place to a text of the same length, as fast as it goes.
    std::string text = slurp(path);
    // Both names have 8 characters and spit rewrites the same file, so neither size nor inode
    // gives the change away, and a coarse timestamp may not either. A save from a remembered copy
    // would bring back sdcard_0.
    text.replace(text.find("sdcard_0"), 8, "sdcard_9");
    spit(path, text);
    ASSERT_EQ(save("c.jpg"), 0);
    EXPECT_EQ(doc(path)["record_task_list"][0]["index"], "sdcard_9");
    EXPECT_EQ(list_of().size(), 3u);

    // Replaced whole by another writer that drops a record: listings keep
    // what the cache held until the next save takes the document's list.
    Json other = doc(path);
    // This removes a.jpg, leaving b and c in the document while the cache still has three. The
    // save of d.jpg then gives b, c and d in both.
    other["photo_files"].erase(0);
    other["storage_files"] = Json::array();
    ASSERT_EQ(write_file_atomic(fs_path(path), other.dump(4) + "\n"), 0);
    EXPECT_EQ(page({{"currentPage", 1}, {"default_Num", 10}})["total"], 3);
    ASSERT_EQ(save("d.jpg"), 0);
    Json saved = doc(path);
    EXPECT_TRUE(saved.contains("storage_files"));
    EXPECT_EQ(saved["photo_files"][0]["filename"], "b.jpg");
    EXPECT_EQ(cache_entry(0)["photo_files"], saved["photo_files"]);

    // A write that fails: the cache shows the photo, the next save starts
    // again from the file, which never got it.
    write_file_atomic_fail_in(fs_path("/mnt/sdcard"));
    // The save still returns 0 although the document could not be written: the result does not
    // tell whether the photo reached the card.
    EXPECT_EQ(save("e.jpg"), 0);
    write_file_atomic_fail_in("");
    EXPECT_EQ(cache_entry(0)["photo_files"].back()["filename"], "e.jpg");
    EXPECT_EQ(slurp(path), saved.dump(4) + "\n");
    ASSERT_EQ(save("f.jpg"), 0);
    // The new record is taken from the document and added to the list as it was before the failed
    // write. The texts match only if the document holds b, c, d and f, and the cache check below
    // shows that e.jpg has gone from there too.
    saved["photo_files"].push_back(list_of().back());
    EXPECT_EQ(saved["photo_files"].back()["filename"], "f.jpg");
    EXPECT_EQ(slurp(path), saved.dump(4) + "\n");
    EXPECT_EQ(cache_entry(0)["photo_files"], saved["photo_files"]);

    // A storage the cache has no entry of: only its document changes, and
    // the entry of another storage keeps its own list.
    photo_list_cache_clear();
    // Only storage 1 has an entry, while the save goes to storage 0. The entry must not be taken
    // for the one the save belongs to.
    photo_list_cache_append({{"photo_files", Json::array()}, {"storage_id", 1}});
    ASSERT_EQ(save("g.jpg"), 0);
    EXPECT_EQ(photo_list_cache_copy(), Json::array({{{"photo_files", Json::array()}, {"storage_id", 1}}}));
    EXPECT_EQ(list_of().back()["filename"], "g.jpg");
    ASSERT_EQ(Photo_list_refush(0, 1), 0);
    ASSERT_EQ(save("h.jpg"), 0);
    // Once its entry is loaded, storage 0 follows its document again, and the list of storage 1 is
    // still empty.
    EXPECT_EQ(cache_entry(0)["photo_files"], list_of());
    EXPECT_EQ(cache_entry(1)["photo_files"], Json::array());
}

TEST_F(PhotoListTest, DeletionRemovesOnlyFilesOnTheCard) {
    const std::string d = "/mnt/sdcard";
    spit("/tmp/sentinel.jpg", "keep");
    // The link target is the path below the test root, not the device path, as the system resolves
    // the link without knowing about fs_path.
    ASSERT_EQ(symlink(fs_path("/tmp/sentinel.jpg").c_str(), fs_path(d + "/link.jpg").c_str()), 0);
    Json twin = photo(d, "twin.jpg");
    spit(d + "/twin_j.jpg", "j");
    twin["file_url_j"] = d + "/twin_j.jpg";
    // Both records get the name dup.jpg but keep files of different names, so the test can see
    // whose files were removed.
    Json dup_old = photo(d, "dup_old.jpg");
    dup_old["filename"] = "dup.jpg";
    Json dup_new = photo(d, "dup_new.jpg");
    dup_new["filename"] = "dup.jpg";
    Json records = Json::array({photo(d, "a.jpg"), twin, dup_old, dup_new,
                                // crafted: every path of these leads off the card
                                {{"filename", "up.jpg"}, {"file_url", d + "/../../tmp/sentinel.jpg"},
                                 {"file_thumbnail", d + "/a.jpg"}},
                                {{"filename", "abs.jpg"}, {"file_url", "/tmp/sentinel.jpg"},
                                 {"file_thumbnail", "/tmp/sentinel.jpg"}},
                                {{"filename", "thumb.jpg"}, {"file_url", d + "/thumb.jpg"},
                                 {"file_thumbnail", d + "/.thumbnail/../../../tmp/sentinel.jpg"}},
                                {{"filename", "twin2.jpg"}, {"file_url", d + "/twin2.jpg"},
                                 {"file_thumbnail", d + "/.thumbnail/twin2.jpg"}, {"file_url_j", "/tmp/sentinel.jpg"}},
                                {{"filename", "link.jpg"}, {"file_url", d + "/link.jpg"}, {"file_thumbnail", d + "/x"}}});
    // These photos lie on the card although another path in their records leads off it. The valid
    // paths must still be deleted when one beside them is refused.
    spit(d + "/thumb.jpg", "p");
    spit(d + "/twin2.jpg", "p");
    spit(d + "/.thumbnail/twin2.jpg", "t");
    spit(d + "/config.json", Json({{"photo_files", records}}).dump(4));
    ASSERT_EQ(Photo_list_refush(0, 1), 0);

    // The cases run in order on one card, each starting from what the one before left. By the time
    // up.jpg comes, its thumbnail path a.jpg is already gone, so it has nothing to remove.
    struct Case {
        const char *name;
        std::vector<std::string> gone, kept;
    } cases[] = {
        {"a.jpg", {d + "/a.jpg", d + "/.thumbnail/a.jpg"}, {}},
        {"twin.jpg", {d + "/twin.jpg", d + "/.thumbnail/twin.jpg", d + "/twin_j.jpg"}, {}},
        // two records of one name: the later one's files
        {"dup.jpg", {d + "/dup_new.jpg", d + "/.thumbnail/dup_new.jpg"}, {d + "/dup_old.jpg"}},
        {"up.jpg", {}, {}},
        {"abs.jpg", {}, {}},
        {"thumb.jpg", {d + "/thumb.jpg"}, {}},
        {"twin2.jpg", {d + "/twin2.jpg", d + "/.thumbnail/twin2.jpg"}, {}},
        // the link goes, not what it points at
        {"link.jpg", {d + "/link.jpg"}, {}},
        {"nobody.jpg", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        // The request also names dup_old.jpg as a file of its own, and that file must survive:
        // what is deleted comes from the stored record, not from paths in the request.
        Del_photo(reply, {{"filename", c.name}, {"storage_id", 0}, {"file_url_j", d + "/dup_old.jpg"}});
        // The reply is the same whether files were removed, a path was refused or, as for
        // nobody.jpg, no record has the name.
        EXPECT_EQ(reply, Json({{"rsp", "succeed"}, {"status", "00000"}}));
        for (const auto &p : c.gone)
            EXPECT_FALSE(exists(p)) << p;
        for (const auto &p : c.kept)
            EXPECT_TRUE(exists(p)) << p;
        EXPECT_EQ(slurp("/tmp/sentinel.jpg"), "keep");
        // The recheck keeps what still opens, in the document and the cache.
        Json list = doc(d + "/config.json")["photo_files"];
        EXPECT_EQ(cache_entry(0)["photo_files"], list);
        // A record leaves the list because its photo no longer opens, not because it was named in
        // the request. The check goes through links, so link.jpg is dropped once the link itself
        // is gone.
        for (const Json &r : list)
            EXPECT_EQ(access(fs_path(r["file_url"].get<std::string>()).c_str(), R_OK), 0) << r.dump();
    }
    // The crafted records pointing at the sentinel still open, so they stay.
    Json left = doc(d + "/config.json")["photo_files"];
    std::vector<std::string> names;
    for (const Json &r : left)
        names.push_back(r["filename"]);
    EXPECT_EQ(names, (std::vector<std::string>{"dup.jpg", "up.jpg", "abs.jpg"}));

    // Deleting the last photos leaves an empty array; a request without its keys changes nothing.
    spit(d + "/config.json", Json({{"photo_files", {photo(d, "only.jpg")}}}).dump(4));
    Json reply;
    // Without storage_id the request is ignored, so the file must still be there afterwards.
    Del_photo(reply, {{"filename", "only.jpg"}});
    EXPECT_TRUE(exists(d + "/only.jpg"));
    // The document was staged anew without a load, so the cache entry was not told about only.jpg.
    // Both lists must still end up as the same empty array.
    Del_photo(reply, {{"filename", "only.jpg"}, {"storage_id", 0}});
    EXPECT_EQ(doc(d + "/config.json")["photo_files"], Json::array());
    EXPECT_EQ(cache_entry(0)["photo_files"], Json::array());
    EXPECT_TRUE(reply.empty());
    // A card without the document gets none from the recheck.
    ASSERT_EQ(unlink(fs_path(d + "/config.json").c_str()), 0);
    Del_photo(reply, {{"filename", "only.jpg"}, {"storage_id", 0}});
    EXPECT_FALSE(exists(d + "/config.json"));
}

TEST_F(PhotoListTest, FlatScanAndCacheLoadAndDrop) {
    const std::string d = "/mnt/sdcard";
    // This record has no file behind it and stands first, so the scan has to drop it for kept.jpg
    // to move to the front.
    Json gone = {{"filename", "gone.jpg"}, {"file_url", d + "/gone.jpg"}, {"file_thumbnail", d + "/.thumbnail/gone.jpg"}};
    Json kept = photo(d, "kept.jpg");
    spit(d + "/config.json", Json({{"record_task_list", Json::array()}, {"photo_files", {gone, kept}}}).dump(4));
    for (const char *name : {"A.JPG", "b.jpeg", "c.png", "d.Bmp", "e.dcm", "f.gif", "noext", "kept.jpg"})
        spit(d + "/" + name, "x");
    ASSERT_EQ(Photo_folder_scan(0), 0);
    Json saved = doc(d + "/config.json");
    EXPECT_EQ(saved.begin().key(), "record_task_list");
    // A folder is read in no fixed order, so the names are compared as a set. The upper-case and
    // mixed-case endings are taken, while .dcm, .gif and a name without an ending are passed over.
    std::set<std::string> names;
    for (const Json &r : saved["photo_files"]) {
        names.insert(r["filename"].get<std::string>());
        // The record of kept.jpg was there before the scan and stays as it was, without a
        // creat_time, so the checks for new records do not fit it.
        if (r["filename"] == "kept.jpg")
            continue;
        const std::string n = r["filename"];
        EXPECT_EQ(r["record_file"], "unrecorded");
        EXPECT_EQ(r["file_url"], d + "/" + n);
        EXPECT_EQ(r["file_thumbnail"], d + "/.thumbnail/" + n);
        EXPECT_EQ(r["width"], 0);
        EXPECT_EQ(r["height"], 0);
        EXPECT_EQ(r["creat_time"].size(), 6u);
        std::vector<std::string> keys;
        // The scan has to write its keys in the same order as a save, so that both kinds of record
        // look alike in the document.
        for (auto it = r.begin(); it != r.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"record_file", "creat_time", "filename", "file_url",
                                                  "file_thumbnail", "width", "height"}));
    }
    EXPECT_EQ(names, (std::set<std::string>{"kept.jpg", "A.JPG", "b.jpeg", "c.png", "d.Bmp"}));
    EXPECT_EQ(saved["photo_files"][0]["filename"], "kept.jpg"); // old records first

    // Loads without drops pile up; one drop erases the first only.
    ASSERT_EQ(Photo_list_refush(0, 1), 0);
    ASSERT_EQ(Photo_list_refush(0, 1), 0);
    ASSERT_EQ(Photo_list_refush(0, 7), 0);
    ASSERT_EQ(photo_list_cache_copy().size(), 2u);
    EXPECT_EQ(photo_list_cache_copy()[0], Json({{"photo_files", saved["photo_files"]}, {"storage_id", 0}}));
    spit(d + "/config.json", Json({{"record_task_list", Json::array()}}).dump(4));
    ASSERT_EQ(Photo_list_refush(0, 1), 0);
    // The third load makes three entries and the drop takes the oldest, so two are left and the
    // newest is at index 1.
    ASSERT_EQ(Photo_list_refush(0, 0), 0);
    Json cache = photo_list_cache_copy();
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache[1], Json({{"storage_id", 0}})); // a document without a list
    unlink(fs_path(d + "/config.json").c_str());
    photo_list_cache_clear();
    ASSERT_EQ(Photo_list_refush(0, 1), 0);
    // A missing document gives an empty object as the list, whereas a document without a list
    // leaves the key out, as the check before this one shows.
    EXPECT_EQ(photo_list_cache_copy(), Json::array({{{"storage_id", 0}, {"photo_files", Json::object()}}}));

    // A storage that is not mounted cannot be scanned.
    EXPECT_EQ(Photo_folder_scan(1), 1);
}

TEST_F(PhotoListTest, CaseLayoutScansSavesListsAndDeletes) {
    // This product with patient mode on keeps its records in a folder per case below the root
    // named in r, so it has to be set before the scans look for them.
    set_product(4, 1);
    const std::string r = "/mnt/sdcard/DCIM/QuraDVR";
    ASSERT_TRUE(make_dirs(r, 0755));
    for (const char *c : {"case_1", "case_2", "case_3", "case_1a"})
        make_dirs(r + "/" + c, 0755);
    // The first patient is known only to the storage document and the third only to the document
    // in its own folder, so each scan has to carry one of them across.
    Json p1 = {{"case_num", 1}, {"path", r + "/case_1"}, {"firstname", "A"}};
    Json p3 = {{"case_num", 3}, {"path", r + "/case_3"}, {"firstname", "C"}};
    spit(r + "/config.json", Json({{"patient_list", {p1}}, {"current_patient", p1}}).dump(4));
    spit(r + "/case_3/patient_info.json", Json({{"patient_info", p3}}).dump(4));
    // The document is complete and has its own case number, so the folder name alone is what keeps
    // this case out of the list.
    spit(r + "/case_1a/patient_info.json", Json({{"patient_info", {{"case_num", 9}}}}).dump(4));
    Json one = photo(r + "/case_1", "one.jpg");

    // case_3 joins the list; case_2 (no document) and case_1a do not.
    ASSERT_EQ(Case_folder_scan(0), 0);
    Json storage = doc(r + "/config.json");
    ASSERT_EQ(storage["patient_list"].size(), 2u);
    EXPECT_EQ(storage["patient_list"][1], p3);
    EXPECT_EQ(storage["current_patient"], p1);

    // case_1 had no document: it gets its patient and its photo.
    ASSERT_EQ(Case_photo_scan(0), 0);
    Json case1 = doc(r + "/case_1/patient_info.json");
    // The patient can only have come from patient_list, as the case folder held nothing but the
    // photo.
    EXPECT_EQ(case1["patient_info"], p1);
    ASSERT_EQ(case1["photo_files"].size(), 1u);
    EXPECT_EQ(case1["photo_files"][0]["file_url"], r + "/case_1/one.jpg");
    // A case without photos is left as it was: the scan does not add an empty list.
    EXPECT_EQ(doc(r + "/case_3/patient_info.json"), Json({{"patient_info", p3}}));

    ASSERT_EQ(Photo_list_refush_4k_lite(0, 1), 0);
    // Only listed cases get an element, so case_2 is missing. A case whose document has no list
    // yet gets an empty object for its files, not an empty array.
    EXPECT_EQ(cache_entry(0), Json({{"photo_files",
                                     {{{"files", case1["photo_files"]}, {"case_num", 1}},
                                      {{"case_num", 3}, {"files", Json::object()}}}},
                                    {"storage_id", 0}}));

    // A save goes to the current case; a DICOM save to the patient's case.
    Json two = photo(r + "/case_1", "two.jpg");
    ASSERT_EQ(Save_Photo_info_4k_lite(8, 8, Json::array(), 0, "two.jpg", two["file_url"], two["file_thumbnail"],
                                      noon()),
              0);
    Json patient3 = {{"id", "7"}, {"day", 1}, {"month", 2}, {"year", 2000}, {"thirdname", nullptr},
                     {"secondname", "B"}, {"firstname", "C"}, {"gender", 1}, {"case_num", 3}};
    spit(r + "/config.json", Json({{"patient_list", {p1, p3}}, {"current_patient", p3}}).dump(4));
    ASSERT_EQ(Save_Photo_info_MED(8, 8, Json::array(), 0, "x.dcm", r + "/case_3/x.dcm", r + "/.thumbnail/x.jpg",
                                  r + "/.thumbnail/x_j.jpg", patient3, noon()),
              0);
    Json x = doc(r + "/case_3/patient_info.json")["photo_files"][0];
    EXPECT_EQ(x["file_url_j"], r + "/.thumbnail/x_j.jpg");
    // The photo's record takes over the patient's fields without case_num, and a null name stays
    // null.
    EXPECT_EQ(x["patient_info"], Json({{"id", "7"}, {"day", 1}, {"month", 2}, {"year", 2000}, {"thirdname", nullptr},
                                       {"secondname", "B"}, {"firstname", "C"}, {"gender", 1}}));

    // Here page 0 means no paging, so both photos come back although the size is 1. Page 2 of size
    // 1 starts at index 1, which is two.jpg. Unlike in Get_Photo_list, size 0 is not turned into
    // 10. The cache is not loaded again after the saves, so they must have updated it.
    struct Case {
        int case_num, page, size;
        std::vector<std::string> names;
    } cases[] = {
        {1, 0, 1, {"one.jpg", "two.jpg"}}, // page 0: every photo
        {1, 2, 1, {"two.jpg"}},
        {1, 1, 0, {}}, // an empty page sets no data
        {3, 1, 10, {"x.dcm"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.case_num) + "/" + std::to_string(c.page));
        Json reply;
        Get_Photo_list_MED(reply, {{"storage_id", 0},
                                   {"case_num", c.case_num},
                                   {"control", {{"currentPage", c.page}, {"default_Num", c.size}}}});
        EXPECT_FALSE(reply.contains("control"));
        EXPECT_EQ(reply["total_dcm"], c.case_num == 3 ? 1 : 0);
        if (c.names.empty()) {
            EXPECT_FALSE(reply.contains("data"));
            continue;
        }
        ASSERT_EQ(reply["data"].size(), c.names.size()) << reply.dump();
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(reply["data"][i]["filename"], c.names[i]);
        // rfind from position 0 can only match at the very start, so this tests the prefix.
        EXPECT_EQ(reply["data"][0]["file_url_http"].get<std::string>().rfind("files/sdcard/DCIM/", 0), 0u);
    }
    Json none;
    Get_Photo_list_MED(none, {{"storage_id", 0}, {"case_num", 5}, {"control", {{"currentPage", 1}, {"default_Num", 1}}}});
    // An unknown case gives an empty array and a total of 0, without the total_dcm that a known
    // case gets.
    EXPECT_EQ(none, Json({{"data", Json::array()}, {"total", 0}}));

    // Deleting a case's photos down to none.
    for (const char *name : {"one.jpg", "two.jpg"}) {
        Json reply;
        Del_photo_4k_lite(reply, {{"filename", name}, {"storage_id", 0}, {"case_num", 1}});
        EXPECT_FALSE(exists(r + "/case_1/" + name));
    }
    EXPECT_EQ(doc(r + "/case_1/patient_info.json")["photo_files"], Json::array());
    // The case keeps its element when its last photo goes, and its files end as an empty array.
    EXPECT_EQ(cache_entry(0)["photo_files"][0], Json({{"files", Json::array()}, {"case_num", 1}}));
}

TEST_F(PhotoListTest, NamesAndPaths) {
    // The ending is compared without regard to case, and only the last one counts, so e.jpg.txt is
    // no image. It needs its dot, which "jpg" alone lacks, and a DICOM file is not an image here
    // either.
    struct {
        const char *name;
        bool image;
    } images[] = {{"A.JPG", true}, {"b.jpeg", true}, {"x.png", true}, {"y.bmp", true}, {"c.dcm", false},
                  {"d.gif", false}, {"jpg", false},  {"e.jpg.txt", false}};
    for (const auto &c : images)
        EXPECT_EQ(is_image_file_name(c.name), c.image) << c.name;
    // The whole name must fit: "case_" in lower case, then at least one digit and nothing else.
    struct {
        const char *name;
        bool match;
    } cases[] = {{"case_12", true}, {"case_", false}, {"case_1a", false}, {"xcase_1", false}, {"Case_1", false}};
    for (const auto &c : cases)
        EXPECT_EQ(is_case_folder_name(c.name), c.match) << c.name;
    struct {
        const char *path;
        const char *web;
    } webs[] = {{"/mnt/sdcard/DCIM/a.jpg", "files/sdcard/DCIM/a.jpg"},
                {"/tmp/nas1/a.jpg", "tmp/nas1/a.jpg"},
                {"/data/a.jpg", "/data/a.jpg"}};
    for (const auto &c : webs)
        EXPECT_EQ(photo_http_path(c.path), c.web);
    for (const char *d : {"/mnt/sdcard/.thumbnail", "/mnt/USB1", "/tmp/nas1"})
        ASSERT_TRUE(make_dirs(d, 0755)) << d;
    // Storage 0 is /mnt/sdcard, 1 is /mnt/USB1 and 3 is /tmp/nas1. The root itself is not inside,
    // and /mnt/sdcardx shows that a shared prefix is not enough. A ".." step that leads out is
    // refused, as /mnt/sdcard/a/../../b means /mnt/b, but dots within a name such as a..b.jpg are
    // fine. An unknown id such as 7 contains nothing.
    struct {
        const char *path;
        int storage;
        bool inside;
    } inside[] = {{"/mnt/sdcard/a.jpg", 0, true},        {"/mnt/sdcard/.thumbnail/a.jpg", 0, true},
                  {"/mnt/sdcard", 0, false},             {"/mnt/sdcard/", 0, false},
                  {"/mnt/sdcardx/a.jpg", 0, false},      {"/mnt/sdcard/../USB1/a.jpg", 0, false},
                  {"/mnt/sdcard/a/../../b", 0, false},   {"/mnt/USB1/a.jpg", 0, false},
                  {"/mnt/USB1/a.jpg", 1, true},          {"/tmp/nas1/a..b.jpg", 3, true},
                  {"relative/a.jpg", 0, false},          {"/mnt/sdcard/a.jpg", 7, false}};
    for (const auto &c : inside)
        EXPECT_EQ(storage_path_confined(c.path, c.storage), c.inside) << c.path << " " << c.storage;
}

} // namespace
