// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "panel.h"

#include "pending.h"

int status_lcd_start(Framework &) {
    PENDING();
    return 0;
}

int status_lcd_stop() {
    PENDING();
    return 0;
}

int oed130_server_start(Framework &) {
    PENDING();
    return 0;
}

int oed130_server_stop() {
    PENDING();
    return 0;
}

int oed130_set_brightness(int) {
    PENDING();
    return 0;
}

int osd_layout_setinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int osd_resource_setinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int osd_ui_setinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int osd_layout_getinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int osd_ui_getinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int gui_init_notify(Framework &, int, int) {
    PENDING();
    return 0;
}

int osd_module_init(Framework &) {
    PENDING();
    return 0;
}

int osd_module_release(Framework &) {
    PENDING();
    return 0;
}

int ui_get_http_started() {
    PENDING();
    return 0;
}

int vo_mode_change(int) {
    PENDING();
    return 0;
}

void lcd_notify_save_record() { PENDING(); }
