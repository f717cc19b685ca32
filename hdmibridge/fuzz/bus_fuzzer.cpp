// 200 driver passes over a chip answering random bytes: every register read
// the driver makes takes the next input byte (zeros once they run out), so
// any status, count, lane, packet and channel-status value reaches the
// machines. Nothing may read or write outside the records and buffers, and
// no pass may hang.
#include "bridge.h"
#include "bsp.h"
#include "driver.h"

#include <cstring>

namespace {

const uint8_t *g_data = nullptr;
size_t g_size = 0, g_at = 0;

int random_read(uint32_t, uint32_t, uint8_t *buf, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        buf[i] = g_at < g_size ? g_data[g_at++] : 0;
    return 0;
}
int any_write(uint32_t, uint32_t, const uint8_t *, uint32_t) { return 0; }
int quiet(const uint8_t *, uint32_t) { return 0; }

} // namespace

// Input: byte 0 the input selection (-s, the two-input build's) in bit 0,
// then the register bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_data = data;
    g_size = size;
    g_at = size ? 1 : 0;
    BridgeOptions o;
    o.port = -1;
    o.name = "FUZZ";
    o.have_name = true;
    o.input = size ? data[0] & 1 : 0;
    bridge_set_options(o);
    StaticPoolReset();
    bridge_setup();
    DrvCallbacksInit(random_read, any_write, quiet, BspConsoleRead, BspTickMs, BspNotAvailable, BspNotAvailable);
    AvDevice *device = driver_ports()->device;
    for (int pass = 0; pass < 200; ++pass) {
        driver_update();
        RouteUpdate(device);
    }
    return 0;
}
