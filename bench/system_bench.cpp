// Two /system answers measured against a peer doing the same work side by
// side.
//
// The dashboard ({"group":"get_dashboard_info"}: uptime, memory, processor
// load and temperature, the interfaces' rates) over 1 and 8 keep-alive
// connections, vidcore against a bare cpp-httplib server (a child process)
// answering one reply recorded from vidcore: the ratio is what vidcore's
// routing, the system lock and gathering the report cost on top of the HTTP
// library. The report changes between answers, so both servers' answers
// are judged alike: a JSON reply "00000" with the interfaces' rates.
// vidcore runs with the small picture, whose drawing, measuring and encoding
// share the measured cores with its workers alone; each row also gives
// both servers' processor time an answer, vidcore's less what it spends in
// as long without requests (as api_bench does).
//
// The last 100 lines of a 100 MB log ({"group":"log","opt":
// "get_log_tail100"}, one request at a time) against `tail -n 100` of the
// same file, its output read through a pipe as a caller of tail reads it:
// the ratio is what the API adds to reading the file's end.
//
// vidcore runs in a private temporary root with free loopback ports, as the
// end-to-end tests start it, and is stopped by SIGTERM at the end.
#include "bench_util.h"
#include "fixture.h"

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Json;

constexpr const char *kSystemGet = "/system?option=getinfo";
constexpr const char *kDashboard = R"({"group":"get_dashboard_info"})";
constexpr int kConnections[] = {1, 8};
constexpr int kWarmupMs = 300;
constexpr int kRounds = 3;
constexpr int kRunMs = 1000;
constexpr double kRateTarget = 0.9; // vidcore's requests/s at least this times the bare server's
constexpr double kP99Target = 2.0;  // vidcore's p99 at most this times the bare server's

constexpr size_t kLogBytes = 100u * 1024 * 1024;
constexpr int kTailRuns = 30;
constexpr double kTailTarget = 2.0; // vidcore's median time at most this times tail's

double ratio(double a, double b) { return b > 0 ? a / b : 0; }
const char *verdict(bool met) { return met ? "met" : "MISSED"; }

std::string post_once(int port, const char *pq, const std::string &body, int *status = nullptr) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(2, 0);
    cli.set_read_timeout(15, 0);
    auto res = cli.Post(pq, body, "application/json");
    if (status)
        *status = res ? res->status : 0;
    return res ? res->body : std::string();
}

bool dashboard_ok(const std::string &body) {
    const Json j = Json::parse(body, nullptr, false);
    return j.is_object() && j.value("status", "") == "00000" && j.contains("data") && j["data"].is_object() &&
           j["data"].contains("network_info") && j["data"]["network_info"].contains("wlan1");
}

bool bench_dashboard(int vidcore_port, pid_t vidcore_pid) {
    const std::string answer = post_once(vidcore_port, kSystemGet, kDashboard);
    if (!dashboard_ok(answer)) {
        fprintf(stderr, "vidcore's dashboard answer: %s\n", answer.c_str());
        return false;
    }
    bench::BareServer bare({{"/system", {"getinfo", answer}}});
    const int bare_port = bare.start();
    if (bare_port < 0 || post_once(bare_port, kSystemGet, kDashboard) != answer) {
        fprintf(stderr, "the bare server could not start\n");
        return false;
    }
    printf("\nPOST %s %s -> %zu bytes\n", kSystemGet, kDashboard, answer.size());
    printf("%5s | %9s %8s %8s | %9s %8s %8s | %-17s | %-17s\n", "conns", "vidcore/s", "p50 us", "p99 us", "bare/s",
           "p50 us", "p99 us", "req/s (target)", "p99 (target)");
    // What vidcore's own threads take while no request comes is taken off
    // its processor time under load: what is left is the answers' work.
    const double background = bench::idle_cpu_rate(vidcore_pid, 3 * kRunMs);
    bool ok = true;
    for (int conns : kConnections) {
        bench::Samples vs, bs;
        vs.server = vidcore_pid;
        bs.server = bare.pid();
        for (int round = 0; round < kRounds; ++round) {
            const bool vidcore_first = round % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool on_vidcore = (turn == 0) == vidcore_first;
                bench::drive(on_vidcore ? vidcore_port : bare_port, kSystemGet, kDashboard, conns, kWarmupMs, kRunMs,
                             dashboard_ok, on_vidcore ? vs : bs);
            }
        }
        const bench::RunResult v = bench::summarize(vs), b = bench::summarize(bs);
        const double rr = ratio(v.rps, b.rps), pr = ratio(v.p99_us, b.p99_us);
        printf("%5d | %9.0f %8.0f %8.0f | %9.0f %8.0f %8.0f | %5.2f >= %.2f %-6s | %5.2f <= %.1f %-6s\n", conns, v.rps,
               v.p50_us, v.p99_us, b.rps, b.p50_us, b.p99_us, rr, kRateTarget, verdict(rr >= kRateTarget), pr,
               kP99Target, verdict(pr > 0 && pr <= kP99Target));
        bench::print_cpu_per_answer(vs, bs, background, 1 / kRateTarget);
        if (vs.errors || bs.errors) {
            printf("      failed answers: vidcore %zu, bare %zu\n", vs.errors, bs.errors);
            ok = false;
        }
        if (v.rps <= 0 || b.rps <= 0)
            ok = false;
        fflush(stdout);
    }
    return ok;
}

