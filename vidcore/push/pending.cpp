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

int rtp_server_data_feed(es_data_packet *) {
    PENDING();
    return 0;
}
