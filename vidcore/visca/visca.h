// VISCA.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

int visca_module_getinfo(Framework &fw, Json &req, Json &reply);
// /external getinfo.
int external_module_getinfo(Framework &fw, Json &req, Json &reply);
