// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "ptz.h"

#include "pending.h"

int ptz_control_init(Framework &) {
    PENDING();
    return 0;
}

int ptz_control_exit(Framework &) {
    PENDING();
    return 1;
}

int ptzctrl_module_transmit(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

void ptzctrl_http_request(Framework &, const ApiHttpRequest &, ApiHttpResponse &) {
    PENDING();
}

int ptzctrl_module_init(Framework &) {
    PENDING();
    return 0;
}

int ptzctrl_module_exit() {
    PENDING();
    return 0;
}

int ndi_ptzcontrol_create(const Json &, Framework &, void *) {
    PENDING();
    return 0;
}

int ndi_ptzcontrol_destroy() {
    PENDING();
    return 0;
}

void PTZControl_Get_Attr(void *) {
    PENDING();
}

int PTZControl_Serial_Send(const uint8_t *, int) {
    PENDING();
    return -1;
}

int ndi_get_tally_state() {
    PENDING();
    return 0;
}
