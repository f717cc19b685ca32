/*
 * Turns UTF-8 text into 8-bit pixels in rows 16 high and hands them to the panel driver. Text is
 * decoded to code points, each drawn 8 pixels wide from built-in tables or 16 wide from a
 * process-wide font table; a temporary surface per text is blitted into row_surface, and for a
 * whole screen from there into frame_surface. Row drawing, screen drawing and wrapping return -1
 * until init() has succeeded. ui_mutex covers the two shared surfaces from composing through
 * sending; the font table has its own mutex, taken after ui_mutex where both are held.
 */
#include "oed130_ui.h"
#include "oed130_font.h"

#include "hostroot.h"
#include "log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr int kRowHeight = 16;
constexpr uint8_t kInk = 255;
constexpr uint8_t kPaper = 0;
// Two code bytes plus 16 rows of two bytes, 2 + 32 = 34: the stride of the records in the file and
// in memory.
constexpr size_t kRecord = 34;
const char *const kFontPath = "/mnt/apps/fonts/unicode_hzk16.dat";

// The process-wide UnicodeFont table: records of a little-endian code
// point and 32 glyph bytes, sorted by code point.
struct FontTable {
    std::mutex mu;
    uint8_t *glyphs = nullptr;
    uint16_t count = 0;
    // Turns true only after the last record was read and checked, so a lookup under the mutex sees
    // a complete table or none.
    bool loaded = false;
};
FontTable &font() {
    // Allocated once and not deleted, so the table and its mutex still exist when static objects
    // are destroyed at process exit.
    static FontTable *f = new FontTable;
    return *f;
}

// One UTF-8 character from text[i]: its length in bytes and code point
// (U+FFFD for anything malformed, and for four-byte forms, which the panel
// has no glyphs for).
size_t decode(const std::string &t, size_t i, uint32_t *cp) {
    // The lead byte is read without a bounds check, so i must be below t.size(). The result is at
    // least 1, which is what ends the loops that advance by it.
    const auto b = uint8_t(t[i]);
    auto cont = [&](size_t k) { return i + k < t.size() && (uint8_t(t[i + k]) & 0xC0) == 0x80; };
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    // 0xC3 0xA9 gives 0x03 << 6 | 0x29 = 0xE9, which narrow() counts as 8 pixels wide.
    if (b >= 0xC0 && b <= 0xDF && cont(1)) {
        *cp = uint32_t(b & 0x1F) << 6 | (uint8_t(t[i + 1]) & 0x3F);
        return 2;
    }
    // 0xE4 0xB8 0xAD gives 0x4000 | 0xE00 | 0x2D = 0x4E2D, a 16-pixel character.
    if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
        *cp = uint32_t(b & 0x0F) << 12 | uint32_t(uint8_t(t[i + 1]) & 0x3F) << 6 | (uint8_t(t[i + 2]) & 0x3F);
        return 3;
    }
    *cp = 0xFFFD;
    // A four-byte form is stepped over as one character. The min keeps the step inside a text cut
    // short: with two bytes left it is 2, not 4.
    if (b >= 0xF0 && b <= 0xF7)
        return std::min<size_t>(4, t.size() - i);
    // Stepping a single byte lets decoding pick up again at the next one; a stray continuation
    // byte takes the place of one wide character.
    return 1;
}

// These ranges must agree with the tables narrow_glyph() indexes, and measuring and drawing must
// both use them, or texts would be cut or misaligned. Full-width forms from U+FF01 to U+FF5E count
// as narrow because they are drawn with the ASCII glyphs.
bool narrow(uint32_t cp) { return cp <= 0x7F || (cp >= 0xC0 && cp <= 0xFF) || (cp >= 0xFF01 && cp <= 0xFF5E); }
int char_width(uint32_t cp) { return narrow(cp) ? 8 : 16; }

// The byte offsets where the characters of `t` start, and its end.
std::vector<size_t> boundaries(const std::string &t) {
    // The offsets rise strictly and an empty text still gives the single entry 0; the binary
    // searches over the list depend on both.
    std::vector<size_t> b;
    uint32_t cp;
    for (size_t i = 0; i < t.size(); i += decode(t, i, &cp))
        b.push_back(i);
    b.push_back(t.size());
    return b;
}

