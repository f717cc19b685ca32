// The select, back and function keys, the settings confirm frame and the
// one-second refresh against the fake API: tables of cases by screen and
// work mode, the timed behaviours ticked by the refresh timer with a set
// clock, and every state that drops keys ending when vidcore is silent.
#include "data_deck.h"

#include "form.h"
#include "formtexts.h"
#include "hostroot.h"
#include "http_request.h"
#include "input.h"
#include "kit.h"
#include "worker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using namespace td_data;
using Row = ui::FakeApi::Row;

const std::string kWorkmode1 = R"({"rsp":"succeed","status":"00000","workmode_id":1})";
const std::string kTasks = R"({"rsp":"succeed","status":"00000","data":[{"storage_id":1},{"storage_id":0}]})";

class Keys : public DataTest {
  protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped())
            return;
        Widget &x = w();
        x.busy_state = 0;
        x.work_mode = 0;
        x.record_state = 0;
        x.loop_out_switch = 0;
        x.hint_reason = 0;
        x.hint_countdown = 0;
        x.first_use_known = 1;
        x.first_use_closed = 1;
        x.first_use_help = 0;
        x.bt_status = 2;
        x.volume_show_time = 0;
        x.ui->wait_state->hide();
        x.task_list = TdJson::array();
        x.focus_max_row = 30;
        x.focus_max_col = 30;
        Widget::Set_time_of_day_ms(10 * 3600 * 1000);
        x.last_key_time = Widget::Time_of_day_ms();
        deck().use({});
    }
    void TearDown() override { Widget::Set_time_of_day_ms(-1); }

    void at(int screen, int mode = 0) {
        w().work_mode = mode;
        w().cur_screen = screen;
        // A fill that finds no reply fails as under the key dispatch.
        try {
            w().Screen_switch();
        } catch (const std::exception &) {
        }
    }
    void tick() { ASSERT_TRUE(ui::fire(w().overflow_timer)); }
    // A key as vidcore's notification ends: through the dispatch.
    void key(int code) {
        w().queue_key(code);
        w().Interface_Show();
    }
    bool sent(const std::string &opt, int from) { return !deck().sent(opt, from).empty(); }
    Json last_body(const std::string &opt, int from) {
        auto r = deck().sent(opt, from);
        return r.empty() ? Json() : r.back().json();
    }
    // Waits until the worker has taken its job and the GUI thread has its reply.
    bool wait_idle(int ms = 20000) {
        return QTest::qWaitFor([&] { return w().busy_state == 0; }, ms);
    }
    // Waits until the recording job is no longer pending.
    bool wait_record(int ms = 20000) {
        return QTest::qWaitFor(
            [] {
                Time_consum_msg m;
                Time_consum_msg::fetch(m);
                return m.rec_pending == 0;
            },
            ms);
    }
};

