// The time conversions, by table.
#include "time_conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using nlohmann::json;

json at(int y, int mo, int d, int h, int mi, int s) {
    return {{"year", y}, {"month", mo}, {"day", d}, {"hour", h}, {"minute", mi}, {"second", s}};
}

TEST(TimeConversionsTest, DateAndTimeTextsOfATimeObject) {
    struct Case {
        json time;
        bool ok;
        const char *date, *clock;
    } cases[] = {
        {at(2024, 3, 5, 7, 4, 9), true, "2024-03-05", "07:04:09"},
        {at(5, 1, 1, 0, 0, 0), true, "0005-01-01", "00:00:00"},
        {at(12345, 12, 31, 23, 59, 59), true, "12345-12-31", "23:59:59"},
        {{{"year", 2024}, {"month", 3}, {"day", 5}}, true, "2024-03-05", "00:00:00"},
        {at(2024, 2, 31, 1, 2, 3), true, "2024-02-31", "01:02:03"},
        {{{"year", 2024.9}, {"month", true}, {"day", 1}}, true, "2024-01-01", "00:00:00"},
        {{{"year", 2024}, {"day", 5}}, false, "", ""}, // month 0
        {at(2024, 3, 5, 7, -1, 9), false, "", ""},
        {at(2024, 3, 5, 7, 4, 60), false, "", ""},
        {at(2024, 3, 5, 24, 4, 9), false, "", ""},
        {at(0, 3, 5, 7, 4, 9), false, "", ""},
        {at(2024, 13, 5, 7, 4, 9), false, "", ""},
        {at(2024, 3, 32, 7, 4, 9), false, "", ""},
        {{{"year", "2024"}, {"month", 3}, {"day", 5}}, false, "", ""},
        {{{"year", 1e300}, {"month", 3}, {"day", 5}}, true, "2147483647-03-05", "00:00:00"},
        {{{"year", nullptr}, {"month", 3}, {"day", 5}}, false, "", ""},
    };
    for (const Case &c : cases) {
        QString date = "before", clock = "before";
        EXPECT_EQ(jsonTimeToString(json{{"time", c.time}}, date, clock), c.ok) << c.time.dump();
        EXPECT_EQ(date.toStdString(), c.ok ? c.date : "before") << c.time.dump();
        EXPECT_EQ(clock.toStdString(), c.ok ? c.clock : "before") << c.time.dump();
    }
    for (const json &v : {json("x"), json::object(), json{{"time", "12:00"}}, json{{"time", json::array()}}, json()}) {
        QString date = "d", clock = "t";
        EXPECT_FALSE(jsonTimeToString(v, date, clock)) << v.dump();
        EXPECT_EQ(date, "d");
    }
}

TEST(TimeConversionsTest, FormatsEachLayout) {
    const char *expect[] = {"3/5/24 07:04:09", "24/3/5 07:04:09", "07:04:09", "2024-3-5 07:04:09",
                            "3/5/24 07:04",    "24/3/5 07:04",    "07:04",    "2024-3-5 07:04"};
    for (int layout = 0; layout < 8; ++layout) {
        json t = at(2024, 3, 5, 7, 4, 9);
        EXPECT_EQ(formatTimeText(layout, t).toStdString(), expect[layout]) << layout;
    }
    for (int layout : {8, -1}) {
        json t = at(2024, 3, 5, 7, 4, 9);
        EXPECT_TRUE(formatTimeText(layout, t).isEmpty());
    }
    struct Case {
        json time;
        int layout;
        const char *text;
    } cases[] = {
        {{{"year", 2024}, {"month", 3}, {"day", 5}, {"hour", 7}, {"minute", 4}}, 0, "3/5/24 07:04:00"},
        {{{"year", 2024}, {"month", 3}, {"day", 5}, {"hour", 7}, {"minute", 4}}, 6, "07:04"},
        {at(2005, 3, 5, 7, 4, 9), 1, "5/3/5 07:04:09"},
        {at(1999, 3, 5, 7, 4, 9), 0, "3/5/1999 07:04:09"},
        {at(2100, 3, 5, 7, 4, 9), 4, "3/5/100 07:04"},
        {at(2000, 3, 5, 7, 4, 9), 4, "3/5/0 07:04"},
        {at(2005, 3, 5, 7, 4, 9), 3, "2005-3-5 07:04:09"},
        {at(2024, 12, 31, 23, 59, 59), 3, "2024-12-31 23:59:59"},
        {at(2024, 3, 5, 0, 0, 0), 2, "00:00:00"},
        {at(2024, 13, 0, -1, 4, 9), 7, "2024-13-0 0-1:04"},
        {{{"year", 2024}, {"month", true}, {"day", 5}, {"hour", 7.9}, {"minute", 4}}, 3, "2024-1-5 07:04:00"},
    };
    for (Case &c : cases)
        EXPECT_EQ(formatTimeText(c.layout, c.time).toStdString(), c.text) << c.time.dump();
}

