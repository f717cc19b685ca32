// The overlay engine inside this subsystem: regions on the media platform,
// the TrueType font, time and picture resources of the osd_setup layouts,
// and the rugged edition's three status lines. The callers of the layout
// and resource operations hold the Framework's osd_lock(); the rugged lines
// serialise themselves.
#pragma once

#include "api_types.h"
#include "panel.h"

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct _TTF_Font TTF_Font;
struct SDL_Surface;

constexpr int OSD_RGN_MAX = 1024;
constexpr int OSD_LAYOUT_MAX = 4;
constexpr int OSD_RESOURCE_MAX = 8;
// The largest picture resource the store writes, in decoded bytes.
constexpr size_t OSD_PICTURE_MAX = 2495619;

// One entry of the region table; the tail {x, y, layer, visible} is laid out
// as the platform's display attributes.
struct OsdRegion {
    int handle;
    int width;
    int height;
    int x;
    int y;
    int layer;
    int visible;
};

// Regions. A handle is the entry's index, 0..1023.
int osd_rgn_create(int x, int y, int width, int height, int layer, int target, int visible);
void osd_rgn_destroy(int handle, int target);
void osd_rgn_setup_visible(int handle, int target, int visible);
// A copy of the entry (handle -1 when free or out of range).
OsdRegion osd_rgn_entry(int handle);
// The region handle of resource r of layout l, or -1.
int osd_layout_region(int layout, int resource);

// The overlay font at a size clamped to 8..72; font types 0 and 1.
TTF_Font *osd_font_open(int size, int font_type);

bool osd_is_running();


// Layouts and time resources.
int osd_layout_create(Json &layout);
int osd_layout_destroy(Json &layout);
int osd_layout_delete(Json &layout);
int osd_resource_create_time(int layout, Json &res);
int osd_resource_add_time(int layout, Json &resources, Json &res, int layout_switch, int osd_state);
int osd_resource_destroy(int layout, int id);
int osd_resource_del_time(int layout, int id);
int osd_resource_setup_visible(int layout, int visible, Json &res);
int osd_resource_setup_position(int layout, int x, int y, Json &res);
int osd_resource_setup_layer(int layout, int id, int layer, Json &resources);
// The once-a-second redraw of every time resource on screen.
int osd_resource_update_time();
const char *osd_time_text(int timestp_type, int date_type, int time_type);
const char *osd_time_sample_text(int timestp_type, int date_type, int time_type);
// The time text of a given broken-down local time (what osd_time_text
// formats for the current one).
std::string osd_format_time(const struct tm &t, int timestp_type, int date_type, int time_type);

// Pictures.
int osd_resource_create_img(int layout, Json res);
int osd_resource_add_img(int layout, Json &resources, Json &res, std::string url, int layout_switch, int osd_state);
int osd_resource_set_img(int layout, Json &res, std::string url);
int osd_resource_del_img(int layout, int id, const std::string &img_path);
const char *osd_img_file_name(int ext, int layout, int id);

// The rugged edition's lines: 0 timer, 1 GPS, 2 IMU.
int osd_rugged_create_venc(int width, int height);
void osd_rugged_destroy();
int osd_rugged_redraw(int line, const OsdRuggedText *text);
int osd_rugged_handle(int line);

// Raises to the next multiple of 16.
inline int osd_align16(int v) { return (v + 15) / 16 * 16; }
