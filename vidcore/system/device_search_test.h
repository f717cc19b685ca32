// What only tests reach of the device search: its delays and clock, and
// the state a test waits for.
#pragma once

#include <pthread.h>

#include <cstdint>

struct DeviceSearchTestTiming {
    int ready_ms = 5000;         // start to ready
    int window_ms = 5000;        // a list's answer window
    int restart_pause_ms = 3000; // between a restart's stop and start
    // The module's milliseconds (null: the monotonic clock).
    int64_t (*now_ms)() = nullptr;
};
// Set before the module starts.
void device_search_timing_for_test(const DeviceSearchTestTiming &t);
bool device_search_ready_for_test();
// A list collects.
bool device_search_busy_for_test();
// Restarts the keepalive began that have ended.
int device_search_restarts_for_test();
// The receive thread, for its CPU clock; pthread_t() while none runs.
pthread_t device_search_recv_thread_for_test();
