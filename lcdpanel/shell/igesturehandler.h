// The page interface: what a page of lcdpanel answers to a gesture. The main
// window reaches it from the page's QWidget by a dynamic cast; a page
// without it gets no gestures. Each answer is a page index to go to, or a
// negative number to stay.
#pragma once

#include <QString>

// The page index a page answers from onResetView: 40 is no page of the
// window's table, so the answer would change nothing.
inline constexpr int kResetViewPage = 40;

class IGestureHandler {
  public:
    virtual ~IGestureHandler() = default;

    virtual int onSwipeLeft(int /*workMode*/) { return -1; }
    virtual int onSwipeRight(int /*workMode*/) { return -1; }
    virtual int onEdgeSwipeToCenter(int /*workMode*/) { return -1; }
    virtual int onSwipeUp(int /*workMode*/) { return -1; }
    virtual int onSwipeDown(int /*workMode*/) { return -1; }
    // Pages answer it, but the main window never asks: a page puts back a
    // view state of its own and answers kResetViewPage, which names no page
    // (the list and slider dialogs answer 0).
    virtual int onResetView(int /*workMode*/) { return -1; }
    virtual int onButtonLongPress(int /*workMode*/, const QString & /*objectName*/) { return -1; }
    virtual int onButtonLongPress_ZF(int /*workMode*/, const QString & /*objectName*/) { return -1; }
    // Pages answer it, but the main window never asks.
    virtual int onAdvanceView(int /*workMode*/) { return -1; }
    // Every page keeps the flag and reads its texts again at its next update
    // from its view model (the language changed).
    virtual void setRetranslatePending(bool pending) = 0;
};
