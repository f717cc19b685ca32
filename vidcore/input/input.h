// Key and remote input.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

int remote_server_init(Framework &fw);
int remote_server_exit();
int input_init(Framework &fw);
int input_server_exit();
