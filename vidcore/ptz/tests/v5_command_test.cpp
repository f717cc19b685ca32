// The V5 command set byte for byte: each frame, the API request it makes,
// the scripted API reply and the reply frame; the clock commands through a
// fake clock.
#include "v5_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

using B = std::vector<uint8_t>;

// One exchange: the frame goes in, the scripted reply answers the request it causes, and the reply
// frame comes out. An absent reply frame is different from a short one, since some failures are
// answered with the three header bytes alone.
struct Case {
    const char *name;
    B frame;
    const char *reply;   // the API's answer; nullptr: no request expected
    const char *request; // the request sent, compact JSON; nullptr: none
    std::optional<B> out; // the reply frame; nullopt: nothing sent
};

// Runs one frame; the request that reached the API comes back in *sent.
std::optional<B> run(const B &frame, const char *reply, std::string *sent) {
    // The buffer has the size the command code promises not to exceed, and n receives the number
    // of bytes used.
    uint8_t out[kV5ReplyMax];
    int n = 0;
    // The callback stands in for the API. It overwrites *sent on each request, so only the last
    // one is seen, and it is not run at all when a frame needs no request. The caller must
    // therefore pass an empty string to be able to tell that nothing was asked.
    const int r = v5_exec_frame(
        frame.data(), static_cast<int>(frame.size()),
        [&](const Json &req) {
            *sent = req.dump();
            return std::string(reply ? reply : "{}");
        },
        out, &n);
    // Zero means there is nothing to send back; with any other result the first n bytes are the
    // reply.
    if (r == 0)
        return std::nullopt;
    return B(out, out + n);
}

void check(const std::vector<Case> &cases) {
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string sent;
        // The string is declared inside the loop, so a request from an earlier row cannot pass for
        // one made by this row. Requests are compared as text, which makes the order of their
        // members part of the check.
        const auto got = run(c.frame, c.reply, &sent);
        EXPECT_EQ(sent, c.request ? c.request : "");
        EXPECT_EQ(got, c.out);
    }
}

// Success without any data, so a row that uses it for a query also shows what happens when the
// data is missing.
const char *kOk = R"({"status":"00000"})";

// In these frames byte 0 is 0x01 to set and 0x02 to get, byte 1 is the category, byte 2 the item
// and byte 3 the value, with 0xFF at the end. The reply starts with 0x03, repeats category and
// item, and then carries a result or value if there is one.
TEST(V5Command, Settings) {
    // The same API status can map to different result bytes: 100017 gives 0x01 for item 2 but 0x02
    // for item 6. The beep value 0x31 is sent as 1, so the upper nibble is dropped. A record
    // format of 2 is passed on, while 3 is out of range and leaves only the header. An unknown
    // item and a short frame still send a request holding just the target, but the short frame
    // gets no reply.
    check({
        {"set record format", {0x01, 0x00, 0x02, 0x01, 0xFF}, kOk,
         R"({"target":{"path":"storage","group":"setinfo"},"group":"record_format","record_format":1})",
         B{0x03, 0x00, 0x02, 0x00}},
        {"set record format fails", {0x01, 0x00, 0x02, 0x01, 0xFF}, R"({"status":"100017"})",
         R"({"target":{"path":"storage","group":"setinfo"},"group":"record_format","record_format":1})",
         B{0x03, 0x00, 0x02, 0x01}},
        // Without the 0xFF in byte 4 only the target goes, answered by the
        // item-6 rule.
        {"set snap format short", {0x01, 0x00, 0x04, 0x01, 0x00, 0xFF}, R"({"status":"100017"})",
         R"({"target":{"path":"storage","group":"setinfo"}})", B{0x03, 0x00, 0x04, 0x02}},
        {"set video quality", {0x01, 0x00, 0x06, 0x02, 0xFF}, R"({"status":"100017"})",
         R"({"target":{"path":"video","group":"setinfo"},"group":"med_venc","opt":"set_video_quality","data":{"video_quality":2}})",
         B{0x03, 0x00, 0x06, 0x02}},
        {"set beep", {0x01, 0x00, 0x0A, 0x31, 0xFF}, R"({"status":"1"})",
         R"({"target":{"path":"system","group":"setinfo"},"group":"syscontrol","opt":"set_beep_status","data":{"beep_switch":1}})",
         B{0x03, 0x00, 0x0A, 0x01}},
        {"get record format", {0x02, 0x00, 0x03, 0xFF}, R"({"status":"00000","data":{"record_format":2}})",
         R"({"target":{"path":"storage","group":"getinfo"},"group":"storage_format"})", B{0x03, 0x00, 0x03, 0x02}},
        {"get record format out of range", {0x02, 0x00, 0x03, 0xFF}, R"({"status":"00000","data":{"record_format":3}})",
         R"({"target":{"path":"storage","group":"getinfo"},"group":"storage_format"})", B{0x03, 0x00, 0x03}},
        {"get snap format fails", {0x02, 0x00, 0x05, 0xFF}, R"({"status":"100001"})",
         R"({"target":{"path":"storage","group":"getinfo"},"group":"storage_format"})", B{0x03, 0x00, 0x05, 0x99}},
        {"get video quality", {0x02, 0x00, 0x07, 0xFF}, R"({"status":"00000","data":{"video_quality":1}})",
         R"({"target":{"path":"video","group":"getinfo"},"group":"med_venc","opt":"get_video_quality"})",
         B{0x03, 0x00, 0x07, 0x01}},
        {"get beep", {0x02, 0x00, 0x0B, 0xFF}, R"({"status":"00000","data":{"beep_switch":1}})",
         R"({"target":{"path":"system","group":"getinfo"},"group":"syscontrol","opt":"get_beep_status"})",
         B{0x03, 0x00, 0x0B, 0x01}},
        {"get unknown item", {0x02, 0x00, 0x0D, 0xFF}, kOk, R"({"target":{"path":"storage","group":"getinfo"}})",
         B{0x03, 0x00, 0x0D}},
        {"short frame", {0x02, 0x00, 0xFF}, kOk, R"({"target":{"path":"storage","group":"getinfo"}})", std::nullopt},
    });
}

