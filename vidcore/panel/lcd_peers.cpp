// The status LCD's tables of neighbour calls and their defaults.
#include "lcd_peers.h"

#include "panel.h"

#include "../board/board.h"
#include "utils.h"

namespace {

// Gives each hook a captureless lambda, which converts to a plain function pointer, so callers can
// go through the table before the wiring has run without testing for null.
LcdHooks absent_hooks() {
    LcdHooks p{};
    p.srt_send_get_status_by_url = [](const char *) { return 0; };
    p.rtmp_pusher_get_status_by_url = [](const char *) { return 0; };
    p.srtcore_caller_push_get_status = [] { return 0; };
    p.srtcore_rendezvous_send_get_status = [] { return 0; };
    p.ndi_get_tally_state = [] { return 0; };
    // The one default that answers with a null pointer: a caller must test the name before reading
    // it as text.
    p.ndi_pull_get_source_name = [](int) -> const char * { return nullptr; };
    p.Record_get_status_json = [](int) { return Json::array(); };
    p.Patient_get_current = [](int) { return Json::object(); };
    // Both counts are written through the pointers, so neither may be null.
    p.count_media_files = [](const std::string &, int *photos, int *videos) {
        *photos = 0;
        *videos = 0;
    };
    p.MediaPlayer_GetStatus = [](int) { return 0; };
    p.MediaPlayer_GetBandwidth = [](int) { return 0; };
    p.MediaPlayer_GetMediaType = [](int) { return 0; };
    return p;
}

LcdSeams real_seams() {
    LcdSeams p{};
    p.get_cpu_temp = get_cpu_temp;
    // The on-screen menu's state is this subsystem's own.
    p.ui_get_osd_state = ui_get_osd_state;
    p.get_free_ram = get_free_ram;
    return p;
}

} // namespace

HookTable<LcdHooks> &lcd_hooks_table() {
    // Built on the first call, which the language makes thread-safe, so early callers still find a
    // filled table.
    static HookTable<LcdHooks> t(absent_hooks());
    return t;
}

SeamTable<LcdSeams> &lcd_seams_table() {
    static SeamTable<LcdSeams> t(real_seams());
    return t;
}