TEST_F(Keys, SelectByScreenAndWorkMode) {
    struct Case {
        const char *name;
        int screen, mode;
        std::function<void(Widget &)> prepare;
        std::vector<Row> rows;
        int screen_after;
        const char *request; // an opt (or group) that must be sent; null: none checked
        std::function<void(Widget &, const Json &)> check;
    } cases[] = {
        {"record view, recording: pause", 3, 0, [](Widget &x) { x.rec_task_state = 0; x.rec_flag = 0; }, {}, 3,
         "set_task_enable", [](Widget &, const Json &b) { EXPECT_EQ(b["data"]["enable"], 2); }},
        {"record view, paused: resume", 3, 0, [](Widget &x) { x.rec_task_state = 1; x.rec_flag = 0; }, {}, 3,
         "set_task_enable", [](Widget &, const Json &b) { EXPECT_EQ(b["data"]["enable"], 3); }},
        {"record view, idle: info panel", 3, 0, [](Widget &x) { x.rec_task_state = 2; }, {}, 26, nullptr,
         [](Widget &x, const Json &) { EXPECT_EQ(x.prev_screen, 3); }},
        {"record view in work mode 1: nothing", 3, 1, [](Widget &x) { x.rec_task_state = 0; }, {}, 3, nullptr,
         nullptr},
        {"menu row 0: video settings from the first task", 6, 0, [](Widget &x) { x.focus_row[6] = 0; },
         {{"/record", "getinfo", "record", "get_task_list", kTasks}}, 12, nullptr,
         [](Widget &x, const Json &) { EXPECT_EQ(x.video_task_storage, 1); }},
        {"menu row 1, no task: storage settings with -1", 6, 0, [](Widget &x) { x.focus_row[6] = 1; },
         {{"/record", "getinfo", "record", "get_task_list", R"({"status":"00000","data":[]})"}}, 14, nullptr,
         [](Widget &x, const Json &) {
             EXPECT_EQ(x.format_storage, -1);
             EXPECT_EQ(x.eject_storage, -1);
             EXPECT_EQ(x.speed_storage, -1);
         }},
        {"menu row 8: help", 6, 0, [](Widget &x) { x.focus_row[6] = 8; }, {}, 16, nullptr,
         [](Widget &x, const Json &) { EXPECT_EQ(x.first_use_closed, 1); }},
        {"list row 1: streams", 9, 0, [](Widget &x) { x.focus_row[9] = 1; }, {}, 1, nullptr,
         [](Widget &x, const Json &) { EXPECT_EQ(x.stream_view, 2); }},
        {"list row 2: origin only", 9, 0, [](Widget &x) { x.focus_row[9] = 2; x.list_origin = 0; }, {}, 9, nullptr,
         [](Widget &x, const Json &) { EXPECT_EQ(x.list_origin, 1); }},
        {"streams with NDI on: the NDI hint", 1, 0, nullptr,
         {{"/video", "getinfo", "ndi", "get_ndi_info", R"({"status":"00000","data":{"switch":1,"mode_id":1}})"}}, 1,
         nullptr,
         [](Widget &x, const Json &) { EXPECT_EQ(x.ui->Hint_label->text(), x.text("NDI", "NDI error")); }},
        {"system row 0 in work mode 0: nothing", 15, 0, [](Widget &x) { x.focus_row[15] = 0; }, {}, 15, nullptr,
         nullptr},
        {"system row 11: restart asked", 15, 0, [](Widget &x) { x.focus_row[15] = 11; }, {}, 10, nullptr,
         [](Widget &x, const Json &) {
             EXPECT_EQ(x.hint_reason, 10);
             EXPECT_EQ(x.ui->Setting_hint->text(), x.text("Restore", "Restart"));
         }},
        {"storage row 2 in work mode 1: format asked", 14, 1,
         [](Widget &x) {
             x.format_storage = 0;
             x.storage_state = 1;
             x.focus_row[14] = 2;
         },
         {}, 10,
         nullptr, [](Widget &x, const Json &) { EXPECT_EQ(x.hint_reason, 6); }},
        {"audio format row 1: codec proposed", 21, 0, [](Widget &x) { x.focus_row[21] = 1; }, {}, 10, nullptr,
         [](Widget &x, const Json &) {
             EXPECT_EQ(x.hint_reason, 20);
             EXPECT_EQ(x.audio_codec_new, 1);
             EXPECT_EQ(x.ui->Setting_hint->text(),
                       x.text("Audio setting", "Audio format change") + x.text("Audio setting", "Audio Format", 1));
         }},
        {"audio source entry 5: nothing", 22, 0,
         [](Widget &x) {
             x.audio_sources = TdJson::array({5});
             x.focus_row[22] = 0;
         },
         {}, 22, nullptr, [](Widget &x, const Json &) { x.audio_sources = TdJson::array(); }},
        {"audio source entry 2 focused: source 2 proposed", 22, 0,
         [](Widget &x) {
             x.audio_sources = TdJson::array({0, 2});
             x.focus_row[22] = 1;
         },
         {}, 10, nullptr,
         [](Widget &x, const Json &) {
             EXPECT_EQ(x.hint_reason, 21);
             EXPECT_EQ(x.audio_source_new, 2);
         }},
        {"time zone row 1: zone sent", 19, 0, [](Widget &x) { x.focus_row[19] = 1; }, {}, 15, "set_systime_zone",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deck().use(c.rows);
        at(c.screen, c.mode);
        if (c.prepare)
            c.prepare(w());
        const int from = deck().use(c.rows);
        key(353);
        EXPECT_EQ(w().cur_screen, c.screen_after);
        if (c.request) {
            EXPECT_TRUE(sent(c.request, from));
        }
        if (c.check)
            c.check(w(), c.request ? last_body(c.request, from) : Json());
    }
}

TEST_F(Keys, ResolutionRowTextGivesTheSize) {
    // What a row sends is what it shows, on whichever row it stands: a size
    // (any the tables list) or the automatic mode by the language's own
    // word for it.
    struct Case {
        QString text;
        int row, width, height, mode;
    } cases[] = {
        {"3840x2160 30", 1, 3840, 2160, 0},
        {"1280x720 60", 1, 1280, 720, 0},
        {"720x576", 1, 720, 576, 0},
        {"1920x1080", 0, 1920, 1080, 0},
        {"640x360", 2, 640, 360, 0},
        {w().text("Video", "Auto"), 0, 0, 0, 1},
    };
    QTableWidget *list = w().ui->Resolution_list;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        at(20);
        list->setRowCount(3);
        list->setColumnCount(1);
        list->setItem(c.row, 0, new QTableWidgetItem(c.text));
        w().focus_row[20] = c.row;
        w().resolution_origin = 1;
        const int from = deck().use({{"/video", "getinfo", "hdmi", "get_output_info",
                                      R"({"status":"00000","data":{"loop_out_switch":0,"mode":0}})"},
                                     {"/video", "setinfo", "hdmi", "set_output_info", kOk}});
        w().Key_select();
        Json body = last_body("set_output_info", from);
        ASSERT_TRUE(body.is_object());
        EXPECT_EQ(body["data"]["mode"], c.mode);
        EXPECT_EQ(body["data"]["vo_width"], c.width);
        EXPECT_EQ(body["data"]["vo_height"], c.height);
        EXPECT_EQ(w().busy_state, 3);
        // The change was accepted: the confirmation follows once the
        // media core runs; it is restored unconfirmed after 20 ticks.
        deck().use({{"/system", "getinfo", "workmode", "get_mpp_status", R"({"status":"00000","data":{"mpp_status":1}})"}});
        tick();
        EXPECT_EQ(w().busy_state, 0);
        EXPECT_EQ(w().cur_screen, 10);
        EXPECT_EQ(w().hint_reason, 23);
        EXPECT_EQ(w().ui->Setting_hint->text(),
                  w().text("System setting", "vo change hint") + "20" + w().text("System setting", "vo change hint1"));
        const int confirm = deck().use({});
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(w().cur_screen, 10) << "tick " << i;
            tick();
        }
        EXPECT_EQ(w().cur_screen, 15);
        EXPECT_EQ(deck().sent("set_output_info", confirm).size(), 1u);
        EXPECT_EQ(w().output_confirm_countdown, 0);
    }
    // The one row of an input the tables do not know says so and sends
    // nothing.
    at(20);
    list->setRowCount(1);
    list->setItem(0, 0, new QTableWidgetItem(w().text("Video", "No signal source")));
    w().focus_row[20] = 0;
    const int from = deck().use({});
    w().Key_select();
    EXPECT_TRUE(deck().sent("set_output_info", from).empty());
    EXPECT_EQ(w().busy_state, 0);
    EXPECT_EQ(w().cur_screen, 20);
}

