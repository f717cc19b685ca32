#pragma once
// The power and pairing pages and the full-screen overlays: the count-down
// before a power action (page 36), the standby page with its clock, the
// drifting screensaver card, the firmware download overlay, the shortcut
// grid (page 37), the phone-app page (page 34) and the Bluetooth
// auto-pairing page (page 35). All run on the GUI thread; their clocks read
// local time without ever writing the process environment.

#include "igesturehandler.h"
#include "pageframe.h"
#include "viewmodels.h"

#include <QJsonValue>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QrcodeWidget;
class SvgIconLabel;
class UITextManager;

namespace overlaypages {

// The current local date ("yyyy-MM-dd") and time ("hh:mm:ss") through the
// time object of the media API's conversion; false (texts untouched) when
// the clock cannot be read. Reads the zone the C library last loaded.
bool localClockTexts(QString &date, QString &time);

// Re-reads the system time zone: with "TZ" unset (main removes it once,
// before any thread) the C library notices a changed zone file. Never
// writes the environment, which the link's threads read concurrently.
void reloadTimeZone();

} // namespace overlaypages

// Page 36: a power icon and a number counting down once a second; at zero
// the action's name and `confirmed`, once a second from then on.
class CountDownWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    CountDownWidget(UITextManager *textManager, QWidget *parent = nullptr);

    void startCountDown(int action);
    void updateLayout();
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void CountDownrefrush();
    void updateFromVm(const CountDownVM &vm);

  signals:
    void confirmed(int actionType);

  public:
    UITextManager *textManager;
    bool retranslatePending = true;
    pageframe::FontTable fonts;
    int remaining = 3;
    int actionType = 0;
    QTimer *countTimer = nullptr;
    QLabel *shutdownIcon = nullptr;
    QLabel *countLabel = nullptr;
};

// The full-screen standby page: clock, address, status panel, wake button.
class StandbyPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    StandbyPageWidget(UITextManager *textManager, QWidget *parent = nullptr);

    void onLanguageChanged();
    void updateLayout();
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void updateFromVm(const StandbyPageVM &vm);
    void TimeUpdate();
    void onWakeButtonClicked();

  signals:
    void wakeRequested();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;
    QFrame *mainPanel = nullptr;
    QFrame *statusPanel = nullptr;
    SvgIconLabel *standbyIcon = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *ipPrefixLabel = nullptr;
    QLabel *ipValueLabel = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *dateLabel = nullptr;
    QFrame *wakeButtonPanel = nullptr;
    QPushButton *wakeButton = nullptr;
    QTimer *clockTimer = nullptr;
};

// The screensaver: a card with date, time and (hardware 2 and 30) the
// battery that moves 4 px per axis every 500 ms and bounces off margins.
class DynamicScreensaverWidget : public QWidget {
    Q_OBJECT
  public:
    // Asks vidcore for the hardware version (api_get_hardware_version).
    DynamicScreensaverWidget(UITextManager *textManager, QWidget *parent = nullptr);

    void updateFromVm(const DynamicScreensaverVM &vm);
    void startScreensaver();
    void stopScreensaver();
    void updateLayout();

  public slots:
    void onAnimationTick();

  signals:
    void wakeRequested();

  protected:
    void mousePressEvent(QMouseEvent *e) override;
    bool event(QEvent *e) override;

  public:
    UITextManager *textManager;
    int hardwareVersion = 0;
    QPoint cardPos{40, 18};
    int dx = 4;
    int dy = 4;
    QTimer *animationTimer = nullptr;
    QFrame *topEdge = nullptr;
    QFrame *bottomEdge = nullptr;
    QFrame *card = nullptr;
    QLabel *dateLabel = nullptr;
    QLabel *timeLabel = nullptr;
    QLabel *batteryIcon = nullptr;
    QLabel *batteryText = nullptr;

    static QString batteryIconPath(int level, int charging, int tempWarning, int chargeDisabled);
};

// The firmware download overlay: logo, title, a seven-step progress
// picture and the warning not to switch off.
class UpgradeWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    UpgradeWidget(UITextManager *textManager, QWidget *parent = nullptr);

    void onLanguageChanged();
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }
    static QString progressPicture(int status);

  public slots:
    void updateFromVm(int status);

  public:
    UITextManager *textManager;
    bool retranslatePending = true;
    pageframe::FontTable fonts;
    QFrame *contentFrame = nullptr;
    QLabel *logoLabel = nullptr;
    QLabel *divider = nullptr;
    QLabel *progressImage = nullptr;
    QLabel *titleLabel = nullptr;
    QWidget *warningBar = nullptr;
    QLabel *warningIcon = nullptr;
    QLabel *warningLabel = nullptr;
};

