// What a person reads and chooses on a recorder, end to end: the window
// runs in this program on the root of an encoder-decoder box (model 19)
// whose real vidcore answers behind the web service stand-in, on a display
// of the product's size; every key is posted to its /osd route as vidcore
// posts it, every setting read back from vidcore's API, and every step's
// shot passes the text check as the device shows it (the real texts, the
// screen under a question). One device for the program; each test leaves
// the window on the record view.
#include "widget.h"

#include "e2e_deck.h"
#include "form.h"
#include "input.h"
#include "shot.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::Json;
using td_e2e::wait_gui;

class Deck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { deck_.up(true, nullptr, 19); }
    static void TearDownTestSuite() { deck_.down(); }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_EQ(deck_.unusable(), "");
        // The first refresh reads the device; on first use the help comes
        // up, which back closes for good.
        ASSERT_TRUE(deck_.tick());
        if (w().cur_screen == 16)
            ASSERT_TRUE(press(158));
        ASSERT_TRUE(deck_.tick());
        ASSERT_EQ(w().cur_screen, 3);
    }
    void TearDown() override {
        // Whatever a test left, the next starts on the record view with its
        // refreshes read inline, the info panel's slide ended.
        w().polls_inline = true;
        for (int n = 0; n < 8 && w().cur_screen != 3; ++n)
            if (w().cur_screen == 10 || !press(158))
                break;
        wait_gui([] { return !w().panel_anim || w().panel_anim->state() != QAbstractAnimation::Running; }, 5000);
    }
    static Widget &w() { return *deck_.w; }
    static bool press(int code) { return deck_.press(code); }
    static bool to_row(int row) { return deck_.to_row(row); }
    // Keys in order, each handled before the next; false at the first that
    // was not.
    static bool keys(std::initializer_list<int> codes) {
        for (int c : codes)
            if (!press(c))
                return false;
        return true;
    }
    static Json api(const std::string &path, const Json &body) { return deck_.dev->api(path, body.dump()).json(); }
    static Json record(const char *option, const std::string &opt, const Json &data = Json::object()) {
        return api(std::string("/record?option=") + option, {{"group", "record"}, {"opt", opt}, {"data", data}});
    }
    // The card's first page of recordings as vidcore lists it.
    static Json card_files() {
        const Json page = record("getinfo", "get_task_savefiles_page",
                                 {{"index", "sdcard_0"}, {"control", {{"currentPage", 1}, {"default_Record_Num", 10}}}});
        return page.contains("data") && page["data"].contains("storage_files") ? page["data"]["storage_files"]
                                                                              : Json::array();
    }
    // The SD card's task status as vidcore lists it; -1 without the task.
    static int card_task_status() {
        const Json r = record("getinfo", "get_task_list");
        if (r.contains("data") && r["data"].is_array())
            for (const Json &t : r["data"])
                if (t.value("storage_id", -1) == 0)
                    return t.value("status", -1);
        return -1;
    }
    // The main encoder channel and the output as vidcore keeps them.
    static Json main_venc() {
        const Json all = api("/video?option=getinfo", {{"group", "all"}});
        if (all.contains("all") && all["all"].contains("venc"))
            for (const Json &ch : all["all"]["venc"])
                if (ch.value("venc_chnid", -1) == 0)
                    return ch;
        return Json::object();
    }
    static Json output() {
        const Json r = api("/video?option=getinfo", {{"group", "hdmi"}, {"opt", "get_output_info"}});
        return r.contains("data") ? r["data"] : Json::object();
    }
    // The card in and a recording of a few seconds on it, once for the
    // program.
    static ::testing::AssertionResult card_with_a_recording() {
        if (!deck_.card_mounted() && !deck_.insert_card())
            return ::testing::AssertionFailure() << "the card did not come up: " << w().task_list.dump();
        if (!card_files().empty())
            return ::testing::AssertionSuccess();
        deck_.tick();
        if (!deck_.record_key_until(1))
            return ::testing::AssertionFailure() << "no recording: " << w().ui->Hint_label->text().toStdString();
        wait_gui([] { return !deck_.tick() || card_task_duration() >= 3; }, 30000);
        if (!deck_.record_key_until(0))
            return ::testing::AssertionFailure() << "the recording did not stop";
        if (!wait_gui([] { return !card_files().empty(); }, 20000))
            return ::testing::AssertionFailure() << "no file listed";
        return ::testing::AssertionSuccess();
    }
    static int card_task_duration() {
        const Json r = record("getinfo", "get_task_list");
        if (r.contains("data") && r["data"].is_array())
            for (const Json &t : r["data"])
                if (t.value("storage_id", -1) == 0)
                    return t.value("duration", 0);
        return 0;
    }
    // The whole text of `label` fits its width: nothing of it is cut or
    // rolled out of sight.
    static bool shown_whole(const QLabel *label) {
        return QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->contentsRect().width();
    }

    static td_e2e::LiveDeck deck_;
};

