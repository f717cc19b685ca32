// The calls of the PTZ control object into its parts and neighbours.
#include "ptz_control_peers.h"

#include "../live/live.h"
#include "../player/player.h"

namespace {

PtzControlPeers real_peers() {
    PtzControlPeers p{};
    p.baudrate_from_id = baudrate_from_id;
    p.serial_mode_gpio_init = serial_mode_gpio_init;
    p.ptz_context_of = ptz_context_of;
    p.ptz_set_opt = ptz_set_opt;
    p.ViscaServer_Set_Camera_Flag = ViscaServer_Set_Camera_Flag;
    p.ViscaServer_Set_Tcp_Port = ViscaServer_Set_Tcp_Port;
    p.ViscaServer_Set_Udp_Port = ViscaServer_Set_Udp_Port;
    p.ViscaServer_Set_Addr = ViscaServer_Set_Addr;
    p.ViscaServer_Start = ViscaServer_Start;
    p.ViscaServer_Stop = ViscaServer_Stop;
    p.Search_SonyViscaDevices = Search_SonyViscaDevices;
    p.Init_VISCA_Client_IP = Init_VISCA_Client_IP;
    p.Init_VISCA_Client_Serial = Init_VISCA_Client_Serial;
    p.Set_VISCA_Client_Speed = Set_VISCA_Client_Speed;
    p.Close_VISCA_Client = Close_VISCA_Client;
    p.Get_Connect_Status = Get_Connect_Status;
    p.Send_VISCA_JSON_CMD = Send_VISCA_JSON_CMD;
    p.Send_VISCA_CMD = Send_VISCA_CMD;
    p.Send_Raw_CMD = Send_Raw_CMD;
    p.Send_Raw_CMD_Reply = Send_Raw_CMD_Reply;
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
    p.Onvif_Client_New = Onvif_Client_New;
    p.Onvif_Client_Delete = Onvif_Client_Delete;
    p.Onvif_Client_SetOnvifSourceInfo = Onvif_Client_SetOnvifSourceInfo;
    p.Onvif_Client_GetConnectStatus = Onvif_Client_GetConnectStatus;
    p.Onvif_Client_Onvif_Transmit = Onvif_Client_Onvif_Transmit;
    p.MediaPlayer_GetShowMode = MediaPlayer_GetShowMode;
    p.MediaPlayer_uvc_ctrl = MediaPlayer_uvc_ctrl;
    p.MediaPlayer_uvc_ptz_ctrl = MediaPlayer_uvc_ptz_ctrl;
    p.MediaPlayer_uvc_viscaip_ctrl = MediaPlayer_uvc_viscaip_ctrl;
    p.ndi_pull_ptz_ctrl = ndi_pull_ptz_ctrl;
    return p;
}

} // namespace

PtzControlPeers &ptz_control_peers() {
    // Built on first use, so the table outlives the PTZ control object that
    // reaches it from its own destructor.
    static PtzControlPeers peers = real_peers();
    return peers;
}

void ptz_control_peers_reset() { ptz_control_peers() = real_peers(); }
