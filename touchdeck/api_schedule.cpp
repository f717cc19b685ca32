// The scheduled-record, storage and stream requests: the scheduled task
// list and editor, the chosen storage, the storage summary and the write
// speed test, and the push targets of the stream screen.
#include "api_calls.h"

#include "formtexts.h"
#include "ui_widget.h"

#include <QLabel>
#include <QMovie>
#include <QPixmap>
#include <QTableWidget>

#include <cmath>
#include <cstdio>

namespace {
namespace sch {

const TdApiRow kScheduled{"get_ScheduledTask", "/record", "getinfo", "record", "get_ScheduledTask"};
const TdApiRow kChangeScheduled{"change_ScheduledTask", "/record", "setinfo", "record", "change_ScheduledTask"};
const TdApiRow kDelScheduled{"del_ScheduledTask", "/record", "setinfo", "record", "del_ScheduledTask"};
const TdApiRow kSetScheduled{"set_ScheduledTask", "/record", "setinfo", "record", "set_ScheduledTask"};
const TdApiRow kPresentStorage{"get_present_storage", "/storage", "getinfo", "get_present_storage", nullptr};
const TdApiRow kChooseStorage{"choose_storage_path", "/storage", "setinfo", "choose_storage_path", nullptr};
const TdApiRow kStorageStatus{"storage_status", "/storage", "getinfo", "storage_status", nullptr};
const TdApiRow kTestSpeed{"test_storage_speed", "/storage", "setinfo", "test_storage_speed", nullptr};
const TdApiRow kUmount{"umount_storage", "/storage", "setinfo", "umount_storage", nullptr};
const TdApiRow kStreamStatus{"getStreamStatus", "/stream", "getinfo", "getStreamStatus", nullptr};
const TdApiRow kPublishSwitch{"update_publish_switch", "/stream", "setinfo", "publish", "update_publish_switch"};

void centred(QTableWidget *t, int row, int col, const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    t->setItem(row, col, item);
}

// The task at `row` (1-based) of a good list reply; null otherwise.
const TdJson *task_at(const TdJson &reply, int row) {
    if (!td_ok(reply))
        return nullptr;
    const TdJson *data = td_member(reply, "data");
    if (!data || !data->is_array() || row < 1 || size_t(row) > data->size())
        return nullptr;
    return &(*data)[size_t(row - 1)];
}

QString text_at(Widget &w, const char *group, const char *key, int index) {
    return index >= 0 ? w.text(group, key, index) : QString();
}

QString number_of(const TdJson &obj, const char *key) {
    int v = 0;
    return td_int(obj, key, v) ? QString::number(v) : QString();
}

// The write speed's text: the speed to the hundredth, "MB/s" and the hint
// of its class.
QString speed_text(Widget &w, double speed) {
    const double v = std::round(speed * 100.0) / 100.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    std::string s = buf;
    const size_t dot = s.find('.');
    if (dot != std::string::npos && dot + 3 <= s.size())
        s.resize(dot + 3);
    const int k = v < 10 ? 1 : (v > 10 && v < 20 ? 0 : 2);
    return QString::fromStdString(s) + "MB/s" + w.text("Storage", "storage_speed_hint", k);
}

} // namespace sch
} // namespace

using namespace sch;

namespace {

// The scheduled-task list from a usable reply: its rows, or the one row
// that says there is none; the number of tasks.
int fill_schedule_list(Widget &w, const TdJson &reply) {
    const TdJson *data = td_member(reply, "data");
    QTableWidget *list = w.ui->Scheduled_record_list;
    list->clearSpans();
    if (td_text(reply, "status") != "00000" || !data || !data->is_array() || data->empty()) {
        list->setRowCount(1);
        list->clearContents();
        list->setRowCount(1);
        // The one text of an empty list spans the row: in a column of its
        // own it would be cut.
        list->setSpan(0, 0, 1, list->columnCount());
        centred(list, 0, 0, w.text("Other", "No Schedule"));
        w.sched_count = 0;
        return 0;
    }
    const int n = int(data->size());
    list->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const TdJson &task = (*data)[size_t(i)];
        int enable = -1, mode = 0;
        td_int(task, "enable", enable);
        td_int(task, "Scheduled_status", mode);
        auto *icon = new QLabel;
        icon->setText(QString());
        icon->setAlignment(Qt::AlignCenter);
        icon->setProperty("class", "label");
        if (enable == 0 || enable == 1)
            icon->setPixmap(QPixmap(enable == 1 ? QStringLiteral(":/icon/open.svg") : QStringLiteral(":/icon/close.svg"))
                                .scaled(4 * w.unit_v, 3 * w.unit_v));
        else
            icon->setPixmap(QPixmap(QStringLiteral(":/icon/open.svg")).scaled(30, 30));
        list->setCellWidget(i, 1, icon);
        centred(list, i, 0, QString());
        if (const TdJson *name = td_member(task, "name"); name && name->is_string())
            centred(list, i, 2, QString::fromStdString(name->get<std::string>()));
        centred(list, i, 3, text_at(w, "ScheduledTask", "record mode", mode - 1));
        int layout = -1;
        if (mode == 1)
            layout = w.time_format == 2 ? 7 : w.time_format + 4;
        else if (mode == 2 || mode == 3)
            layout = 6;
        const TdJson *start = td_member(task, "start_time");
        const TdJson *stop = td_member(task, "stop_time");
        centred(list, i, 4, layout >= 0 && start ? Time_text_format(layout, *start) : QString());
        centred(list, i, 5, layout >= 0 && stop ? Time_text_format(layout, *stop) : QString());
    }
    w.sched_count = n;
    return n;
}

} // namespace

