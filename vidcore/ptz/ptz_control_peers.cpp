// The calls of the PTZ control object into its parts and neighbours: the
// parts and the board as they are, the neighbours above as the wiring
// installed them.
#include "ptz_control_peers.h"

#include "peer_table.h"

namespace {

PtzControlPeers control_real_peers() {
    PtzControlPeers p{};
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
    // Above this subsystem: nothing there until the wiring fills them.
    p.ViscaServer_New = []() -> ViscaServer * { return nullptr; };
    p.ViscaServer_Delete = [](ViscaServer *) {};
    p.ViscaServer_Set_Camera_Flag = [](ViscaServer *, int) {};
    p.ViscaServer_Set_Tcp_Port = [](ViscaServer *, int) {};
    p.ViscaServer_Set_Udp_Port = [](ViscaServer *, int) {};
    p.ViscaServer_Set_Addr = [](ViscaServer *, int) { return -1; };
    p.ViscaServer_Start = [](ViscaServer *, PtzServiceContext *) { return 0; };
    p.ViscaServer_Stop = [](ViscaServer *) { return 0; };
    p.Search_SonyViscaDevices = [](ViscaServer *, int) { return SonyViscaDeviceMap(); };
    p.ViscaClient_New = []() -> ViscaClient * { return nullptr; };
    p.ViscaClient_Delete = [](ViscaClient *) {};
    p.ViscaClient_Net_Ready = [](ViscaClient *, int) { return 0; };
    p.ViscaClient_Set_Product_Id = [](ViscaClient *, int) {};
    p.Init_VISCA_Client_IP = [](ViscaClient *, int, const char *, int, int) { return -1; };
    p.Init_VISCA_Client_Serial = [](ViscaClient *, int, int, int) { return -1; };
    p.Set_VISCA_Client_Speed = [](ViscaClient *, int, int, int, int, int) {};
    p.Close_VISCA_Client = [](ViscaClient *) {};
    p.Get_Connect_Status = [](ViscaClient *) { return 0; };
    p.Send_VISCA_JSON_CMD = [](ViscaClient *, const Json &, Json &, int) { return -1; };
    p.Send_VISCA_CMD = [](ViscaClient *, const NdiPtzCmd &) { return -1; };
    p.Send_Raw_CMD = [](ViscaClient *, const uint8_t *, int) { return -1; };
    p.Send_Raw_CMD_Reply = [](ViscaClient *, const uint8_t *, int, int) { return -1; };
    p.Onvif_Client_New = []() -> Onvif_Client * { return nullptr; };
    p.Onvif_Client_Delete = [](Onvif_Client *) {};
    p.Onvif_Client_SetOnvifSourceInfo = [](Onvif_Client *, OnvifSourceInfo *) { return -1; };
    p.Onvif_Client_GetConnectStatus = [](Onvif_Client *) { return 2; };
    p.Onvif_Client_Onvif_Transmit = [](Onvif_Client *, const Json &, Json &) { return 99; };
    p.Onvif_Client_GetRtspUrl = [](Onvif_Client *) { return std::string(); };
    p.MediaPlayer_GetShowMode = [] { return 0; };
    p.MediaPlayer_uvc_ctrl = [](const Json &, Json &) { return -1; };
    p.MediaPlayer_uvc_ptz_ctrl = [](const NdiPtzCmd &) {};
    p.MediaPlayer_uvc_viscaip_ctrl = [](const ViscaItem *) {};
    p.ndi_pull_ptz_ctrl = [](Json, int, Json *) { return -1; };
    p.ndi_pull_is_connected = [](int) { return 0; };
    p.SonyViscaDiscovery_Init = [](int) { return -1; };
    p.SonyViscaDiscovery_Deinit = [] {};
    p.SonyViscaDiscovery_Search = [](int) { return SonyViscaDeviceMap(); };
    return p;
}

PeerTable<PtzControlPeers> &control_peer_table() {
    static PeerTable<PtzControlPeers> t(control_real_peers());
    return t;
}

} // namespace

PtzControlPeers &ptz_control_peers() { return control_peer_table().live(); }

PtzControlPeers &ptz_control_peers_defaults() { return control_peer_table().defaults(); }

ViscaServerHandle ptz_make_visca_server() {
    PtzControlPeers &p = ptz_control_peers();
    return ViscaServerHandle(p.ViscaServer_New(), PtzPeerDelete<ViscaServer>{p.ViscaServer_Delete});
}

ViscaClientHandle ptz_make_visca_client() {
    PtzControlPeers &p = ptz_control_peers();
    return ViscaClientHandle(p.ViscaClient_New(), PtzPeerDelete<ViscaClient>{p.ViscaClient_Delete});
}

void ptz_control_peers_reset() { control_peer_table().reset(); }

void ptz_control_peers_install_visca(const PtzViscaPeers &visca) {
    static_cast<PtzViscaPeers &>(control_peer_table().defaults()) = visca;
    ptz_control_peers_reset();
}
