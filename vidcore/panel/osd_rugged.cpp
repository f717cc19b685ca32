// The rugged edition's three status lines (timer, GPS, IMU), burnt into the
// main encoder at places that follow the encoded picture size. The status
// thread redraws them while video start and stop make and remove them, so
// one mutex covers the five operations.
#define LOG_SOURCE_NAME "osd_proc.cpp"

#include "osd_engine.h"
#include "osd_tables.h"

#include "log.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The surface is a view onto bitmap.data and does not own those pixels, so both are released
// separately, the surface first. Null pointers and a handle of -1 mean nothing is held.
struct RuggedOverlay {
    int handle = -1;
    TTF_Font *font = nullptr;
    int font_size = 0;
    RgnBitmap bitmap{0, 0, 0, nullptr};
    SDL_Surface *surface = nullptr;
};

std::mutex g_mu;
RuggedOverlay g_lines[3];

struct Place {
    int w, h, font, y[3], imu_w;
};

// One row per encoded picture size. The y values are cut to multiples of 16 by osd_rgn_create, so
// at 3840x2160 the lines land at 48, 128 and 208.
const Place kPlaces[] = {
    {3840, 2160, 45, {55, 130, 210}, 720},
    {2560, 1440, 30, {37, 94, 141}, 800},
    {1920, 1080, 23, {22, 64, 112}, 800},
    {1280, 720, 15, {17, 52, 81}, 800},
};

// The caller must hold g_mu. Each field is cleared as it is released, so a second call finds
// nothing to do.
void destroy_locked() {
    LOGD("osd_rugged_destroy start!!!! \n");
    for (RuggedOverlay &o : g_lines) {
        if (o.handle >= 0) {
            osd_rgn_destroy(o.handle, 0);
            o.handle = -1;
        }
        if (o.surface) {
            SDL_FreeSurface(o.surface);
            o.surface = nullptr;
        }
        free(o.bitmap.data);
        o.bitmap.data = nullptr;
        if (o.font) {
            TTF_CloseFont(o.font);
            o.font = nullptr;
        }
    }
    LOGD("osd_rugged_destroy success!!!! \n");
}

} // namespace

void osd_rugged_forget() {
    std::lock_guard<std::mutex> lk(g_mu);
    for (RuggedOverlay &o : g_lines)
        o = RuggedOverlay{};
}

// The three entries are overwritten without being released, so osd_rugged_destroy has to run
// between two creations.
int osd_rugged_create_venc(int width, int height) {
    std::lock_guard<std::mutex> lk(g_mu);
    LOGD("osd_rugged_create start!!!! \n");
    // A size without a row in kPlaces keeps this default; osd_font_open then raises its font size
    // 0 to 8.
    Place p{width, height, 0, {0, 0, 0}, 800};
    for (const Place &c : kPlaces)
        if (c.w == width && c.h == height)
            p = c;
    // The widths and the height 80 are multiples of 16, which keeps each bitmap the same size as
    // its aligned region.
    const int widths[3] = {560, 800, p.imu_w};
    const char *done[3] = {"osd_rugged_create timer success!!!! \n", "osd_rugged_create gps success!!!! \n",
                           "osd_rugged_create imu success!!!! \n"};
    for (int i = 0; i < 3; ++i) {
        RuggedOverlay &o = g_lines[i];
        o.handle = osd_rgn_create(32, p.y[i], widths[i], 80, 0, 0, 1);
        if (o.handle < 0)
            return -1;
        o.font_size = p.font;
        // Four bytes per pixel, so the 560 wide line takes 560 x 80 x 4 = 179200 bytes. Zeroed
        // memory starts the line fully transparent.
        o.bitmap = RgnBitmap{0, widths[i], 80, calloc(static_cast<size_t>(widths[i]) * 80, 4)};
        // A font that fails to open does not fail the creation; the redraw then sends an empty
        // line.
        o.font = osd_font_open(p.font, 0);
        // Declared ARGB8888: the words written are the 0xAARRGGBB the region reads.
        o.surface = o.bitmap.data ? SDL_CreateRGBSurfaceWithFormatFrom(o.bitmap.data, widths[i], 80, 32,
                                                                       widths[i] * 4, SDL_PIXELFORMAT_ARGB8888)
                                  : nullptr;
        // Also catches a failed calloc. The mutex is already held and is not recursive, so
        // destroy_locked is called here rather than osd_rugged_destroy.
        if (!o.surface) {
            LOGE("SDL_CreateRGBSurfaceWithFormatFrom failed\n");
            destroy_locked();
            return -1;
        }
        LOGD("%s", done[i]);
    }
    return 0;
}

void osd_rugged_destroy() {
    std::lock_guard<std::mutex> lk(g_mu);
    destroy_locked();
}

int osd_rugged_handle(int line) {
    std::lock_guard<std::mutex> lk(g_mu);
    return line >= 0 && line < 3 ? g_lines[line].handle : -1;
}

// Draws straight into the bitmap's memory through the surface, then hands that bitmap to the
// platform. Returns -1 for a bad argument or a line that was not created, otherwise the platform's
// result.
int osd_rugged_redraw(int line, const OsdRuggedText *text) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (!text || line < 0 || line > 2)
        return -1;
    RuggedOverlay &o = g_lines[line];
    if (o.handle < 0 || !o.surface)
        return -1;
    const char *src = line == 0 ? text->timer : line == 1 ? text->gps : text->imu;
    char buf[64];
    strncpy(buf, src, 63);
    // strncpy leaves no terminator when the text has 63 bytes or more.
    buf[63] = 0;
    // Wipes the previous text, which would otherwise show beside a shorter one. An empty text
    // stops here and so blanks the line.
    SDL_FillRect(o.surface, nullptr, 0);
    if (buf[0] && o.font) {
        if (SDL_Surface *t = TTF_RenderUTF8_Blended(o.font, buf, SDL_Color{232, 232, 232, 255})) {
            // The box is as large as the rendered text. The fill writes its colour unblended, with
            // alpha 0x44, or 68 of 255.
            SDL_Rect box{0, 0, t->w, t->h};
            // A translucent dark blue box behind the text keeps it readable.
            SDL_FillRect(o.surface, &box, 0x44043DBAu);
            // Has to follow the fill: the rendered text carries alpha, so its soft edges blend
            // into the box.
            SDL_BlitSurface(t, nullptr, o.surface, &box);
            SDL_FreeSurface(t);
        }
    }
    const int ret = soc_rgn_set_bitmap(o.handle, &o.bitmap);
    if (ret != 0)
        LOGW("soc_rgn_set_bitmap err! rgn_id %d, ret %d\n", o.handle, ret);
    return ret;
}

void osd_rugged_set_timer_attr(const OsdRuggedText *text) { osd_rugged_redraw(0, text); }

void osd_rugged_set_gps_attr(const OsdRuggedText *text) { osd_rugged_redraw(1, text); }

void osd_rugged_set_imu_attr(const OsdRuggedText *text) { osd_rugged_redraw(2, text); }
