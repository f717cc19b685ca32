// Camera controller.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"
// CtrlOnvifConfig (OnvifSourceInfo), the connection block, is PTZ's record.
#include "../ptz/ptz.h"

#include <cstdint>
#include <string>

class Framework;
struct ProductConfig;

int ptzkeyboard_module_init(Framework &fw);
int ptzkeyboard_module_release(Framework &fw);
int ptzkeyboard_api_init(Framework &fw);
int ptzkeyboard_api_exit();
int ctrl_list_api_init(Framework &fw);
int ctrl_list_api_exit();
// The control list's media view: closes players 0..3 / selects the current
// device again and restarts its media (when the list is started).
void ctrl_list_media_stop();
void ctrl_list_media_resume();
// The /ctrl_list rows: getinfo, whose status poll is answered as finished
// text (a TextEntry: the very bytes of the poll before while nothing it is
// made of changed), and setinfo.
int ctrl_list_module_getinfo(Framework &fw, const std::string &body, Json &reply);
bool ctrl_list_getinfo_text(Framework &fw, const std::string &body, std::string &text);
int ctrl_list_module_setup(Framework &fw, const std::string &body, Json &reply);
// The /keyboard rows: getinfo, and setinfo, whose shortcut key is run on
// its direct path, without the API's mutex (a TextEntry, false for every
// other request).
int ptzkeyboard_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int ptzkeyboard_module_setinfo(Framework &fw, const std::string &body, Json &reply);
bool ptzkeyboard_module_setinfo_text(Framework &fw, const std::string &body, std::string &text);

// ---- the ONVIF client of one controlled camera -------------------------------

struct Onvif_Client;
Onvif_Client *Onvif_Client_New();
void Onvif_Client_Delete(Onvif_Client *client);
// Connects with the block (read during the call only): 0 when connected,
// 99 on failure.
int Onvif_Client_SetOnvifSourceInfo(Onvif_Client *client, OnvifSourceInfo *info);
// 1 healthy, 2 failed, 3 failed with HTTP 401.
int Onvif_Client_GetConnectStatus(Onvif_Client *client);
// One JSON "ptz_ctrl" request; 99 at once while a connection failure is held.
int Onvif_Client_Onvif_Transmit(Onvif_Client *client, const Json &req, Json &reply);
// The stream address of the profile in use, as the last connect learnt it.
std::string Onvif_Client_GetRtspUrl(Onvif_Client *client);
