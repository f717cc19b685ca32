// joypanel's menus on the offscreen platform, with the keypad controller
// (ui::KeypadPeer) on its line:
//  1. keypad frames handled per second on the main menu (rocker steps down
//     and back to the centre, each with the focus refresh and range), as a
//     ratio to what the serial line carries (115 200 baud, 6-byte frames of
//     10-bit characters: 1 920 a second); target at least 1;
//  2. one focus refresh of the output page, as a ratio to the 16.7 ms frame
//     interval; target at most 0.5.
// The window's /osd port is fixed: the run is in a private network
// namespace.
#include "widget.h"

#include "keypad_peer.h"
#include "netns.h"
#include "root.h"

#include "bench_util.h"
#include "joypanel_bench.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int kFramesPerRun = 400;
constexpr double kLineFramesPerS = 115200.0 / (6 * 10);
constexpr double kFrameMs = 1000.0 / 60;

using jp_bench::now_ms;
// Pumps the GUI thread until `done` holds (20 s at most).
bool until(QApplication &app, const std::function<bool()> &done) { return jp_bench::until(app, done, 20000); }

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("joypanel_menus_bench: joypanel's menu frames against the serial line, a focus refresh against a frame\n");
    // Before any thread.
    if (!jp_bench::start_offscreen_in_private_network())
        return 0;
    ui::Root root;
    ui::KeypadPeer peer(root.path());
    if (!peer.ok()) {
        printf("   no keypad line\n");
        return 1;
    }
    QApplication app(argc, argv);
    auto *w = new Widget;
    for (QTimer *t : w->findChildren<QTimer *>())
        t->stop();
    w->show();
    w->cur_page = 3;
    w->Page_show();
    app.processEvents();

    // 1. Rocker down and centre, alternately, on the main menu; the focus
    // walks to the last row and stays there (the limit tone each time).
    std::vector<double> rates;
    for (int run = 0; run < kRuns; ++run) {
        w->focus_index[3] = 0;
        const double t0 = now_ms();
        for (int i = 0; i < kFramesPerRun / 2; ++i) {
            peer.send({0xFF, 0x02, 0x00, 0x04, 0x01, 0x00});
            peer.send({0xFF, 0x02, 0x00, 0x00, 0x00, 0x00});
        }
        w->kb_frame[1] = 0;
        peer.send({0xFF, 0x0A, 0x00, 0x00, 0x00, 0x00});
        if (!until(app, [&] { return w->kb_frame[1] == 0x0A; })) {
            printf("   the frames were not handled\n");
            return 1;
        }
        rates.push_back((kFramesPerRun + 1) / ((now_ms() - t0) / 1000.0));
    }

    // 2. The output page's focus refresh, both rows in turn.
    w->cur_page = 30;
    w->Page_show();
    app.processEvents();
    std::vector<double> focus_ms;
    for (int i = 0; i < 60; ++i) {
        w->focus_index[30] = i % 2;
        const double t0 = now_ms();
        w->Focus_refresh();
        app.processEvents();
        focus_ms.push_back(now_ms() - t0);
    }
    const double r = bench::median(rates), f = bench::median(focus_ms);
    printf("   %-52s %10s %10s %8s %8s\n", "row", "joypanel", "peer", "ratio", "target");
    printf("   %-52s %8.0f/s %8.0f/s %8.2f %8s\n", "menu frames handled vs the serial line", r, kLineFramesPerS,
           r / kLineFramesPerS, ">= 1");
    printf("   %-52s %8.3fms %8.1fms %8.3f %8s\n", "output page focus refresh vs a 60 Hz frame", f, kFrameMs,
           f / kFrameMs, "<= 0.5");
    delete w;
    return 0;
}
