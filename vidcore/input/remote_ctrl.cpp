// The IR remote's key commands on the products whose reader queues whole
// messages: while the GUI shows its menu every key goes to it; otherwise a
// key continues a combination (preset save and delete, output format, the
// star key's service functions) or acts alone (moves, presets, zoom and
// focus, speeds, backlight, power). The recovery and reset combinations act
// without a confirmation: they are the service functions of a physical
// control, so each is logged.
#include "remote.h"
#include "key_maps.h"

#include "board_io.h"
#include "log.h"
#include "panel.h"
#include "panel_keys.h"
#include "system.h"

#include <algorithm>
#include <map>

namespace {

// The longest gap that still continues a combination, in microseconds. The comparison includes the
// limit, so a key exactly 2.5 s after the last one continues, while a later one drops the pending
// combination and acts alone.
constexpr uint64_t kCombinationUs = 2500000;
enum : int {
    kPresetDelete = 0x4402,
    kPresetSave = 0x440F,
    kStar = 0x4418,
    kFormat = 0x441A,
    kPower = 0x441B,
    kManualFocus = 0x441E,
    kAutoFocus = 0x4441,
    kMenu = 0x4443,
};

// The pending combination; only the reader thread touches it.
struct Comb {
    // 0 means nothing is pending. first holds the key that opened the combination; second becomes
    // kFormat once the format key has followed a star or format key.
    int first = 0;
    int second = 0;
} g_comb;

void clear() { g_comb = Comb{}; }

// Gives 0 to 9 for a number key and -1 for other keys. 0 is a real digit (0x441D), so callers test
// d >= 0.
int digit(int key) {
    static const std::map<int, int> d = {{0x440C, 1}, {0x4411, 2}, {0x440E, 3}, {0x4410, 4}, {0x4415, 5},
                                         {0x4412, 6}, {0x4414, 7}, {0x4419, 8}, {0x4416, 9}, {0x441D, 0}};
    auto it = d.find(key);
    return it == d.end() ? -1 : it->second;
}

// Setting execute to 1 is what gets the message sent: other_frame in remote_rules.cpp starts it at
// 0 and queues the message only when it comes back non-zero.
void remote_target(Json &m, const char *path, const char *group, const char *g, const char *opt) {
    m["execute"] = 1;
    m["target"] = Json{{"path", path}, {"group", group}};
    m["group"] = g;
    m["opt"] = opt;
}

// An integer setting; false (logged) when it is missing or no integer: the
// key then builds nothing rather than a value made up here.
bool remote_int_at(const Json &doc, std::initializer_list<const char *> path, int *out) {
    const Json *j = settings_member(doc, path);
    if (!j || !j->is_number_integer()) {
        std::string name;
        for (const char *k : path)
            name += std::string(name.empty() ? "" : ".") + k;
        LOGE("remote: the setting %s is missing or no integer; the key does nothing\n", name.c_str());
        return false;
    }
    *out = j->get<int>();
    return true;
}

// Sends its three requests directly instead of filling m, so nothing is queued for this key. The
// reboot stands last because the account and network requests must go out before the device
// restarts; the replies are not looked at.
void recovery() {
    LOGD("remote: recovery: default account, DHCP on, reboot\n");
    RemoteCtrlSeams &p = remote_ctrl_peer_table().live();
    const Json steps[][2] = {
        {"system", {{"group", "account"}, {"opt", "recover_default_account"}}},
        {"network", {{"group", "lan"}, {"opt", "set_lan_info"}, {"data", {{"ip_dhcp_switch", 1}}}}},
        {"system", {{"group", "syscontrol"}, {"opt", "set_reboot_info"}, {"data", {{"command", "reboot"}}}}},
    };
    for (auto &s : steps) {
        Json reply = Json::object();
        p.http_websvr_comm(1, s[0].get<std::string>().c_str(), s[1], reply);
    }
}

// The star key's combinations: 0 when the key completed or advanced one.
int RemoteCtrl_Control_CombStar(Json &m, int key, const Json &camera) {
    // The sequence is star, format, then a function key. A -1 makes the caller treat the key as a
    // single key, which also clears the combination: star followed by digit 5 acts as a plain 5.
    if (g_comb.second == 0) {
        if (key != kFormat)
            return -1;
        g_comb.second = kFormat;
        return 0;
    }
    switch (key) {
    case 0x440B:
    case 0x4413:
    case 0x4403:
    case 0x4442: {
        // at() cannot throw here, because the map holds exactly the four codes of the case labels.
        static const std::map<int, int> addr = {{0x440B, 1}, {0x4413, 2}, {0x4403, 3}, {0x4442, 4}};
        RemoteCtrl_Cmd_RemoteAddr(m, addr.at(key));
        break;
    }
    case 0x440E:
        RemoteCtrl_Cmd_Language(m, 0);
        break;
    case 0x4410:
        RemoteCtrl_Cmd_Language(m, 1);
        break;
    case 0x4412:
        LOGD("remote: settings reset\n");
        remote_ctrl_peer_table().live().remote_ctrl_reset_post();
        break;
    case 0x4416: {
        LOGD("Filp switch\n");
        int n = 0;
        // A missing setting still reaches clear() below, so the combination ends with nothing
        // built.
        if (!remote_int_at(camera, {"image", "flip", "selected_id"}, &n))
            break;
        // Steps through 0 to 4 and wraps: 3 gives 4, 4 gives 0. A stored value outside that range,
        // such as -2 or 9, also gives 0.
        n = n + 1 >= 5 || n < 0 ? 0 : n + 1;
        remote_target(m, "camera", "setinfo", "camera", "set_image_info");
        m["data"] = Json{{"flip", {{"selected_id", n}}}};
        break;
    }
    case kManualFocus:
        recovery();
        break;
    case kAutoFocus:
        LOGD("Enter into the aging mode\n");
        remote_target(m, "ptz", "setinfo", "ptz", "set_burnin");
        break;
    default:
        return -1;
    }
    clear();
    return 0;
}

void speed_step(Json &m, int key, const Json &ptz) {
    int pan = 0, tilt = 0, zoom = 0, focus = 0;
    // The speed message carries all four values, so all four are read first and one unreadable
    // setting stops the step. focus is passed on unchanged.
    if (!remote_int_at(ptz, {"speed", "pan"}, &pan) || !remote_int_at(ptz, {"speed", "tilt"}, &tilt) ||
        !remote_int_at(ptz, {"speed", "zoom"}, &zoom) || !remote_int_at(ptz, {"speed", "focus"}, &focus))
        return;
    // The stepped speeds stay within 1 to 10, and pan and tilt are limited separately: pan 10 with
    // tilt 6 goes up to 10 and 7. At a limit the message is still built, with the same value.
    if (key == 0x4444) {
        pan = std::min(pan + 1, 10);
        tilt = std::min(tilt + 1, 10);
    } else if (key == 0x4445) {
        pan = std::max(pan - 1, 1);
        tilt = std::max(tilt - 1, 1);
    } else if (key == 0x4446) {
        zoom = std::max(zoom - 1, 1);
    } else {
        zoom = std::min(zoom + 1, 10);
    }
    RemoteCtrl_Cmd_PtzSpeed(m, zoom, focus, pan, tilt);
}

void single_key(Json &m, int key, const Json &camera, const Json &ptz) {
    // Clearing first means a key that opens a combination below replaces an older one instead of
    // extending it.
    clear();
    // The first eight codes are those for which other_frame raises a stop flag, so their release
    // is followed by a stop opid, for example 18 after 0x4400. 0x4409 raises none.
    static const std::map<int, int> ops = {{0x4400, 14}, {0x4404, 16}, {0x4401, 20}, {0x4406, 22},
                                           {0x4405, 8},  {0x440D, 10}, {0x4408, 2},  {0x440A, 4}, {0x4409, 38}};
    auto op = ops.find(key);
    if (op != ops.end()) {
        RemoteCtrl_Cmd_PtzOp(m, op->second);
        return;
    }
    const int d = digit(key);
    if (d >= 0) {
        RemoteCtrl_Cmd_Preset(m, 29, d);
        return;
    }
    switch (key) {
    case kPresetDelete:
    case kPresetSave:
    case kStar:
    case kFormat:
        // The key is just remembered: m keeps execute at 0, so nothing is sent until a following
        // key completes the combination.
        g_comb.first = key;
        break;
    case 0x4417: {
        int on = 0;
        if (!remote_int_at(camera, {"exposure", "backlight_enable"}, &on))
            break;
        remote_target(m, "camera", "setinfo", "camera", "set_exposure_info");
        m["data"] = Json{{"backlight_enable", on == 0 ? 1 : 0}};
        break;
    }
    case kPower:
        RemoteCtrl_Cmd_Power(m, 0);
        show_operate(1, 3, 11, 0);
        // m is queued after the translator returns, so the notice gets a second on screen before
        // the power message goes out. The reader thread reads no frames meanwhile.
        board_sleep_ms(1000);
        break;
    case kManualFocus:
        RemoteCtrl_Cmd_FocusMode(m, 1);
        break;
    case kAutoFocus:
        RemoteCtrl_Cmd_FocusMode(m, 0);
        break;
    case 0x4444:
    case 0x4445:
    case 0x4446:
    case 0x4447:
        speed_step(m, key, ptz);
        break;
    default:
        break;
    }
}

int RemoteCtrl_Control_Key(Json &m, int key, uint64_t elapsed, int run_status, const Json &ptz, const Json &camera) {
    // Outside run status 1 a pending combination is dropped and the power key alone builds a
    // message, with 1 where the running device gets 0.
    if (run_status != 1) {
        clear();
        if (key == kPower)
            RemoteCtrl_Cmd_Power(m, 1);
        return 0;
    }
    if (elapsed <= kCombinationUs) {
        const int d = digit(key);
        switch (g_comb.first) {
        case kStar:
            if (RemoteCtrl_Control_CombStar(m, key, camera) == 0)
                return 0;
            break;
        case kFormat:
            // Format must come twice before a digit selects an output. After one format key a
            // different key leaves the switch and acts alone, so format then 5 is a plain 5.
            if (g_comb.second == 0) {
                if (key == kFormat) {
                    g_comb.second = kFormat;
                    return 0;
                }
            } else if (d >= 0 || key == kFormat) {
                // Indexed by digit: format, format, 4 selects 1080p60. 0 and 1 have no format, so
                // they end the combination without a message, while a third format key sends
                // preset operation 41.
                static const char *const formats[] = {nullptr,   nullptr,   "2160p30", "2160p25", "1080p60",
                                                      "1080p50", "1080i60", "1080i50", "1080p30", "1080p25"};
                if (key == kFormat)
                    RemoteCtrl_Cmd_Preset(m, 41, 0);
                else if (formats[d])
                    RemoteCtrl_Cmd_OutputFormat(m, formats[d]);
                clear();
                return 0;
            }
            break;
        case kPresetSave:
        case kPresetDelete:
            // A key that is no digit ends the combination and does nothing.
            if (d >= 0)
                RemoteCtrl_Cmd_Preset(m, g_comb.first == kPresetSave ? 26 : 27, d);
            clear();
            return 0;
        default:
            break;
        }
    }
    single_key(m, key, camera, ptz);
    return 0;
}

RemoteCtrlSeams own_peers() { return {http_websvr_comm, remote_ctrl_reset_post}; }

} // namespace