TEST(TimeConversionsTest, FormatRaisesTheTypeErrorForAMissingOrWrongMember) {
    for (int layout : {2, 9}) {
        json t = {{"year", 2024}, {"month", 3}, {"day", 5}, {"hour", 7}};
        EXPECT_THROW(formatTimeText(layout, t), json::type_error);
        ASSERT_TRUE(t.contains("minute"));
        EXPECT_TRUE(t["minute"].is_null());
    }
    json year_text = at(2024, 3, 5, 7, 4, 9);
    year_text["year"] = "2024";
    EXPECT_THROW(formatTimeText(0, year_text), json::type_error);
    json second_null = at(2024, 3, 5, 7, 4, 9);
    second_null["second"] = nullptr;
    EXPECT_THROW(formatTimeText(0, second_null), json::type_error);
    json text = "2024";
    EXPECT_THROW(formatTimeText(0, text), json::type_error);
}

TEST(TimeConversionsTest, DifferencesSecondCountsAndLeapYears) {
    const json none;
    EXPECT_EQ(timeDiffSeconds("2024-01-01 00:00:00", "2024-01-01 01:00:00", none, 1), 3600);
    EXPECT_EQ(timeDiffSeconds("2024-01-01 01:00:00", "2024-01-01 00:00:00", none, 1), -3600);
    EXPECT_EQ(timeDiffSeconds("2024-01-01 00:00:00", "2024-13-01 00:00:00", none, 1), 0);
    EXPECT_EQ(timeDiffSeconds("2024-01-01 00:00:00", "2024-02-30 00:00:00", none, 1), 0);
    EXPECT_EQ(timeDiffSeconds("2024-01-01 00:00:00", "", at(2024, 1, 2, 0, 0, 1), 0), 86401);
    json no_second = at(2024, 1, 2, 0, 0, 1);
    no_second.erase("second");
    EXPECT_EQ(timeDiffSeconds("2024-01-01 00:00:00", "", no_second, 0), 0);
    EXPECT_EQ(timeDiffSeconds("not a time", "", at(2024, 1, 2, 0, 0, 1), 0), 0);
    EXPECT_EQ(timeDiffSeconds("2024-01-01 00:00:00", "2024-01-01 01:00:00", none, 2), 0);

    struct {
        int64_t count;
        const char *text;
    } counts[] = {{3725, "01:02:05"}, {0, "00:00:00"}, {360000, "100:00:00"}, {-61, "00:-1:-1"}};
    for (const auto &c : counts)
        EXPECT_EQ(secondsToTimeString(c.count).toStdString(), c.text) << c.count;

    for (int y : {2000, 2024, 1600})
        EXPECT_EQ(isLeapYear(y), 1) << y;
    for (int y : {1900, 2023, 2100})
        EXPECT_EQ(isLeapYear(y), 0) << y;

    const int64_t a = monotonicTimeUs(), b = monotonicTimeUs();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

} // namespace
