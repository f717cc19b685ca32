// Scheduled recording. The check pass runs on the runtime monitor thread and
// the list operations on API threads; both work on the scheduled-task
// document under its Framework lock.
#include "scheduled_task.h"

#include "api_entry.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "record.h"
#include "record_module.h"
#include "system.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <stdexcept>
#include <vector>


namespace {

std::atomic<SchedClock> g_clock{nullptr};

ScheduledTaskSeams default_peers() {
    ScheduledTaskSeams p;
    p.Get_Record_status_info = Get_Record_status_info;
    p.Record_get_status_json = Record_get_status_json;
    p.set_enable = scheduled_task_set_enable;
    return p;
}

ScheduledTaskSeams g_peers = default_peers();

Json sched_now() {
    SchedClock c = g_clock.load();
    return c ? c() : get_systime_json();
}

bool has_time_keys(const Json &t) {
    if (!t.is_object())
        return false;
    for (const char *k : {"year", "month", "day", "hour", "minute"})
        if (!t.contains(k))
            return false;
    return true;
}

struct tm tm_of(const Json &t) {
    struct tm tm {};
    tm.tm_year = t.at("year").get<int>() - 1900;
    tm.tm_mon = t.at("month").get<int>() - 1;
    tm.tm_mday = t.at("day").get<int>();
    tm.tm_hour = t.at("hour").get<int>();
    tm.tm_min = t.at("minute").get<int>();
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return tm;
}

// Both operations refuse a daily or weekly task when either of its times is
// invalid: a task that can never match would otherwise be accepted silently.
int validate(const Json &data) {
    if (!data.is_object() || !data.contains("start_time") || !data.contains("stop_time") ||
        !data.contains("Scheduled_status"))
        return -1;
    // The repetition (1 once, 2 daily, 3 weekly) and the two switches the
    // task keeps (1 on, any other integer off) are integers the list can
    // hold; a fraction or a boolean would be stored as it came.
    const std::optional<int> repetition = api_member_within(data, "Scheduled_status", 1, 3);
    if (!repetition)
        return kScheduleValueRefused;
    for (const char *key : {"enable", "operate_task"})
        if (data.contains(key) && !api_member_within(data, key, INT_MIN, INT_MAX))
            return kScheduleValueRefused;
    const Json &start = data["start_time"];
    const Json &stop = data["stop_time"];
    const int rep = *repetition;
    if (rep == 1) {
        if (!sched_time_before(start, stop))
            return -3;
    } else if (sched_time_invalid(start) || sched_time_invalid(stop)) {
        return -3;
    } else if (start.at("hour") == stop.at("hour") && start.at("minute") == stop.at("minute")) {
        // A daily or weekly window that ends where it starts never ends.
        return -3;
    }
    if (rep == 3) {
        if (!data.contains("re_execute_time") || !data["re_execute_time"].is_array() ||
            data["re_execute_time"].empty())
            return -4;
    }
    return 0;
}

bool nonempty_days(const Json &data) {
    return data.contains("re_execute_time") && !data["re_execute_time"].empty();
}

Json new_task(const Json &data, bool first, int index) {
    int rep = data["Scheduled_status"].get<int>();
    Json e = Json::object();
    e["re_execute_time"] = (rep == 3 || nonempty_days(data)) ? data["re_execute_time"] : Json::array();
    e["start_time"] = data["start_time"];
    e["stop_time"] = data["stop_time"];
    e["Scheduled_status"] = data["Scheduled_status"];
    e["name"] = data.contains("name") ? data["name"] : Json("Task");
    e["enable"] = data.contains("enable") ? data["enable"] : Json(1);
    e["operate_task"] = data.contains("operate_task") ? data["operate_task"] : Json(1);
    if (first) {
        e["task_status"] = 1;
        e["status"] = 0;
        e["index"] = index;
    } else {
        e["index"] = index;
        e["task_status"] = 1;
        e["status"] = 0;
    }
    return e;
}

int int_of(const Json &t, const char *key, int dflt) {
    auto it = t.find(key);
    return it == t.end() ? dflt : it->get<int>();
}

bool has_weekday(const Json &t, int wd) {
    for (const Json &day : t["re_execute_time"])
        if (day == wd)
            return true;
    return false;
}

// Whether the present minute lies inside the task's window (from its start
// minute up to, not including, its stop minute): a device that comes up in
// the middle of a window records the rest of it.
bool window_holds(const Json &t, const Json &start, const Json &stop, const Json &now, int rep) {
    if (rep == 1) {
        const int64_t n = sched_time_to_ns(now);
        return sched_time_to_ns(start) <= n && n < sched_time_to_ns(stop);
    }
    auto minute_of = [](const Json &x) { return x.at("hour").get<int>() * 60 + x.at("minute").get<int>(); };
    const int s = minute_of(start), e = minute_of(stop), n = minute_of(now);
    const bool overnight = e < s;
    const bool inside = overnight ? (n >= s || n < e) : (n >= s && n < e);
    if (!inside || rep == 2)
        return inside;
    // Weekly: the window belongs to the day it started on.
    int wd = sched_weekday(now);
    if (overnight && n < e)
        wd = wd == 1 ? 7 : wd - 1;
    return t.contains("re_execute_time") && has_weekday(t, wd);
}

} // namespace