// The longest character-aligned prefix of t[from..) whose width is at most
// `max`: its end offset (from itself when not even one character fits).
size_t longest_fit(const std::string &t, size_t from, int max, const std::vector<size_t> &bounds) {
    // `from` has to be one of the boundaries, otherwise the measured substring would begin inside
    // a character.
    auto first = std::lower_bound(bounds.begin(), bounds.end(), from);
    // Widths grow with the prefix: a binary search over the boundaries.
    size_t lo = size_t(first - bounds.begin()), hi = bounds.size() - 1;
    // The prefix ending at lo fits or is empty. mid rounds up so that lo = mid makes progress:
    // with lo 2 and hi 3, rounding down would give 2 again and the loop would not end.
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (Oed130Ui::text_width(t.substr(from, bounds[mid] - from)) <= max)
            lo = mid;
        else
            hi = mid - 1;
    }
    return bounds[lo];
}

const uint8_t *narrow_glyph(uint32_t cp) {
    // Control characters share entry 0 with the space, since the table starts at 0x20.
    if (cp < 0x20)
        return oed130_asc16[0];
    if (cp <= 0x7F)
        return oed130_asc16[cp - 0x20];
    if (cp >= 0xC0 && cp <= 0xFF)
        return oed130_latin1[cp - 0xC0];
    // U+FF21 gives 0xFF41 & 0xFF = 0x41, so index 0x21, the glyph of "A".
    const uint32_t ascii = (cp + 0x20) & 0xFF; // U+FF01 draws "!"
    return oed130_asc16[ascii >= 0x20 && ascii <= 0x7F ? ascii - 0x20 : 0];
}

