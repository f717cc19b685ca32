// The record screen's, the file list's and the player's requests against
// the fake API: the record button by the task status, the clock, the file
// page, opening a file while the player is not ready, and photos.
#include "data_deck.h"

#include "form.h"

#include "input.h"

#include <QIcon>
#include <QTableWidget>
#include <QTimer>

namespace {

using namespace td_data;

// Each test swaps in the fake API's replies, sets the window's members it depends on, calls one
// request method directly and then checks the members, the widgets and the requests that were
// sent. The window is shared by the whole suite, so a test must set what it relies on and not
// count on the values of a fresh window. Members and labels often start at a value no reply gives,
// such as 7 or "before", so that an untouched one can be told from one that was written.
class RecordCalls : public DataTest {};

// A text of the table: "before" (what the case started with), a literal, a
// [group, key(, index)] language text or {"concat": [...]} of them.
QString expected_text(Widget &w, const Json &e, const QString &before) {
    // The word "before" is reserved: it stands for the starting text and cannot be expected as a
    // literal.
    if (e.is_string())
        return e == "before" ? before : QString::fromStdString(e.get<std::string>());
    if (e.is_object()) {
        QString out;
        // Each part is resolved by the same rules, so a concat can mix literals, language texts
        // and further concats.
        for (const Json &part : e["concat"])
            out += expected_text(w, part, before);
        return out;
    }
    const std::string g = e[0], k = e[1];
    // An index of -1 stands for a text without one, as in the fixture's own text().
    return w.text(g.c_str(), k.c_str(), e.size() > 2 ? e[2].get<int>() : -1);
}

// Any string means the member must still hold its starting value; only a number is compared as it
// is.
int expected_int(const Json &e, int before) { return e.is_string() ? before : e.get<int>(); }

TEST_F(RecordCalls, TheRecordButtonFollowsTheTaskOfThePresentStorage) {
    for (const Json &c : table("record_screen.json")) {
        SCOPED_TRACE(c["name"].get<std::string>());
        deck().use_table(c["rows"]);
        // Set for each case, because other tests on this window choose another storage.
        w().present_storage = 0;
        // With 7 in all three members, a case that expects "before" fails if the call writes a 0
        // or a 1.
        w().record_state = 7;
        w().rec_task_state = 7;
        w().rec_flag = 7;
        w().hint_label_age = 3;
        w().ui->REC->setText("before");
        w().ui->Hint_label->setText("before");
        w().get_task_list_status();
        const Json &e = c["expect"];
        EXPECT_EQ(w().record_state, expected_int(e["record_state"], 7));
        EXPECT_EQ(w().rec_task_state, expected_int(e["rec_task_state"], 7));
        EXPECT_EQ(w().rec_flag, expected_int(e["rec_flag"], 7));
        EXPECT_EQ(w().ui->REC->text(), expected_text(w(), e["REC"], "before"));
        EXPECT_EQ(w().ui->Hint_label->text(), expected_text(w(), e["hint"], "before"));
    }
}

// A card pulled while recording: vidcore's list may first show the task
// stopped (the recorder closed) and only then lose it; either way the line
// under the record view says the card is gone. A recording stopped with the
// card left in says nothing.
TEST_F(RecordCalls, ARecordingEndedByItsStorageIsToldWhicheverListComesFirst) {
    // Wraps the tasks as a successful task list; an empty array gives a valid answer that names no
    // task.
    auto list = [](const Json &tasks) { return Json{{"rsp", "succeed"}, {"status", "00000"}, {"data", tasks}}.dump(); };
    const Json mounted = {{"status", 1}};
    const std::string recording = list({{{"storage_id", 0}, {"enable", 1}, {"status", 1}, {"storageInfo", mounted}}});
    // Differs from the recording list only in enable and status: the storage still reads as
    // mounted, so this list alone does not show that the card is gone.
    const std::string stopped = list({{{"storage_id", 0}, {"enable", 0}, {"status", 0}, {"storageInfo", mounted}}});
    // Not empty, but without storage 0, so the loss has to be noticed by the storage's id and not
    // by an empty list.
    const std::string other = list({{{"storage_id", 1}, {"enable", 0}, {"status", 0}, {"storageInfo", mounted}}});
    const std::string gone = list(Json::array());
    struct Case {
        // The stopped list is repeated in two cases: the window must neither forget the ended
        // recording after one more list nor blame the card while the task is still there.
        const char *name;
        std::vector<std::string> replies; // after one that shows the recording
        bool told;
    } cases[] = {
        {"the task goes at once", {gone}, true},
        {"the task stops, then goes", {stopped, gone}, true},
        {"the task stops, then only another storage's is listed", {stopped, stopped, other}, true},
        {"stopped, the card left in", {stopped, stopped, stopped}, false},
    };
    const QString pulled = w().text("Storage", "No disk detected");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w().present_storage = 0;
        w().hint_label_age = 3;
        w().ui->Hint_label->setText(QString());
        // Every case starts from a list that shows the recording, as only a recording that was
        // seen can end.
        deck().use({{"/record", "getinfo", "record", "get_task_list", recording}});
        w().get_task_list_status();
        ASSERT_EQ(w().record_state, 1);
        for (const std::string &r : c.replies) {
            // One reply at a time, each read once, so the window sees the lists in exactly the
            // order of the case.
            deck().use({{"/record", "getinfo", "record", "get_task_list", r}});
            w().get_task_list_status();
        }
        EXPECT_EQ(w().record_state, 0);
        // The label was emptied above, so the untold case also proves that no other text was
        // written.
        EXPECT_EQ(w().ui->Hint_label->text(), c.told ? pulled : QString());
    }
    // The last case ends with a stop that no lost card explained. The flag is cleared so that it
    // does not reach the tests that share this window.
    w().record_end_unexplained = false;
}

