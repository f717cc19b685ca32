// The family maps of the panel key handler. Settings are read from copies
// taken under their guards; a key that changes one stores it under the guard
// and saves it after the guard is let go, so no notice or message is sent
// while a document guard is held.
#define LOG_SOURCE_NAME "framework.cpp"

#include "key_maps.h"
#include "remote.h"

#include "board.h"
#include "board_io.h"
#include "clock_seam.h"
#include "framework.h"
#include "global_params.h"
#include "live.h"
#include "log.h"
#include "media.h"
#include "message_hook.h"
#include "panel.h"
#include "player.h"
#include "product_config.h"
#include "ptz.h"
#include "storage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

bool in(int v, std::initializer_list<int> l) { return std::find(l.begin(), l.end(), v) != l.end(); }

int no_patient_case(Json &, int) { return -1; }

// ---- settings --------------------------------------------------------------


// An integer setting; false (logged) when it is missing or no integer.
bool int_at(const Json &doc, std::initializer_list<const char *> path, int *out) {
    const Json *j = settings_member(doc, path);
    if (!j || !j->is_number_integer()) {
        std::string name;
        for (const char *k : path)
            name += std::string(name.empty() ? "" : ".") + k;
        LOGE("key: the setting %s is missing or no integer; the key does nothing\n", name.c_str());
        return false;
    }
    *out = j->get<int>();
    return true;
}

int clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

int aperture_limit() {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    return gp.lens_limits.max_aperture_id;
}

// Writes one integer into a document under its guard, then saves it.
void store_and_save(Framework &fw, DocId id, std::initializer_list<const char *> path, int value) {
    {
        std::lock_guard<std::recursive_mutex> lk(fw.document(id).guard);
        Json *j = &fw.doc(id);
        for (const char *k : path) {
            if (!j->is_object())
                *j = Json::object();
            j = &(*j)[k];
        }
        *j = value;
    }
    if (fw.save_setup(id) != 0)
        LOGE("key: saving %s failed; the file keeps its content\n", doc_name(id));
}

// ---- requests --------------------------------------------------------------

Json send(Framework &fw, const Json &m) {
    Json reply = Json::object();
    message_dispatch(fw, m.dump(), reply);
    return reply;
}

bool succeeded(const Json &reply) {
    return reply.is_object() && reply.contains("status") && reply["status"].is_string() &&
           reply["status"].get<std::string>() == "00000";
}

Json setting(const char *path, const char *opt, Json data) {
    Json m = Json::object();
    m["execute"] = 1;
    m["target"] = Json{{"path", path}, {"group", "setinfo"}};
    m["group"] = path;
    m["opt"] = opt;
    m["data"] = std::move(data);
    return m;
}

Json ptz_op(int opid) {
    Json m = Json::object();
    RemoteCtrl_Cmd_PtzOp(m, opid);
    return m;
}

Json preset(int opid, int id) {
    Json m = Json::object();
    RemoteCtrl_Cmd_Preset(m, opid, id);
    return m;
}

Json power(int on) {
    Json m = Json::object();
    RemoteCtrl_Cmd_Power(m, on);
    return m;
}

Json pan_tilt(int x, int y) {
    Json m = Json::object();
    m["execute"] = 1;
    m["target"] = Json{{"path", "ptz_ctrl"}, {"group", "transmit"}};
    m["group"] = "ptz_ctrl";
    m["opt"] = "pan_tilt";
    m["data"] = Json{{"pan_speed", x}, {"tilt_speed", y}};
    return m;
}

Json snapshot(bool execute) {
    Json m = Json::object();
    if (execute)
        m["execute"] = 1;
    m["target"] = Json{{"path", "snap"}, {"group", "takephoto"}};
    m["num"] = 1;
    return m;
}

Json record(const char *opt, Json data = Json()) {
    Json m = Json::object();
    m["target"] = Json{{"path", "record"}, {"group", "record"}};
    m["group"] = "record";
    m["opt"] = opt;
    if (!data.is_null())
        m["data"] = std::move(data);
    return m;
}

Json task_switch(int enable) { return record("set_task_enable2", Json{{"enable", enable}}); }

Json audio_switch_request(const Json &audio) {
    Json m = Json::object();
    const Json *s = settings_member(audio, {"switch"});
    if (s && s->is_number_integer() && (s->get<int>() == 0 || s->get<int>() == 1))
        m["switch"] = s->get<int>() == 1 ? 0 : 1;
    m["execute"] = 1;
    m["target"] = Json{{"path", "audio"}, {"group", "setinfo"}};
    m["group"] = "audio_switch";
    return m;
}

Json freeze(int f) {
    Json m = Json::object();
    m["execute"] = 1;
    m["target"] = Json{{"path", "video"}, {"group", "setinfo"}};
    m["group"] = "vo_freeze";
    m["freeze_flag"] = f;
    return m;
}

void gui_post(const Json &body) {
    Json reply = Json::object();
    gui_seams().http_osd_comm(1, body, reply);
}

void gui_key(int key) { gui_post(Json{{"group", "osd"}, {"opt", "set_key"}, {"data", {{"key", key}}}}); }

void volume_popup() { gui_post(Json{{"group", "osd"}, {"opt", "Volume_show"}, {"data", {{"Volume_show_time", 3}}}}); }

// ---- shared procedures -----------------------------------------------------

// The status of the chosen storage's record task: -1 none, -2 the choice
// cannot be read (the key then does nothing).
int chosen_task_status(Framework &fw, int *storage_id = nullptr) {
    int chosen = 0;
    if (!int_at(fw.get_storage_setup(), {"choose_storage_path"}, &chosen))
        return -2;
    if (storage_id)
        *storage_id = chosen;
    const Json reply = send(fw, record("get_task_list"));
    const Json *list = settings_member(reply, {"data"});
    if (!list || !list->is_array())
        return -1;
    for (const Json &e : *list) {
        const Json *sid = settings_member(e, {"storage_id"});
        if (!sid || !sid->is_number_integer() || sid->get<int>() != chosen)
            continue;
        const Json *status = settings_member(e, {"status"});
        return status && status->is_number_integer() ? status->get<int>() : -1;
    }
    return -1;
}

