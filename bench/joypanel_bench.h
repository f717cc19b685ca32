// What joypanel's benchmarks share: the wall clock in milliseconds, one
// pass of the event loop, a GUI pump until a state holds, and the start in a private network namespace
// (the window binds the fixed /osd port) on the offscreen screen.
#pragma once

#include "netns.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace jp_bench {

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One pass of the program's event loop: the events posted so far, and the
// deletions asked for with deleteLater, which processEvents outside a
// running loop leaves queued (they would pile up over the runs and the
// measured work would skip them).
inline void settle(QApplication &app) {
    app.processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Pumps the GUI thread until `done` holds (limit_ms at most).
inline bool until(QApplication &app, const std::function<bool()> &done, double limit_ms) {
    const double t0 = now_ms();
    while (!done()) {
        if (now_ms() - t0 > limit_ms)
            return false;
        app.processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Called before any thread starts. False (the reason printed: the run is
// skipped) when there is no private network namespace.
inline bool start_offscreen_in_private_network() {
    std::string why;
    if (!e2e::private_network_once(&why)) {
        printf("   skipped: no private network namespace for the fixed /osd port (%s)\n", why.c_str());
        return false;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}

} // namespace jp_bench
