#include "stage_trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

// -1 before the first look at the environment, then the file or -2 (off).
std::atomic<int> g_fd{-1};
std::once_flag g_open_once;

int trace_fd() {
    int fd = g_fd.load(std::memory_order_relaxed);
    if (fd != -1)
        return fd;
    std::call_once(g_open_once, [] {
        const char *path = std::getenv("VIDCORE_STAGE_TRACE");
        int f = path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -2;
        g_fd.store(f < 0 ? -2 : f);
    });
    return g_fd.load();
}

} // namespace

bool stage_trace_on() { return trace_fd() >= 0; }

void stage_stamp(int stage, int chn, uint32_t seq, int64_t capture_us) {
    int fd = trace_fd();
    if (fd < 0)
        return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long long now = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    char line[96];
    int n = std::snprintf(line, sizeof line, "%d %d %u %lld %lld\n", stage, chn, seq,
                          static_cast<long long>(capture_us), now);
    // One short write with O_APPEND: lines of different threads never mix.
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0)
        return;
}
