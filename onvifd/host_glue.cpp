#include "host_glue.h"

#include <cstdio>

#include "hostroot.h"
#include "http_guard.h"

extern "C" void onvifd_fs_path(const char *device_path, char *out, size_t out_size) {
    std::snprintf(out, out_size, "%s", fs_path(device_path).c_str());
}

extern "C" int onvifd_private_net_active(void) { return private_net_active() ? 1 : 0; }

extern "C" void onvifd_guard_limits(onvifd_limits *out) {
    HttpGuardLimits limits;
    out->head_ms = limits.head_ms;
    out->body_ms = limits.body_grace_ms;
    out->max_bytes = limits.head_max_bytes * 4;
    // Fewer than the API server's: onvifd has a few workers in all.
    out->per_peer = 4;
}
