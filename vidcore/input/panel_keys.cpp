#include "panel_keys.h"
#include "key_maps.h"
#include "key_rules.h"

#include "board.h"
#include "board_io.h"
#include "clock_seam.h"
#include "framework.h"
#include "global_params.h"
#include "json_parse.h"
#include "log.h"
#include "message_hook.h"
#include "panel.h"

#include <algorithm>
#include <initializer_list>
#include <map>

namespace {

void target(Json &m, const char *path, const char *group, const char *g, const char *opt) {
    m["execute"] = 1;
    m["target"] = Json{{"path", path}, {"group", group}};
    m["group"] = g;
    m["opt"] = opt;
}

// The direction keys and their held codes (code + 100).
enum Dir { kNone, kUp, kDown, kLeft, kRight, kUpLeft, kUpRight, kDownLeft, kDownRight };
Dir direction(int key) {
    static const std::map<int, Dir> dirs = {{17, kUp},     {45, kDown},    {22, kLeft},     {47, kRight},
                                            {16, kUpLeft}, {31, kUpRight}, {19, kDownLeft}, {20, kDownRight}};
    auto it = dirs.find(key >= 100 ? key - 100 : key);
    return it == dirs.end() ? kNone : it->second;
}

// Mode 0's moves: (press opid, release opid, the flag it moves).
struct Move {
    int go, stop;
    int PanelMotionState::*flag;
};
const std::map<Dir, Move> &ptz_moves() {
    static const std::map<Dir, Move> m = {
        {kRight, {4, 6, &PanelMotionState::pan_moving}},       {kLeft, {2, 6, &PanelMotionState::pan_moving}},
        {kUp, {8, 12, &PanelMotionState::tilt_moving}},        {kDown, {10, 12, &PanelMotionState::tilt_moving}},
        {kUpLeft, {31, 35, &PanelMotionState::diagonal_moving}}, {kUpRight, {32, 35, &PanelMotionState::diagonal_moving}},
        {kDownLeft, {33, 35, &PanelMotionState::diagonal_moving}},
        {kDownRight, {34, 35, &PanelMotionState::diagonal_moving}},
    };
    return m;
}

int focus_mode(const Json &ptz) {
    const Json *f = ptz.is_object() && ptz.contains("focusmode") ? &ptz["focusmode"] : nullptr;
    if (!f || !f->is_object() || !f->contains("selected_id") || !(*f)["selected_id"].is_number_integer())
        return -1;
    return (*f)["selected_id"].get<int>();
}


// A snapshot's value as it is, or `dflt` when it is missing or no integer.
int int_in(const Json &doc, std::initializer_list<const char *> path, int dflt) {
    const Json *j = settings_member(doc, path);
    return j && j->is_number_integer() ? j->get<int>() : dflt;
}

int iris_limit() {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    return gp.lens_limits.max_aperture_id;
}

int base_mode() {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    return gp.panel_base_mode;
}

} // namespace

void RemoteCtrl_Cmd_PtzOp(Json &m, int opid) {
    target(m, "ptz", "control", "ptz", "control");
    m["opid"] = opid;
}

void RemoteCtrl_Cmd_Preset(Json &m, int opid, int id) {
    RemoteCtrl_Cmd_PtzOp(m, opid);
    m["data"] = Json{{"id", id}};
}

void RemoteCtrl_Cmd_Power(Json &m, int on) { target(m, "system", "setinfo", "syscontrol", on == 1 ? "power_on" : "power_off"); }

bool RemoteCtrl_Panel_StopMotion(Json &m, PanelMotionState *s) {
    if (s->active != 1 ||
        !(s->zoom_moving == 1 || s->focus_moving == 1 || s->pan_moving == 1 || s->tilt_moving == 1 || s->diagonal_moving == 1))
        return false;
    RemoteCtrl_Cmd_PtzOp(m, 43);
    *s = PanelMotionState{};
    return true;
}

