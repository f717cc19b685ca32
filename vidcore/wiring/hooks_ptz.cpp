// The PTZ subsystem's calls upward: the VISCA server and client, the ONVIF
// client, the media player, the NDI sender and receiver and the system
// clock all sit above it, so their real functions are
// handed to its tables here.
#include "hooks.h"

#include "../controller/controller.h"
#include "../live/live.h"
#include "../player/player.h"
#include "../ptz/ptz.h"
#include "../ptz/ndi_ptz.h"
#include "../ptz/ptz_control_peers.h"
#include "../ptz/ptz_serial.h"
#include "../ptz/wire/v5_command.h"
#include "../system/system.h"
#include "../visca/visca.h"

namespace {

void fill_control_hooks(PtzControlHooks &h) {
    h.Onvif_Client_New = Onvif_Client_New;
    h.Onvif_Client_Delete = Onvif_Client_Delete;
    h.Onvif_Client_SetOnvifSourceInfo = Onvif_Client_SetOnvifSourceInfo;
    h.Onvif_Client_GetConnectStatus = Onvif_Client_GetConnectStatus;
    h.Onvif_Client_Onvif_Transmit = Onvif_Client_Onvif_Transmit;
    h.Onvif_Client_GetRtspUrl = Onvif_Client_GetRtspUrl;
    h.MediaPlayer_GetShowMode = MediaPlayer_GetShowMode;
    h.MediaPlayer_uvc_ctrl = MediaPlayer_uvc_ctrl;
    h.MediaPlayer_uvc_ptz_ctrl = MediaPlayer_uvc_ptz_ctrl;
    h.MediaPlayer_uvc_viscaip_ctrl = MediaPlayer_uvc_viscaip_ctrl;
    h.ndi_pull_ptz_ctrl = ndi_pull_ptz_ctrl;
    h.ndi_pull_is_connected = ndi_pull_is_connected;
}

// The V5 commands keep 0 / negative; the system's clock setters answer 1
// for done and 0 for refused.
int v5_set_system_time(int year, int month, int day, int hour, int minute, int second, int) {
    const SystemTime t = {year, month, day, hour, minute, second, 0};
    return setSystemTime(&t) == 1 ? 0 : -1;
}

int v5_save_rtc() { return rtc_save_system_time() == 1 ? 0 : -1; }

void fill_serial_peers() {
    PtzSerialHooks &p = ptz_serial_hooks();
    p.visca_exec_serial_packet = visca_exec_serial_packet;
    p.visca_exec_ip_packet = visca_exec_ip_packet;
    p.ndi_send_metadata_tag = ndi_send_metadata_tag;
    V5Clock &c = v5_clock();
    c.set_time = v5_set_system_time;
    c.rtc_save = v5_save_rtc;
}

} // namespace

void install_ptz_hooks() {
    fill_control_hooks(ptz_control_hooks_installed());
    ptz_control_hooks_install_visca(visca_ptz_peers());
    fill_serial_peers();
    ndi_ptz_send_tag_install(ndi_send_metadata_tag);
    NdiPtzSender sender;
    sender.get_tally = ndi_sender_get_tally;
    sender.capture = ndi_sender_capture_metadata;
    sender.send = ndi_sender_send_metadata;
    ndi_ptz_sender_install(sender);
}
