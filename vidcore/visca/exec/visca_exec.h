// The VISCA server's executors: each decoded command or inquiry becomes
// requests of the device's own JSON API, and the API's replies become the
// VISCA answer.
#pragma once

#include "api_types.h"
#include "../wire/visca_decode.h"
#include "../wire/visca_wire.h"

#include <cstdint>
#include <functional>

// The API message function the executors send their requests through
// (the framework's internal-message entry once the server started). An
// empty function makes every call raise std::runtime_error.
using ViscaApiFn = std::function<int(const Json &req, Json &reply)>;
void visca_set_api(ViscaApiFn fn);
// Calls the function installed; raises when none is.
int visca_api_call(const Json &req, Json &reply);

// Milliseconds of the menu-mode pacing of pan-tilt commands; tests replace
// it (an empty function restores the wall clock) and reset the stamp.
void visca_exec_set_clock(std::function<int64_t()> now_ms);
void visca_exec_reset_menu_stamp();

// The head of a request: target path and group, group, and opt when not
// empty.
Json visca_api_request(const char *path, const char *target_group, const char *group, const char *opt);
// 1 when the reply's status is "00000", -1 for another text or an empty
// reply; raises when the status is missing or not a text.
int visca_reply_ok(const Json &reply);
// 2 when the reply reports success and `out` is ready, else -1.
int visca_inquiry_result(const Json &reply, const ViscaReply &out);

// The output format names by VISCA video-system code (12 of them).
extern const char *const kViscaVideoSystems[12];

// The command executors: 1 carried out, -1 refused or failed.
int Exec_Visca_Item_AddressSet(ViscaItem *item);
int Exec_Visca_Item_Power(ViscaItem *item);
int Exec_Visca_Item_Zoom(ViscaItem *item);
int Exec_Visca_Item_Focus(ViscaItem *item);
int Exec_Visca_Item_WB(ViscaItem *item);
int Exec_Visca_Item_RGain(ViscaItem *item);
int Exec_Visca_Item_BGain(ViscaItem *item);
int Exec_Visca_Item_AE(ViscaItem *item);
int Exec_Visca_Item_Shutter(ViscaItem *item);
int Exec_Visca_Item_Gain(ViscaItem *item);
int Exec_Visca_Item_Bright(ViscaItem *item);
int Exec_Visca_Item_ExpComp(ViscaItem *item);
int Exec_Visca_Item_BackLight(ViscaItem *item);
int Exec_Visca_Item_Aperture(ViscaItem *item);
int Exec_Visca_Item_Memory(ViscaItem *item);
int Exec_Visca_Item_LR_Reverse(ViscaItem *item);
int Exec_Visca_Item_PictureFlip(ViscaItem *item);
int Exec_Visca_Item_Flip(ViscaItem *item);
int Exec_Visca_Item_ColorSaturation(ViscaItem *item);
int Exec_Visca_Item_2D(ViscaItem *item);
int Exec_Visca_Item_3D(ViscaItem *item);
int Exec_Visca_Item_Flicker(ViscaItem *item);
int Exec_Visca_Item_VideoSystem(ViscaItem *item);
int Exec_Visca_Item_Menu(ViscaItem *item);
int Exec_Visca_Item_IR_Receive(ViscaItem *item);
int Exec_Visca_Item_Pan_tiltDrive(ViscaItem *item);
int Exec_Visca_Item_TALLY(ViscaItem *item);

// The inquiry executors: 2 with the answer in reply->msg (byte 0 a
// placeholder), -1 refused.
int Exec_Visca_Item_PowerInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_ZoomPosInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_FocusModeInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_FocusPosInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_WBModeInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_RGainInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_BGainInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_AEModeInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_ShutterPosInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_IrisPosInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_GainPosiInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_BrightPosiInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_ExpCompModeInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_ExpCompPosInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_ApertureInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_MemoryInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_MenuModeInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_LR_ReverseInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_PictureFlipInq(ViscaItem *item, ViscaReply *reply);
// The ID and the IR-transfer inquiries share one: always refused.
int Exec_Visca_Item_IDInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_VideoSystemInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_IR_ReceiveInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_Pan_tiltPosInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_Pan_BackLightInq(ViscaItem *item, ViscaReply *reply);
int Exec_Visca_Item_TALLYInq(ViscaItem *item, ViscaReply *reply);
