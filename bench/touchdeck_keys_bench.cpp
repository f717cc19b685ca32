// touchdeck's one-second refresh and its keys against vidcore of an
// encoder-decoder box behind the web service, started as the end-to-end
// tests start it, the window on the device's root in this process:
//  1. the share of the one-second tick that on_timer_overflow holds the
//     GUI thread on screens 3, 4, 13 and 14 (median of the rounds; target
//     below 0.05);
//  2. the time per key of 200 Down keys posted to /osd on the recorded-file
//     list, from the POST to the end of its handling on the GUI thread,
//     against a bare loopback POST to a cpp-httplib server answering what
//     /osd answers (the floor), as a ratio of the medians.
// The file list is of twelve recordings on an ext4 card image mounted in
// the program's own mount namespace, more than a page (a list of none where
// no such mount can be made). The /osd port is fixed: the run is in a
// private network namespace.
// The hot-plug play names an array "slots", which Qt's keyword macro would
// take: it comes first.
#include "mount_seam.h"
#include "storage_hotplug.h"

#include "widget.h"

#include "bench_util.h"
#include "fixture.h"
#include "hostroot.h"
#include "netns.h"
#include "touchdeck_recordings.h"

#include <httplib.h>

#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace {

constexpr int kDownKeys = 200;
constexpr int kWarmKeys = 10;
constexpr int kRecordings = 12;
constexpr const char *kDownBody = R"({"group":"osd","opt":"set_key","data":{"key":108}})";
constexpr const char *kOsdReply = R"({"status":"00000","rsp":"succeed"})";

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("touchdeck_keys_bench: touchdeck's refresh tick and keys against vidcore (product 33) behind the web "
           "service\n");
    // Before any thread.
    const bool mounts = mount_namespace_make_private() == 0 && access("/dev/loop-control", R_OK | W_OK) == 0;
    std::string why;
    if (!e2e::private_network_once(&why)) {
        printf("   skipped: no private network namespace for the fixed /osd port (%s)\n", why.c_str());
        return 0;
    }
    bench::BareServer bare({{"/osd", {"setinfo", kOsdReply}}});
    const int bare_port = bare.start();
    e2e::Options opt;
    opt.product_id = 33;
    opt.private_network = true;
    opt.small_picture = true;
    e2e::Device dev(opt);
    fs_root_set(dev.root());
    bool card = mounts && storage_hotplug::make_image("/mnt/img/sd.img", 2300,
                                                      {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why);
    if (bare_port < 0 || !dev.start()) {
        printf("   the bare server or the device did not start\n%s\n", dev.log_tail(2000).c_str());
        return 1;
    }
    int recordings = 0;
    if (card && storage_hotplug::insert(0, "/mnt/img/sd.img") == 0 && bench::card_up(dev)) {
        dev.api("/storage?option=setinfo", R"({"group":"choose_storage_path","data":{"storage_id":0}})");
        recordings = bench::make_recordings(dev, kRecordings);
    } else {
        card = false;
    }
    printf("   card: %s, %d recordings\n", card ? "an ext4 image" : "none (no real mounts here)", recordings);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    int rounds = 20;
    if (const char *r = getenv("TD_BENCH_ROUNDS"))
        rounds = std::max(1, atoi(r));
    std::vector<std::pair<int, double>> tick_share;
    std::vector<double> key_us, bare_us;
    bool keys_ok = true;
    {
        Widget w;
        w.overflow_timer->stop();
        w.change_timer->stop();
        w.play_timer->stop();
        w.show();
        // No first-use page and no idle return: the refresh of the screen
        // itself is timed.
        w.first_use_known = 1;
        Widget::Set_time_of_day_ms(12 * 3600 * 1000);
        for (int screen : {3, 4, 13, 14}) {
            w.cur_screen = screen;
            w.prev_screen = 3;
            try {
                w.Screen_switch();
            } catch (const std::exception &e) {
                printf("   screen %d opened with a failed fill: %s\n", screen, e.what());
            }
            std::vector<double> us;
            for (int i = 0; i < rounds + 3; ++i) {
                w.last_key_time = Widget::Time_of_day_ms();
                const double t0 = now_us();
                w.on_timer_overflow();
                const double t1 = now_us();
                if (i >= 3)
                    us.push_back(t1 - t0);
                if (w.cur_screen != screen)
                    printf("   the refresh left screen %d for %d\n", screen, w.cur_screen);
            }
            tick_share.push_back({screen, bench::median(us) / 1e6});
        }
        Widget::Set_time_of_day_ms(-1);

        // The Down keys on the recorded-file list, each awaited to the end
        // of its handling (counted after the window's own handler).
        std::atomic<int> handled{0};
        QObject::connect(&w, &Widget::server_instruction, &w, [&] { ++handled; }, Qt::QueuedConnection);
        w.cur_screen = 4;
        w.file_page = 1;
        w.file_row = 0;
        w.Screen_switch();
        std::thread client([&] {
            httplib::Client deck("127.0.0.1", 9458), peer("127.0.0.1", bare_port);
            for (httplib::Client *c : {&deck, &peer}) {
                c->set_keep_alive(false);
                c->set_read_timeout(10, 0);
            }
            for (int i = 0; i < kWarmKeys + kDownKeys && keys_ok; ++i) {
                const int before = handled;
                const double t0 = now_us();
                auto r = deck.Post("/osd?option=setinfo", kDownBody, "application/json");
                keys_ok = r && r->status == 200;
                const double limit = now_us() + 20e6;
                while (keys_ok && (handled == before || w.key_busy != 0) && now_us() < limit)
                    std::this_thread::yield();
                const double t1 = now_us();
                keys_ok = keys_ok && handled != before;
                const double b0 = now_us();
                auto p = peer.Post("/osd?option=setinfo", kDownBody, "application/json");
                const double b1 = now_us();
                keys_ok = keys_ok && p && p->status == 200;
                if (i >= kWarmKeys) {
                    key_us.push_back(t1 - t0);
                    bare_us.push_back(b1 - b0);
                }
            }
            QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
        });
        app.exec();
        client.join();
        printf("   the file list ended on page %d, row %d\n", w.file_page, w.file_row);
    }
    if (card)
        storage_hotplug::remove(0);
    fs_root_set("");
    dev.stop();
    if (!keys_ok)
        printf("   a Down key was not handled\n");
    printf("   %-52s %12s %12s %8s\n", "row", "touchdeck", "bare", "ratio");
    for (const auto &s : tick_share)
        printf("   %-52s %11.1fms %12s %8.4f (target < 0.05)\n",
               ("on_timer_overflow on screen " + std::to_string(s.first) + ", share of the 1 s tick").c_str(),
               s.second * 1e3, "1000.0ms", s.second);
    const double k = bench::median(key_us), b = bench::median(bare_us);
    printf("   %-52s %10.0fus %10.0fus %8.2f\n", "Down key on the file list, POST to handled (median)", k, b,
           b > 0 ? k / b : 0.0);
    return keys_ok ? 0 : 1;
}
