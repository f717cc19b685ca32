// The page frame and the style sheets: the font tables, both sheets
// applied without a warning of Qt's style-sheet parser, a rule in both for
// every "class" and state value the pages set, colours but no geometry
// changed by a theme switch, and a tour of the pages in all five languages
// without a missing text.
#include "mainmenupages.h"
#include "pageframe.h"
#include "statusbarwidget.h"
#include "statuspages.h"

#include "page_host.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace lcd_pageframe {

using pages_test::PageHost;

// Entry 0 is a plain QFont and entry i from 1 on has the base plus i - 1 pixels, so with base 15
// entry 1 is 15 px and entry 13 is 15 + 12 = 27 px. Code that picks a size by index relies on this
// offset.
TEST(PageFrame, TheFontTableKeepsTheDefaultFirstAndCountsUpFromTheBase) {
    const pageframe::FontTable fonts = pageframe::makeFontTable(15);
    EXPECT_EQ(fonts[0], QFont());
    EXPECT_EQ(fonts[1].pixelSize(), 15);
    EXPECT_EQ(fonts[13].pixelSize(), 27);
}

// The slot type sets how much of a long text stays. For type 1, 21 Latin letters become the first
// 14, three dots and the last 4, while 19 letters pass unchanged. Chinese text is cut sooner and
// loses its tail: 12 characters become 10 and the dots, 11 stay whole. Type 3 leaves just the dots
// of a two-character text, and type 4 returns the 21 letters uncut.
TEST(PageFrame, ElideMiddleTextBySlotType) {
    const QString latin21 = "abcdefghijklmnopqrstu";
    const QString cjk12 = QString::fromUtf8("一二三四五六七八九十一二");
    const struct {
        QString text;
        int type;
        QString want;
    } rows[] = {
        {"", 1, ""},
        {latin21, 1, "abcdefghijklmn...rstu"},
        {latin21.left(19), 1, latin21.left(19)},
        {cjk12, 1, cjk12.left(10) + "..."},
        {cjk12.left(11), 1, cjk12.left(11)},
        {cjk12.left(2), 3, "..."},
        {latin21, 4, latin21},
        {latin21, 5, "abcde...rstu"},
        {latin21, 9, "abcd...rstu"},
        {cjk12.left(6), 0, cjk12.left(4) + "..."},
    };
    for (const auto &r : rows)
        EXPECT_EQ(elideMiddleText(r.text, r.type), r.want) << r.text.toStdString() << " type " << r.type;
}

// Every page of this frame, built and refreshed into a main state.
struct Pages {
    // The pages are children of the host's window, which deletes them; the pointers kept here own
    // nothing. Build this before PageHost::show(): Qt shows existing children along with their
    // parent, but a child added to a visible parent stays hidden until it is shown itself.
    explicit Pages(PageHost &h) : host(h) {
        // The bar takes the top 30 pixels, hence (0, 0) instead of the default place. It stays out
        // of `stack`, so the loops over the pages leave it alone.
        bar = h.place(new StatusBarWidget(&h.texts, &h.window), QPoint(0, 0));
        StatusBarVM barVm;
        barVm.recordingActive = true;
        barVm.streamPublishing = true;
        barVm.lcdLockState = 1;
        barVm.storageLevel = 2;
        bar->updateFromVm(barVm);

        p1 = add(new StatusPage1Widget(&h.texts, &h.window));
        StatusPage1VM vm1;
        vm1.dashboardValid = 1;
        vm1.cpuTempC = 80;
        p1->updateFromVm(vm1);
        p2 = add(new StatusPage2Widget(&h.texts, &h.window));
        StatusPage2VM vm2;
        p2->updateFromVm(vm2);
        p3 = add(new StatusPage3Widget(&h.texts, &h.window));
        p3->updateFromVm(StatusPage3VM());
        m1 = add(new MainMenuPage1Widget(&h.texts, &h.window));
        m1->updateFromVm(0);
        m2 = add(new MainMenuPage2Widget(&h.texts, &h.window));
        m2->updateFromVm(0);
    }
    // Pages are created one after another in the same spot, and Qt stacks a later child above an
    // earlier one. Returning the concrete type lets the caller go on to the page's own
    // updateFromVm().
    template <class P> P *add(P *page) {
        page->move(0, 30);
        stack.push_back(page);
        return page;
    }
    // The window as it shows `page`: the others hidden, as its stack does.
    void showOnly(QWidget *page) { host.showOnly(page); }
    // Every page shown again, the last added on top.
    void showAll() {
        for (QWidget *p : stack)
            p->show();
        QCoreApplication::processEvents();
    }
    PageHost &host;
    StatusBarWidget *bar;
    StatusPage1Widget *p1;
    StatusPage2Widget *p2;
    StatusPage3Widget *p3;
    MainMenuPage1Widget *m1;
    MainMenuPage2Widget *m2;
    std::vector<QWidget *> stack;
};