bool td_read_schedule_count(Widget &w, int &count) {
    TdJson reply = td_call(w, kScheduled);
    if (!td_usable(reply) || !reply.is_object())
        return false;
    count = fill_schedule_list(w, reply);
    return true;
}

int Widget::get_ScheduledTask_status() {
    int n = 0;
    return td_read_schedule_count(*this, n) ? n : 0;
}

int Widget::get_ScheduledTask() {
    TdJson reply = td_call(*this, kScheduled);
    const TdJson *found = task_at(reply, focus_row[cur_screen]);
    if (!found)
        return 0;
    const TdJson task = *found;
    td_int(task, "index", sched_index);
    int mode = 0;
    td_int(task, "Scheduled_status", mode);
    Scheduled_record_set_layout(mode);
    ui->Scheduled_record_mode->setText(text_at(*this, "ScheduledTask", "record mode", mode - 1));
    ui->Scheduled_record_week->setText(text("ScheduledTask", "week day", 0));
    QString days;
    if (const TdJson *week = td_member(task, "re_execute_time"); week && week->is_array())
        for (const TdJson &d : *week)
            if (d.is_number_integer())
                days += text_at(*this, "ScheduledTask", "week day", d.get<int>() - 1) + " ";
    ui->Scheduled_record_week_day->setText(days);
    const TdJson *start = td_member(task, "start_time");
    const TdJson *stop = td_member(task, "stop_time");
    const char *keys[5] = {"year", "month", "day", "hour", "minute"};
    QLabel *starts[5] = {ui->Scheduled_record_start_year, ui->Scheduled_record_start_month,
                         ui->Scheduled_record_start_day, ui->Scheduled_record_start_hour,
                         ui->Scheduled_record_start_min};
    QLabel *stops[5] = {ui->Scheduled_record_stop_year, ui->Scheduled_record_stop_month,
                        ui->Scheduled_record_stop_day, ui->Scheduled_record_stop_hour, ui->Scheduled_record_stop_min};
    for (int i = 0; i < 5; ++i) {
        starts[i]->setText(start ? number_of(*start, keys[i]) : QString());
        stops[i]->setText(stop ? number_of(*stop, keys[i]) : QString());
    }
    sched_task = task;
    return 0;
}

void Widget::change_ScheduledTask() {
    TdJson reply = td_call(*this, kScheduled);
    const TdJson *found = task_at(reply, focus_row[cur_screen]);
    if (!found || !found->is_object())
        return;
    TdJson body = td_body(kChangeScheduled);
    body["data"] = *found;
    int enable = -1;
    td_int(*found, "enable", enable);
    body["data"]["enable"] = enable == 0 ? 1 : 0;
    td_call(*this, kChangeScheduled, body);
}

void Widget::del_ScheduledTask() {
    TdJson reply = td_call(*this, kScheduled);
    const TdJson *found = task_at(reply, focus_row[7]);
    const TdJson *index = found ? td_member(*found, "index") : nullptr;
    if (!index)
        return;
    TdJson body = td_body(kDelScheduled);
    body["data"]["index"] = *index;
    td_call(*this, kDelScheduled, body);
}

void Widget::set_ScheduledTask() {
    const TdApiRow &row = sched_edit == 0 ? kSetScheduled : kChangeScheduled;
    TdJson body = td_body(row);
    body["data"] = sched_task;
    TdJson reply = td_call(*this, row, body);
    if (!td_usable(reply) || !reply.is_object())
        return;
    if (!td_ok(reply)) {
        hint_reason = sched_edit == 0 ? 2 : 3;
        ui->Setting_hint->setText(text("status code list", td_text(reply, "status").c_str()));
        Setting_hint_show();
        return;
    }
    focus_col[cur_screen] = 0;
    focus_row[cur_screen] = 0;
    cur_screen = 7;
    Screen_switch();
}

