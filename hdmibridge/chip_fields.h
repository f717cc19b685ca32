// Register fields of the bridge chip by page, for the files that drive it:
// a page's bus word, a field read, a field write (also only when it
// differs), a one-bit pulse, and the pages of a port's core.
#pragma once

#include "bsp.h"
#include "driver.h"

#include <cstdint>

namespace chip_fields {

inline uint32_t dev(uint32_t page) { return kChipBaseWord | page; }
inline uint8_t rd(uint32_t page, uint32_t reg, uint8_t mask = 0xFF, uint8_t shift = 0) {
    uint8_t v = 0;
    RegReadField(dev(page), reg, mask, shift, &v);
    return v;
}
inline void wr(uint32_t page, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t value) {
    RegWriteField(dev(page), reg, mask, shift, value);
}
// A field written only when it reads otherwise.
inline void write_if_differs(uint32_t page, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t value) {
    if (rd(page, reg, mask, shift) != value)
        wr(page, reg, mask, shift, value);
}
inline void pulse(uint32_t page, uint32_t reg, uint8_t bit) {
    wr(page, reg, uint8_t(1u << bit), bit, 1);
    wr(page, reg, uint8_t(1u << bit), bit, 0);
}

// Whether a port has a core of its own (hwIndex 0 or 1), its Rx core's
// pages (from 0x20 or 0x30) and its Tx core's video and packet pages.
inline bool has_core(const AvPort *p) { return p->hwIndex == 0 || p->hwIndex == 1; }
inline uint32_t rx_core(const AvPort *p, int sub = 0) { return (p->hwIndex ? 0x30u : 0x20u) + uint32_t(sub); }
inline uint32_t tx_video(const AvPort *p) { return p->hwIndex == 1 ? 0x50u : 0x40u; }
inline uint32_t tx_packets(const AvPort *p) { return tx_video(p) + 2; }

} // namespace chip_fields
