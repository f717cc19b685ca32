// The main window from its start: the boot cover until the first data,
// then page 3; the tour through every page group by swipes, edge swipes,
// taps on the menus and the page arrows; the status bar's titles; the LCD
// lock; the return home when idle.
#include "widget_rig.h"

#include "http_com.h"

#include "mainmenupages.h"
#include "overlaypages.h"
#include "settingsdialogs.h"
#include "statusbarwidget.h"
#include "uitextmanager.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include <map>
#include <utility>

#include <string>
#include <vector>

namespace {

using lcd_shell::Rig;

// The device's LCD settings as vidcore answers them, locked or not.
std::string lcdInfo(int lockStat) {
    return std::string(R"({"rsp":"succeed","status":"00000","data":{"lock_stat":)") + std::to_string(lockStat) +
           R"(,"lcd_bright":50,"lcd_revolve_mode":{"select_id":0},"LCD_sleep":5}})";
}

ui::FakeApi::Row lcdRow(int lockStat) { return {"/system", "getinfo", "lcd", "get_lcd_info", lcdInfo(lockStat)}; }

enum class G { Left, Right, Up, Down, Edge, LeftArrow, RightArrow };

const char *gestureName(G g) {
    switch (g) {
    case G::Left: return "swipe left";
    case G::Right: return "swipe right";
    case G::Up: return "swipe up";
    case G::Down: return "swipe down";
    case G::Edge: return "edge swipe";
    case G::LeftArrow: return "left arrow";
    case G::RightArrow: return "right arrow";
    }
    return "";
}

// A gesture guide on screen takes the next touch for itself (it only hides
// the guide); the tour's touches are made once it is gone, as a person's.
void dropGuide(Widget *w) {
    if (w->gestureGuideOverlayWidget() && w->gestureGuideOverlayWidget()->isVisible())
        w->hideGestureGuideOverlay();
}

// A finger on the LCD: swipes clear of the arrows and of the sliders (a
// touch that starts on a slider moves it), taps on the arrows.
void gesture(Widget *w, G g) {
    dropGuide(w);
    switch (g) {
    case G::Left: ui::swipe(w, {470, 15}, {190, 15}); break;
    case G::Right: ui::swipe(w, {170, 15}, {450, 15}); break;
    case G::Up: ui::swipe(w, {200, 165}, {200, 40}); break;
    case G::Down: ui::swipe(w, {200, 40}, {200, 165}); break;
    case G::Edge: ui::swipe(w, {20, 15}, {420, 15}); break;
    case G::LeftArrow: ui::tap(w, w->leftArrowButton()->geometry().center()); break;
    case G::RightArrow: ui::tap(w, w->rightArrowButton()->geometry().center()); break;
    }
}

void tapButton(Widget *w, QPushButton *b) {
    dropGuide(w);
    ui::tap(w, b->mapTo(w, b->rect().center()));
}

void longPress(Widget *w, QPoint at) {
    dropGuide(w);
    ui::hold(w, at, 2300);
}

QString barTitle(Widget *w) { return w->statusBarWidget()->contextLabel->text(); }

// The page shown has settled: its title is in the status bar (the status
// and control pages show icons instead).
bool titleShown(Widget *w, int page) {
    if (Widget::isStatusOrControlPage(page))
        return lcd_shell::waitUntil([&] { return w->statusBarWidget()->contextLabel->isHidden(); });
    const QString want = Widget::isDialogPage(page) ? w->dialogTitleFor(page) : w->pageTitleFor(page);
    return lcd_shell::waitUntil([&] { return barTitle(w) == want; });
}

void shootPage(Widget *w, int page, const std::string &how) {
    ui::shot(w, "page " + std::to_string(page) + " (" + how + ")");
}

// The position dots shown: how many, and which one is active (-1: none
// shown).
std::pair<int, int> dotsShown(Widget *w) {
    if (!w->navDotsBar() || !w->navDotsBar()->isVisible())
        return {0, -1};
    int shown = 0, active = -1;
    for (int i = 0; i < w->navDotLabels().size(); ++i) {
        QLabel *dot = w->navDotLabels()[i];
        if (dot->isHidden())
            continue;
        ++shown;
        if (dot->property("class").toString() == QLatin1String("navdot-active"))
            active = i;
    }
    return {shown, active};
}

// The dots of the pages whose group this device fixes (count, active); the
// battery models' system group is checked apart.
const std::map<int, std::pair<int, int>> kDots = {
    {26, {9, 0}}, {27, {9, 1}}, {25, {9, 2}}, {3, {9, 3}}, {4, {9, 4}}, {5, {9, 5}}, {0, {9, 6}}, {1, {9, 7}},
    {2, {9, 8}},  {6, {2, 0}},  {7, {2, 1}},  {8, {4, 0}}, {9, {4, 1}}, {10, {4, 2}}, {11, {4, 3}}, {13, {4, 0}},
    {43, {4, 1}}, {14, {4, 2}}, {15, {4, 3}}, {16, {3, 0}}, {17, {3, 1}}, {18, {3, 2}}, {19, {0, -1}},
    {21, {0, -1}}, {22, {2, 0}}, {23, {2, 1}}, {24, {0, -1}}, {31, {0, -1}}, {32, {0, -1}}, {33, {0, -1}}, {34, {0, -1}}, {37, {0, -1}},
    {42, {0, -1}},
};

// The page's dots, once the dots are built.
void expectDots(Widget *w, int page) {
    const auto want = kDots.find(page);
    if (!w->navDotsBar() || want == kDots.end())
        return;
    if ((w->hardwareType == 30 || w->hardwareType == 2) && page >= 8 && page <= 12)
        return;
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return dotsShown(w) == want->second; }))
        << "page " << page << ": " << dotsShown(w).first << " dots, active " << dotsShown(w).second << ", not "
        << want->second.first << ", " << want->second.second;
}