// The warnings of Qt's style-sheet parser and of its property setter.
void failOnStyleWarnings() {
    // Call this before a PageHost is made, because its constructor already applies a style sheet
    // and may trigger the messages.
    ui::fail_on_message("Could not parse");
    ui::fail_on_message("does not have a property named");
    ui::fail_on_message("Unknown property");
}

// The rules are looked up for the properties the widgets hold at that moment, so the check reaches
// just the states that the Pages constructor leaves behind. To have a new state value covered,
// give the view model there the values that lead to it.
TEST(StyleSheets, BothLoadAndEveryClassAndStateThePagesSetHasARule) {
    failOnStyleWarnings();
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        const QString sheet = pageframe::loadStyleSheet(theme);
        ASSERT_FALSE(sheet.isEmpty());
        // A lost brace can make the parser swallow the rules after it, and the text search of
        // missingRules() would still find them.
        EXPECT_EQ(sheet.count('{'), sheet.count('}'));
        PageHost h(theme);
        Pages pages(h);
        ASSERT_TRUE(h.show());
        for (QWidget *page : pages.stack) {
            page->raise();
            QCoreApplication::processEvents();
        }

        const std::set<std::string> missing = pages_test::missingRules(&h.window, sheet);
        EXPECT_TRUE(missing.empty()) << pages_test::joined(missing);
    }
}

// missingRules() builds the same selector text, so an icon of this class in state "active-green"
// would be reported as missing under theme 0. The background checks compare literal text,
// including the line break and the four-space indent, so reformatting the sheets breaks them.
TEST(StyleSheets, ActiveGreenHasARuleInTheBlueSheetAlone) {
    const QString green = "[class=\"v2-p2-status-icon\"][icon-state=\"active-green\"]";
    EXPECT_TRUE(pageframe::loadStyleSheet(1).contains(green));
    EXPECT_FALSE(pageframe::loadStyleSheet(0).contains(green));
    EXPECT_TRUE(pageframe::loadStyleSheet(0).contains("QWidget[class=\"widget1\"] {\n    background-color: #111111;"));
    EXPECT_TRUE(pageframe::loadStyleSheet(1).contains("QWidget[class=\"widget1\"] {\n    background-color: #002170;"));
}

// What must stay equal across a theme switch. Colours are not part of it, so they may differ
// freely.
struct Look {
    // Relative to the parent widget: when a container moves, the container differs but its
    // children do not.
    QRect geometry;
    int pixelSize;
    bool bold;
    bool operator==(const Look &o) const {
        return geometry == o.geometry && pixelSize == o.pixelSize && bold == o.bold;
    }
};

// Covers descendants at every depth but not `top` itself. The keys are widget addresses, so two
// results can be compared only if no widget was created or deleted in between.
std::map<QWidget *, Look> looks(QWidget *top) {
    std::map<QWidget *, Look> out;
    for (QWidget *w : top->findChildren<QWidget *>())
        out[w] = {w->geometry(), w->font().pixelSize(), w->font().bold()};
    return out;
}

