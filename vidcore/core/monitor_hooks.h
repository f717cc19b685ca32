// Work that subsystems hang on the runtime monitor's rounds (about every
// 100 ms) and on the 500 ms housekeeping rounds. The monitor itself runs in
// the wiring above them; the subsystems only register here.
#pragma once

#include <functional>
#include <vector>

class Framework;

using MonitorHook = std::function<void(Framework &)>;

// Register before runtime_monitor_start.
void runtime_monitor_add_hook(MonitorHook hook);
void housekeeping_add_hook(MonitorHook hook);

// The hooks registered so far, for the monitor's rounds.
std::vector<MonitorHook> runtime_monitor_hooks();
std::vector<MonitorHook> housekeeping_hooks();
