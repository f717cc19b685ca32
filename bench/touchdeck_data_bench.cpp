// touchdeck's live data against vidcore of an encoder-decoder box behind the
// web service, started as the end-to-end tests start it, the window on the
// device's root in this process:
//  1. one dashboard refresh (Setting_refresh) and
//  2. one recorded-file page (get_task_savefiles_list),
// each against the same getinfo round trips bare, with the same connection
// pattern (a fresh client per request, the same paths and indented bodies):
// the ratio of their medians (target <= 1.2), and each as a share of the
// one-second refresh tick. The requests each makes are recorded once
// through a forwarding proxy; the timed runs go straight to the web service. The
// page is of ten recordings on an ext4 card image mounted in the program's
// own mount namespace (a page of none where no such mount can be made).
// The hot-plug play names an array "slots", which Qt's keyword macro would
// take: it comes first.
#include "mount_seam.h"
#include "storage_hotplug.h"

#include "widget.h"

#include "fixture.h"
#include "forwarding_proxy.h"
#include "hostroot.h"
#include "netns.h"
#include "touchdeck_recordings.h"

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
#include <mutex>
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

using Sent = e2e::ForwardingProxy::Sent;

// The same requests bare: a fresh client each, the reply read and dropped.
bool bare_round_trips(int web_port, const std::vector<Sent> &requests) {
    bool ok = true;
    for (const Sent &s : requests) {
        httplib::Client cli("127.0.0.1", web_port);
        cli.set_read_timeout(5, 0);
        auto r = cli.Post(s.target, s.body, "application/json");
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

void row(const char *name, int web_port, const std::vector<Sent> &requests, const std::function<void()> &call,
         int rounds) {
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
           int(requests.size()), o, b, bare_ok ? "" : " (some failed)", o / 1e4, b > 0 ? o / b : 0.0);
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("touchdeck_data_bench: touchdeck's refreshes against vidcore (product 33) behind the web service\n");
    // Before any thread.
    const bool mounts = mount_namespace_make_private() == 0 && access("/dev/loop-control", R_OK | W_OK) == 0;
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
    fs_root_set(dev.root());
    bool card = mounts && storage_hotplug::make_image("/mnt/img/sd.img", 2300,
                                                      {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why);
    if (!dev.start()) {
        printf("   the device did not start\n%s\n", dev.log_tail(2000).c_str());
        return 1;
    }
    int recordings = 0;
    if (card && storage_hotplug::insert(0, "/mnt/img/sd.img") == 0) {
        // The card's task listed (or 30 s gone), then ten recordings.
        bench::card_up(dev);
        recordings = bench::make_recordings(dev, 10);
    } else {
        card = false;
    }
    printf("   card: %s, %d recordings\n", card ? "an ext4 image" : "none (no real mounts here)", recordings);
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
        w.present_storage = card ? 0 : w.get_present_storage();
        auto page = [&] {
            guarded([&] {
                w.file_page = 1;
                w.get_task_savefiles_list();
            });
        };
        std::vector<Sent> of_refresh, of_page;
        {
            e2e::ForwardingProxy proxy(web, 10);
            w.http_port_text = QString::number(proxy.port);
            refresh();
            of_refresh = proxy.take();
            page();
            of_page = proxy.take();
            w.http_port_text = QString::number(web);
        }
        row("Setting_refresh", web, of_refresh, refresh, rounds);
        row("get_task_savefiles_list", web, of_page, page, rounds);
    }
    if (card)
        storage_hotplug::remove(0);
    fs_root_set("");
    dev.stop();
    return 0;
}
