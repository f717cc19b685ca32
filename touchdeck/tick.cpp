// The one-second refresh: the timed behaviours of the window (the upgrade
// upload, the volume gauge, the first-use help page, the hint line, the
// bluetooth icon, the confirm countdowns and the output confirmation, the
// idle return) and each screen's redraw from vidcore's answers; and the
// recording clock of the record screen.
#include "api_calls.h"

#include "roundprogressbar.h"
#include "ui_widget.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTime>

#include <atomic>
#include <exception>
#include <iostream>

namespace {

// The time of day a test set; -1 for the system clock.
std::atomic<int> g_clock_ms{-1};

// Ticks a long job's overlay is kept when nothing ends it: a reboot or
// reset that never came, a speed test or an upgrade whose storage or
// vidcore went away.
constexpr int kBusyBoundTicks = 180;
// Ticks the output change waits for the media core before the
// confirmation starts all the same (it then restores the old output).
constexpr int kOutputWaitTicks = 30;

// A screen the refresh opens fills itself as a key's opening does.
void tick_go(Widget &w, int screen) {
    Widget::Reads direct(w, false);
    w.cur_screen = screen;
    w.Screen_switch();
}

QString vo_hint(Widget &w, int count) {
    return w.text("System setting", "vo change hint") + QString::number(count) +
           w.text("System setting", "vo change hint1");
}

void bt_icon(Widget &w, const char *resource) {
    const int side = int(w.unit_v * 2.5);
    w.ui->bt_status->setPixmap(Widget::icon(resource).pixmap(side, side));
}

void bluetooth_icon(Widget &w) {
    const int state = w.bt_status;
    switch (state) {
    case 0:
    case 1:
        w.bt_connected_show = 0;
        w.ui->Hint_label_w->setText(w.text("Other", "bt_status", state));
        bt_icon(w, state == 0 ? ":/icon/bt_close.svg" : ":/icon/bt_disconnect.svg");
        break;
    case 2:
        w.ui->Hint_label_w->setText(QString());
        bt_icon(w, ":/icon/bt_connected.svg");
        break;
    case 3:
        if (w.bt_connected_show == 1) {
            w.bt_status = 2;
            w.first_use_help = 0;
            bt_icon(w, ":/icon/bt_connected.svg");
        } else if (w.bt_connected_show > 1) {
            w.bt_connected_show = w.bt_connected_show - 1;
        }
        break;
    case 4:
        w.bt_connected_show = 0;
        w.ui->Hint_label_w->setText(w.text("Other", "bt_status", 3));
        if (w.bt_blink == 0) {
            bt_icon(w, ":/icon/bt_connect.svg");
            w.bt_blink = 1;
        } else {
            w.ui->bt_status->clear();
            w.bt_blink = 0;
        }
        break;
    case 5:
    case 8:
        w.bt_connected_show = 0;
        w.ui->Hint_label_w->setText(QString());
        bt_icon(w, state == 5 ? ":/icon/no_bt_device.svg" : ":/icon/bt_disconnect.svg");
        break;
    default: break;
    }
}

// A button-less confirm frame closes when its count reaches 1.
void confirm_countdown(Widget &w) {
    if (w.hint_countdown < 1)
        return;
    w.hint_countdown -= 1;
    if (w.hint_countdown != 1)
        return;
    const int r = w.hint_reason;
    int to = -1;
    switch (r) {
    case 1: to = 7; break;
    case 2: case 3: to = 8; break;
    case 5: case 6: case 7: case 12: case 26: case 29: case 22: to = 14; break;
    case 8: case 10: case 11: case 14: case 16: case 17: case 18: to = 15; break;
    case 13: case 19: to = 12; break;
    case 15: case 27: to = r; break;
    case 20:
    case 21: {
        Widget::Reads direct(w, false);
        w.cur_screen = 13;
        w.Audio_setting_refresh();
        w.Audio_set_frame_focus(w.focus_row[13]);
        w.Screen_switch();
        w.hint_reason = 0;
        return;
    }
    case 28: to = 27; break;
    default: return;
    }
    tick_go(w, to);
    w.hint_reason = 0;
}

void output_confirmation(Widget &w) {
    if (w.output_confirm_countdown == 1) {
        w.set_output_info();
        tick_go(w, 15);
    }
    if (w.output_confirm_countdown > 0) {
        w.output_confirm_countdown -= 1;
        w.ui->Setting_hint->setText(vo_hint(w, w.output_confirm_countdown));
    }
}

// The output change on the resolution list: the confirmation starts once
// the media core runs again (or its wait is over); a change vidcore
// refused lifts the overlay at once.
void output_change(Widget &w) {
    if (w.busy_state == 3 && w.output_change_pending == 0) {
        w.ui->wait_state->hide();
        w.busy_state = 0;
        return;
    }
    if (w.output_change_pending != 1)
        return;
    const bool running = w.get_mpp_status() == 1;
    if (!running && ++w.output_wait_ticks < kOutputWaitTicks)
        return;
    if (w.busy_state == 3) {
        w.ui->wait_state->hide();
        w.busy_state = 0;
    }
    w.output_confirm_countdown = 20;
    w.hint_reason = 23;
    w.ui->Setting_hint->setText(vo_hint(w, 20));
    w.Setting_hint_show();
    w.output_change_pending = 0;
    w.output_wait_ticks = 0;
}

void screen_refresh(Widget &w) {
    switch (w.cur_screen) {
    case 0:
        td_read_present_storage(w, w.present_storage);
        w.get_task_list_status();
        break;
    case 1: w.getStreamStatus(); break;
    case 3:
        td_read_present_storage(w, w.present_storage);
        w.storage_status();
        w.get_task_list_status();
        w.get_task_savefiles_list();
        w.get_photo_list(0, 19);
        w.Storage_icon_refresh();
        w.getStreamStatus();
        break;
    case 4:
        w.get_task_savefiles_list();
        w.get_time_format();
        if (w.file_row >= w.file_page_size)
            w.file_row = w.file_page_size - 1;
        w.ui->video_list->setCurrentCell(w.file_row, 0);
        break;
    case 6:
        td_read_present_storage(w, w.present_storage);
        w.get_time_format();
        break;
    case 7:
        w.get_ScheduledTask_status();
        w.Scheduled_record_list_focus(w.focus_row[7]);
        break;
    case 8: w.Scheduled_record_set_show(); break;
    case 10:
        if (w.hint_buttons == 2)
            confirm_countdown(w);
        else if (w.hint_buttons == 0 && w.hint_reason == 23)
            output_confirmation(w);
        break;
    case 13: w.Audio_volume_refresh(); break;
    case 14:
        w.storage_speed_status(w.speed_storage);
        w.Storage_setting_refresh();
        break;
    case 20: output_change(w); break;
    case 25: w.Vi_info_refresh(); break;
    case 26: w.Setting_refresh(); break;
    case 27:
        w.bt_pair_list_refresh();
        w.bt_pair_list_focus(w.focus_row[27]);
        break;
    default: break;
    }
}

// A long job's overlay that nothing ended within its bound is lifted, so
// that the keys act again. The output change has a bound of its own.
void busy_bound(Widget &w) {
    if (w.busy_state != 3 || w.cur_screen == 20) {
        w.busy_ticks = 0;
        return;
    }
    if (++w.busy_ticks < kBusyBoundTicks)
        return;
    qWarning("touchdeck: a long job ended in no answer; the keys act again");
    w.ui->wait_state->hide();
    w.busy_state = 0;
    w.busy_ticks = 0;
    w.speed_test_running = 0;
}

void workmode_and_idle(Widget &w) {
    // No answer: the mode last read stands, and no screen moves by a mode
    // the device may not be in.
    if (!td_read_workmode(w, w.work_mode))
        return;
    const int idle = Widget::Time_of_day_ms() - w.last_key_time;
    const int s = w.cur_screen;
    if (w.work_mode == 0) {
        if (s == 2)
            tick_go(w, 3);
        if (idle > 60999 && w.cur_screen != 0 && w.cur_screen != 3 && w.cur_screen != 28)
            tick_go(w, w.prev_screen);
    } else if (w.work_mode == 1) {
        if (s == 0 || s == 1 || s == 3)
            tick_go(w, 2);
        if (idle > 60999 && w.cur_screen != 2 && w.cur_screen != 28)
            tick_go(w, 3);
    }
}

} // namespace