// Every input name of both resolution tables, in both languages: the
// picker lists the name's rows, and each row chosen sends the size it
// shows, or the automatic mode on the row that names it (the output table
// alone has one).
TEST_F(Keys, EveryRowOfEveryInputsPickerSendsWhatItShows) {
    const TdJson saved_lang = w().lang;
    const int saved_cvbs = w().cvbs_flag;
    const Json doc = Json::parse(e2e::slurp(fs_path("/mnt/apps/config/language/language-touchdeck.json")));
    const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)$"));
    const std::string video_all =
        R"({"rsp":"succeed","status":"00000","all":{"venc":[{"venc_chnid":0,"codec":{"selected_id":0},"width":1920,"height":1080}]}})";
    int rows_tried = 0;
    for (const char *language : {"English", "Chinese"}) {
        w().lang = doc[language];
        const QString automatic = w().text("Video", "Auto");
        struct Table {
            const char *name;
            int origin, cvbs;
        } tables[] = {{"Recode", 0, 0}, {"Recode cvgs", 0, 1}, {"Output", 1, 0}};
        for (const Table &t : tables)
            for (const auto &[input, rows] : doc[language]["Resolution choose"][t.name].items()) {
                SCOPED_TRACE(std::string(language) + " " + t.name + " " + input);
                const Json in = {{"rsp", "succeed"}, {"status", "00000"}, {"data", {{"hdmi_signal", 1}, {"desc", input}}}};
                for (size_t k = 0; k < rows.size(); ++k) {
                    SCOPED_TRACE(k);
                    // An output change vidcore refuses: the body is what
                    // counts here, and no confirmation follows.
                    deck().use({{"/video", "getinfo", "hdmi", "get_input_info", in.dump()},
                                {"/video", "getinfo", "all", "", video_all},
                                {"/video", "setinfo", "venc", "", kOk},
                                {"/video", "getinfo", "hdmi", "get_output_info", R"({"status":"00000","data":{"mode":0}})"},
                                {"/video", "setinfo", "hdmi", "set_output_info", R"({"rsp":"failed","status":"00003"})"}});
                    w().resolution_origin = t.origin;
                    w().cvbs_flag = t.cvbs;
                    at(20);
                    ASSERT_EQ(w().ui->Resolution_list->rowCount(), int(rows.size()));
                    const QString shown = w().ui->Resolution_list->item(int(k), 0)->text();
                    ASSERT_EQ(shown.toStdString(), rows[k].get<std::string>());
                    w().focus_row[20] = int(k);
                    w().Resolution_list_select(int(k));
                    const int from = deck().seq();
                    key(353);
                    const QRegularExpressionMatch m = size.match(shown);
                    ASSERT_TRUE(m.hasMatch() || shown == automatic) << shown.toStdString();
                    const int width = m.hasMatch() ? m.captured(1).toInt() : 0;
                    const int height = m.hasMatch() ? m.captured(2).toInt() : 0;
                    if (t.origin == 0) {
                        const Json body = last_body("venc", from);
                        ASSERT_TRUE(body.is_object()) << "nothing sent";
                        const Json &ch = body["venc"][0];
                        EXPECT_EQ(ch.value("mode", -1), m.hasMatch() ? 0 : 1) << ch.dump();
                        if (m.hasMatch()) {
                            EXPECT_EQ(ch.value("width", 0), width) << ch.dump();
                            EXPECT_EQ(ch.value("height", 0), height) << ch.dump();
                        }
                    } else {
                        const Json body = last_body("set_output_info", from);
                        ASSERT_TRUE(body.is_object()) << "nothing sent";
                        EXPECT_EQ(body["data"].value("mode", -1), m.hasMatch() ? 0 : 1) << body.dump();
                        EXPECT_EQ(body["data"].value("vo_width", -1), width) << body.dump();
                        EXPECT_EQ(body["data"].value("vo_height", -1), height) << body.dump();
                        w().busy_state = 0;
                        w().ui->wait_state->hide();
                    }
                    ++rows_tried;
                }
            }
    }
    w().lang = saved_lang;
    w().cvbs_flag = saved_cvbs;
    EXPECT_GT(rows_tried, 300);
}

// A hint key missing from the language file reads as null: the key's
// handling stops at the library's type error 302, which the dispatch
// prints, with what was set before it kept.
TEST_F(Keys, AMissingHintKeyIsTheLibrarysTypeError) {
    const TdJson saved = w().lang;
    at(12);
    w().focus_row[12] = 2;
    w().lang["Other"].erase("Hint_8");
    testing::internal::CaptureStdout();
    key(103);
    const std::string out = testing::internal::GetCapturedStdout();
    w().lang = saved;
    EXPECT_NE(out.find("Failed to parse JSON: [json.exception.type_error.302] type must be string, but is null"),
              std::string::npos)
        << out;
    EXPECT_EQ(w().focus_row[12], 1);
    EXPECT_EQ(w().ui->Video_set_frame_1->property("class").toString(), "frame4");
    EXPECT_EQ(w().ui->Video_set_hint_0->text(), w().text("Other", "Hint_5"));
}