struct Step {
    G gesture;
    int page; // where it lands (the same page: it stays)
};

// Walks the steps from the page shown, checking each landing page and its
// title and shooting it.
void walk(Rig &rig, const std::vector<Step> &steps) {
    Widget *w = rig.window();
    for (const Step &s : steps) {
        const int from = w->currentPageIndex();
        gesture(w, s.gesture);
        Rig::settle();
        ASSERT_TRUE(rig.waitPage(s.page)) << gestureName(s.gesture) << " from " << from << " shows "
                                          << w->currentPageIndex() << ", not " << s.page;
        if (s.page == from) {
            // A gesture that stays must not move later either.
            Rig::settle();
            ASSERT_EQ(w->currentPageIndex(), from) << gestureName(s.gesture) << " on " << from;
        }
        ASSERT_TRUE(titleShown(w, s.page)) << "page " << s.page << " title \"" << barTitle(w).toStdString() << "\"";
        expectDots(w, s.page);
        shootPage(w, s.page, std::string(gestureName(s.gesture)) + " from " + std::to_string(from));
    }
}

// Goes to a page no gesture of this device leads to, the way the window
// itself does.
void jump(Rig &rig, int page, const char *why) {
    Widget *w = rig.window();
    w->navigateTo(page);
    ASSERT_TRUE(rig.waitPage(page)) << page;
    ASSERT_TRUE(titleShown(w, page)) << "page " << page << " title \"" << barTitle(w).toStdString() << "\"";
    expectDots(w, page);
    shootPage(w, page, why);
}

// Taps a menu item, which opens its group's first page.
void tapMenu(Rig &rig, QPushButton *item, int page) {
    Widget *w = rig.window();
    const int from = w->currentPageIndex();
    tapButton(w, item);
    ASSERT_TRUE(rig.waitPage(page)) << item->text().toStdString();
    ASSERT_TRUE(titleShown(w, page)) << "page " << page << " title \"" << barTitle(w).toStdString() << "\"";
    expectDots(w, page);
    shootPage(w, page, "menu item on " + std::to_string(from));
}

MainMenuPage1Widget *menu1(Widget *w) { return static_cast<MainMenuPage1Widget *>(w->pageAt(6)); }
MainMenuPage2Widget *menu2(Widget *w) { return static_cast<MainMenuPage2Widget *>(w->pageAt(7)); }

TEST(LcdShellStart, TheWindowIsTheWholeLcdWithoutCursor) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start(false));
    Widget *w = rig.window();
    EXPECT_EQ(w->size(), QSize(640, 172));
    EXPECT_EQ(w->cursor().shape(), Qt::BlankCursor);
    EXPECT_TRUE(w->bootCoverWidget()->isVisible());
}

TEST(LcdShellStart, TheCoverStaysUntilTheFirstDataThenPage3) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start(false));
    Widget *w = rig.window();
    EXPECT_TRUE(w->bootCoverWidget()->isVisible());
    EXPECT_FALSE(w->pageContainerWidget()->isVisible());
    const QLabel *logo = w->bootCoverWidget()->findChild<QLabel *>();
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(logo->pixmap(Qt::ReturnByValue).isNull()) << "the cover shows the logo";
    EXPECT_EQ(logo->alignment(), Qt::AlignCenter);
    ui::shot(w, "boot cover");
    ASSERT_TRUE(rig.waitPage(3));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return !w->bootCoverWidget()->isVisible(); }));
    EXPECT_TRUE(w->pageContainerWidget()->isVisible());
    EXPECT_TRUE(w->pageStack()->isVisible());
    EXPECT_TRUE(w->statusBarWidget()->isVisible());
    EXPECT_EQ(w->currentPage, 3);
    EXPECT_FALSE(w->dialogOpen);
    // The home pages' dots: nine, the fourth (page 3) active.
    expectDots(w, 3);
    ui::shot(w, "page 3 after the first data");
}

