// The /record API group through its entry, and the scheduled
// recording: its list operations through the API and its check pass against
// an injected clock and a simulated recorder.
#include "record_module.h"
#include "record_task_list.h"
#include "framework.h"
#include "framework_root.h"
#include "global_params.h"
#include "hostroot.h"
#include "product_config.h"
#include "record.h"
#include "record_feed.h"
#include "record_task_list_json.h"
#include "record_tasks.h"
#include "scheduled_task.h"
#include "storage.h"
#include "utils.h"
#include "utils_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

namespace {

Json g_now;
Json fake_now() { return g_now; }

Json at(int y, int mo, int d, int h, int mi) {
    return Json{{"year", y}, {"month", mo}, {"day", d}, {"hour", h}, {"minute", mi}};
}

class RecordApiTest : public ::testing::Test {
  protected:
    void SetUp() override { start(0); }
    void TearDown() override {
        scheduled_task_set_clock(nullptr);
        scheduled_task_peers_reset();
        root.drop_framework();
    }

    void start(int product) {
        root.drop_framework();
        fw = nullptr;
        ASSERT_TRUE(root.copy_factory());
        ASSERT_TRUE(root.set_product(product));
        root.set_mounts("");
        fw = &root.make_framework();
        ASSERT_TRUE(fw->ok());
        // The product the daemon's construction hands the recording.
        record_set_product_config(&product_config());
        storage_set_product_config(&product_config());
        disk_set_product_config(&product_config());
        record_api_enable_guard_reset();
        scheduled_task_set_clock(fake_now);
        // A recorder that runs exactly when the schedule started it.
        auto &p = scheduled_task_seams();
        p.Get_Record_status_info = [this](int, int) { return running ? 1 : 0; };
        p.Record_get_status_json = [](int) {
            return Json::array({{{"storage_id", 0}, {"record_format", 1}}});
        };
        p.set_enable = [this](Framework &, int op, int, Json rec) {
            requests.push_back(std::to_string(op) + ":" + rec.dump());
            if (refuse)
                return -4;
            running = op == 1;
            return 0;
        };
    }
    std::string config(const char *name) { return root.path() + "/mnt/appsconfig/config/" + name; }

    Json record(const std::string &opt, const Json &data = Json::object()) {
        Json msg{{"target", {{"path", "record"}, {"group", "setinfo"}}}, {"group", "record"}, {"opt", opt},
                 {"data", data}};
        Json reply = Json::object();
        record_setup(*fw, msg.dump(), reply);
        return reply;
    }
    static std::string code(const Json &reply) { return reply.value("status", std::string()); }

    Json saved_tasks() {
        Json d;
        EXPECT_EQ(load_json_file(config("scheduled_task_list.json"), d), 0);
        return d["Task"];
    }
    Json &tasks() { return fw->doc(DOC_SCHEDULED_TASK)["Task"]; }

    // One check pass at the given local time.
    void pass_at(const Json &t) {
        g_now = t;
        g_now["second"] = 0;
        Scheduled_task(*fw);
    }