// Record toggle; answers 0 for a start, 2 for a stop (the warning's base),
// -1 when nothing was sent, and the reply in `reply`.
int record_toggle(Framework &fw, Json *reply) {
    const int status = chosen_task_status(fw);
    if (status == -2)
        return -1;
    const bool stop = status == 1 || status == 2;
    *reply = send(fw, task_switch(stop ? 0 : 1));
    return stop ? 2 : 0;
}

void record_toggle_shown(Framework &fw) {
    Json reply;
    const int base = record_toggle(fw, &reply);
    if (base >= 0)
        show_warning(base + (succeeded(reply) ? 0 : 1));
}

void record_pause_resume(Framework &fw) {
    const int status = chosen_task_status(fw);
    if (status == 1 || status == 2)
        send(fw, task_switch(status == 1 ? 2 : 3));
}

void output_volume_step(Framework &fw, int up) {
    int v = 100;
    {
        std::lock_guard<std::recursive_mutex> lk(fw.audio_lock());
        Json &audio = fw.doc(DOC_AUDIO);
        if (audio.is_object() && audio.contains("ao_volume")) {
            if (!audio["ao_volume"].is_number_integer()) {
                LOGE("key: the setting ao_volume is no integer; the key does nothing\n");
                return;
            }
            v = audio["ao_volume"].get<int>();
        }
        v = clamp(v + (up ? 5 : -5), 0, 100);
        if (audio.is_object())
            audio["ao_volume"] = v;
    }
    key_action_seams().MediaPlayer_SetVolume(v, 0);
    volume_popup();
    key_action_seams().lcd_notify_volume(v);
    if (fw.save_setup(DOC_AUDIO) != 0)
        LOGE("key: saving audio_setup failed; the file keeps its content\n");
}

void audio_switch_toggle(Framework &fw, bool read_reply) {
    const Json reply = send(fw, audio_switch_request(fw.get_audio_setup()));
    if (!read_reply || !succeeded(reply))
        return;
    const Json audio = fw.get_audio_setup();
    const Json *s = settings_member(audio, {"switch"});
    if (s && s->is_number_integer() && (s->get<int>() == 0 || s->get<int>() == 1))
        key_action_seams().lcd_notify_mute(s->get<int>());
}

void power_off(Framework &fw) {
    const Json m = power(0);
    show_operate(1, 3, 11, 0);
    board_sleep_ms(1000);
    send(fw, m);
}

void power_key(Framework &fw) {
    const int run = fw.run_status.load();
    if (run == 0)
        send(fw, power(1));
    else if (run == 1)
        power_off(fw);
}

void shutdown_later(Framework &fw) {
    board_sleep_ms(1000);
    Json m = Json::object();
    m["execute"] = 1;
    m["target"] = Json{{"path", "system"}, {"group", "setinfo"}};
    m["group"] = "syscontrol";
    m["opt"] = "Shutdown";
    send(fw, m);
}

// ---- key tables ------------------------------------------------------------

// One key as a family's actions see it.
struct KeyCall {
    Framework &fw;
    KeyMapState *st; // the family loop's state (null for the events that keep none)
    int key, km;     // km: the key mode of an event, kAnyMode for a code
    bool open;       // the menu is open
    bool remote;     // an event of the IR remote's camera group
    Json out;        // the request sent once the action is done
};

constexpr int kAnyMode = -1;

// A row of a family's table: the keys it takes (0 ends the list), the key
// mode it acts on (kAnyMode: every mode) and its action. The first row that
// takes the key and its mode acts.
struct KeyRow {
    int keys[12];
    int mode;
    void (*act)(KeyCall &c);
};

template <size_t N> bool run_row(const KeyRow (&rows)[N], KeyCall &c) {
    for (const KeyRow &r : rows) {
        if (r.mode != kAnyMode && r.mode != c.km)
            continue;
        for (int k : r.keys) {
            if (k == 0)
                break;
            if (k == c.key) {
                r.act(c);
                return true;
            }
        }
    }
    return false;
}

// Actions more than one family takes.
void to_menu(KeyCall &c) { gui_key(c.key); }
// A held key's release in the menu: its plain key.
void to_menu_plain(KeyCall &c) { gui_key(c.key - 200); }
// Keys ending in 15 turn up, in 14 down.
void output_volume(KeyCall &c) { output_volume_step(c.fw, c.key % 100 == 15); }
void input_volume(KeyCall &c) { set_ai_volume_show(c.fw, c.key % 100 == 15 ? 1 : 0); }
void power_toggle(KeyCall &c) { power_key(c.fw); }
void power_down(KeyCall &c) { power_off(c.fw); }
void power_up(KeyCall &c) { send(c.fw, power(1)); }
void audio_switch_shown(KeyCall &c) { audio_switch_toggle(c.fw, true); }
void audio_switch_quiet(KeyCall &c) { audio_switch_toggle(c.fw, false); }
void record_shown(KeyCall &c) { record_toggle_shown(c.fw); }
void snapshot_shown(KeyCall &c) { key_snapshot(c.fw); }
void menu_key(KeyCall &c) { set_cur_key(c.key, 0); }

// ---- box families (button codes, encoder/decoder and medical events) -------

void box_record(KeyCall &c) {
    Json reply;
    record_toggle(c.fw, &reply);
}
void box_pause(KeyCall &c) { record_pause_resume(c.fw); }
void box_snapshot(KeyCall &c) { send(c.fw, snapshot(false)); }

// The box buttons in the encoder work mode.
const KeyRow kBoxRows[] = {
    {{63, 87}, kAnyMode, box_record},
    {{64}, kAnyMode, box_pause},
    {{65, 88}, kAnyMode, box_snapshot},
};

void box_code(Framework &fw, KeyMapState &st, int code) {
    if (fw.get_workmode_id() == 0) {
        KeyCall c{fw, &st, code, kAnyMode, false, false, Json()};
        run_row(kBoxRows, c);
    }
    const int p = fw.get_product_id();
    if (st.family == KeyFamily::Box && has_oled_panel(p))
        key_action_seams().oed130_handle_key(code);
}

