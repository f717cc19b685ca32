// VISCA wire forms shared by the client, the server and the listeners:
// the message records, the VISCA-over-IP header and the stream splitter.
// Pure byte handling; nothing here opens a socket or a port.
#pragma once

// ViscaReply, the server's answer, is PTZ's record.
#include "../../ptz/ptz.h"

#include <cstdint>
#include <vector>

// Every VISCA message ends with this byte and holds it nowhere else.
constexpr uint8_t VISCA_TERMINATOR = 0xFF;
// Size of a message record; longer messages are not kept.
constexpr int VISCA_MESSAGE_MAX = 128;
// Header byte addressing every camera on a serial chain.
constexpr uint8_t VISCA_BROADCAST = 0x88;

// VISCA-over-IP: 8 header bytes (big-endian) in front of one message.
constexpr int VISCA_IP_HEADER_LEN = 8;
constexpr uint16_t VISCA_IP_TYPE_COMMAND = 0x0100;
constexpr uint16_t VISCA_IP_TYPE_REPLY = 0x0111;
// A datagram starting with this byte is a control or discovery packet.
constexpr uint8_t VISCA_IP_CONTROL_BYTE = 0x02;

struct ViscaIpHeader {
    uint16_t payloadType = 0;
    uint16_t payloadLength = 0;
    uint32_t sequence = 0;
};

// Writes the 8 header bytes into out.
void visca_ip_header_write(const ViscaIpHeader &h, uint8_t out[VISCA_IP_HEADER_LEN]);
// Reads the header from the first 8 of count bytes; -1 when fewer are given.
int visca_ip_header_read(const uint8_t *bytes, int count, ViscaIpHeader &h);

// One message cut from a received byte stream, terminator included (or a
// whole control datagram). length 0 marks a message a decoder set aside.
struct ViscaMessage {
    uint8_t data[VISCA_MESSAGE_MAX] = {};
    int32_t length = 0;
};

// One message to send, filled by a builder, and the replies it drew.
struct ViscaPacket {
    uint8_t data[VISCA_MESSAGE_MAX] = {};
    int32_t length = 0;
    std::vector<ViscaMessage> replies;
};

// What a received datagram or message is, by its form alone, to a listener
// that answers its sender. A listener must never answer a reply: its answer
// would be a reply (or an error) in turn, and two devices, or one device
// and a sender address forged to be its own, would answer each other for
// ever.
enum class ViscaInbound {
    request, // the form a controller sends: answered as the handler says
    reply,   // a camera's ACK, completion, inquiry answer or error, or a
             // VISCA-over-IP reply or control reply: never answered
    other,   // neither: answered at most now and then per sender
};
constexpr uint16_t VISCA_IP_TYPE_CONTROL = 0x0200;
constexpr uint16_t VISCA_IP_TYPE_CONTROL_REPLY = 0x0201;
// A datagram on the VISCA-over-IP port, taken whole: its header's payload
// type, or the message it carries, may make it a reply; a plain VISCA reply
// sent to this port is one too.
ViscaInbound visca_inbound_ip(const uint8_t *bytes, int count);
// A datagram on the plain VISCA port, or one message cut from it. A
// VISCA-over-IP reply sent to this port is a reply too.
ViscaInbound visca_inbound_plain(const uint8_t *bytes, int count);

// Cuts count bytes into messages at each 0xFF; a datagram starting with 0x02
// comes back whole. Empty terminators, trailing bytes after the last 0xFF and
// messages longer than a record are dropped. Any input is safe, count <= 0 or
// a null pointer included.
std::vector<ViscaMessage> visca_split_messages(const uint8_t *bytes, int count);