int sched_time_invalid(const Json &t) {
    if (!has_time_keys(t))
        return 1;
    struct tm tm = tm_of(t);
    struct tm want = tm;
    if (mktime(&tm) == (time_t)-1)
        return 1;
    if (tm.tm_year != want.tm_year || tm.tm_mon != want.tm_mon || tm.tm_mday != want.tm_mday)
        return 1;
    return 0;
}

int64_t sched_time_to_ns(const Json &t) {
    struct tm tm = tm_of(t);
    time_t s = mktime(&tm);
    if (s == (time_t)-1)
        throw std::runtime_error("Failed to convert time");
    return (int64_t)s * 1000000000LL;
}

int sched_time_before(const Json &a, const Json &b) { return sched_time_to_ns(a) < sched_time_to_ns(b) ? 1 : 0; }

int sched_weekday(const Json &t) {
    int m = t.at("month").get<int>();
    int y = t.at("year").get<int>();
    int d = t.at("day").get<int>();
    if (m == 1 || m == 2) {
        m += 12;
        y -= 1;
    }
    return (d + 2 * m + 3 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400) % 7 + 1;
}

int sched_time_match(const Json &stop, const Json &start, const Json &now, int repetition) {
    auto same = [&](const Json &a, std::initializer_list<const char *> keys) {
        for (const char *k : keys)
            if (now.at(k).get<int>() != a.at(k).get<int>())
                return false;
        return true;
    };
    if (repetition == 1) {
        if (same(start, {"year", "month", "day", "hour", "minute"}))
            return 1;
        if (same(stop, {"year", "month", "day", "hour", "minute"}))
            return 2;
        return 0;
    }
    if (repetition == 2 || repetition == 3) {
        if (same(start, {"hour", "minute"}))
            return 1;
        if (same(stop, {"hour", "minute"}))
            return 2;
    }
    return 0;
}

int scheduled_task_add(Json &tasks, const Json &data) {
    try {
        if (tasks.empty()) {
            int v = validate(data);
            if (v < 0)
                return v;
            Json e = new_task(data, true, 1);
            tasks[0] = std::move(e);
            return 0;
        }
        int w = 1;
        for (const Json &t : tasks)
            w = std::max(w, t.at("index").get<int>());
        int v = validate(data);
        if (v < 0)
            return v;
        tasks.push_back(new_task(data, false, w + 1));
        return 0;
    } catch (const std::exception &e) {
        // The caller answers this as a bad request rather than a success
        // that added nothing.
        LOGD("exception catched : %s\n", e.what());
        return -1;
    }
}

int scheduled_task_change(Json &tasks, const Json &data) {
    try {
        const Json &id = data.at("index");
        for (Json &t : tasks) {
            if (!t.is_object() || !t.contains("index") || t["index"] != id)
                continue;
            int v = validate(data);
            if (v < 0)
                return v;
            int rep = data["Scheduled_status"].get<int>();
            if (rep == 3 || nonempty_days(data))
                t["re_execute_time"] = data["re_execute_time"];
            t["start_time"] = data["start_time"];
            t["stop_time"] = data["stop_time"];
            t["Scheduled_status"] = data["Scheduled_status"];
            for (const char *k : {"name", "enable", "operate_task"})
                if (data.contains(k))
                    t[k] = data[k];
            t["status"] = 0;
        }
        return (int)tasks.size();
    } catch (const std::exception &e) {
        LOGD("exception catched : %s\n", e.what());
        return -1;
    }
}

void scheduled_tasks_mark_manual_stop(Json &tasks) {
    if (!tasks.is_array())
        return;
    for (Json &t : tasks) {
        if (!t.is_object())
            continue;
        auto op = t.find("operate_task");
        auto st = t.find("status");
        if (op != t.end() && st != t.end() && *op == 1 && *st == 1)
            *st = 3;
    }
}

