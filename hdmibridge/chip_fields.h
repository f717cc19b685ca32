// Register fields of the bridge chip by page, for the files that drive it:
// a page's bus word, a field read, a field write (also only when it
// differs) and a one-bit pulse.
#pragma once

#include "bsp.h"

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

} // namespace chip_fields
