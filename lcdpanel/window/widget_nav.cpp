// The page table in use: navigateTo (the one way to change or refresh a
// page), the queued page switch, the page shown, the status bar's titles,
// the LCD lock and the phone-app connection page.
#include "widget.h"

#include "appmanager.h"
#include "http_com.h"
#include "overlaypages.h"
#include "statusbarwidget.h"
#include "toucheventhandler.h"
#include "uitextmanager.h"

#include <QJsonObject>
#include <QStackedWidget>
#include <QTimer>

namespace {

// These numbers index pageTable. For pages other than 42 and 43 they must also equal the page's
// position in the stack, because currentPageIndex returns the stack index unchanged for them.
constexpr int nav_kControlPage1 = 3;
constexpr int nav_kConnectAppPage = 34;
constexpr int nav_kConnectBtPage = 35;
constexpr int nav_kShortcutPage = 37;
constexpr int nav_kStandbyPage = 38;
constexpr int nav_kWifiSettingsPage = 42;
constexpr int nav_kWlanPage = 43;
// Times in milliseconds: one minute of idle time on ordinary pages, five on the two connection
// pages, where the user is busy with a phone.
constexpr int nav_kIdleHomeMs = 60000;
constexpr int nav_kIdleHomeLongMs = 300000;
constexpr int nav_kAppConnectMs = 2000;

QString nav_separator() { return QStringLiteral("  \u00BB  "); }

// The key naming a dialog's item, by dialog page and the dialog's type.
const char *nav_dialogItemKey(int page, int type) {
    // Type 7 has no key and falls to the default like an unknown type, so dialogTitleFor then
    // shows the title of the page underneath alone.
    if (page == 31) {
        switch (type) {
        case 0: return "system_settings.language";
        case 1: return "system_settings.theme";
        case 2: return "system_settings.workmode";
        case 3: return "system_settings.fan";
        case 4: return "system_settings.usbmode";
        case 5: return "camera_settings.ptz_protocol";
        case 6: return "camera_settings.lcd_filp";
        case 8: return "camera_settings.tally_mode";
        case 9: return "camera_settings.tally_light";
        case 10: return "video_settings.vo_format";
        case 11: return "audio_settings.audio_source";
        case 12: return "media_settings.ndi_quality";
        case 13: return "media_settings.disk_select";
        case 14: return "system_settings.low power mode";
        default: return nullptr;
        }
    }
    // Types 1 and 2 are separate sliders that share one title.
    if (page == 32) {
        switch (type) {
        case 0: return "camera_settings.lcd_brightness";
        case 1:
        case 2: return "audio_settings.audio_volume";
        case 3: return "camera_settings.lcd_sleep";
        default: return nullptr;
        }
    }
    if (page == 33) {
        switch (type) {
        case 1: return "system_settings.reboot";
        case 2: return "system_settings.reset";
        case 3: return "system_settings.shutdown";
        case 4: return "system_settings.standby";
        default: return nullptr;
        }
    }
    return nullptr;
}

// The section key a settings page's title names after the menu's.
const char *nav_sectionKey(int index) {
    // The ranges follow the page groups, with page 43 added to 13 to 15. The menus 6 and 7 get no
    // section, as pageTitleFor answers for them before it asks here.
    if (index >= 8 && index <= 12)
        return "mainmenu.system";
    if ((index >= 13 && index <= 15) || index == nav_kWlanPage)
        return "mainmenu.network";
    if (index >= 16 && index <= 18)
        return "mainmenu.ptz";
    if (index == 19 || index == 20)
        return "mainmenu.video";
    if (index == 21)
        return "mainmenu.audio";
    if (index == 22 || index == 23)
        return "mainmenu.streaming";
    if (index == 24)
        return "mainmenu.decoding";
    return nullptr;
}

const char *nav_contextKey(int index) {
    switch (index) {
    case 25: return "statusbar.context.record_ctrl";
    case 26: return "statusbar.context.osd_ctrl";
    case 27: return "statusbar.context.stream_ctrl";
    case 28: return "statusbar.context.pull_ctrl";
    case 29: return "statusbar.context.uvc_ctrl";
    case 30: return "statusbar.context.ndi_ctrl";
    case 31: return "statusbar.context.edit";
    case 32: return "statusbar.context.adjust";
    case 33: return "statusbar.context.confirm";
    default: return nullptr;
    }
}

// Builds the target page's record, kept by the application manager, and
// tells whether it changed; the record itself is not needed here.
template <typename Vm>
bool nav_build(AppManager *mgr, void (AppManager::*build)(Vm &, bool *)) {
    Vm vm;
    bool changed = false;
    (mgr->*build)(vm, &changed);
    return changed;
}

} // namespace

