// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "push.h"

#include "pending.h"

int rtp_server_switch(Framework &, Json &, Json &, const Json &) {
    PENDING();
    return -1;
}

int rtp_server_make_url(int, const std::string &, int, std::string &) {
    PENDING();
    return -1;
}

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

int rtp_server_data_feed(es_data_packet *) {
    PENDING();
    return 0;
}

// The RTMP pusher's per-target calls: no slot can be had yet.
int rtmp_pusher_create_stream(const Json &, const Json &, const Json &) {
    PENDING();
    return 7;
}

int rtmp_pusher_close_stream(const Json &) {
    PENDING();
    return 0;
}

int rtmp_pusher_get_status(int) {
    PENDING();
    return RTMP_STATUS_FREE;
}

double rtmp_pusher_get_bandwidth(int) {
    PENDING();
    return 0;
}
