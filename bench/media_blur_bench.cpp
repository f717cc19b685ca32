// The defocus blur of the simulated optics on a 1280x720 picture (the host's
// main capture size) at sigmas from below a pixel to far out of focus: the
// cost must stay flat with the sigma and well inside a 30 fps frame time on
// one of the two cores the media platform gets.
#include <benchmark/benchmark.h>

#include "vmp_internal.h"

namespace {

void BM_DefocusBlur720p(benchmark::State &state) {
    const double sigma = state.range(0) / 100.0;
    vmp::FramePtr f = vmp::frame_alloc(1280, 720);
    vmp::draw_scene(*f, 1, true);
    for (auto _ : state) {
        vmp::frame_blur(*f, sigma);
        benchmark::DoNotOptimize(f->buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
    state.counters["sigma_px"] = sigma;
}
// Sigma x 100: 0.3, 1, 4, 16 and 64 pixels.
BENCHMARK(BM_DefocusBlur720p)->Arg(30)->Arg(100)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
