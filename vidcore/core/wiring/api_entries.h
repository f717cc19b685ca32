// The module entries of the JSON API that call into more than one subsystem,
// or into one above the group's own, and so sit with the wiring. Every other
// entry is declared in the face header of its subsystem; the frame they all
// run in is the ground's api_entry.h.
#pragma once

#include "api_entry.h"

#include <string>

int video_module_getinfo(Framework &fw, const std::string &body, Json &reply);
int video_module_setup(Framework &fw, const std::string &body, Json &reply);
int audio_module_setup(Framework &fw, const std::string &body, Json &reply);
int system_setup(Framework &fw, const std::string &body, Json &reply);
