// The main window's refresh cycle: the end of start-up, the LCD sleep with
// its screensaver and the wake, the idle return, the re-translation after a
// language change, the 100 ms refresh of control page 1, the Bluetooth
// discoverable check and the standby page.
#include "widget_rig.h"

#include "api_transport.h"
#include "http_com.h"
#include "overlaypages.h"
#include "settingsdialogs.h"
#include "statusbarwidget.h"
#include "uitextmanager.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>

#include <optional>
#include <string>
#include <vector>

namespace {

using lcd_shell::Rig;
using lcd_shell::waitUntil;

ui::FakeApi::Row lcdRow(int bright, int sleepMinutes) {
    return {"/system", "getinfo", "lcd", "get_lcd_info",
            R"({"rsp":"succeed","status":"00000","data":{"lock_stat":0,"lcd_bright":)" + std::to_string(bright) +
                R"(,"lcd_revolve_mode":{"select_id":0},"LCD_sleep":)" + std::to_string(sleepMinutes) + "}}"};
}

ui::FakeApi::Row dashboardRow(int discoverable, int language = 1) {
    return {"/dashboard", "getinfo", "get_dashboard_info", "",
            R"({"rsp":"succeed","status":"00000","data":{"system":{"run_status":1,"sys_attr":{"language_id":)" +
                std::to_string(language) + R"(}},"bt":{"status":0,"Discoverable":)" + std::to_string(discoverable) +
                "}}}"};
}

ui::FakeApi::Row networkRow() {
    return {"/network", "getinfo", "all", "get_all_net_info", R"({"rsp":"succeed","status":"00000","data":{}})"};
}

// A successful answer to every setter the window sends.
ui::FakeApi::Row okSetter(const std::string &route = "") {
    return {route, "setinfo", "", "", R"({"rsp":"succeed","status":"00000"})"};
}

// The next "set_lcd_info" from `from` on whose data hold that brightness.
std::optional<ui::FakeApi::Request> waitLcdBright(const ui::FakeApi &api, int bright, int from, int ms = 10000) {
    std::optional<ui::FakeApi::Request> found;
    waitUntil(
        [&] {
            for (const auto &r : api.requests()) {
                if (r.seq < from || r.opt != "set_lcd_info")
                    continue;
                const auto j = r.json();
                if (j.is_object() && j.contains("data") && j["data"].value("lcd_bright", -1) == bright &&
                    j["data"].value("sleep_bright", -1) == 1) {
                    found = r;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// The "data"."status" of every "screen_sleep_status" from `from` on.
std::vector<int> sleepStatuses(const ui::FakeApi &api, int from) {
    std::vector<int> out;
    for (const auto &r : api.requests()) {
        if (r.seq >= from && r.opt == "screen_sleep_status") {
            const auto j = r.json();
            out.push_back(j.is_object() && j.contains("data") ? j["data"].value("status", -1) : -1);
        }
    }
    return out;
}

int nextSeq(const ui::FakeApi &api) { return static_cast<int>(api.requests().size()); }

bool logged(const ui::FakeApi &api, const std::string &text) {
    for (const auto &r : api.requests()) {
        if (r.opt == "set_lcd_log") {
            const auto j = r.json();
            if (j.is_object() && j.value("log", std::string()) == text)
                return true;
        }
    }
    return false;
}

// The rig with an LCD of brightness 80 and the given sleep time, started
// to page 3 with the poller's first LCD answer in.
struct LcdRig {
    explicit LcdRig(int sleepMinutes = 5, int discoverable = 0) {
        rig.api.add(lcdRow(80, sleepMinutes));
        rig.api.add(dashboardRow(discoverable));
        rig.api.add(networkRow());
        rig.api.add(okSetter());
    }
    bool start() {
        if (!rig.start())
            return false;
        return waitUntil([this] { return w()->appManager()->poller()->snapshot().lcdBright == 80; });
    }
    Widget *w() const { return rig.window(); }
    // One periodic refresh, run now.
    void tick() {
        ui::fire(w()->pageRefreshTimer());
        Rig::settle();
    }
    bool goTo(int page) {
        w()->navigateTo(page);
        return rig.waitPage(page);
    }
    Rig rig;
};

TEST(LcdShellRefresh, StartUpEndsOnPage3WithTouchAndTheBootCoverGone) {
    ui::fail_on_message(lcd_shell::kMissingText);
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    EXPECT_TRUE(w->dataReady);
    EXPECT_FALSE(w->dataReadyTimer()->isActive());
    EXPECT_FALSE(w->bootCoverWidget()->isVisible());
    EXPECT_TRUE(w->pageContainerWidget()->isVisible());
    EXPECT_TRUE(w->pageStack()->isVisible());
    EXPECT_TRUE(w->statusBarWidget()->isVisible());
    EXPECT_TRUE(w->testAttribute(Qt::WA_AcceptTouchEvents));
    EXPECT_TRUE(waitUntil([&] { return logged(r.rig.api, "LCD Initial page data refresh completed."); }));
    EXPECT_TRUE(logged(r.rig.api, "LCD logo hideing"));
    ui::shot(w, "page 3 after the first data");
}

// The first data are shown in two steps: status page 1 sits in the stack
// behind the cover until the end of start-up switches to page 3.
TEST(LcdShellRefresh, TheFirstDataWaitBehindTheCoverUntilTheEndOfStartUp) {
    LcdRig r;
    ASSERT_TRUE(r.rig.start(false));
    Widget *w = r.w();
    QSignalSpy bars(w, &Widget::requestStatusBarUpdate);
    w->checkDataReady();
    EXPECT_TRUE(w->dataReady);
    ASSERT_EQ(bars.count(), 1);
    EXPECT_EQ(bars.at(0).at(0).value<StatusBarVM>().pageIndex, 3);
    EXPECT_EQ(w->pageStack()->currentIndex(), 0);
    EXPECT_EQ(w->currentPage, 3);
    EXPECT_TRUE(w->bootCoverShown);
    EXPECT_TRUE(w->bootCoverWidget()->isVisible());
    EXPECT_FALSE(w->pageContainerWidget()->isVisible());
    EXPECT_FALSE(w->testAttribute(Qt::WA_AcceptTouchEvents));
    // A second tick changes nothing.
    w->checkDataReady();
    EXPECT_EQ(w->pageStack()->currentIndex(), 0);
    EXPECT_TRUE(r.rig.waitPage(3));
    EXPECT_TRUE(waitUntil([&] { return !w->bootCoverShown; }));
    EXPECT_TRUE(w->pageContainerWidget()->isVisible());
}

// The sleep timer expires: dimmed to 25, the poller paused, the screensaver
// running; the first touch on it restores the LCD's own brightness, closes
// it and lands on page 3, with the fast refresh armed once.
TEST(LcdShellRefresh, SleepDimsToTheScreensaverAndTheFirstTouchWakesToPage3) {
    ui::fail_on_message(lcd_shell::kMissingText);
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    ASSERT_TRUE(r.goTo(8));
    EXPECT_TRUE(w->lcdSleepTimer()->isActive());
    EXPECT_EQ(w->lcdSleepTimer()->interval(), 5 * 60000);

    int from = nextSeq(r.rig.api);
    ASSERT_TRUE(ui::fire(w->lcdSleepTimer()));
    ASSERT_TRUE(waitLcdBright(r.rig.api, 25, from));
    EXPECT_EQ(w->lcdAsleep, 1);
    EXPECT_TRUE(w->screensaverActive);
    EXPECT_TRUE(w->screensaverWidget()->isVisible());
    EXPECT_FALSE(w->lcdSleepTimer()->isActive());
    EXPECT_TRUE(waitUntil([&] { return sleepStatuses(r.rig.api, from) == std::vector<int>{0}; }));
    EXPECT_TRUE(logged(r.rig.api, "LCD Enter screensaver"));
    ui::shot(w, "screensaver after the LCD sleep");

    // A periodic refresh while asleep only keeps the screensaver up.
    r.tick();
    EXPECT_EQ(w->currentPageIndex(), 8);
    EXPECT_TRUE(w->screensaverWidget()->isVisible());

    from = nextSeq(r.rig.api);
    ui::tap(w, {320, 86});
    ASSERT_TRUE(waitLcdBright(r.rig.api, 80, from));
    EXPECT_TRUE(r.rig.waitPage(3));
    EXPECT_EQ(w->lcdAsleep, 0);
    EXPECT_FALSE(w->screensaverActive);
    EXPECT_FALSE(w->screensaverWidget()->isVisible());
    EXPECT_TRUE(w->lcdSleepTimer()->isActive());
    EXPECT_TRUE(waitUntil([&] { return !sleepStatuses(r.rig.api, from).empty(); }));
    EXPECT_EQ(sleepStatuses(r.rig.api, from).front(), 1);
    EXPECT_TRUE(logged(r.rig.api, "LCD Touch Exit screensaver"));
    // The next periodic refresh came at once and restored its second.
    EXPECT_TRUE(waitUntil([&] { return !w->fastRefreshArmed && w->pageRefreshTimer()->interval() == 1000; }));
    ui::shot(w, "page 3 after the wake");
}

// A daemon that leaves the LCD log unanswered holds the GUI thread for the
// GUI thread's short wait only, never the workers' long one, even when the
// thread was named a worker.
TEST(LcdShellRefresh, AnUnansweredLcdLogHoldsTheGuiOnlyForTheShortWait) {
    struct Timeouts {
        Timeouts() : saved(api_timeouts()) { api_set_timeouts({2000, 200, 120000}); }
        ~Timeouts() {
            api_set_thread_class(ApiThread::kGui);
            api_set_timeouts(saved);
        }
        ApiTimeouts saved;
    } timeouts;
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    r.rig.api.set_rows({{"/system", "setinfo", "lcd", "set_lcd_log", "", ui::FakeApi::kSilence}, lcdRow(80, 5),
                        dashboardRow(0), networkRow(), okSetter()});
    api_set_thread_class(ApiThread::kWorker);
    const int from = nextSeq(r.rig.api);
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(ui::fire(w->lcdSleepTimer()));
    w->onScreensaverWakeRequested();
    EXPECT_LT(held.elapsed(), 60000);
    api_set_thread_class(ApiThread::kGui);
    EXPECT_TRUE(logged(r.rig.api, "LCD Enter screensaver"));
    EXPECT_TRUE(logged(r.rig.api, "LCD Touch Exit screensaver"));
    EXPECT_TRUE(waitLcdBright(r.rig.api, 25, from));
    EXPECT_TRUE(waitLcdBright(r.rig.api, 80, from));
    EXPECT_FALSE(w->screensaverActive);
}

// No LCD sleep with a sleep time of 0 nor in factory mode: the timer stays
// stopped through refreshes and wakes, and the expiry of a timer started
// before the factory-mode notice dims nothing.
TEST(LcdShellRefresh, NoSleepAtZeroMinutesNorInFactoryMode) {
    struct Case {
        const char *name;
        int sleepMinutes;
        bool factory;
    };
    for (const Case &c : {Case{"sleep time 0", 0, false}, Case{"factory mode", 5, true}}) {
        SCOPED_TRACE(c.name);
        LcdRig r(c.sleepMinutes);
        ASSERT_TRUE(r.start());
        Widget *w = r.w();
        const int from = nextSeq(r.rig.api);
        if (c.factory) {
            ASSERT_TRUE(w->lcdSleepTimer()->isActive());
            w->enable_factory_mode(3);
            ASSERT_TRUE(w->factoryMode);
            ASSERT_TRUE(ui::fire(w->lcdSleepTimer()));
            EXPECT_EQ(w->lcdAsleep, 0);
            EXPECT_FALSE(w->screensaverActive);
            EXPECT_FALSE(w->lcdSleepTimer()->isActive());
        }
        ASSERT_TRUE(r.goTo(12));
        for (int i = 0; i < 3; ++i) {
            r.tick();
            EXPECT_FALSE(w->lcdSleepTimer()->isActive());
        }
        // Wakes by a touch and by a notice leave it stopped.
        ui::tap(w, {320, 100});
        Rig::settle();
        w->wakeLcd();
        r.tick();
        EXPECT_FALSE(w->lcdSleepTimer()->isActive());
        EXPECT_EQ(w->lcdAsleep, 0);
        EXPECT_FALSE(waitLcdBright(r.rig.api, 25, from, 300));
        EXPECT_TRUE(sleepStatuses(r.rig.api, from).empty());

        // In factory mode the panel stays where it is when idle.
        if (c.factory) {
            ui::fire(w->idleHomeTimer());
            Rig::settle();
            EXPECT_EQ(w->currentPageIndex(), 12);
            EXPECT_TRUE(w->idleHomeTimer()->isActive());
        }
    }
}

// Over the upgrade page the LCD dims but the screensaver does not start.
TEST(LcdShellRefresh, NoScreensaverOverTheUpgradePage) {
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    w->upgradeWidget()->show();
    const int from = nextSeq(r.rig.api);
    ASSERT_TRUE(ui::fire(w->lcdSleepTimer()));
    EXPECT_TRUE(waitLcdBright(r.rig.api, 25, from));
    EXPECT_EQ(w->lcdAsleep, 1);
    EXPECT_FALSE(w->screensaverActive);
    EXPECT_FALSE(w->screensaverWidget()->isVisible());
    EXPECT_TRUE(sleepStatuses(r.rig.api, from).empty());
}

// Idle return: home to page 3 but from pages 0 to 3 and 25; the connect
// pages wait 5 minutes, the others one.
TEST(LcdShellRefresh, IdleReturnByPage) {
    struct Case {
        int page;
        int interval;
        int landing;
    };
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    for (const Case &c : {Case{12, 60000, 3}, Case{6, 60000, 3}, Case{26, 60000, 3}, Case{35, 300000, 3},
                          Case{0, 60000, 0}, Case{2, 60000, 2}, Case{25, 60000, 25}, Case{4, 60000, 3}}) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(r.goTo(c.page));
        EXPECT_EQ(w->idleHomeTimer()->interval(), c.interval);
        ui::fire(w->idleHomeTimer());
        Rig::settle();
        EXPECT_TRUE(r.rig.waitPage(c.landing));
        Rig::settle();
        EXPECT_EQ(w->currentPageIndex(), c.landing);
    }
}

// A language change refreshes the shown page at the next periodic refresh
// although its model did not change; the refresh after that does not.
TEST(LcdShellRefresh, LanguageChangeRetranslatesTheShownPageAtTheNextRefresh) {
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    // Only the ticks below refresh: on a busy machine the running timer
    // would add one of its own between them.
    w->pageRefreshTimer()->stop();
    ASSERT_TRUE(r.goTo(6));
    r.tick();
    QSignalSpy refreshes(w, &Widget::requestMainMenuPage1Update);
    r.tick();
    r.tick();
    EXPECT_EQ(refreshes.count(), 0);

    auto texts = [&] {
        QStringList out;
        for (QLabel *l : w->pageAt(6)->findChildren<QLabel *>())
            out << l->text();
        for (QAbstractButton *b : w->pageAt(6)->findChildren<QAbstractButton *>())
            out << b->text();
        return out;
    };
    const QStringList before = texts();
    ui::shot(w, "main menu 1 before the language change");
    ASSERT_EQ(w->textManager()->currentLanguageId(), 1);
    r.rig.api.set_rows({lcdRow(80, 5), dashboardRow(0, 0), networkRow(), okSetter()});
    ASSERT_TRUE(waitUntil([&] { return w->appManager()->poller()->snapshot().languageId == 0; }));
    r.tick();
    EXPECT_EQ(w->textManager()->currentLanguageId(), 0);
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_FALSE(w->retranslatePending);
    EXPECT_NE(texts(), before);
    ui::shot(w, "main menu 1 after the language change");
    r.tick();
    EXPECT_EQ(refreshes.count(), 1);
}

// The 100 ms refresh reaches control page 1 only while it is the page shown:
// not on other pages, nor under a dialog opened from it.
TEST(LcdShellRefresh, FastRefreshOnlyOnControlPage1) {
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    auto fastRefreshes = [&] {
        Rig::settle();
        QSignalSpy updates(w, &Widget::requestControlPage1Update);
        ui::fire(w->hybridRefreshTimer());
        Rig::settle();
        return updates.count();
    };
    for (int page : {3, 4, 0, 8, 25}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(r.goTo(page));
        EXPECT_EQ(fastRefreshes() > 0, page == 3);
    }
    ASSERT_TRUE(r.goTo(3));
    w->openSliderDialog(0, 3, 50);
    ASSERT_TRUE(r.rig.waitPage(32));
    ASSERT_EQ(w->currentPage, 3);
    EXPECT_EQ(fastRefreshes(), 0);
}

// Every fourth periodic refresh looks at Bluetooth: discoverable opens the
// phone-app page, no longer discoverable leaves it for page 3.
TEST(LcdShellRefresh, TheDiscoverableCheckOpensAndLeavesTheConnectPage) {
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    ASSERT_TRUE(r.goTo(8));
    // Only the refreshes run here count.
    w->pageRefreshTimer()->stop();
    Rig::settle();
    auto discoverable = [&](int on) {
        r.rig.api.set_rows({lcdRow(80, 5), dashboardRow(on), networkRow(), okSetter()});
        return waitUntil([&] { return w->appManager()->poller()->snapshot().btDiscoverable == on; });
    };
    ASSERT_TRUE(discoverable(1));
    w->discoverCheckCounter = 1;
    for (int i = 0; i < 3; ++i)
        r.tick();
    EXPECT_EQ(w->currentPageIndex(), 8);
    r.tick();
    EXPECT_TRUE(r.rig.waitPage(34));
    EXPECT_TRUE(r.rig.api.wait_for("/bluetooth", "open_slave_mode", 10000).has_value());
    ui::shot(w, "phone-app page while discoverable");

    // The check waits for the answer to the page's own request.
    ASSERT_TRUE(waitUntil([&] { return w->discoverCheckCounter == 1; }));
    for (int i = 0; i < 4; ++i)
        r.tick();
    EXPECT_EQ(w->currentPageIndex(), 34);
    ASSERT_TRUE(discoverable(0));
    for (int i = 0; i < 4; ++i)
        r.tick();
    EXPECT_TRUE(r.rig.waitPage(3));
}

// Standby by its confirmation: request 37, then the standby page alone at
// brightness 5, refreshed every second, no idle return; its wake button
// queues request 38, whose result restores the LCD's brightness with the
// pages and the status bar.
TEST(LcdShellRefresh, ConfirmedStandbyShowsItsPageUntilItsWakeButton) {
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    ASSERT_TRUE(waitUntil([&] {
        CameraSettingsPageVM vm;
        w->appManager()->buildCameraSettingsPageVm(vm);
        return vm.lcdBright == 80;
    }));
    ASSERT_TRUE(r.goTo(10));

    int from = nextSeq(r.rig.api);
    w->onStandbyClicked();
    ASSERT_TRUE(r.rig.waitPage(33));
    auto *dialog = qobject_cast<GeneralConfirmPageWidget *>(w->pageAt(33));
    ASSERT_NE(dialog, nullptr);
    QPushButton *confirmButton = dialog->confirmButton;
    ASSERT_NE(confirmButton, nullptr);
    ui::tap(w, confirmButton->mapTo(w, confirmButton->rect().center()));
    ASSERT_TRUE(r.rig.api.wait_for("/system", "power_off", 10000, from).has_value());
    ASSERT_TRUE(waitLcdBright(r.rig.api, 5, from));
    ASSERT_TRUE(waitUntil([&] { return w->standbyPageWidget()->isVisible(); }));
    EXPECT_TRUE(w->standbyShown());
    EXPECT_FALSE(w->pageContainerWidget()->isVisible());
    EXPECT_FALSE(w->statusBarWidget()->isVisible());
    EXPECT_TRUE(w->lcdSleepTimer()->isActive());
    ui::shot(w, "standby page");

    r.tick();
    ui::fire(w->idleHomeTimer());
    Rig::settle();
    EXPECT_TRUE(w->standbyPageWidget()->isVisible());
    EXPECT_TRUE(w->idleHomeTimer()->isActive());

    // The result's card closes as its timer would.
    ASSERT_TRUE(waitUntil([&] { return w->operationStateValue() != 1; }));
    ui::fire(w->operationHideTimer());
    ASSERT_EQ(w->operationStateValue(), 0);

    from = nextSeq(r.rig.api);
    QAbstractButton *wake = w->standbyPageWidget()->wakeButton;
    ASSERT_NE(wake, nullptr);
    ui::tap(w, wake->mapTo(w, wake->rect().center()));
    EXPECT_TRUE(r.rig.api.wait_for("/system", "power_on", 10000, from).has_value());
    ASSERT_TRUE(waitLcdBright(r.rig.api, 80, from));
    EXPECT_TRUE(waitUntil([&] { return !w->standbyShown(); }));
    EXPECT_TRUE(w->pageContainerWidget()->isVisible());
    EXPECT_TRUE(w->statusBarWidget()->isVisible());
    EXPECT_TRUE(r.rig.waitPage(3));
    ui::shot(w, "page 3 after the standby");
}

// A standby entry while the LCD sleeps wakes it and closes the screensaver;
// the exit leaves it closed.
TEST(LcdShellRefresh, StandbyEntryClosesTheScreensaver) {
    LcdRig r;
    ASSERT_TRUE(r.start());
    Widget *w = r.w();
    const int from = nextSeq(r.rig.api);
    ASSERT_TRUE(ui::fire(w->lcdSleepTimer()));
    ASSERT_TRUE(w->screensaverActive);
    w->doStandbyEnter(StandbyPageVM{});
    EXPECT_EQ(w->lcdAsleep, 0);
    EXPECT_FALSE(w->screensaverActive);
    EXPECT_FALSE(w->screensaverWidget()->isVisible());
    EXPECT_TRUE(w->standbyPageWidget()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return sleepStatuses(r.rig.api, from) == std::vector<int>{0, 1}; }));
    w->doStandbyExit();
    EXPECT_FALSE(w->screensaverWidget()->isVisible());
    EXPECT_FALSE(w->standbyPageWidget()->isVisible());
    EXPECT_TRUE(w->pageContainerWidget()->isVisible());
}

} // namespace
