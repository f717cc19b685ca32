// Operation codes ("opid") of the /ptz "control" operation, as the PTZ
// receivers of the device hand their moves to it.
#pragma once

enum PtzOpid : int {
    OP_PAN_LEFT = 2,
    OP_PAN_RIGHT = 4,
    OP_PAN_STOP = 6,
    OP_TILT_UP = 8,
    OP_TILT_DOWN = 10,
    OP_TILT_STOP = 12,
    OP_ZOOM_TELE = 14,
    OP_ZOOM_WIDE = 16,
    OP_ZOOM_STOP = 18,
    OP_FOCUS_NEAR = 20,
    OP_FOCUS_FAR = 22,
    OP_FOCUS_STOP = 24,
    OP_SET_PRESET = 26,
    OP_CLEAR_PRESET = 27,
    OP_CALL_PRESET = 29,
    OP_UP_LEFT = 31,
    OP_UP_RIGHT = 32,
    OP_DOWN_LEFT = 33,
    OP_DOWN_RIGHT = 34,
    OP_PAN_TILT_STOP = 35,
    OP_FOCUS_SCALED = 39,
};
