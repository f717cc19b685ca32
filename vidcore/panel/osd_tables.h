// The engine's process-wide tables, shared by its sources.
#pragma once

#include "osd_engine.h"

#include <cstdint>

#include "../media/media.h"

// The drawing state of one time resource on screen.
struct OsdResourceRecord {
    int handle = -1;
    TTF_Font *font = nullptr;
    int font_size = 0;
    uint8_t font_color[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    uint32_t background = 0;              // 0xAARRGGBB
    SDL_Surface *surface = nullptr;
    RgnBitmap bitmap{0, 0, 0, nullptr};
    int timestp_type = 0;
    int date_type = 0;
    int time_type = 0;
};

struct OsdTables {
    OsdRegion rgn[OSD_RGN_MAX];
    OsdResourceRecord records[OSD_RGN_MAX];
    int layout_regions[OSD_LAYOUT_MAX][OSD_RESOURCE_MAX];
};

OsdTables &osd_tables();
// Forgets the rugged lines without touching the platform (engine start/stop).
void osd_rugged_forget();
