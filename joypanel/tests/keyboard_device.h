// The joystick keyboard as vidcore starts it in the end-to-end tests:
// product 13 on its factory settings inside the test's private network,
// its program launched on the harness's display, the boot video skipped.
#pragma once

#include "display.h"
#include "fixture.h"
#include "test_main.h"

inline e2e::Options keyboard_device_options() {
    e2e::Options o;
    o.product_id = 13;
    o.small_picture = true;
    o.private_network = true;
    o.env = ui::display()->env();
    o.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    o.ui_launchers = {{"joypanel", JOYPANEL_BIN}};
    return o;
}
