// joypanel's core on the offscreen platform, with the keypad controller
// (ui::KeypadPeer) on its line, against the floors its own pauses set:
//  1. start-up: the window's constructor to the shown window, against the
//     waits the start-up must make (150 ms of port clearing, 50 ms after
//     the initialisation frame, 2 s, 50 ms per lit key, 1 s);
//  2. the full light resend with every light lit, from the call to the
//     last of its 52 frames read at the keypad, against its 50 ms per
//     light frame; the pauses between the frames as the keypad reads them
//     (their median is held to 0.9 of the 50 ms: the run fails below it).
// Target: at most 1.1 for each. The window's /osd port is fixed: the run is
// in a private network namespace.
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
#include <string>
#include <vector>

namespace {

constexpr int kStarts = 3;
constexpr int kResends = 3;
// Waits of the start-up with nothing lit: the port's clearing, the pause
// after the initialisation, the two waits.
constexpr double kStartFloorMs = 150 + 50 + 2000 + 1000;
// Fifty light frames of 50 ms each (the two batch frames have no pause).
constexpr double kPauseMs = 50;
constexpr double kResendFloorMs = 50 * kPauseMs;
// The batch's opening frame, the fifty lights and its closing frame.
constexpr size_t kResendFrames = 52;

using jp_bench::now_ms;

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("joypanel_core_bench: joypanel's start-up and light resend against the pauses they must make\n");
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
    std::vector<double> start_ms, resend_ms, pauses_ms;
    size_t frames = 0;
    bool delivered = true;
    for (int i = 0; i < kStarts; ++i) {
        const double t0 = now_ms();
        auto *w = new Widget;
        w->show();
        app.processEvents();
        start_ms.push_back(now_ms() - t0);
        for (QTimer *t : w->findChildren<QTimer *>())
            t->stop();
        if (i == kStarts - 1) {
            for (int &e : w->key_light_state)
                e = 1;
            w->control_key_color = w->fn_key_color = w->num_key_color = w->set_key_color = 2;
            for (int r = 0; r < kResends; ++r) {
                const size_t from = peer.commands().size();
                const auto r0 = std::chrono::steady_clock::now();
                w->Key_light_refresh_all();
                // The frames leave through the serial thread's paced queue:
                // the resend ends when the keypad has read the closing batch
                // frame, the 52nd.
                const auto last = peer.wait_command(0x9B, 20000, from + kResendFrames - 1);
                if (!last) {
                    delivered = false;
                    continue;
                }
                resend_ms.push_back(std::chrono::duration<double, std::milli>(last->read_at - r0).count());
                const auto all = peer.commands();
                frames = all.size() - from;
                // The pause after each light frame, as read at the keypad.
                for (size_t k = from + 2; k + 1 < all.size() && k < from + kResendFrames; ++k)
                    pauses_ms.push_back(std::chrono::duration<double, std::milli>(all[k].read_at - all[k - 1].read_at).count());
            }
        }
        delete w;
    }
    if (!delivered || resend_ms.empty()) {
        printf("   the keypad never read a resend's closing frame\n");
        return 1;
    }
    const double s = bench::median(start_ms), r = bench::median(resend_ms);
    const double pause = bench::median(pauses_ms);
    double shortest = pauses_ms.empty() ? 0 : pauses_ms[0];
    for (double p : pauses_ms)
        shortest = p < shortest ? p : shortest;
    printf("   %-52s %10s %10s %8s %8s\n", "row", "joypanel", "floor", "ratio", "target");
    printf("   %-52s %8.0fms %8.0fms %8.3f %8s\n", "start-up, constructor to shown window (median of 3)", s,
           kStartFloorMs, s / kStartFloorMs, "<= 1.1");
    printf("   %-52s %8.0fms %8.0fms %8.3f %8s\n", "full light resend to its last frame read (median of 3)", r,
           kResendFloorMs, r / kResendFloorMs, "<= 1.1");
    printf("   %-52s %8.1fms %8.0fms %8.3f %8s\n", "pause between two light frames at the keypad (median)", pause,
           kPauseMs, pause / kPauseMs, ">= 0.9");
    printf("   (%zu frames at the keypad per resend, the two batch frames included; shortest pause %.1f ms of %zu)\n",
           frames, shortest, pauses_ms.size());
    if (pause < 0.9 * kPauseMs) {
        printf("   the light frames are not paced\n");
        return 1;
    }
    return 0;
}
