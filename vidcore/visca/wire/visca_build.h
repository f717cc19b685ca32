// VISCA packet builders: one function per command or inquiry the client
// sends. Each fills data and length of a packet (leaving its replies alone)
// and never fails.
//
// VISCA data bytes are 7-bit and 0xFF ends a message, so out-of-range
// arguments are clamped rather than let through: speeds OR-ed into a
// sub-command byte to 0..7 (a wider value would turn tele into wide),
// whole-byte parameters to 0..0x7F, and the header keeps the low 4 bits of
// the address. A built message holds exactly one 0xFF, its last byte.
#pragma once

#include "visca_wire.h"

// Commands (8x 01 ...): answered with ACK and completion.
void ViscaBuild_Power_On(ViscaPacket &pkt, int address);
void ViscaBuild_Power_Off(ViscaPacket &pkt, int address);
void ViscaBuild_Zoom_Stop(ViscaPacket &pkt, int address);
void ViscaBuild_Zoom_Tele(ViscaPacket &pkt, int address);
void ViscaBuild_Zoom_Wide(ViscaPacket &pkt, int address);
void ViscaBuild_Zoom_TeleVariable(ViscaPacket &pkt, int address, int p);
void ViscaBuild_Zoom_WideVariable(ViscaPacket &pkt, int address, int p);
void ViscaBuild_Focus_Stop(ViscaPacket &pkt, int address);
void ViscaBuild_Focus_Far(ViscaPacket &pkt, int address);
void ViscaBuild_Focus_Near(ViscaPacket &pkt, int address);
void ViscaBuild_Focus_FarVariable(ViscaPacket &pkt, int address, int p);
void ViscaBuild_Focus_NearVariable(ViscaPacket &pkt, int address, int p);
void ViscaBuild_Focus_Auto(ViscaPacket &pkt, int address);
void ViscaBuild_Focus_Manual(ViscaPacket &pkt, int address);
void ViscaBuild_Focus_OnePushTrigger(ViscaPacket &pkt, int address);
void ViscaBuild_WB_Auto(ViscaPacket &pkt, int address);
void ViscaBuild_WB_Indoor(ViscaPacket &pkt, int address);
void ViscaBuild_WB_Outdoor(ViscaPacket &pkt, int address);
void ViscaBuild_WB_OnePush(ViscaPacket &pkt, int address);
void ViscaBuild_WB_ATW(ViscaPacket &pkt, int address);
void ViscaBuild_WB_Manual(ViscaPacket &pkt, int address);
void ViscaBuild_RGain_Reset(ViscaPacket &pkt, int address);
void ViscaBuild_RGain_Up(ViscaPacket &pkt, int address);
void ViscaBuild_RGain_Down(ViscaPacket &pkt, int address);
void ViscaBuild_BGain_Reset(ViscaPacket &pkt, int address);
void ViscaBuild_BGain_Up(ViscaPacket &pkt, int address);
void ViscaBuild_BGain_Down(ViscaPacket &pkt, int address);
void ViscaBuild_AE_FullAuto(ViscaPacket &pkt, int address);
void ViscaBuild_AE_Manual(ViscaPacket &pkt, int address);
void ViscaBuild_AE_ShutterPriority(ViscaPacket &pkt, int address);
void ViscaBuild_AE_IrisPriority(ViscaPacket &pkt, int address);
void ViscaBuild_AE_Bright(ViscaPacket &pkt, int address);
void ViscaBuild_Bright_Reset(ViscaPacket &pkt, int address);
void ViscaBuild_Bright_Up(ViscaPacket &pkt, int address);
void ViscaBuild_Bright_Down(ViscaPacket &pkt, int address);
void ViscaBuild_Shutter_Reset(ViscaPacket &pkt, int address);
void ViscaBuild_Shutter_Up(ViscaPacket &pkt, int address);
void ViscaBuild_Shutter_Down(ViscaPacket &pkt, int address);
void ViscaBuild_Aperture_Reset(ViscaPacket &pkt, int address);
void ViscaBuild_Aperture_Up(ViscaPacket &pkt, int address);
void ViscaBuild_Aperture_Down(ViscaPacket &pkt, int address);
void ViscaBuild_Gain_Reset(ViscaPacket &pkt, int address);
void ViscaBuild_Gain_Up(ViscaPacket &pkt, int address);
void ViscaBuild_Gain_Down(ViscaPacket &pkt, int address);
void ViscaBuild_Backlight_On(ViscaPacket &pkt, int address);
void ViscaBuild_Backlight_Off(ViscaPacket &pkt, int address);
void ViscaBuild_Cam_Generic2(ViscaPacket &pkt, int address, int pp, int qq);
void ViscaBuild_Cam_Generic3(ViscaPacket &pkt, int address, int pp, int qq, int rr);
void ViscaBuild_Memory_Reset(ViscaPacket &pkt, int address, int pp);
void ViscaBuild_Memory_Set(ViscaPacket &pkt, int address, int pp);
void ViscaBuild_Memory_Recall(ViscaPacket &pkt, int address, int pp);
void ViscaBuild_LRReverse_On(ViscaPacket &pkt, int address);
void ViscaBuild_LRReverse_Off(ViscaPacket &pkt, int address);
void ViscaBuild_PictureFlip_On(ViscaPacket &pkt, int address);
void ViscaBuild_PictureFlip_Off(ViscaPacket &pkt, int address);
void ViscaBuild_PanTilt_Generic2(ViscaPacket &pkt, int address, int pp, int qq);
void ViscaBuild_Menu_On(ViscaPacket &pkt, int address);
void ViscaBuild_Menu_Off(ViscaPacket &pkt, int address);
void ViscaBuild_Menu_Back(ViscaPacket &pkt, int address);
void ViscaBuild_Menu_Ok(ViscaPacket &pkt, int address);
void ViscaBuild_PTZ_Drive(ViscaPacket &pkt, int address, int vv, int ww, int pp, int qq);
void ViscaBuild_PTZ_Up(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_Down(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_Left(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_Right(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_UpLeft(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_UpRight(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_DownLeft(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_DownRight(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_Stop(ViscaPacket &pkt, int address, int vv, int ww);
void ViscaBuild_PTZ_Home(ViscaPacket &pkt, int address);
void ViscaBuild_Tally_Generic(ViscaPacket &pkt, int address, int pp, int qq);
void ViscaBuild_Tally_On(ViscaPacket &pkt, int address);
void ViscaBuild_Tally_Off(ViscaPacket &pkt, int address);
void ViscaBuild_TallyMode_0(ViscaPacket &pkt, int address);
void ViscaBuild_TallyMode_1(ViscaPacket &pkt, int address);
void ViscaBuild_TallyMode_2(ViscaPacket &pkt, int address);
void ViscaBuild_TallyMode_3(ViscaPacket &pkt, int address);

// Program and preview tally lamp, always to camera 1: pp = 1 with the
// program flag set, else 2 with the preview flag set, else 0.
void ViscaBuild_Tally_Lamp(ViscaPacket &pkt, int program, int preview);

// Inquiries (8x 09 ...): answered with y0 50, data, FF.
void ViscaBuild_Inq_Generic(ViscaPacket &pkt, int address, int pp, int qq);
void ViscaBuild_Inq_FocusMode(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_WBMode(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_RGain(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_BGain(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_AEMode(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_Shutter(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_Iris(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_Gain(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_Bright(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_Backlight(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_Menu(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_PanTiltMaxSpeed(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_Tally(ViscaPacket &pkt, int address);
void ViscaBuild_Inq_TallyMode(ViscaPacket &pkt, int address);
// Position inquiry, always to camera 1; the answer is collected and dropped.
void ViscaBuild_Inq_Position(ViscaPacket &pkt);
