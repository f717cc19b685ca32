// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "push.h"

#include "pending.h"

int rtmp_pusher_init(Framework &, const Json &, const Json &, const Json &) {
    PENDING();
    return 0;
}

int rtmp_pusher_exit() {
    PENDING();
    return 0;
}

int rtmp_pusher_data_feed(es_data_packet *) {
    PENDING();
    return 0;
}
