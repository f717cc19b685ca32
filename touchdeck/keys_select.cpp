// The select, back and function keys: each handler decides by the current
// screen first and the work mode second; the long jobs they start (a
// work-mode change, a recording start or stop) go to the worker.
#include "api_calls.h"

#include "ui_widget.h"
#include "worker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <exception>
#include <iostream>

namespace {

void key_go(Widget &w, int screen) {
    w.cur_screen = screen;
    w.Screen_switch();
}

// A short message on one of the hint lines, for three refresh ticks.
void short_message(Widget &w, QLabel *line, const QString &text) {
    line->setText(text);
    w.hint_label_age = 0;
    w.hint_show_time = 3;
}

void remember_home(Widget &w) {
    if (w.cur_screen == 0 || w.cur_screen == 3)
        w.prev_screen = w.cur_screen;
}

// "storage_id" of the first record task; -1 without one.
int first_task_storage(const TdJson &tasks) {
    int id = -1;
    if (tasks.is_array() && !tasks.empty())
        td_int(tasks[0], "storage_id", id);
    return id;
}

// What a resolution row asks for, read from the text it shows, so that the
// row chosen and the size sent always agree: the output table starts with
// an automatic row and the recording table does not, and each table lists
// the sizes the input allows (640x360 and the CVBS sizes among them).
enum class RowAsk { Nothing, Automatic, Size };

RowAsk row_ask(const Widget &w, const QString &t, int &width, int &height) {
    static const QRegularExpression size(QStringLiteral("(\\d{2,5})x(\\d{2,5})"));
    const QRegularExpressionMatch m = size.match(t);
    if (m.hasMatch()) {
        width = m.captured(1).toInt();
        height = m.captured(2).toInt();
        return RowAsk::Size;
    }
    if (!t.isEmpty() && t == w.text("Video", "Auto"))
        return RowAsk::Automatic;
    // The "No signal source" row of an input the tables do not know.
    return RowAsk::Nothing;
}

// Entry row - 1 of the paired devices when it is an object with "address".
const TdJson *paired_entry(const Widget &w, int row) {
    if (row < 1 || !w.bt_paired_list.is_array() || size_t(row - 1) >= w.bt_paired_list.size())
        return nullptr;
    const TdJson &e = w.bt_paired_list[size_t(row - 1)];
    return e.is_object() && e.contains("address") ? &e : nullptr;
}

void select_menu(Widget &w) {
    switch (w.focus_row[6]) {
    case 0:
        w.cur_screen = 12;
        w.get_task_list();
        w.video_task_storage = first_task_storage(w.task_list);
        w.Screen_switch();
        break;
    case 1: {
        w.cur_screen = 14;
        w.get_task_list();
        const int id = first_task_storage(w.task_list);
        w.format_storage = w.eject_storage = w.speed_storage = id;
        w.Screen_switch();
        break;
    }
    case 2: key_go(w, 13); break;
    case 3: key_go(w, 25); break;
    case 4: key_go(w, 7); break;
    case 5:
        w.list_origin = 0;
        key_go(w, 4);
        break;
    case 6: key_go(w, 15); break;
    case 7: key_go(w, 24); break;
    case 8:
        w.first_use_closed = 1;
        key_go(w, 16);
        break;
    case 9: w.list_origin = 0; break;
    default: break;
    }
}

void select_storage(Widget &w) {
    QLabel *msg = w.ui->Setting_hint;
    switch (w.focus_row[14]) {
    case 1: {
        w.hint_reason = 5;
        static const char *const keys[] = {"Eject sdcard", "Eject USB1", "Eject nas"};
        if (w.eject_storage >= 0 && w.eject_storage <= 2)
            msg->setText(w.text("Storage", keys[w.eject_storage]));
        w.Setting_hint_show();
        break;
    }
    case 2:
        w.hint_reason = 6;
        msg->setText(w.text("Storage", "Format Fat32"));
        w.Setting_hint_show();
        break;
    case 3:
        w.hint_reason = 7;
        if (w.speed_storage >= 0 && w.speed_storage <= 2)
            msg->setText(w.text("Storage setting", "Speed disk test hint", w.speed_storage));
        w.Setting_hint_show();
        break;
    default: break;
    }
}

void select_system(Widget &w) {
    switch (w.focus_row[15]) {
    case 0:
        if (w.work_mode == 1) {
            w.resolution_origin = 1;
            key_go(w, 20);
        }
        break;
    case 9: key_go(w, 27); break;
    case 10: key_go(w, 17); break;
    case 11:
        w.hint_reason = 10;
        w.ui->Setting_hint->setText(w.text("Restore", "Restart"));
        w.Setting_hint_show();
        break;
    case 12:
        w.hint_reason = 11;
        w.ui->Setting_hint->setText(w.text("Restore", "Restore_sure"));
        w.Setting_hint_show();
        break;
    case 13: w.Upgrade_check(); break;
    default: break;
    }
}

void select_resolution(Widget &w) {
    const int k = w.focus_row[20];
    QTableWidgetItem *cell = w.ui->Resolution_list->item(k, 0);
    if (!cell)
        return;
    int width = 0, height = 0;
    const RowAsk ask = row_ask(w, cell->text(), width, height);
    if (ask == RowAsk::Nothing)
        return;
    const bool automatic = ask == RowAsk::Automatic;
    if (w.resolution_origin == 0) {
        w.video_all = w.get_video_all();
        const TdJson settings = w.video_all;
        if (automatic)
            w.set_venc_info(settings, 0, 0, 0, 1, 1);
        else
            w.set_venc_info(settings, 0, width, height, 0, 1);
        key_go(w, 12);
    } else if (w.resolution_origin == 1) {
        TdJson reply = w.get_output_info();
        const TdJson *data = td_member(reply, "data");
        if (!data)
            return;
        w.output_info = *data;
        if (automatic)
            w.set_output_format(1, 0, 0);
        else
            w.set_output_format(0, width, height);
        w.ui->wait_state->show();
        w.ui->wait_state->raise();
        w.busy_state = 3;
        w.output_wait_ticks = 0;
    }
}

void select_audio_source(Widget &w) {
    if (!w.audio_sources.is_array())
        return;
    for (int i = 0; i <= 3; ++i)
        for (size_t j = 0; j < w.audio_sources.size(); ++j) {
            const TdJson &e = w.audio_sources[j];
            if (!e.is_number_integer() || e.get<int>() != i || int(j) != w.focus_row[22])
                continue;
            w.hint_reason = 21;
            w.ui->Setting_hint->setText(w.text("Audio setting", "Audio source change") +
                                        w.text("Audio setting", "Audio source", i));
            w.audio_source_new = i;
            w.Setting_hint_show();
        }
}

void select_hdcp(Widget &w) {
    if (w.focus_row[23] == 0) {
        if (w.hdcp_edit == 0) {
            w.get_hdcp_enable();
            w.focus_col[23] = w.hdcp_enabled;
            w.ui->checkBox->setChecked(true);
            w.ui->Support->show();
            w.ui->Not_support->show();
            w.hdcp_edit = 1;
        } else {
            w.ui->checkBox->setChecked(false);
            w.ui->Support->hide();
            w.ui->Not_support->hide();
            w.hdcp_edit = 0;
        }
        w.HDCP_button_focus(w.focus_col[23], w.focus_row[23]);
    } else if (w.focus_row[23] == 1) {
        if (w.focus_col[23] != 0 && w.focus_col[23] != 1)
            return;
        w.set_hdcp_enable(w.focus_col[23]);
        key_go(w, w.prev_screen);
    }
}

// Row 0 of the bluetooth devices: automatic pairing; true when it opened.
bool open_auto_pair(Widget &w) {
    TdJson reply = w.auto_pair_open();
    if (td_text(reply, "status") != "00000")
        return false;
    w.ui->bt_hint_2->setText(w.text("BT", "bt auto"));
    key_go(w, 28);
    return true;
}

void select_bluetooth(Widget &w) {
    const int row = w.focus_row[27];
    if (row >= 1) {
        if (const TdJson *e = paired_entry(w, row)) {
            const TdJson device = *e;
            w.bt_connect_toggle(device);
        }
        return;
    }
    if (row != 0)
        return;
    TdJson reply = w.auto_pair_open();
    const TdJson *s = td_member(reply, "status");
    if (!s)
        return;
    if (s->is_string() && s->get<std::string>() == "00000") {
        w.ui->bt_hint_2->setText(w.text("BT", "bt auto"));
        key_go(w, 28);
        return;
    }
    if (w.work_mode == 0) {
        w.hint_countdown = 3;
        w.hint_reason = 27;
        w.Setting_hint_show();
    }
}

// Back on the confirm frame, by its reason.
void back_confirm(Widget &w) {
    const int r = w.hint_reason;
    const bool m0 = w.work_mode == 0;
    int to = -1;
    switch (r) {
    case 1: to = 7; break;
    case 2: case 3: to = 8; break;
    case 5: case 6: case 7: case 12: to = 14; break;
    case 8: case 10: case 11: to = 15; break;
    case 13: to = 12; break;
    case 14: to = 25; break;
    case 15: case 16: case 17: case 18: to = m0 ? 15 : -1; break;
    case 19: to = m0 ? 12 : -1; break;
    case 20: to = m0 ? 21 : -1; break;
    case 21: to = m0 ? 22 : -1; break;
    case 22: to = m0 ? 14 : -1; break;
    case 23:
        if (m0) {
            w.set_output_info();
            to = 15;
        }
        break;
    case 24: to = m0 ? 4 : -1; break;
    case 26: to = m0 ? 14 : -1; break;
    case 27: case 28: to = 27; break;
    default: break;
    }
    if (to >= 0)
        key_go(w, to);
}

void slide_panel_out(Widget &w) {
    const QRect in(0, 0, 18 * w.unit_h, w.screen_h);
    w.panel_anim->stop();
    w.panel_anim->setStartValue(in);
    w.panel_anim->setEndValue(in.translated(-w.width(), 0));
    w.panel_anim->start();
    w.panel_open = !w.panel_open;
}

} // namespace

