// Writes the status LCD's two dot fonts as C++ tables of column bytes (bit
// 0 the top row): the ASCII glyphs from the system's fonts, 5x7 from the X
// misc font read with FreeType and 8x16 from the GNU-style hex font, then
// the symbol glyphs drawn below.
//
//   lcd_font_gen <5x7.pcf.gz> <unifont.hex> <out.cpp>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 5x8 symbols, codes 127 to 144, five columns by eight rows ('#' lit).
// Icons of two halves join without a gap: the driver moves on five columns
// after their left half.
const char *const kSmall[18][8] = {
    // 127 degree sign
    {".##..", "#..#.", "#..#.", ".##..", ".....", ".....", ".....", "....."},
    // 128 left-pointing triangle
    {"...#.", "..##.", ".###.", "####.", ".###.", "..##.", "...#.", "....."},
    // 129 right-pointing triangle
    {".#...", ".##..", ".###.", ".####", ".###.", ".##..", ".#...", "....."},
    // 130, 131 Wi-Fi fan
    {"..###", ".#...", "#..##", "..#..", "....#", ".....", ".....", "....."},
    {"###..", "...#.", "##..#", "..#..", "#....", "..#..", ".....", "....."},
    // 132, 133 access-point antenna with waves
    {".#...", "#..#.", "#.#..", "#.#..", "#..#.", ".#...", ".....", "....."},
    {"#.#..", ".#..#", "#.#.#", "#.#.#", "#.#.#", "#...#", "#....", "....."},
    // 134, 135 wired-network tree
    {".....", "...##", "...##", "....#", ".####", ".#...", "###..", "###.."},
    {".....", "#....", "#....", ".....", "###..", "..#..", ".###.", ".###."},
    // 136 filled dot
    {".....", ".###.", "#####", "#####", "#####", ".###.", ".....", "....."},
    // 137, 138 photo camera
    {".###.", "#####", "#....", "#...#", "#..#.", "#...#", "#####", "....."},
    {"#....", "#####", "....#", "#...#", ".#..#", "#...#", "#####", "....."},
    // 139, 140 video camera
    {".....", "#####", "#...#", "#...#", "#...#", "#####", ".....", "....."},
    {".....", "#..##", "#.###", "#####", "#.###", "#..##", ".....", "....."},
    // 141 Bluetooth rune
    {"..#..", "..##.", "#.#.#", ".###.", ".###.", "#.#.#", "..##.", "..#.."},
    // 142, 143 Wi-Fi fan with exclamation mark
    {"..###", ".#...", "#..##", "..#..", "....#", ".....", ".....", "....."},
    {"##..#", "..#.#", "#...#", "..#.#", ".....", "....#", ".....", "....."},
    // 144 blank
    {".....", ".....", ".....", ".....", ".....", ".....", ".....", "....."},
};

// The 8x16 symbols, indices 95 to 104, eight columns by sixteen rows; each
// pair is one picture of sixteen columns.
const char *const kLarge[5][16] = {
    // 95 + 96 filled circle (record)
    {"................", "................", "................", "......####......", "....########....",
     "...##########...", "...##########...", "..############..", "..############..", "...##########...",
     "...##########...", "....########....", "......####......", "................", "................",
     "................"},
    // 97 + 98 filled square (stop)
    {"................", "................", "................", "...##########...", "...##########...",
     "...##########...", "...##########...", "...##########...", "...##########...", "...##########...",
     "...##########...", "...##########...", "...##########...", "................", "................",
     "................"},
    // 99 + 100 two vertical bars (pause)
    {"................", "................", "................", "...####..####...", "...####..####...",
     "...####..####...", "...####..####...", "...####..####...", "...####..####...", "...####..####...",
     "...####..####...", "...####..####...", "...####..####...", "................", "................",
     "................"},
    // 101 + 102 right-pointing triangle (play)
    {"................", "................", "....##..........", "....####........", "....######......",
     "....########....", "....##########..", "....###########.", "....###########.", "....##########..",
     "....########....", "....######......", "....####........", "....##..........", "................",
     "................"},
    // 103 + 104 triangle and two bars (play/pause)
    {"................", "................", "................", ".#.......##.##..", ".###.....##.##..",
     ".#####...##.##..", ".######..##.##..", ".#######.##.##..", ".#######.##.##..", ".######..##.##..",
     ".#####...##.##..", ".###.....##.##..", ".#.......##.##..", "................", "................",
     "................"},
};

using Glyph = std::vector<uint8_t>;

