// The external-control settings as the API and the internal messages read
// them.
#include "visca.h"

#include "framework.h"
#include "secrets.h"

namespace {

// Not ready yet: the status alone, without a payload.
int not_ready(Json &reply, const char *payload) {
    reply["rsp"] = "not ready";
    reply["status"] = ST_NOT_READY;
    reply.erase(payload);
    return -1;
}

} // namespace

int external_module_getinfo(Framework &fw, Json &, Json &reply) {
    if (!reply.is_object())
        reply = Json::object();
    if (!fw.ready.load())
        return not_ready(reply, "external");
    reply_set(reply, RSP_OK, ST_OK);
    // The copy is taken under the document's guard (a recursive lock, which
    // the /external route already holds).
    reply["external"] = mask_secrets(fw.get_external_setup());
    return 0;
}

int visca_module_getinfo(Framework &fw, Json &, Json &reply) {
    if (!reply.is_object())
        reply = Json::object();
    if (!fw.ready.load())
        return not_ready(reply, "visca");
    reply_set(reply, RSP_OK, ST_OK);
    Json visca;
    {
        // The internal message arrives without the guard: a concurrent
        // setinfo must not hand out a half-changed object.
        std::lock_guard<std::recursive_mutex> lk(fw.external_lock());
        const Json &doc = fw.doc(DOC_EXTERNAL);
        if (doc.is_object()) {
            auto it = doc.find("visca");
            if (it != doc.end())
                visca = *it;
        }
    }
    reply["visca"] = mask_secrets(std::move(visca));
    return 0;
}
