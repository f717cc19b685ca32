// The runtime monitor (a round about every 100 ms: media-core start,
// release and restart requests, position keeping, scheduled tasks, the
// overlay clock) and the 500 ms housekeeping thread (LEDs). Later modules
// hang their per-round work on the hooks.
#pragma once

#include <functional>

class Framework;

using MonitorHook = std::function<void(Framework &)>;

int runtime_monitor_start(Framework &fw);
int runtime_monitor_exit(Framework &fw);

// Work added to every monitor round / housekeeping round. Register before
// runtime_monitor_start.
void runtime_monitor_add_hook(MonitorHook hook);
void housekeeping_add_hook(MonitorHook hook);

// One monitor round, as the thread runs it (tests drive it directly).
void runtime_monitor_round(Framework &fw);
