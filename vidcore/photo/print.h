// Printing on network printers through the print system's tools.
//
// The tools come from their usual places; VIDCORE_PRINT_TOOLS names a
// folder to take every one of them from instead (tests keep stand-ins
// there). On a host run (VIDCORE_FS_ROOT set) ippfind is never run, since
// browsing sends multicast, and lpadmin and lp are only recorded unless
// CUPS_SERVER names a print server whose socket lies inside the root.
#pragma once

#include "api_types.h"

// The /print "print" group: "find_print_device", "add_printer",
// "print_file", "lpstat_p". Sets "rsp" "succeed" and "status" "00000"
// first; 0.
int system_print_funtion(const Json &req, Json &reply);
