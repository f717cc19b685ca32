// API round trips over keep-alive connections, vidcore against a bare
// cpp-httplib server (a child process of this one) that answers the very
// same bytes: the ratio is what vidcore's routing, locks, JSON building and
// server settings cost on top of the HTTP library. Three requests, one table
// each: a small answer (POST /system?option=getinfo {"group":"sys_attr"}), a
// large one (POST /video?option=getinfo {"group":"all"}, the whole video
// settings), and the device's time ({"group":"systime","opt":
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
// end-to-end tests start it, and is stopped through /stop at the end.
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
    {"/system", "getinfo", R"({"group":"sys_attr"})"},
    {"/video", "getinfo", R"({"group":"all"})"},
    {"/system", "getinfo", R"({"group":"systime","opt":"get_systime_info"})", true},
};
constexpr int kConnections[] = {1, 8, 64, 256};
constexpr int kMaxConnections = 256;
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

// A cpp-httplib server with nothing behind it but the fixed answers, with
// vidcore's limits (body size, time-outs, keep-alive) and the library's own
// worker pool: by default as large as the largest row's connections, since a
// connection holds its worker from its first request to its close; `workers`
// 0 is the library's default pool.
//
// It runs in a child process, as vidcore runs in its own: the clients here
// and a server in this process would switch between threads of one address
// space, which costs less than a switch to another process and flatters the
// server. Start it while this process has no other threads (fork).
class BareServer {
  public:
    // route -> (option, answer)
    BareServer(std::map<std::string, std::pair<std::string, std::string>> answers,
               size_t workers = kMaxConnections + 8)
        : answers_(std::move(answers)), workers_(workers) {}
    BareServer(const BareServer &) = delete;
    BareServer &operator=(const BareServer &) = delete;
    ~BareServer() {
        if (pid_ > 0) { // the child has nothing to save
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The bound loopback port, or -1.
    int start() {
        int port_pipe[2];
        if (pipe2(port_pipe, O_CLOEXEC) != 0)
            return -1;
        fflush(stdout);
        fflush(stderr);
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the bench, however that ends.
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                _exit(1);
            close(port_pipe[0]);
            serve(port_pipe[1]); // does not return
        }
        close(port_pipe[1]);
        int port = -1;
        pollfd p{port_pipe[0], POLLIN, 0};
        if (pid_ < 0 || poll(&p, 1, 5000) != 1 ||
            read(port_pipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port))
            port = -1;
        close(port_pipe[0]);
        return port;
    }

  private:
    // The child: serves until it is killed; it never returns into the
    // parent's code (whose vidcore is not its own to stop).
    [[noreturn]] void serve(int port_fd) {
        httplib::Server server;
        server.set_payload_max_length(64 * 1024 * 1024);
        server.set_read_timeout(10, 0);
        server.set_write_timeout(10, 0);
        server.set_keep_alive_max_count(1000);
        server.set_keep_alive_timeout(2);
        // A small answer written as header and body must not wait for the
        // client's delayed ACK (Nagle): the baseline is the library at its
        // best for request/answer traffic.
        server.set_tcp_nodelay(true);
        if (workers_ > 0) {
            size_t n = std::max<size_t>(CPPHTTPLIB_THREAD_POOL_COUNT, workers_);
            server.new_task_queue = [n] { return new httplib::ThreadPool(n); };
        }
        for (const auto &a : answers_) {
            const std::pair<std::string, std::string> *answer = &a.second;
            server.Post(a.first, [answer](const httplib::Request &req, httplib::Response &res) {
                if (req.get_param_value("option") != answer->first) {
                    res.status = 400;
                    res.set_content("request not supported!", "text/plain");
                    return;
                }
                res.set_content(answer->second, "application/json");
            });
        }
        int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            _exit(1);
        std::thread listener([&server] { server.listen_after_bind(); });
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!server.is_running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!server.is_running() || write(port_fd, &port, sizeof port) != static_cast<ssize_t>(sizeof port))
            _exit(1);
        close(port_fd);
        for (;;)
            pause();
    }

    std::map<std::string, std::pair<std::string, std::string>> answers_;
    size_t workers_;
    pid_t pid_ = -1;
};

// What the runs of one server in one row collected.
struct Samples {
    std::vector<double> lat_us;
    size_t answers = 0;      // in the measured windows
    int run_ms = 0;          // the windows' length together
    size_t errors = 0;       // no answer, not 200, or another body than expected
    int idle = 0;            // most connections that got no answer in one window
    size_t open_retries = 0; // failed first requests while the connections were opened
};

struct RunResult {
    double rps = 0;
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
};

