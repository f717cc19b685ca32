// Writes the status LCD's two dot fonts as C++ tables of column bytes (bit
// 0 the top row): the ASCII glyphs from the system's fonts, 5x7 from the X
// misc font read with FreeType and 8x16 from the GNU-style hex font, then
// the symbol glyphs drawn below.
//
//   lcd_font_gen <5x7.pcf.gz> <unifont.hex> <out.cpp>
//
// With --oled it writes the front-panel OLED's fonts from the hex font
// instead: the C++ tables of oed130_font.h and the UnicodeFont file (magic
// "UHZK", a 16-bit count, 2 reserved bytes, then records of a 16-bit code
// point and 32 bytes of 16 rows by 16 pixels, most significant bit leftmost,
// sorted by code point) with every other BMP character the font has, its
// 8-pixel glyphs centred.
//
//   lcd_font_gen --oled <unifont.hex> <out.cpp> <unicode_hzk16.dat>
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

// Every glyph of a hex font by code point: 16 rows of 8 or 16 pixels.
struct HexGlyph {
    int width;
    uint16_t rows[16];
};

bool read_hex_font(const char *path, std::map<long, HexGlyph> *out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "lcd_font_gen: cannot open %s\n", path);
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const long code = std::strtol(line.substr(0, colon).c_str(), nullptr, 16);
        const std::string hex = line.substr(colon + 1);
        HexGlyph g{};
        if (hex.size() == 32)
            g.width = 8;
        else if (hex.size() == 64)
            g.width = 16;
        else
            continue;
        const size_t digits = size_t(g.width / 4);
        for (int r = 0; r < 16; ++r)
            g.rows[r] = uint16_t(std::strtoul(hex.substr(size_t(r) * digits, digits).c_str(), nullptr, 16));
        (*out)[code] = g;
    }
    return true;
}

// An 8-pixel glyph in the column layout of the panels' 8x16 tables.
Glyph columns_of(const HexGlyph &h) {
    Glyph g(16, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c)
            if (h.rows[r] >> (7 - c) & 1)
                g[size_t((r / 8) * 8 + c)] |= uint8_t(1 << (r % 8));
    return g;
}

bool oled_range(const std::map<long, HexGlyph> &font, long first, long last, std::vector<Glyph> *out) {
    for (long code = first; code <= last; ++code) {
        auto it = font.find(code);
        if (code == 0x7F && (it == font.end() || it->second.width != 8)) {
            // The font's DEL is a wide code picture: a hollow box instead.
            out->push_back({0xFF, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF});
            continue;
        }
        if (it == font.end() || it->second.width != 8) {
            std::fprintf(stderr, "lcd_font_gen: no 8x16 glyph for U+%04lX\n", code);
            return false;
        }
        out->push_back(columns_of(it->second));
    }
    return true;
}

int oled_fonts(const char *hex_path, const char *cpp_path, const char *dat_path) {
    std::map<long, HexGlyph> font;
    if (!read_hex_font(hex_path, &font))
        return 1;
    std::vector<Glyph> asc16, latin1;
    if (!oled_range(font, 0x20, 0x7F, &asc16) || !oled_range(font, 0xC0, 0xFF, &latin1))
        return 1;
    // The driver's font: ASC16 with its own blank, "A" and hollow box.
    std::vector<Glyph> driver = asc16;
    driver[0] = Glyph(16, 0);
    driver[65 - 32] = {0x00, 0x00, 0xC0, 0x38, 0xE0, 0x00, 0x00, 0x00,
                       0x20, 0x3C, 0x23, 0x02, 0x02, 0x27, 0x38, 0x20};
    driver[127 - 32] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF,
                        0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
    std::ostringstream os;
    os << "// Generated by lcd_font_gen from the system's unifont; do not edit.\n"
       << "#include \"oed130_font.h\"\n\n";
    table(os, "oed130_font", driver, 16);
    os << "\n";
    table(os, "oed130_asc16", asc16, 16);
    os << "\n";
    table(os, "oed130_latin1", latin1, 16);

    std::string dat = "UHZK";
    dat.append(4, '\0');
    unsigned count = 0;
    for (const auto &kv : font) {
        const long code = kv.first;
        if (code > 0xFFFF || (code >= 0x20 && code <= 0x7F) || (code >= 0xC0 && code <= 0xFF))
            continue;
        dat.push_back(char(code & 0xFF));
        dat.push_back(char(code >> 8));
        for (int r = 0; r < 16; ++r) {
            const uint16_t row = kv.second.width == 8 ? uint16_t(kv.second.rows[r] << 4) : kv.second.rows[r];
            dat.push_back(char(row >> 8));
            dat.push_back(char(row & 0xFF));
        }
        ++count;
    }
    if (count == 0 || count > 0xFFFF) {
        std::fprintf(stderr, "lcd_font_gen: %u characters do not fit the UnicodeFont file\n", count);
        return 1;
    }
    dat[4] = char(count & 0xFF);
    dat[5] = char(count >> 8);
    for (const auto &out : {std::make_pair(std::string(cpp_path), os.str()), std::make_pair(std::string(dat_path), dat)}) {
        const std::string tmp = out.first + ".tmp";
        {
            std::ofstream f(tmp, std::ios::binary);
            f << out.second;
            if (!f)
                return 1;
        }
        if (std::rename(tmp.c_str(), out.first.c_str()) != 0)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && std::string(argv[1]) == "--oled")
        return oled_fonts(argv[2], argv[3], argv[4]);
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
