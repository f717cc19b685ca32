// The shots' check of texts that do not fit: what it finds on a fixture
// of each kind of fault and of each kind of text drawn as meant, and that
// a shot fails the running test on a fault no list holds.
#include "kit.h"
#include "shot.h"
#include "text_fit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTableWidget>
#include <QWidget>

#include <fstream>
#include <set>
#include <string>

namespace {

QLabel *label(QWidget *parent, const char *name, const QString &text, QRect geo, int px = 16) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geo);
    QFont f = l->font();
    f.setPixelSize(px);
    l->setFont(f);
    return l;
}

// One window of each kind of text: `cut_` are the faults, the rest fit.
struct Fixture {
    QWidget window;
    Fixture() {
        window.setObjectName("Window");
        window.resize(600, 400);
        label(&window, "fits", "Fits", QRect(0, 0, 200, 30));
        label(&window, "cut_wide", "A text far wider than its box", QRect(0, 30, 60, 30));
        label(&window, "cut_tall", "Tall", QRect(0, 60, 200, 14), 30);
        QLabel *wrapped = label(&window, "wraps", "A text that wraps onto three lines", QRect(0, 80, 110, 80));
        wrapped->setWordWrap(true);
        QLabel *too_few = label(&window, "cut_wrapped", "A text that wraps onto three lines", QRect(0, 160, 110, 20));
        too_few->setWordWrap(true);
        // Past its parent's edge: the parent cuts what the label would show.
        auto *panel = new QWidget(&window);
        panel->setObjectName("panel");
        panel->setGeometry(220, 0, 100, 40);
        label(panel, "cut_by_parent", "Right side text", QRect(60, 0, 100, 30));
        auto *button = new QPushButton("A button's long text", &window);
        button->setObjectName("cut_button");
        button->setGeometry(220, 50, 60, 30);
        auto *ok = new QPushButton("OK", &window);
        ok->setObjectName("ok");
        ok->setGeometry(300, 50, 80, 30);
        // A picture over the words, one in the blank the text leaves, and a
        // bare button (a panel) under them.
        label(&window, "cut_covered", "Left: back", QRect(220, 90, 200, 30));
        QPixmap pix(16, 16);
        pix.fill(Qt::darkBlue);
        QLabel *icon = label(&window, "icon", "", QRect(222, 92, 60, 20));
        icon->setPixmap(pix);
        // A picture whose square reaches over the words but whose drawing
        // stands clear of them, as a guide beside its hint.
        QPixmap guide(150, 30);
        guide.fill(Qt::transparent);
        {
            QPainter p(&guide);
            p.fillRect(110, 5, 40, 20, Qt::darkBlue);
        }
        label(&window, "guide", "", QRect(250, 90, 150, 30))->setPixmap(guide);
        label(&window, "blank_for_icon", "[          Stop]", QRect(220, 130, 200, 30));
        QLabel *mark = label(&window, "mark", "", QRect(232, 135, 16, 16));
        mark->setPixmap(pix);
        auto *panel_button = new QPushButton(&window);
        panel_button->setGeometry(220, 130, 100, 30);
        panel_button->lower();
        // Rows scrolled out of a scroll area are not cut.
        auto *area = new QScrollArea(&window);
        area->setGeometry(400, 0, 150, 60);
        auto *rows = new QWidget;
        rows->resize(130, 300);
        for (int k = 0; k < 10; ++k)
            label(rows, "row", "Row", QRect(0, 30 * k, 100, 30));
        area->setWidget(rows);
        // Cells: a view that elides does so on purpose, one that does not
        // cuts; one that wraps shows the lines its row has room for.
        for (const bool elide : {true, false}) {
            auto *t = new QTableWidget(1, 1, &window);
            t->setObjectName(elide ? "elides" : "cut_cells");
            t->setGeometry(0, elide ? 200 : 300, 300, 90);
            t->setColumnWidth(0, 60);
            t->setWordWrap(false);
            t->setTextElideMode(elide ? Qt::ElideRight : Qt::ElideNone);
            t->setItem(0, 0, new QTableWidgetItem("A cell's text far wider than its column"));
        }
        for (const int rows : {2, 1}) {
            auto *t = new QTableWidget(1, 1, &window);
            t->setObjectName(rows == 2 ? "wraps_cells" : "cut_wrapped_cells");
            t->setGeometry(300, rows == 2 ? 200 : 300, 300, 90);
            QFont f = t->font();
            f.setPixelSize(16);
            t->setFont(f);
            t->setColumnWidth(0, 150);
            t->setTextElideMode(Qt::ElideNone);
            t->setRowHeight(0, rows == 2 ? 60 : 30);
            t->setItem(0, 0, new QTableWidgetItem("Two lines of cell text"));
        }
        window.show();
    }
};

