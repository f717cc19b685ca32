// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "ptz.h"
#include "ptz_control.h"

#include "pending.h"

// The keyboard product drives no camera yet.
int PTZ_KB_Control_Init(const PtzAttr &, ProductConfig *) {
    PENDING();
    return -1;
}

void PTZ_KB_Control_Destroy() {
    PENDING();
}

int PTZ_KB_Control_Transmit(const Json &, Json &) {
    PENDING();
    return -1;
}

void PTZ_KB_Set_Speed_Info(int, int, int, int, int) {
    PENDING();
}