td_e2e::LiveDeck Deck::deck_;

// The file list's hint says what its keys do, and the delete question that
// right raises opens on the button that keeps the file: select there keeps
// it, the confirm button deletes it.
TEST_F(Deck, TheFileListSaysWhatItsKeysDoAndTheDeleteQuestionKeepsTheFile) {
    if (!deck_.mounts)
        GTEST_SKIP() << "no real mounts here";
    ASSERT_TRUE(card_with_a_recording());
    const size_t files = card_files().size();
    ASSERT_TRUE(press(593));
    ASSERT_EQ(w().cur_screen, 4);
    ASSERT_GE(w().ui->video_list->rowCount(), 1);
    const QString hint = w().ui->video_list_hint->text();
    EXPECT_TRUE(hint.contains(QStringLiteral("OK: play")) && hint.contains(QStringLiteral("Left/Right: delete")))
        << hint.toStdString();
    ui::shot(&w(), "the recorded files: the hint names select and right");

    ASSERT_TRUE(press(106));
    ASSERT_EQ(w().cur_screen, 10);
    EXPECT_EQ(w().hint_reason, 24);
    EXPECT_EQ(w().hint_focus, 0);
    EXPECT_EQ(w().ui->Setting_hint_no->property("class").toString(), "pushbutton5");
    EXPECT_EQ(w().ui->Setting_hint_yes->property("class").toString(), "pushbutton6");
    ui::shot(&w(), "right asks to delete, on the button that keeps the file");
    ASSERT_TRUE(press(353));
    EXPECT_EQ(w().cur_screen, 4);
    EXPECT_EQ(card_files().size(), files) << "select on the question's first button deletes nothing";

    ASSERT_TRUE(keys({106, 106}));
    EXPECT_EQ(w().hint_focus, 1);
    ui::shot(&w(), "right moves to the confirm button");
    ASSERT_TRUE(press(353));
    EXPECT_EQ(w().cur_screen, 4);
    EXPECT_TRUE(wait_gui([&] { return card_files().size() == files - 1; }, 10000)) << card_files().dump();
    ASSERT_TRUE(press(158));
    EXPECT_EQ(w().cur_screen, 3);
}

