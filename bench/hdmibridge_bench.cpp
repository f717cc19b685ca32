// A bridge daemon's pass in its steady state, in process on the simulated
// board. hdmibridge_b: the repeater's input locked on a 1080p60 source with
// two-channel 48 kHz audio and HDCP 2.2, two HDCP 2.2 sinks on its outputs,
// both outputs Stable with their ciphers on. hdmibridge_a (built from this
// source as hdmibridge_a_bench): its input locked on a 2160p30 source with
// HDCP 2.2, both outputs Stable, Tx 4 straight from the input (an HDMI 2.0
// sink) and Tx 5 through the scaler (an HDMI 1.4 sink). The report period
// runs. Two figures against the 20 ms period of a pass:
//   - bus time: the model's messages and bytes per pass at 400 kHz (9 bits
//     a byte, a start and a stop a message), an estimate (target <= 1.0);
//   - processor time of a pass's own work (the board clock runs fast, so
//     the pass's sleep costs next to nothing; the model's work is in it)
//     (target <= 0.05).
#include "board_sim.h"
#include "bridge.h"
#include "bsp.h"
#include "driver.h"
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

#ifdef HDMIBRIDGE_A
constexpr const char *kDaemon = "hdmibridge_a";
constexpr int kVic = 95;
#else
constexpr const char *kDaemon = "hdmibridge_b";
constexpr int kVic = 16;
#endif

// A sink's two-block EDID: the base block, and an extension holding an HDMI
// vendor-specific block with address 1.0.0.0 and, for an HDMI 2.0 sink, an
// HF-VSDB with SCDC at 600 MHz; both checksums good.
void write_sink(const std::string &path, bool hdmi20 = false) {
    unsigned char e[256] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    e[0x12] = 1, e[0x13] = 3, e[0x7E] = 1;
    const unsigned char ext[] = {0x02, 0x03, 0x0C, 0x00, 0x67, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x2D};
    for (size_t i = 0; i < sizeof ext; ++i)
        e[128 + i] = ext[i];
    if (hdmi20) {
        const unsigned char hf[] = {0x67, 0xD8, 0x5D, 0xC4, 0x01, 0x78, 0x80, 0x00};
        for (size_t i = 0; i < sizeof hf; ++i)
            e[128 + 12 + i] = hf[i];
        e[130] = 0x14;
    }
    for (int block = 0; block < 2; ++block) {
        unsigned sum = 0;
        for (int i = 0; i < 127; ++i)
            sum += e[block * 128 + i];
        e[block * 128 + 127] = static_cast<unsigned char>(0x100 - (sum & 0xFF));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(e), sizeof e);
}

bool outputs_stable() {
    int stable = 0;
    for (AvPort *p = driver_ports(); p; p = p->next)
        if (p->type == kPortHdmiTx && p->plugTxState && *p->plugTxState == PlugTxStable && p->txHdcp &&
            (kSingleInputChip || p->txHdcp->encEnabled))
            ++stable;
    // The single-input chip's Tx 5 runs through the scaler.
    return stable == 2 && (!kSingleInputChip || bridge_port(5)->videoParent == bridge_port(20));
}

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
    write_sink(root + "/sink.bin");
    write_sink(root + "/sink20.bin", true);
    std::ofstream(root + "/sim/board.json")
        << R"({"repeater": {"rx0": )" << kVic << R"(, "rx0.audio": "48000/2", "rx0.hdcp": "2.2", "tx4": ")" << root
        << (kSingleInputChip ? "/sink20.bin" : "/sink.bin") << R"(", "tx5": ")" << root
        << R"(/sink.bin", "tx4.hdcp22": 1, "tx5.hdcp22": 1}})";
    fs_root_set(root);
    if (board_sim_start(root, false, kDaemon, false) != 0)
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
    for (int i = 0; i < 400 && !(loop.last.vic == kVic && loop.last.hdcp_enabled == 1 && outputs_stable()); ++i)
        bridge_pass(&loop);
    const bool sinks = outputs_stable();
    const bool steady = loop.last.vic == kVic && loop.last.hdcp_enabled == 1 && loop.last.asf == 2 && sinks;
    std::printf("%s steady state: %s (vic %d, asf %d, hdcp_enabled %d, both outputs Stable%s: %s)\n", kDaemon,
                steady ? "reached" : "NOT reached", loop.last.vic, loop.last.asf, loop.last.hdcp_enabled,
                kSingleInputChip ? ", Tx 5 through the scaler" : " and encrypted", sinks ? "yes" : "no");
    const long long m0 = counter("messages"), b0 = counter("bytes");
    const double c0 = cpu_s();
    for (int i = 0; i < kPasses; ++i)
        bridge_pass(&loop);
    const double cpu = (cpu_s() - c0) / kPasses;
    const double messages = double(counter("messages") - m0) / kPasses;
    const double bytes = double(counter("bytes") - b0) / kPasses;
    const double bus_s = (bytes * 9 + messages * 2) / kBusHz;
    std::printf("%s per pass: %.1f messages, %.1f bytes on the bus\n", kDaemon, messages, bytes);
    std::printf("%s bus time / period: %.3f (%.2f ms of 20 ms; target <= 1.0)\n", kDaemon, bus_s / kPassS,
                bus_s * 1000);
    std::printf("%s cpu / period: %.4f (%.1f us of 20 ms; target <= 0.05)\n", kDaemon, cpu / kPassS, cpu * 1e6);
    BspExit();
    board_sim_stop();
    fs_root_set("");
    std::filesystem::remove_all(root);
    return steady && bus_s / kPassS <= 1.0 && cpu / kPassS <= 0.05 ? 0 : 1;
}
