// The device's wall clock. On the device it is the system clock itself
// (gettimeofday / settimeofday). On a host run (VIDCORE_FS_ROOT set) the
// machine's clock is never set: the device clock is the machine's clock
// plus an offset held in memory, which a set moves and a restart forgets
// (the RTC model of the board keeps the time across restarts). Only the
// time handling reads and sets this clock: file names, log lines and the
// burnt-in clock of the pictures stay on the machine's clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/time.h>

// 0 with the device time in *tv, or -1 with errno (gettimeofday's).
int wall_clock_get(struct timeval *tv);
// 0 when the device clock now reads *tv, or -1 with errno (settimeofday's:
// EPERM without the right to set it, EINVAL for a time it cannot hold).
int wall_clock_set(const struct timeval *tv);
// The device time's whole seconds since 1970; -1 when it cannot be read.
time_t wall_clock_now();
// How far the device clock stands from the machine's, in microseconds
// (0 on the device, and on a host until the first set).
int64_t wall_clock_offset_us();
