// hdmibridge_b's pass in its steady state, in process on the simulated
// board: the repeater's input locked on a 1080p60 source with two-channel
// 48 kHz audio and HDCP 2.2, its report period running. Two figures
// against the 20 ms period of a pass:
//   - bus time: the model's messages and bytes per pass at 400 kHz (9 bits
//     a byte, a start and a stop a message), an estimate (target <= 1.0);
//   - processor time of a pass's own work (the board clock runs fast, so
//     the pass's sleep costs next to nothing; the model's work is in it)
//     (target <= 0.05).
// The outputs' side of the driver (sinks, their HDCP) is not driven yet, so
// the steady state has no sink traffic in it.
#include "board_sim.h"
#include "bridge.h"
#include "bsp.h"
#include "hostroot.h"

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kPasses = 2000;
constexpr double kPassS = 0.020;
constexpr double kBusHz = 400000;

double cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long long counter(const char *key) { return board_sim_get("repeater")[key].get<long long>(); }

} // namespace

int main() {
    char tmpl[] = "/tmp/hbbenchXXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    std::filesystem::create_directories(root + "/sim");
    std::filesystem::create_directories(root + "/tmp");
    std::ofstream(root + "/sim/board.json") << R"({"repeater": {"rx0": 16, "rx0.audio": "48000/2", "rx0.hdcp": "2.2"}})";
    fs_root_set(root);
    if (board_sim_start(root, false, "hdmibridge_b", false) != 0)
        return 1;
    board_sim_clock_scaled(1000000);
    BridgeOptions o;
    o.port = -1; // polls and keeps the flag, posts nothing
    o.name = "BENCH";
    o.have_name = true;
    bridge_set_options(o);
    if (BspInit((root + "/dev/i2c-3").c_str()) != 0)
        return 1;
    bridge_setup();
    BridgeLoop loop;
    for (int i = 0; i < 200 && !(loop.last.vic == 16 && loop.last.hdcp_enabled == 1); ++i)
        bridge_pass(&loop);
    const bool steady = loop.last.vic == 16 && loop.last.hdcp_enabled == 1 && loop.last.asf == 2;
    std::printf("steady state: %s (vic %d, asf %d, hdcp_enabled %d)\n", steady ? "reached" : "NOT reached",
                loop.last.vic, loop.last.asf, loop.last.hdcp_enabled);
    const long long m0 = counter("messages"), b0 = counter("bytes");
    const double c0 = cpu_s();
    for (int i = 0; i < kPasses; ++i)
        bridge_pass(&loop);
    const double cpu = (cpu_s() - c0) / kPasses;
    const double messages = double(counter("messages") - m0) / kPasses;
    const double bytes = double(counter("bytes") - b0) / kPasses;
    const double bus_s = (bytes * 9 + messages * 2) / kBusHz;
    std::printf("per pass: %.1f messages, %.1f bytes on the bus\n", messages, bytes);
    std::printf("bus time / period: %.3f (%.2f ms of 20 ms; target <= 1.0)\n", bus_s / kPassS, bus_s * 1000);
    std::printf("cpu / period: %.4f (%.1f us of 20 ms; target <= 0.05)\n", cpu / kPassS, cpu * 1e6);
    BspExit();
    board_sim_stop();
    fs_root_set("");
    std::filesystem::remove_all(root);
    return steady && bus_s / kPassS <= 1.0 && cpu / kPassS <= 0.05 ? 0 : 1;
}
