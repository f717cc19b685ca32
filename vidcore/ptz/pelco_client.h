// The Pelco client's way to the camera serial link, in one table so that a
// test can record the frames without a serial port. The defaults are the
// camera_serial_link_* functions and the board's baud-rate table.
#pragma once

#include "link/camera_serial_link.h"

struct PelcoLinkOps {
    int (*open)(int baud_rate);
    void (*close)();
    int (*send)(const SerialLinkMessage *request, SerialLinkMessage *answer);
    int (*is_ready)();
    int (*baudrate_from_id)(int baudrate_id);
};

// The table in use. Change it only while no Pelco client call runs.
PelcoLinkOps &pelco_link_ops();
// Puts the real functions back.
void pelco_link_ops_reset();

// One frame to the link: protocol 1 Pelco-D, 2 Pelco-P. -1 when the client
// is not open, the bytes are missing or the length is outside 1-2048;
// otherwise what the link's send gave.
struct PelcoClient;
int pelco_client_send(PelcoClient *client, int protocol, const uint8_t *bytes, int length);