    // Each start() returns it to the factory settings.
    FrameworkRoot root{FrameworkRoot::kEmpty};
    Framework *fw = nullptr; // root's
    bool running = false;
    bool refuse = false;
    std::vector<std::string> requests;
};

// ---- the time functions ---------------------------------------------------

TEST(ScheduledTime, InvalidMomentsAndNormalisedMinutes) {
    struct Case {
        Json t;
        int invalid;
    } cases[] = {
        {at(2024, 5, 1, 10, 0), 0},
        {at(2024, 4, 31, 10, 0), 1}, // 30-day month
        {at(2024, 2, 29, 0, 0), 0},  // leap day
        {at(2023, 2, 29, 0, 0), 1},
        {at(2024, 5, 1, 24, 0), 1}, // moves to the next day
        {at(2024, 5, 1, 10, 75), 0}, // 11:15 of the same day
        {Json{{"year", 2024}, {"month", 5}, {"day", 1}, {"hour", 10}}, 1},
        {Json::array(), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sched_time_invalid(c.t), c.invalid) << c.t.dump();
}

TEST(ScheduledTime, WeekdayAgreesWithTheSystemCalendar) {
    // Around the January/February shift of the formula, leap days and
    // century years.
    const char *dates[] = {"2024-01-01", "2024-02-29", "2024-03-01", "2024-05-03", "2024-05-04",
                           "2024-12-31", "2000-02-29", "1900-03-01", "2100-01-01", "2026-12-18"};
    for (const char *d : dates) {
        std::string cmd = std::string("date -d ") + d + " +%u";
        FILE *f = popen(cmd.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int want = 0;
        ASSERT_EQ(fscanf(f, "%d", &want), 1);
        pclose(f);
        int y, m, day;
        ASSERT_EQ(sscanf(d, "%d-%d-%d", &y, &m, &day), 3);
        EXPECT_EQ(sched_weekday(at(y, m, day, 0, 0)), want) << d;
    }
}

// ---- the list operations through the API ---------------------------------

TEST_F(RecordApiTest, ScheduleRequestsRefusedWithTheirCodes) {
    const Json ok_once = at(2024, 5, 1, 10, 0), later = at(2024, 5, 1, 10, 30);
    struct Case {
        const char *what;
        Json data;
        const char *status;
    } cases[] = {
        {"no stop time", {{"start_time", ok_once}, {"Scheduled_status", 1}}, "210002"},
        {"start after stop", {{"start_time", later}, {"stop_time", ok_once}, {"Scheduled_status", 1}}, "210003"},
        {"daily, one invalid time",
         {{"start_time", at(2024, 5, 1, 24, 0)}, {"stop_time", later}, {"Scheduled_status", 2}},
         "210003"},
        {"weekly, no weekdays", {{"start_time", ok_once}, {"stop_time", later}, {"Scheduled_status", 3}}, "210004"},
        // A daily or weekly window that ends where it starts would never end.
        {"daily, start = stop", {{"start_time", ok_once}, {"stop_time", at(2024, 6, 2, 10, 0)}, {"Scheduled_status", 2}},
         "210003"},
        {"weekly, start = stop",
         {{"start_time", ok_once}, {"stop_time", ok_once}, {"Scheduled_status", 3}, {"re_execute_time", {1}}},
         "210003"},
        {"weekly, empty weekdays",
         {{"start_time", ok_once}, {"stop_time", later}, {"Scheduled_status", 3}, {"re_execute_time", Json::array()}},
         "210004"},
        {"time with a text member",
         {{"start_time", {{"year", "x"}, {"month", 5}, {"day", 1}, {"hour", 10}, {"minute", 0}}},
          {"stop_time", later},
          {"Scheduled_status", 1}},
         "210002"},
    };
    for (const auto &c : cases) {
        Json r = record("set_ScheduledTask", c.data);
        EXPECT_EQ(code(r), c.status) << c.what;
        const char *rsp = code(r) == "210002" ? "Missing task parameter"
                          : code(r) == "210003" ? "The start time must be before the end time"
                                                : "Make sure the task date is short";
        EXPECT_EQ(r["rsp"], rsp) << c.what;
    }
    EXPECT_TRUE(tasks().empty());
    EXPECT_TRUE(saved_tasks().empty());

    // A "Task" that is an object cannot take a task: refused, not a success.
    fw->doc(DOC_SCHEDULED_TASK)["Task"] = Json{{"x", 1}};
    Json r = record("set_ScheduledTask", {{"start_time", ok_once}, {"stop_time", later}, {"Scheduled_status", 1}});
    EXPECT_EQ(r["rsp"], "Missing task parameter");
    EXPECT_EQ(code(r), "210002");
}

// The repetition and the switches a task keeps are integers the list can
// hold: anything else is refused with "00003" and nothing is stored.
TEST_F(RecordApiTest, ScheduleMembersTakeOnlyIntegersTheyHold) {
    const Json once{{"start_time", at(2024, 5, 1, 10, 0)}, {"stop_time", at(2024, 5, 1, 10, 30)},
                    {"Scheduled_status", 1}};
    const Json refused[] = {0.5, 1.5, true, false, 4294967297ULL, 4294967296LL, "1"};
    for (const char *member : {"Scheduled_status", "enable", "operate_task"}) {
        for (const Json &v : refused) {
            Json data = once;
            data[member] = v;
            EXPECT_EQ(record("set_ScheduledTask", data), (Json{{"rsp", "error"}, {"status", "00003"}}))
                << member << " " << v.dump();
        }
    }
    Json data = once;
    data["Scheduled_status"] = -1;
    EXPECT_EQ(code(record("set_ScheduledTask", data)), "00003");
    EXPECT_TRUE(tasks().empty());
    EXPECT_TRUE(saved_tasks().empty());
    data["Scheduled_status"] = 1;
    data["enable"] = -1; // any integer but 1 keeps the task idle
    ASSERT_EQ(code(record("set_ScheduledTask", data)), "00000");
    ASSERT_EQ(tasks().size(), 1u);
    EXPECT_EQ(tasks()[0]["Scheduled_status"], 1);
    EXPECT_EQ(tasks()[0]["enable"], -1);
    // A change is checked as an addition is.
    Json change = once;
    change["index"] = tasks()[0]["index"];
    change["Scheduled_status"] = 2.5;
    EXPECT_EQ(code(record("change_ScheduledTask", change)), "00003");
    EXPECT_EQ(tasks()[0]["Scheduled_status"], 1);
}

TEST_F(RecordApiTest, ScheduleAddChangeDeleteAndIndexes) {
    Json once{{"start_time", at(2024, 5, 1, 10, 0)}, {"stop_time", at(2024, 5, 1, 10, 30)}, {"Scheduled_status", 1}};
    EXPECT_EQ(code(record("set_ScheduledTask", once)), "00000");
    Json first = saved_tasks()[0];
    std::vector<std::string> keys;
    for (auto it = first.begin(); it != first.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"re_execute_time", "start_time", "stop_time", "Scheduled_status", "name",
                                              "enable", "operate_task", "task_status", "status", "index"}));
    EXPECT_EQ(first["index"], 1);
    EXPECT_EQ(first["name"], "Task");
    EXPECT_EQ(first["re_execute_time"], Json::array());

    // The next index follows the largest one, at least 1.
    struct Case {
        std::vector<int> have;
        int next;
    } cases[] = {{{5, 3}, 6}, {{0}, 2}, {{1}, 2}};
    for (const auto &c : cases) {
        Json list = Json::array();
        for (int i : c.have)
            list.push_back(Json{{"index", i}, {"enable", 0}});
        fw->doc(DOC_SCHEDULED_TASK)["Task"] = list;
        EXPECT_EQ(code(record("set_ScheduledTask", once)), "00000");
        Json saved = saved_tasks();
        ASSERT_EQ(saved.size(), c.have.size() + 1);
        EXPECT_EQ(saved.back()["index"], c.next);
        EXPECT_EQ(saved.back().begin().key(), "re_execute_time");
    }

    // Change: the named task takes the new times and waits again; an
    // unknown index changes nothing; a bad change leaves the task alone.
    tasks()[0]["status"] = 2;
    Json before = tasks();
    Json weekly{{"index", 1},
                {"start_time", at(2024, 5, 1, 23, 0)},
                {"stop_time", at(2024, 5, 2, 1, 0)},
                {"Scheduled_status", 3},
                {"re_execute_time", {1, 3, 5}},
                {"name", "night"}};
    Json unknown = weekly;
    unknown["index"] = 42;
    EXPECT_EQ(code(record("change_ScheduledTask", unknown)), "00000");
    EXPECT_EQ(tasks(), before);
    Json bad = weekly;
    bad["re_execute_time"] = Json::array();
    EXPECT_EQ(code(record("change_ScheduledTask", bad)), "210004");
    EXPECT_EQ(tasks(), before);
    EXPECT_EQ(code(record("change_ScheduledTask", weekly)), "00000");
    Json changed = saved_tasks()[0];
    EXPECT_EQ(changed["name"], "night");
    EXPECT_EQ(changed["Scheduled_status"], 3);
    EXPECT_EQ(changed["re_execute_time"], Json({1, 3, 5}));
    EXPECT_EQ(changed["status"], 0);

    // Delete: the named task goes; an unknown index keeps the list but still
    // saves what the check pass changed in memory.
    tasks()[1]["status"] = 1;
    EXPECT_EQ(code(record("del_ScheduledTask", {{"index", 42}})), "00000");
    EXPECT_EQ(saved_tasks().size(), 2u);
    EXPECT_EQ(saved_tasks()[1]["status"], 1);
    EXPECT_EQ(code(record("del_ScheduledTask", {{"index", 1}})), "00000");
    Json left = record("get_ScheduledTask")["data"];
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["index"], 2);
    EXPECT_EQ(saved_tasks(), left);
}

