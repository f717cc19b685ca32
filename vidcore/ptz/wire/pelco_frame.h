// Pelco-D and Pelco-P frames: the two layouts, the command codes, the frame
// builders the Pelco client sends with, and the receipt checks that the
// serial PTZ port and the Pelco receiver share.
//
// Pelco-D, 7 bytes: FF addr cmd1 cmd2 data1 data2 sum
//   sum = low 8 bits of addr + cmd1 + cmd2 + data1 + data2
// Pelco-P, 8 bytes: A0 addr cmd1 cmd2 data1 data2 AF xor
//   xor = addr ^ cmd1 ^ cmd2 ^ data1 ^ data2 as we send it; controllers that
//   fold the start and end bytes in send that value ^ 0x0F, and both are
//   taken on receipt.
//
// Command 2 odd marks an extended command (command 1 and data 1 are 0, data 2
// carries the preset number or the option). Data 1 is the pan speed
// (0..0x3F, 0x40 turbo), data 2 the tilt speed (0..0x3F).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t PELCOD_FRAME_SIZE = 7;
constexpr size_t PELCOP_FRAME_SIZE = 8;
constexpr uint8_t PELCOD_SYNC = 0xFF;
constexpr uint8_t PELCOP_START = 0xA0;
constexpr uint8_t PELCOP_END = 0xAF;

// Byte positions shared by both layouts; they differ only in the tail.
enum PelcoFrameByte {
    PELCO_BYTE_ADDRESS = 1,
    PELCO_BYTE_COMMAND1 = 2,
    PELCO_BYTE_COMMAND2 = 3,
    PELCO_BYTE_DATA1 = 4,
    PELCO_BYTE_DATA2 = 5,
    PELCOD_BYTE_CHECKSUM = 6,
    PELCOP_BYTE_END = 6,
    PELCOP_BYTE_CHECKSUM = 7,
};

constexpr int PELCO_SPEED_MAX = 0x3F;
constexpr int PELCO_PAN_TURBO = 0x40;  // data 1 only

// A command is its two command bytes as (command 1 << 8) | command 2, so
// that focus near on Pelco-D (a command 1 bit) and focus far (a command 2
// bit) stay distinct, and a receiver can switch on one value.
constexpr int pelco_code(int cmd1, int cmd2) { return ((cmd1 & 0xFF) << 8) | (cmd2 & 0xFF); }
constexpr int pelco_cmd1(int code) { return (code >> 8) & 0xFF; }
constexpr int pelco_cmd2(int code) { return code & 0xFF; }
constexpr bool pelco_is_extended(int code) { return (code & 0x01) != 0; }

// Standard commands; data 1 / data 2 are the speeds for pan, tilt and the
// diagonals, 0 / 0 for the rest. The diagonals are a pan bit ORed with a
// tilt bit.
constexpr int PELCOD_PAN_RIGHT = pelco_code(0x00, 0x02);
constexpr int PELCOD_PAN_LEFT = pelco_code(0x00, 0x04);
constexpr int PELCOD_TILT_UP = pelco_code(0x00, 0x08);
constexpr int PELCOD_TILT_DOWN = pelco_code(0x00, 0x10);
constexpr int PELCOD_MOTION_UPRIGHT = pelco_code(0x00, 0x0A);
constexpr int PELCOD_MOTION_UPLEFT = pelco_code(0x00, 0x0C);
constexpr int PELCOD_MOTION_DOWNRIGHT = pelco_code(0x00, 0x12);
constexpr int PELCOD_MOTION_DOWNLEFT = pelco_code(0x00, 0x14);
constexpr int PELCOD_ZOOM_TELE = pelco_code(0x00, 0x20);
constexpr int PELCOD_ZOOM_WIDE = pelco_code(0x00, 0x40);
constexpr int PELCOD_FOCUS_FAR = pelco_code(0x00, 0x80);
constexpr int PELCOD_FOCUS_NEAR = pelco_code(0x01, 0x00);