TEST(V5Command, RecordSnapVideo) {
    // An unclosed piece of JSON: each row appends its data and the closing brace.
    const char *base = R"({"target":{"path":"record","group":"record"},"group":"record","opt":"set_task_enable2")";
    // The c_str() pointers below point into temporary strings that live until the end of this full
    // expression, which includes the call to check. Moving the rows into a named vector first
    // would leave those pointers dangling. Among the rows, start and stop share one request and
    // differ only in enable, an unknown status such as 999999 leaves the result byte out, and a
    // task status of 1 becomes 0x0A while the unlisted 7 becomes 0x0E.
    check({
        {"start", {0x01, 0x01, 0x01, 0xFF}, kOk, (std::string(base) + R"(,"data":{"enable":1}})").c_str(),
         B{0x03, 0x01, 0x01, 0x00}},
        {"stop no storage", {0x01, 0x01, 0x02, 0xFF}, R"({"status":"110008"})",
         (std::string(base) + R"(,"data":{"enable":0}})").c_str(), B{0x03, 0x01, 0x02, 0x08}},
        {"start unknown status", {0x01, 0x01, 0x01, 0xFF}, R"({"status":"999999"})",
         (std::string(base) + R"(,"data":{"enable":1}})").c_str(), B{0x03, 0x01, 0x01}},
        {"task list recording", {0x02, 0x01, 0x03, 0xFF}, R"({"status":"00000","data":[{"status":1}]})",
         R"({"target":{"path":"record","group":"record"},"group":"record","opt":"get_curr_task_list"})",
         B{0x03, 0x01, 0x03, 0x0A}},
        {"task list odd status", {0x02, 0x01, 0x03, 0xFF}, R"({"status":"00000","data":[{"status":7}]})",
         R"({"target":{"path":"record","group":"record"},"group":"record","opt":"get_curr_task_list"})",
         B{0x03, 0x01, 0x03, 0x0E}},
        {"task list no data", {0x02, 0x01, 0x03, 0xFF}, R"({"status":"00000"})",
         R"({"target":{"path":"record","group":"record"},"group":"record","opt":"get_curr_task_list"})",
         B{0x03, 0x01, 0x03, 0x08}},
        {"snapshot", {0x01, 0x02, 0x01, 0xFF}, R"({"status":"100002"})",
         R"({"target":{"path":"snap","group":"takephoto"},"num":1})", B{0x03, 0x02, 0x01, 0x02}},
        {"snapshot other frame", {0x02, 0x02, 0x01, 0xFF}, kOk, nullptr, std::nullopt},
        {"loop out on", {0x01, 0x05, 0x00, 0x01, 0xFF}, kOk,
         R"({"target":{"path":"video","group":"setinfo"},"group":"hdmi","opt":"set_output_info","data":{"loop_out_switch":1}})",
         B{0x03, 0x05, 0x00, 0x00}},
        {"loop out get", {0x02, 0x05, 0x01, 0xFF}, R"({"status":"00000","data":{"loop_out_switch":1}})",
         R"({"target":{"path":"video","group":"getinfo"},"group":"hdmi","opt":"get_output_info"})",
         B{0x03, 0x05, 0x01, 0x01}},
        {"loop out get fails", {0x02, 0x05, 0x01, 0xFF}, R"({"status":"100001"})",
         R"({"target":{"path":"video","group":"getinfo"},"group":"hdmi","opt":"get_output_info"})",
         B{0x03, 0x05, 0x01, 0x01}},
    });
}

