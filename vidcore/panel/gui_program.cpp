// The user-interface programs: started by name from /mnt/apps at system
// start, started again when one ends by itself, ended with vidcore; the
// product 5 address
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One program vidcore keeps running: its watcher thread waits for the
// child, and starts it again when it ended while nobody asked it to end.
struct UiProgram {
    std::string name;
    pid_t pid = -1;             // the running child; -1 while there is none
    bool stop = false;          // vidcore ends it: not started again
    bool done = false;          // the watcher has returned
    std::deque<int64_t> starts; // its starts again, steady ms
    std::thread watcher;
};

std::mutex g_programs_mu;
std::condition_variable g_programs_cv;
// Never destroyed: a watcher may still run when the process exits.
std::map<std::string, std::unique_ptr<UiProgram>> &programs() {
    static auto *m = new std::map<std::string, std::unique_ptr<UiProgram>>;
    return *m;
}

// "killall -9 NAME" (only recorded on a host run), then /mnt/apps/NAME, a
// child of ours; on a host run only a regular executable file of the root
// runs, never a link that could lead out of it. The child's pid, or -1.
pid_t launch(const std::string &name) {
    const std::string device_path = "/mnt/apps/" + name;
    cmd_run({"killall", "-9", name});
    std::string path = device_path;
    if (cmd_is_simulated({device_path})) {
        path = fs_path(device_path);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
            LOGW("ui program /mnt/apps/%s not found\n", name.c_str());
            return -1;
        }
    }
    const int pid = cmd_spawn_unrecorded({path});
    if (pid <= 0)
        LOGE("ui program /mnt/apps/%s could not be started\n", name.c_str());
    return pid > 0 ? pid : -1;
}

std::string ending(const siginfo_t &info) {
    if (info.si_code == CLD_EXITED)
        return "exit status " + std::to_string(info.si_status);
    return "signal " + std::to_string(info.si_status);
}

void watch(UiProgram *p) {
    std::unique_lock<std::mutex> lk(g_programs_mu);
    for (;;) {
        const pid_t pid = p->pid;
        lk.unlock();
        // Waited for without reaping it: its pid stays its own until the
        // lock is held, so an end asked meanwhile signals no stranger.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        lk.lock();
        waitpid(pid, nullptr, 0);
        p->pid = -1;
        g_programs_cv.notify_all();
        if (p->stop)
            break;
        const int64_t delay = ui_restart_delay_ms(p->starts, steady_ms());
        LOGW("ui program /mnt/apps/%s ended (%s); started again in %lld s\n", p->name.c_str(), ending(info).c_str(),
             static_cast<long long>((delay + 999) / 1000));
        if (g_programs_cv.wait_for(lk, std::chrono::milliseconds(delay), [p] { return p->stop; })) {
            LOGW("ui program /mnt/apps/%s not started again: vidcore ends it\n", p->name.c_str());
            break;
        }
        p->starts.push_back(steady_ms());
        while (p->starts.size() > kUiRestartsPerMinute)
            p->starts.pop_front();
        lk.unlock();
        const pid_t again = launch(p->name);
        lk.lock();
        if (again <= 0) {
            LOGE("ui program /mnt/apps/%s stays ended\n", p->name.c_str());
            break;
        }
        LOGW("ui program /mnt/apps/%s started again (pid %d)\n", p->name.c_str(), static_cast<int>(again));
        p->pid = again;
        // Ended while it was being started: the next wait reaps it.
        if (p->stop)
            kill(again, SIGTERM);
    }
    p->done = true;
    g_programs_cv.notify_all();
}

// Ends a program of ours: asked first, killed after 2 s; its watcher joined.
void end_program(std::unique_ptr<UiProgram> p) {
    std::unique_lock<std::mutex> lk(g_programs_mu);
    p->stop = true;
    if (p->pid > 0)
        kill(p->pid, SIGTERM);
    g_programs_cv.notify_all();
    if (!g_programs_cv.wait_for(lk, std::chrono::seconds(2), [&] { return p->done; }) && p->pid > 0)
        kill(p->pid, SIGKILL);
    lk.unlock();
    if (p->watcher.joinable())
        p->watcher.join();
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

int64_t ui_restart_delay_ms(const std::deque<int64_t> &starts, int64_t now_ms) {
    int64_t delay = kUiRestartPauseMs;
    if (starts.size() >= kUiRestartsPerMinute) {
        const int64_t minute_ends = starts[starts.size() - kUiRestartsPerMinute] + 60000;
        delay = std::max(delay, minute_ends - now_ms);
    }
    return delay;
}

int ui_program_start(const std::string &name) {
    LOGD("run /mnt/apps/%s & \n", name.c_str());
    std::unique_ptr<UiProgram> earlier;
    {
        std::lock_guard<std::mutex> lk(g_programs_mu);
        auto it = programs().find(name);
        if (it != programs().end()) {
            earlier = std::move(it->second);
            programs().erase(it);
        }
    }
    if (earlier)
        end_program(std::move(earlier));
    const pid_t pid = launch(name);
    if (pid <= 0)
        return -1;
    LOGD("ui program /mnt/apps/%s started (pid %d)\n", name.c_str(), static_cast<int>(pid));
    auto p = std::make_unique<UiProgram>();
    p->name = name;
    p->pid = pid;
    UiProgram *raw = p.get();
    std::lock_guard<std::mutex> lk(g_programs_mu);
    try {
        p->watcher = std::thread(watch, raw);
    } catch (const std::system_error &e) {
        LOGE("ui program /mnt/apps/%s is not watched: %s\n", name.c_str(), e.what());
    }
    programs()[name] = std::move(p);
    return 0;
}

int gui_open() { return ui_program_start("osd"); }

void ui_programs_stop() {
    std::map<std::string, std::unique_ptr<UiProgram>> all;
    {
        std::lock_guard<std::mutex> lk(g_programs_mu);
        all.swap(programs());
        for (auto &p : all)
            p.second->stop = true;
    }
    for (auto &p : all)
        end_program(std::move(p.second));
}

int panel_system_init(Framework &fw) {
    const int ret = osd_init();
    static std::once_flag hook_once;
    std::call_once(hook_once, [] { runtime_monitor_add_hook(menu_revolve_follow); });
    const ProductConfig &cfg = product_config();
    const bool menu = cfg.osd_menu && fw.get_product_id() != 5;
    if (menu)
        gui_open();
    // The model's own program; "osd" runs once when the menu started it,
    // and touchdeck once the API answers (ui_program_api_ready).
    static const char *const kStartedHere[] = {"osd", "lcdpanel"};
    const bool listed = std::find(std::begin(kStartedHere), std::end(kStartedHere), cfg.ui_program) !=
                        std::end(kStartedHere);
    if (listed && !(menu && cfg.ui_program == "osd"))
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
