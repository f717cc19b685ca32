#include "runtime_monitor.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "utils.h"

#include "../board/board.h"
#include "../panel/panel.h"
#include "../ptz/ptz.h"
#include "../record/record.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_run{false};
std::thread g_monitor;
std::thread g_house;
time_t g_last_second = 0;

void publish_run_state(int awake) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.mpp_running = awake;
    global_params_set(&gp, GP_MPP_RUNNING);
}

// Releases the media core, applies a pending work-mode change and starts
// it again; requests are refused with "mpp restart..." meanwhile.
void restart_media_core(Framework &fw) {
    fw.mpp_restarting = 1;
    LOGD("media core restart\n");
    fw.mppcore_release();
    int change = fw.pending_workmode_change.exchange(0);
    if (change == 1) {
        fw.set_workmode_id(0);
    } else if (change == 2) {
        fw.set_workmode_id(1);
        std::lock_guard<std::recursive_mutex> lk(fw.video_lock());
        Json &video = fw.doc(DOC_VIDEO);
        if (video.contains("vo") && video["vo"].is_array() && !video["vo"].empty() &&
            video["vo"][0].is_object()) {
            video["vo"][0]["loop_out_switch"] = 0;
            video["vo"][0]["auto_follow"] = 0;
        }
        fw.save_setup(DOC_VIDEO);
    }
    if (change) {
        GlobalParams gp;
        global_params_image_init(&gp);
        gp.work_mode = fw.get_workmode_id();
        global_params_set(&gp, GP_WORK_MODE);
    }
    fw.mppcore_start();
    fw.restart_request = 0;
    fw.mpp_restarting = 0;
}

void monitor_loop(Framework *fw) {
    while (g_run.load()) {
        try {
            runtime_monitor_round(*fw);
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
        }
        sleep_ms(100);
    }
}

void house_loop(Framework *fw) {
    while (g_run.load()) {
        try {
            StatusLED_refresh();
            BackplateLED_refresh();
            for (auto &h : housekeeping_hooks())
                h(*fw);
        } catch (const std::exception &e) {
            LOGE("exception catched : %s\n", e.what());
        }
        for (int i = 0; i < 5 && g_run.load(); ++i)
            sleep_ms(100);
    }
}

} // namespace

void runtime_monitor_round(Framework &fw) {
    if (fw.restart_request.load()) {
        restart_media_core(fw);
    } else {
        int req = fw.mpp_request.exchange(0);
        if (req == 1 && !fw.mpp_running.load()) {
            fw.mppcore_start();
            fw.run_status = 1;
            publish_run_state(1);
        } else if (req == 2 && fw.mpp_running.load()) {
            fw.mppcore_release();
            fw.run_status = 0;
            publish_run_state(0);
        }
    }

    save_ptz_current_info(fw);
    Scheduled_task(fw);

    time_t now = time(nullptr);
    if (now != g_last_second) {
        g_last_second = now;
        if (fw.osd_layout_status.load() == 1 && fw.get_product_id() != 5 && fw.get_workmode_id() != 1) {
            std::lock_guard<std::recursive_mutex> lk(fw.osd_lock());
            osd_resource_update_time(fw);
        }
    }

    for (auto &h : runtime_monitor_hooks())
        h(fw);
}

int runtime_monitor_start(Framework &fw) {
    if (g_run.exchange(true))
        return 0;
    publish_run_state(fw.run_status.load());
    g_monitor = std::thread(monitor_loop, &fw);
    g_house = std::thread(house_loop, &fw);
    return 0;
}

int runtime_monitor_exit(Framework &) {
    if (!g_run.exchange(false))
        return 0;
    if (g_monitor.joinable())
        g_monitor.join();
    if (g_house.joinable())
        g_house.join();
    return 0;
}

