// Placeholders of this subsystem: each logs its first call and answers
// what its caller can live with until the subsystem is built.
#include "board.h"

#include "pending.h"

int axp233_init() {
    PENDING();
    return 0;
}

int axp233_close() {
    PENDING();
    return 0;
}

// No chip is read yet: a record that shows no mains, no battery and no
// alarm.
void axp233_get_status(Axp233Status *out) {
    PENDING();
    if (out)
        *out = Axp233Status{};
}

int axp233_poweroff() {
    PENDING();
    return 0;
}

int axp233_factory_mode(int) {
    PENDING();
    return 0;
}

int InitIMUGPSDev(ProductConfig *) {
    PENDING();
    return 0;
}

int imugps_stop() {
    PENDING();
    return 0;
}

void gpx_file_open(const std::string &) { PENDING(); }

void gpx_file_close(const std::string &) { PENDING(); }

void imu_file_open(const std::string &) { PENDING(); }

void imu_file_close(const std::string &) { PENDING(); }