// Both resolution pickers on inputs of each of the tables' row lists: each
// row chosen, and vidcore keeps the size it shows (the automatic mode on
// the output's "Auto" row). The output's keep question that follows shows
// whole over the system settings.
TEST_F(Deck, EachResolutionRowDoesWhatItShows) {
    for (const char *input : {"1080p59.94", "2160p30", "720p50"}) {
        SCOPED_TRACE(input);
        int status = -1;
        deck_.dev->boardctl({"set", "video_in", std::string("format=") + input}, &status);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(e2e::poll_until(
            [&] {
                const Json in = api("/video?option=getinfo", {{"group", "hdmi"}, {"opt", "get_input_info"}});
                return in.contains("data") && in["data"].value("desc", std::string()) == input;
            },
            30000, 50));
        const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)$"));
        const QString automatic = w().text("Video", "Auto");

        // The recording resolutions: video settings, right on row 0.
        ASSERT_TRUE(press(580));
        ASSERT_TRUE(to_row(0));
        ASSERT_TRUE(press(353));
        ASSERT_EQ(w().cur_screen, 12);
        ASSERT_TRUE(to_row(0));
        ASSERT_TRUE(press(106));
        ASSERT_EQ(w().cur_screen, 20);
        const int recode_rows = w().ui->Resolution_list->rowCount();
        ASSERT_GE(recode_rows, 2);
        ui::shot(&w(), (std::string("the recording resolutions of ") + input).c_str());
        for (int k = 0; k < recode_rows; ++k) {
            SCOPED_TRACE(k);
            if (w().cur_screen != 20)
                ASSERT_TRUE(press(106));
            ASSERT_TRUE(to_row(k));
            const QString shown = w().ui->Resolution_list->item(k, 0)->text();
            const QRegularExpressionMatch m = size.match(shown);
            ASSERT_TRUE(m.hasMatch()) << shown.toStdString();
            ASSERT_TRUE(press(353));
            EXPECT_EQ(w().cur_screen, 12);
            const Json ch = main_venc();
            EXPECT_EQ(ch.value("width", 0), m.captured(1).toInt()) << shown.toStdString() << " " << ch.dump();
            EXPECT_EQ(ch.value("height", 0), m.captured(2).toInt()) << shown.toStdString() << " " << ch.dump();
        }
        ASSERT_TRUE(press(158));
        ASSERT_EQ(w().cur_screen, 6);

        // The output formats: system settings, right on row 0; each change
        // asks to be kept, and select on its focused button keeps it.
        ASSERT_TRUE(to_row(6));
        ASSERT_TRUE(press(353));
        ASSERT_EQ(w().cur_screen, 15);
        ASSERT_TRUE(to_row(0));
        ASSERT_TRUE(press(106));
        ASSERT_EQ(w().cur_screen, 20);
        const int output_rows = w().ui->Resolution_list->rowCount();
        ASSERT_GE(output_rows, 2);
        for (int k = 0; k < output_rows; ++k) {
            SCOPED_TRACE(k);
            if (w().cur_screen != 20)
                ASSERT_TRUE(press(106));
            ASSERT_TRUE(to_row(k));
            const QString shown = w().ui->Resolution_list->item(k, 0)->text();
            const QRegularExpressionMatch m = size.match(shown);
            ASSERT_TRUE(m.hasMatch() || shown == automatic) << shown.toStdString();
            ASSERT_TRUE(press(353));
            ASSERT_TRUE(wait_gui([&] { return deck_.tick() && w().cur_screen == 10 && w().hint_reason == 23; }, 30000))
                << w().cur_screen << " busy " << w().busy_state;
            const Json vo = output();
            EXPECT_EQ(vo.value("mode", -1), m.hasMatch() ? 0 : 1) << shown.toStdString() << " " << vo.dump();
            if (m.hasMatch()) {
                EXPECT_EQ(vo.value("vo_width", 0), m.captured(1).toInt()) << vo.dump();
                EXPECT_EQ(vo.value("vo_height", 0), m.captured(2).toInt()) << vo.dump();
            }
            // The question whole: its count-down and unit on the frame.
            const QString question = w().ui->Setting_hint->text();
            EXPECT_TRUE(question.startsWith(w().text("System setting", "vo change hint")) &&
                        question.endsWith(w().text("System setting", "vo change hint1")))
                << question.toStdString();
            if (k == 0)
                ui::shot(&w(), (std::string("keep the new output format? on ") + input).c_str());
            ASSERT_EQ(w().hint_focus, 1);
            ASSERT_TRUE(press(353));
            EXPECT_EQ(w().cur_screen, 15);
            EXPECT_EQ(output().value("mode", -1), vo.value("mode", -2)) << "kept";
        }
        ASSERT_TRUE(keys({158, 158}));
        ASSERT_EQ(w().cur_screen, 3);
    }
}

// The focus stays on rows a person sees: the audio format list holds its
// one format, and up from the bluetooth remote passes the hidden daylight
// saving and fan rows to the time zone.
TEST_F(Deck, TheFocusStaysOnTheRowsShown) {
    ASSERT_TRUE(press(580));
    ASSERT_TRUE(to_row(2));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 13);
    ASSERT_TRUE(to_row(0));
    ASSERT_TRUE(press(106));
    ASSERT_EQ(w().cur_screen, 21);
    ASSERT_TRUE(keys({108, 108}));
    EXPECT_EQ(w().focus_row[21], 0);
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 10);
    EXPECT_EQ(w().ui->Setting_hint->text(),
              w().text("Audio setting", "Audio format change") + w().ui->audio_format_list->item(0, 0)->text());
    ui::shot(&w(), "select on the one audio format asks for it");
    ASSERT_TRUE(keys({158, 158}));

    // The audio sources' question over its picker.
    ASSERT_TRUE(to_row(1));
    ASSERT_TRUE(press(106));
    ASSERT_EQ(w().cur_screen, 22);
    ASSERT_GE(w().ui->audio_source_list->rowCount(), 2);
    ASSERT_TRUE(to_row(w().focus_row[22] == 0 ? 1 : 0));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 10);
    EXPECT_EQ(w().hint_reason, 21);
    ui::shot(&w(), "the audio source question over its picker");
    ASSERT_TRUE(keys({158, 158, 158}));
    ASSERT_EQ(w().cur_screen, 6);

    // System settings: the device has a bluetooth remote, no fan of that
    // kind, and its factory time mode hides daylight saving.
    ASSERT_TRUE(to_row(6));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 15);
    ASSERT_EQ(w().remote_switch, 1);
    ASSERT_EQ(w().fan_switch, 0);
    ASSERT_FALSE(w().ui->System_set_frame_7->isVisible());
    const Json before = api("/system?option=getinfo", {{"group", "systime"}, {"opt", "get_systime_info"}});
    ASSERT_TRUE(to_row(9));
    ASSERT_TRUE(press(103));
    EXPECT_EQ(w().focus_row[15], 6);
    EXPECT_TRUE(w().ui->System_set_frame_6->isVisible());
    EXPECT_EQ(w().ui->System_set_frame_6->property("class").toString(), "frame4");
    ui::shot(&w(), "up from the bluetooth remote: the time zone row");
    // Right there opens the time zones: nothing changes unseen.
    ASSERT_TRUE(press(106));
    EXPECT_EQ(w().cur_screen, 19);
    ASSERT_TRUE(press(158));
    const Json after = api("/system?option=getinfo", {{"group", "systime"}, {"opt", "get_systime_info"}});
    EXPECT_EQ(after["data"].value("enable_dst", -1), before["data"].value("enable_dst", -2));
    ASSERT_TRUE(keys({158, 158}));
}

