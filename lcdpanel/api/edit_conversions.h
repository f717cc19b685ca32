// The main window's choice-list rows and the daemon's values of the fan
// mode, the NDI mode id and the PTZ control protocol, both ways.
#pragma once

#include <cstdint>

int fanModeToEditIndex(int32_t fan_mode);
int editIndexToFanMode(uint32_t row);
int modeIdToEditIndex(int32_t mode_id);
int editIndexToModeId(int32_t row);
// list_variant 1: the long list; work_mode_id 1 makes protocol 9 selectable.
int32_t ptzProtocolToEditRow(int32_t protocol, int32_t list_variant, int32_t work_mode_id);
int32_t editRowToPtzProtocol(int32_t row, int32_t list_variant, int32_t work_mode_id);