// The arrows pan and tilt while held: a press (mode 1) moves, the release
// (3 for the short codes, 4 for the held ones) stops.
void pan_tilt_arrow(KeyCall &c) {
    struct Arrow {
        int key, stop_mode, x, y;
    };
    static const Arrow arrows[] = {{103, 3, 0, 7}, {108, 3, 0, -7}, {105, 3, 7, 0}, {106, 3, -7, 0},
                                   {303, 4, 0, 7}, {308, 4, 0, -7}, {305, 4, 7, 0}, {306, 4, -7, 0}};
    for (const Arrow &a : arrows)
        if (a.key == c.key) {
            if (c.km == a.stop_mode)
                send(c.fw, pan_tilt(0, 0));
            else if (c.km == 1)
                send(c.fw, pan_tilt(a.x, a.y));
            return;
        }
}

// The decoder work mode: the menu program takes the keys.
const KeyRow kDecoderRows[] = {
    {{103, 105, 106, 108, 158, 172, 353, 393, 400, 580, 582}, kAnyMode, to_menu},
    {{114, 115}, kAnyMode, output_volume},
    {{305, 306}, 4, to_menu_plain},
    {{303, 305, 306, 308, 358, 372, 553, 593, 600, 782, 780}, 2, to_menu},
    {{314, 315}, 2, output_volume},
    {{316}, 2, power_toggle},
};

// The encoder work mode with the menu closed.
const KeyRow kEncoderRows[] = {
    {{103, 108, 105, 106, 303, 308, 305, 306}, kAnyMode, pan_tilt_arrow},
    {{158, 172, 353, 393, 400, 580}, 3, to_menu},
    {{358, 372, 553, 593, 600, 780}, 2, to_menu},
    {{114, 115}, kAnyMode, input_volume},
    {{314, 315}, 2, input_volume},
    {{582}, kAnyMode, audio_switch_shown},
    {{782}, 2, audio_switch_shown},
    {{316}, 2, power_toggle},
};

// The encoder work mode with the menu open.
const KeyRow kEncoderMenuRows[] = {
    {{103, 105, 106, 108, 158, 172, 353, 393, 400, 580, 582}, 3, to_menu},
    {{114, 115}, kAnyMode, input_volume},
    {{305, 306}, 4, to_menu},
    {{303, 305, 306, 308, 358, 372, 553, 593, 600, 782, 780}, 2, to_menu},
    {{316}, 2, power_toggle},
    {{314, 315}, 2, input_volume},
};

void endecoder_event(Framework &fw, int key, int km) {
    const int work = fw.get_workmode_id();
    KeyCall c{fw, nullptr, key, km, false, false, Json()};
    if (work == 1) {
        run_row(kDecoderRows, c);
        return;
    }
    if (work != 0)
        return;
    const int osd = ui_get_osd_state();
    if (osd == 0)
        run_row(kEncoderRows, c);
    else if (osd == 1)
        run_row(kEncoderMenuRows, c);
}

// The chosen storage's record task and whether a patient case is open;
// false when the choice cannot be read (the key then does nothing).
bool patient_state(KeyCall &c, int *status, bool *has_case) {
    int storage = 0;
    *status = chosen_task_status(c.fw, &storage);
    if (*status == -2)
        return false;
    Json pc = Json::object();
    key_action_hooks().live().Patient_get_current_case(pc, storage);
    const Json *data = settings_member(pc, {"data"});
    *has_case = data && !data->is_null() && !data->empty();
    return true;
}
// Pause or resume a case's recording; with none running, the menu's key.
void case_pause(KeyCall &c) {
    int status = 0;
    bool has_case = false;
    if (!patient_state(c, &status, &has_case))
        return;
    const bool recording = status == 1 || status == 2;
    if (recording && has_case)
        send(c.fw, task_switch(status == 1 ? 2 : 3));
    else if (!recording)
        gui_key(158);
}
void case_record(KeyCall &c) {
    int status = 0;
    bool has_case = false;
    if (patient_state(c, &status, &has_case) && has_case)
        send(c.fw, task_switch(status == 1 || status == 2 ? 0 : 1));
}
void case_snapshot(KeyCall &c) {
    int status = 0;
    bool has_case = false;
    if (patient_state(c, &status, &has_case) && has_case)
        send(c.fw, snapshot(false));
}

// The medical box in the decoder work mode: the menu program takes the keys.
const KeyRow kMedicalDecoderRows[] = {
    {{316}, 2, power_toggle},
    {{103, 105, 106, 108, 114, 115, 158, 172, 353, 393, 400}, kAnyMode, to_menu},
    {{580, 582, 303, 305, 306, 308, 314, 315, 358, 372, 553}, kAnyMode, to_menu},
    {{593, 600, 782, 780}, kAnyMode, to_menu},
};

// The medical box in the encoder work mode: the case keys ask for the
// patient case first.
const KeyRow kMedicalRows[] = {
    {{316}, 2, power_toggle},
    {{103, 105, 106, 108, 172, 353, 580}, kAnyMode, to_menu},
    {{158}, kAnyMode, case_pause},
    {{393}, kAnyMode, case_record},
    {{400}, kAnyMode, case_snapshot},
};

void medical_event(Framework &fw, int key, int km) {
    const int work = fw.get_workmode_id();
    KeyCall c{fw, nullptr, key, km, false, false, Json()};
    if (work == 1)
        run_row(kMedicalDecoderRows, c);
    else if (work == 0)
        run_row(kMedicalRows, c);
}

// ---- the remote-controlled PTZ family --------------------------------------

