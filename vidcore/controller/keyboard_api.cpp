// The /keyboard route: the joystick keyboard's lights and sounds, its
// shortcut keys, tally, custom VISCA commands, custom HTTP requests and
// group presets, each group an option table over ptzkeyboard_setup.json.
//
// A change is checked whole before anything is written, made in the
// running object first and only then in the document, which its row
// saves. When the save fails the document is back to the file's content
// and the running object is put back to what it was before the request,
// so the two stay in step.
#include "controller.h"
#include "keyboard_api.h"

#include "api_entry.h"
#include "api_options.h"
#include "ctrl_list.h"
#include "framework.h"
#include "json_parse.h"
#include "kb_api_req_custom.h"
#include "kb_visca_custom.h"
#include "log.h"
#include "ptzkeyboard_shortcut.h"
#include "ptzkeyboard_tally.h"
#include "secrets.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char *kBoardExample = "board";

// Null until ptzkeyboard_api_init sets it and null again after the exit;
// api_request_custom_load_from_config does nothing while it is null.
struct KeyboardApi {
    Framework *fw = nullptr;
    // keyboard_api_mutex: the module entries and the exit, one at a time.
    std::recursive_mutex mu;
};

KeyboardApi &keyboard_api() {
    // Allocated once and never deleted, so the mutex outlives static destruction and a thread
    // still inside an entry at process exit does not meet a destroyed lock.
    static KeyboardApi *a = new KeyboardApi;
    return *a;
}

// One request: the Framework, the document (its guard held) and what puts
// the custom request module back when the save fails.
struct KbCtx {
    Framework *fw;
    Json &doc;
    // Set by the custom request handlers only after the module has accepted their change, and
    // empty otherwise. It captures what it needs by value, since it runs after the handler has
    // returned.
    std::function<void()> undo;
};

// The lock handed to every option table. It is the mutex the module entries already hold when they
// run a table, so taking it again on the same thread works only because it is recursive.
std::recursive_mutex &api_lock(KbCtx &) { return keyboard_api().mu; }

// Returns r so that a handler can answer and leave in one statement. r has to be negative:
// kb_run_entry takes a negative result as a refusal and puts the running objects back, while 0 and
// above count as done.
int kb_fail(Json &reply, const char *rsp, const char *status, int r = -1) {
    reply_set(reply, rsp, status);
    return r;
}

int kb_unknown_opt(KbCtx &, Json &, Json &reply) { return kb_fail(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM); }

int reply_invalid_integer_field(Json &reply, const char *key) {
    return kb_fail(reply, (std::string("invalid integer field: ") + key).c_str(), ST_PARAM);
}

// The keys of `data` read by the integer rule, in order; a missing key is
// refused as well. False, with the reply, at the first refusal.
bool read_ints(const Json &data, std::initializer_list<std::pair<const char *, int32_t *>> keys, Json &reply) {
    // Values read before a refusal stay written, so callers pass locals and use them only after
    // true. For {"shortcut_id": 3} without func_type, the id is already 3 when the reply names
    // func_type.
    for (const auto &k : keys) {
        if (!data.is_object() || !data.contains(k.first) || !json_get_int32(data[k.first], *k.second)) {
            reply_invalid_integer_field(reply, k.first);
            return false;
        }
    }
    return true;
}

// A member of the document, or a scratch null when it has none: looking
// for an element must not add the key.
Json &member(Json &doc, const char *key) {
    thread_local Json none;
    auto it = doc.find(key);
    if (it != doc.end())
        return *it;
    // Reset on each miss, so nothing written through an earlier reference shows up. The next miss
    // on the same thread resets it again, so the reference must not be kept across another call.
    none = nullptr;
    return none;
}

// Gives a reference into the request, or a shared null when there is no "data". Callers test
// is_object() before they look for keys, which covers both the missing and the mistyped case.
const Json &data_of(const Json &req) {
    static const Json none;
    auto it = req.find("data");
    return it == req.end() ? none : *it;
}

// The first element of an array that is an object whose `key` passes the
// integer rule and equals id; every such element with all = true.
template <class Fn> int for_matching(Json &array, const char *key, int id, bool all, Fn fn) {
    // The visitor gets the index, not the element, so that it can erase it. One that erases must
    // return false: the elements behind move down by one and the next index would skip one. The
    // result counts the elements visited, so 0 means the id was not found.
    int n = 0;
    if (!array.is_array())
        return 0;
    for (size_t i = 0; i < array.size(); ++i) {
        Json &e = array[i];
        int32_t v = 0;
        if (!e.is_object() || !e.contains(key) || !json_get_int32(e[key], v) || v != id)
            continue;
        ++n;
        if (!fn(i) || !all)
            break;
    }
    return n;
}

// ---- board --------------------------------------------------------------------

int get_key_light_color(KbCtx &c, Json &, Json &reply) {
    // A document without the key gives an answer without "data"; the OK status was already set by
    // kb_run_entry before the handler ran.
    if (c.doc.contains("light_color"))
        reply["data"] = c.doc["light_color"];
    return 0;
}

int get_key_light_bright(KbCtx &c, Json &, Json &reply) {
    if (c.doc.contains("key_light_bright"))
        reply["data"] = Json{{"key_light_bright", c.doc["key_light_bright"]}};
    return 0;
}

int get_ui_mode(KbCtx &c, Json &, Json &reply) {
    // The default is only answered, never written into the document, so a read cannot cause a
    // difference from the file. The same holds for the defaults of the tap sounds and the key
    // sounds below.
    reply["data"] = Json{{"ui_mode", c.doc.contains("ui_mode") ? c.doc["ui_mode"] : Json(0)}};
    return 0;
}

int get_tap_sounds_status(KbCtx &c, Json &, Json &reply) {
    reply["data"] =
        Json{{"tap_sounds_status", c.doc.contains("tap_sounds_status") ? c.doc["tap_sounds_status"] : Json(1)}};
    return 0;
}

int get_key_sounds(KbCtx &c, Json &, Json &reply) {
    if (c.doc.contains("key_sounds"))
        reply["data"] = c.doc["key_sounds"];
    else
        reply["data"] = Json{{"Common_key_tone", 20},
                             {"Knob_key_tone", 10},
                             {"Joystick_tone", 10},
                             {"Knob_sound", 2},
                             {"Prompt_tone", 10}};
    return 0;
}

// Nothing to change (data missing, not an object, or without the key):
// answered, nothing saved.
constexpr int kNothing = 1;

void write_list_element(Json &light_color, size_t index, const Json &value) {
    Json &list = light_color["light_color_list"];
    if (!list.is_array())
        list = Json::array();
    // The index in the list is the light mode, so gaps are filled with nulls to keep later
    // elements in place. Writing index 3 into an empty list gives null, null, null, value.
    while (list.size() <= index)
        list.push_back(nullptr);
    list[index] = value;
}

