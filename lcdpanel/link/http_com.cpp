/*
 * Runs the cycles that refresh the shared device state and hands copies of it to callers. The
 * constructor loads the start values and sets the owner before the detached thread begins; the
 * thread then alternates a cycle with an interruptible pause until the stop flag is set. A cycle
 * runs as a chain of steps that request first and then store their results through the shared
 * state's write function. Setters leave their values in that same shared state, so they take
 * effect when a cycle next reads them.
 */
#include "http_com.h"

#include "http_com_internal.h"

#include "api_network.h"
#include "api_status.h"
#include "api_wifi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace http_com_cycle {

using namespace http_com_steps;

// A failure is logged once: a cycle that throws every second would
// otherwise fill the log.
void note_failure(const char *what) {
    static std::atomic<bool> said{false};
    // exchange returns the previous value, so even with several threads failing at once a single
    // caller prints. The flag is shared by all objects of the process.
    if (!said.exchange(true))
        fprintf(stderr, "[Http_com] poll cycle failed: %s\n", what);
}

// Hands the reply to the owner's signal, unless the owner is gone.
void emit_wifi_status(Http_com::Shared &sh, unsigned long long id, const QByteArray &reply) {
    // Held across the emit: the destructor clears the owner under the same mutex and so waits for
    // a running emission. A directly connected slot must therefore not destroy the object.
    std::lock_guard<std::mutex> lk(sh.owner_mtx);
    if (sh.owner)
        emit sh.owner->wifiStatusReady(id, reply);
}

void poll_wifi_status(Http_com::Shared &sh) {
    unsigned long long id = 0;
    QString port;
    {
        // Copied as one set and released before the request, which may take seconds. A change made
        // meanwhile does not stop this reply, which still goes out under the old id.
        QMutexLocker lk(&sh.wifi_mtx);
        if (!sh.wifi_enabled)
            return;
        id = sh.wifi_request_id;
        port = sh.wifi_port;
    }
    const ApiJson body = {{"group", "wifi"}, {"opt", "get_wifi_info"}};
    const ApiJson reply = api_wifi_request(0, body, port, 5);
    // nlohmann writes an object's keys in ascending order, compact and in
    // UTF-8 with dump().
    const std::string text = reply.dump(-1, ' ', false, ApiJson::error_handler_t::replace);
    emit_wifi_status(sh, id, QByteArray(text.data(), static_cast<int>(text.size())));
}

void read_battery_and_charge_flag(Http_com::Shared &sh) {
    if (!device_has_battery(sh.hardware_type))
        return;
    const bool charge_off = charge_mode_flag();
    sh.write([&](DeviceState &s) {
        readBattery(s);
        s.chargeModeDisabled = charge_off ? 1 : 0;
    });
}

// A run status of 0 becomes 1 while the idle flag is set; other values stay. With look_at_standby,
// a set standby flag blocks the change.
void apply_idle_rule(Http_com::Shared &sh, bool look_at_standby) {
    if (!idle_flag() || (look_at_standby && standby_flag()))
        return;
    sh.write([](DeviceState &s) {
        if (s.runStatus == 0)
            s.runStatus = 1;
    });
}

void poll_lcd(Http_com::Shared &sh) {
    LcdInfo info;
    if (api_get_lcd_info(info) != "00000")
        return;
    sh.write([&](DeviceState &s) {
        s.lcdLockStat = info.lock_stat;
        s.lcdBright = info.lcd_bright;
        s.lcdRevolveMode = info.lcd_revolve_mode;
        s.lcdSleep = info.LCD_sleep;
    });
}

// The placeholder address is stored too, but leaves mac_known unset, so the next unpaused cycle
// asks again.
void poll_mac(Http_com::Shared &sh) {
    if (sh.mac_known)
        return;
    WifiInfo info;
    if (api_get_wifi_info(info) != "00000")
        return;
    const std::string mac = info.mac.toStdString();
    sh.write([&](DeviceState &s) { s.wifiMac = mac; });
    // The placeholder the station reports before it has read its own.
    if (mac != "00:58:72:22:4F:01")
        sh.mac_known = 1;
}

