// The joystick keyboard's nine shortcut keys: the binding of each key, its
// load from ptzkeyboard_setup.json and the running of a bound function.
#pragma once

#include "api_types.h"

#include <cstdint>

struct KB_ApiReqCustomResult;

struct ShortcutItem {
    int32_t shortcut_id;     // 1..9
    int32_t func_type;       // 0..5
    int32_t func_general_id; // meaning by func_type
};

// The integer rule of the keyboard settings: the API's one integer reader
// (api_int_within) over the signed 32-bit range, so no float, bool, string
// or null.
bool json_get_int32(const Json &v, int32_t &out);

// Fills the table from "shortcut_list" and the custom VISCA commands from
// "visca_custom_list" of the whole document.
int ptzkeyboard_config_load(const Json &setup);
// 0; -1 absent, shortcut_id outside 1..9 or func_type outside 0..5.
int ptzkeyboard_shortcut_set(const ShortcutItem *item);
// 0; -1 for an id outside 1..9.
int ptzkeyboard_shortcut_clear(int shortcut_id);
int ptzkeyboard_shortcut_get(int shortcut_id, ShortcutItem *out);
// The nine entries {shortcut_id, func_type, func_general_id} in id order.
void ptzkeyboard_shortcut_list(Json &out);
// -1 for an id outside 1..9, else the run of the entry.
int ptzkeyboard_shortcut_exec(int shortcut_id, KB_ApiReqCustomResult *result);
// The function bound to the item; a given result is reset first.
int ptzkeyboard_shortcut_run(const ShortcutItem *item, KB_ApiReqCustomResult *result);

// The whole table, for putting it back after a failed save.
void ptzkeyboard_shortcut_snapshot(ShortcutItem out[9]);
void ptzkeyboard_shortcut_restore(const ShortcutItem in[9]);
// All zero again, as before any load (tests).
void ptzkeyboard_shortcut_reset();
