// Gestures handed to the page shown: the swipes, the long presses on
// buttons and the slider taps that the touch handler reports, the page
// arrows, and the swipes made while the LCD is locked.
#include "widget.h"

#include "appmanager.h"
#include "igesturehandler.h"
#include "settingsdialogs.h"
#include "toucheventhandler.h"

#include <QMutexLocker>
#include <QPushButton>
#include <QSlider>

namespace {

IGestureHandler *gest_handler(QWidget *page) { return dynamic_cast<IGestureHandler *>(page); }

int gest_swipeLeft(QWidget *page, int workMode) { return gest_handler(page)->onSwipeLeft(workMode); }
int gest_swipeRight(QWidget *page, int workMode) { return gest_handler(page)->onSwipeRight(workMode); }
int gest_edgeSwipe(QWidget *page, int workMode) { return gest_handler(page)->onEdgeSwipeToCenter(workMode); }
int gest_swipeUp(QWidget *page, int workMode) { return gest_handler(page)->onSwipeUp(workMode); }
int gest_swipeDown(QWidget *page, int workMode) { return gest_handler(page)->onSwipeDown(workMode); }

// The group's menu page an arrow at a group end leads to, -1 for none.
int gest_parentMenu(int page) {
    if ((page >= 8 && page <= 18) || page == 43)
        return 7;
    if (page >= 19 && page <= 24)
        return 6;
    return -1;
}

} // namespace

int Widget::currentWorkMode() const {
    QMutexLocker lock(&mutex);
    return workMode;
}

// A gesture first takes away a low-battery or first temperature notice.
void Widget::gestureSlot(GestureOp op) {
    if (appMgr) {
        const int hint = appMgr->statusBarVm().powerHint;
        if (hint == 1 || hint == 2)
            onelectricChanged(0);
    }
    dispatchGesture(op);
}

void Widget::dispatchGesture(GestureOp op) {
    wakeLcd();
    if (standbyShown())
        return;
    QWidget *page = pageAt(currentPageIndex());
    if (!page || !gest_handler(page))
        return;
    const int answer = op(page, currentWorkMode());
    if (answer >= 0)
        navigateTo(answer);
}

void Widget::dispatchLongPress(QPushButton *button, bool early) {
    if (appMgr) {
        const int hint = appMgr->statusBarVm().powerHint;
        if (hint == 1 || hint == 2)
            onelectricChanged(0);
    }
    wakeLcd();
    if (standbyShown() || !button)
        return;
    QWidget *page = pageAt(currentPageIndex());
    IGestureHandler *handler = page ? gest_handler(page) : nullptr;
    if (!handler)
        return;
    const int mode = currentWorkMode();
    const int answer = early ? handler->onButtonLongPress_ZF(mode, button->objectName())
                             : handler->onButtonLongPress(mode, button->objectName());
    if (answer >= 0)
        navigateTo(answer);
}

void Widget::onSwipeLeftReq() { gestureSlot(gest_swipeLeft); }
void Widget::onSwipeRightReq() { gestureSlot(gest_swipeRight); }
void Widget::onEdgeSwipeToCenterReq() { gestureSlot(gest_edgeSwipe); }
void Widget::onSwipeUpReq() { gestureSlot(gest_swipeUp); }
void Widget::onSwipeDownReq() { gestureSlot(gest_swipeDown); }
void Widget::onButtonLongPressReq(QPushButton *button) { dispatchLongPress(button, false); }
void Widget::onButtonLongPressReq_ZF(QPushButton *button) { dispatchLongPress(button, true); }

// Taps and releases on the slider dialog's slider set its value.
void Widget::onSliderTapReq(QSlider *slider, int value) {
    if (sliderPage && slider && slider == sliderPage->slider())
        sliderPage->commitValue(value);
}

void Widget::onSliderReleaseReq(QSlider *slider, int value) { onSliderTapReq(slider, value); }

// Every second swipe made while the LCD is locked asks for the unlock guide.
bool Widget::handleLcdLockedSwipe() {
    const bool locked = touch && touch->isLocked();
    if (locked && ++lockSwipeCount > 1) {
        lockSwipeCount = 0;
        emit lcdLockedSwipeGuideRequested();
    }
    return locked;
}

void Widget::onRightArrowClicked() {
    const int cur = currentPageIndex();
    if (!editArrowsVisible(cur))
        return;
    if (pageGroupPosition(cur) < pageGroupSize(cur) - 1) {
        dispatchGesture(gest_swipeLeft);
        return;
    }
    const int menu = gest_parentMenu(cur);
    if (menu >= 0)
        navigateTo(menu);
}

void Widget::onLeftArrowClicked() {
    const int cur = currentPageIndex();
    if (!editArrowsVisible(cur))
        return;
    if (pageGroupPosition(cur) != 0) {
        dispatchGesture(gest_swipeRight);
        return;
    }
    const int menu = gest_parentMenu(cur);
    if (menu >= 0)
        navigateTo(menu);
}
