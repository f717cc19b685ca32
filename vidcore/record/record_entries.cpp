// The /storage and /record route entries.
#include "record.h"
#include "storage.h"

#include "api_entry.h"

int storage_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return api_simple_entry(fw, body, reply, "xxx", &fw.storage_lock(), storage_getinfo_handler, DOC_STORAGE, false);
}
int storage_module_setinfo(Framework &fw, const std::string &body, Json &reply) {
    // The storage handlers save storage_setup themselves when they changed
    // it (the choice, the formats, the NAS list); formatting, unmounting and
    // the speed test change no document.
    return api_simple_entry(fw, body, reply, "xxx", &fw.storage_lock(), storage_setinfo_handler, DOC_STORAGE, false);
}

namespace {
int record_entry(Framework &fw, const std::string &body, Json &reply, const char *example, bool setinfo) {
    return api_run_entry(body, reply, example, &fw.record_lock, [&](Json &req) {
        if (api_group_of(req) != "record") {
            return GROUP_UNKNOWN;
        }
        return record_task_handler(fw, req, reply, setinfo) < 0 ? -1 : 0;
    });
}
} // namespace

int record_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return record_entry(fw, body, reply, "all", false);
}
int record_setup(Framework &fw, const std::string &body, Json &reply) {
    return record_entry(fw, body, reply, "record", true);
}

