// What the main window draws over its pages and how it answers vidcore's
// notices: the warning card (battery and temperature), the shutdown
// request, the factory-mode label, the firmware upgrade page, the gesture
// guide's card, the position dots and the left and right arrows with the
// page groups they follow, and the Wi-Fi pages' small handlers.
#include "widget.h"

#include "appmanager.h"
#include "http_com.h"
#include "igesturehandler.h"
#include "networkpages.h"
#include "overlaypages.h"
#include "statusbarwidget.h"
#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

namespace {

// The home group in dot order.
constexpr int kNoteHomePages[] = {26, 27, 25, 3, 4, 5, 0, 1, 2};
// Page 43 comes second although its number is far from its neighbours, so positions in this group
// are looked up and not computed by subtraction.
constexpr int kNoteNetworkPages[] = {13, 43, 14, 15};

// Returns the place of a page in the list, or -1 if it is absent; page 25 in the home list gives
// 2. The caller's n must match the array's length, as nothing here checks it.
int note_indexIn(const int *pages, int n, int page) {
    for (int i = 0; i < n; ++i)
        if (pages[i] == page)
            return i;
    return -1;
}

bool note_isHomePage(int page) { return note_indexIn(kNoteHomePages, 9, page) >= 0; }
// Page 42 passes this test but shows no dots, since its group size is 1 and updatePageChrome hides
// them for it beforehand.
bool note_isDotPage(int page) { return (page >= 0 && page <= 30) || page == 42 || page == 43; }
bool note_isArrowPage(int page) { return (page >= 8 && page <= 24) || page == 43; }
// On these two types the system group has a fifth page, and pages 11 and 12 change places.
bool note_batteryHardware(int type) { return type == 30 || type == 2; }

// Qt does not apply property selectors in a style sheet again when a property changes, so the
// widget is unpolished and polished to pick up its new class.
void note_repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

// ---- building ---------------------------------------------------------------

void Widget::buildOverlays() {
    // The warning card, guide, dots and arrows are siblings in pageContainer, where a later child
    // lies above an earlier one. This order therefore sets the stacking until something is raised.
    buildOperationOverlay();
    buildWarningOverlay();
    buildGestureGuideOverlay();
    buildNavDots();
    buildEditArrows();
}

void Widget::buildWarningOverlay() {
    warningOverlay = new QWidget(pageContainer);
    // A band across the full width that takes touches itself, so a press beside the card does not
    // reach the page behind it.
    warningOverlay->setGeometry(0, 75, 640, 40);
    warningOverlay->setProperty("class", QStringLiteral("v2-operation-overlay"));
    warningOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    warningOverlay->setAttribute(Qt::WA_StyledBackground, true);
    warningOverlay->hide();

    warningCard = new QWidget(warningOverlay);
    // Centred in the band, 240 + 160 + 240 = 640. This is a starting size; showWarningCard has
    // layoutCard arrange the card for its text.
    warningCard->setGeometry(240, 0, 160, 40);
    warningCard->setProperty("class", QStringLiteral("v2-operation-card"));
    warningCard->setAttribute(Qt::WA_StyledBackground, true);

    warningIcon = createSvgIconLabel(warningCard, QStringLiteral(":/general/warning.svg"), QSize(24, 24),
                                     QStringLiteral("v2-operation-icon"));
    warningIcon->move(18, 8);
    warningIcon->setProperty("state", QStringLiteral("warning"));
    // The state was set after the icon was created, so its style has to be applied again.
    refreshStyle(nullptr, warningIcon, nullptr);

    warningText = new QLabel(warningCard);
    warningText->setGeometry(52, 6, 90, 28);
    warningText->setProperty("class", QStringLiteral("v2-operation-text"));
    warningText->setProperty("state", QStringLiteral("warning"));
    warningText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    warningText->setFixedHeight(28);
}

void Widget::buildGestureGuideOverlay() {
    // Covers the whole 640 by 172 area but lets touches through, so the swipes it explains still
    // work while it is up.
    guideOverlay = new QWidget(pageContainer);
    guideOverlay->setGeometry(0, 0, 640, 172);
    guideOverlay->setProperty("class", QStringLiteral("v2-gesture-guide-overlay"));
    guideOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    guideOverlay->setAttribute(Qt::WA_StyledBackground, true);
    guideOverlay->hide();

    guideCard = new QWidget(guideOverlay);
    guideCard->setGeometry(10, 24, 620, 124);
    guideCard->setProperty("class", QStringLiteral("v2-gesture-guide-card"));
    guideCard->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    guideCard->setAttribute(Qt::WA_StyledBackground, true);

    // Single shot, so one start hides the guide once. Hiding it by other means goes through the
    // same slot, which also stops the timer.
    guideHideTimer = new QTimer(this);
    guideHideTimer->setSingleShot(true);
    connect(guideHideTimer, &QTimer::timeout, this, &Widget::hideGestureGuideOverlay);
}

void Widget::buildNavDots() {
    dotsBar = new QWidget(pageContainer);
    dotsBar->setGeometry(0, 156, 640, 12);
    dotsBar->setProperty("class", QStringLiteral("navdots"));
    dotsBar->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    dotsBar->setAttribute(Qt::WA_StyledBackground, true);
    dotsBar->hide();
    // Nine is the size of the largest group, the home pages. The dots are made once and
    // updateNavDots shows as many as the group needs, so a larger group would need this number and
    // the loop there raised.
    for (int i = 0; i < 9; ++i) {
        auto *dot = new QLabel(dotsBar);
        dot->setFixedSize(8, 8);
        dot->setProperty("class", QStringLiteral("navdot"));
        dot->hide();
        dots.append(dot);
    }
}

void Widget::buildEditArrows() {
    const auto make = [this](int x, const QString &icon) {
        auto *b = new QPushButton(pageContainer);
        b->setGeometry(x, 49, 80, 80);
        b->setProperty("class", QStringLiteral("v2-edit-arrow-btn"));
        // Remembers which icon is loaded, so updateEditArrows can tell whether it has to load
        // another.
        b->setProperty("iconPath", icon);
        b->setIcon(QIcon(icon));
        b->setIconSize(QSize(48, 48));
        b->hide();
        return b;
    };
    // Both arrows keep 8 pixels from their edge: the right one ends at 552 + 80 = 632 of 640.
    leftArrow = make(8, QStringLiteral(":/general/left.svg"));
    rightArrow = make(552, QStringLiteral(":/general/right.svg"));
    connect(leftArrow, &QPushButton::clicked, this, &Widget::onLeftArrowClicked);
    connect(rightArrow, &QPushButton::clicked, this, &Widget::onRightArrowClicked);
}

// ---- the warning card ----------------------------------------------------------

void Widget::showWarningCard(const QString &text) {
    if (!warningOverlay || !warningText)
        return;
    // The card borrows the operation card's font so both look alike. A label that was never shown
    // may not have its style sheet font yet, hence the polishing before font() is read.
    if (operationText)
        operationText->ensurePolished(); // the theme's font
    layoutCard(warningOverlay, warningCard, warningIcon, warningText,
               operationText ? operationText->font() : warningText->font(), text);
    warningOverlay->raise();
    warningOverlay->show();
}

void Widget::hideWarningCard() {
    if (warningOverlay)
        warningOverlay->hide();
}

// ---- notices -------------------------------------------------------------------------

void Widget::onelectricChanged(int hint) {
    // Indexed by the hint. Entry 0 is a placeholder that is never looked up, because hint 0 takes
    // the hiding branch.
    static const char *const keys[] = {nullptr, "electric.battery low", "temp_warning.Temp_high",
                                       "temp_warning.Temp_too_high", "temp_warning.Temp_elect_warning"};
    if (hint == 0) {
        hideWarningCard();
    } else if (hint >= 1 && hint <= 4 && texts) {
        // Hints outside 0 to 4 leave the card as it is. Hints 1 and 2 are the ones a gesture takes
        // away, by calling this slot with 0; 3 and 4 stay through gestures.
        showWarningCard(texts->text(QLatin1String(keys[hint])));
    }
}

void Widget::TempWarning_hint(int flag) {
    // The end of a warning wakes the screen as well. There is one card for battery and
    // temperature, so this also removes a battery text that happens to be on it.
    if (flag == -1 || flag == 0) {
        wakeLcd();
        hideScreensaver(false);
        hideWarningCard();
    } else if (flag == 1 || flag == 2) {
        wakeLcd();
        hideScreensaver(false);
        if (texts)
            showWarningCard(texts->text(flag == 1 ? QStringLiteral("temp_warning.Temp_high")
                                                  : QStringLiteral("temp_warning.Temp_too_high")));
    }
    // Passed on for all values, including those that change nothing on the screen.
    if (appMgr)
        appMgr->poller()->setTempWarning(flag);
}

void Widget::shutdown_hint(int flag) {
    // The flag picks the stage: 0 warns, 1 asks for confirmation and 2 starts the countdown.
    switch (flag) {
    case 0:
        wakeLcd();
        hideScreensaver(false);
        if (texts)
            showWarningCard(texts->text(QStringLiteral("electric.battery warning")));
        break;
    case 1:
        // The request is queued just while the poller's latest snapshot has runStatus 0; the
        // dialog opens either way.
        if (appMgr && appMgr->poller()->snapshot().runStatus == 0)
            enqueueRequest(38);
        wakeLcd();
        hideScreensaver(false);
        openConfirmDialog(3, 3, 0);
        break;
    case 2:
        // The count is started before page 36 is opened, so navigateTo finds it under way when it
        // builds the page's record.
        if (countDownPage)
            countDownPage->startCountDown(3);
        navigateTo(36);
        break;
    default:
        break;
    }
}

void Widget::enable_factory_mode(int mode) {
    // Set before the range check, so an unknown mode still turns factory mode on, without a label.
    // Nothing in this function turns it off.
    factoryMode = true;
    // Keeps the index into the three texts below within bounds.
    if (mode < 0 || mode > 2)
        return;
    wakeLcd();
    hideScreensaver(false);
    // Made on first use and kept, later calls just change its text. Its parent is the window and
    // not pageContainer, so once raised it lies over the pages, and it lets touches through to
    // them.
    if (!factoryLabel) {
        factoryLabel = new QLabel(this);
        factoryLabel->setGeometry(150, 120, 340, 50);
        factoryLabel->setAlignment(Qt::AlignCenter);
        factoryLabel->setProperty("class", QStringLiteral("factory_mode"));
        QFont font = factoryLabel->font();
        font.setPixelSize(24);
        font.setWeight(QFont::Bold);
        factoryLabel->setFont(font);
        factoryLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        note_repolish(factoryLabel);
    }
    static const char *const texts_[] = {"已进入发货模式，请不要重启", "已达到出厂要求，请确认关机",
                                         "未接电源，无法进入发货模式"};
    factoryLabel->setText(QString::fromUtf8(texts_[mode]));
    factoryLabel->raise();
    factoryLabel->show();
    // Mode 1 asks the user to confirm switching off, so the same dialog as in shutdown_hint is
    // opened.
    if (mode == 1)
        openConfirmDialog(3, 3, 0);
}

void Widget::upgrade_hint(int percent) {
    // Runs at each progress report, which puts the page back on top if something was raised over
    // it in between. The percentage is sent even when there is no page.
    if (upgradePage) {
        hideScreensaver(false);
        upgradePage->show();
        upgradePage->raise();
    }
    emit upgradeStatus(percent);
}

void Widget::close_hdmi_out_hint() { }

void Widget::bt_connect_hint(int status) { emit ConnectBtStatus(status); }

// ---- the gesture guide's card -------------------------------------------------------

int Widget::gestureGuideId(int page, int lockState) {
    // The lock is tested before the page's own guide, so a locked page 3 gives 6 and not 0. Pages
    // without a guide give -1, for which gestureGuideItems returns an empty list.
    const bool home = note_isHomePage(page);
    if (lockState != 0 && (home || page == 34))
        return 6;
    if (home)
        return 0;
    if (page == 6 || page == 7)
        return 1;
    if (page == 34)
        return 3;
    return -1;
}

QList<QPair<QString, QString>> Widget::gestureGuideItems(int id) {
    const QString leftRight = QStringLiteral(":/general/swipe_left_right.svg");
    const QString up = QStringLiteral(":/general/swipe_up.svg");
    const QString down = QStringLiteral(":/general/swipe_down.svg");
    const QString edge = QStringLiteral(":/general/edge_swipe_inward.svg");
    const QString press = QStringLiteral(":/general/long_press.svg");
    const QString pages = QStringLiteral("gesture_guide.item_pages");
    const QString home = QStringLiteral("gesture_guide.item_home");
    const QString shortcut = QStringLiteral("gesture_guide.item_shortcut");
    // The order in each list is the order on the card from left to right. Ids without a case give
    // an empty list.
    switch (id) {
    case 0:
        return {{leftRight, pages},
                {up, QStringLiteral("gesture_guide.item_menu")},
                {down, QStringLiteral("gesture_guide.item_app")},
                {edge, home},
                {press, shortcut}};
    case 1:
        return {{leftRight, pages}, {down, home}, {edge, home}, {press, shortcut}};
    case 3:
        return {{up, home}, {edge, home}, {press, shortcut}};
    case 6:
        // While the LCD is locked the long press is the one gesture worth showing.
        return {{press, QStringLiteral("gesture_guide.item_unlock")}};
    default:
        return {};
    }
}

void Widget::fillGestureGuide(int id) {
    // The old items go first, even if no new ones follow. Deleting an item deletes its icon and
    // label with it, and clearing the list keeps it from holding dead pointers.
    qDeleteAll(guideItems);
    guideItems.clear();
    if (!guideCard || !texts)
        return;
    const QList<QPair<QString, QString>> items = gestureGuideItems(id);
    const int n = items.size();
    // Also guards the division by n below.
    if (n == 0)
        return;
    const int CW = guideCard->width();
    const int CH = guideCard->height();
    // The items share what the margins and the 8 pixel gaps leave. On the 620 wide card five items
    // get (620 - 12 - 40) / 5 = 113 each, start at 10, 131, 252, 373 and 494, and end at 607.
    const int IW = (CW - 12 - 8 * n) / n;
    int x = 10;
    for (const auto &item : items) {
        auto *w = new QWidget(guideCard);
        w->setGeometry(x, 10, IW, CH - 20);
        w->setProperty("class", QStringLiteral("v2-gesture-guide-item"));
        w->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        w->setAttribute(Qt::WA_StyledBackground, true);
        SvgIconLabel *icon = createSvgIconLabel(w, item.first, QSize(44, 44), QStringLiteral("v2-gesture-guide-icon"));
        icon->move((IW - 44) / 2, 9);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        auto *label = new QLabel(w);
        // The item is CH - 20 = 104 high. The label begins below the icon at 58 and is 44 high, so
        // it ends at 102, just inside.
        label->setGeometry(4, 58, IW - 8, CH - 80);
        label->setProperty("class", QStringLiteral("v2-gesture-guide-label"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setText(texts->text(item.second));
        label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Needed because a child added to a parent already on the screen stays hidden until it is
        // shown.
        w->show();
        guideItems.append(w);
        x += IW + 8;
    }
}

void Widget::hideGestureGuideOverlay() {
    // Otherwise a timer left from this guide could close the next one too early.
    if (guideHideTimer)
        guideHideTimer->stop();
    if (guideOverlay)
        guideOverlay->hide();
}

// ---- page groups, dots and arrows ------------------------------------------------------

int Widget::pageGroupPosition(int page) const {
    // Positions count from 0 and must agree with pageGroupSize, since the arrows take position 0
    // and size - 1 as the ends of the group.
    const int home = note_indexIn(kNoteHomePages, 9, page);
    if (home >= 0)
        return home;
    if (page == 6 || page == 7)
        return page - 6;
    if (page >= 8 && page <= 12) {
        // On this hardware the order is 8, 9, 10, 12, 11, so page 12 is at 3 and page 11 comes
        // last at 4. Elsewhere pages 8 to 11 simply count 0 to 3.
        if (note_batteryHardware(hardwareType) && page == 11)
            return 4;
        if (note_batteryHardware(hardwareType) && page == 12)
            return 3;
        return page - 8;
    }
    const int network = note_indexIn(kNoteNetworkPages, 4, page);
    if (network >= 0)
        return network;
    if (page >= 16 && page <= 18)
        return page - 16;
    if (page == 19 || page == 20)
        return page - 19;
    if (page == 22 || page == 23)
        return page - 22;
    // Pages that stand alone, such as 21, are first in a group of one.
    return 0;
}

int Widget::pageGroupSize(int page) const {
    if (note_isHomePage(page))
        return 9;
    if (page == 6 || page == 7)
        return 2;
    if (page >= 8 && page <= 12)
        return note_batteryHardware(hardwareType) ? 5 : 4;
    if (note_indexIn(kNoteNetworkPages, 4, page) >= 0)
        return 4;
    if (page >= 16 && page <= 18)
        return 3;
    if (page == 22 || page == 23) {
        // The NDI page is in the group wherever the first streaming page's
        // swipe leads to it (in work mode 0, NDI on or off: the page is
        // where NDI is switched on), so that the arrows and the dots show
        // the pages the swipes reach.
        auto *first = dynamic_cast<IGestureHandler *>(pageAt(22));
        // The swipe handler is called here as a question, and its answer is not followed. It runs
        // whenever the dots or arrows are worked out, so an onSwipeLeft with side effects would
        // act without a swipe. An answer of 23 gives size 2, another answer gives 1, and a page
        // without the interface counts as 2.
        return !first || first->onSwipeLeft(currentWorkMode()) == 23 ? 2 : 1;
    }
    return 1;
}

NavDotsState Widget::navDotsStateForPage(int page) const {
    NavDotsState s;
    s.page = page;
    s.count = pageGroupSize(page);
    s.position = pageGroupPosition(page);
    // A group of one needs no dots. dialogOpen and standbyActive are read as they stand, so they
    // must be up to date before this is called.
    s.visible = s.count > 1 && note_isDotPage(page) && !dialogOpen && !standbyActive;
    return s;
}

void Widget::updateNavDots(const NavDotsState &state) {
    if (!dotsBar)
        return;
    if (!state.visible || state.count <= 1) {
        dotsBar->hide();
        return;
    }
    const int count = state.count;
    // Centres the row. The active dot is 16 wide and counts as two, hence count + 1 widths of 8
    // and count - 1 gaps of 6. Nine dots take 80 + 48 = 128 and start at 256; four take 58 and
    // start at 291.
    int x = (640 - (8 * (count + 1) + 6 * (count - 1))) / 2;
    const int y = (dotsBar->height() - 8) / 2;
    // Goes through all the dots and not just count of them, so those left over from a larger group
    // are hidden.
    for (int i = 0; i < 9 && i < dots.size(); ++i) {
        QLabel *dot = dots[i];
        if (i >= count) {
            dot->hide();
            continue;
        }
        const bool active = i == state.position;
        dot->setProperty("class", active ? QStringLiteral("navdot-active") : QStringLiteral("navdot"));
        dot->setFixedSize(active ? 16 : 8, 8);
        // The class has just changed, so the style is applied before the dot is placed and its
        // width is used for the next one.
        note_repolish(dot);
        dot->move(x, y);
        dot->show();
        x += dot->width() + 6;
    }
    dotsBar->show();
}

bool Widget::editArrowsVisible(int page) const {
    // The click handlers ask this too, so a click that arrives after a dialog or standby has begun
    // is ignored.
    return page >= 0 && note_isDotPage(page) && note_isArrowPage(page) && !dialogOpen && !standbyActive;
}

void Widget::updateEditArrows(int page) {
    if (!leftArrow || !rightArrow)
        return;
    if (!editArrowsVisible(page)) {
        leftArrow->hide();
        rightArrow->hide();
        return;
    }
    const int p = pageGroupPosition(page);
    const int s = pageGroupSize(page);
    // At the ends of a group the icon changes to the one for leaving, as a click there opens the
    // parent menu. Page 15 is at 3 of 4, so its right arrow is the leaving one; page 14 has two
    // plain arrows.
    const QString left = p > 0 ? QStringLiteral(":/general/left.svg") : QStringLiteral(":/general/left_out.svg");
    const QString right = p < s - 1 ? QStringLiteral(":/general/right.svg") : QStringLiteral(":/general/right_out.svg");
    for (auto [b, icon] : {std::pair<QPushButton *, QString>{leftArrow, left}, {rightArrow, right}}) {
        // The icon is loaded just when it differs from the one in use, which spares the work at
        // each page change.
        if (b->property("iconPath").toString() != icon) {
            b->setProperty("iconPath", icon);
            b->setIcon(QIcon(icon));
        }
        b->setEnabled(true);
        b->show();
        b->raise();
    }
}

void Widget::updatePageChrome(int page) {
    if (standbyActive) {
        // Relies on a fresh NavDotsState being not visible. Standby stops here and leaves the
        // stack's geometry and the status bar as they were.
        NavDotsState hidden;
        hidden.page = page;
        updateNavDots(hidden);
        if (leftArrow)
            leftArrow->hide();
        if (rightArrow)
            rightArrow->hide();
        return;
    }
    // Typing the Wi-Fi password takes the full height of 172. Otherwise the stack starts below the
    // 30 pixels of the status bar, and 30 + 142 is again 172.
    const bool keyboard = page == 42 && wifiSettingsPage && wifiSettingsPage->isPasswordMode();
    if (stack)
        stack->setGeometry(keyboard ? QRect(0, 0, 640, 172) : QRect(0, 30, 640, 142));
    if (statusBar) {
        // The bar comes back at the first call after the keyboard has gone. isHidden is asked
        // because isVisible would also be false while a parent is hidden.
        if (keyboard) {
            statusBar->hide();
        } else if (statusBar->isHidden()) {
            statusBar->show();
            statusBar->raise();
        }
    }
    // As long as the boot cover is up, the pages behind it are not brought out.
    if (!bootCoverShown && pageContainer) {
        if (pageContainer->isHidden()) {
            pageContainer->show();
            pageContainer->raise();
        }
        if (stack && stack->isHidden())
            stack->show();
    }
    // Dialogs and page 42 have neither dots nor arrows, so those of the page before must be taken
    // away here.
    if (isDialogPage(page) || page == 42) {
        if (dotsBar)
            dotsBar->hide();
        if (leftArrow)
            leftArrow->hide();
        if (rightArrow)
            rightArrow->hide();
        return;
    }
    updateNavDots(navDotsStateForPage(page));
    updateEditArrows(page);
}

StatusBarVM Widget::statusBarVmForPage(int page) const {
    // Starts from the record the manager already holds and builds nothing. The title is the page's
    // own, without a dialog's item.
    StatusBarVM vm = appMgr ? appMgr->statusBarVm() : StatusBarVM();
    vm.pageIndex = page;
    vm.pageTitle = pageTitleFor(page);
    vm.showRecordState = page == 25;
    return vm;
}

// ---- the Wi-Fi pages --------------------------------------------------------------------

void Widget::onWlanPageVisibilityChanged(bool visible) {
    if (appMgr)
        appMgr->setWifiPageVisible(visible, false);
}

void Widget::onWifiVmChanged() {
    // The signal brings no data, so the current record is fetched from the manager.
    if (appMgr && wlanPage)
        wlanPage->updateFromVm(appMgr->wifiVm());
}

// The argument is ignored because updatePageChrome asks the Wi-Fi page itself, which must
// therefore have changed its mode before it sends this signal.
void Widget::onWifiPasswordModeChanged(bool) { updatePageChrome(currentPageIndex()); }
