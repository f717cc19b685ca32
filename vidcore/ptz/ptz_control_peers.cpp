// The calls of the PTZ control object into its parts and neighbours: the
// parts and the board as they are (its seams), the neighbours above as the
// wiring installed them (its hooks).
#include "ptz_control_peers.h"

#include "peer_table.h"

namespace {

// Builds and holds the two tables of function pointers through which the PTZ control code reaches
// its own parts and its neighbours. The seams start out as the real functions, the hooks as
// stand-still answers that the wiring later overwrites. Callers fetch the live table by reference
// and call through it, so a changed entry takes effect at the next call. Installing writes the
// hooks' installed copy first and then resets, which brings it into the live table. The two make
// functions turn the VISCA hooks into owning handles.
PtzControlSeams control_real_seams() {
    PtzControlSeams p{};
    p.baudrate_from_id = baudrate_from_id;
    p.serial_mode_gpio_init = serial_mode_gpio_init;
    p.ptz_context_of = ptz_context_of;
    p.ptz_set_opt = ptz_set_opt;
    p.Init_PELCOD_Client = Init_PELCOD_Client;
    p.Init_PELCOP_Client = Init_PELCOP_Client;
    p.pelco_client_close = pelco_client_close;
    p.Send_PELCOD_JSON_CMD = Send_PELCOD_JSON_CMD;
    p.Send_PELCOP_JSON_CMD = Send_PELCOP_JSON_CMD;
    p.Send_PELCOD_CMD = Send_PELCOD_CMD;
    p.Send_PELCOP_CMD = Send_PELCOP_CMD;
    p.Send_VISCAIP_TO_PELCOD_CMD = Send_VISCAIP_TO_PELCOD_CMD;
    p.Send_VISCAIP_TO_PELCOP_CMD = Send_VISCAIP_TO_PELCOP_CMD;
    p.pelco_receiver_init = pelco_receiver_init;
    p.pelco_receiver_set_address = pelco_receiver_set_address;
    p.Serial_StartThr = Serial_StartThr;
    p.Serial_CloseThr = Serial_CloseThr;
    p.Set_Mode = Set_Mode;
    p.Set_Addr = Set_Addr;
    p.Set_Serial_Baudrate = Set_Serial_Baudrate;
    p.serial_queue_and_write = serial_queue_and_write;
    p.PTZ_KB_Control_Init = PTZ_KB_Control_Init;
    p.PTZ_KB_Control_Destroy = PTZ_KB_Control_Destroy;
    return p;
}

// Above this subsystem: nothing there until the wiring installs them.
PtzControlHooks control_absent_hooks() {
    // Callers can go through these entries before the wiring has run, without testing for null.
    // The creators give a null object, the senders -1, the searches an empty map and the setters
    // do nothing. Get_Connect_Status and ndi_pull_is_connected answer 0, so a caller sees no
    // connection rather than an error.
    PtzControlHooks h{};
    // The return type is spelled out because a bare nullptr would make the lambda return
    // nullptr_t, and it would then not convert to this pointer type.
    h.ViscaServer_New = []() -> ViscaServer * { return nullptr; };
    h.ViscaServer_Delete = [](ViscaServer *) {};
    h.ViscaServer_Set_Camera_Flag = [](ViscaServer *, int) {};
    h.ViscaServer_Set_Tcp_Port = [](ViscaServer *, int) {};
    h.ViscaServer_Set_Udp_Port = [](ViscaServer *, int) {};
    h.ViscaServer_Set_Addr = [](ViscaServer *, int) { return -1; };
    h.ViscaServer_Start = [](ViscaServer *, PtzServiceContext *) { return 0; };
    h.ViscaServer_Stop = [](ViscaServer *) { return 0; };
    h.Search_SonyViscaDevices = [](ViscaServer *, int) { return SonyViscaDeviceMap(); };
    h.ViscaClient_New = []() -> ViscaClient * { return nullptr; };
    h.ViscaClient_Delete = [](ViscaClient *) {};
    h.ViscaClient_Net_Ready = [](ViscaClient *, int) { return 0; };
    h.ViscaClient_Set_Product_Id = [](ViscaClient *, int) {};
    h.Init_VISCA_Client_IP = [](ViscaClient *, int, const char *, int, int) { return -1; };
    h.Init_VISCA_Client_Serial = [](ViscaClient *, int, int, int) { return -1; };
    h.Set_VISCA_Client_Speed = [](ViscaClient *, int, int, int, int, int) {};
    h.Close_VISCA_Client = [](ViscaClient *) {};
    h.Get_Connect_Status = [](ViscaClient *) { return 0; };
    h.Send_VISCA_JSON_CMD = [](ViscaClient *, const Json &, Json &, int) { return -1; };
    h.Send_VISCA_CMD = [](ViscaClient *, const NdiPtzCmd &) { return -1; };
    h.Send_Raw_CMD = [](ViscaClient *, const uint8_t *, int) { return -1; };
    h.Send_Raw_CMD_Reply = [](ViscaClient *, const uint8_t *, int, int) { return -1; };
    h.Onvif_Client_New = []() -> Onvif_Client * { return nullptr; };
    h.Onvif_Client_Delete = [](Onvif_Client *) {};
    h.Onvif_Client_SetOnvifSourceInfo = [](Onvif_Client *, OnvifSourceInfo *) { return -1; };
    h.Onvif_Client_GetConnectStatus = [](Onvif_Client *) { return 2; };
    h.Onvif_Client_Onvif_Transmit = [](Onvif_Client *, const Json &, Json &) { return 99; };
    h.Onvif_Client_GetRtspUrl = [](Onvif_Client *) { return std::string(); };
    h.MediaPlayer_GetShowMode = [] { return 0; };
    h.MediaPlayer_uvc_ctrl = [](const Json &, Json &) { return -1; };
    h.MediaPlayer_uvc_ptz_ctrl = [](const NdiPtzCmd &) {};
    h.MediaPlayer_uvc_viscaip_ctrl = [](const ViscaItem *) {};
    h.ndi_pull_ptz_ctrl = [](Json, int, Json *) { return -1; };
    h.ndi_pull_is_connected = [](int) { return 0; };
    // This -1 makes PTZKeyboardControl::init fail, so the keyboard control cannot start before the
    // VISCA hooks are installed.
    h.SonyViscaDiscovery_Init = [](int) { return -1; };
    h.SonyViscaDiscovery_Deinit = [] {};
    h.SonyViscaDiscovery_Search = [](int) { return SonyViscaDeviceMap(); };
    return h;
}

// A local static is built at the first call, once even when threads race for it, so static
// initialisers elsewhere may use the table in any order.
SeamTable<PtzControlSeams> &control_seam_table() {
    static SeamTable<PtzControlSeams> t(control_real_seams());
    return t;
}

HookTable<PtzControlHooks> &control_hook_table() {
    static HookTable<PtzControlHooks> t(control_absent_hooks());
    return t;
}

} // namespace

