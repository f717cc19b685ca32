// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "player.h"

#include "pending.h"

int streamplay_module_init(Framework &) {
    PENDING();
    return 0;
}

int streamplay_module_exit(Framework &) {
    PENDING();
    return 0;
}

int streamplay_group_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int mediaplayer_group_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int MediaPlayer_GetVolumeDb(double *left, double *right, int) {
    PENDING();
    if (left)
        *left = 0.0;
    if (right)
        *right = 0.0;
    return 0;
}

int MediaPlayer_PutPacket(es_data_packet *, int) {
    PENDING();
    return 0;
}

int MediaPlayer_uvc_GetInfo(Json &) {
    PENDING();
    return -1;
}

int MediaPlayer_GetStatus(int) {
    PENDING();
    return 0;
}

int MediaPlayer_GetShowMode() {
    PENDING();
    return 0;
}

// No USB camera input is driven yet.
int MediaPlayer_uvc_ctrl(const Json &, Json &) {
    PENDING();
    return -1;
}

void MediaPlayer_uvc_ptz_ctrl(const NdiPtzCmd &) {
    PENDING();
}

void MediaPlayer_uvc_viscaip_ctrl(const ViscaItem *) {
    PENDING();
}

int MediaPlayer_GetBandwidth(int) {
    PENDING();
    return 0;
}

int MediaPlayer_GetMediaType(int) {
    PENDING();
    return 0;
}
