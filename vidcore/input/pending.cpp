// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "input.h"

#include "pending.h"

int remote_server_init(Framework &) {
    PENDING();
    return 0;
}

int remote_server_exit() {
    PENDING();
    return 0;
}