// Every value is read and checked before the first write to c.doc, so a refused colour leaves the
// document as it was. Mode 0 takes colours from the request; modes 1 to 4 write a fixed preset to
// the list element with the mode's index.
int set_key_light_color(KbCtx &c, Json &req, Json &reply) {
    const Json &data = data_of(req);
    if (!data.is_object() || !data.contains("mode"))
        return kNothing;
    int32_t mode = 0;
    if (!json_get_int32(data["mode"], mode) || mode < 0 || mode > 4)
        return reply_invalid_integer_field(reply, "mode");
    static const char *const kKeys[4] = {"control_key", "num_key", "Fn_key", "set_key"};
    // The row is the mode and the column follows kKeys: mode 2 gives control_key 4, num_key 6,
    // Fn_key 6 and set_key 3.
    static const int kPresets[5][4] = {{0, 0, 0, 0}, {6, 6, 6, 6}, {4, 6, 6, 3}, {5, 2, 2, 7}, {1, 4, 4, 6}};
    int32_t colour[4] = {};
    // Tells a colour sent as 0 from one not sent at all; only sent ones replace stored values.
    bool given[4] = {};
    if (mode == 0 && data.contains("light_color") && data["light_color"].is_object()) {
        const Json &lc = data["light_color"];
        for (int k = 0; k < 4; ++k) {
            if (!lc.contains(kKeys[k]))
                continue;
            if (!json_get_int32(lc[kKeys[k]], colour[k]))
                return reply_invalid_integer_field(reply, kKeys[k]);
            given[k] = true;
        }
    }
    Json &lc = c.doc["light_color"];
    if (!lc.is_object())
        lc = Json::object();
    lc["light_color_mode"] = mode;
    // Mode 0 without any colour only switches the mode and leaves the stored custom colours alone,
    // so a user can go to a preset and back without losing them.
    if (mode == 0 && (given[0] || given[1] || given[2] || given[3])) {
        Json &list = lc["light_color_list"];
        // Starts from the stored element, so a request naming only num_key keeps the other three
        // colours. A missing or null element starts as an empty object.
        Json element = list.is_array() && !list.empty() && list[0].is_object() ? list[0] : Json::object();
        // Colours above 7 are stored as 7, so 9 becomes 7.
        for (int k = 0; k < 4; ++k)
            if (given[k])
                element[kKeys[k]] = colour[k] > 7 ? 7 : colour[k];
        write_list_element(lc, 0, element);
    } else if (mode != 0) {
        Json preset = Json::object();
        for (int k = 0; k < 4; ++k)
            preset[kKeys[k]] = kPresets[mode][k];
        write_list_element(lc, static_cast<size_t>(mode), preset);
    }
    return 0;
}

// Shared body of the three single-number setters, whose request key is also the document key. The
// value has no counterpart in the running objects here, so the document is all that changes.
int set_one(KbCtx &c, Json &req, Json &reply, const char *key) {
    const Json &data = data_of(req);
    if (!data.is_object() || !data.contains(key))
        return kNothing;
    int32_t v = 0;
    if (!json_get_int32(data[key], v))
        return reply_invalid_integer_field(reply, key);
    c.doc[key] = v;
    return 0;
}

int set_key_light_bright(KbCtx &c, Json &req, Json &reply) { return set_one(c, req, reply, "key_light_bright"); }
int set_ui_mode(KbCtx &c, Json &req, Json &reply) { return set_one(c, req, reply, "ui_mode"); }
int set_tap_sounds_status(KbCtx &c, Json &req, Json &reply) { return set_one(c, req, reply, "tap_sounds_status"); }

int set_key_sounds(KbCtx &c, Json &req, Json &reply) {
    const Json &data = data_of(req);
    if (!data.is_object())
        return kNothing;
    static const char *const kKeys[5] = {"Common_key_tone", "Knob_key_tone", "Joystick_tone", "Knob_sound",
                                         "Prompt_tone"};
    int32_t v[5] = {};
    bool given[5] = {};
    bool any = false;
    // First pass reads all five values, second pass writes. A bad last value therefore cannot
    // leave the first four half applied.
    for (int k = 0; k < 5; ++k) {
        if (!data.contains(kKeys[k]))
            continue;
        if (!json_get_int32(data[kKeys[k]], v[k]))
            return reply_invalid_integer_field(reply, kKeys[k]);
        given[k] = any = true;
    }
    if (!any)
        return kNothing;
    Json &sounds = c.doc["key_sounds"];
    if (!sounds.is_object())
        sounds = Json::object();
    for (int k = 0; k < 5; ++k) {
        if (!given[k])
            continue;
        int32_t x = v[k];
        // The first four sounds are capped at 100, while Prompt_tone, the last, is also raised to
        // at least 10. A sent 150 is stored as 100, and a Prompt_tone of 5 as 10.
        if (k < 4)
            x = x > 100 ? 100 : x;
        else
            x = x < 10 ? 10 : x > 100 ? 100 : x;
        sounds[kKeys[k]] = x;
    }
    return 0;
}

// ---- shortcut -----------------------------------------------------------------

int get_shortcut_list(KbCtx &, Json &, Json &reply) {
    // The list comes from the running shortcuts, not from the document.
    Json list;
    ptzkeyboard_shortcut_list(list);
    reply["data"] = std::move(list);
    return 0;
}

int set_shortcut_info(KbCtx &c, Json &req, Json &reply) {
    int32_t id = 0, type = 0, general = 0;
    if (!read_ints(data_of(req), {{"shortcut_id", &id}, {"func_type", &type}, {"func_general_id", &general}}, reply))
        return -1;
    // A func_type outside 1..5 has no target to point at, so the running item gets 0 for it: type
    // 0 with func_general_id 7 becomes type 0, target 0.
    ShortcutItem item{id, type, type >= 1 && type <= 5 ? general : 0};
    // The running object goes first because it also judges the values. When it refuses, the
    // document has not been touched, and its negative code goes back as the handler's result.
    const int r = ptzkeyboard_shortcut_set(&item);
    if (r < 0)
        return kb_fail(reply, "set shortcut failed", "00001", r);
    Json &list = member(c.doc, "shortcut_list");
    // All elements with this id are updated, so duplicates in the list cannot disagree about one
    // key.
    const int n = for_matching(list, "shortcut_id", id, true, [&](size_t i) {
        list[i]["func_type"] = type;
        list[i]["func_general_id"] = general;
        return true;
    });
    return n > 0 ? 0 : kNothing;
}

int clear_shortcut_info(KbCtx &c, Json &req, Json &reply) {
    int32_t id = 0;
    if (!read_ints(data_of(req), {{"shortcut_id", &id}}, reply))
        return -1;
    // Same order as in set_shortcut_info: the running key is cleared first, and the list elements
    // are only zeroed, not removed, so the key can be bound again later.
    const int r = ptzkeyboard_shortcut_clear(id);
    if (r < 0)
        return kb_fail(reply, "clear shortcut failed", "00001", r);
    Json &list = member(c.doc, "shortcut_list");
    const int n = for_matching(list, "shortcut_id", id, true, [&](size_t i) {
        list[i]["func_type"] = 0;
        list[i]["func_general_id"] = 0;
        return true;
    });
    return n > 0 ? 0 : kNothing;
}

int shortcut_exec(KbCtx &, Json &req, Json &reply) {
    int32_t id = 0;
    if (!read_ints(data_of(req), {{"shortcut_id", &id}}, reply))
        return -1;
    // Starts with id 0 and module code 0. shortcut_exec_reply reads those two fields to tell
    // whether a custom request took part, so the result must be fresh for each execution.
    KB_ApiReqCustomResult result;
    const int r = shortcut_exec_reply(ptzkeyboard_shortcut_exec(id, &result), result, reply);
    // Nothing of the document changed: a success saves nothing either.
    return r == 0 ? kNothing : r;
}

// ---- visca_custom_cmd ---------------------------------------------------------

int get_visca_custom_cmd_list(KbCtx &c, Json &, Json &reply) {
    reply["data"] = c.doc.contains("visca_custom_list") ? c.doc["visca_custom_list"] : Json();
    return 0;
}