void scheduled_task_set_clock(SchedClock clock) { g_clock.store(clock); }

ScheduledTaskSeams &scheduled_task_seams() { return g_peers; }
void scheduled_task_peers_reset() { g_peers = default_peers(); }

int Scheduled_task(Framework &fw) {
    ConfigDocument &d = fw.document(DOC_SCHEDULED_TASK);
    std::lock_guard<std::recursive_mutex> lk(d.guard);
    try {
        if (!d.doc.is_object())
            return 0;
        auto ti = d.doc.find("Task");
        if (ti == d.doc.end() || !ti->is_array() || ti->empty())
            return 0;
        Json now = sched_now();
        GlobalParams gp{};
        global_params_get(&gp);
        struct Due {
            Json *task;
            int match;
            int rep;
            int status;
        };
        std::vector<Due> due;
        for (Json &t : *ti) {
            if (!t.is_object() || !t.contains("enable") || t["enable"] != 1 || !t.contains("Scheduled_status"))
                continue;
            Json start = t.value("start_time", Json());
            Json stop = t.value("stop_time", Json());
            int rep = t["Scheduled_status"].get<int>();
            int status = int_of(t, "status", 0);
            int match = 0;
            if (rep == 1 || rep == 2) {
                match = sched_time_match(stop, start, now, rep);
            } else if (rep == 3) {
                if (!t.contains("re_execute_time"))
                    continue;
                if (status == 0 || status == 2) {
                    if (!has_weekday(t, sched_weekday(now)))
                        match = 0;
                    else
                        match = sched_time_match(stop, start, now, 3);
                } else if (status == 1) {
                    match = sched_time_match(stop, start, now, 3);
                } else if (status == 3) {
                    // Overridden (already running, or stopped by hand): only
                    // its stop moment counts, which hands it back to its
                    // next weekday.
                    match = sched_time_match(stop, start, now, 3);
                    if (match != 2)
                        continue;
                } else {
                    continue;
                }
            } else {
                continue;
            }
            // Not acted on yet in this run, and its window already open (the
            // device came up inside it): it starts now.
            if (match == 0 && (status == 0 || status == 2) && window_holds(t, start, stop, now, rep))
                match = 1;
            if (match == 0)
                continue;
            if (!t.contains("operate_task") || !t.contains("task_status") || t["operate_task"] != 1)
                continue;
            due.push_back(Due{&t, match, rep, status});
        }
        auto request = [&](Json &rec) {
            Json storage = fw.copy_of(DOC_STORAGE);
            auto cs = storage.find("choose_storage_path");
            if (cs == storage.end())
                return false;
            Json fmt = 0;
            for (const Json &s : g_peers.Record_get_status_json(gp.input_signal)) {
                if (s.is_object() && s.contains("storage_id") && s["storage_id"] == *cs) {
                    fmt = s.value("record_format", Json(0));
                    break;
                }
            }
            rec = Json{{"storage_id", *cs}, {"record_format", fmt}};
            return true;
        };
        // The windows that end now first, then those that start now: where
        // one window ends in the minute the next begins, the ending one's
        // stop must not come after the next one's start (the next one would
        // take the recording for another task's and record nothing).
        for (int phase : {2, 1}) {
            for (const Due &e : due) {
                if (e.match != phase)
                    continue;
                Json &t = *e.task;
                const int status = e.status;
                bool running = g_peers.Get_Record_status_info(gp.current_storage, gp.input_signal) != 0;
                if (e.match == 1) {
                    if (running) {
                        if (status == 0 || status == 2)
                            t["status"] = 3;
                    } else {
                        Json rec;
                        if (request(rec) && (status == 0 || status == 2)) {
                            int r = g_peers.set_enable(fw, 1, 1, rec);
                            t["task_status"] = r;
                            if (r == 0)
                                t["status"] = 1;
                        }
                    }
                } else {
                    if (!running) {
                        if (status == 1 || status == 3)
                            t["status"] = 2;
                    } else {
                        Json rec;
                        if (e.rep == 3 && status == 3) {
                            // Not this task's recording: leave it running and
                            // wait for the next weekday.
                            t["status"] = 2;
                        } else if (request(rec) && status == 1) {
                            int r = g_peers.set_enable(fw, 2, 1, rec);
                            t["task_status"] = r;
                            if (r == 0)
                                t["status"] = 2;
                        }
                    }
                }
            }
        }
    } catch (const std::exception &e) {
        LOGD("exception catched : %s\n", e.what());
    }
    return 0;
}
