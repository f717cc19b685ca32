// The board clock: CLOCK_MONOTONIC until a test or the board's description
// makes it scaled or manual. Board time is kept as a base (board time at the
// last change of mode) plus the real time since then, multiplied by the
// factor, or plus nothing at all in manual mode; rebasing at every change
// keeps it from ever going backwards. Every sleep waits on one condition
// variable against its end in board time, so a change of mode or an advance
// lets each sleeper work out its remaining wait anew. The sleepers' ends are
// kept too, so that a test stepping the manual clock knows when its threads
// are all asleep with nothing due, and when the next of them wakes.
#include "board_io.h"
#include "board_sim_internal.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <iterator>
#include <set>

namespace {

enum class Mode { Real, Scaled, Manual };

// Left alive at exit: threads of the daemon may still read the clock or
// sleep on it while the process ends.
struct ClockState {
    std::mutex mu;
    std::condition_variable cv;
    Mode mode = Mode::Real;
    double factor = 1;
    int64_t base_real = 0;
    int64_t base_board = 0;
    // Raised when the board stops, so sleeps begun before then end at once.
    uint64_t epoch = 0;
    int sleepers = 0;
    // The board time each sleep ends at; `asleep` is told of every sleep
    // that begins.
    std::multiset<int64_t> ends;
    std::condition_variable asleep;
};
ClockState &C() {
    static ClockState *c = new ClockState;
    return *c;
}

int64_t mono_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t now_locked() {
    switch (C().mode) {
    case Mode::Manual:
        return C().base_board;
    case Mode::Scaled:
        return C().base_board + int64_t(double(mono_us() - C().base_real) * C().factor);
    case Mode::Real:
    default:
        return C().base_board + (mono_us() - C().base_real);
    }
}

void set_mode_locked(Mode m, double factor) {
    int64_t now = now_locked();
    C().base_board = now;
    C().base_real = mono_us();
    C().mode = m;
    C().factor = factor;
    C().cv.notify_all();
}

// Sleepers whose end lies ahead: one that an advance made due is awake,
// whether or not it has run yet.
int pending_locked() {
    return int(std::distance(C().ends.upper_bound(now_locked()), C().ends.end()));
}

const char *mode_name(Mode m) {
    switch (m) {
    case Mode::Scaled:
        return "scaled";
    case Mode::Manual:
        return "manual";
    default:
        return "real";
    }
}

} // namespace

int64_t board_clock_us() {
    boardsim::ensure_started();
    std::lock_guard<std::mutex> lk(C().mu);
    return now_locked();
}
int64_t board_clock_ms() { return board_clock_us() / 1000; }
int board_clock_sec() { return int(board_clock_us() / 1000000); }

namespace {

bool sleep_until_end(int64_t us, const std::atomic<bool> *run) {
    if (us <= 0)
        return true;
    boardsim::ensure_started();
    boardsim::lcd_model_writer_sleeps();
    std::unique_lock<std::mutex> lk(C().mu);
    const int64_t end = now_locked() + us;
    const uint64_t epoch = C().epoch;
    ++C().sleepers;
    const auto mark = C().ends.insert(end);
    C().asleep.notify_all();
    bool whole = true;
    for (;;) {
        int64_t now = now_locked();
        if (run && !run->load()) {
            whole = false;
            break;
        }
        if (now >= end || epoch != C().epoch)
            break;
        switch (C().mode) {
        case Mode::Manual:
            C().cv.wait(lk);
            break;
        case Mode::Scaled: {
            auto real = int64_t(std::ceil(double(end - now) / C().factor));
            C().cv.wait_for(lk, std::chrono::microseconds(real > 0 ? real : 1));
            break;
        }
        case Mode::Real:
            C().cv.wait_for(lk, std::chrono::microseconds(end - now));
            break;
        }
    }
    C().ends.erase(mark);
    --C().sleepers;
    return whole;
}

} // namespace

void board_sleep_us(int64_t us) { sleep_until_end(us, nullptr); }
void board_sleep_ms(int64_t ms) { board_sleep_us(ms * 1000); }

bool board_sleep_us_while(int64_t us, const std::atomic<bool> &run) { return sleep_until_end(us, &run); }

