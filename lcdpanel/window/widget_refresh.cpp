// The main window's refresh cycle: the page refresh that hands a page its
// view model, the periodic refresh every second, the 100 ms refresh of
// control page 1, the first data and the end of start-up, the return to the
// home page after idle time, the language change, the LCD sleep with the
// screensaver and the wake, and the standby page.
//
// The LCD log lines and the LCD brightness requests go to vidcore at once on
// the GUI thread (not through the queue), with the GUI thread's short
// time-outs; their replies are ignored.
#include "widget.h"

#include "api_system.h"
#include "api_transport.h"
#include "appmanager.h"
#include "controlpages.h"
#include "http_com.h"
#include "http_com_set.h"
#include "igesturehandler.h"
#include "networkpages.h"
#include "overlaypages.h"
#include "statusbarwidget.h"
#include "statuspages.h"
#include "toucheventhandler.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

constexpr int kRefreshMinuteMs = 60000;

// A direct request of the GUI thread waits the GUI class's short time-outs,
// whatever class the thread named before.
class RefreshGuiCall {
  public:
    RefreshGuiCall() : saved_(api_thread_class()) { api_set_thread_class(ApiThread::kGui); }
    ~RefreshGuiCall() { api_set_thread_class(saved_); }
    RefreshGuiCall(const RefreshGuiCall &) = delete;
    RefreshGuiCall &operator=(const RefreshGuiCall &) = delete;

  private:
    ApiThread saved_;
};

// The direct requests; their replies and failures are ignored.
void refresh_lcd_log(Http_com_set *set, const char *text) {
    if (!set)
        return;
    RefreshGuiCall gui;
    set->api_set_lcd_log(QString::fromLatin1(text));
}

void refresh_lcd_bright(int lcdBright) {
    RefreshGuiCall gui;
    api_set_lcd_info_3(1, lcdBright);
}

// The LCD sleep timer for a sleep time in minutes: stopped in factory mode
// and for a time of 0 (no LCD sleep) or below, else started afresh.
void refresh_arm_sleep(QTimer *timer, int minutes, bool factoryMode) {
    if (!timer)
        return;
    if (factoryMode || minutes <= 0) {
        timer->stop();
        return;
    }
    const qint64 ms = qint64(minutes) * kRefreshMinuteMs;
    timer->start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

int refresh_work_mode(QMutex &mutex, const int &workMode) {
    QMutexLocker lock(&mutex);
    return workMode;
}

} // namespace

// ---- page refresh ----------------------------------------------------------

