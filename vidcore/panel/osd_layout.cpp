// The layouts of osd_setup: the one switched on becomes regions on the main
// encoder, its time resources keep their font and bitmap and are redrawn
// once a second.
#define LOG_SOURCE_NAME "osd_proc.cpp"

#include "osd_engine.h"
#include "osd_tables.h"

#include "clock_seam.h"
#include "log.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Formats the clock, draws it into ARGB bitmaps, and creates, changes and removes the regions of a
// layout. osd_layout_create sends each picture or time resource to its own create function; a time
// resource measures a sample text, makes a region of that size and keeps its font, surface and
// bitmap in records[handle]. osd_resource_update_time finds those records through layout_regions
// and redraws them. The setup functions change the JSON first, then the region if there is one.
// The tables and the static text buffers are shared, so callers must serialise their calls.
const char *kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
// Indexed by tm_wday, where Sunday is 0; kMonths is indexed by tm_mon, where January is 0.
const char *kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// All three types take the picture path: a stored file, drawn by osd_resource_create_img.
bool is_picture_type(const std::string &t) { return t == "image" || t == "textpng" || t == "scoreboard"; }

// A missing key counts as 0, while a value that is not a number still throws.
int opt_int(const Json &j, const char *key) {
    auto it = j.find(key);
    return it == j.end() ? 0 : it->get<int>();
}

// Keeps the low eight bits, so 255 stays 255 and 256 becomes 0. A missing channel throws.
uint8_t low8(const Json &c, const char *k) { return static_cast<uint8_t>(c.at(k).get<int>() & 0xff); }

// The record's font and bitmap are freed with the record.
void record_free(OsdResourceRecord &rec) {
    // The surface goes before the pixels it draws into. SDL did not allocate bitmap.data and does
    // not free it with the surface, hence the separate free.
    if (rec.surface)
        SDL_FreeSurface(rec.surface);
    free(rec.bitmap.data);
    if (rec.font)
        TTF_CloseFont(rec.font);
    rec = OsdResourceRecord{};
    // -1 matches no region handle, which makes osd_resource_update_time pass over the record.
    rec.handle = -1;
}

// Background box and text at the top left; the rest stays transparent.
bool draw_text(SDL_Surface *dst, TTF_Font *font, const char *text, const uint8_t color[4], uint32_t background) {
    // The whole bitmap is cleared first, as a shorter text would otherwise leave the end of the
    // previous one beside it. This happens even when nothing is drawn and false is returned.
    SDL_FillRect(dst, nullptr, 0);
    if (!font || !text[0])
        return false;
    SDL_Surface *t = TTF_RenderUTF8_Blended(font, text, SDL_Color{color[0], color[1], color[2], color[3]});
    if (!t)
        return false;
    SDL_Rect box{0, 0, t->w, t->h};
    // The fill overwrites the box with the background's own alpha; the blit then blends the
    // smoothed glyphs over it.
    SDL_FillRect(dst, &box, background);
    SDL_BlitSurface(t, nullptr, dst, &box);
    SDL_FreeSurface(t);
    return true;
}

// Guards the first index of layout_regions, as id_ok does the second. Callers pass the log text,
// newline included.
bool layout_ok(int layout, const char *msg) {
    if (layout < 0 || layout >= OSD_LAYOUT_MAX) {
        LOGE("%s", msg);
        return false;
    }
    return true;
}

bool id_ok(int id, const char *msg) {
    if (id < 0 || id >= OSD_RESOURCE_MAX) {
        LOGE("%s", msg);
        return false;
    }
    return true;
}

// Ids 0 and 2 in use give 1. A result of -1 means all eight are taken, which caps the resources of
// a layout at eight. Entries without an integer id in range are passed over.
int lowest_free_id(const Json &resources) {
    bool used[OSD_RESOURCE_MAX] = {};
    for (const Json &r : resources) {
        auto it = r.find("id");
        if (it != r.end() && it->is_number_integer()) {
            int id = it->get<int>();
            if (id >= 0 && id < OSD_RESOURCE_MAX)
                used[id] = true;
        }
    }
    for (int i = 0; i < OSD_RESOURCE_MAX; ++i)
        if (!used[i])
            return i;
    return -1;
}

} // namespace

