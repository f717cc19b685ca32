// Presets, the HOME recall, the hybrid zoom step and the digital zoom round,
// the focus mode switch, and the position keeping of ptz_setup current_info.
#include "ptz_internal.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"

#include "../media/media.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const Json *member(const Json &o, const char *key) {
    if (!o.is_object())
        return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// The first preset of the list that is a non-empty object whose integer
// "id" is `id`.
const Json *find_preset(const Json &ptz, int id) {
    const Json *list = member(ptz, "presets");
    if (list == nullptr || !list->is_array())
        return nullptr;
    for (const Json &p : *list) {
        if (!p.is_object() || p.empty())
            continue;
        const Json *pid = member(p, "id");
        if (pid != nullptr && pid->is_number_integer() && pid->get<int64_t>() == id)
            return &p;
    }
    return nullptr;
}

bool integer_id_is(const Json &p, int id) {
    const Json *pid = member(p, "id");
    return pid != nullptr && pid->is_number_integer() && pid->get<int64_t>() == id;
}

// A number of a recall target; false when it is missing or not a number.
bool target_num(const Json &t, const char *key, int *out) {
    const Json *v = member(t, key);
    if (v == nullptr || !v->is_number())
        return false;
    *out = ptz_num(*v, key);
    return true;
}

// The stored zoom of a position: the optical zoom, or in hybrid zoom the
// whole ratio the picture shows.
int shown_zoom(int optical) {
    auto &st = ptz_state();
    if (st.hybrid_mode.load() == 1)
        return int(int64_t(optical) * st.digital_cur.load() / 100);
    return optical;
}

void publish_position(int pan, int tilt, int zoom, int focus, int digital, int distance) {
    GlobalParams gp;
    global_params_get(&gp);
    gp.ptz_position = PtzPosition{pan, tilt, zoom, focus, digital, distance};
    global_params_set(&gp, GP_PTZ_POSITION);
}

int json_int_or(const Json &o, const char *key, int dflt) {
    const Json *v = member(o, key);
    return v != nullptr && v->is_number() ? ptz_num(*v, key) : dflt;
}

void send_parked(Framework &fw, const PtzState::Pending &p) {
    ptzctrl pos = p.pos;
    switch (p.opid) {
    case 16:
        ptz_opt1(fw, PTZOPT_ZOOM_MOVE, 2);
        break;
    case 17:
        ptz_opt1(fw, PTZOPT_SET_ZOOM, pos.zoom);
        break;
    case 29:
        ptz_opt(fw, p.refocus ? PTZOPT_SET_PRESET_REFOCUS : PTZOPT_SET_PRESET, &pos.mode);
        break;
    case 40: {
        int d[2] = {pos.zoom, pos.focus};
        ptz_opt(fw, PTZOPT_SET_ZOOM_FOCUS_RELATIVE, d);
        break;
    }
    case 42: {
        int d[2] = {pos.zoom, pos.focus};
        ptz_opt(fw, PTZOPT_SET_ZOOM_FOCUS, d);
        break;
    }
    default:
        break;
    }
}

} // namespace

// ---- shared helpers -----------------------------------------------------------

int ptz_lens(Framework &fw) {
    const int id = ptz_state().lens_id.load();
    return id >= 0 ? id : fw.get_lens_id();
}

int ptz_opt(Framework &fw, int op, int *data) {
    auto &pe = ptz_seams();
    return pe.ptz_set_opt(pe.ptz_context_of(fw), op, data);
}

int ptz_opt1(Framework &fw, int op, int value) { return ptz_opt(fw, op, &value); }

void ptz_put_position(Json &ci, const ptzctrl &pos, int digital_zoom) {
    ci["focus"] = pos.focus;
    ci["zoom"] = ptz_state().hybrid_mode.load() == 1 ? int(int64_t(pos.zoom) * digital_zoom / 100) : pos.zoom;
    ci["digital_zoom"] = digital_zoom;
    ci["pan"] = pos.pan;
    ci["tilt"] = pos.tilt;
    ci["distance"] = pos.distance;
    ci["desc"] = "";
}

int ptz_num(const Json &v, const char *what) {
    int32_t w = 0;
    if (!json_to_int32(v, &w))
        throw std::invalid_argument(std::string(what) + " is not a number");
    return w;
}

