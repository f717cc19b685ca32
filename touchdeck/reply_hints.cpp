// The GUI thread's end of the long jobs: each tagged reply of the worker
// closes the wait overlay, moves to the screen of the outcome and, for a
// refused recording change, writes the status's hint.
#include "api_calls.h"

#include "ui_widget.h"
#include "worker.h"

#include <QDebug>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// The codes a refused recording change names; any other shows "00005".
const char *const kRecordCodes[] = {"00005", "110002", "100001", "100002", "110005", "110008", "110006", "130001"};

void close_wait(Widget &w) {
    if (w.busy_state == 2) {
        w.ui->wait_state->hide();
        w.busy_state = 0;
    }
}

// A formatting that vidcore refused (a card it cannot format, one busy
// recording) says so under the storage settings, with the refusal's text;
// one that got no answer says the operation failed.
void format_reply(Widget &w, const TdJson &reply) {
    const TdJson *s = td_member(reply, "status");
    const std::string status = s && s->is_string() ? s->get<std::string>() : std::string();
    if (status == "00000")
        return;
    const TdJson *codes = td_member(w.lang, "status code list");
    const TdJson *text = codes ? td_member(*codes, status.c_str()) : nullptr;
    const bool known = text && text->is_string();
    w.hint_label_age = 0;
    w.hint_show_time = 3;
    td_record_hint(w, known ? status : std::string("00005"));
}

void record_reply(Widget &w, const TdJson &reply) {
    Time_consum_msg msg;
    Time_consum_msg::fetch(msg);
    if (msg.rec_flag != 0)
        return;
    const TdJson *s = td_member(reply, "status");
    // No status: the request never reached vidcore; the hint says the
    // change failed, as an unknown code does.
    const std::string status = s && s->is_string() ? s->get<std::string>() : std::string();
    if (status == "00000")
        return;
    if (msg.video_icon != 0 && msg.video_icon != 1)
        return;
    std::string code = "00005";
    for (const char *c : kRecordCodes)
        if (status == c)
            code = c;
    if (!s || !s->is_string())
        qWarning("touchdeck: the recording change got no status from vidcore");
    w.hint_label_age = 0;
    w.hint_show_time = 3;
    td_record_hint(w, code);
    if (msg.video_icon == 0 && code == "130001") {
        TdJson input = w.get_input_info();
        const TdJson *data = td_member(input, "data");
        const TdJson *chip = data ? td_member(*data, "gsv2001") : nullptr;
        int hdcp = 0;
        if (chip && td_int(*chip, "hdcp_enabled", hdcp) && hdcp == 1) {
            w.hint_label_age = 0;
            w.hint_show_time = 3;
            w.ui->Hint_label_w->setText(w.text("HDCP", "Recode_hint"));
        }
    }
}

void workmode_reply(Widget &w) {
    Time_consum_msg msg;
    Time_consum_msg::fetch(msg);
    const int mode = w.get_workmode_id();
    // The keys go by the mode the device now runs in, not by the one the
    // refresh read before the change.
    if (mode == 0 || mode == 1)
        w.work_mode = mode;
    if (mode == 0) {
        close_wait(w);
        if (w.cur_screen != 3) {
            w.cur_screen = 3;
            w.Screen_switch();
        }
    } else if (mode == 1) {
        close_wait(w);
        w.cur_screen = 2;
        w.Screen_switch();
        w.get_task_savefiles_page();
    }
}

} // namespace

void Widget::onDataReady(QString text) {
    // The worker's job changed the device: what the poll fetched before is
    // the state before it.
    poll_forget();
    std::string why;
    const TdJson reply = td_json_parse(text.toUtf8().toStdString(), &why);
    int mode = -1;
    if (!reply.is_object() || !reply.contains("thread_mode"))
        return;
    if (!td_int(reply, "thread_mode", mode)) {
        qWarning("touchdeck: a worker reply whose thread_mode is no number");
        return;
    }
    try {
        switch (mode) {
        case 0:
            seek_busy = 0;
            ui->video_status_icon->hide();
            if (!play_timer->isActive())
                play_timer->start();
            break;
        case 1:
            close_wait(*this);
            cur_screen = 14;
            Screen_switch();
            format_reply(*this, reply);
            break;
        case 2:
            record_reply(*this, reply);
            break;
        case 3:
            workmode_reply(*this);
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        std::printf("Failed to parse JSON: %s\n", e.what());
    }
}
