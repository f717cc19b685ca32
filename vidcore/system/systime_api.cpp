// The /system group "systime": the time settings of system_setup's
// "sys_time" (mode, zone, daylight saving, the time set by hand, the time
// format, the NTP sources and poll bounds), applied through the
// time-setting policy, and chrony's synchronisation state. Both /system
// entries call it under the system_setup guard.
#include "systime.h"

#include "api_entry.h"
#include "api_options.h"
#include "clock_seam.h"
#include "framework.h"

#include <algorithm>
#include <climits>

namespace {

Json &sys_time_of(Framework &fw) {
    Json &doc = fw.doc(DOC_SYSTEM);
    if (!doc.contains("sys_time") || !doc["sys_time"].is_object())
        doc["sys_time"] = Json::object();
    return doc["sys_time"];
}

bool has(const Json &o, const char *key) { return o.is_object() && o.contains(key); }
bool has_int(const Json &o, const char *key) { return has(o, key) && o[key].is_number_integer(); }

// A record task enabled: the time may not change under it. storage_setup is
// copied under the system guard (system, then storage).
bool record_task_enabled(Framework &fw) {
    const Json storage = fw.get_storage_setup();
    if (!has(storage, "record_task_list") || !storage["record_task_list"].is_array())
        return false;
    for (const Json &task : storage["record_task_list"])
        if (task.at("enable").get<int>() == 1)
            return true;
    return false;
}

Json converted_source(const Json &server, const Json &port) {
    return Json{{"server", server}, {"iburst", 1}, {"enable", 1}, {"prefer", 0}, {"port", port}, {"index", 0}};
}

// The port of the older single-source form: 123 unless it is an integer.
Json port_or_123(const Json &o) { return has_int(o, "ntp_port") ? o["ntp_port"] : Json(123); }

// The older single-source form as a list, written back as "ntp_servers"
// and removed: true when the stored document changed.
bool has_source_list(const Json &st) { return has(st, "ntp_servers") && st["ntp_servers"].is_array(); }

bool convert_stored_sources(Json &st) {
    if (has_source_list(st))
        return false;
    Json list = Json::array();
    if (has(st, "ntp_server") && st["ntp_server"].is_string())
        list.push_back(converted_source(st["ntp_server"], port_or_123(st)));
    st["ntp_servers"] = list;
    st.erase("ntp_server");
    st.erase("ntp_port");
    return true;
}

bool same_source(const Json &s, const std::string &server, int port) {
    return s.is_object() && s.contains("server") && s.contains("port") && s["server"].get<std::string>() == server &&
           s["port"].get<int>() == port;
}

void systime_refuse(Json &reply, const char *rsp, const char *status) { reply_set(reply, rsp, status); }

// The integer members of a time setting or an NTP source that a request
// stores, each within its range; those its callers may send as booleans
// read them as 0 and 1.
struct IntMember {
    const char *key;
    int lo, hi;
};
// 0 and 1 the time given by hand or by the computer, 2 NTP.
constexpr IntMember kSettingMode{"setting_mode_id", 0, 2};
constexpr IntMember kEnableDst{"enable_dst", 0, 1};
constexpr IntMember kSourceMembers[] = {{"port", 1, 65535}, {"iburst", 0, 1}, {"enable", 0, 1}, {"prefer", 0, 1}};

std::optional<int> int_member(const Json &data, const IntMember &m) {
    return api_member_within(data, m.key, m.lo, m.hi, ApiBools::as_0_1);
}

// Copies the NTP source members the request holds into `source`; false,
// with `source` partly written, when one is not an integer its setting
// can hold.
bool take_source_members(const Json &data, Json &source) {
    for (const IntMember &m : kSourceMembers) {
        if (!data.contains(m.key))
            continue;
        const std::optional<int> v = int_member(data, m);
        if (!v)
            return false;
        source[m.key] = *v;
    }
    return true;
}

// A name text that may not reach a zone path or a configuration line.
bool clean_text(const Json &v) { return !v.is_string() || systime_name_is_clean(v.get<std::string>()); }

// Applies the time settings; a chrony configuration that could not be
// written is answered as a failed save (the settings are stored, chrony
// runs on its old sources).
int apply_answered(const Json &settings, Json &reply) {
    if (SysTime_Sync(settings, 0) == 0)
        return 0;
    reply_set(reply, RSP_SAVE_FAILED, ST_SAVE_FAILED);
    return -1;
}

// ---- options ------------------------------------------------------------------

// The clock as "time" and "timestamp" of the settings, as every read leaves
// it there; within the same second what is there already stays untouched,
// so a read builds no new members.
void store_clock(Json &st) {
    SystemTime t{};
    get_local_system_time(&t);
    const int fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    static const char *const kKeys[6] = {"year", "month", "day", "hour", "minute", "second"};
    bool same = false;
    auto found = st.find("time");
    if (found != st.end() && found->is_object() && found->size() == 6) {
        same = true;
        auto it = found->begin();
        for (int i = 0; i < 6 && same; ++i, ++it)
            same = it.key() == kKeys[i] && it->is_number_integer() && !it->is_number_unsigned() &&
                   it->get<int64_t>() == fields[i];
    }
    if (!same)
        st["time"] = get_systime_json();
    const int64_t now = int64_t(wall_clock_now());
    auto stamp = st.find("timestamp");
    if (stamp == st.end() || !stamp->is_number_integer() || stamp->is_number_unsigned() ||
        stamp->get<int64_t>() != now)
        st["timestamp"] = now;
}

// What a read adds where the settings lack it, in this order, and then
// saves: the default switches, and the source list converted from the old
// single-source form. True when something is lacking; it is added only
// with `add` set.
bool read_defaults(Json &st, bool add) {
    bool lacking = false;
    auto put = [&](const char *key, int value) {
        if (st.contains(key))
            return;
        lacking = true;
        if (add)
            st[key] = value;
    };
    put("enable_dst", 0);
    if (!has_source_list(st)) {
        lacking = true;
        if (add)
            convert_stored_sources(st);
    }
    put("minpoll", 6);
    put("maxpoll", 10);
    return lacking;
}

int get_systime_info(Framework &fw, Json &, Json &reply) {
    Json &st = sys_time_of(fw);
    store_clock(st);
    const bool changed = read_defaults(st, true);
    reply["data"] = st;
    // Defaults added or the old form converted: the row saves.
    return changed ? 0 : 1;
}

int set_systime_info(Framework &fw, Json &req, Json &reply) {
    if (record_task_enabled(fw)) {
        systime_refuse(reply, "error", "110007");
        return 1;
    }
    Json &st = sys_time_of(fw);
    Json data = req.at("data");
    if (!has(data, "ntp_servers") || !data["ntp_servers"].is_array()) {
        if (has(st, "ntp_servers") && st["ntp_servers"].is_array())
            data["ntp_servers"] = st["ntp_servers"];
        else if (has(data, "ntp_server") && data["ntp_server"].is_string())
            data["ntp_servers"] = Json::array({converted_source(data["ntp_server"], port_or_123(data))});
        else if (has(st, "ntp_server") && st["ntp_server"].is_string())
            data["ntp_servers"] = Json::array({converted_source(st["ntp_server"], port_or_123(st))});
        else
            data["ntp_servers"] = Json::array();
    }
    // Every check before anything is stored.
    const std::optional<int> mode = int_member(data, kSettingMode);
    const std::optional<int> dst = has(data, kEnableDst.key) ? int_member(data, kEnableDst) : 0;
    if (!mode || !dst) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    const std::string zone = data.at("time_zone_id").get<std::string>();
    if (*mode == 0 || *mode == 1) {
        const Json &t = data.at("time");
        for (const char *k : {"year", "month", "day", "hour", "minute", "second"})
            (void)t.at(k).get<int>();
    }
    bool clean = systime_name_is_clean(zone);
    for (const Json &s : data["ntp_servers"])
        clean = clean && (!s.is_object() || !s.contains("server") || clean_text(s["server"]));
    if (!clean) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    int minpoll = 6, maxpoll = 10;
    if (has(data, "minpoll")) {
        if (!data["minpoll"].is_number_integer()) {
            systime_refuse(reply, "invalid minpoll", "10002");
            return 1;
        }
        minpoll = data["minpoll"].get<int>();
    }
    if (has(data, "maxpoll")) {
        if (!data["maxpoll"].is_number_integer()) {
            systime_refuse(reply, "invalid maxpoll", "10002");
            return 1;
        }
        maxpoll = data["maxpoll"].get<int>();
    }
    if (!(4 <= minpoll && minpoll <= maxpoll && maxpoll <= 17)) {
        systime_refuse(reply, "poll out of range", "10002");
        return 1;
    }
    // Stored and saved before the clock or chrony changes: a failed save
    // returns the document to its file (which also invalidates `st`) and
    // applies nothing.
    st["setting_mode_id"] = *mode;
    st["time_zone_id"] = data["time_zone_id"];
    st["time"] = data.contains("time") ? data["time"] : Json();
    st["enable_dst"] = *dst;
    st["ntp_servers"] = data["ntp_servers"];
    st.erase("ntp_server");
    st.erase("ntp_port");
    st["minpoll"] = minpoll;
    st["maxpoll"] = maxpoll;
    if (save_setup_answered(fw, DOC_SYSTEM, reply) != 0)
        return -1;
    return apply_answered(data, reply);
}

int set_systime_zone(Framework &fw, Json &req, Json &reply) {
    if (record_task_enabled(fw)) {
        systime_refuse(reply, "error", "110007");
        return 1;
    }
    Json &st = sys_time_of(fw);
    const Json &data = req.at("data");
    const Json &zone_value = data.at("time_zone_id");
    SysTimeConfig cfg;
    cfg.time_zone_id = zone_value.get<std::string>();
    if (has(data, kEnableDst.key)) {
        const std::optional<int> dst = int_member(data, kEnableDst);
        if (!dst) {
            systime_refuse(reply, "error", "00003");
            return 1;
        }
        cfg.enable_dst = *dst;
    } else if (st.contains("enable_dst"))
        cfg.enable_dst = st["enable_dst"].get<int>();
    if (!systime_name_is_clean(cfg.time_zone_id)) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    SysTime_Zone_Update(&cfg);
    st["time_zone_id"] = zone_value;
    st["enable_dst"] = cfg.enable_dst;
    return 0;
}

int set_time_format(Framework &fw, Json &req, Json &) {
    if (has(req, "data") && has(req["data"], "time_format"))
        sys_time_of(fw)["time_format"] = req["data"]["time_format"];
    return 0;
}

int get_time_format(Framework &fw, Json &, Json &reply) {
    const Json &st = sys_time_of(fw);
    reply["data"]["time_format"] = st.contains("time_format") ? st["time_format"] : Json(0);
    return 1;
}

int add_ntp_source(Framework &fw, Json &req, Json &reply) {
    if (!has(req, "data") || !req["data"].is_object() || !req["data"].contains("server")) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    const Json &data = req["data"];
    Json &st = sys_time_of(fw);
    Json list = Json::array();
    if (has(st, "ntp_servers") && st["ntp_servers"].is_array())
        list = st["ntp_servers"];
    else if (st.contains("ntp_server"))
        list.push_back(converted_source(st["ntp_server"], st.contains("ntp_port") ? st["ntp_port"] : Json(-1)));
    long long highest = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].is_object() && !has_int(list[i], "index"))
            list[i]["index"] = i;
        if (has_int(list[i], "index"))
            highest = std::max<long long>(highest, list[i]["index"].get<long long>());
    }
    const std::string server = data["server"].get<std::string>();
    if (!systime_name_is_clean(server)) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    Json src = {{"server", data["server"]}, {"port", 123}, {"iburst", 1}, {"enable", 1}, {"prefer", 0}};
    if (!take_source_members(data, src)) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    src["index"] = has(data, "index") ? data["index"] : Json(highest + 1);
    const int port = src["port"].get<int>();
    for (const Json &s : list) {
        if (same_source(s, server, port)) {
            systime_refuse(reply, "ntp source already exists", "80013");
            return 1;
        }
    }
    if (src["prefer"] == 1)
        for (Json &s : list)
            if (s.is_object())
                s["prefer"] = 0;
    list.push_back(src);
    st["ntp_servers"] = list;
    return 0;
}

