// The joystick keyboard against its yardsticks:
// - a custom HTTP request executed by the keyboard's module against a bare
//   cpp-httplib client sending the same request to the same nginx, one
//   request at a time, each on a fresh client and connection as the module
//   opens them (target <= 1.3);
// - the rows of keyboard_bench.h, on one keyboard (product 13).
#include "bench_util.h"
#include "kb_api_req_custom.h"
#include "keyboard_bench.h"

#include "nginx_http.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kPerRound = 400;
constexpr double kCustomTarget = 1.3;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Mean microseconds of one call over kPerRound calls; failures counted.
template <typename F> double mean_us(F call, int *failures) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kPerRound; ++i)
        if (!call())
            ++*failures;
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kPerRound;
}

void custom_request_row(const e2e::NginxHttp &nginx) {
    KB_ApiReqCustom_Init();
    KB_ApiReqCustomInfo req;
    req.url = nginx.url("/echo?tally=1");
    req.method = KB_API_REQ_POST;
    req.content_type = KB_API_REQ_CT_JSON;
    req.body = R"({"tally":1})";
    req.headers = {{"X-Keyboard", "1"}};
    if (KB_ApiReqCustom_Add(req) != 0) {
        std::printf("custom request: not stored\n");
        return;
    }
    auto custom = [&] {
        KB_ApiReqCustomResult res;
        return KB_ApiReqCustom_Execute(req.api_req_id, res) == 0 && res.http_status == 200;
    };
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());
    auto bare = [&] {
        httplib::Client cli(base);
        cli.set_connection_timeout(3, 0);
        cli.set_read_timeout(5, 0);
        cli.set_write_timeout(5, 0);
        httplib::Headers headers = {{"X-Keyboard", "1"}};
        auto res = cli.Post("/echo?tally=1", headers, req.body, "application/json");
        return res && res->status == 200;
    };
    int failures = 0;
    std::vector<double> ours, theirs;
    // A first round of each warms the caches and is not counted.
    mean_us(custom, &failures);
    mean_us(bare, &failures);
    for (int r = 0; r < kRounds; ++r) {
        ours.push_back(mean_us(custom, &failures));
        theirs.push_back(mean_us(bare, &failures));
    }
    const double a = median(ours), b = median(theirs);
    const double ratio = b > 0 ? a / b : 0;
    std::printf("custom request to nginx: %.1f us, bare cpp-httplib client %.1f us: ratio %.2f (target <= %.1f)%s%s\n",
                a, b, ratio, kCustomTarget, ratio <= kCustomTarget ? "" : " MISSED",
                failures ? " (failed requests)" : "");
    KB_ApiReqCustom_Deinit();
}

} // namespace

int request_row() {
    char tmpl[] = "/tmp/kbbenchXXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir) {
        std::printf("no folder for nginx\n");
        return 1;
    }
    {
        e2e::NginxHttp nginx;
        if (nginx.start(std::string(dir) + "/nginx"))
            custom_request_row(nginx);
        else
            std::printf("custom request to nginx: nginx did not start\n");
    }
    const std::string rm = std::string("rm -rf ") + dir; // our own mkdtemp folder
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}

// No argument: every row; else the rows named ("request", "shortcut",
// "tally").
int main(int argc, char **argv) {
    auto row = [&](const char *name) { return bench::row_wanted(argc, argv, name); };
    int rc = 0;
    if (row("request"))
        rc = request_row();
    if (!row("shortcut") && !row("tally"))
        return rc;
    e2e::Options opt;
    opt.product_id = 13;
    opt.small_picture = true;
    opt.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    keyboard_keys_setup(opt);
    e2e::Device dev(opt);
    if (!dev.start()) {
        std::fprintf(stderr, "vidcore did not start\n");
        return 1;
    }
    if (row("shortcut"))
        keyboard_shortcut_row(dev);
    if (row("tally"))
        keyboard_tally_row(dev);
    dev.stop();
    return rc;
}
