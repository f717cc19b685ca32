// One two-sink EDID generation as EDID management runs it (both sinks'
// parses for their capability words, then the tally reset, the output
// zeroed, both blocks and the checksums) on two 4K HDMI 2.0 sinks, timed
// over 10,000 runs: median and p99 as a share of the 20 ms driver pass the
// generation runs in. One source, built once per bridge: edid_bench times
// the hdmibridge_b build and then runs edid_bench_a beside it for the
// hdmibridge_a row.
#include "edid_fixtures.h"
#include "edid_gen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 10000;
constexpr double kPassUs = 20000.0; // one driver pass
constexpr double kTarget = 0.01;

#ifdef HDMIBRIDGE_A
constexpr const char *kBuild = "hdmibridge_a";
#else
constexpr const char *kBuild = "hdmibridge_b";
#endif

double at_quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(q * static_cast<double>(v.size()));
    return v[std::min(i, v.size() - 1)];
}

void row() {
    const Sink a = fixture::uhd20(), b = patched(fixture::uhd20(), "uhd20_b", {{11, 0x02}});
    std::vector<double> us;
    us.reserve(kRuns);
    unsigned sink = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        memcpy(g_EdidA, a.bytes.data(), kEdidSize);
        memcpy(g_EdidB, b.bytes.data(), kEdidSize);
        for (const uint8_t *e : {g_EdidA, g_EdidB}) {
            EdidTallyReset(&g_EdidTally);
            EdidParseSink(&g_EdidTally, e);
        }
        g_EdidGenSettings.CapabilityMask = kEdidCapabilityMask;
        g_EdidGenSettings.BlockDefaults = kEdidSingleSinkDefaults;
        g_EdidGenSettings.BlockOmit = kEdidSingleSinkOmit;
        EdidTallyReset(&g_EdidTally);
        memset(g_EdidOut, 0, kEdidSize);
        EdidBuildBaseBlock(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
        EdidBuildCeaExtension(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
        EdidChecksum(g_EdidOut);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        sink += g_EdidOut[255]; // keeps the work from being optimised away
    }
    const double median = at_quantile(us, 0.5), p99 = at_quantile(us, 0.99);
    printf("%-14s %10.2f %10.2f %12.5f %12.5f %8.2f  %s\n", kBuild, median, p99, median / kPassUs, p99 / kPassUs,
           kTarget, p99 / kPassUs <= kTarget ? "ok" : "OVER");
    if (sink == 1)
        printf("\n");
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--row") {
        row();
        return 0;
    }
    printf("two-sink EDID generation, %d runs, against a %.0f ms driver pass\n", kRuns, kPassUs / 1000);
    printf("%-14s %10s %10s %12s %12s %8s\n", "build", "median us", "p99 us", "median/pass", "p99/pass", "target");
    row();
    fflush(stdout);
#ifndef HDMIBRIDGE_A
    // The other build's row, from its program beside this one.
    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", &self[0], self.size() - 1);
    if (n > 0) {
        self.resize(static_cast<size_t>(n));
        const std::string other = self.substr(0, self.rfind('/') + 1) + "edid_bench_a";
        execl(other.c_str(), other.c_str(), "--row", static_cast<char *>(nullptr));
        printf("hdmibridge_a: %s not run\n", other.c_str());
    }
#endif
    return 0;
}
