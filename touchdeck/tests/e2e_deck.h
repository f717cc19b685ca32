// One encoder-decoder box with its real vidcore behind the web service
// stand-in and one window on its root, for a whole end-to-end test
// program: the bluetooth service stand-in planted on its fixed port, an
// ext4 card image where real mounts can be made, the window's own timers
// stopped (the tests run the refreshes they need). The programs run in
// their private network namespace.
#pragma once

#include "widget.h"
#include "worker.h"

#include "fixture.h"
#include "hostroot.h"
#include "input.h"
#include "kit.h"
// The hot-plug play names an array "slots", which Qt's keyword macro would
// take.
#ifdef slots
#undef slots
#define TD_E2E_DECK_SLOTS_MACRO
#endif
#include "hotplug_device.h"
#ifdef TD_E2E_DECK_SLOTS_MACRO
#define slots Q_SLOTS
#undef TD_E2E_DECK_SLOTS_MACRO
#endif
#include "test_main.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace td_e2e {

using e2e::Json;

// Runs the window's queued events until done() holds, at most limit_ms
// (scaled).
inline bool wait_gui(const std::function<bool()> &done, int limit_ms) {
    return e2e::poll_until(
        [&] {
            QCoreApplication::processEvents();
            return done();
        },
        limit_ms, 20);
}

struct LiveDeck {
    e2e::Device *dev = nullptr;
    Widget *w = nullptr;
    bool started = false;
    // Cards are ext4 images mounted for real in the program's own mount
    // namespace (made before the tests run).
    bool mounts = false;

    // Notifications the window has handled (counted after its own handler).
    int dispatched = 0;

    // From SetUpTestSuite; `show` puts the window on the display, `prepare`
    // (when given) readies the root before the device starts; the device is
    // an encoder-decoder box of the model `product`.
    void up(bool show, const std::function<void(const e2e::Device &)> &prepare = nullptr, int product = 33) {
        if (!ui::private_network_why().empty())
            return;
        mounts = real_mounts_unavailable() == nullptr;
        e2e::Options o;
        o.product_id = product;
        o.private_network = true;
        o.small_picture = true;
        dev = new e2e::Device(o);
        // The bluetooth service of the model, on its fixed port.
        const std::string apps = dev->root() + "/mnt/apps";
        std::filesystem::create_directories(apps);
        std::filesystem::copy_file(PAIRCTL_PEER_BIN, apps + "/pairctl",
                                   std::filesystem::copy_options::overwrite_existing);
        chmod((apps + "/pairctl").c_str(), 0755);
        fs_root_set(dev->root());
        std::string why;
        if (mounts && !storage_hotplug::make_image("/mnt/img/sd.img", 2300,
                                                   {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"}, &why)) {
            std::printf("no card image: %s\n", why.c_str());
            mounts = false;
        }
        if (prepare)
            prepare(*dev);
        started = dev->start();
        if (!started)
            return;
        w = new Widget;
        w->set_request_timeout_ms(10000);
        // A test steps a refresh and reads its effect at once: the refreshes
        // read inline, not from the round before.
        w->polls_inline = true;
        w->overflow_timer->stop();
        w->change_timer->stop();
        w->play_timer->stop();
        QObject::connect(w, &Widget::server_instruction, w, [this] { ++dispatched; }, Qt::QueuedConnection);
        if (show)
            w->show();
    }
    // Posts `code` to the window's /osd route as vidcore does and waits
    // until the window has handled it.
    bool press(int code) {
        const int before = dispatched;
        if (ui::post_key(code) != 200)
            return false;
        return wait_gui([&] { return w->key_busy == 0 && dispatched != before; }, 15000);
    }
    // Up or down on the current screen until its focused row is `row`, as
    // a person steps the focus to the row they want.
    bool to_row(int row) {
        const int screen = w->cur_screen;
        for (int n = 0; n < 30 && w->focus_row[screen] != row; ++n) {
            const int was = w->focus_row[screen];
            if (!press(row > was ? 108 : 103) || w->cur_screen != screen || w->focus_row[screen] == was)
                return false;
        }
        return w->focus_row[screen] == row;
    }
    // The record key, again past the API's 3 s guard and while no recording
    // job waits, until the refresh shows the record state `state` (1
    // recording, 0 not).
    bool record_key_until(int state) {
        int64_t asked = 0;
        return wait_gui(
            [&] {
                tick();
                if (w->record_state == state)
                    return true;
                const int64_t now = get_monotonic_us() / 1000;
                Time_consum_msg m;
                Time_consum_msg::fetch(m);
                if (now - asked > 3500 && m.rec_pending == 0) {
                    ui::post_key(393);
                    asked = now;
                }
                return false;
            },
            60000);
    }
    // The one-second refresh, once, as its timer would run it.
    bool tick() {
        if (!ui::fire(w->overflow_timer))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    // From TearDownTestSuite.
    void down() {
        delete w;
        w = nullptr;
        if (dev && mounts)
            storage_hotplug::remove(0);
        if (dev)
            dev->stop();
        delete dev;
        dev = nullptr;
        fs_root_set("");
    }
    // Empty, or why the test cannot run (for its SetUp).
    std::string unusable() const {
        if (!ui::private_network_why().empty())
            return ui::private_network_why();
        if (!started)
            return "the device did not start: " + (dev ? dev->log_tail(4000) : std::string());
        return std::string();
    }
    std::string file(const std::string &device_path) const { return e2e::slurp(dev->root() + device_path); }

    // The card image in the SD slot, until vidcore lists the card's record
    // task and reports it mounted; false when that does not come.
    bool insert_card() {
        if (storage_hotplug::insert(0, "/mnt/img/sd.img") != 0)
            return false;
        return wait_gui(
            [&] {
                w->get_task_list();
                bool listed = false;
                if (w->task_list.is_array())
                    for (const Json &t : w->task_list)
                        listed = listed || t.value("storage_id", -1) == 0;
                return listed && card_mounted();
            },
            30000);
    }
    // vidcore's storage status has the SD card mounted.
    bool card_mounted() const {
        const Json st = dev->api("/storage?option=getinfo", R"({"group":"storage_status"})").json();
        bool mounted = false;
        if (st.contains("data") && st["data"].is_array())
            for (const Json &e : st["data"])
                mounted = mounted || (e.value("index", -1) == 0 && e.value("status", 0) != 0);
        return mounted;
    }
};

} // namespace td_e2e
