// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "mediaplayer.h"
#include "player.h"

#include "pending.h"

int MediaPlayer_uvc_GetInfo(Json &) {
    PENDING();
    return -1;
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

int mediaplayer_uvc_getinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int mediaplayer_uvc_setinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int MediaPlayer_uvc_Open(const uvc_params *, int) {
    PENDING();
    return -1;
}

int MediaPlayer_uvc_SetInfo(uvc_params *) {
    PENDING();
    return -1;
}

int MediaPlayer_uvc_CheckInfo(const uvc_params *, int *) {
    PENDING();
    return -1;
}

const char *MediaPlayer_uvc_GetFormatName(int) {
    PENDING();
    return "";
}

// No Part says how to ask the local media server for its list.
int media_server_get_media_list(Json &) {
    PENDING();
    return -1;
}