void Widget::doPageRefresh(int index) {
    QWidget *page = pageAt(index);
    if (!appMgr || !page)
        return;
    if (index == 43) {
        if (wlanPage)
            wlanPage->updateFromVm(appMgr->wifiVm());
        return;
    }
    if (index == 42) {
        if (wifiSettingsPage)
            wifiSettingsPage->updateFromVm();
        return;
    }

    page->setUpdatesEnabled(false);
    switch (index) {
    case 0: if (statusPage1) emit requestStatusPage1Update(appMgr->statusPage1Vm()); break;
    case 1: if (statusPage2) emit requestStatusPage2Update(appMgr->statusPage2Vm()); break;
    case 2: if (statusPage3) emit requestStatusPage3Update(appMgr->statusPage3Vm()); break;
    case 3: if (controlPage1) emit requestControlPage1Update(appMgr->controlPage1Vm()); break;
    case 4: if (controlPage2) emit requestControlPage2Update(appMgr->controlPage2Vm()); break;
    case 5: if (controlPage3) emit requestControlPage3Update(appMgr->controlPage3Vm()); break;
    case 6: if (mainMenu1) emit requestMainMenuPage1Update(refresh_work_mode(mutex, workMode)); break;
    case 7: if (mainMenu2) emit requestMainMenuPage2Update(refresh_work_mode(mutex, workMode)); break;
    case 8: if (systemSettings1) emit requestSystemSettingsPage1Update(appMgr->systemSettingsPageVm()); break;
    case 9: if (systemSettings2) emit requestSystemSettingsPage2Update(appMgr->systemSettingsPageVm()); break;
    case 10: if (systemSettings3) emit requestSystemSettingsPage3Update(appMgr->systemSettingsPageVm()); break;
    case 11: if (systemSettings4) emit requestSystemSettingsPage4Update(appMgr->systemSettingsPageVm()); break;
    case 12: if (systemSettings5) emit requestSystemSettingsPage5Update(appMgr->systemSettingsPageVm()); break;
    case 13: if (networkSettings1) emit requestNetworkSettingsPage1Update(appMgr->networkSettingsPageVm()); break;
    case 14: if (networkSettings2) emit requestNetworkSettingsPage2Update(appMgr->networkSettingsPageVm()); break;
    case 15: if (networkSettings3) emit requestNetworkSettingsPage3Update(appMgr->networkSettingsPageVm()); break;
    case 16: if (cameraSettings1) emit requestCameraSettingsPage1Update(appMgr->cameraSettingsPageVm()); break;
    case 17: if (cameraSettings2) emit requestCameraSettingsPage2Update(appMgr->cameraSettingsPageVm()); break;
    case 18: if (cameraSettings3) emit requestCameraSettingsPage3Update(appMgr->cameraSettingsPageVm()); break;
    case 19: if (videoSettings1) emit requestVideoSettingsPage1Update(appMgr->videoSettingsPageVm()); break;
    case 20: if (videoSettings2) emit requestVideoSettingsPage2Update(appMgr->videoSettingsPageVm()); break;
    case 21: if (audioSettings) emit requestAudioSettingsPageUpdate(appMgr->audioSettingsPageVm()); break;
    case 22: if (mediaSettings1) emit requestMediaSettingsPage1Update(appMgr->mediaSettingsPageVm()); break;
    case 23: if (mediaSettings2) emit requestMediaSettingsPage2Update(appMgr->mediaSettingsPageVm()); break;
    case 24: if (decodingSettings) emit requestDecodingSettingsPageUpdate(appMgr->decodingSettingsPageVm()); break;
    case 25: if (encoderShortcut1) emit requestEncoderShortcutPage1Update(appMgr->encoderShortcutPageVm()); break;
    case 26: if (encoderShortcut2) emit requestEncoderShortcutPage2Update(appMgr->encoderShortcutPageVm()); break;
    case 27: if (encoderShortcut3) emit requestEncoderShortcutPage3Update(appMgr->encoderShortcutPageVm()); break;
    case 28: if (decoderShortcut1) emit requestDecoderShortcutPage1Update(appMgr->decoderShortcutPageVm()); break;
    case 29: if (decoderShortcut2) emit requestDecoderShortcutPage2Update(appMgr->decoderShortcutPageVm()); break;
    case 30: if (decoderShortcut3) emit requestDecoderShortcutPage3Update(appMgr->decoderShortcutPageVm()); break;
    case 31: if (editPage) emit requestEditModePageUpdate(editModeVm); break;
    case 32: if (sliderPage) emit requestSliderModePageUpdate(sliderModeVm); break;
    case 33: if (confirmPage) emit requestConfirmDialogPageUpdate(confirmDialogVm); break;
    case 34: if (connectAppPage) emit requestConnectAPPUpdate(appMgr->connectAppVm()); break;
    case 35: if (autoBtPage) emit requestConnectBTUpdate(appMgr->connectBtVm()); break;
    case 36: if (countDownPage) emit requestCountDownUpdate(appMgr->countDownVm()); break;
    case 37: if (shortcutPage) emit requestShortcutUpdate(appMgr->shortcutVm()); break;
    default: break;
    }
    retranslatePending = false;
    // The queued update reaches the page now, while it does not paint.
    QPointer<QWidget> guard(page);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (guard)
        guard->setUpdatesEnabled(true);
}

// ---- periodic and fast refresh ------------------------------------------

void Widget::on_page_refresh_timeout() {
    const DeviceState state = (appMgr && appMgr->poller()) ? appMgr->poller()->snapshot() : DeviceState{};

    if (screensaverActive && screensaver) {
        screensaver->updateFromVm(appMgr ? appMgr->buildDynamicScreensaverVm(standbyActive) : DynamicScreensaverVM{});
        screensaver->raise();
        return;
    }
    if (standbyActive) {
        navigateTo(38);
        return;
    }

    // The Bluetooth discoverable check, every 4 seconds while not suspended.
    const int cur = currentPageIndex();
    if (discoverCheckCounter > 0) {
        ++discoverCheckCounter;
        if (discoverCheckCounter == 5) {
            if (cur != 34) {
                if (state.btDiscoverable == 1) {
                    navigateTo(34);
                    return;
                }
            } else if (state.btDiscoverable == 0) {
                navigateTo(3);
                return;
            }
            discoverCheckCounter = 1;
        }
    }

    if (state.lcdSleep != lcdSleepMinutes) {
        refresh_arm_sleep(lcdSleepTimer_, state.lcdSleep, factoryMode);
        lcdSleepMinutes = state.lcdSleep;
    }

    navigateTo(effectivePage());

    if (fastRefreshArmed) {
        if (pageRefreshTimer_)
            pageRefreshTimer_->start(1000);
        fastRefreshArmed = false;
    }
}

