/*
 * Passes JSON requests to whichever dispatcher is installed and turns failures into a reply.
 * framework_reply_text calls framework_message, which serialises the request and hands it to
 * message_dispatch. The dispatcher pointer is atomic, so it can be installed while requests come
 * in.
 */
#include "message_hook.h"

#include "framework.h"

#include <atomic>

namespace {

std::atomic<MessageDispatcher> g_dispatcher{nullptr};

void failed(Json &reply) {
    reply = Json::object();
    reply["rsp"] = "failed";
}

} // namespace

void message_dispatcher_install(MessageDispatcher dispatcher) { g_dispatcher.store(dispatcher); }

int message_dispatch(Framework &fw, const std::string &text, Json &reply) {
    // Loaded once, so the pointer tested is the pointer called.
    MessageDispatcher d = g_dispatcher.load();
    return d ? d(fw, text, reply) : -1;
}

int framework_message(const Json &message, Json &reply) {
    Framework *fw = g_framework;
    if (!fw)
        return -1;
    std::string text;
    try {
        // Invalid UTF-8 is replaced rather than making dump throw.
        text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception &) {
        failed(reply);
        return 0;
    }
    if (message_dispatch(*fw, text, reply) != 0)
        failed(reply);
    return 0;
}

std::string framework_reply_text(const Json &message) {
    Json reply = Json::object();
    // The result is ignored: without a Framework the reply stays an empty object and the text is
    // "{}".
    framework_message(message, reply);
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}
