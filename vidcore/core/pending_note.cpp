/*
 * Logs each distinct name once per process; the mutex covers both the set and the log call.
 */
#include "pending.h"

#include "log.h"

#include <mutex>
#include <set>
#include <string>

void pending_note(const char *name) {
    static std::mutex m;
    static std::set<std::string> seen;
    std::lock_guard<std::mutex> lk(m);
    if (seen.insert(name).second)
        LOGW("%s: not available in this build yet\n", name);
}
