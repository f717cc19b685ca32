// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "controller.h"

#include "pending.h"

int ptzkeyboard_module_init(Framework &) {
    PENDING();
    return 0;
}

int ptzkeyboard_module_release(Framework &) {
    PENDING();
    return 0;
}

int ptzkeyboard_api_init(Framework &) {
    PENDING();
    return 0;
}

int ptzkeyboard_api_exit() {
    PENDING();
    return 0;
}

int ctrl_list_api_init(Framework &) {
    PENDING();
    return 0;
}

int ctrl_list_api_exit() {
    PENDING();
    return 0;
}

void ctrl_list_http_request(Framework &, const ApiHttpRequest &, ApiHttpResponse &) {
    PENDING();
}

void keyboard_http_request(Framework &, const ApiHttpRequest &, ApiHttpResponse &) {
    PENDING();
}

void ctrl_list_media_stop() {
    PENDING();
}

void ctrl_list_media_resume() {
    PENDING();
}
