// The record screen's, the recorded files' and the player's requests: the
// record button and clock, pause and resume, the file list, opening and
// deleting a file, photos, and the player's duration and status.
#include "api_calls.h"

#include "formtexts.h"
#include "ui_widget.h"

#include <QDateTime>
#include <QDebug>
#include <QIcon>
#include <QLocale>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {
namespace rec {

// td_call sends a row's route and option, td_body its group and opt. The name is not sent, so rows
// may share one, as kSavefilesPage and kMediaOpen do.
const TdApiRow kGetTaskList{"get_task_list", "/record", "getinfo", "record", "get_task_list"};
const TdApiRow kSetTaskEnable{"set_task_enable_index", "/record", "setinfo", "record", "set_task_enable"};
const TdApiRow kSetTaskInfo{"set_task_info", "/record", "setinfo", "record", "set_task_info"};
const TdApiRow kSavefilesPage{"get_task_savefiles_page", "/record", "getinfo", "record", "get_task_savefiles_page"};
const TdApiRow kDelRecordFile{"del_record_file", "/record", "getinfo", "record", "del_record_file"};
const TdApiRow kMediaOpen{"get_task_savefiles_page", "/mediaplayer", "setinfo", "mediaplayer", "media_open"};
// With no group and no opt, td_body would give an empty object; takephoto passes a body of its own
// instead.
const TdApiRow kTakePhoto{"takephoto", "/snapshot", "takephoto", nullptr, nullptr};
const TdApiRow kPhotoList{"get_photo_list", "/snapshot", "getinfo", "photo", "get_photo_list"};
const TdApiRow kFileDuration{"media_get_file_duration", "/mediaplayer", "getinfo", "mediaplayer",
                             "media_get_file_duration"};
const TdApiRow kMediaStatus{"media_get_status", "/mediaplayer", "getinfo", "mediaplayer", "media_get_status"};
const TdApiRow kMediaPause{"media_pause_resume", "/mediaplayer", "setinfo", "mediaplayer", "media_pause"};
const TdApiRow kMediaResume{"media_pause_resume", "/mediaplayer", "setinfo", "mediaplayer", "media_resume"};
const TdApiRow kMediaClose{"media_close", "/mediaplayer", "setinfo", "mediaplayer", "media_close"};

// Files per page of every page request.
constexpr int kPageFiles = 10;
// Times the opening of a file runs again while the player is not ready,
// one second apart.
constexpr int kOpenRetries = 10;

const char kStopIcon[] = ":/icon/video_stop.svg";
const char kStartIcon[] = ":/icon/video_start.svg";
const char kPauseIcon[] = ":/icon/continue.svg";
const char kStopText[] = "[      Stop   ]";
const char kRecText[] = "[      REC    ]";
const char kPauseText[] = "[      Pause]";

// The codes whose texts a refused recording change shows.
bool record_code(const std::string &s) {
    static const char *const codes[] = {"00005", "110002", "100001", "100002", "110005", "110008", "110006", "130001"};
    return std::find_if(std::begin(codes), std::end(codes), [&](const char *c) { return s == c; }) != std::end(codes);
}

// Changes only what the button shows. Callers set record_state and rec_task_state themselves, and
// the two must agree with the icon and text.
void record_button(Widget &w, const char *icon, const char *text) {
    w.ui->start_record->setIcon(Widget::icon(icon));
    w.ui->REC->setText(QString::fromLatin1(text));
}

// The state of no recording. In rec_task_state 0 stands for running, 1 for paused and 2 for
// neither; record_state 0 also makes get_task_list_time show the time of day instead of a
// duration.
void stopped(Widget &w) {
    w.rec_flag = 0;
    w.record_state = 0;
    w.rec_task_state = 2;
    record_button(w, kStopIcon, kStopText);
}

QString english_grouped(int64_t v) { return QLocale(QLocale::English).toString(qlonglong(v)); }

// Asks for page file_page of the present storage. Both branches build the same members and differ
// only in which is put in first.
TdJson page_body(Widget &w, bool index_first) {
    TdJson body = td_body(kSavefilesPage);
    TdJson control = {{"currentPage", w.file_page}, {"default_Record_Num", kPageFiles}};
    const std::string name = Present_storage_name(w.present_storage);
    if (index_first) {
        body["data"]["index"] = name;
        body["data"]["control"] = control;
    } else {
        body["data"]["control"] = control;
        body["data"]["index"] = name;
    }
    return body;
}

// The focused entry of the page reply, when the reply holds one with a
// "file_url".
const TdJson *focused_file(const Widget &w, const TdJson &reply) {
    if (!td_ok(reply))
        return nullptr;
    const TdJson *data = td_member(reply, "data");
    if (!data || !td_usable(*data))
        return nullptr;
    const TdJson *files = td_member(*data, "storage_files");
    // file_row counts from 0 within the page that file_page names, so the two must belong
    // together. With ten entries, row 3 picks the fourth and row 10 gives null.
    if (!files || !files->is_array() || w.file_row < 0 || size_t(w.file_row) >= files->size())
        return nullptr;
    // The result points into the reply, so the caller has to keep that reply in a variable for as
    // long as it uses the entry.
    const TdJson &e = (*files)[size_t(w.file_row)];
    const TdJson *url = td_member(e, "file_url");
    return url && url->is_string() ? &e : nullptr;
}

// Leaves one row holding the notice, not zero rows. The page counters become 1 although the label
// reads 0/0. Column 0 of the row has no item, which is why open_focused tests the item before it
// selects it.
void empty_list(Widget &w) {
    w.ui->video_num->setText(QStringLiteral("0"));
    w.ui->video_list->setRowCount(1);
    w.ui->video_list->clearContents();
    w.ui->video_list->setRowCount(1);
    auto *item = new QTableWidgetItem(w.text("Other", "No File"));
    item->setTextAlignment(Qt::AlignCenter);
    w.ui->video_list->setItem(0, 2, item);
    w.ui->Page->setText(QStringLiteral("0/0"));
    w.file_last_page = 1;
    w.file_page_size = 1;
}

void set_cell(QTableWidget *t, int row, int col, const QString &text, Qt::Alignment align = Qt::AlignCenter) {
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(int(align));
    // The table takes ownership of the item and deletes the one that was in the cell, so refilling
    // a page leaks nothing.
    t->setItem(row, col, item);
}

// Opens the focused file; `retry` when the timer runs it again after "not
// ready".
void open_focused(Widget &w, bool retry) {
    // A retry may still be waiting for an earlier open; without the stop it would fire later and
    // open a file a second time.
    if (w.open_retry_timer)
        w.open_retry_timer->stop();
    // Only a fresh open starts the count again. If the timer's calls did so too, the limit would
    // never be reached.
    if (!retry)
        w.open_retries = 0;
    // The page is read anew on each retry, so the row focused at that moment is opened. When the
    // page can't be read or holds no such row, the return below also ends the retries, as the
    // timer is not started again.
    TdJson page = td_call(w, kSavefilesPage, page_body(w, true));
    const TdJson *file = focused_file(w, page);
    if (!file)
        return;
    const TdJson entry = *file;
    TdJson body = td_body(kMediaOpen);
    body["data"]["path"] = entry["file_url"];
    TdJson reply = td_call(w, kMediaOpen, body);
    if (!td_usable(reply) || !reply.is_object())
        return;
    const std::string status = td_text(reply, "status");
    // The player is not ready. The first try finds open_retries at 0 and raises it to 1; the tenth
    // retry finds it at 10 and gives up, so a file is asked for at most eleven times over about
    // ten seconds.
    if (status == "00002") {
        if (w.open_retries >= kOpenRetries) {
            // The player stayed not ready: the user is told, nothing waits.
            w.open_retries = 0;
            w.hint_label_age = 0;
            w.hint_show_time = 3;
            td_record_hint(w, status);
            return;
        }
        ++w.open_retries;
        // Made once and then reused, so the timeout stays connected once and each start gives one
        // retry. The widget is the timer's parent and the connection's context, so the lambda's
        // reference to it does not outlive it.
        if (!w.open_retry_timer) {
            w.open_retry_timer = new QTimer(&w);
            w.open_retry_timer->setSingleShot(true);
            w.open_retry_timer->setInterval(1000);
            QObject::connect(w.open_retry_timer, &QTimer::timeout, &w, [&w] { open_focused(w, true); });
        }
        w.open_retry_timer->start();
        return;
    }
    w.open_retries = 0;
    if (status != "00000")
        return;
    w.play_pos = 0;
    // Sets the bar's maximum for the new file before its value and marks are set. If the duration
    // can't be read, play_duration and the maximum stay as they were.
    w.media_get_file_duration();
    w.ui->played_duration->setText(QStringLiteral("00:00:00"));
    w.ui->progress_bar->setValue(0);
    TdJson photos = w.get_photo_files(entry);
    // Cleared before the reply is looked at, so the marks of the file opened before do not stay
    // when this one has no photos.
    w.ui->progress_bar->marks.clear();
    if (const TdJson *list = td_member(photos, "data"); list && list->is_array())
        for (const TdJson &p : *list) {
            int t = 0;
            // Marks are seconds from the start of the recording, the unit of the bar's maximum;
            // get_photo_files adds the "time" member they come from.
            if (td_int(p, "time", t))
                w.ui->progress_bar->marks.append(t);
        }
    w.ui->progress_bar->update();
    if (QTableWidgetItem *item = w.ui->video_list->item(w.file_row, 0))
        w.ui->video_list->setCurrentItem(item);
}

} // namespace rec
} // namespace

