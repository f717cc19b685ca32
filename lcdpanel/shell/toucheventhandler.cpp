/*
 * Turns touches on a watched widget into taps, long presses, swipes and slider moves.
 * eventFilter() sorts a touch at its begin: a button with the property forwardTouchAsMouse gets it
 * as mouse events, while other touches are tracked from pressPos to lastPos and judged at their
 * end. Two timers report long presses while the finger is still down. setBusy(), setLocked() and
 * ignoreCurrentTouch() can break off either path midway; `pressed` then tells the tracking steps
 * that the touch is no longer theirs. Clicks and slider values on the tracked path are queued, so
 * they take effect after the handler has returned.
 */
#include "toucheventhandler.h"

#include "myqslider.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTouchEvent>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {

// Also the upper limit of a tap: a touch held this long no longer clicks a button at its release,
// except an arrow button.
const int kLongPressMs = 2000;
const int kEarlyLongPressMs = 800;
const qint64 kSwipeMaxMs = 900;
const float kSwipeMinTravel = 15.0f;
// One axis must exceed the other by this factor to give a direction: 40 across and 30 down is a
// swipe to the right (37.5 < 40), 40 across and 35 down is none (43.75).
const float kDominance = 1.25f;
const qreal kLeftEdge = 56;
const qreal kRightEdge = 584;
const float kEdgeTravel = 280.0f;
const qreal kMoveCancel = 36;
// Smaller than kMoveCancel on purpose of the two checks: a finger that has moved 20 can still
// complete a long press, but its release is no longer a tap.
const float kTapTravel = 10.0f;

qreal manhattan(QPointF d) { return std::abs(d.x()) + std::abs(d.y()); }

bool isTouch(QEvent::Type t) {
    return t == QEvent::TouchBegin || t == QEvent::TouchUpdate || t == QEvent::TouchEnd ||
           t == QEvent::TouchCancel;
}

// The point of `id`, else the one nearest `near` (first on ties); null
// when the event has none.
const QTouchEvent::TouchPoint *pointOf(const QTouchEvent *e, int id, QPointF near) {
    // The result points into the event's own list, so it must not be kept beyond the handling of
    // that event.
    const auto &points = e->touchPoints();
    const QTouchEvent::TouchPoint *best = nullptr;
    qreal bestDistance = 0;
    for (const auto &p : points) {
        if (p.id() == id)
            return &p;
        const qreal d = manhattan(p.pos() - near);
        if (!best || d < bestDistance) {
            best = &p;
            bestDistance = d;
        }
    }
    return best;
}

enum class Direction { None, Up, Down, Left, Right };

Direction directionOf(QPointF delta) {
    const float ax = std::abs(static_cast<float>(delta.x()));
    const float ay = std::abs(static_cast<float>(delta.y()));
    if (ax + ay < kSwipeMinTravel)
        return Direction::None;
    if (ay * kDominance < ax)
        return delta.x() > 0 ? Direction::Right : Direction::Left;
    if (ax * kDominance < ay)
        return delta.y() > 0 ? Direction::Down : Direction::Up;
    return Direction::None;
}

bool isEdgeSwipe(QPointF press, QPointF delta) {
    const float dx = static_cast<float>(delta.x());
    const float dy = static_cast<float>(delta.y());
    // Sideways travel must dominate here too. A press at x = 50 moved by 300 across and 100 down
    // counts: 125 < 300 and 300 > 280.
    if (!(std::abs(dy) * kDominance < std::abs(dx)))
        return false;
    return (press.x() <= kLeftEdge && dx > kEdgeTravel) || (press.x() >= kRightEdge && dx < -kEdgeTravel);
}

// The slider's value under x (the watched widget's coordinates against the
// slider's geometry in its parent, as the pages lay their sliders out). An
// empty slider has its minimum everywhere.
int sliderValueAt(const QSlider *s, qreal x) {
    // For a slider from 0 to 100 with its left edge at 20 and a width of 200, x = 70 gives r = 50
    // and the value 100 * 50 / 200 = 25. Left of the slider r is negative, and the clamping below
    // catches it.
    const int r = static_cast<int>(x - s->geometry().left());
    const int width = s->width();
    if (width <= 0)
        return s->minimum();
    // Wider than int, because the span of a large range and its product with r could overflow one.
    const long long span = static_cast<long long>(s->maximum()) - s->minimum();
    const long long v = s->minimum() + span * r / width;
    if (v < s->minimum())
        return s->minimum();
    if (v > s->maximum())
        return s->maximum();
    return static_cast<int>(v);
}

