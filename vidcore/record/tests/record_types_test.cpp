// The stored forms of record tasks and record files, and the limit tables.
#include "record_types.h"

#include <gtest/gtest.h>

namespace {

// Collects the names in iteration order, so comparing the result with a list checks order as well
// as content. The lists expected below are not alphabetical, so they match only while Json
// iterates in insertion order.
std::vector<std::string> keys(const Json &o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it)
        k.push_back(it.key());
    return k;
}

} // namespace

TEST(RecordRecords, TaskWritesItsKeysInOrderAndReadsBack) {
    // A null pointer gives an empty object, not JSON null and not a crash.
    EXPECT_EQ(record_task_to_json(nullptr), Json::object());
    EXPECT_EQ(record_file_to_json(nullptr), Json::object());

    RecordTask t;
    t.index = "usb1_0";
    t.file_name_prefix = "MERUDAX_";
    t.name = "USB1";
    t.record_format = 2;
    t.record_mode = 1;
    t.record_loop_mode = 1;
    t.limit_type = 1;
    t.size_limit = 2;
    t.time_limit = 3;
    t.enable = 3;
    t.storage_id = 1;
    t.stream_id = 0;
    t.audio_stream_id = 1;
    t.status = -7;
    // run_flag and record_folder get values other than their start values, so that their absence
    // from the stored form can be seen below.
    t.run_flag = 1;
    t.record_folder = "/mnt/USB1/DCIM/OrvikPTZ";
    t.curr_file_name = "20240111111111.mov";
    Json j = record_task_to_json(&t);
    // The whole list is compared, so a key that is added, dropped or moved fails here. run_flag
    // and record_folder are not among the keys.
    EXPECT_EQ(keys(j), (std::vector<std::string>{"index", "file_name_prefix", "name", "record_format", "record_mode",
                                                 "record_loop_mode", "limit_type", "size_limit", "time_limit",
                                                 "enable", "storage_id", "stream_id", "audio_stream_id", "status",
                                                 "curr_file_name"}));
    EXPECT_EQ(j["status"], -7);
    EXPECT_EQ(j["curr_file_name"], "20240111111111.mov");

    RecordTask back = record_task_from_json(j);
    RecordTask expect = t;
    // These three do not survive the round trip. curr_file_name is the odd one: it is written to
    // the JSON, yet the reader leaves it empty.
    expect.run_flag = 0;
    expect.record_folder.clear();
    expect.curr_file_name.clear();
    EXPECT_EQ(record_task_to_json(&back), record_task_to_json(&expect));
    // The JSON comparison cannot show these two fields, since neither is written, so they are
    // checked directly.
    EXPECT_EQ(back.run_flag, 0);
    EXPECT_EQ(back.record_folder, "");
}

