// API round trips over keep-alive connections: requests/s, p50 and p99 of
// POST /system?option=getinfo {"group":"sys_attr"} against vidcore, and
// against a bare cpp-httplib server in this process that answers the very
// same bytes. The ratio is what vidcore's routing, locks, JSON building and
// server settings cost on top of the HTTP library.
//
// vidcore runs in a private temporary root with free loopback ports, as the
// end-to-end tests start it, and is stopped through /stop at the end.
#include "utils.h"

#include "fixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr char kRoute[] = "/system";
constexpr char kPathQuery[] = "/system?option=getinfo";
constexpr char kBody[] = R"({"group":"sys_attr"})";
constexpr int kConnections[] = {1, 8, 64};
constexpr int kWarmupMs = 300; // connections set up, caches warm: not counted
constexpr int kRunMs = 3000;   // measured part of each run

// vidcore binds 0.0.0.0, so a port counts as free only when that works.
struct Reply {
    int status = 0; // 0: no answer
    std::string body;
};

Reply post_once(int port, const char *path_query, const std::string &body) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(2, 0);
    cli.set_read_timeout(15, 0);
    Reply r;
    if (auto res = cli.Post(path_query, body, "application/json")) {
        r.status = res->status;
        r.body = res->body;
    }
    return r;
}

// A cpp-httplib server with nothing behind it but the fixed answer, with
// vidcore's limits (body size, time-outs, requests per connection) and the
// library's default worker pool.
class BareServer {
  public:
    explicit BareServer(std::string answer) : answer_(std::move(answer)) {}
    BareServer(const BareServer &) = delete;
    BareServer &operator=(const BareServer &) = delete;
    ~BareServer() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    // The bound loopback port, or -1.
    int start() {
        server_.set_payload_max_length(64 * 1024 * 1024);
        server_.set_read_timeout(10, 0);
        server_.set_write_timeout(10, 0);
        server_.set_keep_alive_max_count(1000);
        // A small answer written as header and body must not wait for the client's delayed ACK (Nagle): the baseline is the
        // library at its best for request/answer traffic.
        server_.set_tcp_nodelay(true);
        server_.Post(kRoute, [this](const httplib::Request &req, httplib::Response &res) {
            if (req.get_param_value("option") != "getinfo") {
                res.status = 400;
                res.set_content("request not supported!", "text/plain");
                return;
            }
            res.set_content(answer_, "application/json");
        });
        int port = server_.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return -1;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!server_.is_running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return server_.is_running() ? port : -1;
    }

  private:
    std::string answer_;
    httplib::Server server_;
    std::thread thread_;
};

struct RunResult {
    double rps = 0;
    double p50_us = 0;
    double p99_us = 0;
    size_t errors = 0; // no answer, not 200, or another body than expected
    int idle = 0;      // connections that got no answer in the measured window
};