// Queued, so the slider's receivers run from the event loop and not in the middle of the touch
// handling, where they could change the state being worked on.
void queueSetValue(QSlider *s, int value) {
    QMetaObject::invokeMethod(s, "setValue", Qt::QueuedConnection, Q_ARG(int, value));
}

void queueClick(QAbstractButton *b) { QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection); }

} // namespace

// Both timers start with the same touch and fire once each, so a press held for 2.5 s passes the
// early one at 0.8 s and the long one at 2 s.
TouchEventHandler::TouchEventHandler(QObject *parent) : QObject(parent) {
    longPressTimer.setSingleShot(true);
    longPressTimer.setInterval(kLongPressMs);
    longPressTimer_ZF.setSingleShot(true);
    longPressTimer_ZF.setInterval(kEarlyLongPressMs);
    connect(&longPressTimer, &QTimer::timeout, this, &TouchEventHandler::handleLongPress);
    connect(&longPressTimer_ZF, &QTimer::timeout, this, &TouchEventHandler::handleLongPress_ZF);
}

// A button still held by a forwarded touch must not stay down.
TouchEventHandler::~TouchEventHandler() { cancelForwarding(); }

void TouchEventHandler::attach(QWidget *w) {
    if (!w)
        return;
    // Without this attribute Qt delivers no touch events to the widget, and the filter would have
    // nothing to work on.
    w->setAttribute(Qt::WA_AcceptTouchEvents);
    w->installEventFilter(this);
    watched = w;
}

void TouchEventHandler::setBusy() {
    if (busy)
        return;
    busy = true;
    // `forwarding` itself stays set: the rest of that touch still goes to forwardedTouch(), which
    // finds no target and clears the state at the end of the touch.
    cancelForwarding();
    if (pressed) {
        // The early timer runs on: only the long press is dropped.
        longPressTimer.stop();
        // With `pressed` off, the later updates and the end of this touch do nothing, even if
        // clearBusy() comes before the finger is lifted.
        pressed = longPressArmed = tapCandidate = false;
        trackedTouchId = -1;
    }
}

void TouchEventHandler::clearBusy() { busy = false; }

void TouchEventHandler::setLocked(bool on) {
    // The lock is reported again at every refresh: only the lock itself
    // drops a touch in progress, never a report of it, which would end the
    // long press that is to unlock it.
    const bool was = locked;
    locked = on;
    if (!on || was)
        return;
    cancelForwarding();
    if (pressed) {
        longPressTimer.stop();
        // A touch dropped here ends without locked_signals(), as endTracking() returns early for
        // it.
        pressed = longPressArmed = tapCandidate = false;
    }
}

// Can be called from a receiver of touchBeginDetected(), before it is decided whether the touch is
// forwarded or tracked.
void TouchEventHandler::ignoreCurrentTouch() {
    cancelForwarding();
    // Holds until the next end or cancel of a touch, so the remaining updates are swallowed.
    ignoreRest = true;
    stopTimers();
    pressed = longPressArmed = tapCandidate = sliderDrag = false;
    trackedTouchId = -1;
}

bool TouchEventHandler::eventFilter(QObject *obj, QEvent *event) {
    // The filter sits on two widgets: the watched one, and the button a touch is being forwarded
    // to, which is observed just to learn that it is hidden, deactivated or disabled.
    const bool isTarget = forwardTarget && obj == forwardTarget.data();
    const bool isWatched = watched && obj == watched.data();
    if (!isTarget && !isWatched)
        return QObject::eventFilter(obj, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::Hide || type == QEvent::WindowDeactivate)
        cancelForwarding();
    else if (type == QEvent::EnabledChange && !static_cast<QWidget *>(obj)->isEnabled())
        cancelForwarding();
    if (!isWatched || !isTouch(type))
        return false;

    auto *touch = static_cast<QTouchEvent *>(event);
    // Qt sends the updates and the end of a touch to a widget that accepted its begin; otherwise
    // it may fall back to mouse events.
    touch->accept();
    // Comes before the busy check, so a forwarded touch is followed to its end and its state
    // cleared even when setBusy() was called in between.
    if (forwarding && type != QEvent::TouchBegin) {
        forwardedTouch(touch);
        return true;
    }
    if (busy)
        return true;
    switch (type) {
    case QEvent::TouchBegin:
        // Its receiver runs at once and may ask for the rest to be ignored.
        emit touchBeginDetected();
        if (ignoreRest)
            return true;
        // Lets go of a button left from an earlier touch whose end never arrived.
        cancelForwarding();
        forwarding = false;
        if (!startForwarding(touch))
            beginTracking(touch);
        return true;
    case QEvent::TouchUpdate:
        if (!ignoreRest)
            updateTracking(touch);
        return true;
    // TouchEnd and TouchCancel both end up here, and either one also ends an ignored touch.
    default:
        if (ignoreRest)
            ignoreRest = false;
        else
            endTracking(touch);
        return true;
    }
}

