// The system's part of the start-up, run once before the inputs, the
// stream servers and the media core start.
#include "system.h"

#include "../board/board.h"
#include "../record/storage.h"

int system_init(Framework &fw) {
    // The board first: lines, PWM channels, DC output, fan and lamps.
    board_system_init(fw);
    // The storage table before anything asks a storage its state.
    DiskMoniterInit();
    system_usb_role_init(fw);
    return 0;
}

int system_release(Framework &fw) {
    board_system_release(fw);
    return 0;
}
