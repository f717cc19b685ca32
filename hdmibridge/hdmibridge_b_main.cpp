// hdmibridge_b: drives the two-input repeater every 20 ms and reports the
// HDMI input format to vidcore.
#include "board_io.h"
#include "bridge.h"
#include "bsp.h"
#include "edid_gen.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    // On a host run this process keeps a board of its own: the buses and
    // the repeater, served on <root>/sim/hdmibridge_b.sock.
    bio_board_identity("hdmibridge_b", false);
    BridgeOptions o;
    if (int r = bridge_parse_options(argc, argv, &o))
        return r;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bridge_set_options(o);
    BspSetDebug(o.debug);
    EdidSetCeaVicMode(o.edid_mode);
    EdidSetVendorLetters(o.name.substr(0, 3).c_str());
    EdidSetMonitorName(o.name.substr(0, 11).c_str());
    i2c_bus_open();
    return 0;
}