// The table is built on first use, so it is ready whatever the order of static initialisation.
SeamTable<RemoteCtrlSeams> &remote_ctrl_peer_table() {
    static SeamTable<RemoteCtrlSeams> t(own_peers());
    return t;
}

// g_comb has no lock, so this must run on the reader thread or while no reader runs.
void remote_comb_reset() { clear(); }

int RemoteCtrl_Handle_Key(Json &m, int key, uint64_t elapsed, int run_status, const Json &ptz, const Json &camera) {
    // Standby is decided before the menu state, so the power key still builds its message when the
    // GUI reports a menu.
    if (run_status == 0)
        return RemoteCtrl_Control_Key(m, key, elapsed, 0, ptz, camera);
    if (ui_get_osd_state() != 0) {
        RemoteCtrl_Notify_CurKey(key);
        return 0;
    }
    // Clearing here keeps a combination begun before the menu key from being continued by a later
    // key.
    if (key == kMenu) {
        clear();
        RemoteCtrl_Notify_CurKey(kMenu);
        return 0;
    }
    return RemoteCtrl_Control_Key(m, key, elapsed, run_status, ptz, camera);
}

// The reply is not read, so the returned 0 says nothing about whether the GUI took the key.
int RemoteCtrl_Notify_CurKey(int key) {
    Json reply = Json::object();
    gui_seams().http_osd_comm(
        1, Json{{"group", "osd"}, {"opt", "set_cur_key"}, {"data", {{"cur_key", key}, {"Remote_control_type", 1}}}},
        reply);
    return 0;
}

