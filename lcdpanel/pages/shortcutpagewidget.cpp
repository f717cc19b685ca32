// The quick-action page (page 37): up to twelve cards of power and LCD
// functions in a strip three cards wide, with dots when there are more.
// The cards are rebuilt only when the shortcut data change.
#include "overlaypages.h"

#include "uitextmanager.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace shortcut_page {

// A card's name is matched against the shortcut data, while key is resolved through UITextManager
// at run time, so the table itself holds no translated text.
struct Function {
    const char *name;
    const char *icon;
    const char *key;
};

// Names are compared exactly, case included. updateFromVm spells SlaveBtMode again for the
// Bluetooth state, so a change of that name has to be made in both places.
const Function kFunctions[] = {
    {"LockLcd", ":/statusbar/lock.svg", "camera_settings.lcd_lock"},
    {"Standby", ":/system_settings/standby.svg", "system_settings.standby"},
    {"ShutDown", ":/system_settings/shutdown.svg", "system_settings.shutdown"},
    {"Restart", ":/system_settings/reboot.svg", "system_settings.reboot"},
    {"SlaveBtMode", ":/system_settings/app_bt.svg", "system_settings.SlaveBtMode"},
};

// Returns null for a name outside the table. rebuild still makes a clickable card for such a name,
// without picture or text, so callers have to test the result.
const Function *findFunction(const QString &name) {
    for (const Function &f : kFunctions)
        if (name == QLatin1String(f.name))
            return &f;
    return nullptr;
}

// The radius of 4 is half the dot's 8 px side, which turns the square label into a circle.
const char *const kDotInactive = "QLabel { background-color: #cce0ff; border-radius: 4px; }";
const char *const kDotActive = "QLabel { background-color: #4080FF; border-radius: 4px; }";

constexpr int kControlPage1 = 3;

// Data that are no object, or that have no list array, give an empty array, so rebuild handles
// them like an empty list.
QJsonArray listOf(const QJsonValue &data) {
    return data.isObject() ? data.toObject().value(QStringLiteral("list")).toArray() : QJsonArray();
}

} // namespace shortcut_page

ShortcutPageWidget::ShortcutPageWidget(UITextManager *texts, QWidget *parent) : QWidget(parent), textManager(texts) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    scrollArea = new QScrollArea(this);
    scrollArea->setGeometry(50, 0, 540, 110);
    scrollArea->setFixedSize(540, 110);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container keeps its own fixed width. Resized to the viewport it could not be wider than
    // the visible strip, and there would be nothing to scroll.
    scrollArea->setWidgetResizable(false);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QStringLiteral("background: transparent;"));
    cardContainer = new QWidget;
    cardContainer->setStyleSheet(QStringLiteral("background: transparent;"));
    cardContainer->setFixedSize(0, 110);
    // The scroll area takes ownership of the container, which was therefore created without a
    // parent.
    scrollArea->setWidget(cardContainer);
    pageIndicator = new QWidget(this);
    pageIndicator->setGeometry(0, 130, width(), 12);
    pageIndicator->setFixedHeight(12);
    indicatorLayout = new QHBoxLayout(pageIndicator);
    indicatorLayout->setAlignment(Qt::AlignCenter);
    indicatorLayout->setSpacing(6);
    indicatorLayout->setContentsMargins(0, 0, 0, 0);
    pageIndicator->hide();
    // The hidden scroll bar still holds the scroll position, so the dots follow its value however
    // it was changed.
    connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { updateDots(); });
}

void ShortcutPageWidget::updateFromVm(const ShortcutVM &vm) {
    // The old cards are relabelled here because rebuild returns early on unchanged data and would
    // leave them in the previous language.
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    // This has to come before the loop: new cards start with the plain circle and need the
    // Bluetooth state even if that did not change.
    rebuild(vm.shortcutList);
    for (size_t i = 0; i < cardButtons.size(); ++i) {
        if (cardFunctions[i] != QLatin1String("SlaveBtMode"))
            continue;
        // A value other than 0 and 1 leaves the circle as it is.
        if (vm.btDiscoverable != 0 && vm.btDiscoverable != 1)
            continue;
        QLabel *circle = cardCircleLabels[i];
        circle->setProperty("class", vm.btDiscoverable == 1 ? QStringLiteral("v2-shurtcut-label_blue")
                                                            : QStringLiteral("v2-shurtcut-label"));
        // Qt does not re-evaluate style sheet selectors when a property changes, so the style is
        // taken off and applied again.
        circle->style()->unpolish(circle);
        circle->style()->polish(circle);
    }
}

