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

// The serial PTZ port does not open its lines yet: the device answers nothing
// on the serial PTZ line.
int Serial_StartThr(PTZSerialPort *, const PtzSerialStart &) {
    PENDING();
    return 0;
}

int Serial_CloseThr(PTZSerialPort *) {
    PENDING();
    return 0;
}

int Set_Mode(PTZSerialPort *port, int mode) {
    PENDING();
    if (port)
        port->mode = mode;
    return 0;
}

int Set_Addr(PTZSerialPort *port, int type, int address) {
    PENDING();
    if (!port)
        return 0;
    if (type == 1)
        port->visca_addr = address;
    else if (type == 2)
        port->pelco_p_addr = address;
    else if (type == 3)
        port->pelco_d_addr = address;
    return 0;
}

int Set_Serial_Baudrate(PTZSerialPort *port, int baud) {
    PENDING();
    if (port)
        port->baudrate = baud;
    return 0;
}

int serial_queue_and_write(PTZSerialPort *, int, const uint8_t *, int count) {
    PENDING();
    return count <= 0 ? -1 : 0;
}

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