// The theme of the device's LCD setting: 1 blue, anything else black.
TEST(LcdShellStart, TheThemeIdChoosesTheStyleSheet) {
    auto sheet = [](const char *name) {
        QFile file(QStringLiteral(":/") + QLatin1String(name) + QStringLiteral(".qss"));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QByteArray bytes = file.readAll();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        return QString::fromLatin1(bytes);
    };
    const struct {
        int themeId;
        int index;
        const char *sheet;
    } cases[] = {{0, 0, "black"}, {1, 1, "blue"}, {2, 0, "black"}, {-1, 0, "black"}};
    for (const auto &c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.root.edit("system_setup", [&](Json &d) { d["lcd"]["lcd_theme_id"] = c.themeId; }));
        ASSERT_TRUE(rig.start(false));
        Widget *w = rig.window();
        EXPECT_EQ(w->themeIndex, c.index) << "theme id " << c.themeId;
        const QString want = sheet(c.sheet);
        ASSERT_FALSE(want.isEmpty()) << c.sheet;
        EXPECT_EQ(w->styleSheet(), want) << "theme id " << c.themeId;
    }
}

// The status bar's titles, by page and by the dialog's type.
TEST(LcdShellNav, TitlesByPageAndDialog) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start(false));
    Widget *w = rig.window();
    UITextManager *t = w->textManager();
    auto tx = [t](const char *key) { return t->text(QString::fromLatin1(key)); };
    const QString sep = QStringLiteral("  \u00BB  ");
    const QString menu = tx("statusbar.context.menu");
    ASSERT_FALSE(menu.isEmpty());

    const struct {
        int page;
        QString title;
    } pages[] = {
        {-1, {}},
        {0, {}},
        {3, {}},
        {5, {}},
        {6, menu},
        {7, menu},
        {8, menu + sep + tx("mainmenu.system")},
        {12, menu + sep + tx("mainmenu.system")},
        {13, menu + sep + tx("mainmenu.network")},
        {43, menu + sep + tx("mainmenu.network")},
        {16, menu + sep + tx("mainmenu.ptz")},
        {20, menu + sep + tx("mainmenu.video")},
        {21, menu + sep + tx("mainmenu.audio")},
        {23, menu + sep + tx("mainmenu.streaming")},
        {24, menu + sep + tx("mainmenu.decoding")},
        {25, tx("statusbar.context.record_ctrl")},
        {26, tx("statusbar.context.osd_ctrl")},
        {27, tx("statusbar.context.stream_ctrl")},
        {28, tx("statusbar.context.pull_ctrl")},
        {29, tx("statusbar.context.uvc_ctrl")},
        {30, tx("statusbar.context.ndi_ctrl")},
        {31, tx("statusbar.context.edit")},
        {32, tx("statusbar.context.adjust")},
        {33, tx("statusbar.context.confirm")},
        {34, {}},
        {38, {}},
        {41, {}},
        {42, QStringLiteral("WLAN")},
        {44, {}},
    };
    for (const auto &c : pages)
        EXPECT_EQ(w->pageTitleFor(c.page), c.title) << "page " << c.page;
    EXPECT_EQ(w->pageTitleFor(12), menu + QStringLiteral("  \u00BB  ") + tx("mainmenu.system"));

    // A dialog's title: the page it was opened from, then its item.
    const struct {
        int from;
        int dialog;
        int type;
        QString title;
    } dialogs[] = {
        {8, 31, 0, menu + sep + tx("mainmenu.system") + sep + tx("system_settings.language")},
        {22, 31, 13, menu + sep + tx("mainmenu.streaming") + sep + tx("media_settings.disk_select")},
        {16, 31, 7, menu + sep + tx("mainmenu.ptz")},
        {16, 32, 0, menu + sep + tx("mainmenu.ptz") + sep + tx("camera_settings.lcd_brightness")},
        {21, 32, 2, menu + sep + tx("mainmenu.audio") + sep + tx("audio_settings.audio_volume")},
        {3, 32, 3, tx("camera_settings.lcd_sleep")},
        {10, 33, 4, menu + sep + tx("mainmenu.system") + sep + tx("system_settings.standby")},
        {37, 33, 3, tx("system_settings.shutdown")},
        {37, 33, 0, {}},
    };
    for (const auto &c : dialogs) {
        w->currentPage = c.from;
        w->editModeVm.type = w->sliderModeVm.type = w->confirmDialogVm.type = c.type;
        EXPECT_EQ(w->dialogTitleFor(c.dialog), c.title) << "dialog " << c.dialog << " type " << c.type;
    }
}

