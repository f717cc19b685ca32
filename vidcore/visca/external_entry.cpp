// The /external route entry: every request, whatever its group, reads the
// external control settings under their lock.
#include "visca.h"

#include "api_entry.h"
#include "json_parse.h"

int external_module_entry(Framework &fw, const std::string &body, Json &reply) {
    Json req = json_parse_or_discarded<Json>(body);
    if (req.is_discarded() || !req.is_object())
        req = Json::object();
    std::lock_guard<std::recursive_mutex> lk(fw.external_lock());
    try {
        reply_set(reply, RSP_OK, ST_OK);
        return external_module_getinfo(fw, req, reply);
    } catch (const std::exception &e) {
        api_exception_reply(reply, e, "all");
        return -1;
    }
}
