// The left and right keys of the storage settings and video settings
// screens: one table of row actions a screen, each action taking the
// key's direction. A change that needs a confirmation raises the confirm
// frame; the others go to vidcore at once; the screen is refreshed after.
#include "widget.h"

#include "fill_common.h"
#include "ui_widget.h"

#include <QLabel>

#include <map>
#include <string>
#include <vector>

namespace {

// Returns false for an early stop: no screen refresh after it.
using RowAction = bool (*)(Widget &w, bool right);

// --- Storage settings.

// The storage ids a storage choice tries, in order, from the present one.
const std::vector<int> *storage_candidates(int present, bool right) {
    static const std::map<int, std::vector<int>> rights = {{0, {1, 2, 3}}, {1, {3, 2, 0}}, {3, {0, 1, 2}}};
    static const std::map<int, std::vector<int>> lefts = {{0, {3, 2, 1}}, {1, {0, 2, 3}}, {3, {1, 0}}};
    const auto &table = right ? rights : lefts;
    auto it = table.find(present);
    return it == table.end() ? nullptr : &it->second;
}

bool has_task(const Widget &w, int storage_id) {
    if (!w.task_list.is_array())
        return false;
    for (const TdJson &task : w.task_list)
        if (task.is_object() && task.contains("storage_id") && task["storage_id"].is_number() &&
            task["storage_id"] == storage_id)
            return true;
    return false;
}

bool storage_choice(Widget &w, bool right) {
    const TdJson status = w.get_storage_status();
    w.get_task_list();
    const int present = w.get_present_storage();
    int target = present;
    if (const std::vector<int> *candidates = storage_candidates(present, right)) {
        for (int id : *candidates)
            if (has_task(w, id)) {
                target = id;
                break;
            }
    }
    if (status.is_array()) {
        for (const TdJson &entry : status) {
            if (entry.at("index").get<int>() != target)
                continue;
            const int s = entry.at("status").get<int>();
            if (s >= 1 && s <= 3) {
                w.choose_storage_path(target);
                continue;
            }
            if (s != 5)
                continue;
            w.hint_reason = 22;
            w.unsupported_storage = target;
            const int fs = entry.at("file_system").get<int>();
            QString message;
            if (right)
                message = fill::lang_item(w, "Storage", "storage format", fs) +
                          fill::lang_text(w, "Storage", "not support hint");
            else
                message = fill::lang_text(w, "Storage", fs == 3 ? "NTFS hint" : "not support hint");
            w.ui->Setting_hint->setText(message);
            w.Setting_hint_show();
            break;
        }
    }
    return true;
}

// Rows 1 to 3 raise the confirm frame with the storage's message; an id
// outside 0..2 keeps the message the frame had.
bool storage_confirm(Widget &w, int reason, const QString &message) {
    w.hint_reason = reason;
    if (!message.isNull())
        w.ui->Setting_hint->setText(message);
    w.Setting_hint_show();
    return true;
}

bool storage_eject(Widget &w, bool) {
    static const char *keys[3] = {"Eject sdcard", "Eject USB1", "Eject nas"};
    const int id = w.eject_storage;
    return storage_confirm(w, 5, id >= 0 && id <= 2 ? fill::lang_text(w, "Storage", keys[id]) : QString());
}

bool storage_format(Widget &w, bool) {
    return storage_confirm(w, 6, fill::lang_text(w, "Storage", "Format Fat32"));
}

bool storage_speed(Widget &w, bool) {
    const int id = w.speed_storage;
    return storage_confirm(
        w, 7, id >= 0 && id <= 2 ? fill::lang_item(w, "Storage setting", "Speed disk test hint", id) : QString());
}

// --- Video settings.

bool video_resolution(Widget &w, bool) {
    w.resolution_origin = 0;
    w.cur_screen = 20;
    w.Screen_switch();
    return true;
}

bool video_codec(Widget &w, bool) {
    w.hint_reason = 19;
    w.video_all = w.get_video_all();
    if (fill::empty_reply(w.video_all))
        return false;
    for (const TdJson &venc : w.video_all.at("all").at("venc")) {
        if (venc.at("venc_chnid").get<int>() != 0)
            continue;
        w.cur_codec = venc.at("codec").at("selected_id").get<int>();
        if (w.cur_codec != 0 && w.cur_codec != 1)
            continue;
        w.ui->Setting_hint->setText(fill::lang_text(w, "Video setting", "Recode code sure") +
                                    QString::fromLatin1(w.cur_codec == 1 ? "H.264" : "H.265"));
        w.Setting_hint_show();
    }
    return true;
}

bool video_quality(Widget &w, bool right) {
    const int q = w.get_video_quality();
    if (right)
        w.set_video_quality(q == 2 ? 0 : q + 1);
    else
        w.set_video_quality(q == 0 ? 2 : q - 1);
    return true;
}

bool video_storage(Widget &w, bool right) {
    const size_t n = fill::count_of(w.task_list);
    if (n == 1)
        return false;
    int &s = w.video_task_storage;
    if (n == 2 && w.task_list.is_array()) {
        for (const TdJson &task : w.task_list) {
            const int id = task.at("storage_id").get<int>();
            if (id != s) {
                s = id;
                break;
            }
        }
    } else if (n == 3) {
        static const std::map<int, int> rights = {{0, 1}, {1, 3}, {3, 0}};
        static const std::map<int, int> lefts = {{0, 3}, {1, 0}, {3, 1}};
        const auto &step = right ? rights : lefts;
        auto it = step.find(s);
        if (it != step.end())
            s = it->second;
    }
    return true;
}

// A change of the video task of video_task_storage, sent for each such
// task of the list.
using TaskChange = void (*)(TdJson &task, bool right);

bool video_task(Widget &w, bool right, TaskChange change) {
    if (!w.task_list.is_array())
        return true;
    for (TdJson &task : w.task_list) {
        if (task.at("storage_id").get<int>() != w.video_task_storage)
            continue;
        change(task, right);
        const TdJson copy = task;
        w.set_task_info(copy);
    }
    return true;
}

// 0..max stepped with a wrap at both ends.
void wrap_step(TdJson &v, int max, bool right) {
    const int x = v.get<int>();
    if (right)
        v = x == max ? 0 : x + 1;
    else
        v = x == 0 ? max : x - 1;
}

// 0 and 1 swapped; other values kept.
void toggle(TdJson &v) {
    const int x = v.get<int>();
    if (x == 0 || x == 1)
        v = 1 - x;
}

bool video_format(Widget &w, bool right) {
    return video_task(w, right, [](TdJson &t, bool r) { wrap_step(t.at("record_format"), 2, r); });
}
bool video_mode(Widget &w, bool right) {
    return video_task(w, right, [](TdJson &t, bool) { toggle(t.at("record_mode")); });
}
bool video_split_type(Widget &w, bool right) {
    return video_task(w, right, [](TdJson &t, bool r) { wrap_step(t.at("limit_type"), 2, r); });
}
bool video_split_limit(Widget &w, bool right) {
    return video_task(w, right, [](TdJson &t, bool r) {
        const int type = t.at("limit_type").get<int>();
        if (type == 0)
            wrap_step(t.at("size_limit"), 3, r);
        else if (type == 1)
            wrap_step(t.at("time_limit"), 3, r);
    });
}
bool video_loop(Widget &w, bool right) {
    return video_task(w, right, [](TdJson &t, bool) { toggle(t.at("record_loop_mode")); });
}

const std::map<int, RowAction> storage_rows = {
    {0, storage_choice}, {1, storage_eject}, {2, storage_format}, {3, storage_speed}};

const std::map<int, RowAction> video_rows = {
    {0, video_resolution}, {1, video_codec},      {2, video_quality},     {3, video_storage}, {4, video_format},
    {5, video_mode},       {6, video_split_type}, {7, video_split_limit}, {8, video_loop}};

bool run_row(Widget &w, const std::map<int, RowAction> &rows, int row, bool right) {
    auto it = rows.find(row);
    return it == rows.end() || it->second(w, right);
}

} // namespace

void Widget::Storage_set_right() {
    run_row(*this, storage_rows, focus_row[14], true);
    Storage_setting_refresh();
}

void Widget::Storage_set_left() {
    run_row(*this, storage_rows, focus_row[14], false);
    Storage_setting_refresh();
}

void Widget::Video_set_right() {
    if (run_row(*this, video_rows, focus_row[12], true))
        Video_setting_refresh();
}

void Widget::Video_set_left() {
    if (run_row(*this, video_rows, focus_row[12], false))
        Video_setting_refresh();
}
