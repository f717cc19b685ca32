// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "mediaplayer.h"
#include "player.h"

#include "pending.h"

// How the local media server is asked for its list is not known yet.
int media_server_get_media_list(Json &) {
    PENDING();
    return -1;
}