TEST(V5Command, Storage) {
    const char *status_req = R"({"target":{"path":"storage","group":"getinfo"},"group":"storage_status"})";
    // One reply serves both the status and the space rows. Its three entries have different states
    // and sizes, so choosing the wrong index gives a different frame: status 1 is reported as
    // 0x00, status 2 as 0x02, and an index that is not listed, such as 5, as 0x01.
    const char *status_reply =
        R"({"status":"00000","data":[{"index":1,"status":2,"freespace":7,"usagespace":8,"totalspace":15},)"
        R"({"index":2,"status":1,"freespace":12345,"usagespace":100,"totalspace":12445},{"index":3,"status":0}]})";
    // Byte 3 can hold two values: 0x21 formats storage 1 with type 2, low nibble first, and 0x12
    // chooses storage 2. Sizes come back as packed decimal of varying length, two digits to a byte
    // from the left, with an odd last digit alone in its byte: 12345 is 12 34 05, 100 is 10 00 and
    // 15 is 15. Unlike the settings category, an unknown query here makes no request and gets no
    // reply.
    check({
        {"choose storage", {0x01, 0x03, 0x01, 0x12, 0xFF}, R"({"status":"100017"})",
         R"({"target":{"path":"storage","group":"setinfo"},"group":"choose_storage_path","data":{"storage_id":2}})",
         B{0x03, 0x03, 0x01, 0x02}},
        {"format", {0x01, 0x03, 0x07, 0x21, 0xFF}, R"({"status":"100014"})",
         R"({"target":{"path":"storage","group":"setinfo"},"group":"storage_formatting","data":{"storage_id":1,"format_type":2}})",
         B{0x03, 0x03, 0x07, 0x01}},
        {"format ok", {0x01, 0x03, 0x07, 0x21, 0xFF}, kOk,
         R"({"target":{"path":"storage","group":"setinfo"},"group":"storage_formatting","data":{"storage_id":1,"format_type":2}})",
         B{0x03, 0x03, 0x07, 0x00}},
        {"set without ff", {0x01, 0x03, 0x09, 0x01, 0x00, 0xFF}, kOk, nullptr, std::nullopt},
        {"present storage", {0x02, 0x03, 0x02, 0xFF}, R"({"status":"00000","data":{"storage_id":1}})",
         R"({"target":{"path":"storage","group":"getinfo"},"group":"get_present_storage"})", B{0x03, 0x03, 0x02, 0x01}},
        {"status mounted", {0x02, 0x03, 0x03, 0x02, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x03, 0x00}},
        {"status busy", {0x02, 0x03, 0x03, 0x01, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x03, 0x02}},
        {"status missing", {0x02, 0x03, 0x03, 0x05, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x03, 0x01}},
        {"free space", {0x02, 0x03, 0x04, 0x02, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x04, 0x12, 0x34, 0x05}},
        {"used space", {0x02, 0x03, 0x05, 0x02, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x05, 0x10, 0x00}},
        {"total space", {0x02, 0x03, 0x06, 0x01, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x06, 0x15}},
        {"space not mounted", {0x02, 0x03, 0x06, 0x03, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x06, 0x01}},
        {"space without ff", {0x02, 0x03, 0x04, 0x02, 0x00, 0xFF}, status_reply, status_req, B{0x03, 0x03, 0x04}},
        {"snap uri", {0x02, 0x03, 0x0A, 0xFF}, R"({"status":"00000","data":{"uri_id":3}})",
         R"({"target":{"path":"storage","group":"getinfo"},"group":"get_storage_snap_uri"})", B{0x03, 0x03, 0x0A, 0x03}},
        {"unknown get", {0x02, 0x03, 0x08, 0xFF}, kOk, nullptr, std::nullopt},
    });
}

