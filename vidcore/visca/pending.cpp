// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "visca.h"

#include "pending.h"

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
