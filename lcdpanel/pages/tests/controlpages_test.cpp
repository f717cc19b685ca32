// The three camera control pages, each built alone on a host window with
// the real text manager and language file, in both themes, touched through
// the main window's touch handler: their view-model tables, gestures and
// signals, control page 1's lens drive against ui::FakeApi (the requests
// in the order they came) and its preview against a producer of the test's
// own.
#include "controlpages.h"

#include "api_transport.h"
#include "myqslider.h"
#include "pageframe.h"
#include "toucheventhandler.h"
#include "uitextmanager.h"
#include "zoomlogscale.h"

#include "fake_api.h"
#include "input.h"
#include "preview_producer.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"

#include "page_host.h"

#include "hostroot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFrame>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace lcd_control_pages {

using Rgb = ui::PreviewProducer::Rgb;

// A page on the pages' test host (the touch handler on a window that hands
// the gestures on as the main window does), under the status bar's 30
// pixels; ui::FakeApi where the request layer posts, with short waits.
class ControlPageTest : public ::testing::Test {
  protected:
    // The missing-text message becomes a test failure before a page is built, so texts looked up
    // in a constructor count too. The old timeouts are saved before the short ones go in, and
    // TearDown puts them back so that later tests do not inherit them.
    void SetUp() override {
        ui::fail_on_message(pages_test::kMissingText);
        saved_ = api_timeouts();
        api_set_timeouts({500, 1500, 4000});
    }
    // The page goes first, while the window, the text manager and the request layer's port are
    // still there. Deleting a null page is harmless, so a test may delete its own page as long as
    // it clears or refills the pointer.
    void TearDown() override {
        delete page;
        page = nullptr;
        api.reset();
        set_http_port(QString());
        api_set_timeouts(saved_);
    }

    // The new page is remembered in the fixture for named() and TearDown. An earlier page is not
    // deleted here, so a test that builds a second one must delete the first itself. The theme is
    // applied after the page is placed, and the window is shown last.
    template <class Page> Page *build(int theme = 1) {
        auto *p = host.place(new Page(&host.texts, &host.window));
        page = p;
        host.setTheme(theme);
        EXPECT_TRUE(host.show());
        return p;
    }
    void setTheme(int theme) { host.setTheme(theme); }

    // ui::FakeApi answering every request as vidcore does a PTZ setter,
    // where the request layer posts.
    ui::FakeApi &serve(ui::FakeApi::Fault fault = ui::FakeApi::kAnswer) {
        // A second call replaces the server, and with it the list of requests. Tests call serve()
        // again in mid-test to start from an empty list. The old server is destroyed by this
        // assignment, before the new one starts.
        api = std::make_unique<ui::FakeApi>();
        api->add({"/ptz", "", "", "", R"({"rsp":"succeed","status":"00000"})", fault});
        std::string why;
        // Port 0 lets the system pick a free port, so the real number is read back for the request
        // layer once the server is up.
        if (!api->start(0, &why))
            ADD_FAILURE() << why;
        set_http_port(QString::number(api->port()));
        return *api;
    }
    // The drive's requests in order: "16" for control operation 16, "zoom
    // 4" and "focus 2" for the speeds (with "unsaved" missing when a speed
    // asked to be saved).
    std::vector<std::string> sent() const {
        // A body whose data holds zoom 4 and save_flag 0 becomes "zoom 4"; without save_flag, or
        // with another value, it becomes "zoom 4 saved". An expected list that lacks the suffix
        // therefore also checks the flag.
        std::vector<std::string> out;
        for (const auto &r : api->requests()) {
            const auto j = r.json();
            if (r.opt == "control") {
                out.push_back(std::to_string(j.value("opid", -1)) + (j["data"].is_null() ? "" : " with data"));
            } else if (r.opt == "set_ptz_speed") {
                const auto &d = j["data"];
                // Data without a zoom key counts as a focus speed. If the focus key is missing as
                // well, the entry reads "focus -1", which matches no expected list here.
                const std::string what = d.contains("zoom") ? "zoom" : "focus";
                out.push_back(what + " " + std::to_string(d.value(what, -1)) +
                              (d.value("save_flag", -1) == 0 ? "" : " saved"));
            } else {
                // Any other request is listed by its path and opt instead of being dropped, so an
                // unexpected one breaks the comparison.
                out.push_back(r.path + " " + r.opt);
            }
        }
        return out;
    }