// The second form of frame starts with 0x81 0x01. Its replies keep that start and end in 0xFF, and
// a failed command is answered with silence instead of an error byte, as the row "start fails"
// shows.
TEST(V5Command, ViscaForm) {
    const char *base = R"({"target":{"path":"record","group":"record"},"group":"record")";
    // The idle sdcard task comes first and the recording USB1 task second, so code that looked
    // only at the first entry would report no recording and a duration of 1.
    const char *tasks =
        R"({"status":"00000","data":[{"storageInfo":{"name":"sdcard"},"status":0,"duration":1,"curr_file_size":1},)"
        R"({"storageInfo":{"name":"USB1"},"status":1,"duration":258,"curr_file_size":4194304}]})";
    // Sizes are multiplied by 1024 and sent as 32 bits, highest byte first: 1000 becomes 1024000,
    // which is 00 0F A0 00, and 2000 becomes 2048000, which is 00 1F 40 00.
    const char *space = R"({"status":"00000","data":[{"name":"USB1","status":1,"freespace":1000,"totalspace":2000}]})";
    // The rows build their requests from temporaries, so they too must stay inside this call. With
    // no data the task list reply is just its header and the terminator. The last three rows
    // differ from a valid start in one byte each and must not reach the API.
    check({
        {"start", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x00, 0xFF}, kOk,
         (std::string(base) + R"(,"opt":"set_task_enable2","data":{"enable":1}})").c_str(),
         B{0x81, 0x01, 0x04, 0x3F, 0x04, 0x01, 0xFF}},
        {"start fails", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x00, 0xFF}, R"({"status":"110008"})",
         (std::string(base) + R"(,"opt":"set_task_enable2","data":{"enable":1}})").c_str(), std::nullopt},
        {"recording?", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x02, 0xFF}, tasks,
         (std::string(base) + R"(,"opt":"get_task_list"})").c_str(), B{0x81, 0x01, 0x04, 0x3F, 0x04, 0x01, 0xFF}},
        {"publish on", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x03, 0xFF}, kOk,
         R"({"target":{"path":"stream","group":"setinfo"},"group":"publish","opt":"update_publish_switch","data":{"show_index":0,"switch":1}})",
         B{0x81, 0x01, 0x04, 0x3F, 0x05, 0x01, 0xFF}},
        {"publishing?", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x05, 0xFF},
         R"({"status":"00000","publish_status":[{"show_index":1,"status":1},{"show_index":0,"status":1}]})",
         R"({"target":{"path":"stream","group":"getinfo"},"group":"getStreamStatus"})",
         B{0x81, 0x01, 0x04, 0x3F, 0x05, 0x01, 0xFF}},
        // The USB1 task: 258 s, and 4194304 KiB is 4 GiB, whose low 32 bits are 0.
        {"task list", {0x81, 0x01, 0x06, 0x0A, 0x01, 0xFF}, tasks,
         (std::string(base) + R"(,"opt":"get_task_list"})").c_str(),
         B{0x81, 0x01, 0x06, 0x0B, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0xFF}},
        {"task list no data", {0x81, 0x01, 0x06, 0x0A, 0x01, 0xFF}, kOk,
         (std::string(base) + R"(,"opt":"get_task_list"})").c_str(), B{0x81, 0x01, 0x06, 0x0B, 0xFF}},
        {"storage space", {0x81, 0x01, 0x06, 0x0A, 0x04, 0xFF}, space,
         R"({"target":{"path":"storage","group":"getinfo"},"group":"storage_status"})",
         B{0x81, 0x01, 0x06, 0x0E, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x1F, 0x40, 0x00, 0xFF}},
        {"unknown n", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x07, 0xFF}, kOk, nullptr, std::nullopt},
        {"other category", {0x81, 0x01, 0x05, 0x3F, 0x03, 0x00, 0xFF}, kOk, nullptr, std::nullopt},
        {"no terminator", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x00, 0xFE}, kOk, nullptr, std::nullopt},
    });
}

