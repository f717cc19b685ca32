// Feeds arbitrary reads to one line's receive buffer and the product-10
// joining the way the listen thread does, and checks what may come out:
// every frame fits a queued message, the buffer stays small and a join
// never holds more than one report.
#include <cstddef>
#include <cstdint>

#include "ptz_serial_split.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // First byte: the product (0 camera, 22 lenient Pelco-P, 10 joining)
    // and how the rest is cut into reads.
    static const int kProducts[] = {0, 22, 10, 2};
    const int product = kProducts[data[0] & 3];
    const size_t chunk = 1 + (data[0] >> 2);
    SerialRxBuffer rx;
    SerialJoin join;
    for (size_t pos = 1; pos < size; pos += chunk) {
        const size_t n = size - pos < chunk ? size - pos : chunk;
        for (const auto &f : serial_rx_feed(rx, data + pos, n, product)) {
            if (f.empty() || f.size() > kSerialMsgMax)
                __builtin_trap();
            for (const auto &q : serial_join_feed(join, f))
                if (q.empty() || q.size() > kSerialMsgMax)
                    __builtin_trap();
            if (join.count > kPositionReportSize)
                __builtin_trap();
        }
        if (rx.bytes.size() > kSerialMsgMax)
            __builtin_trap();
    }
    return 0;
}
