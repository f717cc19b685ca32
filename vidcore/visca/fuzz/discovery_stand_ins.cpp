// What the discovery code takes from the rest of the daemon, for the
// fuzzers that link it alone: an interface without an address, and the
// attribute record of a server never started.
#include "../../ptz/ptz.h"
#include "../../system/queries/queries.h"

#include <cstdio>
#include <cstring>

NetData GetNetData(const char *) {
    NetData d; // every text empty
    std::snprintf(d.macAddr, sizeof d.macAddr, "00:00:00:00:00:00");
    for (char *a : {d.ipAddr, d.broadAddr, d.subnetMask, d.gateway})
        std::snprintf(a, 32, "0.0.0.0");
    return d;
}

PtzAttr visca_server_attr() {
    PtzAttr a;
    std::memset(&a, 0, sizeof a);
    return a;
}