std::set<std::string> faults_of(QWidget *w) {
    std::set<std::string> out;
    for (const auto &f : ui::text_faults(w))
        out.insert(f.path + " " + f.fault);
    return out;
}

TEST(UiTextFit, FindsTextsWiderOrTallerThanTheirBoxesAndCoveredOnesAndNothingThatFits) {
    Fixture fx;
    const std::set<std::string> want = {
        "Window/cut_wide wider",      "Window/cut_tall taller",       "Window/cut_wrapped taller",
        "Window/panel/cut_by_parent wider", "Window/cut_button wider", "Window/cut_covered covered",
        "Window/cut_cells/cell(0,0) wider",  "Window/cut_wrapped_cells/cell(0,0) taller",
    };
    EXPECT_EQ(faults_of(&fx.window), want);
    // The message names the widget, its text, its box and what the text takes.
    for (const auto &f : ui::text_faults(&fx.window))
        if (f.path == "Window/cut_wide") {
            const std::string line = ui::describe(f);
            EXPECT_NE(line.find("Window/cut_wide (QLabel) \"A text far wider than its box\": wider; box 60x30+0+30, text "),
                      std::string::npos)
                << line;
        }
}

TEST(UiTextFit, AShotFailsTheTestOnAFaultNoListHoldsAndMarksItsThumbnail) {
    Fixture fx;
    std::string png;
    EXPECT_NONFATAL_FAILURE(png = ui::shot(&fx.window, "texts that do not fit"),
                            "Window/cut_covered (QLabel) \"Left: back\": covered by Window/icon; box 200x30+220+90");
    ASSERT_FALSE(png.empty());
    const std::string base = png.substr(0, png.size() - 4);
    const std::string listed = e2e::slurp(base + ".text.txt");
    EXPECT_NE(listed.find("Window/cut_tall (QLabel) \"Tall\": taller"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("Window/guide"), std::string::npos) << listed;
    const QImage thumb(QString::fromStdString(base + ".thumb.png"));
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.pixelColor(1, thumb.height() / 2), QColor(Qt::red));

    // Without the faults the shot passes and leaves no list.
    QWidget fine;
    fine.resize(200, 40);
    label(&fine, "fits", "Fits", QRect(0, 0, 200, 30));
    fine.show();
    png = ui::shot(&fine, "texts that fit");
    EXPECT_FALSE(std::ifstream(png.substr(0, png.size() - 4) + ".text.txt").good());
}

// A question on a frame over a page and a picker, as the confirmations
// stand over the screens: `alpha` is the frame's background.
struct Layers {
    QWidget window;
    QWidget *frame;
    Layers(int alpha) {
        window.setObjectName("Window");
        window.resize(600, 300);
        // The page under everything: a backdrop picture that spans it, a
        // row of text, and a picker list with two rows.
        auto *page = new QWidget(&window);
        page->setObjectName("page");
        page->setGeometry(0, 0, 600, 300);
        QPixmap wall(600, 300);
        wall.fill(Qt::darkGreen);
        label(page, "backdrop", "", QRect(0, 0, 600, 300))->setPixmap(wall);
        label(page, "row", "HDMI   Line in   USB", QRect(100, 100, 400, 40), 24);
        auto *picker = new QTableWidget(2, 1, page);
        picker->setObjectName("picker");
        picker->setGeometry(100, 180, 400, 80);
        picker->setColumnWidth(0, 400);
        picker->setItem(0, 0, new QTableWidgetItem("First"));
        picker->setItem(1, 0, new QTableWidgetItem("Second"));
        // The frame of the question over the page's row and picker.
        frame = new QFrame(&window);
        frame->setObjectName("question_frame");
        frame->setGeometry(50, 90, 500, 200);
        frame->setStyleSheet(QStringLiteral("QFrame#question_frame { background-color: rgba(23, 23, 23, %1); }")
                                 .arg(alpha));
        label(frame, "question", "Change the audio source to HDMI", QRect(10, 10, 480, 40), 24);
        label(frame, "hint", "Select: yes     Back: no", QRect(10, 100, 480, 40), 24);
        window.show();
    }
};

