// hdmibridge_a: drives the single-input repeater every 20 ms, reports the
// HDMI input format to vidcore and, with -d, keeps its console in a log
// file.
#include "board_io.h"
#include "bridge.h"
#include "bsp.h"
#include "edid_gen.h"
#include "hostroot.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    // On a host run this process keeps a board of its own: the buses and
    // the repeater, served on <root>/sim/hdmibridge_a.sock.
    bio_board_identity("hdmibridge_a", false);
    BridgeOptions o;
    if (int r = bridge_parse_options(argc, argv, &o))
        return r;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bridge_set_options(o);
    BspSetDebug(o.debug);
    // Started as the output restarter's program the daemon keeps no log.
    if (!std::strstr(argv[0], "gsv2001_output")) {
        const std::string log = fs_path("/mnt/appslog/hdmiinput.log");
        BspLogOpen(log.c_str());
    }
    EdidSetCeaVicMode(o.edid_mode);
    // Runs for ever once the chip answers; back here only when it did not.
    i2c_bus_open();
    BspLogClose();
    return 0;
}
