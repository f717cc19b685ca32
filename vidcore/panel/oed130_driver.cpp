/*
 * Drives a 128x64 monochrome panel over SPI, with separate power, reset and data/command lines.
 * init opens the lines and the device, powers and resets the panel, sends the start-up bytes,
 * blanks the panel and allocates the framebuffer; oed130_deinit undoes this and also cleans up a
 * failed init. Surfaces are packed into the framebuffer page by page and each page is then sent,
 * while text and glyphs go straight to the panel. Public drawing calls take the one non-recursive
 * mutex, so the private helpers below them run with it held and must not lock again.
 */
#include "oed130_driver.h"
#include "oed130_font.h"

#include "log.h"
#include "../board/board.h"

#include <SDL2/SDL_surface.h>

#include <cstdlib>
#include <cstring>

namespace {

// A page is a strip of 8 pixel rows sent as one byte per column, so 8 pages cover the 64 rows.
constexpr int kOledPages = 8;
constexpr int kOledColumns = 128;
// Added by oed130_set_pos to each column: visible column 0 is addressed as RAM column 2.
constexpr int kRamOffset = 2;

// The controller's start-up sequence: display off, column and start line
// 0, contrast 0xCF, segments remapped, COM scan reversed, normal display,
// multiplex 64, offset 0, clock divide, pre-charge, COM pins, VCOMH, page
// addressing, charge pump on, display follows RAM, normal, display on.
constexpr uint8_t kInitSequence[] = {0xAE, 0x00, 0x10, 0x40, 0x81, 0xCF, 0xA1, 0xC8, 0xA6, 0xA8,
                                     0x3F, 0xD3, 0x00, 0xD5, 0x80, 0xD9, 0xF1, 0xDA, 0x12, 0xDB,
                                     0x40, 0x20, 0x02, 0x8D, 0x14, 0xA4, 0xA6, 0xAF};

// The parameter is unsigned so that bytes above 127 cannot become negative indexes. 'A' (65) gives
// entry 33, and byte 0xC3 is taken as 127 and gives entry 95, the last one.
const uint8_t *glyph_of(unsigned char c) {
    // Bytes without a glyph of their own show the hollow box of code 127.
    return oed130_font[(c >= 32 && c <= 127 ? c : 127) - 32];
}

} // namespace

Oed130Driver::Oed130Driver() = default;

// A driver that was not opened, or was already released, has all three at their idle values, so
// its GPIO lines are not touched here.
Oed130Driver::~Oed130Driver() {
    if (ready || framebuffer || spi_fd >= 0)
        oed130_deinit();
}

// On failure the three GPIO lines stay requested; init then calls oed130_deinit, which releases
// them.
int Oed130Driver::oed130_open() {
    gpio_request(gpio_power, "out");
    gpio_request(gpio_reset, "out");
    gpio_request(gpio_dc, "out");
    spi_set_options(0, 8, 1000000, 0);
    spi_fd = spi_open(device);
    if (spi_fd < 0) {
        LOGE("spi_open %s failed!\n", device);
        return -1;
    }
    return 0;
}

// Also works after a partial open. Setting spi_fd back to -1 keeps a second call from closing the
// descriptor again.
void Oed130Driver::oed130_close() {
    gpio_release(gpio_power);
    gpio_release(gpio_reset);
    gpio_release(gpio_dc);
    if (spi_fd >= 0)
        spi_close(spi_fd);
    spi_fd = -1;
}

// The pause lets the supply settle before oed130_reset pulses the controller.
void Oed130Driver::oed130_power_on() {
    gpio_set_value(gpio_power, 1);
    msleep(10);
}

// Reset is pulled low before the supply goes, so the controller is held in reset while power
// drops.
void Oed130Driver::oed130_power_off() {
    gpio_set_value(gpio_reset, 0);
    gpio_set_value(gpio_power, 0);
}

// The low pulse restarts the controller; the second wait gives it time to come up before the first
// command byte.
void Oed130Driver::oed130_reset() {
    gpio_set_value(gpio_reset, 0);
    msleep(10);
    gpio_set_value(gpio_reset, 1);
    msleep(10);
}