void remote_ptz_event(Framework &fw, KeyMapState &st, int key, int km) {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    gp.panel_flag = 0;
    global_params_set(&gp, GP_PANEL_REMOTE);
    const int run = fw.run_status.load();
    if (run != 1 && !(run == 0 && key == 136))
        return;
    if (run == 1 && key == 150 && km == 2) {
        int lock = 0;
        const Json cam = fw.get_camera_setup();
        const Json *j = settings_member(cam, {"ae_lock_status"});
        if (j && j->is_number_integer())
            lock = j->get<int>();
        if (lock == 1) {
            {
                std::lock_guard<std::recursive_mutex> lk(fw.camera_lock());
                fw.doc(DOC_CAMERA)["ae_lock_status"] = 0;
            }
            key_action_seams().soc_isp_ae_set_mode(0, 0);
            if (fw.save_setup(DOC_CAMERA) != 0)
                LOGE("key: saving camera_setup failed; the file keeps its content\n");
        }
    }
    Json message = Json::object();
    const Json ptz = fw.get_ptz_setup();
    const int next = RemoteCtrl_Panel_Key(gp.panel_key_mode, key, km, message, run, ptz, fw.get_camera_setup(), ptz,
                                          fw.get_storage_setup(), Json::object(), &st.motion);
    global_params_image_init(&gp);
    global_params_get(&gp);
    gp.panel_key_mode = next;
    if (next == 0 || next == 1)
        gp.panel_base_mode = next;
    global_params_set(&gp, GP_PANEL_REMOTE);
    if (!message.empty())
        send(fw, message);
}

// ---- the camera families ---------------------------------------------------

int focus_mode(Framework &fw, int *m) { return int_at(fw.get_ptz_setup(), {"focusmode", "selected_id"}, m); }

// The exposure step of the left and right keys (fixed-lens and zoom
// cameras): true when a request was built.
bool exposure_left_right(Framework &fw, bool right, Json *out) {
    const Json cam = fw.get_camera_setup();
    int mode = 0;
    if (!int_at(cam, {"exposure", "mode", "selected_id"}, &mode))
        return false;
    if (mode != 0) {
        int id = 0;
        const Json *list = settings_member(cam, {"exposure", "shutter", "shutter_list"});
        if (!int_at(cam, {"exposure", "shutter", "selected_id"}, &id) || !list || !list->is_array())
            return false;
        id = clamp(id + (right ? 1 : -1), 0, int(list->size()) - 1);
        *out = setting("camera", "set_exposure_info", Json{{"shutter", {{"selected_id", id}}}});
        show_operate(1, 3, 3, right ? 1 : 0);
        return true;
    }
    int enable = 0, bias = 0;
    if (!int_at(cam, {"exposure", "bias_enable"}, &enable) || enable != 1)
        return false;
    if (!int_at(cam, {"exposure", "bias"}, &bias))
        return false;
    bias = clamp(bias + (right ? 1 : -1), -3, 3);
    *out = setting("camera", "set_exposure_info", Json{{"bias", bias}});
    show_operate(1, 3, 1, right ? 1 : 0);
    return true;
}

void pov_up_down(Framework &fw, KeyMapState &st, bool up, Json *out) {
    bool &flag = up ? st.up : st.down;
    if (flag) {
        if (st.fn_mode == 3) {
            *out = ptz_op(24);
            show_operate(0, 0, 7, up ? 0 : 1);
        }
        flag = false;
        return;
    }
    const int d = up ? 1 : -1, sub = up ? 1 : 0;
    const Json cam = fw.get_camera_setup();
    switch (st.fn_mode) {
    case 0: {
        int mode = 0;
        if (!int_at(cam, {"exposure", "mode", "selected_id"}, &mode))
            return;
        if (mode == 1 || mode == 3) {
            int a = 0;
            if (!int_at(fw.get_ptz_setup(), {"aperture", "selected_id"}, &a))
                return;
            a = clamp(a + d, 0, aperture_limit());
            *out = setting("ptz", "set_aperture", Json{{"aperture", a}});
            show_operate(1, 3, 2, sub);
        } else if (mode == 2) {
            int id = 0;
            const Json *list = settings_member(cam, {"exposure", "shutter", "shutter_list"});
            if (!int_at(cam, {"exposure", "shutter", "selected_id"}, &id) || !list || !list->is_array())
                return;
            id = clamp(id + d, 0, int(list->size()) - 1);
            *out = setting("camera", "set_exposure_info", Json{{"shutter", {{"selected_id", id}}}});
            show_operate(1, 3, 3, sub);
        } else if (mode == 0) {
            int enable = 0, bias = 0;
            if (!int_at(cam, {"exposure", "bias_enable"}, &enable) || enable != 1 ||
                !int_at(cam, {"exposure", "bias"}, &bias))
                return;
            *out = setting("camera", "set_exposure_info", Json{{"bias", clamp(bias + d, -3, 3)}});
            show_operate(1, 3, 1, sub);
        }
        break;
    }
    case 1: {
        int b = 0;
        if (!int_at(cam, {"image", "brightness"}, &b))
            return;
        b += d;
        if (b > 8 || b < 0)
            return;
        *out = setting("camera", "set_image_info", Json{{"brightness", b}});
        show_operate(1, 3, 6, sub);
        break;
    }
    case 2:
        if (up) {
            record_toggle_shown(fw);
        } else {
            show_warning(succeeded(send(fw, snapshot(true))) ? 4 : 5);
        }
        break;
    default:
        *out = ptz_op(up ? 20 : 22);
        show_operate(1, 0, 7, up ? 0 : 1);
        break;
    }
    flag = true;
}

// Before a family's map: in standby only the power key acts (it wakes the
// device), a device neither awake nor asleep takes no key, and an open
// menu takes every key. True when the key was taken here.
bool taken_before_map(Framework &fw, int code) {
    const int run = fw.run_status.load();
    if (run == 0) {
        if (code == 133)
            send(fw, power(1));
        return true;
    }
    if (run != 1)
        return true;
    if (ui_get_osd_state() != 0) {
        set_cur_key(code, 0);
        return true;
    }
    return false;
}
void pov_fn_mode(KeyCall &c) {
    KeyMapState &st = *c.st;
    st.fn_mode = st.fn_mode >= 3 ? 0 : st.fn_mode + 1;
    show_fn_mode(st.fn_mode);
}
void pov_white_balance(KeyCall &c) {
    c.out = setting("camera", "set_white_balance_info", Json{{"mode", {{"selected_id", 3}}}, {"wb_adjust", 1}});
    show_operate(1, 3, 10, 0);
}
void pov_freeze(KeyCall &c) {
    KeyMapState &st = *c.st;
    c.out = freeze(st.freeze ? 0 : 1);
    show_operate(1, 3, 9, st.freeze ? 0 : 1);
    st.freeze = !st.freeze;
}
// Left and right zoom while one is held; the other one, or the same again,
// stops.
void pov_left_right(KeyCall &c) {
    KeyMapState &st = *c.st;
    const bool left = c.key == 105;
    bool &mine = left ? st.left : st.right, &other = left ? st.right : st.left;
    if (mine) {
        c.out = ptz_op(18);
        show_operate(0, 0, 8, left ? 1 : 0);
        mine = false;
    } else {
        c.out = ptz_op(left ? 14 : 16);
        show_operate(1, 0, 8, left ? 1 : 0);
        other = false;
        mine = true;
    }
}
void pov_arrow_up_down(KeyCall &c) { pov_up_down(c.fw, *c.st, c.key == 103, &c.out); }

