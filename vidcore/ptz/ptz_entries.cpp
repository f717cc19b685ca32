// The /ptz route entries: the "ptz" group, under the PTZ settings lock for
// the changes.
#include "ptz.h"

#include "api_entry.h"
#include "api_options.h"

namespace {
// Serves the /ptz routes: each entry passes its body to the shared runner with a callback that
// picks the group's handler from the table. This handler folds the result, so a positive one, say
// 3, counts as 0.
int ptz_group(Framework &fw, Json &req, Json &reply) { return ptz_function(fw, req, reply) < 0 ? -1 : 0; }

int group_unknown(Framework &, Json &, Json &) { return GROUP_UNKNOWN; }

const ApiOptionTable kPtzGroups = {
    {
        {"ptz", ptz_group},
    },
    group_unknown,
};

int ptz_entry(Framework &fw, const std::string &body, Json &reply, const char *example, bool lock) {
    // A null lock lets getinfo run without ptz_lock. The callback captures by reference, so it is
    // valid only during this call.
    return api_run_entry(body, reply, example, lock ? &fw.ptz_lock() : nullptr,
                         [&](Json &req) { return kPtzGroups.run(api_group_of(req), fw, req, reply); });
}
} // namespace

int ptz_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return ptz_entry(fw, body, reply, "all", false);
}
int ptz_module_setup(Framework &fw, const std::string &body, Json &reply) {
    return ptz_entry(fw, body, reply, "exposure", true);
}
int ptz_module_control(Framework &fw, const std::string &body, Json &reply) {
    return ptz_entry(fw, body, reply, "exposure", true);
}
