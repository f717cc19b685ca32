// One encoder-decoder box with its real vidcore behind the web service
// stand-in and one window on its root, for a whole end-to-end test
// program: the bluetooth service stand-in planted on its fixed port, an
// ext4 card image where real mounts can be made, the window's own timers
// stopped (the tests run the refreshes they need). The programs run in
// their private network namespace.
#pragma once

#include "widget.h"

#include "fixture.h"
#include "hostroot.h"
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

    // From SetUpTestSuite; `show` puts the window on the display, `prepare`
    // (when given) readies the root before the device starts.
    void up(bool show, const std::function<void(const e2e::Device &)> &prepare = nullptr) {
        if (!ui::private_network_why().empty())
            return;
        mounts = real_mounts_unavailable() == nullptr;
        e2e::Options o;
        o.product_id = 33;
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
        if (show)
            w->show();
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
