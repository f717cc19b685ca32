// The system's part of the start-up, run once before the inputs, the
// stream servers and the media core start.
#include "system.h"

#include "../board/board.h"

namespace {

void no_storage_table() {}
int no_webcam_output() { return -1; }
int no_webcam_output_to_stop(Framework &) { return -1; }
int no_panel_screen(int) { return -1; }

} // namespace

SystemPeers &system_peers() {
    static SystemPeers peers{no_storage_table, no_webcam_output, no_webcam_output_to_stop, no_panel_screen};
    return peers;
}

int system_init(Framework &fw) {
    // The board first: lines, PWM channels, DC output, fan and lamps.
    board_system_init(fw);
    // The storage table before anything asks a storage its state.
    system_peers().DiskMoniterInit();
    system_usb_role_init(fw);
    return 0;
}

int system_release(Framework &fw) {
    board_system_release(fw);
    return 0;
}
