// Framing of the gadget's USB socket, shared by the gadget model and the
// host client (the message table is in uvc_host.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace uvc::wire {

constexpr size_t kHeader = 5; // type, 32-bit little-endian payload length
// What a host may send: the longest is a setup with its data stage
// (id, 8 setup bytes, at most 64 data bytes as the gadget driver allows).
constexpr size_t kMaxRequestData = 64;
constexpr size_t kMaxHostPayload = 4 + 8 + kMaxRequestData;
// What the gadget may send: a frame of the largest output buffer, with room.
constexpr size_t kMaxGadgetPayload = 64u << 20;

inline void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
inline uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline std::vector<uint8_t> header(uint8_t type, size_t len) {
    std::vector<uint8_t> h{type};
    put32(h, uint32_t(len));
    return h;
}

// Writes all of buf (blocking socket); false on error or time-out.
bool write_all(int fd, const void *buf, size_t len);

} // namespace uvc::wire
