// The system's part of the start-up, run once before the inputs, the
// stream servers and the media core start.
#include "system.h"

#include "../record/storage.h"

int system_init(Framework &fw) {
    // The storage table before anything asks a storage its state.
    DiskMoniterInit();
    // The board's remaining start-up (accelerometer, GPIO and PWM lines,
    // DC output, fans) joins here with the drivers that provide it.
    system_usb_role_init(fw);
    return 0;
}