int ptz_num_at(const Json &o, const char *key) {
    const Json *v = member(o, key);
    if (v == nullptr)
        throw std::invalid_argument(std::string("missing ") + key);
    return ptz_num(*v, key);
}

bool ptz_preset_id(const Json &data, int *id) {
    const Json *v = member(data, "id");
    if (v == nullptr || !v->is_number_integer())
        return false;
    if (v->is_number_unsigned() ? v->get<uint64_t>() > 255 : (v->get<int64_t>() < 0 || v->get<int64_t>() > 255))
        return false;
    *id = int(v->get<int64_t>());
    return true;
}

PtzPresetMove ptz_zoom_split(int zoom, int stored) {
    auto &st = ptz_state();
    const int m = st.optical_max.load();
    PtzPresetMove mv{};
    if (st.hybrid_mode.load() < 1) {
        mv.pos.zoom = std::min(m, zoom);
        mv.digital_zoom = stored;
    } else if (zoom > m) {
        mv.pos.zoom = m;
        mv.digital_zoom = m > 0 ? int(int64_t(zoom) * 100 / m) : st.digital_min.load();
    } else {
        mv.pos.zoom = zoom;
        mv.digital_zoom = st.digital_min.load();
    }
    return mv;
}

ptzctrl ptz_position_now(Framework &fw, bool *live) {
    auto &pe = ptz_seams();
    auto &st = ptz_state();
    const int lens = ptz_lens(fw);
    ptzctrl pos{};
    if (live)
        *live = true;
    if (ptz_motor_lens(lens)) {
        if (ptz_opt(fw, PTZOPT_GET_POSITION, &pos.mode) == 0) {
            std::lock_guard<std::mutex> lk(st.position_mu);
            st.position = pos;
            st.position_valid = 1;
            return pos;
        }
        if (live)
            *live = false;
        // A driver that does not answer has not moved the camera since it
        // was last heard: its last position, else the stored one.
        if (st.position_valid.load()) {
            std::lock_guard<std::mutex> lk(st.position_mu);
            return st.position;
        }
        const Json *ci = member(fw.doc(DOC_PTZ), "current_info");
        if (ci != nullptr && ci->is_object()) {
            pos.zoom = json_int_or(*ci, "zoom", 0);
            pos.focus = json_int_or(*ci, "focus", 0);
            pos.pan = json_int_or(*ci, "pan", 0);
            pos.tilt = json_int_or(*ci, "tilt", 0);
            pos.distance = json_int_or(*ci, "distance", 0);
            if (st.hybrid_mode.load() == 1 && st.digital_cur.load() > 0)
                pos.zoom = int(int64_t(pos.zoom) * 100 / st.digital_cur.load());
        }
        return pos;
    }
    if (ptz_vcm_lens(lens)) {
        OrvikcamVcm *vcm = pe.orvikcam_vcm_of(fw);
        const int p = vcm ? pe.vcm_get_focus_pos(vcm) : -1;
        pos.focus = p >= 0 ? p : 0;
    }
    return pos;
}

// ---- presets -------------------------------------------------------------------

int ptz_preset_store(Framework &fw, const Json &data) {
    auto &st = ptz_state();
    Lock lk(fw.ptz_lock());
    Json &ptz = fw.doc(DOC_PTZ);
    if (!ptz.contains("presets") || !ptz["presets"].is_array())
        ptz["presets"] = Json::array();
    Json &list = ptz["presets"];
    if (list.size() > 255)
        return -1;
    int id = -1;
    if (data.is_object() && data.contains("id")) {
        if (!ptz_preset_id(data, &id))
            return -1;
    } else {
        // Left open: the lowest id no preset holds.
        bool used[256] = {};
        for (const Json &p : list) {
            int pid;
            if (p.is_object() && ptz_preset_id(p, &pid))
                used[pid] = true;
        }
        for (int i = 0; i < 256 && id < 0; ++i)
            if (!used[i])
                id = i;
        if (id < 0)
            return -1;
    }
    char dflt[16];
    std::snprintf(dflt, sizeof dflt, "preset%d", id);
    std::string desc;
    const Json *d = member(data, "desc");
    if (d == nullptr)
        desc = dflt;
    else if (d->is_string())
        desc = d->get<std::string>().empty() ? std::string(dflt) : d->get<std::string>();

    const ptzctrl pos = ptz_position_now(fw);
    Json preset = Json::object();
    preset["id"] = id;
    preset["focus"] = pos.focus;
    preset["zoom"] = shown_zoom(pos.zoom);
    preset["digital_zoom"] = st.digital_cur.load();
    preset["pan"] = pos.pan;
    preset["tilt"] = pos.tilt;
    preset["distance"] = pos.distance;
    preset["desc"] = desc;
    if (const Json *speed = member(ptz, "speed"))
        preset["speed"] = *speed;

    list.erase(std::remove_if(list.begin(), list.end(), [id](const Json &p) { return integer_id_is(p, id); }),
               list.end());
    list.push_back(preset);
    ptz["current_info"] = preset;
    return 0;
}

