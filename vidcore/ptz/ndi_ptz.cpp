// NDI PTZ metadata elements to commands, executed on the device's own PTZ
// or forwarded to the camera a box drives.
#include "ndi_ptz.h"
#include "ptz_opid.h"

#include "log.h"
#include "product_config.h"
#include "link/visca_speed.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <strings.h>
#include <vector>

namespace {


// The handler's reply goes into a local object and is dropped, so callers learn nothing about
// failure. With no message hook set, the call does nothing.
void send_message(const Json &msg) {
    const NdiPtzSeams &p = ndi_ptz_seams();
    if (!p.message)
        return;
    Json reply = Json::object();
    p.message(msg.dump(), reply);
}

Json setinfo_target(const char *path) { return Json{{"path", path}, {"group", "setinfo"}}; }

// Without data the message has no "data" key at all, which is how the stop and move commands go
// out. Presets and the focus position pass an object.
void send_control(int opid, const Json *data = nullptr) {
    Json m{{"target", {{"path", "ptz"}, {"group", "control"}}}, {"group", "ptz"}, {"opt", "control"}, {"opid", opid}};
    if (data)
        m["data"] = *data;
    send_message(m);
}

// opt and key have to name the same axis, as in "set_pan_speed" with "pan", because the number is
// stored under key beside save_flag.
void send_speed(const char *opt, const char *key, int n) {
    send_message(Json{{"target", setinfo_target("ptz")},
                      {"group", "ptz"},
                      {"opt", opt},
                      {"data", {{"save_flag", 0}, {key, n}}}});
}

Json focus_mode_message(int mode) {
    return Json{{"target", setinfo_target("ptz")},
                {"group", "ptz"},
                {"opt", "set_focus_mode"},
                {"data", {{"focusmode", mode}}}};
}

// ptz_setup "focusmode"."selected_id", -1 when it cannot be read.
int focus_mode_selected() {
    // The callers compare the result with 0 or 1, so -1 matches neither: the switch to auto focus
    // is then refused, and manual focus commands go out without a mode change.
    const NdiPtzSeams &p = ndi_ptz_seams();
    if (!p.ptz_setup)
        return -1;
    const Json s = p.ptz_setup();
    if (!s.is_object())
        return -1;
    auto fm = s.find("focusmode");
    if (fm == s.end() || !fm->is_object())
        return -1;
    auto id = fm->find("selected_id");
    return id != fm->end() && id->is_number_integer() ? id->get<int>() : -1;
}

float clamp1(float x) { return std::clamp(x, -1.0f, 1.0f); }

// trunc(1 + 511 d), saturated: a distance far outside [0, 1] (or not a
// number) must not make the conversion undefined.
int focus_position(float d) {
    // 0 gives 1, 0.5 gives 256 (256.5 truncated) and 1 gives 512.
    const double v = std::trunc(1.0 + 511.0 * double(d));
    // NaN has to be caught first: it fails both range comparisons below and would reach the int
    // conversion.
    if (!(v == v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

// Comparing the length first stops "ntk_ptz_zoom" from matching "ntk_ptz_zoom_speed", so the order
// of the tests in parase_ptz_cmd does not matter. Case is ignored.
bool name_is(const rapidxml::xml_node<char> *node, const char *name) {
    const size_t n = strlen(name);
    return node->name_size() == n && strncasecmp(node->name(), name, n) == 0;
}

// A missing attribute compares as false, so the result of first_attribute can be passed in
// unchecked.
bool ptz_attr_is(const rapidxml::xml_attribute<char> *a, const char *word) {
    const size_t n = strlen(word);
    return a && a->value_size() == n && strncasecmp(a->value(), word, n) == 0;
}

// The default covers a missing attribute and not an unreadable one: speed="abc" gives 0 even where
// dflt is 1. strtod needs the terminator that the parser writes after each value, so parse flags
// that suppress it would break this.
float attr_float(const rapidxml::xml_node<char> *node, const char *name, float dflt) {
    const rapidxml::xml_attribute<char> *a = node->first_attribute(name);
    return a ? float(strtod(a->value(), nullptr)) : dflt;
}

int32_t attr_index(const rapidxml::xml_node<char> *node, const char *name) {
    const rapidxml::xml_attribute<char> *a = node->first_attribute(name);
    return a ? int32_t(strtol(a->value(), nullptr, 10)) : 0;
}

// A whole number of a task-list entry as 64 bits, 0 when missing.
int64_t number64(const Json &obj, const char *key) {
    if (!obj.is_object())
        return 0;
    auto it = obj.find(key);
    if (it == obj.end())
        return 0;
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The bound of 9.0e18 lies just under the int64 maximum of about 9.22e18, so the cast
        // stays defined. NaN and larger values become 0.
        return d == d && std::fabs(d) < 9.0e18 ? int64_t(d) : 0;
    }
    return 0;
}

// The "name" of a task's "storageInfo": the storage table's labels.
constexpr const char *kCardName = "TF";
constexpr const char *kUsb1Name = "USB1";

// Finds the first entry on the named storage whose status is 1. by_storage_status picks whose
// status counts, that of the storageInfo object or that of the task itself. The result points into
// list, so list must outlive it.
const Json *task_entry(const Json &list, const char *storage, bool by_storage_status) {
    if (!list.is_object())
        return nullptr;
    auto data = list.find("data");
    if (data == list.end() || !data->is_array())
        return nullptr;
    for (const Json &e : *data) {
        if (!e.is_object())
            continue;
        auto si = e.find("storageInfo");
        if (si == e.end() || !si->is_object())
            continue;
        auto name = si->find("name");
        if (name == si->end() || !name->is_string() || *name != storage)
            continue;
        const Json &holder = by_storage_status ? *si : e;
        if (number64(holder, "status") == 1)
            return &e;
    }
    return nullptr;
}

void send_reply(const Json &body) {
    const NdiPtzSeams &p = ndi_ptz_seams();
    if (p.send_tag)
        p.send_tag(body.dump().c_str());
}

// Start and stop become a message with no answer to the sender, while the queries answer through
// send_tag. An action that matches none of the words is ignored.
void recording(const rapidxml::xml_attribute<char> *action) {
    if (ptz_attr_is(action, "start") || ptz_attr_is(action, "stop")) {
        send_message(Json{{"target", {{"path", "record"}, {"group", "record"}}},
                          {"group", "record"},
                          {"opt", "set_task_enable2"},
                          {"data", {{"enable", ptz_attr_is(action, "start") ? 1 : 0}}}});
    } else if (ptz_attr_is(action, "is_recording")) {
        const NdiPtzSeams &p = ndi_ptz_seams();
        const int s = p.record_state ? p.record_state() : 0;
        send_reply(Json{{"ntk_ptz_recording", {{"action", "get_status"}, {"status", s}}}});
    } else if (ptz_attr_is(action, "get_file_info") || ptz_attr_is(action, "get_storage")) {
        const NdiPtzSeams &p = ndi_ptz_seams();
        Json list = Json::object();
        // If the hook is unset, list stays an empty object, no entry is found and the answer
        // carries zeros.
        if (p.message)
            p.message(Json{{"target", {{"path", "record"}, {"group", "record"}}},
                           {"group", "record"},
                           {"opt", "get_task_list"}}
                          .dump(),
                      list);
        // The card first, then the first USB disk, by the names the
        // storage table gives them.
        if (ptz_attr_is(action, "get_file_info")) {
            // The task's own status decides here, whereas get_storage goes by the storage's
            // status. A card with storage status 1 but task status 0 therefore still reports its
            // sizes, while file info moves on to USB1.
            const Json *e = task_entry(list, kCardName, false);
            if (!e)
                e = task_entry(list, kUsb1Name, false);
            const int64_t d = e ? number64(*e, "duration") : 0;
            // The count is scaled by 1024 for the answer: 3 is sent as 3072.
            const int64_t b = e ? number64(*e, "curr_file_size") * 1024 : 0;
            send_reply(Json{{"ntk_ptz_recording", {{"action", "get_file_info"}, {"duration", d}, {"size", b}}}});
        } else {
            const Json *e = task_entry(list, kCardName, true);
            if (!e)
                e = task_entry(list, kUsb1Name, true);
            // A named object, because si may refer to it until the reply is built.
            const Json none = Json::object();
            // Indexing a const object requires the key to exist; task_entry returns an entry only
            // after finding its storageInfo.
            const Json &si = e ? (*e)["storageInfo"] : none;
            send_reply(Json{{"ntk_ptz_recording",
                             {{"action", "get_storage"},
                              {"free_size", number64(si, "freespace") * 1024},
                              {"total_size", number64(si, "totalspace") * 1024}}}});
        }
    }
}

// Atomic so that ndi_get_tally_state can be called from another thread. Relaxed order is enough,
// as no other data is published through it.
std::atomic<int> g_tally_state{0};
// Written by the metadata thread only.
struct TallyRepeat {
    // Turns counted since the last forward, that turn included; 0 only before the first turn or
    // after a reset.
    int counter = 0;
    uint8_t program = 0, preview = 0;
} g_tally_repeat;

} // namespace

NdiPtzSeams &ndi_ptz_seams() {
    static NdiPtzSeams peers;
    return peers;
}

// False does not always mean failure: white balance, exposure and recording elements are carried
// out right here and leave the caller no command to send. Only the first element of the text is
// looked at.
bool parase_ptz_cmd(const char *text, NdiPtzCmd *cmd) {
    if (!text || !cmd) {
        LOGD("Not a valid message \n");
        return false;
    }
    const size_t len = strlen(text);
    if (len > kNdiMetadataMax) {
        LOGW("NDI metadata of %zu bytes dropped\n", len);
        return false;
    }
    // The parser writes into its input and needs the final zero, hence a private copy of len + 1
    // bytes. Nodes and attributes point into this copy, so nothing taken from them may outlive the
    // function except converted numbers.
    std::vector<char> copy(text, text + len + 1);
    // The document carries a large pool: off the thread's stack.
    auto doc = std::make_unique<rapidxml::xml_document<char>>();
    // Throws on malformed XML, and with this flag also on a closing tag that does not match its
    // opening one. The copy and the document are released as the exception passes.
    doc->parse<rapidxml::parse_validate_closing_tags>(copy.data());
    const rapidxml::xml_node<char> *node = doc->first_node();
    if (!node || node->type() != rapidxml::node_element) {
        LOGD("Not a valid message \n");
        return false;
    }

    if (name_is(node, "ntk_ptz_zoom")) {
        (void)attr_float(node, "zoom", 0);
        // Type 0 marks an accepted element that carries no command; send_ptz_cmd_local has no case
        // for it and returns -1.
        cmd->type = 0;
        return true;
    }
    if (name_is(node, "ntk_ptz_zoom_speed")) {
        cmd->type = 2;
        cmd->zoom_speed = attr_float(node, "zoom_speed", 0);
        return true;
    }
    if (name_is(node, "ntk_ptz_pan_tilt_speed")) {
        cmd->type = 1;
        cmd->pan_speed = attr_float(node, "pan_speed", 0);
        cmd->tilt_speed = attr_float(node, "tilt_speed", 0);
        return true;
    }
    if (name_is(node, "ntk_ptz_pan_tilt")) {
        cmd->type = 0;
        return true;
    }
    if (name_is(node, "ntk_ptz_store_preset")) {
        cmd->type = 3;
        cmd->preset = attr_index(node, "index");
        return true;
    }
    if (name_is(node, "ntk_ptz_recall_preset")) {
        cmd->type = 4;
        cmd->preset = attr_index(node, "index");
        cmd->recall_speed = attr_float(node, "speed", 1.0f);
        return true;
    }
    if (name_is(node, "ntk_ptz_flip")) {
        (void)node->first_attribute("enabled");
        cmd->type = 0;
        return true;
    }
    if (name_is(node, "ntk_ptz_focus")) {
        // Any mode other than "manual", or none at all, selects auto focus. Manual without a
        // distance uses 0.5, which becomes position 256.
        if (ptz_attr_is(node->first_attribute("mode"), "manual")) {
            cmd->type = 6;
            cmd->focus_distance = attr_float(node, "distance", 0.5f);
        } else {
            cmd->type = 5;
        }
        return true;
    }
    if (name_is(node, "ntk_ptz_focus_speed")) {
        cmd->type = 7;
        cmd->focus_speed = attr_float(node, "distance", 0);
        return true;
    }
    if (name_is(node, "ntk_ptz_white_balance")) {
        ndi_white_balance_element(node);
        return false;
    }
    if (name_is(node, "ntk_ptz_exposure")) {
        ndi_exposure_element(node);
        return false;
    }
    if (name_is(node, "ntk_ptz_recording")) {
        if (const rapidxml::xml_attribute<char> *a = node->first_attribute("action"))
            recording(a);
        return false;
    }
    if (name_is(node, "ntk_ptz_position")) {
        if (ptz_attr_is(node->first_attribute("action"), "get_position")) {
            cmd->type = 9;
            return true;
        }
        return false;
    }
    return false;
}

// Runs the command here or hands it on, depending on the product. Product 5 is kept off the local
// path even if it counts as a camera, and then gets -1 unless it is also a box.
int send_ptz_cmd(NdiPtzCmd cmd) {
    const NdiPtzSeams &p = ndi_ptz_seams();
    if (!p.message || !p.product_id) {
        LOGW("fw == NULL\n");
        return -1;
    }
    const int id = p.product_id();
    if (is_camera_product(id) && id != 5)
        return send_ptz_cmd_local(cmd);
    if (is_box_product(id)) {
        if (p.forward)
            p.forward(cmd);
        return 1;
    }
    return -1;
}

void ndi_set_pan_speed(int speed) { send_speed("set_pan_speed", "pan", speed); }
void ndi_set_tilt_speed(int speed) { send_speed("set_tilt_speed", "tilt", speed); }
void ndi_set_zoom_speed(int speed) { send_speed("set_zoom_speed", "zoom", speed); }

// Returns 1 once messages have been handed over, whatever the handler answered, and -1 when the
// type has no case or auto focus needs no change.
int send_ptz_cmd_local(const NdiPtzCmd &cmd) {
    switch (cmd.type) {
    case 1: {
        const float pan = clamp1(cmd.pan_speed), tilt = clamp1(cmd.tilt_speed);
        // Both speeds go out ahead of the direction, so the movement starts with the new values.
        ndi_set_pan_speed(visca_speed_to_step10(pan));
        ndi_set_tilt_speed(visca_speed_to_step10(tilt));
        // Indexed by the direction code, 1 to 8: code 5 gives OP_UP_LEFT. Slot 0 is a filler,
        // since code 0 takes the stop branch, and the order must stay in step with
        // pan_tilt_direction_code.
        static const int ops[9] = {0, OP_TILT_UP, OP_TILT_DOWN, OP_PAN_LEFT, OP_PAN_RIGHT, OP_UP_LEFT, OP_UP_RIGHT, OP_DOWN_LEFT,
                                   OP_DOWN_RIGHT};
        const int code = pan_tilt_direction_code(pan, tilt);
        if (code <= 0 || code > 8) {
            // Each axis has its own stop command, so both are sent.
            send_control(OP_PAN_STOP);
            send_control(OP_TILT_STOP);
        } else {
            send_control(ops[code]);
        }
        return 1;
    }
    case 2: {
        const float z = cmd.zoom_speed;
        ndi_set_zoom_speed(visca_speed_to_step10(z));
        // Zoom is not clamped as pan and tilt are: 1.5 matches neither range and ends in a stop.
        if (z > 0 && z <= 1)
            send_control(OP_ZOOM_TELE);
        else if (z < 0 && z >= -1)
            send_control(OP_ZOOM_WIDE);
        else
            send_control(OP_ZOOM_STOP);
        return 1;
    }
    case 3:
    case 4: {
        const Json data{{"id", cmd.preset}};
        send_control(cmd.type == 3 ? OP_SET_PRESET : OP_CALL_PRESET, &data);
        return 1;
    }
    case 5:
        // Mode 1 is manual and 0 is auto. The message is sent only when leaving manual; in auto
        // already, or with the mode unreadable, nothing is sent.
        if (focus_mode_selected() == 1) {
            send_message(focus_mode_message(0));
            return 1;
        }
        return -1;
    case 6: {
        // The switch to manual precedes the position it is meant to hold.
        if (focus_mode_selected() == 0)
            send_message(focus_mode_message(1));
        const Json data{{"focus", focus_position(cmd.focus_distance)}};
        send_control(OP_FOCUS_SCALED, &data);
        return 1;
    }
    case 7: {
        // Read before any message is sent, so the decision rests on the mode in force when the
        // command arrived.
        const bool to_manual = focus_mode_selected() == 0;
        send_message(Json{{"target", setinfo_target("ptz")},
                          {"group", "ptz"},
                          {"opt", "set_focus_speed"},
                          {"data", {{"focus", visca_speed_to_step10(cmd.focus_speed)}, {"save_flag", 0}}}});
        if (to_manual)
            send_message(focus_mode_message(1));
        const float f = cmd.focus_speed;
        // Negative speeds focus far and positive ones near; zero and values beyond 1 in either
        // direction stop.
        if (f < 0 && f >= -1)
            send_control(OP_FOCUS_FAR);
        else if (f > 0 && f <= 1)
            send_control(OP_FOCUS_NEAR);
        else
            send_control(OP_FOCUS_STOP);
        return 1;
    }
    default:
        return -1;
    }
}

int ndi_get_tally_state() { return g_tally_state.load(std::memory_order_relaxed); }

void ndi_tally_turn(bool on_program, bool on_preview) {
    // Program counts 2 and preview 1, so both together give 3. Stored ahead of the product check,
    // so the state is kept on every product.
    g_tally_state.store(on_program ? (on_preview ? 3 : 2) : (on_preview ? 1 : 0), std::memory_order_relaxed);
    const NdiPtzSeams &p = ndi_ptz_seams();
    if (!p.product_id || p.product_id() != 10)
        return;
    TallyRepeat &r = g_tally_repeat;
    const uint8_t prog = on_program ? 1 : 0, prev = on_preview ? 1 : 0;
    // After a forward the counter is 1. Six unchanged turns raise it to 7, and the next one fails
    // the test and forwards again, which makes seven turns from one forward to the next. From the
    // start value 0, an idle tally is first forwarded on the eighth turn.
    if (r.counter <= 6 && prog == r.program && prev == r.preview) {
        r.counter++;
    } else {
        NdiPtzCmd cmd{};
        cmd.type = 8;
        cmd.tally[0] = prog;
        cmd.tally[1] = prev;
        send_ptz_cmd(cmd);
        r.counter = 1;
    }
    r.program = prog;
    r.preview = prev;
}

// The repeat record is a plain struct, so this must not run alongside ndi_tally_turn. Afterwards
// program and preview count as off, and a first turn with either one on is forwarded at once on
// product 10.
void ndi_tally_reset() {
    g_tally_state.store(0);
    g_tally_repeat = TallyRepeat{};
}
