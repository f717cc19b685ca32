// The screens' focus: the largest row and column each screen offers, and
// the marking of the focused control. A marking operation gives the
// focused control of its group the focus class and the others the rest
// class, writes the screen's two hint lines, and has the group's style
// match the classes again; a hint text the language file lacks stops it
// with the JSON library's error, the slot that ran it reports it.
#include "widget.h"

#include "fill_common.h"
#include "ui_widget.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <array>
#include <initializer_list>
#include <map>
#include <vector>

namespace {

// Bounds of one screen: (column max, row max) written by the rule.
using BoundRule = void (*)(Widget &w);

void bounds(Widget &w, int col_max, int row_max) {
    w.focus_max_col = col_max;
    w.focus_max_row = row_max;
}

// The screens whose bounds follow what they hold; a screen of none of
// these and of no fixed entry below is bounded to (0, 0), and screens 0 to
// 4, 10 and 11 keep the bounds of the screen before.
const std::map<int, BoundRule> &bound_rules() {
    static const std::map<int, BoundRule> table = {
        {0, [](Widget &) {}},
        {1, [](Widget &) {}},
        {2, [](Widget &) {}},
        {3, [](Widget &) {}},
        {4, [](Widget &) {}},
        {10, [](Widget &) {}},
        {11, [](Widget &) {}},
        {6, [](Widget &w) { bounds(w, 0, 8); }},
        {7, [](Widget &w) { bounds(w, 0, w.sched_count); }},
        {8,
         [](Widget &w) {
             // A number or a boolean; anything else (a missing mode too) is
             // the library's type error, and the bounds stay.
             static const TdJson none;
             const TdJson &status = w.sched_task.is_object() && w.sched_task.contains("Scheduled_status")
                                        ? w.sched_task["Scheduled_status"]
                                        : none;
             const int mode = status.get<int>();
             if (mode == 1 || mode == 2)
                 bounds(w, 4, 3);
             else if (mode == 3)
                 bounds(w, 4, 4);
         }},
        // The list's three rows, each of which select acts on.
        {9, [](Widget &w) { bounds(w, 0, 2); }},
        {12,
         [](Widget &w) {
             if (w.video_task_storage == -1)
                 bounds(w, 0, 2);
             else
                 bounds(w, 0, unsigned(w.split_type) <= 1u ? 8 : 6);
         }},
        {13, [](Widget &w) { bounds(w, 0, 1); }},
        {14,
         [](Widget &w) {
             if (w.format_storage == -1 || w.format_storage == 3 || w.storage_state == 0) {
                 bounds(w, 0, 0);
                 w.focus_row[14] = 0;
             } else {
                 bounds(w, 0, w.storage_state == 2 ? 2 : 3);
             }
         }},
        {15,
         [](Widget &w) {
             w.focus_max_col = 0;
             if (unsigned(w.fan_switch) <= 1u && unsigned(w.remote_switch) <= 1u)
                 w.focus_max_row = 13;
         }},
        {18, [](Widget &w) { bounds(w, 5, 0); }},
        {19, [](Widget &w) { bounds(w, 0, 24); }},
        // The audio format list shows the one format the device records:
        // the focus stays on it (a second row would offer a format the list
        // never shows).
        {21, [](Widget &w) { bounds(w, 0, 0); }},
        {22,
         [](Widget &w) {
             const size_t n = fill::count_of(w.audio_sources);
             bounds(w, 0, n > 0 ? int(n) - 1 : 0);
         }},
        {23, [](Widget &w) { bounds(w, 1, 1); }},
        {25, [](Widget &w) { bounds(w, 0, 2); }},
        {27, [](Widget &w) { bounds(w, 0, int(fill::count_of(w.bt_paired_list))); }},
    };
    return table;
}

QString other_text(const Widget &w, const char *key) { return fill::hint_text(w, key); }

// The screens whose hint lines their focus marking writes, and that
// marking at the screen's focus.
const std::map<int, void (*)(Widget &)> &hint_markings() {
    static const std::map<int, void (*)(Widget &)> table = {
        {7, [](Widget &w) { w.Scheduled_record_list_focus(w.focus_row[7]); }},
        {12, [](Widget &w) { w.Video_set_frame_focus(w.focus_row[12]); }},
        {13, [](Widget &w) { w.Audio_set_frame_focus(w.focus_row[13]); }},
        {14, [](Widget &w) { w.Storage_set_frame_focus(w.focus_row[14]); }},
        {15, [](Widget &w) { w.System_set_frame_focus(w.focus_row[15]); }},
        {27, [](Widget &w) { w.bt_pair_list_focus(w.focus_row[27]); }},
    };
    return table;
}

// The common rule over a group of frames: `focused` (or none) gets
// "frame4", every other frame "frame1"; `mark` false sets no class.
void mark_frames(const std::vector<QFrame *> &group, int focused, bool mark) {
    if (!mark)
        return;
    for (size_t k = 0; k < group.size(); ++k)
        group[k]->setProperty("class", QString::fromLatin1(int(k) == focused ? "frame4" : "frame1"));
}

void repolish_all(const std::vector<QFrame *> &group) {
    for (QFrame *f : group)
        fill::repolish(f);
}

// A pair of buttons: choice 0 focuses `first`, 1 `second`; then both are
// re-polished, `first` first.
void button_pair(QPushButton *first, QPushButton *second, int choice) {
    if (choice == 0 || choice == 1) {
        first->setProperty("class", QString::fromLatin1(choice == 0 ? "pushbutton5" : "pushbutton6"));
        second->setProperty("class", QString::fromLatin1(choice == 1 ? "pushbutton5" : "pushbutton6"));
    }
    fill::repolish(first);
    fill::repolish(second);
}

void select_row(QTableWidget *list, int row) { list->setCurrentCell(row, 0); }

} // namespace