int ptz_preset_delete(Framework &fw, const Json &data) {
    int id;
    if (!ptz_preset_id(data, &id))
        return -1;
    Lock lk(fw.ptz_lock());
    Json &ptz = fw.doc(DOC_PTZ);
    if (!ptz.contains("presets") || !ptz["presets"].is_array())
        return -1;
    Json &list = ptz["presets"];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (integer_id_is(*it, id)) {
            list.erase(it);
            return 0;
        }
    }
    return -1;
}

int ptz_preset_rename(Framework &fw, const Json &data) {
    const Json *d = member(data, "desc");
    if (d == nullptr)
        return -1;
    std::string desc;
    if (d->is_string()) {
        desc = d->get<std::string>();
        if (desc.empty())
            return -1;
    }
    int id;
    if (!ptz_preset_id(data, &id))
        return -1;
    Lock lk(fw.ptz_lock());
    Json &ptz = fw.doc(DOC_PTZ);
    if (!ptz.contains("presets") || !ptz["presets"].is_array())
        return -1;
    for (Json &p : ptz["presets"]) {
        if (integer_id_is(p, id)) {
            p["desc"] = desc;
            return 0;
        }
    }
    return -1;
}

int ptz_call_preset(Framework &fw, const Json &data, int type) {
    auto &pe = ptz_seams();
    auto &st = ptz_state();
    Lock lk(fw.ptz_lock());
    Json &ptz = fw.doc(DOC_PTZ);
    auto doc_member = [&](const char *key) {
        const Json *v = member(ptz, key);
        return v ? *v : Json();
    };
    Json target;
    int id = 0;
    switch (type) {
    case 0: {
        if (!ptz_preset_id(data, &id))
            return -1;
        const Json *p = find_preset(ptz, id);
        if (p == nullptr)
            return -1;
        target = *p;
        break;
    }
    case 1:
        target = doc_member("home_info");
        break;
    case 2:
    case 3: {
        const Json *p = find_preset(ptz, 0);
        target = p ? *p : doc_member(type == 2 ? "current_info" : "home_info");
        break;
    }
    case 4:
        target = doc_member("current_info");
        if (target.is_object())
            for (const char *k : {"zoom", "pan", "tilt", "focus"})
                if (const Json *v = member(data, k)) {
                    if (!v->is_number())
                        return -2;
                    target[k] = *v;
                }
        break;
    case 5:
        target = doc_member("current_info");
        if (target.is_object()) {
            target["pan"] = 0;
            target["tilt"] = 0;
        }
        break;
    default:
        LOGE("recall type %d unknown\n", type);
        return -2;
    }
    // Everything is read before anything moves: a target that is missing
    // or lacks a number leaves the camera where it is.
    int distance, focus, pan, tilt, zoom, digital;
    if (!target.is_object() || !target_num(target, "distance", &distance) || !target_num(target, "focus", &focus) ||
        !target_num(target, "pan", &pan) || !target_num(target, "tilt", &tilt) || !target_num(target, "zoom", &zoom) ||
        !target_num(target, "digital_zoom", &digital)) {
        LOGE("recall type %d: no stored position to go to\n", type);
        return -2;
    }
    const int target_id = json_int_or(target, "id", 0);
    PtzPresetMove mv = ptz_zoom_split(zoom, digital);
    mv.pos.mode = 0;
    mv.pos.distance = distance;
    mv.pos.focus = focus;
    mv.pos.tilt = tilt;
    mv.pos.pan = pan;

    if (type == 0) {
        st.last_preset = id;
        ptz["current_info"] = target;
    }
    const int lens = ptz_lens(fw);
    if (ptz_motor_lens(lens)) {
        const Json *speed = member(target, "speed");
        int sp[4];
        if (speed != nullptr && target_num(*speed, "zoom", &sp[0]) && target_num(*speed, "focus", &sp[1]) &&
            target_num(*speed, "pan", &sp[2]) && target_num(*speed, "tilt", &sp[3])) {
            ptz_opt(fw, PTZOPT_SET_PTZ_SPEED, sp);
            st.speeds_need_restoring = 1;
        }
        bool refocus = false;
        if (type != 0) {
            const Json *desc = member(target, "desc");
            refocus = (desc != nullptr && desc->is_string() ? desc->get<std::string>() : std::string("preset0")) == "HOME";
        }
        LOGD(refocus ? "PTZOPT_SET_PRESET_REFOCUS[%d] focus=%d, optical_zoom=%d, digital_zoom=%d, pan=%d, tilt=%d, "
                       "distance=%d\n"
                     : "PTZOPT_SET_PRESET[%d] focus=%d, optical_zoom=%d, digital_zoom=%d, pan=%d, tilt=%d, distance=%d\n",
             target_id, mv.pos.focus, mv.pos.zoom, mv.digital_zoom, mv.pos.pan, mv.pos.tilt, mv.pos.distance);
        mv.refocus = refocus ? 1 : 0;
        ptz_digital_zoom_op(fw, 29, mv);
        ptz_opt(fw, refocus ? PTZOPT_SET_PRESET_REFOCUS : PTZOPT_SET_PRESET, &mv.pos.mode);
    } else if (ptz_vcm_lens(lens)) {
        OrvikcamVcm *vcm = pe.orvikcam_vcm_of(fw);
        if (vcm)
            pe.vcm_set_focus(vcm, pe.vcm_get_focus_mode(vcm), focus);
        if (type == 0)
            st.digital_target = digital;
    }
    if (type == 1 || type == 2 || type == 4) {
        ptz["current_info"] = target;
        fw.save_setup(DOC_PTZ);
    }
    return 0;
}