// Tasks take integers only, file records any number; wrong types keep the
// start values.
TEST(RecordRecords, ReadersByType) {
    // Each wrong value has its own kind: 2.0 is a float, true a boolean, "1" a string. None is
    // converted, so size_limit and time_limit stay 0 and storage_id stays -1.
    RecordTask t = record_task_from_json(Json::parse(
        R"({"index":3,"name":"SD CARD","size_limit":2.0,"time_limit":true,"storage_id":"1","enable":1,
            "stream_id":4294967297,"status":-2,"curr_file_name":"x.mp4"})"));
    EXPECT_EQ(t.index, "");
    EXPECT_EQ(t.name, "SD CARD");
    EXPECT_EQ(t.size_limit, 0);
    EXPECT_EQ(t.time_limit, 0);
    EXPECT_EQ(t.storage_id, -1);
    EXPECT_EQ(t.enable, 1);
    // 4294967297 is 2^32 + 1, so narrowing to 32 bits leaves 1; the value is neither clamped nor
    // rejected.
    EXPECT_EQ(t.stream_id, 1); // the low 32 bits
    EXPECT_EQ(t.status, -2);
    EXPECT_EQ(t.curr_file_name, "");
    // An array in place of the object gives a task with its start values and does not throw.
    EXPECT_EQ(record_task_from_json(Json::array({1, 2})).storage_id, -1);

    RecordFile f = record_file_from_json(Json::parse(
        R"({"task_id":"sdcard_0","filename":7,"file_size":12.7,"duration":-3.9,"case_num":5,
            "end_time_obj":{"year":2024,"month":1.5,"day":"11","hour":23}})"));
    EXPECT_EQ(f.task_id, "sdcard_0");
    EXPECT_EQ(f.filename, "");
    // Fractions are cut toward zero, not rounded: 12.7 becomes 12, -3.9 becomes -3, and a month of
    // 1.5 becomes 1.
    EXPECT_EQ(f.file_size, 12);
    EXPECT_EQ(f.duration, -3);
    EXPECT_EQ(f.case_num, 5);
    EXPECT_EQ(f.start_time_obj.year, 0);
    EXPECT_EQ(f.start_time_obj.second, 0);
    EXPECT_EQ(f.end_time_obj.year, 2024);
    EXPECT_EQ(f.end_time_obj.month, 1);
    EXPECT_EQ(f.end_time_obj.day, 0);
    EXPECT_EQ(f.end_time_obj.hour, 23);
    RecordFile none = record_file_from_json(Json("text"));
    // The start value is -1 here, which keeps an unread size apart from an empty file's 0.
    EXPECT_EQ(none.file_size, -1);
    EXPECT_EQ(none.duration, -1);
    EXPECT_EQ(none.case_num, -1);

    // null is no time at all; any other non-object is the library's error.
    EXPECT_NO_THROW(record_file_from_json(Json::parse(R"({"start_time_obj":null})")));
    EXPECT_THROW(record_file_from_json(Json::parse(R"({"start_time_obj":5})")), nlohmann::detail::type_error);
    EXPECT_THROW(record_file_from_json(Json::parse(R"({"end_time_obj":[1]})")), nlohmann::detail::type_error);
}

TEST(RecordRecords, FileWritesItsKeysInOrder) {
    RecordFile f;
    f.task_id = "sdcard_0";
    f.start_time = "2024-01-11 11:11:11";
    f.end_time = "2024-01-11 11:26:11";
    f.filename = "20240111111111.mp4";
    f.file_url = "/mnt/sdcard/DCIM/OrvikPTZ/20240111111111.mp4";
    f.file_size = 1500;
    // From 11:11:11 to 11:26:11 is 15 minutes, or 900 seconds.
    f.duration = 900;
    f.case_num = -1;
    f.start_time_obj = {2024, 1, 11, 11, 11, 11};
    f.end_time_obj = {2024, 1, 11, 11, 26, 11};
    Json j = record_file_to_json(&f);
    EXPECT_EQ(keys(j), (std::vector<std::string>{"task_id", "start_time", "end_time", "filename", "file_url",
                                                 "file_size", "duration", "case_num", "start_time_obj",
                                                 "end_time_obj"}));
    EXPECT_EQ(keys(j["end_time_obj"]),
              (std::vector<std::string>{"year", "month", "day", "hour", "minute", "second"}));
    EXPECT_EQ(j["end_time_obj"]["minute"], 26);
    RecordFile back = record_file_from_json(j);
    // Nothing is cleared before comparing, unlike with tasks: the file record reads back what it
    // writes, both time objects included.
    EXPECT_EQ(record_file_to_json(&back), j);
}

TEST(RecordRecords, LimitTables) {
    // Only 1 and 2 have sizes of their own; 0, 3 and -1 all fall to the largest. 1572864 is 1.5 ×
    // 1024 × 1024, and 3145728 is twice that.
    const int32_t sizes[][2] = {{1, 1572864}, {2, 3145728}, {0, 3984588}, {3, 3984588}, {-1, 3984588}};
    for (auto &s : sizes)
        EXPECT_EQ(record_size_limit_kb(s[0]), s[1]) << s[0];
    // Steps of 15 minutes: 1 × 900, 2 × 900, 3 × 900. Values outside the table, such as 0 and 4,
    // get the longest limit, so an unset limit_type still ends up with a finite one.
    const int32_t times[][2] = {{1, 900}, {2, 1800}, {3, 2700}, {0, 2700}, {4, 2700}};
    for (auto &t : times)
        EXPECT_EQ(record_time_limit_seconds(t[0]), t[1]) << t[0];
}
