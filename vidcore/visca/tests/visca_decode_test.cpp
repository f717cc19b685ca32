// Received VISCA packets decoded as the server sees them: every table row
// once, the parameters each row carries, the header rules of the serial and
// network paths, how a packet is cut from the received bytes, and the value
// maps and text helpers the executors share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "visca_decode.h"
#include "visca_hex.h"

namespace {

// Unit 1 under network rules, so its packets start with 81. Both executors are const and shared by
// the tests, so no test can change the rules for another.
const ViscaExecutor kNet(1, 0);
// Unit 2 under serial rules. The address differs from 1 so that 82 is its own header and 81
// belongs to another unit, while the broadcast header 88 is also taken.
const ViscaExecutor kSerial2(2, 1);

// Keeps the return value beside the record, because a refused packet can still fill in part of the
// record: another unit's zoom command returns -1 with a packetLen of 6.
struct Parsed {
    int ret;
    ViscaItem item;
};

// Turns spaced hex text into bytes and decodes exactly that many, so a row can also describe a
// cut-off packet or one with bytes after its end.
Parsed parse(const ViscaExecutor &ex, const char *bytes) {
    // Each call starts from a fresh record, so a value seen in a test cannot be left over from an
    // earlier packet.
    Parsed p{0, ViscaItem{}};
    // These bytes are gone once parse returns. A test that reads item.packet afterwards relies on
    // the record having its own copy.
    const std::vector<uint8_t> b = hex(bytes);
    p.ret = visca_parse_packet(&ex, b.data(), int(b.size()), &p.item);
    return p;
}

// One row of the decode tables, given under network rules: the group and
// function it must name. A row that must not decode names type 0.
struct RowCase {
    // The full packet with header 81 and the closing FF. The second byte also decides which return
    // value and viscaType the test expects.
    const char *bytes;
    // Type 0 may come with a nonzero group: a drive with direction 04 03 stays in
    // F_I_Pan_tiltDrive although it names no function.
    int32_t item, type;
};

// Length is part of the match for many rows. 0C 00 resets the gain (51), while 0C followed by four
// bytes sets it (54). 48 takes four nibbles (14) or eight (15), but five match nothing. Some
// functions have more than one form: 35 03 and 10 05 both give 22, and the aperture steps answer
// to 0B and to 02. Rows that expect 0 mark the edge of a command's range, so widening a range in
// the decoder shows up here.
const RowCase kRows[] = {
    // Interface.
    {"81 01 00 01 FF", F_I_IF_Clear, 110},
    {"81 01 00 02 FF", 0, 0},
    // Camera.
    {"81 01 04 00 02 FF", F_I_CAM_Power, 1},
    {"81 01 04 00 03 FF", F_I_CAM_Power, 2},
    {"81 01 04 07 00 FF", F_I_CAM_Zoom, 3},
    {"81 01 04 07 02 FF", F_I_CAM_Zoom, 4},
    {"81 01 04 07 03 FF", F_I_CAM_Zoom, 5},
    {"81 01 04 07 25 FF", F_I_CAM_Zoom, 6},
    {"81 01 04 07 37 FF", F_I_CAM_Zoom, 7},
    {"81 01 04 07 02 00 FF", 0, 0},
    {"81 01 04 47 01 02 03 04 FF", F_I_CAM_Zoom, 8},
    {"81 01 04 08 00 FF", F_I_CAM_Focus, 9},
    {"81 01 04 08 02 FF", F_I_CAM_Focus, 10},
    {"81 01 04 08 03 FF", F_I_CAM_Focus, 11},
    {"81 01 04 08 21 FF", F_I_CAM_Focus, 12},
    {"81 01 04 08 3F FF", F_I_CAM_Focus, 13},
    {"81 01 04 48 01 02 03 04 FF", F_I_CAM_Focus, 14},
    {"81 01 04 48 01 02 03 04 05 06 07 08 FF", F_I_CAM_Focus, 15},
    {"81 01 04 48 01 02 03 04 05 FF", 0, 0},
    {"81 01 04 38 02 FF", F_I_CAM_Focus, 16},
    {"81 01 04 38 03 FF", F_I_CAM_Focus, 17},
    {"81 01 04 18 01 FF", F_I_CAM_Focus, 18},
    {"81 01 04 18 FF", F_I_CAM_Focus, 18},
    {"81 01 04 35 00 FF", F_I_CAM_WB, 19},
    {"81 01 04 35 01 FF", F_I_CAM_WB, 20},
    {"81 01 04 35 02 FF", F_I_CAM_WB, 21},
    {"81 01 04 35 03 FF", F_I_CAM_WB, 22},
    {"81 01 04 35 04 FF", F_I_CAM_WB, 23},
    {"81 01 04 35 05 FF", F_I_CAM_WB, 24},
    {"81 01 04 35 06 FF", F_I_CAM_WB, 29},
    {"81 01 04 35 07 FF", F_I_CAM_WB, 30},
    {"81 01 04 35 08 FF", F_I_CAM_WB, 31},
    {"81 01 04 35 09 FF", F_I_CAM_WB, 32},
    {"81 01 04 35 0A FF", F_I_CAM_WB, 33},
    {"81 01 04 35 0B FF", 0, 0},
    {"81 01 04 10 05 FF", F_I_CAM_WB, 22},
    {"81 01 04 03 00 FF", F_I_CAM_RGain, 34},
    {"81 01 04 03 02 FF", F_I_CAM_RGain, 35},
    {"81 01 04 03 03 FF", F_I_CAM_RGain, 36},
    {"81 01 04 43 00 00 01 02 FF", F_I_CAM_RGain, 37},
    {"81 01 04 04 00 FF", F_I_CAM_BGain, 38},
    {"81 01 04 04 02 FF", F_I_CAM_BGain, 39},
    {"81 01 04 04 03 FF", F_I_CAM_BGain, 40},
    {"81 01 04 44 00 00 01 02 FF", F_I_CAM_BGain, 41},
    {"81 01 04 39 00 FF", F_I_CAM_AE, 42},
    {"81 01 04 39 03 FF", F_I_CAM_AE, 43},
    {"81 01 04 39 0A FF", F_I_CAM_AE, 44},
    {"81 01 04 39 0B FF", F_I_CAM_AE, 45},
    {"81 01 04 39 0D FF", F_I_CAM_AE, F_T_CAM_AE_Bright},
    {"81 01 04 39 01 FF", 0, 0},
    {"81 01 04 0A 00 FF", F_I_CAM_Shutter, 47},
    {"81 01 04 0A 02 FF", F_I_CAM_Shutter, 48},
    {"81 01 04 0A 03 FF", F_I_CAM_Shutter, 49},
    {"81 01 04 4A 00 00 01 02 FF", F_I_CAM_Shutter, 50},
    {"81 01 04 0C 00 FF", F_I_CAM_Gain, 51},
    {"81 01 04 0C 02 FF", F_I_CAM_Gain, 52},
    {"81 01 04 0C 03 FF", F_I_CAM_Gain, 53},
    {"81 01 04 0C 00 00 01 02 FF", F_I_CAM_Gain, 54},
    {"81 01 04 4C 00 00 01 02 FF", 0, 0},
    {"81 01 04 0D 00 FF", F_I_CAM_Bright, 55},
    {"81 01 04 0D 02 FF", F_I_CAM_Bright, 56},
    {"81 01 04 0D 03 FF", F_I_CAM_Bright, 57},
    {"81 01 04 4D 00 00 01 02 FF", F_I_CAM_Bright, 58},
    {"81 01 04 3E 02 FF", F_I_CAM_ExpComp, F_T_CAM_ExpComp_On},
    {"81 01 04 3E 03 FF", F_I_CAM_ExpComp, F_T_CAM_ExpComp_Off},
    {"81 01 04 0E 00 FF", F_I_CAM_ExpComp, 61},
    {"81 01 04 0E 02 FF", F_I_CAM_ExpComp, 62},
    {"81 01 04 0E 03 FF", F_I_CAM_ExpComp, 63},
    {"81 01 04 4E 00 00 01 02 FF", F_I_CAM_ExpComp, 64},
    {"81 01 04 33 02 FF", F_I_CAM_BackLight, F_T_CAM_Backlight_On},
    {"81 01 04 33 03 FF", F_I_CAM_BackLight, F_T_CAM_Backlight_Off},
    {"81 01 04 0B 00 FF", F_I_CAM_Aperture, 67},
    {"81 01 04 0B 02 FF", F_I_CAM_Aperture, 68},
    {"81 01 04 0B 03 FF", F_I_CAM_Aperture, 69},
    {"81 01 04 02 00 FF", F_I_CAM_Aperture, 67},
    {"81 01 04 02 02 FF", F_I_CAM_Aperture, 68},
    {"81 01 04 02 03 FF", F_I_CAM_Aperture, 69},
    {"81 01 04 4B 00 00 01 02 FF", F_I_CAM_Aperture, 70},
    {"81 01 04 42 00 00 00 03 FF", F_I_CAM_Aperture, 70},
    {"81 01 04 3F 00 05 FF", F_I_CAM_Memory, 71},
    {"81 01 04 3F 01 05 FF", F_I_CAM_Memory, 72},
    {"81 01 04 3F 02 05 FF", F_I_CAM_Memory, 73},
    {"81 01 04 3F 05 01 FF", 0, 0},
    {"81 01 04 61 02 FF", F_I_CAM_LR_Reverse, 74},
    {"81 01 04 61 03 FF", F_I_CAM_LR_Reverse, 75},
    {"81 01 04 66 02 FF", F_I_CAM_PictureFlip, 76},
    {"81 01 04 66 03 FF", F_I_CAM_PictureFlip, 77},
    {"81 01 04 A4 00 FF", F_I_CAM_Flip, 78},
    {"81 01 04 A4 01 FF", F_I_CAM_Flip, 79},
    {"81 01 04 A4 02 FF", F_I_CAM_Flip, 80},
    {"81 01 04 A4 03 FF", F_I_CAM_Flip, 81},
    {"81 01 04 49 00 00 00 05 FF", F_I_CAM_ColorSaturation, 82},
    {"81 01 04 53 03 FF", F_I_CAM_2D, 83},
    {"81 01 04 54 03 FF", F_I_CAM_3D, 84},
    {"81 01 04 23 00 FF", F_I_CAM_Flicker, 85},
    {"81 01 04 23 01 FF", F_I_CAM_Flicker, 86},
    {"81 01 04 23 02 FF", F_I_CAM_Flicker, 87},
    {"81 01 04 23 03 FF", 0, 0},
    // Pan-tilt and system.
    {"81 01 06 01 05 05 03 01 FF", F_I_Pan_tiltDrive, 93},
    {"81 01 06 01 05 05 03 02 FF", F_I_Pan_tiltDrive, 94},
    {"81 01 06 01 05 05 01 03 FF", F_I_Pan_tiltDrive, 95},
    {"81 01 06 01 05 05 02 03 FF", F_I_Pan_tiltDrive, 96},
    {"81 01 06 01 05 05 01 01 FF", F_I_Pan_tiltDrive, 97},
    {"81 01 06 01 05 05 02 01 FF", F_I_Pan_tiltDrive, 98},
    {"81 01 06 01 05 05 01 02 FF", F_I_Pan_tiltDrive, 99},
    {"81 01 06 01 05 05 02 02 FF", F_I_Pan_tiltDrive, 100},
    {"81 01 06 01 05 05 03 03 FF", F_I_Pan_tiltDrive, 101},
    {"81 01 06 01 18 14 04 03 FF", F_I_Pan_tiltDrive, 0},
    {"81 01 06 02 18 14 0F 0F 0F 0F 00 00 00 01 FF", F_I_Pan_tiltDrive, 102},
    {"81 01 06 03 18 14 00 00 00 01 00 00 00 01 FF", F_I_Pan_tiltDrive, 103},
    {"81 01 06 02 18 14 0F 0F 0F 0F 00 00 00 FF", 0, 0},
    {"81 01 06 04 FF", F_I_Pan_tiltDrive, 104},
    {"81 01 06 05 FF", F_I_Pan_tiltDrive, 105},
    {"81 01 06 04 00 FF", 0, 0},
    {"81 01 06 06 02 FF", F_I_SYS_Menu, 89},
    {"81 01 06 06 03 FF", F_I_SYS_Menu, 90},
    {"81 01 06 06 04 FF", F_I_SYS_Menu, 91},
    {"81 01 06 06 05 FF", F_I_SYS_Menu, 92},
    {"81 01 06 06 06 FF", 0, 0},
    {"81 01 06 08 02 FF", F_I_IR_Receive, 106},
    {"81 01 06 08 03 FF", F_I_IR_Receive, 107},
    {"81 01 06 35 00 01 FF", F_I_VideoSystem, 88},
    // Tally: every packet of the category is in the group.
    {"81 01 7E 01 0A 00 02 FF", F_I_TALLY, 109},
    {"81 01 7E 01 0A 00 03 FF", F_I_TALLY, 109},
    {"81 01 7E 01 0A 01 00 FF", F_I_TALLY, 109},
    {"81 01 7E 01 0A 01 01 FF", F_I_TALLY, 109},
    {"81 01 7E 01 0A 01 04 FF", F_I_TALLY, 109},
    {"81 01 7E 01 0A 01 05 FF", F_I_TALLY, 109},
    {"81 01 7E 01 0A 01 02 FF", F_I_TALLY, 0},
    {"81 01 7E 01 0A 00 04 FF", F_I_TALLY, 0},
    {"81 01 7E 01 0B 00 02 FF", F_I_TALLY, 0},
    // Unknown category.
    {"81 01 05 00 02 FF", 0, 0},
    // Inquiries.
    {"81 09 04 00 FF", F_I_CAM_PowerInq, 112},
    {"81 09 04 47 FF", F_I_CAM_ZoomPosInq, 113},
    {"81 09 04 38 FF", F_I_CAM_FocusModeInq, 114},
    {"81 09 04 48 FF", F_I_CAM_FocusPosInq, 115},
    {"81 09 04 35 FF", F_I_CAM_WBModeInq, 116},
    {"81 09 04 43 FF", F_I_CAM_RGainInq, 117},
    {"81 09 04 44 FF", F_I_CAM_BGainInq, 118},
    {"81 09 04 39 FF", F_I_CAM_AEModeInq, 119},
    {"81 09 04 4A FF", F_I_CAM_ShutterPosInq, 120},
    {"81 09 04 4B FF", F_I_CAM_IrisPosInq, 121},
    {"81 09 04 4C FF", F_I_CAM_GainPosiInq, 122},
    {"81 09 04 4D FF", F_I_CAM_BrightPosiInq, 123},
    {"81 09 04 3E FF", F_I_CAM_ExpCompModeInq, 124},
    {"81 09 04 4E FF", F_I_CAM_ExpCompPosInq, 125},
    {"81 09 04 42 FF", F_I_CAM_ApertureInq, 126},
    {"81 09 04 3F FF", F_I_CAM_MemoryInq, 127},
    {"81 09 06 06 FF", F_I_SYS_MenuModeInq, 128},
    {"81 09 04 61 FF", F_I_CAM_LR_ReverseInq, 129},
    {"81 09 04 66 FF", F_I_CAM_PictureFlipInq, 130},
    {"81 09 04 22 FF", F_I_CAM_IDInq, 131},
    {"81 09 00 02 FF", F_I_CAM_VersionInq, 0},
    {"81 09 06 23 FF", F_I_VideoSystemInq, 133},
    {"81 09 06 1A FF", F_I_IR_TransferInq, 134},
    {"81 09 06 08 FF", F_I_IR_ReceiveInq, 135},
    {"81 09 06 11 FF", F_I_Pan_tiltMaxSpeedInq, 137},
    {"81 09 06 12 FF", F_I_Pan_tiltPosInq, 138},
    {"81 09 04 33 FF", F_I_Pan_BackLightInq, 139},
    {"81 09 04 00 00 FF", 0, 0},
    {"81 09 06 13 FF", 0, 0},
    {"81 09 7E 01 0A FF", F_I_TALLYInq, 140},
    {"81 09 7E 01 0B FF", F_I_TALLYInq, 141},
    {"81 09 7E 7E 00 FF", F_I_BlockInq, F_T_Block_LensInq},
    {"81 09 7E 7E 01 FF", F_I_BlockInq, F_T_Block_CameraInq},
    {"81 09 7E 7E 02 FF", F_I_BlockInq, F_T_Block_OtherInq},
    {"81 09 7E 7E 03 FF", F_I_BlockInq, F_T_Block_OtherEnlargement1Inq},
    {"81 09 7E 7E 04 FF", F_I_BlockInq, F_T_Block_OtherEnlargement2Inq},
    {"81 09 7E 7E 05 FF", F_I_BlockInq, F_T_Block_OtherEnlargement3Inq},
    {"81 09 7E 7E 06 FF", 0, 0},
    {"81 09 05 00 FF", 0, 0},
};

// Each row is parsed on its own, so the order of the table does not matter. The kind and length
// are checked even for rows that name no function, since an unknown command is still a well-formed
// packet.
TEST(ViscaDecode, EveryRowNamesItsGroupAndFunction) {
    for (const RowCase &c : kRows) {
        SCOPED_TRACE(c.bytes);
        const Parsed p = parse(kNet, c.bytes);
        // Converted a second time because parse returns only the result, and the expected kind and
        // length come from the bytes themselves.
        const std::vector<uint8_t> b = hex(c.bytes);
        // An unknown function does not change the return value: 81 09 06 13 FF still gives 2 with
        // function 0.
        EXPECT_EQ(p.ret, b[1] == 0x09 ? 2 : 1);
        EXPECT_EQ(p.item.viscaType, b[1] == 0x09 ? VISCA_TYPE_INQUIRY : VISCA_TYPE_COMMAND);
        // Every row is a single packet, so the cut must cover all of it, header and FF included:
        // 81 01 06 04 FF gives 5.
        EXPECT_EQ(p.item.packetLen, int(b.size()));
        EXPECT_EQ(p.item.functionItem, c.item);
        EXPECT_EQ(p.item.functionType, c.type);
    }
}

// The parameters a row carries, including the nibble forms: two-nibble
// values mask their high nibbles, four-nibble values do not, and pan-tilt
// positions are signed 16-bit.
struct FieldCase {
    // A packet that carries several parameters appears once for each of them, as the combined zoom
    // and focus position does.
    const char *bytes;
    int32_t ViscaItem::*field;
    // Signed, because a drive with no known direction reports speeds of -1 and positions can be
    // negative.
    int32_t value;
};

// A two-nibble value such as 1A 2B keeps A and B and gives 0xAB; the 7F 7F before it has no
// effect. In the four-nibble form 10 00 00 00, the unmasked 0x10 is shifted by 12 bits and gives
// 0x10000. A pan position of 0F 0F 0F 0F is 0xFFFF, read as -1, and 08 00 00 00 is 0x8000, read as
// -32768. Aperture takes just the low nibble of its last byte, so 01 02 gives 2 and 00 1F gives
// 0x0F.
const FieldCase kFields[] = {
    {"81 01 04 07 25 FF", &ViscaItem::zoomSpeed, 5},
    {"81 01 04 07 37 FF", &ViscaItem::zoomSpeed, 7},
    {"81 01 04 47 01 02 03 04 FF", &ViscaItem::zoomPos, 0x1234},
    {"81 01 04 47 10 00 00 00 FF", &ViscaItem::zoomPos, 0x10000},
    {"81 01 04 08 2A FF", &ViscaItem::focusSpeed, 10},
    {"81 01 04 08 3F FF", &ViscaItem::focusSpeed, 15},
    {"81 01 04 48 0F 0F 0F 0F FF", &ViscaItem::focusPos, 0xFFFF},
    {"81 01 04 48 01 02 03 04 05 06 07 08 FF", &ViscaItem::zoomPos, 0x1234},
    {"81 01 04 48 01 02 03 04 05 06 07 08 FF", &ViscaItem::focusPos, 0x5678},
    {"81 01 04 43 7F 7F 1A 2B FF", &ViscaItem::rGain, 0xAB},
    {"81 01 04 44 00 00 0C 0D FF", &ViscaItem::bGain, 0xCD},
    {"81 01 04 4A 00 00 01 05 FF", &ViscaItem::shutterPos, 0x15},
    {"81 01 04 0C 00 00 01 02 FF", &ViscaItem::gainPos, 0x12},
    {"81 01 04 4D 00 00 00 09 FF", &ViscaItem::brightPos, 0x09},
    {"81 01 04 4E 00 00 00 07 FF", &ViscaItem::expCompPos, 0x07},
    {"81 01 04 4B 00 00 01 02 FF", &ViscaItem::aperture, 2},
    {"81 01 04 42 00 00 00 1F FF", &ViscaItem::aperture, 0x0F},
    {"81 01 04 3F 02 7F FF", &ViscaItem::memoryNum, 0x7F},
    {"81 01 04 49 00 00 00 05 FF", &ViscaItem::saturation, 5},
    {"81 01 04 53 0A FF", &ViscaItem::nr2d, 0x0A},
    {"81 01 04 54 0B FF", &ViscaItem::nr3d, 0x0B},
    {"81 01 06 01 18 14 03 03 FF", &ViscaItem::panSpeed, 0x18},
    {"81 01 06 01 18 14 03 03 FF", &ViscaItem::tiltSpeed, 0x14},
    {"81 01 06 01 18 14 04 03 FF", &ViscaItem::panSpeed, -1},
    {"81 01 06 01 18 14 04 03 FF", &ViscaItem::tiltSpeed, -1},
    {"81 01 06 02 18 14 0F 0F 0F 0F 00 00 00 01 FF", &ViscaItem::panAbs, -1},
    {"81 01 06 02 18 14 0F 0F 0F 0F 00 00 00 01 FF", &ViscaItem::tiltAbs, 1},
    {"81 01 06 02 18 14 0F 0F 0F 0F 00 00 00 01 FF", &ViscaItem::panSpeed, 0x18},
    {"81 01 06 03 01 02 08 00 00 00 07 0F 0F 0F FF", &ViscaItem::panRel, -32768},
    {"81 01 06 03 01 02 08 00 00 00 07 0F 0F 0F FF", &ViscaItem::tiltRel, 32767},
    {"81 01 06 03 01 02 08 00 00 00 07 0F 0F 0F FF", &ViscaItem::tiltSpeed, 2},
    {"81 01 06 35 00 03 FF", &ViscaItem::videoSystem, 3},
    {"81 01 7E 01 0A 01 05 FF", &ViscaItem::tally, 5},
};

// Checks one parameter per row. The group and function numbers themselves are covered by
// EveryRowNamesItsGroupAndFunction.
TEST(ViscaDecode, RowsCarryTheirParameters) {
    for (const FieldCase &c : kFields) {
        SCOPED_TRACE(c.bytes);
        const Parsed p = parse(kNet, c.bytes);
        // Makes sure the packet was recognised at all, so that a field which merely happens to
        // hold the expected value does not pass.
        EXPECT_NE(p.item.functionItem, 0);
        // There is no null check on the pointer to member, so each row of kFields must name a
        // field.
        EXPECT_EQ(p.item.*c.field, c.value);
    }
}

// Which packets each path takes, and what is cut from the received bytes.
struct AcceptCase {
    // The trace label. The bytes alone would not do, since the same packet is tried on both
    // executors.
    const char *what;
    // Points at one of the two namespace-scope executors, which outlive the table. The test
    // dereferences it without a check.
    const ViscaExecutor *exec;
    const char *bytes;
    // A ret of -1 means the header is not for this executor, 0 that the input is no command or
    // inquiry, and 1 or 2 that it is one. A packetLen of 0 means no packet was cut, which can
    // happen even when ret is 1, as with a missing FF.
    int ret, packetLen;
    int32_t item, type;
};

// With 00 00 after the FF the cut is still 6 bytes. Two packets in one read are cut as one of 12
// bytes, so the first FF does not end the cut, and the joined bytes match no row. If another
// header follows the FF but has no end of its own, nothing is cut. Address set gives function 108
// for 4, but for 0 and 9 it keeps the group with function 0. A lone 88 on the serial path returns
// 1, unlike a lone 81 on the network path.
const AcceptCase kAccept[] = {
    {"network: own header", &kNet, "81 01 04 07 02 FF", 1, 6, F_I_CAM_Zoom, 4},
    {"network: other unit", &kNet, "82 01 04 07 02 FF", -1, 6, 0, 0},
    {"network: broadcast", &kNet, "88 01 04 07 02 FF", -1, 6, 0, 0},
    {"network: inquiry", &kNet, "81 09 04 00 FF", 2, 5, F_I_CAM_PowerInq, 112},
    {"network: address set refused", &kNet, "88 30 01 FF", -1, 4, 0, 0},
    {"serial 2: own header", &kSerial2, "82 01 04 07 02 FF", 1, 6, F_I_CAM_Zoom, 4},
    {"serial 2: broadcast", &kSerial2, "88 01 04 07 02 FF", 1, 6, F_I_CAM_Zoom, 4},
    {"serial 2: other unit", &kSerial2, "81 01 04 07 02 FF", -1, 6, 0, 0},
    {"serial 2: inquiry", &kSerial2, "82 09 04 00 FF", 2, 5, F_I_CAM_PowerInq, 112},
    {"serial 2: address set", &kSerial2, "88 30 04 FF", 1, 4, F_I_AddressSet, 108},
    {"serial 2: address set to 9", &kSerial2, "88 30 09 FF", 1, 4, F_I_AddressSet, 0},
    {"serial 2: address set to 0", &kSerial2, "88 30 00 FF", 1, 4, F_I_AddressSet, 0},
    {"serial 2: broadcast cancel", &kSerial2, "88 21 FF", 1, 3, F_I_CommandCancel, 111},
    {"serial 2: broadcast IF clear", &kSerial2, "88 01 00 01 FF", 1, 5, F_I_IF_Clear, 110},
    {"trailing bytes after FF", &kNet, "81 01 04 07 02 FF 00 00", 1, 6, F_I_CAM_Zoom, 4},
    {"two packets taken whole", &kNet, "81 01 04 07 02 FF 81 01 04 07 03 FF", 1, 12, 0, 0},
    {"next header after the FF", &kNet, "81 01 04 07 02 FF 81 01", 1, 0, 0, 0},
    {"no terminator", &kNet, "81 01 04 07 02", 1, 0, 0, 0},
    {"neither command nor inquiry", &kNet, "81 02 04 07 02 FF", 0, 0, 0, 0},
    {"one byte", &kNet, "81", 0, 0, 0, 0},
    {"lone broadcast byte", &kSerial2, "88", 1, 0, 0, 0},
};

// Runs the table on both executors, then checks two results that AcceptCase has no column for: the
// address being set and the bytes kept in the record.
TEST(ViscaDecode, HeaderRulesAndCutting) {
    for (const AcceptCase &c : kAccept) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(*c.exec, c.bytes);
        EXPECT_EQ(p.ret, c.ret);
        EXPECT_EQ(p.item.packetLen, c.packetLen);
        EXPECT_EQ(p.item.functionItem, c.item);
        EXPECT_EQ(p.item.functionType, c.type);
    }
    // This has to use the serial executor, because the network path refuses the broadcast header
    // that address set comes with.
    Parsed p = parse(kSerial2, "88 30 04 FF");
    // The new address is the third byte of the packet. It is reported in the record; the executor
    // passed in is const.
    EXPECT_EQ(p.item.address, 4);
    p = parse(kNet, "81 01 04 07 02 FF 00 00");
    // Only the six bytes up to the FF are compared, which is the packetLen the table expects for
    // this input. The temporary from hex lives until the end of the full expression, so its data
    // pointer is still valid inside memcmp.
    EXPECT_EQ(0, std::memcmp(p.item.packet, hex("81 01 04 07 02 FF").data(), 6));
}

