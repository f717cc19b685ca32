// Placeholders: a function that one subsystem calls and a later subsystem
// provides starts as a placeholder in that subsystem's pending.cpp. It logs
// its first call and returns what the caller can live with.
#pragma once

// Logs "<name>: not available yet" the first time a name is seen.
void pending_note(const char *name);

#define PENDING() pending_note(__FUNCTION__)
