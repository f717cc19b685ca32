// A virtual X display of its own for a test or a benchmark: Xvfb with one
// screen of the given size, no TCP listener, picking a free display number
// itself (-displayfd), ended by its pid when the object goes.
#pragma once

#include "child.h"

#include <string>
#include <vector>

namespace ui {

class Display {
  public:
    Display() = default;
    ~Display() { stop(); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Starts Xvfb with a width x height x 24 screen and waits for it to
    // take its display. False, with the reason and Xvfb's log in *why, when
    // it did not come up within the (scaled) time.
    bool start(int width, int height, std::string *why);
    void stop();
    bool running() const { return number_ >= 0; }

    // ":N"; "" before start().
    std::string name() const;
    int number() const { return number_; }
    pid_t pid() const { return xvfb_.pid(); }
    // What a Qt program needs to draw on this display: DISPLAY, the xcb
    // platform, the fonts of the tree and a runtime folder of its own
    // (the same for every program this display serves).
    std::vector<std::string> env() const;

    // The whole screen as a PNG (ImageMagick's import); false, with its
    // output in *why, when that failed.
    bool shot(const std::string &png, std::string *why = nullptr) const;

  private:
    // One start; *ended when Xvfb ended by itself without a display.
    bool start_once(int width, int height, std::string *why, bool *ended);
    e2e::Child xvfb_;
    int number_ = -1;
    std::string log_;
    std::string runtime_dir_;
};

// The size "WxH" as two numbers; false for anything else.
bool parse_screen_size(const std::string &text, int *width, int *height);

// A fresh folder for XDG_RUNTIME_DIR (mode 0700, as Qt insists), removed by
// the caller; "" when none could be made.
std::string make_runtime_dir();

// The fonts configuration every Qt program of the tests draws with
// (FONTCONFIG_FILE): the tree's rootfs/etc/fonts/fonts.conf.
std::string fonts_config();

} // namespace ui
