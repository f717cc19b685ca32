// The main window's start-up on a root without its files or keypad port,
// its initial state and timers, the two readers and the timers' slots.
#include "widget.h"

#include "form.h"

#include "root.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

void write_file(const std::string &path, const std::string &text) {
    // Truncating drops whatever an earlier case left in the file, and binary mode writes the text
    // byte for byte. The stream closes when the function returns, so a reader called next sees the
    // complete content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Both paths start with a slash because they are appended directly to the root's path.
const char kSetup[] = "/mnt/appsconfig/config/network_setup.json";
const char kLanguage[] = "/mnt/apps/config/language/language-kb.json";

// One window for the suite, built on a root whose network settings and
// language file are gone and whose keypad port does not exist.
class WidgetStartUp : public ::testing::Test {
  protected:
    // Runs once, before the first test. When the environment gives a reason not to run, the three
    // statics stay null, and SetUp() then skips each test before it can dereference w_.
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        root_ = new ui::Root;
        // The files have to go before the window is built, since its constructor already runs both
        // readers. The result is ignored: a file that was not there is just as good.
        std::remove((root_->path() + kSetup).c_str());
        std::remove((root_->path() + kLanguage).c_str());
        // The capture encloses the constructor alone, so the text kept for the first test holds
        // nothing but start-up output.
        testing::internal::CaptureStdout();
        w_ = new Widget;
        start_output_ = new std::string(testing::internal::GetCapturedStdout());
        // Stopped timers give the tests a known start: a slot runs only when a test calls it, and
        // isActive() reflects only what that test did. Stopping leaves the interval unchanged.
        for (QTimer *t : w_->findChildren<QTimer *>())
            t->stop();
    }
    static void TearDownTestSuite() {
        // The window goes before the root it was built on. After a skipped suite these pointers
        // are null and the deletes do nothing.
        delete w_;
        w_ = nullptr;
        delete start_output_;
        delete root_;
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
    }
    // Calls a slot by name, and the direct connection finishes it before run() returns, so its
    // effects can be checked on the next line. An unknown name fails the assertion, which leaves
    // run() but not the calling test.
    static void run(const char *slot) { ASSERT_TRUE(QMetaObject::invokeMethod(w_, slot, Qt::DirectConnection)); }

    static ui::Root *root_;
    static Widget *w_;
    static std::string *start_output_;
};

ui::Root *WidgetStartUp::root_ = nullptr;
Widget *WidgetStartUp::w_ = nullptr;
std::string *WidgetStartUp::start_output_ = nullptr;

// Counts overlapping matches, because the search resumes one character after the last hit: "aa" in
// "aaa" is found at 0 and 1, giving 2.
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Has to run before the tests below, which is the default definition order: they share this window
// and change its port, language, page and tap state.
TEST_F(WidgetStartUp, MissingFilesAreReportedAndTheWindowRunsWithItsInitialState) {
    Widget &w = *w_;
    // Both readers report the missing file; the port stays empty, the
    // language null, and with it the image state.
    EXPECT_EQ(count_of(*start_output_, "Failed to open JSON file.\n"), 2u) << *start_output_;
    EXPECT_TRUE(w.http_port.isEmpty());
    EXPECT_TRUE(w.lang.is_null());
    EXPECT_TRUE(w.image_state.is_null());
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.cursor().shape(), Qt::BlankCursor);
    // isHidden() reads the label's own state, so the answer does not depend on the window being on
    // screen.
    EXPECT_TRUE(w.ui->talvenor->isHidden());
    EXPECT_EQ(w.ui->talvenor->property("class").toString(), "label5");

    struct Field {
        const char *name;
        int value, want;
    } fields[] = {
        {"ctrl_group_dev_id", w.ctrl_group_dev_id, 1}, {"cur_page", w.cur_page, 0},
        {"display_mode", w.display_mode, 0},           {"key_light_level", w.key_light_level, 255},
        {"key_light_bright", w.key_light_bright, 20},  {"num_input", w.num_input, -1},
        {"tap_key", w.tap_key, -1},                    {"list_kind", w.list_kind, 1},
        {"fn_list_max", w.fn_list_max, 6},             {"calib_type", w.calib_type, 2},
        {"info_shown", w.info_shown, 1},               {"image_refresh_done", w.image_refresh_done, 1},
        {"rtsp_row_max", w.rtsp_row_max, 3},           {"kb_locked", w.kb_locked, 0},
        {"theme", w.theme, 0},                         {"kb_frame_pos", w.kb_frame_pos, 0},
    };
    for (const Field &f : fields)
        EXPECT_EQ(f.value, f.want) << f.name;
    const int tones[5] = {20, 10, 10, 2, 10};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w.key_tone_volumes[i], tones[i]) << i;
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(w.focus_index[i] + w.focus_sub[i], 0) << i;
}

