// The front-panel OLED's dot fonts, generated at build time from the
// system's unifont by lcd_font_gen. Every glyph is 16 bytes: columns 0-7
// of the upper 8 rows, then columns 0-7 of the lower 8, bit 0 the top row.
#pragma once

#include <cstdint>

// The driver's own font, codes 32 to 127 (code - 32): ASC16 with a blank
// 32, the panel's "A" and a hollow box at 127.
extern const uint8_t oed130_font[96][16];
// ASC16: U+0020 to U+007F (code - 0x20).
extern const uint8_t oed130_asc16[96][16];
// Latin-1 letters: U+00C0 to U+00FF (code - 0xC0).
extern const uint8_t oed130_latin1[64][16];
