// The joystick keyboard's seven tally connections: each binds its input or
// output line to one lamp of a controlled camera. An output follows the
// tally state the current camera reports; an input sends its level to the
// camera as that camera's tally state.
#pragma once

#include "api_types.h"

#include <cstdint>

struct TallyItem {
    int32_t tally_id;    // 1..7
    int32_t gpio_mode;   // 0 input, 1 output
    int32_t gpio_active; // the level that means active
    int32_t cam_id;      // 0 none
    int32_t tally_mode;  // 0 first lamp, 1 second lamp
};

// Loads the items of a "tally" section, requests the lines and opens when
// "switch" says so. Malformed elements are skipped and logged.
int ptzkeyboard_tally_init(const Json &section);
// Closes when open, then releases every line.
int ptzkeyboard_tally_exit();
// 0; the thread start error when the monitor could not be started.
int ptzkeyboard_tally_open();
void ptzkeyboard_tally_close();
// 0 stored; -1 absent or tally_id outside 1..7.
int ptzkeyboard_tally_modify(const TallyItem *item);
void ptzkeyboard_tally_ctrl(int cam_id, int status);
// Lights (on) or darkens one output item that has a camera, while the tally
// is open: 0 when driven, -1 when closed, tally_id is outside 1..7, or the
// item has no camera or is no output.
int ptzkeyboard_tally_set_item_lamp(int tally_id, bool on);
void ptzkeyboard_tally_sync(int cam_id, int protocol);
int ptzkeyboard_tally_switch();
// 0..2; -1 for a cam_id outside 1..255.
int ptzkeyboard_tally_cam_state(int cam_id);
// An all-zero record for a tally_id outside 1..7.
TallyItem ptzkeyboard_tally_get_item(int tally_id);
// The items as they were loaded (a failed save puts them back); the
// switch is left as it is.
void ptzkeyboard_tally_restore(const TallyItem items[7]);

// One pass of the monitor with its pass counter (1.. ; the poll runs above
// 9): the thread's body, also run by tests in place of the thread.
void ptzkeyboard_tally_pass(int counter);
// Items, memories and switch back to their initial values (tests; the
// tally must be closed).
void ptzkeyboard_tally_reset();
