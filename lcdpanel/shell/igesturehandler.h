// The page interface: what a page of lcdpanel answers to a gesture. The main
// window reaches it from the page's QWidget by a dynamic cast; a page
// without it gets no gestures. Each answer is a page index to go to, or a
// negative number to stay.
#pragma once

#include <QString>

class IGestureHandler {
  public:
    virtual ~IGestureHandler() = default;

    virtual int onSwipeLeft(int /*workMode*/) { return -1; }
    virtual int onSwipeRight(int /*workMode*/) { return -1; }
    virtual int onEdgeSwipeToCenter(int /*workMode*/) { return -1; }
    virtual int onSwipeUp(int /*workMode*/) { return -1; }
    virtual int onSwipeDown(int /*workMode*/) { return -1; }
    // Pages answer it, but the main window never asks.
    virtual int onResetView(int /*workMode*/) { return -1; }
    virtual int onButtonLongPress(int /*workMode*/, const QString & /*objectName*/) { return -1; }
    virtual int onButtonLongPress_ZF(int /*workMode*/, const QString & /*objectName*/) { return -1; }
    // Pages answer it, but the main window never asks.
    virtual int onAdvanceView(int /*workMode*/) { return -1; }
    // Every page keeps the flag and reads its texts again at its next update
    // from its view model (the language changed).
    virtual void setRetranslatePending(bool pending) = 0;
};