int RemoteCtrl_Panel_Key(int mode, int key, int key_mode, Json &m, int run_status, const Json &ptz, const Json &camera,
                         const Json &ptz_focus, const Json &, const Json &, PanelMotionState *s) {
    if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 6 && mode != 7)
        return mode;
    const bool press = key_mode == 4, short_release = key_mode == 3;
    const bool moving_mode = mode == 0 || mode == 1;
    auto stop = [&] {
        if (moving_mode)
            RemoteCtrl_Panel_StopMotion(m, s);
    };
    // Actions of every mode; the menu mode takes the home key at its press.
    if (key == 48 && mode == 7 && press) {
        RemoteCtrl_Panel_NotifyCurKey(0x4409);
        return mode;
    }
    if (key == 48 && mode != 7 && short_release) {
        RemoteCtrl_Cmd_PtzOp(m, 38);
        return mode;
    }
    if (key == 136 && key_mode == 2) {
        if (run_status == 0 || run_status == 1)
            RemoteCtrl_Cmd_Power(m, run_status == 0 ? 1 : 0);
        return mode;
    }
    if (key == 150 && key_mode == 2) {
        RemoteCtrl_Cmd_ExposureReset(m);
        return mode;
    }
    if (key == 18 && short_release && mode == 6) {
        close_show_operate();
        return base_mode();
    }
    struct Switch {
        int key, key_mode, next;
    };
    static const Switch switches[] = {{30, 4, 7}, {46, 3, 1},  {124, 2, 1}, {32, 3, 0},
                                      {34, 3, 0}, {35, 3, 2}, {125, 2, 3}, {18, 3, 6}};
    for (const Switch &sw : switches)
        if (key == sw.key && key_mode == sw.key_mode) {
            stop();
            if (key == 30)
                RemoteCtrl_Panel_NotifyCurKey(0x4443);
            return sw.next;
        }
    const Dir d = direction(key);
    if (d == kNone)
        return mode;
    const bool release = (key < 100 && short_release) || (key >= 100 && key_mode == 0);
    const bool raw_press = key < 100 && press;
    switch (mode) {
    case 0: {
        const Move &mv = ptz_moves().at(d);
        if (raw_press) {
            RemoteCtrl_Cmd_PtzOp(m, mv.go);
            s->active = 1;
            s->*mv.flag = 1;
        } else if (release) {
            RemoteCtrl_Cmd_PtzOp(m, mv.stop);
            s->active = 0;
            s->*mv.flag = 0;
        }
        return 0;
    }
    case 1:
        if (d == kUp || d == kDown) {
            if (raw_press) {
                RemoteCtrl_Cmd_PtzOp(m, d == kUp ? 14 : 16);
                show_operate(1, 0, 8, d == kUp ? 1 : 0);
                s->active = s->zoom_moving = 1;
            } else if (release) {
                RemoteCtrl_Cmd_PtzOp(m, 18);
                show_operate(0, 0, 8, d == kUp ? 1 : 0);
                s->active = s->zoom_moving = 0;
            }
        } else if (d == kRight || d == kLeft) {
            if (raw_press) {
                const int fm = focus_mode(ptz_focus);
                if (fm == 1) {
                    RemoteCtrl_Cmd_PtzOp(m, d == kRight ? 20 : 22);
                    s->active = s->focus_moving = 1;
                } else if (fm == 0 || fm == 2) {
                    RemoteCtrl_Panel_StopMotion(m, s);
                    if (d == kLeft)
                        s->active = s->focus_moving = 1;
                } else if (d == kLeft) {
                    s->active = s->focus_moving = 1;
                }
            } else if (release) {
                RemoteCtrl_Panel_StopMotion(m, s);
            }
        }
        (void)ptz;
        return 1;
    case 2:
    case 3: {
        static const std::map<Dir, int> ids = {{kUp, 1}, {kRight, 2}, {kDown, 3}, {kLeft, 4}};
        auto it = ids.find(d);
        if (!release || it == ids.end())
            return mode;
        RemoteCtrl_Cmd_Preset(m, mode == 2 ? 29 : 26, it->second);
        if (mode == 3) {
            PanelLED_signal_second(1);
            board_sleep_ms(1000);
            PanelLED_signal_second(0);
        }
        return base_mode();
    }
    case 6:
        if (key < 100 && short_release)
            return RemoteCtrl_Panel_Exposure(mode, key, key_mode, m, run_status, ptz, camera);
        return mode;
    default: {
        // The menu mode: presses go to the user-interface program as the
        // IR remote's codes.
        static const std::map<Dir, int> codes = {{kRight, 0x440A}, {kLeft, 0x4408}, {kUp, 0x4405}, {kDown, 0x440D}};
        auto it = codes.find(d);
        if (raw_press && it != codes.end())
            RemoteCtrl_Panel_NotifyCurKey(it->second);
        return mode;
    }
    }
}

