// One started window on a fresh root with the keypad controller on its
// line, for the tests of the keypad link and the /osd route: what the
// window writes is read at the controller's end, between a mark frame
// before and after each step.
#pragma once

#include "widget.h"

#include "fake_api.h"
#include "keypad_peer.h"
#include "root.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace jp_test {

// A command code the window never sends: the end of a step's frames.
constexpr int kMark = 0x7E;

struct KeypadDeck {
    ui::Root root;
    ui::KeypadPeer peer{root.path()};
    std::unique_ptr<ui::FakeApi> api; // only when made with rows
    std::unique_ptr<Widget> w;

    // `prepare` runs on the fresh root before the window is made.
    explicit KeypadDeck(const std::function<void(const std::string &root)> &prepare = {}) {
        if (prepare)
            prepare(root.path());
        start_window();
    }
    // A fake vidcore answering `rows` on the root's API port from before
    // the window starts; `prepare` as above.
    explicit KeypadDeck(const std::vector<ui::FakeApi::Row> &rows,
                        const std::function<void(const std::string &root)> &prepare = {})
        : api(std::make_unique<ui::FakeApi>()) {
        for (const ui::FakeApi::Row &r : rows)
            api->add(r);
        std::string why;
        EXPECT_TRUE(api->start(root.port("http"), &why)) << why;
        if (prepare)
            prepare(root.path());
        start_window();
    }

    void start_window() {
        EXPECT_TRUE(peer.ok());
        w = std::make_unique<Widget>();
        // Nothing but the test's own calls on the line: the timers that
        // would send on their own stay still.
        for (QTimer *t : w->findChildren<QTimer *>())
            t->stop();
    }

    // The frames the window writes while `step` runs, as "FF 99 ..." texts
    // (every one checked for its checksum).
    std::vector<std::string> frames_of(const std::function<void()> &step) {
        // The window's lights leave on the serial thread after the calls
        // that asked them: what earlier steps asked comes before a first mark.
        const size_t before = peer.commands().size();
        w->Kb_cmd_send(kMark, 0, 0, 0, 0, 2);
        std::vector<std::string> out;
        if (!peer.wait_command(kMark, 20000, before)) {
            ADD_FAILURE() << "the mark frame never came";
            return out;
        }
        size_t from = before;
        for (const auto all = peer.commands(); all[from].command() != kMark;)
            ++from;
        ++from;
        step();
        w->Kb_cmd_send(kMark, 0, 0, 0, 0, 2);
        if (!peer.wait_command(kMark, 20000, from)) {
            ADD_FAILURE() << "the mark frame never came";
            return out;
        }
        const auto all = peer.commands();
        for (size_t i = from; i < all.size() && all[i].command() != kMark; ++i) {
            EXPECT_TRUE(all[i].checksum_ok) << ui::hex_bytes(all[i].bytes);
            out.push_back(ui::hex_bytes(all[i].bytes));
        }
        return out;
    }
};

// Pumps the GUI thread until `done` holds (30 s at most: a step may hold the
// GUI thread for long, as the keyboard test's output sequence does for
// 10.5 s, and the frames after it are handled only then).
inline bool pump_until(const std::function<bool()> &done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Sends input frames from the keypad controller and waits until the window
// has handled them: a trailing frame of type 10, which has no action, moves
// the reassembly on only once everything before it is through.
inline void send_frames(ui::KeypadPeer &peer, Widget &w, const std::vector<ui::Bytes> &frames) {
    for (const ui::Bytes &f : frames)
        ASSERT_TRUE(peer.send(f));
    w.kb_frame[1] = 0;
    ASSERT_TRUE(peer.send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(pump_until([&w] { return w.kb_frame[1] == 0x0A; }));
}

// The keypad controller's input frames: a key pressed (1) or released (0),
// its tap, the rocker's step in a direction and back, and the confirm
// (the rocker's button pressed and released).
inline ui::Bytes key(int code, int state) { return {0xFF, 0x01, uint8_t(code), uint8_t(state), 0x00, 0x00}; }
inline std::vector<ui::Bytes> tap(int code) { return {key(code, 1), key(code, 0)}; }
inline std::vector<ui::Bytes> rock(uint8_t dir, int times = 1) {
    std::vector<ui::Bytes> out;
    for (int i = 0; i < times; ++i) {
        out.push_back({0xFF, 0x02, 0x00, dir, 0x01, 0x00});
        out.push_back({0xFF, 0x02, 0x00, 0x00, 0x00, 0x00});
    }
    return out;
}
inline const std::vector<ui::Bytes> kConfirm = {{0xFF, 0x04, 0x00, 0x01, 0x00, 0x00},
                                                {0xFF, 0x04, 0x00, 0x00, 0x00, 0x00}};

// The long-press timer's slot on a held key: the last frame is that key's
// press (the marker of send_frames came after it).
inline void long_press(Widget &w, int code) {
    const uint16_t frame[6] = {0xFF, 0x01, uint16_t(code), 0x01, 0x00, 0x00};
    std::copy(frame, frame + 6, w.kb_frame);
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "Input_event_time_long", Qt::DirectConnection));
}

// The long-press timer's slot is the test's to call: while it lives, the
// timer running out (a step of a slow run may take over its second) only
// counts, so the slot never runs twice for one press.
struct HeldLongPress {
    explicit HeldLongPress(Widget &w) : w_(w) {
        QObject::disconnect(w.long_press_timer, &QTimer::timeout, &w, nullptr);
        counter_ = QObject::connect(w.long_press_timer, &QTimer::timeout, [this] { ++ran_out_; });
    }
    ~HeldLongPress() {
        QObject::disconnect(counter_);
        QObject::connect(w_.long_press_timer, SIGNAL(timeout()), &w_, SLOT(Input_event_time_long()));
    }
    // Started by the last press: still running, or run out since.
    bool started() const { return w_.long_press_timer->isActive() || ran_out_ > 0; }

  private:
    Widget &w_;
    int ran_out_ = 0;
    QMetaObject::Connection counter_;
};

// "99 02 FF 00 00" as the whole frame: 0xFF first, the checksum last.
inline std::string frame(const std::string &body) {
    ui::Bytes b{0xFF};
    for (size_t i = 0; i < body.size(); i += 3)
        b.push_back(static_cast<uint8_t>(std::stoi(body.substr(i, 2), nullptr, 16)));
    return ui::hex_bytes(ui::keypad_command_frame(b[1], ui::Bytes(b.begin() + 2, b.end())));
}

#define JP_SKIP_WITHOUT_NETNS()                                                                                        \
    if (!ui::private_network_why().empty())                                                                            \
    GTEST_SKIP() << ui::private_network_why()

} // namespace jp_test