void Widget::Key_select() {
    if (work_mode != 0 && work_mode != 1)
        return;
    const bool m0 = work_mode == 0;
    switch (cur_screen) {
    case 0:
    case 3:
        if (!m0)
            break;
        if (rec_task_state == 0) {
            set_task_enable_index(2);
        } else if (rec_task_state == 1) {
            set_task_enable_index(3);
        } else {
            prev_screen = cur_screen;
            key_go(*this, 26);
        }
        break;
    case 1:
        if (get_ndi_info() != 0)
            short_message(*this, ui->Hint_label, text("NDI", "NDI error"));
        else
            update_publish_switch();
        break;
    case 2:
        if (!m0)
            media_pause_resume();
        break;
    case 4:
        if (get_task_savefiles_list() < 1)
            break;
        if (m0) {
            workmode_request = 4;
            Workmode_change_start();
        } else {
            key_go(*this, 2);
            get_task_savefiles_page();
        }
        break;
    case 6: select_menu(*this); break;
    case 7:
        if (focus_row[7] > 0) {
            change_ScheduledTask();
        } else if (focus_row[7] == 0) {
            if (!m0)
                Scheduled_record_set_layout(1);
            sched_edit = 0;
            Scheduled_task_new();
            Scheduled_record_set_refresh();
            key_go(*this, 8);
        }
        break;
    case 8:
        Scheduled_record_set_select();
        Scheduled_record_set_refresh();
        break;
    case 9:
        if (focus_row[9] == 0) {
            list_origin = 1;
            key_go(*this, 4);
        } else if (focus_row[9] == 1) {
            stream_view = 2;
            stream_index = 0;
            key_go(*this, 1);
        } else if (focus_row[9] == 2) {
            list_origin = 1;
        }
        break;
    case 10:
        if (hint_buttons == 0) {
            if (hint_focus == 0)
                Setting_hint_no_select();
            else if (hint_focus == 1)
                Setting_hint_yes_select();
        } else if (hint_buttons == 1 && hint_focus == 1) {
            Setting_hint_yes_select();
        }
        break;
    case 13:
        if (!m0) {
            if (focus_row[13] == 0)
                key_go(*this, 21);
            else if (focus_row[13] == 1)
                key_go(*this, 22);
        }
        break;
    case 14:
        if (!m0)
            select_storage(*this);
        break;
    case 15: select_system(*this); break;
    case 18:
        set_systime_info();
        last_key_time = Time_of_day_ms();
        key_go(*this, 15);
        break;
    case 19:
        set_systime_zone(text("System setting", "Time zone value", focus_row[19]));
        last_key_time = Time_of_day_ms();
        key_go(*this, 15);
        break;
    case 20:
        if (m0)
            select_resolution(*this);
        break;
    case 21:
        if (m0 && (focus_row[21] == 0 || focus_row[21] == 1)) {
            const int k = focus_row[21];
            hint_reason = 20;
            ui->Setting_hint->setText(text("Audio setting", "Audio format change") +
                                      text("Audio setting", "Audio Format", k));
            audio_codec_new = k;
            Setting_hint_show();
        }
        break;
    case 22:
        if (m0)
            select_audio_source(*this);
        break;
    case 23: select_hdcp(*this); break;
    case 27: select_bluetooth(*this); break;
    default: break;
    }
}

