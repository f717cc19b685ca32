// API round trips over keep-alive connections, vidcore against a bare
// cpp-httplib server (a child process of this one) that answers the very
// same bytes: the ratio is what vidcore's routing, locks, JSON building and
// server settings cost on top of the HTTP library. Three requests, one table
// each: a small answer (POST /system?option=getinfo
// {"group":"get_hardware_version"}), a large one (POST /video?option=getinfo
// {"group":"all"}, the whole video settings), and the device's time
// ({"group":"systime","opt":
// "get_systime_info"}: the clock read and the time settings copied under the
// system lock); the same targets hold for all three.
//
// Every connection sends its next request as soon as the answer is in. Such a
// closed loop cannot see a connection the server leaves waiting: it sends
// nothing while it waits, so seconds of waiting make one sample among
// thousands and vanish from the p99, and a server that serves eight
// connections while the others wait looks faster than one that serves them
// all. So both servers answer every connection at once (the bare server with
// the library's pool made as large as the connections), each table says how
// many connections got no answer in a window and the longest wait, and a
// line shows the bare server with the library's default pool for comparison.
//
// vidcore runs in a private temporary root with free loopback ports, as the
// end-to-end tests start it, and is stopped by SIGTERM at the end. It
// runs with the small picture, as system_bench's does: the board's stand-ins
// draw, measure and encode the camera's picture in software on the cores the
// API is measured on (on the device the camera's processor and the encoder
// do that work), and the bare server has no such load beside it. So each row
// also gives both servers' processor time an answer in the measured windows,
// vidcore's less what it spends in as long without requests: the answers'
// own work on either side.
#include "bench_util.h"
#include "fixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

struct Request {
    const char *route;
    const char *option;
    const char *body;
    // The answer carries the clock ("data" "time" and "timestamp"), which
    // moves between answers: answers are compared without it.
    bool clocked = false;
};
constexpr Request kRequests[] = {
    {"/system", "getinfo", R"({"group":"get_hardware_version"})"},
    {"/video", "getinfo", R"({"group":"all"})"},
    {"/system", "getinfo", R"({"group":"systime","opt":"get_systime_info"})", true},
};
constexpr int kConnections[] = {1, 8, 64, 256};
constexpr int kWarmupMs = 300; // connections set up, caches warm: not counted
// Each row measures each server in kRounds windows of kRunMs, taking turns,
// so that a change in the machine's load while the row runs falls on both.
constexpr int kRounds = 3;
constexpr int kRunMs = 1000;
constexpr double kRateTarget = 0.9; // vidcore's requests/s at least this times the bare server's
constexpr double kP99Target = 2.0;  // vidcore's p99 at most this times the bare server's
// vidcore's keep-alive time-out is two seconds: an idle connection must be
// closed (its worker free again) well before the library's default five.
constexpr double kIdleCloseTargetS = 3.0;

std::string path_query(const Request &r) { return std::string(r.route) + "?option=" + r.option; }

struct Reply {
    int status = 0; // 0: no answer
    std::string body;
};

Reply post_once(int port, const std::string &pq, const std::string &body) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(2, 0);
    cli.set_read_timeout(15, 0);
    Reply r;
    if (auto res = cli.Post(pq, body, "application/json")) {
        r.status = res->status;
        r.body = res->body;
    }
    return r;
}

// The answer without what moves with the clock; the answer itself when it
// carries no clock.
std::string without_clock(const Request &rq, const std::string &body) {
    if (!rq.clocked)
        return body;
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("data") || !j["data"].is_object())
        return body;
    j["data"].erase("time");
    j["data"].erase("timestamp");
    return j.dump();
}

// Both servers' answers are judged the same way: the same bytes, or for a
// clocked answer the same bytes but for the clock.
bool same_answer(const Request &rq, const std::string &body, const std::string &expected_unclocked) {
    return without_clock(rq, body) == expected_unclocked;
}

// One run of `rq` against the server on `port`, answers judged as above.
void drive(int port, const Request &rq, int conns, const std::string &expected, int run_ms, bench::Samples &into) {
    const std::string expected_unclocked = without_clock(rq, expected);
    bench::drive(port, path_query(rq), rq.body, conns, kWarmupMs, run_ms,
                 [&](const std::string &body) { return same_answer(rq, body, expected_unclocked); }, into);
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

const char *verdict(bool met) { return met ? "met" : "MISSED"; }

// One request on a fresh connection, then the seconds until the server closes
// it while it sits idle (-1: not closed within 15 s, -2: no answer).
double idle_close_seconds(int port) {
    int fd = e2e::tcp_connect_loopback(port);
    if (fd < 0)
        return -2;
    std::string req = "POST /test?option=getinfo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: 2\r\n\r\n{}";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        close(fd);
        return -2;
    }
    // The answer is small and comes in one piece or two; the time counts
    // from its last byte.
    std::string got;
    Clock::time_point answered;
    double result = -1;
    auto deadline = Clock::now() + std::chrono::seconds(15);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            answered = Clock::now();
            continue;
        }
        if (got.empty())
            result = -2;
        else
            result = std::chrono::duration<double>(Clock::now() - answered).count();
        break;
    }
    close(fd);
    return result;
}