// navigateTo's rules, each on its own page table state.
TEST(LcdShellNav, NavigationRules) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();

    // Entries without a page: nothing happens.
    QSignalSpy switches(w, &Widget::requestPageSwitch);
    for (int page : {28, 29, 30, 39, 40, 41, -1, 44, 1000}) {
        w->navigateTo(page);
        Rig::settle();
        EXPECT_EQ(w->currentPageIndex(), 3) << page;
    }
    EXPECT_EQ(switches.count(), 0);

    // The page shown again with nothing changed: no switch, no refresh.
    w->navigateTo(12);
    ASSERT_TRUE(rig.waitPage(12));
    Rig::settle();
    QSignalSpy refreshes(w, &Widget::requestPageRefresh);
    switches.clear();
    w->navigateTo(12);
    w->navigateTo(12);
    Rig::settle();
    EXPECT_EQ(switches.count(), 0);
    EXPECT_EQ(refreshes.count(), 0) << "a repeated navigation refreshes only on a change";
    ASSERT_TRUE(titleShown(w, 12));
    EXPECT_EQ(barTitle(w), w->pageTitleFor(12));

    // The idle time: five minutes on the phone-app and Bluetooth pages,
    // one minute elsewhere.
    const struct {
        int page;
        int idleMs;
    } idle[] = {{35, 300000}, {13, 60000}, {34, 300000}, {3, 60000}};
    for (const auto &c : idle) {
        w->navigateTo(c.page);
        ASSERT_TRUE(rig.waitPage(c.page));
        EXPECT_EQ(w->idleHomeTimer()->interval(), c.idleMs) << "page " << c.page;
        EXPECT_TRUE(w->idleHomeTimer()->isActive());
    }

    // The shortcut page remembers where it was opened, except from a
    // confirmation or from itself.
    auto *shortcuts = static_cast<ShortcutPageWidget *>(w->pageAt(37));
    w->navigateTo(16);
    ASSERT_TRUE(rig.waitPage(16));
    w->navigateTo(37);
    ASSERT_TRUE(rig.waitPage(37));
    EXPECT_EQ(shortcuts->returnPage, 16);
    w->navigateTo(37);
    Rig::settle();
    EXPECT_EQ(shortcuts->returnPage, 16);
    w->openConfirmDialog(4, 37, 0);
    ASSERT_TRUE(rig.waitPage(33));
    w->navigateTo(37);
    ASSERT_TRUE(rig.waitPage(37));
    EXPECT_EQ(shortcuts->returnPage, 16);
}

// The phone-app page hides the device from Bluetooth pairing while it is
// shown, and a pairing notice (4) goes home after two seconds.
TEST(LcdShellNav, ThePhoneAppPageTogglesDiscoverable) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    const int seq = int(rig.api.requests().size());
    gesture(w, G::Down);
    ASSERT_TRUE(rig.waitPage(34));
    EXPECT_TRUE(rig.api.wait_for("/bluetooth", "open_slave_mode", 10000, seq));
    shootPage(w, 34, "swipe down from 3");
    const int seq2 = int(rig.api.requests().size());
    gesture(w, G::Edge);
    ASSERT_TRUE(rig.waitPage(3));
    EXPECT_TRUE(rig.api.wait_for("/bluetooth", "close_slave_mode", 10000, seq2));

    gesture(w, G::Down);
    ASSERT_TRUE(rig.waitPage(34));
    QSignalSpy status(w, &Widget::ConnectAppStatus);
    w->app_connect_hint(4);
    EXPECT_TRUE(w->appConnectTimer()->isActive());
    EXPECT_EQ(w->appConnectTimer()->interval(), 2000);
    w->app_connect_hint(1);
    EXPECT_FALSE(w->appConnectTimer()->isActive());
    w->app_connect_hint(4);
    ASSERT_TRUE(ui::fire(w->appConnectTimer()));
    ASSERT_TRUE(rig.waitPage(3));
    EXPECT_FALSE(w->appConnectTimer()->isActive());
    ASSERT_EQ(status.count(), 4);
    EXPECT_EQ(status.last().at(0).toInt(), 0);
}

// What a gesture does beyond the page's answer.
TEST(LcdShellGestures, DispatchRules) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();

    // A page that answers "stay" stays.
    w->navigateTo(13);
    ASSERT_TRUE(rig.waitPage(13));
    gesture(w, G::Right);
    gesture(w, G::Up);
    Rig::settle();
    EXPECT_EQ(w->currentPageIndex(), 13);

    // While the standby page is up a gesture goes nowhere.
    w->standbyActive = true;
    for (G g : {G::Left, G::Down, G::Edge}) {
        gesture(w, g);
        Rig::settle();
        EXPECT_EQ(w->currentPageIndex(), 13) << gestureName(g);
    }
    w->onSwipeDownReq();
    w->onButtonLongPressReq(nullptr);
    Rig::settle();
    EXPECT_EQ(w->currentPageIndex(), 13);
    w->standbyActive = false;

    // A null button does nothing; a long press of a button with no answer
    // stays.
    w->onButtonLongPressReq(nullptr);
    w->onButtonLongPressReq_ZF(nullptr);
    Rig::settle();
    EXPECT_EQ(w->currentPageIndex(), 13);

    // Only the slider dialog's slider takes taps and releases.
    auto *sliderPage = static_cast<GeneralSliderPageWidget *>(w->pageAt(32));
    QSignalSpy confirmed(sliderPage, &GeneralSliderPageWidget::confirmed);
    QSlider other;
    w->onSliderTapReq(&other, 40);
    w->onSliderReleaseReq(nullptr, 40);
    EXPECT_EQ(confirmed.count(), 0);
    w->onSliderTapReq(sliderPage->slider(), 40);
    w->onSliderReleaseReq(sliderPage->slider(), 60);
    ASSERT_EQ(confirmed.count(), 2);
    EXPECT_EQ(confirmed.at(1).at(1).toInt(), sliderPage->value);
}

