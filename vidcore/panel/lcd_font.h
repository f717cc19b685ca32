// The status LCD's dot fonts, tables of column bytes (bit 0 the top row),
// generated at build time from the system's fonts plus our symbol glyphs.
#pragma once

#include <cstdint>

// ASCII 32-126 (code - 32), then the symbols of codes 127-144.
extern const uint8_t lcd_font_5x8[113][5];
// ASCII 32-126 (code - 32), then the symbols at 95-104; the 8 column bytes
// of the upper page, then the 8 of the lower page.
extern const uint8_t lcd_font_8x16[105][16];
