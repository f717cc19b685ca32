// The network settings pages: page 1 with the connection QR codes (13), the
// WLAN page (43), page 2 with the access-point and Bluetooth cards (14),
// page 3 with the NAS shares (15), and the Wi-Fi list with its pass-phrase
// entry (42), which reads the application manager's Wi-Fi view model itself.
#pragma once

#include "igesturehandler.h"
#include "viewmodels.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

// Shows the state of the network on five full-page widgets and turns taps into signals. Pages 1 to
// 3 are handed a NetworkSettingsPageVM and the WLAN page a WifiVM through updateFromVm, while the
// Wi-Fi list's updateFromVm takes no argument. Swipes are answered through IGestureHandler with an
// int, which pages 1 to 3 use for the number of the page to go to. A language change reaches those
// three as a flag that their next updateFromVm acts on, so new texts arrive together with new
// data.
class AppManager;
class AsciiKeyboardWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QrcodeWidget;
class SvgIconLabel;
class UITextManager;

// The three cards are created once in the constructor; later updates only resize, show or hide
// them. The page offers no controls and so has no signals of its own.
class NetworkSettingsPage1Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    NetworkSettingsPage1Widget(UITextManager *textManager, QWidget *parent = nullptr);

    void updateFromVm(const NetworkSettingsPageVM &vm);
    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    // Only records the request; the texts change at the next updateFromVm, which also clears the
    // flag.
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void onLanguageChanged();

  private:
    void layoutCards();

    UITextManager *textManager;
    bool retranslatePending = false;
    // Decides, with networkConnected, which codes qualify: this flag governs cards 0 and 1, the
    // other card 2. With both false the hint replaces the cards.
    bool apEnabled = false;
    bool networkConnected = false;
    // The four arrays share one index: 0 is the code for joining the hotspot, 1 the access point's
    // web address, 2 the LAN web address.
    std::array<QString, 3> qrTexts;
    std::array<QWidget *, 3> qrCards{};
    std::array<QrcodeWidget *, 3> qrCodes{};
    std::array<QLabel *, 3> qrTitles{};
    QLabel *emptyHintLabel = nullptr;
};

// Both cards take their look from apEnabled and btStatus alone. A tap changes neither field, so a
// card keeps its look until updateFromVm brings a new state.
class NetworkSettingsPage2Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    NetworkSettingsPage2Widget(UITextManager *textManager, QWidget *parent = nullptr);

    void updateFromVm(const NetworkSettingsPageVM &vm);
    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void onLanguageChanged();
    void onApBtnClicked();
    void onBtBtnClicked();

  signals:
    // Carries the state shown when the card was tapped, not the state the user wants: tapping a
    // lit card emits true. The same holds for btClicked.
    void apClicked(bool enabled);
    void btClicked(bool enabled);

  private:
    void applyStates();

    UITextManager *textManager;
    bool retranslatePending = false;
    bool apEnabled = false;
    // Any value other than 0 counts as on, and that includes the initial -1 before the first
    // update.
    int btStatus = -1;
    QPushButton *apButton = nullptr;
    SvgIconLabel *apIcon = nullptr;
    QLabel *apLabel = nullptr;
    QPushButton *btButton = nullptr;
    SvgIconLabel *btIcon = nullptr;
    QLabel *btLabel = nullptr;
};

// The share cards are rebuilt from scratch on every update, so no pointer to a card may be kept
// across updateFromVm.
class NetworkSettingsPage3Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    NetworkSettingsPage3Widget(UITextManager *textManager, QWidget *parent = nullptr);

    void updateFromVm(const NetworkSettingsPageVM &vm);
    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    // Nothing to do here, because updateFromVm fetches the card texts and the hint afresh each
    // time.
    void onLanguageChanged() {}

  signals:
    // The index is the position in the nasList of the last update; isSwitch is that share's on
    // state at that moment.
    void nasClicked(int index, bool isSwitch);

  private:
    UITextManager *textManager;
    bool retranslatePending = false;
    QScrollArea *scrollArea = nullptr;
    QWidget *cardContainer = nullptr;
    QLabel *emptyHintLabel = nullptr;
    // The three lists run in parallel, one entry per card. The labels are children of their card
    // and are destroyed with it.
    QList<QPushButton *> nasCards;
    QList<QLabel *> nasNameLabels;
    QList<QLabel *> nasStatusLabels;
};

// Keeps its own WifiVM member, unlike pages 1 to 3, which copy single fields or build widgets
// directly from the argument.
class NetworkWlanPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    NetworkWlanPageWidget(UITextManager *textManager, QWidget *parent = nullptr);

    void updateFromVm(const WifiVM &vm);
    void refreshView();
    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    // This class holds no pending flag, so the request is handled in the function body rather than
    // merely stored.
    void setRetranslatePending(bool pending) override;

  signals:
    void switchRequested(bool enabled);
    void refreshRequested();
    void pageVisibilityChanged(bool visible);

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    QString text(const QString &key) const;
    bool connected() const;

    // A QPointer turns null when the text manager is destroyed, so test it before each use.
    QPointer<UITextManager> textManager;
    WifiVM vm;
    QWidget *connectionCard = nullptr;
    QLabel *networkNameLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *ipAddressLabel = nullptr;
    QPushButton *switchButton = nullptr;
    SvgIconLabel *switchIcon = nullptr;
    QLabel *switchLabel = nullptr;
    QPushButton *refreshButton = nullptr;
    SvgIconLabel *refreshIcon = nullptr;
    QLabel *refreshLabel = nullptr;
};

// One widget serves both the network list and the pass-phrase entry, and passwordMode tells which
// is active. Swiping up is not overridden, so the base class answers it.
class WifiSettingsPageWidget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    WifiSettingsPageWidget(AppManager *appManager, UITextManager *textManager, QWidget *parent = nullptr);

    void updateFromVm();
    void retranslateUi();
    void setPasswordMode(bool on);
    bool isPasswordMode() const { return passwordMode; }
    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override;

  signals:
    void returnRequested();
    void passwordModeChanged(bool editing);

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    QString text(const QString &key) const;
    QString statusMessage(const WifiVM &vm) const;
    QString positionText(int value) const;
    void rebuildCards(const WifiVM &vm);
    void onCardClicked(const QString &ssid);
    void onPasswordEdited();
    void onToggle(bool on);
    void onSubmit();
    void setInvalid(bool invalid);

    // A plain pointer that is not reset if the manager is destroyed, unlike the QPointer below it.
    AppManager *appManager;
    QPointer<UITextManager> textManager;
    bool passwordMode = false;
    // Keyed by string, so two entries with the same key would share one button. A QHash has no
    // stable order, which is why the order is kept in a separate list.
    QHash<QString, QPushButton *> cards;
    QStringList cardOrder;
    QScrollArea *scrollArea = nullptr;
    QWidget *cardContainer = nullptr;
    QLabel *positionLabel = nullptr;
    QLineEdit *passwordEdit = nullptr;
    QLabel *passwordHintLabel = nullptr;
    QPushButton *passwordToggle = nullptr;
    AsciiKeyboardWidget *keyboard = nullptr;
};
