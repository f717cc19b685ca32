#include "panel_keys.h"
#include "key_rules.h"

#include "board.h"
#include "board_io.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "message_hook.h"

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

int RemoteCtrl_Panel_Key(int mode, int key, int key_mode, Json &m, int run_status, const Json &ptz, const Json &,
                         const Json &ptz_focus, const Json &, const Json &, PanelMotionState *s) {
    if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 6 && mode != 7)
        return mode;
    const bool press = key_mode == 4, short_release = key_mode == 3;
    const bool moving_mode = mode == 0 || mode == 1;
    auto stop = [&] {
        if (moving_mode)
            RemoteCtrl_Panel_StopMotion(m, s);
    };
    // Actions of every mode.
    if (key == 48 && ((mode == 7 && press) || (mode != 7 && short_release))) {
        RemoteCtrl_Cmd_PtzOp(m, 38);
        return mode;
    }
    if (key == 136 && key_mode == 2) {
        if (run_status == 0 || run_status == 1)
            RemoteCtrl_Cmd_Power(m, run_status == 0 ? 1 : 0);
        return mode;
    }
    struct Switch {
        int key, key_mode, next;
    };
    static const Switch switches[] = {{30, 4, 7}, {46, 3, 1}, {124, 2, 1}, {32, 3, 0}, {34, 3, 0}, {35, 3, 2}, {125, 2, 3}};
    for (const Switch &sw : switches)
        if (key == sw.key && key_mode == sw.key_mode) {
            stop();
            // The menu key hands the key to the GUI as well: not built yet.
            return sw.next;
        }
    if (key == 18 && short_release && mode != 6) {
        stop();
        return 6;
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
                s->active = s->zoom_moving = 1;
            } else if (release) {
                RemoteCtrl_Cmd_PtzOp(m, 18);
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
    default:
        // The exposure and GUI menu modes' keys are not built yet.
        return mode;
    }
}

void input_msg_handler_thr(Framework &fw) {
    const int product = fw.get_product_id();
    const bool ptz_family = product == 20 || product == 23;
    PanelMotionState motion;
    while (input_running()) {
        std::string text;
        int code = 0;
        if (!ptz_family) {
            // Drained until these products' key maps are built.
            while (KeyQueue().take(&code) || KeyEventQueue().take(&text)) {
            }
            board_sleep_us_while(100000, input_run_flag());
            continue;
        }
        if (!KeyEventQueue().take(&text)) {
            board_sleep_us_while(10000, input_run_flag());
            continue;
        }
        const Json ev = Json::parse(text, nullptr, false);
        if (!ev.is_object() || !ev.contains("key") || !ev.contains("key_mode") || !ev["key"].is_number_integer() ||
            !ev["key_mode"].is_number_integer())
            continue;
        const int key = ev["key"].get<int>(), key_mode = ev["key_mode"].get<int>();
        GlobalParams gp;
        global_params_image_init(&gp);
        global_params_get(&gp);
        gp.panel_flag = 0;
        global_params_set(&gp, GP_PANEL_REMOTE);
        const int run = fw.run_status.load();
        if (run != 1 && !(run == 0 && key == 136))
            continue;
        Json message = Json::object();
        const Json ptz = fw.get_ptz_setup();
        const int next = RemoteCtrl_Panel_Key(gp.panel_key_mode, key, key_mode, message, run, ptz,
                                              fw.get_camera_setup(), ptz, fw.get_storage_setup(), Json::object(), &motion);
        global_params_image_init(&gp);
        global_params_get(&gp);
        gp.panel_key_mode = next;
        if (next == 0 || next == 1)
            gp.panel_base_mode = next;
        global_params_set(&gp, GP_PANEL_REMOTE);
        if (!message.empty()) {
            Json reply = Json::object();
            message_dispatch(fw, message.dump(), reply);
        }
    }
    LOGD("exit input_msg_handler_thr !!!\n");
}
