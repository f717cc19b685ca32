// The bridge-chip manager on the simulated board (its clock ten times fast),
// read from the board's trace in board-clock time:
//  - the I2C bus time its passes take at 100 kHz (every message: the
//    address and data bytes of 9 bits each, plus start and stop) over the
//    time they cover, on a camera (the HDMI receiver's 2 s polls) and on an
//    HDMI box (the input chip's 100 ms passes);
//  - on a camera, the time from the receiver's reset to the SDI transmitter's
//    level write against the schedule the manager keeps for it: the reset
//    pulse, three 2 s polls with their 100 ms waits, the transmitter reset.
//
//   bridge_bench [runs, default 3]
#include "fixture.h"
#include "kit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Json;

constexpr double kBusHz = 100000;
constexpr double kCameraBusTarget = 0.01, kBoxBusTarget = 0.25, kConfigureTarget = 1.1;
// The schedule from the receiver's reset line going low to the level write:
// the reset's low and high halves (100 ms each), three 2 s polls and their
// 100 ms waits, and the transmitter's reset (100 ms low, 100 ms high).
constexpr double kConfigureScheduleMs = 200 + 3 * (2000 + 100) + 200;
constexpr long long kWindowMs = 20000; // board time each bus figure covers

e2e::Options fast_board(int product) {
    e2e::Options opt;
    opt.product_id = product;
    opt.small_picture = true;
    opt.board = {{"clock", {{"mode", "scaled"}, {"factor", 10}}}};
    return opt;
}

Json trace(const e2e::Device &dev, const std::string &model, long long since_ms = 0) {
    const Json t = dev.boardctl({"trace", model, "--since", std::to_string(since_ms)});
    return t.is_array() ? t : Json::array();
}

// The first entry's time with this key (and value, when given); -1 for none.
long long first_at(const Json &t, const std::string &key, const std::string &value = "") {
    for (const Json &e : t)
        if (e.value("key", "") == key && (value.empty() || e.value("value", "") == value))
            return e.value("t_ms", -1LL);
    return -1;
}

// Bus seconds of a message: "w <hex bytes>" or "r <count>".
double message_seconds(const std::string &value) {
    std::istringstream in(value);
    std::string kind;
    in >> kind;
    long long bytes = 0;
    if (kind == "w") {
        for (std::string b; in >> b;)
            ++bytes;
    } else if (kind == "r") {
        in >> bytes;
    }
    return ((1 + bytes) * 9 + 2) / kBusHz;
}

// The bus time of a board-time window over the window: waits until the
// trace has gone past its end.
double bus_share(const e2e::Device &dev, const std::string &bus, long long from_ms) {
    const long long to_ms = from_ms + kWindowMs;
    Json t;
    e2e::poll_until(
        [&] {
            t = trace(dev, "gpio", to_ms);
            return !t.empty();
        },
        120000, 200);
    double seconds = 0;
    for (const Json &e : trace(dev, bus, from_ms))
        if (e.value("t_ms", 0LL) < to_ms)
            seconds += message_seconds(e.value("value", ""));
    return seconds / (kWindowMs / 1000.0);
}

struct Run {
    double camera_bus = -1, box_bus = -1, configure = -1;
};

Run camera_run() {
    Run r;
    e2e::Device dev(fast_board(0));
    if (!dev.start()) {
        fprintf(stderr, "camera: the daemon did not start\n");
        return r;
    }
    long long configured = -1;
    e2e::poll_until(
        [&] {
            configured = first_at(trace(dev, "gv7700"), "reg 0x000a");
            return configured >= 0;
        },
        120000, 100);
    const long long reset = first_at(trace(dev, "gpio"), "gpio104/value", "0");
    if (configured >= 0 && reset >= 0)
        r.configure = (configured - reset) / kConfigureScheduleMs;
    if (configured >= 0)
        r.camera_bus = bus_share(dev, "i2c-3", configured);
    dev.stop();
    return r;
}

double box_run() {
    e2e::Device dev(fast_board(2));
    if (!dev.start()) {
        fprintf(stderr, "HDMI box: the daemon did not start\n");
        return -1;
    }
    int status = -1;
    dev.boardctl({"set", "video_in", "format=1080p60", "audio=48000"}, &status);
    long long from = -1;
    e2e::poll_until(
        [&] {
            const Json t = trace(dev, "i2c-2");
            from = t.empty() ? -1 : t.back().value("t_ms", -1LL);
            return from >= 0;
        },
        60000, 100);
    const double share = from >= 0 ? bus_share(dev, "i2c-2", from) : -1;
    dev.stop();
    return share;
}

double middle(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void row(const char *figure, double ratio, double target) {
    printf("  %-52s %8.4f  at most %-5.2f %s\n", figure, ratio, target,
           ratio < 0 ? "NOT MEASURED" : ratio <= target ? "ok" : "MISSED");
}

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::vector<double> camera_bus, box_bus, configure;
    for (int i = 0; i < runs; ++i) {
        const Run c = camera_run();
        camera_bus.push_back(c.camera_bus);
        configure.push_back(c.configure);
        box_bus.push_back(box_run());
    }
    printf("bridge_bench: middle of %d runs, board clock x10\n", runs);
    row("camera 0: I2C bus time over the pass period", middle(camera_bus), kCameraBusTarget);
    row("HDMI box 2: I2C bus time over the pass period", middle(box_bus), kBoxBusTarget);
    row("camera 0: stable input to GV7700 configured / schedule", middle(configure), kConfigureTarget);
    return 0;
}
