// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "record.h"
#include "Record.h"
#include "storage.h"

#include "pending.h"

int record_task_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int Scheduled_task(Framework &) {
    PENDING();
    return 0;
}
