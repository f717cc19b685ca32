// The shortcut table: nine entries under one mutex. A key runs a copy of
// its entry with no lock held, so a slow camera or HTTP peer never blocks
// the table.
#include "ptzkeyboard_shortcut.h"

#include "api_entry.h"
#include "ctrl_list.h"
#include "ctrl_peers.h"
#include "kb_api_req_custom.h"
#include "kb_peers.h"
#include "kb_visca_custom.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// Ids run from 1 to 9 while the array runs from 0 to 8, so key 9 lives in items[8]. The snapshot
// and restore signatures spell the 9 out and must change together with this constant.
constexpr int kKeys = 9;

struct ShortcutTable {
    std::mutex mu;
    ShortcutItem items[kKeys] = {};
};

// Allocated once and never deleted, so the table and its mutex stay valid for threads still
// running while static objects are destroyed at exit.
ShortcutTable &shortcut_table() {
    static ShortcutTable *t = new ShortcutTable;
    return *t;
}

// Guards the shortcut_id - 1 index; an id of 0 would otherwise reach items[-1].
bool key_ok(int id) { return id >= 1 && id <= kKeys; }

// A number without a command sends nothing and still counts as success.
int camera_command(int which) {
    Json req;
    switch (which) {
    case 1:
        req = {{"group", "ptz_ctrl"}, {"opt", "power"}, {"data", {{"state", "off"}}}};
        break;
    case 2:
        req = {{"group", "ptz_ctrl"}, {"opt", "power"}, {"data", {{"state", "on"}}}};
        break;
    case 3:
        req = {{"group", "ptz_ctrl"},
               {"opt", "gohome"},
               {"data", {{"pan_speed", 7}, {"tilt_speed", 7}, {"zoom_speed", 7}}}};
        break;
    case 4:
        req = {{"group", "ptz_ctrl"}, {"opt", "picture_flip"}, {"data", {{"picture_flip", 1}}}};
        break;
    case 5:
        req = {{"group", "ptz_ctrl"}, {"opt", "lr_reverse"}, {"data", {{"lr_reverse", 1}}}};
        break;
    default:
        return 0;
    }
    Json reply = Json::object();
    // The keyboard's transmit answers a sent command's byte count: any
    // result from 0 up is carried out.
    const int r = ctrl_seams().kb_transmit(req, reply);
    // Folds the byte count into the 0-or-negative convention of the other runs: 9 becomes 0, -1
    // stays -1.
    return r >= 0 ? 0 : r;
}

void standby_toggle() {
    // Only the value 1 counts as awake; every other answer leads to power_on.
    const bool awake = kb_seams().mpp_running() == 1;
    Json msg = {{"target", {{"path", "system"}, {"group", "setinfo"}}},
                {"group", "syscontrol"},
                {"opt", awake ? "power_off" : "power_on"}};
    Json reply = Json::object();
    kb_seams().message(msg, reply);
}

} // namespace

// On failure out keeps its old value, so callers must test the result before using it.
bool json_get_int32(const Json &v, int32_t &out) {
    const std::optional<int> n = api_int_within(v, INT32_MIN, INT32_MAX);
    if (n)
        out = *n;
    return n.has_value();
}

int ptzkeyboard_config_load(const Json &setup) {
    // Starts as an empty array, so the VISCA init below gets an array even when the document is
    // null or lacks the list.
    Json visca = Json::array();
    if (setup.is_object()) {
        auto it = setup.find("visca_custom_list");
        if (it != setup.end() && it->is_array())
            visca = *it;
    }
    {
        ShortcutTable &t = shortcut_table();
        std::lock_guard<std::mutex> lk(t.mu);
        // Every key is unbound first, so a reload replaces the table and a key missing from the
        // new list does not keep its old function.
        for (int k = 0; k < kKeys; ++k)
            t.items[k] = ShortcutItem{k + 1, 0, 0};
        auto list = setup.is_object() ? setup.find("shortcut_list") : setup.end();
        if (setup.is_object() && list != setup.end() && list->is_array()) {
            for (const Json &e : *list) {
                ShortcutItem s{};
                // The contains() tests must come before e[...], because operator[] on a const Json
                // must not be given an absent key. A bad entry is skipped alone; the rest of the
                // list still loads.
                if (!e.is_object() || !e.contains("shortcut_id") || !e.contains("func_type") ||
                    !e.contains("func_general_id") || !json_get_int32(e["shortcut_id"], s.shortcut_id) ||
                    !json_get_int32(e["func_type"], s.func_type) ||
                    !json_get_int32(e["func_general_id"], s.func_general_id))
                    continue;
                if (!key_ok(s.shortcut_id) || s.func_type < 0 || s.func_type > 5)
                    continue;
                if (s.func_type == 0)
                    s.func_general_id = 0;
                // When an id appears twice, the last valid entry wins.
                t.items[s.shortcut_id - 1] = s;
            }
        }
    }
    // Runs after the block above has released the table's mutex.
    KB_ViscaCustom_Init(visca);
    return 0;
}

