// Placeholders: a function that one subsystem calls and a later subsystem
// provides starts as a placeholder in that subsystem's pending.cpp. It logs
// its first call and returns what the caller can live with.
#pragma once

#include <mutex>

// Logs "<name>: not available yet" the first time a name is seen.
void pending_note(const char *name);

// Each placeholder notes only its first call: a placeholder behind an API
// entry that clients poll is called thousands of times a second, from many
// workers at once, and must not take a lock each time.
#define PENDING()                                                                                                      \
    do {                                                                                                               \
        static std::once_flag pending_once_;                                                                           \
        std::call_once(pending_once_, pending_note, __FUNCTION__);                                                     \
    } while (0)
