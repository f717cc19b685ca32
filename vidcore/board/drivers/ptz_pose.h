// The pose the internal PTZ and the motor manager exchange: six signed
// 32-bit values in this order.
#pragma once

#include <cstdint>

struct ptzctrl {
    int32_t mode;     // 1: the focus follows the distance while zooming, 0: the focus is given
    int32_t distance; // the unit of the lens' distance table
    int32_t zoom;     // ratio x 100
    int32_t focus;    // steps
    int32_t tilt;     // steps
    int32_t pan;      // steps
};
