// Network settings pages 1 (the connection QR codes), 2 (the access-point
// and Bluetooth cards) and 3 (the NAS shares).
#include "networkpages.h"

#include "pageframe.h"
#include "qrcodewidget.h"
#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace network_pages {

// Stored as an int, so each setAlignment call has to wrap it in Qt::Alignment.
constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr int kQrSize = 92;
// The gap and the row width work together: three cards of 158 px and two gaps of 8 px make exactly
// 490.
constexpr int kCardGap = 8;
constexpr int kCardsWidth = 490;
// Distance between the left edges of two NAS cards, 160 px of card plus a 10 px gap. It is also
// the scroll step, so one swipe moves by one card.
constexpr int kNasStep = 170;
constexpr int kNasMaxCards = 12;

// Without a text manager the key itself becomes the visible text, so the pages that use this can
// be built with a null manager.
QString keyText(UITextManager *texts, const char *key) {
    return texts ? texts->text(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

// Qt does not re-evaluate style sheet rules when a dynamic property changes; removing and
// reapplying the style forces it. The widget must not be null.
void repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

} // namespace network_pages


// ---- Page 1: the QR codes ----

NetworkSettingsPage1Widget::NetworkSettingsPage1Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    // Has to come first: it is given the page size, and the centring below reads width() and
    // height().
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    // Centres a row 490 px wide. The starting geometry matches the three-card case of layoutCards:
    // a pitch of 166 is 158 plus the gap of 8.
    const int left = (width() - 1 - 489) / 2;
    const int top = (height() - 1 - 121) / 2 - 8;
    for (int i = 0; i < 3; ++i) {
        qrCards[i] = new QWidget(this);
        qrCards[i]->setGeometry(left + i * 166, top, 158, 118);
        qrCodes[i] = new QrcodeWidget(qrCards[i]);
        // 33 centres the 92 px code in a 158 px card: (158 - 92) / 2.
        qrCodes[i]->setGeometry(33, 26, network_pages::kQrSize, network_pages::kQrSize);
        qrCodes[i]->setFixedSize(network_pages::kQrSize, network_pages::kQrSize);
        qrCodes[i]->setForegroundColor(Qt::white);
        qrCodes[i]->setBackgroundColor(QColor(0, 0, 0, 0));
        qrTitles[i] = pageframe::makeLabel(qrCards[i], "v2-sys-card-label", QString(), QRect(0, 0, 158, 20));
        qrTitles[i]->setAlignment(Qt::Alignment(network_pages::kCentred));
    }
    emptyHintLabel = pageframe::makeLabel(this, "v2-shortcut-empty-hint", QString(),
                                          QRect(left, (height() - 1 - 39) / 2, 490, 40));
    emptyHintLabel->setAlignment(Qt::Alignment(network_pages::kCentred));
    emptyHintLabel->setWordWrap(true);
    emptyHintLabel->hide();
    // Called last because it writes to the titles and also reads the hint label, which must both
    // exist by then.
    onLanguageChanged();
}

void NetworkSettingsPage1Widget::onLanguageChanged() {
    qrTitles[0]->setText(network_pages::keyText(textManager, "network_settings.qr_connect_hotspot"));
    qrTitles[1]->setText(network_pages::keyText(textManager, "network_settings.qr_ap_access"));
    qrTitles[2]->setText(network_pages::keyText(textManager, "network_settings.qr_network_access"));
    // A hidden hint can be skipped, since layoutCards sets its text again whenever it shows it.
    // isHidden() is used rather than isVisible() because the latter is also false while the whole
    // page is off screen.
    if (!emptyHintLabel->isHidden() && textManager)
        emptyHintLabel->setText(textManager->text(QStringLiteral("network_settings.qr_empty_hint")));
}

// Applies a postponed language change first, then stores the new state and lays out the cards from
// it. The order of qrTexts must match the titles set in onLanguageChanged.
void NetworkSettingsPage1Widget::updateFromVm(const NetworkSettingsPageVM &vm) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    apEnabled = vm.apOn;
    networkConnected = vm.lanOrWifiActive;
    qrTexts = {vm.apQrText, vm.apWebUrl, vm.lanWebUrl};
    layoutCards();
}

