// NDI image-control metadata: what the requesting end shares with its tests
// (the builder, parser and request check, which the answering end shares
// too, are PTZ's).
#pragma once

#include "live.h"

#include "../ptz/ptz.h"

#include <string>

// "<32 lower-case hex digits>-<n>": the digits drawn once per process, n
// counting the requests from 1.
std::string ndi_image_next_request_id();
