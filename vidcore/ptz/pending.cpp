// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "ptz.h"
#include "ptz_control.h"

#include "pending.h"

int ndi_ptzcontrol_create(const Json &, Framework &, void *) {
    PENDING();
    return 0;
}

int ndi_ptzcontrol_destroy() {
    PENDING();
    return 0;
}

int ndi_get_tally_state() {
    PENDING();
    return 0;
}