// ---- hybrid zoom -----------------------------------------------------------------

int ptz_digital_zoom_op(Framework &fw, int code, PtzPresetMove &mv) {
    auto &st = ptz_state();
    st.digital_dir = 0;
    st.pending = 0;
    const int h = st.hybrid_mode.load();
    if (h == 0) {
        st.digital_target = mv.digital_zoom;
        return 0;
    }
    if (h != 1)
        return 0;
    const int m = st.optical_max.load(), zo = st.optical_cur.load(), dc = st.digital_cur.load();
    const int dmin = st.digital_min.load(), dmax = st.digital_max.load();
    int step = st.zoom_speed.load() * (dmin > 0 ? dc / dmin : 1);
    step = std::min(50, std::max(5, step));
    switch (code) {
    case 13:
        st.digital_dir = 1;
        if (zo < m)
            return 0;
        st.digital_target = std::min(dmax, dc + step);
        return 1;
    case 14:
        st.digital_target = 0;
        st.digital_dir = 1;
        return zo >= m ? 1 : 0;
    case 15:
        st.digital_dir = -1;
        if (dc > dmin) {
            st.digital_target = std::max(dmin, dc - step);
            return 1;
        }
        return 0;
    case 16:
        st.digital_target = 0;
        st.digital_dir = -1;
        if (dc > dmin) {
            std::lock_guard<std::mutex> lk(st.pending_mu);
            st.pending_req.opid = 16;
            st.pending = 1;
            return 1;
        }
        return 0;
    case 17:
    case 29:
    case 40:
    case 42: {
        const int dt = mv.digital_zoom, zt = mv.pos.zoom;
        if (dt > dc) {
            st.digital_target = dt;
            st.digital_dir = 1;
        } else if (dt == dc) {
            st.digital_target = dt;
            st.digital_dir = zt > zo ? 1 : zt == zo ? 0 : -1;
        } else {
            if (zt < m) {
                // The digital zoom goes out first; the optical move waits
                // for it, and the lens holds still meanwhile.
                {
                    std::lock_guard<std::mutex> lk(st.pending_mu);
                    st.pending_req.refocus = mv.refocus;
                    st.pending_req.pos = mv.pos;
                    st.pending_req.opid = code;
                    st.pending = 1;
                }
                mv.pos.zoom = zo;
                if (code == 40) {
                    int f = 256;
                    ptz_opt(fw, PTZOPT_GET_FOCUS_RELATIVE, &f);
                    mv.pos.focus = f;
                } else {
                    mv.pos.focus = st.focus_cur.load();
                }
            }
            st.digital_target = dt;
            st.digital_dir = -1;
        }
        return 0;
    }
    case 18:
        st.digital_target = 0;
        return 0;
    default:
        return 0;
    }
}