// The data/command line is set once and must hold its level for the whole run of bytes, which is
// why callers hold the lock.
void Oed130Driver::oed130_write(int is_data, const uint8_t *bytes, int count) {
    gpio_set_value(gpio_dc, is_data ? 1 : 0);
    // One transfer a byte, as the panel's controller is driven; results are
    // not looked at (a missing device fails without effect).
    for (int i = 0; i < count; ++i)
        spi_transfer(spi_fd, bytes + i, nullptr, 1);
}

// Parameters go out as command bytes too: 0x81 and its value 0xCF are both sent with the
// data/command line low.
void Oed130Driver::oed130_init_sequence() {
    for (uint8_t c : kInitSequence)
        oed130_command(c);
}

// The RAM column is split into a high and a low nibble, each in its own command. Column 120 on
// page 2 is RAM column 122 (0x7A), so the bytes are 0xB2, 0x17 and 0x0A.
void Oed130Driver::oed130_set_pos(int column, int page) {
    const int ram = column + kRamOffset;
    oed130_command(uint8_t(0xB0 | (page & 0x0F)));
    oed130_command(uint8_t(0x10 | ((ram >> 4) & 0x0F)));
    oed130_command(uint8_t(ram & 0x0F));
}

int Oed130Driver::init() {
    std::unique_lock<std::mutex> lk(lock);
    if (ready)
        return -1;
    int rc = oed130_open();
    if (rc != 0) {
        LOGE("oed130_open failed: %d\n", rc);
        // oed130_deinit takes the same mutex, which is not recursive, so it must be let go first
        // or this thread would block on itself.
        lk.unlock();
        oed130_deinit();
        return rc;
    }
    oed130_power_on();
    oed130_reset();
    oed130_init_sequence();
    fill_locked(0);
    // One bit a pixel: 128 * 64 / 8 = 1024 bytes. They start as zero, which matches the panel just
    // cleared.
    if (!framebuffer) {
        framebuffer = static_cast<uint8_t *>(std::calloc(size_t(width * height / 8), 1));
        if (!framebuffer) {
            LOGE("fb malloc failed!\n");
            lk.unlock();
            oed130_deinit();
            return -1;
        }
    }
    // Set last, because the drawing calls take a non-zero value as leave to use both the device
    // and the framebuffer.
    ready = 1;
    return 0;
}

void Oed130Driver::oed130_deinit() {
    std::lock_guard<std::mutex> lk(lock);
    oed130_power_off();
    oed130_close();
    std::free(framebuffer);
    framebuffer = nullptr;
    ready = 0;
}

// The value is a column of 8 pixels rather than a brightness: 0xFF sets every row of the page and
// 0x0F only its upper four.
void Oed130Driver::fill_locked(int value) {
    const uint8_t v = uint8_t(value);
    for (int page = 0; page < kOledPages; ++page) {
        // RAM column 1: one left of the column set_pos addresses.
        oed130_command(uint8_t(0xB0 + page));
        oed130_command(0x01);
        oed130_command(0x10);
        for (int c = 0; c < kOledColumns; ++c)
            oed130_write(1, &v, 1);
    }
}

void Oed130Driver::oed130_fill(int value) {
    std::lock_guard<std::mutex> lk(lock);
    fill_locked(value);
}

// Expects 0 to 100, which maps to 0 to 255 with the fraction dropped: 81 gives 206. The command
// and its value must follow each other without other bytes between them.
void Oed130Driver::oed130_set_contrast(int percent) {
    std::lock_guard<std::mutex> lk(lock);
    oed130_command(0x81);
    oed130_command(uint8_t(percent * 255 / 100));
}

uint8_t Oed130Driver::oed130_page_byte(const SDL_Surface *surface, int page, int column, int mode, int line) const {
    // Held in a signed byte: a line surface's pages above its line start
    // at a negative row and give nothing.
    const int8_t r0 = int8_t(mode == 0 ? page * 8 : page * 8 - line * 16);
    const auto *pixels = static_cast<const uint8_t *>(surface->pixels);
    uint8_t b = 0;
    for (int k = 0; k < 8; ++k) {
        const int row = r0 + k;
        if (row >= 0 && row < surface->h && column < surface->w &&
            pixels[size_t(row) * size_t(surface->pitch) + size_t(column)] > 127)
            b |= uint8_t(1 << k);
    }
    return b;
}

