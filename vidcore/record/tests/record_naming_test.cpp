// Record file names, the folder's next number and the counter files.
#include "av_record.h"
#include "hostroot.h"
#include "record_naming.h"
#include "recorder_fixture.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>

namespace {

// Device-side path: the functions under test get it unchanged, while the test's own file access
// goes through fs_path first.
const std::string kDir = "/mnt/sdcard/DCIM/OrvikPTZ";

class NamingTest : public ::testing::Test {
  protected:
    void SetUp() override { rec_test::make_dirs(kDir); }
    // Truncates on open, so a second put of a name replaces its content. Without bytes it leaves
    // an empty file, enough where only the name counts.
    void put(const std::string &name, const std::string &bytes = "") {
        std::ofstream(fs_path(kDir + "/" + name), std::ios::binary) << bytes;
    }
    // A file that can't be opened reads as an empty string, so a missing counter file fails a
    // comparison with le32 instead of stopping the test.
    std::string bytes(const std::string &name) {
        std::ifstream f(fs_path(kDir + "/" + name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // Copies the integer's bytes as they lie in memory: on a little-endian host 41 becomes 29 00
    // 00 00 in hex.
    static std::string le32(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
    // Constructed with the fixture, so it is in place before SetUp makes the folder.
    TestRoot root_;
};

struct Output {
    std::string out, err;
};

// Runs fn with both streams redirected. A failed EXPECT inside fn prints into the captured stdout
// too, so a later comparison of out can fail along with it. Calls must not nest: gtest allows one
// capture per stream at a time.
template <class F> Output captured(F fn) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fn();
    fflush(stdout);
    fflush(stderr);
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}


TEST_F(NamingTest, NamesAndExtensions) {
    // 7 and -1 stand for formats outside the known ones, which fall back to .mp4.
    const std::pair<int, const char *> ext[] = {{0, ".mp4"}, {1, ".ts"}, {2, ".mov"}, {7, ".mp4"}, {-1, ".mp4"}};
    for (auto &e : ext)
        EXPECT_EQ(record_extension(e.first), e.second) << e.first;

    // The clock may tick while the name is made, so each second from before to after is accepted.
    time_t before = time(nullptr);
    std::string stamp = record_time_name();
    time_t after = time(nullptr);
    std::set<std::string> expected;
    for (time_t t = before; t <= after; ++t) {
        struct tm lt {};
        localtime_r(&t, &lt);
        char buf[32];
        strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &lt);
        expected.insert(buf);
    }
    // Four digits of year and five two-digit fields.
    EXPECT_EQ(stamp.size(), 14u);
    EXPECT_TRUE(expected.count(stamp)) << stamp;

    EXPECT_EQ(record_file_name(stamp, "", ".mp4"), stamp + ".mp4");
    EXPECT_EQ(record_file_name(stamp, "NORM", ".mp4"), "NORM" + stamp + ".mp4");
    EXPECT_EQ(record_file_path(kDir, "0041", "MERUDAX_", ".ts"), kDir + "/MERUDAX_0041.ts");
}

TEST_F(NamingTest, NextNumberInFolder) {
    for (const char *n : {"NORM0007.MP4", "NORM0012.mp4", "NORMx3.mp4", "NORM.mp4", "OTHER0099.mp4"})
        put(n);
    // NORM0012 is the highest match, hence 0013. Names without digits right after the prefix and
    // names with another prefix don't count.
    Output o = captured([&] { EXPECT_EQ(find_file_max_num(kDir.c_str(), "NORM", ".mp4"), "0013"); });
    EXPECT_EQ(o.out, "Max file number: 12\n");
    // An existing folder without a match starts at 0001; 0000 is kept for the failures below.
    EXPECT_EQ(find_file_max_num(kDir.c_str(), "NONE", ".mp4"), "0001");

    o = captured([&] { EXPECT_EQ(find_file_max_num((kDir + "/gone").c_str(), "NORM", ".mp4"), "0000"); });
    EXPECT_EQ(o.err, "Directory does not exist: " + kDir + "/gone\n");
    o = captured([&] { EXPECT_EQ(find_file_max_num(nullptr, "NORM", ".mp4"), "0000"); });
    EXPECT_EQ(o.err, "Invalid arguments for find_file_max_num.\n");
}

// The counter file: what it holds, what the read answers and reports, and
// what the record counter then names and writes back.
TEST_F(NamingTest, CounterFiles) {
    struct Case {
        const char *label;
        bool present;
        std::string content;
        int32_t read;
        const char *out, *err, *name;
        int32_t written;
    } cases[] = {
        {"missing", false, "", 1, "", "Unable to open file for reading.\n", "0001", 2},
        {"zero", true, le32(0), 1, "num read from file: 0\n", "", "0001", 2},
        {"negative", true, le32(-5), 1, "num read from file: -5\n", "", "0001", 2},
        {"41", true, le32(41), 41, "num read from file: 41\n", "", "0041", 42},
        {"short", true, std::string("\x05\x00", 2), 5, "", "Error occurred during reading.\n", "0005", 6},
        {"long", true, le32(12345) + "junk", 12345, "num read from file: 12345\n", "", "12345", 12346},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Removes what the previous case wrote back, so that "missing" really has no file.
        unlink(fs_path(kDir + "/.RecSize").c_str());
        if (c.present)
            put(".RecSize", c.content);
        Output o = captured([&] { EXPECT_EQ(read_rec_size(kDir), c.read); });
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
        // Taking a name also advances the counter, so this must follow the plain read above. For
        // "short", the two bytes give 5, the name is 0005 and 6 is stored as four full bytes.
        EXPECT_EQ(record_number_name(kDir, "", ".mp4"), c.name);
        EXPECT_EQ(bytes(".RecSize"), le32(c.written));
    }

    // Each counter has its own file.
    write_photo_size(kDir, 9);
    write_rec_cycle_size(kDir, 3);
    EXPECT_EQ(bytes("PhotoSize"), le32(9));
    EXPECT_EQ(read_rec_cycle_size(kDir), 3);
    // Uses the stored 9 and leaves 10 for the next photo.
    EXPECT_EQ(photo_number_name(kDir, "", ".jpg"), "0009");
    EXPECT_EQ(read_photo_size(kDir), 10);

    Output o = captured([&] { write_rec_size(kDir + "/gone", 5); });
    EXPECT_EQ(o.err, "Unable to open file for writing.\n");
    // The failed write must not create the folder either.
    EXPECT_NE(access(fs_path(kDir + "/gone").c_str(), F_OK), 0);
}

// A new name never lands on a file that is there: the same second twice,
// and a counter that a power cut set back to 1.
TEST_F(NamingTest, NeverOverwrites) {
    // Two recorders opened one after the other keep two files, whatever the
    // clock did in between.
    std::set<std::string> files;
    // The first recorder has opened its file before the second name is chosen, so a repeat within
    // the same second meets an existing file.
    for (int i = 0; i < 2; ++i) {
        std::string base = record_base_name(0, kDir, "", ".mp4");
        AVRecorder rec;
        rec_test::setup_recorder(rec, kDir, record_file_name(base, "", ".mp4"), 0, 0, 0);
        ASSERT_EQ(Init_AVRecorder(rec), 1);
        // The set merges equal paths, so a size of 2 proves the names differ.
        files.insert(rec.recordFile);
        Close_AVRecorder(rec);
    }
    EXPECT_EQ(files.size(), 2u);
    for (auto &f : files)
        EXPECT_EQ(access(fs_path(f).c_str(), F_OK), 0) << f;

    put("20240111111111.mp4");
    put("20240111111111_1.mp4");
    EXPECT_EQ(record_free_base(kDir, "20240111111111", "", ".mp4"), "20240111111111_2");
    // The extension is part of the check: the .mp4 files don't block a .ts of the same base.
    EXPECT_EQ(record_free_base(kDir, "20240111111111", "", ".ts"), "20240111111111");

    for (const char *n : {"N0001.mp4", "N0002.mp4", "N0003.mp4", "N0007.mp4"})
        put(n);
    unlink(fs_path(kDir + "/.RecSize").c_str());
    // With no counter file the count starts at 1, which is taken. The name goes past the highest
    // number, 7, and not into the gap at 4; the counter then moves on to 9.
    EXPECT_EQ(record_base_name(8, kDir, "N", ".mp4"), "0008");
    EXPECT_EQ(bytes(".RecSize"), le32(9));
    // A counter that points at a free name keeps its number.
    write_rec_size(kDir, 5);
    EXPECT_EQ(record_number_name(kDir, "N", ".mp4"), "0005");
    // This mode numbers from the folder, whose highest is still 7, and not from the counter.
    EXPECT_EQ(record_base_name(5, kDir, "N", ".mp4"), "0008");
}

TEST_F(NamingTest, FileSizeInMiB) {
    // 1.5 * 1024 * 1024 bytes, so a result rounded to whole mebibytes would fail.
    put("clip.mp4", std::string(1572864, 'x'));
    EXPECT_DOUBLE_EQ(getFileSize(kDir + "/clip.mp4"), 1.5);
    // A missing file gives 0.0 and prints nothing, so the size alone can't tell it from an empty
    // one.
    Output o = captured([&] { EXPECT_EQ(getFileSize(kDir + "/missing.mp4"), 0.0); });
    EXPECT_EQ(o.out + o.err, "");
}

} // namespace