// ---- the check pass --------------------------------------------------------

TEST_F(RecordApiTest, OnceTaskStartsAndStopsOnItsDayOnly) {
    ASSERT_EQ(code(record("set_ScheduledTask", {{"start_time", at(2024, 5, 1, 10, 0)},
                                               {"stop_time", at(2024, 5, 1, 10, 30)},
                                               {"Scheduled_status", 1}})),
              "00000");
    pass_at(at(2024, 5, 1, 9, 59));
    EXPECT_TRUE(requests.empty());
    pass_at(at(2024, 5, 1, 10, 0));
    pass_at(at(2024, 5, 1, 10, 0)); // the same minute again: no second start
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], R"(1:{"storage_id":0,"record_format":1})");
    EXPECT_EQ(tasks()[0]["status"], 1);
    EXPECT_EQ(tasks()[0]["task_status"], 0);
    pass_at(at(2024, 5, 1, 10, 15));
    pass_at(at(2024, 5, 1, 10, 30));
    pass_at(at(2024, 5, 1, 10, 30));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].substr(0, 2), "2:");
    EXPECT_FALSE(running);
    EXPECT_EQ(tasks()[0]["status"], 2);
    pass_at(at(2024, 5, 2, 10, 0));
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(RecordApiTest, DailyTaskAcrossMidnightAndWeeklyOnItsDays) {
    ASSERT_EQ(code(record("set_ScheduledTask", {{"start_time", at(2024, 5, 1, 23, 0)},
                                               {"stop_time", at(2024, 5, 1, 1, 0)},
                                               {"Scheduled_status", 2}})),
              "00000");
    struct Step {
        Json now;
        bool running_after;
    } daily[] = {{at(2024, 5, 1, 23, 0), true}, {at(2024, 5, 2, 0, 30), true}, {at(2024, 5, 2, 1, 0), false},
                 {at(2024, 5, 2, 23, 0), true}, {at(2024, 5, 3, 1, 0), false}};
    for (const auto &s : daily) {
        pass_at(s.now);
        EXPECT_EQ(running, s.running_after) << s.now.dump();
    }
    EXPECT_EQ(requests.size(), 4u);

    // Weekly Monday, Wednesday, Friday from 23:00 to 01:00: 2024-05-02 is a
    // Thursday.
    requests.clear();
    tasks() = Json::array();
    ASSERT_EQ(code(record("set_ScheduledTask", {{"start_time", at(2024, 5, 1, 23, 0)},
                                               {"stop_time", at(2024, 5, 1, 1, 0)},
                                               {"Scheduled_status", 3},
                                               {"re_execute_time", {1, 3, 5}}})),
              "00000");
    Step weekly[] = {{at(2024, 5, 2, 23, 0), false}, {at(2024, 5, 3, 23, 0), true}, {at(2024, 5, 4, 1, 0), false},
                     {at(2024, 5, 4, 23, 0), false}, {at(2024, 5, 5, 23, 0), false}, {at(2024, 5, 6, 23, 0), true}};
    for (const auto &s : weekly) {
        pass_at(s.now);
        EXPECT_EQ(running, s.running_after) << s.now.dump();
    }
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(RecordApiTest, OverriddenTasksAndFailedStarts) {
    // Recording already running at the start moment: marked, no request.
    ASSERT_EQ(code(record("set_ScheduledTask", {{"start_time", at(2024, 5, 1, 10, 0)},
                                               {"stop_time", at(2024, 5, 1, 11, 0)},
                                               {"Scheduled_status", 2}})),
              "00000");
    running = true;
    pass_at(at(2024, 5, 1, 10, 0));
    EXPECT_EQ(tasks()[0]["status"], 3);
    EXPECT_TRUE(requests.empty());
    running = false;
    pass_at(at(2024, 5, 1, 11, 0));
    EXPECT_EQ(tasks()[0]["status"], 2);

    // A refused start is kept in "task_status" and tried again within the
    // minute.
    refuse = true;
    pass_at(at(2024, 5, 2, 10, 0));
    EXPECT_EQ(tasks()[0]["task_status"], -4);
    EXPECT_EQ(tasks()[0]["status"], 2);
    refuse = false;
    pass_at(at(2024, 5, 2, 10, 0));
    EXPECT_EQ(tasks()[0]["status"], 1);
    EXPECT_EQ(requests.size(), 2u);
}

// A device that comes up inside a window (no pass saw its start minute)
// records the rest of it; outside the window, or on a day the task does not
// run, it does not. 2024-05-02 is a Thursday.
TEST_F(RecordApiTest, AStartInsideAWindowRecordsTheRestOfIt) {
    struct Case {
        const char *what;
        Json task;
        Json now;
        bool starts;
    } cases[] = {
        {"once, inside", {{"start_time", at(2024, 5, 2, 10, 0)}, {"stop_time", at(2024, 5, 2, 11, 0)}, {"Scheduled_status", 1}},
         at(2024, 5, 2, 10, 20), true},
        {"once, after", {{"start_time", at(2024, 5, 2, 10, 0)}, {"stop_time", at(2024, 5, 2, 11, 0)}, {"Scheduled_status", 1}},
         at(2024, 5, 2, 11, 20), false},
        {"once, other day", {{"start_time", at(2024, 5, 2, 10, 0)}, {"stop_time", at(2024, 5, 2, 11, 0)}, {"Scheduled_status", 1}},
         at(2024, 5, 3, 10, 20), false},
        {"daily, inside", {{"start_time", at(2024, 5, 1, 10, 0)}, {"stop_time", at(2024, 5, 1, 11, 0)}, {"Scheduled_status", 2}},
         at(2024, 5, 2, 10, 59), true},
        {"daily, at its stop", {{"start_time", at(2024, 5, 1, 10, 0)}, {"stop_time", at(2024, 5, 1, 11, 0)}, {"Scheduled_status", 2}},
         at(2024, 5, 2, 11, 0), false},
        {"daily overnight, after midnight",
         {{"start_time", at(2024, 5, 1, 23, 0)}, {"stop_time", at(2024, 5, 1, 1, 0)}, {"Scheduled_status", 2}},
         at(2024, 5, 2, 0, 30), true},
        {"weekly Wednesday overnight, Thursday 00:30",
         {{"start_time", at(2024, 5, 1, 23, 0)}, {"stop_time", at(2024, 5, 1, 1, 0)}, {"Scheduled_status", 3},
          {"re_execute_time", {3}}},
         at(2024, 5, 2, 0, 30), true},
        {"weekly Thursday overnight, Thursday 00:30",
         {{"start_time", at(2024, 5, 1, 23, 0)}, {"stop_time", at(2024, 5, 1, 1, 0)}, {"Scheduled_status", 3},
          {"re_execute_time", {4}}},
         at(2024, 5, 2, 0, 30), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tasks() = Json::array();
        requests.clear();
        running = false;
        ASSERT_EQ(code(record("set_ScheduledTask", c.task)), "00000");
        pass_at(c.now);
        EXPECT_EQ(running, c.starts);
        EXPECT_EQ(requests.size(), c.starts ? 1u : 0u);
    }

    // Stopped by hand inside its window: it stays stopped.
    tasks() = Json::array();
    running = false;
    ASSERT_EQ(code(record("set_ScheduledTask", cases[3].task)), "00000");
    pass_at(at(2024, 5, 2, 10, 0));
    ASSERT_TRUE(running);
    {
        std::lock_guard<std::recursive_mutex> lk(fw->document(DOC_SCHEDULED_TASK).guard);
        scheduled_tasks_mark_manual_stop(tasks());
    }
    running = false;
    pass_at(at(2024, 5, 2, 10, 30));
    EXPECT_FALSE(running);
}

// Two windows back to back, the later one listed first: the minute that
// ends one starts the other, which then records until its own end.
TEST_F(RecordApiTest, BackToBackWindowsHandOver) {
    ASSERT_EQ(code(record("set_ScheduledTask", {{"start_time", at(2024, 5, 2, 10, 5)},
                                               {"stop_time", at(2024, 5, 2, 10, 10)},
                                               {"Scheduled_status", 1}})),
              "00000");
    ASSERT_EQ(code(record("set_ScheduledTask", {{"start_time", at(2024, 5, 2, 10, 0)},
                                               {"stop_time", at(2024, 5, 2, 10, 5)},
                                               {"Scheduled_status", 1}})),
              "00000");
    pass_at(at(2024, 5, 2, 10, 0));
    ASSERT_TRUE(running);
    pass_at(at(2024, 5, 2, 10, 5));
    EXPECT_TRUE(running) << "the later window records";
    EXPECT_EQ(tasks()[0]["status"], 1);
    EXPECT_EQ(tasks()[1]["status"], 2);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].substr(0, 2), "2:");
    EXPECT_EQ(requests[2].substr(0, 2), "1:");
    pass_at(at(2024, 5, 2, 10, 10));
    EXPECT_FALSE(running);
    EXPECT_EQ(tasks()[0]["status"], 2);
}

