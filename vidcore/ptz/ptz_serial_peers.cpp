// The serial PTZ port's table in the daemon. The VISCA server, the NDI
// sender and the system clock sit above this subsystem, so the wiring fills
// the entries at start-up; until then an empty entry answers nothing.
#include "ptz_serial.h"

PtzSerialHooks &ptz_serial_hooks() {
    static PtzSerialHooks p;
    return p;
}