// Exceptions from parsing the API's answer are not turned into a reply frame; they pass through
// v5_exec_frame, so its caller has to be ready for them. The snapshot frame serves here because it
// makes a request and reads the status of the answer.
TEST(V5Command, StatusOfAnotherTypeRaises) {
    std::string sent;
    EXPECT_THROW(run({0x01, 0x02, 0x01, 0xFF}, R"({"status":5})", &sent), Json::type_error);
    EXPECT_THROW(run({0x01, 0x02, 0x01, 0xFF}, "not json", &sent), Json::parse_error);
}

// A clock for the time commands: set_time stores what it was given, and
// now() answers it.
struct FakeClock {
    // The clock is reached through plain function pointers, which carry no object, so the state
    // has to be static. It outlives each test and is reset in SetUp.
    static inline time_t now_value = 0;
    static inline int sets = 0, rtc = 0;
    static inline bool refuse = false;
    static time_t now() { return now_value; }
    static int set(int y, int mo, int d, int h, int mi, int s, int) {
        // A refusal returns before anything is stored or counted, so sets counts only the times
        // that were accepted.
        if (refuse)
            return -1;
        struct tm tm {};
        // struct tm counts years from 1900 and months from 0, so 2024 and March are stored as 124
        // and 2.
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        // A negative value lets mktime work out whether daylight saving time applies. The fields
        // are taken as local time, so a time reads back unchanged only if the reader converts in
        // the same zone.
        tm.tm_isdst = -1;
        now_value = mktime(&tm);
        ++sets;
        return 0;
    }
    // Counted apart from sets, so that a test can tell whether the hardware clock was written
    // after the time was set.
    static int save() {
        ++rtc;
        return 0;
    }
};

class V5Clock_ : public ::testing::Test {
  protected:
    void SetUp() override {
        // v5_clock() gives access to one shared object, so its functions are copied before they
        // are replaced and put back in TearDown; otherwise later tests would run on the fake.
        saved_ = v5_clock();
        v5_clock().now = FakeClock::now;
        v5_clock().set_time = FakeClock::set;
        v5_clock().rtc_save = FakeClock::save;
        // A start value that no test here expects to read back, so a command that failed to set
        // the clock would be noticed.
        FakeClock::now_value = 1000000000;
        FakeClock::sets = FakeClock::rtc = 0;
        FakeClock::refuse = false;
    }
    void TearDown() override { v5_clock() = saved_; }
    V5Clock saved_;
};

// Each byte holds two decimal digits: 0x20 0x24 is the year 2024 and 0x09 is nine o'clock. The
// reply to both time commands has 0x00 in the third byte, not the item number, and the read
// returns the seven bytes just as they were set.
TEST_F(V5Clock_, SetAndReadPackedDecimal) {
    std::string sent;
    EXPECT_EQ(run({0x01, 0x04, 0x01, 0x20, 0x24, 0x03, 0x05, 0x09, 0x07, 0x02, 0xFF}, nullptr, &sent),
              (B{0x03, 0x04, 0x00, 0x00}));
    EXPECT_EQ(sent, "") << "the time command asks no API";
    EXPECT_EQ(FakeClock::sets, 1);
    // One successful set writes the hardware clock exactly once.
    EXPECT_EQ(FakeClock::rtc, 1);
    EXPECT_EQ(run({0x02, 0x04, 0x02, 0xFF}, nullptr, &sent),
              (B{0x03, 0x04, 0x00, 0x20, 0x24, 0x03, 0x05, 0x09, 0x07, 0x02}));
}

