// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "live.h"

#include "pending.h"

#include "../media/media.h"


int ndi_info_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int uvcout_init(Framework &) {
    PENDING();
    return 0;
}

int uvcout_exit(Framework &) {
    PENDING();
    return 0;
}

int ndi_server_start(Framework &) {
    PENDING();
    return 0;
}

int ndi_mediaserver_destroy() {
    PENDING();
    return 0;
}

int ndi_server_data_feed(es_data_packet *) {
    PENDING();
    return 0;
}

int uvcout_data_feed(es_data_packet *) {
    PENDING();
    return 0;
}

