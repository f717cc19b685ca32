// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "mediaplayer.h"
#include "player.h"

#include "pending.h"

int streamplay_group_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

// No player reports yet: the values stay as given.
int MediaPlayer_GetInfo(Json &) {
    PENDING();
    return 0;
}

int MediaPlayer_srt_GetInfo(Json &) {
    PENDING();
    return 0;
}

int MediaPlayer_ndi_GetInfo(Json &) {
    PENDING();
    return 0;
}

int MediaPlayer_srt_Open(int) {
    PENDING();
    return -1;
}

int MediaPlayer_ndi_Open(const char *, int, int) {
    PENDING();
    return -1;
}

int srt_input_put(mediaplayer_ctx *, const es_data_packet *) {
    PENDING();
    return -1;
}

// No Part says how to ask the local media server for its list.
int media_server_get_media_list(Json &) {
    PENDING();
    return -1;
}