int ptzkeyboard_shortcut_set(const ShortcutItem *item) {
    // The unsigned cast covers both ends in one comparison: -1 becomes 4294967295, which is above
    // 5.
    if (!item || !key_ok(item->shortcut_id) || static_cast<uint32_t>(item->func_type) > 5)
        return -1;
    ShortcutTable &t = shortcut_table();
    std::lock_guard<std::mutex> lk(t.mu);
    t.items[item->shortcut_id - 1] = *item;
    return 0;
}

int ptzkeyboard_shortcut_clear(int shortcut_id) {
    if (!key_ok(shortcut_id))
        return -1;
    ShortcutTable &t = shortcut_table();
    std::lock_guard<std::mutex> lk(t.mu);
    t.items[shortcut_id - 1] = ShortcutItem{shortcut_id, 0, 0};
    return 0;
}

int ptzkeyboard_shortcut_get(int shortcut_id, ShortcutItem *out) {
    if (!key_ok(shortcut_id) || !out)
        return -1;
    ShortcutTable &t = shortcut_table();
    std::lock_guard<std::mutex> lk(t.mu);
    *out = t.items[shortcut_id - 1];
    return 0;
}

void ptzkeyboard_shortcut_list(Json &out) {
    ShortcutTable &t = shortcut_table();
    Json list = Json::array();
    std::lock_guard<std::mutex> lk(t.mu);
    for (int k = 0; k < kKeys; ++k) {
        const ShortcutItem &s = t.items[k];
        const bool bound = s.func_type >= 1 && s.func_type <= 5;
        // The id comes from the position, not from the entry, so the list reads 1 to 9 even after
        // a reset has zeroed the stored ids.
        list.push_back(Json{{"shortcut_id", k + 1},
                            {"func_type", s.func_type},
                            {"func_general_id", bound ? s.func_general_id : 0}});
    }
    out = std::move(list);
}

int ptzkeyboard_shortcut_exec(int shortcut_id, KB_ApiReqCustomResult *result) {
    // Cleared before the id is checked, so a refused key does not leave an earlier run's result
    // behind.
    if (result)
        *result = KB_ApiReqCustomResult{};
    ShortcutItem s{};
    // The lock is held only inside this call; the run below works on the local copy.
    if (ptzkeyboard_shortcut_get(shortcut_id, &s) != 0)
        return -1;
    return ptzkeyboard_shortcut_run(&s, result);
}

// Works on the given item alone and never reads the table, so a binding can be run without being
// stored.
int ptzkeyboard_shortcut_run(const ShortcutItem *item, KB_ApiReqCustomResult *result) {
    if (result)
        *result = KB_ApiReqCustomResult{};
    if (!item || !key_ok(item->shortcut_id))
        return -1;
    switch (item->func_type) {
    case 0:
        return 0;
    case 1:
        return camera_command(item->func_general_id);
    case 2:
        return KB_ViscaCustom_Exec_Cmd(item->func_general_id);
    case 3:
        return ctrl_list_set_ctrl_cam(item->func_general_id);
    case 4:
        if (item->func_general_id == 1)
            standby_toggle();
        return 0;
    case 5: {
        // KB_ApiReqCustom_Execute needs an object to refer to, so a caller that passed null gets a
        // throwaway one.
        KB_ApiReqCustomResult scratch;
        return KB_ApiReqCustom_Execute(item->func_general_id, result ? *result : scratch);
    }
    default:
        return -1;
    }
}

void ptzkeyboard_shortcut_snapshot(ShortcutItem out[9]) {
    ShortcutTable &t = shortcut_table();
    std::lock_guard<std::mutex> lk(t.mu);
    // The size is taken from t.items because out is really a pointer; the caller must provide room
    // for nine entries.
    std::memcpy(out, t.items, sizeof t.items);
}

// Entries go in unchecked, so they should come from a snapshot. Any change made since that
// snapshot is overwritten.
void ptzkeyboard_shortcut_restore(const ShortcutItem in[9]) {
    ShortcutTable &t = shortcut_table();
    std::lock_guard<std::mutex> lk(t.mu);
    std::memcpy(t.items, in, sizeof t.items);
}

// Unlike a load, this leaves shortcut_id at 0. Running key 3 now returns -1 because the copied id
// fails key_ok, whereas an unbound key 3 after a load returns 0.
void ptzkeyboard_shortcut_reset() {
    ShortcutTable &t = shortcut_table();
    std::lock_guard<std::mutex> lk(t.mu);
    for (ShortcutItem &s : t.items)
        s = ShortcutItem{};
}
