// What the poller's sources share among themselves (not a face of the
// library): the state the poll thread holds and the steps of a cycle.
#pragma once

#include "http_com.h"

#include "api_transport.h"

#include <QMutex>

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>

struct Http_com::Shared {
    // The cache and the cache lock.
    mutable std::mutex cache_mtx;
    DeviceState cache;
    // Stored by the GUI thread's setters, read by the poll thread.
    std::atomic<int> page{0};
    std::atomic<int> paused{0};
    std::atomic<int> temp_warning{0};
    // Set when the object goes: the thread ends at its next step. The
    // pause between cycles waits on stop_cv, which the setter wakes.
    std::atomic<bool> stop{false};
    std::mutex stop_mtx;
    std::condition_variable stop_cv;
    // Fixed once the settings files are read (before any thread starts).
    int hardware_type = 0;
    // The poll thread's alone: 1 once a usable Wi-Fi MAC address came.
    int mac_known = 0;
    // Cycles finished, counted by the poll thread.
    std::atomic<unsigned long> cycles{0};

    // The Wi-Fi poll request, under its own lock.
    QMutex wifi_mtx;
    bool wifi_enabled = false;
    unsigned long long wifi_request_id = 0;
    QString wifi_port;

    // The object the thread emits for; null once it is gone. The thread
    // emits holding owner_mtx, so the object cannot go in between.
    std::mutex owner_mtx;
    Http_com *owner = nullptr;

    // The poll thread's count of unanswered requests when the running step
    // began (begin_step).
    unsigned step_unanswered = 0;
    void begin_step() { step_unanswered = api_unanswered_count(); }

    // Runs f(cache) under the cache lock, unless a request of the running
    // step went unanswered: a vidcore that is silent, ended or not yet up
    // leaves the last values on the pages (never the start values of a
    // reply that did not come).
    template <class F> void write(F &&f) {
        if (api_unanswered_count() != step_unanswered)
            return;
        std::lock_guard<std::mutex> lk(cache_mtx);
        f(cache);
    }
};

namespace http_com_steps {

// The settings files into the cache (construction, before the thread).
void loadSettingsFiles(DeviceState &s);
// The two battery attributes into the cache.
void readBattery(DeviceState &s);
// The flag files of the idle and charge rules.
bool idle_flag();
bool standby_flag();
bool charge_mode_flag();

// The dashboard step (step 3 of a cycle).
void poll_dashboard(Http_com::Shared &sh);
// The queries of one page (step 8); pages without a row make none.
void poll_page(Http_com::Shared &sh, int page);

// A member path of nested objects ("exposure", "mode", "selected_id"):
// the value when every step is an object holding the next key, else null.
const ApiJson *json_at(const ApiJson &doc, std::initializer_list<const char *> path);
// The value at the path read as an int by the request layer's rule (a
// boolean 0 or 1, a real truncated); false for an absent or wrong-typed
// value.
bool json_int_at(const ApiJson &doc, std::initializer_list<const char *> path, int *out);

} // namespace http_com_steps