void TouchEventHandler::beginTracking(QTouchEvent *event) {
    if (event->touchPoints().isEmpty())
        return;
    // The first point is the one followed; further fingers do not start a touch of their own.
    const auto &p = event->touchPoints().first();
    trackedTouchId = p.id();
    pressPos = lastPos = p.pos();
    pressClock.start();
    // Started while locked as well, because the long press is what unlocks.
    longPressTimer.start();
    longPressTimer_ZF.start();
    pressed = longPressArmed = tapCandidate = true;
    sliderDrag = false;
}

bool TouchEventHandler::startForwarding(QTouchEvent *event) {
    if (busy || locked || event->touchPoints().isEmpty())
        return false;
    const auto &p = event->touchPoints().first();
    QPushButton *button = buttonAt(p.pos());
    // Forwarding is opt-in: a button without the property is tracked and clicked at the release.
    if (!button || !button->property("forwardTouchAsMouse").toBool())
        return false;
    pressClock.start();
    forwarding = true;
    forwardTouchId = p.id();
    pressPos = lastPos = p.pos();
    forwardTarget = button;
    button->installEventFilter(this);
    // The early timer may still be running from a touch that setBusy() dropped.
    stopTimers();
    pressed = longPressArmed = tapCandidate = false;
    // Sent last, because the button's handlers run inside this call and may come back to this
    // object, which must find its state complete.
    sendMouse(QEvent::MouseButtonPress, p.pos());
    return true;
}

void TouchEventHandler::updateTracking(QTouchEvent *event) {
    if (!pressed)
        return;
    const QTouchEvent::TouchPoint *p = pointOf(event, trackedTouchId, lastPos);
    if (!p)
        return;
    lastPos = p->pos();
    // The sum of both axes counts, so 20 across and 20 down cancels. The tap and the long press
    // stay cancelled even if the finger returns.
    if (manhattan(lastPos - pressPos) > kMoveCancel) {
        stopTimers();
        longPressArmed = tapCandidate = false;
    }
    if (locked)
        return;
    // Every update over a slider moves it, however small the movement.
    if (QSlider *jog = jogSliderAt(pressPos)) {
        // The slider is looked up where the touch began but its value is taken from the present
        // position, so the finger may wander off the slider and still drag it.
        queueSetValue(jog, sliderValueAt(jog, lastPos.x()));
        // Set for the jog slider alone, since endTracking() uses it to bring the slider back to
        // zero.
        sliderDrag = true;
        stopTimers();
        longPressArmed = tapCandidate = false;
    } else if (QSlider *plain = plainSliderAt(pressPos)) {
        queueSetValue(plain, sliderValueAt(plain, lastPos.x()));
        stopTimers();
        longPressArmed = tapCandidate = false;
    }
}

