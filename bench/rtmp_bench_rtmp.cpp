#include "rtmp_bench.h"

#include <cstdio>

int rtmp_bench_rtmp() {
    std::printf("not measured yet\n");
    return 1;
}
