// The main window's touch input turned into gestures: swipes in four
// directions, an edge swipe toward the centre, long presses (on empty space,
// on buttons, and an early one on buttons), taps that click buttons or set
// sliders, drags on sliders, and touches that begin on a button marked
// "forwardTouchAsMouse" handed to it as mouse events. An event filter on
// the one widget it is attached to; nothing else turns touches into mouse
// events.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class QPushButton;
class QSlider;
class QTouchEvent;
class QWidget;

class TouchEventHandler : public QObject {
    Q_OBJECT
  public:
    explicit TouchEventHandler(QObject *parent = nullptr);
    ~TouchEventHandler() override;

    // Starts handling the touches of `w` (null: nothing).
    void attach(QWidget *w);
    // An operation runs: every touch is swallowed, one in progress dropped.
    void setBusy();
    void clearBusy();
    // While locked only releases (locked_signals) and the 2000 ms long
    // press, which unlocks the LCD, are told.
    void setLocked(bool locked);
    bool isLocked() const { return locked; }
    // The rest of the current touch is swallowed (it only woke the screen).
    void ignoreCurrentTouch();

    bool eventFilter(QObject *obj, QEvent *event) override;

    // The two long-press timers' ends (2000 ms and the early 800 ms).
    void handleLongPress();
    void handleLongPress_ZF();

  signals:
    void swipeLeftDetected();
    void swipeRightDetected();
    void edgeSwipeToCenterDetected();
    void buttonLongPressDetected(QPushButton *btn);
    void buttonLongPressDetected_ZF(QPushButton *btn);
    void longPressDetected(const QPointF &pos);
    void swipeUpDetected();
    void swipeDownDetected();
    void sliderTapDetected(QSlider *slider, int value);
    void sliderReleaseDetected(QSlider *slider, int value);
    void touchBeginDetected();
    void locked_signals();

  private:
    void beginTracking(QTouchEvent *event);
    bool startForwarding(QTouchEvent *event);
    void updateTracking(QTouchEvent *event);
    void endTracking(QTouchEvent *event);
    void decideSwipe(QPointF delta, qint64 elapsed);
    void forwardedTouch(QTouchEvent *event);
    void cancelForwarding();
    void resetForwarding();
    void sendMouse(int type, QPointF pos);
    void stopTimers();

    QPushButton *buttonAt(QPointF pos) const;
    QPushButton *arrowButtonAt(QPointF pos) const;
    QSlider *jogSliderAt(QPointF pos) const;
    QSlider *plainSliderAt(QPointF pos) const;

    QPointer<QWidget> forwardTarget;
    bool forwarding = false;
    int forwardTouchId = -1;
    QPointer<QWidget> watched;
    QPointF pressPos;
    QPointF lastPos;
    QElapsedTimer pressClock;
    QTimer longPressTimer;
    QTimer longPressTimer_ZF;
    bool pressed = false;
    bool longPressArmed = false;
    bool tapCandidate = false;
    bool busy = false;
    bool sliderDrag = false;
    bool locked = false;
    int trackedTouchId = -1;
    bool ignoreRest = false;
};