TEST(StyleSheets, SwitchingThemesChangesColoursAndNoGeometry) {
    failOnStyleWarnings();
    PageHost h(0);
    Pages pages(h);
    ASSERT_TRUE(h.show());
    pages.p1->raise();
    QCoreApplication::processEvents();
    const auto black = looks(&h.window);
    // grab() renders the page itself, so pages lying over it do not matter, and (600, 130) is in
    // the page's own coordinates.
    const QRgb blackBackground = pages.p1->grab().toImage().pixel(600, 130);
    pages.showOnly(pages.p1);
    ui::shot(&h.window, "status page 1, black theme");
    // Brings the hidden pages back before the theme changes, so that both snapshots are taken with
    // the same widgets visible.
    pages.showAll();

    h.setTheme(1);
    QCoreApplication::processEvents();
    const auto blue = looks(&h.window);
    const QRgb blueBackground = pages.p1->grab().toImage().pixel(600, 130);
    pages.showOnly(pages.p1);
    ui::shot(&h.window, "status page 1, blue theme");
    EXPECT_EQ(QColor(blackBackground), QColor("#111111"));
    EXPECT_EQ(QColor(blueBackground), QColor("#002170"));
    // at() below throws for a widget that is absent from the second map, so a different count ends
    // the test here first.
    ASSERT_EQ(black.size(), blue.size());
    int differ = 0;
    for (const auto &[w, look] : black)
        if (!(blue.at(w) == look))
            ++differ, ADD_FAILURE() << w->metaObject()->className() << " " << pageframe::classOf(w).toStdString();
    EXPECT_EQ(differ, 0);
}

// The missing-text message is watched from before the host exists, so texts looked up during
// construction count too. Each language then drives the pages through several view models, since a
// text that belongs to one state is looked up only when that state is drawn.
TEST(Texts, ATourOfThePagesInAllFiveLanguagesFindsEveryText) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    Pages pages(h);
    ASSERT_TRUE(h.show());
    for (int language = 0; language <= 4; ++language) {
        SCOPED_TRACE(language);
        h.texts.onSystemLanguageChanged(language);
        // The language is switched first, then each page is marked, and the updateFromVm() calls
        // below do the refresh. The cast is used unchecked, so whatever goes into `stack` must
        // implement IGestureHandler.
        for (QWidget *page : pages.stack)
            dynamic_cast<IGestureHandler *>(page)->setRetranslatePending(true);
        StatusBarVM bar;
        for (int index : {0, 3, 4, 5}) {
            bar.pageIndex = index;
            pages.bar->updateFromVm(bar);
        }
        bar.pageIndex = 35;
        bar.showBtHint = true;
        pages.bar->updateFromVm(bar);

        StatusPage1VM vm1;
        for (bool dhcp : {true, false}) {
            vm1.viaLan = true;
            vm1.lanDhcp = dhcp;
            pages.p1->updateFromVm(vm1);
        }
        pages.p2->updateFromVm(StatusPage2VM());
        // Called directly, so the test does not have to wait for a timeout to reach this state.
        pages.p2->onStreamSwitchTimeout();
        StatusPage3VM vm3;
        for (int source = 0; source <= 6; ++source) {
            vm3.audioInputType = source;
            // Even sources get the switch on and odd ones off: 0, 2, 4 and 6 on, 1, 3 and 5 off.
            // Both switch states appear without doubling the loop.
            vm3.audioSwitch = source % 2 == 0;
            pages.p3->updateFromVm(vm3);
        }
        // Ends on 0, so that is the state in the screenshot.
        pages.m1->updateFromVm(1);
        pages.m1->updateFromVm(0);
        pages.m2->updateFromVm(0);
        const std::pair<QWidget *, const char *> shown[] = {{pages.p1, "status page 1"},
                                                            {pages.p2, "status page 2"},
                                                            {pages.p3, "status page 3"},
                                                            {pages.m1, "main menu page 1"},
                                                            {pages.m2, "main menu page 2"}};
        for (const auto &[page, name] : shown) {
            pages.showOnly(page);
            ui::shot(&h.window, std::string(name) + " in language " + std::to_string(language));
        }
        pages.showAll();
    }
}

} // namespace lcd_pageframe