// A log of about `bytes` bytes of lines as vidcore writes them.
bool plant_log(const std::string &file, size_t bytes) {
    std::ofstream out(file, std::ios::trunc | std::ios::binary);
    std::string line;
    size_t written = 0;
    for (unsigned i = 0; written < bytes && out; ++i) {
        line = "|-> record_task.cpp->Record_task_thr (line:" + std::to_string(100 + i % 900) +
               ")] task 0 wrote frame " + std::to_string(i) + " of the running file, " +
               std::string(40 + i % 60, 'x') + "\n";
        out << line;
        written += line.size();
    }
    return bool(out);
}

double ms_of(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// `tail -n 100 file` with its output read from a pipe to the end, as a
// caller of tail reads it; false when it could not run or failed.
bool tail_once(const std::string &file, std::string *out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    const char *argv[] = {"tail", "-n", "100", file.c_str(), nullptr};
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, "tail", &fa, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out->clear();
    char buf[65536];
    for (ssize_t n; r == 0 && (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out->append(buf, size_t(n));
    }
    close(fds[0]);
    int status = -1;
    if (r != 0 || waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool bench_log_tail(const e2e::Device &dev) {
    const std::string file = dev.root() + "/mnt/appslog/onvifd.log";
    if (!plant_log(file, kLogBytes)) {
        fprintf(stderr, "cannot write %s\n", file.c_str());
        return false;
    }
    const std::string body = R"({"group":"log","opt":"get_log_tail100","data":{"process_id":2}})";
    std::string tail_text;
    if (!tail_once(file, &tail_text)) {
        fprintf(stderr, "tail failed\n");
        return false;
    }
    const Json first = Json::parse(post_once(dev.api_port(), kSystemGet, body), nullptr, false);
    if (!first.is_object() || !first.contains("data") || first["data"].value("log_tail100", "") != tail_text) {
        fprintf(stderr, "vidcore's tail differs from tail's\n");
        return false;
    }
    httplib::Client cli("127.0.0.1", dev.api_port());
    cli.set_keep_alive(true);
    // Header and body go out at once, as with the bare server's clients.
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(15, 0);
    std::vector<double> vidcore_ms, tail_ms;
    int failures = 0;
    for (int i = 0; i < kTailRuns; ++i) {
        auto t0 = Clock::now();
        auto res = cli.Post(kSystemGet, body, "application/json");
        vidcore_ms.push_back(ms_of(Clock::now() - t0));
        if (!res || res->status != 200)
            ++failures;
        std::string out;
        t0 = Clock::now();
        if (!tail_once(file, &out) || out != tail_text)
            ++failures;
        tail_ms.push_back(ms_of(Clock::now() - t0));
    }
    const double v = bench::median(vidcore_ms), t = bench::median(tail_ms), r = ratio(v, t);
    printf("\nlast 100 lines (%zu bytes) of a %zu MB log, median of %d: vidcore %.3f ms (p99 %.3f), tail -n 100 "
           "%.3f ms (p99 %.3f): ratio %.2f <= %.1f %s\n",
           tail_text.size(), kLogBytes >> 20, kTailRuns, v, bench::percentile(vidcore_ms, 0.99), t,
           bench::percentile(tail_ms, 0.99), r, kTailTarget, verdict(r > 0 && r <= kTailTarget));
    std::remove(file.c_str());
    if (failures)
        printf("      failed runs: %d\n", failures);
    return failures == 0;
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
           "and %d ms of warm-up.\n",
           std::thread::hardware_concurrency(), kRounds, kRunMs, kWarmupMs);
    bool failed = !bench_dashboard(daemon.api_port(), daemon.pid());
    if (!bench_log_tail(daemon))
        failed = true;
    const int status = daemon.stop();
    if (status != 0) {
        fprintf(stderr, "vidcore exited with %d after SIGTERM\n", status);
        failed = true;
    }
    return failed ? 1 : 0;
}
