// Operation rates per processor second of the calling thread, so that a
// busy machine does not lower them: the benchmarks of small, fast
// operations (wire parsing, board access) share this.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

inline double thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// What one thread_cpu() reading costs the calling thread: a system call
// (the thread clocks have no fast path), about a microsecond. A bench that
// reads the clock around every call it times measures it in the same run
// and takes the readings off the processor time it reports, which the
// reference it is held against does not spend.
inline double thread_cpu_reading_s(int readings = 20000) {
    const double t0 = thread_cpu();
    for (int i = 0; i < readings; ++i)
        (void)thread_cpu();
    return (thread_cpu() - t0) / (readings + 1);
}

inline volatile int64_t g_rate_sink;

// Calls step(i) in batches until run_seconds of this thread's processor
// time have gone by; the calls per processor second.
template <typename Step>
double rate(Step step, int batch = 4096, double run_seconds = 0.25) {
    const double t0 = thread_cpu();
    int64_t done = 0, acc = 0;
    double t = t0;
    while (t - t0 < run_seconds) {
        for (int i = 0; i < batch; ++i)
            acc += step(done + i);
        done += batch;
        t = thread_cpu();
    }
    g_rate_sink = acc;
    return double(done) / (t - t0);
}

// The middle rate of `runs` runs.
template <typename Step>
double median_rate(int runs, Step step, int batch = 4096) {
    std::vector<double> v;
    for (int r = 0; r < runs; ++r)
        v.push_back(rate(step, batch));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
