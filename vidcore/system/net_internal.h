// What the system's network code shares with its own tests.
#pragma once

#include <cstdint>

// get_net_speed with the steady-clock time of the sample given (ns).
void net_speed_sample(const char *ifname, int64_t now_ns, double *rx, double *tx);