// Spreads the cards that have something to show over the full 490 px. Three cards get 158 px each,
// two get (490 - 8) / 2 = 241, and a single one gets all 490.
void NetworkSettingsPage1Widget::layoutCards() {
    if (!apEnabled && !networkConnected) {
        for (int i = 0; i < 3; ++i) {
            qrCodes[i]->clear();
            qrCards[i]->hide();
        }
        if (emptyHintLabel && textManager) {
            emptyHintLabel->setText(textManager->text(QStringLiteral("network_settings.qr_empty_hint")));
            emptyHintLabel->show();
        }
        return;
    }
    emptyHintLabel->hide();
    // A card needs both its connection and a non-empty text, so an access point that is on but has
    // no address yet shows only its join code.
    const std::array<bool, 3> shows = {apEnabled && !qrTexts[0].isEmpty(), apEnabled && !qrTexts[1].isEmpty(),
                                       networkConnected && !qrTexts[2].isEmpty()};
    const int n = int(std::count(shows.begin(), shows.end(), true));
    // The test for n > 0 avoids a division by zero when a connection is up but every text is still
    // empty.
    const int w = n > 0 ? (network_pages::kCardsWidth - network_pages::kCardGap * (n - 1)) / n : 0;
    const int total = n * w + network_pages::kCardGap * (n - 1);
    const int left = (width() - total) / 2;
    const int top = (height() - 1 - 121) / 2;
    // Keeps the code centred as the card widens: 33 px for three cards, 74 for two, 199 for one.
    const int qrX = (w - network_pages::kQrSize) / 2;
    // Counts shown cards only, so hidden ones leave no hole. If only card 2 qualifies, it takes
    // the first place.
    int k = 0;
    for (int i = 0; i < 3; ++i) {
        if (!shows[i]) {
            qrCodes[i]->clear();
            qrCards[i]->hide();
            continue;
        }
        qrCards[i]->setGeometry(left + k * (w + network_pages::kCardGap), top - 8, w, 118);
        qrTitles[i]->setGeometry(0, 0, w, 20);
        qrCodes[i]->move(qrX, 26);
        qrCodes[i]->setText(qrTexts[i]);
        qrCodes[i]->update();
        qrCards[i]->show();
        ++k;
    }
}

// The swipe answers of these pages form a chain: 13, 43, 14, 15 to the left and back to the right.
// Page 1 is its left end, so onSwipeRight returns -1, which names no page.
int NetworkSettingsPage1Widget::onSwipeLeft(int) { return 43; }
int NetworkSettingsPage1Widget::onSwipeRight(int) { return -1; }
int NetworkSettingsPage1Widget::onEdgeSwipeToCenter(int) { return 3; }
int NetworkSettingsPage1Widget::onSwipeUp(int) { return -1; }
int NetworkSettingsPage1Widget::onSwipeDown(int) { return 7; }

// ---- Page 2: the access point and Bluetooth ----

NetworkSettingsPage2Widget::NetworkSettingsPage2Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    // Sets up the page before its width and height are used to place the cards.
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    // The pair is 320 px wide: two cards of 155 with a gap of 10, hence the second card at x +
    // 165.
    const int x = (width() - 1 - 319) / 2;
    const int y = (height() - 1 - 121) / 2;
    // Builds one card and hands its icon and label back through the pointers. Both are children of
    // the button, so they move and are deleted with it.
    auto card = [&](int cx, const QString &svg, SvgIconLabel **icon, QLabel **label) {
        auto *b = new QPushButton(this);
        b->setGeometry(cx, y, 155, 110);
        b->setFixedSize(155, 110);
        pageframe::setClass(b, QStringLiteral("v2-sys-card-btn"));
        *icon = pageframe::makeIcon(b, svg, QRect(63, 22, 28, 28), QStringLiteral("v2-sys-card-icon"));
        *label = pageframe::makeLabel(b, "v2-sys-card-label", QString(), QRect(0, 66, 155, 24));
        (*label)->setAlignment(Qt::Alignment(network_pages::kCentred));
        return b;
    };
    apButton = card(x, QStringLiteral(":/network_settings/ap.svg"), &apIcon, &apLabel);
    btButton = card(x + 165, QStringLiteral(":/network_settings/bt.svg"), &btIcon, &btLabel);
    connect(apButton, &QPushButton::clicked, this, &NetworkSettingsPage2Widget::onApBtnClicked);
    connect(btButton, &QPushButton::clicked, this, &NetworkSettingsPage2Widget::onBtBtnClicked);
    onLanguageChanged();
    applyStates();
}