void Widget::on_hybrid_refresh_timeout() {
    if (!appMgr || effectivePage() != 3)
        return;
    ControlPage1VM vm;
    appMgr->buildControlPage1Vm(vm);
    emit requestControlPage1Update(appMgr->controlPage1Vm());
}

// ---- idle return ---------------------------------------------------------

void Widget::on_idle_home_timeout() {
    if (standbyShown() || factoryMode) {
        if (idleHomeTimer_)
            idleHomeTimer_->start();
        return;
    }
    const int cur = currentPageIndex();
    if (cur <= 3 || cur == 25)
        return;
    navigateTo(3);
}

// ---- first data and the end of start-up ---------------------------------

void Widget::checkDataReady() {
    if (dataReady || !appMgr)
        return;
    if (!appMgr->isDataReady())
        return;
    dataReady = true;
    if (dataReadyTimer_)
        dataReadyTimer_->stop();

    currentPage = 3;
    openDialog = -1;
    standbyActive = false;
    dialogOpen = false;
    if (statusBar)
        emit requestStatusBarUpdate(statusBarVmForPage(3));
    if (controlPage1) {
        ControlPage1VM vm;
        appMgr->buildControlPage1Vm(vm);
        emit requestControlPage1Update(vm);
    }
    // Status page 1 sits in the stack, so that the navigation at the end of
    // start-up switches to page 3.
    if (stack && statusPage1)
        stack->setCurrentWidget(statusPage1);
    updateNavDots(navDotsStateForPage(3));
    refresh_lcd_log(httpSet, "LCD Initial page data refresh completed.");

    QTimer::singleShot(0, this, [this] {
        if (pageContainer) {
            pageContainer->show();
            pageContainer->raise();
        }
        if (stack)
            stack->show();
        if (statusBar) {
            statusBar->show();
            statusBar->raise();
        }
        if (bootCover) {
            refresh_lcd_log(httpSet, "LCD logo hideing");
            bootCover->hide();
            bootCoverShown = false;
        }
        navigateTo(3);
        setAttribute(Qt::WA_AcceptTouchEvents);
        connectTouchHandler();
        if (touch)
            touch->attach(this);
        showGestureGuide(currentPageIndex(), true);
    });
}

// ---- language change ---------------------------------------------------

void Widget::handleLanguageChange() {
    for (int i = 0; i < kPageCount; ++i) {
        if (auto *page = dynamic_cast<IGestureHandler *>(pageAt(i)))
            page->setRetranslatePending(true);
    }
    retranslatePending = true;
    if (screensaverActive && screensaver)
        screensaver->updateFromVm(appMgr ? appMgr->buildDynamicScreensaverVm(standbyActive) : DynamicScreensaverVM{});
}

// ---- LCD sleep, screensaver and wake --------------------------------------

void Widget::LCD_Sleep() {
    if (lcdAsleep)
        return;
    // The LCD sleep timer never runs in factory mode; one started before the
    // factory-mode notice ends here.
    if (factoryMode) {
        if (lcdSleepTimer_)
            lcdSleepTimer_->stop();
        return;
    }
    refresh_lcd_log(httpSet, "LCD Enter screensaver");
    lcdAsleep = 1;
    if (appMgr && appMgr->poller())
        appMgr->poller()->setPollPaused(1);
    enqueueRequest(4, QJsonObject{{QStringLiteral("lcd_bright"), 25}, {QStringLiteral("sleep_bright"), 1}});
    if (lcdSleepTimer_)
        lcdSleepTimer_->stop();
    enterScreensaver();
}

void Widget::enterScreensaver() {
    if (!screensaver || bootCoverShown || (upgradePage && upgradePage->isVisible()))
        return;
    reportLcdActive(0);
    hideGestureGuideOverlay();
    screensaver->updateFromVm(appMgr ? appMgr->buildDynamicScreensaverVm(standbyActive) : DynamicScreensaverVM{});
    screensaver->startScreensaver();
    screensaverActive = true;
}

void Widget::reportLcdActive(int status) { enqueueRequest(5, QJsonObject{{QStringLiteral("status"), status}}); }