// The parameters run zoom, focus, pan, tilt and are all plain ints, so a swapped call still
// compiles; speed_step passes them in this order.
void RemoteCtrl_Cmd_PtzSpeed(Json &m, int zoom, int focus, int pan, int tilt) {
    remote_target(m, "ptz", "control", "ptz", "set_ptz_speed");
    m["data"] = Json{{"pan", pan}, {"focus", focus}, {"zoom", zoom}, {"tilt", tilt}, {"save_flag", 1}};
}

void RemoteCtrl_Cmd_FocusMode(Json &m, int mode) {
    remote_target(m, "ptz", "setinfo", "ptz", "set_focus_mode");
    m["data"] = Json{{"focusmode", mode}};
}

void RemoteCtrl_Cmd_OutputFormat(Json &m, const char *format) {
    // A null format leaves m as it came, with execute still 0, so nothing is queued.
    if (!format)
        return;
    remote_target(m, "video", "setinfo", "vo", "set_output_info");
    m["data"] = Json{{"format", format}};
}

void RemoteCtrl_Cmd_RemoteAddr(Json &m, int address) {
    remote_target(m, "system", "setinfo", "remote_ctrl", "set_remote_crtl_addr");
    m["data"] = Json{{"remote_ctrl_addr", address}};
}

void RemoteCtrl_Cmd_Language(Json &m, int id) {
    remote_target(m, "system", "setinfo", "sys_attr", "set_sys_attr_info");
    m["data"] = Json{{"language_id", id}};
}