int update_ntp_source(Framework &fw, Json &req, Json &reply) {
    if (!has(req, "data") || !req["data"].is_object()) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    const Json &data = req["data"];
    Json &st = sys_time_of(fw);
    convert_stored_sources(st);
    Json list = st["ntp_servers"];
    // What the row saves; a conversion alone is saved by the setinfo entry.
    const int nothing_saved = 1;
    long target = -1;
    if (has_int(data, "index")) {
        for (size_t i = 0; i < list.size() && target < 0; ++i)
            if (has_int(list[i], "index") && list[i]["index"] == data["index"])
                target = long(i);
    } else if (has(data, "server") && data["server"].is_string() && has_int(data, "port")) {
        for (size_t i = 0; i < list.size() && target < 0; ++i)
            if (same_source(list[i], data["server"].get<std::string>(), data["port"].get<int>()))
                target = long(i);
    } else if (list.size() == 1) {
        target = 0;
    }
    if (target < 0) {
        systime_refuse(reply, "ntp source not found", "00003");
        return nothing_saved;
    }
    const Json identity = has_int(list[target], "index") ? list[target]["index"] : Json(target);
    Json result = list[target];
    if (data.contains("server"))
        result["server"] = data["server"];
    if (!take_source_members(data, result)) {
        systime_refuse(reply, "error", "00003");
        return nothing_saved;
    }
    result["index"] = identity;
    if (!result.contains("server") || !result.contains("port")) {
        systime_refuse(reply, "error", "00003");
        return nothing_saved;
    }
    const std::string server = result["server"].get<std::string>();
    if (!systime_name_is_clean(server)) {
        systime_refuse(reply, "error", "00003");
        return nothing_saved;
    }
    const int port = result["port"].get<int>();
    for (size_t i = 0; i < list.size(); ++i) {
        if (long(i) != target && same_source(list[i], server, port)) {
            systime_refuse(reply, "ntp source already exists", "80013");
            return nothing_saved;
        }
    }
    if (result.contains("prefer") && result["prefer"] == 1)
        for (Json &s : list)
            if (s.is_object())
                s["prefer"] = 0;
    list[target] = result;
    st["ntp_servers"] = list;
    return 0;
}