    // The clicks the touch handler queued, landed.
    static void settle() {
        // The first pass delivers what is already queued, and the second picks up events that
        // those deliveries posted in turn.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

    // Looks through the whole tree under the current page, so build() must have run. After a
    // second build() it searches the new page.
    template <class W = QWidget> W *named(const char *name) {
        W *w = page->findChild<W *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Compares the words on show, so the answer depends on the language and the page's state. The
    // first match wins: in one-push mode the focus mode button reads "One Push" as well, and a
    // search for that text would be ambiguous.
    QPushButton *buttonWithText(const QString &text) {
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button reads " << text.toStdString();
        return nullptr;
    }
    // A child's centre on the window; a point of the page on the window.
    QPoint centre(QWidget *w) { return w->mapTo(&host.window, w->rect().center()); }
    // Page coordinates move down by the status bar, so at(500, 40) is the window point (500, 70).
    static QPoint at(int x, int y) { return QPoint(x, y + 30); }
    void tap(QPoint p) { ui::tap(&host.window, p); }
    // The window as a person sees it, once the layouts have caught up.
    void shot(const std::string &caption) {
        // Queued clicks and layout requests are handled first; otherwise the picture could show
        // the state before the last tap.
        settle();
        ui::shot(&host.window, caption);
    }

    pages_test::PageHost host;
    QWidget *page = nullptr;
    std::unique_ptr<ui::FakeApi> api;
    ApiTimeouts saved_;
};

QString classOf(const QWidget *w) { return pageframe::classOf(w); }

// ---- gestures ------------------------------------------------------------

TEST_F(ControlPageTest, EachSwipeNamesItsPageInBothWorkModes) {
    // The last three numbers are what the swipe must return on each page. The right swipe and the
    // edge swipe go the same way and differ in where they start: from x 250 page 1 answers 25,
    // from x 20 it answers 3.
    const struct {
        const char *what;
        QPoint from, to;
        int page1, page2, page3;
    } rows[] = {
        // Page 1's swipes keep off its slider, which a finger would drag.
        {"swipe left", at(500, 40), at(250, 40), 4, 5, 0},
        {"swipe right", at(250, 40), at(500, 40), 25, 3, 4},
        {"edge swipe", at(20, 70), at(330, 70), 3, 3, 3},
        {"swipe up", at(100, 120), at(100, 30), 6, 6, 6},
        {"swipe down", at(100, 30), at(100, 120), 34, 34, 34},
    };
    // Each page is built by a function and not up front, so that one page at a time stands on the
    // host and receives the touches.
    const std::vector<std::function<void()>> pages = {
        [this] { build<ControlPage1Widget>(); },
        [this] { build<ControlPage2Widget>(); },
        [this] { build<ControlPage3Widget>(); },
    };
    for (size_t p = 0; p < pages.size(); ++p) {
        pages[p]();
        // Both modes run on the same page object, so the work mode has to be read at the gesture
        // and not just at construction.
        for (int mode : {0, 1}) {
            host.workMode = mode;
            for (const auto &row : rows) {
                const int want = p == 0 ? row.page1 : p == 1 ? row.page2 : row.page3;
                EXPECT_EQ(host.swipe(row.from, row.to), want) << "page " << p + 1 << ", " << row.what << ", mode " << mode;
            }
        }
        // build() would only overwrite the pointer, so the page is deleted here. Clearing it keeps
        // TearDown from deleting the last one a second time.
        delete page;
        page = nullptr;
    }
}

// Here -1 means that the gesture names no page to go to. The signal spies check separately whether
// a press had an effect of its own.
TEST_F(ControlPageTest, LongPressesNameNoPageAndOnlyTheirOwnButtonsSignal) {
    auto *p1 = build<ControlPage1Widget>();
    QSignalSpy focusLong(p1, &ControlPage1Widget::Focus_modeClicked_long_press);
    for (const char *name : {"Left", "Right", "focus", "zoom", "", "btn0"})
        EXPECT_EQ(p1->onButtonLongPress(0, name), -1) << name;
    EXPECT_EQ(focusLong.count(), 0);
    // A finger on the one-push button for the long press's time: nothing.
    EXPECT_EQ(host.hold(centre(named<QPushButton>("Focus_mode")) + QPoint(0, 65), 2300), -1);
    // The held point was 65 pixels below the centre of Focus_mode, at about y 97 on the page. That
    // is inside the one-push button, which covers y 71 to 124, so the hold tested the neighbour
    // and not empty space.
    settle();
    EXPECT_EQ(focusLong.count(), 0);
    EXPECT_EQ(host.hold(centre(named<QPushButton>("Focus_mode")), 2300), -1);
    settle();
    EXPECT_EQ(focusLong.count(), 1);

    delete page;
    auto *p3 = build<ControlPage3Widget>();
    QSignalSpy imageLong(p3, &ControlPage3Widget::image_ctr_long_press);
    for (const char *name : {"btn1", "btn7", "Focus_mode"})
        EXPECT_EQ(p3->onButtonLongPress(0, name), -1);
    EXPECT_EQ(imageLong.count(), 0);
    // A long press on btn0 emits its index, 0, and does so in work mode 1 as well. The early long
    // press, onButtonLongPress_ZF, must not emit, or one hold would signal twice.
    EXPECT_EQ(p3->onButtonLongPress(1, "btn0"), -1);
    ASSERT_EQ(imageLong.count(), 1);
    EXPECT_EQ(imageLong.at(0).at(0).toInt(), 0);
    EXPECT_EQ(p3->onButtonLongPress_ZF(0, "btn0"), -1);
    EXPECT_EQ(imageLong.count(), 1);
    page = p3;
}

// ---- control page 1: layout, focus buttons, tally -------------------------

ControlPage1VM page1Vm(int focusMode, int afLock, int tally) {
    // Zooms are in hundredths: 300 is 3x and an optical maximum of 1200 is 12x. Revolve mode 1 is
    // the unrotated screen, with T on the left.
    ControlPage1VM vm;
    vm.focusMode = focusMode;
    vm.afLockStatus = afLock;
    vm.tallyColorId = tally;
    vm.currentZoom = 300;
    vm.opticalMax = 1200;
    vm.lcdRevolveMode = 1;
    return vm;
}

TEST_F(ControlPageTest, ControlPageOneShowsTheFocusModeTheOnePushLookAndTheTally) {
    auto *p = build<ControlPage1Widget>();
    QPushButton *focusMode = named<QPushButton>("Focus_mode");
    // The frame that holds the drive is the tally frame: its parent is the page.
    QFrame *tally = nullptr;
    // The frame is picked by its rectangle, which covers the whole 640 by 142 page. The search is
    // limited to direct children so that a nested frame cannot match.
    for (QFrame *f : p->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly))
        if (f->geometry() == QRect(0, 0, 640, 142))
            tally = f;
    ASSERT_NE(tally, nullptr);
    QPushButton *onePush = nullptr;
    // The geometry identifies the button because its text cannot: in one-push mode Focus_mode
    // shows the same words.
    for (QPushButton *b : focusMode->parentWidget()->findChildren<QPushButton *>())
        if (b->geometry() == QRect(6, 71, 128, 54))
            onePush = b;
    ASSERT_NE(onePush, nullptr);
    EXPECT_EQ(focusMode->geometry(), QRect(6, 6, 128, 54));
    EXPECT_EQ(focusMode->font().pixelSize(), 22);
    EXPECT_EQ(p->size(), QSize(640, 142));
    EXPECT_EQ(classOf(p), "widget1");

    // The rows run in order on one page, and the last two depend on that: tally 4 and -1 set no
    // class, so the "frame5" of the row with tally 3 stays. The AF lock wins over the mode, since
    // modes 1 and 2 both read "AF Lock" with it. The one-push button has its live look in mode 2
    // without the lock.
    const struct {
        ControlPage1VM vm;
        const char *focusText;
        const char *onePushClass;
        const char *tallyClass;
    } rows[] = {
        {page1Vm(0, 0, 0), "Auto", "ctr-btn_exist_none", "frame6"},
        {page1Vm(2, 0, 1), "One Push", "ctr-btn_exist", "frame3"},
        {page1Vm(2, 1, 2), "AF Lock", "ctr-btn_exist_none", "frame4"},
        {page1Vm(1, 1, 3), "AF Lock", "ctr-btn_exist_none", "frame5"},
        {page1Vm(1, 0, 4), "Manual", "ctr-btn_exist_none", "frame5"}, // tally 4 keeps the border
        {page1Vm(1, 0, -1), "Manual", "ctr-btn_exist_none", "frame5"},
    };
    for (const auto &row : rows) {
        p->updateFromVm(row.vm);
        EXPECT_EQ(focusMode->text(), row.focusText);
        EXPECT_EQ(onePush->text(), "One Push");
        // The greyed look is a style class and nothing more. The button stays enabled in each row,
        // so a tap on it still signals.
        EXPECT_TRUE(onePush->isEnabled());
        EXPECT_EQ(classOf(onePush), row.onePushClass) << row.focusText;
        EXPECT_EQ(classOf(tally), row.tallyClass) << row.vm.tallyColorId;
    }
    EXPECT_EQ(buttonWithText("Live") != nullptr, true);
    for (int theme : {0, 1}) {
        setTheme(theme);
        p->updateFromVm(page1Vm(2, 0, 1));
        shot("control page 1, one-push mode, red tally, theme " + std::to_string(theme));
        p->updateFromVm(page1Vm(0, 1, 2));
        shot("control page 1, autofocus locked, green tally, theme " + std::to_string(theme));
    }

    // A focus mode outside the list shows the list's key.
    ui::clear_failing_messages();
    // The failing messages were cleared just before this, because a focus mode that is not in the
    // list may log the missing text that SetUp turned into a failure. The fallback itself must
    // still be readable text, not an empty button.
    p->updateFromVm(page1Vm(9, 0, 0));
    EXPECT_EQ(focusMode->text(), "Focus.focusmode_list");
}

TEST_F(ControlPageTest, ControlPageOneTapsSignalTheFocusButtonsAndTheSelectorSwapsTheDrive) {
    auto *p = build<ControlPage1Widget>();
    // Mode 0 makes Focus_mode read "Auto", which leaves a single button with the text "One Push"
    // for the lookup below.
    p->updateFromVm(page1Vm(0, 0, 0));
    QSignalSpy mode(p, &ControlPage1Widget::Focus_modeClicked);
    QSignalSpy onePush(p, &ControlPage1Widget::OneFocusClicked);
    tap(centre(named<QPushButton>("Focus_mode")));
    tap(centre(buttonWithText("One Push")));
    // The touch handler queues its clicks, so the counts are right only after the queue has run.
    settle();
    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(onePush.count(), 1);

    auto *zoomSlider = named<MyQSlider>("zoom");
    auto *focusSlider = named<MyQSlider>("focus");
    auto *scale = p->findChild<ZoomLogScale *>();
    QPushButton *zoomSelect = buttonWithText("Zoom");
    QPushButton *focusSelect = buttonWithText("Focus");
    EXPECT_TRUE(zoomSlider->isVisible());
    EXPECT_FALSE(focusSlider->isVisible());
    EXPECT_EQ(classOf(zoomSelect), "ctr-btn_exist_ZF_pitch");
    // The two drives share one place on the page: choosing focus hides the zoom slider and the
    // scale, relabels the step buttons from T and W to F and N, and moves the pressed look to the
    // other selector.
    tap(centre(focusSelect));
    settle();
    EXPECT_TRUE(focusSlider->isVisible());
    EXPECT_FALSE(zoomSlider->isVisible());
    EXPECT_FALSE(scale->isVisible());
    EXPECT_EQ(classOf(focusSelect), "ctr-btn_exist_ZF_pitch");
    EXPECT_EQ(classOf(zoomSelect), "ctr-btn_exist_ZF");
    EXPECT_EQ(named<QPushButton>("Left")->text(), "F");
    EXPECT_EQ(named<QPushButton>("Right")->text(), "N");
    // Refreshes leave the scale alone in the focus drive.
    p->updateFromVm(page1Vm(0, 0, 0));
    EXPECT_FALSE(scale->isVisible());
    shot("control page 1, focus drive");
    tap(centre(zoomSelect));
    settle();
    EXPECT_TRUE(scale->isVisible());
    EXPECT_EQ(named<QPushButton>("Left")->text(), "T");
    EXPECT_EQ(named<QPushButton>("Right")->text(), "W");
}

TEST_F(ControlPageTest, ControlPageOneKeepsTheKeysThatWouldMoveOrClickItsButtons) {
    auto *p = build<ControlPage1Widget>();
    p->updateFromVm(page1Vm(0, 0, 0));
    // A widget reports focus only in an active window, so the test waits for activation before it
    // relies on hasFocus().
    host.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    QPushButton *focusMode = named<QPushButton>("Focus_mode");
    focusMode->setFocus();
    ASSERT_TRUE(focusMode->hasFocus());
    QSignalSpy clicked(p, &ControlPage1Widget::Focus_modeClicked);
    // Arrows would move the focus to the next button, Select and Return
    // would press it; a space is no key of the LCD's and still clicks.
    auto key = [&](int k) {
        // The press and release go straight to the button through sendEvent, which still runs
        // event filters. Both are needed, because a push button clicks at the release.
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(focusMode, &down);
        QApplication::sendEvent(focusMode, &up);
    };
    for (int k : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select})
        key(k);
    // Checked before the space key, so that the one click counted below can only come from the
    // space.
    EXPECT_TRUE(focusMode->hasFocus());
    EXPECT_EQ(clicked.count(), 0);
    key(Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

// ---- control page 1: the lens drive --------------------------------------

TEST_F(ControlPageTest, TheSpringSliderMovesStopsAndSpeedsUpByBands) {
    // A pull starts the move and then sets its speed, which is twice the tens of the value: 25
    // gives 4 and 30 gives 6. At 29 the band is still that of 25, so nothing is sent. Back at 0
    // the drive stops. For zoom, 16 starts and 18 stops.
    auto *p = build<ControlPage1Widget>();
    serve();
    auto *zoom = named<MyQSlider>("zoom");
    for (int v : {25, 29, 30, 0})
        zoom->setValue(v);
    EXPECT_EQ(sent(), (std::vector<std::string>{"16", "zoom 4", "zoom 6", "18"}));

    serve();
    p->onFChangeClicked();
    auto *focus = named<MyQSlider>("focus");
    // The jump from 15 to -15 crosses zero without stopping there. The other direction's start,
    // 22, goes out with no 24 before it, and the speed is sent again although it is 2 on both
    // sides.
    for (int v : {15, -15, 0})
        focus->setValue(v);
    EXPECT_EQ(sent(), (std::vector<std::string>{"20", "focus 2", "22", "focus 2", "24"}));

    // Pulls of 1 to 9 move at speed 0; bands count towards zero on the left.
    serve();
    // Step by step: 9 sends 20 and speed 0, and 1 stays in that band and sends nothing. Then -9
    // turns round with 22 and speed 0, -10 raises the speed to 2, -19 sends nothing, -20 raises it
    // to 4, and 0 sends 24.
    for (int v : {9, 1, -9, -10, -19, -20, 0})
        focus->setValue(v);
    EXPECT_EQ(sent(), (std::vector<std::string>{"20", "focus 0", "22", "focus 0", "focus 2", "focus 4", "24"}));

    // A finger dragging the zoom slider: the touch handler moves it and
    // springs it back to 0 at the release, which stops the zoom.
    p->onZChangeClicked();
    serve();
    const QPoint middle = centre(zoom);
    // The finger starts on the slider's middle, its rest position, and pulls to the right, which
    // is the positive side.
    ui::drag(&host.window, middle, middle + QPoint(120, 0));
    settle();
    const auto dragged = sent();
    // How many bands the drag reports on its way depends on the steps of the finger, so just the
    // ends are fixed: the start, the first speed (0, from the smallest pulls) and the stop. The
    // assertion also guards the indexing that follows.
    ASSERT_GE(dragged.size(), 3u);
    EXPECT_EQ(dragged.front(), "16");
    EXPECT_EQ(dragged[1], "zoom 0");
    EXPECT_EQ(dragged.back(), "18");
    EXPECT_EQ(zoom->value(), 0);
}

// A short tap on a step button sends one step: 13 for T and 15 for W in the zoom drive. A hold
// sends a start and a stop instead, with no step.
TEST_F(ControlPageTest, StepButtonsStepAndALongPressRunsUntilTheRelease) {
    auto *p = build<ControlPage1Widget>();
    serve();
    tap(centre(named<QPushButton>("Left")));
    tap(centre(named<QPushButton>("Right")));
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"13", "15"}));

    // Held in the focus drive: the early long press starts the near move,
    // the release's click stops it and steps nothing.
    serve();
    p->onFChangeClicked();
    // A hold of 1200 ms is long enough for the early long press that drives the lens, and well
    // under the 2300 ms used where the later long press is wanted.
    EXPECT_EQ(host.hold(centre(named<QPushButton>("Right")), 1200), -1);
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"20", "24"}));
    // The tap after a hold steps again with 19, so the release must have cleared the state that
    // turned its click into a stop.
    tap(centre(named<QPushButton>("Right")));
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"20", "24", "19"}));

    // Other names start nothing.
    serve();
    EXPECT_EQ(p->onButtonLongPress_ZF(0, "Focus_mode"), -1);
    EXPECT_EQ(p->onButtonLongPress_ZF(0, "focus"), -1);
    EXPECT_TRUE(sent().empty());
}

