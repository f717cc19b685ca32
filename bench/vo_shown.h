// What the benchmarks of the players read off the media stand-in's first
// output: how many pictures it has shown, and waits for a count.
#pragma once

#include "vmp.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace bench {

inline double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Pictures output 0 (device 0, layer 0, channel 0) has shown.
inline uint64_t shown() {
    uint64_t n = 0;
    return vmp_vo_peek(0, 0, 0, nullptr, 0, nullptr, nullptr, &n) == 0 ? n : 0;
}

// Until at least `at_least` are shown, looking every `step_ms`.
inline bool wait_shown(uint64_t at_least, double timeout_s, int step_ms = 5) {
    const double end = now_s() + timeout_s;
    while (now_s() < end) {
        if (shown() >= at_least)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    return false;
}

} // namespace bench
