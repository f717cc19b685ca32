// /dashboard getinfo: the stream outputs' summary that live answers, and
// beside it the device summary the LCD program's poller reads in the same
// request: the record tasks, the language, run state and tally, the
// present storage, the Bluetooth state, the battery, the work mode and the
// media core's state. Each member is what the route that owns it answers
// elsewhere; the wiring, which sees every subsystem, asks those entries, so
// that live need not reach above itself.
#include "dashboard.h"

#include "api_types.h"
#include "framework.h"
#include "json_parse.h"

#include "../live/live.h"
#include "../record/record.h"
#include "../system/system.h"

#include <initializer_list>
#include <string>

namespace {

// The "data" of an entry's answer to one request; null when it did not
// answer "00000" (not ready, say): the member is then left out.
Json answered_data(ModuleEntry entry, Framework &fw, const Json &request) {
    Json reply = Json::object();
    entry(fw, request.dump(), reply);
    if (!reply.is_object() || reply.value("status", "") != ST_OK || !reply.contains("data"))
        return Json();
    return reply["data"];
}

Json system_data(Framework &fw, const char *group, const char *opt) {
    return answered_data(system_getinfo, fw, Json{{"group", group}, {"opt", opt}});
}

// The members of `from` named in `keys`, renamed by pairs {from, to}; null
// unless every one of them is a number: the reader takes some of them
// without looking, and a member missing would fail its whole summary.
Json numbers_of(const Json &from, std::initializer_list<std::pair<const char *, const char *>> keys) {
    if (!from.is_object())
        return Json();
    Json out = Json::object();
    for (const auto &k : keys) {
        auto it = from.find(k.first);
        if (it == from.end() || !it->is_number())
            return Json();
        out[k.second] = *it;
    }
    return out;
}

void put(Json &data, const char *key, Json value) {
    if (!value.is_null())
        data[key] = std::move(value);
}

void add_system(Framework &fw, Json &data) {
    Json system = Json::object();
    put(system, "sys_attr", numbers_of(system_data(fw, "sys_language", "get_sys_language_info"),
                                       {{"language_id", "language_id"}}));
    const Json run = numbers_of(system_data(fw, "syscontrol", "get_run_status"), {{"run_status", "run_status"}});
    if (run.is_object())
        system["run_status"] = run["run_status"];
    // The tally's settings, and the colour the lamp shows now.
    Json tally = numbers_of(system_data(fw, "tally_led", "get_tally_led_info"),
                            {{"switch", "switch"}, {"mode_id", "mode_id"}, {"color_id", "color_id"}});
    const Json now = numbers_of(system_data(fw, "tally_led", "get_tally_led_color"), {{"color_id", "now_color_id"}});
    if (tally.is_object() && now.is_object()) {
        tally["now_color_id"] = now["now_color_id"];
        system["tally"] = std::move(tally);
    }
    if (!system.empty())
        data["system"] = std::move(system);
}

void add_bluetooth(Framework &fw, Json &data) {
    std::string text;
    if (bluetooth_entry(fw, "getinfo", R"({"opt":"get_bluetooth_connect_status"})", text) != 0)
        return;
    const Json reply = json_parse_or_discarded<Json>(text);
    if (!reply.is_object() || reply.value("status", "") != ST_OK)
        return;
    put(data, "bt",
        numbers_of(reply.value("data", Json()), {{"connect_status", "status"}, {"discoverable", "Discoverable"}}));
}

} // namespace

int dashboard_summary_getinfo(Framework &fw, const std::string &body, Json &reply) {
    const int r = dashboard_getinfo(fw, body, reply);
    if (r != 0 || !reply.is_object() || reply.value("status", "") != ST_OK)
        return r;
    auto at = reply.find("data");
    if (at == reply.end() || !at->is_object())
        return r;
    Json &data = *at;

    const Json mpp = system_data(fw, "workmode", "get_mpp_status");
    if (mpp.is_object())
        for (const char *key : {"workmode_id", "mpp_status"})
            if (mpp.contains(key))
                data[key] = mpp[key];

    const Json tasks = answered_data(record_getinfo, fw, Json{{"group", "record"}, {"opt", "get_task_list"}});
    if (tasks.is_array())
        data["record"] = Json{{"task_list", tasks}};

    add_system(fw, data);

    put(data, "storage",
        numbers_of(answered_data(storage_module_getinfo, fw, Json{{"group", "get_present_storage"}}),
                   {{"storage_id", "present_storage_id"}}));

    add_bluetooth(fw, data);

    put(data, "electric", numbers_of(system_data(fw, "syscontrol", "get_power_info"),
                                     {{"battery_ratio", "battery_ratio"}, {"vbat_direction", "vbat_direction"}}));
    return r;
}