using namespace rec;

void Widget::get_task_list() {
    TdJson reply = td_call(*this, kGetTaskList);
    if (!td_ok(reply))
        return;
    const TdJson *data = td_member(reply, "data");
    // A good reply without "data" empties the list, while a failed one returned above and kept the
    // old list.
    task_list = data ? *data : TdJson();
}

// Turns the task of the present storage into the record state, the button and the hint line.
// Without an answer nothing changes; a refusal sets the stopped state with a log line but no hint;
// an empty list sets it too, and reports the storage gone if a recording had been running.
void Widget::get_task_list_status() {
    TdJson reply = td_call(*this, kGetTaskList);
    if (!td_usable(reply) || !reply.is_object())
        return;
    // vidcore lists a record task for each storage that is there: a
    // recording whose task went away ended with its storage (a card
    // pulled), and the line under the record view says so, as it does for
    // a task without a disk.
    const bool was_recording = record_state == 1;
    // Worked out before stopped() clears record_state. The flag carries an ended recording over to
    // later reads: one read finds status 0 with the task still listed and sets it, the next finds
    // the task missing and can still report the storage, although record_state is 0 by then.
    const bool ended = was_recording || record_end_unexplained;
    auto storage_gone = [this] {
        record_end_unexplained = false;
        hint_label_age = 0;
        hint_show_time = 3;
        ui->Hint_label->setText(text("Storage", "No disk detected"));
    };
    if (td_text(reply, "status") != "00000") {
        stopped(*this);
        td_log_failure("get_task_list_status", reply);
        return;
    }
    const TdJson *data = td_member(reply, "data");
    if (!data || !data->is_array() || data->empty()) {
        stopped(*this);
        if (ended)
            storage_gone();
        return;
    }
    const TdJson *task = nullptr;
    for (const TdJson &t : *data) {
        int id = 0;
        // The first task of the present storage counts; tasks of other storages have no effect on
        // the button or the hint.
        if (td_int(t, "storage_id", id) && id == present_storage) {
            task = &t;
            break;
        }
    }
    // Without a task, status stays 0 and leads to case 0, which tells that apart by the null task.
    int enable = 0, status = 0, file_system = 0;
    if (task) {
        td_int(*task, "enable", enable);
        // A task whose status can't be read must not pass for a stopped one: -1 falls to the
        // default case, which leaves the button and rec_task_state alone.
        if (!td_int(*task, "status", status))
            status = -1;
        if (const TdJson *info = td_member(*task, "storageInfo"))
            td_int(*info, "file_system", file_system);
    }
    // Empties the hint only at age 3. A hint whose age was just set to 0, such as a refusal's, is
    // therefore not wiped by the next read.
    auto clear = [this] {
        if (hint_label_age == 3)
            ui->Hint_label->setText(QString());
    };
    auto hint = [this](const char *group, const char *key) { ui->Hint_label->setText(text(group, key)); };
    // While this is 1, set_task_enable_index returns without sending a request. It is worked out
    // anew on each read that finds tasks, so it falls back to 0 once the status is neither 9 nor
    // 10.
    rec_flag = status == 9 || status == 10 ? 1 : 0;
    switch (status) {
    case 0:
        stopped(*this);
        if (!task && ended) {
            storage_gone();
        } else {
            // The task is still listed, so the reason for the end is not known yet; a later read
            // that misses the task will give it.
            if (was_recording)
                record_end_unexplained = true;
            clear();
        }
        break;
    case 1:
        record_state = 1;
        rec_task_state = 0;
        record_button(*this, kStartIcon, kRecText);
        clear();
        break;
    case 2:
        record_state = 1;
        rec_task_state = 1;
        record_button(*this, kPauseIcon, kPauseText);
        clear();
        break;
    // A full disk shows the stopped button, yet record_state follows the task's enable value: with
    // enable 1 it stays 1, and get_task_list_time goes on asking for a duration.
    case 3:
        record_state = enable == 1 ? 1 : 0;
        rec_task_state = 2;
        record_button(*this, kStopIcon, kStopText);
        hint("Storage", "Disk full");
        break;
    case 4:
    case 5:
    case 9:
        record_state = 0;
        rec_task_state = 2;
        record_button(*this, kStopIcon, kStopText);
        hint(status == 4 ? "Storage" : status == 5 ? "Video" : "Storage",
             status == 4 ? "No disk detected" : status == 5 ? "No signal source" : "Disk Error");
        break;
    case 7:
    case 8:
        record_state = 0;
        rec_task_state = 2;
        hint("Storage", status == 7 ? "Disk onlyread" : "Disk Error");
        break;
    case 10:
        record_state = 0;
        rec_task_state = 2;
        record_button(*this, kStopIcon, kStopText);
        // Two texts joined: the name looked up by the task's file_system number, then the error
        // text. An unread file_system counts as 0.
        ui->Hint_label->setText(text("Storage", "storage format", file_system) + text("Storage", "Format error", 1));
        break;
    default:
        record_state = enable == 1 ? 1 : 0;
        clear();
        break;
    }
}

