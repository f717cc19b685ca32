// The front-panel OLED pictures a test expects, drawn from unifont.hex on
// its own (the file the build's glyph tables come from, read here without
// them): UNIFONT_HEX names it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace oled_test {

// unifont.hex read on its own: code point -> 16 rows of 8 or 16 pixels.
struct HexGlyph {
    int width = 0;
    std::vector<uint32_t> rows;
};
inline const std::map<uint32_t, HexGlyph> &unifont() {
    static const std::map<uint32_t, HexGlyph> font = [] {
        std::map<uint32_t, HexGlyph> m;
        std::ifstream in(UNIFONT_HEX);
        for (std::string line; std::getline(in, line);) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const std::string hex = line.substr(colon + 1);
            HexGlyph g;
            g.width = hex.size() == 64 ? 16 : 8;
            const size_t digits = size_t(g.width / 4);
            for (size_t r = 0; r < 16; ++r)
                g.rows.push_back(uint32_t(std::stoul(hex.substr(r * digits, digits), nullptr, 16)));
            m[uint32_t(std::stoul(line.substr(0, colon), nullptr, 16))] = g;
        }
        return m;
    }();
    return font;
}

using Picture = std::vector<std::string>; // 64 rows of 128 "#"/"."

// Draws a code point the way the panel places it: 8 pixels for ASCII,
// Latin-1 and the fullwidth ASCII forms (as their ASCII letter), 16 for
// the rest, 8-pixel glyphs centred in the 16. Returns the advance.
inline int draw(Picture &p, int x, int y, uint32_t cp) {
    const bool narrow = cp < 0x80 || (cp >= 0xC0 && cp <= 0xFF) || (cp >= 0xFF01 && cp <= 0xFF5E);
    if (cp >= 0xFF01 && cp <= 0xFF5E)
        cp -= 0xFEE0;
    const HexGlyph &g = unifont().at(cp);
    const int shift = !narrow && g.width == 8 ? 4 : 0;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < g.width; ++c)
            if (g.rows[size_t(r)] >> (g.width - 1 - c) & 1 && x + shift + c < 128)
                p[size_t(y + r)][size_t(x + shift + c)] = '#';
    return narrow ? 8 : 16;
}
inline int draw(Picture &p, int x, int y, const std::u32string &text) {
    for (char32_t cp : text)
        x += draw(p, x, y, uint32_t(cp));
    return x;
}

// The model's picture as `boardctl get oled` or board_sim_get("oled") gives
// it ("pixels").
inline Picture picture_of(const nlohmann::json &oled) {
    Picture p;
    for (const auto &row : oled["pixels"])
        p.push_back(row.get<std::string>());
    return p;
}

} // namespace oled_test