TEST_F(RecordCalls, TheClockOrTheRecordingTimeOfAnyStorage) {
    // The running task is on storage 1 and lasts 3725 s, which is 1 h, 2 min and 5 s. The stopped
    // task on storage 0 has 99 s, and "00:01:39" would mean the wrong one was taken.
    const Json tasks = {{"rsp", "succeed"},
                        {"status", "00000"},
                        {"data",
                         {{{"storage_id", 1}, {"status", 1}, {"duration", 3725}},
                          {{"storage_id", 0}, {"status", 0}, {"duration", 99}}}}};
    deck().use({{"/record", "getinfo", "record", "get_task_list", tasks.dump()}});
    // This member chooses between the recording time and the clock, so it is set by hand for both
    // halves of the test.
    w().record_state = 1;
    w().get_task_list_time();
    EXPECT_EQ(w().clock_text, "01:02:05");
    EXPECT_EQ(w().ui->Time_test_rec->text(), "01:02:05");
    EXPECT_FALSE(w().ui->Time_test_rec->isHidden());
    EXPECT_TRUE(w().ui->Time_test->isHidden());
    // Not recording: the local clock in the time format, no request.
    const int from = deck().seq();
    w().record_state = 0;
    w().time_format = 3;
    w().get_task_list_time();
    EXPECT_TRUE(deck().sent("get_task_list", from).empty());
    EXPECT_TRUE(w().ui->Time_test_rec->isHidden());
    EXPECT_FALSE(w().ui->Time_test->isHidden());
    // Only the shape is checked, as the local time moves on. Month and day may have one digit,
    // while the time is always padded.
    EXPECT_TRUE(w().clock_text.contains(QRegExp("^\\d{4}-\\d{1,2}-\\d{1,2} \\d\\d:\\d\\d:\\d\\d$")))
        << w().clock_text.toStdString();
}

