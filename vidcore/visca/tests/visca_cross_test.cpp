// The client's builders against the server's decoder: every message the
// client can send to camera 1, taken under network rules, must name the
// group and function (and carry the parameter) the decoder gives that
// command. Builders the server has no entry for decode to function 0 and so
// draw the error reply.
#include <gtest/gtest.h>

#include <functional>

#include "visca_build.h"
#include "visca_decode.h"

namespace {

// One row of kCross: a builder call and what the decoder must make of its bytes. It is a plain
// aggregate filled in order by ROW and ROWF, so adding or moving a member means changing both
// macros.
struct CrossCase {
    // The source text of the call, arguments included. It serves only as the trace label, so a
    // failure names the builder and its values.
    const char *call;
    // Wraps the call so that one loop can run builders with different argument lists. The lambdas
    // capture nothing, so each row must spell out its arguments as constants.
    std::function<void(ViscaPacket &)> build;
    // Both are 0 when no entry matches. A nonzero item with type 0 means that the group was
    // recognised but the function was not, as for ViscaBuild_Tally_Generic with 0x7F, 0x7F.
    int32_t item, type;
    int32_t ViscaItem::*field;  // a parameter the message carries, or null
    // What the decoder must read back, which can differ from the argument given. A zoom speed of
    // 21 comes back as 7 and a memory number of 300 as 0x7F: out-of-range arguments are limited,
    // not cut to their low bits, which would give 5 and 0x2C.
    int32_t value;
};

// The commas inside the call are protected by its own parentheses, so the whole call is one macro
// argument. The lambda parameter has to be called p because the rows name it. The null field makes
// the test skip the parameter check.
#define ROW(call, item, type) {#call, [](ViscaPacket &p) { call; }, item, type, nullptr, 0}
// Takes the bare member name and turns it into a pointer to member, so the field must be an
// int32_t of ViscaItem.
#define ROWF(call, item, type, field, value) {#call, [](ViscaPacket &p) { call; }, item, type, &ViscaItem::field, value}

// The camera number 1 in these rows must match the executor's address in the test, or the decoder
// would refuse the header. ViscaBuild_Inq_Position takes no camera number but is held to the same
// header rule. The tally rows that name function 109 differ only in the parameter:
// ViscaBuild_TallyMode_2 has to give 4 and ViscaBuild_TallyMode_3 has to give 5, so without the
// field check a mix-up between them would pass.
const CrossCase kCross[] = {
    ROW(ViscaBuild_Power_On(p, 1), F_I_CAM_Power, 1),
    ROW(ViscaBuild_Power_Off(p, 1), F_I_CAM_Power, 2),
    ROW(ViscaBuild_Zoom_Stop(p, 1), F_I_CAM_Zoom, 3),
    ROW(ViscaBuild_Zoom_Tele(p, 1), F_I_CAM_Zoom, 4),
    ROW(ViscaBuild_Zoom_Wide(p, 1), F_I_CAM_Zoom, 5),
    ROWF(ViscaBuild_Zoom_TeleVariable(p, 1, 5), F_I_CAM_Zoom, 6, zoomSpeed, 5),
    ROWF(ViscaBuild_Zoom_TeleVariable(p, 1, 21), F_I_CAM_Zoom, 6, zoomSpeed, 7),
    ROWF(ViscaBuild_Zoom_WideVariable(p, 1, 7), F_I_CAM_Zoom, 7, zoomSpeed, 7),
    ROW(ViscaBuild_Focus_Stop(p, 1), F_I_CAM_Focus, 9),
    ROW(ViscaBuild_Focus_Far(p, 1), F_I_CAM_Focus, 10),
    ROW(ViscaBuild_Focus_Near(p, 1), F_I_CAM_Focus, 11),
    ROWF(ViscaBuild_Focus_FarVariable(p, 1, 3), F_I_CAM_Focus, 12, focusSpeed, 3),
    ROWF(ViscaBuild_Focus_NearVariable(p, 1, 4), F_I_CAM_Focus, 13, focusSpeed, 4),
    ROW(ViscaBuild_Focus_Auto(p, 1), F_I_CAM_Focus, 16),
    ROW(ViscaBuild_Focus_Manual(p, 1), F_I_CAM_Focus, 17),
    ROW(ViscaBuild_Focus_OnePushTrigger(p, 1), F_I_CAM_Focus, 18),
    ROW(ViscaBuild_WB_Auto(p, 1), F_I_CAM_WB, 19),
    ROW(ViscaBuild_WB_Indoor(p, 1), F_I_CAM_WB, 20),
    ROW(ViscaBuild_WB_Outdoor(p, 1), F_I_CAM_WB, 21),
    ROW(ViscaBuild_WB_OnePush(p, 1), F_I_CAM_WB, 22),
    ROW(ViscaBuild_WB_ATW(p, 1), F_I_CAM_WB, 23),
    ROW(ViscaBuild_WB_Manual(p, 1), F_I_CAM_WB, 24),
    ROW(ViscaBuild_RGain_Reset(p, 1), F_I_CAM_RGain, 34),
    ROW(ViscaBuild_RGain_Up(p, 1), F_I_CAM_RGain, 35),
    ROW(ViscaBuild_RGain_Down(p, 1), F_I_CAM_RGain, 36),
    ROW(ViscaBuild_BGain_Reset(p, 1), F_I_CAM_BGain, 38),
    ROW(ViscaBuild_BGain_Up(p, 1), F_I_CAM_BGain, 39),
    ROW(ViscaBuild_BGain_Down(p, 1), F_I_CAM_BGain, 40),
    ROW(ViscaBuild_AE_FullAuto(p, 1), F_I_CAM_AE, 42),
    ROW(ViscaBuild_AE_Manual(p, 1), F_I_CAM_AE, 43),
    ROW(ViscaBuild_AE_ShutterPriority(p, 1), F_I_CAM_AE, 44),
    ROW(ViscaBuild_AE_IrisPriority(p, 1), F_I_CAM_AE, 45),
    ROW(ViscaBuild_AE_Bright(p, 1), F_I_CAM_AE, F_T_CAM_AE_Bright),
    ROW(ViscaBuild_Bright_Reset(p, 1), F_I_CAM_Bright, 55),
    ROW(ViscaBuild_Bright_Up(p, 1), F_I_CAM_Bright, 56),
    ROW(ViscaBuild_Bright_Down(p, 1), F_I_CAM_Bright, 57),
    ROW(ViscaBuild_Shutter_Reset(p, 1), F_I_CAM_Shutter, 47),
    ROW(ViscaBuild_Shutter_Up(p, 1), F_I_CAM_Shutter, 48),
    ROW(ViscaBuild_Shutter_Down(p, 1), F_I_CAM_Shutter, 49),
    ROW(ViscaBuild_Aperture_Reset(p, 1), F_I_CAM_Aperture, 67),
    ROW(ViscaBuild_Aperture_Up(p, 1), F_I_CAM_Aperture, 68),
    ROW(ViscaBuild_Aperture_Down(p, 1), F_I_CAM_Aperture, 69),
    ROW(ViscaBuild_Gain_Reset(p, 1), F_I_CAM_Gain, 51),
    ROW(ViscaBuild_Gain_Up(p, 1), F_I_CAM_Gain, 52),
    ROW(ViscaBuild_Gain_Down(p, 1), F_I_CAM_Gain, 53),
    ROW(ViscaBuild_Backlight_On(p, 1), F_I_CAM_BackLight, F_T_CAM_Backlight_On),
    ROW(ViscaBuild_Backlight_Off(p, 1), F_I_CAM_BackLight, F_T_CAM_Backlight_Off),
    // The generic builders carry whatever the caller asks; bytes no entry
    // knows show they pass through to the error reply.
    ROW(ViscaBuild_Cam_Generic2(p, 1, 0x7F, 0x7F), 0, 0),
    ROW(ViscaBuild_Cam_Generic3(p, 1, 0x7F, 0x7F, 0x7F), 0, 0),
    ROWF(ViscaBuild_Memory_Reset(p, 1, 5), F_I_CAM_Memory, 71, memoryNum, 5),
    ROWF(ViscaBuild_Memory_Set(p, 1, 6), F_I_CAM_Memory, 72, memoryNum, 6),
    ROWF(ViscaBuild_Memory_Recall(p, 1, 300), F_I_CAM_Memory, 73, memoryNum, 0x7F),
    ROW(ViscaBuild_LRReverse_On(p, 1), F_I_CAM_LR_Reverse, 74),
    ROW(ViscaBuild_LRReverse_Off(p, 1), F_I_CAM_LR_Reverse, 75),
    ROW(ViscaBuild_PictureFlip_On(p, 1), F_I_CAM_PictureFlip, 76),
    ROW(ViscaBuild_PictureFlip_Off(p, 1), F_I_CAM_PictureFlip, 77),
    ROW(ViscaBuild_PanTilt_Generic2(p, 1, 0x7F, 0x7F), 0, 0),
    ROW(ViscaBuild_Menu_On(p, 1), F_I_SYS_Menu, 89),
    ROW(ViscaBuild_Menu_Off(p, 1), F_I_SYS_Menu, 90),
    ROW(ViscaBuild_Menu_Back(p, 1), F_I_SYS_Menu, 91),
    ROW(ViscaBuild_Menu_Ok(p, 1), F_I_SYS_Menu, 92),
    // A drive with no known direction stays in the group with speeds -1.
    ROWF(ViscaBuild_PTZ_Drive(p, 1, 5, 5, 0x7F, 0x7F), F_I_Pan_tiltDrive, 0, panSpeed, -1),
    ROWF(ViscaBuild_PTZ_Up(p, 1, 0x18, 0x14), F_I_Pan_tiltDrive, 93, panSpeed, 0x18),
    ROWF(ViscaBuild_PTZ_Down(p, 1, 0x18, 0x14), F_I_Pan_tiltDrive, 94, tiltSpeed, 0x14),
    ROW(ViscaBuild_PTZ_Left(p, 1, 1, 1), F_I_Pan_tiltDrive, 95),
    ROW(ViscaBuild_PTZ_Right(p, 1, 1, 1), F_I_Pan_tiltDrive, 96),
    ROW(ViscaBuild_PTZ_UpLeft(p, 1, 1, 1), F_I_Pan_tiltDrive, 97),
    ROW(ViscaBuild_PTZ_UpRight(p, 1, 1, 1), F_I_Pan_tiltDrive, 98),
    ROW(ViscaBuild_PTZ_DownLeft(p, 1, 1, 1), F_I_Pan_tiltDrive, 99),
    ROW(ViscaBuild_PTZ_DownRight(p, 1, 1, 1), F_I_Pan_tiltDrive, 100),
    ROWF(ViscaBuild_PTZ_Stop(p, 1, 300, 2), F_I_Pan_tiltDrive, 101, panSpeed, 0x7F),
    ROW(ViscaBuild_PTZ_Home(p, 1), F_I_Pan_tiltDrive, 104),
    ROW(ViscaBuild_Tally_Generic(p, 1, 0x7F, 0x7F), F_I_TALLY, 0),
    ROWF(ViscaBuild_Tally_On(p, 1), F_I_TALLY, 109, tally, 2),
    ROWF(ViscaBuild_Tally_Off(p, 1), F_I_TALLY, 109, tally, 3),
    ROWF(ViscaBuild_TallyMode_0(p, 1), F_I_TALLY, 109, tally, 0),
    ROWF(ViscaBuild_TallyMode_1(p, 1), F_I_TALLY, 109, tally, 1),
    ROWF(ViscaBuild_TallyMode_2(p, 1), F_I_TALLY, 109, tally, 4),
    ROWF(ViscaBuild_TallyMode_3(p, 1), F_I_TALLY, 109, tally, 5),
    // The lamp message (3F 05) is a preset command the server does not know.
    ROW(ViscaBuild_Tally_Lamp(p, 1, 1), 0, 0),
    ROW(ViscaBuild_Inq_Generic(p, 1, 0x7F, 0x7F), 0, 0),
    ROW(ViscaBuild_Inq_FocusMode(p, 1), F_I_CAM_FocusModeInq, 114),
    ROW(ViscaBuild_Inq_WBMode(p, 1), F_I_CAM_WBModeInq, 116),
    ROW(ViscaBuild_Inq_RGain(p, 1), F_I_CAM_RGainInq, 117),
    ROW(ViscaBuild_Inq_BGain(p, 1), F_I_CAM_BGainInq, 118),
    ROW(ViscaBuild_Inq_AEMode(p, 1), F_I_CAM_AEModeInq, 119),
    ROW(ViscaBuild_Inq_Shutter(p, 1), F_I_CAM_ShutterPosInq, 120),
    ROW(ViscaBuild_Inq_Iris(p, 1), F_I_CAM_IrisPosInq, 121),
    ROW(ViscaBuild_Inq_Gain(p, 1), F_I_CAM_GainPosiInq, 122),
    ROW(ViscaBuild_Inq_Bright(p, 1), F_I_CAM_BrightPosiInq, 123),
    ROW(ViscaBuild_Inq_Backlight(p, 1), F_I_Pan_BackLightInq, 139),
    ROW(ViscaBuild_Inq_Menu(p, 1), F_I_SYS_MenuModeInq, 128),
    ROW(ViscaBuild_Inq_PanTiltMaxSpeed(p, 1), F_I_Pan_tiltMaxSpeedInq, 137),
    ROW(ViscaBuild_Inq_Tally(p, 1), F_I_TALLYInq, 140),
    ROW(ViscaBuild_Inq_TallyMode(p, 1), F_I_TALLYInq, 141),
    // The client's position inquiry (06 13) is not the one the server
    // answers (06 12).
    ROW(ViscaBuild_Inq_Position(p), 0, 0),
};

// Runs each builder and hands its bytes straight to visca_parse_packet, with no connection between
// them. A change to the bytes on one side alone therefore fails here.
TEST(ViscaCrossCheck, EveryBuilderDecodesToItsFunction) {
    // Address 1 with a second argument of 0 selects the network rules, under which only the header
    // 81 is taken.
    const ViscaExecutor net(1, 0);
    for (const CrossCase &c : kCross) {
        SCOPED_TRACE(c.call);
        // A new packet for each row keeps one builder's bytes from reaching the next row.
        ViscaPacket pkt;
        c.build(pkt);
        // A message needs at least a header, a kind byte and the closing FF, and the checks below
        // read data[1]. ASSERT leaves the whole test, so the rows after a failing one are not run.
        ASSERT_GT(pkt.length, 2);
        ViscaItem item;
        const int r = visca_parse_packet(&net, pkt.data, pkt.length, &item);
        // The return value tells the kind of message, not whether a function was found: 09 in the
        // second byte gives 2 and 01 gives 1. ViscaBuild_Cam_Generic2 with unknown bytes still has
        // to give 1.
        EXPECT_EQ(r, pkt.data[1] == 0x09 ? 2 : 1);
        // The decoder must take the message whole. A builder that counted stray bytes after its FF
        // would come out longer than the packet cut from it.
        EXPECT_EQ(item.packetLen, pkt.length);
        EXPECT_EQ(item.functionItem, c.item);
        EXPECT_EQ(item.functionType, c.type);
        // Reading through a null pointer to member is undefined, so rows made by ROW must stop
        // here.
        if (c.field) {
            // The dot binds tighter than the member-pointer operator, so this reads item through
            // c.field without parentheses.
            EXPECT_EQ(item.*c.field, c.value);
        }
    }
}

}  // namespace
