// The overlay engine's callers at once: the monitor's time update, /osd
// changes, "ui" calls with their posts, and the rugged lines' redraws
// during their creation and removal.
#include "gui_peers.h"
#include "osd_engine.h"
#include "panel.h"

#include "framework_root.h"
#include "vmp.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Guards g_posts while the test's threads run. The final EXPECT_GT reads the count without it,
// which is enough because those threads have been joined by then.
std::mutex g_mu;
int g_posts = 0;

void count_post(int, const Json &, Json &) {
    std::lock_guard<std::mutex> lk(g_mu);
    ++g_posts;
}

} // namespace

TEST(OsdRace, UpdateChangesAndUiCallsAtOnce) {
    FrameworkRoot root;
    // The mkdir result goes unchecked, but if the directory is absent the symlink fails and the
    // assertion stops the test here.
    mkdir((root.path() + "/mnt/apps/fonts").c_str(), 0755);
    ASSERT_EQ(symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                      (root.path() + "/mnt/apps/fonts/NotoSansSC-Regular.ttf").c_str()),
              0);
    Framework &fw = root.make_framework({});
    // Hooked in before the engine is initialised and before any thread starts, so no thread sees
    // the pointer change.
    gui_seams().http_osd_comm = count_post;
    ASSERT_EQ(vmp_sys_init(), 0);
    ASSERT_EQ(osd_init(), 0);
    {
        std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
        ASSERT_EQ(osd_module_init(fw), 0);
    }
    // Takes no lock itself, unlike the direct calls to osd_module_init, osd_resource_update_time
    // and osd_module_release, which run with osd_lock held.
    auto set = [&](const Json &req) {
        Json reply;
        osd_module_setup(fw, req.dump(), reply);
        return reply;
    };
    set({{"group", "osd_layout"}, {"opt", "layout_add"}, {"data", {{"name", "L"}}}});
    set({{"group", "osd_layout"}, {"opt", "set_layout_switch"}, {"data", {{"id", 0}, {"switch", 1}}}});
    const Json clock = {{"layout_id", 0},
                        {"name", "clock"},
                        {"type", "time"},
                        {"font_size", 16},
                        {"font_color", {{"r", 255}, {"g", 255}, {"b", 255}, {"a", 255}}},
                        {"background_color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 255}}}};

    // Written by the main thread and polled by three others, hence atomic. Every ASSERT comes
    // before the first thread starts: an early return past that point would destroy a joinable
    // std::thread and terminate the process.
    std::atomic<bool> run{true};
    // The threads hand the processor on after each round: a thread that
    // takes the lock again at once would keep the changes below waiting
    // for it (the lock is not fair) and only slow the test.
    std::thread monitor([&] {
        while (run) {
            {
                // The inner block ends the guard before the yield, so the lock is free while this
                // thread gives way.
                std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
                osd_resource_update_time(fw);
            }
            std::this_thread::yield();
        }
    });
    std::thread ui([&] {
        // Steps both requests through their values: i = 7 sends opid 1 and osd_state 1.
        int i = 0;
        while (run) {
            set({{"group", "ui"}, {"opt", "ui_control"}, {"opid", i % 6}});
            set({{"group", "ui"}, {"opt", "set_osd_state"}, {"data", {{"osd_state", i % 2}}}});
            Json reply;
            osd_module_getinfo(fw, Json{{"group", "ui"}, {"opt", "get_ui_interface"}}.dump(), reply);
            ++i;
            std::this_thread::yield();
        }
    });
    std::thread rugged([&] {
        OsdRuggedText text{};
        snprintf(text.timer, sizeof text.timer, "12:00:00");
        while (run) {
            // These calls also land before the first create and between a destroy and the next
            // create.
            osd_rugged_set_timer_attr(&text);
            osd_rugged_set_gps_attr(&text);
            osd_rugged_set_imu_attr(&text);
            std::this_thread::yield();
        }
    });
    // Even rounds switch layout 0 off and odd rounds on, so round 19 leaves it on. Each round
    // deletes resource 0, the one it has just added to an empty list.
    for (int round = 0; round < 20; ++round) {
        set({{"group", "resource"}, {"opt", "resource_add"}, {"data", clock}});
        osd_rugged_create_venc(1280, 720);
        set({{"group", "osd_layout"}, {"opt", "set_layout_switch"}, {"data", {{"id", 0}, {"switch", round % 2}}}});
        osd_rugged_destroy();
        set({{"group", "resource"}, {"opt", "resource_del"}, {"data", {{"layout_id", 0}, {"resource_id", 0}}}});
    }
    run = false;
    monitor.join();
    ui.join();
    rugged.join();
    {
        std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
        osd_module_release(fw);
    }
    // Twenty adds and twenty deletes must cancel out; a lost delete would leave an entry here.
    EXPECT_EQ(fw.doc(DOC_OSD)["osd_layout"][0]["resource"].size(), 0u);
    for (int h = 0; h < OSD_RGN_MAX; ++h)
        EXPECT_EQ(osd_rgn_entry(h).handle, -1) << h;
    EXPECT_GT(g_posts, 0);
    osd_deinit();
    gui_peer_table().reset();
}