// Shows one of two labels and hides the other: the time of day when record_state is 0, the
// recording's length when it is 1. A failed read, or a list with no running or paused task, leaves
// both labels as they were.
void Widget::get_task_list_time() {
    if (record_state == 0) {
        // TZ was unset once at start; each tick reads the zone again.
        tzset();
        const std::time_t now = std::time(nullptr);
        std::tm tm {};
        localtime_r(&now, &tm);
        TdJson t = {{"year", tm.tm_year + 1900}, {"month", tm.tm_mon + 1}, {"day", tm.tm_mday},
                    {"hour", tm.tm_hour},        {"minute", tm.tm_min},    {"second", tm.tm_sec}};
        clock_text = Time_text_format(time_format, t);
        ui->Time_test->setText(clock_text);
        ui->Time_test->show();
        ui->Time_test_rec->hide();
        return;
    }
    if (record_state != 1)
        return;
    TdJson reply = td_call(*this, kGetTaskList);
    if (!td_ok(reply))
        return;
    const TdJson *data = td_member(reply, "data");
    if (!data || !data->is_array())
        return;
    // Looks at the tasks of all storages, not only the present one; if several are running or
    // paused, the last in the list sets the clock.
    for (const TdJson &t : *data) {
        int status = 0;
        int64_t d = 0;
        if (!td_int(t, "status", status) || (status != 1 && status != 2) || !td_int64(t, "duration", d))
            continue;
        char buf[48];
        // The hours are not wrapped: 3725 seconds give 01:02:05, and 360000 give 100:00:00. The
        // buffer has room for the longer forms.
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)(d / 3600), (long long)((d / 60) % 60),
                      (long long)(d % 60));
        clock_text = QString::fromLatin1(buf);
        ui->Time_test_rec->setText(clock_text);
        ui->Time_test_rec->show();
        ui->Time_test->hide();
    }
}

