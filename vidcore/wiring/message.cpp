#include "message.h"

#include "framework.h"
#include "json_parse.h"
#include "log.h"
#include "routes.h"

namespace {

void failed(Json &reply) {
    reply = Json::object();
    reply["rsp"] = "failed";
}

} // namespace

int message_handler(Framework &fw, const std::string &text, Json &reply) {
    try {
        Json msg = json_parse_or_discarded<Json>(text);
        if (msg.is_discarded() || !msg.is_object() || !msg.contains("target") || !msg["target"].is_object()) {
            failed(reply);
            return 0;
        }
        const Json &target = msg["target"];
        std::string path = target.value("path", "");
        std::string group = target.value("group", "");
        if (!reply.is_object())
            reply = Json::object();

        const ApiRoute *route = api_message_route(path, group);
        if (!route) {
            failed(reply);
            return 0;
        }
        if (route->parsed)
            route->parsed(fw, msg, reply);
        else
            route->entry(fw, text, reply);
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        failed(reply);
    }
    return 0;
}

std::string local_ipc_handler(const std::string &, const std::string &body) {
    Framework *fw = g_framework;
    Json reply = Json::object();
    if (!fw)
        failed(reply);
    else
        message_handler(*fw, body, reply);
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}
