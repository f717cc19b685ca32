// What the main window's tests build: a fresh root with the factory
// settings and the committed language file, the fake API on its
// ports.http, and the whole main window on it, offscreen. The rig ends the
// window, then its request queue and notification server, which the
// program keeps for its whole run, so the next test gets fresh ones.
//
//     lcd_shell::Rig rig;                 // rows added before start()
//     rig.api.add({"/system", "getinfo", "", "get_gesture_guide", R"({...})"});
//     ASSERT_TRUE(rig.start());           // the window, up to page 3 shown
//     ui::swipe(rig.window(), {500, 80}, {100, 80});
//     ASSERT_TRUE(rig.waitPage(4));
#pragma once

#include "appmanager.h"
#include "com_monitor.h"
#include "http_com_set.h"
#include "toucheventhandler.h"
#include "widget.h"

#include "fake_api.h"
#include "input.h"
#include "root.h"
#include "shot.h"
#include "test_main.h"
#include "time_scale.h"

#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace lcd_shell {

inline constexpr const char *kMissingText = "Translation key not found or invalid";

// Polls `done` while the event loop runs, up to timeout_ms (scaled).
inline bool waitUntil(const std::function<bool()> &done, int timeout_ms = 10000) {
    return QTest::qWaitFor(done, e2e::scaled_ms(timeout_ms));
}

class Rig {
  public:
    Rig() = default;
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;
    ~Rig() { stop(); }

    // Starts the fake API and the window; with `toPage3` waits until the
    // first data are shown and page 3 is on screen.
    bool start(bool toPage3 = true) {
        std::string why;
        if (!api.start(root.port("http"), &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        w = std::make_unique<Widget>();
        if (!toPage3)
            return true;
        return waitUntil([this] { return !w->bootCoverShown && w->currentPageIndex() == 3 && w->currentPage == 3; });
    }

    void stop() {
        if (!w)
            return;
        Http_com_set *queue = w->requestQueue();
        Com_Monitor *server = w->notificationServer();
        w.reset();
        delete queue;
        delete server;
        api.stop();
    }

    Widget *window() const { return w.get(); }

    // The page shown becomes `index` (dialogs included).
    bool waitPage(int index, int timeout_ms = 10000) {
        return waitUntil([&] { return w->currentPageIndex() == index; }, timeout_ms);
    }

    // Runs the queued work of the event loop (refreshes and switches).
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    ui::Root root;
    ui::FakeApi api;
    std::unique_ptr<Widget> w;
};

} // namespace lcd_shell