TEST_F(RecordApiTest, WeeklyTaskStoppedByHandRunsOnItsNextDay) {
    ASSERT_EQ(code(record("set_ScheduledTask", {{"start_time", at(2024, 5, 1, 23, 0)},
                                               {"stop_time", at(2024, 5, 1, 1, 0)},
                                               {"Scheduled_status", 3},
                                               {"re_execute_time", {5}}})),
              "00000");
    pass_at(at(2024, 5, 3, 23, 0)); // Friday
    ASSERT_TRUE(running);
    // The user stops it by hand.
    {
        std::lock_guard<std::recursive_mutex> lk(fw->document(DOC_SCHEDULED_TASK).guard);
        scheduled_tasks_mark_manual_stop(tasks());
    }
    running = false;
    EXPECT_EQ(tasks()[0]["status"], 3);
    pass_at(at(2024, 5, 4, 1, 0));
    EXPECT_EQ(tasks()[0]["status"], 2);
    pass_at(at(2024, 5, 10, 23, 0)); // next Friday
    EXPECT_TRUE(running);

    // Overridden by a recording that still runs at its stop moment: that
    // recording is not this task's to stop, and the task waits for its next
    // day all the same.
    running = true;
    tasks()[0]["status"] = 3;
    requests.clear();
    pass_at(at(2024, 5, 11, 1, 0));
    EXPECT_TRUE(running);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(tasks()[0]["status"], 2);
}

