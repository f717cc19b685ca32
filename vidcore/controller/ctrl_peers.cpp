/*
 * Builds the table through which the camera controller reaches the media players, the keyboard's
 * camera slots, the user-interface program, the NDI finder and the network probes. Most entries
 * point straight at the called function; small adapters stand where a result has to be reshaped or
 * a temporary client is needed. The table is created on the first call of the accessor, and
 * callers go through its live entries, so replacing an entry redirects the controller's calls.
 */
#include "ctrl_peers.h"

#include "controller.h"
#include "device_list.h"
#include "onvif_client.h"

#include "live.h"
#include "panel.h"
#include "player.h"
#include "ptz.h"
#include "../system/queries/queries.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The outputs are written on success alone; on -1 they keep what the caller had in them. The
// format text is measured within its field, so it need not end in a zero byte.
int picture(int player, int *w, int *h, std::string *fmt) {
    MediaInfo info{};
    if (MediaPlayer_GetMediaInfo(&info, player) != 0)
        return -1;
    *w = info.width;
    *h = info.height;
    *fmt = std::string(info.video_format, strnlen(info.video_format, sizeof info.video_format));
    return 0;
}

// Connects a client of its own with the camera's record; the client is
// discarded afterwards, what it learnt handed back.
int onvif_connect(const CtrlOnvifConfig &cfg, CtrlOnvifLearnt *learnt) {
    Onvif_Client c;
    // The client takes a pointer to a record it may change, so it gets a copy and the caller's
    // configuration stays as it was.
    CtrlOnvifConfig record = cfg;
    const int r = Onvif_Client_SetOnvifSourceInfo(&c, &record);
    if (r == 0 && learnt) {
        learnt->rtsp_url = c.rtspUrl;
        learnt->device_xaddr = c.deviceXAddr;
        learnt->profiles = c.profileTokens;
    }
    return r;
}

CtrlSeams own_peers() {
    // Value-initialised, so an entry added to the struct but not assigned here is a null pointer
    // and crashes when called.
    CtrlSeams p{};
    p.media_open = MediaPlayer_Open;
    p.media_ndi_open = MediaPlayer_ndi_Open;
    p.media_close = MediaPlayer_Close;
    p.media_set_layout = MediaPlayer_SetWorkMode;
    p.media_set_show_mode = MediaPlayer_SetShowMode;
    p.media_get_status = MediaPlayer_GetStatus;
    p.media_get_picture = picture;
    p.media_get_bandwidth = MediaPlayer_GetBandwidth;
    p.kb_set_current = PTZ_KB_Set_Current_Dev;
    p.kb_config_begin = PTZ_KB_Config_Begin;
    p.kb_config_end = PTZ_KB_Config_End;
    p.kb_get_status = PTZ_KB_Get_Dev_Status;
    p.kb_get_config = PTZ_KB_Get_Dev_Config;
    p.kb_set_config = [](const PtzClientSettings &s, int slot) { return PTZ_KB_Set_Dev_Config(s, slot); };
    p.kb_transmit = PTZ_KB_Control_Transmit;
    p.kb_group_preset = PTZ_KB_Group_Preset;
    // The found map is replaced as a whole, not merged into.
    p.kb_search_sony = [](int seconds, CtrlSonyFoundMap *found) { *found = PTZ_KB_Search_Sony_Devices(seconds); };
    p.kb_send_raw_reply = PTZ_KB_Send_Raw_Reply;
    p.ptz_forward = PTZControl_Forward;
    p.notify_init_info = notify_ui_dev_init_info;
    p.vo_mode_change = vo_mode_change;
    p.start_http = start_http;
    p.ui_program_start = [](const char *name) { return ui_program_start(name); };
    p.ndi_find = ndi_pull_find;
    p.ndi_sources = ndi_pull_get_source_list;
    p.ping = ping_icmp;
    p.onvif_discover = [](CtrlOnvifFoundMap *found) {
        Onvif_Client probe;
        OnvifDiscoveryMap seen;
        probe.Onvif_DiscoverDevices(seen);
        found->clear();
        // Addresses with a first octet of 128 or more become negative keys and sort before the
        // others.
        for (const auto &e : seen)
            (*found)[static_cast<int32_t>(e.first)] =
                CtrlOnvifFound{e.second.url, e.second.ip_addr, e.second.name, e.second.hardware, e.second.rtsp_url,
                               e.second.port};
    };
    p.onvif_connect = onvif_connect;
    p.sleep_ms = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return p;
}

} // namespace

SeamTable<CtrlSeams> &ctrl_peer_table() {
    static SeamTable<CtrlSeams> t(own_peers());
    return t;
}
