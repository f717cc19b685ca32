#include "visca_build.h"

#include <initializer_list>

#include "log.h"

namespace {

// Broadcast 0x88 stays reachable; anything above the address nibble would
// make a reply header or a data byte out of the header.
uint8_t header(int address) { return static_cast<uint8_t>(0x80 | (address & 0x0F)); }

uint8_t byte7(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 0x7F ? 0x7F : v); }

// A speed above 7 would spill into the neighbouring sub-command nibble.
uint8_t speed(uint8_t sub, int p) { return static_cast<uint8_t>(sub | (p < 0 ? 0 : p > 7 ? 7 : p)); }

void put(ViscaPacket &pkt, uint8_t head, std::initializer_list<uint8_t> body) {
    int n = 0;
    pkt.data[n++] = head;
    for (uint8_t b : body) pkt.data[n++] = b;
    pkt.data[n++] = VISCA_TERMINATOR;
    pkt.length = n;
}

}  // namespace

void ViscaBuild_Power_On(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x00, 0x02});
}
void ViscaBuild_Power_Off(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x00, 0x03});
}
void ViscaBuild_Zoom_Stop(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x07, 0x00});
}
void ViscaBuild_Zoom_Tele(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x07, 0x02});
}
void ViscaBuild_Zoom_Wide(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x07, 0x03});
}
void ViscaBuild_Zoom_TeleVariable(ViscaPacket &pkt, int address, int p) {
    put(pkt, header(address), {0x01, 0x04, 0x07, speed(0x20, p)});
}
void ViscaBuild_Zoom_WideVariable(ViscaPacket &pkt, int address, int p) {
    put(pkt, header(address), {0x01, 0x04, 0x07, speed(0x30, p)});
}
void ViscaBuild_Focus_Stop(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x08, 0x00});
}
void ViscaBuild_Focus_Far(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x08, 0x02});
}
void ViscaBuild_Focus_Near(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x08, 0x03});
}
void ViscaBuild_Focus_FarVariable(ViscaPacket &pkt, int address, int p) {
    put(pkt, header(address), {0x01, 0x04, 0x08, speed(0x20, p)});
}
void ViscaBuild_Focus_NearVariable(ViscaPacket &pkt, int address, int p) {
    put(pkt, header(address), {0x01, 0x04, 0x08, speed(0x30, p)});
}
void ViscaBuild_Focus_Auto(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x38, 0x02});
}
void ViscaBuild_Focus_Manual(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x38, 0x03});
}
void ViscaBuild_Focus_OnePushTrigger(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x18, 0x01});
}
void ViscaBuild_WB_Auto(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x35, 0x00});
}
void ViscaBuild_WB_Indoor(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x35, 0x01});
}
void ViscaBuild_WB_Outdoor(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x35, 0x02});
}
void ViscaBuild_WB_OnePush(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x35, 0x03});
}
void ViscaBuild_WB_ATW(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x35, 0x04});
}
void ViscaBuild_WB_Manual(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x35, 0x05});
}
void ViscaBuild_RGain_Reset(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x03, 0x00});
}
void ViscaBuild_RGain_Up(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x03, 0x02});
}
void ViscaBuild_RGain_Down(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x03, 0x03});
}
void ViscaBuild_BGain_Reset(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x04, 0x00});
}
void ViscaBuild_BGain_Up(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x04, 0x02});
}
void ViscaBuild_BGain_Down(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x04, 0x03});
}
void ViscaBuild_AE_FullAuto(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x39, 0x00});
}
void ViscaBuild_AE_Manual(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x39, 0x03});
}
void ViscaBuild_AE_ShutterPriority(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x39, 0x0A});
}
void ViscaBuild_AE_IrisPriority(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x39, 0x0B});
}
void ViscaBuild_AE_Bright(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x39, 0x0D});
}
void ViscaBuild_Bright_Reset(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0D, 0x00});
}
void ViscaBuild_Bright_Up(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0D, 0x02});
}
void ViscaBuild_Bright_Down(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0D, 0x03});
}
void ViscaBuild_Shutter_Reset(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0A, 0x00});
}
void ViscaBuild_Shutter_Up(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0A, 0x02});
}
void ViscaBuild_Shutter_Down(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0A, 0x03});
}
void ViscaBuild_Aperture_Reset(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0B, 0x00});
}
void ViscaBuild_Aperture_Up(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0B, 0x02});
}
void ViscaBuild_Aperture_Down(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0B, 0x03});
}
void ViscaBuild_Gain_Reset(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0C, 0x00});
}
void ViscaBuild_Gain_Up(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0C, 0x02});
}
void ViscaBuild_Gain_Down(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x0C, 0x03});
}
void ViscaBuild_Backlight_On(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x33, 0x02});
}
void ViscaBuild_Backlight_Off(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x33, 0x03});
}
void ViscaBuild_Cam_Generic2(ViscaPacket &pkt, int address, int pp, int qq) {
    put(pkt, header(address), {0x01, 0x04, byte7(pp), byte7(qq)});
}
void ViscaBuild_Cam_Generic3(ViscaPacket &pkt, int address, int pp, int qq, int rr) {
    put(pkt, header(address), {0x01, 0x04, byte7(pp), byte7(qq), byte7(rr)});
}
void ViscaBuild_Memory_Reset(ViscaPacket &pkt, int address, int pp) {
    put(pkt, header(address), {0x01, 0x04, 0x3F, 0x00, byte7(pp)});
}
void ViscaBuild_Memory_Set(ViscaPacket &pkt, int address, int pp) {
    put(pkt, header(address), {0x01, 0x04, 0x3F, 0x01, byte7(pp)});
}
void ViscaBuild_Memory_Recall(ViscaPacket &pkt, int address, int pp) {
    put(pkt, header(address), {0x01, 0x04, 0x3F, 0x02, byte7(pp)});
}
void ViscaBuild_LRReverse_On(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x61, 0x02});
}
void ViscaBuild_LRReverse_Off(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x61, 0x03});
}
void ViscaBuild_PictureFlip_On(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x66, 0x02});
}
void ViscaBuild_PictureFlip_Off(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x04, 0x66, 0x03});
}
void ViscaBuild_PanTilt_Generic2(ViscaPacket &pkt, int address, int pp, int qq) {
    put(pkt, header(address), {0x01, 0x06, byte7(pp), byte7(qq)});
}
void ViscaBuild_Menu_On(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x06, 0x06, 0x02});
}
void ViscaBuild_Menu_Off(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x06, 0x06, 0x03});
}
void ViscaBuild_Menu_Back(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x06, 0x06, 0x04});
}
void ViscaBuild_Menu_Ok(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x06, 0x06, 0x05});
}
void ViscaBuild_PTZ_Drive(ViscaPacket &pkt, int address, int vv, int ww, int pp, int qq) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), byte7(pp), byte7(qq)});
}
void ViscaBuild_PTZ_Up(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x03, 0x01});
}
void ViscaBuild_PTZ_Down(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x03, 0x02});
}
void ViscaBuild_PTZ_Left(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x01, 0x03});
}
void ViscaBuild_PTZ_Right(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x02, 0x03});
}
void ViscaBuild_PTZ_UpLeft(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x01, 0x01});
}
void ViscaBuild_PTZ_UpRight(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x02, 0x01});
}
void ViscaBuild_PTZ_DownLeft(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x01, 0x02});
}
void ViscaBuild_PTZ_DownRight(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x02, 0x02});
}
void ViscaBuild_PTZ_Stop(ViscaPacket &pkt, int address, int vv, int ww) {
    put(pkt, header(address), {0x01, 0x06, 0x01, byte7(vv), byte7(ww), 0x03, 0x03});
}
void ViscaBuild_PTZ_Home(ViscaPacket &pkt, int address) {
    LOGD("Home \n");
    put(pkt, header(address), {0x01, 0x06, 0x04});
}
void ViscaBuild_Tally_Generic(ViscaPacket &pkt, int address, int pp, int qq) {
    put(pkt, header(address), {0x01, 0x7E, 0x01, 0x0A, byte7(pp), byte7(qq)});
}
void ViscaBuild_Tally_On(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x7E, 0x01, 0x0A, 0x00, 0x02});
}
void ViscaBuild_Tally_Off(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x7E, 0x01, 0x0A, 0x00, 0x03});
}
void ViscaBuild_TallyMode_0(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x7E, 0x01, 0x0A, 0x01, 0x00});
}
void ViscaBuild_TallyMode_1(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x7E, 0x01, 0x0A, 0x01, 0x01});
}
void ViscaBuild_TallyMode_2(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x7E, 0x01, 0x0A, 0x01, 0x04});
}
void ViscaBuild_TallyMode_3(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x01, 0x7E, 0x01, 0x0A, 0x01, 0x05});
}
void ViscaBuild_Inq_Generic(ViscaPacket &pkt, int address, int pp, int qq) {
    put(pkt, header(address), {0x09, byte7(pp), byte7(qq)});
}
void ViscaBuild_Inq_FocusMode(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x38});
}
void ViscaBuild_Inq_WBMode(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x35});
}
void ViscaBuild_Inq_RGain(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x43});
}
void ViscaBuild_Inq_BGain(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x44});
}
void ViscaBuild_Inq_AEMode(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x39});
}
void ViscaBuild_Inq_Shutter(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x4A});
}
void ViscaBuild_Inq_Iris(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x4B});
}
void ViscaBuild_Inq_Gain(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x4C});
}
void ViscaBuild_Inq_Bright(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x4D});
}
void ViscaBuild_Inq_Backlight(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x04, 0x33});
}
void ViscaBuild_Inq_Menu(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x06, 0x06});
}
void ViscaBuild_Inq_PanTiltMaxSpeed(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x06, 0x11});
}
void ViscaBuild_Inq_Tally(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x7E, 0x01, 0x0A});
}
void ViscaBuild_Inq_TallyMode(ViscaPacket &pkt, int address) {
    put(pkt, header(address), {0x09, 0x7E, 0x01, 0x0B});
}
void ViscaBuild_Tally_Lamp(ViscaPacket &pkt, int program, int preview) {
    const uint8_t pp = program ? 1 : preview ? 2 : 0;
    put(pkt, 0x81, {0x01, 0x04, 0x3F, 0x05, pp});
}
void ViscaBuild_Inq_Position(ViscaPacket &pkt) { put(pkt, 0x81, {0x09, 0x06, 0x13}); }