void TouchEventHandler::endTracking(QTouchEvent *event) {
    if (!pressed)
        return;
    if (event->type() == QEvent::TouchEnd)
        if (const QTouchEvent::TouchPoint *p = pointOf(event, trackedTouchId, lastPos))
            lastPos = p->pos();
    stopTimers();
    pressed = longPressArmed = false;
    trackedTouchId = -1;
    // While locked, the end of a tracked touch is reported and nothing else: no click, slider
    // value or swipe follows.
    if (locked) {
        emit locked_signals();
        return;
    }
    const qint64 elapsed = pressClock.elapsed();
    const QPointF delta = lastPos - pressPos;
    // A cancel has now cleared the timers and flags, but must not lead to a click or a swipe.
    if (event->type() == QEvent::TouchCancel)
        return;
    // An arrow button is clicked whatever the length of the press, as handleLongPress() leaves
    // tapCandidate alone. The finger may have moved by up to kMoveCancel.
    if (tapCandidate) {
        tapCandidate = false;
        if (QPushButton *arrow = arrowButtonAt(pressPos)) {
            queueClick(arrow);
            return;
        }
    }
    if (sliderDrag) {
        // The jog slider springs back to its zero position.
        if (QSlider *jog = jogSliderAt(pressPos))
            queueSetValue(jog, 0);
        return;
    }
    const float travel = std::abs(static_cast<float>(delta.x())) + std::abs(static_cast<float>(delta.y()));
    // A press of one second on a button gives both the early long press signal at 0.8 s and this
    // click.
    if (elapsed < kLongPressMs && travel < kTapTravel) {
        if (QPushButton *button = buttonAt(pressPos)) {
            queueClick(button);
        } else if (QSlider *plain = plainSliderAt(pressPos)) {
            const int value = sliderValueAt(plain, pressPos.x());
            // The queued call has not run yet, so the signal carries the computed value instead of
            // asking the slider.
            queueSetValue(plain, value);
            emit sliderTapDetected(plain, value);
        }
        return;
    }
    // Returning here keeps a drag along a slider from also counting as a swipe.
    if (QSlider *plain = plainSliderAt(pressPos)) {
        emit sliderReleaseDetected(plain, plain->value());
        return;
    }
    decideSwipe(delta, elapsed);
}

void TouchEventHandler::decideSwipe(QPointF delta, qint64 elapsed) {
    // Checked again because a forwarded touch arrives here after its button has handled the
    // release, and that handler may have set busy or the lock.
    if (busy || locked || elapsed >= kSwipeMaxMs)
        return;
    // The edge comes first: an edge swipe is never also a side swipe.
    if (isEdgeSwipe(pressPos, delta)) {
        emit edgeSwipeToCenterDetected();
        return;
    }
    if (manhattan(delta) <= kSwipeMinTravel)
        return;
    switch (directionOf(delta)) {
    case Direction::Up:
        emit swipeUpDetected();
        break;
    case Direction::Down:
        emit swipeDownDetected();
        break;
    case Direction::Left:
        emit swipeLeftDetected();
        break;
    case Direction::Right:
        emit swipeRightDetected();
        break;
    case Direction::None:
        break;
    }
}

void TouchEventHandler::resetForwarding() {
    forwarding = false;
    // eventFilter() passes a forwarded touch on before it looks at ignoreRest, so the flag has to
    // be cleared here when that touch ends.
    ignoreRest = false;
    forwardTouchId = -1;
}

void TouchEventHandler::forwardedTouch(QTouchEvent *event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::TouchCancel) {
        cancelForwarding();
        resetForwarding();
        return;
    }
    const QTouchEvent::TouchPoint *point = nullptr;
    for (const auto &p : event->touchPoints())
        if (p.id() == forwardTouchId) {
            point = &p;
            break;
        }
    // When the button is gone, hidden or disabled, or the finger is missing from the event, the
    // button is let go without a click. `forwarding` stays set until the touch ends, so its rest
    // is not taken for a tracked one.
    if (!forwardTarget || !forwardTarget->isVisible() || !forwardTarget->isEnabled() || !point) {
        cancelForwarding();
        if (type == QEvent::TouchEnd)
            resetForwarding();
        return;
    }
    if (type == QEvent::TouchUpdate) {
        // With several fingers down, the lifting of one arrives as an update; the forwarded press
        // is then dropped without a release.
        if (point->state() == Qt::TouchPointReleased) {
            cancelForwarding();
            return;
        }
        lastPos = point->pos();
        sendMouse(QEvent::MouseMove, lastPos);
        return;
    }
    lastPos = point->pos();
    // The button's click runs inside this call, and the target may be gone afterwards; the steps
    // below allow for that.
    sendMouse(QEvent::MouseButtonRelease, lastPos);
    cancelForwarding();
    resetForwarding();
    // A quick swipe that began on a forwarded key still navigates.
    decideSwipe(lastPos - pressPos, pressClock.elapsed());
}

