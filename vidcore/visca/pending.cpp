// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "visca.h"

#include "pending.h"

int visca_module_getinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}

int external_module_getinfo(Framework &, Json &, Json &) {
    PENDING();
    return 0;
}
