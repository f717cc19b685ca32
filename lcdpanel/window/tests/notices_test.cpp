// vidcore's notices as vidcore sends them (curl posting to the window's
// /osd route on 127.0.0.1:9460): the warning card, the shutdown request and
// count-down, the factory-mode label, the upgrade page; then the page chrome
// (position dots, arrows, the Wi-Fi keyboard's full screen), the gesture
// guide's card and the pages' middle-shortening of texts.
#include "widget_rig.h"

#include "http_com.h"
#include "networkpages.h"
#include "overlaypages.h"
#include "pageframe.h"
#include "statusbarwidget.h"
#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QLabel>
#include <QProcess>
#include <QSignalSpy>

namespace {

using lcd_shell::Rig;
using lcd_shell::waitUntil;

QString tr(Widget *w, const char *key) { return w->textManager()->text(QLatin1String(key)); }

// One notice, posted by curl as vidcore posts it; vidcore's reply.
QString notify(const QString &opt, const QString &member, int value) {
    // A member template holds its own %1 for the value: temperature(2) posts
    // {"group":"osd","opt":"set_temp_warning","warning_flag":2}. The two-argument arg() fills both
    // places in one pass, so nothing inside the inserted text is replaced again.
    const QString body = member.isEmpty()
                             ? QStringLiteral(R"({"group":"osd","opt":"%1","data":{}})").arg(opt)
                             : QStringLiteral(R"({"group":"osd","opt":"%1",%2})").arg(opt, member.arg(value));
    // The arguments go to curl as a list without a shell, so the quotes in the JSON body need no
    // escaping.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("10"),
                                        QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                        QStringLiteral("--data-binary"), body,
                                        QStringLiteral("http://127.0.0.1:9460/osd?option=setinfo")});
    // curl gives up after 10 s by itself, and the wait is meant to outlast that. It blocks without
    // running this thread's event loop, so the tests look for a notice's effect afterwards with
    // waitUntil. On a time-out the empty string differs from kOk and the caller's check fails.
    if (!curl.waitForFinished(e2e::scaled_ms(15000)))
        return {};
    return QString::fromUtf8(curl.readAllStandardOutput());
}

// This reply only confirms that the notice was received: flags that have no effect on the screen
// get it too.
const QString kOk = QStringLiteral(R"({"rsp":"succeed","status":"00000"})");

// The warning and shutdown flags stand beside "opt", while the factory and upgrade values are
// nested in "data". The member template carries that difference.
QString temperature(int flag) { return notify("set_temp_warning", R"("warning_flag":%1)", flag); }
QString shutdown(int flag) { return notify("set_shutdown", R"("shutdown_flag":%1)", flag); }
QString factory(int mode) { return notify("enable_factory_mode", R"("data":{"flag":%1})", mode); }
QString upgrade(int percent) {
    // With the number of fragments fixed at 100, the fragment index is the percentage itself: 35
    // of 100 is 35 %.
    return notify("set_upgrade_fragment", R"("data":{"fragment_num":100,"fragment_index":%1})", percent);
}

// A dashboard with the device's run status.
ui::FakeApi::Row dashboard(int runStatus) {
    // In these tests run status 0 is a device in standby and 1 a running one.
    return {"/dashboard", "", "get_dashboard_info", "",
            R"({"rsp":"succeed","status":"00000","data":{"system":{"run_status":)" + std::to_string(runStatus) +
                R"(},"storage":{"present_storage_id":0}}})"};
}

class Notices : public ::testing::Test {
  protected:
    // No rig is started here, because the shutdown test builds its own with a different run status
    // each time. The other tests that need the window call start() first.
    void SetUp() override { ui::fail_on_message(lcd_shell::kMissingText); }
    // Returns a bool so that the test can stop with ASSERT_TRUE. An ASSERT inside a helper would
    // leave only the helper, and the test would go on with a null w.
    bool start() {
        if (!rig.start())
            return false;
        w = rig.window();
        return true;
    }
    bool warningShows(const char *key) {
        // Visibility and text are waited for together: when one warning follows another the card
        // is visible all along, and only the text tells that the new one has arrived.
        return waitUntil([&] { return w->warningOverlayWidget()->isVisible() && w->warningTextLabel()->text() == tr(w, key); });
    }

    Rig rig;
    Widget *w = nullptr;
};