// The POV cameras' codes; 88 and 87 are product 28's GPIO buttons (photo and
// record).
const KeyRow kPovRows[] = {
    {{131}, kAnyMode, pov_fn_mode},       {{133}, kAnyMode, power_down},
    {{132}, kAnyMode, pov_white_balance}, {{130}, kAnyMode, pov_freeze},
    {{125}, kAnyMode, menu_key},          {{105, 106}, kAnyMode, pov_left_right},
    {{103, 108}, kAnyMode, pov_arrow_up_down}, {{88}, kAnyMode, snapshot_shown},
    {{87}, kAnyMode, record_shown},
};

void pov_code(Framework &fw, KeyMapState &st, int code) {
    if (taken_before_map(fw, code))
        return;
    KeyCall c{fw, &st, code, kAnyMode, false, false, Json()};
    run_row(kPovRows, c);
    if (c.out.is_object())
        send(fw, c.out);
}

int turned(int code, const int table[4]) {
    static const int arrows[4] = {103, 108, 105, 106};
    for (int i = 0; i < 4; ++i)
        if (code == arrows[i])
            return table[i];
    return code;
}

// Up and down: the motor focus of lens 4 in manual focus, else the gain
// (manual exposure) or the gain limit.
void fixed_up_down(KeyCall &c) {
    const bool up = c.key == 103;
    bool &flag = up ? c.st->up : c.st->down;
    int fm = -1;
    const Json ptz = c.fw.get_ptz_setup();
    const Json *f = settings_member(ptz, {"focusmode", "selected_id"});
    if (f && f->is_number_integer())
        fm = f->get<int>();
    const bool motor = c.fw.get_lens_id() == 4 && fm == 1;
    if (flag) {
        if (motor) {
            c.out = ptz_op(24);
            show_operate(0, 0, 7, up ? 0 : 1);
        }
        flag = false;
    } else if (motor) {
        c.out = ptz_op(up ? 20 : 22);
        show_operate(1, 0, 7, up ? 0 : 1);
        flag = true;
    } else {
        const Json cam = c.fw.get_camera_setup();
        int mode = 0, v = 0;
        if (!int_at(cam, {"exposure", "mode", "selected_id"}, &mode))
            return;
        const char *name = mode == 1 ? "gain" : "gain_limit";
        if (!int_at(cam, {"exposure", name}, &v))
            return;
        v = clamp(v + (up ? 1 : -1), 0, 16);
        c.out = setting("camera", "set_exposure_info", Json{{name, v}});
        show_operate(1, 3, mode == 1 ? 5 : 4, up ? 1 : 0);
        flag = true;
    }
}
void fixed_left_right(KeyCall &c) {
    bool &flag = c.key == 105 ? c.st->left : c.st->right;
    if (flag)
        flag = false;
    else if (exposure_left_right(c.fw, c.key == 106, &c.out))
        flag = true;
}

const KeyRow kFixedLensRows[] = {
    {{103, 108}, kAnyMode, fixed_up_down},
    {{105, 106}, kAnyMode, fixed_left_right},
    {{125}, kAnyMode, menu_key},
    {{133}, kAnyMode, power_down},
};

void fixed_lens_code(Framework &fw, KeyMapState &st, int code) {
    static const int turns[3][4] = {{105, 106, 108, 103}, {106, 105, 103, 108}, {108, 103, 106, 105}};
    const int revolve = ui_get_menu_revolve_mode();
    if (revolve >= 1 && revolve <= 3)
        code = turned(code, turns[revolve - 1]);
    if (taken_before_map(fw, code))
        return;
    KeyCall c{fw, &st, code, kAnyMode, false, false, Json()};
    run_row(kFixedLensRows, c);
    if (c.out.is_object())
        send(fw, c.out);
}

// ---- the zoom cameras ------------------------------------------------------

void switch_focus_mode(Framework &fw, int mode) {
    LOGD("set_focus_mode fm_id=%d \n", mode);
    key_action_seams().set_focus_mode(fw, mode);
    store_and_save(fw, DOC_PTZ, {"focusmode", "selected_id"}, mode);
}

// The zoom keys: a press zooms (the panel's held mode 4, the remote's press
// 1), the release stops (the panel's 3, the remote's 3 or 4).
void zoom_step(KeyCall &c, int start_opid, int sub) {
    const bool press = c.remote ? c.km == 1 : c.km == 4;
    const bool release = c.remote ? c.km == 3 || c.km == 4 : c.km == 3;
    if (press) {
        c.out = ptz_op(start_opid);
        show_operate(1, 0, 8, sub);
    } else if (release) {
        c.out = ptz_op(18);
        show_operate(0, 0, 8, sub);
    }
}
void zoom_tele(KeyCall &c) { zoom_step(c, 14, 1); }
void zoom_wide(KeyCall &c) { zoom_step(c, 16, 0); }

// The focus keys: a press moves the manual focus, the release stops it and
// goes manual. Without a focus mode the panel's keys do nothing; the
// remote's release still goes manual.
void focus_step(KeyCall &c, bool far) {
    const bool press = c.remote ? c.km == 1 : c.km == 4;
    const bool release = c.remote ? c.km == 3 || c.km == 4 : c.km == 3;
    int m = 0;
    if (!focus_mode(c.fw, &m)) {
        if (!c.remote)
            return;
        m = -1;
    }
    if (press) {
        if (m == 1) {
            c.out = ptz_op(far ? 22 : 20);
            show_operate(1, 0, 7, far ? 1 : 0);
        }
    } else if (release) {
        if (m != 1)
            switch_focus_mode(c.fw, 1);
        c.out = ptz_op(24);
        show_operate(0, 0, 7, far ? 1 : 0);
    }
}
void focus_far(KeyCall &c) { focus_step(c, true); }
void focus_near(KeyCall &c) { focus_step(c, false); }

