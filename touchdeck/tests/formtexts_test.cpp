// The form's formatters: the eight date and time layouts, durations, the
// storage names and the path test.
#include "formtexts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

Json at(int year, int month, int day, int hour, int minute, int second = -1) {
    Json t = {{"year", year}, {"month", month}, {"day", day}, {"hour", hour}, {"minute", minute}};
    if (second >= 0)
        t["second"] = second;
    return t;
}

TEST(TimeTextFormat, Layouts) {
    struct Case {
        int format;
        Json time;
        const char *want;
    };
    const Json march = at(2024, 3, 5, 7, 8, 9);
    const Case cases[] = {
        {0, march, "3/5/24 07:08:09"},
        {1, march, "24/3/5 07:08:09"},
        {2, march, "07:08:09"},
        {3, march, "2024-3-5 07:08:09"},
        {4, march, "3/5/24 07:08"},
        {5, march, "24/3/5 07:08"},
        {6, march, "07:08"},
        {7, march, "2024-3-5 07:08"},
        {8, march, ""},
        {-1, march, ""},
        {1, at(2005, 12, 31, 23, 59, 0), "5/12/31 23:59:00"},  // the year modulo 2000
        {0, at(1970, 1, 1, 0, 0, 0), "1/1/1970 00:00:00"},
        {2, at(2024, 3, 5, 7, 8), "07:08:00"},                 // no "second": 0
        {3, Json{{"year", 2024}, {"month", 3}}, ""},           // missing fields: no text
        {3, Json::array(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Time_text_format(c.format, c.time).toStdString(), c.want) << c.format << " " << c.time.dump();
}

TEST(DurationTextFormat, HoursMinutesSeconds) {
    const std::pair<uint64_t, const char *> cases[] = {
        {3725, "01:02:05"}, {0, "00:00:00"}, {59, "00:00:59"}, {3600, "01:00:00"},
        {359999, "99:59:59"}, {360000, "100:00:00"},
    };
    for (auto [s, want] : cases)
        EXPECT_EQ(Duration_text_format(s), want) << s;
}

TEST(PresentStorageName, ById) {
    const std::pair<int, const char *> cases[] = {
        {0, "sdcard_0"}, {1, "usb1_0"}, {2, "sdcard_0"}, {3, "nas1_0"}, {-1, "sdcard_0"}, {9, "sdcard_0"},
    };
    for (auto [id, want] : cases)
        EXPECT_EQ(Present_storage_name(id), want) << id;
}

TEST(FileExist, StatsThePathAsGiven) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString odd = dir.filePath("a b;$(touch x)'\"");
    EXPECT_FALSE(file_exist(odd));
    QFile f(odd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(file_exist(odd));
    EXPECT_TRUE(file_exist(dir.path()));
    EXPECT_FALSE(QFile::exists(dir.filePath("x")));
}

}  // namespace
