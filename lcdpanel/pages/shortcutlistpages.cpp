// The five shortcut list pages: OSD layouts, push targets, and the
// decoder's pulled streams, USB cameras and NDI sources. Every refresh
// throws the cards away and builds them anew from the list, so a tap always
// reports the item as the last refresh showed it.
#include "shortcutpages.h"

#include "uitextmanager.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <initializer_list>

namespace shortcut_lists {

using Card = ShortcutListPage::Card;
using Look = ShortcutListPage::Look;

bool oneOf(int value, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

Look keyed(const char *btnState, const QString &key, const char *state) { return {btnState, key, false, state}; }

// The status codes a decoder source is busy or running in.
constexpr std::initializer_list<int> kSourceRunning = {1, 2, 3, 4, 5, 6, 8, 9, 10};

// Pulled streams and NDI sources: 0 is on, 11 an error.
Look pullLook(const Card &c) {
    const QString key = QStringLiteral("pull_status.status_%1").arg(c.status);
    if (c.status == 0)
        return keyed("normal", QStringLiteral("pull_status.status_on"), "mounted");
    if (oneOf(c.status, kSourceRunning))
        return keyed("active", key, "mounted");
    return keyed("normal", key, c.status == 11 ? "error" : "normal");
}

// USB cameras: 0 (no camera) and 11 are errors.
Look uvcLook(const Card &c) {
    const QString key = QStringLiteral("pull_status.status_%1").arg(c.status);
    if (oneOf(c.status, kSourceRunning))
        return keyed("active", key, "mounted");
    return keyed("normal", key, c.status == 0 || c.status == 11 ? "error" : "normal");
}

// OSD layouts: the switch frames the card; 1 is shown, 0 and 2 to 4 are
// errors, any other code reads as code 0 in the plain colour.
Look osdLook(const Card &c) {
    const char *btn = c.flag ? "active" : "normal";
    if (c.status == 1)
        return keyed(btn, QStringLiteral("osd_status.osd_status_1"), "mounted");
    if (oneOf(c.status, {0, 2, 3, 4}))
        return keyed(btn, QStringLiteral("osd_status.osd_status_%1").arg(c.status), "error");
    return keyed(btn, QStringLiteral("osd_status.osd_status_0"), "normal");
}

// Push targets: the switch frames the card; 1 is publishing, the codes of
// a connection on its way are warnings, those of a broken one errors, and
// any other code shows a dash.
Look pushLook(const Card &c) {
    const char *btn = c.flag ? "active" : "normal";
    const QString key = QStringLiteral("push_status.push_stream_%1").arg(c.status);
    if (c.status == 1)
        return keyed(btn, key, "mounted");
    if (oneOf(c.status, {5, 9, 10, 12}))
        return keyed(btn, key, "warning");
    if (oneOf(c.status, {2, 3, 4, 6, 7, 8, 11}))
        return keyed(btn, key, "error");
    return {btn, QStringLiteral("-"), true, "normal"};
}

// The pages: hint, card looks, and where a swipe goes at the strip's ends.
// Swiping right from the control page, the encoder row reads 3, 25, 27, 26;
// the decoder row 28, 29, 30, with 28's last swipe left going to page 0.
const ShortcutListPage::Kind kOsdPage = {"encoder_shortcut.osd_empty", osdLook, 27, -1};
const ShortcutListPage::Kind kPushPage = {"encoder_shortcut.stream_empty", pushLook, 25, 26};
const ShortcutListPage::Kind kPullPage = {"decoder_shortcut.pull_empty", pullLook, 0, 29};
const ShortcutListPage::Kind kUvcPage = {"decoder_shortcut.uvc_empty", uvcLook, 28, 30};
const ShortcutListPage::Kind kNdiPage = {"decoder_shortcut.ndi_empty", pullLook, 29, -1};

std::vector<Card> decoderCards(const QList<DecoderShortcutItem> &items, bool reportAvailable) {
    std::vector<Card> cards;
    for (const DecoderShortcutItem &item : items)
        cards.push_back({item.id, reportAvailable ? item.available : item.enabled, item.name, item.status});
    return cards;
}

} // namespace shortcut_lists

// ---- the strip -------------------------------------------------------------

ShortcutListPage::ShortcutListPage(const Kind &kind, UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager), kind(kind) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const int top = (pageframe::kStackPageSize.height() - 110) / 2;

    scrollArea = new QScrollArea(this);
    scrollArea->setGeometry(50, top, 540, 110);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(false);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QStringLiteral("background: transparent;"));

    contentWidget = new QWidget;
    contentWidget->setStyleSheet(QStringLiteral("background: transparent;"));
    scrollArea->setWidget(contentWidget);

    emptyHintLabel = pageframe::makeLabel(this, QStringLiteral("v2-shortcut-empty-hint"), QString(),
                                          QRect(50, top, 540, 100));
    emptyHintLabel->setAlignment(Qt::AlignCenter);
    emptyHintLabel->setWordWrap(true);
    emptyHintLabel->hide();
}

void ShortcutListPage::refresh(const std::vector<Card> &cards) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    rebuildCards(cards);
}