// Tells what is on the screen, which may be a dialog, whereas currentPage keeps the page beneath
// it. Pages 42 and 43 are recognised by their widget, so their place in the stack is free. An
// empty stack gives -1, which pageAt turns into null.
int Widget::currentPageIndex() const {
    if (!stack)
        return currentPage;
    QWidget *shown = stack->currentWidget();
    if (shown && shown == wlanPage)
        return nav_kWlanPage;
    if (shown && shown == wifiSettingsPage)
        return nav_kWifiSettingsPage;
    return stack->currentIndex();
}

// Null stands for an index outside the table as well as for an empty slot, so callers test the
// result instead of the range. The range check comes before the cast, which would turn a negative
// index into a huge one.
QWidget *Widget::pageAt(int index) const {
    if (index < 0 || index >= kPageCount)
        return nullptr;
    return pageTable[static_cast<size_t>(index)];
}

// Page 42 is answered first since its title is a literal and needs no text manager. For page 14
// the result is the menu text, the separator and the network text; a page without a key gets an
// empty title.
QString Widget::pageTitleFor(int index) const {
    if (index == nav_kWifiSettingsPage)
        return QStringLiteral("WLAN");
    if (!texts)
        return {};
    if (index == 6 || index == 7)
        return texts->text(QStringLiteral("statusbar.context.menu"));
    if (const char *section = nav_sectionKey(index))
        return texts->text(QStringLiteral("statusbar.context.menu")) + nav_separator() +
               texts->text(QString::fromLatin1(section));
    if (const char *context = nav_contextKey(index))
        return texts->text(QString::fromLatin1(context));
    return {};
}

// Adds the dialog's item to the title of the page it was opened from. This works because
// doPageSwitch leaves currentPage alone for dialogs: slider dialog 32 with type 3 over page 16
// reads menu, ptz, LCD sleep. If either half is empty, the other stands alone without a separator.
QString Widget::dialogTitleFor(int index) const {
    if (!texts)
        return {};
    int type = -1;
    if (index == 31)
        type = editModeVm.type;
    else if (index == 32)
        type = sliderModeVm.type;
    else if (index == 33)
        type = confirmDialogVm.type;
    const QString base = pageTitleFor(currentPage);
    const char *key = nav_dialogItemKey(index, type);
    const QString item = key ? texts->text(QString::fromLatin1(key)) : QString();
    if (item.isEmpty())
        return base;
    if (base.isEmpty())
        return item;
    return base + nav_separator() + item;
}

