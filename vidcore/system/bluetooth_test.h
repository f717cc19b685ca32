// What only tests may reach of the bluetooth service client.
#pragma once

#include <cstddef>

// Stands in for openpty (master, slave, the slave's path into a buffer of
// the size given): 0 or -1 with errno. Null: the real one.
using BtOpenpty = int (*)(int *master, int *slave, char *name, size_t size);
void bluetooth_openpty_for_test(BtOpenpty fn);
// The runtime monitor's bluetooth words back to their start: nothing
// latched, both counters at 0.
void bluetooth_monitor_reset_for_test();