// The 32 bytes of a wide glyph, or null when the table has none.
const uint8_t *wide_glyph(uint32_t cp) {
    // The font mutex is not taken here: the caller holds it, and keeps it while using the result,
    // which points into memory that release() frees.
    FontTable &f = font();
    if (!f.loaded || cp > 0xFFFF)
        return nullptr;
    // Searches the half-open range [lo, hi); it relies on the strict ordering font_init()
    // enforces.
    size_t lo = 0, hi = f.count;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const uint8_t *r = f.glyphs + mid * kRecord;
        // Put together byte by byte, so the host's byte order does not matter.
        const uint32_t code = uint32_t(r[0]) | uint32_t(r[1]) << 8;
        if (code == cp)
            return r + 2;
        if (code < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void put(SDL_Surface *s, int x, int y, bool on) {
    // Pixels outside the surface are dropped, and so are columns past 127 on a wider one.
    if (x < 0 || x >= s->w || x > 127 || y < 0 || y >= s->h)
        return;
    static_cast<uint8_t *>(s->pixels)[size_t(y) * size_t(s->pitch) + size_t(x)] = on ? kInk : kPaper;
}

// Copies `src` into `dst` at (x, y), clipped to `dst`.
void blit(const SDL_Surface *src, SDL_Surface *dst, int x, int y) {
    if (!src)
        return;
    // Palette indexes are copied as they are, paper included, so a later blit covers an earlier
    // one where they overlap.
    for (int r = 0; r < src->h; ++r) {
        const int dy = y + r;
        if (dy < 0 || dy >= dst->h)
            continue;
        const auto *from = static_cast<const uint8_t *>(src->pixels) + size_t(r) * size_t(src->pitch);
        auto *to = static_cast<uint8_t *>(dst->pixels) + size_t(dy) * size_t(dst->pitch);
        for (int c = 0; c < src->w; ++c)
            if (x + c >= 0 && x + c < dst->w)
                to[x + c] = from[c];
    }
}

void clear(SDL_Surface *s) { std::memset(s->pixels, 0, size_t(s->pitch) * size_t(s->h)); }

// The range test has to come first: isalnum() is undefined for values that do not fit an unsigned
// char.
bool alnum(uint32_t cp) { return cp < 0x80 && std::isalnum(int(cp)); }

// Marks that never start a line.
bool closing(uint32_t cp) {
    static const uint32_t kMarks[] = {' ', ',', '.', ';', ':', '!', '?', ')', ']', '}', '"', '\'',
                                      0xFF0C, 0x3002, 0x3001, 0xFF1B, 0xFF1A, 0xFF1F, 0xFF01, 0xFF09,
                                      0xFF3D, 0xFF5D, 0x3009, 0x300B, 0x300D, 0x300F, 0x201D, 0x2019};
    return std::find(std::begin(kMarks), std::end(kMarks), cp) != std::end(kMarks);
}

// wrap_text() may take spaces into the end of a line; they are removed here.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

Oed130Ui::Oed130Ui() : ui_width(oed130_width()), ui_height(oed130_height()) {}

Oed130Ui::~Oed130Ui() { release(); }

int Oed130Ui::text_width(const std::string &text) {
    int w = 0;
    uint32_t cp;
    // The loop step decodes only after the body has run, so the body must decode cp itself before
    // adding its width. "a" followed by U+4E2D measures 8 + 16 = 24.
    for (size_t i = 0; i < text.size(); i += decode(text, i, &cp))
        w += (decode(text, i, &cp), char_width(cp));
    return w;
}

bool Oed130Ui::font_loaded() {
    std::lock_guard<std::mutex> lk(font().mu);
    return font().loaded;
}

int Oed130Ui::font_init() {
    FontTable &f = font();
    // Held for the whole load, so a second caller waits and then finds the table loaded instead of
    // reading the file again.
    std::lock_guard<std::mutex> lk(f.mu);
    if (f.loaded) {
        LOGD("DotFont render initialized (HZK16 + ASC16)\n");
        return 0;
    }
    const std::string path = fs_path(kFontPath);
    // Drops a partly filled table; before the allocation the pointer is null and free() does
    // nothing. loaded stays false, so a later call tries again.
    auto fail = [&](const std::string &why) {
        std::fputs(why.c_str(), stderr);
        std::free(f.glyphs);
        f.glyphs = nullptr;
        f.count = 0;
        LOGE("dotrender_init failed\n");
        return -1;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("[UnicodeFont] Error: Cannot open " + path + "\n");
    char head[8];
    in.read(head, 4);
    if (in.gcount() != 4 || std::memcmp(head, "UHZK", 4) != 0)
        return fail("[UnicodeFont] Error: Invalid font file format\n");
    // Four bytes are asked for but the two of the count are enough; the others are not looked at.
    in.read(head + 4, 4);
    if (in.gcount() < 2)
        return fail("[UnicodeFont] Error: Cannot read char count\n");
    const uint16_t count = uint16_t(uint8_t(head[4]) | uint8_t(head[5]) << 8);
    if (count == 0)
        return fail("[UnicodeFont] Error: Empty font file\n");
    // A short read leaves the stream failed, and the seek would fail too without clear(). Records
    // begin at 8, after four bytes of magic, two of count and two unused.
    in.clear();
    in.seekg(8);
    // count is at most 65535, so the block is at most 65535 * 34 = 2,228,190 bytes.
    f.glyphs = static_cast<uint8_t *>(std::malloc(size_t(count) * kRecord));
    if (!f.glyphs)
        return fail("[UnicodeFont] Error: Memory allocation failed\n");
    char msg[96];
    uint32_t previous = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t *r = f.glyphs + size_t(i) * kRecord;
        in.read(reinterpret_cast<char *>(r), 2);
        if (in.gcount() != 2) {
            std::snprintf(msg, sizeof msg, "[UnicodeFont] Error: Failed to read unicode at index %d\n", i);
            return fail(msg);
        }
        in.read(reinterpret_cast<char *>(r + 2), 32);
        if (in.gcount() != 32) {
            std::snprintf(msg, sizeof msg, "[UnicodeFont] Error: Failed to read glyph at index %d\n", i);
            return fail(msg);
        }
        // Lookups are binary searches: a table out of order would hide
        // characters it has.
        const uint32_t code = uint32_t(r[0]) | uint32_t(r[1]) << 8;
        // Equal codes are refused as well. The i > 0 test lets the first record have code 0, which
        // would otherwise fail against the initial previous.
        if (i > 0 && code <= previous) {
            std::snprintf(msg, sizeof msg, "[UnicodeFont] Error: Characters out of order at index %d\n", i);
            return fail(msg);
        }
        previous = code;
    }
    f.count = count;
    f.loaded = true;
    std::fprintf(stderr, "[UnicodeFont] Loaded %d characters into memory (%d bytes)\n", int(count),
                 int(count) * int(kRecord));
    LOGD("DotFont render initialized (HZK16 + ASC16)\n");
    return 0;
}

int Oed130Ui::set_grayscale_palette(SDL_Surface *surface) {
    if (!surface) {
        SDL_SetError("Invalid surface (NULL pointer)");
        return -1;
    }
    if (!surface->format || !surface->format->palette) {
        SDL_SetError("Surface has no palette");
        return -1;
    }
    if (surface->format->BitsPerPixel != 8) {
        SDL_SetError("Surface must be 8-bit color depth");
        return -1;
    }
    // Index i becomes grey i, so kInk is white, kPaper is black, and a pixel byte can be read
    // directly as brightness.
    SDL_Color colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = SDL_Color{uint8_t(i), uint8_t(i), uint8_t(i), 255};
    return SDL_SetPaletteColors(surface->format->palette, colors, 0, 256);
}

int Oed130Ui::buf_malloc() {
    // Frees earlier buffers first so that a repeated call does not leak them; afterwards either
    // both buffers exist or neither does.
    free_buffers();
    frame_buffer = static_cast<uint8_t *>(std::calloc(size_t(ui_width) * size_t(ui_height), 1));
    row_buffer = static_cast<uint8_t *>(std::calloc(size_t(ui_width) * size_t(ui_height / 4), 1));
    if (!frame_buffer || !row_buffer) {
        LOGE("fatal error!OED130 UI malloc fail!\n");
        free_buffers();
        return -1;
    }
    return 0;
}

int Oed130Ui::surface_init() {
    // No subsystem is requested, because surfaces in memory need no video device.
    if (SDL_Init(0) != 0) {
        LOGE("SDL_Init failed: %s\n", SDL_GetError());
        return -1;
    }
    // SDL neither copies nor owns these pixels, so the buffers must outlive the surfaces. The
    // pitch equals the width because a pixel is one byte.
    frame_surface = SDL_CreateRGBSurfaceWithFormatFrom(frame_buffer, ui_width, ui_height, bits_per_pixel, ui_width,
                                                       SDL_PIXELFORMAT_INDEX8);
    row_surface = SDL_CreateRGBSurfaceWithFormatFrom(row_buffer, ui_width, ui_height / 4, bits_per_pixel, ui_width,
                                                     SDL_PIXELFORMAT_INDEX8);
    // Whatever was made before a failure is left in place; init() clears it up through release().
    if (!frame_surface || !row_surface) {
        LOGE("SDL_CreateRGBSurfaceWithFormatFrom failed\n");
        return -1;
    }
    if (set_grayscale_palette(frame_surface) != 0 || set_grayscale_palette(row_surface) != 0) {
        LOGE("set_grayscale_palette failed\n");
        return -1;
    }
    return 0;
}

void Oed130Ui::free_surfaces() {
    SDL_FreeSurface(frame_surface);
    SDL_FreeSurface(row_surface);
    frame_surface = row_surface = nullptr;
}

void Oed130Ui::free_buffers() {
    std::free(frame_buffer);
    std::free(row_buffer);
    frame_buffer = row_buffer = nullptr;
}

int Oed130Ui::init() {
    // A second init() is refused without disturbing the running state.
    if (initialised)
        return -1;
    if (!oed130_is_ready() && Oed130Driver::init() != 0) {
        LOGE("oed130_drv init failed\n");
        release();
        return -1;
    }
    std::unique_lock<std::mutex> lk(ui_mutex);
    if (font_init() != 0)
        LOGE("font_init failed\n"); // the built-in tables still draw
    if (buf_malloc() != 0 || surface_init() != 0) {
        // release() locks ui_mutex itself, and a std::mutex must not be locked twice by one
        // thread.
        lk.unlock();
        release();
        return -1;
    }
    initialised = 1;
    return 0;
}

void Oed130Ui::release() {
    {
        std::lock_guard<std::mutex> lk(ui_mutex);
        initialised = 0;
        {
            FontTable &f = font();
            std::lock_guard<std::mutex> fl(f.mu);
            // The table belongs to the process, not to this object: wide characters draw as boxes
            // in other instances too until font_init() succeeds again.
            std::free(f.glyphs);
            f.glyphs = nullptr;
            f.count = 0;
            f.loaded = false;
        }
        // Noted before free_surfaces() sets both pointers to null.
        const bool had_surfaces = frame_surface || row_surface;
        free_surfaces();
        // Only SDL's core was started; other SDL users of the process keep
        // their subsystems.
        if (had_surfaces)
            SDL_QuitSubSystem(0);
        // Must follow free_surfaces(), since the surfaces point into these buffers.
        free_buffers();
    }
    oed130_deinit();
}

SDL_Surface *Oed130Ui::render_text_to_surface(const char *text) {
    if (!text || !*text)
        return nullptr;
    const std::string t(text);
    const int sw = std::min(text_width(t), ui_width);
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, sw, kRowHeight, 8, SDL_PIXELFORMAT_INDEX8);
    if (!s) {
        LOGE("SDL_CreateRGBSurfaceWithFormat failed: %s\n", SDL_GetError());
        return nullptr;
    }
    if (set_grayscale_palette(s) != 0) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    clear(s);
    // Held through the whole drawing loop because wide_glyph() returns pointers into the shared
    // table.
    std::lock_guard<std::mutex> fl(font().mu);
    int x = 0;
    uint32_t cp;
    for (size_t i = 0; i < t.size() && x < sw; i += decode(t, i, &cp)) {
        decode(t, i, &cp);
        if (narrow(cp)) {
            // A narrow glyph is drawn whole or not at all: on a surface 128 wide, x = 120 passes
            // because 127 < 128.
            if (x + 7 < sw) {
                const uint8_t *g = narrow_glyph(cp);
                for (int c = 0; c < 8; ++c)
                    for (int r = 0; r < 16; ++r)
                        put(s, x + c, r, g[(r / 8) * 8 + c] >> (r % 8) & 1);
            }
            x += 8;
            continue;
        }
        if (x + 16 > sw)
            break;
        const uint8_t *g = wide_glyph(cp);
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                // Wide glyphs are stored by row, two bytes each, highest bit on the left: row 2,
                // column 9 is byte 5, bit 6.
                const bool on = g ? (g[r * 2 + c / 8] >> (7 - c % 8) & 1) != 0
                                  : (r == 0 || r == 15 || c == 0 || c == 15); // a hollow box
                put(s, x + c, r, on);
            }
        x += 16;
    }
    return s;
}