// The slot record of a name and a hex text; false when the text is refused.
bool fill_cmd(const std::string &name, const std::string &text, KB_ViscaCustomCmd &cmd) {
    // The whole record is zeroed first because restore_visca compares slots byte by byte, so
    // leftover bytes behind a short name or command would look like a change. A name of 128 bytes
    // or more fills the field without a terminator, so readers must bound its length. cmd_id stays
    // 0 here; the table assigns it.
    std::memset(&cmd, 0, sizeof cmd);
    std::memcpy(cmd.name, name.data(), std::min(name.size(), sizeof cmd.name));
    cmd.cmd_len = hex_string_to_bytes(text.c_str(), static_cast<int>(text.size()), cmd.cmd);
    return cmd.cmd_len >= 0;
}

int add_visca_custom_cmd(KbCtx &c, Json &req, Json &reply) {
    // at() and get() throw on a missing or mistyped member, and the catch in kb_run_entry answers
    // that. These reads stand before the table is changed because that catch puts nothing back.
    Json data = req.at("data");
    const std::string name = data.at("name").get<std::string>();
    const std::string text = data.at("cmd").get<std::string>();
    KB_ViscaCustomCmd cmd;
    if (!fill_cmd(name, text, cmd))
        return kb_fail(reply, "error hex_string_to_bytes", ST_PARAM);
    // The table picks the lowest free slot, and a full table gives -1. With ids 1, 2 and 4 taken
    // the new command becomes 3.
    const int id = KB_ViscaCustom_Add_Cmd(&cmd);
    if (id < 0)
        return kb_fail(reply, "error KB_ViscaCustom_Add_Cmd", ST_PARAM);
    // The record is stored as sent, with the hex text in the caller's spelling, and an id sent
    // along is overwritten by the assigned one.
    data["cmd_id"] = id;
    Json &list = c.doc["visca_custom_list"];
    if (!list.is_array())
        list = Json::array();
    list.push_back(std::move(data));
    return 0;
}

int modify_visca_custom_cmd(KbCtx &c, Json &req, Json &reply) {
    // name and cmd are both required even if only one changes, since the slot is rebuilt as a
    // whole. As in the add, the reads that can throw come before the table is touched.
    const Json &data = req.at("data");
    const std::string name = data.at("name").get<std::string>();
    const std::string text = data.at("cmd").get<std::string>();
    int32_t id = 0;
    if (!read_ints(data, {{"cmd_id", &id}}, reply))
        return -1;
    KB_ViscaCustomCmd cmd;
    if (!fill_cmd(name, text, cmd))
        return kb_fail(reply, "error hex_string_to_bytes", ST_PARAM);
    // Refused for an id outside 1..99 and for an empty slot, so a modify never creates a command.
    // The document follows only after this succeeded.
    if (KB_ViscaCustom_Modify_Cmd(id, &cmd) < 0)
        return kb_fail(reply, "error KB_ViscaCustom_Modify_Cmd", ST_PARAM);
    Json &list = member(c.doc, "visca_custom_list");
    const int n = for_matching(list, "cmd_id", id, true, [&](size_t i) {
        list[i]["name"] = name;
        list[i]["cmd"] = text;
        return true;
    });
    return n > 0 ? 0 : kNothing;
}

// Visits the shortcut_list elements bound to (type, id); fn(element).
template <class Fn> void for_bound_shortcuts(Json &doc, int type, int id, bool log_invalid, Fn fn) {
    // Looked up with find so that a document without the list does not gain one. The callers use
    // type 2 for VISCA commands and 5 for custom requests; an element whose numbers cannot be read
    // is passed over and keeps its content.
    auto it = doc.find("shortcut_list");
    if (it == doc.end() || !it->is_array())
        return;
    for (Json &e : *it) {
        if (!e.is_object() || !e.contains("func_type") || !e.contains("func_general_id"))
            continue;
        int32_t t = 0, g = 0;
        if (!json_get_int32(e["func_type"], t) || !json_get_int32(e["func_general_id"], g)) {
            if (log_invalid)
                LOGE("ignore invalid shortcut binding\n");
            continue;
        }
        if (t == type && g == id)
            fn(e);
    }
}

// Removes the command from the table, then from the list, then unbinds the keys that pointed at
// it. A key left bound would be wrong later: the table gives out the lowest free id, so deleting 4
// lets a new command become 4 and the old key would send it.
int del_visca_custom_cmd(KbCtx &c, Json &req, Json &reply) {
    int32_t id = 0;
    if (!read_ints(data_of(req), {{"cmd_id", &id}}, reply))
        return -1;
    // An empty slot is deleted without complaint, so a list entry or binding whose slot is already
    // gone can still be cleaned up here. Only an id outside 1..99 is refused.
    if (KB_ViscaCustom_Del_Cmd(id) < 0)
        return kb_fail(reply, "error KB_ViscaCustom_Del_Cmd", ST_PARAM);
    bool changed = false;
    auto list = c.doc.find("visca_custom_list");
    if (list != c.doc.end())
        for_matching(*list, "cmd_id", id, false, [&](size_t i) {
            // The iterator into the document stays usable because only the array it points to
            // shrinks. The visit ends here, as the indexes have moved.
            list->erase(i);
            changed = true;
            return false;
        });
    for_bound_shortcuts(c.doc, 2, id, false, [&](Json &e) {
        e["func_type"] = 0;
        e["func_general_id"] = 0;
        int32_t sid = 0;
        // The document's element and the running key are separate copies of the binding, so both
        // are cleared. An element without a readable shortcut_id can only be cleared in the
        // document.
        if (e.contains("shortcut_id") && json_get_int32(e["shortcut_id"], sid))
            ptzkeyboard_shortcut_clear(sid);
        changed = true;
    });
    // The save is asked for only if the list or a binding really changed.
    return changed ? 0 : kNothing;
}

// ---- tally --------------------------------------------------------------------

int get_all(KbCtx &c, Json &, Json &reply) {
    reply["data"] = c.doc.contains("tally") ? c.doc["tally"] : Json();
    return 0;
}

int get_tally_info(KbCtx &c, Json &req, Json &reply) {
    const Json tally = c.doc.contains("tally") ? c.doc["tally"] : Json();
    const Json &data = data_of(req);
    // A request without tally_id, or for an id not in the list, is answered OK but without "data";
    // only an unreadable id is an error.
    if (!data.is_object() || !data.contains("tally_id"))
        return 0;
    int32_t id = 0;
    if (!json_get_int32(data["tally_id"], id))
        return reply_invalid_integer_field(reply, "tally_id");
    if (!tally.is_object() || !tally.contains("tally_list"))
        return 0;
    // A copy, because for_matching takes a mutable array and a read must leave the document alone.
    Json list = tally["tally_list"];
    for_matching(list, "tally_id", id, false, [&](size_t i) {
        reply["data"] = list[i];
        return false;
    });
    return 0;
}

int modify_tally_info(KbCtx &c, Json &req, Json &reply) {
    TallyItem it{};
    // All five fields are required: the running item is replaced as a whole and has no way to mark
    // a field as not given.
    if (!read_ints(data_of(req),
                   {{"tally_id", &it.tally_id},
                    {"gpio_mode", &it.gpio_mode},
                    {"gpio_active", &it.gpio_active},
                    {"cam_id", &it.cam_id},
                    {"tally_mode", &it.tally_mode}},
                   reply))
        return -1;
    // The values were readable at this point, so any refusal by the tally object is reported
    // against tally_id.
    if (ptzkeyboard_tally_modify(&it) != 0)
        return reply_invalid_integer_field(reply, "tally_id");
    Json &tally = member(c.doc, "tally");
    if (!tally.is_object() || !tally.contains("tally_list"))
        return kNothing;
    Json &list = tally["tally_list"];
    // Updates every element with the id, after the running item has accepted the values.
    const int n = for_matching(list, "tally_id", it.tally_id, true, [&](size_t i) {
        list[i]["gpio_mode"] = it.gpio_mode;
        list[i]["gpio_active"] = it.gpio_active;
        list[i]["cam_id"] = it.cam_id;
        list[i]["tally_mode"] = it.tally_mode;
        return true;
    });
    return n > 0 ? 0 : kNothing;
}

