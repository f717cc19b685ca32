// vidcore: the device's media and control daemon.
#include "hostroot.h"
#include "log.h"
#include "supervisor.h"
#include "utils.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
std::atomic<bool> g_stop{false};
// Only sets a flag, since little else may be done inside a signal handler; the loop in main sees
// it within about 100 ms.
void on_signal(int) { g_stop.store(true); }
} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage:./vidcore ./config\n");
        return 0;
    }
    // Writing to a socket whose peer has gone then fails with EPIPE instead of killing the daemon.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    supervisor_start();
    log_init();
    LOGD("%s\n", supervisor_launch_state().c_str());
    LOGD("configuration root %s%s\n", argv[1],
         fs_root_active() ? (" (host root " + fs_root() + ")").c_str() : "");

    while (!g_stop.load())
        sleep_ms(100);

    supervisor_stop();
    log_deinit();
    printf("========MAIN EXIT========\n");
    return 0;
}