// Covers input that cannot be decoded at all, then packets around the size limit of the record.
TEST(ViscaDecode, MissingInputAndOversizePackets) {
    // Shared by the calls below, which look at nothing but the return value.
    ViscaItem item;
    const uint8_t b[] = {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
    // The length says 6 although there are no bytes, so the pointer has to be tested before
    // anything is read through it.
    EXPECT_EQ(visca_parse_packet(&kNet, nullptr, 6, &item), 0);
    EXPECT_EQ(visca_parse_packet(&kNet, b, 6, nullptr), 0);
    // The bytes are valid, but a length of 0 must keep the decoder from looking at them.
    EXPECT_EQ(visca_parse_packet(&kNet, b, 0, &item), 0);
    EXPECT_EQ(visca_parse_packet(nullptr, b, 6, &item), 0);

    // The record holds 32 bytes: a packet of exactly 32 is kept, one byte
    // more is refused whole and so answered as not executable.
    for (int len : {32, 33, 200}) {
        SCOPED_TRACE(len);
        // The filler must not be FF, since the cut looks for that byte. Zeros leave the one at the
        // end as the sole terminator.
        std::vector<uint8_t> big(size_t(len), 0x00);
        big[0] = 0x81;
        big[1] = 0x01;
        big[2] = 0x04;
        big[3] = 0x18;  // one-push trigger: a row of any length
        // With the terminator in the last place, the packet is exactly len bytes long, which puts
        // 32 and 33 on either side of the limit.
        big.back() = 0xFF;
        ViscaItem it;
        // The header and the kind byte are good, so the result is 1 at all three lengths. A caller
        // cannot tell an oversize packet from the return value and must look at packetLen or the
        // function.
        EXPECT_EQ(visca_parse_packet(&kNet, big.data(), len, &it), 1);
        // An oversize packet is not shortened to 32 bytes: at 33 the length becomes 0 and no
        // function is named.
        EXPECT_EQ(it.packetLen, len <= 32 ? len : 0);
        EXPECT_EQ(it.functionType, len <= 32 ? 18 : 0);
    }
}

// The constructor replaces an address it does not accept instead of failing, so a wrong setting
// ends up answering as unit 1.
TEST(ViscaDecode, ExecutorAddressFallsBackToOne) {
    // Pairs of the address given and the address kept. 0 and 7 are the outermost values kept here;
    // 8 and -1 lie just beyond them and become 1.
    const int cases[][2] = {{0, 0}, {2, 2}, {7, 7}, {8, 1}, {-1, 1}, {0x81, 1}};
    for (const auto &c : cases) {
        ViscaExecutor ex(c[0], 1);
        // Prints the address that was given, since several pairs expect the same result.
        EXPECT_EQ(ex.address, c[1]) << c[0];
    }
}

// The value maps. Bounds are tested in the order each map applies them, so
// crossed target bounds show which one wins.
enum MapFn { CLAMPED, PLAIN, SAFE };
// One call to one of the three maps. They take the same arguments, so a single row type serves
// them all.
struct MapCase {
    const char *what;
    MapFn fn;
    // Either range may fall instead of rise, with its min above its max. The maps differ in what
    // they make of that.
    double srcMin, srcMax, dstMin, dstMax, value, expect;
};

// A falling source of 100 to 0 puts 25 at 0.75 of the way, so CLAMPED and SAFE give 7.5 on a
// target of 0 to 10, while PLAIN gives the target minimum 0. On a target falling from 10 to 0, a
// value of 3 maps to 7, which is both above the maximum 0 and below the minimum 10: CLAMPED
// settles on the maximum, SAFE on the minimum. SAFE still maps a source 5e-7 wide, where halfway
// along gives 5.
const MapCase kMaps[] = {
    {"middle", CLAMPED, 0, 100, 0, 10, 50, 5},
    {"above the source", CLAMPED, 0, 100, 0, 10, 150, 10},
    {"below the source", CLAMPED, 0, 100, 0, 10, -50, 0},
    {"falling source", CLAMPED, 100, 0, 0, 10, 25, 7.5},
    {"falling target", CLAMPED, 0, 10, 10, 0, 3, 0},
    {"narrow source", CLAMPED, 1, 1 + 5e-7, 3, 9, 1, 3},
    {"plain: middle", PLAIN, 0, 10, 0, 100, 5, 50},
    {"plain: not clamped", PLAIN, 0, 10, 0, 100, 20, 200},
    {"plain: falling source", PLAIN, 100, 0, 0, 10, 25, 0},
    {"plain: narrow source", PLAIN, 1, 1 + 5e-7, 3, 9, 1, 3},
    {"safe: middle", SAFE, 0, 100, 0, 10, 50, 5},
    {"safe: above", SAFE, 0, 100, 0, 10, 150, 10},
    {"safe: falling source", SAFE, 100, 0, 0, 10, 25, 7.5},
    {"safe: falling target", SAFE, 0, 10, 10, 0, 3, 10},
    {"safe: 5e-7 source still maps", SAFE, 0, 5e-7, 0, 10, 2.5e-7, 5},
    {"safe: narrow source", SAFE, 1, 1 + 5e-10, 3, 9, 1, 3},
};

TEST(ViscaDecode, ValueMaps) {
    for (const MapCase &c : kMaps) {
        SCOPED_TRACE(c.what);
        // A new MapFn value without a case below would leave this at 0, and a row that expects 0
        // would then pass without calling any map.
        double got = 0;
        switch (c.fn) {
        case CLAMPED: got = visca_map_range_clamped(c.srcMin, c.srcMax, c.dstMin, c.dstMax, c.value); break;
        case PLAIN: got = visca_map_range(c.srcMin, c.srcMax, c.dstMin, c.dstMax, c.value); break;
        case SAFE: got = visca_map_range_safe(c.srcMin, c.srcMax, c.dstMin, c.dstMax, c.value); break;
        }
        // The maps divide in floating point, so results are compared within 1e-9 instead of
        // exactly.
        EXPECT_NEAR(got, c.expect, 1e-9);
    }
}

// Each helper is tried at its edges: characters next to the digit ranges, offsets below zero, null
// text and cut-off byte sequences.
TEST(ViscaDecode, TextHelpers) {
    // The slash and colon sit just outside 0 to 9 in ASCII, and the at sign and G just outside A
    // to F. A lower-case a is not taken as a digit, so hex text for this helper must be in upper
    // case.
    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', -1},
                                           {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'\0', -1}};
    // The second argument is the value expected back for a character that is no digit. Passing -1
    // keeps it apart from the results 0 to 15.
    for (const auto &d : digits) EXPECT_EQ(visca_hex_digit(d.first, -1), d.second) << d.first;

    char buf[16];
    // Filled with a visible character so that any byte written beyond the text shows up.
    std::memset(buf, '#', sizeof buf);
    // The result is the offset just after the text, which the next call takes as its start: 3
    // after abc, then 5 after de.
    EXPECT_EQ(visca_append_text("abc", buf, 0), 3);
    EXPECT_EQ(visca_append_text("de", buf, 3), 5);
    // The length is given because the text has no terminator. The sixth byte must still be the
    // filler.
    EXPECT_EQ(std::string(buf, 6), "abcde#");  // no terminator written
    // A negative offset counts as 0, so one character gives 1 and not -3.
    EXPECT_EQ(visca_append_text("X", buf, -4), 1);
    // Empty text leaves the offset as it was, unlike null text, which is an error and gives -1.
    EXPECT_EQ(visca_append_text("", buf, 5), 5);
    EXPECT_EQ(visca_append_text(nullptr, buf, 0), -1);
    EXPECT_EQ(visca_append_text("a", nullptr, 0), -1);

    // The good sequences are two, three and four bytes long. The bad ones are a continuation byte
    // with no lead, a lead byte followed by plain text, and sequences that stop early. In those,
    // the string's terminator stands where a continuation byte is due, so the check has to stop
    // there and not read on. F8 would start a five-byte form, which UTF-8 does not have.
    const std::pair<const char *, bool> utf8[] = {
        {"", true},
        {"abc", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9D\x84\x9E", true},
        {"\x80", false},
        {"\xC3", false},
        {"\xC3\x41", false},
        {"\xE2\x82", false},
        {"a\xF0\x9D\x84", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},
    };
    // PrintToString escapes the bytes, so a failing sequence can be read in the log even though it
    // is not valid text.
    for (const auto &u : utf8) EXPECT_EQ(utf8_is_valid(u.first), u.second) << testing::PrintToString(u.first);
    // Null counts as invalid, while the empty string above is valid.
    EXPECT_FALSE(utf8_is_valid(nullptr));
}

}  // namespace
