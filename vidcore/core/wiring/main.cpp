// vidcore: the device's media and control daemon.
#include "framework.h"
#include "hostroot.h"
#include "hooks.h"
#include "http_server.h"
#include "log.h"
#include "runtime_monitor.h"
#include "supervisor.h"
#include "utils.h"

#include "../../board/board.h"
#include "../../controller/controller.h"
#include "../../input/input.h"
#include "../../live/live.h"
#include "../../media/media.h"
#include "../../ptz/ptz.h"
#include "../../record/record.h"
#include "../../system/system.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Set by the signal handler and polled by main's watcher thread; it is never cleared, so one
// signal is enough.
std::atomic<bool> g_signalled{false};
// Only stores a flag, because stopping the server takes locks and calls that a signal handler must
// not make.
void on_signal(int) { g_signalled.store(true); }

// Every start and stop step is logged before and after it runs.
template <class F> auto step(const char *name, F fn) {
    // fn must return a value, which step hands on. The SUCCESS line says that fn came back, not
    // what it answered.
    LOGD("%s...\n", name);
    auto r = fn();
    LOGD("%s SUCCESS\n", name);
    return r;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage:./vidcore ./config\n");
        return 0;
    }
    // With SIGPIPE ignored, writing to a connection the peer has closed fails with EPIPE instead
    // of ending the daemon.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // The hooks go in before the modules start, since the modules reach the subsystems above them
    // through these.
    wiring_install_hooks();
    supervisor_start();
    gpio_init();
    log_init();
    // supervisor_start() ran before the log was open, so its state is logged here.
    LOGD("supervisor: %s\n", supervisor_launch_state().c_str());

    int rc = 0;
    {
        // The inner block destroys fw before the GPIO, supervisor and log it was created after are
        // shut down.
        Framework fw(argv[1]);
        if (!fw.ok()) {
            LOGE("Framework instance create failed, please check config file\n");
            gpio_exit();
            supervisor_stop();
            log_deinit();
            return -1;
        }

        // The results of these start steps are not looked at: a module that fails to start does
        // not keep the daemon from serving the API.
        step("system_init", [&] { return system_init(fw); });
        step("disk_moniter_init", [&] { return disk_moniter_init(fw); });
        step("remote_server_init", [&] { return remote_server_init(fw); });
        step("input_init", [&] { return input_init(fw); });
        step("lcd_init", [&] { return fw.lcd_init(); });
        step("local_stream_server_init", [&] { return local_stream_server_init(fw); });
        step("mpp_init", [&] { return mpp_init(fw); });
        step("mppcore_start", [&] { return fw.mppcore_start(); });
        step("ptz_module_init", [&] { return ptz_module_init(fw); });
        step("orvikcam_init", [&] { return orvikcam_init(fw); });
        step("ptz_control_init", [&] { return ptz_control_init(fw); });
        step("ptzkeyboard_module_init", [&] { return ptzkeyboard_module_init(fw); });
        step("runtime_monitor_start", [&] { return runtime_monitor_start(fw); });

        // Ctrl-C and SIGTERM lead into the same shutdown as /stop.
        std::atomic<bool> serving{true};
        // Polls every 50 ms and turns a signal into http_server_stop(), outside the handler's
        // context.
        std::thread watcher([&] {
            while (serving.load()) {
                if (g_signalled.load()) {
                    http_server_stop();
                    break;
                }
                sleep_ms(50);
            }
        });
        // This call serves until the server is stopped, so the lines after it are the shutdown. It
        // is the one step whose result reaches the exit code.
        if (step("http_server_init", [&] { return http_server_init(fw); }) != 0)
            rc = -1;
        // When the server ended without a signal, this is what lets the watcher leave its loop;
        // without it the join would wait forever.
        serving = false;
        watcher.join();

        step("local_stream_server_exit", [&] { return local_stream_server_exit(fw); });
        // The monitor must be gone before mppcore_release, because its rounds can start or restart
        // the media core.
        step("runtime_monitor_exit", [&] { return runtime_monitor_exit(fw); });
        step("mppcore_release", [&] { return fw.mppcore_release(); });
        step("mpp_exit", [&] { return mpp_exit(fw); });
        step("lcd_exit", [&] { return fw.lcd_exit(); });
        step("input_server_exit", [&] { return input_server_exit(); });
        step("remote_server_exit", [&] { return remote_server_exit(); });
        step("disk_monitor_exit", [&] { return disk_monitor_exit(fw); });
        step("ptzkeyboard_module_release", [&] { return ptzkeyboard_module_release(fw); });
        step("ptz_control_exit", [&] { return ptz_control_exit(fw); });
        step("ptz_module_release", [&] { return ptz_module_release(fw); });
        step("orvikcam_exit", [&] { return orvikcam_exit(fw); });
        step("system_release", [&] { return system_release(fw); });
    }
    gpio_exit();
    supervisor_stop();
    log_deinit();
    printf("========MAIN EXIT========\n");
    return rc;
}
