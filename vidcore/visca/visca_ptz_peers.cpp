// The VISCA server, client and searcher as the PTZ control and keyboard
// objects reach them: this subsystem builds on theirs, so it hands its
// functions down through their table.
#include "visca.h"

PtzViscaHooks visca_ptz_peers() {
    PtzViscaHooks p{};
    p.ViscaServer_New = ViscaServer_New;
    p.ViscaServer_Delete = ViscaServer_Delete;
    p.ViscaServer_Set_Camera_Flag = ViscaServer_Set_Camera_Flag;
    p.ViscaServer_Set_Tcp_Port = ViscaServer_Set_Tcp_Port;
    p.ViscaServer_Set_Udp_Port = ViscaServer_Set_Udp_Port;
    p.ViscaServer_Set_Addr = ViscaServer_Set_Addr;
    p.ViscaServer_Start = ViscaServer_Start;
    p.ViscaServer_Stop = ViscaServer_Stop;
    p.Search_SonyViscaDevices = Search_SonyViscaDevices;
    p.ViscaClient_New = ViscaClient_New;
    p.ViscaClient_Delete = ViscaClient_Delete;
    p.ViscaClient_Net_Ready = ViscaClient_Net_Ready;
    p.ViscaClient_Set_Product_Id = ViscaClient_Set_Product_Id;
    p.Init_VISCA_Client_IP = Init_VISCA_Client_IP;
    p.Init_VISCA_Client_Serial = Init_VISCA_Client_Serial;
    p.Set_VISCA_Client_Speed = Set_VISCA_Client_Speed;
    p.Close_VISCA_Client = Close_VISCA_Client;
    p.Get_Connect_Status = Get_Connect_Status;
    p.Send_VISCA_JSON_CMD = Send_VISCA_JSON_CMD;
    p.Send_VISCA_CMD = Send_VISCA_CMD;
    p.Send_Raw_CMD = Send_Raw_CMD;
    p.Send_Raw_CMD_Reply = Send_Raw_CMD_Reply;
    p.SonyViscaDiscovery_Init = SonyViscaDiscovery_Init;
    p.SonyViscaDiscovery_Deinit = SonyViscaDiscovery_Deinit;
    p.SonyViscaDiscovery_Search = SonyViscaDiscovery_Search;
    return p;
}
