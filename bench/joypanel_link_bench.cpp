// joypanel's vidcore link against vidcore of the joystick keyboard (product
// 13) behind its web service, started as the end-to-end tests start it:
//  1. one enabled poll of ten requests (the output status and the network
//     steps included), against the same ten requests bare (a fresh client
//     each, the same paths and indented bodies): the ratio of their medians
//     (target <= 1.2);
//  2. the GUI thread's time to apply one poll result (the one the real
//     poll gave, after the first three results that resend everything), as
//     a share of the one-second poll period.
// The window's /osd port is fixed: the run is in a private network
// namespace, the device with it.
#include "http_communication.h"
#include "widget.h"

#include "fixture.h"
#include "keypad_peer.h"
#include "netns.h"
#include "root.h"

#include "bench_util.h"

#include <httplib.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 30;

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The poll's ten requests: path with its query and body.
struct Req {
    const char *path;
    const char *group;
    const char *opt;
};
const Req kPoll[] = {
    {"/keyboard?option=getinfo", "board", "get_key_light_color"},
    {"/keyboard?option=getinfo", "board", "get_key_light_bright"},
    {"/keyboard?option=getinfo", "board", "get_ui_mode"},
    {"/keyboard?option=getinfo", "board", "get_key_sounds"},
    {"/keyboard?option=getinfo", "board", "get_tap_sounds_status"},
    {"/system?option=getinfo", "sys_language", "get_sys_language_info"},
    {"/video?option=getinfo", "hdmi", "get_output_info"},
    {"/ctrl_list?option=getinfo", "ctrl_list", "get_ctrl_list"},
    {"/video?option=getinfo", "hdmi", "get_cur_vo_status"},
    {"/network?option=getinfo", "lan", "get_lan_info"},
};

bool bare_poll(int port) {
    bool ok = true;
    for (const Req &r : kPoll) {
        httplib::Client cli("127.0.0.1", port);
        cli.set_read_timeout(5, 0);
        const std::string body = KbJson{{"group", r.group}, {"opt", r.opt}}.dump(4);
        auto res = cli.Post(std::string(r.path) + "&login_check_flag=1", body, "application/json");
        ok = ok && res && !res->body.empty();
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("joypanel_link_bench: joypanel's poll against ten bare requests, and applying its result\n");
    std::string why;
    if (!e2e::private_network_once(&why)) {
        printf("   skipped: no private network namespace for the fixed /osd port (%s)\n", why.c_str());
        return 0;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    e2e::Options o;
    o.product_id = 13;
    o.small_picture = true;
    e2e::Device dev(o);
    if (!dev.start()) {
        printf("   vidcore did not start\n%s\n", dev.log_tail(2000).c_str());
        return 1;
    }
    QApplication app(argc, argv);

    // 1. The poll on this thread, each round with all ten steps.
    Http_com poll;
    poll.poll_timer->stop();
    poll.http_port_refrush(QString::number(dev.http_port()));
    poll.start_http_status(1);
    QString result;
    QObject::connect(&poll, &Http_com::Timedatarefrush, [&](const QString &m) { result = m; });
    std::vector<double> ours, bare;
    bool bare_ok = true;
    for (int i = 0; i < kRounds + 3; ++i) {
        poll.vo_known = 0;
        poll.lan_countdown = 0;
        const double t0 = now_us();
        poll.Refresh_data();
        const double t1 = now_us();
        bare_ok = bare_poll(dev.http_port()) && bare_ok;
        const double t2 = now_us();
        if (i >= 3) {
            ours.push_back(t1 - t0);
            bare.push_back(t2 - t1);
        }
    }

    // The rounds above ask the output mode every time; a running poll asks
    // it once, and its later results no longer carry it (the mode in a
    // result re-lays the whole window).
    const QString first_result = result;
    poll.vo_known = 1;
    poll.lan_countdown = 0;
    poll.Refresh_data();
    const QString steady_result = result;

    // 2. One window, its timers still, applying the real poll's results.
    ui::Root root;
    ui::KeypadPeer peer(root.path());
    std::vector<double> apply, apply_first;
    {
        Widget w;
        for (QTimer *t : w.findChildren<QTimer *>())
            t->stop();
        w.poll_started = 1;
        w.speed_fetched = 1;
        for (int first = 1; first >= 0; --first)
            for (int i = 0; i < kRounds + 3; ++i) {
                const double t0 = now_us();
                QMetaObject::invokeMethod(&w, "onTimeDatarefrush", Qt::DirectConnection,
                                          Q_ARG(QString, first ? first_result : steady_result));
                if (i >= 3)
                    (first ? apply_first : apply).push_back(now_us() - t0);
            }
    }
    dev.stop();

    const double p = bench::median(ours), b = bench::median(bare), a = bench::median(apply);
    const double af = bench::median(apply_first);
    printf("   poll result: %zu bytes, %s\n", size_t(result.toUtf8().size()), bare_ok ? "bare replies all non-empty" : "a bare reply was empty");
    printf("   %-50s %10s %10s %8s %8s\n", "row", "joypanel", "against", "ratio", "target");
    printf("   %-50s %8.0fus %8.0fus %8.3f %8s\n", "one poll of ten requests vs ten bare (median)", p, b, p / b, "<= 1.2");
    printf("   %-50s %8.0fus %8.0fus %8.4f %8s\n", "applying one poll result vs the 1 s period", a, 1e6, a / 1e6, "share");
    printf("   %-50s %8.0fus %8.0fus %8.4f %8s\n", "the first result, output mode in it, vs the 1 s", af, 1e6, af / 1e6,
           "share");
    return 0;
}