// A gesture made while a first temperature notice is up takes the notice
// away and still reaches the page.
TEST(LcdShellGestures, AGestureDismissesAPowerNotice) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    ASSERT_NE(w->warningOverlayWidget(), nullptr) << "the warning card";
    w->TempWarning_hint(1);
    ASSERT_TRUE(lcd_shell::waitUntil([&] {
        Rig::settle();
        return w->appManager()->statusBarVm().powerHint == 2 && w->warningOverlayWidget()->isVisible();
    }));
    shootPage(w, 3, "temperature notice");
    gesture(w, G::Left);
    ASSERT_TRUE(rig.waitPage(4));
    EXPECT_FALSE(w->warningOverlayWidget()->isVisible());
}

// vidcore silent: its polls wait on their own threads, and the touches
// still turn the pages, each in its turn.
TEST(LcdShellGestures, TouchesGoOnWhileVidcoreIsSilent) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    const int from = static_cast<int>(rig.api.requests().size());
    rig.api.set_rows({{"", "", "", "", "", ui::FakeApi::kSilence}});
    ASSERT_TRUE(rig.api.wait_for("", "", 10000, from).has_value()) << "a poll asks the silent vidcore";
    gesture(w, G::Left);
    ASSERT_TRUE(rig.waitPage(4));
    gesture(w, G::Right);
    EXPECT_TRUE(rig.waitPage(3));
    gesture(w, G::Left);
    EXPECT_TRUE(rig.waitPage(4));
}

// A locked LCD keeps to page 3, every second swipe asks for the unlock
// guide, and a long press unlocks it.
TEST(LcdShellGestures, TheLockKeepsPage3UntilALongPress) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    rig.api.add(lcdRow(0));
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    w->navigateTo(16);
    ASSERT_TRUE(rig.waitPage(16));

    rig.api.set_rows({lcdRow(1)});
    // The next navigation after the poll sees the lock and lands on 3.
    ASSERT_TRUE(lcd_shell::waitUntil([&] {
        w->navigateTo(16);
        Rig::settle();
        return w->lcdLockState != 0;
    }));
    ASSERT_TRUE(rig.waitPage(3));
    EXPECT_TRUE(w->touchHandler()->isLocked());
    for (int page : {0, 6, 12, 25, 34, 37, 43}) {
        w->navigateTo(page);
        Rig::settle();
        EXPECT_EQ(w->currentPageIndex(), 3) << page;
    }
    // A page's answer other than 3 lands on 3 too.
    w->onSwipeUpReq();
    Rig::settle();
    EXPECT_EQ(w->currentPageIndex(), 3);
    shootPage(w, 3, "LCD locked");

    // Swipes go nowhere while locked, and every second one asks for the
    // unlock guide, also when the lock is reported again during a swipe.
    dropGuide(w);
    w->lockSwipeCount = 0;
    QSignalSpy guide(w, &Widget::lcdLockedSwipeGuideRequested);
    const struct {
        G g;
        int guides;
    } locked[] = {{G::Left, 0}, {G::Up, 1}, {G::Right, 1}, {G::Down, 2}, {G::Edge, 2}, {G::Left, 3}};
    for (const auto &c : locked) {
        gesture(w, c.g);
        Rig::settle();
        EXPECT_EQ(guide.count(), c.guides) << gestureName(c.g);
        EXPECT_EQ(w->currentPageIndex(), 3) << gestureName(c.g);
        dropGuide(w);
    }
    // A swipe during which the status bar is built again (each refresh
    // reports the lock anew) still counts.
    static QTouchDevice *finger = QTest::createTouchDevice();
    const int before = w->lockSwipeCount;
    QTest::touchEvent(w, finger).press(0, {470, 15}, w);
    w->navigateTo(3);
    QTest::touchEvent(w, finger).move(0, {190, 15}, w);
    QTest::touchEvent(w, finger).release(0, {190, 15}, w);
    Rig::settle();
    EXPECT_EQ(w->lockSwipeCount, (before + 1) % 2);

    // The long press asks vidcore to unlock; once it reports the LCD
    // unlocked, swipes move again.
    // The press outlasts the refreshes that report the lock again meanwhile.
    const int seq = int(rig.api.requests().size());
    longPress(w, {320, 60});
    ASSERT_TRUE(lcd_shell::waitUntil([&] {
        for (const auto &r : rig.api.requests()) {
            if (r.seq < seq || r.opt != "set_lcd_info")
                continue;
            const Json body = r.json();
            if (body.is_object() && body.contains("data") && body["data"].is_object() &&
                body["data"].value("lock_stat", -1) == 0)
                return true;
        }
        return false;
    })) << "no unlock request after the long press";
    rig.api.set_rows({lcdRow(0)});
    // The unlock's answer unlocks the window at once, but a refresh read
    // before the device changed still reports the lock: unlocked is when
    // the poller itself reads it so.
    ASSERT_TRUE(lcd_shell::waitUntil([&] {
        Rig::settle();
        return w->appManager()->poller()->snapshot().lcdLockStat == 0 && w->lcdLockState == 0 &&
               !w->touchHandler()->isLocked();
    }));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 0; }, 15000));
    gesture(w, G::Left);
    ASSERT_TRUE(rig.waitPage(4));
}

