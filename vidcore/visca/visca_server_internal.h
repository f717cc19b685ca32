// What the VISCA server's parts share among themselves and nothing else
// includes.
#pragma once

#include "../ptz/ptz.h"

// The PTZ attribute record the running server was started with (zeroed
// before the first start): the discovery reply's name and RTSP port, and
// the debug switch of the searches.
PtzAttr visca_server_attr();
