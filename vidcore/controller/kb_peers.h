// The calls the keyboard's settings, shortcuts and tally make into the
// board's tally lines, the process-wide parameters and the daemon's own
// API, as a table a unit test fills with recorders.
#pragma once

#include "api_types.h"
#include "peer_table.h"

struct KbSeams {
    // The seven tally connections (index 0..6).
    void (*tally_gpio_init)();
    void (*tally_release_all)();
    void (*tally_led_set)(int k, int level);
    void (*tally_led_set_state)(int k, int mode, int level);
    // 0 or 1, -1 when the line cannot be read.
    int (*tally_input_read)(int k);
    // The run-state word of the process-wide parameters (1 while the media
    // core runs).
    int (*mpp_running)();
    // An internal request through the daemon's API; its reply.
    int (*message)(const Json &message, Json &reply);
};

SeamTable<KbSeams> &kb_peer_table();
inline KbSeams &kb_seams() { return kb_peer_table().live(); }
