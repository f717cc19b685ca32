// touchdeck's shell, on a 1920x1080 Xvfb of its own, against bare peers in
// the same run:
//  1. a key: the POST of "set_key" 580 (the menu key) on screen 3 to the
//     "set_osd_state" 1 request the menu's opening sends, as the fake API
//     receives it; p50/p99 over 500 keys against a bare loopback POST to a
//     cpp-httplib server (bench::BareServer) answering what /osd answers;
//  2. start-up: the window's constructor to its first painted frame, and
//     the resident memory it adds, against a bare window of 461 plain
//     widgets (the form's count), each in a fresh process of its own.
// The window's /osd port is fixed: the run is in a private network
// namespace.
#include "widget.h"

#include "bench_util.h"
#include "display.h"
#include "fake_api.h"
#include "netns.h"
#include "root.h"

#include <httplib.h>

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kKeys = 500;
constexpr int kWarmKeys = 20;
constexpr int kStarts = 5;
constexpr int kPlainWidgets = 461;
constexpr const char *kKeyBody = R"({"group":"osd","opt":"set_key","data":{"key":580}})";
constexpr const char *kOsdReply = R"({"status":"00000","rsp":"succeed"})";
constexpr const char *kHardware = R"({"status":"00000","data":{"hardware_version":"V1.0"}})";

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The time of the first paint a widget gets.
struct PaintWatch : QObject {
    double painted = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint && painted == 0)
            painted = now_us();
        return false;
    }
};

