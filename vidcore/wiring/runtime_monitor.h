// The runtime monitor (a round about every 100 ms: media-core start,
// release and restart requests, position keeping, scheduled tasks, the
// overlay clock) and the 500 ms housekeeping thread (LEDs). Later modules
// hang their per-round work on the hooks.
#pragma once

#include "monitor_hooks.h"

class Framework;

int runtime_monitor_start(Framework &fw);
int runtime_monitor_exit(Framework &fw);

// One monitor round, as the thread runs it (tests drive it directly).
void runtime_monitor_round(Framework &fw);
