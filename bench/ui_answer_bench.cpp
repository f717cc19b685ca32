// The Qt programs against an API that answers big. Each program runs as
// vidcore starts it (its binary, here on the offscreen platform) against
// ui::FakeApi on its root's port, for a while with the answers of a quiet
// device (every request answered {"rsp":"succeed","status":"00000"}) and
// for as long with every answer 9 MB long; its peak resident memory in each
// run, and their ratio against the target (<= 1.25: an answer of any size
// costs a program no more than a fraction of what it takes anyway).
// joypanel is told to poll as vidcore tells it ("start_http" on /osd), the
// others poll by themselves.
//
//     build/bench/ui_answer_bench [--seconds S] [--size BYTES] [--PROGRAM BIN] [PROGRAM...]
//
// --PROGRAM BIN runs another build of that program (lcdpanel, touchdeck,
// joypanel); PROGRAM... runs only those rows. The /osd ports are fixed: the
// run is in a private network namespace.
#include "bench_util.h"
#include "child.h"
#include "fake_api.h"
#include "kit.h"
#include "lan_crowd.h"
#include "netns.h"
#include "root.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Program {
    const char *name;
    std::string bin;
    int osd_port;
};

struct Run {
    size_t peak_kib = 0;
    size_t requests = 0;
    bool ok = false;
};

// One program for `seconds` against answers of `size` bytes (0: the quiet
// device's).
Run run_program(const Program &p, size_t size, int seconds) {
    Run r;
    ui::Root root;
    ui::FakeApi api;
    ui::FakeApi::Row row;
    if (size > 0) {
        row.fault = ui::FakeApi::kLong;
        row.size = size;
    } else {
        row.body = "{\"rsp\":\"succeed\",\"status\":\"00000\"}";
    }
    api.add(row);
    std::string why;
    if (!api.start(root.port("http"), &why)) {
        fprintf(stderr, "%s: %s\n", p.name, why.c_str());
        return r;
    }
    e2e::Child program;
    e2e::ChildOptions opt;
    opt.pipe_out = false;
    opt.end_with_parent = true;
    opt.env = {"QT_QPA_PLATFORM=offscreen"};
    if (!program.start({p.bin, "-platform", "offscreen"}, opt)) {
        fprintf(stderr, "%s: cannot start %s\n", p.name, p.bin.c_str());
        return r;
    }
    // Its /osd route answers once the window is up.
    const std::string probe = "{\"group\":\"osd\",\"opt\":\"no_such_opt\"}";
    if (!e2e::poll_until([&] { return ui::vidcore_post(p.osd_port, probe) == 200; }, 60000, 100)) {
        fprintf(stderr, "%s: its /osd route never answered\n", p.name);
        return r;
    }
    if (std::string(p.name) == "joypanel")
        ui::vidcore_post(p.osd_port, "{\"group\":\"gui\",\"opt\":\"start_http\"}");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    r.peak_kib = e2e::peak_kib(program.pid());
    r.requests = api.requests().size();
    r.ok = program.wait(0) == -2; // still running
    program.stop();
    return r;
}

} // namespace

int main(int argc, char **argv) {
    int seconds = 20;
    size_t size = 9 * 1000 * 1000;
    std::vector<Program> programs = {
        {"lcdpanel", LCDPANEL_BIN, 9460},
        {"touchdeck", TOUCHDECK_BIN, 9458},
        {"joypanel", JOYPANEL_BIN, 9458},
    };
    std::vector<char *> rows = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool taken = false;
        if (a == "--seconds" && i + 1 < argc) {
            seconds = atoi(argv[++i]);
            taken = true;
        } else if (a == "--size" && i + 1 < argc) {
            size = strtoull(argv[++i], nullptr, 10);
            taken = true;
        }
        for (Program &p : programs)
            if (!taken && a == std::string("--") + p.name && i + 1 < argc) {
                p.bin = argv[++i];
                taken = true;
            }
        if (!taken)
            rows.push_back(argv[i]);
    }
    std::string why;
    if (!e2e::enter_private_network(&why)) {
        fprintf(stderr, "no private network namespace: %s\n", why.c_str());
        return 1;
    }
    printf("Peak resident memory of each program: %d s against a quiet device's answers, %d s against answers of "
           "%zu bytes\n\n",
           seconds, seconds, size);
    printf("| program | quiet: requests | quiet: peak MiB | big: requests | big: peak MiB | ratio | target |\n");
    printf("|---|---|---|---|---|---|---|\n");
    int failed = 0;
    for (const Program &p : programs) {
        if (!bench::row_wanted(static_cast<int>(rows.size()), rows.data(), p.name))
            continue;
        const Run quiet = run_program(p, 0, seconds);
        const Run big = run_program(p, size, seconds);
        const double ratio = quiet.peak_kib ? static_cast<double>(big.peak_kib) / static_cast<double>(quiet.peak_kib) : 0;
        const bool pass = quiet.ok && big.ok && ratio > 0 && ratio <= 1.25;
        failed += !pass;
        printf("| %s | %zu | %.1f | %zu | %.1f | %.2f | <= 1.25%s |\n", p.name, quiet.requests, quiet.peak_kib / 1024.0,
               big.requests, big.peak_kib / 1024.0, ratio, pass ? "" : " (missed)");
        fflush(stdout);
    }
    return failed ? 2 : 0;
}
