// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "photo.h"

#include "pending.h"

int takephoto_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int snapshot_request(Framework &, int, const std::string &) {
    PENDING();
    return 0;
}

int Photo_list_refush(int, int) {
    PENDING();
    return 0;
}

int Photo_list_refush_4k_lite(int, int) {
    PENDING();
    return 0;
}

int Photo_folder_scan(int) {
    PENDING();
    return 0;
}

int Case_folder_scan(int) {
    PENDING();
    return 0;
}

int Case_photo_scan(int) {
    PENDING();
    return 0;
}