void Widget::Key_select_held() {
    if (cur_screen == 7 && focus_row[7] > 0) {
        sched_edit = 1;
        get_ScheduledTask();
        Scheduled_record_set_refresh();
        key_go(*this, 8);
    } else if (cur_screen == 27 && focus_row[27] >= 1) {
        const TdJson *e = paired_entry(*this, focus_row[27]);
        if (!e)
            return;
        if (work_mode == 0) {
            hint_reason = 28;
            Setting_hint_show();
        } else if (work_mode == 1) {
            const TdJson device = *e;
            bt_remove(device);
        }
    } else if (cur_screen == 27 && focus_row[27] == 0) {
        open_auto_pair(*this);
    }
}

void Widget::Key_back() {
    if (work_mode != 0 && work_mode != 1)
        return;
    const bool m0 = work_mode == 0;
    switch (cur_screen) {
    case 0:
        if (m0)
            key_go(*this, 3);
        else
            Hide_all_screens();
        break;
    case 1: key_go(*this, 9); break;
    case 2:
        if (!m0) {
            media_close();
            key_go(*this, 4);
        }
        break;
    case 3:
        if (m0)
            key_go(*this, 0);
        break;
    case 4:
        file_row = 0;
        if (m0) {
            file_page = 1;
            switch (list_origin) {
            case 0: key_go(*this, 6); break;
            case 1: key_go(*this, 9); break;
            case 2: key_go(*this, prev_screen); break;
            default: key_go(*this, 4); break;
            }
        } else {
            workmode_request = 5;
            Workmode_change_start();
        }
        break;
    case 6:
    case 9: key_go(*this, m0 ? prev_screen : 2); break;
    case 7: key_go(*this, 6); break;
    case 8:
        focus_row[8] = 0;
        focus_col[8] = 0;
        key_go(*this, 7);
        break;
    case 10: back_confirm(*this); break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 24:
    case 25: key_go(*this, 6); break;
    case 16:
        if (!m0) {
            key_go(*this, 6);
        } else if (first_use_closed == 0) {
            set_first_use();
            key_go(*this, prev_screen);
            first_use_closed = 1;
        } else if (first_use_closed == 1) {
            key_go(*this, 6);
        }
        break;
    case 17:
    case 18:
    case 19:
    case 27: key_go(*this, 15); break;
    case 20:
        if (resolution_origin == 0)
            key_go(*this, 12);
        else if (resolution_origin == 1)
            key_go(*this, 15);
        break;
    case 21:
    case 22:
        if (m0)
            key_go(*this, 13);
        break;
    case 23: key_go(*this, prev_screen); break;
    case 26:
        if (!m0)
            break;
        if (panel_open && panel_anim)
            slide_panel_out(*this);
        key_go(*this, prev_screen);
        break;
    case 28:
        if (m0)
            key_go(*this, 27);
        break;
    default: break;
    }
}