// Writes 128 bytes at page * 128 in the framebuffer and sends nothing. The callers check the
// framebuffer and keep the page within 0 to 7.
int Oed130Driver::render_page(const SDL_Surface *surface, int page, int mode, int line) {
    if (line > 3) {
        LOGW("Invalid parameters\n");
        return -1;
    }
    for (int c = 0; c < kOledColumns; ++c)
        framebuffer[page * kOledColumns + c] = oed130_page_byte(surface, page, c, mode, line);
    return 0;
}

int Oed130Driver::oed130_push_page(int page) {
    if (!framebuffer || page >= kOledPages || page < 0)
        return -1;
    oed130_set_pos(0, page);
    oed130_write(1, framebuffer + page * kOledColumns, kOledColumns);
    return 0;
}

namespace {
// An 8-bit surface with its pixels: anything else is not drawn.
bool usable(const SDL_Surface *s) {
    // The depth matters because oed130_page_byte reads exactly one byte per pixel.
    return s && s->pixels && s->format && s->format->BitsPerPixel == 8 && s->w > 0 && s->h > 0;
}
} // namespace

int Oed130Driver::oed130_display_surface(const SDL_Surface *surface) {
    std::lock_guard<std::mutex> lk(lock);
    if (!ready || !usable(surface) || !framebuffer)
        return -1;
    for (int page = 0; page < kOledPages; ++page) {
        render_page(surface, page, 0, 0);
        oed130_push_page(page);
    }
    return 0;
}

int Oed130Driver::oed130_display_line(const SDL_Surface *surface, int line) {
    std::lock_guard<std::mutex> lk(lock);
    if (!ready || !framebuffer || !usable(surface) || line > 3 || line < 0)
        return -1;
    for (int page = 2 * line; page <= 2 * line + 1; ++page) {
        render_page(surface, page, 1, line);
        oed130_push_page(page);
    }
    return 0;
}

// The position is set again for the lower half, since page addressing does not move on to the next
// page by itself.
void Oed130Driver::oed130_draw_glyph(int column, int page, const uint8_t *glyph) {
    oed130_set_pos(column, page);
    oed130_write(1, glyph, 8);
    oed130_set_pos(column, page + 1);
    oed130_write(1, glyph + 8, 8);
}

void Oed130Driver::oed130_draw_ascii(int column, int page, const char *text) {
    for (const char *p = text; *p; ++p) {
        // A glyph needs 8 columns: 120 still fits (120 + 7 = 127), while 121 goes to column 0.
        if (column + 7 >= kOledColumns) {
            // Wraps one page lower, not a whole text line.
            column = 0;
            ++page;
        }
        oed130_draw_glyph(column, page, glyph_of(static_cast<unsigned char>(*p)));
        column += 8;
    }
}

void Oed130Driver::oed130_clear_cell(int column, int page, int cells) {
    // The same wrap as in oed130_draw_ascii, so the cell cleared is the one the first character
    // lands in.
    if (column + 7 >= kOledColumns) {
        column = 0;
        ++page;
    }
    static const uint8_t zero[kOledColumns] = {};
    // Limits the run to the size of the zero buffer.
    const int n = cells * 8 > kOledColumns ? kOledColumns : cells * 8;
    for (int p = page; p <= page + 1; ++p) {
        oed130_set_pos(column, p);
        oed130_write(1, zero, n);
    }
}

int Oed130Driver::oed130_show_text(int column, int line, const char *text) {
    std::lock_guard<std::mutex> lk(lock);
    if (!ready || line > 3 || line < 0 || column > 127 || column < 0 || !text)
        return -1;
    // Only the first cell is blanked beforehand; every later character overwrites its own 8x16
    // cell completely.
    oed130_clear_cell(column, 2 * line, 1);
    oed130_draw_ascii(column, 2 * line, text);
    return 0;
}

int Oed130Driver::oed130_show_glyph(int column, int line, const uint8_t *glyph) {
    std::lock_guard<std::mutex> lk(lock);
    if (!ready || !glyph || line > 3 || line < 0 || column > 127 || column < 0)
        return -1;
    oed130_clear_cell(column, 2 * line, 1);
    // A glyph that would cross the right edge, from column 121 on, is left out and the call still
    // returns 0.
    if (column + 7 < kOledColumns)
        oed130_draw_glyph(column, 2 * line, glyph);
    return 0;
}
