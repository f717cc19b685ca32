// Input as the devices give it: touches on one touch screen (the LCD's), key
// presses, the keys vidcore hands on over /osd, and the timers a program
// runs for minutes, fired instead of waited for.
#pragma once

#include <QPoint>

class QObject;
class QTimer;
class QWidget;

namespace ui {

// One finger on the program's touch screen (one QTest touch device for the
// whole test program). Only touch events: a program that makes no mouse
// events of them sees none.
void tap(QWidget *w, QPoint at);
// From `from` to `to` in `steps` moves, released at once.
void swipe(QWidget *w, QPoint from, QPoint to, int steps = 8);
// Pressed for `ms` of real time (the gesture timers run on it), then released.
void hold(QWidget *w, QPoint at, int ms);
// Pressed, held for `hold_ms` of real time, moved to `to` and released.
void drag(QWidget *w, QPoint from, QPoint to, int hold_ms = 0, int steps = 8);

// vidcore's "set_key" notification (the Linux key code, + 200 for a key
// held three seconds) posted to the program's /osd route on 127.0.0.1:port
// from another thread; the HTTP status (0: no answer).
int post_key(int key, int port = 9458);

// A timer of `obj` (among its children) with that interval; null when it
// has none.
QTimer *timer(QObject *obj, int interval_ms);
// Its timeout, now: a 60 s or 5 min timer is checked, not waited for.
bool fire(QTimer *t);

} // namespace ui
