// The direction keys: up and down move a row focus (or change the focused
// time field), left and right change the focused setting, open the row's
// screen or move a column focus, and on the play screen they seek. One
// table holds each screen's four actions; a screen it lacks does nothing.
// The held left and right keys step the shown position on every screen.
#include "widget.h"

#include "fill_common.h"
#include "formtexts.h"
#include "month_days.h"
#include "rollinglabel.h"
#include "ui_widget.h"
#include "worker.h"

#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

#include <map>
#include <string>

namespace {

using Action = void (*)(Widget &w);

// One screen's actions; null is no action.
struct DirectionKeys {
    Action up;
    Action down;
    Action left;
    Action right;
};

void go(Widget &w, int screen) {
    w.cur_screen = screen;
    w.Screen_switch();
}

// A row down within `max`, a row up above `min`, then the focus function
// with the row, moved or not. A row beyond the bound (its list shrank
// since) comes back onto the last row instead.
void step_row(int &r, int min, int max, bool down) {
    if (r > max)
        r = max < min ? min : max;
    else if (down && r < max)
        ++r;
    else if (!down && r > min)
        --r;
}
template <void (Widget::*Focus)(int)> void row_down(Widget &w) {
    int &r = w.focus_row[w.cur_screen];
    step_row(r, 0, w.focus_max_row, true);
    (w.*Focus)(r);
}
template <void (Widget::*Focus)(int), int Min = 0> void row_up(Widget &w) {
    int &r = w.focus_row[w.cur_screen];
    step_row(r, Min, w.focus_max_row, false);
    (w.*Focus)(r);
}

// --- The recorded-file list and the play screen's file steps.

void next_file(Widget &w) {
    int &r = w.file_row;
    int &p = w.file_page;
    if (p == w.file_last_page) {
        if (r < w.file_page_size - 1)
            ++r;
    } else if (r == w.file_page_size - 1) {
        ++p;
        r = 0;
        if (w.cur_screen == 4)
            w.get_task_savefiles_list();
    } else if (r >= 0) {
        ++r;
    }
    w.ui->video_list->setCurrentCell(r, 0);
    if (w.cur_screen == 2)
        w.get_task_savefiles_page();
}

void previous_file(Widget &w) {
    int &r = w.file_row;
    int &p = w.file_page;
    if (p == 1) {
        if (r > 0)
            --r;
    } else if (r > 0) {
        --r;
    } else if (r == 0) {
        --p;
        r = 9; // the last row of a full page; the refresh clamps it
    }
    if (w.cur_screen == 4)
        w.ui->video_list->setCurrentCell(r, 0);
    else
        w.get_task_savefiles_page();
}

// --- The stream list (work mode 0).

void stream_up(Widget &w) {
    if (w.work_mode != 0)
        return;
    if (w.stream_index > 0)
        --w.stream_index;
    w.getStreamStatus();
}

void stream_down(Widget &w) {
    if (w.work_mode != 0)
        return;
    if (w.stream_index < w.stream_count - 1)
        ++w.stream_index;
    w.getStreamStatus();
}

// --- The system settings rows, skipping the rows the device hides.

bool dst_row_hidden(const Widget &w) { return !(w.time_setting_mode == 2 && w.tz_supports_dst == 1); }
bool flags_known(const Widget &w) { return unsigned(w.fan_switch) <= 1u && unsigned(w.remote_switch) <= 1u; }

// Rows 7 (daylight saving), 8 (fan) and 9 (bluetooth remote) show only where
// the device has them; the others always show.
bool system_row_shown(const Widget &w, int r) {
    switch (r) {
    case 7: return !dst_row_hidden(w);
    case 8: return w.fan_switch == 1;
    case 9: return w.remote_switch == 1;
    default: return true;
    }
}

// Up and down go to the nearest shown row, so that the highlight is always
// on a row the person sees: a hidden row's left and right would change a
// setting unseen.
void system_step(Widget &w, int step) {
    if (!flags_known(w))
        return;
    int &r = w.focus_row[15];
    const bool can = step > 0 ? r < w.focus_max_row : r > 0;
    if (can)
        for (int next = r + step; next >= 0 && next <= w.focus_max_row; next += step)
            if (system_row_shown(w, next)) {
                r = next;
                break;
            }
    w.System_set_frame_focus(r);
}

void system_down(Widget &w) { system_step(w, 1); }
void system_up(Widget &w) { system_step(w, -1); }

void system_left_right(Widget &w, bool right);
void system_left(Widget &w) { system_left_right(w, false); }
void system_right(Widget &w) { system_left_right(w, true); }

// The "data" of a time reply, or null.
const TdJson *time_data(const TdJson &reply) {
    if (!reply.is_object())
        return nullptr;
    auto it = reply.find("data");
    return it != reply.end() && it->is_object() ? &*it : nullptr;
}

// The system settings rows' left and right actions (both keys alike
// unless `right` says otherwise); rows 9 to 13 have none.
using SystemRow = void (*)(Widget &w, bool right);

const std::map<int, SystemRow> &system_rows() {
    static const std::map<int, SystemRow> table = {
        {0,
         [](Widget &w, bool) {
             w.resolution_origin = 1;
             go(w, 20);
         }},
        {1,
         [](Widget &w, bool) {
             w.hint_reason = 8;
             w.ui->Setting_hint->setText(fill::lang_text(w, "System setting", "loopout hint"));
             w.Setting_hint_show();
         }},
        {2,
         [](Widget &w, bool) {
             w.get_sys_language_info();
             if (w.language_id == 0 || w.language_id == 1)
                 w.language_id = 1 - w.language_id;
             w.set_sys_attr_info(w.language_id);
             // The texts of the language the device now keeps, at once.
             w.get_sys_language_info();
             w.System_setting_refresh();
             w.Language_text_refresh();
             w.Focus_hints_refresh();
         }},
        {3,
         [](Widget &w, bool right) {
             int t = w.get_time_format();
             if (right && t < 3)
                 ++t;
             else if (!right && t > 0)
                 --t;
             w.set_time_format(t);
         }},
        {4,
         [](Widget &w, bool) {
             if (w.work_mode != 0)
                 return;
             const TdJson reply = w.get_systime_info();
             if (const TdJson *data = time_data(reply); data && data->contains("setting_mode_id"))
                 w.time_setting_mode = data->at("setting_mode_id").get<int>();
             if (w.time_setting_mode == 1 || w.time_setting_mode == 2)
                 w.time_setting_mode = 3 - w.time_setting_mode;
             w.set_setting_mode();
         }},
        {5, [](Widget &w, bool) { go(w, 18); }},
        {6, [](Widget &w, bool) { go(w, 19); }},
        {7,
         [](Widget &w, bool right) {
             const TdJson reply = w.get_systime_info();
             if (const TdJson *data = time_data(reply); data && data->contains("enable_dst")) {
                 const int dst = data->at("enable_dst").get<int>();
                 if (dst == 0 || dst == 1)
                     w.set_enable_dst(1 - dst);
             }
             if (right && w.work_mode == 0)
                 w.last_key_time = Widget::Time_of_day_ms();
         }},
        {8,
         [](Widget &w, bool right) {
             int f = w.get_fan_mode();
             if (right)
                 f = f < 2 ? f + 1 : (f == 2 ? 0 : f);
             else
                 f = f > 0 ? f - 1 : (f == 0 ? 2 : f);
             w.set_fan_mode(f);
         }},
    };
    return table;
}

void system_left_right(Widget &w, bool right) {
    // A row hidden since the focus came to it changes nothing unseen.
    auto it = system_rows().find(w.focus_row[15]);
    if (it != system_rows().end() && system_row_shown(w, w.focus_row[15]))
        it->second(w, right);
    w.System_setting_refresh();
}

// --- The system time fields.

void time_field(Widget &w, bool up) {
    static const char *keys[6] = {"year", "month", "day", "hour", "minute", "second"};
    int v[6];
    for (int k = 0; k < 6; ++k)
        v[k] = w.systime.at(keys[k]).get<int>();
    const int c = w.focus_col[18];
    if (c >= 0 && c < 6) {
        int &x = v[c];
        const int last = td_dates::month_last_day(v[0], v[1]);
        switch (c) {
        case 0:
            x = up ? x + 1 : (x > 1900 ? x - 1 : x);
            break;
        case 1:
            x = up ? (x == 12 ? 1 : x + 1) : (x == 1 ? 12 : x - 1);
            break;
        case 2:
            x = up ? (x == last ? 1 : x + 1) : (x == 1 ? last : x - 1);
            break;
        case 3:
            x = up ? (x == 23 ? 0 : x + 1) : (x == 0 ? 23 : x - 1);
            break;
        default:
            x = up ? (x == 59 ? 0 : x + 1) : (x == 0 ? 59 : x - 1);
            break;
        }
        w.systime[keys[c]] = x;
    }
    w.System_time_refresh();
}

void time_column(Widget &w, bool right) {
    int &c = w.focus_col[18];
    if (right && c < w.focus_max_col)
        ++c;
    else if (!right && c > 0)
        --c;
    w.System_time_focus(c);
}

// --- The HDCP screen.

void hdcp_up(Widget &w) {
    w.focus_col[23] = 0;
    int &r = w.focus_row[23];
    if (r > 0)
        --r;
    w.HDCP_button_focus(0, r);
}

void hdcp_down(Widget &w) {
    if (w.focus_row[23] != 0 || w.hdcp_edit != 1)
        return;
    w.focus_row[23] = 1;
    w.HDCP_button_focus(w.focus_col[23], 1);
}

void hdcp_column(Widget &w, bool right) {
    if (w.focus_row[23] != 1 || w.hdcp_edit != 1)
        return;
    int &c = w.focus_col[23];
    if (right && c < w.focus_max_col)
        ++c;
    else if (!right && c > 0)
        --c;
    else
        return;
    w.HDCP_button_focus(c, 1);
}

// --- The video input screen: the CVBS output and the EDID mode.

void video_input(Widget &w) {
    const int row = w.focus_row[25];
    if (row == 1) {
        w.hint_reason = 14;
        if (w.cvbs_flag == 0)
            w.ui->Setting_hint->setText(fill::lang_text(w, "System setting", "CVBS hint connect"));
        else if (w.cvbs_flag == 1)
            w.ui->Setting_hint->setText(fill::lang_text(w, "System setting", "CVBS hint disconnect"));
        w.Setting_hint_show();
    } else if (row == 2) {
        const int e = w.edid_mode == 0 ? 1 : 0;
        w.set_input_info(e);
        w.ui->Vi_icon_2->setText(fill::lang_item(w, "Vi Input", "Edid_mode", e));
    }
}

// --- The recorded-file list: left and right offer to delete the focused
// file.

void offer_delete(Widget &w) {
    if (w.get_task_savefiles_list() < 1)
        return;
    w.hint_reason = 24;
    w.ui->Setting_hint->setText(fill::lang_text(w, "Other", "Hint Del"));
    w.Setting_hint_show();
}

// --- The scheduled recording list: a task row offers its deletion, the
// add button opens the editor on a new task.

void schedule_list(Widget &w) {
    if (w.focus_row[7] != 0) {
        w.hint_reason = 1;
        w.Setting_hint_show();
        return;
    }
    w.sched_edit = 0;
    w.Scheduled_task_new();
    w.Scheduled_record_set_refresh();
    go(w, 8);
}

void confirm_choice(Widget &w) {
    if (w.hint_buttons != 0)
        return;
    if (w.hint_focus == 0 || w.hint_focus == 1)
        w.hint_focus = 1 - w.hint_focus;
    w.Setting_hint_button_focus(w.hint_focus);
}

// --- Seeking on the play screen.

void show_position(Widget &w, const char *icon) {
    const int side = 10 * w.unit_v;
    const QIcon pic{QString::fromLatin1(icon)};
    w.ui->video_status_icon->setPixmap(pic.pixmap(pic.actualSize(QSize(side, side)), QIcon::Normal, QIcon::Off));
    w.ui->video_status_icon->show();
    w.ui->progress_bar->setValue(int(w.play_pos));
    w.ui->played_duration->setText(
        QString::fromStdString(Duration_text_format(uint64_t(w.play_pos < 0 ? 0 : w.play_pos))));
}

constexpr const char kFast[] = ":/icon/video_fast.svg";
constexpr const char kRetreat[] = ":/icon/video_retreat.svg";

void seek(Widget &w, bool forward) {
    if (w.work_mode != 1 || w.seek_busy == 1)
        return;
    Time_consum_msg now;
    Time_consum_msg::fetch(now);
    if (now.seek_pending == 1)
        return;
    if (w.play_timer && w.play_timer->isActive())
        w.play_timer->stop();
    w.seek_busy = 1;
    w.seek_step = 5;
    if (forward)
        w.play_pos = w.play_pos + 10 < w.play_duration ? w.play_pos + 10 : w.play_duration;
    else
        w.play_pos = w.play_pos <= 10 ? 0 : w.play_pos - 10;
    show_position(w, forward ? kFast : kRetreat);
    Time_consum_msg job;
    job.type = 1;
    job.seek_pending = 1;
    job.seek_position = int32_t(w.play_pos);
    pthread_mutex_lock(&mut123);
    Time_consum_msg::publish(job, 1);
    pthread_mutex_unlock(&mut123);
    emit w.time_consum();
}

void seek_back(Widget &w) { seek(w, false); }
void seek_forward(Widget &w) { seek(w, true); }

void file_up(Widget &w) {
    if (w.cur_screen == 4 || w.work_mode == 1)
        previous_file(w);
}
void file_down(Widget &w) {
    if (w.cur_screen == 4 || w.work_mode == 1)
        next_file(w);
}

const std::map<int, DirectionKeys> &direction_table() {
    static const std::map<int, DirectionKeys> table = {
        {1, {stream_up, stream_down, nullptr, nullptr}},
        {2, {file_up, file_down, seek_back, seek_forward}},
        {4, {file_up, file_down, offer_delete, offer_delete}},
        {6,
         {row_up<&Widget::Setting_frame_focus>, row_down<&Widget::Setting_frame_focus>,
          [](Widget &w) {
              if (w.focus_row[6] == 4)
                  go(w, 7);
          },
          [](Widget &w) {
              if (w.focus_row[6] == 4)
                  go(w, 7);
          }}},
        {7,
         {[](Widget &w) { step_row(w.focus_row[7], 0, w.focus_max_row, false); },
          [](Widget &w) { step_row(w.focus_row[7], 0, w.focus_max_row, true); },
          schedule_list, schedule_list}},
        {8,
         {[](Widget &w) {
              w.Scheduled_record_set_up();
              w.Scheduled_record_set_refresh();
          },
          [](Widget &w) {
              w.Scheduled_record_set_down();
              w.Scheduled_record_set_refresh();
          },
          [](Widget &w) {
              w.Scheduled_record_set_left();
              w.Scheduled_record_set_refresh();
          },
          [](Widget &w) {
              w.Scheduled_record_set_right();
              w.Scheduled_record_set_refresh();
          }}},
        {9, {row_up<&Widget::List_frame_focus>, row_down<&Widget::List_frame_focus>, nullptr, nullptr}},
        {10, {nullptr, nullptr, confirm_choice, confirm_choice}},
        {12,
         {row_up<&Widget::Video_set_frame_focus>, row_down<&Widget::Video_set_frame_focus>,
          [](Widget &w) { w.Video_set_left(); }, [](Widget &w) { w.Video_set_right(); }}},
        {13,
         {row_up<&Widget::Audio_set_frame_focus>, row_down<&Widget::Audio_set_frame_focus>,
          [](Widget &w) { w.Audio_set_left(); }, [](Widget &w) { w.Audio_set_right(); }}},
        {14,
         {row_up<&Widget::Storage_set_frame_focus>, row_down<&Widget::Storage_set_frame_focus>,
          [](Widget &w) { w.Storage_set_left(); }, [](Widget &w) { w.Storage_set_right(); }}},
        {15, {system_up, system_down, system_left, system_right}},
        {18,
         {[](Widget &w) { time_field(w, true); }, [](Widget &w) { time_field(w, false); },
          [](Widget &w) { time_column(w, false); }, [](Widget &w) { time_column(w, true); }}},
        {19, {row_up<&Widget::Time_zone_list_select>, row_down<&Widget::Time_zone_list_select>, nullptr, nullptr}},
        {20,
         {[](Widget &w) {
              step_row(w.focus_row[20], 0, w.res_row_max, false);
              w.Resolution_list_select(w.focus_row[20]);
          },
          [](Widget &w) {
              step_row(w.focus_row[20], 0, w.res_row_max, true);
              w.Resolution_list_select(w.focus_row[20]);
          },
          nullptr, nullptr}},
        {21,
         {row_up<&Widget::audio_format_list_select>, row_down<&Widget::audio_format_list_select>, nullptr, nullptr}},
        {22,
         {row_up<&Widget::audio_source_list_select>, row_down<&Widget::audio_source_list_select>, nullptr, nullptr}},
        {23,
         {hdcp_up, hdcp_down, [](Widget &w) { hdcp_column(w, false); }, [](Widget &w) { hdcp_column(w, true); }}},
        {25, {row_up<&Widget::Vi_frame_focus, 1>, row_down<&Widget::Vi_frame_focus>, video_input, video_input}},
        {27, {row_up<&Widget::bt_pair_list_focus>, row_down<&Widget::bt_pair_list_focus>, nullptr, nullptr}},
    };
    return table;
}

// The action of a direction key on the current screen, in work modes 0
// and 1 only.
void direction(Widget &w, Action DirectionKeys::*key) {
    if (w.work_mode != 0 && w.work_mode != 1)
        return;
    auto it = direction_table().find(w.cur_screen);
    if (it == direction_table().end())
        return;
    if (Action a = it->second.*key)
        a(w);
}

} // namespace