TEST_F(Keys, BackByScreenAndWorkMode) {
    struct Case {
        const char *name;
        int screen, mode, prev, reason;
        int screen_after;
        const char *request;
    } cases[] = {
        {"menu, mode 0: where it came from", 6, 0, 0, 0, 0, nullptr},
        {"menu, mode 1: play screen", 6, 1, 3, 0, 2, nullptr},
        {"record view, mode 0: video only", 3, 0, 3, 0, 0, nullptr},
        {"confirm 23, mode 0: output restored", 10, 0, 3, 23, 15, "set_output_info"},
        {"confirm 19, mode 1: nothing", 10, 1, 3, 19, 10, nullptr},
        {"confirm 28: bluetooth devices", 10, 1, 3, 28, 27, nullptr},
        {"resolution from the video settings", 20, 0, 3, 0, 12, nullptr},
        {"audio list, mode 1: nothing", 21, 1, 3, 0, 21, nullptr},
        {"play screen, mode 1: closed, file list", 2, 1, 3, 0, 4, "media_close"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        at(c.screen, c.mode);
        w().prev_screen = c.prev;
        w().hint_reason = c.reason;
        w().resolution_origin = 0;
        const int from = deck().use({});
        key(158);
        EXPECT_EQ(w().cur_screen, c.screen_after);
        if (c.request) {
            EXPECT_TRUE(sent(c.request, from));
        }
    }
}

TEST_F(Keys, FunctionKeysAndTheNoActionCodes) {
    // Home, menu and files refuse while recording, with the hint on the line.
    at(3);
    w().record_state = 1;
    for (int code : {172, 580, 593}) {
        w().ui->Hint_label_w->clear();
        key(code);
        EXPECT_EQ(w().cur_screen, 3) << code;
        EXPECT_EQ(w().ui->Hint_label_w->text(), w().text("Setting", "Record error")) << code;
        EXPECT_EQ(w().hint_label_age, 0);
    }
    w().record_state = 0;
    key(580);
    EXPECT_EQ(w().cur_screen, 6);
    EXPECT_EQ(w().prev_screen, 3);
    key(158);
    EXPECT_EQ(w().cur_screen, 3);
    key(780);
    EXPECT_EQ(w().cur_screen, 23);
    // Select on the checkbox row shows the buttons at the current state.
    deck().use({{"/hardware", "getinfo", "get_hdcp_enable", "", R"({"status":"00000","data":{"hdcp_enabled":1}})"}});
    w().focus_row[23] = 0;
    w().Key_select();
    EXPECT_TRUE(w().ui->checkBox->isChecked());
    EXPECT_EQ(w().focus_col[23], 1);
    EXPECT_EQ(w().hdcp_edit, 1);
    int from = deck().use({});
    w().focus_row[23] = 1;
    w().Key_select();
    EXPECT_EQ(last_body("set_hdcp_enable", from)["data"]["hdcp_enabled"], 1);
    EXPECT_EQ(w().cur_screen, 3);
    // Loop-out on: info switches it off and shows the record view.
    at(6);
    from = deck().use({{"/video", "getinfo", "hdmi", "get_output_info",
                        R"({"status":"00000","data":{"loop_out_switch":1}})"}});
    key(358);
    EXPECT_EQ(last_body("set_output_info", from)["data"]["loop_out_switch"], 0);
    EXPECT_EQ(w().cur_screen, 3);
    w().loop_out_switch = 0;
    // The no-action codes change nothing and free the keypad.
    for (int code : {114, 115, 372, 582, 600, 116}) {
        from = deck().use({});
        w().key_busy = 1;
        key(code);
        EXPECT_EQ(w().cur_screen, 3) << code;
        EXPECT_EQ(w().key_busy, 0) << code;
        EXPECT_EQ(deck().seq(), from) << code;
    }
}

TEST_F(Keys, PairedDeviceHeldAsksOrRemoves) {
    w().bt_paired_list = TdJson::array({{{"address", "AA:BB"}, {"Name", "remote"}, {"Connected", 1}},
                                        {{"Name", "no address"}}});
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        at(27, mode);
        w().focus_row[27] = 1;
        const int from = deck().use({});
        w().Key_select_held();
        if (mode == 0) {
            EXPECT_EQ(w().cur_screen, 10);
            EXPECT_EQ(w().hint_reason, 28);
            EXPECT_FALSE(sent("remove", from));
            // Confirmed: the device of the focused row goes.
            w().Key_select();
            EXPECT_EQ(w().cur_screen, 27);
        } else {
            EXPECT_EQ(w().cur_screen, 27);
        }
        EXPECT_EQ(last_body("remove", from)["data"]["addr"], "AA:BB");
        // An entry without an address is never removed.
        w().focus_row[27] = 2;
        const int again = deck().use({});
        w().Key_select_held();
        EXPECT_FALSE(sent("remove", again));
    }
    w().bt_paired_list = TdJson::array();
}