void Widget::Focus_position_init() {
    auto it = bound_rules().find(cur_screen);
    if (it != bound_rules().end())
        it->second(*this);
    else
        bounds(*this, 0, 0);
}

void Widget::Focus_hints_refresh() {
    auto it = hint_markings().find(cur_screen);
    if (it != hint_markings().end())
        it->second(*this);
}

void Widget::System_time_focus(int column) {
    QLabel *fields[] = {ui->year, ui->month, ui->day, ui->hour, ui->min, ui->sec};
    if (column >= 0 && column < 6)
        for (int k = 0; k < 6; ++k)
            fields[k]->setProperty("class", QString::fromLatin1(k == column ? "label8" : "label7"));
    for (QLabel *f : fields)
        fill::repolish(f);
}

void Widget::Resolution_list_select(int row) { select_row(ui->Resolution_list, row); }
void Widget::Time_zone_list_select(int row) { select_row(ui->Time_zone_list, row); }
void Widget::audio_format_list_select(int row) { select_row(ui->audio_format_list, row); }
void Widget::audio_source_list_select(int row) { select_row(ui->audio_source_list, row); }

void Widget::Vi_frame_focus(int row) {
    const std::vector<QFrame *> group = {ui->Vi_frame_0, ui->Vi_frame_1, ui->Vi_frame_2};
    // Row 0 is never focused: it sets the rest class on all three.
    mark_frames(group, row == 0 ? -1 : row, row >= 0 && row <= 2);
    repolish_all(group);
}

void Widget::Setting_frame_focus(int row) {
    const std::vector<QFrame *> group = {ui->Setting_frame_0, ui->Setting_frame_1, ui->Setting_frame_2,
                                         ui->Setting_frame_3, ui->Setting_frame_4, ui->Setting_frame_5,
                                         ui->Setting_frame_6, ui->Setting_frame_7, ui->Setting_frame_8,
                                         ui->Setting_frame_9};
    mark_frames(group, row, row >= 0 && row < int(group.size()));
    repolish_all(group);
}

void Widget::List_frame_focus(int row) {
    const std::vector<QFrame *> group = {ui->List_frame_0, ui->List_frame_1, ui->List_frame_2};
    mark_frames(group, row, row >= 0 && row < int(group.size()));
    repolish_all(group);
}

void Widget::Video_set_frame_focus(int row) {
    const std::vector<QFrame *> group = {ui->Video_set_frame_0, ui->Video_set_frame_1, ui->Video_set_frame_2,
                                         ui->Video_set_frame_3, ui->Video_set_frame_4, ui->Video_set_frame_5,
                                         ui->Video_set_frame_6, ui->Video_set_frame_7, ui->Video_set_frame_8,
                                         ui->Video_set_frame_9};
    if (row >= 0 && row < int(group.size())) {
        mark_frames(group, row, true);
        ui->Video_set_hint_0->setText(other_text(*this, row == 0 ? "Hint_2" : "Hint_5"));
        ui->Video_set_hint_1->setText(other_text(*this, "Hint_8"));
    }
    repolish_all(group);
}