// Sends the change for the present storage only, and not at all while rec_flag reports a disk or
// format error. No answer leaves the screen as it is.
void Widget::set_task_enable_index(int enable) {
    if (rec_flag != 0)
        return;
    TdJson body = td_body(kSetTaskEnable);
    body["data"] = {{"index", Present_storage_name(present_storage)}, {"enable", enable}, {"record_work_mode", 1}};
    TdJson reply = td_call(*this, kSetTaskEnable, body);
    if (!td_usable(reply) || !reply.is_object())
        return;
    const std::string status = td_text(reply, "status");
    if (status != "00000") {
        // The age restarts for every refusal, but the text changes only for the codes record_code
        // knows; for others the line keeps what it showed.
        hint_label_age = 0;
        if (record_code(status))
            td_record_hint(*this, status);
        return;
    }
    // Pause (2) and resume (3) show at once, with the values get_task_list_status sets for status
    // 2 and 1. Other values change nothing here; the next status read brings the button up to
    // date.
    if (enable == 2) {
        record_button(*this, kPauseIcon, kPauseText);
        rec_task_state = 1;
    } else if (enable == 3) {
        record_button(*this, kStartIcon, kRecText);
        rec_task_state = 0;
    }
}

void Widget::set_task_info(const TdJson &task) {
    TdJson body = td_body(kSetTaskInfo);
    body["data"] = task;
    TdJson reply = td_call(*this, kSetTaskInfo, body);
    // Only a reply that refuses the change opens the hint. Success and a missing answer both end
    // here in silence.
    if (!td_usable(reply) || !reply.is_object() || td_ok(reply))
        return;
    hint_reason = 13;
    ui->Setting_hint->setText(text("status code list", td_text(reply, "status").c_str()));
    Setting_hint_show();
}

