// The panel keys of products 20 and 23: one key event turned into at most
// one request by the panel key mode, and the request builders the key
// threads share.
#pragma once

#include "config_document.h"

struct PanelMotionState {
    int active = 0;
    int zoom_moving = 0;
    int focus_moving = 0;
    int pan_moving = 0;
    int tilt_moving = 0;
    int diagonal_moving = 0;
};

// Builders: each fills the message it is given (members in their order).
void RemoteCtrl_Cmd_PtzOp(Json &message, int opid);
void RemoteCtrl_Cmd_Preset(Json &message, int opid, int id);
void RemoteCtrl_Cmd_Power(Json &message, int on);

// Stops every motion when one runs: true when it built the request.
bool RemoteCtrl_Panel_StopMotion(Json &message, PanelMotionState *motion);

// One key event (key, key_mode as the reader gives them) in panel key
// mode `mode`: fills `message` (left empty for none) and answers the next
// mode. `base_mode` is the mode the preset modes return to.
int RemoteCtrl_Panel_Key(int mode, int key, int key_mode, Json &message, int run_status, const Json &ptz_setup,
                         const Json &camera_setup, const Json &ptz_setup_focus, const Json &storage_setup,
                         const Json &empty, PanelMotionState *motion);

// The exposure mode's step of one direction key (short release) and the
// command it builds (direction 0 down, 1 up, 2 left, 3 right), shown on the
// user-interface program.
int RemoteCtrl_Panel_Exposure(int mode, int key, int key_mode, Json &message, int run_status, const Json &ptz_setup,
                              const Json &camera_setup);
void RemoteCtrl_Panel_ExposureCmd(Json &message, const Json &camera_setup, const Json &ptz_setup, int direction);
void RemoteCtrl_Cmd_ExposureReset(Json &message);
// Hands an IR remote code to the user-interface program's menu.
int RemoteCtrl_Panel_NotifyCurKey(int code);

class Framework;
// The panel key handler: takes the keys of the product's family from its
// queues until the input side stops (every 10 ms while idle on products 20
// and 23, else 100 ms); products without a key family return at once.
void input_msg_handler_thr(Framework &fw);
