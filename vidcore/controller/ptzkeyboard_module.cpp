// The joystick keyboard's start and release (product 13): the lists and
// the keyboard settings on the main thread, then the boot video, the
// user-interface program and the controller state on a thread of its own.
#define LOG_SOURCE_NAME "framework"

#include "controller.h"

#include "ctrl_list.h"
#include "ctrl_peers.h"
#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int kKeyboardProduct = 13;
constexpr const char *kBootVideo = "/mnt/apps/talvenor_logo_show.mp4";

// The start thread, which the release wakes from its wait and joins: it
// must not set up the controller after the release took it down.
struct InitThread {
    std::thread th;
    std::mutex mu;
    std::condition_variable cv;
    bool stop = false;
};

InitThread &init_thread() {
    static InitThread *t = new InitThread;
    return *t;
}

// The boot video plays 12 s; a host run may shorten it for its tests.
int boot_video_ms() {
    if (fs_root_active())
        if (const char *v = std::getenv("VIDCORE_KB_BOOT_VIDEO_MS")) {
            char *end = nullptr;
            const long ms = std::strtol(v, &end, 10);
            if (end != v && *end == '\0' && ms >= 0 && ms <= 12000)
                return static_cast<int>(ms);
        }
    return 12000;
}

// False when the release asked the thread to stop.
bool wait_or_stop(InitThread &t, int ms) {
    std::unique_lock<std::mutex> lk(t.mu);
    return !t.cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return t.stop; });
}

void ptzkeyboard_init_thr(Framework *fw) {
    InitThread &t = init_thread();
    CtrlSeams &p = ctrl_seams();
    if (fw->mediaplay_vo_ready.load()) {
        p.media_open(6, fs_path(kBootVideo).c_str(), 0);
        // The start logs its own "run" line.
        if (product_config().keyboard_ui_enabled)
            p.ui_program_start("joypanel");
        const bool go_on = wait_or_stop(t, boot_video_ms());
        LOGD("Bootup video Close.\n");
        p.media_close(0);
        if (!go_on)
            return;
    }
    {
        std::lock_guard<std::mutex> lk(t.mu);
        if (t.stop)
            return;
    }
    Json doc = fw->copy_of(DOC_CTRLLIST);
    if (doc.is_object() && doc.contains("ctrl_list")) {
        LOGD("CtrlList Init.\n");
        ctrl_list_init(doc["ctrl_list"]);
    }
    GlobalParams gp{};
    global_params_get(&gp);
    const int v = gp.mediaplay_output.external_display;
    LOGD("Notify gui vomode.\n");
    p.vo_mode_change(v);
    LOGD("Notify gui http start.\n");
    p.start_http(v);
}

} // namespace

int ptzkeyboard_module_init(Framework &fw) {
    if (fw.get_product_id() != kKeyboardProduct)
        return 0;
    Json doc = fw.copy_of(DOC_CTRLLIST);
    if (doc.is_object()) {
        if (doc.contains("device_list"))
            DeviceList_Init(doc["device_list"]);
        if (doc.contains("group_list"))
            GroupList_Init(doc["group_list"]);
    }
    Json kb = fw.copy_of(DOC_PTZKEYBOARD);
    ptzkeyboard_config_load(kb);
    if (kb.is_object() && kb.contains("tally"))
        ptzkeyboard_tally_init(kb["tally"]);
    InitThread &t = init_thread();
    {
        std::lock_guard<std::mutex> lk(t.mu);
        t.stop = false;
    }
    try {
        t.th = std::thread(ptzkeyboard_init_thr, &fw);
    } catch (const std::system_error &e) {
        return -e.code().value();
    }
    return 0;
}

int ptzkeyboard_module_release(Framework &fw) {
    if (fw.get_product_id() != kKeyboardProduct)
        return 0;
    InitThread &t = init_thread();
    {
        std::lock_guard<std::mutex> lk(t.mu);
        t.stop = true;
    }
    t.cv.notify_all();
    if (t.th.joinable())
        t.th.join();
    if (ctrl_list_initialised())
        ctrl_list_destroy();
    ptzkeyboard_tally_exit();
    return DeviceList_Destroy();
}