double percentile(std::vector<double> &v, double q) {
    if (v.empty())
        return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// `conns` threads, each with one persistent keep-alive connection, send the
// request back to back. The connections are opened first, 1 ms apart: the
// library listens with a backlog of 5 (vidcore deepens its own), and a burst
// of connects overflows it and waits out SYN retries of a second and more. Once
// all are open and kept busy, a warm-up and then the measured window follow.
// Requests/s counts the answers that arrive in the window. The latencies are
// those of every answer that arrives from the window's start on, each timed
// from when its request was sent: a connection left waiting in the server's
// queue shows up with its whole wait (in max, and as idle) instead of
// vanishing.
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

void drive(int port, const Request &rq, int conns, const std::string &expected, int run_ms, Samples &into) {
    const std::string expected_unclocked = without_clock(rq, expected);
    struct PerThread {
        std::vector<double> lat_us;
        size_t in_window = 0;
        size_t errors = 0;
        size_t open_retries = 0;
    };
    const std::string pq = path_query(rq);
    std::vector<PerThread> per(static_cast<size_t>(conns));
    std::atomic<int> ready{0}, opened{0};
    std::atomic<bool> go{false};
    Clock::time_point t_start;
    // Set once every connection is open; until then nothing is measured.
    constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::max();
    std::atomic<Clock::rep> measure_at{kNever}, end_at{kNever};

    std::vector<std::thread> threads;
    for (int i = 0; i < conns; ++i) {
        threads.emplace_back([&, i] {
            PerThread &me = per[static_cast<size_t>(i)];
            me.lat_us.reserve(1 << 16);
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_connection_timeout(5, 0);
            // A connection left waiting in the server's queue waits for its
            // turn; that wait is part of the figure.
            cli.set_read_timeout(15, 0);
            cli.set_write_timeout(15, 0);
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            std::this_thread::sleep_until(t_start + std::chrono::milliseconds(i));
            bool open = false;
            for (;;) {
                auto t0 = Clock::now();
                if (t0.time_since_epoch().count() >= end_at.load())
                    break;
                auto res = cli.Post(pq, rq.body, "application/json");
                auto t1 = Clock::now();
                bool ok = res && res->status == 200 && same_answer(rq, res->body, expected_unclocked);
                if (!open) {
                    if (ok) {
                        open = true;
                        opened.fetch_add(1);
                    } else if (++me.open_retries > 20) {
                        ++me.errors;
                        break;
                    }
                } else if (t0.time_since_epoch().count() >= measure_at.load()) {
                    if (ok)
                        me.lat_us.push_back(us(t1 - t0));
                    else
                        ++me.errors;
                    if (ok && t1.time_since_epoch().count() < end_at.load())
                        ++me.in_window;
                }
                if (!res) // do not spin on a dead server
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The client closes its connection here.
        });
    }
    while (ready.load() < conns)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t_start = Clock::now();
    go.store(true, std::memory_order_release);
    auto open_deadline = t_start + std::chrono::seconds(30);
    while (opened.load() < conns && Clock::now() < open_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto t_measure = Clock::now() + std::chrono::milliseconds(kWarmupMs);
    measure_at.store(t_measure.time_since_epoch().count());
    end_at.store((t_measure + std::chrono::milliseconds(run_ms)).time_since_epoch().count());
    for (auto &t : threads)
        t.join();

    int idle = 0;
    for (auto &p : per) {
        into.lat_us.insert(into.lat_us.end(), p.lat_us.begin(), p.lat_us.end());
        into.answers += p.in_window;
        into.errors += p.errors;
        into.open_retries += p.open_retries;
        if (p.in_window == 0)
            ++idle;
    }
    into.idle = std::max(into.idle, idle);
    into.run_ms += run_ms;
}

RunResult summarize(Samples &s) {
    RunResult r;
    r.rps = s.run_ms > 0 ? static_cast<double>(s.answers) * 1000.0 / s.run_ms : 0;
    if (!s.lat_us.empty())
        r.max_us = *std::max_element(s.lat_us.begin(), s.lat_us.end());
    r.p50_us = percentile(s.lat_us, 0.50);
    r.p99_us = percentile(s.lat_us, 0.99);
    return r;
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
bool bench_request(int vidcore_port, const Request &rq) {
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

    BareServer bare({{rq.route, {rq.option, answer}}});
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
    bool ok = true;
    for (int conns : kConnections) {
        Samples vs, bs;
        for (int round = 0; round < kRounds; ++round) {
            if (round % 2 == 0) {
                drive(vidcore_port, rq, conns, answer, kRunMs, vs);
                drive(bare_port, rq, conns, answer, kRunMs, bs);
            } else {
                drive(bare_port, rq, conns, answer, kRunMs, bs);
                drive(vidcore_port, rq, conns, answer, kRunMs, vs);
            }
        }
        RunResult v = summarize(vs), b = summarize(bs);
        double rr = ratio(v.rps, b.rps);
        double pr = ratio(v.p99_us, b.p99_us);
        printf("%5d | %9.0f %8.0f %8.0f %8.1f %4d | %9.0f %8.0f %8.0f %8.1f %4d | %5.2f >= %.2f %-6s | %5.2f <= %.1f %-6s\n",
               conns, v.rps, v.p50_us, v.p99_us, v.max_us / 1000, vs.idle, b.rps, b.p50_us, b.p99_us, b.max_us / 1000,
               bs.idle, rr, kRateTarget, verdict(rr >= kRateTarget), pr, kP99Target,
               verdict(pr > 0 && pr <= kP99Target));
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
    BareServer plain({{rq.route, {rq.option, answer}}}, 0);
    int plain_port = plain.start();
    if (plain_port < 0) {
        fprintf(stderr, "the bare server with the default pool could not start\n");
        return false;
    }
    for (int conns : kConnections) {
        if (static_cast<size_t>(conns) <= CPPHTTPLIB_THREAD_POOL_COUNT)
            continue;
        Samples ds;
        drive(plain_port, rq, conns, answer, kRounds * kRunMs, ds);
        RunResult d = summarize(ds);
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
        if (!bench_request(daemon.api_port(), rq))
            failed = true;

    double idle_close = idle_close_seconds(daemon.api_port());
    if (idle_close >= 0)
        printf("\nan idle kept-alive connection is closed by vidcore after %.2f s (target <= %.1f s): %s\n", idle_close,
               kIdleCloseTargetS, verdict(idle_close <= kIdleCloseTargetS));
    else
        printf("\nan idle kept-alive connection was %s\n", idle_close == -1 ? "not closed within 15 s" : "not answered");

    int status = daemon.stop();
    if (status != 0) {
        fprintf(stderr, "vidcore exited with %d after /stop\n", status);
        failed = true;
    }
    return failed ? 1 : 0;
}