constexpr int PELCOP_PAN_RIGHT = pelco_code(0x00, 0x02);
constexpr int PELCOP_PAN_LEFT = pelco_code(0x00, 0x04);
constexpr int PELCOP_TILT_UP = pelco_code(0x00, 0x08);
constexpr int PELCOP_TILT_DOWN = pelco_code(0x00, 0x10);
constexpr int PELCOP_MOTION_UPRIGHT = pelco_code(0x00, 0x0A);
constexpr int PELCOP_MOTION_UPLEFT = pelco_code(0x00, 0x0C);
constexpr int PELCOP_MOTION_DOWNRIGHT = pelco_code(0x00, 0x12);
constexpr int PELCOP_MOTION_DOWNLEFT = pelco_code(0x00, 0x14);
constexpr int PELCOP_ZOOM_TELE = pelco_code(0x00, 0x20);
constexpr int PELCOP_ZOOM_WIDE = pelco_code(0x00, 0x40);
// Pelco-P keeps both focus directions and the camera commands in command 1.
constexpr int PELCOP_FOCUS_FAR = pelco_code(0x01, 0x00);
constexpr int PELCOP_FOCUS_NEAR = pelco_code(0x02, 0x00);
constexpr int PELCOP_IRIS_OPEN = pelco_code(0x04, 0x00);
constexpr int PELCOP_IRIS_CLOSE = pelco_code(0x08, 0x00);
constexpr int PELCOP_AUTOSCAN_ON = pelco_code(0x20, 0x00);
constexpr int PELCOP_CAMERA_ON = pelco_code(0x40, 0x00);
// All four bytes 0 in both protocols.
constexpr int PELCOP_STOP = pelco_code(0x00, 0x00);

// Extended commands, the same codes in both protocols. Data 2 is the preset
// number 0-255, or for the focus mode 1 automatic and 2 manual.
constexpr int PELCOD_SET_PRESET = pelco_code(0x00, 0x03);
constexpr int PELCOD_CLEAR_PRESET = pelco_code(0x00, 0x05);
constexpr int PELCOD_GO_TO_PRESET = pelco_code(0x00, 0x07);
constexpr int PELCOP_SET_PRESET = pelco_code(0x00, 0x03);
constexpr int PELCOP_CLEAR_PRESET = pelco_code(0x00, 0x05);
constexpr int PELCOP_GO_TO_PRESET = pelco_code(0x00, 0x07);
constexpr int PELCOD_AUTO_FOCUS = pelco_code(0x00, 0x2B);  // both protocols
constexpr int PELCO_FOCUS_MODE_AUTO = 1;
constexpr int PELCO_FOCUS_MODE_MANUAL = 2;

// Write one frame into buf (7 bytes for Pelco-D, 8 for Pelco-P). Each
// argument keeps its low 8 bits; nothing is range-checked, callers keep
// addresses and speeds in range. Both print
// "ptz_addr %d,cmnd1 %d,cmnd2 %d,data1 %d,data2 %d,cksm %d" on standard
// output with the arguments as given. Return 0.
int pelco_d_build_frame(uint8_t *buf, int address, int cmd1, int cmd2, int data1, int data2);
int pelco_p_build_frame(uint8_t *buf, int address, int cmd1, int cmd2, int data1, int data2);

// Receipt checks over received bytes; any length is safe, and null data
// with length 0 gives false.
// Exactly 7 bytes: FF, address not 0, the sum checksum.
bool pelco_d_frame_valid(const uint8_t *data, size_t len);
// Exactly 8 bytes: A0, AF at byte 6, either checksum form.
bool pelco_p_frame_valid(const uint8_t *data, size_t len);
// Byte 6 is AF (at least 7 bytes).
bool pelco_p_end_byte_ok(const uint8_t *data, size_t len);
// Bytes that start with a VISCA-over-IP header rather than a bare VISCA
// message: at least 9 bytes, first byte 1 or 2 (the high byte of the
// payload type).
bool is_visca_over_ip_frame(const uint8_t *data, size_t len);