int del_ntp_sources(Framework &fw, Json &req, Json &reply) {
    if (!has(req, "data") || !req["data"].is_object() || !req["data"].contains("index_array") ||
        !req["data"]["index_array"].is_array()) {
        systime_refuse(reply, "error", "00003");
        return 1;
    }
    Json &st = sys_time_of(fw);
    convert_stored_sources(st);
    const Json &drop = req["data"]["index_array"];
    for (const Json &i : drop) {
        if (!i.is_number_integer()) {
            systime_refuse(reply, "error", "00003");
            return 1;
        }
    }
    Json kept = Json::array();
    for (const Json &s : st["ntp_servers"]) {
        bool gone = false;
        if (has_int(s, "index"))
            for (const Json &i : drop)
                gone = gone || i == s["index"];
        if (!gone)
            kept.push_back(s);
    }
    st["ntp_servers"] = kept;
    return 0;
}

Json time_record(const NtpTimeRecord &t) {
    return Json{{"year", t.year},     {"month", t.month},   {"day", t.day},
                {"hour", t.hour},     {"minute", t.minute}, {"second", t.second},
                {"microsecond", t.microsecond}};
}

int get_ntp_sync_status(Framework &, Json &, Json &reply) {
    NtpSyncStatus s;
    Get_Ntp_Sync_Status(&s);
    Json utc = time_record(s.last_update_time_utc);
    utc["timezone"] = "UTC";
    reply["data"] = Json{{"sync_status", s.sync_status},
                         {"current_time_source", s.current_time_source},
                         {"stratum", s.stratum},
                         {"sync_offset_seconds", s.sync_offset_seconds},
                         {"system_time_offset_seconds", s.system_time_offset_seconds},
                         {"last_offset_seconds", s.last_offset_seconds},
                         {"rms_offset_seconds", s.rms_offset_seconds},
                         {"update_interval_seconds", s.update_interval_seconds},
                         {"poll_value", s.poll_value},
                         {"poll_interval_seconds", s.poll_interval_seconds},
                         {"alarm_status", s.alarm_status},
                         {"alarm_reasons", s.alarm_reasons},
                         {"leap_status", s.leap_status},
                         {"current_system_time", time_record(s.current_system_time)},
                         {"last_update_time_utc", utc}};
    return 1;
}

