// chrony's synchronisation state asked through vidcore ("get_ntp_sync_status"
// on /system getinfo, one round trip at a time over one keep-alive
// connection) against the two chronyc reports it is made of, run directly
// one after the other: the ratio is what vidcore's runner, parsing and API
// add to chrony's own answers. The chrony pair (a server and a client on
// vidcore's configuration, tests/e2e/chrony_pair.h) runs in a private
// network namespace; without chrony or the right to make one the benchmark
// says why and measures nothing.
#include "cmdrun.h"
#include "chrony_pair.h"
#include "fixture.h"
#include "kit.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Json;

constexpr int kRounds = 3;
constexpr int kRunMs = 3000;
constexpr double kRatioTarget = 1.3; // vidcore's mean round trip at most this times the direct pair's

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Mean milliseconds of one call over a window of kRunMs.
template <typename F> double mean_ms(F call, int *failures) {
    int n = 0;
    const auto t0 = Clock::now();
    while (ms_since(t0) < kRunMs) {
        if (!call())
            ++*failures;
        ++n;
    }
    return ms_since(t0) / std::max(n, 1);
}

} // namespace

int main() {
    e2e::ChronyPair pair;
    std::string why;
    if (!pair.start_server(&why)) {
        printf("time_bench: nothing measured: %s\n", why.c_str());
        return 0;
    }
    e2e::Options opt;
    opt.small_picture = true;
    opt.start_websvc = false;
    opt.env = {pair.path_env()};
    e2e::Device dev(opt);
    if (!dev.start()) {
        fprintf(stderr, "vidcore did not start\n%s\n", dev.log().c_str());
        return 1;
    }
    const Json set = {{"group", "systime"},
                      {"opt", "set_systime_info"},
                      {"data",
                       {{"setting_mode_id", 2},
                        {"time_zone_id", "UTC"},
                        {"ntp_servers", {{{"server", "127.0.0.1"}, {"port", e2e::ChronyPair::kServerPort}}}}}}};
    if (dev.setinfo("/system", set).value("status", "") != "00000" ||
        !pair.start_client(e2e::slurp(dev.root() + "/tmp/chrony.conf"), &why)) {
        fprintf(stderr, "the chrony client did not start: %s\n", why.c_str());
        return 1;
    }
    httplib::Client cli("127.0.0.1", dev.api_port());
    cli.set_keep_alive(true);
    // The head and the body of a request go out at once, as a browser sends
    // them: with Nagle's rule the body waits for the device's delayed ACK.
    cli.set_tcp_nodelay(true);
    const std::string body = R"({"group":"systime","opt":"get_ntp_sync_status"})";
    auto ask = [&] {
        auto res = cli.Post("/system?option=getinfo", body, "application/json");
        return res && res->status == 200;
    };
    auto synced = [&] {
        auto res = cli.Post("/system?option=getinfo", body, "application/json");
        return res && Json::parse(res->body, nullptr, false).value("data", Json::object()).value("sync_status", 0) == 1;
    };
    e2e::poll_until(synced, 60000, 500);
    const bool in_sync = synced();
    auto direct = [&] {
        std::string out;
        // Through the same stand-in and the same command runner vidcore
        // uses, so both sides start the same programs the same way.
        return cmd_run({pair.chronyc_stand_in(), "-n", "tracking"}, &out, 30000, false) == 0 &&
               cmd_run({pair.chronyc_stand_in(), "-n", "sources", "-v"}, &out, 30000, false) == 0;
    };

    printf("%u cores; synchronised: %s. %d windows of %d ms each, taking turns.\n",
           std::thread::hardware_concurrency(), in_sync ? "yes" : "NO", kRounds, kRunMs);
    printf("%-22s %12s %12s %8s %-16s\n", "request", "vidcore ms", "chronyc ms", "ratio", "(target)");
    int failures = 0;
    double ours = 0, theirs = 0;
    for (int r = 0; r < kRounds; ++r) {
        ours += mean_ms(ask, &failures);
        theirs += mean_ms(direct, &failures);
    }
    ours /= kRounds;
    theirs /= kRounds;
    const double ratio = theirs > 0 ? ours / theirs : 0;
    printf("%-22s %12.2f %12.2f %8.2f <= %.1f %s\n", "get_ntp_sync_status", ours, theirs, ratio, kRatioTarget,
           ratio > 0 && ratio <= kRatioTarget ? "ok" : "MISSED");
    if (failures)
        printf("failed calls: %d\n", failures);
    dev.stop();
    return 0;
}
