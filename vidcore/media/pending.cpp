// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "media.h"

#include "pending.h"

int mpp_init(Framework &) {
    PENDING();
    return 0;
}

int mpp_exit(Framework &) {
    PENDING();
    return 0;
}

int mpp_start(Framework &) {
    PENDING();
    return 0;
}

int mpp_stop(Framework &) {
    PENDING();
    return 0;
}

int audio_module_start(Framework &) {
    PENDING();
    return 0;
}

int audio_module_release(Framework &) {
    PENDING();
    return 0;
}

int video_module_start(Framework &) {
    PENDING();
    return 0;
}

int video_module_release(Framework &) {
    PENDING();
    return 0;
}

int camera_module_start(Framework &) {
    PENDING();
    return 0;
}

int camera_module_release(Framework &) {
    PENDING();
    return 0;
}

int mediaplay_VO_init(Framework &) {
    PENDING();
    return 0;
}

int mediaplay_VO_release(Framework &) {
    PENDING();
    return 0;
}

int es_distribution_stop(Framework &) {
    PENDING();
    return 0;
}

int video_getinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}

int video_setinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}

int audio_getinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}

int audio_setinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}

int audio_setup_modify(Framework &, int) {
    PENDING();
    return 0;
}

int camera_getinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}

int camera_setinfo_handler(Framework &, Json &, Json &) {
    PENDING();
    return GROUP_UNKNOWN;
}
