// The IR remote on product 20's simulated receiver, in process: the last
// frame of a held key to its stop message at the message hook, against the
// bound of one reader wait plus one handler wait (110 + 100 ms); and the
// frames the reader translates per second against a remote's pace (one
// frame per 108 ms, 9.3 a second).
#include "bench_util.h"

#include "board_sim.h"
#include "config_document.h"
#include "framework.h"
#include "hostroot.h"
#include "input.h"
#include "message_hook.h"
#include "remote.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBoundMs = 210;       // one reader wait and one handler wait
// The p99 check passes up to 1.1 * 210 = 231 ms.
constexpr double kLatencyTarget = 1.1; // p99 at most this times the bound
constexpr double kRemotePace = 1e6 / 108000;
// A ratio, not a rate: 50 times the remote's 9.26 frames a second, so about 463 translated frames
// a second pass.
constexpr double kRateTarget = 50;

// record() writes these and main polls them, so they are atomic. main compares counts against a
// snapshot and does not reset them.
std::atomic<int> g_moves{0}, g_stops{0};
std::atomic<int64_t> g_stop_at{0};

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Parsing runs with exceptions off, so malformed text yields a value that is not an object, ends
// up as opid -1 and counts as neither move nor stop.
int record(Framework &, const std::string &text, Json &) {
    const Json m = Json::parse(text, nullptr, false);
    const int opid = m.is_object() ? m.value("opid", -1) : -1;
    if (opid == 2 || opid == 4) {
        ++g_moves;
    } else if (opid == 6) {
        // The time is stored before the count goes up: main waits on g_stops, and once it sees the
        // new count the matching time is already there.
        g_stop_at = now_us();
        ++g_stops;
    }
    return 0;
}

// Event time is synthetic and carries on across calls, so every frame is stamped 108 ms after the
// one before it, even when a whole batch is written at once.
int64_t g_event_us = 1000000;

// Each code becomes a scan event and a sync event with the same stamp, so n codes give 2n events.
std::vector<BoardInputEvent> frames(const std::vector<int> &codes) {
    std::vector<BoardInputEvent> ev;
    for (int c : codes) {
        ev.push_back({g_event_us, EV_MSC, MSC_SCAN, c});
        ev.push_back({g_event_us, EV_SYN, 0, 0});
        g_event_us += 108000;
    }
    return ev;
}

// The condition is tested once more after the deadline, so a change during the last sleep still
// counts. It may run many times, which matters when it has side effects.
bool wait_for(const std::function<bool()> &f, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return f();
}

} // namespace

int main(int argc, char **argv) {
    // Text that is not a number gives 0: the hold loop and its report are skipped, and the burst
    // measurement still runs.
    const int holds = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::string dir = bench::use_rootfs_copy(VIDCORE_ROOTFS_DIR, "remotebench");
    if (dir.empty())
        return 1;
    const std::string config = dir + "/mnt/appsconfig/config/";
    {
        Json prod;
        load_json_file(config + "product_setup.json", prod);
        prod["product_id"] = 20;
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the simulated board starts.
        std::ofstream(config + "product_setup.json") << prod.dump(4);
        std::filesystem::create_directories(dir + "/sim");
        std::ofstream(dir + "/sim/board.json") << "{\"product_id\": 20}";
    }
    if (board_sim_start(dir, false) != 0) {
        fprintf(stderr, "remote_bench: the simulated board does not start\n");
        return 1;
    }
    int rc = 0;
    {
        // The enclosing scope destroys fw before board_sim_stop() and before the directory is
        // removed.
        Framework fw(dir + "/mnt/appsconfig", FrameworkSteps{});
        {
            std::lock_guard<std::recursive_mutex> lk(fw.system_lock());
            fw.doc(DOC_SYSTEM)["remote_ctrl"] = {{"switch", 1}, {"addr", 1}};
        }
        message_dispatcher_install(record);
        remote_server_init(fw);
        // The probe is itself a write, repeated until one is accepted.
        if (!wait_for([] { return board_sim_input_write("event0", {{0, EV_MSC, MSC_SCAN, 0}}) > 0; }, 5000)) {
            fprintf(stderr, "remote_bench: the reader does not open the receiver\n");
            rc = 1;
        }

        // Holds of the right key (three frames), each to its pan stop.
        std::vector<double> lat;
        for (int i = 0; rc == 0 && i < holds; ++i) {
            // Taken before the write, so a stop that arrives at once is not missed.
            const int stops = g_stops.load();
            // Three frames make six events; a hold not written in full gives no sample.
            if (board_sim_input_write("event0", frames({0x440A, 0x440A, 0x440A})) != 6)
                continue;
            const int64_t last = now_us();
            if (!wait_for([&] { return g_stops.load() > stops; }, 5000)) {
                fprintf(stderr, "remote_bench: hold %d got no stop\n", i);
                rc = 1;
                break;
            }
            lat.push_back((g_stop_at.load() - last) / 1000.0);
        }
        if (!lat.empty()) {
            const double p50 = bench::percentile(lat, 0.5), p99 = bench::percentile(lat, 0.99);
            printf("release to stop message over %zu holds: p50 %.1f ms, p99 %.1f ms; bound %.0f ms\n", lat.size(), p50,
                   p99, kBoundMs);
            printf("ratio p99 / bound: %.2f (target <= %.1f) %s\n", p99 / kBoundMs, kLatencyTarget,
                   p99 / kBoundMs <= kLatencyTarget ? "ok" : "MISSED");
        }

        // Left and right frames in bursts, every one a move the reader
        // translates (and a stop between them), as fast as they are read.
        int sent = 0;
        const int moves0 = g_moves.load();
        const auto t0 = Clock::now();
        // 400 bursts of 50 make up to 20000 frames. A burst ends on 0x4408 and the next begins
        // with 0x440A, so the code changes on every frame across bursts too.
        for (int burst = 0; rc == 0 && burst < 400; ++burst) {
            std::vector<int> codes;
            for (int k = 0; k < 50; ++k)
                codes.push_back(k % 2 ? 0x4408 : 0x440A);
            if (board_sim_input_write("event0", frames(codes)) > 0)
                sent += 50;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A timeout is not an error here: the rate is then worked out from the moves that did
        // arrive.
        wait_for([&] { return g_moves.load() - moves0 >= sent; }, 20000);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        const int translated = g_moves.load() - moves0;
        if (rc == 0 && secs > 0) {
            const double rate = translated / secs;
            printf("frames translated: %d of %d in %.2f s: %.0f a second; a remote sends %.1f\n", translated, sent, secs,
                   rate, kRemotePace);
            printf("ratio against the remote: %.0f (target >= %.0f) %s\n", rate / kRemotePace, kRateTarget,
                   rate / kRemotePace >= kRateTarget ? "ok" : "MISSED");
        }
        remote_server_exit();
        message_dispatcher_install(nullptr);
    }
    board_sim_stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
