// The joystick keyboard as vidcore starts it in the end-to-end tests:
// product 13 on its factory settings inside the test's private network,
// its program launched on the harness's display, the boot video skipped.
#pragma once

#include "display.h"
#include "fixture.h"
#include "test_main.h"

inline e2e::Options keyboard_device_options() {
    e2e::Options o = e2e::keyboard_on_private_network();
    const std::vector<std::string> display = ui::display()->env();
    o.env.insert(o.env.begin(), display.begin(), display.end());
    o.ui_launchers = {{"joypanel", JOYPANEL_BIN}};
    return o;
}