// Turning the screen swaps what the two sides do along with what they read: the left button
// becomes W, its tap sends the wide step 15, and the scale starts at the left.
TEST_F(ControlPageTest, ARotatedScreenSwapsTheSidesLabelsAndScale) {
    auto *p = build<ControlPage1Widget>();
    auto *scale = p->findChild<ZoomLogScale *>();
    serve();
    ControlPage1VM vm = page1Vm(0, 0, 0);
    vm.lcdRevolveMode = 2;
    p->updateFromVm(vm);
    QPushButton *left = named<QPushButton>("Left");
    EXPECT_EQ(left->text(), "W");
    EXPECT_EQ(named<QPushButton>("Right")->text(), "T");
    EXPECT_EQ(scale->drawDirection(), ZoomLogScale::DrawDir_LeftStart);
    tap(centre(left));
    settle();
    // Calling the early long press directly starts the wide move with 16. The tap after it plays
    // the release, so it sends the stop 18 and not another step 15.
    EXPECT_EQ(p->onButtonLongPress_ZF(0, "Left"), -1);
    tap(centre(left));
    settle();
    EXPECT_EQ(sent(), (std::vector<std::string>{"15", "16", "18"}));
    shot("control page 1, rotated screen: W on the left, 1x at the left end");

    // The flip notification with 1 is as 0; a refresh with another
    // mounting leaves the flip as the notification set it.
    p->gforce_imgflip_change(1);
    EXPECT_EQ(left->text(), "T");
    EXPECT_EQ(scale->drawDirection(), ZoomLogScale::DrawDir_RightStart);
    p->gforce_imgflip_change(2);
    // A revolve mode of 0 in the model does not touch the flip, so the W set by notification 2
    // stays on the left. Modes 1 and 2 do set it, as the scale test's refreshes to 2 and back
    // show.
    vm.lcdRevolveMode = 0;
    p->updateFromVm(vm);
    EXPECT_EQ(left->text(), "W");
}