PtzControlSeams &ptz_control_seams() { return control_seam_table().live(); }

void ptz_control_seams_reset() { control_seam_table().reset(); }

PtzControlHooks &ptz_control_hooks() { return control_hook_table().live(); }

// Writing here alone leaves the calls in use as they are until ptz_control_hooks_reset copies the
// change over.
PtzControlHooks &ptz_control_hooks_installed() { return control_hook_table().installed(); }

void ptz_control_hooks_reset() { control_hook_table().reset(); }

// The handle takes its delete call from the same table as its new call, at the moment of creation.
// While the hooks are absent the handle is null.
ViscaServerHandle ptz_make_visca_server() {
    PtzControlHooks &h = ptz_control_hooks();
    return ViscaServerHandle(h.ViscaServer_New(), PtzPeerDelete<ViscaServer>{h.ViscaServer_Delete});
}

ViscaClientHandle ptz_make_visca_client() {
    PtzControlHooks &h = ptz_control_hooks();
    return ViscaClientHandle(h.ViscaClient_New(), PtzPeerDelete<ViscaClient>{h.ViscaClient_Delete});
}

void ptz_control_hooks_install_visca(const PtzViscaHooks &visca) {
    // The cast assigns just the VISCA base part, so the ONVIF, media player and NDI entries keep
    // what was installed before. The reset that follows also drops replacements made directly in
    // the live table.
    static_cast<PtzViscaHooks &>(control_hook_table().installed()) = visca;
    ptz_control_hooks_reset();
}
