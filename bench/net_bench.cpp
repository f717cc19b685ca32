// vidcore's network clients and services against bare peers doing the same
// work side by side. Everything runs in a private network namespace of its
// own (fixed ports, nothing reaches the machine's network); without the
// right to make one the benchmark says why and measures nothing.
//
// Each row is one function below, listed in kRows; `net_bench NAME...` runs
// only the rows named.
#include "bench_util.h"
#include "net_bench_search.h"
#include "system.h"

#include "kit.h"
#include "netns.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Calls per second of call() over a window of run_ms.
template <typename F> double rate(F call, int run_ms, int *failures) {
    int n = 0;
    const auto t0 = Clock::now();
    while (ms_since(t0) < run_ms) {
        if (!call())
            ++*failures;
        ++n;
    }
    return n * 1000.0 / ms_since(t0);
}

void print_ratio(const char *row, const char *unit, double ours, double theirs, double ratio, const char *cmp,
                 double target, bool ok) {
    printf("%-28s %12.1f %12.1f %8.2f %s %.1f %s   (%s)\n", row, ours, theirs, ratio, cmp, target, ok ? "ok" : "MISSED",
           unit);
}

// http_websvr_comm, one new connection per call as the device makes it,
// against a bare cpp-httplib client that also connects, posts, and parses
// the answer per request, to the same web-service stand-in: what the
// client's own steps add.
void websvr_comm_row() {
    constexpr int kRounds = 3;
    constexpr int kRunMs = 2000;
    constexpr double kTarget = 0.8; // ours at least this share of the bare client's requests per second
    httplib::Server web;
    const std::string answer =
        R"({"rsp":"succeed","status":"00000","data":{"ip_dhcp_switch":1,"ip":"10.77.0.2","subnetmask":)"
        R"("255.255.255.0","gateway":"10.77.0.1","mac":"02:00:00:00:00:01","dns1":"10.77.0.1","dns2":""}})";
    web.Post("/network", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(answer, "application/json");
    });
    const int port = web.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        printf("http_websvr_comm: no port to serve on\n");
        return;
    }
    std::thread serve([&] { web.listen_after_bind(); });
    set_local_http_port(port);
    const Json request = {{"group", "lan"}, {"opt", "get_lan_info"}};

    auto ours = [&] {
        Json reply;
        http_websvr_comm(0, "network", request, reply);
        return reply.is_object();
    };
    auto bare = [&] {
        httplib::Client cli("127.0.0.1", port);
        // As ours: head and body leave together, without it the body
        // waits for the server's delayed acknowledgement.
        cli.set_tcp_nodelay(true);
        auto res = cli.Post("/network?option=getinfo&login_check_flag=1", request.dump(), "application/json");
        return res && Json::parse(res->body, nullptr, false).is_object();
    };
    int failures = 0;
    double a = 0, b = 0;
    for (int r = 0; r < kRounds; ++r) {
        a += rate(ours, kRunMs, &failures);
        b += rate(bare, kRunMs, &failures);
    }
    a /= kRounds;
    b /= kRounds;
    const double ratio = b > 0 ? a / b : 0;
    print_ratio("http_websvr_comm", "req/s", a, b, ratio, ">=", kTarget, ratio >= kTarget);
    if (failures)
        printf("failed calls: %d\n", failures);
    web.stop();
    serve.join();
}

// The device-search rows print their own lines; a row that misses its
// target makes the program end with 1.
int g_missed = 0;
void search_receive_row() { g_missed += bench_search_receive(); }
void search_list_row() { g_missed += bench_search_list(); }

struct Row {
    const char *name;
    void (*run)();
};
const Row kRows[] = {
    {"http_websvr_comm", websvr_comm_row},
    {"search_receive", search_receive_row},
    {"search_list", search_list_row},
};

} // namespace

int main(int argc, char **argv) {
    std::string why;
    if (!e2e::private_network_once(&why) || !e2e::add_private_eth0(&why)) {
        printf("net_bench: nothing measured: %s\n", why.c_str());
        return 0;
    }
    printf("%u cores, alternating windows.\n", std::thread::hardware_concurrency());
    printf("%-28s %12s %12s %8s %s\n", "row", "vidcore", "peer", "ratio", "(target)");
    for (const Row &row : kRows) {
        if (bench::row_wanted(argc, argv, row.name))
            row.run();
    }
    return g_missed ? 1 : 0;
}
