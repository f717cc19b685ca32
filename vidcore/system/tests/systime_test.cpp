// The device clock and its RTC, the zones, the time-setting policy and the
// system readers, on a private root with the simulated board. The device
// clock is the seam's: the machine's clock is never set.
#include "board_sim.h"
#include "clock_seam.h"
#include "cmdrun.h"
#include "systime.h"
#include "test_root.h"
#include "utils.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The result of read_file is dropped, so callers judge by the text alone. The tests use this to
// compare the command log with "" when no command is expected.
std::string systime_read_all(const std::string &p) {
    std::string s;
    read_file(p, &s);
    return s;
}

// The temporary stream is closed at the end of the statement, so the whole text is on disk before
// the caller's next step. An existing file is replaced. Folders are not created, so the caller
// must have made them.
void write_text(const std::string &p, const std::string &text) { std::ofstream(p) << text; }

// Seconds since 1970 of a local time.
time_t local_secs(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // -1 lets mktime decide from the zone's rules whether summer time applies. The result depends
    // on the TZ in force at the call, so a test that changes the zone must do so before it calls
    // this.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Gives each test its own root, a running simulated board, UTC as the zone and a device clock in
// step with the machine's. TZ and the device clock belong to the process, not to the object, so
// TearDown has to put both back for the next test.
class SysTime : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *tz = getenv("TZ");
        // Copied at once, because the setenv in set_tz may invalidate the pointer getenv returned.
        // had_tz_ keeps an unset TZ apart from an empty one, which the C library treats
        // differently.
        saved_tz_ = tz ? tz : "";
        had_tz_ = tz != nullptr;
        set_tz("UTC");
        // mkdir makes one level at a time, so a parent stands before its children in this list.
        for (const char *d : {"/mnt/hardware", "/sim", "/usr", "/usr/share", "/usr/share/zoneinfo",
                              "/sys/class", "/sys/class/sunxi_info"})
            mkdir((root_.path() + d).c_str(), 0755);
        ASSERT_EQ(board_sim_start(root_.path(), false), 0);
        back_in_step();
    }
    void TearDown() override {
        back_in_step();
        board_sim_stop();
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps the zone it has parsed, so the environment change is followed by
        // tzset.
        tzset();
    }
    void set_tz(const char *tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    // The device clock back on the machine's.
    void back_in_step() {
        // Setting the device clock to the machine's present time brings its offset back to nearly
        // zero, whatever an earlier step left there.
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        wall_clock_set(&tv);
    }
    // The device clock as after power-up.
    void unset_clock() {
        // All zero is 1970-01-01 00:00:00 UTC. A failed ASSERT here returns from this helper only,
        // and the test that called it goes on.
        struct timeval tv {};
        ASSERT_EQ(wall_clock_set(&tv), 0);
    }
    void rtc_at(time_t utc) {
        // The simulated RTC is described by its distance from the machine's clock, not by a fixed
        // time, so it keeps running. For a time 1000 seconds before the machine's the value is
        // -1000. The signed 64-bit casts keep such a difference negative.
        write_text(root_.path() + "/sim/rtc.json",
                   "{\"utc_minus_machine_s\": " + std::to_string(int64_t(utc) - int64_t(time(nullptr))) + "}\n");
    }
    // Without a "utc" entry the text is "none", so a comparison in a test fails with a readable
    // value instead of an exception.
    std::string rtc_utc() { return board_sim_get("rtc").value("utc", std::string("none")); }
    std::string file(const std::string &dev) { return root_.path() + dev; }

    TestRoot root_;
    std::string saved_tz_;
    bool had_tz_ = false;
};

// ---- setSystemTime ----------------------------------------------------------------