TEST_F(V5Clock_, RefusedTimesAreReported) {
    struct C {
        const char *name;
        B bytes; // Y1 Y2 MM DD hh mm ss
    };
    // The rows vary the valid time 2024-03-05 09:07:02. Read as packed decimal, 0x13 is month 13,
    // 0x24 is hour 24 and 0x60 is second 60, while 0x2A has a nibble that is no digit. Both
    // February rows need the length of the month, and the one for 2023 needs the leap year rule
    // too.
    const std::vector<C> cases = {
        {"year byte not decimal", {0x05, 0x24, 0x03, 0x05, 0x09, 0x07, 0x02}},
        {"nibble above 9", {0x20, 0x2A, 0x03, 0x05, 0x09, 0x07, 0x02}},
        {"month 13", {0x20, 0x24, 0x13, 0x05, 0x09, 0x07, 0x02}},
        {"february 30", {0x20, 0x24, 0x02, 0x30, 0x09, 0x07, 0x02}},
        {"february 29 of 2023", {0x20, 0x23, 0x02, 0x29, 0x09, 0x07, 0x02}},
        {"hour 24", {0x20, 0x24, 0x03, 0x05, 0x24, 0x07, 0x02}},
        {"second 60", {0x20, 0x24, 0x03, 0x05, 0x09, 0x07, 0x60}},
        {"day 0", {0x20, 0x24, 0x03, 0x00, 0x09, 0x07, 0x02}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        B frame = {0x01, 0x04, 0x01};
        frame.insert(frame.end(), c.bytes.begin(), c.bytes.end());
        frame.push_back(0xFF);
        std::string sent;
        EXPECT_EQ(run(frame, nullptr, &sent), (B{0x03, 0x04, 0x00, 0x01}));
    }
    // The check has to come before the clock is called: mktime does not reject February 30 of 2024
    // but rolls it over to March 1, so the fake would have accepted it and counted a set.
    EXPECT_EQ(FakeClock::sets, 0);
    // A leap day is a date; a clock that refuses is reported the same way.
    std::string sent;
    // The time of 23:59:59 also covers the highest hour, minute and second that are accepted.
    EXPECT_EQ(run({0x01, 0x04, 0x01, 0x20, 0x24, 0x02, 0x29, 0x23, 0x59, 0x59, 0xFF}, nullptr, &sent),
              (B{0x03, 0x04, 0x00, 0x00}));
    // The frame that follows carries a valid time, so the error byte can come only from the
    // clock's own refusal.
    FakeClock::refuse = true;
    EXPECT_EQ(run({0x01, 0x04, 0x01, 0x20, 0x24, 0x03, 0x05, 0x09, 0x07, 0x02, 0xFF}, nullptr, &sent),
              (B{0x03, 0x04, 0x00, 0x01}));
    // Any other time frame: answered, nothing done.
    EXPECT_EQ(run({0x02, 0x04, 0x07, 0xFF}, nullptr, &sent), (B{0x03, 0x04, 0x00, 0x00}));
    // The single save belongs to the leap day; neither the refused set nor the unknown time frame
    // wrote the hardware clock.
    EXPECT_EQ(FakeClock::rtc, 1);
}

TEST_F(V5Clock_, SecondsCountAndTimestamp) {
    std::string sent;
    // 0x65E6DE26 = 1709628966.
    EXPECT_EQ(run({0x01, 0x00, 0x08, 0x65, 0xE6, 0xDE, 0x26, 0xFF}, kOk, &sent), (B{0x03, 0x00, 0x08, 0x00}));
    // Unlike the packed decimal command, this one also sends an API request, and that request is a
    // query which does not carry the new time. The time itself is set through the clock functions,
    // as the next checks show.
    EXPECT_EQ(sent, R"({"target":{"path":"system","group":"getinfo"},"group":"systime","opt":"get_systime_info"})");
    // The four bytes are a count of seconds, highest byte first. It must survive being split into
    // date fields for set_time and put together again by mktime, so both conversions have to use
    // the same zone.
    EXPECT_EQ(FakeClock::now_value, 1709628966);
    EXPECT_EQ(FakeClock::rtc, 1);
    // The answer to the query holds no time, so the four bytes sent back must come from the clock
    // that was just set.
    EXPECT_EQ(run({0x02, 0x00, 0x09, 0xFF}, kOk, &sent), (B{0x03, 0x00, 0x09, 0x65, 0xE6, 0xDE, 0x26}));
}

} // namespace
