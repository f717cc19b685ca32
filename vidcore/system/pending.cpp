// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "system.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "pending.h"
#include "system_groups.h"

int system_group_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

// No traffic is counted yet: every interface reads as idle.
void get_net_speed(const char *, double *rx, double *tx) {
    PENDING();
    *rx = 0;
    *tx = 0;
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

int ping_icmp(const char *, const char *) {
    PENDING();
    return 0;
}

int nas_ip_valid(const char *, char *, size_t) {
    PENDING();
    return -1;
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

// No interface is read yet: the record of an interface without an address.
NetData GetNetData(const char *) {
    PENDING();
    NetData d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.macAddr, "00:00:00:00:00:00");
    std::strcpy(d.ipAddr, "0.0.0.0");
    std::strcpy(d.broadAddr, "0.0.0.0");
    std::strcpy(d.subnetMask, "0.0.0.0");
    std::strcpy(d.gateway, "0.0.0.0");
    return d;
}
