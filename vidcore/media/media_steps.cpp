// The media core's rows of the table of steps in the encoder work mode.
#include "media.h"
#include "peers.h"

#include "framework.h"
#include "product_config.h"

#include "../board/board.h"

#include <mutex>

namespace {

int mppcore_start_encoder(Framework &fw) {
    std::lock_guard<std::recursive_mutex> lk(fw.mpp_lock);
    media_core_imu_start(fw);
    int r = audio_module_start(fw);
    r += video_module_start(fw);
    r += media_hooks().stream_module_init(fw);
    r += camera_module_start(fw);
    r += mpp_start(fw);
    return r;
}

int mppcore_release_encoder(Framework &fw) {
    std::lock_guard<std::recursive_mutex> lk(fw.mpp_lock);
    media_core_imu_stop(fw);
    mpp_stop(fw);
    if (fw.stream_module_started.load() == 1)
        media_hooks().stream_module_release(fw);
    camera_module_release(fw);
    audio_module_release(fw);
    video_module_release(fw);
    return 0;
}

bool encoder_mode(const Framework &fw) { return !media_decoder_mode(fw); }

} // namespace

bool media_decoder_mode(const Framework &fw) {
    int pid = fw.get_product_id();
    return fw.get_workmode_id() == 1 && (is_box_product(pid) || pid == 13);
}

void media_core_imu_start(const Framework &fw) {
    if (fw.get_product_id() == 5)
        InitIMUGPSDev(&product_config());
}

void media_core_imu_stop(const Framework &fw) {
    if (fw.get_product_id() == 5)
        imugps_stop();
}

FrameworkSteps media_core_steps() {
    return {
        {StepPhase::start_up, "mppcore_start", mppcore_start_encoder, "mppcore_release", mppcore_release_encoder,
         encoder_mode},
    };
}
