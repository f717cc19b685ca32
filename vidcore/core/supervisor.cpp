/*
 * Keeps one process-wide copy of the supervisor's settings and queues heartbeat signals by it. The
 * heartbeat thread and the video path both send through send_beat(), which checks the target on
 * every beat and counts just the signals that were queued. supervisor_start() reads the
 * environment again before it launches the thread, and g_run both keeps that thread going and
 * guards against a second start.
 */
#include "supervisor.h"

#include "log.h"
#include "utils.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

std::mutex g_mutex;
SupervisorInfo g_info;
bool g_loaded = false;
std::thread g_thread;
std::atomic<bool> g_run{false};
// 0 means that no video beat has been tried yet.
std::atomic<uint64_t> g_last_video_ms{0};
std::atomic<unsigned long> g_beats{0};
std::atomic<unsigned long> g_video_beats{0};

int env_int(const char *name) {
    const char *v = getenv(name);
    return v ? atoi(v) : 0;
}

// Takes a number or a name with or without "SIG": "10" gives 10, "SIGUSR1" and "USR1" give
// SIGUSR1, "RTMIN+3" gives SIGRTMIN + 3. Other names give 0, which may_signal() refuses.
int parse_signal(const char *v) {
    if (!v || !*v)
        return 0;
    if (v[0] >= '0' && v[0] <= '9')
        return atoi(v);
    if (strncmp(v, "SIG", 3) == 0)
        v += 3;
    static const struct {
        const char *name;
        int sig;
    } kNames[] = {{"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"HUP", SIGHUP}, {"ALRM", SIGALRM},
                  {"CONT", SIGCONT}};
    for (const auto &n : kNames)
        if (strcmp(v, n.name) == 0)
            return n.sig;
    if (strncmp(v, "RTMIN+", 6) == 0)
        return SIGRTMIN + atoi(v + 6);
    return 0;
}

// Only the supervisor that launched us is ever signalled: a pid taken from
// the environment alone could name any process of the machine.
bool may_signal(const SupervisorInfo &info) {
    // getppid() is asked on every beat: once the supervisor exits, this process gets another
    // parent and the beats stop. The lower bound also refuses the 0 of an unset variable.
    return info.pid > 1 && info.pid == getppid() && info.heartbeat_signal > 0 &&
           info.heartbeat_signal < NSIG;
}

void send_beat(int value) {
    SupervisorInfo info = supervisor_info();
    if (!may_signal(info))
        return;
    union sigval sv;
    sv.sival_int = value;
    if (sigqueue(info.pid, info.heartbeat_signal, sv) == 0)
        (value ? g_video_beats : g_beats).fetch_add(1);
}

void heartbeat_loop() {
    while (g_run.load()) {
        send_beat(0);
        // The one-second wait is split into ten short sleeps, so supervisor_stop() waits for about
        // 100 ms at most rather than a full second.
        for (int i = 0; i < 10 && g_run.load(); ++i)
            sleep_ms(100);
    }
}

} // namespace

SupervisorInfo supervisor_read_env() {
    SupervisorInfo info;
    info.pid = env_int("SUPERVISOR_PID");
    info.heartbeat_signal = parse_signal(getenv("SUPERVISOR_HEARTBEAT_SIGNAL"));
    info.is_restart = env_int("SUPERVISOR_IS_RESTART");
    info.launch_count = env_int("SUPERVISOR_LAUNCH_COUNT");
    info.restart_count = env_int("SUPERVISOR_RESTART_COUNT");
    const char *reason = getenv("SUPERVISOR_RESTART_REASON");
    info.restart_reason = reason ? reason : "";
    std::lock_guard<std::mutex> lk(g_mutex);
    g_info = info;
    g_loaded = true;
    return info;
}

const SupervisorInfo &supervisor_info() {
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        if (g_loaded)
            return g_info;
    }
    // This call locks g_mutex itself, and the mutex is not recursive, so the block above has to
    // release it first.
    supervisor_read_env();
    return g_info;
}

std::string supervisor_launch_state() {
    const SupervisorInfo &i = supervisor_info();
    if (i.pid <= 0)
        return "not under a supervisor";
    char buf[256];
    snprintf(buf, sizeof buf,
             "launched by supervisor %d (signal %d), launch %d, restart %d (%s), reason \"%s\"%s", i.pid,
             i.heartbeat_signal, i.launch_count, i.restart_count, i.is_restart ? "restarted" : "first start",
             i.restart_reason.c_str(), may_signal(i) ? "" : ", not our parent: no heartbeat");
    return buf;
}

int supervisor_start() {
    supervisor_read_env();
    // A second start must stop here: assigning to g_thread while it is still joinable would
    // terminate the process.
    if (g_run.exchange(true))
        return 0;
    g_thread = std::thread(heartbeat_loop);
    return 0;
}

void supervisor_stop() {
    if (!g_run.exchange(false))
        return;
    if (g_thread.joinable())
        g_thread.join();
}

void supervisor_video_alive() {
    uint64_t now = get_mono_ms();
    uint64_t last = g_last_video_ms.load();
    // With a last beat at 5000 ms, a call at 5999 returns and one at 6000 goes on. A last value of
    // 0 lets the first call through at any time.
    if (now - last < 1000 && last != 0)
        return;
    // When several callers pass the check above with the same last value, the exchange succeeds
    // for one of them, and that one sends.
    if (!g_last_video_ms.compare_exchange_strong(last, now))
        return;
    send_beat(1);
}

unsigned long supervisor_beats_sent(bool video) { return video ? g_video_beats.load() : g_beats.load(); }