int RemoteCtrl_Panel_Exposure(int mode, int key, int key_mode, Json &m, int, const Json &ptz_setup,
                              const Json &camera_setup) {
    static const std::map<Dir, int> dirs = {{kDown, 0}, {kUp, 1}, {kLeft, 2}, {kRight, 3}};
    auto it = dirs.find(direction(key));
    if (key >= 100 || key_mode != 3 || it == dirs.end())
        return mode;
    const int dir = it->second;
    Json ptz = ptz_setup, cam = camera_setup;
    const int em = int_in(cam, {"exposure", "mode", "selected_id"}, -1);
    const int step = dir == 1 || dir == 3 ? 1 : -1;
    auto shutter = [&] {
        const Json *list = settings_member(cam, {"exposure", "shutter", "shutter_list"});
        const int n = list && list->is_array() ? int(list->size()) : 0;
        const int v = std::max(0, std::min(n - 1, int_in(cam, {"exposure", "shutter", "selected_id"}, 0) + step));
        cam["exposure"]["shutter"]["selected_id"] = v;
    };
    auto aperture = [&] {
        const int v = std::max(0, std::min(iris_limit(), int_in(ptz, {"aperture", "selected_id"}, 0) + step));
        ptz["aperture"]["selected_id"] = v;
    };
    auto gain_limit = [&] {
        cam["exposure"]["gain_limit"] = std::max(0, std::min(16, int_in(cam, {"exposure", "gain_limit"}, 0) + step));
    };
    if (em >= 0 && em <= 3) {
        if (dir <= 1) {
            if (em == 0) {
                if (int_in(cam, {"exposure", "bias_enable"}, 0) == 1)
                    cam["exposure"]["bias"] = std::max(-3, std::min(3, int_in(cam, {"exposure", "bias"}, 0) + step));
            } else if (em == 2) {
                shutter();
            } else {
                aperture();
            }
        } else if (em == 1) {
            shutter();
        } else {
            gain_limit();
        }
    }
    RemoteCtrl_Panel_ExposureCmd(m, cam, ptz, dir);
    return mode;
}

void RemoteCtrl_Panel_ExposureCmd(Json &m, const Json &camera_setup, const Json &ptz_setup, int dir) {
    const int em = int_in(camera_setup, {"exposure", "mode", "selected_id"}, -1);
    const int sub = dir == 1 || dir == 3 ? 1 : 0;
    if (em >= 0 && em <= 3) {
        enum { kBias, kAperture, kShutter, kGainLimit } what;
        if (dir <= 1)
            what = em == 0 ? kBias : em == 2 ? kShutter : kAperture;
        else
            what = em == 1 ? kShutter : kGainLimit;
        if (what == kAperture) {
            target(m, "ptz", "setinfo", "ptz", "set_aperture");
            m["data"] = Json{{"aperture", int_in(ptz_setup, {"aperture", "selected_id"}, 0)}};
        } else {
            target(m, "camera", "setinfo", "camera", "set_exposure_info");
            if (what == kBias)
                m["data"] = Json{{"bias", int_in(camera_setup, {"exposure", "bias"}, 0)}};
            else if (what == kShutter)
                m["data"] = Json{{"shutter", {{"selected_id", int_in(camera_setup, {"exposure", "shutter", "selected_id"}, 0)}}}};
            else
                m["data"] = Json{{"gain_limit", int_in(camera_setup, {"exposure", "gain_limit"}, 0)}};
        }
        m.erase("execute");
        static const int types[] = {1, 2, 3, 4};
        show_operate(1, 3, types[what], sub);
    }
    m["execute"] = 1;
}

