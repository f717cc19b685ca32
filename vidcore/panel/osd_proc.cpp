// The region table and the font: every overlay is a platform region whose
// handle is its entry's index, so the table is both the free list and the
// map from handle to size and place.
#define LOG_SOURCE_NAME "osd_proc.cpp"

#include "osd_engine.h"
#include "osd_tables.h"

#include "../media/media.h"
#include "hostroot.h"
#include "log.h"

#include <SDL2/SDL_ttf.h>
#include <atomic>

namespace {

// These are atomics, so the plain setters, getters and osd_is_running below can be used from
// different threads without a lock.
std::atomic<int> g_osd_state{0};
std::atomic<int> g_menu_revolve{0};
std::atomic<int> g_running{0};

const char *kOsdFontPath = "/mnt/apps/fonts/NotoSansSC-Regular.ttf";

// Runs at both ends of the engine's life, from osd_init and osd_deinit. It makes no platform
// region call of its own; it resets the table entries and releases what the resource records own.
void clear_tables() {
    for (OsdRegion &r : osd_tables().rgn) {
        r = OsdRegion{};
        // A negative handle is what marks a slot as free. 0 is a real handle, so the -1 has to be
        // written out after the reset.
        r.handle = -1;
    }
    // A resource still there at the engine's end gives back its surface,
    // bitmap and font (the font library is still up here).
    for (OsdResourceRecord &rec : osd_tables().records) {
        if (rec.surface)
            SDL_FreeSurface(rec.surface);
        free(rec.bitmap.data);
        if (rec.font)
            TTF_CloseFont(rec.font);
        rec = OsdResourceRecord{};
        rec.handle = -1;
    }
    for (auto &l : osd_tables().layout_regions)
        for (int &h : l)
            h = -1;
    osd_rugged_forget();
}

} // namespace

OsdTables &osd_tables() {
    // The initialiser runs once, on the first call, so the -1 marks are in place even for a caller
    // that comes before osd_init.
    static OsdTables t = [] {
        OsdTables v;
        for (OsdRegion &r : v.rgn)
            r.handle = -1;
        for (OsdResourceRecord &rec : v.records)
            rec.handle = -1;
        for (auto &l : v.layout_regions)
            for (int &h : l)
                h = -1;
        return v;
    }();
    return t;
}

int osd_rgn_create(int x, int y, int width, int height, int layer, int target, int visible) {
    if (layer > 7) {
        LOGW("layer is out of range !\n");
        return -1;
    }
    // Sizes are aligned before the range check, so the check, the platform and the table all see
    // the same aligned values.
    width = osd_align16(width);
    height = osd_align16(height);
    if (width < 4 || width > 4096) {
        LOGW("Rgn_W is out of range !\n");
        return -1;
    }
    if (height < 4 || height > 4096) {
        LOGW("Rgn_H is out of range !\n");
        return -1;
    }
    // Integer division cuts toward zero: 37 becomes 32, and -5 becomes 0 and passes the check
    // below, while -16 stays -16 and is refused.
    x = x / 16 * 16;
    y = y / 16 * 16;
    if (x < 0 || x > 4096) {
        LOGW("Rgn_X is out of range !\n");
        return -1;
    }
    if (y < 0 || y > 4636) {
        LOGW("Rgn_Y is out of range !\n");
        return -1;
    }
    auto &list = osd_tables().rgn;
    int handle = -1;
    // Takes the lowest free index, so a destroyed region's handle is soon given out again and must
    // not be kept by its former user.
    for (int i = 0; i < OSD_RGN_MAX; ++i) {
        if (list[i].handle < 0) {
            handle = i;
            break;
        }
    }
    if (handle < 0) {
        LOGW("Rgn_list is full ! Can't add rgn !\n");
        return -1;
    }
    int ret = soc_rgn_create(handle, width, height);
    if (ret != 0) {
        LOGW("soc_rgn_create err! rgn_id %d, ret %d\n", handle, ret);
        return -1;
    }
    OsdRegion &e = list[handle];
    // The entry is filled before the attach because the display attributes are copied from it. If
    // the attach fails, the region is destroyed and the slot is marked free again.
    e = OsdRegion{handle, width, height, x, y, layer, visible};
    RgnDisplayAttr attr{e.x, e.y, e.layer, e.visible};
    ret = soc_rgn_attach_to_chn(handle, target, &attr);
    if (ret != 0) {
        LOGW("soc_rgn_attach_chn err! rgn_id %d, ret %d\n", handle, ret);
        soc_rgn_destroy(handle);
        e.handle = -1;
        return -1;
    }
    return handle;
}