TEST_F(RecordCalls, PauseAndResumeAndTheirRefusals) {
    // A request that succeeds moves rec_task_state to 1 for pause (enable 2) and to 0 for resume
    // (enable 3). A refused or unsent one must leave the 7, and only a status that has a language
    // text may change the hint.
    struct Case {
        const char *name;
        int enable, rec_flag;
        std::string reply;
        int sends, task_state;
        const char *hint; // status code of the hint; "" none, nullptr unchanged
    } cases[] = {
        {"pause", 2, 0, kOk, 1, 1, nullptr},
        {"resume", 3, 0, kOk, 1, 0, nullptr},
        {"refused 110006", 2, 0, R"({"rsp":"x","status":"110006"})", 1, 7, "110006"},
        {"refused 00009: no text", 2, 0, R"({"rsp":"x","status":"00009"})", 1, 7, nullptr},
        {"unusable storage: nothing sent", 2, 1, kOk, 0, 7, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int from = deck().use({{"/record", "setinfo", "record", "set_task_enable", c.reply}});
        // Storage 1 is what turns into the index "usb1_0" and the record_work_mode 1 expected
        // below.
        w().present_storage = 1;
        w().rec_flag = c.rec_flag;
        w().rec_task_state = 7;
        w().ui->Hint_label->setText("before");
        w().set_task_enable_index(c.enable);
        auto sent = deck().sent("set_task_enable", from);
        // Fatal, because sent[0] is read next and must exist.
        ASSERT_EQ(int(sent.size()), c.sends);
        if (c.sends) {
            EXPECT_EQ(sent[0].json()["data"],
                      (Json{{"index", "usb1_0"}, {"enable", c.enable}, {"record_work_mode", 1}}));
        }
        EXPECT_EQ(w().rec_task_state, c.task_state);
        // Null expects the label untouched, an empty string expects it cleared, and a code expects
        // the language text of that code.
        EXPECT_EQ(w().ui->Hint_label->text(),
                  !c.hint ? QString("before") : *c.hint ? w().text("status code list", c.hint) : QString());
    }
}

// A page of three files, one without a duration, photos of two recordings.
Json page_reply() {
    // Without a duration the key is missing altogether, not 0; that is the case the file page has
    // to cope with.
    auto file = [](const char *name, bool with_duration) {
        // Both start fields name the same moment, 10:00:00, from which the photo offsets are
        // counted.
        Json f = {{"filename", name},
                  {"file_url", std::string("/mnt/sdcard/") + name},
                  {"file_size", 1234567},
                  {"start_time", "2026-03-04 10:00:00"},
                  {"start_time_obj",
                   {{"year", 2026}, {"month", 3}, {"day", 4}, {"hour", 10}, {"minute", 0}, {"second", 0}}}};
        // 3661 s is one hour, one minute and one second, shown as "01:01:01".
        if (with_duration)
            f["duration"] = 3661;
        return f;
    };
    // The numbers fit together: 43 files at 10 a page make 5 pages, and this one carries 3 of
    // them.
    return {{"rsp", "succeed"},
            {"status", "00000"},
            {"data",
             {{"storage_files", {file("a.mp4", true), file("b.mp4", false), file("c.mp4", true)}},
              {"control", {{"currentPage", 2}, {"lastPage", 5}, {"sum", 43}}},
              {"storage_info", {{"usagespace", 1234}, {"totalspace", 59640}}},
              {"storage_files_size", 3}}}};
}

Json photos_reply() {
    // Fixes the day and the hour 10, so the one photo taken before the hour is written out in full
    // below.
    auto at = [](int minute, int second) {
        return Json{{"year", 2026}, {"month", 3}, {"day", 4}, {"hour", 10}, {"minute", minute}, {"second", second}};
    };
    // Measured from 10:00:00, a.mp4 has p1 at +90 s and p3 at -60 s, and c.mp4 has p2 at +5 s. p4
    // names no recording and must not be counted for any.
    return {{"rsp", "succeed"},
            {"status", "00000"},
            {"total", 4},
            {"data",
             {{{"filename", "p1.jpg"}, {"record_file", "a.mp4"}, {"creat_time", at(1, 30)}},
              {{"filename", "p2.jpg"}, {"record_file", "c.mp4"}, {"creat_time", at(0, 5)}},
              {{"filename", "p3.jpg"}, {"record_file", "a.mp4"}, {"creat_time", Json{{"year", 2026}, {"month", 3},
                                                                                     {"day", 4}, {"hour", 9},
                                                                                     {"minute", 59}, {"second", 0}}}},
              {{"filename", "p4.jpg"}, {"creat_time", at(2, 0)}}}}};
}

TEST_F(RecordCalls, TheFilePageFillsTheRowsItCanAndCountsEachRecordingsPhotos) {
    // Two replies are needed: the page gives the rows, and the photo list gives the counts in the
    // last column.
    const int from = deck().use({{"/record", "getinfo", "record", "get_task_savefiles_page", page_reply().dump()},
                                 {"/snapshot", "getinfo", "photo", "get_photo_list", photos_reply().dump()}});
    w().present_storage = 0;
    w().file_page = 2;
    w().time_format = 3;
    QTableWidget *list = w().ui->video_list;
    EXPECT_EQ(w().get_task_savefiles_list(), 3);
    auto page = deck().sent("get_task_savefiles_page", from);
    ASSERT_EQ(page.size(), 1u);
    // Compared as text, so a missing or surplus key fails as well. The 10 is the page size asked
    // for, whatever number of files comes back.
    EXPECT_EQ(page[0].json()["data"].dump(),
              R"({"control":{"currentPage":2,"default_Record_Num":10},"index":"sdcard_0"})");
    EXPECT_EQ(w().ui->Page->text(), "2/5");
    EXPECT_EQ(w().ui->storage_size->text(), "1,234/59,640MB");
    EXPECT_EQ(w().ui->video_num->text(), "43");
    EXPECT_EQ(w().file_last_page, 5);
    // The number of files on this page, not the 10 that were asked for.
    EXPECT_EQ(w().file_page_size, 3);
    ASSERT_EQ(list->rowCount(), 3);
    // The first cell is checked before its text is read, as an unfilled cell is a null pointer.
    ASSERT_TRUE(list->item(0, 0));
    EXPECT_EQ(list->item(0, 0)->text(), "a.mp4");
    // The month and the day lose their padding here, unlike in the reply's start_time text.
    EXPECT_EQ(list->item(0, 1)->text(), "2026-3-4 10:00:00");
    EXPECT_EQ(list->item(0, 2)->text(), "01:01:01");
    EXPECT_EQ(list->item(0, 3)->text(), "1,234,567");
    EXPECT_EQ(list->item(0, 3)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    // p1 and p3 both count: a photo dated before the start still belongs to the recording it
    // names.
    EXPECT_EQ(list->item(0, 4)->text(), "2");
    // The row stays in place instead of being dropped, so a row number still points at the same
    // file of the reply: c.mp4 is row 2 in both.
    EXPECT_EQ(list->item(1, 0), nullptr) << "the file without a duration leaves its row empty";
    EXPECT_EQ(list->item(2, 4)->text(), "1");

    // A refused page: the empty list.
    deck().use({{"/record", "getinfo", "record", "get_task_savefiles_page", R"({"rsp":"x","status":"00003"})"}});
    EXPECT_EQ(w().get_task_savefiles_list(), 0);
    // The one row left is a notice and no file, which is why the call returns 0 while the table
    // has a row.
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 2)->text(), w().text("Other", "No File"));
    EXPECT_EQ(w().ui->Page->text(), "0/0");
    EXPECT_EQ(w().ui->storage_size->text(), "");
    // The last page falls back to 1 although the label reads "0/0".
    EXPECT_EQ(w().file_last_page, 1);
}