// Fills the table with page file_page and returns the number of entries in the reply. 0 can mean
// no answer, in which case the table keeps its rows, or a refusal or an empty page, where
// empty_list has replaced them.
int Widget::get_task_savefiles_list() {
    TdJson reply = td_call(*this, kSavefilesPage, page_body(*this, false));
    if (!td_usable(reply) || !reply.is_object())
        return 0;
    if (td_text(reply, "status") != "00000") {
        ui->storage_size->setText(QString());
        empty_list(*this);
        return 0;
    }
    const TdJson *data = td_member(reply, "data");
    const TdJson *files = data && td_usable(*data) ? td_member(*data, "storage_files") : nullptr;
    int count = 0;
    bool sized = false;
    if (files) {
        const TdJson *control = td_member(*data, "control");
        int current = 0, last = 0;
        // Both numbers are needed for the label. For an empty page, empty_list further down
        // overwrites it with 0/0.
        if (control && td_int(*control, "lastPage", last) && td_int(*control, "currentPage", current))
            ui->Page->setText(QString::number(current) + "/" + QString::number(last));
        const TdJson *info = td_member(*data, "storage_info");
        int64_t used = 0, total = 0;
        if (info && td_int64(*info, "usagespace", used) && td_int64(*info, "totalspace", total)) {
            // Grouped in the English way whatever the system's locale: 12345 used of 64000 reads
            // 12,345/64,000MB.
            ui->storage_size->setText(english_grouped(used) + "/" + english_grouped(total) + "MB");
            sized = true;
        }
        if (files->is_array() && !files->empty()) {
            count = int(files->size());
            ui->video_list->setRowCount(count);
            // Read straight into the members, so a reply that lacks one of these numbers keeps the
            // value of the page before.
            if (control)
                td_int(*control, "lastPage", file_last_page);
            td_int(*data, "storage_files_size", file_page_size);
            int sum = 0;
            if (control && td_int(*control, "sum", sum))
                ui->video_num->setText(QString::number(sum));
            for (int i = 0; i < count; ++i) {
                const TdJson &e = (*files)[size_t(i)];
                int64_t size = 0, duration = 0;
                const TdJson *start = td_member(e, "start_time_obj");
                const std::string name = td_text(e, "filename");
                if (!td_int64(e, "file_size", size) || !td_member(e, "filename") || !start ||
                    !td_int64(e, "duration", duration))
                    continue;
                set_cell(ui->video_list, i, 0, QString::fromStdString(name));
                set_cell(ui->video_list, i, 1, Time_text_format(time_format, *start));
                // A negative duration is raised to 0 first, since the cast to unsigned would turn
                // -1 into a huge number.
                set_cell(ui->video_list, i, 2,
                         QString::fromStdString(Duration_text_format(uint64_t(std::max<int64_t>(duration, 0)))));
                set_cell(ui->video_list, i, 3, english_grouped(size), Qt::AlignRight | Qt::AlignVCenter);
                // One more request for each row: a full page of ten files costs ten photo list
                // calls on top of its own. The reply is kept in a variable because list points
                // into it.
                TdJson photos = get_photo_files(e);
                const TdJson *list = td_member(photos, "data");
                set_cell(ui->video_list, i, 4, QString::number(list && list->is_array() ? int(list->size()) : 0));
            }
        } else {
            empty_list(*this);
        }
    } else {
        empty_list(*this);
    }
    // The size is shown even when the page has no files, so it is cleared only if this reply did
    // not give both numbers; an old size would otherwise stay.
    if (!sized)
        ui->storage_size->setText(QString());
    return count;
}