TEST_F(Notices, ATemperatureWarningWakesTheScreenAndStaysUntilItEnds) {
    ASSERT_TRUE(start());
    // The screensaver is entered first, and its flag asserted, so that the warning has something
    // to wake.
    w->enterScreensaver();
    ASSERT_TRUE(w->screensaverActive);
    EXPECT_EQ(temperature(2), kOk);
    ASSERT_TRUE(warningShows("temp_warning.Temp_too_high"));
    EXPECT_FALSE(w->screensaverActive);
    EXPECT_EQ(w->appManager()->poller()->snapshot().tempWarningStatus, 2);
    ui::shot(w, "temperature too high");

    // A change from 2 to 1 replaces the text on the open card; only 0 takes the card away.
    EXPECT_EQ(temperature(1), kOk);
    ASSERT_TRUE(warningShows("temp_warning.Temp_high"));
    EXPECT_EQ(temperature(0), kOk);
    ASSERT_TRUE(waitUntil([&] { return !w->warningOverlayWidget()->isVisible(); }));

    // Outside the table: only recorded.
    EXPECT_EQ(temperature(7), kOk);
    // The recorded 7 proves that the notice has been handled. Only then does a card that is still
    // hidden mean anything.
    ASSERT_TRUE(waitUntil([&] { return w->appManager()->poller()->snapshot().tempWarningStatus == 7; }));
    EXPECT_FALSE(w->warningOverlayWidget()->isVisible());
}

TEST_F(Notices, TheBatteryWarningAndThePowerHintsShareTheCard) {
    ASSERT_TRUE(start());
    // Shutdown flag 0 is a battery warning and not a request to shut down.
    EXPECT_EQ(shutdown(0), kOk);
    ASSERT_TRUE(warningShows("electric.battery warning"));
    ui::shot(w, "battery warning");
    QWidget *card = w->warningTextLabel()->parentWidget();
    EXPECT_GE(card->width(), 120);
    EXPECT_EQ(card->x(), (640 - card->width()) / 2);
    // Hint 0 also closes a card that a shutdown notice put up, since both sources write to the
    // same card.
    w->onelectricChanged(0);
    EXPECT_FALSE(w->warningOverlayWidget()->isVisible());

    // Hints 2 and 3 show the same texts as temperature flags 1 and 2, so the two numberings are
    // one apart.
    const struct {
        int hint;
        const char *key;
    } hints[] = {{1, "electric.battery low"},
                 {2, "temp_warning.Temp_high"},
                 {3, "temp_warning.Temp_too_high"},
                 {4, "temp_warning.Temp_elect_warning"}};
    // The card is not closed between the hints, so each one has to replace the text of the one
    // before.
    for (const auto &h : hints) {
        w->onelectricChanged(h.hint);
        EXPECT_TRUE(w->warningOverlayWidget()->isVisible()) << h.hint;
        EXPECT_EQ(w->warningTextLabel()->text(), tr(w, h.key)) << h.hint;
    }
    // An unknown hint neither closes the card nor changes it, so the text of hint 4 must still be
    // there.
    w->onelectricChanged(9);
    EXPECT_EQ(w->warningTextLabel()->text(), tr(w, "temp_warning.Temp_elect_warning")) << "other hints change nothing";
    w->onelectricChanged(0);
    EXPECT_FALSE(w->warningOverlayWidget()->isVisible());
}