// ---- the record operations' own codes ------------------------------------

TEST_F(RecordApiTest, EnableCodesBeforeTheTaskIsReached) {
    // The pipeline is down: a start is refused, and the next request within
    // three seconds is too fast whatever it asks.
    EXPECT_EQ(code(record("set_task_enable", {{"index", "sdcard_0"}, {"enable", 1}})), "130001");
    Json r = record("set_task_enable", {{"index", "sdcard_0"}, {"enable", 0}});
    EXPECT_EQ(r["rsp"], "operate too fast, need to wait");
    EXPECT_EQ(code(r), "00009");

    // The pipeline runs but the main stream is MJPEG.
    record_api_enable_guard_reset();
    fw->video_module_ready = 1;
    fw->video_module_initialised = 1;
    fw->venc_created = 1;
    fw->input_status[0] = 1;
    fw->doc(DOC_VIDEO)["venc"][0]["codec"]["selected_id"] = 2;
    EXPECT_EQ(code(record("set_task_enable", {{"index", "sdcard_0"}, {"enable", 1}})), "110010");

    EXPECT_EQ(code(record("no_such_opt")), "00003");
    // A chosen storage without a task: success without "data".
    Json cur = record("get_curr_task_list");
    EXPECT_EQ(code(cur), "00000");
    EXPECT_FALSE(cur.contains("data"));
    // Settings of a task on a storage that is not mounted.
    EXPECT_EQ(code(record("set_task_info", {{"index", "sdcard_0"}, {"storage_id", 0}, {"limit_type", 1}})),
              "110002");
    // A name that is not a plain file name is refused, and said so.
    EXPECT_EQ(code(record("del_record_file", {{"filename", "../../config/storage_setup.json"},
                                              {"file_url", "/sdcard/x"},
                                              {"storage_id", 0}})),
              "00005");
}

