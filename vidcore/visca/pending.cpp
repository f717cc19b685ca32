// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "visca.h"

#include "net_server.h"
#include "visca_server_internal.h"

#include <cstring>

#include "pending.h"

void ViscaServer_Set_Camera_Flag(ViscaServer *server, int flag) {
    PENDING();
    if (server)
        server->cameraFlag = static_cast<uint8_t>(flag);
}

void ViscaServer_Set_Tcp_Port(ViscaServer *server, int port) {
    PENDING();
    if (server)
        server->tcpPort = port;
}

void ViscaServer_Set_Udp_Port(ViscaServer *server, int port) {
    PENDING();
    if (server)
        server->udpPort = port;
}

int ViscaServer_Set_Addr(ViscaServer *server, int address) {
    PENDING();
    const int kept = (address >= 0 && address <= 7) ? address : 1;
    if (server)
        server->address = kept;
    return kept;
}

// No listener runs yet: the device answers no VISCA.
int ViscaServer_Start(ViscaServer *, PtzServiceContext *) {
    PENDING();
    return 1;
}

int ViscaServer_Stop(ViscaServer *) {
    PENDING();
    return 0;
}

// No transport opens yet: the client stays unconnected (status 0).
int Init_VISCA_Client_IP(ViscaClient *, int, const char *, int, int) {
    PENDING();
    return -1;
}

int Init_VISCA_Client_Serial(ViscaClient *, int, int, int) {
    PENDING();
    return -1;
}

void Set_VISCA_Client_Speed(ViscaClient *client, int mode, int pan, int tilt, int focus, int product_id) {
    PENDING();
    if (!client)
        return;
    client->speed_mode = mode;
    client->pan_speed = pan;
    client->tilt_speed = tilt;
    client->focus_speed = focus;
    client->product_id = product_id;
}

void Close_VISCA_Client(ViscaClient *client) {
    PENDING();
    if (client)
        client->transport = -1;
}

int Get_Connect_Status(ViscaClient *) {
    PENDING();
    return 0;
}

int Send_VISCA_JSON_CMD(ViscaClient *, const Json &, Json &, int) {
    PENDING();
    return -1;
}

int Send_VISCA_CMD(ViscaClient *, const NdiPtzCmd &) {
    PENDING();
    return -1;
}

int Send_Raw_CMD(ViscaClient *, const uint8_t *, int) {
    PENDING();
    return -1;
}

int Send_Raw_CMD_Reply(ViscaClient *, const uint8_t *, int, int) {
    PENDING();
    return -1;
}

// Weak until the server and its sockets are built, so that their own
// definitions replace these wherever they are linked.
__attribute__((weak)) PtzAttr visca_server_attr() {
    PENDING();
    PtzAttr attr;
    std::memset(&attr, 0, sizeof attr);
    return attr;
}

__attribute__((weak)) int NetServer::BroadcastMessage(const uint8_t *, int) {
    PENDING();
    return -1;
}
