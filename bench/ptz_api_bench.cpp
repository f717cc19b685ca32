// The /ptz API on a PTZ camera model with its simulated mechanics: control
// requests (a pan move, opid 2, then its stop, opid 6, in turn) and position
// reads (get_current_info) over 1 and 8 keep-alive connections, each against
// a plain getinfo (POST /system?option=getinfo
// {"group":"get_hardware_version"}, the request bench/api_bench measures) on the same server, in turns so a change
// of the machine's load falls on both; and how often ptz_setup.json is
// rewritten while the camera moves on and on with a reader polling its pose.
//
// vidcore runs in a private temporary root with free loopback ports, as the
// end-to-end tests start it, and is stopped by SIGTERM at the end.
#include "fixture.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Json;

constexpr int kConnections[] = {1, 8};
constexpr int kRounds = 3;
constexpr int kRunMs = 1000;
constexpr int kWarmupMs = 200;
constexpr double kRateTarget = 0.8; // PTZ requests/s at least this times the plain getinfo's
constexpr double kP99Target = 1.25; // PTZ p99 at most this times the plain getinfo's (1 / 0.8)
constexpr int kMoveSeconds = 60; // a whole minute: the figure is a count, not an estimate
constexpr double kWritesPerMinuteTarget = 30;

struct Load {
    const char *name;
    const char *path_query;
    std::vector<std::string> bodies; // sent in turn on each connection
};