bool td_read_present_storage(Widget &w, int &id) {
    TdJson reply = td_call(w, kPresentStorage);
    if (!td_usable(reply) || !reply.is_object())
        return false;
    id = 1;
    if (!td_ok(reply)) {
        td_log_failure("get_present_storage", reply);
        return true;
    }
    const TdJson *data = td_member(reply, "data");
    if (data && td_usable(*data))
        td_int(*data, "storage_id", id);
    return true;
}

int Widget::get_present_storage() {
    int id = 1;
    return td_read_present_storage(*this, id) ? id : 1;
}

void Widget::choose_storage_path(int id) {
    TdJson body = td_body(kChooseStorage);
    body["data"]["storage_id"] = id;
    TdJson reply = td_call(*this, kChooseStorage, body);
    if (!td_usable(reply) || !reply.is_object() || td_ok(reply))
        return;
    if (td_text(reply, "status") == "100017") {
        hint_reason = 12;
        ui->Setting_hint->setText(text("status code list", "100017"));
        Setting_hint_show();
        return;
    }
    td_log_failure("choose_storage_path", reply);
}

TdJson Widget::get_storage_status() {
    TdJson reply = td_call(*this, kStorageStatus);
    if (!td_usable(reply) || !reply.is_object())
        return TdJson();
    if (!td_ok(reply)) {
        td_log_failure("get_storage_status", reply);
        return TdJson();
    }
    const TdJson *data = td_member(reply, "data");
    return data ? *data : TdJson();
}

void Widget::storage_status() {
    TdJson reply = td_call(*this, kStorageStatus);
    if (!td_usable(reply) || !reply.is_object())
        return;
    if (!td_ok(reply))
        td_log_failure("storage_status", reply);
    const TdJson *data = td_member(reply, "data");
    if (!data || !data->is_array())
        return;
    const int id = present_storage;
    for (const TdJson &e : *data) {
        int index = 0, status = 0;
        int64_t freespace = 0, used = 0, total = 0;
        if (!td_int(e, "index", index) || !td_int(e, "status", status) || !td_int64(e, "freespace", freespace) ||
            !td_int64(e, "usagespace", used) || !td_int64(e, "totalspace", total) || index != id)
            continue;
        const QString free_text =
            freespace < 1025 ? QString::number(freespace) + "MB" : QString::number(freespace / 1024) + "G";
        const double ratio = total != 0 ? double(used) / double(total) : 1.0;
        const int level = ratio < 0.3 ? 0 : ratio < 0.6 ? 1 : 2;
        // The icon of the state by the storage: SD card, USB1, id 2, the NAS
        // and above; -1 keeps the icon.
        auto icon_of = [id](int sd, int usb, int two, int nas) { return id == 0 ? sd : id == 1 ? usb : id == 2 ? two : nas; };
        int icon = -1;
        QString shown = free_text;
        if (status == 0 || status == 3 || status == 4) {
            icon = icon_of(4, 9, 9, 14);
            // Status 0 is a storage that is not there (a card pulled): it
            // says so; "unidentified" is for one that is there and cannot
            // be used.
            shown = text("Storage", status == 0 ? "No disk detected" : "Unidentified device");
        } else if (status == 2) {
            icon = icon_of(3, 8, -1, 13);
            shown = text("Storage", "Disk Full");
        } else {
            icon = icon_of(level, 5 + level, -1, 10 + level);
            if (status == 5)
                shown = text("Storage", "Unidentified device");
        }
        if (icon >= 0)
            storage_icon = icon;
        ui->storage_num->setText(shown);
    }
}

