// The media programs link the media pipeline without the stream outputs
// above it. In their place the media core's start runs what the pipeline's
// tests need of the outputs' start: the distributor's table cleared with
// the outputs' key-frame request interval, and its loop started (with the
// audio pump on the rugged edition); the release stops and joins them.
// Installed before the first test, as the wiring installs the outputs.
#include "media.h"

#include "framework.h"

#include <mutex>
#include <thread>

namespace {

std::thread g_distribution;
std::thread g_audio_pump;

int distribution_start(Framework &fw) {
    if (fw.stream_module_started.load())
        return 0;
    es_distribution_clear();
    {
        std::lock_guard<std::mutex> lk(es_distribution_ctx.lock);
        es_distribution_ctx.keyframe_interval_ms = 500;
    }
    if (fw.get_product_id() == 5)
        g_audio_pump = std::thread(ai_aenc_pump_loop, &fw);
    g_distribution = std::thread(es_data_distribution_loop, &fw);
    fw.stream_module_started = 1;
    return 0;
}

int distribution_release(Framework &fw) {
    es_distribution_stop(fw);
    if (g_distribution.joinable())
        g_distribution.join();
    if (g_audio_pump.joinable())
        g_audio_pump.join();
    fw.stream_module_started = 0;
    return 0;
}

struct InstallStandIn {
    InstallStandIn() {
        MediaOutputHooks outputs{};
        outputs.ndi_info_handler = [](Framework &, Json &, Json &, bool) { return GROUP_UNKNOWN; };
        outputs.record_is_running = [] { return 0; };
        outputs.stream_module_init = distribution_start;
        outputs.stream_module_release = distribution_release;
        media_hooks_install_outputs(outputs);
    }
} g_install_stand_in;

} // namespace