// With a server that accepts requests and never answers, the page must keep its own record of the
// move, or the click after the long press would step instead of stopping.
TEST_F(ControlPageTest, ASilentDaemonDelaysATapByTheShortTimeOutAndThePageStays) {
    auto *p = build<ControlPage1Widget>();
    // The three waits are cut to 300 ms, so the three calls below cost about a second in total.
    // TearDown restores the saved ones.
    api_set_timeouts({300, 300, 300});
    serve(ui::FakeApi::kSilence);
    p->onLeftClicked();
    EXPECT_EQ(p->onButtonLongPress_ZF(0, "Right"), -1);
    // This click follows the long press on the same button, so it sends the stop 18. As a plain
    // tap it would have sent 15.
    p->onRightClicked();
    // Each request gave up after its wait; the drive went on as if sent.
    EXPECT_EQ(sent(), (std::vector<std::string>{"13", "16", "18"}));
    p->updateFromVm(page1Vm(1, 0, 1));
    EXPECT_EQ(named<QPushButton>("Focus_mode")->text(), "Manual");
    api->stop();
}

TEST_F(ControlPageTest, TheZoomScaleMarksTheOpticalAndDigitalRanges) {
    auto *p = build<ControlPage1Widget>();
    auto *scale = p->findChild<ZoomLogScale *>();
    // White marks the optical range, blue the lossless part above it, and orange the end of the
    // digital range.
    const QColor white(0xFF, 0xFF, 0xFF), blue(0x4F, 0x8C, 0xFF), orange(0xEF, 0x7B, 0x10);
    struct Case {
        const char *what;
        int optical, digital, hybridOptical, hybridLoseless, hybridMax, zoom;
        std::vector<std::string> marks;
        std::vector<QColor> colours;
        double max, value;
    };
    // Model values are hundredths, so a hybrid maximum of 1600 ends the scale at 16x. In the last
    // row the digital maximum equals the optical 1200: no mark is added, the scale ends at 12x,
    // and a zoom of 1300 is held at 12.
    const Case rows[] = {
        {"optical 12x", 1200, 0, 0, 0, 0, 650, {"1x", "2x", "3x", "6x", "12x"}, {white, white, white, white, white}, 12,
         6.5},
        {"optical 4x with digital to 16x", 400, 2, 0, 0, 1600, 100, {"1x", "2x", "4x", "16x"},
         {white, white, white, orange}, 16, 1},
        {"lossless to 8x, lossy to 32x", 400, 1, 400, 800, 3200, 2000, {"1x", "2x", "4x", "8x", "32x"},
         {white, white, white, blue, orange}, 32, 20},
        {"digital zoom that adds nothing", 1200, 1, 0, 0, 1200, 1300, {"1x", "2x", "3x", "6x", "12x"},
         {white, white, white, white, white}, 12, 12},
    };
    for (const auto &row : rows) {
        ControlPage1VM vm = page1Vm(0, 0, 0);
        vm.opticalMax = row.optical;
        vm.digitalZoomEnable = row.digital;
        vm.hybridOptical = row.hybridOptical;
        vm.hybridLoseless = row.hybridLoseless;
        vm.hybridMax = row.hybridMax;
        vm.currentZoom = row.zoom;
        // The value is set before the range grows: the next refresh, 100 ms
        // later on the device, shows it where the new range allows.
        p->updateFromVm(vm);
        // The lossless row needs this second pass: the scale still ends at 16 from the row before
        // when the value 20 arrives, and only the next refresh can show it at 20.
        p->updateFromVm(vm);
        std::vector<std::string> texts;
        std::vector<QColor> colours;
        for (const ScaleMark &m : scale->marks()) {
            texts.push_back(m.text.toStdString());
            colours.push_back(m.color);
            EXPECT_EQ(m.halfLength, 10);
        }
        EXPECT_EQ(texts, row.marks) << row.what;
        EXPECT_EQ(colours, row.colours) << row.what;
        EXPECT_DOUBLE_EQ(scale->minimum(), 1) << row.what;
        EXPECT_DOUBLE_EQ(scale->maximum(), row.max) << row.what;
        EXPECT_NEAR(scale->value(), row.value, 1e-6) << row.what;
        shot(std::string("zoom scale, ") + row.what);
    }
}