int Widget::storage_speed_status(int id) {
    TdJson reply = td_call(*this, kStorageStatus);
    if (!td_usable(reply) || !reply.is_object())
        return 0;
    if (!td_ok(reply)) {
        td_log_failure("storage_speed_status", reply);
        return 0;
    }
    const TdJson *data = td_member(reply, "data");
    int result = 0;
    if (!data || !data->is_array())
        return 0;
    for (const TdJson &e : *data) {
        int index = -1, s = 0;
        if (!td_int(e, "index", index) || index != id)
            continue;
        td_int(e, "speed_test_status", s);
        result = s;
        RollingLabel *label = ui->Storage_set_enter_3;
        if (s == 2) {
            label->setMovie(nullptr);
            double speed = 0;
            if (const TdJson *ws = td_member(e, "write_speed"); ws && ws->is_number() && !ws->is_boolean())
                speed = ws->get<double>();
            const QString t = speed_text(*this, speed);
            label->setText(t);
            if (busy_state == 3) {
                ui->wait_state->hide();
                busy_state = 0;
            }
            if (speed_test_running == 1) {
                ui->Setting_hint->setText(t);
                hint_countdown = 3;
                speed_test_running = 0;
                hint_reason = 26;
                Setting_hint_show();
            }
        } else if (s == 1) {
            if (test_movie) {
                label->setMovie(test_movie);
                test_movie->start();
            }
        } else {
            label->setMovie(nullptr);
            label->setText(QString());
        }
    }
    return result;
}

TdJson Widget::test_storage_speed(int id) {
    TdJson body = td_body(kTestSpeed);
    body["data"]["storage_id"] = id;
    return td_call(*this, kTestSpeed, body);
}

void Widget::umount_storage(int id) {
    TdJson body = td_body(kUmount);
    body["storage_id"] = id;
    TdJson reply = td_call(*this, kUmount, body);
    if (td_usable(reply) && reply.is_object() && !td_ok(reply))
        td_log_failure("umount_storage", reply);
}

void Widget::getStreamStatus() {
    TdJson reply = td_call(*this, kStreamStatus);
    if (!td_usable(reply) || !reply.is_object())
        return;
    const bool failed = !td_ok(reply);
    if (failed)
        td_log_failure("getStreamStatus", reply);
    const TdJson *targets = td_member(reply, "publish_status");
    QTableWidget *list = ui->stream_list;
    if (failed || !targets || !targets->is_array() || targets->empty()) {
        stream_view = 2;
        stream_index = 0;
        list->setRowCount(1);
        centred(list, 0, 0, QString());
        centred(list, 0, 1, text("Stream", "hint"));
        centred(list, 0, 2, QString());
        return;
    }
    const int n = int(targets->size());
    list->setRowCount(n);
    list->setCurrentCell(stream_index, 0);
    OutlinedLabel *infos[4] = {ui->stream_info, ui->stream_info2, ui->stream_info3, ui->stream_info4};
    for (OutlinedLabel *l : infos)
        l->setText(QString());
    stream_count = n;
    int shown = 0;
    for (const TdJson &t : *targets) {
        int sw = 0;
        int64_t bw = 0;
        const TdJson *name = td_member(t, "name");
        if (!name || !name->is_string() || !td_int64(t, "bandwidth", bw) || !td_int(t, "switch", sw) || sw != 1)
            continue;
        if (shown < 4)
            infos[shown]->setText("[" + QString::fromStdString(name->get<std::string>()) + "]  " + QString::number(bw) +
                                  "kbps");
        ++shown;
    }
    for (int j = 0; j < n; ++j) {
        const TdJson &t = (*targets)[size_t(j)];
        const TdJson *name = td_member(t, "name");
        int status = 0;
        if (!name || !name->is_string() || !td_int(t, "status", status))
            continue;
        int64_t bw = 0;
        const bool has_bw = td_int64(t, "bandwidth", bw);
        centred(list, j, 0, QString::fromStdString(name->get<std::string>()));
        centred(list, j, 1, text_at(*this, "Stream", "stream status", status - 1));
        centred(list, j, 2, has_bw ? QString::number(bw) + "kbps" : QString());
    }
}

void Widget::update_publish_switch() {
    TdJson reply = td_call(*this, kStreamStatus);
    if (!td_ok(reply))
        return;
    const TdJson *targets = td_member(reply, "publish_status");
    if (!targets || !targets->is_array() || targets->empty())
        return;
    const int d = stream_view == 2 ? 0 : stream_view == 1 ? 1 : 2;
    const int at = stream_index + d;
    if (at < 0 || size_t(at) >= targets->size())
        return;
    const TdJson &t = (*targets)[size_t(at)];
    int sw = -1;
    if (!td_member(t, "switch"))
        return;
    td_int(t, "switch", sw);
    TdJson body = td_body(kPublishSwitch);
    body["data"]["index"] = td_member(t, "index") ? t["index"] : TdJson();
    if (sw == 0 || sw == 1)
        body["data"]["switch"] = sw == 0 ? 1 : 0;
    TdJson answer = td_call(*this, kPublishSwitch, body);
    if (td_usable(answer) && answer.is_object() && !td_ok(answer))
        td_log_failure("update_publish_switch", answer);
}
