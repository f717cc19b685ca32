#include "log.h"
#include "test_root.h"
#include "utils.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        log_init();
        log_set_save(1);
        log_buffer_clear();
    }
    void TearDown() override {
        log_set_save(0);
        log_buffer_clear();
    }
    TestRoot root;
};

TEST_F(LogTest, ConsoleAndBufferFormats) {
    CaptureStdout();
    EXPECT_EQ(log_debug("Record.cpp", "Record_start", 42, "started %d\n", 7), 0);
    EXPECT_EQ(log_error("disk.cpp", "mount", 9, "failed\n"), 0);
    EXPECT_EQ(log_warning("storage.cpp", "check", 3, "low\n"), 0);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(out, "|-> Record.cpp->Record_start (line:42)] started 7\n"
                   "|-> \33[0;31m ERROR! [disk.cpp->mount (line:9) failed\n\33[0m"
                   "|-> \33[0;33m WARNING! [storage.cpp->check (line:3) low\n\33[0m");

    std::string buf = log_buffer_snapshot();
    std::regex want(" --- <\\d{4}-\\d{2}-\\d{2}> --- \n"
                    "DBG\\[<\\d{2}:\\d{2}:\\d{2}>\\] started 7\n"
                    "ERR\\[<\\d{2}:\\d{2}:\\d{2}>\\] failed\n"
                    "WAR\\[<\\d{2}:\\d{2}:\\d{2}>\\] low\n");
    EXPECT_TRUE(std::regex_match(buf, want)) << buf;
}

TEST_F(LogTest, LengthLimitAndSaveSwitch) {
    std::string ok(kLogMaxMessage, 'a');
    std::string too_long(kLogMaxMessage + 1, 'a');
    CaptureStdout();
    EXPECT_EQ(log_debug("f", "g", 1, "%s", ok.c_str()), 0);
    EXPECT_EQ(log_debug("f", "g", 1, "%s", too_long.c_str()), -1);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("Logs too long,can not save!\n"), std::string::npos);
    EXPECT_EQ(log_buffer_snapshot().find(too_long), std::string::npos);

    log_set_save(0);
    log_buffer_clear();
    CaptureStdout();
    log_debug("f", "g", 1, "not kept\n");
    GetCapturedStdout();
    EXPECT_EQ(log_buffer_snapshot(), "");
}

TEST_F(LogTest, FlushWritesTheLogFileAndRemoveNeedsSaveOff) {
    CaptureStdout();
    log_debug("f", "g", 1, "to the file\n");
    GetCapturedStdout();
    EXPECT_EQ(log_flush(), 0);
    std::string file;
    ASSERT_TRUE(read_file(root.path() + "/mnt/appslog/vidcore.log", &file));
    EXPECT_NE(file.find("] to the file\n"), std::string::npos);
    EXPECT_EQ(log_buffer_snapshot(), "");

    EXPECT_EQ(log_remove_files(), -1); // saving is on
    log_set_save(0);
    EXPECT_EQ(log_remove_files(), 0);
    EXPECT_FALSE(read_file(root.path() + "/mnt/appslog/vidcore.log", &file));
}

TEST_F(LogTest, PathsPerType) {
    EXPECT_EQ(log_file_path(LOG_TYPE_VIDCORE), "/mnt/appslog/vidcore.log");
    EXPECT_EQ(log_download_path(LOG_TYPE_VIDCORE), "files/appslog/vidcore.log");
    EXPECT_EQ(log_file_path(99), "");
    EXPECT_EQ(log_download_path(-1), "");
}

TEST_F(LogTest, AuxiliaryFileGetsStampedLines) {
    CaptureStdout();
    log_file_printf("before open\n");
    ASSERT_EQ(log_file_open(), 0);
    log_file_printf("mount sdcard\n");
    log_file_print("plain\n");
    log_file_printf("%s", std::string(5000, 'x').c_str()); // cut, never overrun
    log_file_close();
    std::string out = GetCapturedStdout();
    std::string file;
    ASSERT_TRUE(read_file(root.path() + "/mnt/appslog/MERUDAX_LOG.log", &file));
    EXPECT_TRUE(std::regex_search(file, std::regex("^<\\d{2}:\\d{2}:\\d{2}>mount sdcard\nplain\n")));
    EXPECT_EQ(file.find("before open"), std::string::npos);
    size_t last_line = file.size() - file.find("plain\n") - 6;
    EXPECT_EQ(last_line, 1023u); // at most 1024 bytes with the terminator
}