// The info panel shows each value once it was read, through the poll the
// device's refresh reads by: the quality vidcore keeps from the first
// second on, not the request's default.
TEST_F(Deck, TheInfoPanelShowsAValueOnceItWasRead) {
    if (card_task_status() == 1 || card_task_status() == 2)
        ASSERT_TRUE(deck_.record_key_until(0));
    const Json set = {{"group", "med_venc"}, {"opt", "set_video_quality"}, {"data", {{"video_quality", 1}}}};
    ASSERT_EQ(api("/video?option=setinfo", set).value("status", ""), "00000");
    const QString medium = w().text("Video setting", "Quality", 1);
    ASSERT_NE(medium, w().text("Video setting", "Quality", 0));
    w().polls_inline = false;
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 26);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w().ui->check_info_name_1->text(), medium);
        const uint64_t rounds = w().poll_rounds();
        ASSERT_TRUE(deck_.tick());
        // The next tick reads what this one's round fetched.
        wait_gui([&] { return w().poll_rounds() > rounds; }, 10000);
    }
    EXPECT_EQ(w().ui->check_info_name_1->text(), medium);
    ui::shot(&w(), "the info panel: the quality vidcore keeps");
    w().polls_inline = true;
    ASSERT_TRUE(press(158));
}

// The texts of the system pages a person reads whole: the upgrade search's
// message over the rows, the empty schedule list, the device information
// with the model and the address the web service answers.
TEST_F(Deck, ThePagesShowTheirWholeTexts) {
    ASSERT_TRUE(press(580));
    ASSERT_TRUE(to_row(4));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 7);
    QTableWidget *list = w().ui->Scheduled_record_list;
    ASSERT_EQ(list->rowCount(), 1);
    ASSERT_NE(list->item(0, 0), nullptr);
    const QString none = list->item(0, 0)->text();
    EXPECT_EQ(none, w().text("Other", "No Schedule"));
    EXPECT_LE(QFontMetrics(list->font()).horizontalAdvance(none), list->visualRect(list->model()->index(0, 0)).width());
    ui::shot(&w(), "no scheduled recording, across the list");
    ASSERT_TRUE(press(158));

    ASSERT_TRUE(to_row(6));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 15);
    ASSERT_TRUE(to_row(10));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 17);
    EXPECT_EQ(w().ui->info_4->text(), QStringLiteral("Encoder-decoder 19"));
    EXPECT_TRUE(shown_whole(w().ui->info_4)) << w().ui->info_4->contentsRect().width();
    const Json ip = Json::parse(deck_.dev->web("/network?option=getinfo", R"({"group":"get_main_ip"})").body, nullptr, false);
    ASSERT_TRUE(ip.contains("data")) << ip.dump();
    const std::string address = ip["data"].value("ip", std::string());
    ASSERT_FALSE(address.empty());
    EXPECT_EQ(w().ui->info_5->text().toStdString(), address);
    ui::shot(&w(), "device information: the model whole, the address");
    ASSERT_TRUE(press(158));

    // The upgrade search finds no package: its message over the system
    // rows, until its count-down ends.
    ASSERT_TRUE(to_row(13));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 10);
    EXPECT_EQ(w().hint_reason, 17);
    ui::shot(&w(), "no upgrade package: the message over the system rows");
    ASSERT_TRUE(wait_gui([&] { return deck_.tick() && w().cur_screen == 15; }, 20000));
    ASSERT_TRUE(keys({158, 158}));
}