// A shutdown request while in standby first wakes the device (request 38),
// then asks for the confirmation; a running device is only asked.
TEST_F(Notices, AShutdownRequestAsksForTheConfirmation) {
    for (int run : {0, 1}) {
        SCOPED_TRACE(run);
        // Each round has its own device and window, and both are gone before the next round starts
        // another rig.
        Rig device;
        // The answers are added before the start, so that the poller's first reading already gives
        // the wanted run status.
        device.api.add(dashboard(run));
        device.api.add({"/network", "getinfo", "all", "", R"({"rsp":"succeed","status":"00000","data":{}})"});
        ASSERT_TRUE(device.start());
        Widget *win = device.window();
        // Whether the device is woken depends on its run status, so the poller must know it before
        // the notice is sent.
        ASSERT_TRUE(waitUntil([&] { return win->appManager()->poller()->snapshot().runStatus == run; }));
        // Requests are numbered in order of arrival, so everything from this number on came after
        // this point. Requests sent during start-up are left out of the checks below.
        const int from = static_cast<int>(device.api.requests().size());
        EXPECT_EQ(shutdown(1), kOk);
        // Dialog type 3 is the shutdown confirmation, and leaving it leads back to page 3.
        ASSERT_TRUE(waitUntil([&] { return win->confirmDialogVm.type == 3; }));
        EXPECT_EQ(win->confirmDialogVm.returnPage, 3);
        if (run == 0) {
            EXPECT_TRUE(device.api.wait_for("/system", "power_on", 5000, from).has_value());
        } else {
            EXPECT_TRUE(device.waitPage(33));
            ui::shot(win, "shutdown confirmation");
            // That a request is not sent can be judged only after a while, so things are left to
            // settle before the list is searched.
            Rig::settle();
            for (const auto &r : device.api.requests())
                EXPECT_FALSE(r.seq >= from && r.opt == "power_on") << "a running device is not woken";
        }
    }
}

TEST_F(Notices, TheShutdownCountDownAndFlagsOutsideTheTable) {
    ASSERT_TRUE(start());
    EXPECT_EQ(shutdown(5), kOk);
    EXPECT_EQ(shutdown(2), kOk);
    // Flag 5 was posted first, so page 36, which belongs to flag 2, gives a point after which the
    // missing effect of flag 5 can be checked.
    ASSERT_TRUE(rig.waitPage(36));
    ui::shot(w, "shutdown count-down");
    EXPECT_EQ(w->confirmDialogVm.type, 0) << "flag 5 did nothing";
    EXPECT_FALSE(w->warningOverlayWidget()->isVisible());
}

TEST_F(Notices, FactoryModeShowsItsLabelAndAsksToShutDown) {
    ASSERT_TRUE(start());
    EXPECT_EQ(factory(3), kOk);
    ASSERT_TRUE(waitUntil([&] { return w->factoryMode; }));
    // The mode is recorded, but the label is not created until a mode needs it. Until then the
    // accessor returns null, and the wait below has to test the pointer before asking for
    // visibility.
    EXPECT_EQ(w->factoryModeLabel(), nullptr) << "mode 3: no label";
    EXPECT_EQ(w->currentPageIndex(), 3);

    EXPECT_EQ(factory(1), kOk);
    ASSERT_TRUE(waitUntil([&] { return w->factoryModeLabel() && w->factoryModeLabel()->isVisible(); }));
    QLabel *label = w->factoryModeLabel();
    // The two label texts are fixed Chinese strings and do not go through the text manager, so
    // they are the same in every language.
    EXPECT_EQ(label->text(), QString::fromUtf8("已达到出厂要求，请确认关机"));
    // The label is 340 wide with 150 left free on either side, which centres it on the 640 pixel
    // screen.
    EXPECT_EQ(label->geometry(), QRect(150, 120, 340, 50));
    EXPECT_EQ(label->font().pixelSize(), 24);
    EXPECT_EQ(label->property("class").toString(), QStringLiteral("factory_mode"));
    EXPECT_TRUE(rig.waitPage(33));
    EXPECT_EQ(w->confirmDialogVm.type, 3);
    ui::shot(w, "factory mode 1");

    EXPECT_EQ(factory(0), kOk);
    ASSERT_TRUE(waitUntil([&] { return label->text() == QString::fromUtf8("已进入发货模式，请不要重启"); }));
    // The second text must go into the existing label. A second label would leave the first one
    // lying beneath it.
    EXPECT_EQ(w->factoryModeLabel(), label) << "made once";
    EXPECT_TRUE(label->isVisible());
}

TEST_F(Notices, UpgradeProgressShowsTheUpgradePageWithEachValue) {
    ASSERT_TRUE(start());
    // Connected before the first post, so that no value can be missed.
    QSignalSpy spy(w, &Widget::upgradeStatus);
    for (int percent : {0, 35, 100})
        EXPECT_EQ(upgrade(percent), kOk);
    // Exactly three signals are expected for three posts: values that follow quickly on each other
    // must not be merged into the latest one.
    ASSERT_TRUE(waitUntil([&] { return spy.count() == 3; }));
    EXPECT_TRUE(w->upgradeWidget()->isVisible());
    ui::shot(w, "upgrade");
    // Values outside 0 to 100 are handed on as they came.
    w->upgrade_hint(-5);
    w->upgrade_hint(250);
    QList<int> got;
    // The list is compared in order, so the posted values must come out as they were sent,
    // followed by the two direct calls, without being limited to 0 to 100.
    for (const auto &args : spy)
        got << args.at(0).toInt();
    EXPECT_EQ(got, (QList<int>{0, 35, 100, -5, 250}));
    EXPECT_TRUE(w->upgradeWidget()->isVisible());
}

