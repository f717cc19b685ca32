// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "record.h"
#include "Record.h"
#include "storage.h"

#include "pending.h"

int disk_moniter_init(Framework &) {
    PENDING();
    return 0;
}

int disk_monitor_exit(Framework &) {
    PENDING();
    return 0;
}

int disk_set_product_config(ProductConfig *) {
    PENDING();
    return 0;
}

int record_task_handler(Framework &, Json &, Json &, bool) {
    PENDING();
    return 0;
}

int Scheduled_task(Framework &) {
    PENDING();
    return 0;
}

int Record_exit_task() {
    PENDING();
    return 0;
}

int av_recorder_close_byID(const std::string &, int, int) {
    PENDING();
    return 0;
}

void DiskMoniter() { PENDING(); }
