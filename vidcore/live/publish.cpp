// The publish list: the push targets of stream_setup "publish", edited and
// switched through the /stream API, switched all together by the one-key
// action, and reported to the status readers (/stream getinfo, /dashboard).
#include "live.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "log_secrets.h"

#include "../media/media.h"
#include "../system/queries/queries.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace {

// What a reply shows of a stored secret: that one is set, never the text.
// A request that sends this text back keeps the stored secret.
constexpr const char *kSecretShown = "********";
// What the log shows of a stream key or a passphrase.
constexpr const char *kSecretLogged = "****";

bool is_rtmp_type(const std::string &protocol) { return protocol == "RTMP" || protocol == "Enhanced_RTMP"; }

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// A member read as text: a missing one reads as null, so it raises the JSON
// library's type error as a member of another type does.
std::string text_of(const Json &o, const char *key) {
    auto it = o.find(key);
    return it == o.end() ? Json().get<std::string>() : it->get<std::string>();
}

// The "data" of a /stream "publish" request; null when it has none.
Json publish_data(const Json &req) { return req.contains("data") ? req["data"] : Json(); }

// The protocol of a stored entry, "" when it has none as text.
std::string protocol_of(const Json &e) {
    auto it = e.is_object() ? e.find("protocol") : e.end();
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool switched_on(const Json &e) {
    auto it = e.is_object() ? e.find("switch") : e.end();
    return it != e.end() && it->is_number() && *it == 1;
}

// The URL a target pushes to: url, and "/" + key when the key is not empty.
std::string full_url(const std::string &url, const std::string &key) { return key.empty() ? url : url + "/" + key; }

std::string entry_push_url(const Json &e) {
    std::string url, key;
    auto u = e.find("url");
    if (u != e.end() && u->is_string())
        url = u->get<std::string>();
    auto k = e.find("key");
    if (k != e.end() && k->is_string())
        key = k->get<std::string>();
    return full_url(url, key);
}

// ---- secrets ----------------------------------------------------------------------
//
// One set of rules for what the log and the replies show of a target's
// secrets: the stream key, the publisher password, the SRT passphrase, the
// live platform's tokens, and the "passphrase=" options of a URL (and of a
// name, which is the URL when none was given). The log writes each as
// "****", a reply as "********"; a request that sends a reply's text back
// keeps the stored secret.

const char *const kSecretMembers[] = {"key", "password", "passphrase"};
const char *const kPlatformSecrets[] = {"token", "refresh_token"};
const char *const kUrlMembers[] = {"url", "name"};

// A member that is set (neither null nor empty text) shows as set; whatever
// its type, its value is not shown.
void hide_secret(Json &v, const char *shown) {
    if (!v.is_null() && !(v.is_string() && v.get<std::string>().empty()))
        v = shown;
}

std::string url_as(std::string url, const char *shown) {
    mask_passphrase_options(url, shown);
    return url;
}

Json entry_as(Json e, const char *shown) {
    if (!e.is_object())
        return e;
    for (const char *k : kSecretMembers) {
        auto it = e.find(k);
        if (it != e.end())
            hide_secret(*it, shown);
    }
    auto y = e.find("youtube");
    if (y != e.end() && y->is_object())
        for (const char *k : kPlatformSecrets) {
            auto it = y->find(k);
            if (it != y->end())
                hide_secret(*it, shown);
        }
    for (const char *k : kUrlMembers) {
        auto it = e.find(k);
        if (it != e.end() && it->is_string())
            *it = url_as(it->get<std::string>(), shown);
    }
    return e;
}

// A request's secret member: the shown text stands for the stored value,
// where one is stored.
void keep_shown_secret(Json &sent, const Json *stored) {
    if (stored && !stored->is_null() && sent.is_string() && sent.get<std::string>() == kSecretShown)
        sent = *stored;
}

const Json *member_of(const Json &o, const char *k) {
    if (!o.is_object())
        return nullptr;
    auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}

// The request with every secret that a reply showed of the entry put back:
// the edit then sees the stored values where the request sent the shown
// text, whatever else it changed (a URL whose port changed keeps its
// passphrase).
Json with_stored_secrets(Json data, const Json &entry) {
    if (!data.is_object())
        return data;
    for (const char *k : kSecretMembers) {
        auto it = data.find(k);
        if (it != data.end())
            keep_shown_secret(*it, member_of(entry, k));
    }
    auto y = data.find("youtube");
    const Json *stored_y = member_of(entry, "youtube");
    if (y != data.end() && y->is_object() && stored_y)
        for (const char *k : kPlatformSecrets) {
            auto it = y->find(k);
            if (it != y->end())
                keep_shown_secret(*it, member_of(*stored_y, k));
        }
    for (const char *k : kUrlMembers) {
        auto it = data.find(k);
        const Json *stored = member_of(entry, k);
        if (it != data.end() && it->is_string() && stored && stored->is_string()) {
            std::string text = it->get<std::string>();
            restore_passphrase_options(text, stored->get<std::string>(), kSecretShown);
            *it = text;
        }
    }
    return data;
}

// A URL as the log may show it.
std::string url_for_log(std::string url) { return url_as(std::move(url), kSecretLogged); }

std::string key_for_log(const std::string &key) { return key.empty() ? key : kSecretLogged; }

// An entry as the log may show it.
Json entry_for_log(Json e) { return entry_as(std::move(e), kSecretLogged); }

void set_error(Json &reply, const char *rsp, const char *status) {
    reply["rsp"] = rsp;
    reply["status"] = status;
}

// The stored list; null when the document has none (the read-only
// operations then see an empty list).
Json *publish_list(Framework &fw, bool create) {
    Json &stream = fw.doc(DOC_STREAM);
    auto it = stream.find("publish");
    if (it != stream.end() && it->is_array())
        return &*it;
    if (!create)
        return nullptr;
    stream["publish"] = Json::array();
    return &stream["publish"];
}

void recompute_push_flags(const Json *list) {
    GlobalParams gp;
    global_params_image_init(&gp);
    gp.rtmp_push_on = 0;
    gp.push_on = 0;
    if (list)
        for (const Json &e : *list) {
            if (!switched_on(e))
                continue;
            if (is_rtmp_type(protocol_of(e)))
                gp.rtmp_push_on = 1;
            else
                gp.push_on = 1;
        }
    global_params_set(&gp, GP_RTMP_PUSH_ON);
    global_params_set(&gp, GP_PUSH_ON);
}

Json venc0_of(Framework &fw) {
    Json video = fw.get_video_setup();
    auto venc = video.find("venc");
    if (venc != video.end() && venc->is_array() && !venc->empty())
        return (*venc)[0];
    return Json::object();
}

// A member of a nested settings object, null when any step is missing.
Json nested(const Json &o, std::initializer_list<const char *> path) {
    const Json *cur = &o;
    for (const char *k : path) {
        if (!cur->is_object())
            return Json();
        auto it = cur->find(k);
        if (it == cur->end())
            return Json();
        cur = &*it;
    }
    return *cur;
}

// The live-platform object of a request: the token members always (null
// when the request lacks them), the others only when given.
Json youtube_of(const Json &data) {
    Json src = data.contains("youtube") && data["youtube"].is_object() ? data["youtube"] : Json::object();
    Json y = Json::object();
    for (const char *k : {"expires_in", "token", "refresh_token", "get_token_time"})
        y[k] = src.contains(k) ? src[k] : Json();
    for (const char *k : {"liveBroadcast_id", "streamId", "url_name"})
        if (src.contains(k))
            y[k] = src[k];
    return y;
}

// The SRT core members of add and edit, with their bounds. Each returns
// false after answering the refusal.
// The latency, as every integer a request here brings, is read by the one
// rule (api_int_needed, api_member_needed): another type, a fraction or a
// number outside the member's range raises the library's type error, which
// the entry answers with its "00003", before anything is stored.
bool latency_ok(const Json &v, Json &reply) {
    const int ms = api_int_needed(v);
    if (ms < 200 || ms > 1500) {
        set_error(reply, "The letency_ms is invalid.", "00011");
        return false;
    }
    return true;
}

bool passphrase_ok(const std::string &p, Json &reply) {
    if (!p.empty() && (p.size() < 10 || p.size() > 79)) {
        set_error(reply, "The passphrase is invalid.", "60014");
        return false;
    }
    return true;
}

bool key_length_ok(int n, Json &reply) {
    if (n != 16 && n != 24 && n != 32) {
        set_error(reply, "The key_length is invalid.", "60015");
        return false;
    }
    return true;
}

// The RTMP test of add and edit: the whole URL without blanks and of the
// pusher's shape.
bool rtmp_url_ok(const std::string &url, const std::string &key, Json &reply) {
    std::string full = full_url(url, key);
    if (has_whitespace(full) || !is_valid_rtmp_url(full)) {
        LOGD("add rtmp_url_=%s invalid \n", url_for_log(full_url(url, key_for_log(key))).c_str());
        set_error(reply, "error", "60004");
        return false;
    }
    return true;
}

// ---- add ---------------------------------------------------------------------

int add_publish_info(Framework &fw, Json &req, Json &reply) {
    const Json data = publish_data(req);
    std::string url = data.contains("url") ? text_of(data, "url") : std::string();
    std::string key = data.contains("key") ? text_of(data, "key") : std::string();
    LOGD("push_url=%s \n", (url_for_log(url) + key_for_log(key)).c_str());
    std::string protocol = text_of(data, "protocol");

    Json *list = publish_list(fw, false);
    Json none = Json::array();
    const Json &entries = list ? *list : none;
    long max_index = 0, max_show = 0;
    for (const Json &e : entries) {
        if (!e.is_object())
            continue;
        auto i = e.find("index");
        if (i != e.end() && i->is_number())
            max_index = std::max(max_index, i->get<long>());
        auto s = e.find("show_index");
        if (s != e.end() && s->is_number())
            max_show = std::max(max_show, s->get<long>());
    }
    long show_index = entries.empty() ? 0 : max_show + 1;
    LOGD("max_show_index=%d\n", int(show_index));
    if (data.contains("switch"))
        (void)data.at("switch").get<double>(); // a number, whatever it says: a new entry starts off

    Json venc0 = venc0_of(fw);
    Json audio = fw.get_audio_setup();
    Json e = Json::object();
    e["switch"] = 0;
    e["index"] = max_index + 1;
    e["show_index"] = show_index;
    e["protocol"] = protocol;
    e["venctype"] = nested(venc0, {"codec", "selected_id"});
    e["aenctype"] = nested(audio, {"codec", "selected_id"});
    e["stream_id"] = nested(venc0, {"stream_id"});
    if (data.contains("url"))
        e["url"] = url;
    e["name"] = data.contains("name") && !data["name"].is_null() ? data["name"] : Json(url);
    for (const char *k : {"desc", "use_authentication", "username", "password"})
        if (data.contains(k))
            e[k] = data[k];
    std::string service = text_of(data, "service");
    if (service == "youtube")
        e["youtube"] = youtube_of(data);
    e["service"] = service;
    e["key"] = key;

    if (is_rtmp_type(protocol)) {
        if (!rtmp_url_ok(url, key, reply))
            return -1;
        if (!starts_with(url, "rtmp://") && !starts_with(url, "rtmps://")) {
            set_error(reply, "protocol mismatch !!!", "60006");
            return -1;
        }
    } else if (protocol == "SRT") {
        if (!starts_with(url, "srt://")) {
            set_error(reply, "protocol mismatch !!!", "60006");
            return -1;
        }
    } else if (protocol == "SRT_Caller" || protocol == "SRT_Rendezvous") {
        e["hostname"] = text_of(data, "hostname");
        e["port"] = api_member_needed(data, "port", 1, 65535);
        if (!latency_ok(data.at("letency_ms"), reply))
            return -1;
        e["letency_ms"] = data["letency_ms"].get<int>();
        e["streamId"] = text_of(data, "streamId");
        std::string pass = data.contains("passphrase") ? text_of(data, "passphrase") : std::string();
        if (!passphrase_ok(pass, reply))
            return -1;
        e["passphrase"] = pass;
        const int key_length = data.contains("key_length") ? api_member_needed(data, "key_length") : 32;
        if (!key_length_ok(key_length, reply))
            return -1;
        e["key_length"] = key_length;
        LOGD(protocol == "SRT_Caller" ? "Add SRT Caller Info: \n %s \n" : "Add SRT Rendezvous Info: \n %s \n",
             entry_for_log(e).dump(4).c_str());
    } else {
        set_error(reply, "protocol not support !!!", "60005");
        return -1;
    }
    publish_list(fw, true)->push_back(e);
    return 0;
}

// ---- start and stop of one target ----------------------------------------------

// Stops a running entry. 0, or the RTMP pusher's refusal (-2 its
// connection is still being set up, other non-zero a failed close): the
// entry then stays on.
int stop_entry(Framework &fw, const Json &e) {
    std::string protocol = text_of(e, "protocol");
    if (is_rtmp_type(protocol))
        return live_push_hooks().rtmp_pusher_close_stream(e);
    if (protocol == "SRT")
        live_push_hooks().srt_server_destroy(fw, e);
    else if (protocol == "SRT_Caller")
        live_push_hooks().srtcore_caller_push_uninit();
    else if (protocol == "SRT_Rendezvous")
        live_push_hooks().srtcore_rendezvous_send_uninit();
    return 0;
}

int start_srtcore(Framework &fw, const Json &e, bool caller) {
    return live_push_hooks().srtcore_publish_init(e, fw.get_video_setup(), fw.get_audio_setup(), caller);
}

// ---- edit ----------------------------------------------------------------------

// Edits a copy of the entry; false after answering a refusal.
bool edit_srtcore(Json &e, const Json &data, Json &reply) {
    for (const char *k : {"name", "desc"})
        if (data.contains(k))
            e[k] = data[k];
    if (data.contains("hostname"))
        e["hostname"] = text_of(data, "hostname");
    if (data.contains("port"))
        e["port"] = api_member_needed(data, "port", 1, 65535);
    if (data.contains("streamId"))
        e["streamId"] = text_of(data, "streamId");
    if (data.contains("letency_ms")) {
        if (!latency_ok(data["letency_ms"], reply))
            return false;
        e["letency_ms"] = data["letency_ms"].get<int>();
    }
    if (data.contains("passphrase")) {
        std::string pass = text_of(data, "passphrase");
        if (!passphrase_ok(pass, reply))
            return false;
        e["passphrase"] = pass;
    }
    if (data.contains("key_length")) {
        const int n = api_member_needed(data, "key_length");
        if (!key_length_ok(n, reply))
            return false;
        e["key_length"] = n;
    }
    return true;
}

bool edit_url_target(Json &e, const std::string &protocol, const Json &data, Json &reply) {
    std::string url = text_of(data, "url"), key = text_of(data, "key");
    // The stored members must be text where they are present; an entry
    // added without a name or desc stays editable.
    for (const char *k : {"url", "key", "name", "desc"})
        if (e.contains(k))
            (void)text_of(e, k);
    if (is_rtmp_type(protocol) && !rtmp_url_ok(url, key, reply))
        return false;
    for (const char *k : {"name", "desc", "host", "username", "password", "use_authentication", "url", "key",
                          "show_index"}) {
        if (!data.contains(k))
            continue;
        Json v = data[k];
        if (std::string(k) == "password" && v == kSecretShown)
            continue;
        if (e.contains(k) && e[k] == v)
            continue;
        if ((std::string(k) == "url" || std::string(k) == "key") && has_whitespace(v.get<std::string>())) {
            set_error(reply, "error", "60004");
            return false;
        }
        e[k] = v;
    }
    if (text_of(data, "service") == "youtube")
        e["youtube"] = youtube_of(data);
    return true;
}

int update_publish_info(Framework &fw, Json &req, Json &reply) {
    const Json data = publish_data(req);
    Json *list = publish_list(fw, false);
    if (!list)
        return 0;
    for (Json &stored : *list) {
        (void)text_of(data, "service");
        (void)data.at("index").get<double>();
        const Json &index = stored.at("index");
        (void)index.get<double>();
        int sw = stored.at("switch").get<int>();
        if (!(index == data.at("index")) || sw == 1)
            continue;
        // Edited on a copy: a refusal or a wrong member half-way leaves the
        // stored entry as it was.
        Json e = stored;
        std::string protocol = protocol_of(e);
        const Json edit = with_stored_secrets(data, e);
        bool ok = true;
        if (protocol == "SRT_Caller" || protocol == "SRT_Rendezvous")
            ok = edit_srtcore(e, edit, reply);
        else if (is_rtmp_type(protocol) || protocol == "SRT")
            ok = edit_url_target(e, protocol, edit, reply);
        if (!ok)
            return -1;
        stored = e;
        return 0;
    }
    return 0;
}

int update_publish_third_info(Framework &fw, Json &req, Json &) {
    const Json data = publish_data(req);
    Json *list = publish_list(fw, false);
    if (!list)
        return 0;
    for (Json &e : *list) {
        if (!e.is_object() || !e.contains("index") || !(e["index"] == data.at("index")) || switched_on(e))
            continue;
        if (text_of(data, "service") == "youtube")
            e["youtube"] = youtube_of(with_stored_secrets(data, e));
        return 0;
    }
    return 0;
}

// ---- delete, switch, order --------------------------------------------------------

int del_publish_info(Framework &fw, Json &req, Json &) {
    const Json data = publish_data(req);
    Json *list = publish_list(fw, false);
    const Json &index = data.at("index");
    (void)index.get<double>();
    if (!list)
        return 0;
    for (size_t i = 0; i < list->size(); ++i) {
        Json &e = (*list)[i];
        if (!e.is_object() || !e.contains("index") || !(e["index"] == index))
            continue;
        if (switched_on(e)) {
            std::string protocol = text_of(e, "protocol");
            stop_entry(fw, e);
            // The pusher lets go of the server's session before the slot is
            // taken again.
            if (is_rtmp_type(protocol))
                std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        list->erase(i);
        recompute_push_flags(list);
        return 0;
    }
    return 0;
}

bool restart_pending(Framework &fw) { return fw.mpp_restarting.load() || fw.restart_request.load(); }

int update_publish_switch(Framework &fw, Json &req, Json &reply) {
    const Json data = publish_data(req);
    const char *selector = data.contains("index") ? "index" : data.contains("show_index") ? "show_index" : nullptr;
    Json *list = publish_list(fw, false);
    if (!selector || data[selector] == -1) {
        recompute_push_flags(list);
        return 0;
    }
    const Json &value = data[selector];
    (void)value.get<double>();
    // Any integer: one other than 0 and 1 is refused below as a switch the
    // target cannot make.
    const int want = api_member_needed(data, "switch");
    if (want == 1) {
        if (restart_pending(fw)) {
            set_error(reply, "mpp restart...", ST_MPP_RESTART);
            return -1;
        }
        if (!fw.mpp_running.load() && !fw.is_encode_path_active()) {
            set_error(reply, "HDMI no signal", ST_NO_SIGNAL);
            return -1;
        }
    }
    Json *entry = nullptr;
    if (list)
        for (Json &e : *list)
            if (e.is_object() && e.contains(selector) && e[selector] == value) {
                entry = &e;
                break;
            }
    if (!entry) {
        recompute_push_flags(list);
        return 0;
    }
    Json &e = *entry;
    int sw = e.at("switch").get<int>();
    std::string protocol = text_of(e, "protocol");
    if (want == 1 && sw != 0) {
        set_error(reply, "error", "00005");
        return -1;
    }
    if ((want == 0 && sw != 1) || (want != 0 && want != 1)) {
        set_error(reply, "error", "00005");
        return -1;
    }
    if (want == 1) {
        if (is_rtmp_type(protocol)) {
            int r = live_push_hooks().rtmp_pusher_create_stream(e, venc0_of(fw), fw.get_audio_setup());
            if (r == 7) {
                set_error(reply, "error", "60011");
                return -1;
            }
            if (r == 8) {
                set_error(reply, "error", "60004");
                return -1;
            }
            e["switch"] = 1;
        } else if (protocol == "SRT") {
            int r = live_push_hooks().srt_server_create(fw, e);
            if (r < 0) {
                const char *status = r == -60006 ? "60006" : r == -60001 ? "60001" : r == -60011 ? "60011" : "00005";
                set_error(reply, "Srt Create ERROR!", status);
                return -1;
            }
            e["switch"] = 1;
        } else if (protocol == "SRT_Caller" || protocol == "SRT_Rendezvous") {
            for (const Json &other : *list)
                if (switched_on(other) && protocol_of(other) == protocol) {
                    set_error(reply, "error", "60011");
                    return -1;
                }
            // The SRT core runs one instance per mode: a refused start
            // leaves the target off.
            if (start_srtcore(fw, e, protocol == "SRT_Caller") < 0) {
                set_error(reply, "error", "60011");
                return -1;
            }
            e["switch"] = 1;
        }
    } else if (is_rtmp_type(protocol) || protocol == "SRT" || protocol == "SRT_Caller" ||
               protocol == "SRT_Rendezvous") {
        int r = stop_entry(fw, e);
        if (r == -2) {
            set_error(reply, "error", "60016");
            return -1;
        }
        if (r != 0) {
            set_error(reply, "error", "60003");
            return -1;
        }
        e["switch"] = 0;
    }
    recompute_push_flags(list);
    return 0;
}

int update_streams_index(Framework &fw, Json &req, Json &) {
    const Json data = publish_data(req);
    // Read whole before anything changes (a list of another type is the
    // library's type error); a later element for the same index wins.
    std::vector<std::pair<Json, Json>> order;
    for (const Json &d : data.get<std::vector<Json>>()) {
        Json index = d.at("index"), show = d.at("show_index");
        (void)index.get<double>();
        (void)show.get<double>();
        order.emplace_back(index, show);
    }
    Json *list = publish_list(fw, false);
    if (!list)
        return 0;
    for (Json &e : *list) {
        if (!e.is_object() || !e.contains("index"))
            continue;
        for (const auto &o : order)
            if (e["index"] == o.first)
                e["show_index"] = o.second;
    }
    return 0;
}

// ---- the one-key action ------------------------------------------------------------

bool ndi_busy(Framework &fw) {
    Json ndi = fw.get_ndi_setup();
    Json sw = nested(ndi, {"sysinfo", "switch"}), mode = nested(ndi, {"sysinfo", "mode_id"});
    return sw.is_number() && sw == 1 && mode.is_number() && mode >= 1 && mode <= 3;
}

// Starts one entry for the action: false when the start failed.
bool start_entry(Framework &fw, Json &e) {
    std::string protocol = text_of(e, "protocol");
    if (is_rtmp_type(protocol)) {
        int r = live_push_hooks().rtmp_pusher_create_stream(e, venc0_of(fw), fw.get_audio_setup());
        if (r == 7 || r == 8)
            return false;
    } else if (protocol == "SRT") {
        if (live_push_hooks().srt_server_create(fw, e) < 0)
            return false;
    } else if (protocol == "SRT_Caller" || protocol == "SRT_Rendezvous") {
        if (start_srtcore(fw, e, protocol == "SRT_Caller") < 0)
            return false;
    }
    e["switch"] = 1;
    return true;
}

// Display order: by show_index, entries without one after those with one,
// by name among themselves.
bool display_before(const Json &a, const Json &b) {
    bool ha = a.contains("show_index"), hb = b.contains("show_index");
    if (ha && hb)
        return a["show_index"] < b["show_index"];
    if (ha != hb)
        return ha;
    std::string na = a.contains("name") && a["name"].is_string() ? a["name"].get<std::string>() : "";
    std::string nb = b.contains("name") && b["name"].is_string() ? b["name"].get<std::string>() : "";
    return na < nb;
}

// Stops every running entry; the number that were running (an RTMP entry
// whose close failed stays on and still counts).
int stop_all(Framework &fw, Json &list) {
    int running = 0;
    for (Json &e : list) {
        (void)e.at("index").get<double>();
        (void)e.at("switch").get<int>();
        if (!switched_on(e))
            continue;
        ++running;
        std::string protocol = text_of(e, "protocol");
        if (is_rtmp_type(protocol) || protocol == "SRT" || protocol == "SRT_Caller" ||
            protocol == "SRT_Rendezvous") {
            if (stop_entry(fw, e) == 0)
                e["switch"] = 0;
            else
                LOGW("publish entry %s could not be stopped and stays on\n", e["index"].dump().c_str());
        }
    }
    return running;
}

int switch_all(Framework &fw, int mode) {
    Json *list = publish_list(fw, false);
    if (!list) {
        recompute_push_flags(nullptr);
        return 0;
    }
    bool changed = false;
    if (mode == 1) {
        Json lowest;
        for (const Json &e : *list) {
            const Json &s = e.at("show_index");
            (void)s.get<double>();
            if (lowest.is_null() || s < lowest)
                lowest = s;
        }
        int running = stop_all(fw, *list);
        changed = running > 0;
        if (running == 0 && !ndi_busy(fw)) {
            for (Json &e : *list) {
                if (!(e["show_index"] == lowest))
                    continue;
                if (!start_entry(fw, e))
                    return -1;
                changed = true;
            }
        }
    } else {
        int running = stop_all(fw, *list);
        changed = running > 0;
        if (running == 0 && !ndi_busy(fw)) {
            std::sort(list->begin(), list->end(), display_before);
            changed = true;
            int rtmp = 0;
            std::map<std::string, bool> taken;
            for (Json &e : *list) {
                std::string protocol = text_of(e, "protocol");
                bool start = false;
                if (is_rtmp_type(protocol))
                    start = rtmp < 2;
                else if (protocol == "SRT" || protocol == "SRT_Caller" || protocol == "SRT_Rendezvous")
                    start = !taken[protocol];
                if (!start)
                    continue;
                if (is_rtmp_type(protocol))
                    ++rtmp;
                else
                    taken[protocol] = true;
                if (!start_entry(fw, e))
                    return -1;
            }
        }
    }
    if (changed)
        fw.save_setup(DOC_STREAM);
    recompute_push_flags(list);
    return 0;
}

// ---- status ----------------------------------------------------------------------

Json publish_status_of(const Json &stream) {
    Json out = Json::array();
    auto list = stream.find("publish");
    if (list == stream.end() || !list->is_array())
        return out;
    for (const Json &e : *list) {
        if (!e.is_object())
            continue;
        std::string protocol = protocol_of(e);
        int status = 0;
        double bandwidth = 0;
        // Answered by the output that pushes the entry's protocol.
        const std::string push_url = entry_push_url(e);
        for (const StreamOutput *o : stream_outputs())
            if (o->publish_status && o->publish_status(protocol, e, push_url, &status, &bandwidth))
                break;
        Json name = e.value("name", Json(""));
        if (name.is_string())
            name = url_as(name.get<std::string>(), kSecretShown);
        out.push_back({{"index", e.value("index", Json())},
                       {"name", name},
                       {"switch", e.value("switch", Json(0))},
                       {"status", status},
                       {"bandwidth", int(bandwidth)}});
    }
    return out;
}

// ---- the option and group tables -----------------------------------------------------

int unknown_publish_option(Framework &, Json &, Json &reply) {
    set_error(reply, "error", ST_PARAM);
    return -1;
}

const ApiOptionTable kPublishOptions = {
    {
        {"update_publish_info", update_publish_info},
        {"update_publish_third_info", update_publish_third_info},
        {"add_publish_info", add_publish_info},
        {"del_publish_info", del_publish_info},
        {"update_publish_switch", update_publish_switch},
        {"update_streams_index", update_streams_index},
    },
    unknown_publish_option,
};

int getStreamStatus(Framework &fw, Json &, Json &reply) {
    reply["publish_status"] = publish_status_of(fw.doc(DOC_STREAM));
    return 0;
}

int get_local_server(Framework &fw, Json &, Json &reply) {
    const Json &stream = fw.doc(DOC_STREAM);
    Json rtsp = Json::array();
    auto r = stream.find("rtsp");
    if (r != stream.end() && r->is_array())
        for (const Json &e : *r) {
            if (!e.is_object())
                continue;
            Json o = Json::object();
            for (const char *k : {"switch", "name", "stream_id", "venctype", "aenctype"})
                if (e.contains(k))
                    o[k] = e[k];
            rtsp.push_back(o);
        }
    Json srt = stream.contains("srt_servers") && stream["srt_servers"].is_array() ? stream["srt_servers"]
                                                                                  : Json::array();
    mask_stream_secrets(srt);
    reply["data"] = {{"rtsp", rtsp}, {"srt", srt}};
    return 0;
}

const ApiOptionTable kStreamInfoGroups = {
    {
        {"getStreamStatus", getStreamStatus},
        {"get_local_server", get_local_server},
    },
    api_unknown_group<Framework>,
};

} // namespace

void mask_stream_secrets(Json &entries) {
    if (!entries.is_array())
        return;
    for (Json &e : entries)
        e = entry_as(std::move(e), kSecretShown);
}

std::string secret_for_reply(const std::string &secret) { return secret.empty() ? secret : kSecretShown; }

bool is_shown_secret(const std::string &text) { return text == kSecretShown; }

int stream_funtion(Framework &fw, Json &req, Json &reply) {
    reply["rsp"] = RSP_OK;
    reply["status"] = ST_OK;
    return kPublishOptions.run(text_of(req, "opt"), fw, req, reply) < 0 ? -1 : 0;
}

int publish_switch_all(Framework &fw, int mode) {
    // The API changes the same list under this lock.
    std::lock_guard<std::recursive_mutex> lk(fw.stream_lock());
    try {
        return switch_all(fw, mode);
    } catch (const std::exception &e) {
        // Called from the key-input threads: nothing may leave them.
        LOGE("publish switch-all: the publish list cannot be read (%s)\n", e.what());
        return -1;
    }
}

int stream_getinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kStreamInfoGroups.run(req.at("group").get<std::string>(), fw, req, reply);
}

