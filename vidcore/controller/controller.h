// Camera controller.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

int ptzkeyboard_module_init(Framework &fw);
int ptzkeyboard_module_release(Framework &fw);
int ptzkeyboard_api_init(Framework &fw);
int ptzkeyboard_api_exit();
int ctrl_list_api_init(Framework &fw);
int ctrl_list_api_exit();
// /ctrl_list route.
void ctrl_list_http_request(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res);
// /keyboard route.
void keyboard_http_request(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res);
