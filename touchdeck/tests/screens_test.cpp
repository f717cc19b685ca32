// The screens as start-up builds them, on the display of the program's size
// (1920x1080 or 1280x720): rectangles in grid units and the figures each
// size gives, style classes, what is visible after start, the info panel's
// slide away, the audio source picker sized by the hardware description,
// and a shot of every screen.
#include "widget.h"
#include "screens_build.h"

#include "fake_api.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"

#include "form.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QTemporaryDir>
#include <QMovie>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTableWidget>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Each size's program names its suite (Screens1920x1080, Screens1280x720).
#ifndef TD_SCREENS_SUITE
#define TD_SCREENS_SUITE Screens
#endif

namespace {

// A reply with status and data but no "functions" member, so it names no audio sources. It is the
// default for Screens; with it the source picker keeps the form's rectangles and has no rows.
const char kNoSources[] = R"({"status":"00000","data":{"hardware_version":"V1.0"}})";

// A window on a fresh root, its hardware description answered by `hardware`.
struct Screens {
    // Members are built in this order and destroyed in reverse, so the folder tree and the server
    // are there for as long as the window may use them.
    ui::Root root;
    ui::FakeApi api;
    std::unique_ptr<Widget> w;

    // The order matters: the answer is registered before the server starts, and the server runs
    // before the Widget is made, because the window asks for the hardware description while it is
    // being constructed. Tests read the resulting rectangles right after this without running an
    // event loop.
    explicit Screens(const std::string &hardware = kNoSources) {
        api.add({"/system", "getinfo", "get_hardware_version", "", hardware});
        std::string why;
        // EXPECT, since a constructor cannot contain the value return that ASSERT expands to. A
        // failed start is recorded and the window is still built.
        EXPECT_TRUE(api.start(root.port("http"), &why)) << why;
        w = std::make_unique<Widget>();
    }
    // The window goes first, while its server still answers; only then is the server stopped.
    ~Screens() {
        w.reset();
        api.stop();
    }
    // Searches the whole tree below the window, not just its direct children, and gives nullptr
    // when no widget has that object name.
    QWidget *find(const char *name) const { return w->findChild<QWidget *>(QString::fromLatin1(name)); }
};

// The text of a QR code painted white on nothing: drawn on black with a
// quiet zone and inverted for the reader.
std::string read_code(QWidget *qr) {
    // 48 is twice the 24 pixel offset used in the render call, which leaves the same margin on all
    // four sides. RGB32 has no alpha, so whatever the widget leaves unpainted stays the black
    // filled in here.
    QImage img(qr->width() + 48, qr->height() + 48, QImage::Format_RGB32);
    img.fill(Qt::black);
    // DrawChildren alone leaves out the widget's own background, so the white modules land on the
    // black fill. The window need not be shown for this.
    qr->render(&img, QPoint(24, 24), QRegion(), QWidget::DrawChildren);
    // White modules on black become dark modules on white, and the black margin becomes the white
    // quiet zone.
    img.invertPixels();
    // The folder is deleted when the function returns, after the return expression has read the
    // picture. A failed save gives an empty string, which then fails the caller's comparison.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    return img.save(path) ? ui::read_qr(path.toStdString()) : std::string();
}

QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }

