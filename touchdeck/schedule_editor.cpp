// The scheduled-record editor: its cursor and field keys, a new task, the
// rows laid out per schedule mode (one date, every day, weekly), the task
// written into its labels, and the select key that toggles a week day or
// saves the task. A mode outside 1..3 or a week day outside 1..7 has no
// text: it shows an empty one and changes nothing.
#include "widget.h"

#include "fill_common.h"
#include "month_days.h"
#include "ui_widget.h"

#include <QLabel>
#include <QPushButton>

#include <exception>
#include <iostream>
#include <string>

namespace {

constexpr const char *kFieldKeys[5] = {"year", "month", "day", "hour", "minute"};

int mode_of(const Widget &w) { return w.sched_task.at("Scheduled_status").get<int>(); }

void move_cursor(Widget &w, int row, int col) {
    w.focus_row[8] = row;
    w.focus_col[8] = col;
    w.Scheduled_record_set_show();
}

void set_mode(Widget &w, int mode) { w.sched_task["Scheduled_status"] = mode; }

// Field `col` of "start_time" or "stop_time" one step up or down, with the
// ranges of a date and a time; the start day follows a raised start month
// into a shorter month.
void step_field(Widget &w, const char *which, int col, bool up) {
    TdJson &t = w.sched_task.at(which);
    int x = t.at(kFieldKeys[col]).get<int>();
    switch (col) {
    case 0:
        x = up ? x + 1 : (x > 1900 ? x - 1 : x);
        break;
    case 1:
        x = up ? (x == 12 ? 1 : x + 1) : (x == 1 ? 12 : x - 1);
        break;
    case 2: {
        const int last = td_dates::month_last_day(t.at("year").get<int>(), t.at("month").get<int>());
        x = up ? (x == last ? 1 : x + 1) : (x == 1 ? last : x - 1);
        break;
    }
    case 3:
        x = up ? (x == 23 ? 0 : x + 1) : (x == 0 ? 23 : x - 1);
        break;
    case 4:
        x = up ? (x == 59 ? 0 : x + 1) : (x == 0 ? 59 : x - 1);
        break;
    default:
        return;
    }
    t[kFieldKeys[col]] = x;
    if (col == 1 && up && std::string(which) == "start_time") {
        const int day = t.at("day").get<int>();
        if ((x == 4 || x == 6 || x == 9 || x == 11) && day == 31)
            t["day"] = 30;
        else if (x == 2) {
            const int last = td_dates::leap_year(t.at("year").get<int>()) ? 29 : 28;
            if (day > last)
                t["day"] = last;
        }
    }
}

// Hour and minute only (the time rows of modes 2 and 3).
void step_time(Widget &w, const char *which, int col, bool up) {
    if (col == 3 || col == 4)
        step_field(w, which, col, up);
}

// The row of the start and the stop time in a mode: weekly has the week
// row above them.
int start_row(int mode) { return mode == 3 ? 2 : 1; }

} // namespace

void Widget::Scheduled_record_set_left() {
    const int m = mode_of(*this);
    if (m < 1 || m > 3)
        return;
    const int r = focus_row[8], c = focus_col[8], cmax = focus_max_col;
    const int first = m == 1 ? 0 : 3; // the first column of a time row
    if (r == 0) {
        set_mode(*this, m == 1 ? 3 : m - 1);
    } else if (r == 1 && m == 3) {
        if (week_cursor >= 1 && week_cursor <= 7)
            week_cursor = week_cursor == 1 ? 7 : week_cursor - 1;
    } else if (r == 1 || r == 2 || (r == 3 && m == 3)) {
        // A time row: back one field, from its first field to the row above
        // (the mode row from the first time row of modes 1 and 2).
        if (c > first)
            move_cursor(*this, r, c - 1);
        else if (c == first && r == 1)
            move_cursor(*this, 0, 0);
        else if (c == first)
            move_cursor(*this, r - 1, cmax);
    } else if (r == start_row(m) + 2) {
        move_cursor(*this, r - 1, cmax);
    }
}

