// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "live.h"

#include "pending.h"

int local_stream_server_init(Framework &) {
    PENDING();
    return 0;
}

int local_stream_server_exit(Framework &) {
    PENDING();
    return 0;
}

int stream_module_init(Framework &) {
    PENDING();
    return 0;
}

int stream_module_release(Framework &) {
    PENDING();
    return 0;
}

int stream_funtion(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int localstream_setup(Framework &, const std::string &, Json &, Json &) {
    PENDING();
    return 0;
}

int rtsp_setup_modify(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int websocket_ping_pong_get() {
    PENDING();
    return 0;
}

int hls_server_set_switch(Framework &, int, int) {
    PENDING();
    return 0;
}

int ndi_info_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int stream_getinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}

int dashboard_push_status(Framework &, Json &) {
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
