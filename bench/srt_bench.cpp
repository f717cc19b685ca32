// SRT: the device's pushes and its SRT core against the reference tools of
// the SRT and media-format packages, and the latency through the listener.
//
// usage: srt_bench
#include "srt_bench.h"

#include <cstdio>

int main() {
    int failed = 0;
    failed += srt_bench_latency();
    return failed ? 1 : 0;
}
