// The user-interface programs: started by name from /mnt/apps at system
// start (one table per model), ended with vidcore; the product 5 address
// banner; the menu rotation that follows the gravity sensor.
#define LOG_SOURCE_NAME "osd_gui.cpp"

#include "gui_peers.h"
#include "panel.h"

#include "cmdrun.h"
#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "monitor_hooks.h"
#include "product_config.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::mutex g_children_mu;
std::map<std::string, pid_t> g_children; // started for real (host stand-ins)

// Ends a child of ours: asked first, then killed; reaped either way.
void end_child(pid_t pid) {
    if (pid <= 0)
        return;
    if (waitpid(pid, nullptr, WNOHANG) == pid)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 40; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The product 5 banner, 5 s after the API started; stopped at release.
std::mutex g_banner_mu;
std::condition_variable g_banner_cv;
bool g_banner_stop = false;
std::thread g_banner;

void menu_revolve_follow(Framework &fw) {
    static bool following = false;
    static int last = -1;
    GlobalParams gp;
    global_params_get(&gp);
    if (gp.display_rotation.menu_revolve_mode != 4 || !fw.gforce_enable.load()) {
        following = false;
        return;
    }
    const int orientation = gp.display_rotation.orientation;
    if (following && orientation == last)
        return;
    following = true;
    last = orientation;
    static const int kRevolve[] = {0, 1, 0, 2};
    if (orientation >= 0 && orientation < 4)
        set_menu_revolve(kRevolve[orientation]);
}

} // namespace

int ui_program_start(const std::string &name) {
    const std::string device_path = "/mnt/apps/" + name;
    LOGD("run /mnt/apps/%s & \n", name.c_str());
    cmd_run({"killall", "-9", name});
    std::lock_guard<std::mutex> lk(g_children_mu);
    auto it = g_children.find(name);
    if (it != g_children.end()) {
        end_child(it->second);
        g_children.erase(it);
    }
    if (!cmd_is_simulated({device_path}))
        return cmd_spawn({device_path}) < 0 ? -1 : 0;
    // A host run: only a regular executable file of the root runs, never a
    // link that could lead out of it.
    const std::string path = fs_path(device_path);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
        LOGW("ui program /mnt/apps/%s not found\n", name.c_str());
        return -1;
    }
    const int pid = cmd_spawn_unrecorded({path});
    if (pid <= 0)
        return -1;
    g_children[name] = pid;
    return 0;
}

int gui_open() { return ui_program_start("osd"); }

void ui_programs_stop() {
    std::lock_guard<std::mutex> lk(g_children_mu);
    for (auto &c : g_children)
        end_child(c.second);
    g_children.clear();
}

int panel_system_init(Framework &fw) {
    const int ret = osd_init();
    static std::once_flag hook_once;
    std::call_once(hook_once, [] { runtime_monitor_add_hook(menu_revolve_follow); });
    const ProductConfig &cfg = product_config();
    if (cfg.osd_menu && fw.get_product_id() != 5)
        gui_open();
    // touchdeck is started once the API answers (ui_program_api_ready).
    if (cfg.ui_program == "lcdpanel")
        ui_program_start(cfg.ui_program);
    return ret;
}

void ui_program_api_ready() {
    // touchdeck asks vidcore for the model's audio inputs while it builds
    // its screens, once: started before the API answered, its source
    // picker stayed empty.
    if (product_config().ui_program == "touchdeck")
        ui_program_start("touchdeck");
}

int panel_system_release(Framework &) {
    {
        std::lock_guard<std::mutex> lk(g_banner_mu);
        g_banner_stop = true;
    }
    g_banner_cv.notify_all();
    if (g_banner.joinable())
        g_banner.join();
    osd_deinit();
    if (product_config().osd_menu)
        set_gui_close();
    ui_programs_stop();
    return 0;
}

void gui_show_ip_later() {
    if (g_banner.joinable())
        return;
    g_banner_stop = false;
    g_banner = std::thread([] {
        std::unique_lock<std::mutex> lk(g_banner_mu);
        if (g_banner_cv.wait_for(lk, std::chrono::milliseconds(5000), [] { return g_banner_stop; }))
            return;
        lk.unlock();
        show_ip();
    });
}
