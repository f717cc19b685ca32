#include "clock_seam.h"

#include "hostroot.h"

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int64_t> g_offset_us{0};

int64_t to_us(const struct timeval &tv) { return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec; }

void from_us(int64_t us, struct timeval *tv) {
    int64_t sec = us / 1000000;
    int64_t rest = us % 1000000;
    if (rest < 0) {
        rest += 1000000;
        --sec;
    }
    tv->tv_sec = time_t(sec);
    tv->tv_usec = suseconds_t(rest);
}

} // namespace

int wall_clock_get(struct timeval *tv) {
    if (!tv) {
        errno = EFAULT;
        return -1;
    }
    struct timeval machine {};
    if (gettimeofday(&machine, nullptr) != 0)
        return -1;
    if (!fs_root_active()) {
        *tv = machine;
        return 0;
    }
    from_us(to_us(machine) + g_offset_us.load(), tv);
    return 0;
}

int wall_clock_set(const struct timeval *tv) {
    if (!tv) {
        errno = EFAULT;
        return -1;
    }
    if (tv->tv_usec < 0 || tv->tv_usec >= 1000000 || tv->tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    if (!fs_root_active())
        return settimeofday(tv, nullptr);
    struct timeval machine {};
    if (gettimeofday(&machine, nullptr) != 0)
        return -1;
    g_offset_us = to_us(*tv) - to_us(machine);
    return 0;
}

time_t wall_clock_now() {
    struct timeval tv {};
    return wall_clock_get(&tv) == 0 ? tv.tv_sec : time_t(-1);
}

int64_t wall_clock_offset_us() { return fs_root_active() ? g_offset_us.load() : 0; }
