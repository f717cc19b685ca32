// ui_bench's idle rows of touchdeck and joypanel: each program as vidcore
// starts it (its own binary, offscreen), on a fresh root with the fake API
// answering, in a child of ui_bench inside a private network namespace (the
// programs bind their fixed /osd port): its processor time a second on its
// home screen with its timers running, nothing touched.
#include "bench_util.h"
#include "fake_api.h"
#include "netns.h"
#include "root.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The child of `--program NAME`: prints the program's ms of processor time
// a second over `seconds`, after three seconds of start-up not counted.
int program_idle_child(const char *name, int seconds) {
    std::string why;
    if (!e2e::enter_private_network(&why)) {
        fprintf(stderr, "ui_bench --program: no private network: %s\n", why.c_str());
        return 1;
    }
    const std::string bin = !strcmp(name, "touchdeck") ? TOUCHDECK_BIN : !strcmp(name, "joypanel") ? JOYPANEL_BIN : "";
    if (bin.empty())
        return 2;
    ui::Root root;
    ui::FakeApi api;
    if (!api.start(root.port("http"), &why)) {
        fprintf(stderr, "ui_bench --program: %s\n", why.c_str());
        return 1;
    }
    // The program's own output is not the row's.
    const int out = dup(1), err = dup(2), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const pid_t pid = bench::spawn({bin, "-platform", "offscreen"});
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    close(null);
    if (pid <= 0)
        return 1;
    sleep(3);
    const double c0 = bench::pid_cpu(pid);
    sleep(unsigned(seconds));
    const double c1 = bench::pid_cpu(pid);
    const bool alive = waitpid(pid, nullptr, WNOHANG) == 0;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!alive)
        return 1;
    printf("%.4f\n", 1000.0 * (c1 - c0) / seconds);
    return 0;
}

// Runs the child for each program with `env` and prints its row against
// the budget, with ui-probe's empty window (ms a second) as the floor.
void program_idle_rows(const char *self, const std::vector<std::string> &env, int seconds, double probe_ms_per_s,
                       double budget_ms_per_s) {
    for (const char *name : {"touchdeck", "joypanel"}) {
        std::string cmd = "env";
        for (const auto &e : env)
            cmd += " '" + e + "'";
        cmd += std::string(" '") + self + "' --program " + name + " --seconds " + std::to_string(seconds);
        FILE *p = popen(cmd.c_str(), "r");
        double ms = -1;
        const int n = p ? fscanf(p, "%lf", &ms) : 0;
        const int status = p ? pclose(p) : -1;
        if (n != 1 || status != 0) {
            printf("   %s: the program's child gave no figure\n", name);
            continue;
        }
        printf("   %-9s idle on its home screen, offscreen, fake API: %7.3f ms CPU/s (%.2f %% of one core) "
               "(<= %.0f ms/s); floor, ui-probe's empty window: %.4f ms/s\n",
               name, ms, ms / 10.0, budget_ms_per_s, probe_ms_per_s);
    }
}
