/*
 * Holds two separate hook lists behind one mutex. Subsystems append to them, and the getters
 * return copies, so the caller runs the hooks without holding the lock and a hook may itself
 * register another. A hook added later shows up in the next copy fetched.
 */
#include "monitor_hooks.h"

#include <mutex>

namespace {

std::mutex g_hooks_mutex;
std::vector<MonitorHook> g_monitor_hooks;
std::vector<MonitorHook> g_house_hooks;

} // namespace

void runtime_monitor_add_hook(MonitorHook hook) {
    std::lock_guard<std::mutex> lk(g_hooks_mutex);
    g_monitor_hooks.push_back(std::move(hook));
}

void housekeeping_add_hook(MonitorHook hook) {
    std::lock_guard<std::mutex> lk(g_hooks_mutex);
    g_house_hooks.push_back(std::move(hook));
}

std::vector<MonitorHook> runtime_monitor_hooks() {
    std::lock_guard<std::mutex> lk(g_hooks_mutex);
    return g_monitor_hooks;
}

std::vector<MonitorHook> housekeeping_hooks() {
    std::lock_guard<std::mutex> lk(g_hooks_mutex);
    return g_house_hooks;
}