void Widget::Storage_set_frame_focus(int row) {
    const std::vector<QFrame *> group = {ui->Storage_set_frame_0, ui->Storage_set_frame_1, ui->Storage_set_frame_2,
                                         ui->Storage_set_frame_3};
    if (row >= 0 && row < int(group.size())) {
        mark_frames(group, row, true);
        ui->Storage_hint_0->setText(other_text(*this, row == 0 ? "Hint_5" : "Hint_9"));
        ui->Storage_hint_1->setText(other_text(*this, "Hint_8"));
    }
    repolish_all(group);
}

void Widget::Audio_set_frame_focus(int row) {
    const int U = unit_h, V = unit_v;
    // The rows by the input type: with a source that has an input volume
    // (ids 0 and 1) both volume rows, else only the output volume, moved up.
    std::vector<QFrame *> rows;
    std::vector<const char *> first;
    if (unsigned(audio_source_cur) <= 1u) {
        ui->Audio_set_frame_4->show();
        ui->Audio_set_frame_4->setGeometry(0, 15 * V, 27 * U, 4 * V);
        ui->Audio_set_frame_5->setGeometry(0, 19 * V, 27 * U, 4 * V);
        rows = {ui->Audio_set_frame_0, ui->Audio_set_frame_1, ui->Audio_set_frame_4, ui->Audio_set_frame_5};
        first = {"Hint_2", "Hint_2", "Hint_5", "Hint_5"};
    } else {
        ui->Audio_set_frame_4->hide();
        ui->Audio_set_frame_5->setGeometry(0, 15 * V, 27 * U, 4 * V);
        rows = {ui->Audio_set_frame_0, ui->Audio_set_frame_1, ui->Audio_set_frame_5};
        first = {"Hint_5", "Hint_5", "Hint_5"};
    }
    if (row >= 0 && row < int(rows.size())) {
        QFrame *all[] = {ui->Audio_set_frame_0, ui->Audio_set_frame_1, ui->Audio_set_frame_2,
                         ui->Audio_set_frame_3, ui->Audio_set_frame_4, ui->Audio_set_frame_5};
        for (QFrame *f : all)
            f->setProperty("class", QString::fromLatin1(f == rows[size_t(row)] ? "frame4" : "frame1"));
        ui->Audio_hint_0->setText(other_text(*this, first[size_t(row)]));
        ui->Audio_hint_1->setText(other_text(*this, "Hint_8"));
    }
    ui->Audio_hint_0->setFocus(Qt::OtherFocusReason);
    repolish_all({ui->Audio_set_frame_0, ui->Audio_set_frame_1, ui->Audio_set_frame_4, ui->Audio_set_frame_5});
}

void Widget::Scheduled_record_list_focus(int row) {
    QPushButton *add = ui->Add_Scheduled_record_task_icon;
    QTableWidget *list = ui->Scheduled_record_list;
    if (row == 0) {
        list->clearFocus();
        list->setCurrentCell(-1, 0);
        list->clearSelection();
        add->setProperty("class", QString::fromLatin1("pushbutton5"));
        ui->Scheduled_record_hint_0->setText(other_text(*this, "Hint_0"));
        ui->Scheduled_record_hint_1->setText(other_text(*this, "Hint_1"));
    } else if (row > 0) {
        add->setProperty("class", QString::fromLatin1("pushbutton6"));
        list->setCurrentCell(row - 1, 0);
        ui->Scheduled_record_hint_0->setText(other_text(*this, "Hint_3"));
        ui->Scheduled_record_hint_1->setText(other_text(*this, "Hint_4"));
    }
    fill::repolish(add);
}

void Widget::bt_pair_list_focus(int row) {
    QPushButton *add = ui->add_bt_dev;
    QTableWidget *list = ui->bt_pair_list;
    if (row == 0) {
        list->clearFocus();
        list->setCurrentCell(-1, 0);
        list->clearSelection();
        add->setProperty("class", QString::fromLatin1("pushbutton5"));
        ui->bt_hint_3->setText(other_text(*this, "Hint_0"));
        ui->bt_hint_4->setText(other_text(*this, "Hint_1"));
    } else if (row > 0) {
        add->setProperty("class", QString::fromLatin1("pushbutton7"));
        list->setCurrentCell(row - 1, 0);
        ui->bt_hint_3->setText(other_text(*this, "Hint_0"));
        ui->bt_hint_4->setText(other_text(*this, "Hint_12"));
    }
    fill::repolish(add);
}