// One step of a cycle: what its writes are held to (Shared::write).
template <class Step, class... Args> void step(Http_com::Shared &sh, Step &&run, Args... args) {
    sh.begin_step();
    run(sh, args...);
}

// Steps do not catch: one that throws ends the cycle, and the later steps wait for the next one.
// The Wi-Fi poll comes before the pause check, so it runs even while paused.
void poll_cycle(Http_com::Shared &sh) {
    poll_wifi_status(sh);
    if (sh.paused.load()) {
        step(sh, read_battery_and_charge_flag);
        step(sh, apply_idle_rule, false);
        return;
    }
    // Read once, so a page change during the cycle counts from the next one.
    const int page = sh.page.load();
    step(sh, poll_dashboard);
    step(sh, read_battery_and_charge_flag);
    step(sh, apply_idle_rule, true);
    step(sh, poll_lcd);
    step(sh, poll_mac);
    poll_page(sh, page);
}

} // namespace http_com_cycle

Http_com::Http_com() : Http_com(kPollThread) {}

Http_com::Http_com(StartMode mode) : s_(std::make_shared<Shared>()) {
    http_com_steps::loadSettingsFiles(s_->cache);
    s_->hardware_type = s_->cache.hardwareType;
    s_->owner = this;
    if (mode == kNoThread)
        return;
    try {
        std::thread(&Http_com::cache_change_thr, s_).detach();
    } catch (const std::exception &) {
        // No thread: the cache keeps its start values.
    }
}

Http_com::~Http_com() {
    {
        // Setting the flag under the wait's mutex keeps the wake-up from falling between the
        // thread's check and its sleep.
        std::lock_guard<std::mutex> lk(s_->stop_mtx);
        s_->stop = true;
    }
    s_->stop_cv.notify_all();
    std::lock_guard<std::mutex> lk(s_->owner_mtx);
    s_->owner = nullptr;
}

void Http_com::cache_change_thr(std::shared_ptr<Shared> shared) {
    api_set_thread_class(ApiThread::kWorker);
    while (!shared->stop.load()) {
        try {
            http_com_cycle::poll_cycle(*shared);
        } catch (const std::exception &e) {
            http_com_cycle::note_failure(e.what());
        } catch (...) {
            http_com_cycle::note_failure("unknown exception");
        }
        // Failed cycles count as well.
        ++shared->cycles;
        // One second between cycles, cut short when the object goes (one
        // wait, not a wake-up every few milliseconds).
        std::unique_lock<std::mutex> lk(shared->stop_mtx);
        shared->stop_cv.wait_for(lk, std::chrono::milliseconds(Http_com::cyclePauseMs()),
                                 [&] { return shared->stop.load(); });
    }
}

namespace {
std::atomic<int> http_com_cycle_pause_ms{1000};
} // namespace

// 0 or a negative pause becomes 1 ms. A wait already running keeps its old length.
void Http_com::setCyclePauseMs(int ms) { http_com_cycle_pause_ms = std::max(1, ms); }
int Http_com::cyclePauseMs() { return http_com_cycle_pause_ms.load(); }

void Http_com::pollOnce() {
    try {
        http_com_cycle::poll_cycle(*s_);
    } catch (const std::exception &e) {
        http_com_cycle::note_failure(e.what());
    } catch (...) {
        http_com_cycle::note_failure("unknown exception");
    }
}

DeviceState Http_com::snapshot() const {
    DeviceState copy;
    {
        std::lock_guard<std::mutex> lk(s_->cache_mtx);
        copy = s_->cache;
    }
    // The warning is kept outside the cache, so the copy's own value is replaced here.
    copy.tempWarningStatus = s_->temp_warning.load();
    return copy;
}

unsigned long Http_com::cyclesDone() const { return s_->cycles.load(); }

void Http_com::setCurrentPage(int page) { s_->page = page; }
void Http_com::setPollPaused(int paused) { s_->paused = paused; }
void Http_com::setTempWarning(int warning) { s_->temp_warning = warning; }

void Http_com::setWifiPoll(bool enabled, unsigned long long request_id, const QString &port) {
    QMutexLocker lk(&s_->wifi_mtx);
    s_->wifi_enabled = enabled;
    s_->wifi_request_id = request_id;
    s_->wifi_port = port;
}
