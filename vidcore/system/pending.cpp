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

void file_http_request(Framework &, const ApiHttpRequest &, ApiHttpResponse &) {
    PENDING();
}


int keepalive_thread_start(Framework &) {
    PENDING();
    return 0;
}

bool CheckRuggedUSBConfigIsNeedUpdata(ProductConfig *) {
    PENDING();
    return false;
}