// ---- page chrome --------------------------------------------------------------

struct Chrome {
    // One row gives a page, the hardware type it is looked at with, and the dots and arrows
    // expected there. Active counts from 0 and means nothing when no dots are shown.
    int page;
    int hardware;
    int dots; // 0: no dots shown
    int active;
    const char *left; // nullptr: arrows hidden
    const char *right;
};

TEST_F(Notices, DotsAndArrowsFollowThePageGroups) {
    ASSERT_TRUE(start());
    // The rows below hold with the NDI switch off, so the test stops here if it is on.
    ASSERT_FALSE(w->appManager()->poller()->snapshot().ndiSwitch);
    // Hardware type 30 has one page more in the group of page 11, so that page is the last of five
    // there and the last of four otherwise. An "_out" icon marks an end of the group. Page 19
    // stands alone, with both ends reached and no dots.
    const Chrome rows[] = {
        {26, 0, 9, 0, nullptr, nullptr},
        {3, 0, 9, 3, nullptr, nullptr},
        {2, 0, 9, 8, nullptr, nullptr},
        {6, 0, 2, 0, nullptr, nullptr},
        {16, 0, 3, 0, ":/general/left_out.svg", ":/general/right.svg"},
        {17, 0, 3, 1, ":/general/left.svg", ":/general/right.svg"},
        {18, 0, 3, 2, ":/general/left.svg", ":/general/right_out.svg"},
        {11, 30, 5, 4, ":/general/left.svg", ":/general/right_out.svg"},
        {12, 30, 5, 3, ":/general/left.svg", ":/general/right.svg"},
        {11, 0, 4, 3, ":/general/left.svg", ":/general/right_out.svg"},
        {43, 0, 4, 1, ":/general/left.svg", ":/general/right.svg"},
        {22, 0, 2, 0, ":/general/left_out.svg", ":/general/right.svg"},
        {23, 0, 2, 1, ":/general/left.svg", ":/general/right_out.svg"},
        {19, 0, 0, 0, ":/general/left_out.svg", ":/general/right_out.svg"},
        {33, 0, 0, 0, nullptr, nullptr},
        {37, 0, 0, 0, nullptr, nullptr},
    };
    for (const Chrome &r : rows) {
        SCOPED_TRACE(r.page);
        w->hardwareType = r.hardware;
        // Called directly for each page without navigating, so the rows need no page changes and
        // may come in any order.
        w->updatePageChrome(r.page);
        QWidget *bar = w->navDotsBar();
        EXPECT_EQ(bar->isVisible(), r.dots > 0);
        if (r.dots > 0) {
            // A row of n dots is 14n + 2 wide: 8 pixels for each dot, 6 for each gap between them,
            // and 8 more for the active one. Centred on 640 it starts at (638 - 14n) / 2. Three
            // dots start at 298 and end at 342, which leaves 298 on the right as well.
            int x = (638 - 14 * r.dots) / 2;
            // There are nine labels whatever the group; the ones beyond its size must be hidden
            // and not keep showing dots of an earlier page.
            for (int i = 0; i < 9; ++i) {
                QLabel *dot = w->navDotLabels()[i];
                EXPECT_EQ(dot->isVisible(), i < r.dots) << i;
                if (i >= r.dots)
                    continue;
                const bool active = i == r.active;
                EXPECT_EQ(dot->property("class").toString(), active ? "navdot-active" : "navdot") << i;
                EXPECT_EQ(dot->geometry(), QRect(x, 2, active ? 16 : 8, 8)) << i;
                // Uses the dot's real width, so the dots after the active one are shifted by its
                // extra 8 pixels.
                x += dot->width() + 6;
            }
        }
        EXPECT_EQ(w->leftArrowButton()->isVisible(), r.left != nullptr);
        EXPECT_EQ(w->rightArrowButton()->isVisible(), r.right != nullptr);
        // The query must give the same answer as the buttons show, for rows with and without
        // arrows.
        EXPECT_EQ(w->editArrowsVisible(r.page), r.left != nullptr);
        if (r.left) {
            EXPECT_EQ(w->leftArrowButton()->property("iconPath").toString(), r.left);
            EXPECT_EQ(w->rightArrowButton()->property("iconPath").toString(), r.right);
        }
        if (r.page == 26 || r.page == 16)
            ui::shot(w, "dots and arrows of page " + std::to_string(r.page));
    }
    w->hardwareType = 0;

    // With a dialog open, or the standby page up, no dots and no arrows.
    w->dialogOpen = true;
    // These two calls only work out the answer for a page. In the standby case below, the chrome
    // is updated first and the widgets themselves are checked.
    EXPECT_FALSE(w->navDotsStateForPage(16).visible);
    EXPECT_FALSE(w->editArrowsVisible(16));
    w->dialogOpen = false;
    w->standbyActive = true;
    w->updatePageChrome(16);
    EXPECT_FALSE(w->navDotsBar()->isVisible());
    EXPECT_FALSE(w->leftArrowButton()->isVisible());
    w->standbyActive = false;

    const StatusBarVM bar = w->statusBarVmForPage(25);
    EXPECT_EQ(bar.pageIndex, 25);
    EXPECT_TRUE(bar.showRecordState);
    EXPECT_EQ(bar.pageTitle, w->pageTitleFor(25));
    EXPECT_FALSE(w->statusBarVmForPage(3).showRecordState);
}