std::string Oed130Ui::fit_text(const std::string &text, int max_width) {
    if (max_width <= 0)
        return "";
    if (text_width(text) <= max_width)
        return text;
    // The two dots take 16 pixels themselves, so a narrower space gets nothing.
    if (max_width < 16)
        return "";
    const auto bounds = boundaries(text);
    // "ABCDEF" is 48 pixels wide; for a maximum of 40 the prefix may take 24, giving "ABC..",
    // exactly 40.
    return text.substr(0, longest_fit(text, 0, max_width - 16, bounds)) + "..";
}

void Oed130Ui::compose_row(const char *left, const char *right, int left_x, int right_x) {
    // Works on the shared row_surface, so the caller must hold ui_mutex. An empty text renders to
    // null and simply leaves its side blank.
    clear(row_surface);
    SDL_Surface *l = render_text_to_surface(left);
    SDL_Surface *r = render_text_to_surface(right);
    if (l)
        blit(l, row_surface, left_x, std::max(0, kRowHeight - l->h));
    if (r)
        blit(r, row_surface, right_x, std::max(0, kRowHeight - r->h));
    SDL_FreeSurface(l);
    SDL_FreeSurface(r);
}

int Oed130Ui::draw_text_row(int row, const char *left_text, const char *right_text, int left_x, int right_margin,
                            int gap) {
    if (!initialised || !frame_surface || !row_surface)
        return -1;
    if (!left_text || !right_text || row > 3 || row < 0)
        return -2;
    // A left position off the panel falls back to 0, while the right margin is clamped to the
    // nearest valid value.
    const int lx = left_x >= 0 && left_x < ui_width ? left_x : 0;
    const int rm = std::clamp(right_margin, 0, ui_width - 1);
    const std::string right(right_text);
    std::string left(left_text);
    // On a panel 128 wide with a margin of 2, a 40-pixel right text starts at 86. A right text too
    // long for that starts at lx instead.
    const int rx = std::max(ui_width - rm - text_width(right), lx);
    // With no right text the left one is not shortened with dots, only clipped at the edge.
    if (!right.empty()) {
        const int room = std::max(rx - gap - lx, 0);
        if (text_width(left) > room)
            left = fit_text(left, room);
    }
    std::lock_guard<std::mutex> lk(ui_mutex);
    compose_row(left.c_str(), right.c_str(), lx, rx);
    return oed130_display_line(row_surface, row);
}

