// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "controller.h"
#include "ctrl_list.h"

#include "pending.h"

int ptzkeyboard_api_init(Framework &) {
    PENDING();
    return 0;
}

int ptzkeyboard_api_exit() {
    PENDING();
    return 0;
}

void keyboard_http_request(Framework &, const ApiHttpRequest &, ApiHttpResponse &) {
    PENDING();
}

// The keyboard's settings and tally come with the keyboard's API.
int ptzkeyboard_config_load(const Json &) {
    PENDING();
    return 0;
}

int ptzkeyboard_tally_init(const Json &) {
    PENDING();
    return 0;
}

int ptzkeyboard_tally_exit() {
    PENDING();
    return 0;
}

void ptzkeyboard_tally_sync(int, int) {
    PENDING();
}

int ptzkeyboard_tally_switch() {
    PENDING();
    return 0;
}

int ptzkeyboard_tally_cam_state(int) {
    PENDING();
    return 0;
}
