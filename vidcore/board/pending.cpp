// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "board.h"

#include "pending.h"

int gpio_init() {
    PENDING();
    return 0;
}

int gpio_exit() {
    PENDING();
    return 0;
}

int orvikcam_init(Framework &) {
    PENDING();
    return 0;
}

int orvikcam_exit(Framework &) {
    PENDING();
    return 0;
}

int board_framework_init(Framework &) {
    PENDING();
    return 0;
}

int board_framework_exit(Framework &) {
    PENDING();
    return 0;
}

int InitIMUGPSDev(ProductConfig *) {
    PENDING();
    return 0;
}

int imugps_stop() {
    PENDING();
    return 0;
}

void StatusLED_refresh() {
    PENDING();
}

void BackplateLED_refresh() {
    PENDING();
}

int gpio_get_value(int, int *) {
    PENDING();
    return -1;
}

int usb_port_in_device_role() {
    PENDING();
    return 0;
}