double percentile(std::vector<double> &v, double q) {
    if (v.empty())
        return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// `conns` threads, each with one persistent keep-alive connection, send the
// request back to back. Requests/s counts the answers that arrive in the
// measured window. The latencies are those of every answer that arrives from
// the window's start on, each timed from when its request was sent: a
// connection left waiting in the server's queue since the warm-up shows up
// with its whole wait instead of vanishing from the figures.
RunResult drive(int port, int conns, const std::string &expected) {
    struct PerThread {
        std::vector<double> lat_us;
        size_t in_window = 0;
        size_t errors = 0;
    };
    std::vector<PerThread> per(static_cast<size_t>(conns));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point t_start, t_measure, t_end;

    std::vector<std::thread> threads;
    for (int i = 0; i < conns; ++i) {
        threads.emplace_back([&, i] {
            PerThread &me = per[static_cast<size_t>(i)];
            me.lat_us.reserve(1 << 16);
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_connection_timeout(2, 0);
            // With more connections than server workers a connection waits in
            // the server's queue for its turn; that wait is part of the figure.
            cli.set_read_timeout(15, 0);
            cli.set_write_timeout(15, 0);
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            // The library listens with a backlog of 5: 64 connects in the same
            // instant overflow it and a few of them fail after the SYN retry.
            // Clients do not arrive in lockstep, so open them 1 ms apart.
            std::this_thread::sleep_until(t_start + std::chrono::milliseconds(i));
            for (;;) {
                auto t0 = Clock::now();
                if (t0 >= t_end)
                    break;
                auto res = cli.Post(kPathQuery, kBody, "application/json");
                auto t1 = Clock::now();
                bool ok = res && res->status == 200 && res->body == expected;
                if (t1 >= t_measure) {
                    if (ok)
                        me.lat_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    else
                        ++me.errors;
                    if (ok && t1 < t_end)
                        ++me.in_window;
                }
                if (!res) // do not spin on a dead server
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The client closes its connection here, handing the server's
            // worker to the next queued connection.
        });
    }
    while (ready.load() < conns)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t_start = Clock::now();
    t_measure = t_start + std::chrono::milliseconds(kWarmupMs);
    t_end = t_measure + std::chrono::milliseconds(kRunMs);
    go.store(true, std::memory_order_release);
    for (auto &t : threads)
        t.join();

    RunResult r;
    std::vector<double> all;
    size_t in_window = 0;
    for (auto &p : per) {
        all.insert(all.end(), p.lat_us.begin(), p.lat_us.end());
        in_window += p.in_window;
        r.errors += p.errors;
        if (p.in_window == 0)
            ++r.idle;
    }
    r.rps = static_cast<double>(in_window) * 1000.0 / kRunMs;
    r.p50_us = percentile(all, 0.50);
    r.p99_us = percentile(all, 0.99);
    return r;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

} // namespace

int main() {
    e2e::Options opt;
    opt.start_websvc = false;
    e2e::Device daemon(opt);
    if (!daemon.start()) {
        fprintf(stderr, "vidcore did not start\n%s\n", daemon.log().c_str());
        return 1;
    }

    Reply first = post_once(daemon.api_port(), kPathQuery, kBody);
    if (first.status != 200 || !Json::accept(first.body)) {
        fprintf(stderr, "vidcore answered %d to %s %s: %s\n", first.status, kPathQuery, kBody, first.body.c_str());
        return 1;
    }
    // The answer must not change between calls, or the body check below
    // would count every request as an error.
    Reply second = post_once(daemon.api_port(), kPathQuery, kBody);
    if (second.body != first.body) {
        fprintf(stderr, "vidcore's answer changes between calls:\n%s\n%s\n", first.body.c_str(),
                second.body.c_str());
        return 1;
    }
    const std::string &answer = first.body;

    BareServer bare(answer);
    int bare_port = bare.start();
    if (bare_port < 0) {
        fprintf(stderr, "the bare server could not start\n");
        return 1;
    }
    Reply check = post_once(bare_port, kPathQuery, kBody);
    if (check.status != 200 || check.body != answer) {
        fprintf(stderr, "the bare server answers %d: %s\n", check.status, check.body.c_str());
        return 1;
    }

    printf("POST %s %s -> %s\n", kPathQuery, kBody, answer.c_str());
    printf("%d ms warm-up + %d ms measured per run, %u cores; idle = connections with no answer in the window\n",
           kWarmupMs, kRunMs, std::thread::hardware_concurrency());
    printf("%5s | %10s %9s %9s %4s | %10s %9s %9s %4s | %8s %8s %8s\n", "conns", "vidcore/s", "p50 us", "p99 us",
           "idle", "bare/s", "p50 us", "p99 us", "idle", "req/s", "p50", "p99");
    bool failed = false;
    for (int conns : kConnections) {
        RunResult v = drive(daemon.api_port(), conns, answer);
        RunResult b = drive(bare_port, conns, answer);
        printf("%5d | %10.0f %9.1f %9.1f %4d | %10.0f %9.1f %9.1f %4d | %8.3f %8.1f %8.1f\n", conns, v.rps, v.p50_us,
               v.p99_us, v.idle, b.rps, b.p50_us, b.p99_us, b.idle, ratio(v.rps, b.rps), ratio(v.p50_us, b.p50_us),
               ratio(v.p99_us, b.p99_us));
        if (v.errors || b.errors) {
            printf("      failed answers: vidcore %zu, bare %zu\n", v.errors, b.errors);
            failed = true;
        }
        if (v.rps <= 0 || b.rps <= 0)
            failed = true;
        fflush(stdout);
    }
    printf("ratio = vidcore / bare (req/s below 1 and latency above 1: what vidcore costs over the library)\n");

    int status = daemon.stop();
    if (status != 0) {
        fprintf(stderr, "vidcore exited with %d after /stop\n", status);
        failed = true;
    }
    return failed ? 1 : 0;
}
