// ui_bench's rows of lcdpanel's main window, the whole Widget on a fresh
// root with the fake API answering its poller, offscreen, in a child
// process of its own (the window binds its notification port; the child
// runs in a private network namespace so that it reaches nothing else):
//  - its processor time per second on page 3 (the control page's 100 ms
//    refresh plus the poll) and on page 0, against a budget of a share of
//    one core, with ui-probe's window idle in the same child before it as
//    the floor;
//  - a swipe's release (the touch that makes it one) to the paint of the
//    page it leads to, p50 and p99,
//    against the probe's touch to paint (ratio) and p99 against a 60 Hz
//    frame (target <= 0.5);
//  - its resident memory after one and after ten tours of every page
//    (ten / one, target <= 1.05).
#include "bench_util.h"
#include "fake_api.h"
#include "netns.h"
#include "probe_widget.h"
#include "root.h"
#include "widget.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QTouchDevice>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double win_now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// This process's processor time (all its threads), in seconds.
double win_cpu_s() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long win_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

// The time of the first paint of a widget after arm().
class WinPaintWatch : public QObject {
  public:
    void arm(QWidget *w) {
        if (watched)
            watched->removeEventFilter(this);
        watched = w;
        painted = 0;
        w->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override {
        if (o == watched && e->type() == QEvent::Paint && painted == 0)
            painted = win_now_us();
        return false;
    }
    QWidget *watched = nullptr;
    double painted = 0;
};

// The pages a tour visits: every page of the table but the count-down and
// standby, which act on the device as they open.
std::vector<int> win_tour_pages(Widget *w) {
    std::vector<int> pages;
    for (int i = 0; i < 44; ++i)
        if (w->pageAt(i) && i != 36 && i != 38)
            pages.push_back(i);
    return pages;
}

// One finger from `from` to `to` in eight moves; the time just before the
// release, the touch that makes the moves a swipe.
double win_swipe(QWidget *w, QTouchDevice *dev, QPoint from, QPoint to) {
    QTest::touchEvent(w, dev).press(0, from, w);
    for (int i = 1; i <= 8; ++i)
        QTest::touchEvent(w, dev).move(0, from + (to - from) * i / 8, w);
    const double t0 = win_now_us();
    QTest::touchEvent(w, dev).release(0, to, w);
    return t0;
}

bool win_show(Widget *w, int page) {
    w->navigateTo(page);
    return QTest::qWaitFor([&] { return w->currentPageIndex() == page; }, 5000);
}

void win_drop_guide(Widget *w) {
    if (w->gestureGuideOverlayWidget() && w->gestureGuideOverlayWidget()->isVisible())
        w->hideGestureGuideOverlay();
}

// The event loop alone for `ms` (QTest::qWait would wake every 10 ms).
void win_run_loop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processor time per second of this process over `seconds` of its event
// loop, after half a second not counted.
double win_loop_ms_per_s(int seconds) {
    win_run_loop(500);
    const double c0 = win_cpu_s(), t0 = win_now_us();
    win_run_loop(seconds * 1000);
    const double c1 = win_cpu_s(), t1 = win_now_us();
    return 1000.0 * (c1 - c0) / ((t1 - t0) / 1e6);
}

// The same on `page` of the window.
double win_idle_ms_per_s(Widget *w, int page, int seconds) {
    if (!win_show(w, page))
        return -1;
    win_drop_guide(w);
    return win_loop_ms_per_s(seconds);
}

} // namespace

