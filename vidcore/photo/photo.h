// Snapshots, patient records and printing.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;

// /snapshot "photo" group.
int takephoto_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /patient "patient" group.
int patient_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /print "print" group.
int print_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// Posts a snapshot request into the snapshot context; -2 while one is pending.
int snapshot_request(Framework &fw, int frames, const std::string &format);
