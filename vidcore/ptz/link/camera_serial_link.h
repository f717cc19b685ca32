// The one serial link of the process toward an external camera: the Pelco
// client's frames and the VISCA client's serial packets go out on every port
// it holds open (the USB serial adapter; on the joystick keyboard also its
// RS232 and RS485/422 sides), and on request it waits for the answer.
// Whoever opens it first holds it until it is closed.
#pragma once

#include <cstdint>

// Message types.
enum : int32_t { SERIAL_LINK_VISCA = 1, SERIAL_LINK_PELCO_D = 2, SERIAL_LINK_PELCO_P = 3 };
constexpr int SERIAL_LINK_MAX = 2048;

// A request or its answer.
struct SerialLinkMessage {
    int32_t msg_type = 0;
    int32_t collect = 0; // 1: wait for an answer
    int32_t length = 0;  // bytes used in data; a request carries 1 to 2048
    uint8_t data[SERIAL_LINK_MAX] = {};
};

// -1 when already open (nothing changes); else the opening's result (0 open).
int camera_serial_link_open(int baud_rate);
void camera_serial_link_close();
// -1 when not open; else what the send gave: the bytes written, or the
// answer's count (0 after silence for VISCA), -2 for a late or failed read.
int camera_serial_link_send(const SerialLinkMessage *request, SerialLinkMessage *answer);
// 1 while open and every port passes its check; else 0.
int camera_serial_link_is_ready();