int Widget::Time_of_day_ms() {
    const int set = g_clock_ms;
    if (set >= 0)
        return set;
    const QTime now = QTime::currentTime();
    return now.isValid() ? now.msecsSinceStartOfDay() : 0;
}

void Widget::Set_time_of_day_ms(int ms) { g_clock_ms = ms; }

void Widget::Storage_icon_refresh() {
    static const char *const icons[] = {
        ":/icon/sdcard.svg", ":/icon/sdcard1.svg", ":/icon/sdcard2.svg", ":/icon/sdcardfull.svg", ":/icon/unsdcard.svg",
        ":/icon/USB.svg",    ":/icon/USB1.svg",    ":/icon/USB2.svg",    ":/icon/USBfull.svg",    ":/icon/unUSB.svg",
        ":/icon/NAS_1.svg",  ":/icon/NAS1.svg",    ":/icon/NAS2.svg",    ":/icon/NASfull.svg",    ":/icon/unnas.svg",
    };
    if (storage_icon == storage_icon_shown)
        return;
    if (storage_icon >= 0 && storage_icon < int(sizeof icons / sizeof icons[0]))
        ui->storage->setIcon(icon(icons[storage_icon]));
    storage_icon_shown = storage_icon;
}

void Widget::on_timer_overflow() {
    Reads polled(*this, true);
    try {
        if (upgrade_source == 3)
            File_upload(QStringLiteral("/mnt/sdcard/md5.json"), QStringLiteral("/mnt/sdcard/"));
        else if (upgrade_source == 4)
            File_upload(QStringLiteral("/mnt/USB1/md5.json"), QStringLiteral("/mnt/USB1/"));
        if (upgrade_source != 0)
            upgrade_source += 2;

        if (volume_show_time != 0) {
            if (volume_show_time == 1)
                ui->Volume_widget->hide();
            volume_show_time = volume_show_time - 1;
        }

        if (first_use_known == 0 && get_first_use() == 0) {
            first_use_closed = 0;
            tick_go(*this, 16);
            help_shown_time = Time_of_day_ms();
            first_use_help = 1;
        }
        if (first_use_help == 1 && Time_of_day_ms() - help_shown_time > 120999) {
            set_first_use();
            tick_go(*this, prev_screen);
            first_use_closed = 1;
            first_use_help = 0;
        }

        Focus_position_init();
        if (cur_screen != 20 && cur_screen >= 0 && cur_screen < 30) {
            if (focus_row[cur_screen] > focus_max_row)
                focus_row[cur_screen] = focus_max_row;
            if (focus_col[cur_screen] > focus_max_col)
                focus_col[cur_screen] = focus_max_col;
        }

        const int language_before = language_id;
        get_sys_language_info();
        Language_text_refresh();
        if (language_id != language_before)
            Focus_hints_refresh();

        if (hint_label_age < hint_show_time) {
            ++hint_label_age;
        } else {
            hint_label_age = hint_show_time;
            ui->Hint_label->setText(QString());
            ui->Hint_label_w->setText(QString());
        }

        bluetooth_icon(*this);

        if (photo_button_pending == 1) {
            ui->photograph->show();
            photo_button_pending = 0;
            repaint();
            QCoreApplication::processEvents();
        }

        busy_bound(*this);
        screen_refresh(*this);

        if (first_use_closed != 0)
            workmode_and_idle(*this);

        get_output_info();
        if (loop_out_switch == 1 && cur_screen != 0 && cur_screen != 3)
            tick_go(*this, prev_screen);

        TdJson reply = get_systime_info();
        if (td_ok(reply))
            if (const TdJson *data = td_member(reply, "data"))
                td_int(*data, "time_format", time_format);
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
    }
    // A key that a notification's run could not take (the volume gauge
    // held it) gets a run of its own.
    if (keys_waiting())
        emit server_instruction();
}

void Widget::on_timer_change() {
    if (cur_screen != 3)
        return;
    Reads polled(*this, true);
    try {
        get_task_list_time();
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
    }
}
