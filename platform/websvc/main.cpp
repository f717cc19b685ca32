// websvc: the host's stand-in for the device's web service.
#include "hostroot.h"
#include "log.h"
#include "utils.h"
#include "websvc.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {
std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop.store(true); }
} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage:./websvc <config root>\n");
        return 0;
    }
    // The reboot, reset and upgrade requests must only ever be recorded:
    // without a host root they would act on the machine itself.
    if (!fs_root_active()) {
        fprintf(stderr, "websvc: VIDCORE_FS_ROOT is not set; websvc only runs on a host root\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    if (websvc_start(argv[1]) != 0)
        return 1;
    while (!g_stop.load())
        sleep_ms(100);
    websvc_stop();
    printf("========WEBSVC EXIT========\n");
    return 0;
}