Glyph small_symbol(int i) {
    Glyph g(5, 0);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 5; ++c)
            if (kSmall[i][r][c] == '#')
                g[size_t(c)] |= uint8_t(1 << r);
    return g;
}

// One half (0 left, 1 right) of a 16-column picture: 8 upper then 8 lower bytes.
Glyph large_symbol(int pair, int half) {
    Glyph g(16, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
            if (kLarge[pair][r][half * 8 + c] == '#')
                g[size_t((r / 8) * 8 + c)] |= uint8_t(1 << (r % 8));
    return g;
}

bool small_ascii(const char *path, std::vector<Glyph> *out) {
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, path, 0, &face) != 0) {
        std::fprintf(stderr, "lcd_font_gen: cannot open %s\n", path);
        return false;
    }
    if (face->num_fixed_sizes > 0)
        FT_Select_Size(face, 0);
    const int ascent = int(face->size->metrics.ascender >> 6);
    for (int ch = 32; ch < 127; ++ch) {
        Glyph g(5, 0);
        if (FT_Load_Char(face, FT_ULong(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            std::fprintf(stderr, "lcd_font_gen: no glyph for %d\n", ch);
            return false;
        }
        const FT_GlyphSlot s = face->glyph;
        const FT_Bitmap &bm = s->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const int y = ascent - s->bitmap_top + int(r);
            for (unsigned c = 0; c < bm.width; ++c) {
                const int x = s->bitmap_left + int(c);
                const uint8_t *row = bm.buffer + size_t(r) * size_t(bm.pitch);
                const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[c / 8] >> (7 - c % 8) & 1) != 0
                                                                    : row[c] >= 128;
                // Seven rows: the eighth stays blank between lines.
                if (on && x >= 0 && x < 5 && y >= 0 && y < 7)
                    g[size_t(x)] |= uint8_t(1 << y);
            }
        }
        out->push_back(g);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return true;
}

bool large_ascii(const char *path, std::vector<Glyph> *out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "lcd_font_gen: cannot open %s\n", path);
        return false;
    }
    std::map<int, std::string> rows;
    for (std::string line; std::getline(in, line);) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const long code = std::strtol(line.substr(0, colon).c_str(), nullptr, 16);
        if (code >= 32 && code < 127)
            rows[int(code)] = line.substr(colon + 1);
        if (code >= 127)
            break;
    }
    for (int ch = 32; ch < 127; ++ch) {
        const std::string &hex = rows[ch];
        if (hex.size() != 32) {
            std::fprintf(stderr, "lcd_font_gen: no 8x16 glyph for %d\n", ch);
            return false;
        }
        Glyph g(16, 0);
        for (int r = 0; r < 16; ++r) {
            const unsigned bits = unsigned(std::strtoul(hex.substr(size_t(r) * 2, 2).c_str(), nullptr, 16));
            for (int c = 0; c < 8; ++c)
                if (bits >> (7 - c) & 1)
                    g[size_t((r / 8) * 8 + c)] |= uint8_t(1 << (r % 8));
        }
        out->push_back(g);
    }
    return true;
}

void table(std::ostream &os, const char *name, const std::vector<Glyph> &glyphs, size_t width) {
    os << "const uint8_t " << name << "[" << glyphs.size() << "][" << width << "] = {\n";
    for (const Glyph &g : glyphs) {
        os << "    {";
        for (size_t i = 0; i < g.size(); ++i) {
            char b[8];
            std::snprintf(b, sizeof b, "0x%02x", g[i]);
            os << (i ? ", " : "") << b;
        }
        os << "},\n";
    }
    os << "};\n";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lcd_font_gen 5x7.pcf.gz unifont.hex out.cpp\n");
        return 2;
    }
    std::vector<Glyph> small, large;
    if (!small_ascii(argv[1], &small) || !large_ascii(argv[2], &large))
        return 1;
    for (int i = 0; i < 18; ++i)
        small.push_back(small_symbol(i));
    for (int p = 0; p < 5; ++p)
        for (int h = 0; h < 2; ++h)
            large.push_back(large_symbol(p, h));
    std::ostringstream os;
    os << "// Generated by lcd_font_gen from the system's fonts; do not edit.\n"
       << "#include \"lcd_font.h\"\n\n";
    table(os, "lcd_font_5x8", small, 5);
    os << "\n";
    table(os, "lcd_font_8x16", large, 16);
    const std::string tmp = std::string(argv[3]) + ".tmp";
    {
        std::ofstream out(tmp);
        out << os.str();
        if (!out)
            return 1;
    }
    return std::rename(tmp.c_str(), argv[3]) == 0 ? 0 : 1;
}