void digital_zoom_update(Framework &fw) {
    auto &st = ptz_state();
    if (st.position_valid.load()) {
        ptzctrl pos;
        {
            std::lock_guard<std::mutex> lk(st.position_mu);
            pos = st.position;
        }
        st.optical_cur = pos.zoom;
        st.focus_cur = pos.focus;
    }
    int speed = 0;
    if (ptz_opt(fw, PTZOPT_GET_ZOOM_SPEED, &speed) == 0 && speed > 0)
        st.zoom_speed = speed;

    const int m = st.optical_max.load(), zo = st.optical_cur.load();
    const int dmin = st.digital_min.load(), dmax = std::max(dmin, st.digital_max.load());
    const int dir = st.digital_dir.load(), dt = st.digital_target.load();
    int dc = st.digital_cur.load();
    const int step = std::min(50, std::max(5, st.zoom_speed.load() * (dmin > 0 ? dc / dmin : 1)));
    bool arrived = false;
    if (dir == 1) {
        // A continuous zoom-in (no target) takes over once the optics are
        // at their end.
        const int goal = dt > 0 ? std::min(dt, dmax) : (zo >= m ? dmax : dc);
        if (dc < goal)
            dc = std::min(goal, dc + step);
        arrived = dc >= goal && (dt > 0 || zo >= m);
    } else if (dir == -1) {
        const int goal = dt > 0 ? std::max(dt, dmin) : dmin;
        if (dc > goal)
            dc = std::max(goal, dc - step);
        arrived = dc <= goal;
    }
    dc = std::clamp(dc, dmin, dmax);
    st.digital_cur = dc;
    if (arrived) {
        // Only the round that saw this direction ends it: a request that
        // came in meanwhile keeps its own.
        int expected = dir;
        st.digital_dir.compare_exchange_strong(expected, 0);
        if (st.pending.exchange(0) == 1) {
            PtzState::Pending p;
            {
                std::lock_guard<std::mutex> lk(st.pending_mu);
                p = st.pending_req;
            }
            send_parked(fw, p);
        }
    }

    const int omin = st.optical_min.load();
    ZoomInfo zi{};
    zi.optical_min = omin;
    zi.optical_max = m;
    zi.optical_cur = zo;
    zi.digital_min = dmin;
    zi.digital_max = dmax;
    zi.digital_cur = dc;
    zi.hybrid_min = omin;
    zi.hybrid_optical = m;
    zi.hybrid_loseless = m;
    zi.hybrid_max = int(int64_t(m) * dmax / 100);
    zi.hybrid_cur = int(int64_t(zo) * dc / 100);
    GlobalParams gp;
    global_params_get(&gp);
    gp.zoom_info = zi;
    global_params_set(&gp, GP_ZOOM_INFO);
    zoom_state_update(Json{{"optical_min", zi.optical_min},
                           {"optical_max", zi.optical_max},
                           {"optical_cur", zi.optical_cur},
                           {"digital_min", zi.digital_min},
                           {"digital_max", zi.digital_max},
                           {"digital_cur", zi.digital_cur},
                           {"hybrid_min", zi.hybrid_min},
                           {"hybrid_optical", zi.hybrid_optical},
                           {"hybrid_max", zi.hybrid_max},
                           {"hybrid_loseless", zi.hybrid_loseless},
                           {"hybrid_cur", zi.hybrid_cur}});
}

