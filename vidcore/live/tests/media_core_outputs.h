// The media core's row of steps with the stream outputs started inside it,
// as the daemon's start-up hands them to the media pipeline: what a test of
// the outputs gives the Framework its media core runs on.
#pragma once

#include "framework_steps.h"
#include "live.h"

#include "../../media/media.h"
#include "../../record/record.h"

inline FrameworkSteps media_core_steps_with_outputs() {
    MediaOutputPeers outputs{};
    outputs.ndi_info_handler = ndi_info_handler;
    outputs.record_is_running = record_is_running;
    outputs.stream_module_init = stream_module_init;
    outputs.stream_module_release = stream_module_release;
    media_peers_install_outputs(outputs);
    return media_core_steps();
}
