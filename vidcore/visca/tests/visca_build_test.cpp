/*
 * Checks the VISCA message builders in two ways: against exact bytes for chosen arguments, and
 * against general rules of form for out-of-range ones. Both tests are table driven, and each row
 * keeps a builder call as text next to a lambda that makes it, so a failure names the call. The
 * first test gets its bytes through build(), while the second fills its own packet so that it can
 * also look at what a builder must not touch. No state is shared, and each call works on a fresh
 * packet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "visca_build.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies out the first p.length bytes, so a comparison covers length as well as content. Bytes
// after p.length are dropped here; the second test checks those.
Bytes build(const std::function<void(ViscaPacket &)> &f) {
    ViscaPacket p;
    f(p);
    return Bytes(p.data, p.data + p.length);
}

// Expands to two initialisers, so a row {B(call), {bytes}} fills call, f and want in that order.
// The call has to name its packet p, the lambda's parameter.
#define B(call) #call, [](ViscaPacket &p) { call; }
// The same with the address and the parameters given by the caller.
#define H(call) {#call, [](ViscaPacket &p, int a, int v) { (void)a, (void)v; call; }}

// Headers and the placement of each parameter form, with the arguments
// clamped to what a 7-bit VISCA data byte can carry.
TEST(ViscaBuild, HeadersAndParameters) {
    // The header is 0x80 plus the low four bits of the address: 8 gives 0x88 and 0x7F gives 0x8F.
    // Variable zoom and focus put the direction in the high nibble and a speed held to 0..7 in the
    // low one, so near focus at 200 is 0x30 + 7 = 0x37. ViscaBuild_Tally_Lamp takes two flags and
    // no address, which is why its header stays 0x81 when the first argument is 0.
    const struct {
        const char *call;
        std::function<void(ViscaPacket &)> f;
        Bytes want;
    } cases[] = {
        {B(ViscaBuild_Power_On(p, 1)), {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}},
        {B(ViscaBuild_Power_On(p, 7)), {0x87, 0x01, 0x04, 0x00, 0x02, 0xFF}},
        {B(ViscaBuild_Power_On(p, 0x81)), {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}},
        {B(ViscaBuild_Power_On(p, 8)), {0x88, 0x01, 0x04, 0x00, 0x02, 0xFF}},
        {B(ViscaBuild_Power_On(p, 0x7F)), {0x8F, 0x01, 0x04, 0x00, 0x02, 0xFF}},
        {B(ViscaBuild_Zoom_TeleVariable(p, 1, 7)), {0x81, 0x01, 0x04, 0x07, 0x27, 0xFF}},
        // Unclamped, 21 would give 0x35: zoom wide.
        {B(ViscaBuild_Zoom_TeleVariable(p, 1, 21)), {0x81, 0x01, 0x04, 0x07, 0x27, 0xFF}},
        {B(ViscaBuild_Zoom_TeleVariable(p, 1, -3)), {0x81, 0x01, 0x04, 0x07, 0x20, 0xFF}},
        {B(ViscaBuild_Zoom_WideVariable(p, 2, 5)), {0x82, 0x01, 0x04, 0x07, 0x35, 0xFF}},
        {B(ViscaBuild_Focus_FarVariable(p, 1, 3)), {0x81, 0x01, 0x04, 0x08, 0x23, 0xFF}},
        {B(ViscaBuild_Focus_NearVariable(p, 1, 200)), {0x81, 0x01, 0x04, 0x08, 0x37, 0xFF}},
        {B(ViscaBuild_Memory_Recall(p, 1, 5)), {0x81, 0x01, 0x04, 0x3F, 0x02, 0x05, 0xFF}},
        // Unclamped, 300 would give 0x2C, another preset; 0xFF would end the message.
        {B(ViscaBuild_Memory_Recall(p, 1, 300)), {0x81, 0x01, 0x04, 0x3F, 0x02, 0x7F, 0xFF}},
        {B(ViscaBuild_Memory_Set(p, 1, 0xFF)), {0x81, 0x01, 0x04, 0x3F, 0x01, 0x7F, 0xFF}},
        {B(ViscaBuild_Memory_Reset(p, 1, -1)), {0x81, 0x01, 0x04, 0x3F, 0x00, 0x00, 0xFF}},
        {B(ViscaBuild_Cam_Generic3(p, 1, 0x01, 0x02, 0x03)), {0x81, 0x01, 0x04, 0x01, 0x02, 0x03, 0xFF}},
        {B(ViscaBuild_PanTilt_Generic2(p, 1, 0x04, 0x05)), {0x81, 0x01, 0x06, 0x04, 0x05, 0xFF}},
        {B(ViscaBuild_PTZ_Drive(p, 1, 0x18, 0x14, 0x03, 0x01)), {0x81, 0x01, 0x06, 0x01, 0x18, 0x14, 0x03, 0x01, 0xFF}},
        {B(ViscaBuild_PTZ_UpLeft(p, 3, 0x18, 0x14)), {0x83, 0x01, 0x06, 0x01, 0x18, 0x14, 0x01, 0x01, 0xFF}},
        {B(ViscaBuild_PTZ_Stop(p, 1, 0x100, 0x80)), {0x81, 0x01, 0x06, 0x01, 0x7F, 0x7F, 0x03, 0x03, 0xFF}},
        {B(ViscaBuild_PTZ_Home(p, 1)), {0x81, 0x01, 0x06, 0x04, 0xFF}},
        {B(ViscaBuild_Tally_Generic(p, 1, 0x01, 0x04)), {0x81, 0x01, 0x7E, 0x01, 0x0A, 0x01, 0x04, 0xFF}},
        {B(ViscaBuild_Tally_Lamp(p, 1, 1)), {0x81, 0x01, 0x04, 0x3F, 0x05, 0x01, 0xFF}},
        {B(ViscaBuild_Tally_Lamp(p, 0, 1)), {0x81, 0x01, 0x04, 0x3F, 0x05, 0x02, 0xFF}},
        {B(ViscaBuild_Tally_Lamp(p, 0, 0)), {0x81, 0x01, 0x04, 0x3F, 0x05, 0x00, 0xFF}},
        {B(ViscaBuild_Inq_Generic(p, 2, 0x04, 0x47)), {0x82, 0x09, 0x04, 0x47, 0xFF}},
        {B(ViscaBuild_Inq_TallyMode(p, 1)), {0x81, 0x09, 0x7E, 0x01, 0x0B, 0xFF}},
        {B(ViscaBuild_Inq_Position(p)), {0x81, 0x09, 0x06, 0x13, 0xFF}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists every failing call.
    for (const auto &c : cases) EXPECT_EQ(build(c.f), c.want) << c.call;
}

// Whatever the arguments, every builder gives one well-formed message and
// leaves the rest of the packet alone.
TEST(ViscaBuild, HostileArgumentsStillGiveOneMessage) {
    // In these rows a goes in as the address and v fills all remaining parameters at once.
    // ViscaBuild_Tally_Lamp reads a as its first flag, and ViscaBuild_Inq_Position uses neither.
    // The table is written by hand, so a new builder is covered here only once it gets a row.
    const struct {
        const char *call;
        std::function<void(ViscaPacket &, int, int)> f;
    } builders[] = {
        H(ViscaBuild_Power_On(p, a)),
        H(ViscaBuild_Power_Off(p, a)),
        H(ViscaBuild_Zoom_Stop(p, a)),
        H(ViscaBuild_Zoom_Tele(p, a)),
        H(ViscaBuild_Zoom_Wide(p, a)),
        H(ViscaBuild_Zoom_TeleVariable(p, a, v)),
        H(ViscaBuild_Zoom_WideVariable(p, a, v)),
        H(ViscaBuild_Focus_Stop(p, a)),
        H(ViscaBuild_Focus_Far(p, a)),
        H(ViscaBuild_Focus_Near(p, a)),
        H(ViscaBuild_Focus_FarVariable(p, a, v)),
        H(ViscaBuild_Focus_NearVariable(p, a, v)),
        H(ViscaBuild_Focus_Auto(p, a)),
        H(ViscaBuild_Focus_Manual(p, a)),
        H(ViscaBuild_Focus_OnePushTrigger(p, a)),
        H(ViscaBuild_WB_Auto(p, a)),
        H(ViscaBuild_WB_Indoor(p, a)),
        H(ViscaBuild_WB_Outdoor(p, a)),
        H(ViscaBuild_WB_OnePush(p, a)),
        H(ViscaBuild_WB_ATW(p, a)),
        H(ViscaBuild_WB_Manual(p, a)),
        H(ViscaBuild_RGain_Reset(p, a)),
        H(ViscaBuild_RGain_Up(p, a)),
        H(ViscaBuild_RGain_Down(p, a)),
        H(ViscaBuild_BGain_Reset(p, a)),
        H(ViscaBuild_BGain_Up(p, a)),
        H(ViscaBuild_BGain_Down(p, a)),
        H(ViscaBuild_AE_FullAuto(p, a)),
        H(ViscaBuild_AE_Manual(p, a)),
        H(ViscaBuild_AE_ShutterPriority(p, a)),
        H(ViscaBuild_AE_IrisPriority(p, a)),
        H(ViscaBuild_AE_Bright(p, a)),
        H(ViscaBuild_Bright_Reset(p, a)),
        H(ViscaBuild_Bright_Up(p, a)),
        H(ViscaBuild_Bright_Down(p, a)),
        H(ViscaBuild_Shutter_Reset(p, a)),
        H(ViscaBuild_Shutter_Up(p, a)),
        H(ViscaBuild_Shutter_Down(p, a)),
        H(ViscaBuild_Aperture_Reset(p, a)),
        H(ViscaBuild_Aperture_Up(p, a)),
        H(ViscaBuild_Aperture_Down(p, a)),
        H(ViscaBuild_Gain_Reset(p, a)),
        H(ViscaBuild_Gain_Up(p, a)),
        H(ViscaBuild_Gain_Down(p, a)),
        H(ViscaBuild_Backlight_On(p, a)),
        H(ViscaBuild_Backlight_Off(p, a)),
        H(ViscaBuild_Cam_Generic2(p, a, v, v)),
        H(ViscaBuild_Cam_Generic3(p, a, v, v, v)),
        H(ViscaBuild_Memory_Reset(p, a, v)),
        H(ViscaBuild_Memory_Set(p, a, v)),
        H(ViscaBuild_Memory_Recall(p, a, v)),
        H(ViscaBuild_LRReverse_On(p, a)),
        H(ViscaBuild_LRReverse_Off(p, a)),
        H(ViscaBuild_PictureFlip_On(p, a)),
        H(ViscaBuild_PictureFlip_Off(p, a)),
        H(ViscaBuild_PanTilt_Generic2(p, a, v, v)),
        H(ViscaBuild_Menu_On(p, a)),
        H(ViscaBuild_Menu_Off(p, a)),
        H(ViscaBuild_Menu_Back(p, a)),
        H(ViscaBuild_Menu_Ok(p, a)),
        H(ViscaBuild_PTZ_Drive(p, a, v, v, v, v)),
        H(ViscaBuild_PTZ_Up(p, a, v, v)),
        H(ViscaBuild_PTZ_Down(p, a, v, v)),
        H(ViscaBuild_PTZ_Left(p, a, v, v)),
        H(ViscaBuild_PTZ_Right(p, a, v, v)),
        H(ViscaBuild_PTZ_UpLeft(p, a, v, v)),
        H(ViscaBuild_PTZ_UpRight(p, a, v, v)),
        H(ViscaBuild_PTZ_DownLeft(p, a, v, v)),
        H(ViscaBuild_PTZ_DownRight(p, a, v, v)),
        H(ViscaBuild_PTZ_Stop(p, a, v, v)),
        H(ViscaBuild_PTZ_Home(p, a)),
        H(ViscaBuild_Tally_Generic(p, a, v, v)),
        H(ViscaBuild_Tally_On(p, a)),
        H(ViscaBuild_Tally_Off(p, a)),
        H(ViscaBuild_TallyMode_0(p, a)),
        H(ViscaBuild_TallyMode_1(p, a)),
        H(ViscaBuild_TallyMode_2(p, a)),
        H(ViscaBuild_TallyMode_3(p, a)),
        H(ViscaBuild_Tally_Lamp(p, a, v)),
        H(ViscaBuild_Inq_Generic(p, a, v, v)),
        H(ViscaBuild_Inq_FocusMode(p, a)),
        H(ViscaBuild_Inq_WBMode(p, a)),
        H(ViscaBuild_Inq_RGain(p, a)),
        H(ViscaBuild_Inq_BGain(p, a)),
        H(ViscaBuild_Inq_AEMode(p, a)),
        H(ViscaBuild_Inq_Shutter(p, a)),
        H(ViscaBuild_Inq_Iris(p, a)),
        H(ViscaBuild_Inq_Gain(p, a)),
        H(ViscaBuild_Inq_Bright(p, a)),
        H(ViscaBuild_Inq_Backlight(p, a)),
        H(ViscaBuild_Inq_Menu(p, a)),
        H(ViscaBuild_Inq_PanTiltMaxSpeed(p, a)),
        H(ViscaBuild_Inq_Tally(p, a)),
        H(ViscaBuild_Inq_TallyMode(p, a)),
        H(ViscaBuild_Inq_Position(p)),
    };
    // Pairs of a and v. 0xFF is the terminator itself, and -1 becomes 0xFF when cut to a byte;
    // 1000 is 0x3E8, whose low byte 0xE8 has the top bit set; the last pair takes the two ends of
    // int.
    const int hostile[][2] = {{0xFF, 0xFF}, {-1, -1}, {1000, 1000}, {0x7FFFFFFF, INT32_MIN}};
    for (const auto &b : builders) {
        for (const auto &h : hostile) {
            ViscaPacket p;
            // 0x55 marks bytes not yet written. As it differs from 0xFF, a length that runs past
            // the written bytes fails the terminator check.
            std::fill(std::begin(p.data), std::end(p.data), 0x55);
            // One reply is put in beforehand to show that building a message neither clears nor
            // extends the list.
            p.replies.resize(1);
            b.f(p, h[0], h[1]);
            SCOPED_TRACE(testing::Message() << b.call << " with " << h[0] << ", " << h[1]);
            // These two are ASSERTs because length is used as an index below: 0 would read
            // p.data[-1]. Four bytes are a header, the command or inquiry byte, at least one more
            // and the terminator.
            ASSERT_GE(p.length, 4);
            ASSERT_LE(p.length, VISCA_MESSAGE_MAX);
            // The low nibble follows from the address, which the first test covers.
            EXPECT_EQ(p.data[0] & 0xF0, 0x80);
            EXPECT_TRUE(p.data[1] == 0x01 || p.data[1] == 0x09);
            // The header is left out since its top bit is set by design. With the bytes between it
            // and the end at most 0x7F, 0xFF can stand only at the end, so a receiver that cuts at
            // 0xFF sees one message.
            for (int i = 1; i < p.length - 1; ++i) EXPECT_LE(p.data[i], 0x7F) << "byte " << i;
            EXPECT_EQ(p.data[p.length - 1], 0xFF);
            // ASSERT stops at the first overwritten byte instead of reporting each byte of a long
            // overrun.
            for (int i = p.length; i < VISCA_MESSAGE_MAX; ++i) ASSERT_EQ(p.data[i], 0x55) << "byte " << i;
            EXPECT_EQ(p.replies.size(), 1u);
        }
    }
}

}  // namespace
