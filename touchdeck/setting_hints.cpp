// The settings confirm frame: its buttons and message by the hint reason,
// what the left and the right button do, and the search for an upgrade
// package on the cards.
#include "api_calls.h"

#include "ui_widget.h"
#include "worker.h"

#include <QLabel>
#include <QPushButton>

#include <map>

namespace {

struct HintFace {
    int buttons;       // 0 both, 1 the right one alone, 2 none
    const char *left;  // a key of "Other"; null: "Format disk"[0] of the storage settings
    const char *right; // likewise, "Format disk"[1]
    const char *message; // a key of "Other" the frame writes itself; null: the raiser's
    int focus = 1;       // the button focused as the frame opens: 0 the left, 1 the right
};

const std::map<int, HintFace> &hint_faces() {
    static const std::map<int, HintFace> table = {
        {1, {0, "No", "Yes", "ScheduledTask Del"}},
        {2, {1, "No", "Yes", nullptr}},
        {3, {1, "No", "Yes", nullptr}},
        {5, {0, "Cancel", "Confirm", nullptr}},
        {6, {0, nullptr, nullptr, nullptr}},
        {7, {0, "Cancel", "Confirm", nullptr}},
        {8, {0, "Cancel", "Confirm", nullptr}},
        {10, {0, "Cancel", "Confirm", nullptr}},
        {11, {0, "Cancel", "Confirm", nullptr}},
        {12, {1, "No", "Confirm", nullptr}},
        {13, {1, "No", "Confirm", nullptr}},
        {14, {0, "Cancel", "Confirm", nullptr}},
        {15, {0, "Cancel", "Confirm", nullptr}},
        {16, {0, "Cancel", "Confirm", nullptr}},
        {17, {2, "No", "Confirm", nullptr}},
        {18, {2, "No", "Confirm", nullptr}},
        {19, {0, "Cancel", "Confirm", nullptr}},
        {20, {0, "Cancel", "Confirm", nullptr}},
        {21, {0, "Cancel", "Confirm", nullptr}},
        {22, {1, "No", "Ok", nullptr}},
        {23, {0, "Cancel", "Confirm", nullptr}},
        // Deleting a recording cannot be undone: the question opens on the
        // button that keeps the file, so that a select pressed out of habit
        // (select plays a file on the list) loses nothing.
        {24, {0, "Cancel", "Confirm", nullptr, 0}},
        {26, {2, "No", "Confirm", nullptr}},
        {27, {2, "No", "Confirm", "bt_auto_pair_refuse"}},
        {28, {0, "No", "Yes", "bt_del"}},
        {29, {2, "No", "Confirm", "speed test error"}},
    };
    return table;
}

void hint_go(Widget &w, int screen) {
    w.cur_screen = screen;
    w.Screen_switch();
}

void show_wait(Widget &w) {
    w.ui->wait_state->show();
    w.ui->wait_state->raise();
}

// Hands formatting with `file_format` to the worker, unless a formatting
// job still waits or runs.
void start_formatting(Widget &w, int file_format) {
    Time_consum_msg msg;
    Time_consum_msg::fetch(msg);
    if (msg.format_pending)
        return;
    w.formatting = 1;
    w.ui->Setting_hint->setText(w.text("Storage", "Formating"));
    show_wait(w);
    msg.type = 3;
    msg.format_storage_id = w.format_storage;
    msg.format_type = file_format;
    msg.format_pending = 1;
    w.busy_state = 2;
    pthread_mutex_lock(&mut123);
    Time_consum_msg::publish(msg, 3);
    pthread_mutex_unlock(&mut123);
    emit w.time_consum();
}

void speed_test(Widget &w) {
    hint_go(w, 14);
    show_wait(w);
    w.busy_state = 3;
    w.busy_ticks = 0;
    TdJson reply = w.test_storage_speed(w.speed_storage);
    if (td_ok(reply)) {
        w.speed_test_running = 1;
        return;
    }
    w.hint_countdown = 3;
    w.speed_test_running = 0;
    w.hint_reason = 29;
    w.Setting_hint_show();
    if (w.busy_state == 3) {
        w.ui->wait_state->hide();
        w.busy_state = 0;
    }
}

// The reply of a codec or audio change: the frame turns into a message
// that the periodic refresh closes.
void change_reply(Widget &w, const TdJson &reply) {
    const TdJson *s = td_member(reply, "status");
    if (!reply.is_object() || !s)
        return;
    const std::string status = s->is_string() ? s->get<std::string>() : std::string();
    w.hint_buttons = 2;
    if (status != "00000") {
        w.hint_countdown = 2;
        w.ui->Setting_hint->setText(w.text("status code list", status.c_str()));
    } else {
        w.hint_countdown = 6;
        w.ui->Setting_hint->setText(w.text("Video setting", "Recode codeing"));
    }
    w.ui->Setting_hint_no->hide();
    w.ui->Setting_hint_yes->hide();
}

void restart_or_reset(Widget &w, bool reset) {
    w.ui->Setting_hint->setText(w.text("Restore", "Restore_status"));
    show_wait(w);
    w.busy_state = 3;
    w.busy_ticks = 0;
    if (reset)
        w.set_reset_info();
    else
        w.set_reboot_info();
}

} // namespace

