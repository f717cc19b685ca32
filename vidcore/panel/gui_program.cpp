// The user-interface programs: started by name from /mnt/apps at system
// start, started again when one ends by itself (with the notices that set
// its state sent to it again), ended with vidcore; the product 5 address
// banner; the menu rotation that follows the gravity sensor.
#define LOG_SOURCE_NAME "osd_gui.cpp"

#include "gui_peers.h"
#include "panel.h"

#include "../system/queries/queries.h"
#include "cmdrun.h"
#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "monitor_hooks.h"
#include "product_config.h"
#include "utils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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
    bool replay = false;        // started in the place of an earlier one
    std::deque<int64_t> starts; // its starts again, steady ms
    std::thread watcher;
};

// How long a program started again gets to answer its first notice.
constexpr int kReplayWaitMs = 90000;
// How long a program of an earlier run gets to go once it was killed.
constexpr int kEarlierGoneMs = 5000;

std::mutex g_programs_mu;
std::condition_variable g_programs_cv;
// Never destroyed: a watcher may still run when the process exits.
std::map<std::string, std::unique_ptr<UiProgram>> &programs() {
    static auto *m = new std::map<std::string, std::unique_ptr<UiProgram>>;
    return *m;
}

// ---- the program an earlier run started (host runs) -------------------------
//
// On the device "killall -9 NAME" ends whatever program of that name still
// runs, one that a vidcore before this one started and never ended (it was
// killed, or it crashed) included. On a host run the command is only
// recorded, and a second program would run over the first: both on the
// /osd port, the touch socket, the keypad line. So each start keeps the
// program's pid and start time under the root, and the next start kills
// that one process, and only while it still is the program started then.

std::string pid_file(const std::string &name) { return fs_path("/tmp/ui_program_" + name + ".pid"); }

// The state and the start time (clock ticks after boot) of a process of
// this machine; false when there is none.
bool process_start(pid_t pid, char *state, unsigned long long *start) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    // The name in parentheses may hold blanks and parentheses itself.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    if (!(rest >> *state))
        return false;
    for (int i = 4; i < 22; ++i)
        if (!(rest >> field))
            return false;
    return static_cast<bool>(rest >> *start);
}

// The process runs the program `name`: its executable has that name, or it
// still is the launcher `path` before the exec.
bool process_is_program(pid_t pid, const std::string &name, const std::string &path) {
    const std::string proc = "/proc/" + std::to_string(pid);
    char exe[4096];
    const ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    if (n > 0) {
        std::string target(exe, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
            target.resize(target.size() - deleted.size());
        if (target.substr(target.rfind('/') + 1) == name)
            return true;
    }
    std::ifstream in(proc + "/cmdline", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');)
        if (arg == path)
            return true;
    return false;
}

void keep_pid(const std::string &name, pid_t pid) {
    char state = 0;
    unsigned long long start = 0;
    if (!process_start(pid, &state, &start) ||
        write_file_atomic(pid_file(name), std::to_string(pid) + " " + std::to_string(start) + "\n") != 0)
        LOGW("ui program /mnt/apps/%s: its pid is not kept\n", name.c_str());
}

// Kills the program an earlier start left running, when the pid kept is
// still that program's, and waits for it to go.
void end_earlier(const std::string &name, const std::string &path) {
    std::string text;
    if (!read_file(pid_file(name), &text))
        return;
    std::istringstream in(text);
    long long kept_pid = 0;
    unsigned long long kept_start = 0;
    if (!(in >> kept_pid >> kept_start) || kept_pid <= 1 || kept_pid > INT32_MAX)
        return;
    const pid_t pid = static_cast<pid_t>(kept_pid);
    char state = 0;
    unsigned long long start = 0;
    auto gone = [&] {
        return !process_start(pid, &state, &start) || start != kept_start || state == 'Z' || state == 'X';
    };
    if (gone() || !process_is_program(pid, name, path))
        return;
    LOGW("ui program /mnt/apps/%s of an earlier start still runs (pid %d): ended\n", name.c_str(),
         static_cast<int>(pid));
    if (kill(pid, SIGKILL) != 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEarlierGoneMs);
    while (!gone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// "killall -9 NAME" (only recorded on a host run, where the program an
// earlier start kept is ended instead), then /mnt/apps/NAME, a child of
// ours; on a host run only a regular executable file of the root runs,
// never a link that could lead out of it. The child's pid, or -1.
pid_t launch(const std::string &name) {
    const std::string device_path = "/mnt/apps/" + name;
    const std::vector<std::string> killall = {"killall", "-9", name};
    const bool host = cmd_is_simulated(killall);
    cmd_run(killall);
    std::string path = device_path;
    if (cmd_is_simulated({device_path})) {
        path = fs_path(device_path);
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
            LOGW("ui program /mnt/apps/%s not found\n", name.c_str());
            return -1;
        }
    }
    if (host)
        end_earlier(name, path);
    const int pid = cmd_spawn_unrecorded({path});
    if (pid <= 0) {
        LOGE("ui program /mnt/apps/%s could not be started\n", name.c_str());
        return -1;
    }
    if (host)
        keep_pid(name, pid);
    return pid;
}

// The notices that set the program's state, sent again to the one started
// in its place, while it runs and vidcore does not end it.
void replay_notices(UiProgram *p, pid_t pid) {
    auto wanted = [p, pid] {
        {
            std::lock_guard<std::mutex> lk(g_programs_mu);
            if (p->stop || p->pid != pid)
                return false;
        }
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    const int sent = ui_notices_replay(p->name == "lcdpanel", wanted, kReplayWaitMs);
    LOGD("ui program /mnt/apps/%s: %d notices sent again\n", p->name.c_str(), sent);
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
        const bool replay = p->replay;
        p->replay = false;
        lk.unlock();
        if (replay)
            replay_notices(p, pid);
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
        p->replay = true;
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
    const bool earlier_ran = earlier != nullptr;
    if (earlier)
        end_program(std::move(earlier));
    const pid_t pid = launch(name);
    if (pid <= 0)
        return -1;
    LOGD("ui program /mnt/apps/%s started (pid %d)\n", name.c_str(), static_cast<int>(pid));
    auto p = std::make_unique<UiProgram>();
    p->name = name;
    p->pid = pid;
    p->replay = earlier_ran;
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