// What each page of the table answers to the two operations the window
// never calls: 40 (no page) from onResetView, 0 from the list and slider
// dialogs, after the phone-app page puts its connect state back; -1 from
// onAdvanceView.
TEST(LcdShellNav, PagesAnswerTheViewOperationsTheWindowNeverCalls) {
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    auto *app = dynamic_cast<ConnectAppWidget *>(w->pageAt(34));
    ASSERT_NE(app, nullptr);
    app->setConnectState(1);
    int pages = 0;
    for (int index = 0; index < 44; ++index) {
        auto *page = dynamic_cast<IGestureHandler *>(w->pageAt(index));
        if (!page)
            continue;
        SCOPED_TRACE(index);
        ++pages;
        EXPECT_EQ(page->onResetView(0), index == 31 || index == 32 ? 0 : 40);
        EXPECT_EQ(page->onAdvanceView(0), -1);
    }
    EXPECT_GE(pages, 38);
    EXPECT_EQ(app->connectState, 0);
    EXPECT_EQ(w->currentPageIndex(), 3);
}

// The idle return: home to page 3 from every page but 0 to 3 and 25.
TEST(LcdShellNav, IdleReturnsHome) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    const struct {
        int page;
        int home;
    } cases[] = {{0, 0}, {2, 2}, {25, 25}, {4, 3}, {26, 3}, {12, 3}, {34, 3}, {35, 3}, {43, 3}};
    for (const auto &c : cases) {
        w->navigateTo(c.page);
        ASSERT_TRUE(rig.waitPage(c.page));
        QTimer *idle = ui::timer(w, c.page == 34 || c.page == 35 ? 300000 : 60000);
        ASSERT_NE(idle, nullptr) << "page " << c.page;
        ASSERT_EQ(idle, w->idleHomeTimer());
        ASSERT_TRUE(ui::fire(idle));
        Rig::settle();
        ASSERT_TRUE(rig.waitPage(c.home)) << "from " << c.page;
        Rig::settle();
        EXPECT_EQ(w->currentPageIndex(), c.home) << "from " << c.page;
    }
}