void RemoteCtrl_Cmd_ExposureReset(Json &m) {
    target(m, "camera", "setinfo", "camera", "set_exposure_info");
    m.erase("execute");
    m["data"] = Json{{"mode", {{"selected_id", 0}}},
                     {"bias", 0},
                     {"backlight_enable", 1},
                     {"metering", {{"selected_id", 0}}},
                     {"flicker", {{"selected_id", 0}}}};
    show_operate(1, 3, 18, 0);
    m["execute"] = 1;
}

int RemoteCtrl_Panel_NotifyCurKey(int code) {
    Json reply = Json::object();
    gui_seams().http_osd_comm(
        1, Json{{"group", "osd"}, {"opt", "set_cur_key"}, {"data", {{"cur_key", code}, {"Remote_control_type", 2}}}},
        reply);
    return 0;
}

namespace {

// Takes one KeyEvent text: false when the queue is empty; a text that is
// no object with integer "key" and "key_mode" is dropped (true, *ok false).
bool take_event(int *key, int *key_mode, bool *ok) {
    std::string text;
    if (!KeyEventQueue().take(&text))
        return false;
    const Json ev = json_parse_or_discarded<Json>(text);
    *ok = ev.is_object() && ev.contains("key") && ev.contains("key_mode") && ev["key"].is_number_integer() &&
          ev["key_mode"].is_number_integer();
    if (*ok) {
        *key = ev["key"].get<int>();
        *key_mode = ev["key_mode"].get<int>();
    }
    return true;
}

} // namespace

void input_msg_handler_thr(Framework &fw) {
    KeyMapState st;
    st.family = key_family(fw.get_product_id());
    const int64_t idle_us = st.family == KeyFamily::RemotePtz ? 10000 : 100000;
    while (st.family != KeyFamily::None && input_running()) {
        int code = 0, key = 0, key_mode = 0;
        bool ok = false;
        switch (st.family) {
        case KeyFamily::RemotePtz:
            if (!take_event(&key, &key_mode, &ok))
                break;
            if (ok)
                key_map_event(fw, st, key, key_mode);
            continue;
        case KeyFamily::EnDecoder:
        case KeyFamily::Medical:
            // The key source flag says which queue the last key filled.
            if (fw.key_source.load() == 1) {
                if (!KeyQueue().take(&code))
                    break;
                key_map_code(fw, st, code);
                continue;
            }
            if (st.family == KeyFamily::EnDecoder)
                bluetooth_key_status();
            if (!take_event(&key, &key_mode, &ok))
                break;
            if (ok)
                key_map_event(fw, st, key, key_mode);
            continue;
        case KeyFamily::Zoom: {
            const bool has_event = take_event(&key, &key_mode, &ok);
            const bool has_code = KeyQueue().take(&code);
            if (!has_event && !has_code) {
                key_map_idle(fw, st);
                break;
            }
            fw.last_key_time = long(wall_clock_now());
            if (has_event && ok)
                key_map_event(fw, st, key, key_mode);
            if (has_code)
                key_map_code(fw, st, code);
            continue;
        }
        default:
            if (!KeyQueue().take(&code))
                break;
            key_map_code(fw, st, code);
            continue;
        }
        board_sleep_us_while(idle_us, input_run_flag());
    }
    LOGD("exit input_msg_handler_thr !!!\n");
}
