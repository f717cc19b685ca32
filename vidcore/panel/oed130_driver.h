// The front-panel OLED driver (oed130_driver): the 128x64 panel of products
// 24 and 25 on spidev2.0 with its power (112), reset (108) and data/command
// (107) lines. It keeps a page-major framebuffer filled from 8-bit SDL
// surfaces and draws ASCII with its own 8x16 font. Only the OLED menu UI,
// which embeds one, calls it.
#pragma once

#include <cstdint>
#include <mutex>

struct SDL_Surface;

class Oed130Driver {
  public:
    Oed130Driver();
    ~Oed130Driver();
    Oed130Driver(const Oed130Driver &) = delete;
    Oed130Driver &operator=(const Oed130Driver &) = delete;

    // Powers the panel, resets it, sends the start-up sequence and clears
    // it: 0, -1 when already ready, or the failure's code (driver released).
    int init();
    void oed130_deinit();
    // A 128x64 surface into all eight pages; a 128x16 one into text line
    // `line` (pages 2 line and 2 line + 1). 0, or -1 refused.
    int oed130_display_surface(const SDL_Surface *surface);
    int oed130_display_line(const SDL_Surface *surface, int line);
    // ASCII in the built-in font, or one 8x16 glyph in its layout, at a
    // pixel column of a text line; the framebuffer is not changed.
    int oed130_show_text(int column, int line, const char *text);
    int oed130_show_glyph(int column, int line, const uint8_t *glyph);
    // Every column of all eight pages set to `value`.
    void oed130_fill(int value);
    void oed130_set_contrast(int percent);
    int oed130_is_ready() const { return ready; }
    int oed130_width() const { return width; }
    int oed130_height() const { return height; }

  private:
    int oed130_open();
    void oed130_close();
    void oed130_power_on();
    void oed130_power_off();
    void oed130_reset();
    void oed130_write(int is_data, const uint8_t *bytes, int count);
    void oed130_command(uint8_t byte) { oed130_write(0, &byte, 1); }
    void oed130_init_sequence();
    void oed130_set_pos(int column, int page);
    void oed130_draw_glyph(int column, int page, const uint8_t *glyph);
    void oed130_draw_ascii(int column, int page, const char *text);
    void oed130_clear_cell(int column, int page, int cells);
    int oed130_push_page(int page);
    int render_page(const SDL_Surface *surface, int page, int mode, int line);
    uint8_t oed130_page_byte(const SDL_Surface *surface, int page, int column, int mode, int line) const;
    // oed130_fill without the lock, for init, which holds it.
    void fill_locked(int value);

    int ready = 0;
    int gpio_power = 112;
    int gpio_reset = 108;
    int gpio_dc = 107;
    char device[32] = "/dev/spidev2.0";
    int spi_fd = -1;
    int width = 128;
    int height = 64;
    uint8_t *framebuffer = nullptr;
    // Held by every operation that sends bytes: a command stream must not
    // interleave with another one's data under the other line level.
    std::mutex lock;
};
