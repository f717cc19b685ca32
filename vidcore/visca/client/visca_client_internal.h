// What the VISCA client's files share and nothing outside them needs.
#pragma once

#include "../visca.h"

// The header byte of a reply from the camera at this address: 0x90 for 1.
inline uint8_t visca_reply_header(int address) { return static_cast<uint8_t>(((address & 0x07) + 8) << 4); }

// Wraps count message bytes into the client's VISCA-over-IP buffer with the
// next sequence number (header byte forced to 0x81): the framed length, or
// -1 when the message does not fit.
int visca_client_frame(ViscaClient *client, const uint8_t *bytes, int count);

// Cuts received datagrams of the VISCA-over-IP transport: each framed
// message is taken whole by the payload length of its header; bytes that
// carry no valid header are cut at their 0xFF as on the plain transports.
std::vector<ViscaMessage> visca_client_split_framed(const uint8_t *bytes, int count);

// Called by the close, with the client lock held: when the focus-stop
// thread waits to stop this client's focus, it no longer will, and the
// stop goes out now.
void visca_focus_stop_release(ViscaClient *client);