int Oed130Ui::draw_rows(const char *const labels[4], const char *const values[4], int left_x, int right_margin,
                        int gap) {
    if (!initialised || !frame_surface || !row_surface)
        return -1;
    const int lx = left_x >= 0 && left_x < ui_width ? left_x : 0;
    const int rm = std::clamp(right_margin, 0, ui_width - 1);
    std::lock_guard<std::mutex> lk(ui_mutex);
    clear(frame_surface);
    for (int row = 0; row < 4; ++row) {
        std::string label = labels && labels[row] ? labels[row] : "";
        const std::string value = values && values[row] ? values[row] : "";
        const int vx = std::max(ui_width - rm - text_width(value), lx);
        // May be negative when the value fills the row; fit_text() then returns an empty label.
        // Unlike in draw_text_row(), the label is kept to this room even when the value is empty.
        const int room = vx - gap - lx;
        if (text_width(label) > room)
            label = fit_text(label, room);
        compose_row(label.c_str(), value.c_str(), lx, vx);
        blit(row_surface, frame_surface, 0, kRowHeight * row);
    }
    return oed130_display_surface(frame_surface);
}

int Oed130Ui::wrap_text(const std::string &text, int left_x, int right_margin, int max_lines,
                        std::vector<std::string> &lines_out) {
    lines_out.clear();
    if (!initialised || max_lines < 1)
        return -1;
    const int lw = ui_width - (left_x >= 0 && left_x < ui_width ? left_x : 0) - std::clamp(right_margin, 0, ui_width - 1);
    if (lw <= 0)
        return 0;
    bool remains = false;
    size_t start = 0;
    // The last paragraph sets start to size + 1, which ends the loop. After a final newline start
    // equals the size once, giving an empty paragraph that is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string para = text.substr(start, end - start);
        start = end + 1;
        if (para.empty())
            continue;
        // Tested after the empty check, so trailing newlines do not count as text left over.
        if (int(lines_out.size()) >= max_lines) {
            remains = true;
            break;
        }
        const auto bounds = boundaries(para);
        // Past the end this gives 0, which is neither alphanumeric nor a closing mark.
        auto char_at = [&](size_t i) {
            uint32_t cp = 0;
            if (i < para.size())
                decode(para, i, &cp);
            return cp;
        };
        // Needs i above 0, as there is no boundary before the first; brk meets this because it is
        // past p by then.
        auto prev_start = [&](size_t i) { return *(std::lower_bound(bounds.begin(), bounds.end(), i) - 1); };
        size_t p = 0;
        while (p < para.size()) {
            if (int(lines_out.size()) >= max_lines) {
                remains = true;
                break;
            }
            size_t brk = longest_fit(para, p, lw, bounds);
            // This also guarantees progress, as brk would otherwise stay at p and the loop would
            // not end.
            if (brk == p) // not even one character fits: it goes alone
                brk = *std::upper_bound(bounds.begin(), bounds.end(), p);
            // A break inside a word moves back to the last space: "hello world" at 64 pixels first
            // breaks at 8, between "o" and "r", then at 5. A word without a space before it on the
            // line is split where the width runs out.
            if (brk < para.size() && alnum(char_at(prev_start(brk))) && alnum(char_at(brk))) {
                const size_t sp = para.rfind(' ', brk - 1);
                if (sp != std::string::npos && sp > p)
                    brk = sp;
            }
            // Closing marks are drawn back onto this line, so it can end up wider than lw.
            while (brk < para.size() && closing(char_at(brk)))
                brk = *std::upper_bound(bounds.begin(), bounds.end(), brk);
            lines_out.push_back(rtrim(para.substr(p, brk - p)));
            p = brk;
            while (p < para.size() && para[p] == ' ')
                ++p;
        }
        if (remains)
            break;
    }
    if (remains && !lines_out.empty())
        lines_out.back() = fit_text(lines_out.back(), lw);
    return int(lines_out.size());
}

void Oed130Ui::set_contrast(int percent) { oed130_set_contrast(std::clamp(percent, 0, 90)); }