void Widget::Scheduled_record_set_right() {
    const int m = mode_of(*this);
    if (m < 1 || m > 3)
        return;
    const int r = focus_row[8], c = focus_col[8], cmax = focus_max_col;
    const int s = start_row(m);
    if (r == 0) {
        set_mode(*this, m == 3 ? 1 : m + 1);
    } else if (r == 1 && m == 3) {
        if (week_cursor >= 1 && week_cursor <= 7)
            week_cursor = week_cursor == 7 ? 1 : week_cursor + 1;
    } else if (r == s || r == s + 1) {
        // A time row: on one field, from its last field to the next row's
        // first (the save row's column 0).
        const bool to_save = r == s + 1;
        if (c < cmax)
            move_cursor(*this, r, c + 1);
        else if (c == cmax)
            move_cursor(*this, r + 1, to_save || m == 1 ? 0 : 3);
    }
}

void Widget::Scheduled_record_set_down() {
    const int m = mode_of(*this);
    if (m < 1 || m > 3)
        return;
    const int r = focus_row[8], c = focus_col[8];
    const int s = start_row(m);
    if (m == 1) {
        if (r == 0)
            move_cursor(*this, 1, c);
        else if (r == 1 || r == 2)
            step_field(*this, r == 1 ? "start_time" : "stop_time", c, false);
    } else if (r < s) {
        move_cursor(*this, r + 1, 3);
    } else if (r == s || r == s + 1) {
        step_time(*this, r == s ? "start_time" : "stop_time", c, false);
    }
}

void Widget::Scheduled_record_set_up() {
    const int m = mode_of(*this);
    if (m < 1 || m > 3)
        return;
    const int r = focus_row[8], c = focus_col[8];
    const int s = start_row(m);
    if (m == 3 && r == 1) {
        move_cursor(*this, 0, c);
    } else if (r == s || r == s + 1) {
        const char *which = r == s ? "start_time" : "stop_time";
        if (m == 1)
            step_field(*this, which, c, true);
        else
            step_time(*this, which, c, true);
    } else if (r == s + 2) {
        move_cursor(*this, s + 1, 4);
    }
}

void Widget::Scheduled_task_new() {
    const TdJson reply = get_systime_text();
    if (reply.is_object() && reply.contains("data") && reply["data"].is_object() && reply["data"].contains("time")) {
        const TdJson time = reply["data"]["time"];
        sched_task["start_time"] = time;
        sched_task["stop_time"] = time;
    }
    week_cursor = 1;
    sched_task["Scheduled_status"] = 1;
    sched_task["re_execute_time"] = TdJson::array();
    sched_task["enable"] = 1;
    sched_task["operate_task"] = 1;
}

namespace {

// A cell range of the editor's grid: columns a-c, rows b-d.
struct Cells {
    int a, c, b, d;
};
constexpr Cells kHidden{0, 0, 0, 0};

bool hidden(const Cells &r) { return r.a == 0 && r.c == 0; }

} // namespace

void Widget::Scheduled_record_set_layout(int mode) {
    if (mode < 1 || mode > 3)
        return;
    struct Place {
        QWidget *object;
        Cells modes[3];
    };
    const Place places[] = {
        {ui->Scheduled_record_mode_title, {{2, 10, 2, 6}, {2, 10, 2, 6}, {2, 10, 2, 6}}},
        {ui->Scheduled_record_mode_right, {{10, 13, 2, 6}, {10, 13, 2, 6}, {10, 13, 2, 6}}},
        {ui->Scheduled_record_mode, {{13, 20, 2, 6}, {13, 20, 2, 6}, {13, 20, 2, 6}}},
        {ui->Scheduled_record_mode_left, {{20, 23, 2, 6}, {20, 23, 2, 6}, {20, 23, 2, 6}}},
        {ui->Scheduled_record_week_title, {kHidden, kHidden, {2, 10, 6, 10}}},
        {ui->Scheduled_record_week_right, {kHidden, kHidden, {10, 13, 6, 10}}},
        {ui->Scheduled_record_week, {kHidden, kHidden, {13, 20, 6, 10}}},
        {ui->Scheduled_record_week_left, {kHidden, kHidden, {20, 23, 6, 10}}},
        {ui->Scheduled_record_week_day, {kHidden, kHidden, {2, 25, 10, 14}}},
        {ui->Scheduled_record_start, {{2, 10, 8, 12}, {2, 10, 8, 12}, {2, 10, 16, 20}}},
        {ui->Scheduled_record_start_year, {{10, 13, 8, 12}, kHidden, kHidden}},
        {ui->Scheduled_record_start_month, {{14, 16, 8, 12}, kHidden, kHidden}},
        {ui->Scheduled_record_start_day, {{17, 19, 8, 12}, kHidden, kHidden}},
        {ui->Scheduled_record_start_hour, {{20, 22, 8, 12}, {14, 16, 8, 12}, {14, 16, 16, 20}}},
        {ui->Scheduled_record_start_min, {{23, 25, 8, 12}, {17, 19, 8, 12}, {17, 19, 16, 20}}},
        {ui->Scheduled_record_stop, {{2, 10, 14, 18}, {2, 10, 14, 18}, {2, 10, 22, 26}}},
        {ui->Scheduled_record_stop_year, {{10, 13, 14, 18}, kHidden, kHidden}},
        {ui->Scheduled_record_stop_month, {{14, 16, 14, 18}, kHidden, kHidden}},
        {ui->Scheduled_record_stop_day, {{17, 19, 14, 18}, kHidden, kHidden}},
        {ui->Scheduled_record_stop_hour, {{20, 22, 14, 18}, {14, 16, 14, 18}, {14, 16, 22, 26}}},
        {ui->Scheduled_record_stop_min, {{23, 25, 14, 18}, {17, 19, 14, 18}, {17, 19, 22, 26}}},
    };
    for (const Place &p : places) {
        const Cells &r = p.modes[mode - 1];
        if (hidden(r)) {
            p.object->hide();
            continue;
        }
        p.object->setGeometry(r.a * unit_h, r.b * unit_v, (r.c - r.a) * unit_h, (r.d - r.b) * unit_v);
        p.object->show();
    }
}

