// SRT: the device's pushes, its SRT core and its receive path against the
// reference tools of the SRT and media-format packages, and the latency
// through the local listener. Each section prints its own table, the
// target beside each ratio.
//
// usage: srt_bench [runs per receive figure (3)] [sections: send core receive latency (all)]
#include "srt_bench.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::set<std::string> only(argv + std::min(argc, 2), argv + argc);
    auto wanted = [&](const char *name) { return only.empty() || only.count(name); };
    signal(SIGPIPE, SIG_IGN);
    int failed = 0;
    if (wanted("send")) {
        std::printf("== SRT push through the media-format library\n");
        failed += srt_bench_send();
    }
    if (wanted("core")) {
        std::printf("\n== SRT core, caller push\n");
        failed += srt_bench_core();
    }
    if (wanted("receive")) {
        std::printf("\n== SRT receive path\n");
        failed += srt_bench_receive(runs);
    }
    if (wanted("latency")) {
        std::printf("\n== latency through the local SRT listener\n");
        failed += srt_bench_latency();
    }
    return failed ? 1 : 0;
}