void ShortcutListPage::rebuildCards(const std::vector<Card> &cards) {
    if (!textManager)
        return;
    clearCards();
    if (cards.empty()) {
        scrollArea->hide();
        emptyHintLabel->setText(textManager->text(QString::fromLatin1(kind.emptyKey)));
        emptyHintLabel->show();
        return;
    }
    scrollArea->show();
    emptyHintLabel->hide();
    const int count = std::min(int(cards.size()), kMaxCards);
    contentWidget->setFixedSize(count * kCardPitch - (kCardPitch - kCardWidth), kCardHeight);

    for (int i = 0; i < count; ++i) {
        const Card &card = cards[size_t(i)];
        const Look look = kind.look(card);

        auto *button = new QPushButton(contentWidget);
        button->setProperty("class", QStringLiteral("v2-sys-card-btn"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("btn-state", QString::fromLatin1(look.btnState));
        button->setGeometry(i * kCardPitch, 0, kCardWidth, kCardHeight);
        button->show();

        QLabel *name = pageframe::makeLabel(button, QStringLiteral("v2-sys-card-label"),
                                            elideMiddleText(card.name, 0), QRect(0, 20, kCardWidth, 24));
        name->setAlignment(Qt::AlignCenter);
        name->show();

        // The status line takes its font from the sheet: polish it before
        // the text is cut to the width.
        auto *status = new QLabel(button);
        status->setProperty("class", QStringLiteral("v2-shortcut-status"));
        status->setProperty("state", QString::fromLatin1(look.state));
        status->setAlignment(Qt::AlignCenter);
        status->setGeometry(0, 48, kCardWidth, 18);
        status->style()->unpolish(status);
        status->style()->polish(status);
        const QString text = look.plain ? look.text : textManager->text(look.text);
        status->setText(QFontMetrics(status->font()).elidedText(text, Qt::ElideRight, 148));
        status->show();

        const int id = card.id;
        const bool flag = card.flag;
        connect(button, &QPushButton::clicked, this, [this, id, flag] { emitItem(id, flag); });

        cardButtons.push_back(button);
        cardNameLabels.push_back(name);
        cardStatusLabels.push_back(status);
    }
}

void ShortcutListPage::clearCards() {
    // Hidden at once: a card is deleted only when the event loop comes
    // round, and until then it would be drawn under the new ones.
    for (QPushButton *button : cardButtons) {
        button->hide();
        button->deleteLater();
    }
    cardButtons.clear();
    cardNameLabels.clear();
    cardStatusLabels.clear();
}

bool ShortcutListPage::canScrollForward() const {
    const QScrollBar *bar = scrollArea->horizontalScrollBar();
    return bar->value() < bar->maximum();
}

bool ShortcutListPage::canScrollBack() const {
    const QScrollBar *bar = scrollArea->horizontalScrollBar();
    return bar->value() > bar->minimum();
}

void ShortcutListPage::scrollForward() {
    QScrollBar *bar = scrollArea->horizontalScrollBar();
    bar->setValue(std::min(bar->value() + kCardPitch, bar->maximum()));
}

void ShortcutListPage::scrollBack() {
    QScrollBar *bar = scrollArea->horizontalScrollBar();
    bar->setValue(std::max(bar->value() - kCardPitch, bar->minimum()));
}

int ShortcutListPage::onSwipeLeft(int) {
    if (canScrollForward()) {
        scrollForward();
        return -1;
    }
    return kind.leftEnd;
}

int ShortcutListPage::onSwipeRight(int) {
    if (canScrollBack()) {
        scrollBack();
        return -1;
    }
    return kind.rightEnd;
}

int ShortcutListPage::onEdgeSwipeToCenter(int) { return 3; }
int ShortcutListPage::onSwipeUp(int) { return 6; }
int ShortcutListPage::onSwipeDown(int) { return -1; }

// ---- the five pages --------------------------------------------------------

EncoderShortcutPage2Widget::EncoderShortcutPage2Widget(UITextManager *textManager, QWidget *parent)
    : ShortcutListPage(shortcut_lists::kOsdPage, textManager, parent) {}

void EncoderShortcutPage2Widget::updateFromVm(const EncoderShortcutPageVM &vm) {
    std::vector<Card> cards;
    for (const auto &layout : vm.osdLayouts)
        cards.push_back({layout.id, layout.switchOn, layout.name, layout.layoutStatus});
    refresh(cards);
}

EncoderShortcutPage3Widget::EncoderShortcutPage3Widget(UITextManager *textManager, QWidget *parent)
    : ShortcutListPage(shortcut_lists::kPushPage, textManager, parent) {}

void EncoderShortcutPage3Widget::updateFromVm(const EncoderShortcutPageVM &vm) {
    std::vector<Card> cards;
    for (const auto &target : vm.pushTargets)
        cards.push_back({target.index, target.switchOn, target.name, target.publishStatus});
    refresh(cards);
}

DecoderShortcutPage1Widget::DecoderShortcutPage1Widget(UITextManager *textManager, QWidget *parent)
    : ShortcutListPage(shortcut_lists::kPullPage, textManager, parent) {}

void DecoderShortcutPage1Widget::updateFromVm(const DecoderShortcutPageVM &vm) {
    refresh(shortcut_lists::decoderCards(vm.pullStreams, false));
}

// The USB camera page reports whether the camera is there, where the other
// two report the switch: the main window's handler relies on it.
DecoderShortcutPage2Widget::DecoderShortcutPage2Widget(UITextManager *textManager, QWidget *parent)
    : ShortcutListPage(shortcut_lists::kUvcPage, textManager, parent) {}

void DecoderShortcutPage2Widget::updateFromVm(const DecoderShortcutPageVM &vm) {
    refresh(shortcut_lists::decoderCards(vm.uvcDevices, true));
}

DecoderShortcutPage3Widget::DecoderShortcutPage3Widget(UITextManager *textManager, QWidget *parent)
    : ShortcutListPage(shortcut_lists::kNdiPage, textManager, parent) {}

void DecoderShortcutPage3Widget::updateFromVm(const DecoderShortcutPageVM &vm) {
    refresh(shortcut_lists::decoderCards(vm.ndiSources, false));
}