int set_switch(KbCtx &c, int on) {
    // Unlike modify_tally_info, this creates the tally object when the document has none, because
    // the switch must be stored even before any item is.
    Json &tally = c.doc["tally"];
    if (!tally.is_object())
        tally = Json::object();
    tally["switch"] = on;
    return 0;
}

int open_tally(KbCtx &c, Json &, Json &) {
    // The running tally is switched first. If the save then fails, Running::restore sees that the
    // switch differs from its snapshot and closes it again; close_tally works the same way round.
    ptzkeyboard_tally_open();
    return set_switch(c, 1);
}

int close_tally(KbCtx &c, Json &, Json &) {
    ptzkeyboard_tally_close();
    return set_switch(c, 0);
}

int tally_ctrl(KbCtx &, Json &req, Json &reply) {
    int32_t cam = 0, status = 0;
    if (!read_ints(data_of(req), {{"cam_id", &cam}, {"tally_status", &status}}, reply))
        return -1;
    ptzkeyboard_tally_ctrl(cam, status);
    // The tally state set here is passing and has no place in the document, so there is nothing to
    // save.
    return kNothing;
}

// ---- api_request_custom -------------------------------------------------------

Json &request_list(KbCtx &c) {
    // Adds an empty list when the document has none or holds something else there. The handlers
    // therefore call it only once the module has accepted their change, so that a refusal leaves
    // no trace.
    Json &list = c.doc["api_request_custom_list"];
    if (!list.is_array())
        list = Json::array();
    return list;
}

// A record as a caller elsewhere than on the device sees it: the values of
// its secret headers, its URL's login and secret query parameters and its
// body's secret fields masked (the LAN reaches the API without a login).
Json shown_record(Json e) {
    // Works on its own copy, so the masks reach the reply but not the document. Callers must store
    // the record first and pass a copy or the spare original here.
    if (api_caller_is_local() || !e.is_object())
        return e;
    auto h = e.find("headers");
    if (h != e.end())
        *h = mask_secret_headers(*h);
    // A member that is no string is left as it is; the masking helpers for the URL and the body
    // need text.
    auto url = e.find("url");
    if (url != e.end() && url->is_string())
        *url = mask_secret_url(url->get<std::string>());
    auto body = e.find("body");
    if (body != e.end() && body->is_string())
        *body = mask_secret_body_text(body->get<std::string>());
    return e;
}

int get_api_request_custom_list(KbCtx &c, Json &, Json &reply) {
    // Copied before masking. A missing or mistyped list is answered as an empty array, so the
    // caller can loop over "data" without a check.
    Json list = c.doc.contains("api_request_custom_list") && c.doc["api_request_custom_list"].is_array()
                    ? c.doc["api_request_custom_list"]
                    : Json::array();
    for (Json &e : list)
        e = shown_record(std::move(e));
    reply["data"] = std::move(list);
    return 0;
}

Json headers_json(const KbHttpHeaders &h) {
    // An array of name and value objects instead of one object, since a header name may occur more
    // than once and the order counts. api_request_custom_from_json reads the same form back.
    Json a = Json::array();
    for (const auto &p : h)
        a.push_back(Json{{"name", p.first}, {"value", p.second}});
    return a;
}

// The host and port a URL names ("" when it names none).
std::string url_authority(const std::string &url) {
    KbApiReqUrl parts;
    // The base keeps the authority as written, so a comparison is textual: the same host with and
    // without ":80" counts as two different ones.
    return KB_ApiReqCustom_Split_Url(url, parts) == 0 ? parts.base : std::string();
}

// The data of a request with its masked header values, query values and
// body members taken from the stored record. False when a stored secret
// would go to another host than the stored URL's: whoever saw the list
// masked must not be able to send its secrets elsewhere.
bool with_kept_secrets(const Json &data, const KB_ApiReqCustomInfo &stored, Json &d) {
    // Works in three steps: replace masks by stored values, see whether that changed anything, and
    // only then compare hosts. The caller gets the completed data in d and must not use it after
    // false.
    d = data;
    auto h = d.find("headers");
    if (h != d.end())
        keep_secret_headers(*h, headers_json(stored.headers));
    auto url = d.find("url");
    if (url != d.end() && url->is_string())
        *url = keep_secret_url(url->get<std::string>(), stored.url);
    auto body = d.find("body");
    if (body != d.end() && body->is_string())
        *body = keep_secret_body_text(body->get<std::string>(), stored.body);
    // If d equals data, no stored secret was filled in and the URL may change freely. Without a
    // "url" key the stored URL stays in force, so the secrets keep going where they went before.
    if (d == data || url == d.end() || !url->is_string())
        return true;
    return url_authority(url->get<std::string>()) == url_authority(stored.url);
}

int add_api_request(KbCtx &c, Json &req, Json &reply) {
    // Starts from the defaults of the struct, so keys missing in the request get those: a body
    // with only a url becomes a GET with a connect timeout of 3000 ms. An api_req_id sent along is
    // ignored.
    KB_ApiReqCustomInfo rec;
    if (api_request_custom_from_json(req["data"], rec, false) != 0)
        return reply_module_result(reply, KB_API_REQ_INVALID_ARGUMENT);
    // Checks the record, stores it and writes the assigned id into rec. The undo and the JSON
    // built below both depend on that id.
    const int code = KB_ApiReqCustom_Add(rec);
    if (code != 0)
        return reply_module_result(reply, code);
    const int id = rec.api_req_id;
    c.undo = [id] { KB_ApiReqCustom_Del(id); };
    // Built from the record and not from the request, so the stored entry has every key in its
    // normal form. The reload builds its entries the same way and then finds no difference to
    // save.
    Json j = api_request_custom_to_json(rec);
    request_list(c).push_back(j);
    reply["data"] = shown_record(std::move(j));
    return 0;
}

int request_id(const Json &data, int32_t &id) {
    // Yields the module's argument error in place of a reply, so that the caller can answer with
    // the module code and text like the other refusals of this group.
    return data.contains("api_req_id") && json_get_int32(data["api_req_id"], id) ? 0 : KB_API_REQ_INVALID_ARGUMENT;
}