TEST_F(Keys, ConfirmFrameButtonsPerReason) {
    struct Case {
        int reason;
        bool left, right;
        const char *right_text; // key of "Other"
    } cases[] = {
        {1, true, true, "Yes"},     {2, false, true, "Yes"},    {5, true, true, "Confirm"}, {12, false, true, "Confirm"},
        {17, false, false, nullptr}, {22, false, true, "Ok"},   {27, false, false, nullptr}, {28, true, true, "Yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        at(15);
        w().hint_reason = c.reason;
        w().Setting_hint_show();
        EXPECT_EQ(w().cur_screen, 10);
        EXPECT_EQ(w().hint_active, 1);
        EXPECT_EQ(w().hint_focus, 1);
        EXPECT_EQ(!w().ui->Setting_hint_no->isHidden(), c.left);
        EXPECT_EQ(!w().ui->Setting_hint_yes->isHidden(), c.right);
        if (c.right_text) {
            EXPECT_EQ(w().ui->Setting_hint_yes->text(), w().text("Other", c.right_text));
        }
        EXPECT_FALSE(w().ui->System_setting_widget->isHidden()) << "the screen below stays";
    }
    // A reason of no row leaves the frame as it was, and shows it.
    w().hint_reason = 4;
    w().hint_focus = 0;
    w().Setting_hint_show();
    EXPECT_EQ(w().hint_focus, 0);
    EXPECT_EQ(w().cur_screen, 10);
    EXPECT_FALSE(w().ui->Setting_hint_no->isHidden()) << "as reason 28 left it";
    EXPECT_FALSE(w().ui->Setting_hint_yes->isHidden());
    EXPECT_EQ(w().ui->Setting_hint_yes->text(), w().text("Other", "Yes"));
    // Reason 6 names the two file systems on its buttons.
    w().hint_reason = 6;
    w().Setting_hint_show();
    EXPECT_EQ(w().ui->Setting_hint_no->text(), w().text("Storage setting", "Format disk", 0));
    EXPECT_EQ(w().ui->Setting_hint_yes->text(), w().text("Storage setting", "Format disk", 1));
}

TEST_F(Keys, ConfirmActions) {
    // Without an open frame the right button does nothing at all.
    at(15);
    w().hint_reason = 10;
    w().hint_active = 0;
    int from = deck().use({});
    w().Setting_hint_yes_select();
    EXPECT_EQ(deck().seq(), from);
    EXPECT_EQ(w().busy_state, 0);

    // Reason 14 turns 0 and 1 round and sends 2 as it is.
    for (int flag : {0, 1, 2}) {
        SCOPED_TRACE(flag);
        const std::string reply = R"({"status":"00000","data":{"cvbs_flag":)" + std::to_string(flag) + "}}";
        w().hint_reason = 14;
        w().Setting_hint_show();
        from = deck().use({{"/video", "getinfo", "get_cbvs_flag", "", reply}});
        w().Key_select();
        EXPECT_EQ(last_body("set_cbvs_flag", from)["data"]["cvbs_flag"], flag == 2 ? 2 : 1 - flag);
        EXPECT_EQ(w().cur_screen, 25);
    }

    // Reason 22: only "Ok", and confirming chooses the storage all the same.
    w().unsupported_storage = 1;
    w().hint_reason = 22;
    w().Setting_hint_show();
    from = deck().use({});
    w().Key_select();
    EXPECT_EQ(last_body("choose_storage_path", from)["data"]["storage_id"], 1);
    EXPECT_EQ(w().cur_screen, 14);

    // A refused audio change shows vidcore's status text until the count
    // closes the frame; an accepted one the "Recode codeing" text, and the
    // audio settings come back on the second tick of three.
    w().audio_codec_cur = 0;
    w().audio_codec_new = 1;
    w().hint_reason = 20;
    w().Setting_hint_show();
    deck().use({{"/audio", "setinfo", "audio", "", R"({"rsp":"failed","status":"100001"})"}});
    w().Key_select();
    EXPECT_EQ(w().ui->Setting_hint->text(), w().text("status code list", "100001"));
    EXPECT_EQ(w().hint_buttons, 2);
    EXPECT_EQ(w().hint_countdown, 2);
    w().hint_reason = 20;
    w().Setting_hint_show();
    deck().use({{"/audio", "setinfo", "audio", "", kOk}});
    w().Key_select();
    EXPECT_EQ(w().ui->Setting_hint->text(), w().text("Video setting", "Recode codeing"));
    EXPECT_TRUE(w().ui->Setting_hint_yes->isHidden());
    w().hint_countdown = 3;
    tick();
    EXPECT_EQ(w().cur_screen, 10);
    tick();
    EXPECT_EQ(w().cur_screen, 13);
    EXPECT_EQ(w().hint_reason, 0);
}

// The format question's two buttons each format the storage it was asked
// for, the left one with file format 0 and the right one with 1, through
// the worker; the select key reaches them by the frame's focus.
TEST_F(Keys, TheFormatQuestionsButtonsSendTheirFileFormat) {
    for (const int format : {0, 1}) {
        SCOPED_TRACE(format);
        at(15);
        w().format_storage = 2;
        w().hint_reason = 6;
        w().Setting_hint_show();
        ASSERT_EQ(w().hint_buttons, 0);
        w().hint_focus = format;
        const int from = deck().use({{"/storage", "setinfo", "storage_formatting", "", kOk}});
        w().Key_select();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent("storage_formatting", from); }, 20000));
        ASSERT_TRUE(wait_idle());
        const Json body = last_body("storage_formatting", from);
        EXPECT_EQ(body["data"]["storage_id"], 2);
        EXPECT_EQ(body["data"]["format_type"], format);
        EXPECT_EQ(deck().sent("storage_formatting", from).size(), 1u);
    }
}

