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
