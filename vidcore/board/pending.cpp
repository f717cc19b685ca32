// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "board.h"

#include "pending.h"

int Start_LTCHIPS_MANAGER(Framework &) {
    PENDING();
    return 0;
}

int lt8631ux_http_set(int) {
    PENDING();
    return 0;
}

int gsv2001_set_state(int, int, int, int) {
    PENDING();
    return 0;
}

int ltchips_input_exist() {
    PENDING();
    return 0;
}

int ltchips_set_output_mode(int) {
    PENDING();
    return 0;
}

int sdi_rate_select_from_vic(int, int, int, int) {
    PENDING();
    return 0;
}