TEST_F(WidgetStartUp, TheNineTimersKeepTheirIntervals) {
    Widget &w = *w_;
    struct Timer {
        const char *name;
        QTimer *t;
        int ms;
    } timers[] = {
        {"ten-second", w.refresh_timer, 10000}, {"test", w.kb_test_timer, 1000},
        {"long-press", w.long_press_timer, 1000}, {"hint", w.hint_timer, 2000},
        {"conbination", w.combination_timer, 10000}, {"input", w.input_timer, 1000},
        {"hint-cancel", w.hint_cancel_timer, 1000}, {"pt-speed", w.speed_timer, 100},
        {"focus", w.focus_timer, 110},
    };
    for (const Timer &t : timers) {
        ASSERT_NE(t.t, nullptr) << t.name;
        // Relies on running before the last test, whose start(2000) and start(5000) replace the
        // 1000 and 10000 ms of the input and combination timers.
        EXPECT_EQ(t.t->interval(), t.ms) << t.name;
        EXPECT_EQ(t.t->parent(), &w) << t.name;
    }
}

TEST_F(WidgetStartUp, ThePortReaderTakesOnlyAnIntegerPort) {
    Widget &w = *w_;
    const std::string path = root_->path() + kSetup;
    struct Case {
        const char *name;
        const char *text; // null: no file
        const char *port;
        // Empty means the reader must print nothing at all; otherwise the output only has to
        // contain this text, as the parser's own detail may follow it.
        const char *says;
    } cases[] = {
        {"integer", R"({"ports":{"http":8080}})", "8080", ""},
        {"no file", nullptr, "", "Failed to open JSON file.\n"},
        {"not JSON", "{\"ports\":", "", "Failed to parse JSON: "},
        {"no ports", R"({"other":1})", "", ""},
        {"text port", R"({"ports":{"http":"80"}})", "", ""},
        {"fraction", R"({"ports":{"http":80.5}})", "", ""},
        {"not an object", "[1,2]", "", ""},
    };
    for (const Case &c : cases) {
        // Without this the "no file" case would read the file written for "integer".
        std::remove(path.c_str());
        if (c.text)
            write_file(path, c.text);
        // Clears the port of the previous case, so that 8080 from the first one cannot be mistaken
        // for a result of the next.
        w.http_port.clear();
        testing::internal::CaptureStdout();
        w.Http_port_read();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(w.http_port.toStdString(), c.port) << c.name;
        if (*c.says) {
            EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
        } else {
            EXPECT_EQ(out, "") << c.name;
        }
    }
}

TEST_F(WidgetStartUp, TheLanguageReaderTakesTheMemberOfTheIndex) {
    Widget &w = *w_;
    const std::string path = root_->path() + kLanguage;
    // The outer closing brace is left out on purpose, so parsing fails and the language must stay
    // null.
    write_file(path, "{\"Chinese\": {\"k\": \"zh\"}, \"English\": {\"k\": \"en\"}");
    testing::internal::CaptureStdout();
    w.Language_file_load();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to parse JSON: "), std::string::npos);
    EXPECT_TRUE(w.lang.is_null());

    write_file(path, R"({"Chinese": {"k": "zh"}, "English": {"k": "en"}})");
    w.Language_file_load();
    EXPECT_EQ(w.lang["k"], "zh");
    // Index 0 is Chinese; the others tried, even the out-of-range 2 and -1, fall to English.
    for (int index : {1, 2, -1}) {
        w.Language_select(index);
        EXPECT_EQ(w.lang["k"], "en") << index;
    }
    w.Language_select(0);
    EXPECT_EQ(w.lang["k"], "zh");
    std::remove(path.c_str());
}

