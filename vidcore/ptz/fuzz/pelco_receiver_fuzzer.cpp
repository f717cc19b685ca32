// Feeds arbitrary chunks to both sides of the Pelco receiver the way the
// serial PTZ port hands them, and checks that every message it produces is
// one the ptz handler knows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hostroot.h"
#include "ptz_control.h"

namespace {

int check(const Json &req, Json &) {
    const std::string opt = req.at("opt").get<std::string>();
    if (opt == "control") {
        const int opid = req.at("opid").get<int>();
        if (opid < 2 || opid > 35) __builtin_trap();
    } else if (opt == "set_pan_speed" || opt == "set_tilt_speed") {
        const int s = req.at("data").at(opt == "set_pan_speed" ? "pan" : "tilt").get<int>();
        if (s < 1 || s > 10) __builtin_trap();
    } else if (opt != "set_focus_mode") {
        __builtin_trap();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The receiver logs a line per command; keep the fuzzer's console readable.
    if (!freopen(fs_path("/dev/null").c_str(), "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 64) return 0;
    static PelcoReceiver rx;
    // The first two bytes choose the addresses; the rest is the chunk.
    pelco_receiver_init(&rx, data[0], data[1] & 0x1F, check);
    const int count = (int)size - 2;
    pelco_receiver_input(&rx, 1, data + 2, count);
    pelco_receiver_input(&rx, 2, data + 2, count);
    return 0;
}