void TouchEventHandler::cancelForwarding() {
    QPointer<QWidget> target = forwardTarget;
    // Cleared before the button is touched, so a nested call caused by the events below finds no
    // target and returns.
    forwardTarget.clear();
    if (!target)
        return;
    target->removeEventFilter(this);
    if (auto *button = qobject_cast<QAbstractButton *>(target.data()))
        button->setDown(false);
    if (target) {
        QEvent ungrab(QEvent::UngrabMouse);
        QCoreApplication::sendEvent(target, &ungrab);
    }
}

void TouchEventHandler::sendMouse(int type, QPointF pos) {
    QPointer<QWidget> target = forwardTarget;
    if (!target || !watched)
        return;
    // The touch is in the watched widget's coordinates, so it goes through global ones to reach
    // those of the button and its window.
    const QPoint whole = pos.toPoint();
    const QPoint global = watched->mapToGlobal(whole);
    const QPointF local = target->mapFromGlobal(global);
    const QPointF window = target->window()->mapFromGlobal(global);
    const auto t = static_cast<QEvent::Type>(type);
    // Qt's convention for mouse events: a move is caused by no button while the left one is held,
    // and a release names the left button but no longer lists it as held.
    const Qt::MouseButton button = t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent mouse(t, local, window, QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &mouse);
}

void TouchEventHandler::stopTimers() {
    longPressTimer.stop();
    longPressTimer_ZF.stop();
}

void TouchEventHandler::handleLongPress() {
    // While locked, the position is reported even over a button, so no button's long press can
    // take the place of the unlocking.
    if (locked) {
        emit longPressDetected(pressPos);
        return;
    }
    if (!pressed || !longPressArmed)
        return;
    longPressArmed = false;
    // An arrow button's click comes at the release.
    if (arrowButtonAt(pressPos))
        return;
    if (QPushButton *button = buttonAt(pressPos))
        emit buttonLongPressDetected(button);
    else
        emit longPressDetected(pressPos);
}

void TouchEventHandler::handleLongPress_ZF() {
    // A locked LCD comes unlocked by the long press alone: a touch of a
    // second, a finger resting on a button, leaves it locked.
    if (locked)
        return;
    // `pressed` is not asked, because setBusy() clears it and yet lets this timer run on; pressPos
    // still holds where the touch began.
    if (QPushButton *button = buttonAt(pressPos))
        emit buttonLongPressDetected_ZF(button);
}

namespace {

// The first widget from the deepest child at pos up to the watched widget
// that `match` takes; it must be visible, enabled and visible within it.
template <typename T, typename Match>
T *hitTest(QWidget *watched, QPointF pos, Match match) {
    if (!watched)
        return nullptr;
    // childAt() gives the deepest child, such as a label inside a button, so the search climbs
    // through the parents and stops short of the watched widget.
    for (QWidget *w = watched->childAt(pos.toPoint()); w && w != watched; w = w->parentWidget()) {
        if (T *hit = match(w)) {
            // The first match decides: a disabled button gives null, and the search does not go on
            // to a widget around it.
            if (hit->isVisible() && hit->isEnabled() && hit->isVisibleTo(watched))
                return hit;
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace

QPushButton *TouchEventHandler::buttonAt(QPointF pos) const {
    return hitTest<QPushButton>(watched, pos, [](QWidget *w) { return qobject_cast<QPushButton *>(w); });
}

QPushButton *TouchEventHandler::arrowButtonAt(QPointF pos) const {
    QPushButton *b = buttonAt(pos);
    // Arrow buttons are known by object name alone, so renaming one in a page turns it into an
    // ordinary button.
    return b && (b->objectName() == QLatin1String("Left") || b->objectName() == QLatin1String("Right")) ? b
                                                                                                      : nullptr;
}

QSlider *TouchEventHandler::jogSliderAt(QPointF pos) const {
    return hitTest<QSlider>(watched, pos, [](QWidget *w) -> QSlider * { return qobject_cast<MyQSlider *>(w); });
}

QSlider *TouchEventHandler::plainSliderAt(QPointF pos) const {
    return hitTest<QSlider>(watched, pos, [](QWidget *w) -> QSlider * {
        // MyQSlider is a QSlider too, so it has to be ruled out first or a jog slider would also
        // count as a plain one.
        return qobject_cast<MyQSlider *>(w) ? nullptr : qobject_cast<QSlider *>(w);
    });
}