// ---- focus mode ------------------------------------------------------------------

int set_focus_mode(Framework &fw, int fm_id) {
    auto &pe = ptz_seams();
    const int lens = ptz_lens(fw);
    if (ptz_motor_lens(lens)) {
        ptz_state().focus_mode = fm_id;
        ptz_opt1(fw, PTZOPT_SET_FOCUS_MODE, fm_id);
        return 0;
    }
    if (ptz_vcm_lens(lens)) {
        OrvikcamVcm *vcm = pe.orvikcam_vcm_of(fw);
        if (vcm)
            pe.vcm_set_focus(vcm, fm_id, pe.vcm_get_focus_pos(vcm));
        return 0;
    }
    return -1;
}

// ---- position keeping --------------------------------------------------------------

int save_ptz_current_info(Framework &fw) {
    auto &pe = ptz_seams();
    auto &st = ptz_state();
    ptz_camera_refresh(fw);

    // The position first, without the document's guard: the driver's lock
    // is the only wait here.
    ptzctrl pos{};
    if (ptz_opt(fw, PTZOPT_GET_POSITION, &pos.mode) == 0) {
        std::lock_guard<std::mutex> lk(st.position_mu);
        st.position = pos;
        st.position_valid = 1;
    }
    const int pid = fw.get_product_id();
    bool changed = false;
    PtzPosition gp_pos{};
    if (is_zoom_camera_product(pid)) {
        if (st.position_valid.load()) {
            {
                std::lock_guard<std::mutex> lk(st.position_mu);
                pos = st.position;
            }
            Lock lk(fw.ptz_lock());
            Json &ptz = fw.doc(DOC_PTZ);
            if (!ptz.contains("current_info") || !ptz["current_info"].is_object())
                ptz["current_info"] = Json::object();
            Json &ci = ptz["current_info"];
            if (json_int_or(ci, "zoom", INT32_MIN) != pos.zoom || json_int_or(ci, "focus", INT32_MIN) != pos.focus ||
                json_int_or(ci, "pan", INT32_MIN) != pos.pan || json_int_or(ci, "tilt", INT32_MIN) != pos.tilt) {
                ci["zoom"] = pos.zoom;
                ci["focus"] = pos.focus;
                ci["pan"] = pos.pan;
                ci["tilt"] = pos.tilt;
                gp_pos = PtzPosition{pos.pan,
                                     pos.tilt,
                                     pos.zoom,
                                     pos.focus,
                                     json_int_or(ci, "digital_zoom", st.digital_cur.load()),
                                     json_int_or(ci, "distance", 0)};
                changed = true;
            }
        }
    } else if (lens_driver_enabled(pid) && ptz_lens(fw) == 4) {
        OrvikcamVcm *vcm = pe.orvikcam_vcm_of(fw);
        const int vpos = vcm ? pe.vcm_get_focus_pos(vcm) : -1;
        if (vpos >= 0) {
            Lock lk(fw.ptz_lock());
            Json &ptz = fw.doc(DOC_PTZ);
            if (!ptz.contains("current_info") || !ptz["current_info"].is_object())
                ptz["current_info"] = Json::object();
            Json &ci = ptz["current_info"];
            if (json_int_or(ci, "focus", INT32_MIN) != vpos) {
                ci["focus"] = vpos;
                gp_pos = PtzPosition{0, 0, 100, vpos, json_int_or(ci, "digital_zoom", st.digital_cur.load()), 100};
                changed = true;
            }
        }
    }
    if (changed) {
        publish_position(gp_pos.pan, gp_pos.tilt, gp_pos.zoom, gp_pos.focus, gp_pos.digital_zoom, gp_pos.distance);
        st.dirty = 1;
    }
    // At most one write of the file every two seconds while the camera
    // moves; the position it stopped at goes out on the first round after.
    const uint64_t now = pe.time_ms();
    if (st.dirty.load() && now >= st.last_save_ms.load() + 2000) {
        st.dirty = 0;
        st.last_save_ms = now;
        if (fw.save_setup(DOC_PTZ) != 0)
            st.dirty = 1; // tried again two seconds on
    }
    return 0;
}