TEST_F(SysTime, SetSystemTimeChecksEveryFieldAndRefusesBeyond2037First) {
    // The rows sit on the edges of each field: 2037-12-31 is the last day accepted, second 60 and
    // hour 24 are refused, and 29 February exists in 2000 and 2024 but not in 2023 or 2100.
    struct Case {
        SystemTime t;
        int result;
    } cases[] = {
        {{2037, 12, 31, 23, 59, 59, 0}, 1}, {{2038, 1, 1, 0, 0, 0, 0}, 0},  {{2024, 2, 29, 12, 0, 0, 0}, 1},
        {{2023, 2, 29, 12, 0, 0, 0}, 0},    {{1969, 12, 31, 0, 0, 0, 0}, 0}, {{2024, 13, 1, 0, 0, 0, 0}, 0},
        {{2024, 1, 0, 0, 0, 0, 0}, 0},      {{2024, 1, 1, 24, 0, 0, 0}, 0},  {{2024, 1, 1, 0, 0, 60, 0}, 0},
        {{2000, 2, 29, 0, 0, 0, 0}, 1},     {{2100, 2, 29, 0, 0, 0, 0}, 0},  {{2024, 4, 31, 0, 0, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        back_in_step();
        // The offset does not move as time passes, unlike a clock reading, so a refused time can
        // be checked for exact equality.
        const int64_t before = wall_clock_offset_us();
        EXPECT_EQ(setSystemTime(&c.t), c.result) << c.t.year << "-" << c.t.month << "-" << c.t.day;
        if (c.result) {
            EXPECT_NEAR(double(wall_clock_now()),
                        double(local_secs(c.t.year, c.t.month, c.t.day, c.t.hour, c.t.minute, c.t.second)), 2.0);
        } else {
            EXPECT_EQ(wall_clock_offset_us(), before) << "a refused time leaves the clock";
        }
    }
    EXPECT_EQ(setSystemTime(nullptr), 0);
    // The machine's clock stays where it was.
    EXPECT_GT(time(nullptr), local_secs(2026, 1, 1, 0, 0, 0));
}

TEST_F(SysTime, SetSystemTime2AddsOffsetsUpTo99999) {
    SystemTime t = {2024, 3, 5, 9, 7, 2, 0};
    const time_t base = local_secs(2024, 3, 5, 9, 7, 2);
    // 99999 seconds are 27:46:39, so 09:07:02 on 5 March becomes 12:53:41 on 6 March.
    ASSERT_EQ(setSystemTime2(&t, 99999), 1);
    EXPECT_NEAR(double(wall_clock_now()), double(base + 99999), 2.0);
    // One second more is not an error: the call still returns 1, but the offset is ignored and the
    // plain time is set.
    ASSERT_EQ(setSystemTime2(&t, 100000), 1);
    EXPECT_NEAR(double(wall_clock_now()), double(base), 2.0);
    // Negative offsets count backwards: the clock reads 09:06:02.
    ASSERT_EQ(setSystemTime2(&t, -60), 1);
    EXPECT_NEAR(double(wall_clock_now()), double(base - 60), 2.0);
}

TEST_F(SysTime, SavingAndTheRtcFollowTheDeviceClock) {
    SystemTime t = {2024, 3, 5, 9, 7, 2, 0};
    ASSERT_EQ(setSystemTime(&t), 1);
    EXPECT_EQ(rtc_save_system_time(), 1);
    // The comparison stops at the tens of the minutes, so a few seconds passing during the test
    // cannot change the result.
    EXPECT_EQ(rtc_utc().substr(0, 15), "2024-03-05 09:0");
    const Json saved = Json::parse(systime_read_all(file("/mnt/hardware/sys_time.json")));
    EXPECT_EQ(saved["shutdown_sys_time"]["year"], 2024);
    EXPECT_EQ(saved["shutdown_sys_time"]["month"], 3);
    EXPECT_EQ(saved["shutdown_sys_time"]["day"], 5);

    // An unset clock writes no file.
    write_text(file("/mnt/hardware/sys_time.json"), "kept");
    // "kept" is not JSON that the save could produce, so finding it afterwards proves that the
    // file was not rewritten.
    unset_clock();
    save_shutdown_sys_time();
    EXPECT_EQ(systime_read_all(file("/mnt/hardware/sys_time.json")), "kept");
    // West of UTC it reads 1969: still unset.
    set_tz("America/Los_Angeles");
    // Zero seconds is 16:00 on 31 December 1969 in Los Angeles, so a test for the local year 1970
    // alone would take this clock for a set one.
    save_shutdown_sys_time();
    EXPECT_EQ(systime_read_all(file("/mnt/hardware/sys_time.json")), "kept");
    set_tz("UTC");

    // No RTC: the shutdown time still saved, the result 0.
    back_in_step();
    // The board is stopped before its description changes and started again afterwards, so that it
    // comes up without an RTC.
    board_sim_stop();
    write_text(file("/sim/board.json"), R"({"rtc": {"fitted": false}})");
    ASSERT_EQ(board_sim_start(root_.path(), false), 0);
    EXPECT_EQ(rtc_save_system_time(), 0);
    EXPECT_NE(systime_read_all(file("/mnt/hardware/sys_time.json")), "kept");
}

// ---- the start-up restore ----------------------------------------------------------

TEST_F(SysTime, RestoreFromAnUnsetClock) {
    // Older than the built-in fallback of 2024-02-01 01:01:01, so an RTC holding it has to lose
    // against any saved time in the table.
    const time_t old_rtc = local_secs(2020, 6, 1, 0, 0, 0);
    // Each row is one power-up. Missing parts of the saved time come from the fallback 02-01
    // 01:01:01: a year of 2025 alone gives 2025-02-01 01:01:01. A month given as text counts as
    // missing, while 3.7 is cut to 3. The expected times are computed here, while the zone is
    // still UTC.
    struct Case {
        const char *name;
        const char *tz;
        const char *file;   // null: none
        bool fitted;
        time_t rtc;         // 0: in step with the machine
        time_t expect;      // 0: the machine's time (the RTC kept)
        bool expect_file;   // the fallback written into the file
    } cases[] = {
        {"no file", "UTC", nullptr, true, old_rtc, local_secs(2024, 2, 1, 1, 1, 1), true},
        {"year only", "UTC", R"({"shutdown_sys_time": {"year": 2025}})", true, old_rtc,
         local_secs(2025, 2, 1, 1, 1, 1), true},
        {"text month", "UTC", R"({"shutdown_sys_time": {"year": 2025, "month": "7"}})", true, old_rtc,
         local_secs(2025, 2, 1, 1, 1, 1), true},
        {"3.7", "UTC", R"({"shutdown_sys_time": {"year": 2025, "month": 3.7, "day": 9}})", true, old_rtc,
         local_secs(2025, 3, 9, 1, 1, 1), true},
        {"broken file", "UTC", R"({"shutdown_sys_time": )", true, old_rtc, local_secs(2024, 2, 1, 1, 1, 1), true},
        {"no RTC", "UTC", R"({"shutdown_sys_time": {"year": 2025, "month": 6}})", false, 0,
         local_secs(2025, 6, 1, 1, 1, 1), true},
        {"good RTC kept", "UTC", R"({"shutdown_sys_time": {"year": 2025}})", true, 0, 0, false},
        {"RTC older than the file", "UTC",
         R"({"shutdown_sys_time": {"year": 2025, "month": 6, "day": 2, "hour": 3, "minute": 4, "second": 5}})", true,
         old_rtc, local_secs(2025, 6, 2, 3, 4, 5), true},
        {"west of UTC", "America/Los_Angeles", nullptr, true, old_rtc, 0, true},
        // A saved time the clock cannot take counts as none: the RTC is
        // kept, not overwritten by a clock that stayed unset.
        {"beyond 2037, good RTC", "UTC", R"({"shutdown_sys_time": {"year": 2040}})", true, 0, 0, false},
        {"beyond 2037, no RTC", "UTC", R"({"shutdown_sys_time": {"year": 2040}})", false, 0,
         local_secs(2024, 2, 1, 1, 1, 1), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_tz(c.tz);
        board_sim_stop();
        // Both files are removed while the board is stopped, so neither the RTC nor the saved time
        // of the row before reaches this one.
        unlink(file("/sim/rtc.json").c_str());
        unlink(file("/mnt/hardware/sys_time.json").c_str());
        write_text(file("/sim/board.json"), c.fitted ? "{}" : R"({"rtc": {"fitted": false}})");
        ASSERT_EQ(board_sim_start(root_.path(), false), 0);
        if (c.rtc)
            rtc_at(c.rtc);
        if (c.file)
            write_text(file("/mnt/hardware/sys_time.json"), c.file);
        // The clock is unset last, straight before the restore, so that the restore starts from
        // 1970 in each row.
        unset_clock();
        rtctime_to_sys();
        // West of UTC the expected default is the local 2024-02-01 01:01:01.
        const time_t expect = std::string(c.tz) != "UTC" ? local_secs(2024, 2, 1, 1, 1, 1)
                              : c.expect                  ? c.expect
                                                          : time(nullptr);
        EXPECT_NEAR(double(wall_clock_now()), double(expect), 3.0);
        const std::string saved = systime_read_all(file("/mnt/hardware/sys_time.json"));
        if (c.expect_file) {
            EXPECT_NE(saved.find("\"shutdown_sys_time\""), std::string::npos) << saved;
        }
        if (c.fitted) {
            // The RTC holds the restored time.
            const time_t t = wall_clock_now();
            // The RTC holds UTC, also in the Los Angeles row, so the clock is broken down with
            // gmtime_r and not in the local zone.
            struct tm tm {};
            gmtime_r(&t, &tm);
            char text[32];
            strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
            // Thirteen characters reach as far as the hour, as in "2025-06-02 03", so a minute
            // that turns between the two readings does no harm.
            EXPECT_EQ(rtc_utc().substr(0, 13), std::string(text).substr(0, 13));
        }
        set_tz("UTC");
    }
}

TEST_F(SysTime, ASetClockTakesTheRtcWithoutLosingItsFraction) {
    // In step: nothing to correct, so no offset appears.
    rtctime_to_sys();
    // The bound is one second in microseconds: an RTC that agrees with the clock must not shift it
    // by a whole second.
    EXPECT_LT(std::llabs(wall_clock_offset_us()), 1000000);
    rtc_at(local_secs(2031, 1, 2, 3, 4, 5));
    rtctime_to_sys();
    EXPECT_NEAR(double(wall_clock_now()), double(local_secs(2031, 1, 2, 3, 4, 5)), 2.0);
}

// ---- zones --------------------------------------------------------------------------

TEST(SysTimeZones, DstMapAndLabels) {
    // The labels have the POSIX sign, where GMT+8 is eight hours behind UTC. Summer time moves a
    // label one hour east: GMT+8 becomes GMT+7, GMT+1 becomes GMT-0 and GMT+0 becomes GMT-1. Los
    // Angeles without summer time turns into the fixed GMT+8. A label whose number is absent, not
    // a number or too large comes back unchanged.
    struct Case {
        const char *zone;
        int dst;
        const char *resolved;
    } cases[] = {
        {"America/Los_Angeles", 0, "GMT+8"}, {"America/Los_Angeles", 1, "America/Los_Angeles"},
        {"Asia/Shanghai", 0, "Asia/Shanghai"}, {"America/Phoenix", 0, "America/Phoenix"},
        {"Europe/Paris", 0, "Europe/Paris"}, {"GMT-8", 1, "GMT-9"},
        {"GMT+8", 1, "GMT+7"}, {"GMT+1", 1, "GMT-0"},
        {"GMT+0", 1, "GMT-1"}, {"GMT+8", 0, "GMT+8"},
        {"GMT+x", 1, "GMT+x"}, {"GMT+", 1, "GMT+"},
        {"UTC", 1, "UTC"}, {"GMT+99999999999", 1, "GMT+99999999999"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(timezone_dst_map(c.zone, c.dst), c.resolved) << c.zone << " " << c.dst;
    EXPECT_EQ(timezone_to_zoneinfo("GMT-8"), "Asia/Shanghai");
    EXPECT_EQ(timezone_to_zoneinfo("GMT+5:30"), "GMT+5:30");
    EXPECT_EQ(timezone_to_zoneinfo(""), "");
    EXPECT_EQ(timezone_to_zoneinfo("Europe/Paris"), "Europe/Paris");
    // Blanks and control characters are refused, since a line break in a name would begin a new
    // line in a configuration text. Two dots are refused only as a whole path component, which is
    // why "a..b" passes below.
    for (const char *bad : {"Asia/Shang hai", "UTC\ncmdallow all", "../../etc/passwd", "a/../b", "\t"})
        EXPECT_FALSE(systime_name_is_clean(bad)) << bad;
    for (const char *good : {"Asia/Shanghai", "GMT+8", "ntp.example.org", "a..b"})
        EXPECT_TRUE(systime_name_is_clean(good)) << good;
}

TEST_F(SysTime, SetTimeTzInstallsTheZoneOrFallsBackToTheName) {
    const std::string zi = file("/usr/share/zoneinfo");
    mkdir((zi + "/America").c_str(), 0755);
    // The link inside the private root leads to the machine's own zone data, so the hours checked
    // below follow real rules. The machine must have that data installed.
    ASSERT_EQ(symlink("/usr/share/zoneinfo/America/Los_Angeles", (zi + "/America/Los_Angeles").c_str()), 0);
    ASSERT_EQ(symlink("/usr/share/zoneinfo/Etc/GMT-9", (zi + "/GMT-9").c_str()), 0);
    // "GMT+8" is missing: the name that was passed in is installed.
    ASSERT_EQ(set_time_tz("America/Los_Angeles", 0), 0);
    EXPECT_EQ(std::string(getenv("TZ")), zi + "/America/Los_Angeles");
    EXPECT_EQ(std::string(getenv("TZUTC")), zi + "/America/Los_Angeles");
    char target[512] = {};
    // readlink adds no terminator. The zeroed buffer and the byte held back provide it.
    ASSERT_GT(readlink(file("/etc/localtime").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), zi + "/America/Los_Angeles");
    // Winter in Los Angeles: eight hours behind.
    struct tm tm {};
    const time_t jan = 1704110400; // 2024-01-01 12:00 UTC
    localtime_r(&jan, &tm);
    EXPECT_EQ(tm.tm_hour, 4);

    // With summer time GMT-8 becomes GMT-9, nine hours ahead of UTC, so 12:00 UTC reads as 21.
    ASSERT_EQ(set_time_tz("GMT-8", 1), 0); // resolved to GMT-9
    localtime_r(&jan, &tm);
    EXPECT_EQ(tm.tm_hour, 21);
    // No file at all, a climb out, the folder itself: nothing changes.
    for (const char *bad : {"Mars/Olympus", "../../../etc/passwd", ""})
        EXPECT_EQ(set_time_tz(bad, 0), -1) << bad;
    // The zone of the last successful call is still in force after the three refusals.
    EXPECT_EQ(std::string(getenv("TZ")), zi + "/GMT-9");
}

// ---- the time-setting policy -----------------------------------------------------------

TEST_F(SysTime, SyncAppliesAModeOrFallsBackToTheRtc) {
    const std::string conf = file("/tmp/chrony.conf");
    // Mode 1 with a floating-point second: the RTC, nothing recorded.
    Json s = {{"setting_mode_id", 1},
              {"time_zone_id", "UTC"},
              {"time", {{"year", 2030}, {"month", 1}, {"day", 1}, {"hour", 0}, {"minute", 0}, {"second", 5.0}}}};
    // A second of 5.0 is not an integer, and one such field makes the whole request count as
    // unusable, so not even chrony is stopped.
    SysTime_Sync(s, 0);
    EXPECT_NEAR(double(wall_clock_now()), double(time(nullptr)), 2.0);
    EXPECT_EQ(systime_read_all(cmd_log_path()), "");
    // With an integer second: chrony stopped, the clock and the RTC set.
    s["time"]["second"] = 5;
    SysTime_Sync(s, 0);
    EXPECT_NEAR(double(wall_clock_now()), double(local_secs(2030, 1, 1, 0, 0, 5)), 2.0);
    EXPECT_EQ(rtc_utc().substr(0, 13), "2030-01-01 00");
    EXPECT_EQ(systime_read_all(cmd_log_path()), "killall chronyd\n");
    // At start-up the manual modes only restore from the RTC.
    s["time"]["year"] = 2031;
    // The second argument marks start-up. The 2031 in the request is ignored and the clock comes
    // from the RTC, which the call before left at 2030.
    SysTime_Sync(s, 1);
    EXPECT_NEAR(double(wall_clock_now()), double(local_secs(2030, 1, 1, 0, 0, 5)), 3.0);

    // Mode 2: only the third source reaches chrony, with the defaults.
    Json ntp = {{"setting_mode_id", 2},
                {"time_zone_id", "UTC"},
                {"ntp_servers",
                 {{{"server", "a.example"}, {"enable", 0}}, {{"server", 7}}, {{"server", "c.example"}}}}};
    // The first source is disabled and the second has a number for a name. The third has neither
    // "enable" nor "port", so a missing "enable" counts as on and the port becomes 123.
    SysTime_Sync(ntp, 0);
    EXPECT_NE(systime_read_all(conf).find("\nserver c.example port 123 iburst minpoll 6 maxpoll 10\n\n"),
              std::string::npos)
        << systime_read_all(conf);
    EXPECT_EQ(systime_read_all(conf).find("a.example"), std::string::npos);
    // The log grows over the whole test: the first line is from the manual mode, the other two
    // from this call. chrony is stopped before it is started with the new configuration.
    EXPECT_EQ(systime_read_all(cmd_log_path()), "killall chronyd\nkillall chronyd\nchronyd -f " + conf + "\n");
    // The older single source, without a port.
    SysTime_Sync(Json{{"setting_mode_id", 2}, {"ntp_server", "old.example"}}, 1);
    EXPECT_NE(systime_read_all(conf).find("server old.example port 123 iburst"), std::string::npos)
        << systime_read_all(conf);

    // Mode 3 or a text mode: the RTC, chrony untouched.
    unlink(conf.c_str());
    for (const Json &bad : {Json{{"setting_mode_id", 3}}, Json{{"setting_mode_id", "2"}}, Json::array()}) {
        // No request in this test names 2029, so a clock that moves there has taken its time from
        // the RTC.
        rtc_at(local_secs(2029, 5, 5, 5, 5, 5));
        SysTime_Sync(bad, 0);
        EXPECT_NEAR(double(wall_clock_now()), double(local_secs(2029, 5, 5, 5, 5, 5)), 2.0) << bad.dump();
    }
    EXPECT_NE(access(conf.c_str(), F_OK), 0);
}

// ---- system information ------------------------------------------------------------------

TEST_F(SysTime, UptimeMemoryTimeAndChipId) {
    // Hours are not wrapped into days, so 100 hours stay 100.
    EXPECT_EQ(uptime_hms_of(100 * 3600), "100:00:00");
    EXPECT_EQ(uptime_hms_of(3725), "01:02:05");
    struct sysinfo si {};
    // Values are divided by 1000, not 1024, and each is cut down before the subtraction: used is
    // 1073741 - 536870 = 536871. Subtracting the bytes first would give 536870.
    si.totalram = 1073741824;
    si.freeram = 536870999;
    si.sharedram = 4096;
    si.bufferram = 999;
    const Json m = memory_info_of(si);
    EXPECT_EQ(m.dump(),
              R"({"total":"1073741","used":"536871","free":"536870","shared":"4","buffers":"0","cached":"0"})");
    // The texts are the bytes of their printf forms, for any value.
    for (int secs : {0, 9, 59, 60, 3599, 3600, 35999, 360000, 99 * 3600 + 59 * 60 + 59, INT_MAX, -1, -3725, INT_MIN}) {
        // Division cuts towards zero, so negative seconds give a sign in each part that is not
        // zero: -3725 prints as "-1:-2:-5".
        char want[40];
        std::snprintf(want, sizeof want, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
        EXPECT_EQ(uptime_hms_of(secs), want) << secs;
    }
    for (unsigned long total : {0UL, 999UL, 1000UL, 4294967295UL, ~0UL}) {
        for (unsigned long spare : {0UL, 1999UL, total, ~0UL}) {
            struct sysinfo m2 {};
            m2.totalram = total;
            m2.freeram = spare; // more free than total wraps, as it did
            m2.sharedram = spare / 3;
            m2.bufferram = total / 7;
            // The difference is unsigned: with total 0 and 1999 bytes free it is 0 - 1, which
            // prints as 18446744073709551615.
            const unsigned long long t = total / 1000, f = spare / 1000;
            char want[200];
            std::snprintf(want, sizeof want,
                          "{\"total\":\"%llu\",\"used\":\"%llu\",\"free\":\"%llu\",\"shared\":\"%llu\","
                          "\"buffers\":\"%llu\",\"cached\":\"0\"}",
                          t, t - f, f, (unsigned long long)m2.sharedram / 1000, (unsigned long long)m2.bufferram / 1000);
            EXPECT_EQ(memory_info_text(m2), want) << total << " " << spare;
        }
    }

    SystemTime t = {2025, 3, 14, 9, 26, 53, 0};
    ASSERT_EQ(setSystemTime(&t), 1);
    const Json now = get_systime_json();
    EXPECT_EQ(now["year"], 2025);
    EXPECT_EQ(now["month"], 3);
    EXPECT_EQ(now["day"], 14);
    EXPECT_EQ(now["hour"], 9);

    const std::string info = file("/sys/class/sunxi_info/sys_info");
    write_text(info, "sunxi_platform    : sun8iw20p1\nsunxi_chipid      : 00c0ffee12345678\n");
    read_sunxi_chipid();
    EXPECT_EQ(get_chipid_string(), "00c0ffee12345678");
    write_text(info, "sunxi_platform    : sun8iw20p1\n");
    // Reading again without the chip id line must clear the id found before, not keep it.
    read_sunxi_chipid();
    EXPECT_EQ(get_chipid_string(), "");
}

} // namespace