// Real tasks on two staged storages (the SD card and the USB disk) of
// product 1, whose starts also choose the storage.
class RecordApiTasks : public RecordApiTest {
  protected:
    void SetUp() override {
        start(product_);
        ASSERT_NO_FATAL_FAILURE(rec_test::stage_sd_and_usb());
        for (int id : {0, 1})
            ASSERT_EQ(Record_update_task_list(id, 1), 0);
        for (const RecordTask &t : record_tasks_copy())
            (t.storage_id == 1 ? usb : sd) = t.index;
        ASSERT_FALSE(usb.empty());
        ASSERT_FALSE(sd.empty());
        ASSERT_EQ(Record_init(*fw), 0);
        fw->video_module_ready = 1;
        fw->video_module_initialised = 1;
        fw->venc_created = 1;
        fw->input_status[0] = 1;
        fw->input_status[1] = 1;
    }
    void TearDown() override {
        rec_test::stop_record_module();
        for (int id = 0; id < 4; ++id)
            Record_update_task_list(id, 0);
        RecordApiTest::TearDown();
    }
    Json enable(const Json &data) {
        record_api_enable_guard_reset();
        return record("set_task_enable", data);
    }
    Json status_of(int storage_id) {
        Json list = record("get_task_list")["data"];
        for (const Json &e : list)
            if (e.value("storage_id", -1) == storage_id)
                return e;
        return Json();
    }
    std::string usb, sd;
    int product_ = 1;
};

class RecordApiBoxTasks : public RecordApiTasks {
  protected:
    RecordApiBoxTasks() { product_ = 2; }
};

// A box product shows every task as 5 while its input has no signal.
TEST_F(RecordApiBoxTasks, StatusFollowsTheInputSignal) {
    struct Case {
        int signal;
        int status;
    } cases[] = {{0, 5}, {1, 0}};
    for (const auto &c : cases) {
        fw->input_status[1] = c.signal;
        EXPECT_EQ(status_of(0)["status"], c.status) << c.signal;
        EXPECT_EQ(status_of(1)["status"], c.status) << c.signal;
    }
}