// The target is not kept in the table, so the caller passes the one used at creation. Platform
// failures are only logged and the slot is freed in either case. A free or out-of-range handle is
// ignored.
void osd_rgn_destroy(int handle, int target) {
    if (handle < 0 || handle >= OSD_RGN_MAX || osd_tables().rgn[handle].handle < 0)
        return;
    int ret = osd_rgn_detach(handle, target);
    if (ret != 0)
        LOGE("soc_rgn_detach_chn FAILED!ret = %d\n", ret);
    ret = soc_rgn_destroy(handle);
    if (ret != 0)
        LOGE("soc_rgn_destroy FAILED!ret = %d\n", ret);
    osd_tables().rgn[handle].handle = -1;
}

void osd_rgn_setup_visible(int handle, int target, int visible) {
    if (handle < 0 || handle >= OSD_RGN_MAX || osd_tables().rgn[handle].handle < 0)
        return;
    RgnDisplayAttr attr{};
    // Reading the current attributes first lets the write below change the show flag alone and
    // keep place and layer.
    int ret = soc_rgn_get_display_attr(handle, target, &attr);
    if (ret != 0) {
        LOGE("soc_rgn_get_dispattr FAILED!ret = %d\n", ret);
        return;
    }
    attr.show = visible;
    ret = soc_rgn_set_display_attr(handle, target, &attr);
    if (ret != 0)
        LOGE("soc_rgn_set_dispattr FAILED!ret = %d\n", ret);
}

// Returns a copy. Out-of-range and free slots both come back with a handle of -1, so testing that
// one field is enough.
OsdRegion osd_rgn_entry(int handle) {
    if (handle < 0 || handle >= OSD_RGN_MAX) {
        OsdRegion none{};
        none.handle = -1;
        return none;
    }
    return osd_tables().rgn[handle];
}

int osd_layout_region(int layout, int resource) {
    if (layout < 0 || layout >= OSD_LAYOUT_MAX || resource < 0 || resource >= OSD_RESOURCE_MAX)
        return -1;
    return osd_tables().layout_regions[layout][resource];
}

// Types 0 and 1 open the same font file and others give null. The size is clamped to 8..72, so 5
// opens as 8 and 100 as 72. The caller owns the font and closes it before TTF_Quit.
TTF_Font *osd_font_open(int size, int font_type) {
    if (font_type != 0 && font_type != 1)
        return nullptr;
    if (size < 8)
        size = 8;
    if (size > 72)
        size = 72;
    TTF_Font *font = TTF_OpenFont(fs_path(kOsdFontPath).c_str(), size);
    if (!font)
        LOGE("TTF_OpenFont: %s\n", TTF_GetError());
    return font;
}

int osd_init() {
    clear_tables();
    if (TTF_Init() < 0) {
        LOGE("TTF_Init: %s\n", TTF_GetError());
        return -1;
    }
    // Set only once the font library is up, so osd_is_running stays false after a failed start.
    g_running = 1;
    return 0;
}

int osd_deinit() {
    g_running = 0;
    // Must come before TTF_Quit, since it closes fonts that the library still has to know.
    clear_tables();
    if (TTF_WasInit())
        TTF_Quit();
    return 0;
}

bool osd_is_running() { return g_running.load() != 0; }

void ui_set_osd_state(int state) { g_osd_state = state; }
int ui_get_osd_state() { return g_osd_state; }
void ui_set_menu_revolve_mode(int mode) { g_menu_revolve = mode; }
int ui_get_menu_revolve_mode() { return g_menu_revolve; }
