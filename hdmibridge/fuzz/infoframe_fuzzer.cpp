// Random infoframes and channel status through the receive port's decode:
// any packet bytes of any type, on a port whose records hold whatever the
// packets before left there, must stay inside the packet buffer and the
// port's records.
#include "bsp.h"
#include "driver.h"

#include <cstring>

namespace {

AvDevice g_dev;
AvPort g_port;
uint32_t g_base = kChipBaseWord;

void make_port() {
    StaticPoolReset();
    driver_reset();
    std::memset(&g_port, 0, sizeof g_port);
    device_init(&g_dev, 1, 0, &g_base, &g_port, 0);
    port_add(&g_dev, &g_port, 0, kPortHdmiRx);
}

} // namespace

// Input: repeated records of one type byte, one byte of the link clock
// (MHz / 2) and kPacketBytes packet bytes; a short last record is padded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    make_port();
    size_t at = 0;
    do {
        uint8_t rec[2 + kPacketBytes] = {};
        const size_t n = size - at < sizeof rec ? size - at : sizeof rec;
        if (n)
            std::memcpy(rec, data + at, n);
        at += n;
        g_port.video->pixelClock = uint16_t(rec[1] * 2);
        uint8_t packet[kPacketBytes];
        std::memcpy(packet, rec + 2, sizeof packet);
        InfoFrameDecode(&g_port, rec[0] % 16, packet);
    } while (at < size);
    return 0;
}
