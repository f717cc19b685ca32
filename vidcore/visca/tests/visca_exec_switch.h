// The executors by function group, for the tests and the fuzzer (the
// server's own dispatch adds the block inquiries, forwarding and logging).
#pragma once

#include "visca_exec.h"

// 1 or 2 as the executor answered, -1 refused, 0 for a group without an
// executor here.
inline int visca_exec_switch(ViscaItem *item, ViscaReply *reply) {
    // functionItem alone picks the executor; functionType is left for the executor to read. The
    // item is dereferenced unchecked, so it must not be null, while a null attr inside it is for
    // the executor to refuse, as the Zoom one does with -1. Whatever an executor throws passes
    // straight through to the caller.
    switch (item->functionItem) {
    // The executors from here down to the tally command get the item alone, so reply keeps
    // whatever the caller had in it.
    case F_I_AddressSet: return Exec_Visca_Item_AddressSet(item);
    case F_I_CAM_Power: return Exec_Visca_Item_Power(item);
    case F_I_CAM_Zoom: return Exec_Visca_Item_Zoom(item);
    case F_I_CAM_Focus: return Exec_Visca_Item_Focus(item);
    case F_I_CAM_WB: return Exec_Visca_Item_WB(item);
    case F_I_CAM_RGain: return Exec_Visca_Item_RGain(item);
    case F_I_CAM_BGain: return Exec_Visca_Item_BGain(item);
    case F_I_CAM_AE: return Exec_Visca_Item_AE(item);
    case F_I_CAM_Shutter: return Exec_Visca_Item_Shutter(item);
    case F_I_CAM_Gain: return Exec_Visca_Item_Gain(item);
    case F_I_CAM_Bright: return Exec_Visca_Item_Bright(item);
    case F_I_CAM_ExpComp: return Exec_Visca_Item_ExpComp(item);
    case F_I_CAM_BackLight: return Exec_Visca_Item_BackLight(item);
    // Depends on the on-screen menu: the executor asks for its state first, then steps the iris or
    // sends a menu key.
    case F_I_CAM_Aperture: return Exec_Visca_Item_Aperture(item);
    case F_I_CAM_Memory: return Exec_Visca_Item_Memory(item);
    case F_I_CAM_LR_Reverse: return Exec_Visca_Item_LR_Reverse(item);
    case F_I_CAM_PictureFlip: return Exec_Visca_Item_PictureFlip(item);
    case F_I_CAM_Flip: return Exec_Visca_Item_Flip(item);
    case F_I_CAM_ColorSaturation: return Exec_Visca_Item_ColorSaturation(item);
    case F_I_CAM_2D: return Exec_Visca_Item_2D(item);
    case F_I_CAM_3D: return Exec_Visca_Item_3D(item);
    case F_I_CAM_Flicker: return Exec_Visca_Item_Flicker(item);
    case F_I_VideoSystem: return Exec_Visca_Item_VideoSystem(item);
    case F_I_SYS_Menu: return Exec_Visca_Item_Menu(item);
    case F_I_IR_Receive: return Exec_Visca_Item_IR_Receive(item);
    // Asks for the menu state too. In an open menu a move becomes a menu key, and a repeat within
    // 400 ms is dropped with result 1, so a 1 from here does not prove that anything moved.
    case F_I_Pan_tiltDrive: return Exec_Visca_Item_Pan_tiltDrive(item);
    case F_I_TALLY: return Exec_Visca_Item_TALLY(item);
    // The inquiries also take reply and write their answer into it; a 2 goes together with
    // reply->ready being 1.
    case F_I_CAM_PowerInq: return Exec_Visca_Item_PowerInq(item, reply);
    case F_I_CAM_ZoomPosInq: return Exec_Visca_Item_ZoomPosInq(item, reply);
    case F_I_CAM_FocusModeInq: return Exec_Visca_Item_FocusModeInq(item, reply);
    case F_I_CAM_FocusPosInq: return Exec_Visca_Item_FocusPosInq(item, reply);
    case F_I_CAM_WBModeInq: return Exec_Visca_Item_WBModeInq(item, reply);
    case F_I_CAM_RGainInq: return Exec_Visca_Item_RGainInq(item, reply);
    case F_I_CAM_BGainInq: return Exec_Visca_Item_BGainInq(item, reply);
    case F_I_CAM_AEModeInq: return Exec_Visca_Item_AEModeInq(item, reply);
    case F_I_CAM_ShutterPosInq: return Exec_Visca_Item_ShutterPosInq(item, reply);
    case F_I_CAM_IrisPosInq: return Exec_Visca_Item_IrisPosInq(item, reply);
    case F_I_CAM_GainPosiInq: return Exec_Visca_Item_GainPosiInq(item, reply);
    case F_I_CAM_BrightPosiInq: return Exec_Visca_Item_BrightPosiInq(item, reply);
    case F_I_CAM_ExpCompModeInq: return Exec_Visca_Item_ExpCompModeInq(item, reply);
    case F_I_CAM_ExpCompPosInq: return Exec_Visca_Item_ExpCompPosInq(item, reply);
    case F_I_CAM_ApertureInq: return Exec_Visca_Item_ApertureInq(item, reply);
    case F_I_CAM_MemoryInq: return Exec_Visca_Item_MemoryInq(item, reply);
    case F_I_SYS_MenuModeInq: return Exec_Visca_Item_MenuModeInq(item, reply);
    case F_I_CAM_LR_ReverseInq: return Exec_Visca_Item_LR_ReverseInq(item, reply);
    case F_I_CAM_PictureFlipInq: return Exec_Visca_Item_PictureFlipInq(item, reply);
    // Both groups share one executor, which answers -1 without asking the API. Listing them gives
    // that refusal instead of the 0 below.
    case F_I_CAM_IDInq:
    case F_I_IR_TransferInq: return Exec_Visca_Item_IDInq(item, reply);
    case F_I_VideoSystemInq: return Exec_Visca_Item_VideoSystemInq(item, reply);
    case F_I_IR_ReceiveInq: return Exec_Visca_Item_IR_ReceiveInq(item, reply);
    case F_I_Pan_tiltPosInq: return Exec_Visca_Item_Pan_tiltPosInq(item, reply);
    case F_I_Pan_BackLightInq: return Exec_Visca_Item_Pan_BackLightInq(item, reply);
    case F_I_TALLYInq: return Exec_Visca_Item_TALLYInq(item, reply);
    // Keeps "no executor was called" apart from -1, where one ran and refused.
    default: return 0;
    }
}