// Opens the focused file as a fresh request, with the retry count back at 0. media_pause_resume
// comes here when there is nothing to pause or resume.
void Widget::get_task_savefiles_page() { open_focused(*this, false); }

// Reads the page again to learn the focused file's "file_url", then asks for its deletion. The
// table is not touched, so the deleted row stays until the list is next filled.
void Widget::del_record_file() {
    TdJson page = td_call(*this, kSavefilesPage, page_body(*this, true));
    if (!td_usable(page) || !page.is_object())
        return;
    if (td_text(page, "status") != "00000") {
        td_log_failure("del_record_file", page);
        return;
    }
    const TdJson *file = focused_file(*this, page);
    if (!file)
        return;
    TdJson body = td_body(kDelRecordFile);
    body["data"] = {{"index", Present_storage_name(present_storage)},
                    {"storage_id", present_storage},
                    {"filename", file->contains("filename") ? (*file)["filename"] : TdJson("")},
                    {"file_url", (*file)["file_url"]}};
    TdJson reply = td_call(*this, kDelRecordFile, body);
    // Success is told by the text in "rsp", not by the status. An empty reply is not logged.
    if (td_usable(reply) && td_text(reply, "rsp") != "succeed")
        td_log_failure("del_record_file", reply);
}

void Widget::takephoto() {
    TdJson reply = td_call(*this, kTakePhoto, TdJson{{"num", 1}});
    if (!td_usable(reply) || !reply.is_object())
        return;
    const std::string status = td_text(reply, "status");
    if (status != "00000") {
        // Every refusal restarts the hint's age and show time, but only the codes below replace
        // its text.
        hint_label_age = 0;
        hint_show_time = 3;
        if (status == "130001" || status == "00002" || status == "00003" || status == "100001" || status == "100002")
            td_record_hint(*this, status);
        return;
    }
    if (cur_screen == 3) {
        // The button goes away after a photo on this screen, and the flag records that; nothing in
        // this function shows it again.
        photo_button_pending = 1;
        ui->photograph->hide();
    }
}

namespace {

TdJson photo_body(int page, int count, int storage) {
    TdJson body = td_body(kPhotoList);
    body["data"]["control"] = {{"currentPage", page}, {"default_Num", count}};
    body["data"]["storage_id"] = storage;
    return body;
}

} // namespace

void Widget::get_photo_list(int page, int count) {
    TdJson reply = td_call(*this, kPhotoList, photo_body(page, count, present_storage));
    int64_t total = 0;
    // Only the total is used; the entries asked for are dropped. Without a total the label keeps
    // its number.
    if (td_usable(reply) && td_int64(reply, "total", total))
        ui->photo_num->setText(QString::number(total));
}