void board_sleep_wake_all() {
    std::lock_guard<std::mutex> lk(C().mu);
    C().cv.notify_all();
}

void board_sim_clock_real() {
    std::lock_guard<std::mutex> lk(C().mu);
    set_mode_locked(Mode::Real, 1);
}
void board_sim_clock_scaled(double factor) {
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    std::lock_guard<std::mutex> lk(C().mu);
    set_mode_locked(Mode::Scaled, factor);
}
void board_sim_clock_manual() {
    std::lock_guard<std::mutex> lk(C().mu);
    set_mode_locked(Mode::Manual, 1);
}
int board_sim_clock_sleepers() {
    std::lock_guard<std::mutex> lk(C().mu);
    return C().sleepers;
}

int board_sim_clock_wait_asleep(int n, int timeout_ms) {
    std::unique_lock<std::mutex> lk(C().mu);
    C().asleep.wait_for(lk, std::chrono::milliseconds(timeout_ms), [n] { return pending_locked() >= n; });
    return pending_locked();
}

int64_t board_sim_clock_next_wake_us() {
    std::lock_guard<std::mutex> lk(C().mu);
    const auto next = C().ends.upper_bound(now_locked());
    return next == C().ends.end() ? -1 : *next;
}

void board_sim_clock_advance_us(int64_t us) {
    std::lock_guard<std::mutex> lk(C().mu);
    if (C().mode != Mode::Manual || us <= 0)
        return;
    C().base_board += us;
    C().cv.notify_all();
}
void board_sim_clock_advance_ms(int64_t ms) {
    if (ms > 0)
        board_sim_clock_advance_us(ms * 1000);
}

namespace boardsim {

void clock_apply(const std::string &mode, double factor) {
    std::lock_guard<std::mutex> lk(C().mu);
    if (mode == "manual")
        set_mode_locked(Mode::Manual, 1);
    else if (mode == "scaled")
        set_mode_locked(Mode::Scaled, factor);
    else
        set_mode_locked(Mode::Real, 1);
}

void clock_board_stopped() {
    std::lock_guard<std::mutex> lk(C().mu);
    ++C().epoch;
    set_mode_locked(Mode::Real, 1);
}

int64_t clock_now_us() {
    std::lock_guard<std::mutex> lk(C().mu);
    return now_locked();
}

nlohmann::json clock_get() {
    std::lock_guard<std::mutex> lk(C().mu);
    return {{"mode", mode_name(C().mode)}, {"factor", C().factor}, {"now_ms", now_locked() / 1000}};
}

bool clock_set(const std::vector<std::string> &args, std::string *error) {
    // Checked whole before anything changes, so a bad argument changes nothing.
    std::string mode;
    double factor = 0;
    long long advance = -1;
    for (const auto &a : args) {
        auto eq = a.find('=');
        std::string k = a.substr(0, eq), v = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (k == "mode" && (v == "real" || v == "scaled" || v == "manual")) {
            mode = v;
        } else if (k == "factor") {
            char *end = nullptr;
            factor = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(factor > 0) || !std::isfinite(factor)) {
                *error = "factor must be a number above 0: " + v;
                return false;
            }
        } else if (k == "advance") {
            if (!parse_int(v, &advance) || advance < 0) {
                *error = "advance must be a count of milliseconds: " + v;
                return false;
            }
        } else {
            *error = "unknown clock setting: " + a;
            return false;
        }
    }
    std::lock_guard<std::mutex> lk(C().mu);
    Mode target = C().mode;
    if (mode == "real")
        target = Mode::Real;
    else if (mode == "scaled")
        target = Mode::Scaled;
    else if (mode == "manual")
        target = Mode::Manual;
    if (advance >= 0 && target != Mode::Manual) {
        *error = "advance needs the manual clock";
        return false;
    }
    if (factor > 0 && target != Mode::Scaled) {
        *error = "factor needs the scaled clock";
        return false;
    }
    if (!mode.empty() || factor > 0)
        set_mode_locked(target, target == Mode::Scaled ? (factor > 0 ? factor : C().factor) : 1);
    if (advance > 0) {
        C().base_board += advance * 1000;
        C().cv.notify_all();
    }
    return true;
}

} // namespace boardsim
