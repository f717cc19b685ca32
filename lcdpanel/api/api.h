// lcdpanel's request layer: every request of vidcore's API as a free
// function, the transport they share, the battery readers and the value and
// time conversions. What the other lcdpanel libraries include.
#pragma once

#include "api_transport.h"

// Camera, PTZ, system, status records, network, Bluetooth, Wi-Fi, dashboard.

// Video, audio, streams, OSD, record, photo, storage, stream play, player.
