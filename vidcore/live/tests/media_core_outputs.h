// The media core's row of steps with the stream outputs started inside it,
// as the daemon's start-up hands them to the media pipeline: what a test of
// the outputs gives the Framework its media core runs on.
#pragma once

#include "framework_steps.h"
#include "live.h"

#include "../../media/media.h"

inline FrameworkSteps media_core_steps_with_outputs() {
    media_hooks_install_outputs(live_media_outputs());
    return media_core_steps();
}