TEST(TD_SCREENS_SUITE, RectanglesFollowTheGridUnits) {
    Screens s;
    const int W = s.w->screen_w, H = s.w->screen_h, U = s.w->unit_h, V = s.w->unit_v;
    ASSERT_EQ(QSize(W, H), screen_size());
    ASSERT_EQ(U, W / 80);
    ASSERT_EQ(V, H / 80);
    struct Row {
        const char *name;
        QRect rect;
    };
    // Geometry is relative to the widget's parent, so a text such as Set_info_0 at (5U, 0) is
    // placed inside its row and not on the screen.
    const Row rows[] = {
        // The screens.
        {"widget_video_list", {15 * U, 13 * V, 50 * U, 54 * V}},
        {"Setting_menu_widget", {27 * U, 11 * V, 27 * U, 58 * V}},
        {"System_setting_widget", {27 * U, 3 * V, 27 * U, 74 * V}},
        {"Resolution_widget", {27 * U, 28 * V, 27 * U, 24 * V}},  // the picker's place wins
        {"Setting_hint_frame", {28 * U, 30 * V, 25 * U, 20 * V}},
        {"Hint_label", {15 * U, 70 * V, 50 * U, 4 * V}},
        {"Volume_widget", {35 * U, 30 * V, 20 * U, 20 * V}},
        {"Dashboard_frame", {-18 * U, 0, 18 * U, H}},
        // Screens anchored on the window's edges reach them whatever the
        // remainder of W / 80 and H / 80.
        {"storage", {W - 5 * U, 2 * V, 4 * V, 4 * V}},
        {"storage_num", {W - 23 * U, 2 * V, 17 * U, 4 * V}},
        {"icon_frame", {0, 75 * V, W, H - 75 * V}},
        // Truncated decimal factors.
        {"play", {U, int(1.25 * V), 4 * U, 5 * V}},
        {"Set_enter_0", {21 * U, 0, 4 * U, 4 * V}},
        {"Video_set_enter_0", {23 * U, int(0.75 * V), 3 * U, int(3.25 * V)}},
        {"Scheduled_record_return", {int(2.5 * U), 4 * V, 3 * U, 4 * V}},
        {"Video_list_return", {int(1.5 * U), 0, 10 * U, 4 * V}},
        // Settings menu texts of their own widths, video rows 4..8 indented.
        {"Set_info_0", {5 * U, 0, 13 * U, 4 * V}},
        {"Set_info_7", {5 * U, 0, 18 * U, 4 * V}},
        {"Set_info_8", {5 * U, 0, 15 * U, 4 * V}},
        {"Video_set_info_3", {2 * U, 0, 13 * U, 4 * V}},
        {"Video_set_info_4", {4 * U, 0, 13 * U, 4 * V}},
        {"Video_set_info_5", {4 * U, 0, 14 * U, 4 * V}},
        {"Video_set_icon_5", {18 * U, 0, 5 * U, 4 * V}},
        {"Video_set_icon_8", {17 * U, 0, 6 * U, 4 * V}},
        // Rows, hint bars and fixed lines.
        {"System_set_frame_13", {0, 59 * V, 27 * U, 4 * V}},
        {"System_set_hint", {0, 64 * V, 27 * U, 8 * V}},
        {"Audio_set_frame_4", {0, 15 * V, 27 * U, 4 * V}},
        {"Audio_slider_2", {13 * U, 0, 8 * U, 4 * V}},
        {"Storage_set_enter_3", {12 * U, int(0.75 * V), 7 * U, int(3.25 * V)}},
        {"Vi_info_0", {3 * U, 0, 8 * U, 4 * V}},
        {"check_info_7", {2 * U, 66 * V, 16 * U, 4 * V}},
        {"check_info_name_7", {4 * U, 70 * V, 14 * U, 4 * V}},
        {"QR_widget_f_2", {2 * U, 69 * V, 10 * V + 6, 10 * V + 6}},
        {"info_6", {13 * U, 30 * V, 13 * U, 4 * V}},
        {"Scheduled_record_stop_min", {23 * U, 24 * V, 2 * U, 4 * V}},
        {"Time_zone_list", {U, 2 * V, 27 * U, 36 * V}},
        {"widget_audio_format", {31 * U, 38 * V, 19 * U, 4 * V}},
        {"wait_m", {W / 2 - 4 * U, H / 2 - 8 * V, 20 * U, 20 * V}},
        {"bt_icon", {2 * U, 10 * V, 30 * U, 40 * V}},
    };
    // A missing widget ends the test because the next line dereferences it; a wrong rectangle is
    // only recorded, so one run reports every row that differs.
    for (const Row &r : rows) {
        QWidget *o = s.find(r.name);
        ASSERT_NE(o, nullptr) << r.name;
        EXPECT_EQ(o->geometry(), r.rect) << r.name;
    }

    // The figures each size gives, written out.
    struct Figure {
        // Rows for the other screen size are skipped, so each program checks just its own figures.
        QSize screen;
        const char *name;
        QRect rect;
    };
    // Plain pixels, independent of the unit arithmetic above. For "play" at 1920x1080, int(1.25 *
    // 13) is int(16.25) = 16 and 5 * 13 is 65. For "wait_m" at 1280x720, 640 - 4 * 16 is 576 and
    // 360 - 8 * 9 is 288.
    const Figure figures[] = {
        {{1920, 1080}, "widget_video_list", {360, 169, 1200, 702}},
        {{1920, 1080}, "start_record", {48, 30, 52, 52}},
        {{1920, 1080}, "play", {24, 16, 96, 65}},
        {{1920, 1080}, "Dashboard_frame", {-432, 0, 432, 1080}},
        {{1920, 1080}, "System_setting_widget", {648, 39, 648, 962}},
        {{1920, 1080}, "System_set_frame_13", {0, 767, 648, 52}},
        {{1920, 1080}, "System_set_hint", {0, 832, 648, 104}},
        {{1280, 720}, "Hint_label", {240, 630, 800, 36}},
        {{1280, 720}, "progress_bar", {208, 27, 944, 9}},
        {{1280, 720}, "wait_m", {576, 288, 320, 180}},
    };
    // Counts the rows that matched the screen. Without it a display of some third size would skip
    // every row and pass having compared nothing.
    int checked = 0;
    for (const Figure &f : figures) {
        if (f.screen != screen_size())
            continue;
        ++checked;
        EXPECT_EQ(s.find(f.name)->geometry(), f.rect) << f.name;
    }
    EXPECT_GT(checked, 0) << "no figures for this screen size";
}