// Page 37: up to twelve quick-action cards, three in view, with dots.
class ShortcutPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    ShortcutPageWidget(UITextManager *texts, QWidget *parent = nullptr);

    void setReturnPage(int page) { returnPage = page; }
    void updateFromVm(const ShortcutVM &vm);

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

    static constexpr int kMaxCards = 12;
    static constexpr int kCardPitch = 180;
    static constexpr int kScrollStep = 170;

  public slots:
    void onLanguageChanged();

  signals:
    void shortcutKeyClicked(QString function);

  public:
    UITextManager *textManager;
    bool retranslatePending = true;
    int returnPage = 3;
    QJsonValue shortcutData;
    QScrollArea *scrollArea = nullptr;
    QWidget *cardContainer = nullptr;
    QWidget *pageIndicator = nullptr;
    QHBoxLayout *indicatorLayout = nullptr;
    std::vector<QPushButton *> cardButtons;
    std::vector<QLabel *> cardCircleLabels;
    std::vector<QLabel *> cardIconLabels;
    std::vector<QLabel *> cardTextLabels;
    std::vector<QString> cardFunctions;
    std::vector<QLabel *> indicatorDots;

  private:
    void rebuild(const QJsonValue &data);
    void updateDots();
    int scrollBy(int step);
};

// Page 34: the app download codes and the access point's join code, or
// the app connection's progress.
class ConnectAppWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    ConnectAppWidget(UITextManager *texts, QWidget *parent = nullptr, int languageId = 1);

    void setConnectState(int state);

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    // The connect state goes back to the app hint.
    int onResetView(int) override {
        setConnectState(0);
        return kResetViewPage;
    }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void updateFromVm(const ConnectAppVM &vm);
    void app_connect_hint(int status);

  public:
    UITextManager *textManager;
    bool retranslatePending = true;
    pageframe::FontTable fonts;
    int connectState = -1;
    int appHintStatus = 0;
    int languageId = 1;
    QFrame *appPanel = nullptr;
    QFrame *connectedPanel = nullptr;
    QLabel *androidQrLabel = nullptr;
    QLabel *androidIconLabel = nullptr;
    QLabel *androidTextLabel = nullptr;
    QLabel *iosQrLabel = nullptr;
    QLabel *iosIconLabel = nullptr;
    QLabel *iosTextLabel = nullptr;
    QLabel *appLogoLabel = nullptr;
    QLabel *arrowsLabel = nullptr;
    QLabel *wifiMacLabel = nullptr;
    QWidget *qrFrame = nullptr;
    QrcodeWidget *apQrCode = nullptr;
    QLabel *qrDivider = nullptr;
    QLabel *btIconLabel = nullptr;
    QLabel *pairDeviceLabel = nullptr;
    QLabel *connectedLogoLabel = nullptr;
    QLabel *connectedDivider = nullptr;
    QLabel *connectTitleLabel = nullptr;
    QLabel *connectStatusLabel = nullptr;

  private:
    void showAndroidCode();
    QString connectedText(const ConnectAppVM &vm) const;
};

// Page 35: the pairing picture, a hint that follows the pairing state and
// the "EXIT" button.
class AutoBtPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    AutoBtPageWidget(UITextManager *texts, QWidget *parent = nullptr);

    int onSwipeLeft(int /*workMode*/) override { return -1; }
    int onSwipeRight(int /*workMode*/) override { return -1; }
    int onSwipeUp(int /*workMode*/) override { return -1; }
    int onSwipeDown(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }
    static QString hintKey(int state);

  public slots:
    void onWakeButtonClicked();
    void bt_connect_hint(int status);
    void updateFromVm(const ConnectBTVM &vm);

  signals:
    void exitbtRequested();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;
    pageframe::FontTable fonts;
    int pairingState = 0;
    QLabel *btPictureLabel = nullptr;
    QLabel *btHintLabel = nullptr;
    QPushButton *exitButton = nullptr;
};