void Widget::Key_home() {
    if (loop_out_switch != 0 || work_mode != 0)
        return;
    if (record_state == 0) {
        remember_home(*this);
        key_go(*this, 9);
    } else if (record_state == 1) {
        short_message(*this, ui->Hint_label_w, text("Setting", "Record error"));
    }
}

void Widget::Key_menu() {
    if (loop_out_switch != 0 || cur_screen == 2)
        return;
    if (record_state == 0) {
        remember_home(*this);
        focus_row[6] = 0;
        cur_screen = 6;
        Setting_frame_focus(0);
        Screen_switch();
    } else if (record_state == 1) {
        short_message(*this, ui->Hint_label_w, text("Setting", "Record error"));
    }
}

void Widget::Key_menu_held() {
    remember_home(*this);
    key_go(*this, 23);
}

void Widget::Key_files() {
    if (loop_out_switch != 0 || (work_mode != 0 && work_mode != 1))
        return;
    if (record_state == 0) {
        remember_home(*this);
        key_go(*this, 4);
        if (work_mode == 0)
            list_origin = 2;
    } else if (record_state == 1) {
        short_message(*this, ui->Hint_label_w, text("Setting", "Record error"));
    }
}

void Widget::Key_info() {
    get_output_info();
    if (loop_out_switch == 1) {
        set_loop_out_switch(0);
        key_go(*this, 3);
    }
}

