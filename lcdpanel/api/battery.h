// The battery's power-supply attributes in sysfs (through fs_path), read
// as one text line each.
#pragma once

// The first line of `path` into `buffer` (at most size - 1 characters, the
// line feed cut); 0, or -1 for a missing buffer or path, a file that
// cannot be opened or an empty one.
int readFirstLine(const char *path, char *buffer, int size);
// The status attribute ("Charging", "Full", ...) into `buffer`.
int readBatteryStatus(char *buffer, int size);
// The capacity attribute as a decimal number (0 for a text without
// digits); -1 when it cannot be read.
int readBatteryCapacity();
int readBatteryHealth(char *buffer, int size);
