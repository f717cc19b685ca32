// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "system.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "pending.h"

int system_group_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int set_local_http_port(int) {
    PENDING();
    return 0;
}

int bluetooth_http_post(const std::string &, const std::string &, std::string &) {
    PENDING();
    return -1;
}

void file_http_request(Framework &, const ApiHttpRequest &, ApiHttpResponse &) {
    PENDING();
}

void net_brief_info_get() { PENDING(); }

int keepalive_thread_start(Framework &) {
    PENDING();
    return 0;
}

int http_lcd_comm(int, const std::string &, std::string &) {
    PENDING();
    return -1;
}

bool CheckRuggedUSBConfigIsNeedUpdata(ProductConfig *) {
    PENDING();
    return false;
}