void Widget::HDCP_button_focus(int column, int row) {
    if (row == 0) {
        ui->Support->setProperty("class", QString::fromLatin1("pushbutton6"));
        ui->Not_support->setProperty("class", QString::fromLatin1("pushbutton6"));
    } else if (row == 1 && (column == 0 || column == 1)) {
        ui->Not_support->setProperty("class", QString::fromLatin1(column == 0 ? "pushbutton5" : "pushbutton6"));
        ui->Support->setProperty("class", QString::fromLatin1(column == 1 ? "pushbutton5" : "pushbutton6"));
    }
    fill::repolish(ui->Not_support);
    fill::repolish(ui->Support);
}

void Widget::Hint_button_focus(int choice) { button_pair(ui->no, ui->yes, choice); }

void Widget::Setting_hint_button_focus(int choice) { button_pair(ui->Setting_hint_no, ui->Setting_hint_yes, choice); }

// The scheduled-record editor: every control back at rest, re-polished in
// the order mode, disk, format, week, the ten fields, the save button.
void Widget::Scheduled_record_set_clear() {
    QWidget *labels[] = {ui->Scheduled_record_mode, ui->Scheduled_record_disk, ui->Scheduled_record_format,
                         ui->Scheduled_record_week};
    QWidget *fields[] = {ui->Scheduled_record_start_year, ui->Scheduled_record_start_month,
                         ui->Scheduled_record_start_day,  ui->Scheduled_record_start_hour,
                         ui->Scheduled_record_start_min,  ui->Scheduled_record_stop_year,
                         ui->Scheduled_record_stop_month, ui->Scheduled_record_stop_day,
                         ui->Scheduled_record_stop_hour,  ui->Scheduled_record_stop_min};
    for (QWidget *l : labels)
        l->setProperty("class", QString::fromLatin1("label"));
    for (QWidget *f : fields)
        f->setProperty("class", QString::fromLatin1("label7"));
    ui->Scheduled_record_task_save->setProperty("class", QString::fromLatin1("pushbutton6"));
    for (QWidget *l : labels)
        fill::repolish(l);
    for (QWidget *f : fields)
        fill::repolish(f);
    fill::repolish(ui->Scheduled_record_task_save);
}

void Widget::Scheduled_record_set_show() {
    Scheduled_record_set_clear();
    const TdJson *status =
        sched_task.is_object() && sched_task.contains("Scheduled_status") ? &sched_task["Scheduled_status"] : nullptr;
    if (!status || !status->is_number())
        return;
    int mode = 0;
    if (*status == 1)
        mode = 1;
    else if (*status == 2)
        mode = 2;
    else if (*status == 3)
        mode = 3;
    else
        return;
    QWidget *starts[] = {ui->Scheduled_record_start_year, ui->Scheduled_record_start_month,
                         ui->Scheduled_record_start_day, ui->Scheduled_record_start_hour,
                         ui->Scheduled_record_start_min};
    QWidget *stops[] = {ui->Scheduled_record_stop_year, ui->Scheduled_record_stop_month,
                        ui->Scheduled_record_stop_day, ui->Scheduled_record_stop_hour, ui->Scheduled_record_stop_min};
    // The rows of the mode's layout: the week row only weekly.
    enum Kind { Mode, Week, Start, Stop, Save, None };
    const int r = focus_row[8];
    const int c = focus_col[8];
    Kind kind = None;
    if (mode == 3) {
        const Kind rows[] = {Mode, Week, Start, Stop, Save};
        if (r >= 0 && r < 5)
            kind = rows[r];
    } else {
        const Kind rows[] = {Mode, Start, Stop, Save};
        if (r >= 0 && r < 4)
            kind = rows[r];
    }
    QWidget *target = nullptr;
    const char *cls = nullptr;
    const char *first = nullptr;
    const char *second = nullptr;
    switch (kind) {
    case Mode:
        target = ui->Scheduled_record_mode, cls = "label6", first = "Hint_5", second = "Hint_8";
        break;
    case Week:
        target = ui->Scheduled_record_week, cls = "label6", first = "Hint_5", second = "Hint_1";
        break;
    case Start:
    case Stop:
        if (c < 0 || c > 4)
            return;
        target = (kind == Start ? starts : stops)[c], cls = "label8", first = "Hint_6", second = "Hint_8";
        break;
    case Save:
        target = ui->Scheduled_record_task_save, cls = "pushbutton5", first = "Hint_0", second = "Hint_1";
        break;
    case None:
        return;
    }
    target->setProperty("class", QString::fromLatin1(cls));
    fill::repolish(target);
    ui->Scheduled_record_set_hint_0->setText(other_text(*this, first));
    ui->Scheduled_record_set_hint_1->setText(other_text(*this, second));
}
