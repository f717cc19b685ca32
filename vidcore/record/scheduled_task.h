// Scheduled recording: the task entries of scheduled_task_list.json, the
// operations the /record API runs on them and the check pass of the
// runtime monitor.
#pragma once

#include "api_types.h"

#include <cstdint>
#include <functional>

class Framework;

// Time objects are {"year", "month", "day", "hour", "minute"} in local time.
int sched_time_invalid(const Json &t);                 // 0 valid, 1 invalid
int sched_time_before(const Json &a, const Json &b);   // 1 when a is earlier
int64_t sched_time_to_ns(const Json &t);               // throws "Failed to convert time"
int sched_weekday(const Json &t);                      // 1 Monday .. 7 Sunday
int sched_time_match(const Json &stop, const Json &start, const Json &now, int repetition); // 0, 1 start, 2 stop

// A member the list cannot hold: a repetition other than 1 to 3, or a
// switch that is no integer.
constexpr int kScheduleValueRefused = -6;
// 0, or -1 missing member, -3 unacceptable times, -4 weekly without days,
// kScheduleValueRefused.
int scheduled_task_add(Json &tasks, const Json &data);
// The number of tasks, or -1, -3, -4, kScheduleValueRefused.
int scheduled_task_change(Json &tasks, const Json &data);
// Running tasks become "stopped by hand" (status 3).
void scheduled_tasks_mark_manual_stop(Json &tasks);

// The local time the check pass compares with; tests put a fake clock here.
// nullptr restores the system clock (get_systime_json).
using SchedClock = Json (*)();
void scheduled_task_set_clock(SchedClock clock);

// Starts (operation 1) or stops (operation 2) recording on the storage of
// rec ({"storage_id", "record_format"}); 1 when nothing was done.
int scheduled_task_set_enable(Framework &fw, int operation, int activate, Json rec);

// What the check pass asks of the record tasks; tests replace them to run
// the schedule without a recorder.
struct ScheduledTaskSeams {
    std::function<int(int storage_id, int flag)> Get_Record_status_info;
    std::function<Json(int flag)> Record_get_status_json;
    std::function<int(Framework &, int operation, int activate, Json rec)> set_enable;
};
ScheduledTaskSeams &scheduled_task_seams();
void scheduled_task_peers_reset();

// Forgets the last accepted "set_task_enable", so a test starts without the
// quick-succession guard of an earlier one.
void record_api_enable_guard_reset();
