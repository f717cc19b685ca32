// What the status LCD reads of its neighbours, in two tables the tests
// script: its hooks into the subsystems that build on this one (the push
// transports' states, the NDI tally and receive source, the record tasks,
// the current patient and its files, the media player), which answer
// "none" until the wiring installs the real ones, and its seams, its own
// and the board's readings (the CPU temperature, the on-screen menu, the
// free memory).
#pragma once

#include "api_types.h"
#include "peer_table.h"

#include <string>

struct LcdHooks {
    // Push states: 1 live, anything else not.
    int (*srt_send_get_status_by_url)(const char *url);
    int (*rtmp_pusher_get_status_by_url)(const char *url);
    int (*srtcore_caller_push_get_status)();
    int (*srtcore_rendezvous_send_get_status)();
    // 1 preview, 2 or 3 program.
    int (*ndi_get_tally_state)();
    const char *(*ndi_pull_get_source_name)(int slot);
    Json (*Record_get_status_json)(int status_flag);
    Json (*Patient_get_current)(int storage_id);
    void (*count_media_files)(const std::string &folder, int *photos, int *videos);
    int (*MediaPlayer_GetStatus)(int player);
    int (*MediaPlayer_GetBandwidth)(int player);
    int (*MediaPlayer_GetMediaType)(int player);
};

HookTable<LcdHooks> &lcd_hooks_table();
// The hooks in use.
inline LcdHooks &lcd_hooks() { return lcd_hooks_table().live(); }

struct LcdSeams {
    float (*get_cpu_temp)();
    int (*ui_get_osd_state)();
    unsigned long (*get_free_ram)();
};

SeamTable<LcdSeams> &lcd_seams_table();
// The seams in use.
inline LcdSeams &lcd_seams() { return lcd_seams_table().live(); }
