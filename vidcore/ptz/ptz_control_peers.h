// The PTZ control object's two tables of calls, kept apart so the calls can
// be followed (and replaced by recorders in the unit tests) in one place:
// - its test seams, the subsystem's own parts and the board as they are:
//   the Pelco client and receivers, the serial PTZ port, the keyboard
//   control and the board's lines (PtzControlSeams);
// - its up-calls into the neighbours above it, the VISCA server and client,
//   the ONVIF client, the media player and the NDI receiver, which answer
//   "not there" until the wiring installs their real functions
//   (PtzControlHooks).
#pragma once

#include "ptz_control.h"

#include "../board/board.h"

class Framework;

struct PtzControlSeams {
    // Board.
    int (*baudrate_from_id)(int baudrate_id);
    void (*serial_mode_gpio_init)();
    PtzContext *(*ptz_context_of)(Framework &fw);
    int (*ptz_set_opt)(PtzContext *ctx, int op, int *data);
    // Pelco client and receivers.
    int (*Init_PELCOD_Client)(PelcoClient *client, int baudrate_id, int address);
    int (*Init_PELCOP_Client)(PelcoClient *client, int baudrate_id, int address);
    int (*pelco_client_close)(PelcoClient *client);
    int (*Send_PELCOD_JSON_CMD)(PelcoClient *client, const Json &req);
    int (*Send_PELCOP_JSON_CMD)(PelcoClient *client, const Json &req);
    int (*Send_PELCOD_CMD)(PelcoClient *client, const NdiPtzCmd &cmd);
    int (*Send_PELCOP_CMD)(PelcoClient *client, const NdiPtzCmd &cmd);
    int (*Send_VISCAIP_TO_PELCOD_CMD)(PelcoClient *client, const ViscaItem *item);
    int (*Send_VISCAIP_TO_PELCOP_CMD)(PelcoClient *client, const ViscaItem *item);
    void (*pelco_receiver_init)(PelcoReceiver *rx, int d_address, int p_address, PtzMessageFn callback);
    int (*pelco_receiver_set_address)(PelcoReceiver *rx, int side, int address);
    // Serial PTZ port.
    int (*Serial_StartThr)(PTZSerialPort *port, const PtzSerialStart &start);
    int (*Serial_CloseThr)(PTZSerialPort *port);
    int (*Set_Mode)(PTZSerialPort *port, int mode);
    int (*Set_Addr)(PTZSerialPort *port, int type, int address);
    int (*Set_Serial_Baudrate)(PTZSerialPort *port, int baud);
    int (*serial_queue_and_write)(PTZSerialPort *port, int source, const uint8_t *bytes, int count);
    // Keyboard control (product 13).
    int (*PTZ_KB_Control_Init)(const PtzAttr &attr, ProductConfig *cfg);
    void (*PTZ_KB_Control_Destroy)();
};

// The seams in use. Change them only while no PTZ control call runs.
PtzControlSeams &ptz_control_seams();
// Puts the real functions back.
void ptz_control_seams_reset();

// The VISCA calls come first (PtzViscaHooks, ptz.h).
struct PtzControlHooks : PtzViscaHooks {
    // ONVIF client.
    Onvif_Client *(*Onvif_Client_New)();
    void (*Onvif_Client_Delete)(Onvif_Client *client);
    int (*Onvif_Client_SetOnvifSourceInfo)(Onvif_Client *client, OnvifSourceInfo *info);
    int (*Onvif_Client_GetConnectStatus)(Onvif_Client *client);
    int (*Onvif_Client_Onvif_Transmit)(Onvif_Client *client, const Json &req, Json &reply);
    std::string (*Onvif_Client_GetRtspUrl)(Onvif_Client *client);
    // Media player and NDI receiver.
    int (*MediaPlayer_GetShowMode)();
    int (*MediaPlayer_uvc_ctrl)(const Json &req, Json &reply);
    void (*MediaPlayer_uvc_ptz_ctrl)(const NdiPtzCmd &cmd);
    void (*MediaPlayer_uvc_viscaip_ctrl)(const ViscaItem *item);
    int (*ndi_pull_ptz_ctrl)(Json req, int slot, Json *reply);
    int (*ndi_pull_is_connected)(int slot);
};

// The up-calls in use. Change them only while no PTZ control call runs.
PtzControlHooks &ptz_control_hooks();
// What ptz_control_hooks_reset puts back, where the wiring installs them.
PtzControlHooks &ptz_control_hooks_installed();
// Puts back what the wiring installed.
void ptz_control_hooks_reset();
