#include "visca_wire.h"

#include <cstring>

void visca_ip_header_write(const ViscaIpHeader &h, uint8_t out[VISCA_IP_HEADER_LEN]) {
    out[0] = static_cast<uint8_t>(h.payloadType >> 8);
    out[1] = static_cast<uint8_t>(h.payloadType);
    out[2] = static_cast<uint8_t>(h.payloadLength >> 8);
    out[3] = static_cast<uint8_t>(h.payloadLength);
    out[4] = static_cast<uint8_t>(h.sequence >> 24);
    out[5] = static_cast<uint8_t>(h.sequence >> 16);
    out[6] = static_cast<uint8_t>(h.sequence >> 8);
    out[7] = static_cast<uint8_t>(h.sequence);
}

int visca_ip_header_read(const uint8_t *bytes, int count, ViscaIpHeader &h) {
    if (!bytes || count < VISCA_IP_HEADER_LEN) return -1;
    h.payloadType = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    h.payloadLength = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
    h.sequence = (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8) |
                 uint32_t(bytes[7]);
    return 0;
}

std::vector<ViscaMessage> visca_split_messages(const uint8_t *bytes, int count) {
    std::vector<ViscaMessage> out;
    if (!bytes || count <= 0) return out;
    auto emit = [&out](const uint8_t *from, int len) {
        // A message that does not fit its record is dropped whole: a cut one
        // would be taken for a different, shorter command.
        if (len > VISCA_MESSAGE_MAX) return;
        ViscaMessage m;
        std::memcpy(m.data, from, static_cast<size_t>(len));
        m.length = len;
        out.push_back(m);
    };
    if (bytes[0] == VISCA_IP_CONTROL_BYTE) {
        emit(bytes, count);
        return out;
    }
    int start = 0;
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != VISCA_TERMINATOR) continue;
        if (i > start) emit(bytes + start, i - start + 1);
        start = i + 1;
    }
    return out;
}

namespace {

// The header byte of a message a controller sends: sender 0, so the high
// nibble 8 (the low one names the camera, 8 for all of them).
bool from_controller(uint8_t b) { return (b & 0xF0) == 0x80; }

// A camera's reply: the header names a sender 1 to 7 ((address + 8) << 4,
// whatever the receiver nibble), and the next byte is an ACK (4y), a
// completion or inquiry answer (5y) or an error (6y).
bool camera_reply(const uint8_t *b, int n) {
    if (n < 2 || b[0] == VISCA_TERMINATOR || (b[0] & 0x80) == 0 || (b[0] & 0x70) == 0)
        return false;
    const uint8_t kind = b[1] & 0xF0;
    return kind == 0x40 || kind == 0x50 || kind == 0x60;
}

// The header's payload type; 0 when the two bytes are not there.
uint16_t ip_type(const uint8_t *b, int n) { return n >= 2 ? static_cast<uint16_t>((b[0] << 8) | b[1]) : 0; }

bool ip_reply_type(const uint8_t *b, int n) {
    const uint16_t type = ip_type(b, n);
    return type == VISCA_IP_TYPE_REPLY || type == VISCA_IP_TYPE_CONTROL_REPLY;
}

} // namespace

ViscaInbound visca_inbound_ip(const uint8_t *bytes, int count) {
    if (!bytes || count <= 0)
        return ViscaInbound::other;
    if (ip_reply_type(bytes, count) || camera_reply(bytes, count) ||
        (count > VISCA_IP_HEADER_LEN && camera_reply(bytes + VISCA_IP_HEADER_LEN, count - VISCA_IP_HEADER_LEN)))
        return ViscaInbound::reply;
    // A control command is answered whatever it carries; a controller sends
    // no other type starting with 0x02.
    if (bytes[0] == VISCA_IP_CONTROL_BYTE)
        return ip_type(bytes, count) == VISCA_IP_TYPE_CONTROL ? ViscaInbound::request : ViscaInbound::other;
    return count > VISCA_IP_HEADER_LEN && from_controller(bytes[VISCA_IP_HEADER_LEN]) ? ViscaInbound::request
                                                                                       : ViscaInbound::other;
}

ViscaInbound visca_inbound_plain(const uint8_t *bytes, int count) {
    if (!bytes || count <= 0)
        return ViscaInbound::other;
    if (ip_reply_type(bytes, count) || camera_reply(bytes, count))
        return ViscaInbound::reply;
    return from_controller(bytes[0]) ? ViscaInbound::request : ViscaInbound::other;
}