int modify_api_request(KbCtx &c, Json &req, Json &reply) {
    const Json &data = req["data"];
    int32_t id = 0;
    if (request_id(data, id) != 0)
        return reply_module_result(reply, KB_API_REQ_INVALID_ARGUMENT);
    // The record before the change serves three ends: it supplies the values of keys not sent, the
    // secrets behind the masks, and the state the undo returns to.
    KB_ApiReqCustomInfo before;
    int code = KB_ApiReqCustom_Get(id, before);
    if (code != 0)
        return reply_module_result(reply, code);
    KB_ApiReqCustomInfo rec = before;
    Json kept;
    if (!with_kept_secrets(data, before, kept)) {
        LOGE("custom API request %d: masked secrets sent back with another host, refused\n", id);
        return reply_module_result(reply, KB_API_REQ_INVALID_ARGUMENT);
    }
    if (api_request_custom_from_json(kept, rec, false) != 0)
        return reply_module_result(reply, KB_API_REQ_INVALID_ARGUMENT);
    // The module runs its own checks on the merged record, so two fields that are each valid alone
    // can still be refused together.
    code = KB_ApiReqCustom_Modify(id, rec);
    if (code != 0)
        return reply_module_result(reply, code);
    c.undo = [id, before] { KB_ApiReqCustom_Modify(id, before); };
    // Read back so that the document and the reply show what the module holds, including the id.
    KB_ApiReqCustom_Get(id, rec);
    Json j = api_request_custom_to_json(rec);
    Json &list = request_list(c);
    // Replaces the first entry with the id. If the document has none although the module knows the
    // request, the entry is appended, which brings the two into step again.
    if (for_matching(list, "api_req_id", id, false, [&](size_t i) {
            list[i] = j;
            return false;
        }) == 0)
        list.push_back(j);
    reply["data"] = shown_record(std::move(j));
    return 0;
}

int del_api_request(KbCtx &c, Json &req, Json &reply) {
    const Json &data = req["data"];
    int32_t id = 0;
    if (request_id(data, id) != 0)
        return reply_module_result(reply, KB_API_REQ_INVALID_ARGUMENT);
    KB_ApiReqCustomInfo before;
    // The copy must be taken before the delete, as afterwards the module no longer has the content
    // the undo needs.
    const bool known = KB_ApiReqCustom_Get(id, before) == 0;
    const int code = KB_ApiReqCustom_Del(id);
    if (code != 0)
        return reply_module_result(reply, code);
    // Add_With_Id and not Add: the request has to return under its old id, because shortcuts refer
    // to it by number and Add would hand out the lowest free one.
    if (known)
        c.undo = [before] { KB_ApiReqCustom_Add_With_Id(before); };
    Json &list = request_list(c);
    for_matching(list, "api_req_id", id, false, [&](size_t i) {
        list.erase(i);
        return false;
    });
    // Ids are given out again, so a key left bound to 6 would fire whatever request becomes 6
    // next. The running keys cleared here come back through the Running snapshot if the save
    // fails, not through the undo.
    for_bound_shortcuts(c.doc, 5, id, true, [&](Json &e) {
        int32_t sid = 0;
        if (e.contains("shortcut_id") && json_get_int32(e["shortcut_id"], sid)) {
            if (ptzkeyboard_shortcut_clear(sid) != 0)
                LOGE("clear dangling shortcut failed: %d\n", sid);
        }
        e["func_type"] = 0;
        e["func_general_id"] = 0;
    });
    reply["data"] = Json{{"api_req_id", id}};
    return 0;
}

// Splits the module's codes in three: faults in what the caller sent, or a limit reached (-16), a
// module not started (-1), and the rest. An unknown id (-5) falls in the rest and gives "00001".
const char *request_status(int code) {
    switch (code) {
    case -2: case -6: case -7: case -8: case -9: case -10: case -14: case -15: case -16:
        return ST_PARAM;
    case -1:
        return ST_NOT_READY;
    default:
        return "00001";
    }
}

// ---- the tables ---------------------------------------------------------------

using Table = ApiOptionTableOf<KbCtx>;
// A row that names this document has it saved after its handler returned 0. Rows without it only
// read or act on the running objects.
constexpr DocId kDoc = DOC_PTZKEYBOARD;

const Table &board_get() {
    // Built on the first call, which the language makes thread-safe, and constant afterwards. The
    // other tables below follow the same pattern.
    static const Table t({{"get_key_light_color", get_key_light_color},
                          {"get_key_light_bright", get_key_light_bright},
                          {"get_ui_mode", get_ui_mode},
                          {"get_tap_sounds_status", get_tap_sounds_status},
                          {"get_key_sounds", get_key_sounds}},
                         kb_unknown_opt, api_lock);
    return t;
}

const Table &board_set() {
    static const Table t({{"set_key_light_color", set_key_light_color, kDoc},
                          {"set_key_light_bright", set_key_light_bright, kDoc},
                          {"set_ui_mode", set_ui_mode, kDoc},
                          {"set_tap_sounds_status", set_tap_sounds_status, kDoc},
                          {"set_key_sounds", set_key_sounds, kDoc}},
                         kb_unknown_opt, api_lock);
    return t;
}

const Table &shortcut_get() {
    static const Table t({{"get_shortcut_list", get_shortcut_list}}, kb_unknown_opt, api_lock);
    return t;
}

const Table &shortcut_set() {
    // shortcut_exec carries no document, since firing a key changes no setting.
    static const Table t({{"set_shortcut_info", set_shortcut_info, kDoc},
                          {"clear_shortcut_info", clear_shortcut_info, kDoc},
                          {"shortcut_exec", shortcut_exec}},
                         kb_unknown_opt, api_lock);
    return t;
}

const Table &visca_get() {
    static const Table t({{"get_visca_custom_cmd_list", get_visca_custom_cmd_list}}, kb_unknown_opt, api_lock);
    return t;
}

const Table &visca_set() {
    static const Table t({{"add_visca_custom_cmd", add_visca_custom_cmd, kDoc},
                          {"modify_visca_custom_cmd", modify_visca_custom_cmd, kDoc},
                          {"del_visca_custom_cmd", del_visca_custom_cmd, kDoc}},
                         kb_unknown_opt, api_lock);
    return t;
}

const Table &tally_get() {
    static const Table t({{"get_all", get_all}, {"get_tally_info", get_tally_info}}, kb_unknown_opt, api_lock);
    return t;
}

const Table &tally_set() {
    // tally_ctrl has no document for the same reason as shortcut_exec: it sets a passing state.
    static const Table t({{"modify_tally_info", modify_tally_info, kDoc},
                          {"open_tally", open_tally, kDoc},
                          {"close_tally", close_tally, kDoc},
                          {"tally_ctrl", tally_ctrl}},
                         kb_unknown_opt, api_lock);
    return t;
}

const Table &request_get() {
    static const Table t({{"get_api_request_custom_list", get_api_request_custom_list}}, kb_unknown_opt, api_lock);
    return t;
}

const Table &request_set() {
    static const Table t({{"add_api_request", add_api_request, kDoc},
                          {"modify_api_request", modify_api_request, kDoc},
                          {"del_api_request", del_api_request, kDoc}},
                         kb_unknown_opt, api_lock);
    return t;
}

// The groups of the keyboard's entries: the table each serves its getinfo
// and its setinfo with.
struct KbGroup {
    const char *name;
    // Functions and not table references, so a table is built at its first use and does not depend
    // on the order of static initialization.
    const Table &(*get)();
    const Table &(*set)();
};
const KbGroup kKbGroups[] = {
    {"board", board_get, board_set},
    {"shortcut", shortcut_get, shortcut_set},
    {"visca_custom_cmd", visca_get, visca_set},
    {"tally", tally_get, tally_set},
    {"api_request_custom", request_get, request_set},
};

// group_preset is absent from the list because kb_run_entry serves its setinfo before coming here.
// A getinfo for it therefore gets the null result and the answer that the group is not supported.
const Table *kb_group_table(const std::string &group, bool setinfo) {
    for (const KbGroup &g : kKbGroups)
        if (group == g.name)
            return setinfo ? &g.set() : &g.get();
    return nullptr;
}

// ---- what a failed save puts back ---------------------------------------------

