/*
 * Routes a JSON message to a module by target.path and target.group. message_handler first deals
 * with the paths that need their own treatment (network, record, visca, ptz_ctrl) and looks up the
 * rest in a fixed table. Table entries get the original text and parse it themselves, while visca
 * and ptz_ctrl get the parsed message. Outcomes are told through the reply, not the return value.
 */
#include "message.h"

#include "api_entries.h"
#include "framework.h"
#include "log.h"

#include "../../ptz/ptz.h"
#include "../../visca/visca.h"

#include <map>
#include <utility>

namespace {

using Key = std::pair<std::string, std::string>;

// Built at the first call, which C++ makes thread-safe, and only read afterwards, so lookups need
// no lock. Path and group must both match: "ptz" with "control" is found, "snap" with "getinfo" is
// not.
const std::map<Key, ModuleEntry> &entry_table() {
    static const std::map<Key, ModuleEntry> table = {
        {{"ptz", "getinfo"}, ptz_module_getinfo},
        {{"ptz", "setinfo"}, ptz_module_setup},
        {{"ptz", "control"}, ptz_module_control},
        {{"camera", "getinfo"}, camera_module_getinfo},
        {{"camera", "setinfo"}, camera_module_setup},
        {{"video", "getinfo"}, video_module_getinfo},
        {{"video", "setinfo"}, video_module_setup},
        {{"audio", "getinfo"}, audio_module_getinfo},
        {{"audio", "setinfo"}, audio_module_setup},
        {{"stream", "getinfo"}, stream_module_getinfo},
        {{"stream", "setinfo"}, stream_module_setup},
        {{"system", "getinfo"}, system_getinfo},
        {{"system", "setinfo"}, system_setup},
        {{"storage", "getinfo"}, storage_module_getinfo},
        {{"storage", "setinfo"}, storage_module_setinfo},
        {{"mediaplayer", "getinfo"}, mediaplayer_module_getinfo},
        {{"mediaplayer", "setinfo"}, mediaplayer_module_setup},
        {{"streamplay", "getinfo"}, streamplay_module_getinfo},
        {{"streamplay", "setinfo"}, streamplay_module_setup},
        {{"osd", "getinfo"}, osd_module_getinfo},
        {{"osd", "setinfo"}, osd_module_setup},
        {{"snap", "takephoto"}, takephoto},
        {{"external", "getinfo"}, external_module_entry},
        {{"dashboard", "getinfo"}, dashboard_getinfo},
    };
    return table;
}

// Replaces the whole reply, so members an entry filled in before it threw do not go out with the
// failure.
void failed(Json &reply) {
    reply = Json::object();
    reply["rsp"] = "failed";
}

} // namespace

int message_handler(Framework &fw, const std::string &text, Json &reply) {
    try {
        // The false argument makes bad JSON come back as a discarded value instead of an
        // exception, so it is caught by the check below.
        Json msg = Json::parse(text, nullptr, false);
        if (msg.is_discarded() || !msg.is_object() || !msg.contains("target") || !msg["target"].is_object()) {
            failed(reply);
            return 0;
        }
        const Json &target = msg["target"];
        // A missing path or group becomes an empty string and ends as an unknown target; one that
        // is present but no string throws and is answered by the catch below.
        std::string path = target.value("path", "");
        std::string group = target.value("group", "");
        // An object handed in by the caller is kept with its members; anything else is replaced by
        // an empty one.
        if (!reply.is_object())
            reply = Json::object();

        // Leaves the reply as it is, without "failed". Other network groups fall through to the
        // table, which has no such path, and do fail.
        if (path == "network" && (group == "getinfo" || group == "setinfo"))
            return 0; // network settings belong to the device's web service
        if (path == "record") {
            // Every group of "record" reaches the record API.
            if (group == "getinfo")
                record_getinfo(fw, text, reply);
            else
                record_setup(fw, text, reply);
            return 0;
        }
        if (path == "visca") {
            if (group == "getinfo")
                visca_module_getinfo(fw, msg, reply);
            else
                failed(reply);
            return 0;
        }
        if (path == "ptz_ctrl") {
            if (group == "transmit")
                ptzctrl_module_transmit(fw, msg, reply);
            else
                failed(reply);
            return 0;
        }
        auto it = entry_table().find({path, group});
        if (it == entry_table().end()) {
            failed(reply);
            return 0;
        }
        // The entry's return value is dropped; a caller learns of an error from the reply alone.
        it->second(fw, text, reply);
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
        failed(reply);
    }
    return 0;
}

// Answers "failed" while there is no Framework, so a request that comes too early or too late
// still gets valid JSON.
std::string local_ipc_handler(const std::string &, const std::string &body) {
    Framework *fw = g_framework;
    Json reply = Json::object();
    if (!fw)
        failed(reply);
    else
        message_handler(*fw, body, reply);
    // Invalid UTF-8 in a reply is replaced rather than thrown on; this call is outside
    // message_handler's try block.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}