void NetworkSettingsPage2Widget::onLanguageChanged() {
    apLabel->setText(network_pages::keyText(textManager, "network_settings.ap"));
    btLabel->setText(network_pages::keyText(textManager, "network_settings.bt"));
}

void NetworkSettingsPage2Widget::updateFromVm(const NetworkSettingsPageVM &vm) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    if (apEnabled != vm.apOn)
        apEnabled = vm.apOn;
    if (btStatus != vm.btStatus)
        btStatus = vm.btStatus;
    applyStates();
}

// Writes the state into three properties, which the style sheet can select on. The style refresh
// must follow the property changes, or the widgets would keep their old look.
void NetworkSettingsPage2Widget::applyStates() {
    auto apply = [](bool on, QPushButton *b, QWidget *icon, QWidget *label) {
        const QString s = on ? QStringLiteral("active") : QStringLiteral("normal");
        icon->setProperty("icon-state", s);
        label->setProperty("text-state", s);
        b->setProperty("btn-state", s);
        refreshStyle(b, icon, label);
    };
    apply(apEnabled, apButton, apIcon, apLabel);
    // Bluetooth has a numeric status instead of a flag; every value but 0 lights the card.
    apply(btStatus != 0, btButton, btIcon, btLabel);
}

// Emits the current state and leaves the card alone. The receiver derives the action from it, and
// the look follows with the next updateFromVm.
void NetworkSettingsPage2Widget::onApBtnClicked() { emit apClicked(apEnabled); }
void NetworkSettingsPage2Widget::onBtBtnClicked() { emit btClicked(btStatus != 0); }

// Neighbours in the chain: the NAS page 15 to the left, the WLAN page 43 to the right.
int NetworkSettingsPage2Widget::onSwipeLeft(int) { return 15; }
int NetworkSettingsPage2Widget::onSwipeRight(int) { return 43; }
int NetworkSettingsPage2Widget::onEdgeSwipeToCenter(int) { return 0; }
int NetworkSettingsPage2Widget::onSwipeUp(int) { return -1; }
int NetworkSettingsPage2Widget::onSwipeDown(int) { return 7; }

// ---- Page 3: the NAS shares ----

NetworkSettingsPage3Widget::NetworkSettingsPage3Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const int x = (width() - 1 - 489) / 2;
    const int y = (height() - 1 - 109) / 2;
    scrollArea = new QScrollArea(this);
    scrollArea->move(x, y);
    scrollArea->setFixedSize(540, 110);
    // Overrides the width from the call before, so the visible area ends up 490 by 110.
    scrollArea->setFixedWidth(490);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container keeps the size updateFromVm gives it. Its excess over the 490 px view is the
    // scroll range that the swipe handlers rely on.
    scrollArea->setWidgetResizable(false);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QStringLiteral("background: transparent;"));
    // Created without a parent because setWidget hands ownership to the scroll area.
    cardContainer = new QWidget;
    cardContainer->setStyleSheet(QStringLiteral("background: transparent;"));
    scrollArea->setWidget(cardContainer);
    emptyHintLabel = pageframe::makeLabel(this, "v2-shortcut-empty-hint", QString(), QRect(x, y, 490, 100));
    emptyHintLabel->setAlignment(Qt::Alignment(network_pages::kCentred));
    emptyHintLabel->setWordWrap(true);
    emptyHintLabel->hide();
}