// The table of one request; false when a run failed.
bool bench_request(int vidcore_port, pid_t vidcore_pid, const Request &rq) {
    const std::string pq = path_query(rq);
    Reply first = post_once(vidcore_port, pq, rq.body);
    if (first.status != 200 || !Json::accept(first.body)) {
        fprintf(stderr, "vidcore answered %d to %s %s: %s\n", first.status, pq.c_str(), rq.body, first.body.c_str());
        return false;
    }
    // The answer must not change between calls, or the body check below
    // would count every request as an error.
    Reply second = post_once(vidcore_port, pq, rq.body);
    if (second.body != first.body) {
        fprintf(stderr, "vidcore's answer changes between calls:\n%s\n%s\n", first.body.c_str(), second.body.c_str());
        return false;
    }
    const std::string &answer = first.body;

    bench::BareServer bare({{rq.route, {rq.option, answer}}});
    int bare_port = bare.start();
    if (bare_port < 0) {
        fprintf(stderr, "the bare server could not start\n");
        return false;
    }
    Reply check = post_once(bare_port, pq, rq.body);
    if (check.status != 200 || check.body != answer) {
        fprintf(stderr, "the bare server answers %d: %s\n", check.status, check.body.c_str());
        return false;
    }

    std::string shown = answer.size() > 100 ? answer.substr(0, 100) + "..." : answer;
    printf("\nPOST %s %s -> %zu bytes: %s\n", pq.c_str(), rq.body, answer.size(), shown.c_str());
    printf("%5s | %9s %8s %8s %8s %4s | %9s %8s %8s %8s %4s | %-17s | %-17s\n", "conns", "vidcore/s", "p50 us",
           "p99 us", "max ms", "idle", "bare/s", "p50 us", "p99 us", "max ms", "idle", "req/s (target)",
           "p99 (target)");
    // What vidcore's own threads (the picture's drawing, measuring and
    // encoding) take while no request comes, taken off its processor time
    // under load below: what is left is the answers' work.
    const double background = bench::idle_cpu_rate(vidcore_pid, 3 * kRunMs);
    bool ok = true;
    for (int conns : kConnections) {
        bench::Samples vs, bs;
        vs.server = vidcore_pid;
        bs.server = bare.pid();
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                drive(vidcore_port, rq, conns, answer, kRunMs, vs);
                drive(bare_port, rq, conns, answer, kRunMs, bs);
            } else {
                drive(bare_port, rq, conns, answer, kRunMs, bs);
                drive(vidcore_port, rq, conns, answer, kRunMs, vs);
            }
        }
        bench::RunResult v = bench::summarize(vs), b = bench::summarize(bs);
        double rr = ratio(v.rps, b.rps);
        double pr = ratio(v.p99_us, b.p99_us);
        printf("%5d | %9.0f %8.0f %8.0f %8.1f %4d | %9.0f %8.0f %8.0f %8.1f %4d | %5.2f >= %.2f %-6s | %5.2f <= %.1f %-6s\n",
               conns, v.rps, v.p50_us, v.p99_us, v.max_us / 1000, vs.idle, b.rps, b.p50_us, b.p99_us, b.max_us / 1000,
               bs.idle, rr, kRateTarget, verdict(rr >= kRateTarget), pr, kP99Target,
               verdict(pr > 0 && pr <= kP99Target));
        bench::print_cpu_per_answer(vs, bs, background, 1 / kRateTarget);
        if (vs.errors || bs.errors) {
            printf("      failed answers: vidcore %zu, bare %zu\n", vs.errors, bs.errors);
            ok = false;
        }
        if (vs.open_retries || bs.open_retries)
            printf("      connects retried while opening (listen backlog): vidcore %zu, bare %zu\n", vs.open_retries,
                   bs.open_retries);
        if (v.rps <= 0 || b.rps <= 0)
            ok = false;
        fflush(stdout);
    }

    // What the library's default pool does with more connections than it has
    // workers: the figures above would look better, for the connections it
    // serves.
    bench::BareServer plain({{rq.route, {rq.option, answer}}}, 0);
    int plain_port = plain.start();
    if (plain_port < 0) {
        fprintf(stderr, "the bare server with the default pool could not start\n");
        return false;
    }
    for (int conns : kConnections) {
        if (static_cast<size_t>(conns) <= CPPHTTPLIB_THREAD_POOL_COUNT)
            continue;
        bench::Samples ds;
        drive(plain_port, rq, conns, answer, kRounds * kRunMs, ds);
        bench::RunResult d = bench::summarize(ds);
        printf("%5d | bare with the library's default pool (%u workers): %.0f/s, p50 %.0f us, p99 %.0f us, "
               "max %.1f ms, %d connections unanswered for the whole window\n",
               conns, static_cast<unsigned>(CPPHTTPLIB_THREAD_POOL_COUNT), d.rps, d.p50_us, d.p99_us,
               d.max_us / 1000, ds.idle);
        fflush(stdout);
    }
    return ok;
}

} // namespace

int main() {
    e2e::Options opt;
    opt.start_websvc = false;
    opt.small_picture = true;
    e2e::Device daemon(opt);
    if (!daemon.start()) {
        fprintf(stderr, "vidcore did not start\n%s\n", daemon.log().c_str());
        return 1;
    }

    printf("%u cores. Each row: %d windows of %d ms per server, taking turns, each after the connections are open "
           "and %d ms of warm-up;\nidle = most connections with no answer in one window, max = longest round trip.\n",
           std::thread::hardware_concurrency(), kRounds, kRunMs, kWarmupMs);
    bool failed = false;
    for (const Request &rq : kRequests)
        if (!bench_request(daemon.api_port(), daemon.pid(), rq))
            failed = true;

    double idle_close = idle_close_seconds(daemon.api_port());
    if (idle_close >= 0)
        printf("\nan idle kept-alive connection is closed by vidcore after %.2f s (target <= %.1f s): %s\n", idle_close,
               kIdleCloseTargetS, verdict(idle_close <= kIdleCloseTargetS));
    else
        printf("\nan idle kept-alive connection was %s\n", idle_close == -1 ? "not closed within 15 s" : "not answered");

    int status = daemon.stop();
    if (status != 0) {
        fprintf(stderr, "vidcore exited with %d after SIGTERM\n", status);
        failed = true;
    }
    return failed ? 1 : 0;
}