void Widget::Setting_hint_show() {
    hint_active = 1;
    auto it = hint_faces().find(hint_reason);
    if (it != hint_faces().end()) {
        const HintFace &f = it->second;
        hint_focus = f.focus;
        Setting_hint_button_focus(f.focus);
        hint_buttons = f.buttons;
        if (f.message)
            ui->Setting_hint->setText(text("Other", f.message));
        ui->Setting_hint_no->setText(f.left ? text("Other", f.left) : text("Storage setting", "Format disk", 0));
        ui->Setting_hint_yes->setText(f.right ? text("Other", f.right) : text("Storage setting", "Format disk", 1));
        ui->Setting_hint_no->setVisible(hint_buttons == 0);
        ui->Setting_hint_yes->setVisible(hint_buttons == 0 || hint_buttons == 1);
    }
    hint_go(*this, 10);
}

void Widget::Setting_hint_no_select() {
    switch (hint_reason) {
    case 1: hint_go(*this, 7); break;
    case 5:
    case 7: hint_go(*this, 14); break;
    case 6: start_formatting(*this, 0); break;
    case 8:
    case 10:
    case 11:
    case 15:
    case 16: hint_go(*this, 15); break;
    case 14: hint_go(*this, 25); break;
    case 19: hint_go(*this, 12); break;
    case 20: hint_go(*this, 21); break;
    case 21: hint_go(*this, 22); break;
    case 23:
        set_output_info();
        hint_go(*this, 15);
        break;
    case 24: hint_go(*this, 4); break;
    case 28: hint_go(*this, 27); break;
    default: break;
    }
}

void Widget::Setting_hint_yes_select() {
    if (hint_active != 1)
        return;
    switch (hint_reason) {
    case 1:
        del_ScheduledTask();
        hint_go(*this, 7);
        break;
    case 2:
    case 3: hint_go(*this, 8); break;
    case 5:
        umount_storage(eject_storage);
        hint_go(*this, 14);
        break;
    case 6: start_formatting(*this, 1); break;
    case 7: speed_test(*this); break;
    case 8:
        set_loop_out_switch(1);
        hint_go(*this, 15);
        break;
    case 10: restart_or_reset(*this, false); break;
    case 11: restart_or_reset(*this, true); break;
    case 12: hint_go(*this, 14); break;
    case 13: hint_go(*this, 12); break;
    case 14:
        get_cbvs_flag();
        if (cvbs_flag == 0)
            cvbs_flag = 1;
        else if (cvbs_flag == 1)
            cvbs_flag = 0;
        set_cbvs_flag();
        hint_go(*this, 25);
        break;
    case 15:
    case 16: {
        const int source = hint_reason == 15 ? 1 : 2;
        hint_reason = 18;
        Setting_hint_show();
        show_wait(*this);
        busy_state = 3;
        busy_ticks = 0;
        upgrade_source = source;
        break;
    }
    case 19: {
        TdJson reply;
        if (cur_codec == 1)
            reply = set_venc_info(video_all, 0, 0, 0, 0, 0);
        else if (cur_codec == 0)
            reply = set_venc_info(video_all, 1, 0, 0, 0, 0);
        change_reply(*this, reply);
        break;
    }
    case 20:
        if (audio_codec_new != audio_codec_cur)
            change_reply(*this, set_audio_info(audio_codec_new, 0, 0, 2));
        else
            hint_go(*this, 13);
        break;
    case 21:
        if (audio_source_new != audio_source_cur)
            change_reply(*this, set_audio_info(0, audio_source_new, 0, 0));
        else
            hint_go(*this, 13);
        break;
    case 22:
        choose_storage_path(unsupported_storage);
        hint_go(*this, 14);
        break;
    case 23: hint_go(*this, 15); break;
    case 24:
        del_record_file();
        hint_go(*this, 4);
        break;
    case 28: {
        hint_go(*this, 27);
        const int k = focus_row[27] - 1;
        if (k >= 0 && bt_paired_list.is_array() && size_t(k) < bt_paired_list.size()) {
            const TdJson device = bt_paired_list[size_t(k)];
            if (device.is_object() && device.contains("address"))
                bt_remove(device);
        }
        break;
    }
    default: break;
    }
}

void Widget::Upgrade_check() {
    get_task_list();
    bool seen = false;
    if (task_list.is_array())
        for (const TdJson &task : task_list) {
            int id = -1;
            if (!td_int(task, "storage_id", id) || (id != 0 && id != 1))
                continue;
            seen = true;
            const QString path = id == 0 ? QStringLiteral("/mnt/sdcard/md5.json") : QStringLiteral("/mnt/USB1/md5.json");
            if (get_product_id(path) == 1) {
                hint_reason = id == 0 ? 15 : 16;
                ui->Setting_hint->setText(text("Restore", "Upgrade"));
                Setting_hint_show();
                return;
            }
        }
    hint_countdown = 4;
    hint_reason = 17;
    ui->Setting_hint->setText(seen ? text("Restore", "Upgrade_") : text("Storage", "No disk detected_"));
    Setting_hint_show();
}
