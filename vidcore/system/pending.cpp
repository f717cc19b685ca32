// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "system.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "pending.h"

bool CheckRuggedUSBConfigIsNeedUpdata(ProductConfig *) {
    PENDING();
    return false;
}