// The child of `--lcdpanel`: prints "PROBE IDLE3 IDLE0 P50 P99 RSS1 RSS10"
// (ms of processor time per second, microseconds, kB); PROBE is ui-probe's
// window idle in this process before the main window is made.
int lcdpanel_window_child(int seconds) {
    std::string why;
    if (!e2e::enter_private_network(&why)) {
        fprintf(stderr, "ui_bench --lcdpanel: no private network: %s\n", why.c_str());
        return 1;
    }
    QApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, false);
    QApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    int argc = 1;
    char name[] = "ui_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto root = std::make_unique<ui::Root>();
    ui::FakeApi api;
    // The window's request queue and notification server live until the
    // program ends, as lcdpanel's do: the child ends without tearing them
    // down, its root removed first.
    auto end = [&](int status, const char *why_not) {
        if (why_not)
            fprintf(stderr, "ui_bench --lcdpanel: %s\n", why_not);
        fflush(stdout);
        api.stop();
        root.reset();
        _exit(status);
    };
    if (!api.start(root->port("http"), &why))
        end(1, why.c_str());
    double probe_idle = -1;
    {
        ui::ProbeWidget probe;
        probe.resize(640, 172);
        probe.show();
        if (!QTest::qWaitForWindowExposed(&probe, 10000))
            end(1, "the probe window was never shown");
        probe_idle = win_loop_ms_per_s(seconds);
    }
    auto *w = new Widget;
    if (!QTest::qWaitFor([&] { return !w->bootCoverShown && w->currentPageIndex() == 3; }, 30000))
        end(1, "page 3 never came");
    const double idle3 = win_idle_ms_per_s(w, 3, seconds);
    const double idle0 = win_idle_ms_per_s(w, 0, seconds);

    // Swipes between pages 3 and 4: the release to the paint of the page
    // the swipe leads to.
    win_show(w, 3);
    WinPaintWatch watch;
    QTouchDevice *touch = QTest::createTouchDevice();
    std::vector<double> swipe;
    for (int i = 0; i < 100; ++i) {
        win_drop_guide(w);
        const bool left = w->currentPageIndex() == 3;
        const int target = left ? 4 : 3;
        watch.arm(w->pageAt(target));
        const double t0 = left ? win_swipe(w, touch, {470, 15}, {190, 15}) : win_swipe(w, touch, {170, 15}, {450, 15});
        if (!QTest::qWaitFor([&] { return watch.painted > 0 && w->currentPageIndex() == target; }, 5000))
            end(1, "a swipe did not reach its page");
        swipe.push_back(watch.painted - t0);
    }
    watch.arm(w);

    // Tours of every page.
    const std::vector<int> pages = win_tour_pages(w);
    auto tour = [&] {
        for (int page : pages) {
            if (!win_show(w, page))
                return false;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        return true;
    };
    if (!tour())
        end(1, "a page of the tour was never shown");
    const long rss1 = win_rss_kb();
    for (int i = 1; i < 10; ++i)
        if (!tour())
            end(1, "a page of the tour was never shown");
    const long rss10 = win_rss_kb();
    printf("%.4f %.3f %.3f %.0f %.0f %ld %ld\n", probe_idle, idle3, idle0, bench::percentile(swipe, 0.5),
           bench::percentile(swipe, 0.99), rss1, rss10);
    end(0, nullptr);
    return 0;
}

// Runs the child with `env` and prints the rows against the probe's
// figures on the same platform (its touch to paint, p50 and p99, in us).
void lcdpanel_window_rows(const char *self, const std::vector<std::string> &env, int seconds,
                          double probe_touch_p50_us, double probe_touch_p99_us, double budget_ms_per_s) {
    std::string cmd = "env";
    for (const auto &e : env)
        cmd += " '" + e + "'";
    cmd += std::string(" '") + self + "' --lcdpanel --seconds " + std::to_string(seconds);
    printf("== lcdpanel main window, offscreen, fake API (%d s a row, against ui-probe in this run)\n", seconds);
    FILE *p = popen(cmd.c_str(), "r");
    double f[7] = {};
    const int n = p ? fscanf(p, "%lf %lf %lf %lf %lf %lf %lf", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) : 0;
    const int status = p ? pclose(p) : -1;
    if (n != 7 || status != 0) {
        printf("   the window's child gave no figures\n");
        return;
    }
    // A baseline that spent nothing measurable gives no ratio.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (int i : {1, 2})
        printf("   idle on page %d: %7.3f ms CPU/s (%.2f %% of one core) (<= %.0f ms/s); floor, ui-probe's window: "
               "%.4f ms CPU/s\n",
               i == 1 ? 3 : 0, f[i], f[i] / 10.0, budget_ms_per_s, f[0]);
    const double frame_us = 1e6 / 60;
    printf("   swipe release to paint: p50 %5.0f us p99 %5.0f us, ui-probe touch p50 %5.0f us p99 %5.0f us: ratio %.2f; "
           "p99 %.2f of a 60 Hz frame (<= 0.5)\n",
           f[3], f[4], probe_touch_p50_us, probe_touch_p99_us, ratio(f[4], probe_touch_p99_us), f[4] / frame_us);
    printf("   resident memory: %.0f kB after one tour of every page, %.0f kB after ten: ratio %.3f (<= 1.05)\n", f[5],
           f[6], ratio(f[6], f[5]));
}