// An unknown date or time type leaves its part empty, and an unknown timestp_type empties the
// whole text. For 14 December 2012, 13:05:09, the types 0, 3, 1 give "Friday,December 14,2012
// 01:05:09 PM". Day and month numbers are not padded.
std::string osd_format_time(const struct tm &t, int timestp_type, int date_type, int time_type) {
    char time_part[32] = "";
    char date_part[48] = "";
    if (time_type == 0) {
        snprintf(time_part, sizeof time_part, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    } else if (time_type == 1) {
        // The 12-hour clock as read aloud: midnight is 12 AM, noon 12 PM.
        int h = t.tm_hour % 12;
        snprintf(time_part, sizeof time_part, "%02d:%02d:%02d %s", h == 0 ? 12 : h, t.tm_min, t.tm_sec,
                 t.tm_hour < 12 ? "AM" : "PM");
    }
    const int year = t.tm_year + 1900, month = t.tm_mon + 1;
    switch (date_type) {
    case 0:
        snprintf(date_part, sizeof date_part, "%d/%d/%d", month, t.tm_mday, year);
        break;
    case 1:
        snprintf(date_part, sizeof date_part, "%d/%d/%d", year, month, t.tm_mday);
        break;
    case 2:
        snprintf(date_part, sizeof date_part, "%d-%d-%d", year, month, t.tm_mday);
        break;
    case 3:
        snprintf(date_part, sizeof date_part, "%s,%s %d,%d", kWeekdays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                 t.tm_mday, year);
        break;
    case 4:
        snprintf(date_part, sizeof date_part, "%s %d,%d", kMonths[t.tm_mon % 12], t.tm_mday, year);
        break;
    default:
        break;
    }
    switch (timestp_type) {
    case 0:
        return std::string(date_part) + " " + time_part;
    case 1:
        return std::string(time_part) + " " + date_part;
    case 2:
        return time_part;
    case 3:
        return date_part;
    default:
        return "";
    }
}

const char *osd_time_text(int timestp_type, int date_type, int time_type) {
    // Each call overwrites this buffer, so the pointer is good only until the next one; the
    // callers here draw the text straight away.
    static char buf[64];
    struct timeval tv {};
    wall_clock_get(&tv);
    struct tm t {};
    time_t s = tv.tv_sec;
    localtime_r(&s, &t);
    snprintf(buf, sizeof buf, "%s", osd_format_time(t, timestp_type, date_type, time_type).c_str());
    return buf;
}

const char *osd_time_sample_text(int timestp_type, int date_type, int time_type) {
    static char buf[64];
    const char *s = "";
    if (timestp_type == 0 || timestp_type == 1) {
        switch (date_type) {
        case 0:
        case 1:
            s = "2012/12/14 88:88:88";
            break;
        case 2:
            s = "2012-12-14 88:88:88";
            break;
        case 3:
            s = "Wednesday,September 14,2012  88:88:88";
            break;
        case 4:
            s = "September 14,2012  88:88:88";
            break;
        default:
            break;
        }
    } else if (timestp_type == 2) {
        s = "88:88:88";
    } else if (timestp_type == 3) {
        switch (date_type) {
        case 0:
        case 1:
            s = "2012/12/14";
            break;
        case 2:
            s = "2012-12-14";
            break;
        case 3:
            s = "Wednesday,September 14,2012";
            break;
        case 4:
            s = "September 14,2012";
            break;
        default:
            break;
        }
    }
    // The 12-hour clock needs room for its marker. A date-only text has none, and an empty sample
    // from an unknown date type stays empty.
    const bool pm = time_type == 1 && s[0] && timestp_type != 3;
    snprintf(buf, sizeof buf, "%s%s", s, pm ? " PM" : "");
    return buf;
}

// Measures the sample, makes the region, fills the record and draws the current time. Missing
// required keys throw before the font is opened; from then on each failure path has to close the
// font and, once it exists, destroy the region.
int osd_resource_create_time(int layout, Json &res) {
    if (!layout_ok(layout, "layout id error!\n"))
        return -1;
    const int id = res.at("id").get<int>();
    if (!id_ok(id, "resource id error!\n"))
        return -1;
    const int x = res.at("position").at("x").get<int>();
    const int y = res.at("position").at("y").get<int>();
    const int layer = res.at("layer").get<int>();
    const int font_size = res.at("font_size").get<int>();
    if (font_size < 16 || font_size > 128) {
        LOGW("Font size over limit!");
        return -1;
    }
    const Json &fc = res.at("font_color");
    const Json &bc = res.at("background_color");
    const uint8_t color[4] = {low8(fc, "r"), low8(fc, "g"), low8(fc, "b"), low8(fc, "a")};
    // Packs the colour as 0xAARRGGBB: a 128, r 255, g 0, b 16 becomes 0x80FF0010.
    const uint32_t background = uint32_t(low8(bc, "a")) << 24 | uint32_t(low8(bc, "r")) << 16 |
                                uint32_t(low8(bc, "g")) << 8 | low8(bc, "b");
    const int ts = opt_int(res, "timestp_type"), dt = opt_int(res, "date_type"), tt = opt_int(res, "time_type");
    const int visible = res.contains("visible") ? res["visible"].get<int>() : 1;

    TTF_Font *font = osd_font_open(font_size, 0);
    if (!font)
        return -1;
    const SDL_Color sc{color[0], color[1], color[2], color[3]};
    SDL_Surface *sample = TTF_RenderUTF8_Blended(font, osd_time_sample_text(ts, dt, tt), sc);
    if (!sample) {
        TTF_CloseFont(font);
        return -1;
    }
    // The measured size goes back into the caller's JSON, replacing whatever size it held, and
    // stays there even if a later step fails.
    res["size"]["w"] = sample->w;
    res["size"]["h"] = sample->h;
    const int sw = sample->w, sh = sample->h;
    SDL_FreeSurface(sample);
    // The current text is drawn by the same steps as the update's.
    const int handle = osd_rgn_create(x, y, sw, sh, layer, 0, visible);
    if (handle < 0) {
        TTF_CloseFont(font);
        return -1;
    }
    OsdResourceRecord &rec = osd_tables().records[handle];
    // This overwrites the record without freeing it, so whatever the handle's previous user kept
    // here must already have been released.
    rec = OsdResourceRecord{};
    rec.font_size = font_size;
    memcpy(rec.font_color, color, 4);
    rec.background = background;
    rec.timestp_type = ts;
    rec.date_type = dt;
    rec.time_type = tt;
    // The region keeps the measured size while the bitmap is rounded up: a 385 x 45 text gets 400
    // x 48 pixels of four bytes each.
    rec.bitmap = RgnBitmap{0, osd_align16(sw), osd_align16(sh), nullptr};
    rec.bitmap.data = calloc(static_cast<size_t>(rec.bitmap.width) * rec.bitmap.height, 4);
    if (!rec.bitmap.data) {
        LOGW("fatal error!UI malloc fail!\n");
        osd_rgn_destroy(handle, 0);
        // The font is not in the record yet, so it is closed by hand here and in the surface
        // failure below.
        TTF_CloseFont(font);
        rec = OsdResourceRecord{};
        return -1;
    }
    // Declared ARGB8888, so each pixel is the word 0xAARRGGBB the region reads
    // and both colours reach the video as the settings state them.
    rec.surface = SDL_CreateRGBSurfaceWithFormatFrom(rec.bitmap.data, rec.bitmap.width, rec.bitmap.height, 32,
                                                     rec.bitmap.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!rec.surface) {
        LOGE("SDL_CreateRGBSurfaceWithFormatFrom failed\n");
        osd_rgn_destroy(handle, 0);
        TTF_CloseFont(font);
        free(rec.bitmap.data);
        // Resetting the record drops its pointer to the pixels just freed.
        rec = OsdResourceRecord{};
        return -1;
    }
    // From here the record owns the font, which stays open for the redraws until record_free.
    // Setting the handle marks the record as a live time resource.
    rec.font = font;
    rec.handle = handle;
    draw_text(rec.surface, font, osd_time_text(ts, dt, tt), rec.font_color, rec.background);
    soc_rgn_set_bitmap(handle, &rec.bitmap);
    // Entered only after everything succeeded, as the update and remove functions reach the record
    // through this slot.
    osd_tables().layout_regions[layout][id] = handle;
    return 0;
}

// Does nothing while the overlay is not running. The return value is that of the last bitmap sent,
// so a single failure shows up reliably only in the log.
int osd_resource_update_time() {
    if (!osd_is_running())
        return 0;
    int ret = 0;
    OsdTables &t = osd_tables();
    for (auto &slots : t.layout_regions) {
        for (int h : slots) {
            // A picture's region also sits in these slots, but its record does not carry its
            // handle; that test keeps pictures out of the redraw.
            if (h < 0 || h >= OSD_RGN_MAX || t.records[h].handle != h)
                continue;
            OsdResourceRecord &rec = t.records[h];
            const char *text = osd_time_text(rec.timestp_type, rec.date_type, rec.time_type);
            // A text that could not be rendered is not sent; the next call tries again.
            if (!draw_text(rec.surface, rec.font, text, rec.font_color, rec.background))
                continue;
            ret = soc_rgn_set_bitmap(h, &rec.bitmap);
            if (ret != 0)
                LOGW("soc_rgn_set_bitmap error! rgn_id = %d.\n", h);
        }
    }
    return ret;
}

int osd_resource_add_time(int layout, Json &resources, Json &res, int layout_switch, int osd_state) {
    if (!layout_ok(layout, "layout id error!\n"))
        return -1;
    // The id is the lowest free one and the layer is the current count, so a third resource gets
    // layer 2.
    const int id = lowest_free_id(resources);
    if (id < 0)
        return -1;
    res["layer"] = static_cast<int>(resources.size());
    res["id"] = id;
    const int ts = opt_int(res, "timestp_type"), dt = opt_int(res, "date_type"), tt = opt_int(res, "time_type");
    // Without a font the sample cannot be measured: the size stays 0 x 0
    // until the resource is drawn.
    int w = 0, h = 0;
    if (TTF_Font *font = osd_font_open(res.at("font_size").get<int>(), 0)) {
        // Only the extent is used here, so the colour does not matter.
        if (SDL_Surface *s = TTF_RenderUTF8_Blended(font, osd_time_sample_text(ts, dt, tt), SDL_Color{0, 0, 0, 255})) {
            w = s->w;
            h = s->h;
            SDL_FreeSurface(s);
        }
        TTF_CloseFont(font);
    }
    res["size"]["w"] = w;
    res["size"]["h"] = h;
    int ret = 0;
    // Drawn only when both the layout and the overlay are on. Id, layer and size have to be in res
    // by now, because osd_resource_create_time reads the first two and the list gets a copy of res
    // below.
    if (layout_switch == 1 && osd_state == 1)
        ret = osd_resource_create_time(layout, res);
    // The resource is listed even when drawing it failed; ret tells the caller.
    resources.push_back(res);
    return ret;
}

// Shared by destroy and delete. With test_in_use the record is freed only if it belongs to this
// handle, which lets osd_resource_destroy handle pictures too; without it the record is freed
// regardless. An empty slot returns 0, so the second call made by osd_layout_delete finds nothing
// to do.
static int resource_remove(int layout, int id, bool test_in_use) {
    if (!layout_ok(layout, "layout id error!\n") || !id_ok(id, "resource id error!\n"))
        return -1;
    int &slot = osd_tables().layout_regions[layout][id];
    if (slot < 0)
        return 0;
    // slot is a reference and is set to -1 below, so the handle is copied for the record lookup
    // that follows.
    const int handle = slot;
    osd_rgn_destroy(handle, 0);
    slot = -1;
    if (handle < OSD_RGN_MAX) {
        OsdResourceRecord &rec = osd_tables().records[handle];
        if (!test_in_use || rec.handle == handle)
            record_free(rec);
    }
    return 0;
}

int osd_resource_destroy(int layout, int id) { return resource_remove(layout, id, true); }

int osd_resource_del_time(int layout, int id) { return resource_remove(layout, id, false); }

int osd_resource_setup_visible(int layout, int visible, Json &res) {
    if (!layout_ok(layout, "layout id error! \n"))
        return -1;
    // The setting is kept even when the resource is not on screen; the create functions read it at
    // the next drawing.
    res["visible"] = visible;
    const int h = osd_layout_region(layout, res.at("id").get<int>());
    if (h >= 0)
        osd_rgn_setup_visible(h, 0, visible);
    return 0;
}

// Reads, changes and writes back a region's display attributes on the
// main encoder; a refusal is logged and changes no result.
template <class F> static void change_display(int handle, F change) {
    // A resource that is not on screen has handle -1 and ends here, so callers pass the result of
    // osd_layout_region without testing it.
    if (handle < 0 || handle >= OSD_RGN_MAX || osd_tables().rgn[handle].handle < 0)
        return;
    RgnDisplayAttr attr{};
    int ret = soc_rgn_get_display_attr(handle, 0, &attr);
    if (ret != 0) {
        LOGE("soc_rgn_get_dispattr FAILED!ret = %d\n", ret);
        return;
    }
    // The callback can refuse the change by returning false, and nothing is written. Starting from
    // the attributes just read keeps the fields it does not touch.
    if (!change(attr))
        return;
    ret = soc_rgn_set_display_attr(handle, 0, &attr);
    if (ret != 0)
        LOGE("soc_rgn_set_dispattr FAILED!ret = %d\n", ret);
}

int osd_resource_setup_position(int layout, int x, int y, Json &res) {
    if (!layout_ok(layout, "layout id error!\n"))
        return -1;
    // Stored before the region is moved, so a resource that is not on screen takes the new
    // position when it is next created.
    res["position"]["x"] = x;
    res["position"]["y"] = y;
    change_display(osd_layout_region(layout, res.at("id").get<int>()), [&](RgnDisplayAttr &a) {
        a.x = x;
        a.y = y;
        return true;
    });
    return 0;
}

// Moves one resource to a new layer and shifts those in between by one, so layers that were
// distinct stay distinct. With A, B, C, D on 0 to 3, moving A to 2 gives B 0, C 1, A 2, D 3;
// moving D to 1 instead gives A 0, D 1, B 2, C 3.
int osd_resource_setup_layer(int layout, int id, int layer, Json &resources) {
    if (!layout_ok(layout, "layout id error! \n") || !id_ok(id, "resource id error! \n"))
        return -1;
    if (layer < 0 || layer > 7) {
        LOGE("Error layer!\n");
        return -1;
    }
    int old = -1;
    bool found = false;
    // If resources is not an array, found stays false and the function returns before the second
    // loop.
    if (resources.is_array()) {
        for (const Json &r : resources) {
            if (r.at("id").get<int>() == id) {
                old = r.at("layer").get<int>();
                found = true;
                break;
            }
        }
    }
    if (!found) {
        LOGE("can not find this resouce!\n");
        return -1;
    }
    if (old == layer)
        return 0;
    for (Json &r : resources) {
        const int rid = r.at("id").get<int>();
        int l = r.at("layer").get<int>();
        if (rid == id)
            l = layer;
        else if (old < layer && l > old && l <= layer)
            --l;
        else if (layer < old && l >= layer && l < old)
            ++l;
        r["layer"] = l;
        // Runs for each resource in the list, including those whose layer did not change.
        change_display(osd_layout_region(layout, rid), [&](RgnDisplayAttr &a) {
            // A stored layer above 7 stays in the JSON but is not passed on to the region.
            if (l >= 8) {
                LOGE("Error layer!\n");
                return false;
            }
            a.layer = l;
            return true;
        });
    }
    return 0;
}

// Returns 0 whatever becomes of the single resources. A missing layout id or resource list,
// however, throws to the caller, as both are read outside the try.
int osd_layout_create(Json &layout) {
    const int lid = layout.at("id").get<int>();
    Json &list = layout.at("resource");
    for (Json &res : list) {
        // One damaged resource leaves the others on screen.
        try {
            const std::string type = res.at("type").get<std::string>();
            if (is_picture_type(type))
                osd_resource_create_img(lid, res);
            else if (type == "time")
                osd_resource_create_time(lid, res);
            else if (type == "text")
                LOGE("osd_resource_create_text  ERROR!! \n");
        } catch (const Json::exception &e) {
            LOGE("osd resource of layout %d skipped: %s\n", lid, e.what());
        }
    }
    return 0;
}

// Takes the resources off the screen but leaves "switch" at 1 and the picture files in place, so
// osd_layout_create can bring the layout back from the same JSON.
int osd_layout_destroy(Json &layout) {
    if (opt_int(layout, "switch") != 1)
        return 0;
    const int lid = layout.at("id").get<int>();
    for (const Json &res : layout.at("resource")) {
        auto it = res.find("id");
        if (it != res.end() && it->is_number_integer())
            osd_resource_destroy(lid, it->get<int>());
    }
    return 0;
}

// Goes further than osd_layout_destroy: picture files are removed as well and "switch" becomes 0.
// The resource list itself is not changed. The result is that of the last picture or time
// resource.
int osd_layout_delete(Json &layout) {
    if (opt_int(layout, "switch") != 1)
        return 0;
    const int lid = layout.at("id").get<int>();
    int ret = 0;
    for (const Json &res : layout.at("resource")) {
        const int id = res.at("id").get<int>();
        // Releases the region for any type, including those that neither branch below handles.
        osd_resource_destroy(lid, id);
        const std::string type = res.value("type", std::string());
        if (is_picture_type(type))
            ret = osd_resource_del_img(lid, id, res.value("img_path", std::string()));
        else if (type == "time")
            ret = osd_resource_del_time(lid, id);
    }
    layout["switch"] = 0;
    return ret;
}

// The Framework is not used, so osd_lock() is not taken here.
int osd_resource_update_time(Framework &) { return osd_resource_update_time(); }