TEST(UiTextFit, ATextOnASeeThroughFrameIsCoveredByWhatShowsUnderIt) {
    {
        // 220 of 255 lets the page's row and the picker's cells through;
        // the backdrop picture is the page's background, not a mark.
        Layers fx(220);
        std::set<std::string> marks;
        for (const auto &f : ui::text_faults(&fx.window))
            marks.insert(f.path + " " + f.fault + " " + f.other);
        EXPECT_EQ(marks, (std::set<std::string>{"Window/question_frame/question covered Window/page/row",
                                                 "Window/question_frame/hint covered Window/page/picker"}));
        // A shot of the frame alone checks it over what is under it too.
        EXPECT_EQ(ui::text_faults(fx.frame).size(), 2u);
    }
    {
        Layers fx(255);
        EXPECT_TRUE(ui::text_faults(&fx.window).empty());
    }
}

// A shot shows what the screen shows at the widget: a see-through frame
// over what is under it, a see-through window over black.
TEST(UiShot, AShotIsWhatTheScreenShowsWhereTheWidgetIs) {
    Layers fx(0);
    std::string png;
    EXPECT_NONFATAL_FAILURE(png = ui::shot(fx.frame, "a question on a see-through frame"), "covered by");
    const QImage frame(QString::fromStdString(png));
    ASSERT_EQ(frame.size(), QSize(500, 200));
    EXPECT_EQ(frame.pixelColor(5, 5), QColor(Qt::darkGreen));

    QWidget see_through;
    see_through.setAttribute(Qt::WA_TranslucentBackground);
    see_through.resize(200, 40);
    label(&see_through, "fits", "Fits", QRect(0, 0, 200, 30));
    see_through.show();
    const QImage over(QString::fromStdString(ui::shot(&see_through, "a see-through window")));
    ASSERT_FALSE(over.isNull());
    EXPECT_EQ(over.pixelColor(150, 35), QColor(Qt::black));
    EXPECT_FALSE(over.hasAlphaChannel());
}

// A window the test never showed keeps, in a frame hidden while its sheet
// changed, the style of the sheet before: the shot paints it as the device
// does, which shows its window from the start.
TEST(UiShot, AFrameOfAWindowNeverShownPaintsItsCurrentSheet) {
    QWidget window;
    window.resize(200, 100);
    auto *frame = new QFrame(&window);
    frame->setGeometry(0, 0, 200, 100);
    frame->setProperty("class", "a");
    window.setStyleSheet(R"(QFrame[class="a"] { background-color: rgb(255, 0, 0); })");
    frame->hide();
    frame->setProperty("class", "b");
    window.setStyleSheet(R"(QFrame[class="b"] { background-color: rgb(0, 0, 255); })");
    frame->show();
    const QImage img(QString::fromStdString(ui::shot(&window, "a frame shown after a sheet change")));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.pixelColor(100, 50), QColor(0, 0, 255));
}

// The offscreen platform's 800x600 screen is no device's: a window that
// fills it is refused, a smaller one (a panel's 640x172) is shot.
TEST(UiShot, AWindowThatFillsTheOffscreenScreenIsRefused) {
    QWidget full;
    full.resize(QGuiApplication::primaryScreen()->geometry().size());
    full.show();
    std::string png = "unset";
    EXPECT_NONFATAL_FAILURE(png = ui::shot(&full, "the offscreen screen"), "no device shows that size");
    EXPECT_EQ(png, "");
    QWidget panel;
    panel.resize(640, 172);
    panel.show();
    EXPECT_NE(ui::shot(&panel, "a panel"), "");
}

TEST(UiTextFit, TheListsHoldTheirEntriesByProgramWidgetClassAndFault) {
    EXPECT_EQ(ui::tested_program("lcd_shell_start_tests"), "lcdpanel");
    EXPECT_EQ(ui::tested_program("touchdeck_screens_1920x1080_tests"), "touchdeck");
    EXPECT_EQ(ui::tested_program("joypanel_look_lcd_tests"), "joypanel");
    ui::TextFault rolling{"QWidget/RollingLabel", "RollingLabel", "A long text", "wider", {}, {}, ""};
    EXPECT_STREQ(ui::text_fault_listed(rolling, "lcdpanel"), "reviewed");
    EXPECT_EQ(ui::text_fault_listed(rolling, "joypanel"), nullptr);
    rolling.cls = "QLabel";
    EXPECT_EQ(ui::text_fault_listed(rolling, "lcdpanel"), nullptr);
}

} // namespace