// The page is refreshed at short intervals on the device, so an unchanged model must leave marks,
// texts, classes and pixels as they are. The scale's signal is the exception and is emitted again.
TEST_F(ControlPageTest, ARefreshWithTheSameModelChangesNothingButTellsTheValueAgain) {
    auto *p = build<ControlPage1Widget>();
    auto *scale = p->findChild<ZoomLogScale *>();
    ControlPage1VM vm = page1Vm(2, 0, 1);
    vm.digitalZoomEnable = 1;
    vm.hybridOptical = 400;
    vm.hybridLoseless = 800;
    vm.hybridMax = 3200;
    vm.opticalMax = 400;
    vm.currentZoom = 2000;
    // Two refreshes bring the page to rest, since the first may set the value 20 before the range
    // has grown to 32. The state recorded below would otherwise change by itself.
    p->updateFromVm(vm);
    p->updateFromVm(vm);
    // Collects the marks, the range, the value, the direction and each button's and frame's style
    // class as text, so one comparison covers them and a mismatch prints readably.
    auto state = [&] {
        std::vector<std::string> s;
        for (const ScaleMark &m : scale->marks())
            s.push_back(m.text.toStdString() + " " + m.color.name().toStdString());
        s.push_back(std::to_string(scale->minimum()) + ".." + std::to_string(scale->maximum()) + " at " +
                    std::to_string(scale->value()) + " dir " + std::to_string(scale->drawDirection()));
        for (QPushButton *b : p->findChildren<QPushButton *>())
            s.push_back(b->text().toStdString() + " " + pageframe::classOf(b).toStdString());
        for (QFrame *f : p->findChildren<QFrame *>())
            s.push_back(pageframe::classOf(f).toStdString());
        return s;
    };
    const auto before = state();
    const QImage drawn = scale->grab().toImage();
    // The spy is attached after the page has settled, so it counts the one refresh that follows.
    // Exactly one signal is expected, with 2000 told as 20.
    QSignalSpy told(scale, &ZoomLogScale::scaleChanged);
    p->updateFromVm(vm);
    ASSERT_EQ(told.count(), 1);
    EXPECT_DOUBLE_EQ(told.at(0).at(0).toDouble(), 20);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(scale->grab().toImage(), drawn);

    // Without digital zoom the range shrinks to the optical one; the same
    // model again draws the same picture.
    vm.digitalZoomEnable = 0;
    // The hybrid limits stay in the model, but with digital zoom off they no longer count: the
    // scale ends at the optical 400, which is 4x, and the zoom of 3x fits inside it.
    vm.currentZoom = 300;
    p->updateFromVm(vm);
    const QImage optical = scale->grab().toImage();
    EXPECT_DOUBLE_EQ(scale->maximum(), 4);
    p->updateFromVm(vm);
    EXPECT_EQ(scale->grab().toImage(), optical);
    // Rotated and back: the axis is drawn again each way.
    vm.lcdRevolveMode = 2;
    p->updateFromVm(vm);
    // This inequality gives the next check its meaning: the picture does change with the rotation,
    // so getting the old one back shows that the axis was redrawn.
    EXPECT_NE(scale->grab().toImage(), optical);
    vm.lcdRevolveMode = 1;
    p->updateFromVm(vm);
    EXPECT_EQ(scale->grab().toImage(), optical);
}

// ---- control page 1: the preview -----------------------------------------

QRgb topLeftOf(const QLabel *label) {
    // An empty label gives 0, which is fully transparent. qRgb() sets full alpha, so 0 cannot be
    // mistaken for a real pixel, not even a black one.
    const QPixmap pm = label->pixmap(Qt::ReturnByValue);
    return pm.isNull() ? 0 : pm.toImage().pixel(0, 0);
}

QLabel *previewLabelOf(QWidget *page) {
    // The preview label is recognised by its style class. The result is null when no label has
    // that class.
    for (QLabel *l : page->findChildren<QLabel *>())
        if (pageframe::classOf(l) == "playback")
            return l;
    return nullptr;
}

// The producer writes frames, the page reads them while its preview is open, and the label's
// pixels show what arrived and which way up.
TEST_F(ControlPageTest, ThePreviewShowsTheProducersFramesTopRowFirst) {
    auto *p = build<ControlPage1Widget>();
    p->updateFromVm(page1Vm(0, 0, 0));
    // Held by pointer so that the test can end the producer in the middle while the page lives on.
    auto producing = std::make_unique<ui::PreviewProducer>();
    ui::PreviewProducer &producer = *producing;
    ASSERT_TRUE(producer.ok());
    QLabel *label = previewLabelOf(p);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(12, 12, 192, 108));
    p->shared_memory_init();

    QPushButton *open = buttonWithText("Live");
    // The button's parent is the panel that the open preview replaces. It is hidden while the
    // picture shows and comes back when the picture closes.
    QWidget *leftPanel = open->parentWidget();
    tap(centre(open));
    settle();
    EXPECT_TRUE(label->isVisible());
    EXPECT_FALSE(leftPanel->isVisible());

    const Rgb red{220, 20, 30}, green{10, 200, 40}, blue{20, 30, 210}, grey{90, 90, 90};
    ASSERT_TRUE(producer.put(ui::PreviewProducer::quarters(red, green, blue, grey)));
    // The page picks up frames in its own time, so the test waits for the colour, with ten seconds
    // as the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topLeftOf(label) == qRgb(220, 20, 30); }, 10000));
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(shown.size(), QSize(192, 108));
    // The corners are checked separately because a mirrored or upside-down frame would still hold
    // the same four colours. Green belongs at the top right and blue at the bottom left; column
    // 191 and row 107 are the last of the 192 by 108 picture.
    EXPECT_EQ(shown.pixel(191, 0), qRgb(10, 200, 40));
    EXPECT_EQ(shown.pixel(0, 107), qRgb(20, 30, 210));
    shot("control page 1, preview open on a four-colour frame");

    // A tap on the picture closes it; frames wait while it is closed and the
    // reopened picture is the latest one.
    tap(at(100, 60));
    // The tapped page point (100, 60) lies inside the label, which spans x 12 to 203 and y 12 to
    // 119.
    settle();
    EXPECT_FALSE(label->isVisible());
    EXPECT_TRUE(leftPanel->isVisible());
    // The first frame is accepted because the one before it has been read. The second is refused
    // after 250 ms because this one still waits, which shows that a closed preview reads nothing.
    ASSERT_TRUE(producer.put(ui::PreviewProducer::quarters(grey, red, green, blue)));
    QTest::qWait(250);
    EXPECT_FALSE(producer.put(ui::PreviewProducer::quarters(grey, red, green, blue))) << "read while closed";
    EXPECT_EQ(topLeftOf(label), qRgb(220, 20, 30));
    tap(centre(open));
    // Grey is the top left quarter of the waiting frame, so seeing it means that the frame was
    // picked up after reopening and the old red picture was replaced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topLeftOf(label) == qRgb(90, 90, 90); }, 10000));

    // The producer stops: the picture stays on its last frame.
    producing.reset();
    // Gives the page time to look for frames again after the producer has gone; a label cleared on
    // a failed read would show up in the next check.
    QTest::qWait(250);
    EXPECT_EQ(topLeftOf(label), qRgb(90, 90, 90));
}

