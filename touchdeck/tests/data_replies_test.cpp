// The worker's tagged replies on the GUI thread: the seek re-arms the play
// timer, formatting and work-mode changes close the wait screen and change
// screens, a refused recording change shows its status hint.
#include "data_deck.h"

#include "form.h"
#include "worker.h"

#include <QTimer>

namespace {

using namespace td_data;

// Each test calls onDataReady itself with a hand-written reply, so no worker thread has to run and
// the effect can be read on the next line.
class WorkerReplies : public DataTest {};

// What the requester published for the recording job.
void published_record(int rec_flag, int video_icon) {
    // Starts from the current message, so fields other than these two keep their values.
    Time_consum_msg m;
    Time_consum_msg::fetch(m);
    m.rec_flag = rec_flag;
    m.video_icon = video_icon;
    // Publishing and taking the queued job share one hold of mut123, so no other thread that locks
    // it can come between the two.
    pthread_mutex_lock(&mut123);
    Time_consum_msg::publish(m, 4);
    Time_consum_msg::take_queued();
    pthread_mutex_unlock(&mut123);
}

TEST_F(WorkerReplies, ARefusedRecordingChangeShowsItsHint) {
    const std::string hdcp_on = R"({"rsp":"succeed","status":"00000","data":{"gsv2001":{"hdcp_enabled":1}}})";
    struct Case {
        const char *name;
        // The reply carries only a tag and a status; the outcome also depends on the published
        // job. Status 110002 changes no label with rec_flag 1, nor with video_icon 5.
        const char *reply;
        int rec_flag, video_icon;
        const char *hint;   // the status code of Hint_label; nullptr unchanged
        bool hdcp_line;     // Hint_label_w holds the HDCP hint
    } cases[] = {
        {"stop answered 130001", R"({"thread_mode":2,"status":"130001"})", 0, 1, "130001", false},
        {"start answered 130001, HDCP on", R"({"thread_mode":2,"status":"130001"})", 0, 0, "130001", true},
        {"unknown code", R"({"thread_mode":2,"status":"999999"})", 0, 0, "00005", false},
        {"no status: vidcore unreachable", R"({"thread_mode":2})", 0, 0, "00005", false},
        {"a listed code", R"({"thread_mode":2,"status":"110008"})", 0, 1, "110008", false},
        {"success", R"({"thread_mode":2,"status":"00000"})", 0, 0, nullptr, false},
        {"unusable storage", R"({"thread_mode":2,"status":"110002"})", 1, 0, nullptr, false},
        {"another request kind", R"({"thread_mode":2,"status":"110002"})", 0, 5, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // HDCP reads as on in every case, so a false hdcp_line is never due to the input. The
        // first two rows differ only in video_icon: 130001 with 0 adds the HDCP line, with 1 it
        // does not.
        deck().use({{"/video", "getinfo", "hdmi", "get_input_info", hdcp_on}});
        published_record(c.rec_flag, c.video_icon);
        w().ui->Hint_label->setText("before");
        w().ui->Hint_label_w->setText("before");
        // Starts away from 0, so the check below proves that a new hint restarts the age.
        w().hint_label_age = 2;
        w().onDataReady(QString::fromUtf8(c.reply));
        EXPECT_EQ(w().ui->Hint_label->text(), c.hint ? w().text("status code list", c.hint) : QString("before"));
        EXPECT_EQ(w().ui->Hint_label_w->text(), c.hdcp_line ? w().text("HDCP", "Recode_hint") : QString("before"));
        if (c.hint) {
            EXPECT_EQ(w().hint_label_age, 0);
        }
    }
    // The last case leaves video_icon at 5, and the message is reached through static calls rather
    // than the fixture, so it is put back for whatever runs next.
    published_record(0, 0);
}

TEST_F(WorkerReplies, SeekFormattingAndWorkModeReplies) {
    // A seek re-arms the stopped play timer and drops the seek mark.
    w().play_timer->stop();
    w().seek_busy = 1;
    w().ui->video_status_icon->show();
    w().onDataReady(R"({"thread_mode":0})");
    EXPECT_TRUE(w().play_timer->isActive());
    EXPECT_EQ(w().seek_busy, 0);
    EXPECT_TRUE(w().ui->video_status_icon->isHidden());
    // The seek reply has just started the timer; it is stopped again so it cannot fire during the
    // steps below.
    w().play_timer->stop();

    // Formatting, whatever its status: the wait screen closes, the storage
    // settings show.
    deck().use({});
    w().busy_state = 2;
    w().ui->wait_state->show();
    w().onDataReady(R"({"thread_mode":1,"status":"100014"})");
    EXPECT_EQ(w().busy_state, 0);
    EXPECT_TRUE(w().ui->wait_state->isHidden());
    EXPECT_EQ(w().cur_screen, 14);

    struct Case {
        const char *name;
        // The thread_mode 3 reply names no mode; `mode` reaches the window through the scripted
        // get_workmode_id answer. Mode 1 from screen 3 ends on screen 2 with busy_state 0, while
        // mode 7 leaves 3 and 2.
        int mode, screen_before;
        int screen_after, busy_after;
        bool switched, page_asked;
    } cases[] = {
        {"decoder: the play screen and its files", 1, 3, 2, 0, true, true},
        {"encoder from the play screen", 0, 2, 3, 0, true, false},
        {"encoder on the record screen: no switch", 0, 3, 3, 0, false, false},
        {"another mode: the overlay stays", 7, 3, 3, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mode = R"({"rsp":"succeed","status":"00000","workmode_id":)" + std::to_string(c.mode) + "}";
        const int from = deck().use({{"/system", "getinfo", "workmode", "get_workmode_id", mode},
                                     {"/record", "getinfo", "record", "get_task_savefiles_page",
                                      R"({"rsp":"x","status":"00003"})"}});
        w().cur_screen = c.screen_before;
        // With every screen hidden first, a visible one proves the handler switched. That is why
        // the encoder row already on screen 3 expects widget_record to stay hidden.
        w().Hide_all_screens();
        w().busy_state = 2;
        w().ui->wait_state->show();
        w().onDataReady(R"({"thread_mode":3})");
        EXPECT_EQ(w().cur_screen, c.screen_after);
        EXPECT_EQ(w().busy_state, c.busy_after);
        EXPECT_EQ(w().ui->wait_state->isHidden(), c.busy_after == 0);
        QWidget *screen = c.screen_after == 2 ? static_cast<QWidget *>(w().ui->widget_Play) : w().ui->widget_record;
        EXPECT_EQ(screen->isHidden(), !c.switched);
        // Counting from `from` keeps a page request of an earlier case out of this one.
        EXPECT_EQ(deck().sent("get_task_savefiles_page", from).empty(), !c.page_asked);
    }
    // The mode 7 case leaves busy_state at 2, so the idle record view is set up again.
    w().busy_state = 0;
    w().cur_screen = 3;

    // Replies without a usable tag change nothing.
    for (const char *bad : {"{}", "not json", R"({"thread_mode":"2"})", R"([{"thread_mode":2}])", R"({"thread_mode":9})"}) {
        SCOPED_TRACE(bad);
        const int from = deck().seq();
        // A bare thread_mode 2 showed 00005 in the test above, so a quoted or array-wrapped 2
        // wrongly accepted as a tag would overwrite this text.
        w().ui->Hint_label->setText("before");
        w().onDataReady(QString::fromUtf8(bad));
        EXPECT_EQ(w().ui->Hint_label->text(), "before");
        EXPECT_EQ(w().cur_screen, 3);
        // An unchanged sequence number means the bad reply caused no request either.
        EXPECT_EQ(deck().seq(), from);
    }
}

} // namespace
