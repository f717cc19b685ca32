#include "ptz_state.h"

PtzState &ptz_state() {
    static PtzState s;
    return s;
}
