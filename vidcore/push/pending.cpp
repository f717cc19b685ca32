// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "push.h"

#include "pending.h"

int srtcore_listener_wait_pull_init(Framework &, const Json &, const Json &, const Json &) {
    PENDING();
    return 0;
}

int srtcore_listener_wait_pull_uninit() {
    PENDING();
    return 0;
}
