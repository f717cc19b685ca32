// touchdeck's live data against vidcore of an encoder-decoder box behind the
// web service, started as the end-to-end tests start it, the window on the
// device's root in this process:
//  1. one dashboard refresh (Setting_refresh) and
//  2. one recorded-file page (get_task_savefiles_list),
// each against the same number of bare getinfo round trips with the same
// connection pattern (a fresh client per request, an indented body): the
// ratio of their medians (target <= 1.2), and each as a share of the
// one-second refresh tick. The requests each makes are counted once through
// a forwarding proxy; the timed runs go straight to the web service.
#include "widget.h"

#include "fixture.h"
#include "hostroot.h"
#include "netns.h"

#include <httplib.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace {

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts the requests it hands on to the web service.
struct CountingProxy {
    httplib::Server srv;
    std::thread thread;
    std::atomic<int> count{0};
    int port = -1;

    explicit CountingProxy(int web_port) {
        srv.Post(R"(/.*)", [this, web_port](const httplib::Request &req, httplib::Response &res) {
            ++count;
            httplib::Client cli("127.0.0.1", web_port);
            cli.set_read_timeout(10, 0);
            auto r = cli.Post(req.target, req.body, "application/json");
            if (r) {
                res.status = r->status;
                res.set_content(r->body, "application/json");
            } else {
                res.status = 502;
            }
        });
        port = srv.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { srv.listen_after_bind(); });
    }
    ~CountingProxy() {
        srv.stop();
        thread.join();
    }
};

// n getinfo round trips as the window makes them: a fresh client each.
bool bare_round_trips(int web_port, int n) {
    const std::string body = e2e::Json{{"group", "get_present_storage"}}.dump(4);
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        httplib::Client cli("127.0.0.1", web_port);
        cli.set_read_timeout(5, 0);
        auto r = cli.Post("/storage?option=getinfo&login_check_flag=1", body, "application/json");
        ok = ok && r && !r->body.empty();
        cli.stop();
    }
    return ok;
}

template <class Fn> double time_us(Fn fn) {
    const double t0 = now_us();
    fn();
    return now_us() - t0;
}

void row(const char *name, Widget &w, int web_port, int requests, const std::function<void()> &call, int rounds) {
    std::vector<double> ours, bare;
    bool bare_ok = true;
    for (int i = 0; i < 3; ++i) // warm-up
        call(), bare_round_trips(web_port, requests);
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(time_us(call));
        bare.push_back(time_us([&] { bare_ok = bare_round_trips(web_port, requests) && bare_ok; }));
    }
    const double o = median(ours), b = median(bare);
    printf("   %-28s %2d requests: %7.0f us, bare %7.0f us%s, %5.2f%% of the 1 s tick: ratio %.2f (<= 1.2)\n", name,
           requests, o, b, bare_ok ? "" : " (some failed)", o / 1e4, b > 0 ? o / b : 0.0);
    (void)w;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("touchdeck_data_bench: touchdeck's refreshes against vidcore (product 33) behind the web service\n");
    std::string why;
    if (!e2e::private_network_once(&why)) {
        printf("   skipped: no private network namespace for the fixed /osd port (%s)\n", why.c_str());
        return 0;
    }
    e2e::Options opt;
    opt.product_id = 33;
    opt.private_network = true;
    opt.small_picture = true;
    e2e::Device dev(opt);
    if (!dev.start()) {
        printf("   the device did not start\n%s\n", dev.log_tail(2000).c_str());
        return 1;
    }
    fs_root_set(dev.root());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    int rounds = 20;
    if (const char *r = getenv("TD_BENCH_ROUNDS"))
        rounds = std::max(1, atoi(r));
    {
        Widget w;
        w.overflow_timer->stop();
        w.change_timer->stop();
        w.play_timer->stop();
        const int web = dev.http_port();
        // A refresh that meets a reply it cannot read raises, as on the
        // device, to the caller: the key dispatch and the tick catch it.
        bool failed = false;
        auto guarded = [&](const std::function<void()> &fn) {
            try {
                fn();
            } catch (const std::exception &e) {
                if (!failed)
                    printf("   a refresh ended early: %s\n", e.what());
                failed = true;
            }
        };
        auto refresh = [&] { guarded([&] { w.Setting_refresh(); }); };
        auto page = [&] {
            guarded([&] {
                w.file_page = 1;
                w.get_task_savefiles_list();
            });
        };
        int n_refresh = 0, n_page = 0;
        {
            CountingProxy proxy(web);
            w.http_port_text = QString::number(proxy.port);
            refresh();
            n_refresh = proxy.count.exchange(0);
            page();
            n_page = proxy.count.exchange(0);
            w.http_port_text = QString::number(web);
        }
        row("Setting_refresh", w, web, n_refresh, refresh, rounds);
        row("get_task_savefiles_list", w, web, n_page, page, rounds);
    }
    fs_root_set("");
    dev.stop();
    return 0;
}
