// Board support of the HDMI bridge daemons: what the driver layers call of
// the board (the driver's log line so far).
#pragma once

// The driver's log line: formatted, ended with "\r\n", handed to the
// console while debug output is on.
void DrvPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