int dashboard_push_status(Framework &fw, Json &data) {
    Json stream = fw.get_stream_setup();
    data["streamlist"]["publish_status"] = publish_status_of(stream);
    return 0;
}

// ---- the push outputs, until the wiring installs them ------------------------------

namespace {

void push_not_installed(const char *call) { LOGW("%s: the push outputs are not installed\n", call); }

int no_rtp_switch(Framework &, Json &, Json &, const Json &) {
    push_not_installed("rtp_server_switch");
    return -1;
}
int no_rtp_url(int, const std::string &, int, std::string &) {
    push_not_installed("rtp_server_make_url");
    return -1;
}
int no_srt_create(Framework &, const Json &) {
    push_not_installed("srt_server_create");
    return -1;
}
int no_srt_destroy(Framework &, const Json &) { return 0; }
int no_rtmp_create(const Json &, const Json &, const Json &) {
    push_not_installed("rtmp_pusher_create_stream");
    return 7; // no free slot: the entry stays off
}
int no_rtmp_close(const Json &) { return 0; }
int no_srtcore_publish(const Json &, const Json &, const Json &, bool) {
    push_not_installed("srtcore_publish_init");
    return -1;
}
int no_srtcore_listener(const Json &, const Json &, const Json &) {
    push_not_installed("srtcore_local_listener_init");
    return -1;
}
int no_srtcore_stop() { return -1; }

} // namespace

LivePushHooks &live_push_hooks() {
    static LivePushHooks hooks{no_rtp_switch,  no_rtp_url,         no_srt_create,      no_srt_destroy,
                               no_rtmp_create, no_rtmp_close,      no_srtcore_publish, no_srtcore_stop,
                               no_srtcore_stop, no_srtcore_listener, no_srtcore_stop};
    return hooks;
}
