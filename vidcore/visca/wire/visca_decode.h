// Decoding of the VISCA packets this device receives as a camera: which
// group and function a packet names and the parameters in its bytes, plus the
// value maps and small text helpers the executors, the PTZ control code and
// discovery share. Pure byte handling: nothing here logs or throws.
#pragma once

#include "../../ptz/ptz.h"

#include <cstdint>

struct PtzAttr;

// Function groups (ViscaItem::functionItem). The names are the dispatcher's
// log names; 0 means nothing was recognised.
enum : int32_t {
    F_I_AddressSet = 1,
    F_I_IF_Clear = 2,
    F_I_CommandCancel = 3,
    F_I_CAM_Power = 4,
    F_I_CAM_Zoom = 5,
    F_I_CAM_Focus = 6,
    F_I_CAM_WB = 8,
    F_I_CAM_RGain = 9,
    F_I_CAM_BGain = 10,
    F_I_CAM_AE = 11,
    F_I_CAM_Shutter = 12,
    F_I_CAM_Gain = 14,
    F_I_CAM_Bright = 15,
    F_I_CAM_ExpComp = 16,
    F_I_CAM_BackLight = 17,
    F_I_CAM_Aperture = 18,
    F_I_CAM_Memory = 19,
    F_I_CAM_LR_Reverse = 20,
    F_I_CAM_PictureFlip = 21,
    F_I_CAM_Flip = 22,
    F_I_CAM_ColorSaturation = 23,
    F_I_CAM_2D = 24,
    F_I_CAM_3D = 25,
    F_I_CAM_Flicker = 26,
    F_I_VideoSystem = 28,
    F_I_SYS_Menu = 30,
    F_I_IR_Receive = 32,
    F_I_Pan_tiltDrive = 34,
    F_I_TALLY = 36,
    F_I_CAM_PowerInq = 37,
    F_I_CAM_ZoomPosInq = 38,
    F_I_CAM_FocusModeInq = 39,
    F_I_CAM_FocusPosInq = 40,
    F_I_CAM_WBModeInq = 41,
    F_I_CAM_RGainInq = 42,
    F_I_CAM_BGainInq = 43,
    F_I_CAM_AEModeInq = 44,
    F_I_CAM_ShutterPosInq = 45,
    F_I_CAM_IrisPosInq = 46,
    F_I_CAM_GainPosiInq = 47,
    F_I_CAM_BrightPosiInq = 48,
    F_I_CAM_ExpCompModeInq = 49,
    F_I_CAM_ExpCompPosInq = 50,
    F_I_CAM_ApertureInq = 51,
    F_I_CAM_MemoryInq = 52,
    F_I_SYS_MenuModeInq = 53,
    F_I_CAM_LR_ReverseInq = 54,
    F_I_CAM_PictureFlipInq = 55,
    F_I_CAM_IDInq = 56,
    F_I_CAM_VersionInq = 57,
    F_I_VideoSystemInq = 58,
    F_I_IR_TransferInq = 59,
    F_I_IR_ReceiveInq = 60,
    F_I_Pan_tiltMaxSpeedInq = 62,
    F_I_Pan_tiltPosInq = 63,
    F_I_Pan_BackLightInq = 64,
    F_I_TALLYInq = 65,
    F_I_BlockInq = 66,
};

// Functions (ViscaItem::functionType) that the executors name; the others
// are plain numbers 1 to 147 given by the decoder.
enum : int32_t {
    F_T_CAM_AE_Bright = 46,
    F_T_CAM_ExpComp_On = 59,
    F_T_CAM_ExpComp_Off = 60,
    F_T_CAM_Backlight_On = 65,
    F_T_CAM_Backlight_Off = 66,
    F_T_Block_LensInq = 142,
    F_T_Block_CameraInq = 143,
    F_T_Block_OtherInq = 144,
    F_T_Block_OtherEnlargement1Inq = 145,
    F_T_Block_OtherEnlargement2Inq = 146,
    F_T_Block_OtherEnlargement3Inq = 147,
};

// viscaType values.
enum : int32_t {
    VISCA_TYPE_NONE = 0,
    VISCA_TYPE_COMMAND = 1,
    VISCA_TYPE_INQUIRY = 2,
};

// The server's acceptance state: its own address and which header rule
// applies to the next packet.
struct ViscaExecutor {
    int32_t address = 1;
    uint8_t serialMode = 0;  // 1: serial rules, 0: network rules

    ViscaExecutor() = default;
    ViscaExecutor(int32_t addr, uint8_t serial) : serialMode(serial) { set_address(addr); }
    // Addresses 0 to 7 are kept; anything else falls back to camera 1.
    void set_address(int32_t addr) { address = (addr >= 0 && addr <= 7) ? addr : 1; }
};

// Accepts one received packet and decodes it into item (attr set by the
// caller, the type fields 0). Returns 1 for a command, 2 for an inquiry, -1
// when the header byte is refused (item left undecoded), 0 when the input is
// missing or empty or is neither command nor inquiry. Any bytes are safe.
int visca_parse_packet(const ViscaExecutor *exec, const uint8_t *bytes, int count, ViscaItem *item);
// Decode item->packet by the command and inquiry tables; both return 0 and do
// nothing for an empty packet.
int visca_decode_command(ViscaItem *item);
int visca_decode_inquiry(ViscaItem *item);

// Linear maps of value from [srcMin, srcMax] onto [dstMin, dstMax]. A source
// range narrower than the threshold gives dstMin. (The clamped one,
// visca_map_range_clamped, sits with the speed scalings it serves.)
// Not clamped; a falling source range also gives dstMin.
double visca_map_range(double srcMin, double srcMax, double dstMin, double dstMax, double value);
// Clamped as max(dstMin, min(dstMax, v)), so the lower bound wins when they cross.
double visca_map_range_safe(double srcMin, double srcMax, double dstMin, double dstMax, double value);

// '0'-'9' and 'A'-'F' (upper case only) as 0..15; anything else gives fallback.
int visca_hex_digit(char ch, int fallback);
// Copies text (without its NUL) into buffer at offset len (0 when len <= 0)
// and returns the length now in the buffer; -1 for a missing text or buffer.
// The caller sizes the buffer.
int visca_append_text(const char *text, char *buffer, int len);
// Well-formed UTF-8 by lead and continuation bytes (1 to 4 byte sequences);
// the empty string is valid, a null pointer is not.
bool utf8_is_valid(const char *text);