// Builds the target's record, then the status bar's, and compares both with what is shown to
// decide between a switch, a refresh and nothing. The stack itself is changed later, in
// doPageSwitch, so currentPageIndex still gives the old page while this runs.
void Widget::navigateTo(int index) {
    // Preparations: the shortcut page's origin, the Bluetooth visibility
    // that the phone-app page switches off while it is shown.
    const int cur = currentPageIndex();
    // Coming back from the confirm dialog or refreshing the shortcut page keeps the earlier
    // origin; otherwise the page would record the dialog or itself as the place to return to.
    if (index == nav_kShortcutPage && cur != 33 && cur != nav_kShortcutPage && shortcutPage)
        shortcutPage->setReturnPage(cur);
    // The tests on cur limit the request to entering or leaving the page, so a refresh of page 34
    // does not queue it again.
    if (index == nav_kConnectAppPage && cur != nav_kConnectAppPage) {
        enqueueRequest(55, QJsonObject{{QStringLiteral("Discoverable"), 0}});
        discoverCheckCounter = 0;
    } else if (index != nav_kConnectAppPage && cur == nav_kConnectAppPage) {
        enqueueRequest(55, QJsonObject{{QStringLiteral("Discoverable"), 1}});
        discoverCheckCounter = 0;
    }

    QWidget *target = pageAt(index);
    if (!target || !appMgr)
        return;

    // Stays false for pages without a builder below, such as the menus 6 and 7; they are refreshed
    // on a switch or a language change. Pages of one group share a record, so one builder serves 8
    // to 12, for example.
    bool changed = false;
    AppManager *m = appMgr;
    if (index == 0)
        changed = nav_build(m, &AppManager::buildStatusPage1Vm);
    else if (index == 1)
        changed = nav_build(m, &AppManager::buildStatusPage2Vm);
    else if (index == 2)
        changed = nav_build(m, &AppManager::buildStatusPage3Vm);
    else if (index == 3)
        changed = nav_build(m, &AppManager::buildControlPage1Vm);
    else if (index == 4)
        changed = nav_build(m, &AppManager::buildControlPage2Vm);
    else if (index == 5)
        changed = nav_build(m, &AppManager::buildControlPage3Vm);
    else if (index >= 8 && index <= 12)
        changed = nav_build(m, &AppManager::buildSystemSettingsPageVm);
    else if (index >= 13 && index <= 15)
        changed = nav_build(m, &AppManager::buildNetworkSettingsPageVm);
    else if (index >= 16 && index <= 18)
        changed = nav_build(m, &AppManager::buildCameraSettingsPageVm);
    else if (index == 19 || index == 20)
        changed = nav_build(m, &AppManager::buildVideoSettingsPageVm);
    else if (index == 21)
        changed = nav_build(m, &AppManager::buildAudioSettingsPageVm);
    else if (index == 22 || index == 23)
        changed = nav_build(m, &AppManager::buildMediaSettingsPageVm);
    else if (index == 24)
        changed = nav_build(m, &AppManager::buildDecodingSettingsPageVm);
    else if (index >= 25 && index <= 27)
        changed = nav_build(m, &AppManager::buildEncoderShortcutPageVm);
    else if (index == nav_kConnectAppPage)
        changed = nav_build(m, &AppManager::buildConnectAppVm);
    else if (index == nav_kConnectBtPage)
        changed = nav_build(m, &AppManager::buildConnectBtVm);
    else if (index == 36)
        changed = nav_build(m, &AppManager::buildCountDownVm);
    else if (index == nav_kShortcutPage)
        changed = nav_build(m, &AppManager::buildShortcutVm);
    else if (index == nav_kStandbyPage && standbyPage)
        emit requestStandbyPageUpdate(m->buildStandbyPageVm());

    // Built before the lock test because this build is what reports the lock state.
    StatusBarVM bar;
    bool barChanged = false;
    m->buildStatusBarVm(bar, &barChanged);

    // A locked LCD shows only the control page.
    if (lcdLockState != 0 && index != nav_kControlPage1) {
        // The nested call goes no deeper, since page 3 passes the test above.
        navigateTo(nav_kControlPage1);
        return;
    }

    // Told after the lock redirect, so the poller hears of the page that will really be shown.
    if (Http_com *poller = m->poller())
        poller->setCurrentPage(index);

    // Standby leaves here without touching the status bar or asking for a page switch; its own
    // record was already sent above.
    if (index == nav_kStandbyPage) {
        emit requestPageRefresh(index);
        return;
    }

    const bool isCurrent = stack && target == stack->currentWidget();
    // With the same page, bar and language, new data needs just a page refresh. Without new data
    // the gesture guide gets its chance.
    if (isCurrent && !retranslatePending && !barChanged) {
        if (changed)
            emit requestPageRefresh(index);
        else
            showGestureGuide(index, true);
        return;
    }

    // The fields that depend on the page are filled in here, over the record the manager built.
    // The index cannot be negative at this point, as pageAt has returned a page, so the test for 5
    // or less means pages 0 to 5.
    bar.pageIndex = index;
    bar.pageTitle = isDialogPage(index) ? dialogTitleFor(index) : pageTitleFor(index);
    bar.showRecordState = (index == 25);
    bar.showBtHint = (index == nav_kConnectBtPage);
    bar.showAuxIcon = false;
    bar.isDialog = isDialogPage(index);
    bar.isStatusOrControlPage = (index <= 5);
    // Painting is stopped before the new record goes out, so the bar is not drawn half changed.
    // This function does not switch painting on again.
    if (statusBar)
        statusBar->setUpdatesEnabled(false);
    emit requestStatusBarUpdate(bar);

    if (!isCurrent) {
        // The refresh is sent ahead of the switch so that the page has its new contents when it
        // appears.
        emit requestPageRefresh(index);
        emit requestPageSwitch(index);
    } else if (retranslatePending || changed) {
        emit requestPageRefresh(index);
    } else {
        // Just the status bar differed, so the page itself is left as it is.
        showGestureGuide(index, true);
    }
}