TEST_F(Notices, TheWifiKeyboardTakesTheWholeScreen) {
    ASSERT_TRUE(start());
    w->navigateTo(42);
    ASSERT_TRUE(rig.waitPage(42));
    auto *page = qobject_cast<WifiSettingsPageWidget *>(w->pageAt(42));
    ASSERT_NE(page, nullptr);
    page->setPasswordMode(true);
    // The page stack takes over the 30 pixels of the status bar: from y = 30 and 142 high to y = 0
    // and 172 high, with its lower edge staying where it was.
    ASSERT_TRUE(waitUntil([&] { return w->pageStack()->geometry() == QRect(0, 0, 640, 172); }));
    EXPECT_FALSE(w->statusBarWidget()->isVisible());
    EXPECT_FALSE(w->navDotsBar()->isVisible());
    EXPECT_FALSE(w->leftArrowButton()->isVisible());
    ui::shot(w, "Wi-Fi keyboard");
    page->setPasswordMode(false);
    // Leaving password mode has to undo the geometry and bring the status bar back.
    ASSERT_TRUE(waitUntil([&] { return w->pageStack()->geometry() == QRect(0, 30, 640, 142); }));
    EXPECT_TRUE(w->statusBarWidget()->isVisible());
    EXPECT_FALSE(w->navDotsBar()->isVisible()) << "page 42 has no dots";
}

// ---- the gesture guide's card ------------------------------------------------------