TEST(TD_SCREENS_SUITE, ClassesFontsTablesAndTexts) {
    Screens s;
    struct Row {
        const char *name;
        const char *cls;
    };
    const Row classes[] = {
        {"widget_video_list", "widget3"}, {"wait_state", "widget1"},      {"Setting_hint_frame", "frame3"},
        {"Re_frame", "frame1"},           {"icon_frame", "frame6"},       {"page_info_frame", "frame5"},
        {"Setting_frame_0", "frame4"},    {"Setting_frame_1", "frame1"},  {"Vi_frame_0", "frame1"},
        {"Vi_frame_1", "frame4"},         {"Vi_info_0", "label10"},       {"check_info_3", "label10"},
        {"year", "label7"},               {"HDCP_hint", "label9"},        {"Support", "pushbutton6"},
        {"Add_Scheduled_record_task_icon", "pushbutton5"},                {"video_list", "tablewidget2"},
        {"Time_zone_list", "tablewidget3"}, {"Scheduled_record_task_save", "pushbutton6"},
        {"Scheduled_record_stop_hour", "label7"},
    };
    // "class" is a dynamic property that the sheet's [class="..."] selectors match on. A widget
    // without it yields an empty string and fails here.
    for (const Row &r : classes)
        EXPECT_EQ(s.find(r.name)->property("class").toString(), QString::fromLatin1(r.cls)) << r.name;
    // The focus classes' corners, as their looks give them: the date and
    // time fields round theirs like the rows do.
    const QString sheet = s.w->styleSheet();
    const std::pair<const char *, const char *> radii[] = {
        {"QFrame[class=\"frame1\"]", "4px"},        {"QFrame[class=\"frame4\"]", "4px"},
        {"QPushButton[class=\"pushbutton5\"]", "5px"}, {"QPushButton[class=\"pushbutton6\"]", "5px"},
        {"QLabel[class=\"label7\"]", "4px"},        {"QLabel[class=\"label8\"]", "4px"},
    };
    for (const auto &[selector, radius] : radii) {
        // Finds the first place the selector occurs and reads up to the next closing brace, so the
        // radius has to stand in that first rule, spelled with one space after the colon.
        const int at = sheet.indexOf(QString::fromLatin1(selector));
        ASSERT_GE(at, 0) << selector;
        const QString rule = sheet.mid(at, sheet.indexOf('}', at) - at);
        EXPECT_TRUE(rule.contains(QStringLiteral("border-radius: ") + radius)) << selector << ": " << rule.toStdString();
    }

    Ui_Widget *ui = s.w->ui;
    EXPECT_EQ(ui->Setting_Title->font(), s.w->title_font);
    EXPECT_EQ(s.w->title_font.pixelSize(), 33);
    EXPECT_EQ(s.w->title_font.weight(), 75);
    EXPECT_EQ(ui->Time_zone_list->font().pixelSize(), 28);
    EXPECT_EQ(ui->Resolution_list->font().pixelSize(), 30);
    EXPECT_EQ(ui->Time_zone_list->rowCount(), 25);
    EXPECT_EQ(ui->audio_format_list->rowCount(), 2);
    EXPECT_EQ(ui->video_list->columnCount(), 5);
    // The list's screen is hidden after start, so isVisible would be false for both headers.
    // isVisibleTo asks whether the header would show once its table does.
    EXPECT_TRUE(ui->video_list->horizontalHeader()->isVisibleTo(ui->video_list));
    EXPECT_FALSE(ui->stream_list->horizontalHeader()->isVisibleTo(ui->stream_list));
    // Column widths follow the horizontal unit: 11 * 24 is 264 pixels at 1920 wide, 11 * 16 is 176
    // at 1280.
    EXPECT_EQ(ui->Scheduled_record_list->columnWidth(4), 11 * s.w->unit_h);
    EXPECT_EQ(ui->Scheduled_record_list->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(ui->REC->text(), QStringLiteral("[      Stop   ]"));
    EXPECT_EQ(ui->PT->text(), QStringLiteral("[      Photo]"));
    EXPECT_EQ(ui->Hint_label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(ui->storage_num->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(ui->photograph->styleSheet(), QStringLiteral("background-color: rgba(255, 255, 255, 0)"));

    // A label picture is never larger than asked and keeps its shape.
    const int V = s.w->unit_v;
    const QPixmap icon = ui->Set_icon_0->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(icon.isNull());
    // Upper bounds and not equality, because keeping the picture's shape can leave one side
    // shorter than the box. The box is 39 pixels square at 1080 lines and 27 at 720.
    EXPECT_LE(icon.width(), 3 * V);
    EXPECT_LE(icon.height(), 3 * V);
    EXPECT_FALSE(ui->Help_info->pixmap(Qt::ReturnByValue).isNull());
    // The info panel's QR code carries the help page's address.
    EXPECT_EQ(read_code(ui->QR_widget_2), screens::kHelpPageAddress);
    EXPECT_NE(ui->wait_m->movie(), nullptr);
    // The movie runs from the start even though the wait frame itself is hidden then.
    EXPECT_EQ(ui->wait_m->movie()->state(), QMovie::Running);
}

// The help page's address is a setting of touchdeck's own document: the
// QR code carries a set address, and the factory one for a missing file, a
// member that is no text and an address that is no web page.
TEST(TD_SCREENS_SUITE, TheHelpPageAddressIsASetting) {
    struct Row {
        const char *file;  // nullptr: no file
        const char *shown;
    };
    // Covers each way to the factory address: no file, a number where text belongs, a scheme other
    // than a web page's, and text that does not parse. The accepted address has a query, which
    // must reach the code unchanged.
    const Row rows[] = {
        {nullptr, screens::kHelpPageAddress},
        {R"({"help_page_address": "http://help.example.net/deck?lang=en"})", "http://help.example.net/deck?lang=en"},
        {R"({"help_page_address": 17})", screens::kHelpPageAddress},
        {R"({"help_page_address": "ftp://help.example.net/deck"})", screens::kHelpPageAddress},
        {"not json", screens::kHelpPageAddress},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file ? r.file : "no file");
        ui::Root root;
        const std::string path = root.path() + screens::kSetupPath;
        // Cleared first, so the nullptr row runs without a file whatever a fresh root contains.
        std::remove(path.c_str());
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before the Widget is made.
        if (r.file)
            std::ofstream(path) << r.file;
        ui::FakeApi api;
        api.add({"/system", "getinfo", "get_hardware_version", "", kNoSources});
        std::string why;
        ASSERT_TRUE(api.start(root.port("http"), &why)) << why;
        // Made after the file is in place, since nothing later in this test would make it read the
        // address again. Declared last, it is also destroyed before the server and the root.
        Widget w;
        EXPECT_EQ(read_code(w.ui->QR_widget_2), r.shown);
    }
}

TEST(TD_SCREENS_SUITE, OnlyTheRecordScreenIsUpAfterStart) {
    Screens s;
    QStringList visible;
    // Direct children only, as the screens are siblings under this widget; the cast skips children
    // that are not widgets.
    for (QObject *child : s.w->ui->widget->children()) {
        auto *cw = qobject_cast<QWidget *>(child);
        if (cw && cw->isVisibleTo(s.w.get()))
            visible << cw->objectName();
    }
    // Sorted so that the comparison does not depend on the order in which the form creates its
    // widgets.
    visible.sort();
    // Dashboard_frame counts as visible although it stands at x = -18U, left of the window:
    // isVisibleTo looks at hidden flags and not at position. Hint_label is up as well, but its
    // text is empty.
    EXPECT_EQ(visible, QStringList({"Dashboard_frame", "Hint_label", "Hint_label_w", "widget_record"}));
    EXPECT_FALSE(s.w->ui->wait_state->isVisibleTo(s.w.get()));
    EXPECT_FALSE(s.w->ui->Volume_widget->isVisibleTo(s.w.get()));
    // The gauge is on its way to full (its newest animation's end; the
    // widget starts one of its own when made), not waited for.
    const auto gauge = s.w->ui->Volume_widget->findChildren<QPropertyAnimation *>();
    // last() below needs a non-empty list, so this has to stop the test.
    ASSERT_FALSE(gauge.isEmpty());
    // Children are listed in the order they were added, so the last animation is the newest one.
    EXPECT_EQ(gauge.last()->endValue().toFloat(), 100.0f);
    EXPECT_TRUE(s.w->ui->Hint_label->text().isEmpty());
    EXPECT_EQ(s.w->busy_state, 0);
    EXPECT_EQ(s.w->hint_focus, 1);
    // Hide_all_screens goes by this flag and not by the panel's position when it decides whether
    // to slide.
    EXPECT_FALSE(s.w->panel_open);
    // Shown again by nothing in the system.
    for (const char *name : {"Angle_left_up", "Playback", "Setting_frame_9", "Video_set_frame_9", "Audio_set_frame_2",
                             "info_name_6", "QR_widget_f", "Scheduled_record_disk", "Checking", "mode_change"})
        EXPECT_FALSE(s.find(name)->isVisibleTo(s.w.get())) << name;
}

TEST(TD_SCREENS_SUITE, HidingAllSlidesAnOpenPanelAwayOnce) {
    Screens s;
    QPropertyAnimation *anim = s.w->panel_anim;
    ASSERT_NE(anim, nullptr);
    const QRect closed = s.w->ui->Dashboard_frame->geometry();

    // With the flag false the call must neither start the animation nor move the frame.
    s.w->Hide_all_screens();
    EXPECT_EQ(anim->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(s.w->ui->Dashboard_frame->geometry(), closed);

    const int w = 18 * s.w->unit_h, H = s.w->screen_h;
    // Only the flag is set and the frame stays off screen. The slide must still start at x = 0,
    // which shows that its start value is fixed and not taken from where the frame stands.
    s.w->panel_open = true;
    s.w->Hide_all_screens();
    // Cleared as soon as the slide starts, not when it ends, so a further call does not start it
    // over.
    EXPECT_FALSE(s.w->panel_open);
    EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
    EXPECT_EQ(anim->startValue().toRect(), QRect(0, 0, w, H));
    // The slide ends a whole window width to the left, further than the 18 units at which the
    // panel stands after start. The place it comes to rest is therefore recorded anew in `away`
    // instead of being compared with `closed`.
    EXPECT_EQ(anim->endValue().toRect(), QRect(-s.w->width(), 0, w, H));
    // Jumps to the end without an event loop: the frame gets its end value and the animation stops
    // by itself.
    anim->setCurrentTime(anim->duration());
    EXPECT_EQ(s.w->ui->Dashboard_frame->geometry(), QRect(-s.w->width(), 0, w, H));
    const QRect away = s.w->ui->Dashboard_frame->geometry();
    s.w->Hide_all_screens();
    EXPECT_EQ(anim->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(s.w->ui->Dashboard_frame->geometry(), away);
}

TEST(TD_SCREENS_SUITE, AudioSourcePickerIsSizedByTheSourceCount) {
    struct Case {
        const char *sources;  // functions.audio_input_source_list; nullptr: none in the reply
        int n;                // 0: the form's rectangles and no rows
    };
    // An array counts by its elements, an object by its members, and a lone string as one source.
    // An empty list and one of five fall back to the form, just like a reply without a list.
    const Case cases[] = {
        {"[1]", 1},         {"[1,2]", 2}, {"[1,2,3]", 3},       {R"({"a":1,"b":2,"c":3,"d":4})", 4},
        {R"("line")", 1},   {"[]", 0},    {"[1,2,3,4,5]", 0},   {nullptr, 0},
    };
    // Kept outside the block so that the first window and its server are gone before the loop
    // starts its own.
    QRect form_panel, form_table;
    {
        Screens bare;
        form_panel = bare.w->ui->widget_audio_source->geometry();
        form_table = bare.w->ui->audio_source_list->geometry();
        EXPECT_EQ(bare.w->ui->audio_source_list->rowCount(), 0);
        EXPECT_TRUE(bare.w->audio_sources.is_null());
    }
    for (const Case &c : cases) {
        // The fragment is spliced in as raw JSON, and the three braces close functions, data and
        // the reply. In the nullptr case "functions" is a string, so a value of the wrong type is
        // tried as well as the absent one in kNoSources.
        const std::string reply =
            c.sources ? std::string(R"({"status":"00000","data":{"functions":{"audio_input_source_list":)") +
                            c.sources + "}}}"
                      : std::string(R"({"status":"00000","data":{"functions":"none"}})");
        Screens s(reply);
        const int U = s.w->unit_h, V = s.w->unit_v;
        QTableWidget *t = s.w->ui->audio_source_list;
        const std::string what = c.sources ? c.sources : "functions no object";
        if (c.n == 0) {
            EXPECT_EQ(s.w->ui->widget_audio_source->geometry(), form_panel) << what;
            EXPECT_EQ(t->geometry(), form_table) << what;
            EXPECT_EQ(t->rowCount(), 0) << what;
            continue;
        }
        // Four vertical units per source, with the panel centred on 40V. Three sources at V = 13
        // give h = 156 and a top of 520 - 78 = 442; one source at V = 9 gives 36 and 342.
        const int h = 4 * c.n * V;
        EXPECT_EQ(s.w->ui->widget_audio_source->geometry(), QRect(31 * U, 40 * V - h / 2, 19 * U, h)) << what;
        EXPECT_EQ(t->geometry(), QRect(0, 0, 19 * U, h)) << what;
        // The table never has fewer than three rows once sources are named, yet its height follows
        // the real count, so with one source the other two rows lie outside the panel.
        EXPECT_EQ(t->rowCount(), c.n < 3 ? 3 : c.n) << what;
    }
}

TEST(TD_SCREENS_SUITE, ShotOfEveryScreen) {
    Screens s;
    // The local name `ui` does not hide the namespace in ui::shot, because lookup before ::
    // ignores variables.
    Ui_Widget *ui = s.w->ui;

    // Taken before anything is hidden, so it shows what start-up itself leaves on the screen.
    ui::shot(s.w.get(), "record screen at start");
    const std::vector<std::pair<QWidget *, const char *>> screens = {
        {ui->widget_Play, "playback"},
        {ui->widget_video_list, "recorded files"},
        {ui->widget_stream, "streams"},
        {ui->Setting_menu_widget, "settings menu"},
        {ui->Scheduled_record_widget, "scheduled recordings"},
        {ui->Scheduled_record_set_widget, "scheduled recording editor"},
        {ui->Video_setting_widget, "video settings"},
        {ui->Audio_setting_widget, "audio settings"},
        {ui->Storage_setting_widget, "storage settings"},
        {ui->System_setting_widget, "system settings"},
        {ui->Device_info_widget, "device information"},
        {ui->System_time_widget, "system time"},
        {ui->Resolution_widget, "output resolution picker"},
        {ui->Time_zone_widget, "time zone picker"},
        {ui->widget_audio_format, "audio format picker"},
        {ui->widget_audio_source, "audio source picker"},
        {ui->HDCP_widget, "HDCP"},
        {ui->Vi_widget, "video input"},
        {ui->QR_info_widget, "QR information"},
        {ui->List_widget, "list"},
        {ui->Help_widget, "help"},
        {ui->widget_bt_set, "bluetooth"},
        {ui->Auto_pair_widget, "bluetooth pairing"},
        {ui->Setting_hint_frame, "confirm frame"},
        {ui->wait_state, "wait"},
    };
    // Everything is hidden before each screen is shown, so no shot contains the one before it.
    for (const auto &screen : screens) {
        s.w->Hide_all_screens();
        screen.first->show();
        EXPECT_FALSE(ui::shot(s.w.get(), screen.second).empty()) << screen.second;
    }
    s.w->Hide_all_screens();
    // The wait frame was the last screen shown. Hiding it by name keeps it out of the panel's shot
    // whether or not Hide_all_screens covers it.
    ui->wait_state->hide();
    // The panel is moved in directly, without the animation and with panel_open still false, so
    // the shot has no slide to wait for.
    ui->Dashboard_frame->move(0, 0);
    EXPECT_FALSE(ui::shot(s.w.get(), "info panel").empty());
}

}  // namespace