// Carries out the switch and brings the state that depends on it up to date: currentPage, the
// dialog flags, the dots, the arrows and the idle timer.
void Widget::doPageSwitch(int index) {
    QWidget *target = pageAt(index);
    if (!target || !stack || !appMgr)
        return;
    // Taken before the stack moves, for the comparison that decides whether the guide is hidden.
    QWidget *previous = stack->currentWidget();

    // Must run while currentPage still holds the old page. Opening a dialog over page 34 resets
    // the connection display too, since the dialog's index also differs.
    if (index != nav_kConnectAppPage && currentPage == nav_kConnectAppPage && connectAppPage) {
        connectAppPage->setConnectState(0);
        connectAppPage->app_connect_hint(0);
    }
    // Opening a dialog does not count as a page change, nor does closing it, because the index
    // then equals the currentPage kept underneath.
    if (!isDialogPage(index) && index != currentPage)
        ++pageChangeCount;
    // The stack can show just the widgets it contains, so a page outside it is skipped here while
    // the bookkeeping below still runs.
    if (stack->currentWidget() != target && stack->indexOf(target) >= 0)
        stack->setCurrentWidget(target);

    // A dialog leaves currentPage as it was, which is how its title is built. The flags must be
    // set before updatePageChrome, as the dots and arrows test dialogOpen.
    if (isDialogPage(index)) {
        openDialog = index;
        dialogOpen = true;
    } else {
        currentPage = index;
        dialogOpen = false;
        openDialog = -1;
    }

    syncScreensaver();
    // Hidden just when the widget really changed, so switching to the page already shown leaves
    // its guide up.
    if (target != previous && guideOverlay && guideOverlay->isVisible())
        hideGestureGuideOverlay();
    updatePageChrome(index);
    showGestureGuide(index, true);

    // Starting a running timer restarts it, so the idle time counts from the latest switch.
    if (idleHomeTimer_)
        idleHomeTimer_->start(index == nav_kConnectAppPage || index == nav_kConnectBtPage ? nav_kIdleHomeLongMs
                                                                                         : nav_kIdleHomeMs);
}

// The application manager reports the lock at every status-bar build; the
// touch handler hears only a change, as locking drops the touch in progress
// (a swipe or press made while locked would be lost at each build).
void Widget::onLcdLockChanged(int status) {
    // Stored even without a touch handler, because navigateTo reads it for the redirect. Any value
    // other than 0 means locked, so going from 1 to 2 changes this field but not the touch
    // handler.
    lcdLockState = status;
    if (touch && touch->isLocked() != (status != 0))
        touch->setLocked(status != 0);
}

void Widget::app_connect_hint(int status) {
    emit ConnectAppStatus(status);
    if (!appConnectTimer_)
        return;
    // Status 4 starts the two seconds, or restarts them if it is repeated; a different status in
    // the meantime cancels them.
    if (status == 4)
        appConnectTimer_->start(nav_kAppConnectMs);
    else
        appConnectTimer_->stop();
}

void Widget::AppConnectrefresh() {
    emit ConnectAppStatus(0);
    // Stopped before leaving so that the timer cannot fire again after the return to the control
    // page.
    if (appConnectTimer_)
        appConnectTimer_->stop();
    navigateTo(nav_kControlPage1);
}