TEST_F(RecordCalls, PhotoTimesMarkTheSliderAndANegativeOffsetStays) {
    const Json file = page_reply()["data"]["storage_files"][0];
    deck().use({{"/snapshot", "getinfo", "photo", "get_photo_list", photos_reply().dump()}});
    Json photos = w().get_photo_files(file);
    // Of the four photos only the two that name a.mp4 are left, in the order of the reply.
    ASSERT_EQ(photos["data"].size(), 2u);
    // 10:01:30 less 10:00:00 is 90 s.
    EXPECT_EQ(photos["data"][0]["time"], 90);
    // 09:59:00 lies a minute before the start, and the offset is not cut to 0.
    EXPECT_EQ(photos["data"][1]["time"], -60);
    // A start that is no real date, here month 13, gives 0 and no made-up offset; so does the
    // photo time with only a year below.
    EXPECT_EQ(Widget::Time_offset_secs("2026-13-01 00:00:00", photos["data"][0]["creat_time"]), 0);
    EXPECT_EQ(Widget::Time_offset_secs("2026-03-04 10:00:00", Json{{"year", 2026}}), 0);
}

TEST_F(RecordCalls, OpeningWhileThePlayerIsNotReadyRetriesFromATimerThenTellsTheUser) {
    const Json media_not_ready = {{"rsp", "not ready"}, {"status", "00002"}};
    const int from = deck().use({{"/record", "getinfo", "record", "get_task_savefiles_page", page_reply().dump()},
                                 {"/mediaplayer", "setinfo", "mediaplayer", "media_open", media_not_ready.dump()}});
    // The row picks the file from the page reply: row 2 is c.mp4, the path expected in media_open.
    w().file_row = 2;
    w().ui->Hint_label->setText("before");
    w().get_task_savefiles_page();
    ASSERT_TRUE(w().open_retry_timer);
    int fired = 0;
    // The bound of 50 turns a timer that never stops into a failed count instead of an endless
    // loop.
    while (w().open_retry_timer->isActive() && fired < 50) {
        ASSERT_TRUE(ui::fire(w().open_retry_timer));
        ++fired;
    }
    EXPECT_EQ(fired, 10);
    auto opens = deck().sent("media_open", from);
    // One open at the call itself and one for each of the 10 timer runs. The hint checked below is
    // the text of the status that was refused.
    ASSERT_EQ(opens.size(), 11u);
    EXPECT_EQ(opens[0].json()["data"]["path"], "/mnt/sdcard/c.mp4");
    EXPECT_EQ(w().ui->Hint_label->text(), w().text("status code list", "00002"));

    // Ready at last: the player opens the file, its duration and photo
    // marks follow, and the row becomes current.
    deck().use({{"/record", "getinfo", "record", "get_task_savefiles_page", page_reply().dump()},
                {"/mediaplayer", "setinfo", "mediaplayer", "media_open", kOk},
                {"/mediaplayer", "getinfo", "mediaplayer", "media_get_file_duration",
                 R"({"rsp":"succeed","status":"00000","data":{"file_duration":125900000}})"},
                {"/snapshot", "getinfo", "photo", "get_photo_list", photos_reply().dump()}});
    w().file_row = 0;
    w().get_task_savefiles_page();
    // The window still has the timer of the first half, so a successful open must leave it
    // stopped.
    EXPECT_FALSE(w().open_retry_timer->isActive());
    // The reply counts in microseconds: 125900000 is 125.9 s, cut to 125 and not rounded up to
    // 126.
    EXPECT_EQ(w().play_duration, 125);
    EXPECT_EQ(w().ui->total_time->text(), "00:02:05");
    EXPECT_EQ(w().ui->progress_bar->maximum(), 125);
    // The marks are the offsets of the photos of a.mp4, and the negative one is passed on to the
    // slider too.
    EXPECT_EQ(w().ui->progress_bar->marks, (QList<int>{90, -60}));
}

