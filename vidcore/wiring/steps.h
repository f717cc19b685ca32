// The daemon's table of steps: the Framework's construction and main's
// start-up, each with its release.
#pragma once

#include "framework_steps.h"

const FrameworkSteps &vidcore_steps();
