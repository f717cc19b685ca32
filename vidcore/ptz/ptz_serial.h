// The serial PTZ port's threads and what they call outside the PTZ
// control object. The calls into the VISCA server and the NDI sender are
// reached through one table, which the daemon's wiring fills with the real
// functions and the unit tests with recorders.
#pragma once

#include "ptz_control.h"

struct PtzSerialHooks {
    ViscaReply (*visca_exec_serial_packet)(const uint8_t *frame, int count) = nullptr;
    ViscaReply (*visca_exec_ip_packet)(const uint8_t *frame, int count) = nullptr;
    // Sends "<text/>" as NDI metadata.
    void (*ndi_send_metadata_tag)(const char *text) = nullptr;
};
// Defined once by whoever links the port; in the daemon the wiring fills
// it, and hands the V5 commands the system clock, at start-up.
PtzSerialHooks &ptz_serial_hooks();

// Bounds of what the port keeps in memory.
constexpr size_t kSerialQueueMax = 64;
