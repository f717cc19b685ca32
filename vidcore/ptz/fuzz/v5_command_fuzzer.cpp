// Runs arbitrary frames through the V5 and VISCA-form decoders and, with a
// reply built from the rest of the input, through the encoders: no reply
// may overrun its buffer, and the clock is a fake that never sets anything.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "v5_command.h"

namespace {

int refuse_time(int, int, int, int, int, int, int) { return -1; }
int refuse_rtc() { return -1; }
time_t fixed_now() { return 1700000000; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    V5Clock &c = v5_clock();
    c.now = fixed_now;
    c.set_time = refuse_time;
    c.rtc_save = refuse_rtc;
    // First byte: the frame's length; the rest after the frame is the
    // reply's JSON text.
    size_t flen = data[0] % 24;
    if (flen > size - 1)
        flen = size - 1;
    const uint8_t *frame = data + 1;
    const std::string text(reinterpret_cast<const char *>(data + 1 + flen), size - 1 - flen);
    uint8_t out[kV5ReplyMax + 8];
    memset(out, 0xA5, sizeof out);
    int out_len = 0;
    try {
        v5_exec_frame(frame, static_cast<int>(flen),
                      [&text](const Json &) { return text.empty() ? std::string("{\"status\":\"00000\"}") : text; },
                      out, &out_len);
    } catch (const std::exception &) {
        // A reply that is no JSON or has a status of another type: the port
        // logs it and sends nothing.
    }
    if (out_len < 0 || out_len > kV5ReplyMax)
        __builtin_trap();
    for (size_t i = kV5ReplyMax; i < sizeof out; ++i)
        if (out[i] != 0xA5)
            __builtin_trap();
    return 0;
}