void ShortcutPageWidget::rebuild(const QJsonValue &data) {
    if (!textManager || data == shortcutData)
        return;
    // Hidden at once: a card is deleted only when the event loop comes
    // round, and until then it would be drawn under the new ones.
    for (QPushButton *b : cardButtons) {
        b->hide();
        // Deferred deletion also keeps a card alive if the rebuild is reached from within its own
        // clicked signal.
        b->deleteLater();
    }
    cardButtons.clear();
    cardCircleLabels.clear();
    cardIconLabels.clear();
    cardTextLabels.clear();
    cardFunctions.clear();
    // takeAt hands the layout item to the caller, and deleting the item does not delete its
    // widget, so both are deleted.
    while (QLayoutItem *item = indicatorLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    indicatorDots.clear();
    // Stored before the test for an empty list, so the same empty data are skipped at the top next
    // time.
    shortcutData = data;

    const QJsonArray list = shortcut_page::listOf(data);
    const int n = std::min(int(list.size()), kMaxCards);
    if (n == 0) {
        scrollArea->hide();
        return;
    }
    scrollArea->show();
    cardContainer->setFixedSize(n * kCardPitch - 20, 110);
    if (n > 3) {
        pageIndicator->show();
        for (int i = 0; i < n; ++i) {
            auto *dot = new QLabel(pageIndicator);
            dot->setFixedSize(8, 8);
            dot->setStyleSheet(QString::fromLatin1(shortcut_page::kDotInactive));
            indicatorLayout->addWidget(dot);
            indicatorDots.push_back(dot);
        }
    } else {
        pageIndicator->hide();
    }
    for (int e = 0; e < n; ++e) {
        const QJsonValue entry = list.at(e);
        const QString name = entry.isObject() ? entry.toObject().value(QStringLiteral("function")).toString() : QString();
        if (name.isEmpty())
            continue;
        // The position counts the cards made so far, not the entries read, so a skipped entry
        // leaves no gap: with a nameless second entry, the third one gets i = 1. The same number
        // is the card's index in the five card vectors, which have to grow together.
        const int i = int(cardButtons.size());
        const shortcut_page::Function *f = shortcut_page::findFunction(name);
        auto *button = new QPushButton(cardContainer);
        button->setProperty("class", QStringLiteral("v2-shurtcut-btn"));
        button->setGeometry(i * kCardPitch, 0, 160, 110);
        button->setFixedSize(160, 110);
        button->setFocusPolicy(Qt::NoFocus);
        QLabel *circle = pageframe::makeLabel(button, QStringLiteral("v2-shurtcut-label"), QString(), QRect(42, 10, 76, 76));
        QLabel *icon = pageframe::makeLabel(button, QStringLiteral("v2-shortcut-status"), QString(), QRect(42, 10, 76, 76));
        icon->setAlignment(Qt::AlignCenter);
        if (f)
            pageframe::setIconPath(icon, QString::fromLatin1(f->icon));
        QLabel *text = pageframe::makeLabel(button, QStringLiteral("v2-sys-card-label"),
                                            f ? textManager->text(QString::fromLatin1(f->key)) : QString(),
                                            QRect(0, 86, 160, 24));
        text->setAlignment(Qt::AlignCenter);
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        circle->show();
        icon->show();
        text->show();
        // The name is captured by value, since the list it came from is gone when the click
        // arrives.
        connect(button, &QPushButton::clicked, this, [this, name] { emit shortcutKeyClicked(name); });
        cardButtons.push_back(button);
        cardCircleLabels.push_back(circle);
        cardIconLabels.push_back(icon);
        cardTextLabels.push_back(text);
        cardFunctions.push_back(name);
    }
    // The bar signals only real changes of its value, so the new dots could otherwise stay
    // inactive until the first scroll. The 0 is ignored, because updateDots reads the bar itself.
    // With this as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(50, this, [this] { emit scrollArea->horizontalScrollBar()->valueChanged(0); });
}

void ShortcutPageWidget::updateDots() {
    for (QLabel *dot : indicatorDots)
        dot->setStyleSheet(QString::fromLatin1(shortcut_page::kDotInactive));
    // The container is 20 px narrower than n full pitches, so its end position falls short by the
    // same 20. Adding them lets the integer division reach the last group of cards.
    const int first = (scrollArea->horizontalScrollBar()->value() + 20) / kCardPitch;
    // The bounds test also covers short lists, for which no dots exist.
    for (int i = first; i < first + 3; ++i)
        if (i >= 0 && i < int(indicatorDots.size()))
            indicatorDots[size_t(i)]->setStyleSheet(QString::fromLatin1(shortcut_page::kDotActive));
}

void ShortcutPageWidget::onLanguageChanged() {
    if (!textManager)
        return;
    // Cards whose name is not in the table are passed over and keep their empty text.
    for (size_t i = 0; i < cardTextLabels.size(); ++i)
        if (const shortcut_page::Function *f = shortcut_page::findFunction(cardFunctions[i]))
            cardTextLabels[i]->setText(textManager->text(QString::fromLatin1(f->key)));
}

// The -1 is no page index; it tells a swipe that scrolled from one that names a page.
int ShortcutPageWidget::scrollBy(int step) {
    QScrollBar *bar = scrollArea->horizontalScrollBar();
    bar->setValue(std::max(bar->minimum(), std::min(bar->maximum(), bar->value() + step)));
    return -1;
}

int ShortcutPageWidget::onSwipeLeft(int) {
    const QScrollBar *bar = scrollArea->horizontalScrollBar();
    return bar->value() < bar->maximum() ? scrollBy(kScrollStep) : 0;
}

int ShortcutPageWidget::onSwipeRight(int) {
    const QScrollBar *bar = scrollArea->horizontalScrollBar();
    return bar->value() > bar->minimum() ? scrollBy(-kScrollStep) : 0;
}

int ShortcutPageWidget::onEdgeSwipeToCenter(int) { return shortcut_page::kControlPage1; }

// A return page from 8 to 12 is replaced by control page 1: 10 gives 3, while 7 and 13 are
// returned unchanged.
int ShortcutPageWidget::onSwipeUp(int) { return returnPage >= 8 && returnPage <= 12 ? shortcut_page::kControlPage1 : returnPage; }

int ShortcutPageWidget::onSwipeDown(int workMode) { return onSwipeUp(workMode); }
