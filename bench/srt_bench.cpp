// SRT: the device's pushes, its SRT core and its receive path against the
// reference tools of the SRT and media-format packages, and the latency
// through the local listener. Each section prints its own table, the
// target beside each ratio.
//
// usage: srt_bench [runs per receive figure (3)]
#include "srt_bench.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    signal(SIGPIPE, SIG_IGN);
    int failed = 0;
    std::printf("== SRT push through the media-format library\n");
    failed += srt_bench_send();
    std::printf("\n== SRT core, caller push\n");
    failed += srt_bench_core();
    std::printf("\n== SRT receive path\n");
    failed += srt_bench_receive(runs);
    std::printf("\n== latency through the local SRT listener\n");
    failed += srt_bench_latency();
    return failed ? 1 : 0;
}