TEST_F(ControlPageTest, WithoutAProducerThePreviewShowsThePlaceholderOrNothing) {
    // No picture on the device and no producer: the label stays empty.
    auto *p = build<ControlPage1Widget>();
    p->updateFromVm(page1Vm(0, 0, 0));
    QLabel *label = previewLabelOf(p);
    p->shared_memory_init();
    tap(centre(buttonWithText("Live")));
    // The wait lets the open preview look for frames. Finding none must leave it visible with an
    // empty label.
    QTest::qWait(250);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->pixmap(Qt::ReturnByValue).isNull());
    delete page;

    // The device's picture stands in until the first frame.
    QImage picture(192, 108, QImage::Format_RGB32);
    picture.fill(qRgb(0, 128, 255));
    const QString dir = QString::fromStdString(fs_path("/mnt/appslog"));
    ASSERT_TRUE(QDir().mkpath(dir));
    // The picture is written before the second page is built. That page never gets
    // shared_memory_init(), so the placeholder does not depend on it.
    ASSERT_TRUE(picture.save(dir + "/test.jpg", "JPG"));
    p = build<ControlPage1Widget>();
    p->updateFromVm(page1Vm(0, 0, 0));
    label = previewLabelOf(p);
    tap(centre(buttonWithText("Live")));
    settle();
    // A JPEG's colour, give or take its rounding.
    const QRgb shown = topLeftOf(label);
    // The three channel differences are added up: a pixel that is 2, 2 and 1 off gives 5 and
    // passes.
    EXPECT_LE(std::abs(qRed(shown) - 0) + std::abs(qGreen(shown) - 128) + std::abs(qBlue(shown) - 255), 6) << shown;
    shot("control page 1, preview open before the first frame: the device's picture");
}

// ---- control page 2: the preset pad --------------------------------------

TEST_F(ControlPageTest, ThePresetPadShowsNamesAndTheCurrentLook) {
    // Button 0 is the Home preset: it reads "Home" whatever name the model holds, and it has a
    // picture where the others have "P1" to "P7". A preset without a name, such as 4, falls back
    // to its number.
    auto *p = build<ControlPage2Widget>();
    ControlPage2VM vm;
    vm.presetName[0] = "ignored";
    vm.presetName[3] = "Stage left";
    vm.presetAtCurrentZoom[0] = 1;
    vm.presetAtCurrentZoom[5] = 1;
    vm.tallyColorId = 2;
    p->updateFromVm(vm);

    // Each button's labels in order: the icon label, the address icon, the name.
    auto labels = [&](int i) {
        QPushButton *b = named<QPushButton>(("btn" + std::to_string(i)).c_str());
        // Four buttons a row, 158 pixels apart across and 64 down: button 5 is in column 1 of row
        // 1, at x 164 and y 70.
        EXPECT_EQ(b->geometry(), QRect(6 + 158 * (i % 4), 6 + 64 * (i / 4), 153, 54));
        return b->findChildren<QLabel *>();
    };
    for (int i = 0; i < 8; ++i) {
        const auto l = labels(i);
        // The list is indexed up to 2 below, so a wrong number of labels has to end the test here.
        ASSERT_EQ(l.size(), 3);
        const bool current = i == 0 || i == 5;
        EXPECT_EQ(classOf(named<QPushButton>(("btn" + std::to_string(i)).c_str())),
                  current ? "ctr-btn_exist" : "ctr-btn");
        EXPECT_EQ(pageframe::iconPathOf(l[1]), current ? ":/control2/addr_y.svg" : ":/control2/addr.svg");
        EXPECT_EQ(classOf(l[2]), current ? "ctr-btn-label-y" : "ctr-btn-label");
        if (i > 0) {
            EXPECT_EQ(l[0]->text(), QString("P%1").arg(i));
            EXPECT_EQ(classOf(l[0]), current ? "ctr-btn-label-y" : "ctr-btn-label-icon");
        }
    }
    EXPECT_EQ(pageframe::iconPathOf(labels(0)[0]), ":/control2/p0_y.svg");
    EXPECT_EQ(labels(0)[2]->text(), "Home");
    EXPECT_EQ(labels(3)[2]->text(), "Stage left");
    EXPECT_EQ(labels(4)[2]->text(), "P4");
    for (int theme : {0, 1}) {
        setTheme(theme);
        shot("preset pad, Home and P5 current, green tally, theme " + std::to_string(theme));
    }
    // Clearing the flags must take the current look away again, seen here on Home's icon.
    vm.presetAtCurrentZoom = {};
    p->updateFromVm(vm);
    EXPECT_EQ(pageframe::iconPathOf(labels(0)[0]), ":/control2/p0.svg");
}

TEST_F(ControlPageTest, ThePresetPadRecallsOnATapAndStoresOnALongPress) {
    auto *p = build<ControlPage2Widget>();
    p->updateFromVm(ControlPage2VM{});
    // The signal carries the preset and the operation. Recalling Home is 38 and recalling P5 is
    // 29, while storing is 26 for both.
    QSignalSpy ptz(p, &ControlPage2Widget::ptz_ctrl);
    QPushButton *home = named<QPushButton>("btn0");
    QPushButton *p5 = named<QPushButton>("btn5");
    tap(centre(home));
    tap(centre(p5));
    settle();
    ASSERT_EQ(ptz.count(), 2);
    EXPECT_EQ(ptz.at(0), (QList<QVariant>{0, 38}));
    EXPECT_EQ(ptz.at(1), (QList<QVariant>{5, 29}));
    // Both taps lit their buttons; the highlight's end restores the looks.
    EXPECT_EQ(classOf(home), "ctr-btn_exist");
    EXPECT_EQ(classOf(p5), "ctr-btn_exist");
    shot("preset pad just after taps on Home and P5");
    // The highlight's timer is found by its interval of 2000 ms and fired by hand, which spares
    // the test two seconds of waiting.
    QTimer *hide = ui::timer(p, 2000);
    ASSERT_NE(hide, nullptr);
    EXPECT_TRUE(hide->isActive());
    ASSERT_TRUE(ui::fire(hide));
    EXPECT_EQ(classOf(home), "ctr-btn");
    EXPECT_EQ(classOf(p5), "ctr-btn");
    EXPECT_FALSE(hide->isActive());

    ptz.clear();
    EXPECT_EQ(host.hold(centre(p5), 2300), -1);
    settle();
    EXPECT_EQ(p->onButtonLongPress(0, "btn0"), -1);
    EXPECT_EQ(p->onButtonLongPress(0, "Focus_mode"), -1);
    // Two signals for two long presses also means that the release after the hold on P5 did not
    // recall the preset it had just stored, and that the unknown name sent nothing.
    ASSERT_EQ(ptz.count(), 2) << "a long press on P5 and one on Home";
    EXPECT_EQ(ptz.at(0), (QList<QVariant>{5, 26}));
    EXPECT_EQ(ptz.at(1), (QList<QVariant>{0, 26}));
}