// The running objects as they were before a change.
struct Running {
    // One item per shortcut key, 1 to 9, and below one per tally connection, ids 1 to 7. Custom
    // requests are not part of the snapshot; KbCtx::undo puts those back.
    ShortcutItem shortcuts[9];
    TallyItem tally[7];
    int tally_open;
    // Holds all 99 slots, empty ones too, so the slot of an id is always at index id - 1.
    std::vector<KB_ViscaCustomCmd> visca;

    // Must be constructed before the handler runs and under the same locks, otherwise it would
    // record part of the change it is meant to take back.
    Running() {
        ptzkeyboard_shortcut_snapshot(shortcuts);
        for (int k = 0; k < 7; ++k)
            tally[k] = ptzkeyboard_tally_get_item(k + 1);
        tally_open = ptzkeyboard_tally_switch();
        for (int id = 1; id <= kKbViscaCustomSlots; ++id)
            visca.push_back(KB_ViscaCustom_Get_Cmd(id));
    }

    void restore() const {
        ptzkeyboard_shortcut_restore(shortcuts);
        ptzkeyboard_tally_restore(tally);
        // Opens or closes only when the switch really differs, so a refused request does not
        // restart a tally that was running all along.
        if (tally_open && !ptzkeyboard_tally_switch())
            ptzkeyboard_tally_open();
        else if (!tally_open && ptzkeyboard_tally_switch())
            ptzkeyboard_tally_close();
        restore_visca();
    }

    // The table refilled from its slots: each command as its bytes' hex
    // text, a slot whose text was refused as a text refused again.
    void restore_visca() const {
        // Most refusals never touched the VISCA table, so the slots are compared first and the
        // refill is skipped when they are equal. The byte comparison is sound because the struct's
        // fields add up to its 200 bytes, with no padding in between.
        bool same = true;
        for (int id = 1; id <= kKbViscaCustomSlots && same; ++id) {
            const KB_ViscaCustomCmd now = KB_ViscaCustom_Get_Cmd(id);
            same = std::memcmp(&now, &visca[id - 1], sizeof now) == 0;
        }
        if (same)
            return;
        Json list = Json::array();
        for (const KB_ViscaCustomCmd &s : visca) {
            if (s.cmd_id < 1)
                continue;
            std::string text;
            if (s.cmd_len < 0) {
                // One character above the 64 that hex_string_to_bytes accepts, so the refill gets
                // -1 for this slot again. An empty text would turn it into a valid command of zero
                // bytes.
                text.assign(kKbViscaCustomMaxText + 1, '0');
            } else {
                static const char *const kHex = "0123456789ABCDEF";
                // Two digits per byte: 0x81 becomes "81", and the longest command of 32 bytes
                // gives 64 characters, just what the parser still takes.
                for (int i = 0; i < s.cmd_len && i < kKbViscaCustomMaxBytes; ++i) {
                    text += kHex[s.cmd[i] >> 4];
                    text += kHex[s.cmd[i] & 15];
                }
            }
            // strnlen bounds the name, as one that fills all 128 bytes has no terminator.
            list.push_back(Json{{"cmd_id", s.cmd_id},
                                {"name", std::string(s.name, strnlen(s.name, sizeof s.name))},
                                {"cmd", text}});
        }
        // Clears and refills under one hold of the table's lock, so another thread sees either the
        // old or the restored table and no half-filled one.
        KB_ViscaCustom_Init(list);
    }
};

// ---- the entries --------------------------------------------------------------

bool group_missing(const Json &req) {
    // Missing, null, {} and [] count as no group. An empty string does not; it goes on to the
    // group lookup and is answered as not supported.
    auto g = req.find("group");
    return g == req.end() || g->is_null() || ((g->is_object() || g->is_array()) && g->empty());
}

int kb_run_entry(Framework &fw, const std::string &body, Json &reply, bool setinfo, const char *fn) {
    // The common path of both entries: parse, choose the table, take the document, run the option.
    // For a setinfo a snapshot is taken first and used again if the result is negative. The caller
    // holds the API mutex, and the document's guard is always taken after it.
    try {
        const Json parsed = json_parse<Json>(body);
        Json req = parsed;
        if (!req.is_object() || group_missing(req)) {
            api_set_need_params(reply, kBoardExample);
            return -1;
        }
        reply["rsp"] = RSP_OK;
        const std::string group = req["group"].get<std::string>();
        // Group presets touch neither this document nor the objects in Running, so they leave
        // before the guard and the snapshot, and build their own complete reply.
        if (setinfo && group == "group_preset")
            return ptzkeyboard_group_preset_set(req, reply);
        const Table *t = kb_group_table(group, setinfo);
        if (!t)
            return kb_fail(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
        // Success is the starting state; handlers write to the status only when they refuse.
        reply_set(reply, RSP_OK, ST_OK);
        // This group checks opt and data up front, which lets its handlers use req["data"] as an
        // object without testing it. In the other groups a missing opt throws below and is
        // answered by the catch.
        if (group == "api_request_custom") {
            auto opt = req.find("opt");
            auto data = req.find("data");
            if (!setinfo && (opt == req.end() || !opt->is_string()))
                return kb_fail(reply, "missing or invalid opt", ST_PARAM);
            if (setinfo && (opt == req.end() || !opt->is_string() || data == req.end() || !data->is_object()))
                return kb_fail(reply, "missing or invalid custom API request parameters", ST_PARAM);
        }
        const std::string opt = req.at("opt").get<std::string>();
        ConfigDocument &d = fw.document(kDoc);
        // Held from the snapshot to the end of the restore, so nobody sees the document and the
        // running objects in different states.
        std::lock_guard<std::recursive_mutex> g(d.guard);
        // The handlers index the document by key, which needs an object; an empty or mistyped
        // document becomes {}.
        if (!d.doc.is_object())
            d.doc = Json::object();
        KbCtx c{&fw, d.doc, nullptr};
        if (!setinfo)
            return t->run(opt, c, req, reply) < 0 ? -1 : 0;
        const Running before;
        const int r = t->run(opt, c, req, reply);
        // A refusal changed nothing; a failed save leaves the document as
        // the file holds it, and the running objects follow.
        if (r < 0) {
            // The snapshot goes first and the undo second; they cover different objects, the undo
            // only the custom requests.
            before.restore();
            if (c.undo)
                c.undo();
            // What the request would have made is not there.
            if (reply.value("rsp", "") == RSP_SAVE_FAILED)
                reply.erase("data");
        }
        // kNothing is a success to the outside, so 1 becomes 0, while a module code such as -5 is
        // passed on unchanged.
        return r > 0 ? 0 : r;
    } catch (const std::exception &e) {
        log_debug(LOG_FILE_NAME, fn, __LINE__, "exception catched : %s\n", e.what());
        api_set_need_params(reply, kBoardExample);
        return -1;
    }
}

// The direct path of a shortcut key: true when the body names a key 1..9
// and the reply is built, without the API's mutex.
bool direct_shortcut(const std::string &body, Json &reply) {
    // Anything but a well-formed shortcut_exec for a known key gives false with the reply
    // untouched, so the normal entry can still answer the body, with its own error texts.
    const Json req = json_parse_or_discarded<Json>(body);
    if (req.is_discarded() || !req.is_object())
        return false;
    auto g = req.find("group");
    auto o = req.find("opt");
    auto d = req.find("data");
    if (g == req.end() || !g->is_string() || *g != "shortcut" || o == req.end() || !o->is_string() ||
        *o != "shortcut_exec" || d == req.end() || !d->is_object() || !d->contains("shortcut_id"))
        return false;
    int32_t id = 0;
    ShortcutItem item{};
    // Takes a copy of the key's binding, so a change of the shortcut during the run does not
    // affect it.
    if (!json_get_int32((*d)["shortcut_id"], id) || ptzkeyboard_shortcut_get(id, &item) != 0)
        return false;
    KB_ApiReqCustomResult result;
    // The run may wait on another device for as long as the request's timeouts allow, by default 3
    // s to connect and 5 s to read. Holding the API mutex that long would block every other
    // keyboard request.
    const int r = ptzkeyboard_shortcut_run(&item, &result);
    shortcut_exec_reply(r, result, reply);
    // True also when the run failed: the reply then describes the failure, and a second try over
    // the normal path would fire the key twice.
    return true;
}

} // namespace

