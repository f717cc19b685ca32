// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "panel.h"

#include "pending.h"

int oed130_server_start(Framework &) {
    PENDING();
    return 0;
}

int oed130_server_stop() {
    PENDING();
    return 0;
}

int oed130_set_brightness(int) {
    PENDING();
    return 0;
}