TEST_F(RecordCalls, PhotosAndThePlayerStatus) {
    // Only a photo that succeeds on screen 3 hides the button and sets photo_button_pending. On
    // another screen, or when refused, both stay as they were.
    struct Case {
        const char *name;
        std::string reply;
        int screen;
        bool hidden;
        const char *hint;
    } cases[] = {
        {"taken on the record screen", kOk, 3, true, nullptr},
        {"taken elsewhere", kOk, 2, false, nullptr},
        {"not ready", R"({"rsp":"x","status":"00002"})", 3, false, "00002"},
        {"busy: no text", R"({"rsp":"x","status":"100005"})", 3, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int from = deck().use({{"/snapshot", "takephoto", "", "", c.reply}});
        w().cur_screen = c.screen;
        w().photo_button_pending = 0;
        // Shown before each case, since the first one hides it and the window is shared.
        w().ui->photograph->show();
        w().ui->Hint_label->setText("before");
        w().takephoto();
        // The photo request has neither group nor opt, so the empty name finds it.
        auto sent = deck().sent("", from);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].json(), (Json{{"num", 1}}));
        EXPECT_EQ(w().ui->photograph->isHidden(), c.hidden);
        EXPECT_EQ(w().photo_button_pending, c.hidden ? 1 : 0);
        EXPECT_EQ(w().ui->Hint_label->text(),
                  !c.hint ? QString("before") : *c.hint ? w().text("status code list", c.hint) : QString());
    }
    w().cur_screen = 3;

    // The player's position runs on from the time it was reported.
    const int64_t now = get_monotonic_us();
    // At 5 s ago the position was 10000000 microseconds, or 10 s, so it should now be 10 + 5 = 15
    // s. The check allows more, because the test itself takes time.
    Json status = {{"rsp", "succeed"},
                   {"status", "00000"},
                   {"data", {{"pts", 10000000}, {"status", 7}, {"media_type", 3}, {"sys_time", now - 5000000}}}};
    deck().use({{"/mediaplayer", "getinfo", "mediaplayer", "media_get_status", status.dump()}});
    EXPECT_EQ(w().media_get_status(), 7);
    EXPECT_GE(w().play_pos, 15);
    EXPECT_TRUE(w().ui->icon_frame->isHidden());
    // Paused: select resumes.
    int from = deck().use({{"/mediaplayer", "getinfo", "mediaplayer", "media_get_status", status.dump()},
                           {"/mediaplayer", "setinfo", "mediaplayer", "", kOk}});
    // The status row is served again here, so the choice between pause and resume can rest on the
    // reported 7.
    w().media_pause_resume();
    EXPECT_EQ(deck().sent("media_resume", from).size(), 1u);
    EXPECT_TRUE(deck().sent("media_pause", from).empty());
    // A failed status reads 0.
    deck().use({{"/mediaplayer", "getinfo", "mediaplayer", "media_get_status", R"({"rsp":"x","status":"00002"})"}});
    // The 7 read before must not be returned again when the request is refused.
    EXPECT_EQ(w().media_get_status(), 0);
}

} // namespace