TEST_F(RecordApiTasks, EnableCodesStorageChoiceAndManualStop) {
    struct Case {
        const char *what;
        Json data;
        const char *status;
    } refused[] = {
        {"unknown index", {{"index", "nope"}, {"enable", 1}}, "110002"},
        {"pause a stopped task", {{"index", usb}, {"enable", 2}}, "00005"},
        {"no enable", {{"index", usb}}, "00005"},
    };
    for (const auto &c : refused)
        EXPECT_EQ(code(enable(c.data)), c.status) << c.what;
    EXPECT_EQ(Record_task_is_open(1), 0);

    // A start of the USB disk's task makes it the chosen storage.
    ASSERT_EQ(code(enable({{"index", usb}, {"enable", 1}})), "00000");
    EXPECT_EQ(Record_task_is_open(1), 1);
    Json storage;
    ASSERT_EQ(load_json_file(config("storage_setup.json"), storage), 0);
    EXPECT_EQ(storage["choose_storage_path"], 1);
    GlobalParams gp{};
    global_params_get(&gp);
    EXPECT_EQ(gp.current_storage, 1);
    EXPECT_EQ(status_of(1)["status"], 1);
    EXPECT_EQ(status_of(0)["status"], 0);
    EXPECT_EQ(record("get_curr_task_list")["data"]["storage_id"], 1);
    // The product records one task at a time.
    EXPECT_EQ(code(enable({{"index", sd}, {"enable", 1}})), "110006");

    // Stopped by hand: the schedule's running task is overridden.
    tasks() = Json::array({{{"index", 1}, {"enable", 1}, {"operate_task", 1}, {"status", 1}},
                           {{"index", 2}, {"enable", 1}, {"operate_task", 1}, {"status", 2}}});
    ASSERT_EQ(code(enable({{"index", usb}, {"enable", 0}})), "00000");
    EXPECT_EQ(Record_task_is_open(1), 0);
    EXPECT_EQ(tasks()[0]["status"], 3);
    EXPECT_EQ(tasks()[1]["status"], 2);
}

// "stop_all_task" leaves no file open, a paused one included.
TEST_F(RecordApiTasks, StopAllClosesAPausedRecording) {
    ASSERT_EQ(code(enable({{"index", usb}, {"enable", 1}})), "00000");
    ASSERT_EQ(code(enable({{"index", usb}, {"enable", 2}})), "00000");
    ASSERT_EQ(code(record("stop_all_task")), "00000");
    EXPECT_EQ(Record_task_is_open(1), 0);
    EXPECT_EQ(record_tasks_copy()[1].enable, 0);
}