void Widget::Key_snapshot() {
    if (work_mode == 0 && (cur_screen == 0 || cur_screen == 3))
        takephoto();
}

void Widget::Key_record() {
    if (work_mode != 0 || (cur_screen != 0 && cur_screen != 3))
        return;
    Time_consum_msg msg;
    Time_consum_msg::fetch(msg);
    if (msg.rec_pending == 1)
        return;
    if (rec_flag == 0 && record_state == 1)
        ui->REC->setText(QStringLiteral("[      SAVING]"));
    msg.type = 4;
    msg.rec_flag = rec_flag;
    msg.video_icon = record_state;
    msg.rec_index = get_present_storage();
    msg.rec_pending = 1;
    pthread_mutex_lock(&mut123);
    Time_consum_msg::publish(msg, 4);
    pthread_mutex_unlock(&mut123);
    emit time_consum();
}

void Widget::Workmode_change_start() {
    int mode = -1;
    if (workmode_request == 4) {
        mode = 1;
    } else if (workmode_request == 5) {
        key_go(*this, 3);
        mode = 0;
    }
    if (mode >= 0) {
        Time_consum_msg msg;
        Time_consum_msg::fetch(msg);
        if (msg.workmode_pending != 1) {
            ui->wait_state->show();
            ui->wait_state->raise();
            busy_state = 2;
            msg.type = 2;
            msg.workmode = mode;
            msg.workmode_pending = 1;
            msg.workmode_done = 0;
            pthread_mutex_lock(&mut123);
            Time_consum_msg::publish(msg, 2);
            pthread_mutex_unlock(&mut123);
            emit time_consum();
        }
    }
    update();
    QCoreApplication::processEvents();
}

void Widget::Play_change() {
    if (cur_screen != 2)
        return;
    Reads polled(*this, true);
    try {
        media_get_status();
        ui->progress_bar->setValue(int(play_pos));
        ui->played_duration->setText(QString::fromStdString(Duration_text_format(uint64_t(play_pos < 0 ? 0 : play_pos))));
    } catch (const std::exception &e) {
        std::cout << "Failed to parse JSON: " << e.what() << std::endl;
    }
}