TEST_F(Keys, UpgradeCheckFindsThePackage) {
    const std::filesystem::path root = std::getenv("VIDCORE_FS_ROOT");
    std::filesystem::create_directories(root / "mnt/sdcard");
    std::filesystem::create_directories(root / "mnt/USB1");
    auto write = [](const std::filesystem::path &p, const std::string &text) {
        std::ofstream(p) << text;
    };
    write(root / "mnt/sdcard/md5.json", R"({"product_id":"7","filename":"a.bin"})");
    write(root / "mnt/USB1/md5.json", R"({"product_id":"33","filename":"a.bin"})");
    struct Case {
        const char *name;
        std::string tasks;
        int reason;
        const char *group, *key;
    } cases[] = {
        {"refused on the card, accepted on USB1", kTasks, 16, "Restore", "Upgrade"},
        {"only the card, refused", R"({"status":"00000","data":[{"storage_id":0},{"storage_id":3}]})", 17, "Restore",
         "Upgrade_"},
        {"no card at all", R"({"status":"00000","data":[{"storage_id":3}]})", 17, "Storage", "No disk detected_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        at(15);
        deck().use({{"/record", "getinfo", "record", "get_task_list", c.tasks}});
        w().focus_row[15] = 13;
        w().Key_select();
        EXPECT_EQ(w().hint_reason, c.reason);
        EXPECT_EQ(w().cur_screen, 10);
        EXPECT_EQ(w().ui->Setting_hint->text(), w().text(c.group, c.key));
    }
    // Accepted: the upgrade runs behind the overlay and uploads on the
    // second tick.
    at(15);
    deck().use({{"/record", "getinfo", "record", "get_task_list", kTasks}});
    w().Key_select();
    ASSERT_EQ(w().hint_reason, 16);
    w().Key_select();
    EXPECT_EQ(w().hint_reason, 18);
    EXPECT_EQ(w().busy_state, 3);
    const int from = deck().use({{"/file", "", "", "", kOk}});
    auto uploads = [&] {
        int n = 0;
        for (const auto &r : deck().api.requests())
            n += r.seq >= from && r.path == "/file";
        return n;
    };
    tick();
    EXPECT_EQ(uploads(), 0);
    tick();
    EXPECT_EQ(uploads(), 1);
    bool uploaded = false;
    for (const auto &r : deck().api.requests())
        if (r.seq >= from && r.path == "/file")
            uploaded = true;
    EXPECT_TRUE(uploaded);
    w().upgrade_source = 0;
    w().busy_state = 0;
    w().ui->wait_state->hide();
}

TEST_F(Keys, TimedBehaviours) {
    // The gauge goes on the third tick.
    w().volume_show_time = 3;
    w().ui->Volume_widget->show();
    tick();
    tick();
    EXPECT_FALSE(w().ui->Volume_widget->isHidden());
    tick();
    EXPECT_TRUE(w().ui->Volume_widget->isHidden());

    // A hint is emptied on the fourth tick.
    w().ui->Hint_label->setText("hint");
    w().hint_label_age = 0;
    w().hint_show_time = 3;
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_EQ(w().ui->Hint_label->text(), "hint") << i;
    }
    tick();
    EXPECT_TRUE(w().ui->Hint_label->text().isEmpty());

    // Pairing: the icon blinks every second, with its text on the line.
    w().bt_status = 4;
    bool shown[4];
    for (bool &s : shown) {
        tick();
        s = !w().ui->bt_status->pixmap(Qt::ReturnByValue).isNull();
        EXPECT_EQ(w().ui->Hint_label_w->text(), w().text("Other", "bt_status", 3));
    }
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ(shown[0], shown[2]);
    EXPECT_NE(shown[2], shown[3]);
    w().bt_status = 2;
    tick();
    EXPECT_TRUE(w().ui->Hint_label_w->text().isEmpty());
}

TEST_F(Keys, FirstUseHelpAndIdleReturn) {
    at(3);
    w().prev_screen = 3;
    w().first_use_known = 0;
    deck().use({{"/hardware", "getinfo", "get_first_use", "", R"({"status":"00000","data":{"ui_first_use_flag":0}})"}});
    tick();
    EXPECT_EQ(w().cur_screen, 16);
    EXPECT_EQ(w().first_use_closed, 0);
    const int opened = Widget::Time_of_day_ms();
    Widget::Set_time_of_day_ms(opened + 120999);
    int from = deck().use({});
    tick();
    EXPECT_EQ(w().cur_screen, 16);
    Widget::Set_time_of_day_ms(opened + 121000);
    tick();
    EXPECT_TRUE(sent("set_first_use", from));
    EXPECT_EQ(w().cur_screen, 3);
    EXPECT_EQ(w().first_use_closed, 1);

    // Work mode 1: 61 s without a key on the menu lead to the record view,
    // and one tick later to the play screen.
    deck().use({{"/system", "getinfo", "workmode", "get_workmode_id", kWorkmode1}});
    at(6, 1);
    w().last_key_time = Widget::Time_of_day_ms();
    Widget::Set_time_of_day_ms(w().last_key_time + 60999);
    tick();
    EXPECT_EQ(w().cur_screen, 6);
    Widget::Set_time_of_day_ms(w().last_key_time + 61000);
    tick();
    EXPECT_EQ(w().cur_screen, 3);
    tick();
    EXPECT_EQ(w().cur_screen, 2);
    // A key resets the idle time from the same clock.
    key(116);
    EXPECT_EQ(w().last_key_time, Widget::Time_of_day_ms());
    deck().use({});
    tick();
    EXPECT_EQ(w().work_mode, 0);
    EXPECT_EQ(w().cur_screen, 3);
}

TEST_F(Keys, FileListShrinksUnderTheFocus) {
    at(4);
    w().file_row = 7;
    deck().use({{"/record", "getinfo", "record", "get_task_savefiles_page",
                 R"({"status":"00000","data":{"storage_files_size":3,"storage_files":[
                     {"filename":"a","file_size":1,"duration":1,"start_time_obj":{}},
                     {"filename":"b","file_size":1,"duration":1,"start_time_obj":{}},
                     {"filename":"c","file_size":1,"duration":1,"start_time_obj":{}}],
                     "control":{"lastPage":1,"currentPage":1,"sum":3}}})"}});
    tick();
    EXPECT_EQ(w().file_row, 2);
    EXPECT_EQ(w().ui->video_list->currentRow(), 2);
    w().file_row = 0;
}

