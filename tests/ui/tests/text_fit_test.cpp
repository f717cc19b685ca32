// The shots' check of texts that do not fit: what it finds on a fixture
// of each kind of fault and of each kind of text drawn as meant, and that
// a shot fails the running test on a fault no list holds.
#include "kit.h"
#include "shot.h"
#include "text_fit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QPushButton>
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
        // Cells: a view that elides does so on purpose, one that does not cuts.
        for (const bool elide : {true, false}) {
            auto *t = new QTableWidget(1, 1, &window);
            t->setObjectName(elide ? "elides" : "cut_cells");
            t->setGeometry(0, elide ? 200 : 300, 300, 90);
            t->setColumnWidth(0, 60);
            t->setTextElideMode(elide ? Qt::ElideRight : Qt::ElideNone);
            t->setItem(0, 0, new QTableWidgetItem("A cell's text far wider than its column"));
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
        "Window/cut_cells/cell(0,0) wider",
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
    png = ui::shot(&fine, "texts that fit");
    EXPECT_FALSE(std::ifstream(png.substr(0, png.size() - 4) + ".text.txt").good());
}

TEST(UiTextFit, TheListsHoldTheirEntriesByProgramWidgetClassAndFault) {
    EXPECT_EQ(ui::tested_program("lcd_shell_start_tests"), "lcdpanel");
    EXPECT_EQ(ui::tested_program("touchdeck_screens_1920x1080_tests"), "touchdeck");
    EXPECT_EQ(ui::tested_program("joypanel_look_lcd_tests"), "joypanel");
    ui::TextFault rolling{"QWidget/RollingLabel", "RollingLabel", "A long text", "wider", {}, {}, ""};
    EXPECT_STREQ(ui::text_fault_listed(rolling, "lcdpanel"), "reviewed");
    EXPECT_STREQ(ui::text_fault_listed(rolling, "touchdeck"), "reviewed");
    EXPECT_EQ(ui::text_fault_listed(rolling, "joypanel"), nullptr);
    rolling.cls = "QLabel";
    EXPECT_EQ(ui::text_fault_listed(rolling, "lcdpanel"), nullptr);
}

} // namespace