// A file name prefix is a plain name: anything that could lead the task's
// files elsewhere, or make every later start fail, is refused and not kept.
TEST_F(RecordApiTasks, FileNamePrefixIsAPlainName) {
    struct Case {
        Json prefix;
        const char *status;
    } cases[] = {
        {"../../../../../escaped_", "00003"}, {"a/b", "00003"},   {"..", "00003"},
        {std::string(65, 'x'), "00003"},      {"tab\there", "00003"}, {7, "00003"},
        {std::string(64, 'x'), "00000"},      {"CAM_1-", "00000"},  {"", "00000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix.dump());
        const std::string before = record_tasks_copy()[1].file_name_prefix;
        EXPECT_EQ(code(record("set_task_info", {{"index", usb}, {"storage_id", 1}, {"file_name_prefix", c.prefix}})),
                  c.status);
        const std::string after = record_tasks_copy()[1].file_name_prefix;
        EXPECT_EQ(after, std::string(c.status) == "00000" ? c.prefix.get<std::string>() : before);
    }
}

// The task's integer settings take only what each can hold: the
// container, manual or automatic, loop recording, the split and the
// storage. Anything else is "00003" and the task keeps what it had.
TEST_F(RecordApiTasks, TaskSettingsTakeOnlyIntegersTheyHold) {
    const struct {
        const char *member;
        Json good;
    } members[] = {
        {"record_format", 2}, {"record_mode", 1}, {"record_loop_mode", 1}, {"limit_type", 1}, {"storage_id", 1},
    };
    const Json refused[] = {0.5, 1.9, true, false, 4294967297ULL, 4294967296LL, -2, "1", nullptr};
    auto task = [&] { return record("get_task_info", {{"index", usb}})["data"]; };
    for (const auto &m : members) {
        for (const Json &v : refused) {
            const Json before = task();
            Json data = {{"index", usb}, {"storage_id", 1}};
            data[m.member] = v;
            EXPECT_EQ(record("set_task_info", data), (Json{{"rsp", "error"}, {"status", "00003"}}))
                << m.member << " " << v.dump();
            EXPECT_EQ(task(), before) << m.member << " " << v.dump();
        }
        Json data = {{"index", usb}, {"storage_id", 1}};
        data[m.member] = m.good;
        EXPECT_EQ(code(record("set_task_info", data)), "00000") << m.member;
        EXPECT_EQ(task()[m.member], m.good) << m.member;
    }
}

// A change the card's config.json cannot take is answered as a failed
// save, and the task keeps what it had; the next change is taken.
TEST_F(RecordApiTasks, SetTaskInfoThatCannotBeWrittenAnswersSaveFailed) {
    const int before = record_tasks_copy()[1].time_limit;
    const std::string doc = fs_path(record_task_json_path(1));
    write_file_atomic_fail_in(doc.substr(0, doc.rfind('/')));
    Json reply = record("set_task_info", {{"index", usb}, {"storage_id", 1}, {"time_limit", before + 1}});
    write_file_atomic_fail_in("");
    EXPECT_EQ(reply, (Json{{"rsp", "save failed"}, {"status", "00001"}}));
    EXPECT_EQ(record_tasks_copy()[1].time_limit, before);

    EXPECT_EQ(code(record("set_task_info", {{"index", usb}, {"storage_id", 1}, {"time_limit", before + 1}})), "00000");
    EXPECT_EQ(record_tasks_copy()[1].time_limit, before + 1);
}

TEST_F(RecordApiTasks, Enable2TakesTheChosenStorageAndFormat) {
    fw->doc(DOC_STORAGE)["choose_storage_path"] = 1;
    fw->doc(DOC_STORAGE)["record_format"] = 2;
    // The storage and format of the request are the settings', not its own.
    ASSERT_EQ(code(record("set_task_enable2", {{"enable", 1}, {"storage_id", 0}, {"record_format", 0}})), "00000");
    EXPECT_EQ(Record_task_is_open(0), 0);
    ASSERT_EQ(Record_task_is_open(1), 1);
    const std::string file = record_task_list().copy_by_index(usb).recordFile;
    EXPECT_EQ(file.substr(file.size() - 4), ".mov") << file;
    EXPECT_EQ(code(record("set_task_enable2", {{"enable", 0}})), "00000");
    EXPECT_EQ(Record_task_is_open(1), 0);

    // The storage states a start meets.
    struct Storage {
        int status;
        const char *code;
    } states[] = {{0, "100002"}, {2, "100001"}};
    for (const auto &st : states) {
        StorageInfo info = storage_info_copy(1);
        info.status = st.status;
        storage_info_store(1, info);
        EXPECT_EQ(code(record("set_task_enable2", {{"enable", 1}})), st.code) << st.status;
        EXPECT_EQ(Record_task_is_open(1), 0);
    }

    // Pipeline down and an input signal: refused before the task.
    fw->video_module_ready = 0;
    EXPECT_EQ(code(record("set_task_enable2", {{"enable", 1}})), "130001");
    EXPECT_EQ(Record_task_is_open(1), 0);
}

// A delete is answered by what happened to the file: a recording listed in
// the storage's file records goes; the folder's other files (its document,
// a photo) and a name reaching out of it are refused and said so, and stay.
TEST_F(RecordApiTasks, DeleteAnswersWhatHappened) {
    const std::string dir = record_case_dir(1);
    std::string p = fs_path(dir);
    for (size_t pos = 1; (pos = p.find('/', pos)) != std::string::npos; ++pos)
        mkdir(p.substr(0, pos).c_str(), 0755);
    mkdir(p.c_str(), 0755);
    std::ofstream(fs_path(dir + "/old.mp4")) << "x";
    record_task_list_json().Check_Record_file(1, true); // old.mp4 gets its record
    std::ofstream(fs_path(dir + "/photo.jpg")) << "x";
    std::ofstream(fs_path("/mnt/USB1/keep.json")) << "{}";
    struct Case {
        const char *name;
        const char *status;
        bool stays;
    } cases[] = {{"old.mp4", "00000", false},         {"config.json", "00005", true}, {"photo.jpg", "00005", true},
                 {"../../keep.json", "00005", true}, {"..", "00005", true}};
    for (const auto &c : cases) {
        EXPECT_EQ(code(record("del_record_file", {{"filename", c.name}, {"file_url", dir + "/" + c.name},
                                                  {"storage_id", 1}})),
                  c.status)
            << c.name;
        if (std::string(c.name) != "..") {
            EXPECT_EQ(access(fs_path(dir + "/" + c.name).c_str(), F_OK) == 0, c.stays) << c.name;
        }
    }
    EXPECT_EQ(access(fs_path("/mnt/USB1/keep.json").c_str(), F_OK), 0);
}

TEST_F(RecordApiTest, Product5HasNoQuickSuccessionGuard) {
    start(5);
    EXPECT_EQ(code(record("set_task_enable", {{"index", "sdcard_0"}, {"enable", 1}})), "130001");
    EXPECT_EQ(code(record("set_task_enable", {{"index", "sdcard_0"}, {"enable", 1}})), "130001");
}

} // namespace