// The panel's arrows: with the menu open the short ones' release goes to
// it; else up and down zoom, left and right focus.
void zoom_arrow(KeyCall &c) {
    if (c.open) {
        if (c.key < 300 && c.km == 3)
            set_cur_key(c.key, 2);
        return;
    }
    const int k = c.key % 100;
    if (k == 3 || k == 8)
        zoom_step(c, k == 3 ? 14 : 16, k == 3 ? 1 : 0);
    else
        focus_step(c, k == 5);
}
void to_cur_menu(KeyCall &c) { set_cur_key(c.key, 2); }
void to_open_menu(KeyCall &c) {
    if (c.open)
        set_cur_key(c.key, 2);
}
// The panel's auto-focus key: the menu's key while it is open; held, back to
// automatic focus.
void zoom_auto_focus(KeyCall &c) {
    if (c.open) {
        if (c.km == 3)
            set_cur_key(c.key, 2);
    } else if (c.km == 2) {
        int m = 0;
        if (focus_mode(c.fw, &m) && m != 0) {
            show_operate(1, 3, 19, 0);
            switch_focus_mode(c.fw, 0);
        }
    }
}

// The pause key: a recording pauses or resumes, without one the picture
// freezes or thaws. A storage choice that cannot be read stops the panel's
// key; the remote's freezes.
void pause_or_freeze(KeyCall &c) {
    const int status = chosen_task_status(c.fw);
    if (status == -2 && !c.remote)
        return;
    if (status == 1 || status == 2) {
        const bool ok = succeeded(send(c.fw, task_switch(status == 1 ? 2 : 3)));
        show_warning(ok ? (status == 1 ? 7 : 8) : 9);
    } else {
        const int f = c.fw.vo_freeze.load() == 0 ? 1 : 0;
        c.out = freeze(f);
        show_operate(1, 3, 9, f);
    }
}
void preset_recall(KeyCall &c) { c.out = preset(29, 231 - c.key); }
void preset_store(KeyCall &c) { c.out = preset(26, 431 - c.key); }
void publish_on(KeyCall &c) { key_action_seams().publish_switch_all(c.fw, 1); }
void publish_off(KeyCall &c) { key_action_seams().publish_switch_all(c.fw, 2); }
bool shutdown_allowed(Framework &fw) {
    const int p = fw.get_product_id();
    return p == 1 || p == 29;
}
void shutdown_closed(KeyCall &c) {
    if (!c.open && shutdown_allowed(c.fw))
        shutdown_later(c.fw);
}
void shutdown_allowed_later(KeyCall &c) {
    if (shutdown_allowed(c.fw))
        shutdown_later(c.fw);
}

// The camera products' events in standby: power on, and the long power key
// shuts products 1 and 29 down.
const KeyRow kCameraStandbyRows[] = {
    {{116}, 3, power_up},
    {{316}, 2, power_up},
    {{316}, 5, shutdown_allowed_later},
};

// The keys the zoom cameras' panel and the IR remote's camera group share.
const KeyRow kCameraRows[] = {
    {{137, 337, 400, 600}, 3, snapshot_shown},
    {{164, 364}, 3, pause_or_freeze},
    {{167, 367}, 3, record_shown},
    {{228, 229, 230}, 3, preset_recall},
    {{428, 429, 430}, 2, preset_store},
    {{393}, 3, publish_on},
    {{593}, 2, publish_off},
    {{582}, 3, audio_switch_quiet},
    {{782}, 2, audio_switch_quiet},
    {{316}, 2, power_down},
    {{316}, 5, shutdown_closed},
};

// The zoom cameras' panel events.
const KeyRow kZoomRows[] = {
    {{103, 303, 108, 308, 105, 305, 106, 306}, kAnyMode, zoom_arrow},
    {{114, 314}, kAnyMode, zoom_wide},
    {{115, 315}, kAnyMode, zoom_tele},
    {{158, 358}, 3, to_open_menu},
    {{353}, 3, to_cur_menu},
    {{553}, kAnyMode, zoom_auto_focus},
    {{580, 780}, 3, to_cur_menu},
};

// An event of the camera products: the standby keys, then the product's
// own rows, then the shared ones; the request the key built goes last.
template <size_t N> void camera_event(KeyCall &c, const KeyRow (&rows)[N]) {
    if (!run_row(rows, c))
        run_row(kCameraRows, c);
    if (c.out.is_object())
        send(c.fw, c.out);
}

// The camera products' events while the device is not awake; true when the
// event ends here.
bool camera_standby(KeyCall &c) {
    const int run = c.fw.run_status.load();
    if (run == 0)
        run_row(kCameraStandbyRows, c);
    return run != 1;
}

void zoom_event(Framework &fw, int key, int km) {
    KeyCall c{fw, nullptr, key, km, false, false, Json()};
    if (camera_standby(c))
        return;
    c.open = ui_get_osd_state() != 0;
    camera_event(c, kZoomRows);
}

// The zoom cameras' codes: up and down zoom while held, left and right
// focus (manual focus) or step the exposure.
void zoom_code_tele_wide(KeyCall &c) {
    const bool tele = c.key == 103;
    bool &flag = tele ? c.st->tele : c.st->wide;
    if (flag) {
        c.out = ptz_op(18);
        show_operate(0, 0, 8, tele ? 1 : 0);
    } else {
        c.out = ptz_op(tele ? 14 : 16);
        show_operate(1, 0, 8, tele ? 1 : 0);
    }
    flag = !flag;
}
void zoom_code_left_right(KeyCall &c) {
    const bool left = c.key == 105;
    bool &flag = left ? c.st->left : c.st->right;
    int m = 0;
    if (!focus_mode(c.fw, &m))
        return;
    if (flag) {
        if (m == 1) {
            c.out = ptz_op(24);
            show_operate(0, 0, 7, left ? 1 : 0);
        }
        flag = false;
    } else if (m == 1) {
        c.out = ptz_op(left ? 22 : 20);
        show_operate(1, 0, 7, left ? 1 : 0);
        flag = true;
    } else if (exposure_left_right(c.fw, !left, &c.out)) {
        flag = true;
    }
}

