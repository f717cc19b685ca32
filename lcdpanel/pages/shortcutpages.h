#pragma once
// The shortcut pages: the record page (page 25) with its pause, record and
// storage buttons, and the five list pages (26 to 30), each a strip of up to
// twelve cards of switchable items. A card's tap reports the item as the
// card shows it; the main window sends the request that switches it. A swipe
// first moves the strip by one card and, once the strip is at its end, goes
// to the neighbouring page.

#include "igesturehandler.h"
#include "pageframe.h"
#include "viewmodels.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class SvgIconLabel;
class UITextManager;

// Page 25: pause or resume, start or stop, and the choice of storage.
class EncoderShortcutPage1Widget : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    EncoderShortcutPage1Widget(UITextManager *textManager, QWidget *parent = nullptr);

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    void updateFromVm(const EncoderShortcutPageVM &vm);
    void onLanguageChanged();
    void onRecordBtnClicked();
    void onPauseBtnClicked();
    void onDiskSelectBtnClicked();

  signals:
    void recordClicked();
    void pauseClicked();
    void diskSelectClicked();

  public:
    UITextManager *textManager;
    bool retranslatePending = true;

    QPushButton *pauseButton = nullptr;
    SvgIconLabel *pauseIcon = nullptr;
    QLabel *pauseLabel = nullptr;
    QPushButton *recordButton = nullptr;
    SvgIconLabel *recordIcon = nullptr;
    QLabel *recordLabel = nullptr;
    QPushButton *diskButton = nullptr;
    SvgIconLabel *diskIcon = nullptr;
    QLabel *diskLabel = nullptr;

    // What the last refresh brought: 1 recording, 2 paused, else idle; the
    // storage (0 SD card, 1 USB disk, 3 NAS, else none) and its fill level.
    int recordState = 0;
    int storageType = -1;
    int storageLevel = 0;

  private:
    void refreshControls();
    static QString storageIconPath(int storageType, int storageLevel);

    QMutex vmMutex;
};

// What the list pages share: the strip, its cards, the empty hint and the
// swipes. Each page names its items, its signal, its hint and its
// neighbours; `Card` is an item as every page's cards read it.
class ShortcutListPage : public QWidget, public IGestureHandler {
    Q_OBJECT
  public:
    // An item of any of the five lists: the value and the flag its tap
    // reports, its name and its state code.
    struct Card {
        int id = 0;
        bool flag = false;
        QString name;
        int status = 0;
    };
    // How a card shows its item: the button's "btn-state", the status
    // line's text (a key, or the plain text when `plain`) and its "state".
    struct Look {
        const char *btnState;
        QString text;
        bool plain;
        const char *state;
    };
    // What sets one list page apart from the others.
    struct Kind {
        const char *emptyKey;
        Look (*look)(const Card &card);
        int leftEnd;  // the page a swipe left leads to at the strip's end
        int rightEnd; // the same for a swipe right (-1: stay)
    };

    // Cards are 160 wide at a pitch of 170; a list shows twelve at most.
    static constexpr int kCardPitch = 170;
    static constexpr int kCardWidth = 160;
    static constexpr int kCardHeight = 100;
    static constexpr int kMaxCards = 12;

    int onSwipeLeft(int workMode) override;
    int onSwipeRight(int workMode) override;
    int onEdgeSwipeToCenter(int workMode) override;
    int onSwipeUp(int workMode) override;
    int onSwipeDown(int workMode) override;
    int onResetView(int) override { return kResetViewPage; }
    void setRetranslatePending(bool pending) override { retranslatePending = pending; }

  public slots:
    // The cards' texts all come with the cards.
    void onLanguageChanged() {}

  public:
    UITextManager *textManager;
    bool retranslatePending = true;

    QScrollArea *scrollArea = nullptr;
    QWidget *contentWidget = nullptr;
    QLabel *emptyHintLabel = nullptr;
    std::vector<QPushButton *> cardButtons;
    std::vector<QLabel *> cardNameLabels;
    std::vector<QLabel *> cardStatusLabels;

  protected:
    ShortcutListPage(const Kind &kind, UITextManager *textManager, QWidget *parent);
    // One refresh: texts first when the language changed, then the cards.
    void refresh(const std::vector<Card> &cards);
    // The page's signal, with a card's values as they were built.
    virtual void emitItem(int id, bool flag) = 0;

  private:
    void rebuildCards(const std::vector<Card> &cards);
    void clearCards();
    bool canScrollForward() const;
    bool canScrollBack() const;
    void scrollForward();
    void scrollBack();

    const Kind &kind;
};

// Page 26: the OSD layouts; a tap reports the layout's id and switch.
class EncoderShortcutPage2Widget : public ShortcutListPage {
    Q_OBJECT
  public:
    EncoderShortcutPage2Widget(UITextManager *textManager, QWidget *parent = nullptr);
  public slots:
    void updateFromVm(const EncoderShortcutPageVM &vm);
  signals:
    void osdItemClicked(int id, bool isEnabled);

  protected:
    void emitItem(int id, bool flag) override { emit osdItemClicked(id, flag); }
};

// Page 27: the push targets; a tap reports the target's index and switch.
class EncoderShortcutPage3Widget : public ShortcutListPage {
    Q_OBJECT
  public:
    EncoderShortcutPage3Widget(UITextManager *textManager, QWidget *parent = nullptr);
  public slots:
    void updateFromVm(const EncoderShortcutPageVM &vm);
  signals:
    void pushStreamItemClicked(int index, bool isEnabled);

  protected:
    void emitItem(int id, bool flag) override { emit pushStreamItemClicked(id, flag); }
};

// Page 28: the decoder's pulled streams; a tap reports id and switch.
class DecoderShortcutPage1Widget : public ShortcutListPage {
    Q_OBJECT
  public:
    DecoderShortcutPage1Widget(UITextManager *textManager, QWidget *parent = nullptr);
  public slots:
    void updateFromVm(const DecoderShortcutPageVM &vm);
  signals:
    void pullItemClicked(int id, bool isEnabled);

  protected:
    void emitItem(int id, bool flag) override { emit pullItemClicked(id, flag); }
};

// Page 29: the decoder's USB cameras; a tap reports id and availability.
class DecoderShortcutPage2Widget : public ShortcutListPage {
    Q_OBJECT
  public:
    DecoderShortcutPage2Widget(UITextManager *textManager, QWidget *parent = nullptr);
  public slots:
    void updateFromVm(const DecoderShortcutPageVM &vm);
  signals:
    void uvcItemClicked(int id, bool isEnabled);

  protected:
    void emitItem(int id, bool flag) override { emit uvcItemClicked(id, flag); }
};

// Page 30: the decoder's NDI sources; a tap reports id and switch.
class DecoderShortcutPage3Widget : public ShortcutListPage {
    Q_OBJECT
  public:
    DecoderShortcutPage3Widget(UITextManager *textManager, QWidget *parent = nullptr);
  public slots:
    void updateFromVm(const DecoderShortcutPageVM &vm);
  signals:
    void ndiItemClicked(int id, bool isEnabled);

  protected:
    void emitItem(int id, bool flag) override { emit ndiItemClicked(id, flag); }
};
