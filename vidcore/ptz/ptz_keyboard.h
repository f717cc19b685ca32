// The joystick keyboard's control object (product 13): four camera slots,
// each with its own VISCA, Pelco, ONVIF or NDI client, of which the camera
// controller assigns the cameras and chooses the current one. Used instead
// of the PTZ control object on that product. Every function refuses (-1,
// 0 or nothing) until PTZ_KB_Control_Init ran and again after
// PTZ_KB_Control_Destroy.
#pragma once

#include "ptz_control.h"

// Declared here too: ptz.h includes this header at its end, so it may be
// read before ptz_control.h has been.
struct PtzClientSettings;
struct PtzSpeedInfo;

#include <cstdint>

constexpr int kKbSlots = 4;

// Slot states of PTZ_KB_Get_Dev_Status.
enum KbDevStatus : int {
    KB_DEV_IDLE = 0,         // not connected, or nothing to report
    KB_DEV_CONNECTED = 1,
    KB_DEV_FAILED = 2,       // connection failed or client not open
    KB_DEV_AUTH_FAILED = 3,  // ONVIF
    KB_DEV_SERIAL_BUSY = 4,  // the serial port belongs to another slot
};

// One preset operation on every camera of the current group.
struct KbPresetRequest {
    uint32_t operation; // 0 recall, 1 set, 2 clear
    uint32_t preset_id; // 0..255
    uint32_t pan_speed, tilt_speed, zoom_speed; // 1..10
};

// The slot arguments: 0..3, or -1 for the current slot.
void PTZ_KB_Set_Current_Dev(int slot);
// Brackets a rewrite of the slots: serial clients stay closed and commands
// are refused until the last end, which reopens the serial owner's client.
void PTZ_KB_Config_Begin();
void PTZ_KB_Config_End();
PtzSpeedInfo PTZ_KB_Get_Speed_Info();
// A copy of the assigned settings; zero-filled for a slot above 3. A null
// destination is ignored.
void PTZ_KB_Get_Dev_Config(PtzClientSettings *dst, int slot);
int PTZ_KB_Get_Dev_Status(int slot); // KbDevStatus
int PTZ_KB_Get_Onvif_Status(int slot);
int PTZ_KB_Get_Visca_Status(int slot);
// Assigns a camera to a slot (protocol 0 empties it) and opens its client
// when it may: 0, -1 refused or failed, -2 ONVIF connection failed.
int PTZ_KB_Set_Dev_Config(PtzClientSettings settings, int slot);
// The VISCA-over-IP cameras that answer a search of that many seconds.
SonyViscaDeviceMap PTZ_KB_Search_Sony_Devices(int seconds);
// Runs the preset on each eligible slot at once and writes "slots" into the
// reply: 0, -1 bad request, -2 not usable now, -3 a slot's dispatch failed.
int PTZ_KB_Group_Preset(const KbPresetRequest &req, Json &reply);
// Raw VISCA bytes to the current slot's camera, under that slot's lock,
// waiting for its reply (VISCA-over-IP framing for protocol 8): the VISCA
// client's result, or -1 when the slot has no VISCA client (protocols 1, 3
// and 8 have one).
int PTZ_KB_Send_Raw_Reply(const uint8_t *bytes, int len);
