// The Qt programs' test tools and what a program costs:
//  1. the fake API's requests/s against a bare cpp-httplib server giving the
//     same reply, 1 and 8 keep-alive clients (each server in a process of
//     its own, as the programs' vidcore is);
//  2. the probe window's touch and key to its next paint, p50 and p99, on
//     the offscreen platform and on an Xvfb, and p99 against a 60 Hz frame;
//  3. ui-probe's processor time while idle, offscreen and on an Xvfb: the
//     floor a Qt program starts from; lcdpanel's main window
//     (ui_bench_window.cpp), touchdeck and joypanel (ui_bench_programs.cpp)
//     idle against a budget of a share of one core.
//
//     build/bench/ui_bench [--seconds S]
#include "bench_util.h"
#include "display.h"
#include "fake_api.h"
#include "probe_widget.h"

#include <QApplication>
#include <QTest>
#include <QTouchDevice>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kReply[] = "{\"rsp\":\"succeed\",\"status\":\"00000\",\"data\":{\"record_status\":1,\"time\":\"00:01:02\"}}";
const char kBody[] = "{\"group\":\"record\",\"opt\":\"get_record_status\"}";

// The fake in a child process: its port, or -1.
int start_fake(pid_t *pid) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    *pid = fork();
    if (*pid == 0) {
        close(fds[0]);
        ui::FakeApi api;
        api.add({"/record", "getinfo", "record", "get_record_status", kReply});
        std::string why;
        int port = api.start(0, &why) ? api.port() : -1;
        if (write(fds[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(fds[1]);
        for (;;)
            pause();
    }
    close(fds[1]);
    int port = -1;
    if (read(fds[0], &port, sizeof port) != sizeof port)
        port = -1;
    close(fds[0]);
    return port;
}

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The child of `--latency`: touch and key to paint on this process's
// platform; prints "touch P50 P99 key P50 P99" in microseconds.
int latency_child() {
    int argc = 1;
    char name[] = "ui_bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ui::ProbeWidget w;
    w.resize(640, 172);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w, 10000))
        return 1;
    double painted = 0;
    w.on_paint = [&] { painted = now_us(); };
    QTouchDevice *dev = QTest::createTouchDevice();
    std::vector<double> touch, key;
    for (int i = 0; i < 300; ++i) {
        const int before = w.paints;
        const double t0 = now_us();
        if (i % 2 == 0)
            QTest::touchEvent(&w, dev).press(0, QPoint(100 + i % 200, 80), &w);
        else
            QTest::touchEvent(&w, dev).release(0, QPoint(100 + i % 200, 80), &w);
        if (!QTest::qWaitFor([&] { return w.paints > before; }, 2000))
            return 1;
        touch.push_back(painted - t0);
        const int before_key = w.paints;
        const double k0 = now_us();
        QTest::keyClick(&w, Qt::Key_Right);
        if (!QTest::qWaitFor([&] { return w.paints > before_key; }, 2000))
            return 1;
        key.push_back(painted - k0);
    }
    printf("%.0f %.0f %.0f %.0f\n", bench::percentile(touch, 0.5), bench::percentile(touch, 0.99),
           bench::percentile(key, 0.5), bench::percentile(key, 0.99));
    return 0;
}

// Runs this program's latency child with env added; its four figures.
bool latency(const char *self, const std::vector<std::string> &env, double out[4]) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(self);
    argv.push_back("--latency");
    std::string cmd;
    for (const auto &a : argv)
        cmd += "'" + a + "' ";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    int n = fscanf(p, "%lf %lf %lf %lf", &out[0], &out[1], &out[2], &out[3]);
    return pclose(p) == 0 && n == 4;
}

// ui-probe's processor time over `seconds` once it has shown itself.
double idle_cpu_percent(const std::vector<std::string> &env, int seconds) {
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(UI_PROBE_BIN);
    pid_t pid = bench::spawn(argv);
    if (pid <= 0)
        return -1;
    sleep(2); // start-up and first paint, not counted
    const double c0 = bench::pid_cpu(pid);
    sleep(seconds);
    const double c1 = bench::pid_cpu(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return 100.0 * (c1 - c0) / seconds;
}

} // namespace

void widget_paint_rows(int seconds); // ui_bench_widgets.cpp
void request_rows(int seconds);      // ui_bench_requests.cpp
void page_paint_rows(int seconds);   // ui_bench_pages.cpp
void preview_cpu_rows(int seconds);  // ui_bench_pages.cpp
void device_link_rows(int seconds);  // ui_bench_link.cpp
void page_paint_rows2(int seconds);  // ui_bench_pages2.cpp
int lcdpanel_window_child(int seconds); // ui_bench_window.cpp
void lcdpanel_window_rows(const char *self, const std::vector<std::string> &env, int seconds,
                          double probe_touch_p50_us, double probe_touch_p99_us, double budget_ms_per_s);
int program_idle_child(const char *name, int seconds); // ui_bench_programs.cpp
void program_idle_rows(const char *self, const std::vector<std::string> &env, int seconds, double probe_ms_per_s,
                       double budget_ms_per_s);