TEST_F(WidgetStartUp, TheOnceTimersSlotsActOnlyInTheirState) {
    Widget &w = *w_;
    Ui_Widget &ui = *w.ui;

    // The hint on the four-channel view with the focus outside its 2 by 2
    // cells: the prompts stay, the flag and the timer end.
    w.cur_page = 1;
    w.focus_index[1] = 2;
    w.func_hint_shown = 1;
    w.num_input = 12;
    ui.C4_0_Prompt_instruction->setText("held");
    w.hint_timer->start();
    run("hint_timeout_refresh");
    EXPECT_EQ(ui.C4_0_Prompt_instruction->text(), "held");
    EXPECT_EQ(w.func_hint_shown, 0);
    EXPECT_EQ(w.num_input, -1);
    EXPECT_FALSE(w.hint_timer->isActive());
    // Inside the cells the prompts are emptied and the addresses shown.
    w.focus_index[1] = 1;
    // The first run cleared this flag, and with it at 0 the slot would return without touching the
    // cells.
    w.func_hint_shown = 1;
    // Hidden first, so that finding it shown proves the slot did it.
    ui.C4_cammera_ip_2->hide();
    run("hint_timeout_refresh");
    EXPECT_EQ(ui.C4_0_Prompt_instruction->text(), "");
    EXPECT_FALSE(ui.C4_cammera_ip_2->isHidden());
    // Without a hint shown nothing moves, not even the timer.
    w.hint_timer->start();
    ui.C1_Prompt_instruction_0->setText("kept");
    run("hint_timeout_refresh");
    EXPECT_TRUE(w.hint_timer->isActive());
    EXPECT_EQ(ui.C1_Prompt_instruction_0->text(), "kept");
    w.hint_timer->stop();

    // The input timer off the text-input page resets the tap count alone.
    w.cur_page = 0;
    w.tap_index = 3;
    w.tap_key = 33;
    w.input_timer->start(2000);
    run("input_time_cancel");
    EXPECT_EQ(w.tap_index, 0);
    EXPECT_EQ(w.tap_key, 33);
    EXPECT_FALSE(w.input_timer->isActive());
    w.cur_page = 19;
    // With tap_key back at -1, the next press of the same key in free text opens a new character
    // instead of cycling the last one.
    w.tap_key = 33;
    run("input_time_cancel");
    EXPECT_EQ(w.tap_key, -1);

    // The number entry's timer with nothing pending changes nothing.
    w.conbination_pending = 0;
    w.number_wait = 1;
    w.combination_timer->start(5000);
    run("conbination_time_cancel");
    EXPECT_EQ(w.number_wait, 1);
    EXPECT_TRUE(w.combination_timer->isActive());
    // Only the pending flag changes between the two calls, so it alone decides whether the wait
    // ends and the timer stops.
    w.conbination_pending = 1;
    run("conbination_time_cancel");
    EXPECT_EQ(w.number_wait, 0);
    EXPECT_EQ(w.conbination_pending, 0);
    EXPECT_FALSE(w.combination_timer->isActive());

    // The focus and hint-cancel slots stop their own timers.
    w.focus_timer->start();
    run("focus_timeout_refresh");
    EXPECT_FALSE(w.focus_timer->isActive());
    w.hint_cancel_timer->start();
    run("hint_time_cancel");
    EXPECT_FALSE(w.hint_cancel_timer->isActive());
    int menu = 0;
    // Called without run() because the return value is needed, which only a direct call can
    // deliver. Starting menu at 0 shows that the 1 came from the slot.
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "Menu_update", Qt::DirectConnection, Q_RETURN_ARG(int, menu)));
    EXPECT_EQ(menu, 1);
    w.cur_page = 0;
}

} // namespace