// Gives the photos taken from one recording: the whole list reply with "data" cut down to the
// entries whose "record_file" equals the file's name. A reply without "data" comes back as it is,
// so callers test for an array before they count or walk it.
TdJson Widget::get_photo_files(const TdJson &file) {
    TdJson reply = td_call(*this, kPhotoList, photo_body(0, 0, present_storage));
    const TdJson *data = td_member(reply, "data");
    if (!data)
        return reply;
    const std::string name = td_text(file, "filename");
    const QString start = QString::fromStdString(td_text(file, "start_time"));
    TdJson kept = TdJson::array();
    if (data->is_array())
        for (const TdJson &p : *data) {
            const TdJson *rf = td_member(p, "record_file");
            if (!rf || !rf->is_string() || rf->get<std::string>() != name)
                continue;
            TdJson photo = p;
            const TdJson *at = td_member(p, "creat_time");
            // Added to a copy of the entry: a photo made at 10:01:30 in a recording begun at
            // 10:00:00 gets 90.
            photo["time"] = Time_offset_secs(start, at ? *at : TdJson());
            kept.push_back(std::move(photo));
        }
    // Put in only after the loop, because data points at the member this line replaces.
    reply["data"] = std::move(kept);
    return reply;
}

// Seconds from start to time, both taken as local time; negative when time lies before start. 0 is
// also the answer when either can't be read, so a caller can't tell that from a photo at the very
// start.
int64_t Widget::Time_offset_secs(const QString &start, const TdJson &time) {
    const QDateTime from = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!from.isValid()) {
        qDebug() << "Invalid date and time format";
        return 0;
    }
    int v[6] = {};
    const char *keys[6] = {"year", "month", "day", "hour", "minute", "second"};
    for (int i = 0; i < 6; ++i)
        if (!td_int(time, keys[i], v[i]))
            return 0;
    const QDateTime at(QDate(v[0], v[1], v[2]), QTime(v[3], v[4], v[5]));
    if (!at.isValid())
        return 0;
    return from.secsTo(at);
}

void Widget::media_get_file_duration() {
    TdJson reply = td_call(*this, kFileDuration);
    const TdJson *data = td_member(reply, "data");
    int64_t us = 0;
    if (!data || !td_int64(*data, "file_duration", us))
        return;
    // The reply counts in microseconds: 3725500000 gives 3725 seconds. play_duration keeps the
    // plain result, while the label and the bar get it limited to what their types can hold.
    play_duration = us / 1000000;
    ui->total_time->setText(QString::fromStdString(Duration_text_format(uint64_t(std::max<int64_t>(play_duration, 0)))));
    ui->progress_bar->setMaximum(int(std::clamp<int64_t>(play_duration, 0, INT32_MAX)));
}

// Besides returning the status it moves play_pos and sets the play icon. 0 stands both for a
// failed read and for a status of 0, and media_pause_resume treats the two alike.
int Widget::media_get_status() {
    TdJson reply = td_call(*this, kMediaStatus);
    if (!td_ok(reply))
        return 0;
    const TdJson *data = td_member(reply, "data");
    int64_t pts = 0;
    int status = 0, media_type = 0;
    if (!data || !td_int64(*data, "pts", pts) || !td_int(*data, "status", status) ||
        !td_int(*data, "media_type", media_type))
        return 0;
    const int64_t now = get_monotonic_us();
    int64_t at = now;
    // Without "sys_time", at stays equal to now and the position is simply pts.
    td_int64(*data, "sys_time", at);
    // Adds the time gone by since the player took the reading: a pts of 12000000 read two seconds
    // ago gives 14.
    play_pos = (now + std::max<int64_t>(pts, 0) - at) / 1000000;
    // The refresh's reply can be a round old: a file played to its end is
    // not shown run on past it.
    if (play_duration > 0 && play_pos > play_duration)
        play_pos = play_duration;
    ui->icon_frame->setVisible(!(media_type == 1 || media_type == 3 || media_type == 4));
    // These are the states in which media_pause_resume opens or resumes, so the icon offers
    // playing; in the others it sends a pause.
    const bool idle = status == 0 || status == 2 || status == 7;
    ui->play->setIcon(icon(idle ? ":/icon/video_continue.svg" : ":/icon/video_pause.svg"));
    return status;
}

// Asks the player for its state first, and does not go by the icon. 0 and 2 open the focused file
// from its start, 7 resumes, and anything else pauses. The replies are not read, so the icon
// follows at the next media_get_status.
void Widget::media_pause_resume() {
    const int s = media_get_status();
    if (s == 0 || s == 2)
        get_task_savefiles_page();
    else if (s == 7)
        td_call(*this, kMediaResume);
    else
        td_call(*this, kMediaPause);
}

void Widget::media_close() { td_call(*this, kMediaClose); }
