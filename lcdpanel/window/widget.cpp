// The main window's start-up: what it creates and in which order, how it
// wires the pages, the notification server and the request queue to its
// handlers, the boot cover, the theme, its own event filter and its end.
#include "widget.h"

#include "api_transport.h"
#include "appmanager.h"
#include "com_monitor.h"
#include "controlpages.h"
#include "http_com.h"
#include "http_com_set.h"
#include "mainmenupages.h"
#include "networkpages.h"
#include "overlaypages.h"
#include "pageframe.h"
#include "settingsdialogs.h"
#include "settingspages.h"
#include "shortcutpages.h"
#include "statusbarwidget.h"
#include "statuspages.h"
#include "toucheventhandler.h"
#include "uitextmanager.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

// The order of the steps below carries dependencies: the text manager needs the first snapshot,
// the status bar needs the page container, and the connect calls need both of their objects to
// exist. The gesture signals are not wired here, apart from the locked swipe;
// connectTouchHandler() joins the others later.
Widget::Widget(QWidget *parent) : QWidget(parent) {
    appMgr = new AppManager(this);
    // Language and hardware type are both taken from this one snapshot, so they describe the same
    // moment. The text manager gets the language before any page is built with it.
    const DeviceState first = appMgr->poller()->snapshot();
    touch = new TouchEventHandler(this);
    texts = new UITextManager(this, first.languageId, lcdLanguageFilePath());
    readHttpPort();
    languageId = first.languageId;
    hardwareType = first.hardwareType;
    // The window filters its own events: Qt calls eventFilter() with watched == this before the
    // event reaches the window's normal handlers.
    installEventFilter(this);
    // Without a parent this object is not deleted along with the window. Whoever wants it gone
    // must fetch it through requestQueue() while the window still exists and delete it afterwards,
    // as the test rig's stop() does; the same holds for the monitor.
    httpSet = new Http_com_set;
    // The connection type is left automatic, so a result emitted from another thread is queued and
    // showOperation() still runs in the GUI thread, where it may touch widgets.
    connect(httpSet, &Http_com_set::resultReady, this, &Widget::showOperation);
    monitor = new Com_Monitor;

    setGeometry(0, 0, 640, 172);
    setCursor(Qt::BlankCursor);
    // The cover is built before show() so that the first frame painted is already the black cover.
    // The window is visible from then on, and children added to a visible parent stay hidden until
    // they are shown explicitly, so the pages can be built behind it without flashing up.
    buildBootCover();
    show();
    // The device's only window is the active one, which its touch screen's
    // events go to; a display without a window manager (the host's) makes
    // no window active by itself.
    activateWindow();

    // This has to come before the status bar: pageContainer is null until the pages are built, and
    // a status bar created with a null parent would be a separate top-level window.
    buildPages();
    statusBar = new StatusBarWidget(texts, pageContainer);
    // An explicit hide() also keeps the bar hidden when its parent is shown later; without it,
    // showing the container would bring the bar up too.
    statusBar->hide();
    standbyPage = new StandbyPageWidget(texts, this);
    standbyPage->hide();
    buildOverlays();
    // The parent is the window and not the page container, so the screensaver can cover the full
    // 640 x 172 area, and hiding the container would not hide it. Being created after the
    // overlays, it starts above them in the stacking order.
    screensaver = new DynamicScreensaverWidget(texts, this);
    screensaver->setGeometry(0, 0, 640, 172);
    screensaver->hide();

    if (appMgr) {
        const int theme = appMgr->poller()->snapshot().lcdThemeId;
        // Any theme id other than 0 and 1 falls back to 0. An id of 1 gives index 1 and the blue
        // sheet, 0 gives black, and 7 becomes 0 and so black as well.
        themeIndex = (theme == 0 || theme == 1) ? theme : 0;
        // A style sheet set on the window reaches its descendants, so this one call themes the
        // pages and overlays built above.
        applyTheme(themeIndex == 1 ? QStringLiteral("blue") : QStringLiteral("black"));
    }
    // The table holds plain pointers that start as null, so this call can record just those pages
    // that already exist; a page has to be created above this line to be found by it.
    fillPageTable();
    // The search is recursive but covers just the buttons that exist now; a button created later
    // keeps its default focus policy. Without focus, a button cannot be clicked by a key such as
    // space.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setFocusPolicy(Qt::NoFocus);

    // A language change travels in two steps: the application manager tells the text manager, and
    // the window reacts to the text manager's own signal. The window's handler therefore runs when
    // the text manager announces the change, not when the device value changes.
    connect(appMgr, &AppManager::systemLanguageChanged, texts, &UITextManager::onSystemLanguageChanged);
    connect(texts, &UITextManager::languageChanged, this, &Widget::handleLanguageChange);
    connect(appMgr, &AppManager::workModeChanged, this, &Widget::onWorkModeChanged);
    connect(appMgr, &AppManager::runStatusChanged, this, &Widget::onRunStatusChanged);
    connect(appMgr, &AppManager::lcdlockChanged, this, &Widget::onLcdLockChanged);
    connect(appMgr, &AppManager::electricHint, this, &Widget::onelectricChanged);
    // Queued even though sender and receiver are the same object: the slot runs on a later pass of
    // the event loop, after the code that emitted the signal has returned. A page is thus not
    // refreshed or switched in the middle of one of its own handlers. Two emits give two calls, as
    // queued calls are not merged.
    connect(this, &Widget::requestPageRefresh, this, &Widget::doPageRefresh, Qt::QueuedConnection);
    connect(this, &Widget::requestPageSwitch, this, &Widget::doPageSwitch, Qt::QueuedConnection);
    connect(this, &Widget::requestStandbyEnter, this, &Widget::doStandbyEnter, Qt::QueuedConnection);
    connect(this, &Widget::requestStandbyExit, this, &Widget::doStandbyExit, Qt::QueuedConnection);
    // Must follow the creation of the pages, status bar, standby page, overlays and screensaver.
    // Connecting a null pointer merely logs a warning and makes no connection, so a page created
    // too late would silently get no updates.
    connectPages();

    pageRefreshTimer_ = new QTimer(this);
    connect(pageRefreshTimer_, &QTimer::timeout, this, &Widget::on_page_refresh_timeout, Qt::QueuedConnection);
    // Once a second for the ordinary refresh, against every 100 ms for the fast one below, so ten
    // fast ticks fall into one slow one. Both are queued, so their work starts from the event loop
    // and not inside the timer's own event.
    pageRefreshTimer_->start(1000);
    hybridRefreshTimer_ = new QTimer(this);
    connect(hybridRefreshTimer_, &QTimer::timeout, this, &Widget::on_hybrid_refresh_timeout, Qt::QueuedConnection);
    hybridRefreshTimer_->start(100);
    idleHomeTimer_ = new QTimer(this);
    // Single shot: it fires once, 60 seconds after its last start, and then stays silent until it
    // is started again. Restarting it before that moves the deadline a full minute on.
    idleHomeTimer_->setSingleShot(true);
    connect(idleHomeTimer_, &QTimer::timeout, this, &Widget::on_idle_home_timeout);
    idleHomeTimer_->start(60000);
    dataReadyTimer_ = new QTimer(this);
    connect(dataReadyTimer_, &QTimer::timeout, this, &Widget::checkDataReady);
    // The constructor does not wait for device data. It returns with the cover still up, and this
    // repeating timer looks ten times a second whether the first data have come.
    dataReadyTimer_->start(100);

    // Phone-app notices take a detour through the window: the server's signal goes to the window's
    // app_connect_hint(), and this separate signal is the window's way to reach the page's slot of
    // the same name.
    connect(this, &Widget::ConnectAppStatus, connectAppPage, &ConnectAppWidget::app_connect_hint);
    appConnectTimer_ = new QTimer(this);
    // Starting and stopping at once stores the 2000 ms interval and leaves the timer inactive, so
    // a later start() without an argument runs it every two seconds. No tick can slip out in
    // between, because the event loop does not run here.
    appConnectTimer_->start(2000);
    appConnectTimer_->stop();
    connect(appConnectTimer_, &QTimer::timeout, this, &Widget::AppConnectrefresh);

    lcdSleepTimer_ = new QTimer(this);
    // Minutes become milliseconds: the initial 5 gives 5 * 60000 = 300000 ms. The timer repeats,
    // and connecting it after the start loses nothing, since a timeout is delivered by the event
    // loop.
    lcdSleepTimer_->start(lcdSleepMinutes * 60000);
    connect(lcdSleepTimer_, &QTimer::timeout, this, &Widget::LCD_Sleep);

    // Needs the first control page, the Bluetooth page and the upgrade page, which are receivers
    // here, so it runs after everything has been built.
    connectNotifications();
}

