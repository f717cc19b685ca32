// Contrast autofocus: how many samples the search takes from a defocused
// start to a lock within 2 steps of the peak, over an ideal (noise-free)
// focus curve, for the voice-coil lens' tables (gradient statistics) and
// the motorised lenses' tables (edge statistics), against a reference
// climb that covers the distance at the search's largest step per sample
// and then refines in four samples; and the processor time of one search
// step with a fresh sample, and of the lens lookups the lens worker makes
// beside it (focus for a distance, distance of a focus position), as a
// share of a 60 fps frame interval.
// Times are Google Benchmark's processor time per call, so a busy machine
// does not raise them.
//
//   af_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include "afs.h"
#include "board_io.h"
#include "board_root.h"
#include "board_sim.h"
#include "hostroot.h"
#include "lens_optical.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kFrameNs = 1e9 / 60.0;

struct Tables {
    const char *name;
    int type;
    int64_t period_ms;
    float thresholds[5];
    int steps[5];
    int lower, upper;
    double width; // focus curve: positions over which the contrast falls by e
};
const Tables kVcm = {"VCM, type 1", 1, 66, {0.16f, 0.12f, 0.05f, 0.02f, 0.40f}, {32, 16, 8, 4, 1}, 16, 1007, 40};
const Tables kMotor = {"motor, type 2", 2, 132, {0.12f, 0.08f, 0.04f, 0.02f, 0.36f}, {16, 8, 4, 2, 1}, 0, 1500, 60};

// The focus statistics of a sharp peak on a floor of texture; strong edges
// only near the peak.
AfStats sample(const Tables &t, int peak, int pos) {
    const double sharp = std::exp(-std::abs(pos - peak) / t.width);
    AfStats s{};
    s.type = t.type;
    s.focus_value = uint32_t(12000 + 400000 * sharp);
    s.mean_luma = 128;
    s.luma_sum_even = s.luma_sum_odd = 300000;
    s.high_edge_weight = float(std::max(0.0, 100.0 * (sharp - 0.3)));
    s.percentile_ratio = 40;
    s.percentile_level = 10;
    s.wide_bins = 8;
    return s;
}

int step(AfsSearch *afs, const Tables &t, const AfStats &s, int pos) {
    board_sim_clock_advance_ms(t.period_ms);
    afs_feed(afs, &s);
    return afs_next_position(afs, 4, t.thresholds, t.steps, pos, t.lower, t.upper);
}

// Samples from `start` until the search locks (-1: no lock in 1000), and
// where it locked.
int samples_to_lock(const Tables &t, int peak, int start, int *locked_at) {
    AfsSearch afs{};
    afs_init(&afs);
    int pos = start;
    for (int i = 1; i <= 1000; ++i) {
        pos = step(&afs, t, sample(t, peak, pos), pos);
        if (afs_is_locked(&afs)) {
            *locked_at = pos;
            return i;
        }
    }
    *locked_at = pos;
    return -1;
}

void climb_table(const Tables &t, bool *all_ok) {
    const int largest = 2 * t.steps[0];
    const int peak = (t.lower + t.upper) / 2;
    printf("\n  %s: peak at %d, largest step %d per sample\n", t.name, peak, largest);
    printf("  %9s %9s %9s %9s %7s  %-8s\n", "defocus", "samples", "reference", "locked at", "ratio", "target");
    for (int defocus : {-480, -240, -120, -40, 40, 120, 240, 480}) {
        const int start = peak + defocus;
        int at = 0;
        const int n = samples_to_lock(t, peak, start, &at);
        const double reference = std::ceil(double(std::abs(defocus)) / largest) + 4;
        const double ratio = n > 0 ? n / reference : INFINITY;
        const bool ok = n > 0 && std::abs(at - peak) <= 2 && ratio <= 2.0;
        *all_ok = *all_ok && ok;
        printf("  %9d %9d %9.0f %9d %7.2f  %-8s %s\n", defocus, n, reference, at, ratio, "<= 2", ok ? "ok" : "MISSED");
    }
}