// ---- the module's pieces ------------------------------------------------------

int api_request_custom_from_json(const Json &obj, KB_ApiReqCustomInfo &rec, bool with_id) {
    constexpr int kBad = KB_API_REQ_INVALID_ARGUMENT;
    if (!obj.is_object())
        return kBad;
    // All keys are read into a copy that replaces rec only at the end, so a refusal leaves rec
    // unchanged. Keys not present keep what rec held: the defaults when adding or loading, the
    // stored values when modifying.
    KB_ApiReqCustomInfo r = rec;
    int32_t v = 0;
    // Only the reload reads the id from the JSON. For add and modify a sent id must not get into
    // the record.
    if (with_id) {
        if (!obj.contains("api_req_id") || !json_get_int32(obj["api_req_id"], v))
            return kBad;
        r.api_req_id = v;
    }
    for (const auto &k : {std::make_pair("name", &r.name), std::make_pair("url", &r.url),
                          std::make_pair("body", &r.body), std::make_pair("network_interface", &r.network_interface)}) {
        // The test has to come first: obj is const, and operator[] on a const object must not be
        // used with a key it lacks.
        if (!obj.contains(k.first))
            continue;
        if (!obj[k.first].is_string())
            return kBad;
        *k.second = obj[k.first].get<std::string>();
    }
    for (const auto &k : {std::make_pair("method", &r.method), std::make_pair("content_type", &r.content_type)}) {
        if (!obj.contains(k.first))
            continue;
        // Only the type is checked here; the module decides whether the number is a known method
        // or content type. A negative one wraps on the way in, -1 to 4294967295, and the cast in
        // api_request_custom_to_json turns it back.
        if (!json_get_int32(obj[k.first], v))
            return kBad;
        *k.second = static_cast<uint32_t>(v);
    }
    for (const auto &k : {std::make_pair("connect_timeout_ms", &r.connect_timeout_ms),
                          std::make_pair("read_timeout_ms", &r.read_timeout_ms),
                          std::make_pair("write_timeout_ms", &r.write_timeout_ms)}) {
        if (!obj.contains(k.first))
            continue;
        if (!json_get_int32(obj[k.first], *k.second))
            return kBad;
    }
    for (const auto &k : {std::make_pair("follow_redirects", &r.follow_redirects),
                          std::make_pair("keep_alive", &r.keep_alive), std::make_pair("url_encode", &r.url_encode)}) {
        if (!obj.contains(k.first))
            continue;
        if (!obj[k.first].is_boolean())
            return kBad;
        *k.second = obj[k.first].get<bool>();
    }
    // A sent header list replaces the old one as a whole, so [] removes all headers and a missing
    // key keeps them. Pairs are appended in order, duplicates included.
    if (obj.contains("headers")) {
        const Json &h = obj["headers"];
        if (!h.is_array())
            return kBad;
        KbHttpHeaders headers;
        for (const Json &e : h) {
            if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("value") ||
                !e["value"].is_string())
                return kBad;
            headers.emplace_back(e["name"].get<std::string>(), e["value"].get<std::string>());
        }
        r.headers = std::move(headers);
    }
    rec = std::move(r);
    return 0;
}

// Writes every field, defaults too. The reload compares this form with the stored entry, so a
// field added to the struct has to be added here and in the reader or it is lost at the next
// start.
Json api_request_custom_to_json(const KB_ApiReqCustomInfo &rec) {
    return Json{{"api_req_id", rec.api_req_id},
                {"name", rec.name},
                // As read: the integer rule's signed 32-bit value.
                {"method", static_cast<int32_t>(rec.method)},
                {"url", rec.url},
                {"body", rec.body},
                {"content_type", static_cast<int32_t>(rec.content_type)},
                {"connect_timeout_ms", rec.connect_timeout_ms},
                {"read_timeout_ms", rec.read_timeout_ms},
                {"write_timeout_ms", rec.write_timeout_ms},
                {"network_interface", rec.network_interface},
                {"follow_redirects", rec.follow_redirects},
                {"keep_alive", rec.keep_alive},
                {"url_encode", rec.url_encode},
                {"headers", headers_json(rec.headers)}};
}

// The response is given as received. A negative elapsed time is shown as 0, because the unsigned
// cast would make a huge number of it.
Json api_request_custom_result_to_json(const KB_ApiReqCustomResult &r) {
    return Json{{"api_req_id", r.api_req_id},
                {"module_code", r.module_code},
                {"module_message", KB_ApiReqCustom_Result_Text(r.module_code)},
                {"transport_success", r.transport_success},
                {"http_status", r.http_status},
                {"reason", r.reason},
                {"response_body", r.response_body},
                {"httplib_error", r.httplib_error},
                {"error_message", r.error_message},
                {"elapsed_ms", static_cast<uint64_t>(r.elapsed_ms < 0 ? 0 : r.elapsed_ms)},
                {"response_headers", headers_json(r.response_headers)}};
}

int reply_module_result(Json &reply, int code) {
    const char *text = KB_ApiReqCustom_Result_Text(code);
    reply_set(reply, text, request_status(code));
    // An existing data object is kept and only gains the two module fields, so the result that
    // shortcut_exec_reply put there survives. The code is returned, and callers pass a negative
    // one, which kb_run_entry treats as a refusal.
    Json &data = reply["data"];
    if (!data.is_object())
        data = Json::object();
    data["module_code"] = code;
    data["module_message"] = text;
    return code;
}

int shortcut_exec_reply(int code, const KB_ApiReqCustomResult &result, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    // Id and module code both 0 are the values a result starts with, so no custom request took
    // part and the reply gets no "data".
    if (result.module_code != 0 || result.api_req_id != 0) {
        reply["data"] = api_request_custom_result_to_json(result);
        if (code == 0)
            return 0;
        // A module that is not running is reported as a disabled feature with "enabled" false,
        // which lets a client tell it from a request that failed.
        if (result.module_code == KB_API_REQ_NOT_INITIALIZED) {
            reply_set(reply, "custom API request is disabled", ST_NOT_SUPPORTED);
            reply["data"]["enabled"] = false;
            return -1;
        }
        // The module's own code and text say more than the generic failure: an exchange ending
        // with -12 is answered with that code and -12 is returned, whatever code the shortcut
        // gave.
        if (result.module_code != 0)
            return reply_module_result(reply, result.module_code);
        reply_set(reply, "shortcut execute failed", "00001");
        return code;
    }
    if (code == 0)
        return 0;
    reply_set(reply, "shortcut execute failed", "00001");
    return code;
}

