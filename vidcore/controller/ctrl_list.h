// The controller state: one camera in one window or the four cameras of a
// group in four quarters, the camera under control, and the threads that
// open the streams and keep the control links up.
#pragma once

#include "api_types.h"
#include "device_list.h"
#include "group_list.h"

#include <string>

// Starts the controller from the "ctrl_list" section (threads, view); 0.
int ctrl_list_init(const Json &section);
// Closes the view and the slots, joins the threads.
void ctrl_list_destroy();
// Opens the recorded view again / closes it (the media player's start and
// stop); ctrl_list_init ends with the start.
void ctrl_list_start();
void ctrl_list_close();
// Whether ctrl_list_init ran (and ctrl_list_destroy did not yet).
bool ctrl_list_initialised();

// 0; -1 bad argument or missing device/group; -5 a view change under way;
// -7 (set_ctrl_cam in the four-channel view) the camera is in 10 groups.
int ctrl_list_set_vo_mode(int vo_mode);
int ctrl_list_set_ctrl_cam(int cam_id);
int ctrl_list_set_1chn_and_ctrl_cam(int cam_id);
int ctrl_list_set_ctrl_group(int group_id);
int ctrl_list_set_ctrl_group_dev(int group_dev_id);
// Change notices of the device and group lists (no lock of theirs held).
void ctrl_list_refresh_ctrl_cam(const DEVICE_INFO &d, int reopen);
void ctrl_list_refresh_ctrl_group(const CL_GROUP_INFO &g, int position);
// -2 outside a started four-channel view, else the slots' result.
int ctrl_list_group_preset(const Json &request, Json &data);

int ctrl_list_get_vo_mode();
int ctrl_list_get_ctrl_cam_id();
int ctrl_list_get_ctrl_group_id();
int ctrl_list_get_ctrl_group_dev_id();
int ctrl_list_get_busy();
int ctrl_list_get_connect_status();
// The camera of the current channel, 0 when none.
int ctrl_list_current_cam();
// The "get_ctrl_list" reply data.
void ctrl_list_get_status_json(Json &data);
// Everything that reply is made of, as text: while it stays the same, so
// does the reply (the records are there by their generation).
std::string ctrl_list_status_signature();

// One reconnect check (the thread runs one a second).
void ctrl_list_reconnect_check();
// Puts the object back to its initial values (tests; no thread may run).
void ctrl_list_reset();

// The keyboard's settings load and tally, which the start, the release and
// the status reply reach.
#include "ptzkeyboard_shortcut.h"
#include "ptzkeyboard_tally.h"

// The address a channel opener plays: with the login, percent-encoded,
// right after an "rtsp://", "rtsps://" or "rtspu://" scheme, in place of a
// login the address holds already.
std::string ctrl_stream_address(const std::string &addr, int authorized, const char *user, const char *pass);

class Framework;
// The /ctrl_list module entries; 0.
int ctrl_list_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int ctrl_list_module_setup(Framework &fw, const std::string &body, Json &reply);
