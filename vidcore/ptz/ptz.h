// PTZ control.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

int ptz_module_init(Framework &fw);
// Saves the current PTZ position.
int ptz_module_release(Framework &fw);
int ptz_control_init(Framework &fw);
int ptz_control_exit(Framework &fw);
// /ptz "ptz" group.
int ptz_function(Framework &fw, Json &req, Json &reply);
// Internal "ptz_ctrl" transmit.
int ptzctrl_module_transmit(Framework &fw, Json &req, Json &reply);
// /ptzctrl route.
void ptzctrl_http_request(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res);
int ptzctrl_module_init(Framework &fw);
int ptzctrl_module_exit();
// Runtime monitor round: position refresh and save.
int save_ptz_current_info(Framework &fw);
// The NDI PTZ metadata thread on the NDI sender (an NDIlib_send_instance_t):
// answers image-control requests and takes PTZ commands and the tally.
int ndi_ptzcontrol_create(const Json &ndi_setup, Framework &fw, void *sender);
int ndi_ptzcontrol_destroy();