namespace {

// What an idle page may cost: a user weighs the share of a core a screen
// takes that nobody touches (the devices have two cores; the picture's
// work needs them), not its ratio to an empty window, which is the floor.
constexpr double kIdleBudgetMsPerS = 20; // 2 % of one core

} // namespace

int main(int argc, char **argv) {
    int seconds = 3;
    bool window_child = false;
    const char *program_child = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--latency"))
            return latency_child();
        if (!strcmp(argv[i], "--lcdpanel"))
            window_child = true;
        if (!strcmp(argv[i], "--program") && i + 1 < argc)
            program_child = argv[++i];
        if (!strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(1, atoi(argv[++i]));
    }
    if (window_child)
        return lcdpanel_window_child(seconds);
    if (program_child)
        return program_idle_child(program_child, seconds);

    // 1. Requests/s. Both servers start before this process has threads.
    pid_t fake_pid = -1;
    const int fake_port = start_fake(&fake_pid);
    bench::BareServer bare({{"/record", {"getinfo", kReply}}});
    const int bare_port = bare.start();
    if (fake_port <= 0 || bare_port <= 0) {
        fprintf(stderr, "ui_bench: a server did not start\n");
        return 1;
    }
    printf("== fake API against a bare cpp-httplib server, same reply (%d s a row, 1 s windows in turn)\n", seconds);
    auto ok = [](const std::string &b) { return b == kReply; };
    for (int conns : {1, 8}) {
        // One-second windows of each in turn, so a change in the machine's
        // load falls on both servers alike.
        bench::Samples fs, bs;
        for (int w = 0; w < seconds; ++w) {
            bench::drive(fake_port, "/record?option=getinfo", kBody, conns, 300, 1000, ok, fs);
            bench::drive(bare_port, "/record?option=getinfo", kBody, conns, 300, 1000, ok, bs);
        }
        const bench::RunResult f = bench::summarize(fs), b = bench::summarize(bs);
        printf("   %d client%s: fake %8.0f req/s (p99 %5.0f us, %zu errors), bare %8.0f req/s: ratio %.2f (>= 0.9)\n",
               conns, conns == 1 ? " " : "s", f.rps, f.p99_us, fs.errors, b.rps, b.rps > 0 ? f.rps / b.rps : 0.0);
    }
    kill(fake_pid, SIGKILL);
    waitpid(fake_pid, nullptr, 0);

    // 2. Input to paint.
    printf("== probe window: input to its next paint (300 of each)\n");
    ui::Display display;
    std::string why;
    const bool have_display = display.start(640, 172, &why);
    if (!have_display)
        fprintf(stderr, "ui_bench: no Xvfb: %s\n", why.c_str());
    const std::string fonts = "FONTCONFIG_FILE=" + ui::fonts_config();
    struct Row {
        const char *name;
        std::vector<std::string> env;
    };
    const std::string runtime = ui::make_runtime_dir();
    std::vector<Row> rows = {{"offscreen", {"QT_QPA_PLATFORM=offscreen", fonts, "XDG_RUNTIME_DIR=" + runtime}}};
    if (have_display)
        rows.push_back({"Xvfb     ", display.env()});
    const double frame_us = 1e6 / 60;
    double offscreen_touch[2] = {0, 0};
    for (const auto &r : rows) {
        double f[4];
        if (!latency(argv[0], r.env, f)) {
            printf("   %s: the probe did not paint\n", r.name);
            continue;
        }
        if (&r == &rows.front()) {
            offscreen_touch[0] = f[0];
            offscreen_touch[1] = f[1];
        }
        printf("   %s: touch p50 %5.0f us p99 %5.0f us (%.2f of a 60 Hz frame), key p50 %5.0f us p99 %5.0f us "
               "(%.2f) (<= 0.5)\n",
               r.name, f[0], f[1], f[1] / frame_us, f[2], f[3], f[3] / frame_us);
    }

    // 3. Idle.
    printf("== ui-probe idle, processor time over %d s\n", seconds * 2);
    double probe_offscreen_ms = 0;
    for (const auto &r : rows) {
        const double percent = idle_cpu_percent(r.env, seconds * 2);
        if (&r == &rows.front())
            probe_offscreen_ms = percent * 10;
        printf("   %s: %.2f %% of one core\n", r.name, percent);
    }
    lcdpanel_window_rows(argv[0], rows.front().env, seconds, offscreen_touch[0], offscreen_touch[1], kIdleBudgetMsPerS);
    printf("== touchdeck and joypanel, idle (%d s a row)\n", seconds * 2);
    program_idle_rows(argv[0], rows.front().env, seconds * 2, probe_offscreen_ms, kIdleBudgetMsPerS);
    if (!runtime.empty())
        rmdir(runtime.c_str());

    widget_paint_rows(seconds);
    request_rows(seconds);
    page_paint_rows(seconds);
    preview_cpu_rows(seconds);
    device_link_rows(seconds);
    page_paint_rows2(seconds);
    return 0;
}
