#include "kb_visca_custom.h"

#include "ctrl_peers.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"
#include "ptz.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {

struct ViscaTable {
    std::mutex mu;
    KB_ViscaCustomCmd slots[kKbViscaCustomSlots];
};

ViscaTable &visca_table() {
    static ViscaTable *t = new ViscaTable{};
    return *t;
}

bool valid_cmd_id(int cmd_id) { return cmd_id >= 1 && cmd_id <= kKbViscaCustomSlots; }

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

void set_cmd_name(KB_ViscaCustomCmd &slot, const std::string &name) {
    std::memset(slot.name, 0, sizeof slot.name);
    std::memcpy(slot.name, name.data(), std::min(name.size(), sizeof slot.name));
}

// One list entry into a zeroed slot record; false when it is no object with
// a numeric "cmd_id" and string "name" and "cmd".
bool entry_to_slot(const Json &e, KB_ViscaCustomCmd &slot, std::string &text) {
    if (!e.is_object())
        return false;
    auto id = e.find("cmd_id");
    auto name = e.find("name");
    auto cmd = e.find("cmd");
    if (id == e.end() || !id->is_number() || name == e.end() || !name->is_string() || cmd == e.end() ||
        !cmd->is_string())
        return false;
    // A fraction is cut off; anything outside 1..99 is not stored, so the
    // cut is only taken of values in range (a huge double has no int).
    const double v = id->get<double>();
    slot.cmd_id = (v >= 1 && v < kKbViscaCustomSlots + 1) ? static_cast<int32_t>(v) : 0;
    set_cmd_name(slot, name->get<std::string>());
    text = cmd->get<std::string>();
    return true;
}

} // namespace

int hex_string_to_bytes(const char *text, int len, uint8_t *out) {
    if (!text || !out || len > kKbViscaCustomMaxText)
        return -1;
    if (len <= 0)
        return 0;
    char digits[kKbViscaCustomMaxText];
    int n = 0;
    for (int i = 0; i < len; ++i) {
        const char c = text[i];
        // A "0x" before hex digits is a prefix, not a first digit: "0x81"
        // is the byte 81, not the start of 08 1..
        if (c == '0' && i + 2 < len && (text[i + 1] == 'x' || text[i + 1] == 'X') && hex_digit(text[i + 2])) {
            ++i;
            continue;
        }
        if (hex_digit(c))
            digits[n++] = c;
    }
    int count = 0;
    for (int i = 0; i < n; i += 2) {
        const int hi = hex_value(digits[i]);
        out[count++] = static_cast<uint8_t>(i + 1 < n ? (hi << 4) | hex_value(digits[i + 1]) : hi);
    }
    return count;
}

void KB_ViscaCustom_Init(const Json &list) {
    ViscaTable &t = visca_table();
    std::lock_guard<std::mutex> lk(t.mu);
    std::memset(t.slots, 0, sizeof t.slots);
    if (!list.is_array() && !list.is_object())
        return;
    int index = 0;
    for (const Json &e : list) {
        KB_ViscaCustomCmd slot{};
        std::string text;
        if (!entry_to_slot(e, slot, text)) {
            LOGW("visca_custom_list item %d is malformed, skipped\n", index);
            ++index;
            continue;
        }
        ++index;
        slot.cmd_len = hex_string_to_bytes(text.c_str(), static_cast<int>(text.size()), slot.cmd);
        if (slot.cmd_len < 0) {
            slot.cmd_len = -1;
            LOGW("cmd error!cmd_id %d, cmd %s\n", slot.cmd_id, text.c_str());
        }
        if (valid_cmd_id(slot.cmd_id))
            t.slots[slot.cmd_id - 1] = slot;
    }
}

int KB_ViscaCustom_Add_Cmd(const KB_ViscaCustomCmd *cmd) {
    if (!cmd)
        return -1;
    ViscaTable &t = visca_table();
    std::lock_guard<std::mutex> lk(t.mu);
    for (int i = 0; i < kKbViscaCustomSlots; ++i) {
        if (t.slots[i].cmd_id >= 1)
            continue;
        t.slots[i] = *cmd;
        t.slots[i].cmd_id = i + 1;
        return i + 1;
    }
    return -1;
}

int KB_ViscaCustom_Modify_Cmd(int cmd_id, const KB_ViscaCustomCmd *cmd) {
    if (!cmd || !valid_cmd_id(cmd_id))
        return -1;
    ViscaTable &t = visca_table();
    std::lock_guard<std::mutex> lk(t.mu);
    KB_ViscaCustomCmd &slot = t.slots[cmd_id - 1];
    if (slot.cmd_id < 1)
        return -1;
    std::memcpy(slot.name, cmd->name, sizeof slot.name);
    std::memcpy(slot.cmd, cmd->cmd, sizeof slot.cmd);
    slot.cmd_len = cmd->cmd_len;
    return 0;
}

int KB_ViscaCustom_Del_Cmd(int cmd_id) {
    if (!valid_cmd_id(cmd_id))
        return -1;
    ViscaTable &t = visca_table();
    std::lock_guard<std::mutex> lk(t.mu);
    std::memset(&t.slots[cmd_id - 1], 0, sizeof(KB_ViscaCustomCmd));
    return 0;
}

KB_ViscaCustomCmd KB_ViscaCustom_Get_Cmd(int cmd_id) {
    KB_ViscaCustomCmd out{};
    if (!valid_cmd_id(cmd_id))
        return out;
    ViscaTable &t = visca_table();
    std::lock_guard<std::mutex> lk(t.mu);
    out = t.slots[cmd_id - 1];
    return out;
}

int KB_ViscaCustom_Count() {
    ViscaTable &t = visca_table();
    std::lock_guard<std::mutex> lk(t.mu);
    int n = 0;
    for (const KB_ViscaCustomCmd &s : t.slots)
        n += s.cmd_id >= 1 ? 1 : 0;
    return n;
}

int KB_ViscaCustom_Exec_Cmd(int cmd_id) {
    // The copy is taken under the lock and sent without it: a send waits
    // for the camera's reply, and table edits must not wait for a camera.
    const KB_ViscaCustomCmd slot = KB_ViscaCustom_Get_Cmd(cmd_id);
    if (slot.cmd_id < 1)
        return -1;
    GlobalParams gp{};
    global_params_get(&gp);
    if (gp.product_id == kKeyboardProductId) {
        // The keyboard starts no PTZ control object, so the forwarding
        // would drop the command; its current camera is the target, and
        // the caller learns whether anything went out.
        if (slot.cmd_len <= 0 || slot.cmd_len > kKbViscaCustomMaxBytes)
            return -1;
        return ctrl_seams().kb_send_raw_reply(slot.cmd, slot.cmd_len) < 0 ? -1 : 0;
    }
    PtzRawPacket raw{};
    std::memcpy(raw.data, slot.cmd, sizeof raw.data);
    raw.length = slot.cmd_len;
    PtzForwardCmd f;
    f.type = 3;
    f.raw = &raw;
    ctrl_seams().ptz_forward(f);
    return 0;
}