// Throws away all cards and builds new ones, so texts, states and click data always belong to the
// same view model. An empty list shows the hint instead.
void NetworkSettingsPage3Widget::updateFromVm(const NetworkSettingsPageVM &vm) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    // Without a text manager the page keeps its present content, since every text below is fetched
    // through it.
    if (!textManager)
        return;
    // Hidden at once: a card is deleted only when the event loop comes
    // round, and until then it would be drawn under the new ones.
    for (QPushButton *card : nasCards) {
        card->hide();
        // Deferred deletion also keeps a card alive if this runs from within its own clicked
        // signal.
        card->deleteLater();
    }
    // The lists are emptied at once, before the deferred deletion, so they never hold dangling
    // pointers.
    nasCards.clear();
    nasNameLabels.clear();
    nasStatusLabels.clear();
    if (vm.nasList.isEmpty()) {
        scrollArea->hide();
        emptyHintLabel->setText(textManager->text(QStringLiteral("network_settings.nas_empty")));
        emptyHintLabel->show();
        return;
    }
    scrollArea->show();
    emptyHintLabel->hide();
    // Shares beyond the twelfth get no card.
    const int n = std::min(int(vm.nasList.size()), network_pages::kNasMaxCards);
    // The last card needs no gap after it, hence the minus 10. Four shares give 4 * 170 - 10 = 670
    // px, which leaves 180 px to scroll in a 490 px view.
    cardContainer->setFixedSize(n * network_pages::kNasStep - 10, 100);
    for (int i = 0; i < n; ++i) {
        const NetworkSettingsPageVM::NasEntry &e = vm.nasList[i];
        const bool on = e.switchOn != 0;
        auto *card = new QPushButton(cardContainer);
        card->setGeometry(network_pages::kNasStep * i, 0, 160, 100);
        card->setFixedSize(160, 100);
        card->setFocusPolicy(Qt::NoFocus);
        pageframe::setClass(card, QStringLiteral("v2-sys-card-btn"));
        card->setProperty("btn-state", on ? QStringLiteral("active") : QStringLiteral("normal"));
        QLabel *name = pageframe::makeLabel(card, "v2-sys-card-label", elideMiddleText(e.name, 0), QRect(0, 20, 160, 24));
        name->setAlignment(Qt::Alignment(network_pages::kCentred));
        QLabel *status = pageframe::makeLabel(card, "v2-shortcut-status", QString(), QRect(0, 48, 160, 18));
        status->setAlignment(Qt::Alignment(network_pages::kCentred));
        QString key, state;
        // Picks the text key and the style state. Status 4 gives "nas_status.nas_4" as a warning;
        // 0 and any unknown value, say 7, fall back to "nas_status.nas_0" as an error.
        switch (e.status) {
        case 1:
        case 4:
            key = QStringLiteral("nas_status.nas_%1").arg(e.status);
            state = QStringLiteral("warning");
            break;
        case 2:
            key = QStringLiteral("nas_status.nas_2");
            state = QStringLiteral("mounted");
            break;
        case 3:
            key = QStringLiteral("nas_status.nas_3");
            state = QStringLiteral("error");
            break;
        default:
            key = QStringLiteral("nas_status.nas_0");
            state = QStringLiteral("error");
        }
        status->setProperty("state", state);
        // Must come before the text is shortened: the state may change the font, and the font
        // metrics below have to measure the final one.
        network_pages::repolish(status);
        status->setText(status->fontMetrics().elidedText(textManager->text(key), Qt::ElideRight, 148));
        // The index and state are captured by value, because the view model may be gone by the
        // time of the tap.
        connect(card, &QPushButton::clicked, this, [this, i, on] { emit nasClicked(i, on); });
        // Qt does not show a child added to an already visible parent by itself.
        card->show();
        name->show();
        status->show();
        nasCards.append(card);
        nasNameLabels.append(name);
        nasStatusLabels.append(status);
    }
}

// Scrolls instead of leaving the page, as nothing follows it in the chain, and stops at the end.
// With four shares the position goes from 0 to 170, then to 180.
int NetworkSettingsPage3Widget::onSwipeLeft(int) {
    QScrollBar *bar = scrollArea->horizontalScrollBar();
    if (bar->value() < bar->maximum())
        bar->setValue(std::min(bar->value() + network_pages::kNasStep, bar->maximum()));
    return -1;
}

// Scrolls back first and leaves for page 14 only when already at the start. From 180 the first
// swipe gives 10, the second 0, and the third changes the page.
int NetworkSettingsPage3Widget::onSwipeRight(int) {
    QScrollBar *bar = scrollArea->horizontalScrollBar();
    if (bar->value() <= bar->minimum())
        return 14;
    bar->setValue(std::max(bar->value() - network_pages::kNasStep, bar->minimum()));
    return -1;
}

// The edge swipe skips the scrolling logic, so it leaves the page from any scroll position.
int NetworkSettingsPage3Widget::onEdgeSwipeToCenter(int) { return 0; }
int NetworkSettingsPage3Widget::onSwipeUp(int) { return -1; }
int NetworkSettingsPage3Widget::onSwipeDown(int) { return 7; }