TEST_F(Notices, GuideCardsSplitTheirWidthAmongTheItems) {
    ASSERT_TRUE(start());
    // The lock turns the guide of pages 3 and 34 into number 6 but leaves page 6 with its own. -1
    // means that a page has no guide.
    const struct {
        int page;
        int lock;
        int id;
    } ids[] = {{3, 0, 0}, {26, 0, 0}, {6, 0, 1}, {34, 0, 3}, {3, 1, 6}, {34, 1, 6}, {6, 1, 1}, {16, 0, -1}, {42, 0, -1}};
    for (const auto &r : ids)
        EXPECT_EQ(Widget::gestureGuideId(r.page, r.lock), r.id) << r.page << " lock " << r.lock;

    // The items share 600 pixels less a gap of 8 between neighbours, rounded down. Five items get
    // (600 - 32) / 5 = 113 and three get (600 - 16) / 3 = 194. Numbers without a guide give an
    // empty card.
    const struct {
        int id;
        int items;
        int width;
    } cards[] = {{0, 5, 113}, {1, 4, 144}, {3, 3, 194}, {6, 1, 600}, {2, 0, 0}, {-1, 0, 0}};
    for (const auto &c : cards) {
        SCOPED_TRACE(c.id);
        w->fillGestureGuide(c.id);
        QList<QWidget *> items;
        // Only direct children are items; the labels inside them would spoil the count.
        for (QWidget *child : w->gestureGuideCardWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            items << child;
        // The card is filled again for each guide, so the old items must be gone when the call
        // returns. Going from guide 0 to guide 1 has to leave 4 items, not 9.
        ASSERT_EQ(items.size(), c.items);
        int x = 10;
        const auto expected = Widget::gestureGuideItems(c.id);
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(items[i]->geometry(), QRect(x, 10, c.width, 104));
            const auto labels = items[i]->findChildren<QLabel *>();
            QLabel *text = nullptr;
            // An item holds its icon and its text as labels. The icon is an SvgIconLabel, so the
            // one label that is not of that class is the text.
            for (QLabel *l : labels)
                if (!qobject_cast<SvgIconLabel *>(l))
                    text = l;
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->geometry(), QRect(4, 58, c.width - 8, 44));
            EXPECT_EQ(text->text(), w->textManager()->text(expected[i].second));
            x += c.width + 8;
        }
    }
    w->fillGestureGuide(0);
    w->gestureGuideOverlayWidget()->show();
    w->gestureGuideOverlayWidget()->raise();
    ui::shot(w, "the home pages' guide");
    w->hideGestureGuideOverlay();
    EXPECT_FALSE(w->gestureGuideOverlayWidget()->isVisible());
}

// ---- elideMiddleText ----------------------------------------------------------------

TEST(NoticesElide, LengthsCountUtf16UnitsAndNoCutSplitsASurrogatePair) {
    // A type 1 text of Latin letters is cut from 20 units on and keeps 14 at the front and 4 at
    // the end. The Chinese text is cut from 12 characters on and keeps 10 at the front and none at
    // the end.
    const QString latin21 = QStringLiteral("abcdefghijklmnopqrstu");
    const QString cjk12 = QString::fromUtf8("一二三四五六七八九十一二");
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two units
    const struct {
        // In the row that ends in the emoji, 18 letters and one pair make 20 units, so the tail of
        // 4 is two letters and the whole pair. With 17 letters, the pair and "xyz", the tail would
        // begin at the pair's second half, so only "xyz" is left of it.
        QString text;
        int type;
        QString want;
    } rows[] = {
        {latin21, 1, QStringLiteral("abcdefghijklmn...rstu")},
        {latin21.left(19), 1, latin21.left(19)},
        {cjk12, 1, cjk12.left(10) + QStringLiteral("...")},
        {cjk12.left(11), 1, cjk12.left(11)},
        {cjk12.left(2), 3, QStringLiteral("...")},
        // 19 code points but 20 units: shortened.
        {latin21.left(18) + face, 1, latin21.left(14) + QStringLiteral("...") + latin21.mid(16, 2) + face},
        // The pair across the head's cut (units 13 and 14) is left out whole.
        {latin21.left(13) + face + latin21.mid(13), 1,
         latin21.left(13) + QStringLiteral("...") + latin21.right(4)},
        // The pair across the tail's cut is left out whole too.
        {latin21.left(17) + face + QStringLiteral("xyz"), 1, latin21.left(14) + QStringLiteral("...xyz")},
        // A pair ending right at a cut is kept.
        {latin21.left(12) + face + latin21.mid(12), 1, latin21.left(12) + face + QStringLiteral("...rstu")},
        {cjk12.left(9) + face + cjk12.left(3), 1, cjk12.left(9) + QStringLiteral("...")},
    };
    for (const auto &r : rows) {
        const QString got = elideMiddleText(r.text, r.type);
        EXPECT_EQ(got, r.want) << r.text.toStdString() << " type " << r.type << " got " << got.toStdString();
        // A check apart from the wanted text: each high surrogate must be followed by a low one
        // and each low one preceded by a high one. It would also catch a mistake in the table
        // itself.
        for (int i = 0; i < got.size(); ++i) {
            const bool paired = got.at(i).isHighSurrogate()  ? i + 1 < got.size() && got.at(i + 1).isLowSurrogate()
                                : got.at(i).isLowSurrogate() ? i > 0 && got.at(i - 1).isHighSurrogate()
                                                             : true;
            EXPECT_TRUE(paired) << got.toStdString() << " at " << i;
        }
    }
}

} // namespace