// Every page group by the finger: the home pages, the menus, each settings
// group, the phone-app, shortcut and dialog pages, and the pages no
// gesture of this device reaches, each shot.
TEST(LcdShellTour, EveryPageBySwipesAndTaps) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    ASSERT_TRUE(titleShown(w, 3));
    shootPage(w, 3, "start");

    // The home pages, both ways to their ends, and the edge swipe home.
    walk(rig, {{G::Left, 4},  {G::Left, 5},  {G::Left, 0},   {G::Left, 1},   {G::Left, 2},  {G::Left, 2},
               {G::Right, 1}, {G::Right, 0}, {G::Right, 5},  {G::Right, 4},  {G::Right, 3}, {G::Right, 25},
               {G::Right, 27}, {G::Right, 26}, {G::Right, 26}, {G::Left, 27}, {G::Edge, 3}});
    // The menus.
    walk(rig, {{G::Up, 6}, {G::Left, 7}, {G::Right, 6}, {G::Down, 3}, {G::Up, 6}, {G::Left, 7}});

    // System settings.
    tapMenu(rig, menu2(w)->systemButton, 8);
    walk(rig, {{G::Left, 9}, {G::Left, 10}, {G::Left, 11}, {G::Right, 10}, {G::Right, 9}, {G::Right, 8},
               {G::Right, 8}, {G::Down, 7}});
    // Network.
    tapMenu(rig, menu2(w)->networkButton, 13);
    walk(rig, {{G::Left, 43}, {G::Left, 14}, {G::Left, 15}, {G::Right, 14}, {G::Right, 43}, {G::Right, 13},
               {G::Down, 7}});
    // Camera.
    tapMenu(rig, menu2(w)->cameraButton, 16);
    walk(rig, {{G::Left, 17}, {G::Left, 18}, {G::Left, 18}, {G::Right, 17}, {G::Down, 7}, {G::Right, 6}});
    // Video, audio, streaming.
    tapMenu(rig, menu1(w)->videoButton, 19);
    walk(rig, {{G::Left, 19}, {G::Down, 6}});
    tapMenu(rig, menu1(w)->audioButton, 21);
    walk(rig, {{G::Down, 6}});
    tapMenu(rig, menu1(w)->streamingButton, 22);
    walk(rig, {{G::Left, 23}, {G::Right, 22}, {G::Edge, 3}});

    // The phone-app page and back.
    walk(rig, {{G::Down, 34}, {G::Left, 3}});
    // The shortcut page by a long press, back where it came from.
    longPress(w, {320, 60});
    ASSERT_TRUE(rig.waitPage(37));
    ASSERT_TRUE(titleShown(w, 37));
    shootPage(w, 37, "long press on 3");
    walk(rig, {{G::Up, 3}});

    // The dialogs, opened from their settings pages.
    w->navigateTo(8);
    ASSERT_TRUE(rig.waitPage(8));
    w->onLanguageClicked();
    ASSERT_TRUE(rig.waitPage(31));
    ASSERT_TRUE(titleShown(w, 31));
    shootPage(w, 31, "language list from 8");
    walk(rig, {{G::Down, 8}});
    w->navigateTo(16);
    ASSERT_TRUE(rig.waitPage(16));
    w->onLcdBrightnessClicked();
    ASSERT_TRUE(rig.waitPage(32));
    ASSERT_TRUE(titleShown(w, 32));
    shootPage(w, 32, "brightness slider from 16");
    walk(rig, {{G::Down, 16}});
    w->navigateTo(10);
    ASSERT_TRUE(rig.waitPage(10));
    w->onRebootClicked();
    ASSERT_TRUE(rig.waitPage(33));
    ASSERT_TRUE(titleShown(w, 33));
    shootPage(w, 33, "reboot confirmation from 10");
    w->onConfirmDialogCancelled(10, 1);
    ASSERT_TRUE(rig.waitPage(10));

    // No gesture of this device leads to these: the battery models' fifth
    // system page, the second video page, decoding (another work mode),
    // Bluetooth pairing, the count-down, the Wi-Fi password page.
    jump(rig, 12, "navigated: battery models only");
    jump(rig, 20, "navigated");
    jump(rig, 24, "navigated: decoding work mode");
    jump(rig, 35, "navigated: Bluetooth button");
    walk(rig, {{G::Down, 14}});
    jump(rig, 36, "navigated: shutdown count-down");
    jump(rig, 42, "navigated: Wi-Fi network picked");
    walk(rig, {{G::Edge, 0}});

    // The standby page, over everything.
    w->doStandbyEnter(w->appManager()->buildStandbyPageVm());
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->standbyShown() && w->standbyPageWidget()->isVisible(); }));
    shootPage(w, 38, "standby");
    w->doStandbyExit();
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return !w->standbyPageWidget()->isVisible(); }));
}

// On the battery models the system group has a fifth page, the shutdown
// page, between the third and the fourth.
TEST(LcdShellTour, BatteryModelsSystemGroupHasFivePages) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.root.edit("system_setup", [](Json &d) { d["sys_attr"]["hardware_version"] = "30.1"; }));
    rig.api.add({"/system", "getinfo", "get_hardware_version", "",
                 R"({"rsp":"succeed","status":"00000","data":{"hardware_version":"30.1"}})"});
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    ASSERT_EQ(w->hardwareType, 30);
    w->navigateTo(8);
    ASSERT_TRUE(rig.waitPage(8));
    const bool dots = w->navDotsBar() != nullptr;
    walk(rig, {{G::Left, 9}, {G::Left, 10}, {G::Left, 12}, {G::Left, 11}, {G::Left, 11}, {G::Right, 12},
               {G::Right, 10}});
    if (dots) {
        for (const auto &c : std::vector<std::pair<int, std::pair<int, int>>>{{12, {5, 3}}, {11, {5, 4}}, {8, {5, 0}}}) {
            w->navigateTo(c.first);
            ASSERT_TRUE(rig.waitPage(c.first));
            EXPECT_TRUE(lcd_shell::waitUntil([&] { return dotsShown(w) == c.second; }))
                << "page " << c.first << ": " << dotsShown(w).first << " dots, active " << dotsShown(w).second;
        }
    }
    if (w->rightArrowButton()) {
        w->navigateTo(12);
        ASSERT_TRUE(rig.waitPage(12));
        walk(rig, {{G::RightArrow, 11}, {G::RightArrow, 7}});
    }
}