const KeyRow kZoomCodeRows[] = {
    {{103, 108}, kAnyMode, zoom_code_tele_wide},
    {{105, 106}, kAnyMode, zoom_code_left_right},
    {{125}, kAnyMode, menu_key},
    {{133}, kAnyMode, power_down},
};

void zoom_code(Framework &fw, KeyMapState &st, int code) {
    static const int turns[4][4] = {
        {108, 103, 106, 105}, {106, 105, 103, 108}, {105, 106, 108, 103}, {103, 108, 105, 106}};
    const int revolve = ui_get_menu_revolve_mode();
    code = turned(code, turns[revolve >= 1 && revolve <= 3 ? revolve : 0]);
    if (taken_before_map(fw, code))
        return;
    KeyCall c{fw, &st, code, kAnyMode, false, false, Json()};
    run_row(kZoomCodeRows, c);
    if (c.out.is_object())
        send(fw, c.out);
}
// ---- the rugged edition ----------------------------------------------------

// The rugged edition's lines are the handler thread's own.
#define rugged_log(text) log_debug(LOG_FILE_NAME, "input_msg_handler_thr", __LINE__, text)

bool key_beep() { return product_config().key_beep.load() != 0; }

void rugged_record(KeyCall &c, int enable) {
    if (key_beep())
        key_action_seams().pwm_beep(200, 1, 5);
    Json m = Json::object();
    m["target"] = Json{{"path", "record"}, {"group", "setinfo"}};
    m["group"] = "record";
    m["opt"] = "set_task_enable";
    m["data"] = Json{{"index", "usb1_0"}, {"enable", enable}};
    send(c.fw, m);
}
void rugged_mute(KeyCall &c, int on) {
    es_distribution_ctx.audio_on = on;
    if (key_beep())
        key_action_seams().buzzer_beep(200, 1);
    key_action_seams().audio_loopout_switch(c.fw, on);
}
void rugged_oil(int on) {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    gp.oil_pressure = on;
    global_params_set(&gp, GP_OIL_PRESSURE);
}

const KeyRow kRuggedRows[] = {
    {{201}, kAnyMode,
     [](KeyCall &c) {
         rugged_log("run KEYCODE_RUGGED_REC_OFF \n");
         rugged_record(c, 0);
     }},
    {{202}, kAnyMode,
     [](KeyCall &c) {
         rugged_log("run KEYCODE_RUGGED_REC_ON\n");
         rugged_record(c, 1);
     }},
    {{203}, kAnyMode,
     [](KeyCall &c) {
         rugged_log("run KEYCODE_RUGGED_MUTE_OFF \n");
         rugged_mute(c, 0);
     }},
    {{204}, kAnyMode,
     [](KeyCall &c) {
         rugged_log("run KEYCODE_RUGGED_MUTE_ON \n");
         rugged_mute(c, 1);
     }},
    {{205}, kAnyMode,
     [](KeyCall &) {
         rugged_log("run KEYCODE_RUGGED_OILPS_OFF \n");
         rugged_oil(0);
     }},
    {{206}, kAnyMode,
     [](KeyCall &) {
         rugged_log("run KEYCODE_RUGGED_OILPS_ON \n");
         rugged_oil(1);
     }},
    {{207}, kAnyMode,
     [](KeyCall &) {
         rugged_log("run KEYCODE_RUGGED_WAY_POINT \n");
         product_config().waypoint_request = 1;
     }},
};

void rugged_code(Framework &fw, KeyMapState &st, int code) {
    KeyCall c{fw, &st, code, kAnyMode, false, false, Json()};
    run_row(kRuggedRows, c);
}

// ---- the IR remote's camera group ------------------------------------------

// With the menu open the arrows and the menu keys go to it on their
// release; the held arrows do nothing.
const KeyRow kRemoteMenuRows[] = {
    {{103, 105, 106, 108, 158, 358, 353, 553, 580, 780}, kAnyMode,
     [](KeyCall &c) {
         if (c.km == 3)
             set_cur_key(c.key, 1);
     }},
    {{303, 305, 306, 308}, kAnyMode, [](KeyCall &) {}},
};

// The remote's automatic-focus keys, held: back to automatic focus (also
// when no focus mode is set).
void remote_auto_focus(KeyCall &c) {
    int m = 0;
    if (!focus_mode(c.fw, &m) || m != 0) {
        show_operate(1, 3, 19, 0);
        switch_focus_mode(c.fw, 0);
    }
}

const KeyRow kRemoteCameraRows[] = {
    {{103, 303, 115, 315}, kAnyMode, zoom_tele},
    {{108, 308, 114, 314}, kAnyMode, zoom_wide},
    {{105, 305}, kAnyMode, focus_far},
    {{106, 306}, kAnyMode, focus_near},
    {{353}, 3, to_cur_menu},
    {{353, 553}, 2, remote_auto_focus},
    {{580, 780}, 3, [](KeyCall &c) { set_cur_key(c.key, 1); }},
};
} // namespace

SeamTable<KeyActionSeams> &key_action_seam_table() {
    static SeamTable<KeyActionSeams> t(KeyActionSeams{
        oed130_handle_key, lcd_notify_volume, lcd_notify_mute, MediaPlayer_SetVolume, soc_ai_set_volume,
        soc_isp_ae_set_mode, set_focus_mode, publish_switch_all, audio_loopout_switch, Storage_get_info_json,
        pwm_beep, buzzer_beep});
    return t;
}

HookTable<KeyActionHooks> &key_action_hooks() {
    static HookTable<KeyActionHooks> t(KeyActionHooks{no_patient_case});
    return t;
}