void use_display(const ui::Display &display) {
    for (const std::string &kv : display.env()) {
        const size_t eq = kv.find('=');
        setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
}

// The fake API of a window: its hardware description, vidcore's answer to
// the OSD state.
void fake_rows(ui::FakeApi &api) {
    api.add({"/system", "getinfo", "get_hardware_version", "", kHardware});
    api.add({"/osd", "setinfo", "ui", "set_osd_state", kOsdReply});
}

struct Start {
    double us = 0;
    long rss_kb = 0;
};

// One start-up in a child of its own: constructor (or the bare window's
// making) to the end of its first paint, and the resident memory added.
// -1 us when it failed.
Start start_once(bool touchdeck, int argc, char **argv) {
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, 0};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Start s{-1, 0};
        {
            ui::Root root;
            ui::FakeApi api;
            fake_rows(api);
            std::string why;
            if (api.start(root.port("http"), &why)) {
                QApplication app(argc, argv);
                PaintWatch watch;
                const long before = rss_kb();
                const double t0 = now_us();
                QWidget *w = nullptr;
                if (touchdeck) {
                    w = new Widget;
                } else {
                    w = new QWidget;
                    w->resize(1920, 1080);
                    for (int i = 0; i < kPlainWidgets; ++i)
                        (new QWidget(w))->setGeometry((i * 37) % 1800, (i * 23) % 1000, 54, 12);
                }
                w->installEventFilter(&watch);
                w->show();
                const double limit = t0 + 60e6;
                while (watch.painted == 0 && now_us() < limit)
                    app.processEvents(QEventLoop::AllEvents, 50);
                if (watch.painted > 0) {
                    // The paint itself, delivered.
                    app.processEvents();
                    s = {now_us() - t0, rss_kb() - before};
                }
                delete w;
            }
            api.stop();
        }
        (void)!write(fds[1], &s, sizeof s);
        _exit(0);
    }
    close(fds[1]);
    Start s{-1, 0};
    if (pid < 0 || read(fds[0], &s, sizeof s) != sizeof s)
        s = {-1, 0};
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return s;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("touchdeck_shell_bench: touchdeck's key path and start-up on a 1920x1080 Xvfb\n");
    std::string why;
    // Before any thread.
    if (!e2e::private_network_once(&why)) {
        printf("   skipped: no private network namespace for the fixed /osd port (%s)\n", why.c_str());
        return 0;
    }
    bench::BareServer bare({{"/osd", {"setinfo", kOsdReply}}});
    const int bare_port = bare.start();
    ui::Display display;
    if (bare_port < 0 || !display.start(1920, 1080, &why)) {
        printf("   no bare server or display: %s\n", why.c_str());
        return 1;
    }
    use_display(display);

    // Start-ups first, each in a fresh child, taken turn about.
    std::vector<double> ours_us, bare_us, ours_kb, bare_kb;
    for (int i = 0; i < kStarts; ++i) {
        const Start b = start_once(false, argc, argv);
        const Start t = start_once(true, argc, argv);
        if (b.us < 0 || t.us < 0) {
            printf("   a start-up failed\n");
            return 1;
        }
        bare_us.push_back(b.us), bare_kb.push_back(double(b.rss_kb));
        ours_us.push_back(t.us), ours_kb.push_back(double(t.rss_kb));
    }

    // The key path, in this process from here on.
    ui::Root root;
    ui::FakeApi api;
    fake_rows(api);
    if (!api.start(root.port("http"), &why)) {
        printf("   the fake API did not start: %s\n", why.c_str());
        return 1;
    }
    std::vector<double> key_us, bare_post_us;
    bool ok = true;
    {
        QApplication app(argc, argv);
        Widget w;
        w.overflow_timer->stop();
        w.change_timer->stop();
        w.play_timer->stop();
        w.show();
        std::thread client([&] {
            httplib::Client deck("127.0.0.1", 9458), peer("127.0.0.1", bare_port);
            for (httplib::Client *c : {&deck, &peer}) {
                c->set_keep_alive(false);
                c->set_read_timeout(5, 0);
            }
            for (int i = 0; i < kWarmKeys + kKeys && ok; ++i) {
                // Screen 3 again, no screen up.
                QMetaObject::invokeMethod(
                    &w,
                    [&w] {
                        w.Hide_all_screens();
                        w.cur_screen = 3;
                    },
                    Qt::BlockingQueuedConnection);
                const int seq = int(api.requests().size());
                const double t0 = now_us();
                auto r = deck.Post("/osd?option=setinfo", kKeyBody, "application/json");
                auto sent = api.wait_for("/osd", "set_osd_state", 10000, seq);
                const double t1 = now_us();
                ok = r && r->status == 200 && sent && sent->json()["data"].value("osd_state", -1) == 1;
                const double b0 = now_us();
                auto p = peer.Post("/osd?option=setinfo", kKeyBody, "application/json");
                const double b1 = now_us();
                ok = ok && p && p->status == 200;
                if (i >= kWarmKeys) {
                    key_us.push_back(t1 - t0);
                    bare_post_us.push_back(b1 - b0);
                }
            }
            QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
        });
        app.exec();
        client.join();
    }
    api.stop();
    if (!ok) {
        printf("   a key did not reach the fake API as \"set_osd_state\" 1\n");
        return 1;
    }

    const double k50 = bench::percentile(key_us, 0.5), k99 = bench::percentile(key_us, 0.99);
    const double b50 = bench::percentile(bare_post_us, 0.5), b99 = bench::percentile(bare_post_us, 0.99);
    printf("   %-46s %10s %10s %8s\n", "row", "touchdeck", "bare", "ratio");
    printf("   %-46s %8.0fus %8.0fus %8.2f\n", "set_key 580 to set_osd_state 1, p50", k50, b50, b50 > 0 ? k50 / b50 : 0);
    printf("   %-46s %8.0fus %8.0fus %8.2f\n", "set_key 580 to set_osd_state 1, p99", k99, b99, b99 > 0 ? k99 / b99 : 0);
    const double s_ours = bench::median(ours_us), s_bare = bench::median(bare_us);
    const double m_ours = bench::median(ours_kb), m_bare = bench::median(bare_kb);
    printf("   %-46s %8.1fms %8.1fms %8.2f\n", "start-up to first painted frame (median of 5)", s_ours / 1e3,
           s_bare / 1e3, s_bare > 0 ? s_ours / s_bare : 0);
    printf("   %-46s %8.1fMB %8.1fMB %8.2f\n", "resident memory added by the window", m_ours / 1024, m_bare / 1024,
           m_bare > 0 ? m_ours / m_bare : 0);
    printf("   (%d keys after %d warm-up; the bare window is %d plain widgets; no target set)\n", kKeys, kWarmKeys,
           kPlainWidgets);
    return 0;
}
