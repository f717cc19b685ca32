// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "live.h"

#include "pending.h"

#include "../media/media.h"


int uvcout_init(UvcMessageHandler) {
    PENDING();
    return 0;
}

int uvcout_exit(Framework &) {
    PENDING();
    return 0;
}

int uvcout_data_feed(es_data_packet *) {
    PENDING();
    return 0;
}