// A recording that ends by itself is told: the card pulled while recording
// (its line gone from the mount table), the card full, and a format vidcore
// refuses, each as the device's refresh reads it.
TEST_F(Deck, ARecordingThatEndsByItselfIsTold) {
    if (!deck_.mounts)
        GTEST_SKIP() << "no real mounts here";
    if (!deck_.card_mounted())
        ASSERT_TRUE(deck_.insert_card());
    ASSERT_TRUE(deck_.tick());
    ASSERT_EQ(w().present_storage, 0);
    const std::string pulled = w().text("Storage", "No disk detected").toStdString();
    ASSERT_TRUE(deck_.record_key_until(1)) << w().ui->Hint_label->text().toStdString();
    w().polls_inline = false;

    // Pulled: the recording stops, and both the storage line and the line
    // under the record view say the card is gone.
    const std::string line = storage_hotplug::take_line("/mnt/sdcard");
    ASSERT_FALSE(line.empty());
    EXPECT_TRUE(wait_gui(
        [&] {
            deck_.tick();
            return w().record_state == 0 && w().ui->Hint_label->text().toStdString() == pulled;
        },
        20000))
        << w().ui->Hint_label->text().toStdString();
    EXPECT_EQ(w().ui->REC->text(), QStringLiteral("[      Stop   ]"));
    EXPECT_TRUE(wait_gui([&] { return deck_.tick() && w().ui->storage_num->text().toStdString() == pulled; }, 10000))
        << w().ui->storage_num->text().toStdString();
    ui::shot(&w(), "the card pulled while recording");

    // Back in: the storage line shows its free space again.
    storage_hotplug::restore_line(line);
    w().polls_inline = true;
    ASSERT_TRUE(wait_gui([&] { return card_task_status() == 0; }, 30000));
    ASSERT_TRUE(wait_gui([&] { return deck_.tick() && w().ui->storage_num->text().endsWith('G'); }, 10000))
        << w().ui->storage_num->text().toStdString();

    // Full: the recording stops at the low-space mark, and both lines say
    // the card is full.
    ASSERT_TRUE(deck_.record_key_until(1));
    w().polls_inline = false;
    const std::string card = deck_.dev->root() + "/mnt/sdcard";
    struct statvfs st;
    ASSERT_EQ(statvfs(card.c_str(), &st), 0);
    const int64_t free_mib = int64_t((uint64_t(st.f_frsize) * st.f_bavail) >> 20);
    ASSERT_GT(free_mib, 1950);
    const std::string filler = card + "/filler.bin";
    const int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fallocate(fd, 0, 0, off_t(free_mib - 1900) << 20), 0) << strerror(errno);
    close(fd);
    const std::string full = w().text("Storage", "Disk full").toStdString();
    EXPECT_TRUE(wait_gui(
        [&] {
            deck_.tick();
            return w().record_state == 0 && w().ui->Hint_label->text().toStdString() == full &&
                   w().ui->storage_num->text().toStdString() == full;
        },
        30000))
        << w().ui->Hint_label->text().toStdString() << " / " << w().ui->storage_num->text().toStdString();
    ui::shot(&w(), "the card full while recording");
    unlink(filler.c_str());
    w().polls_inline = true;
    ASSERT_TRUE(wait_gui([&] { return deck_.tick() && w().ui->storage_num->text().endsWith('G'); }, 20000));

    // A format vidcore refuses (the card's node a folder): the refusal's
    // message under the storage settings.
    const std::string node = deck_.dev->root() + "/dev/sdcard";
    ASSERT_EQ(rename(node.c_str(), (node + ".kept").c_str()), 0);
    ASSERT_EQ(mkdir(node.c_str(), 0755), 0);
    ASSERT_TRUE(press(580));
    ASSERT_TRUE(to_row(1));
    ASSERT_TRUE(press(353));
    ASSERT_EQ(w().cur_screen, 14);
    ASSERT_EQ(w().format_storage, 0);
    ASSERT_TRUE(to_row(2));
    ASSERT_TRUE(press(106));
    ASSERT_EQ(w().hint_reason, 6);
    ASSERT_TRUE(press(353));
    EXPECT_TRUE(wait_gui([&] { return w().busy_state == 0 && w().cur_screen == 14; }, 60000));
    EXPECT_EQ(w().ui->Hint_label->text(), w().text("status code list", "100014"));
    ui::shot(&w(), "a format vidcore refuses");
    rmdir(node.c_str());
    ASSERT_EQ(rename((node + ".kept").c_str(), node.c_str()), 0);
    EXPECT_TRUE(deck_.card_mounted());
    ASSERT_TRUE(keys({158, 158}));
}

} // namespace