// The page arrows: within a settings group they step like swipes, at its
// ends ("out" icons) they lead to the group's menu.
TEST(LcdShellTour, ArrowsStepThroughEachGroupToItsMenu) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    ASSERT_NE(w->leftArrowButton(), nullptr) << "the left page arrow";
    ASSERT_NE(w->rightArrowButton(), nullptr) << "the right page arrow";

    // No arrows on the home pages and the menus.
    for (int page : {3, 26, 6}) {
        w->navigateTo(page);
        ASSERT_TRUE(rig.waitPage(page));
        Rig::settle();
        EXPECT_FALSE(w->rightArrowButton()->isVisible()) << page;
    }

    // The arrows' pictures: an "out" arrow at each end of a group.
    auto shows = [](QPushButton *b, const char *icon) {
        const QImage want = QIcon(QString::fromLatin1(icon)).pixmap(48, 48).toImage();
        return !want.isNull() && b->icon().pixmap(48, 48).toImage() == want;
    };
    const char *const left = ":/general/left.svg", *const leftOut = ":/general/left_out.svg";
    const char *const right = ":/general/right.svg", *const rightOut = ":/general/right_out.svg";
    const struct {
        int page;
        const char *left;
        const char *right;
    } icons[] = {{8, leftOut, right},  {9, left, right},       {11, left, rightOut},    {13, leftOut, right},
                 {43, left, right},    {15, left, rightOut},   {16, leftOut, right},    {18, left, rightOut},
                 {19, leftOut, rightOut}, {21, leftOut, rightOut}, {24, leftOut, rightOut}};
    for (const auto &c : icons) {
        w->navigateTo(c.page);
        ASSERT_TRUE(rig.waitPage(c.page));
        ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->rightArrowButton()->isVisible(); })) << c.page;
        EXPECT_TRUE(lcd_shell::waitUntil([&] { return shows(w->leftArrowButton(), c.left); })) << c.page;
        EXPECT_TRUE(lcd_shell::waitUntil([&] { return shows(w->rightArrowButton(), c.right); })) << c.page;
        EXPECT_TRUE(w->leftArrowButton()->isVisible()) << c.page;
    }

    w->navigateTo(8);
    ASSERT_TRUE(rig.waitPage(8));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->rightArrowButton()->isVisible(); }));
    walk(rig, {{G::RightArrow, 9}, {G::RightArrow, 10}, {G::RightArrow, 11}, {G::RightArrow, 7}});
    w->navigateTo(8);
    ASSERT_TRUE(rig.waitPage(8));
    walk(rig, {{G::LeftArrow, 7}});
    w->navigateTo(13);
    ASSERT_TRUE(rig.waitPage(13));
    walk(rig, {{G::RightArrow, 43}, {G::RightArrow, 14}, {G::RightArrow, 15}, {G::LeftArrow, 14},
               {G::LeftArrow, 43}, {G::LeftArrow, 13}, {G::LeftArrow, 7}});
    w->navigateTo(16);
    ASSERT_TRUE(rig.waitPage(16));
    walk(rig, {{G::RightArrow, 17}, {G::RightArrow, 18}, {G::RightArrow, 7}});
    for (int page : {19, 21, 24}) {
        w->navigateTo(page);
        ASSERT_TRUE(rig.waitPage(page));
        walk(rig, {{G::RightArrow, 6}});
        w->navigateTo(page);
        ASSERT_TRUE(rig.waitPage(page));
        walk(rig, {{G::LeftArrow, 6}});
    }
}

// An arrow leads where the swipe the other way leads, in either work mode:
// the right arrow to the page a swipe left reaches, the left one to the
// page a swipe right reaches, and where that swipe stays, to the group's
// menu. The streaming page's right arrow once led back to the menu while a
// swipe reached the NDI page.
TEST(LcdShellTour, ArrowsLeadWhereTheSwipesLead) {
    ui::fail_on_message(lcd_shell::kMissingText);
    Rig rig;
    ASSERT_TRUE(rig.start());
    Widget *w = rig.window();
    ASSERT_NE(w->rightArrowButton(), nullptr);
    // Where a gesture from `page` lands.
    auto landing = [&](int page, G g) {
        w->navigateTo(page);
        EXPECT_TRUE(rig.waitPage(page));
        EXPECT_TRUE(lcd_shell::waitUntil([&] { return w->rightArrowButton()->isVisible(); })) << page;
        gesture(w, g);
        // The arrows click on a queued call, and the switch follows it.
        Rig::settle();
        Rig::settle();
        return w->currentPageIndex();
    };
    for (int mode : {0, 1}) {
        w->onWorkModeChanged(mode);
        ASSERT_TRUE(rig.waitPage(3));
        ASSERT_EQ(w->workMode, mode);
        for (int page : {8, 9, 10, 11, 13, 43, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24}) {
            SCOPED_TRACE("work mode " + std::to_string(mode) + ", page " + std::to_string(page));
            const int menu = page >= 19 ? 6 : 7;
            for (const auto &pair : {std::make_pair(G::Left, G::RightArrow), std::make_pair(G::Right, G::LeftArrow)}) {
                const int swiped = landing(page, pair.first);
                const int arrowed = landing(page, pair.second);
                EXPECT_EQ(arrowed, swiped == page ? menu : swiped)
                    << gestureName(pair.first) << " lands on " << swiped << ", " << gestureName(pair.second) << " on "
                    << arrowed;
                if (page == 22 && pair.second == G::RightArrow)
                    shootPage(w, arrowed, "right arrow from 22 in work mode " + std::to_string(mode));
            }
        }
    }
}

} // namespace