// Every state that drops keys ends when vidcore answers nothing, and the
// keys act again.
TEST_F(Keys, BusyStatesEndWithVidcoreSilent) {
    w().worker->set_read_timeout_ms(300);
    w().worker->set_workmode_bound_ms(600);
    const std::vector<Row> silent = {{"", "", "", "", "", ui::FakeApi::kClose}};
    auto keys_act = [&] {
        at(3);
        w().record_state = 0;
        key(580);
        EXPECT_EQ(w().cur_screen, 6);
    };
    const std::string files = R"({"status":"00000","data":{"storage_files_size":1,"storage_files":[
        {"filename":"a","file_size":1,"duration":1,"start_time_obj":{}}],"control":{"lastPage":1,"currentPage":1}}})";

    {
        SCOPED_TRACE("work-mode change");
        at(4);
        deck().use({{"/record", "getinfo", "record", "get_task_savefiles_page", files}});
        key(353);
        EXPECT_EQ(w().busy_state, 2);
        deck().use(silent);
        key(580);
        EXPECT_EQ(w().cur_screen, 4) << "a key while the change runs is dropped";
        EXPECT_TRUE(wait_idle());
        keys_act();
    }
    {
        SCOPED_TRACE("formatting");
        at(14, 1);
        w().format_storage = 0;
        w().hint_reason = 6;
        w().Setting_hint_show();
        deck().use(silent);
        w().hint_focus = 0;
        key(353);
        EXPECT_EQ(w().busy_state, 2);
        EXPECT_EQ(w().formatting, 1);
        EXPECT_TRUE(wait_idle());
        EXPECT_EQ(w().cur_screen, 14);
        keys_act();
    }
    {
        SCOPED_TRACE("recording job: a second key is dropped, the reply frees it");
        at(3);
        // The worker's request hangs until its read time-out.
        deck().use({{"/record", "setinfo", "record", "set_task_enable", "", ui::FakeApi::kSilence},
                    {"", "", "", "", "", ui::FakeApi::kClose}});
        const int from = deck().seq();
        w().Key_record();
        w().Key_record();
        EXPECT_TRUE(wait_record());
        int record_requests = 0;
        for (const auto &r : deck().api.requests())
            if (r.seq >= from && r.opt == "set_task_enable")
                ++record_requests;
        EXPECT_LE(record_requests, 1);
        w().record_state = 1;
        w().rec_flag = 0;
        w().Key_record();
        EXPECT_EQ(w().ui->REC->text(), "[      SAVING]");
        EXPECT_TRUE(wait_record());
        keys_act();
    }
    {
        SCOPED_TRACE("output change refused");
        at(20);
        w().resolution_origin = 1;
        w().ui->Resolution_list->setRowCount(1);
        w().ui->Resolution_list->setItem(0, 0, new QTableWidgetItem(w().text("Video", "Auto")));
        w().focus_row[20] = 0;
        deck().use({{"/video", "getinfo", "hdmi", "get_output_info", R"({"status":"00000","data":{}})"},
                    {"/video", "setinfo", "hdmi", "set_output_info", "", ui::FakeApi::kClose}});
        key(353);
        EXPECT_EQ(w().busy_state, 3);
        deck().use(silent);
        tick();
        EXPECT_EQ(w().busy_state, 0);
        keys_act();
    }
    {
        SCOPED_TRACE("output change whose media core never comes back");
        at(20);
        w().busy_state = 3;
        w().output_change_pending = 1;
        w().output_wait_ticks = 0;
        deck().use(silent);
        for (int i = 0; i < 40 && w().busy_state == 3; ++i)
            tick();
        EXPECT_EQ(w().busy_state, 0);
        EXPECT_EQ(w().hint_reason, 23);
        EXPECT_EQ(w().cur_screen, 10);
        keys_act();
    }
    {
        SCOPED_TRACE("restart that never comes");
        at(15);
        w().hint_reason = 10;
        w().Setting_hint_show();
        deck().use(silent);
        key(353);
        EXPECT_EQ(w().busy_state, 3);
        int ticks = 0;
        while (w().busy_state == 3 && ticks < 400) {
            tick();
            ++ticks;
        }
        EXPECT_EQ(w().busy_state, 0);
        EXPECT_GT(ticks, 60) << "the device is given time to restart";
        keys_act();
    }
    {
        SCOPED_TRACE("speed test refused");
        at(14, 1);
        w().speed_storage = 0;
        w().hint_reason = 7;
        w().Setting_hint_show();
        deck().use(silent);
        key(353);
        EXPECT_EQ(w().busy_state, 0);
        EXPECT_EQ(w().hint_reason, 29);
        EXPECT_EQ(w().ui->Setting_hint->text(), w().text("Other", "speed test error"));
        keys_act();
    }
}

} // namespace

