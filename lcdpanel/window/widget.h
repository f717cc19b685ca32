// lcdpanel's main window: one full-screen 640 x 172 widget on the LCD that
// owns the application manager, the touch handler, the text manager and
// every page, and joins them. Pages never send requests or navigate
// themselves: they emit signals that the window handles.
//
// The window's work is kept in one source per concern:
//   widget.cpp           start-up, wiring, theme, event filter, destruction
//   widget_pages.cpp     building the pages and the page table
//   widget_nav.cpp       navigateTo, the page switch, titles, LCD lock,
//                        the phone-app page
//   widget_gestures.cpp  gesture dispatch, the page arrows, locked swipes
//   widget_refresh.cpp   page refresh, the periodic and fast refresh, first
//                        data, idle return, language change, LCD sleep,
//                        screensaver and wake, standby
//   widget_actions.cpp   the setting actions of the pages
//   widget_dialogs.cpp   the list, slider, confirmation and count-down
//                        dialogs, the gesture guide's showing
//   widget_feedback.cpp  the operation overlay and the request results
//   widget_notices.cpp   device notices, the warning card, the factory
//                        label, the upgrade page, the gesture guide's card,
//                        the position dots and the arrows
//
// Threads: everything here runs in the GUI thread. The request queue, the
// notification server and the poller run their own threads; their signals
// reach the window as queued calls. `mutex` guards workMode and runStatus.
#pragma once

#include "viewmodels.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QString>
#include <QVector>
#include <QWidget>

#include <array>

class AppManager;
class Com_Monitor;
class Http_com_set;
class QFont;
class QLabel;
class QStackedWidget;
class QTimer;
class SvgIconLabel;
class TouchEventHandler;
class UITextManager;

class StatusPage1Widget;
class StatusPage2Widget;
class StatusPage3Widget;
class ControlPage1Widget;
class ControlPage2Widget;
class ControlPage3Widget;
class MainMenuPage1Widget;
class MainMenuPage2Widget;
class SystemSettingsPage1Widget;
class SystemSettingsPage2Widget;
class SystemSettingsPage3Widget;
class SystemSettingsPage4Widget;
class SystemSettingsPage5Widget;
class NetworkSettingsPage1Widget;
class NetworkSettingsPage2Widget;
class NetworkSettingsPage3Widget;
class CameraSettingsPage1Widget;
class CameraSettingsPage2Widget;
class CameraSettingsPage3Widget;
class VideoSettingsPage1Widget;
class VideoSettingsPage2Widget;
class Audio_settings_page_widget;
class MediaSettingsPage1Widget;
class MediaSettingsPage2Widget;
class Decoding_settings_page_widget;
class EncoderShortcutPage1Widget;
class EncoderShortcutPage2Widget;
class EncoderShortcutPage3Widget;
class DecoderShortcutPage1Widget;
class DecoderShortcutPage2Widget;
class DecoderShortcutPage3Widget;
class GeneralEditPageWidget;
class GeneralSliderPageWidget;
class GeneralConfirmPageWidget;
class ConnectAppWidget;
class AutoBtPageWidget;
class CountDownWidget;
class ShortcutPageWidget;
class StandbyPageWidget;
class WifiSettingsPageWidget;
class NetworkWlanPageWidget;
class UpgradeWidget;
class StatusBarWidget;
class DynamicScreensaverWidget;

// What the position dots show.
struct NavDotsState {
    bool visible = false;
    int page = 0;
    int position = 0;
    int count = 1;
};

// elideMiddleText, the pages' middle-shortening of texts, is the page
// frame's (pageframe.h).