namespace {

// lang["ScheduledTask"][key][n - 1] for n in 1..count, else an empty text.
QString numbered_text(const Widget &w, const char *key, int n, int count) {
    if (n < 1 || n > count)
        return QString();
    return fill::lang_item(w, "ScheduledTask", key, n - 1);
}

} // namespace

void Widget::Scheduled_record_set_refresh() {
    try {
        int start[5], stop[5];
        for (int k = 0; k < 5; ++k) {
            start[k] = sched_task.at("start_time").at(kFieldKeys[k]).get<int>();
            stop[k] = sched_task.at("stop_time").at(kFieldKeys[k]).get<int>();
        }
        const int mode = mode_of(*this);
        ui->Scheduled_record_mode->setText(numbered_text(*this, "record mode", mode, 3));
        Scheduled_record_set_layout(mode);
        ui->Scheduled_record_week->setText(numbered_text(*this, "week day", week_cursor, 7));
        QString days;
        if (sched_task.contains("re_execute_time") && sched_task["re_execute_time"].is_array())
            for (const TdJson &d : sched_task["re_execute_time"]) {
                const int day = d.get<int>();
                if (day >= 1 && day <= 7)
                    days += numbered_text(*this, "week day", day, 7) + " ";
            }
        ui->Scheduled_record_week_day->setText(days);
        QLabel *starts[5] = {ui->Scheduled_record_start_year, ui->Scheduled_record_start_month,
                             ui->Scheduled_record_start_day, ui->Scheduled_record_start_hour,
                             ui->Scheduled_record_start_min};
        QLabel *stops[5] = {ui->Scheduled_record_stop_year, ui->Scheduled_record_stop_month,
                            ui->Scheduled_record_stop_day, ui->Scheduled_record_stop_hour,
                            ui->Scheduled_record_stop_min};
        for (int k = 0; k < 5; ++k) {
            starts[k]->setText(QString::number(start[k]));
            stops[k]->setText(QString::number(stop[k]));
        }
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
    }
}

void Widget::Scheduled_record_set_select() {
    const TdJson *status =
        sched_task.is_object() && sched_task.contains("Scheduled_status") ? &sched_task["Scheduled_status"] : nullptr;
    const bool weekly = status && status->is_number() && *status == 3;
    const int r = focus_row[8];
    if (weekly && r == 1) {
        // A day outside 1..7 or a week list that is no list takes no day.
        if (week_cursor < 1 || week_cursor > 7)
            return;
        TdJson &week = sched_task["re_execute_time"];
        if (week.is_null())
            week = TdJson::array();
        if (!week.is_array())
            return;
        for (auto it = week.begin(); it != week.end(); ++it)
            if (it->is_number() && *it == week_cursor) {
                week.erase(it);
                return;
            }
        week.push_back(week_cursor);
    } else if ((weekly && r == 4) || (!weekly && r == 3)) {
        set_ScheduledTask();
    }
}