namespace {

using namespace td_data;

class PlayAndClock : public Keys {};

TEST_F(PlayAndClock, FollowOnlyTheirOwnScreen) {
    // Off their screens neither the play timer nor the recording clock asks.
    at(4);
    int from = deck().use({});
    w().Play_change();
    w().on_timer_change();
    EXPECT_EQ(deck().seq(), from);
    at(3);
    w().record_state = 1;
    from = deck().use({});
    w().on_timer_change();
    EXPECT_TRUE(sent("get_task_list", from));
    w().record_state = 0;

    // On the play screen the slider and the played time follow the player.
    at(2, 1);
    w().ui->progress_bar->setMaximum(1000);
    deck().use({{"/mediaplayer", "getinfo", "mediaplayer", "media_get_status",
                 R"({"status":"00000","data":{"pts":75000000,"status":1,"media_type":0}})"}});
    w().Play_change();
    EXPECT_EQ(w().play_pos, 75);
    EXPECT_EQ(w().ui->progress_bar->value(), 75);
    EXPECT_EQ(w().ui->played_duration->text().toStdString(), Duration_text_format(75));
    at(3);
}

// The refreshes as the program runs them: their reads on the poll thread.
class PolledRefresh : public Keys {
  protected:
    void SetUp() override {
        Keys::SetUp();
        if (!IsSkipped())
            w().polls_inline = false;
    }
    void TearDown() override {
        Keys::TearDown();
        if (deck_) {
            w().polls_inline = true;
            w().set_request_timeout_ms(3000);
            w().set_poll_timeout_ms(kGuiReadTimeoutMs);
        }
    }
};

TEST_F(PolledRefresh, ATickShowsTheRoundBeforeAndASilentVidcoreHoldsNeitherItNorAKey) {
    // Nothing kept yet: the count stays; the tick's round brings it for the
    // next tick.
    at(3);
    w().ui->photo_num->setText(QStringLiteral("-"));
    // The storage the photo list asks for: the one the refresh reads (the
    // fake refuses the read, which gives USB 1), from the first tick on.
    w().present_storage = 1;
    deck().use({{"/snapshot", "getinfo", "photo", "get_photo_list", R"({"status":"00000","total":7,"data":[]})"}});
    const uint64_t rounds = w().poll_rounds();
    tick();
    EXPECT_EQ(w().ui->photo_num->text(), QStringLiteral("-"));
    ASSERT_TRUE(e2e::poll_until([&] { return w().poll_rounds() > rounds; }, 20000, 5));
    tick();
    EXPECT_EQ(w().ui->photo_num->text(), QStringLiteral("7"));

    // vidcore silent: the tick returns at once (a read of its own would wait
    // out a time-out of ten minutes) and its round asks on the poll thread.
    w().set_request_timeout_ms(600000);
    w().set_poll_timeout_ms(300);
    const int from = deck().use({{"", "", "", "", "", ui::FakeApi::kSilence}});
    tick();
    EXPECT_TRUE(deck().api.wait_for("", "", 20000, from)) << "the round asks";

    // Keys that arrive while the GUI thread is held (here in the posts
    // themselves) wait, and are handled in order once it can, each key's
    // own request answered by nothing within its time-out.
    w().set_request_timeout_ms(200);
    std::vector<int> screens;
    auto seen = QObject::connect(
        &w(), &Widget::server_instruction, &w(), [&] { screens.push_back(w().cur_screen); }, Qt::QueuedConnection);
    for (int k : {580, 158, 780})
        ASSERT_EQ(ui::post_key(k), 200) << k;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            QCoreApplication::processEvents();
            return screens.size() >= 3 && !w().keys_waiting();
        },
        20000, 5));
    QObject::disconnect(seen);
    EXPECT_EQ(screens, (std::vector<int>{6, 3, 23}));
    at(3);
}

} // namespace


// A language chosen elsewhere (another program, the web page) reaches the
// hint lines of the screen up at the next refresh, not only its titles.
TEST_F(Keys, ALanguageChangedElsewhereRewritesTheHintLines) {
    deck().use({{"/system", "getinfo", "sys_language", "get_sys_language_info", ok_data({{"language_id", 1}})},
                {"/bluetooth", "getinfo", "bluetooth", "get_paired_device_list", ok_data(Json::array())}});
    tick();
    ASSERT_EQ(w().language_id, 1);
    w().focus_row[27] = 0;
    at(27);
    const QString english = w().ui->bt_hint_4->text();
    ASSERT_EQ(english, text("Other", "Hint_1"));
    deck().use({{"/system", "getinfo", "sys_language", "get_sys_language_info", ok_data({{"language_id", 0}})},
                {"/bluetooth", "getinfo", "bluetooth", "get_paired_device_list", ok_data(Json::array())}});
    tick();
    ASSERT_EQ(w().language_id, 0);
    EXPECT_EQ(w().ui->bt_hint_3->text(), text("Other", "Hint_0"));
    EXPECT_EQ(w().ui->bt_hint_4->text(), text("Other", "Hint_1"));
    EXPECT_NE(w().ui->bt_hint_4->text(), english);
    deck().use({{"/system", "getinfo", "sys_language", "get_sys_language_info", ok_data({{"language_id", 1}})}});
    tick();
}

// The pairing screen follows the bluetooth service's state at the next key:
// a failure or a time-out is said there in the language in force, a
// connection leaves for the device list.
TEST_F(Keys, ThePairingScreenSaysHowThePairingEnded) {
    deck().use({{"/bluetooth", "getinfo", "bluetooth", "get_paired_device_list", ok_data(Json::array())}});
    const struct {
        int status;
        const char *text; // null: the screen is left
        int screen;
    } cases[] = {{6, "bt pair error", 28}, {7, "bt pair timeout", 28}, {4, nullptr, 28}, {2, nullptr, 27}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        at(28);
        w().ui->bt_hint_2->setText(text("BT", "bt auto"));
        w().bt_status = c.status;
        key(108);
        EXPECT_EQ(w().cur_screen, c.screen);
        if (c.text)
            EXPECT_EQ(w().ui->bt_hint_2->text(), text("BT", c.text));
        else if (c.screen == 28)
            EXPECT_EQ(w().ui->bt_hint_2->text(), text("BT", "bt auto"));
    }
    w().bt_status = 2;
}
