// Feeds arbitrary bytes to the receipt checks the way the serial splitters
// do (every offset, the rest of the buffer and a frame-sized window), and
// builds frames from the input to hold the builders to the checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "hostroot.h"
#include "pelco_frame.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The builders print a line per frame; keep the fuzzer's console readable.
    if (!freopen(fs_path("/dev/null").c_str(), "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    for (size_t i = 0; i <= size; ++i) {
        const uint8_t *p = data + i;
        const size_t rest = size - i;
        // Every check looks at the whole rest; the frame checks also at a
        // frame-sized window, as a splitter walking the buffer hands them.
        // An accepted Pelco-P frame has passed the end-byte check too.
        const bool p_rest = pelco_p_frame_valid(p, rest);
        if (p_rest && !pelco_p_end_byte_ok(p, rest)) __builtin_trap();
        pelco_d_frame_valid(p, rest);
        is_visca_over_ip_frame(p, rest);
        if (rest >= PELCOD_FRAME_SIZE) pelco_d_frame_valid(p, PELCOD_FRAME_SIZE);
        if (rest >= PELCOP_FRAME_SIZE && pelco_p_frame_valid(p, PELCOP_FRAME_SIZE) &&
            !pelco_p_end_byte_ok(p, PELCOP_FRAME_SIZE))
            __builtin_trap();
    }

    if (size >= 5) {
        uint8_t d[PELCOD_FRAME_SIZE];
        uint8_t p[PELCOP_FRAME_SIZE];
        pelco_d_build_frame(d, data[0], data[1], data[2], data[3], data[4]);
        pelco_p_build_frame(p, data[0], data[1], data[2], data[3], data[4]);
        // A built frame always passes its check (Pelco-D refuses address 0),
        // and so does Pelco-P's other checksum form.
        if (pelco_d_frame_valid(d, sizeof d) != (data[0] != 0)) __builtin_trap();
        if (!pelco_p_frame_valid(p, sizeof p)) __builtin_trap();
        p[PELCOP_BYTE_CHECKSUM] ^= 0x0F;
        if (!pelco_p_frame_valid(p, sizeof p)) __builtin_trap();
    }
    return 0;
}
