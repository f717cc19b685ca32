/*
 * Plays touch, key and timer input into a Qt program from inside its own test process. Each touch
 * statement builds a temporary QTest sequence that delivers its event when the statement ends, so
 * press, moves and release arrive as separate events, in order, for finger 0. Keys go over HTTP
 * instead, and timers are found by interval and fired by hand.
 */
#include "input.h"

#include <httplib.h>

#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <QTouchDevice>
#include <QWidget>

#include <atomic>
#include <string>
#include <thread>

namespace ui {

namespace {

QTouchDevice *screen() {
    static QTouchDevice *d = QTest::createTouchDevice(QTouchDevice::TouchScreen);
    return d;
}

void moves(QWidget *w, QPoint from, QPoint to, int steps) {
    if (steps < 1)
        steps = 1;
    // Starts at 1 because the press already stands at `from`; the last step lands exactly on `to`.
    // From x 0 to 80 in 8 steps gives 10, 20, ... 80.
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        QTest::touchEvent(w, screen()).move(0, p, w);
    }
}

} // namespace

void tap(QWidget *w, QPoint at) {
    QTest::touchEvent(w, screen()).press(0, at, w);
    QTest::touchEvent(w, screen()).release(0, at, w);
}

void swipe(QWidget *w, QPoint from, QPoint to, int steps) {
    QTest::touchEvent(w, screen()).press(0, from, w);
    moves(w, from, to, steps);
    QTest::touchEvent(w, screen()).release(0, to, w);
}

void hold(QWidget *w, QPoint at, int ms) {
    QTest::touchEvent(w, screen()).press(0, at, w);
    QTest::qWait(ms);
    QTest::touchEvent(w, screen()).release(0, at, w);
}

void drag(QWidget *w, QPoint from, QPoint to, int hold_ms, int steps) {
    QTest::touchEvent(w, screen()).press(0, from, w);
    if (hold_ms > 0)
        QTest::qWait(hold_ms);
    moves(w, from, to, steps);
    QTest::touchEvent(w, screen()).release(0, to, w);
}

int post_key(int key, int port) {
    // The program's notification server may answer on its GUI thread's
    // behalf only after a queued call: the post runs beside the event loop,
    // which keeps turning meanwhile.
    std::atomic<int> status{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        const std::string body = "{\"group\":\"osd\",\"opt\":\"set_key\",\"data\":{\"key\":" + std::to_string(key) + "}}";
        auto r = c.Post("/osd?option=setinfo", body, "application/json");
        status = r ? r->status : 0;
        done = true;
    });
    // Each false return is just 100 ms gone by; the client's time-outs end the wait. The join must
    // follow, as the thread writes to this function's locals.
    while (!QTest::qWaitFor([&] { return done.load(); }, 100)) {
    }
    t.join();
    return status.load();
}

QTimer *timer(QObject *obj, int interval_ms) {
    for (QTimer *t : obj->findChildren<QTimer *>())
        if (t->interval() == interval_ms)
            return t;
    return nullptr;
}

// Emits the signal without touching the timer's schedule; a null from timer() gives false.
bool fire(QTimer *t) { return t && QMetaObject::invokeMethod(t, "timeout"); }

} // namespace ui