// One search step with a fresh sample each call, on a scene that the
// search climbs, locks on and is sent back into (or, `locked_only`, stays
// locked on: the scene watch).
void step_benchmark(benchmark::State &state, const Tables &t, bool locked_only) {
    AfsSearch afs{};
    afs_init(&afs);
    const int peak = (t.lower + t.upper) / 2;
    int pos = t.lower;
    for (auto _ : state) {
        board_sim_clock_advance_ms(t.period_ms);
        const AfStats s = sample(t, peak, pos);
        afs_feed(&afs, &s);
        pos = afs_next_position(&afs, 4, t.thresholds, t.steps, pos, t.lower, t.upper);
        if (!locked_only && afs_is_locked(&afs)) {
            afs_restart(&afs);
            pos = t.lower;
        }
        benchmark::DoNotOptimize(pos);
    }
}

// The lookups over the whole of one lens' zoom and distance range.
void lookup_benchmark(benchmark::State &state, const LensParams *lens_in, bool focus_for) {
    const LensParams lens = *lens_in;
    const int max_ratio = lens.max_ratio;
    int64_t i = 0;
    for (auto _ : state) {
        const int ratio = 100 + int(i * 37 % (max_ratio - 99));
        if (focus_for) {
            benchmark::DoNotOptimize(lens_focus_for(&lens, ratio, 20 + int(i * 53 % 1000)));
        } else {
            int distance = 300;
            lens_distance_of(&lens, ratio, lens.focus_lower + int(i * 29 % (lens.focus_upper - lens.focus_lower + 1)),
                             &distance);
            benchmark::DoNotOptimize(distance);
        }
        ++i;
    }
}

// Google Benchmark's own lines, and each result's processor time kept for
// the table of shares.
class Collector : public benchmark::ConsoleReporter {
  public:
    Collector() : ConsoleReporter(OO_None) {} // plain text: the output is read in logs
    std::vector<std::pair<std::string, double>> rows; // name, ns of processor time per call
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                rows.emplace_back(r.benchmark_name(), r.GetAdjustedCPUTime());
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    bench::BoardRoot board;
    if (!board.ok())
        return 1;
    board_sim_clock_manual();

    bool all_ok = true;
    printf("Samples from a defocused start to a lock within 2 steps of the peak (ideal curve),\n"
           "against the reference: |defocus| / largest step + 4 refining samples\n");
    climb_table(kVcm, &all_ok);
    climb_table(kMotor, &all_ok);
    printf("\n");

    benchmark::RegisterBenchmark("afs_next_position/VCM, fed sample", step_benchmark, kVcm, false);
    benchmark::RegisterBenchmark("afs_next_position/motor, fed sample", step_benchmark, kMotor, false);
    benchmark::RegisterBenchmark("afs_next_position/locked, scene watch", step_benchmark, kVcm, true);
    static LensParams lens{};
    if (optical_parameters(&lens, "T5589B", nullptr) != 0)
        return 1;
    benchmark::RegisterBenchmark("lens_focus_for/T5589B, whole zoom range", lookup_benchmark, &lens, true);
    benchmark::RegisterBenchmark("lens_distance_of/T5589B, whole zoom range", lookup_benchmark, &lens, false);
    Collector collect;
    benchmark::RunSpecifiedBenchmarks(&collect);

    printf("\nProcessor time per call (each step includes its fed sample), as a share of a 60 fps\n"
           "frame interval (16.7 ms)\n");
    printf("  %-44s %12s %11s  %-8s\n", "call", "time", "share", "target");
    for (const auto &row : collect.rows) {
        const double share = row.second / kFrameNs;
        const bool ok = share < 0.001;
        all_ok = all_ok && ok;
        printf("  %-44s %9.0f ns %11.7f  %-8s %s\n", row.first.c_str(), row.second, share, "< 0.001",
               ok ? "ok" : "MISSED");
    }
    printf("\n%s\n", all_ok ? "all targets met" : "some targets MISSED");
    benchmark::Shutdown();
    return 0;
}
