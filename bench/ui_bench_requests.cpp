// lcdpanel's request layer:
//  1. sendApiRequest, a connection per call as the layer makes it, against
//     a bare cpp-httplib client posting the same body to the same fake
//     (requests/s and p99, 1 s windows in turn; target ratio >= 0.9);
//  2. the poller's cycle on the page with the most requests (the PTZ and
//     exposure page: Wi-Fi status, the dashboard pair, the LCD, the Wi-Fi
//     MAC and seven camera and PTZ getters) against vidcore behind the web
//     service, started as the end-to-end tests start it: its wall time
//     against the poller's one-second period.
#include "api.h"
#include "bench_util.h"
#include "fake_api.h"
#include "fixture.h"

#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {
namespace requests_bench {

const char kSpeedReply[] =
    "{\"rsp\":\"succeed\",\"status\":\"00000\",\"data\":{\"pan\":3,\"tilt\":3,\"zoom\":5,\"focus\":4}}";

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The fake in a child process, as vidcore runs in its own; its port, or -1.
int start_speed_fake(pid_t *pid) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    *pid = fork();
    if (*pid == 0) {
        close(fds[0]);
        ui::FakeApi api;
        api.add({"/ptz", "getinfo", "ptz", "get_ptz_speed", kSpeedReply});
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

struct Window {
    std::vector<double> lat_us;
    size_t errors = 0;
    double run_us = 0;
};

// Calls `one` back to back for `ms`; each call's time.
template <class Fn> void run_window(int ms, Window &w, Fn one) {
    const double t0 = now_us(), end = t0 + ms * 1000.0;
    double t = t0;
    while (t < end) {
        const bool ok = one();
        const double t1 = now_us();
        w.lat_us.push_back(t1 - t);
        if (!ok)
            ++w.errors;
        t = t1;
    }
    w.run_us += t - t0;
}

void transport_row(int seconds) {
    pid_t pid = -1;
    const int port = start_speed_fake(&pid);
    if (port <= 0) {
        printf("   the fake did not start\n");
        return;
    }
    set_http_port(QString::number(port));
    api_set_thread_class(ApiThread::kWorker);
    const ApiJson request = {{"group", "ptz"}, {"opt", "get_ptz_speed"}};
    const std::string body = request.dump(4);
    const ApiTimeouts t = api_timeouts();
    auto ours = [&] {
        std::string path = "/ptz?option=getinfo";
        const ApiReply r = sendApiRequest(path, request);
        return api_reply_ok(r);
    };
    auto bare = [&] {
        httplib::Client cli("127.0.0.1", port);
        cli.set_connection_timeout(0, t.connect_ms * 1000);
        cli.set_read_timeout(0, t.worker_io_ms * 1000);
        cli.set_write_timeout(0, t.worker_io_ms * 1000);
        auto res = cli.Post("/ptz?option=getinfo&login_check_flag=1", body, "application/json");
        return res && res->status == 200 && !res->body.empty();
    };
    Window o, b;
    for (int i = 0; i < 200; ++i) // warm-up
        ours(), bare();
    for (int w = 0; w < seconds; ++w) {
        run_window(500, o, ours);
        run_window(500, b, bare);
    }
    const double o_rps = o.lat_us.size() / (o.run_us / 1e6), b_rps = b.lat_us.size() / (b.run_us / 1e6);
    printf("   sendApiRequest %7.0f req/s (p50 %5.0f us, p99 %5.0f us, %zu errors), bare client %7.0f req/s "
           "(p99 %5.0f us): ratio %.2f (>= 0.9)\n",
           o_rps, bench::percentile(o.lat_us, 0.5), bench::percentile(o.lat_us, 0.99), o.errors, b_rps,
           bench::percentile(b.lat_us, 0.99), b_rps > 0 ? o_rps / b_rps : 0.0);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    set_http_port(QString());
}

// One poll cycle on the PTZ and exposure page, in the poller's order; the
// number of requests whose result shows that they were answered "00000"
// (the two integer getters' results do not tell, nor does the dashboard's
// own, which its network summary's answer stands for).
int page5_cycle(const QString &port, int *requests) {
    int ok = 0;
    *requests = 0;
    auto count = [&](bool good) {
        ++*requests;
        ok += good ? 1 : 0;
    };
    auto uncounted = [&](int) { ++*requests; };
    const ApiJson wifi = api_wifi_request(0, {{"group", "wifi"}, {"opt", "get_wifi_info"}}, port, 5);
    count(wifi.value("status", "") == "00000");
    // The dashboard pair: the summary, then the network state, in one
    // call whose result is the second one's.
    DashboardNetInfo summary;
    uncounted(0);
    count(api_get_all_net_info(summary) == "00000");
    LcdInfo lcd;
    count(api_get_lcd_info(lcd) == "00000");
    WifiInfo mac;
    count(api_get_wifi_info(mac) == "00000");
    uncounted(api_get_ae_lock_status());
    count(!api_get_exposure_info().is_null());
    count(!api_get_aperture().is_null());
    count(!api_get_white_balance_info().is_null());
    count(!api_get_nr_info().is_null());
    uncounted(api_get_style_info());
    count(api_get_ptz_speed().valid != 0);
    return ok;
}

void poller_row(int seconds) {
    e2e::Options opt;
    opt.small_picture = true;
    e2e::Device dev(opt);
    if (!dev.start()) {
        printf("   vidcore did not start\n%s\n", dev.log_tail(2000).c_str());
        return;
    }
    const QString port = QString::number(dev.http_port());
    set_http_port(port);
    api_set_thread_class(ApiThread::kWorker);
    std::vector<double> wall_ms;
    int requests = 0, answered = 0;
    for (int i = 0; i < 3; ++i) // warm-up: first answers load settings
        page5_cycle(port, &requests);
    const double end = now_us() + seconds * 1e6;
    while (now_us() < end || wall_ms.size() < 10) {
        const double t0 = now_us();
        answered = page5_cycle(port, &requests);
        wall_ms.push_back((now_us() - t0) / 1000);
    }
    printf("   %d requests a cycle (%d of the %d that show it answered \"00000\"), %zu cycles: p50 %.1f ms, "
           "p99 %.1f ms, max %.1f ms (%.3f of the 1 s poll period)\n",
           requests, answered, requests - 3, wall_ms.size(), bench::percentile(wall_ms, 0.5),
           bench::percentile(wall_ms, 0.99), bench::percentile(wall_ms, 1.0), bench::percentile(wall_ms, 0.99) / 1000);
    set_http_port(QString());
    dev.stop();
}

} // namespace requests_bench
} // namespace

void request_rows(int seconds) {
    printf("== lcdpanel's transport: sendApiRequest against a bare cpp-httplib client, a connection per call, "
           "the same body to the same fake (%d s each, 0.5 s windows in turn)\n",
           seconds);
    requests_bench::transport_row(seconds);
    printf("== lcdpanel's poll cycle on the PTZ and exposure page against vidcore behind the web service\n");
    requests_bench::poller_row(seconds);
}
