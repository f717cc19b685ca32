// What the keyboard's slot tests reach of this subsystem beyond its face:
// the keyboard object and the table of the calls into its neighbours, where
// they put their stand-ins. The tests drive the real VISCA client, so they
// sit above this subsystem, beside that client.
#pragma once

#include "../ptz_control_peers.h"
#include "../ptz_keyboard_internal.h"
