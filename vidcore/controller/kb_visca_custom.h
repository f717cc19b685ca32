// The joystick keyboard's custom VISCA commands: a fixed table of 99 slots,
// the slot at index k holding cmd_id k + 1. The /keyboard API edits it and
// keeps its JSON copy (visca_custom_list of ptzkeyboard_setup.json); a
// shortcut key sends a slot's bytes to a camera. One lock guards the table.
#pragma once

#include "api_types.h"

#include <cstdint>

constexpr int kKbViscaCustomSlots = 99;
constexpr int kKbViscaCustomNameLen = 128;
constexpr int kKbViscaCustomCmdLen = 64;    // the byte area; at most 32 are used
constexpr int kKbViscaCustomMaxBytes = 32;
constexpr int kKbViscaCustomMaxText = 64;   // hex text, separators included

// One slot; cmd_id below 1 marks it empty, an all-zero slot is empty.
struct KB_ViscaCustomCmd {
    int32_t cmd_id;
    char name[kKbViscaCustomNameLen]; // cut to 128 bytes, zero-filled behind
    uint8_t cmd[kKbViscaCustomCmdLen];
    int32_t cmd_len;                  // 0..32; -1 when the hex text was refused
};
static_assert(sizeof(KB_ViscaCustomCmd) == 200, "a slot is 200 bytes");

// Clears the table and fills one slot per entry of the list (an array, or
// an object's values: {"cmd_id", "name", "cmd"}); a malformed entry is
// logged and skipped, ids outside 1..99 are not stored.
void KB_ViscaCustom_Init(const Json &list);
// Hex text to bytes: a "0x"/"0X" before hex digits is dropped whole, every
// other non-hex byte is a separator, digits pair from the start and an odd
// last digit is a byte of its own. out holds 64 bytes. Returns the byte
// count (0..32), or -1 for no text, no output area or len above 64.
int hex_string_to_bytes(const char *text, int len, uint8_t *out);
// The new cmd_id (the lowest free one), or -1.
int KB_ViscaCustom_Add_Cmd(const KB_ViscaCustomCmd *cmd);
int KB_ViscaCustom_Modify_Cmd(int cmd_id, const KB_ViscaCustomCmd *cmd);
int KB_ViscaCustom_Del_Cmd(int cmd_id);
// A copy of the slot; all-zero for an id outside 1..99.
KB_ViscaCustomCmd KB_ViscaCustom_Get_Cmd(int cmd_id);
int KB_ViscaCustom_Count();
// Sends the slot's bytes: on the keyboard to its current camera (0 when
// sent, -1 when nothing was: empty slot, refused text, a slot without a
// VISCA camera, a failed send); elsewhere handed to the PTZ control
// service's forwarding (0 once handed on).
int KB_ViscaCustom_Exec_Cmd(int cmd_id);
