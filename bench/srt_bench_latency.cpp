// Capture-to-picture latency through the device's local SRT listener at
// 200 ms SRT latency: ffmpeg plays srt://…?streamid=… and decodes; the
// burnt-in frame counter n of each decoded picture tells when it was
// captured (frame n is drawn at E + n/fps s on the monotonic clock, E a
// whole second), so the latency is (arrival - n/fps s) mod 1 s.
#include "srt_bench.h"

#include "bench_util.h"

#include "child.h"
#include "fixture.h"
#include "vmp_test.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFps = 30;

int64_t mono_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

int srt_bench_latency() {
    using e2e::Json;
    e2e::Options opt;
    opt.start_websvc = false;
    opt.edits.push_back({"video_setup", [](Json &v) {
                             v["venc"][0]["width"] = kWidth;
                             v["venc"][0]["height"] = kHeight;
                             v["venc"][0]["framerate"] = kFps;
                             v["venc"][0]["keyinterval"] = kFps;
                             v["venc"][0]["codec"]["selected_id"] = 0;
                         }});
    opt.edits.push_back({"stream_setup", [](Json &s) {
                             s["srt_servers"][0]["switch"] = 1;
                             s["srt_servers"][0]["streamId"] = "live";
                             s["srt_servers"][0]["letency_ms"] = 200;
                         }});
    e2e::Device dev(opt);
    if (!dev.start()) {
        std::printf("latency: vidcore did not start\n");
        return 1;
    }
    const int port = dev.port("stream_setup/srt_servers/0/port");
    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?streamid=live&latency=200000";
    const int frames = 90 + 10 * kFps;
    e2e::Child ff;
    // One decoding thread, pictures handed on as decoded (see rtsp_bench).
    if (!ff.start({"ffmpeg", "-nostdin", "-v", "error", "-fflags", "nobuffer", "-flags", "low_delay", "-threads", "1",
                   "-i", url, "-fps_mode", "passthrough", "-an", "-frames:v", std::to_string(frames), "-threads", "1",
                   "-f", "rawvideo", "-pix_fmt", "gray", "pipe:1"})) {
        std::printf("latency: ffmpeg did not start\n");
        return 1;
    }
    std::vector<uint8_t> y(static_cast<size_t>(kWidth) * kHeight);
    std::vector<double> lat;
    int frame = 0, unreadable = 0;
    const int64_t deadline = mono_ns() + (frames / kFps + 30) * 1000000000LL;
    while (frame < frames &&
           ff.read_exact(y.data(), y.size(), static_cast<int>(std::max<int64_t>(0, (deadline - mono_ns()) / 1000000)))) {
        int64_t at = mono_ns();
        uint32_t n = 0;
        if (frame++ < 90) // the burst after ffmpeg's stream probe
            continue;
        if (vmp_test_read_counter(y.data(), kWidth, kHeight, kWidth, &n) != 0) {
            ++unreadable;
            continue;
        }
        int64_t captured = static_cast<int64_t>(n) * 1000000000LL / kFps;
        lat.push_back(static_cast<double>(((at - captured) % 1000000000LL + 1000000000LL) % 1000000000LL) / 1e6);
    }
    ff.stop();
    dev.stop();
    if (lat.empty()) {
        std::printf("latency: no picture decoded through the SRT listener\n");
        return 1;
    }
    const double p50 = bench::percentile(lat, 0.5), p99 = bench::percentile(lat, 0.99);
    std::printf("\ncapture to decoded picture through the SRT listener (H.264 %dx%d %d fps, SRT latency 200 ms,\n"
                "ffmpeg low_delay, one thread; %zu pictures after the first 90, %d without a readable counter), ms:\n"
                "  p50 %7.1f  p90 %7.1f  p99 %7.1f  worst %7.1f   target p99 <= 400: %s\n",
                kWidth, kHeight, kFps, lat.size(), unreadable, p50, bench::percentile(lat, 0.9), p99, bench::percentile(lat, 1.0),
                p99 <= 400 ? "met" : "NOT met");
    std::printf("  (the latency is measured modulo one second: figures near 1000 ms would wrap)\n");
    return 0;
}