// ---- control page 3: the image controls ----------------------------------

ControlPage3VM page3Vm(int exposureMode, int aeLock, int wbMode) {
    // The ids show up as texts in the tests below: shutter 8 reads "1/60", aperture 3 "F2.8",
    // style 1 "Vivid", and noise reduction 2 just "2". Bias and gain are shown as the numbers they
    // are.
    ControlPage3VM vm;
    vm.exposureModeId = exposureMode;
    vm.aeLockStatus = aeLock;
    vm.wbModeId = wbMode;
    vm.zoomSpeed = 4;
    vm.focusSpeed = 6;
    vm.nr2dId = 2;
    vm.styleId = 1;
    vm.wbVarId = 1;
    vm.shutterId = 8;
    vm.apertureId = 3;
    vm.exposureBias = -3;
    vm.exposureGain = 12;
    vm.tallyColorId = 1;
    return vm;
}

TEST_F(ControlPageTest, TheImageControlsShowEachSettingWithTheAeLockAndWhiteBalanceLooks) {
    auto *p = build<ControlPage3Widget>();
    auto labelsOf = [&](int i) {
        QPushButton *b = named<QPushButton>(("btn" + std::to_string(i)).c_str());
        QLabel *top = nullptr, *bottom = nullptr;
        // The label whose type property is "top" is the upper one, and any other counts as the
        // lower.
        for (QLabel *l : b->findChildren<QLabel *>())
            (l->property("type").toString() == "top" ? top : bottom) = l;
        return std::make_tuple(b, top, bottom);
    };
    // The columns cover buttons 0, 1 and 3, the ones whose look changes with the lock or the white
    // balance. The rows build on each other: the shutter texts set by mode 2 survive the locked
    // row with mode 3 and the lock state 2 row with mode 1, where Iris and Gain would otherwise
    // appear.
    struct Row {
        const char *what;
        ControlPage3VM vm;
        const char *top0, *top1, *bottom1, *class1;
        const char *top3, *bottom3, *class3;
    };
    // Row by row on one page: a locked exposure keeps button 1's last texts.
    const Row rows[] = {
        {"auto exposure, bias -3, auto white balance", page3Vm(0, 0, 0), "Auto", "EV Level", "-3", "ctr-btn", "Preset",
         "Outdoor", "ctr-btn_exist_none"},
        {"shutter priority, preset white balance", page3Vm(2, 0, 2), "Shutter Pri", "Shutter", "1/60", "ctr-btn",
         "Preset", "Outdoor", "ctr-btn"},
        {"locked: button 1 greyed with the shutter texts", page3Vm(3, 1, 3), "AE Lock", "Shutter", "1/60",
         "ctr-btn_exist_none", "One Push", "", "ctr-btn"},
        {"lock state 2 changes neither", page3Vm(1, 2, 1), "AE Lock", "Shutter", "1/60", "ctr-btn_exist_none", "Preset",
         "Outdoor", "ctr-btn_exist_none"},
        {"manual: gain", page3Vm(1, 0, 3), "Manual", "Gain", "Gain 12", "ctr-btn", "One Push", "", "ctr-btn"},
        {"iris priority", page3Vm(3, 0, 3), "Iris Pri", "Iris", "F2.8", "ctr-btn", "One Push", "", "ctr-btn"},
        {"bright mode leaves button 1's texts", page3Vm(4, 0, 3), "Bright", "Iris", "F2.8", "ctr-btn", "One Push", "",
         "ctr-btn"},
    };
    for (const auto &row : rows) {
        p->updateFromVm(row.vm);
        auto [b0, top0, bottom0] = labelsOf(0);
        auto [b1, top1, bottom1] = labelsOf(1);
        auto [b3, top3, bottom3] = labelsOf(3);
        EXPECT_EQ(top0->text(), row.top0) << row.what;
        EXPECT_EQ(bottom0->text(), "") << row.what;
        EXPECT_EQ(top1->text(), row.top1) << row.what;
        EXPECT_EQ(bottom1->text(), row.bottom1) << row.what;
        EXPECT_EQ(classOf(b1), row.class1) << row.what;
        EXPECT_EQ(classOf(top1), std::string(row.class1) == "ctr-btn" ? "ctr-btn-label-icon" : "ctr-btn-label");
        EXPECT_EQ(top3->text(), row.top3) << row.what;
        EXPECT_EQ(bottom3->text(), row.bottom3) << row.what;
        EXPECT_EQ(classOf(b3), row.class3) << row.what;
    }
    // White balance mode 2 is chosen here so that button 2 reads "Preset WB" and button 3 has its
    // normal look while the eight buttons are compared.
    p->updateFromVm(page3Vm(0, 0, 2));
    const char *const tops[] = {"Auto", "EV Level", "Preset WB", "Preset", "Zoom Speed", "Focus Speed", "2D NR", "Vivid"};
    const char *const bottoms[] = {"", "-3", "", "Outdoor", "4", "6", "2", ""};
    for (int i = 0; i < 8; ++i) {
        auto [b, top, bottom] = labelsOf(i);
        EXPECT_EQ(top->text(), tops[i]) << i;
        EXPECT_EQ(bottom->text(), bottoms[i]) << i;
        EXPECT_EQ(top->font().pixelSize(), 21);
        EXPECT_EQ(bottom->font().pixelSize(), 15);
    }
    ControlPage3VM vm = page3Vm(0, 0, 2);
    // Zero has its own text in both settings: the bias is written with a sign as "+0", and noise
    // reduction 0 reads "Off".
    vm.exposureBias = 0;
    vm.nr2dId = 0;
    p->updateFromVm(vm);
    EXPECT_EQ(std::get<2>(labelsOf(1))->text(), "+0");
    EXPECT_EQ(std::get<2>(labelsOf(6))->text(), "Off");
    for (int theme : {0, 1}) {
        setTheme(theme);
        p->updateFromVm(page3Vm(2, 1, 0));
        shot("image controls, exposure locked, white balance auto, theme " + std::to_string(theme));
    }
}