void Widget::wakeLcd() {
    const DeviceState state = (appMgr && appMgr->poller()) ? appMgr->poller()->snapshot() : DeviceState{};
    const int minutes = state.lcdSleep;
    // A sleep time of 0 is no LCD sleep: the timer stays stopped.
    lcdSleepMinutes = minutes;
    refresh_arm_sleep(lcdSleepTimer_, minutes, factoryMode);
    if (lcdAsleep == 1) {
        enqueueRequest(4, QJsonObject{{QStringLiteral("lcd_bright"), state.lcdBright}, {QStringLiteral("sleep_bright"), 1}});
        lcdAsleep = 0;
        if (appMgr && appMgr->poller())
            appMgr->poller()->setPollPaused(0);
    }
}

void Widget::hideScreensaver(bool wake) {
    if (!screensaverActive && !(screensaver && screensaver->isVisible()))
        return;
    reportLcdActive(1);
    if (screensaver)
        screensaver->stopScreensaver();
    screensaverActive = false;
    if (wake)
        wakeLcd();
}

void Widget::syncScreensaver() {
    if (!screensaverActive)
        return;
    if (lcdAsleep == 1) {
        if (screensaver)
            screensaver->raise();
    } else {
        hideScreensaver(false);
    }
}

bool Widget::standbyShown() const { return standbyActive || (standbyPage && standbyPage->isVisible()); }

void Widget::onScreensaverWakeRequested() {
    refresh_lcd_log(httpSet, "LCD Touch Exit screensaver");
    wakeLcd();
    hideScreensaver(false);
    // The next periodic refresh comes at once and restores its second.
    if (!fastRefreshArmed) {
        if (pageRefreshTimer_)
            pageRefreshTimer_->start(100);
        fastRefreshArmed = true;
    }
    if (!standbyActive && currentPageIndex() != 3)
        navigateTo(3);
}

void Widget::onTouchBeginReq() {
    wakeLcd();
    if (standbyActive && lcdAsleep == 0 && appMgr) {
        CameraSettingsPageVM vm;
        appMgr->buildCameraSettingsPageVm(vm);
        refresh_lcd_bright(vm.lcdBright);
    }
    if (screensaverActive) {
        refresh_lcd_log(httpSet, "LCD Touch Exit screensaver");
        hideScreensaver(false);
        if (touch)
            touch->ignoreCurrentTouch();
        return;
    }
    if (keepOpen && operationOverlay && operationOverlay->isVisible()) {
        finishOperationOverlay();
        if (touch)
            touch->ignoreCurrentTouch();
        return;
    }
    if (guideOverlay && guideOverlay->isVisible()) {
        hideGestureGuideOverlay();
        if (touch)
            touch->ignoreCurrentTouch();
    }
    if (idleHomeTimer_)
        idleHomeTimer_->start();
}

// ---- standby -------------------------------------------------------------

void Widget::doStandbyEnter(StandbyPageVM const &vm) {
    dialogOpen = false;
    openDialog = -1;
    standbyActive = true;
    if (appMgr) {
        refresh_lcd_bright(5);
        lcdAsleep = 0;
        if (appMgr->poller())
            appMgr->poller()->setPollPaused(0);
        CameraSettingsPageVM camera;
        appMgr->buildCameraSettingsPageVm(camera);
        if (camera.lcdSleep > 0) {
            lcdSleepMinutes = camera.lcdSleep;
            refresh_arm_sleep(lcdSleepTimer_, camera.lcdSleep, factoryMode);
        } else if (lcdSleepTimer_) {
            lcdSleepTimer_->stop();
        }
    }
    syncScreensaver();
    emit requestStandbyPageUpdate(vm);
    hideGestureGuideOverlay();
    if (standbyPage) {
        standbyPage->show();
        standbyPage->raise();
    }
    if (pageContainer)
        pageContainer->hide();
    if (statusBar)
        statusBar->hide();
    updateNavDots(NavDotsState{});
}

void Widget::doStandbyExit() {
    standbyActive = false;
    if (appMgr) {
        CameraSettingsPageVM camera;
        appMgr->buildCameraSettingsPageVm(camera);
        refresh_lcd_bright(camera.lcdBright);
        lcdAsleep = 0;
        if (appMgr->poller())
            appMgr->poller()->setPollPaused(0);
    }
    syncScreensaver();
    if (standbyPage)
        standbyPage->hide();
    if (pageContainer && !pageContainer->isVisible()) {
        pageContainer->show();
        pageContainer->raise();
    }
    if (statusBar && !statusBar->isVisible()) {
        statusBar->show();
        statusBar->raise();
    }
}