void Widget::Key_up() { direction(*this, &DirectionKeys::up); }
void Widget::Key_down() { direction(*this, &DirectionKeys::down); }
void Widget::Key_left() { direction(*this, &DirectionKeys::left); }
void Widget::Key_right() { direction(*this, &DirectionKeys::right); }

void Widget::Key_right_held() {
    if (seek_busy == 1)
        return;
    if (play_timer && play_timer->isActive())
        play_timer->stop();
    key_busy = 0;
    if (seek_skip > 0) {
        --seek_skip;
        return;
    }
    if (play_pos + seek_step < play_duration) {
        play_pos += seek_step;
        seek_step += 3;
    } else {
        play_pos = play_duration;
    }
    show_position(*this, kFast);
    seek_skip = 3;
}

void Widget::Key_left_held() {
    if (seek_busy == 1)
        return;
    if (play_timer && play_timer->isActive())
        play_timer->stop();
    if (seek_skip > 0) {
        --seek_skip;
        return;
    }
    if (play_pos - seek_step <= 0) {
        play_pos = 0;
    } else {
        play_pos -= seek_step;
        seek_step += 3;
    }
    show_position(*this, kRetreat);
    seek_skip = 2;
}

void Widget::Audio_set_left() {
    if (focus_row[13] == 0)
        go(*this, 21);
    else if (focus_row[13] == 1)
        go(*this, 22);
    Audio_setting_refresh();
}

void Widget::Audio_set_right() { Audio_set_left(); }