Widget::~Widget() {
    // These three are stopped and deleted by hand while the window's members are still intact. The
    // other timers created in the constructor are children of the window and go with it in the
    // base class destructor.
    for (QTimer *t : {pageRefreshTimer_, idleHomeTimer_, dataReadyTimer_}) {
        if (t) {
            t->stop();
            delete t;
        }
    }
    // The timer accessors return these members, so they must not keep pointing at deleted objects.
    pageRefreshTimer_ = idleHomeTimer_ = dataReadyTimer_ = nullptr;
    // Cuts the connections in which the window is the sender, so nothing it might still emit
    // reaches a page. Connections into the window are not touched by this call; QObject's
    // destructor drops those.
    disconnect(this, nullptr, nullptr, nullptr);
    // The request queue and the notification server have no parent: they
    // live as long as the process.
}

void Widget::buildBootCover() {
    bootCover = new QWidget(this);
    bootCover->setGeometry(0, 0, 640, 172);
    bootCover->setAttribute(Qt::WA_StyledBackground, true);
    // The cover has a sheet of its own because a widget's own sheet wins over its parent's. It
    // stays black when applyTheme() sets the window's sheet while the cover is still up.
    bootCover->setStyleSheet(QStringLiteral("background-color: #000000;"));
    bootCover->raise();
    bootCover->show();
    bootLogo = new QLabel(bootCover);
    bootLogo->setAlignment(Qt::AlignCenter);
    bootLogo->setGeometry(0, 0, 640, 172);
    // The cover's sheet has no selector and so applies to its children too; the label overrides it
    // with a transparent background.
    bootLogo->setStyleSheet(QStringLiteral("background: transparent;"));
    // Comes before the first ":/" path is used. The theme sheets are read from resources as well,
    // and the constructor calls applyTheme() after this.
    pageframe::ensureResources();
    QPixmap logo(QStringLiteral(":/logo.png"));
    // If the image cannot be loaded the label stays empty and the cover is plain black; start-up
    // goes on. Otherwise the logo is fitted without distortion: an image of 1280 x 172 would
    // become 640 x 86 and be centred with 43 pixels above and below.
    if (!logo.isNull())
        bootLogo->setPixmap(logo.scaled(640, 172, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    bootLogo->show();
}

void Widget::applyTheme(const QString &name) {
    // The name is the resource's base name, so "blue" opens ":/blue.qss".
    QFile file(QStringLiteral(":/") + name + QStringLiteral(".qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // The sheet ends at the first zero byte. For the 8 characters "QLabel{}" followed by zero
    // bytes, nul is 8 and 8 bytes are kept. Without a zero byte indexOf() gives -1 and the data
    // are used whole; a zero at the very start leaves an empty sheet, which clears the theme.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Latin-1 turns each byte into one character, so decoding cannot fail, but a multi-byte UTF-8
    // character in a sheet would come out as several wrong ones. The new sheet replaces the
    // previous one instead of adding to it.
    setStyleSheet(QString::fromLatin1(bytes));
    file.close();
}

// The window takes the keys that could click or move a child and the raw
// touches itself (the touch handler, a filter installed later, sees them
// first).
bool Widget::eventFilter(QObject *watched, QEvent *event) {
    // Returning true ends the event here, so the window's own handlers do not see it. The check on
    // watched limits this to events sent to the window itself; events of other objects go on to
    // the base class.
    if (watched == this && pageframe::consumesKeysAndTouches(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

// The dialogs, the menus, the page updates and the pages' actions.
void Widget::connectPages() {
    // Both menu pages share one slot, which tells the entries apart by the key string in the
    // signal.
    connect(mainMenu1, &MainMenuPage1Widget::menuItemClicked, this, &Widget::onMainMenuItemClicked);
    connect(mainMenu2, &MainMenuPage2Widget::menuItemClicked, this, &Widget::onMainMenuItemClicked);
    connect(editPage, &GeneralEditPageWidget::confirmed, this, &Widget::onEditModeConfirmed);
    connect(editPage, &GeneralEditPageWidget::cancelled, this, &Widget::onEditModeCancelled);
    connect(confirmPage, &GeneralConfirmPageWidget::confirmed, this, &Widget::onConfirmDialogConfirmed);
    connect(confirmPage, &GeneralConfirmPageWidget::cancelled, this, &Widget::onConfirmDialogCancelled);
    connect(sliderPage, &GeneralSliderPageWidget::confirmed, this, &Widget::onSliderModeConfirmed);
    connect(sliderPage, &GeneralSliderPageWidget::cancelled, this, &Widget::onSliderModeCancelled);
    // The count-down has no cancel connection here, unlike the edit, confirm and slider dialogs
    // above.
    connect(countDownPage, &CountDownWidget::confirmed, this, &Widget::onCountDowned);

    // Page updates: queued, each page gets its own copy of the record.
    const auto q = Qt::QueuedConnection;
    // A queued call stores its arguments in an event, so each record type used below must be known
    // to Qt's meta-type system. The page reads its stored copy later, and the sender may change or
    // drop its own record right after the emit.
    connect(this, &Widget::requestStatusBarUpdate, statusBar, &StatusBarWidget::updateFromVm, q);
    connect(this, &Widget::requestStandbyPageUpdate, standbyPage, &StandbyPageWidget::updateFromVm, q);
    connect(this, &Widget::requestStatusPage1Update, statusPage1, &StatusPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestStatusPage2Update, statusPage2, &StatusPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestStatusPage3Update, statusPage3, &StatusPage3Widget::updateFromVm, q);
    connect(this, &Widget::requestControlPage1Update, controlPage1, &ControlPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestControlPage2Update, controlPage2, &ControlPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestControlPage3Update, controlPage3, &ControlPage3Widget::updateFromVm, q);
    // The two menu pages take the bare work mode instead of a record.
    connect(this, &Widget::requestMainMenuPage1Update, mainMenu1, &MainMenuPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestMainMenuPage2Update, mainMenu2, &MainMenuPage2Widget::updateFromVm, q);
    // The five system pages take the same record type but have a signal each, so the window can
    // update the one page it means to without waking the other four.
    connect(this, &Widget::requestSystemSettingsPage1Update, systemSettings1, &SystemSettingsPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestSystemSettingsPage2Update, systemSettings2, &SystemSettingsPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestSystemSettingsPage3Update, systemSettings3, &SystemSettingsPage3Widget::updateFromVm, q);
    connect(this, &Widget::requestSystemSettingsPage4Update, systemSettings4, &SystemSettingsPage4Widget::updateFromVm, q);
    connect(this, &Widget::requestSystemSettingsPage5Update, systemSettings5, &SystemSettingsPage5Widget::updateFromVm, q);
    connect(this, &Widget::requestNetworkSettingsPage1Update, networkSettings1, &NetworkSettingsPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestNetworkSettingsPage2Update, networkSettings2, &NetworkSettingsPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestNetworkSettingsPage3Update, networkSettings3, &NetworkSettingsPage3Widget::updateFromVm, q);
    connect(this, &Widget::requestCameraSettingsPage1Update, cameraSettings1, &CameraSettingsPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestCameraSettingsPage2Update, cameraSettings2, &CameraSettingsPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestCameraSettingsPage3Update, cameraSettings3, &CameraSettingsPage3Widget::updateFromVm, q);
    connect(this, &Widget::requestVideoSettingsPage1Update, videoSettings1, &VideoSettingsPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestVideoSettingsPage2Update, videoSettings2, &VideoSettingsPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestAudioSettingsPageUpdate, audioSettings, &Audio_settings_page_widget::updateFromVm, q);
    connect(this, &Widget::requestMediaSettingsPage1Update, mediaSettings1, &MediaSettingsPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestMediaSettingsPage2Update, mediaSettings2, &MediaSettingsPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestDecodingSettingsPageUpdate, decodingSettings, &Decoding_settings_page_widget::updateFromVm, q);
    connect(this, &Widget::requestEncoderShortcutPage1Update, encoderShortcut1, &EncoderShortcutPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestEncoderShortcutPage2Update, encoderShortcut2, &EncoderShortcutPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestEncoderShortcutPage3Update, encoderShortcut3, &EncoderShortcutPage3Widget::updateFromVm, q);
    connect(this, &Widget::requestDecoderShortcutPage1Update, decoderShortcut1, &DecoderShortcutPage1Widget::updateFromVm, q);
    connect(this, &Widget::requestDecoderShortcutPage2Update, decoderShortcut2, &DecoderShortcutPage2Widget::updateFromVm, q);
    connect(this, &Widget::requestDecoderShortcutPage3Update, decoderShortcut3, &DecoderShortcutPage3Widget::updateFromVm, q);
    connect(this, &Widget::requestEditModePageUpdate, editPage, &GeneralEditPageWidget::updateFromVm, q);
    connect(this, &Widget::requestSliderModePageUpdate, sliderPage, &GeneralSliderPageWidget::updateFromVm, q);
    connect(this, &Widget::requestConfirmDialogPageUpdate, confirmPage, &GeneralConfirmPageWidget::updateFromVm, q);
    connect(this, &Widget::requestConnectAPPUpdate, connectAppPage, &ConnectAppWidget::updateFromVm, q);
    connect(this, &Widget::requestConnectBTUpdate, autoBtPage, &AutoBtPageWidget::updateFromVm, q);
    connect(this, &Widget::requestShortcutUpdate, shortcutPage, &ShortcutPageWidget::updateFromVm, q);
    connect(this, &Widget::requestCountDownUpdate, countDownPage, &CountDownWidget::updateFromVm, q);

    // The pages' actions.
    connect(controlPage1, &ControlPage1Widget::Focus_modeClicked, this, &Widget::onFocusModeClicked);
    // Short and long press are separate signals with separate slots, so the window does no timing
    // of its own here.
    connect(controlPage1, &ControlPage1Widget::Focus_modeClicked_long_press, this, &Widget::onFocusModeLongPress);
    connect(controlPage1, &ControlPage1Widget::OneFocusClicked, this, &Widget::onOneFocusClicked);
    connect(controlPage2, &ControlPage2Widget::ptz_ctrl, this, &Widget::onPtzCtrl);
    connect(controlPage3, &ControlPage3Widget::image_ctr, this, &Widget::onImageCtr);
    connect(controlPage3, &ControlPage3Widget::image_ctr_long_press, this, &Widget::onImageCtrLongPress);
    connect(standbyPage, &StandbyPageWidget::wakeRequested, this, &Widget::onStandbyWakeRequested);
    connect(screensaver, &DynamicScreensaverWidget::wakeRequested, this, &Widget::onScreensaverWakeRequested);
    connect(networkSettings2, &NetworkSettingsPage2Widget::apClicked, this, &Widget::onApClicked);
    connect(networkSettings2, &NetworkSettingsPage2Widget::btClicked, this, &Widget::onBtClicked);
    connect(networkSettings3, &NetworkSettingsPage3Widget::nasClicked, this, &Widget::onNasClicked);
    connect(autoBtPage, &AutoBtPageWidget::exitbtRequested, this, &Widget::onExitBtRequested);
    connect(cameraSettings1, &CameraSettingsPage1Widget::lcdLockClicked, this, &Widget::onLcdLockClicked);
    connect(cameraSettings3, &CameraSettingsPage3Widget::tallyEnableClicked, this, &Widget::onTallyEnableClicked);
    connect(videoSettings1, &VideoSettingsPage1Widget::muteOutClicked, this, &Widget::onMuteOutClicked);
    connect(audioSettings, &Audio_settings_page_widget::audioSwClicked, this, &Widget::onAudioSwClicked);
    connect(mediaSettings1, &MediaSettingsPage1Widget::srtSwitchClicked, this, &Widget::onSrtSwitchClicked);
    connect(mediaSettings1, &MediaSettingsPage1Widget::diskSpeedClicked, this, &Widget::onDiskSpeedClicked);
    connect(mediaSettings2, &MediaSettingsPage2Widget::ndiSwitchClicked, this, &Widget::onNdiSwitchClicked);
    connect(decodingSettings, &Decoding_settings_page_widget::rtmpServerClicked, this, &Widget::onRtmpServerClicked);
    connect(decodingSettings, &Decoding_settings_page_widget::srtServerClicked, this, &Widget::onSrtServerClicked);
    connect(decodingSettings, &Decoding_settings_page_widget::srtPlayClicked, this, &Widget::onSrtPlayClicked);
    connect(encoderShortcut1, &EncoderShortcutPage1Widget::recordClicked, this, &Widget::onRecordClicked);
    connect(encoderShortcut1, &EncoderShortcutPage1Widget::pauseClicked, this, &Widget::onPauseClicked);
    connect(encoderShortcut2, &EncoderShortcutPage2Widget::osdItemClicked, this, &Widget::onOsdItemClicked);
    connect(encoderShortcut3, &EncoderShortcutPage3Widget::pushStreamItemClicked, this, &Widget::onPushStreamItemClicked);
    connect(decoderShortcut1, &DecoderShortcutPage1Widget::pullItemClicked, this, &Widget::onPullItemClicked);
    connect(decoderShortcut2, &DecoderShortcutPage2Widget::uvcItemClicked, this, &Widget::onUvcItemClicked);
    connect(decoderShortcut3, &DecoderShortcutPage3Widget::ndiItemClicked, this, &Widget::onNdiItemClicked);
    connect(shortcutPage, &ShortcutPageWidget::shortcutKeyClicked, this, &Widget::onShortcutKeyClicked);
    connect(systemSettings2, &SystemSettingsPage2Widget::autostandbyClicked, this, &Widget::onAutostandbyClicked);
    // The one connection in this group whose sender is not a page: the application manager passes
    // a command as raw bytes for the window to handle.
    connect(appMgr, &AppManager::wifiCommandRequested, this, &Widget::onWifiCommandRequested);

    // The buttons that open a dialog.
    connect(systemSettings1, &SystemSettingsPage1Widget::languageClicked, this, &Widget::onLanguageClicked);
    connect(systemSettings1, &SystemSettingsPage1Widget::themeClicked, this, &Widget::onThemeClicked);
    connect(systemSettings1, &SystemSettingsPage1Widget::usbModeClicked, this, &Widget::onUsbModeClicked);
    connect(systemSettings2, &SystemSettingsPage2Widget::lowpowermodeClicked, this, &Widget::onLowpowermodeClicked);
    connect(systemSettings3, &SystemSettingsPage3Widget::standbyClicked, this, &Widget::onStandbyClicked);
    connect(systemSettings3, &SystemSettingsPage3Widget::rebootClicked, this, &Widget::onRebootClicked);
    connect(systemSettings3, &SystemSettingsPage3Widget::shutdownClicked, this, &Widget::onShutdownClicked);
    connect(systemSettings5, &SystemSettingsPage5Widget::resetClicked, this, &Widget::onResetClicked);
    connect(cameraSettings1, &CameraSettingsPage1Widget::ptzProtocolClicked, this, &Widget::onPtzProtocolClicked);
    connect(cameraSettings1, &CameraSettingsPage1Widget::lcdFilpClicked, this, &Widget::onLcdFilpClicked);
    connect(cameraSettings1, &CameraSettingsPage1Widget::lcdBrightnessClicked, this, &Widget::onLcdBrightnessClicked);
    connect(cameraSettings2, &CameraSettingsPage2Widget::lcdSleepClicked, this, &Widget::onLcdSleepClicked);
    connect(cameraSettings3, &CameraSettingsPage3Widget::tallyModeClicked, this, &Widget::onTallyModeClicked);
    connect(cameraSettings3, &CameraSettingsPage3Widget::tallyLightClicked, this, &Widget::onTallyLightClicked);
    connect(videoSettings1, &VideoSettingsPage1Widget::voFormatClicked, this, &Widget::onVoFormatClicked);
    connect(audioSettings, &Audio_settings_page_widget::encSourceClicked, this, &Widget::onEncSourceClicked);
    connect(audioSettings, &Audio_settings_page_widget::encVolumeClicked, this, &Widget::onEncVolumeClicked);
    // The media page and the recording page both emit a signal named diskSelectClicked. They go to
    // different slots, which keeps the two disk choices apart; joining them would lose which page
    // asked.
    connect(mediaSettings1, &MediaSettingsPage1Widget::diskSelectClicked, this, &Widget::onMediaDiskSelectClicked);
    connect(encoderShortcut1, &EncoderShortcutPage1Widget::diskSelectClicked, this, &Widget::onRecordDiskSelectClicked);
    connect(mediaSettings2, &MediaSettingsPage2Widget::ndiQualityClicked, this, &Widget::onNdiQualityClicked);
}

// The notification server's signals arrive from its thread, queued.
void Widget::connectNotifications() {
    connect(monitor, &Com_Monitor::server_instruction, this, &Widget::app_connect_hint);
    // Unlike the phone-app notice above, the Bluetooth notice goes straight to the page. The
    // window can reach the same slot through its ConnectBtStatus signal, so that slot has two
    // sources.
    connect(monitor, &Com_Monitor::bt_server_instruction, autoBtPage, &AutoBtPageWidget::bt_connect_hint);
    connect(monitor, &Com_Monitor::upgrade_server_instruction, this, &Widget::upgrade_hint);
    connect(monitor, &Com_Monitor::shutdownStatus, this, &Widget::shutdown_hint);
    connect(monitor, &Com_Monitor::hdmi_out_hint_close, this, &Widget::close_hdmi_out_hint);
    connect(monitor, &Com_Monitor::TempWarningStatus, this, &Widget::TempWarning_hint);
    connect(monitor, &Com_Monitor::factory_signal, this, &Widget::enable_factory_mode);
    // This signal and the next go directly to the first control page, without passing through the
    // window.
    connect(monitor, &Com_Monitor::gforce_imgflip_signal, controlPage1, &ControlPage1Widget::gforce_imgflip_change);
    connect(monitor, &Com_Monitor::shard_memory_signal, controlPage1, &ControlPage1Widget::shared_memory_init);
    connect(this, &Widget::ConnectBtStatus, autoBtPage, &AutoBtPageWidget::bt_connect_hint);
    // Upgrade progress takes two steps: the server's notice enters at upgrade_hint(), and this
    // signal carries a percentage from the window to the upgrade page.
    connect(this, &Widget::upgradeStatus, upgradePage, &UpgradeWidget::updateFromVm);
    // Wired during construction and not in connectTouchHandler(), so a swipe on a locked screen is
    // already handled before the first data are shown. The slot's bool result is ignored when it
    // is called through the signal.
    connect(touch, &TouchEventHandler::locked_signals, this, &Widget::handleLcdLockedSwipe);
}

// Made when the first data are shown: the gestures reach the window.
void Widget::connectTouchHandler() {
    // Call this once per window. The connections are not unique ones, so a second call would
    // double them and each gesture would run its slot twice, for example moving two pages on one
    // swipe.
    connect(touch, &TouchEventHandler::longPressDetected, this, &Widget::onLongPressReq);
    connect(touch, &TouchEventHandler::buttonLongPressDetected, this, &Widget::onButtonLongPressReq);
    connect(touch, &TouchEventHandler::buttonLongPressDetected_ZF, this, &Widget::onButtonLongPressReq_ZF);
    connect(touch, &TouchEventHandler::swipeLeftDetected, this, &Widget::onSwipeLeftReq);
    connect(touch, &TouchEventHandler::swipeRightDetected, this, &Widget::onSwipeRightReq);
    connect(touch, &TouchEventHandler::edgeSwipeToCenterDetected, this, &Widget::onEdgeSwipeToCenterReq);
    connect(touch, &TouchEventHandler::swipeUpDetected, this, &Widget::onSwipeUpReq);
    connect(touch, &TouchEventHandler::swipeDownDetected, this, &Widget::onSwipeDownReq);
    // Tap and release both pass the slider pointer and a value. Sender and receiver live in the
    // GUI thread, so the slot runs directly within the emit and the pointer is used while the
    // slider still exists.
    connect(touch, &TouchEventHandler::sliderTapDetected, this, &Widget::onSliderTapReq);
    connect(touch, &TouchEventHandler::sliderReleaseDetected, this, &Widget::onSliderReleaseReq);
    connect(touch, &TouchEventHandler::touchBeginDetected, this, &Widget::onTouchBeginReq);
    // Not a touch signal: the window emits this one itself to ask for the locked-screen guide, and
    // it is joined here so that it has no effect before the gestures are active.
    connect(this, &Widget::lcdLockedSwipeGuideRequested, this, &Widget::onLcdLockedSwipeGuide);
}