// Greying a button changes its class and not its behaviour: a tap still emits the index, and the
// button keeps the greyed look instead of turning to the pressed one.
TEST_F(ControlPageTest, AnImageControlTapSignalsEvenFromAGreyedButton) {
    auto *p = build<ControlPage3Widget>();
    p->updateFromVm(page3Vm(0, 1, 0)); // buttons 1 and 3 greyed
    QSignalSpy ctr(p, &ControlPage3Widget::image_ctr);
    QPushButton *b3 = named<QPushButton>("btn3");
    QPushButton *b4 = named<QPushButton>("btn4");
    tap(centre(b3));
    settle();
    ASSERT_EQ(ctr.count(), 1);
    EXPECT_EQ(ctr.at(0).at(0).toInt(), 3);
    EXPECT_EQ(classOf(b3), "ctr-btn_exist_none");

    tap(centre(b4));
    settle();
    ASSERT_EQ(ctr.count(), 2);
    EXPECT_EQ(ctr.at(1).at(0).toInt(), 4);
    EXPECT_EQ(classOf(b4), "ctr-btn_exist");
    for (QLabel *l : b4->findChildren<QLabel *>())
        EXPECT_EQ(classOf(l), "ctr-btn-label-y");
    EXPECT_EQ(classOf(named<QPushButton>("btn1")), "ctr-btn_exist_none");
    EXPECT_EQ(classOf(named<QPushButton>("btn0")), "ctr-btn");
    shot("image controls, zoom speed pressed");
    // A refresh with the same model ends the pressed look, so the highlight lasts no longer than
    // the next update.
    p->updateFromVm(page3Vm(0, 1, 0));
    EXPECT_EQ(classOf(b4), "ctr-btn");
}

// ---- all three: style sheets and texts -----------------------------------

// The three pages side by side on one host (stacked, as the main window
// stacks them), each refreshed into a state that sets its other looks.
struct AllThree {
    // The pages are placed on the host passed in and are not deleted here. The host must therefore
    // be declared before this object.
    explicit AllThree(pages_test::PageHost &h) {
        p1 = h.place(new ControlPage1Widget(&h.texts, &h.window));
        p2 = h.place(new ControlPage2Widget(&h.texts, &h.window));
        p3 = h.place(new ControlPage3Widget(&h.texts, &h.window));
        refresh();
    }
    // Chosen for the classes it sets: one-push mode, two current presets, tallies 1 and 3, and an
    // exposure lock with automatic white balance that greys buttons 1 and 3. The press on button 4
    // comes last because updating page 3 would take its highlight away.
    void refresh() {
        p1->updateFromVm(page1Vm(2, 0, 1));
        ControlPage2VM vm2;
        vm2.presetAtCurrentZoom[0] = vm2.presetAtCurrentZoom[2] = 1;
        vm2.tallyColorId = 3;
        p2->updateFromVm(vm2);
        p3->updateFromVm(page3Vm(2, 1, 0));
        p3->handleButtonAction(4);
    }
    std::vector<QWidget *> pages() const { return {p1, p2, p3}; }
    ControlPage1Widget *p1;
    ControlPage2Widget *p2;
    ControlPage3Widget *p3;
};

TEST(ControlPageSheets, EveryClassTheControlPagesSetHasARuleAndThemesKeepTheGeometry) {
    // Qt only warns about a style sheet it cannot parse or a property it does not know, so these
    // warnings are made into failures.
    for (const char *warning : {"Could not parse", "does not have a property named", "Unknown property"})
        ui::fail_on_message(warning);
    pages_test::PageHost h(0);
    AllThree all(h);
    ASSERT_TRUE(h.show());
    // Records the rectangle and font size of each widget under its pointer. The same pages live
    // through both themes, so the two maps can be compared key by key.
    auto looks = [&] {
        std::map<QWidget *, std::pair<QRect, int>> out;
        for (QWidget *w : h.window.findChildren<QWidget *>())
            out[w] = {w->geometry(), w->font().pixelSize()};
        return out;
    };
    std::map<QWidget *, std::pair<QRect, int>> first;
    for (int theme : {0, 1}) {
        SCOPED_TRACE(theme);
        h.setTheme(theme);
        const QString sheet = pageframe::loadStyleSheet(theme);
        all.refresh();
        // The drive's focus look, the pad's highlight: the classes a tap sets.
        all.p1->onFChangeClicked();
        // The check runs while the focus drive is chosen and button 4 is pressed, so the classes
        // of those looks are looked up in the sheet too.
        const std::set<std::string> missing = pages_test::missingRules(&h.window, sheet);
        EXPECT_TRUE(missing.empty()) << pages_test::joined(missing);
        // Back to the zoom drive, so that the pictures and the recorded geometry start from the
        // same state in both themes.
        all.p1->onZChangeClicked();
        QCoreApplication::processEvents();
        for (QWidget *page : all.pages()) {
            h.showOnly(page);
            ui::shot(&h.window, std::string(page->metaObject()->className()) + ", theme " + std::to_string(theme));
        }
        // showOnly() left one page visible. All three are shown again so that both themes are
        // measured under the same conditions.
        for (QWidget *page : all.pages())
            page->show();
        if (theme == 0)
            first = looks();
        else
            EXPECT_TRUE(first == looks()) << "a theme moved or resized a child";
    }
}

// There are few checks in the body because the failing message does the work: a text that is
// missing in any language fails the test when a refresh asks for it.
TEST(ControlPageTexts, ATourOfTheControlPagesInAllFiveLanguagesFindsEveryText) {
    ui::fail_on_message(pages_test::kMissingText);
    pages_test::PageHost h;
    AllThree all(h);
    ASSERT_TRUE(h.show());
    for (int language = 0; language <= 4; ++language) {
        SCOPED_TRACE(language);
        h.texts.onSystemLanguageChanged(language);
        // The flag is set on each page before the refreshes, which then put the texts in the new
        // language.
        for (QWidget *page : all.pages())
            dynamic_cast<IGestureHandler *>(page)->setRetranslatePending(true);
        for (int mode = 0; mode <= 2; ++mode)
            for (int lock : {0, 1})
                all.p1->updateFromVm(page1Vm(mode, lock, 0));
        all.p2->updateFromVm(ControlPage2VM());
        for (int exposure = 0; exposure <= 4; ++exposure)
            for (int wb = 0; wb <= 3; ++wb) {
                // Five exposure modes by four white balance modes make 20 refreshes. The style
                // follows the exposure mode from 0 to 4, and noise reduction alternates between 0
                // and 1, so those texts are covered without further loops.
                ControlPage3VM vm = page3Vm(exposure, 0, wb);
                vm.styleId = exposure;
                vm.nr2dId = wb % 2;
                all.p3->updateFromVm(vm);
            }
        // The loops above keep the lock at 0, so the locked text needs a refresh of its own.
        // Coming last, it is also what the picture shows.
        all.p3->updateFromVm(page3Vm(0, 1, 0));
        // One page a shot, as the window's stack shows it.
        const std::pair<QWidget *, const char *> shown[] = {
            {all.p1, "control page 1"}, {all.p2, "the preset pad"}, {all.p3, "image controls"}};
        for (const auto &[page, name] : shown) {
            h.showOnly(page);
            ui::shot(&h.window, std::string(name) + " in language " + std::to_string(language));
        }
    }
}

} // namespace lcd_control_pages