class Widget : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kPageCount = 44;
    // How long a loading state waits past the request layer's worker
    // time-out for its result before it ends as a failure.
    static constexpr int kLoadingGraceMs = 5000;

    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- start-up, theme (widget.cpp) ----------------------------------
    // Loads the style sheet resource of a theme name ("black" or "blue");
    // a resource that cannot be opened leaves it unchanged.
    void applyTheme(const QString &name);

    // ---- page table and navigation (widget_nav.cpp) --------------------
    // The only way to change or refresh a page; nothing for an index
    // without a page.
    void navigateTo(int index);
    int currentPageIndex() const;
    QWidget *pageAt(int index) const;
    QString pageTitleFor(int index) const;
    QString dialogTitleFor(int index) const;
    static bool isDialogPage(int index) { return index >= 31 && index <= 33; }
    static bool isStatusOrControlPage(int index) { return index >= 0 && index <= 5; }
    // The page the periodic refresh keeps up: the open dialog, else the
    // ordinary page.
    int effectivePage() const { return dialogOpen ? openDialog : currentPage; }

    // ---- refresh, sleep, standby (widget_refresh.cpp) ------------------
    void wakeLcd();
    void hideScreensaver(bool wake);
    void enterScreensaver();
    void reportLcdActive(int status);
    void syncScreensaver();
    bool standbyShown() const;

    // ---- dialogs (widget_dialogs.cpp) -----------------------------------
    void openEditDialog(int type, int returnPage, int value);
    void openSliderDialog(int type, int returnPage, int value);
    void openConfirmDialog(int type, int returnPage, int argument);
    void showGestureGuide(int page, bool counted);

    // ---- operation feedback (widget_feedback.cpp) -----------------------
    void buildOperationOverlay();
    void showOperationLoading();
    void showOperationStatus(const QString &status);
    void showOperationResult(int code);
    void showOperationDone(bool ok);
    void showOperationText(bool ok, const QString &text);
    void showOperationWarning(const QString &text);
    void layoutOperationCard(const QString &text);
    void finishOperationOverlay();
    void startSpeedTestPoll(int storageId, int generation);
    int operationStateValue() const { return operationState; }

    // ---- notices, overlays and chrome (widget_notices.cpp) --------------
    void buildOverlays();
    void buildWarningOverlay();
    void buildGestureGuideOverlay();
    void buildNavDots();
    void buildEditArrows();
    void showWarningCard(const QString &text);
    void hideWarningCard();
    static int gestureGuideId(int page, int lcdLockState);
    int gestureGuideId(int page) const { return gestureGuideId(page, lcdLockState); }
    static QList<QPair<QString, QString>> gestureGuideItems(int id);
    void fillGestureGuide(int id);
    void updatePageChrome(int page);
    NavDotsState navDotsStateForPage(int page) const;
    void updateNavDots(const NavDotsState &state);
    void updateEditArrows(int page);
    bool editArrowsVisible(int page) const;
    int pageGroupPosition(int page) const;
    int pageGroupSize(int page) const;
    StatusBarVM statusBarVmForPage(int page) const;

    // ---- what the tests and the benchmark read --------------------------
    AppManager *appManager() const { return appMgr; }
    TouchEventHandler *touchHandler() const { return touch; }
    UITextManager *textManager() const { return texts; }
    Http_com_set *requestQueue() const { return httpSet; }
    Com_Monitor *notificationServer() const { return monitor; }
    QWidget *bootCoverWidget() const { return bootCover; }
    QWidget *pageContainerWidget() const { return pageContainer; }
    QStackedWidget *pageStack() const { return stack; }
    StatusBarWidget *statusBarWidget() const { return statusBar; }
    QWidget *operationOverlayWidget() const { return operationOverlay; }
    QLabel *operationTextLabel() const { return operationText; }
    SvgIconLabel *operationIconLabel() const { return operationIcon; }
    QWidget *warningOverlayWidget() const { return warningOverlay; }
    QLabel *warningTextLabel() const { return warningText; }
    QWidget *gestureGuideOverlayWidget() const { return guideOverlay; }
    QWidget *gestureGuideCardWidget() const { return guideCard; }
    QWidget *navDotsBar() const { return dotsBar; }
    const QList<QLabel *> &navDotLabels() const { return dots; }
    QPushButton *leftArrowButton() const { return leftArrow; }
    QPushButton *rightArrowButton() const { return rightArrow; }
    QLabel *factoryModeLabel() const { return factoryLabel; }
    DynamicScreensaverWidget *screensaverWidget() const { return screensaver; }
    StandbyPageWidget *standbyPageWidget() const { return standbyPage; }
    UpgradeWidget *upgradeWidget() const { return upgradePage; }
    QTimer *pageRefreshTimer() const { return pageRefreshTimer_; }
    QTimer *hybridRefreshTimer() const { return hybridRefreshTimer_; }
    QTimer *idleHomeTimer() const { return idleHomeTimer_; }
    QTimer *lcdSleepTimer() const { return lcdSleepTimer_; }
    QTimer *dataReadyTimer() const { return dataReadyTimer_; }
    QTimer *appConnectTimer() const { return appConnectTimer_; }
    QTimer *operationHideTimer() const { return operationHideTimer_; }
    QTimer *operationLoadingTimer() const { return operationLoadingTimer_; }
    QTimer *speedTestPollTimer() const { return speedTestTimer_; }
    QTimer *gestureGuideHideTimer() const { return guideHideTimer; }

  signals:
    // Page updates, all queued to their pages.
    void requestStatusBarUpdate(StatusBarVM const &vm);
    void requestStandbyPageUpdate(StandbyPageVM const &vm);
    void requestStatusPage1Update(StatusPage1VM const &vm);
    void requestStatusPage2Update(StatusPage2VM const &vm);
    void requestStatusPage3Update(StatusPage3VM const &vm);
    void requestControlPage1Update(ControlPage1VM const &vm);
    void requestControlPage2Update(ControlPage2VM const &vm);
    void requestControlPage3Update(ControlPage3VM const &vm);
    void requestMainMenuPage1Update(int workMode);
    void requestMainMenuPage2Update(int workMode);
    void requestSystemSettingsPage1Update(SystemSettingsPageVM const &vm);
    void requestSystemSettingsPage2Update(SystemSettingsPageVM const &vm);
    void requestSystemSettingsPage3Update(SystemSettingsPageVM const &vm);
    void requestSystemSettingsPage4Update(SystemSettingsPageVM const &vm);
    void requestSystemSettingsPage5Update(SystemSettingsPageVM const &vm);
    void requestNetworkSettingsPage1Update(NetworkSettingsPageVM const &vm);
    void requestNetworkSettingsPage2Update(NetworkSettingsPageVM const &vm);
    void requestNetworkSettingsPage3Update(NetworkSettingsPageVM const &vm);
    void requestCameraSettingsPage1Update(CameraSettingsPageVM const &vm);
    void requestCameraSettingsPage2Update(CameraSettingsPageVM const &vm);
    void requestCameraSettingsPage3Update(CameraSettingsPageVM const &vm);
    void requestVideoSettingsPage1Update(VideoSettingsPageVM const &vm);
    void requestVideoSettingsPage2Update(VideoSettingsPageVM const &vm);
    void requestAudioSettingsPageUpdate(AudioSettingsPageVM const &vm);
    void requestMediaSettingsPage1Update(MediaSettingsPageVM const &vm);
    void requestMediaSettingsPage2Update(MediaSettingsPageVM const &vm);
    void requestDecodingSettingsPageUpdate(DecodingSettingsPageVM const &vm);
    void requestEncoderShortcutPage1Update(EncoderShortcutPageVM const &vm);
    void requestEncoderShortcutPage2Update(EncoderShortcutPageVM const &vm);
    void requestEncoderShortcutPage3Update(EncoderShortcutPageVM const &vm);
    void requestDecoderShortcutPage1Update(DecoderShortcutPageVM const &vm);
    void requestDecoderShortcutPage2Update(DecoderShortcutPageVM const &vm);
    void requestDecoderShortcutPage3Update(DecoderShortcutPageVM const &vm);
    void requestEditModePageUpdate(EditModePageVM const &vm);
    void requestSliderModePageUpdate(SliderModePageVM const &vm);
    void requestConfirmDialogPageUpdate(ConfirmDialogPageVM const &vm);
    void requestConnectAPPUpdate(ConnectAppVM const &vm);
    void requestConnectBTUpdate(ConnectBTVM const &vm);
    void requestShortcutUpdate(ShortcutVM const &vm);
    void requestCountDownUpdate(CountDownVM const &vm);

    // The window's own queued requests.
    void requestPageRefresh(int index);
    void requestPageSwitch(int index);
    void requestStandbyEnter(StandbyPageVM const &vm);
    void requestStandbyExit();

    void ConnectAppStatus(int status);
    void ConnectBtStatus(int status);
    void upgradeStatus(int percent);
    void lcdLockedSwipeGuideRequested();

  public slots:
    // Navigation (widget_nav.cpp).
    void doPageSwitch(int index);
    void onLcdLockChanged(int status);
    void app_connect_hint(int status);
    void AppConnectrefresh();

    // Gestures (widget_gestures.cpp).
    void onSwipeLeftReq();
    void onSwipeRightReq();
    void onEdgeSwipeToCenterReq();
    void onSwipeUpReq();
    void onSwipeDownReq();
    void onButtonLongPressReq(QPushButton *button);
    void onButtonLongPressReq_ZF(QPushButton *button);
    void onSliderTapReq(QSlider *slider, int value);
    void onSliderReleaseReq(QSlider *slider, int value);
    bool handleLcdLockedSwipe();
    void onLeftArrowClicked();
    void onRightArrowClicked();

    // Refresh, sleep and standby (widget_refresh.cpp).
    void doPageRefresh(int index);
    void on_page_refresh_timeout();
    void on_hybrid_refresh_timeout();
    void on_idle_home_timeout();
    void checkDataReady();
    void LCD_Sleep();
    void handleLanguageChange();
    void onTouchBeginReq();
    void onScreensaverWakeRequested();
    void doStandbyEnter(StandbyPageVM const &vm);
    void doStandbyExit();

    // Setting actions (widget_actions.cpp).
    void onFocusModeClicked();
    void onFocusModeLongPress();
    void onOneFocusClicked();
    void onPtzCtrl(int id, int type);
    void onImageCtr(int id);
    void onImageCtrLongPress(int id);
    void onStandbyWakeRequested();
    void onApClicked(bool shown);
    void onBtClicked(bool shown);
    void onNasClicked(int index, bool shown);
    void onWlanRefreshRequested();
    void onWifiReturnRequested();
    void onExitBtRequested();
    void onLcdLockClicked(bool shown);
    void onTallyEnableClicked(bool shown);
    void onMuteOutClicked(bool shown);
    void onAudioSwClicked(bool shown);
    void onSrtSwitchClicked(bool shown);
    void onDiskSpeedClicked();
    void onNdiSwitchClicked(bool shown);
    void onRtmpServerClicked(bool shown);
    void onSrtServerClicked(bool shown);
    void onSrtPlayClicked(bool shown);
    void onRecordClicked();
    void onPauseClicked();
    void onOsdItemClicked(int id, bool shown);
    void onPushStreamItemClicked(int index, bool shown);
    void onPullItemClicked(int id, bool shown);
    void onUvcItemClicked(int id, bool available);
    void onNdiItemClicked(int id, bool shown);
    void onMainMenuItemClicked(QString const &key);
    void onShortcutKeyClicked(QString key);
    void onAutostandbyClicked();
    void onLongPressReq(QPointF const &pos);
    void onRunStatusChanged(int status);
    void onWorkModeChanged(int mode);
    void onWifiCommandRequested(QByteArray const &command);

    // Dialogs (widget_dialogs.cpp).
    void onLanguageClicked();
    void onThemeClicked();
    void onUsbModeClicked();
    void onLowpowermodeClicked();
    void onPtzProtocolClicked();
    void onLcdFilpClicked();
    void onTallyModeClicked();
    void onTallyLightClicked();
    void onVoFormatClicked();
    void onEncSourceClicked();
    void onMediaDiskSelectClicked();
    void onRecordDiskSelectClicked();
    void onNdiQualityClicked();
    void onLcdBrightnessClicked();
    void onLcdSleepClicked();
    void onEncVolumeClicked();
    void onRebootClicked();
    void onShutdownClicked();
    void onStandbyClicked();
    void onResetClicked();
    void onEditModeConfirmed(int type, int index);
    void onEditModeCancelled(int returnPage);
    void onSliderModeConfirmed(int type, int value);
    void onSliderModeCancelled(int returnPage);
    void onConfirmDialogConfirmed(int returnPage, int type);
    void onConfirmDialogCancelled(int returnPage, int type);
    void onCountDowned(int type);
    void onLcdLockedSwipeGuide();

    // Feedback (widget_feedback.cpp).
    void showOperation(QString const &result);
    void onOperationHideTimeout();
    void onOperationLoadingTimeout();

    // Notices (widget_notices.cpp).
    void onelectricChanged(int hint);
    void TempWarning_hint(int flag);
    void shutdown_hint(int flag);
    void enable_factory_mode(int mode);
    void upgrade_hint(int percent);
    void close_hdmi_out_hint();
    void bt_connect_hint(int status);
    void hideGestureGuideOverlay();
    void onWlanPageVisibilityChanged(bool visible);
    void onWifiVmChanged();
    void onWifiPasswordModeChanged(bool editing);

  private:
    // widget.cpp
    void buildBootCover();
    void connectPages();
    void connectNotifications();
    void connectTouchHandler();

    // widget_pages.cpp
    void buildPages();
    void fillPageTable();

    // widget_gestures.cpp
    using GestureOp = int (*)(QWidget *page, int workMode);
    void gestureSlot(GestureOp op);
    void dispatchGesture(GestureOp op);
    void dispatchLongPress(QPushButton *button, bool early);
    int currentWorkMode() const;

    // widget_actions.cpp
    void enqueueRequest(const QJsonObject &message);
    void enqueueRequest(int code, const QJsonObject &data);
    void enqueueRequest(int code);

    // widget_feedback.cpp
    void showState(int state, const QString &icon, const QString &word, const QString &text, bool keepOpenRule);
    void updateEditIndex(int index);
    // Sizes a card (the operation card or the warning card) around the
    // text, measured with `font`, and sets the text.
    void layoutCard(QWidget *overlay, QWidget *card, QWidget *icon, QLabel *label, const QFont &font,
                    const QString &text);
    void onSpeedTestPollTimeout();

  public:
    // ---- state (initial values as at start-up) -------------------------
    int hardwareType = 0;
    int languageId = 1;
    int workMode = 0;
    int runStatus = 1;
    mutable QMutex mutex; // workMode and runStatus
    int themeIndex = 0;
    int currentPage = 3;
    int openDialog = -1;
    int dialogReturnPage = 3;
    bool dialogOpen = false;
    int lcdLockState = 0;
    bool standbyActive = false;
    int lcdAsleep = 0;
    int lcdSleepMinutes = 5;
    bool factoryMode = false;
    bool bootCoverShown = true;
    bool retranslatePending = false;
    bool screensaverActive = false;
    bool dataReady = false;
    int discoverCheckCounter = 1;
    bool fastRefreshArmed = false;
    int pageChangeCount = 0;
    int lockSwipeCount = 0;

    // Operation feedback: 0 idle, 1 loading, 2 success, 3 failure, 4 warning.
    int operationState = 0;
    bool keepOpen = false;
    bool guideAfterOverlay = false;

    // The dialogs' records, kept for the whole run.
    EditModePageVM editModeVm;
    SliderModePageVM sliderModeVm;
    ConfirmDialogPageVM confirmDialogVm;

    // Gesture guides handled in this run (counted mode).
    QSet<int> handledGuides;
    // When a guide whose record could not be read or written is asked for
    // again: the page's refresh asks every second, and a silent vidcore
    // held the GUI thread for the read's whole time-out each time. Monotonic
    // ms by guide id.
    QHash<int, qint64> guideRetryAtMs;
    static constexpr qint64 kGuideRetryMs = 30000;

  private:
    AppManager *appMgr = nullptr;
    TouchEventHandler *touch = nullptr;
    UITextManager *texts = nullptr;
    Http_com_set *httpSet = nullptr;
    Com_Monitor *monitor = nullptr;

    QWidget *bootCover = nullptr;
    QLabel *bootLogo = nullptr;
    QWidget *pageContainer = nullptr;
    QStackedWidget *stack = nullptr;
    std::array<QWidget *, kPageCount> pageTable{};

    StatusPage1Widget *statusPage1 = nullptr;
    StatusPage2Widget *statusPage2 = nullptr;
    StatusPage3Widget *statusPage3 = nullptr;
    ControlPage1Widget *controlPage1 = nullptr;
    ControlPage2Widget *controlPage2 = nullptr;
    ControlPage3Widget *controlPage3 = nullptr;
    MainMenuPage1Widget *mainMenu1 = nullptr;
    MainMenuPage2Widget *mainMenu2 = nullptr;
    SystemSettingsPage1Widget *systemSettings1 = nullptr;
    SystemSettingsPage2Widget *systemSettings2 = nullptr;
    SystemSettingsPage3Widget *systemSettings3 = nullptr;
    SystemSettingsPage4Widget *systemSettings4 = nullptr;
    SystemSettingsPage5Widget *systemSettings5 = nullptr;
    NetworkSettingsPage1Widget *networkSettings1 = nullptr;
    NetworkSettingsPage2Widget *networkSettings2 = nullptr;
    NetworkSettingsPage3Widget *networkSettings3 = nullptr;
    CameraSettingsPage1Widget *cameraSettings1 = nullptr;
    CameraSettingsPage2Widget *cameraSettings2 = nullptr;
    CameraSettingsPage3Widget *cameraSettings3 = nullptr;
    VideoSettingsPage1Widget *videoSettings1 = nullptr;
    VideoSettingsPage2Widget *videoSettings2 = nullptr;
    Audio_settings_page_widget *audioSettings = nullptr;
    MediaSettingsPage1Widget *mediaSettings1 = nullptr;
    MediaSettingsPage2Widget *mediaSettings2 = nullptr;
    Decoding_settings_page_widget *decodingSettings = nullptr;
    EncoderShortcutPage1Widget *encoderShortcut1 = nullptr;
    EncoderShortcutPage2Widget *encoderShortcut2 = nullptr;
    EncoderShortcutPage3Widget *encoderShortcut3 = nullptr;
    DecoderShortcutPage1Widget *decoderShortcut1 = nullptr;
    DecoderShortcutPage2Widget *decoderShortcut2 = nullptr;
    DecoderShortcutPage3Widget *decoderShortcut3 = nullptr;
    GeneralEditPageWidget *editPage = nullptr;
    GeneralSliderPageWidget *sliderPage = nullptr;
    GeneralConfirmPageWidget *confirmPage = nullptr;
    ConnectAppWidget *connectAppPage = nullptr;
    AutoBtPageWidget *autoBtPage = nullptr;
    CountDownWidget *countDownPage = nullptr;
    UpgradeWidget *upgradePage = nullptr;
    ShortcutPageWidget *shortcutPage = nullptr;
    StandbyPageWidget *standbyPage = nullptr;
    WifiSettingsPageWidget *wifiSettingsPage = nullptr;
    NetworkWlanPageWidget *wlanPage = nullptr;
    StatusBarWidget *statusBar = nullptr;
    DynamicScreensaverWidget *screensaver = nullptr;

    QTimer *pageRefreshTimer_ = nullptr;
    QTimer *hybridRefreshTimer_ = nullptr;
    QTimer *idleHomeTimer_ = nullptr;
    QTimer *lcdSleepTimer_ = nullptr;
    QTimer *dataReadyTimer_ = nullptr;
    QTimer *appConnectTimer_ = nullptr;

    // Operation overlay (widget_feedback.cpp).
    QWidget *operationOverlay = nullptr;
    QWidget *operationCard = nullptr;
    SvgIconLabel *operationIcon = nullptr;
    QLabel *operationText = nullptr;
    QTimer *operationHideTimer_ = nullptr;
    // Ends a loading state whose result never comes.
    QTimer *operationLoadingTimer_ = nullptr;
    // The speed test's next poll (single shot, 3000 ms), for the storage
    // and the generation it was started with; loadingSerial counts the
    // loading states shown, speedTestSerial is the one the poll holds up.
    QTimer *speedTestTimer_ = nullptr;
    int speedTestStorage = 0;
    int speedTestGeneration = 0;
    int loadingSerial = 0;
    int speedTestSerial = -1;

    // Warning card, factory label, gesture guide, dots, arrows
    // (widget_notices.cpp).
    QWidget *warningOverlay = nullptr;
    QWidget *warningCard = nullptr;
    SvgIconLabel *warningIcon = nullptr;
    QLabel *warningText = nullptr;
    QLabel *factoryLabel = nullptr;
    QWidget *guideOverlay = nullptr;
    QWidget *guideCard = nullptr;
    QTimer *guideHideTimer = nullptr;
    QList<QWidget *> guideItems;
    QWidget *dotsBar = nullptr;
    QList<QLabel *> dots;
    QPushButton *leftArrow = nullptr;
    QPushButton *rightArrow = nullptr;
};
