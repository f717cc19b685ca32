// The capture scene: moving colour bars and a moving luma ramp (with the
// simulated optics, a still checkerboard in the middle for the autofocus to
// look at), with the wall clock, the frame counter and the counter blocks
// burnt in on top.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "vmp_internal.h"
#include "vmp_test.h"

namespace vmp {

namespace {

struct Yuv {
    uint8_t y, u, v;
};
// The classic bars in limited-range BT.601.
const Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                      {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

inline int even(int v) { return v & ~1; }

// Rows of the counter band, shared by the writer and the reader so both
// agree at every picture size.
void band_rows(int h, int *y0, int *y1) {
    *y0 = even(h * 80 / 100);
    *y1 = even(h * 94 / 100);
}

// 5x7 glyphs, one byte a row, the low five bits used (bit 4 leftmost).
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kFont[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}}, {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}}, {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}}, {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}}, {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}}, {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}}, {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}}, {'#', {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

const Glyph *glyph(char c) {
    for (const auto &g : kFont)
        if (g.c == c) return &g;
    return nullptr;
}

void fill_rect(Frame &f, int x0, int y0, int x1, int y1, uint8_t yv, uint8_t uv) {
    x0 = std::max(0, even(x0));
    y0 = std::max(0, even(y0));
    x1 = std::min(f.w, x1);
    y1 = std::min(f.h, y1);
    if (x1 <= x0 || y1 <= y0) return;
    for (int y = y0; y < y1; ++y) memset(f.y() + (size_t)y * f.stride + x0, yv, x1 - x0);
    for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) memset(f.uv() + (size_t)y * f.stride + x0, uv, ((x1 - x0 + 1) & ~1));
}

void draw_text(Frame &f, int x, int y, int s, const char *text) {
    const int n = (int)strlen(text);
    fill_rect(f, x - s * 2, y - s * 2, x + n * 6 * s + s * 2, y + 7 * s + s * 2, 16, 128);
    for (int i = 0; i < n; ++i) {
        const Glyph *g = glyph(text[i]);
        if (!g) continue;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c) {
                if (!(g->rows[r] & (0x10 >> c))) continue;
                const int px = x + (i * 6 + c) * s, py = y + r * s;
                for (int dy = 0; dy < s; ++dy) {
                    if (py + dy >= f.h) break;
                    uint8_t *row = f.y() + (size_t)(py + dy) * f.stride;
                    for (int dx = 0; dx < s && px + dx < f.w; ++dx) row[px + dx] = 235;
                }
            }
    }
}

// The focus target: 8 x 6 squares of h/24 lines in the middle of the
// picture, inside a grey border of one square, so the moving scene around
// it stays out of a focus window laid on it. At every size it keeps clear of
// the burnt-in text at the top and of the counter band.
int target_square(int h) { return std::max(2, even(h / 24)); }

void draw_target(Frame &f) {
    int x0, y0, tw, th;
    focus_target_rect(f.w, f.h, &x0, &y0, &tw, &th);
    const int q = target_square(f.h);
    fill_rect(f, x0, y0, x0 + tw, y0 + th, 128, 128);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            const int x = x0 + q + c * q, y = y0 + q + r * q;
            fill_rect(f, x, y, x + q, y + q, (r + c) % 2 ? 16 : 235, 128);
        }
}

}  // namespace

void focus_target_rect(int w, int h, int *x, int *y, int *tw, int *th) {
    const int q = target_square(h);
    *tw = 10 * q;
    *th = 8 * q;
    *x = std::max(0, even(w / 2 - 5 * q));
    *y = std::max(0, even(h / 2 - 4 * q));
}

void draw_scene(Frame &f, uint32_t n, bool target) {
    const int w = f.w, h = f.h;
    const int bars_end = even(h * 45 / 100), ramp_end = even(h * 75 / 100);
    std::vector<uint8_t> yrow(w), uvrow(w);
    // Colour bars sliding left four pixels a frame.
    const int shift = (int)((uint64_t)n * 4 % (uint64_t)w);
    for (int x = 0; x < w; ++x) yrow[x] = kBars[((x + shift) % w) * 8 / w].y;
    for (int x = 0; x + 1 < w; x += 2) {
        const Yuv &b = kBars[((x + shift) % w) * 8 / w];
        uvrow[x] = b.u;
        uvrow[x + 1] = b.v;
    }
    for (int y = 0; y < bars_end; ++y) memcpy(f.y() + (size_t)y * f.stride, yrow.data(), w);
    for (int y = 0; y < bars_end / 2; ++y) memcpy(f.uv() + (size_t)y * f.stride, uvrow.data(), w);
    // A luma ramp rising to the right, drifting two steps a frame.
    for (int x = 0; x < w; ++x) yrow[x] = (uint8_t)(16 + (x * 219 / w + n * 2) % 220);
    for (int y = bars_end; y < ramp_end; ++y) memcpy(f.y() + (size_t)y * f.stride, yrow.data(), w);
    for (int y = ramp_end; y < h; ++y) memset(f.y() + (size_t)y * f.stride, 40, w);
    for (int y = bars_end / 2; y < h / 2; ++y) memset(f.uv() + (size_t)y * f.stride, 128, w);
    if (target) draw_target(f);
}

void draw_burn_in(Frame &f, uint32_t n, int64_t wall_ms) {
    const int s = std::max(1, f.h / 160);
    char line[64];
    time_t secs = (time_t)(wall_ms / 1000);
    struct tm tm;
    localtime_r(&secs, &tm);
    snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(wall_ms % 1000));
    draw_text(f, 4 * s, 4 * s, s, line);
    snprintf(line, sizeof line, "#%010u", n);
    draw_text(f, 4 * s, 4 * s + 11 * s, s, line);

    int y0, y1;
    band_rows(f.h, &y0, &y1);
    fill_rect(f, 0, y0, f.w, y1, 16, 128);
    for (int k = 0; k < 34; ++k) {
        bool white;
        if (k == 0)
            white = true;
        else if (k == 1)
            white = false;
        else
            white = (n >> (31 - (k - 2))) & 1;
        if (white) fill_rect(f, k * f.w / 34, y0, (k + 1) * f.w / 34, y1, 235, 128);
    }
}

}  // namespace vmp

int vmp_test_read_counter(const uint8_t *y, int width, int height, int stride, uint32_t *counter) {
    if (!y || !counter || width < 34 || height < 16 || stride < width) return -1;
    int y0, y1;
    vmp::band_rows(height, &y0, &y1);
    const int bh = y1 - y0;
    if (bh < 4) return -1;
    double level[34];
    for (int k = 0; k < 34; ++k) {
        const int x0 = k * width / 34, x1 = (k + 1) * width / 34;
        const int bw = x1 - x0;
        const int cx0 = x0 + bw / 4, cx1 = std::max(cx0 + 1, x1 - bw / 4);
        uint64_t sum = 0, cnt = 0;
        for (int r = y0 + bh / 4; r < y1 - bh / 4; ++r)
            for (int c = cx0; c < cx1; ++c) {
                sum += y[(size_t)r * stride + c];
                ++cnt;
            }
        level[k] = cnt ? (double)sum / cnt : 0;
    }
    if (level[0] - level[1] < 60) return -1;
    const double thr = (level[0] + level[1]) / 2;
    uint32_t v = 0;
    for (int k = 2; k < 34; ++k) v = (v << 1) | (level[k] > thr ? 1u : 0u);
    *counter = v;
    return 0;
}