struct Samples {
    std::vector<double> lat_us;
    size_t answers = 0;
    size_t errors = 0;
    int run_ms = 0;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// `conns` threads, each with one kept-alive connection, send the load's
// bodies back to back; the answers of the window after a warm-up count.
void drive(int port, const Load &load, int conns, Samples &into) {
    std::vector<Samples> per(static_cast<size_t>(conns));
    std::atomic<int> ready{0};
    const auto t0 = Clock::now() + std::chrono::milliseconds(50);
    const auto measure = t0 + std::chrono::milliseconds(kWarmupMs);
    const auto end = measure + std::chrono::milliseconds(kRunMs);
    std::vector<std::thread> threads;
    for (int i = 0; i < conns; ++i) {
        threads.emplace_back([&, i] {
            Samples &me = per[size_t(i)];
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_connection_timeout(5, 0);
            cli.set_read_timeout(15, 0);
            ready.fetch_add(1);
            std::this_thread::sleep_until(t0);
            for (size_t n = 0;; ++n) {
                const auto a = Clock::now();
                if (a >= end)
                    break;
                auto res = cli.Post(load.path_query, load.bodies[n % load.bodies.size()], "application/json");
                const auto b = Clock::now();
                const bool ok = res && res->status == 200 && res->body.find("\"00000\"") != std::string::npos;
                if (a < measure)
                    continue;
                if (!ok) {
                    ++me.errors;
                    continue;
                }
                me.lat_us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
                if (b < end)
                    ++me.answers;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    for (auto &p : per) {
        into.lat_us.insert(into.lat_us.end(), p.lat_us.begin(), p.lat_us.end());
        into.answers += p.answers;
        into.errors += p.errors;
    }
    into.run_ms += kRunMs;
}

const char *verdict(bool met) { return met ? "met" : "MISSED"; }

Json post(int port, const std::string &pq, const Json &body) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(15, 0);
    auto res = cli.Post(pq, body.dump(), "application/json");
    return res ? Json::parse(res->body, nullptr, false) : Json();
}

int pan_of(int port) {
    const Json r = post(port, "/ptz?option=getinfo", {{"group", "ptz"}, {"opt", "get_current_info"}});
    return r.is_object() && r.contains("data") ? r["data"].value("pan", -1) : -1;
}

int64_t mtime_ns(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

int main() {
    e2e::Options opt;
    opt.product_id = 0;
    opt.start_websvc = false;
    opt.board = {{"ptz_mechanics", true}, {"lens_id", 0}, {"pan_max", 36000}, {"tilt_max", 9000}};
    e2e::Device dev(opt);
    if (!dev.start()) {
        fprintf(stderr, "vidcore did not start\n%s\n", dev.log().c_str());
        return 1;
    }
    const int port = dev.api_port();
    // The camera homes and goes to its HOME position first.
    int last = -2, held = 0;
    e2e::poll_until(
        [&] {
            const int p = pan_of(port);
            held = p >= 0 && p == last ? held + 1 : 0;
            last = p;
            return held >= 5;
        },
        120000, 100);

    const Load plain{"getinfo", "/system?option=getinfo", {R"({"group":"get_hardware_version"})"}};
    const Load loads[] = {
        {"control 2/6", "/ptz?option=control",
         {R"({"group":"ptz","opt":"control","opid":2})", R"({"group":"ptz","opt":"control","opid":6})"}},
        {"current_info", "/ptz?option=getinfo", {R"({"group":"ptz","opt":"get_current_info"})"}},
    };
    printf("%u cores. Each row: %d windows of %d ms per request kind, taking turns, after %d ms of warm-up.\n",
           std::thread::hardware_concurrency(), kRounds, kRunMs, kWarmupMs);
    printf("%-13s %5s | %9s %8s | %9s %8s | %-18s | %-18s\n", "request", "conns", "ptz/s", "p99 us", "getinfo/s",
           "p99 us", "req/s (target)", "p99 (target)");
    bool failed = false;
    for (const Load &load : loads) {
        for (int conns : kConnections) {
            Samples ps, gs;
            for (int round = 0; round < kRounds; ++round) {
                if (round % 2 == 0) {
                    drive(port, load, conns, ps);
                    drive(port, plain, conns, gs);
                } else {
                    drive(port, plain, conns, gs);
                    drive(port, load, conns, ps);
                }
            }
            const double prps = ps.answers * 1000.0 / ps.run_ms, grps = gs.answers * 1000.0 / gs.run_ms;
            const double pp99 = percentile(ps.lat_us, 0.99), gp99 = percentile(gs.lat_us, 0.99);
            const double rr = grps > 0 ? prps / grps : 0, pr = gp99 > 0 ? pp99 / gp99 : 0;
            printf("%-13s %5d | %9.0f %8.0f | %9.0f %8.0f | %5.2f >= %.2f %-6s | %5.2f <= %.2f %-6s\n", load.name,
                   conns, prps, pp99, grps, gp99, rr, kRateTarget, verdict(rr >= kRateTarget), pr, kP99Target,
                   verdict(pr > 0 && pr <= kP99Target));
            if (ps.errors || gs.errors) {
                printf("      failed answers: ptz %zu, getinfo %zu\n", ps.errors, gs.errors);
                failed = true;
            }
            fflush(stdout);
        }
    }
    // Stop whatever the control rows left moving.
    post(port, "/ptz?option=control", {{"group", "ptz"}, {"opt", "control"}, {"opid", 43}});

    // A continuous move, turned at the ends, with a reader polling the pose:
    // every rewrite of the file shows as a new modification time.
    const std::string path = dev.config_dir() + "/ptz_setup.json";
    int writes = 0;
    int64_t seen = mtime_ns(path);
    int direction = 2; // left
    post(port, "/ptz?option=control", {{"group", "ptz"}, {"opt", "control"}, {"opid", direction}});
    const auto move_end = Clock::now() + std::chrono::seconds(kMoveSeconds);
    while (Clock::now() < move_end) {
        const int pan = pan_of(port);
        if ((direction == 2 && pan >= 0 && pan < 2000) || (direction == 4 && pan > 34000)) {
            direction = direction == 2 ? 4 : 2;
            post(port, "/ptz?option=control", {{"group", "ptz"}, {"opt", "control"}, {"opid", direction}});
        }
        const int64_t m = mtime_ns(path);
        if (m != seen)
            ++writes;
        seen = m;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    post(port, "/ptz?option=control", {{"group", "ptz"}, {"opt", "control"}, {"opid", 6}});
    const double per_minute = writes * 60.0 / kMoveSeconds;
    printf("\nptz_setup.json rewrites during %d s of continuous move: %d, %.1f per minute (target <= %.0f): %s\n",
           kMoveSeconds, writes, per_minute, kWritesPerMinuteTarget, verdict(per_minute <= kWritesPerMinuteTarget));

    const int status = dev.stop();
    if (status != 0) {
        fprintf(stderr, "vidcore exited with %d after SIGTERM\n", status);
        failed = true;
    }
    return failed ? 1 : 0;
}
