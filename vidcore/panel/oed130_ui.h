// The front-panel OLED's screen rendering (oed130_ui): UTF-8 texts in dot
// fonts (ASC16, Latin-1 and the UnicodeFont file for everything else) into
// 8-bit grey surfaces, rows of a left label and a right-aligned value,
// fitting with "..", wrapping of message texts, and the hand-over to the
// driver it derives from.
#pragma once

#include "oed130_driver.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Surface;

class Oed130Ui : public Oed130Driver {
  public:
    Oed130Ui();
    ~Oed130Ui();

    // Brings the driver up when it is not, loads the fonts and makes the
    // buffers and surfaces: 0, or -1 (released). A missing or bad font file
    // does not fail it: ASCII and Latin-1 still draw, other characters as
    // hollow boxes.
    int init();
    void release();
    int is_ready() const { return initialised; }

    // Loads the UnicodeFont table once per process: 0 or -1.
    static int font_init();
    static bool font_loaded();

    // A surface of the text (at most the panel wide, 16 high), owned by the
    // caller; null for a null or empty text or when SDL fails.
    SDL_Surface *render_text_to_surface(const char *text);
    // The text shortened with ".." to `max_width` pixels.
    std::string fit_text(const std::string &text, int max_width);
    // One text row: 0 or the driver's result; -1 before init, -2 for a null
    // text or a row above 3.
    int draw_text_row(int row, const char *left_text, const char *right_text, int left_x, int right_margin,
                      int gap);
    // Four rows of a screen sent as one frame.
    int draw_rows(const char *const labels[4], const char *const values[4], int left_x, int right_margin, int gap);
    // A message text in lines of the row width: the number of lines, -1.
    int wrap_text(const std::string &text, int left_x, int right_margin, int max_lines,
                  std::vector<std::string> &lines_out);

    int draw_mark(int x, int row, const char *text) { return oed130_show_text(x, row, text); }
    int draw_icon(int x, int row, const uint8_t *bitmap) { return oed130_show_glyph(x, row, bitmap); }
    void clear_screen(int value) { oed130_fill(value); }
    // Clamped to 0..90 percent, the panel's comfortable range.
    void set_contrast(int percent);

    // Character classes of the layout: the pixel width of a text.
    static int text_width(const std::string &text);

  private:
    int buf_malloc();
    int surface_init();
    static int set_grayscale_palette(SDL_Surface *surface);
    void free_surfaces();
    void free_buffers();
    // Left and right texts composed into the 128x16 row surface.
    void compose_row(const char *left, const char *right, int left_x, int right_x);

    uint8_t initialised = 0;
    int ui_width;
    int ui_height;
    int bits_per_pixel = 8;
    uint8_t *frame_buffer = nullptr;
    uint8_t *row_buffer = nullptr;
    SDL_Surface *frame_surface = nullptr;
    SDL_Surface *row_surface = nullptr;
    // Held while a row or a screen is composed and until the driver sent
    // it, and by init and release.
    std::mutex ui_mutex;
};
