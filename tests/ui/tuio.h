// Touches on a program of another process, as a touch screen gives them:
// TUIO 1.1 cursor frames over UDP to 127.0.0.1:port. Qt's own TuioTouch
// input plugin (Debian's Qt, loaded by the program when its environment
// holds `env()`) turns them into touch events of the program's window, the
// same events its touch screen's driver makes on the device.
#pragma once

#include <QPoint>
#include <QSize>

#include <string>
#include <utility>

namespace ui {

class TuioScreen {
  public:
    // Frames for a program whose window is `window` pixels large, on a free
    // loopback UDP port of its own.
    explicit TuioScreen(QSize window);
    ~TuioScreen();
    TuioScreen(const TuioScreen &) = delete;
    TuioScreen &operator=(const TuioScreen &) = delete;

    int port() const { return port_; }
    // The environment entry that makes a Qt program take these touches.
    std::pair<std::string, std::string> env() const;

    // One finger, at window pixels. `hold` and the moves run in real time:
    // the program's gesture timers run on it.
    void tap(QPoint at);
    void hold(QPoint at, int ms);
    void swipe(QPoint from, QPoint to, int steps = 8, int step_ms = 15);

  private:
    void frame(bool down, QPoint at);
    int sock_ = -1;
    int port_ = 0;
    QSize window_;
    int session_ = 0;
    int fseq_ = 0;
};

} // namespace ui
