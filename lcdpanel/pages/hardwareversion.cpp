// The hardware-version request of the pages that lay themselves out by it,
// kept apart so that their own sources need no JSON.
#include "pageframe.h"

#include "api_transport.h"

int pageframe::askHardwareVersion() { return api_get_hardware_version(); }