KeyFamily key_family(int p) {
    if (in(p, {2, 7, 8, 9, 10, 11, 14, 15, 24, 25, 26, 30, 31, 34, 40}))
        return KeyFamily::Box;
    if (is_endecoder_product(p))
        return KeyFamily::EnDecoder;
    if (p == 4)
        return KeyFamily::Medical;
    if (p == 20 || p == 23)
        return KeyFamily::RemotePtz;
    if (in(p, {6, 28, 32}))
        return KeyFamily::Pov;
    if (in(p, {3, 12, 17, 18}))
        return KeyFamily::FixedLens;
    if (in(p, {1, 21, 27, 29, 35, 41}))
        return KeyFamily::Zoom;
    if (p == 5)
        return KeyFamily::Rugged;
    return KeyFamily::None;
}

void key_map_code(Framework &fw, KeyMapState &st, int code) {
    switch (st.family) {
    case KeyFamily::Box:
    case KeyFamily::EnDecoder:
    case KeyFamily::Medical:
        box_code(fw, st, code);
        break;
    case KeyFamily::Pov:
        pov_code(fw, st, code);
        break;
    case KeyFamily::FixedLens:
        fixed_lens_code(fw, st, code);
        break;
    case KeyFamily::Zoom:
        zoom_code(fw, st, code);
        break;
    case KeyFamily::Rugged:
        rugged_code(fw, st, code);
        break;
    default:
        break;
    }
}

void key_map_event(Framework &fw, KeyMapState &st, int key, int key_mode) {
    switch (st.family) {
    case KeyFamily::EnDecoder:
        endecoder_event(fw, key, key_mode);
        break;
    case KeyFamily::Medical:
        medical_event(fw, key, key_mode);
        break;
    case KeyFamily::RemotePtz:
        remote_ptz_event(fw, st, key, key_mode);
        break;
    case KeyFamily::Zoom:
        zoom_event(fw, key, key_mode);
        break;
    default:
        break;
    }
}

void key_map_idle(Framework &fw, KeyMapState &) {
    const long last = fw.last_key_time.load();
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    // Only the key-activity word is written: -1 leaves the others as they are.
    std::memset(&gp.activity, 0xff, sizeof gp.activity);
    gp.activity.remote_control_active = last != 0 && long(wall_clock_now()) - last < 120 ? 1 : 0;
    global_params_set(&gp, GP_ACTIVITY);
}

void bluetooth_key_status() {
    GlobalParams gp;
    global_params_image_init(&gp);
    global_params_get(&gp);
    if (gp.bt_status != 3)
        return;
    gp.bt_status = 2;
    global_params_set(&gp, GP_BLUETOOTH);
    gui_post(Json{{"group", "osd"}, {"opt", "set_Bluetooth_connection_status"}, {"data", {{"status", 2}}}});
}

int key_snapshot(Framework &fw) {
    int chosen = 0;
    if (int_at(fw.get_storage_setup(), {"choose_storage_path"}, &chosen)) {
        const Json list = key_action_seams().Storage_get_info_json();
        auto int_of = [](const Json &e, const char *k, int *v) {
            const Json *j = settings_member(e, {k});
            if (!j || !j->is_number_integer())
                return false;
            *v = j->get<int>();
            return true;
        };
        const Json *found = nullptr;
        if (list.is_array())
            for (const Json &e : list) {
                int idx = 0;
                if (int_of(e, "index", &idx) && idx == chosen) {
                    found = &e;
                    break;
                }
            }
        int status = 1;
        if (found && settings_member(*found, {"status"}) && int_of(*found, "status", &status) && status == 0) {
            for (const Json &e : list) {
                int s = 0, idx = 0;
                if (!settings_member(e, {"status"}) || (int_of(e, "status", &s) && s == 0) || !int_of(e, "index", &idx))
                    continue;
                GlobalParams gp;
                global_params_image_init(&gp);
                gp.current_storage = idx;
                global_params_set(&gp, GP_CURRENT_STORAGE);
                store_and_save(fw, DOC_STORAGE, {"choose_storage_path"}, idx);
                break;
            }
        }
    }
    show_warning(succeeded(send(fw, snapshot(false))) ? 4 : 5);
    return 0;
}

void set_ai_volume_show(Framework &fw, int up) {
    int n = 0, dev = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(fw.audio_lock());
        Json &a = fw.doc(DOC_AUDIO);
        const Json *type = settings_member(a, {"ai_type"});
        if (!type || !type->is_object() || !type->contains("selected_id"))
            return;
        const Json &sel = (*type)["selected_id"];
        if (!sel.is_number_integer() || (sel.get<int>() != 0 && sel.get<int>() != 1))
            return;
        int v = 0;
        if (!int_at(a, {"volume"}, &v) || !int_at(a, {"ai_devid"}, &dev))
            return;
        n = up == 1 ? std::min(v + 5, 100) : std::max(v - 5, 0);
        a["volume"] = n;
    }
    key_action_seams().soc_ai_set_volume(dev, n);
    volume_popup();
    key_action_seams().lcd_notify_volume(n);
    if (fw.save_setup(DOC_AUDIO) != 0)
        LOGE("key: saving audio_setup failed; the file keeps its content\n");
}

const Json *settings_member(const Json &doc, std::initializer_list<const char *> path) {
    const Json *j = &doc;
    for (const char *k : path) {
        if (!j->is_object() || !j->contains(k))
            return nullptr;
        j = &(*j)[k];
    }
    return j;
}

// ---- the IR remote's key events (box and camera groups) --------------------

void remote_box_event(Framework &fw, int key, int km) {
    // With the menu open in encoder mode a held left or right key's release
    // goes to the menu as its plain key; with the menu closed it stops the
    // pan like the other arrows' releases (the encoder table below).
    if (fw.get_workmode_id() == 0 && (key == 305 || key == 306) && km == 4 && ui_get_osd_state() == 1) {
        gui_key(key - 200);
        return;
    }
    endecoder_event(fw, key, km);
}

void remote_camera_event(Framework &fw, int key, int km) {
    KeyCall c{fw, nullptr, key, km, false, true, Json()};
    if (camera_standby(c))
        return;
    c.open = ui_get_osd_state() != 0;
    if (c.open && run_row(kRemoteMenuRows, c))
        return;
    camera_event(c, kRemoteCameraRows);
}