int manual_ntp_sync(Framework &, Json &, Json &) {
    Manual_Ntp_Sync();
    return 1;
}

int restart_ntp_chronyd(Framework &fw, Json &, Json &reply) {
    const Json st = sys_time_of(fw);
    if (has_int(st, "setting_mode_id") && st["setting_mode_id"] == 2 && apply_answered(st, reply) != 0)
        return -1;
    return 1;
}

int unknown_option(Framework &, Json &, Json &reply) {
    reply_set(reply, "error", "00003");
    return 1;
}

// The handlers that change the source list save it themselves, a failed
// save answered "save failed", and so does set_systime_info before it
// applies the settings; the others leave the save to the setinfo entry.
const ApiOptionTable kSystimeOptions = {
    {
        {"get_systime_info", get_systime_info, DOC_SYSTEM},
        {"set_systime_info", set_systime_info},
        {"set_systime_zone", set_systime_zone},
        {"set_time_format", set_time_format},
        {"get_time_format", get_time_format},
        {"add_ntp_source", add_ntp_source, DOC_SYSTEM},
        {"update_ntp_source", update_ntp_source, DOC_SYSTEM},
        {"del_ntp_sources", del_ntp_sources, DOC_SYSTEM},
        {"get_ntp_sync_status", get_ntp_sync_status},
        {"manual_ntp_sync", manual_ntp_sync},
        {"restart_ntp_chronyd", restart_ntp_chronyd},
    },
    unknown_option,
};

} // namespace

bool systime_info_text(Framework &fw, std::string &text) {
    Json &doc = fw.doc(DOC_SYSTEM);
    auto found = doc.find("sys_time");
    if (found == doc.end() || !found->is_object())
        return false;
    Json &st = *found;
    if (read_defaults(st, false))
        return false;
    store_clock(st);
    text = api_dump(st);
    return true;
}

int system_time_funtion(Framework &fw, Json &req, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    kSystimeOptions.run(req.at("opt").get<std::string>(), fw, req, reply);
    return 0;
}
