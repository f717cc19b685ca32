// The status LCD's calls into the subsystems that build on the panel: the
// push transports' states, the NDI tally and receive source, the record
// tasks, the current patient and its files, and the media player; the
// front-panel OLED's player reports and stream-play entry.
#include "../live/live.h"
#include "../panel/panel.h"
#include "../photo/patient.h"
#include "../player/player.h"
#include "../ptz/ptz.h"
#include "../push/push.h"
#include "../record/record.h"
#include "../record/storage.h"

void install_panel_hooks() {
    LcdHooks &p = lcd_hooks_table().installed();
    p.srt_send_get_status_by_url = srt_send_get_status_by_url;
    p.rtmp_pusher_get_status_by_url = rtmp_pusher_get_status_by_url;
    p.srtcore_caller_push_get_status = [] {
        SrtCoreStatus st;
        return srtcore_caller_push_get_status(&st) == 0 ? st.status : 0;
    };
    p.srtcore_rendezvous_send_get_status = [] {
        SrtCoreStatus st;
        return srtcore_rendezvous_send_get_status(&st) == 0 ? st.status : 0;
    };
    p.ndi_get_tally_state = ndi_get_tally_state;
    p.ndi_pull_get_source_name = ndi_pull_get_source_name;
    p.Record_get_status_json = Record_get_status_json;
    p.Patient_get_current = Patient_get_current;
    p.count_media_files = count_media_files;
    p.MediaPlayer_GetStatus = MediaPlayer_GetStatus;
    p.MediaPlayer_GetBandwidth = MediaPlayer_GetBandwidth;
    p.MediaPlayer_GetMediaType = MediaPlayer_GetMediaType;
    lcd_hooks_table().reset();

    Oed130Hooks &o = oed130_hooks_table().installed();
    o.MediaPlayer_GetInfo = MediaPlayer_GetInfo;
    o.MediaPlayer_srt_GetInfo = MediaPlayer_srt_GetInfo;
    o.MediaPlayer_ndi_GetInfo = MediaPlayer_ndi_GetInfo;
    o.MediaPlayer_uvc_GetInfo = MediaPlayer_uvc_GetInfo;
    o.streamplay_module_setup = streamplay_module_setup;
    oed130_hooks_table().reset();
}
