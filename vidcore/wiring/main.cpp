// vidcore: the device's media and control daemon.
#include "framework.h"
#include "framework_steps.h"
#include "hostroot.h"
#include "hooks.h"
#include "http_server.h"
#include "log.h"
#include "supervisor.h"
#include "utils.h"

#include "../board/board.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> g_signalled{false};
void on_signal(int) { g_signalled.store(true); }

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage:./vidcore ./config\n");
        return 0;
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    wiring_install_hooks();
    supervisor_start();
    gpio_init();
    log_init();
    LOGD("supervisor: %s\n", supervisor_launch_state().c_str());

    int rc = 0;
    {
        Framework fw(argv[1]);
        if (!fw.ok()) {
            LOGE("Framework instance create failed, please check config file\n");
            gpio_exit();
            supervisor_stop();
            log_deinit();
            return -1;
        }

        // The start-up rows of the table, the API server until a signal,
        // then the release rows.
        steps_start(fw, StepPhase::start_up);

        // Ctrl-C and SIGTERM end the API server and lead into the release.
        std::atomic<bool> serving{true};
        std::thread watcher([&] {
            while (serving.load()) {
                if (g_signalled.load()) {
                    http_server_stop();
                    break;
                }
                sleep_ms(50);
            }
        });
        if (step_logged("http_server_init", [&] { return http_server_init(fw); }) != 0)
            rc = -1;
        serving = false;
        watcher.join();

        steps_release(fw, StepPhase::start_up);
    }
    gpio_exit();
    supervisor_stop();
    log_deinit();
    printf("========MAIN EXIT========\n");
    return rc;
}