void api_request_custom_load_from_config() {
    KeyboardApi &a = keyboard_api();
    if (!a.fw)
        return;
    // The module is restarted instead of added to, so the records from the document go into a
    // fresh list.
    KB_ApiReqCustom_Deinit();
    const int init = KB_ApiReqCustom_Init();
    if (init != 0) {
        // Leaves before the document is touched. Going on would drop every record as refused and
        // save an empty list over the stored one.
        LOGE("custom API request init failed: %d(%s)\n", init, KB_ApiReqCustom_Result_Text(init));
        return;
    }
    ConfigDocument &d = a.fw->document(kDoc);
    std::lock_guard<std::recursive_mutex> g(d.guard);
    if (!d.doc.is_object())
        d.doc = Json::object();
    Json &doc = d.doc;
    Json kept = Json::array();
    bool changed = false;
    auto stored = doc.find("api_request_custom_list");
    if (stored == doc.end() || !stored->is_array()) {
        // A missing or mistyped list is replaced by an empty array, which is then saved.
        changed = true;
    } else {
        for (const Json &e : *stored) {
            KB_ApiReqCustomInfo rec;
            int code = api_request_custom_from_json(e, rec, true);
            if (code == 0)
                code = KB_ApiReqCustom_Add_With_Id(rec);
            // One bad record is logged and left out of the new list; the others still load.
            if (code != 0) {
                LOGE("ignore invalid custom API request: %d(%s)\n", code, KB_ApiReqCustom_Result_Text(code));
                continue;
            }
            kept.push_back(api_request_custom_to_json(rec));
        }
        // True for dropped records and also for ones that merely lacked a key: an entry without
        // url_encode gains "url_encode": true and so the file is brought to the full form once.
        changed = kept != *stored;
    }
    doc["api_request_custom_list"] = std::move(kept);
    auto list = doc.find("shortcut_list");
    if (list != doc.end() && list->is_array()) {
        // Runs after the records are loaded, since a binding of type 5 is judged by whether the
        // module knows its request. Bindings of other types are not looked at further.
        for (Json &e : *list) {
            if (!e.is_object() || !e.contains("func_type") || !e.contains("func_general_id"))
                continue;
            int32_t t = 0, id = 0;
            if (!json_get_int32(e["func_type"], t)) {
                LOGE("ignore invalid shortcut func_type\n");
                continue;
            }
            if (t != 5)
                continue;
            KB_ApiReqCustomInfo probe;
            // An unreadable id and an id without a request end in the same clearing below; only a
            // request that exists skips it.
            if (!json_get_int32(e["func_general_id"], id)) {
                LOGE("clear invalid custom API shortcut binding\n");
            } else if (KB_ApiReqCustom_Get(id, probe) == 0) {
                continue;
            }
            e["func_type"] = 0;
            e["func_general_id"] = 0;
            changed = true;
        }
    }
    // Written only when something differs, so a start with a clean list does not rewrite the file.
    // The guard is still held, so the saved content is what was built here.
    if (changed)
        a.fw->save_setup(kDoc);
}

bool json_int_in_range(const Json &v, int low, int high, int &out) {
    int32_t x = 0;
    // Both ends count as valid, and out is written only on success, so a caller's default survives
    // a refusal.
    if (!json_get_int32(v, x) || x < low || x > high)
        return false;
    out = x;
    return true;
}

int ptzkeyboard_group_preset_reply(int code, const Json &data, Json &reply) {
    // Builds a new reply and replaces the old one, so nothing set before, such as the rsp from
    // kb_run_entry, is left in it. "data" is always an object, also on failure.
    Json r = Json::object();
    switch (code) {
    case 0:
        r["status"] = ST_OK;
        r["rsp"] = RSP_OK;
        break;
    case -1:
        r["status"] = ST_PARAM;
        r["rsp"] = "invalid group preset parameters";
        break;
    case -2:
        r["status"] = ST_NOT_READY;
        r["rsp"] = "requested quad group is not ready";
        break;
    default:
        r["status"] = "00001";
        r["rsp"] = "group preset dispatch failed";
        break;
    }
    r["data"] = data.is_object() ? data : Json::object();
    reply = std::move(r);
    return code;
}

int ptzkeyboard_group_preset_set(const Json &request, Json &reply) {
    Json data = Json::object();
    // Starts as invalid parameters, so each plain return in the lambda below ends in that answer.
    // Only the dispatch or an exception changes it.
    int code = -1;
    try {
        [&] {
            if (!request.is_object())
                return;
            // Strict on purpose of the top level: any key besides group, opt and data refuses the
            // request.
            for (auto it = request.begin(); it != request.end(); ++it)
                if (it.key() != "group" && it.key() != "opt" && it.key() != "data")
                    return;
            auto g = request.find("group");
            auto o = request.find("opt");
            auto d = request.find("data");
            if (g == request.end() || !g->is_string() || *g != "group_preset" || o == request.end() ||
                !o->is_string() || d == request.end() || !d->is_object())
                return;
            const std::string opt = o->get<std::string>();
            int op = opt == "recall_preset" ? 0 : opt == "set_preset" ? 1 : opt == "clear_preset" ? 2 : -1;
            if (op < 0)
                return;
            // Speeds not sent stay at 5. A sent one must lie in 1..10 and the preset in 0..255:
            // pan_speed 11 refuses the whole request before anything is dispatched.
            int preset = 0, speed[3] = {5, 5, 5};
            if (!d->contains("preset_id") || !json_int_in_range((*d)["preset_id"], 0, 255, preset))
                return;
            const char *const kSpeeds[3] = {"pan_speed", "tilt_speed", "zoom_speed"};
            for (int k = 0; k < 3; ++k)
                if (d->contains(kSpeeds[k]) && !json_int_in_range((*d)[kSpeeds[k]], 1, 10, speed[k]))
                    return;
            const Json req = {{"op", op},
                              {"preset_id", preset},
                              {"pan_speed", speed[0]},
                              {"tilt_speed", speed[1]},
                              {"zoom_speed", speed[2]}};
            code = ctrl_list_group_preset(req, data);
        }();
    } catch (const std::exception &) {
        // Has no case of its own in ptzkeyboard_group_preset_reply and so is answered as a failed
        // dispatch.
        code = -3;
    }
    return ptzkeyboard_group_preset_reply(code, data, reply);
}

int ptzkeyboard_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    KeyboardApi &a = keyboard_api();
    std::lock_guard<std::recursive_mutex> lk(a.mu);
    return kb_run_entry(fw, body, reply, false, "ptzkeyboard_module_getinfo");
}

int ptzkeyboard_module_setinfo(Framework &fw, const std::string &body, Json &reply) {
    KeyboardApi &a = keyboard_api();
    std::lock_guard<std::recursive_mutex> lk(a.mu);
    return kb_run_entry(fw, body, reply, true, "ptzkeyboard_module_setinfo");
}

int ptzkeyboard_api_init(Framework &fw) {
    // The Framework has to be set before the load, which returns at once without it.
    keyboard_api().fw = &fw;
    api_request_custom_load_from_config();
    return 0;
}

int ptzkeyboard_api_exit() {
    KeyboardApi &a = keyboard_api();
    // Waits for an entry in progress, so the module is not stopped and the Framework not dropped
    // under a running handler.
    std::lock_guard<std::recursive_mutex> lk(a.mu);
    KB_ApiReqCustom_Deinit();
    a.fw = nullptr;
    return 0;
}

bool ptzkeyboard_module_setinfo_text(Framework &, const std::string &body, std::string &text) {
    Json reply = Json::object();
    // text is written only on true; on false the body is not a direct shortcut and has not been
    // acted on.
    if (!direct_shortcut(body, reply))
        return false;
    text = api_dump(reply);
    return true;
}
