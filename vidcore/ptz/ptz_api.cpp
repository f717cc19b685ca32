// The /ptz "ptz" group: settings of the PTZ kept in ptz_setup, the position
// and zoom ranges, and the moves of the internal PTZ and the focus lens.
//
// Every entry reaches this function (the getinfo one without taking the PTZ
// document's guard), so it takes the guard itself: a read and a change of
// ptz_setup never run at once. The guard is recursive, and nothing slow is
// waited for under it: the driver's calls take its own short lock only.
#include "ptz_internal.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"

#include <algorithm>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// The result points into the request, so it holds only as long as req does. A missing "data" and
// one of another kind, such as an array, both throw, which lets callers read members without
// testing the kind again.
const Json &ptz_data_of(const Json &req) {
    auto it = req.find("data");
    if (it == req.end() || !it->is_object())
        throw std::invalid_argument("missing data");
    return *it;
}

// Answers false for a value that is no object, so callers can probe a request member before they
// know what kind it is.
bool has(const Json &o, const char *key) { return o.is_object() && o.contains(key); }

// Reads the stored speed, not the one the driver currently runs at. A ptz_setup without a speed
// object throws here and is not given a default.
int speed_of(const Json &ptz, const char *axis) {
    auto it = ptz.find("speed");
    if (it == ptz.end() || !it->is_object())
        throw std::invalid_argument("ptz_setup has no speed");
    return ptz_num_at(*it, axis);
}

// Speeds are held to the range and not refused: 0 becomes 1 and 15 becomes 10.
int clamp_speed(int v) { return std::clamp(v, 1, 10); }

// Makes the member when it is absent and replaces one of another kind by an empty object, dropping
// its old value. The caller can then assign into the result at once, also when nesting calls as
// take_point does.
Json &object_member(Json &o, const char *key) {
    Json &m = o[key];
    if (!m.is_object())
        m = Json::object();
    return m;
}

// "save_flag" absent or 1 keeps the value in ptz_setup.
bool save_wanted(const Json &d) { return !has(d, "save_flag") || ptz_num_at(d, "save_flag") == 1; }

// A focus point of a request, held inside the ranges the focus zones take.
void take_point(Json &ptz, const Json &point) {
    auto &st = ptz_state();
    int x = ptz_num_at(point, "x_percent"), y = ptz_num_at(point, "y_percent"), d = ptz_num_at(point, "d_pixel");
    // A value outside its range falls back to the middle and not to the nearest end: x 1000
    // becomes 500, not 999, and a d of 170 becomes 240. Each of the three is judged alone, so one
    // bad value leaves the other two as requested.
    if (x < 1 || x > 999)
        x = 500;
    if (y < 1 || y > 999)
        y = 500;
    if (d < 180 || d > 300)
        d = 240;
    // The point goes both to the running state and to ptz_setup, but is not saved here:
    // set_focus_zone saves afterwards, while opid 25 leaves it in the document in memory.
    st.focus_x = x;
    st.focus_y = y;
    st.focus_d = d;
    Json &p = object_member(object_member(ptz, "focus_zone"), "point");
    p["x_percent"] = x;
    p["y_percent"] = y;
    p["d_pixel"] = d;
}

// Only fills the reply; the caller still has to return -1 itself.
void not_supported(Json &reply) {
    reply["rsp"] = "This function is not supported.";
    reply["status"] = "00012";
}

// These four groups decide which product capability an opid needs. 31 to 37 stand in both the pan
// and the tilt group, so they need both. An opid in no group, such as 29 or 43, passes the
// capability check on every product.
bool pan_op(int opid) { return (opid >= 1 && opid <= 6) || (opid >= 31 && opid <= 37); }
bool tilt_op(int opid) { return (opid >= 7 && opid <= 12) || (opid >= 31 && opid <= 37); }
// 40 and 42 carry a focus value too, but are checked against the zoom capability alone.
bool zoom_op(int opid) { return (opid >= 13 && opid <= 18) || opid == 40 || opid == 42; }
bool focus_op(int opid) { return (opid >= 19 && opid <= 25) || opid == 39; }
// The moves before which control() puts the user's speeds back after a recall. 38 is not listed
// because its case sends the stored speeds itself.
bool restores_speeds(int opid) {
    return (opid >= 1 && opid <= 25) || (opid >= 31 && opid <= 37) || opid == 39 || opid == 40;
}

// One Handler serves one request and lives on the stack of on_ptz_setup. It keeps references to
// the request, the reply and the PTZ document, so it must not outlive the call or be used without
// the PTZ guard.
class Handler {
  public:
    Handler(Framework &fw, const Json &req, Json &reply)
        : fw_(fw), req_(req), reply_(reply), ptz_(fw.doc(DOC_PTZ)), st_(ptz_state()), pe_(ptz_seams()),
          lens_(ptz_lens(fw)), motor_(ptz_motor_lens(lens_)), vcm_lens_(ptz_vcm_lens(lens_)) {}

    // The options that work on ptz_setup, each named after its option.
    int control();
    int get_zoommax();
    int get_ptz_speed();
    int get_pan_speed() { return get_axis_speed("pan"); }
    int get_tilt_speed() { return get_axis_speed("tilt"); }
    int get_zoom_speed() { return get_axis_speed("zoom"); }
    int get_focus_speed() { return get_axis_speed("focus"); }
    int set_ptz_speed();
    int set_pan_speed();
    int set_tilt_speed();
    int set_zoom_speed();
    int set_focus_speed();
    int get_focusmode();
    int set_focus_mode();
    int get_focus_tracking();
    int set_focus_tracking();
    int get_focus_zone();
    int set_focus_zone();
    int get_sensitivity();
    int set_sensitivity();
    int get_aperture();
    int set_aperture();
    int get_operation();
    int get_presets();
    int get_last_preset();
    int check_lensadjust();
    int set_lensadjust();
    int set_burnin();
    int set_af_lock_status();
    int set_motion_sync();
    int set_lr_mode() { return set_flip_mode("lr_mode"); }
    int set_ud_mode() { return set_flip_mode("ud_mode"); }
    int get_lr_mode();
    int get_ud_mode();

  private:
    // Takes the opid after the flip remap; lr and ud are the stored mirror settings, which the
    // relative moves apply on top of it.
    int action(int opid, int lr, int ud);
    int get_axis_speed(const std::string &axis);
    int set_flip_mode(const char *key);
    // Pan and tilt speeds reach the driver only for the lenses whose motors
    // take them from it.
    bool pt_speed_lens() const { return lens_ <= 3 || lens_ == 8 || lens_ == 9 || lens_ == 11; }
    void save() { fw_.save_setup(DOC_PTZ); }

    int opt(int op, int *d) { return ptz_opt(fw_, op, d); }
    int opt1(int op, int v) { return ptz_opt1(fw_, op, v); }
    OrvikcamVcm *vcm() { return pe_.orvikcam_vcm_of(fw_); }
    // Without a vcm object this reads as mode 0, and vcm_pos as position 0; the vcm setters below
    // then do nothing, so callers need no null test.
    int vcm_mode() {
        OrvikcamVcm *v = vcm();
        return v ? pe_.vcm_get_focus_mode(v) : 0;
    }
    int vcm_pos() {
        OrvikcamVcm *v = vcm();
        return v ? pe_.vcm_get_focus_pos(v) : 0;
    }
    void vcm_focus(int mode, int position) {
        if (OrvikcamVcm *v = vcm())
            pe_.vcm_set_focus(v, mode, position);
    }
    // The stop cases send 0, opid 20 sends 2 and opid 22 sends 1.
    void vcm_direction(int d) {
        if (OrvikcamVcm *v = vcm())
            pe_.vcm_set_direction(v, d);
    }
    // The value is copied into the reply, so the answer stays valid once the guard is released and
    // the document changes.
    void set_data(const Json &v) { reply_["data"] = v; }
    // Looks the member up instead of indexing it, since indexing would insert a null into
    // ptz_setup on a mere read. A missing member throws.
    const Json &doc_member(const char *key) {
        auto it = ptz_.find(key);
        if (it == ptz_.end())
            throw std::invalid_argument(std::string("ptz_setup has no ") + key);
        return *it;
    }
    // Stops the axis and then sends its stored speed again. A request such as 36 may have given
    // the driver a speed for one move only, and without this the next move would still run at it.
    void stop_axis(int move_op, int speed_op, const char *axis) {
        const int s = speed_of(ptz_, axis);
        opt1(move_op, 0);
        opt1(speed_op, s);
    }
    void speed_setting(const char *axis, int speed_op, bool to_driver);
    // Zoom target of the optical command after the hybrid step.
    PtzPresetMove zoom_target(int opid, int zoom) {
        // The split uses the digital zoom as it stands now. The hybrid step must follow it, as it
        // may replace the optical target in mv that the caller then sends.
        PtzPresetMove mv = ptz_zoom_split(zoom, st_.digital_cur.load());
        ptz_digital_zoom_op(fw_, opid, mv);
        return mv;
    }

    Framework &fw_;
    const Json &req_;
    Json &reply_;
    Json &ptz_;
    PtzState &st_;
    PtzSeams &pe_;
    // Read once for each request, so all branches of an option agree on the lens. It must stay
    // declared before motor_ and vcm_lens_, which are initialised from it in declaration order.
    const int lens_;
    const bool motor_, vcm_lens_;
};

// With save_flag 0 the driver takes the speed while ptz_setup keeps the old one, so the next stop
// of that axis brings the old speed back. A pan of 15 is sent and stored as 10.
void Handler::speed_setting(const char *axis, int speed_op, bool to_driver) {
    const Json &d = ptz_data_of(req_);
    const int v = clamp_speed(ptz_num_at(d, axis));
    if (to_driver)
        opt1(speed_op, v);
    if (!save_wanted(d))
        return;
    object_member(ptz_, "speed")[axis] = v;
    save();
}

int Handler::get_zoommax() {
    set_data(Json{{"zoommax", doc_member("zoommax")}});
    return 0;
}

int Handler::get_ptz_speed() {
    set_data(doc_member("speed"));
    return 0;
}

int Handler::get_axis_speed(const std::string &axis) {
    const Json &speed = doc_member("speed");
    // The test has to come before the indexing below: speed is const, and indexing a const object
    // by a missing key is undefined.
    if (!speed.is_object() || !speed.contains(axis))
        throw std::invalid_argument("ptz_setup speed has no " + axis);
    set_data(Json{{axis, speed[axis]}});
    return 0;
}

int Handler::set_ptz_speed() {
    const Json &d = ptz_data_of(req_);
    // The order zoom, focus, pan, tilt is the one PTZOPT_SET_PTZ_SPEED takes, and axes must match
    // it. Starting from the stored speeds lets a request name only some axes: {"pan": 12} sends
    // pan 10 and the other three as stored.
    int s[4] = {speed_of(ptz_, "zoom"), speed_of(ptz_, "focus"), speed_of(ptz_, "pan"), speed_of(ptz_, "tilt")};
    const char *axes[4] = {"zoom", "focus", "pan", "tilt"};
    for (int i = 0; i < 4; ++i) {
        if (has(d, axes[i]))
            s[i] = ptz_num_at(d, axes[i]);
        s[i] = clamp_speed(s[i]);
    }
    if (motor_)
        opt(PTZOPT_SET_PTZ_SPEED, s);
    // All four are written back, including those the request left out, which may have changed by
    // being clamped.
    if (save_wanted(d)) {
        Json &speed = object_member(ptz_, "speed");
        speed["focus"] = s[1];
        speed["zoom"] = s[0];
        speed["pan"] = s[2];
        speed["tilt"] = s[3];
        save();
    }
    return 0;
}

int Handler::set_pan_speed() {
    // The test for a negative lens id is needed because pt_speed_lens() compares with lens_ <= 3
    // and would accept one. For other lenses the speed is only stored.
    speed_setting("pan", PTZOPT_SET_PAN_SPEED, lens_ >= 0 && pt_speed_lens());
    return 0;
}

int Handler::set_tilt_speed() {
    speed_setting("tilt", PTZOPT_SET_TILT_SPEED, lens_ >= 0 && pt_speed_lens());
    return 0;
}

int Handler::set_zoom_speed() {
    speed_setting("zoom", PTZOPT_SET_ZOOM_SPEED, motor_);
    return 0;
}

int Handler::set_focus_speed() {
    speed_setting("focus", PTZOPT_SET_FOCUS_SPEED, motor_);
    return 0;
}

int Handler::get_focusmode() {
    set_data(doc_member("focusmode"));
    return 0;
}

int Handler::set_focus_mode() {
    // 0 auto, 1 manual, 2 one push. The modes, ids and switches of these
    // settings are read by the one rule: a fraction or a number past the
    // setting's range is the entry's "00003", not a value cut or held to
    // the nearest; the speeds and positions are held to their range.
    const int v = api_member_needed(ptz_data_of(req_), "focusmode", 0, 2);
    // Tested before anything is touched, so a refused request leaves the lens, the state and
    // ptz_setup as they were. set_af_lock_status with 0 lifts the lock.
    if (st_.af_lock.load()) {
        reply_["rsp"] = "unlock autofocus before change focus mode";
        reply_["status"] = "00002";
        return -1;
    }
    LOGD("set_focus_mode fm_id=%d \n", v);
    ::set_focus_mode(fw_, v);
    object_member(ptz_, "focusmode")["selected_id"] = v;
    save();
    return 0;
}

int Handler::get_focus_tracking() {
    set_data(Json{{"focus_tracking", doc_member("focus_tracking")}, {"lidar_ready", pe_.lidar_ready()}});
    return 0;
}

// A request without the member succeeds and changes nothing. Values are held to the switch's two
// ends, so 5 turns tracking on and -3 turns it off. The lidar follows at once, while save_flag
// only decides whether ptz_setup keeps the value.
int Handler::set_focus_tracking() {
    const Json &d = ptz_data_of(req_);
    if (!has(d, "focus_tracking"))
        return 0;
    const int v = std::clamp(api_member_needed(d, "focus_tracking"), 0, 1);
    const bool keep = save_wanted(d);
    st_.focus_tracking = v;
    pe_.lidar_control(v);
    if (keep) {
        ptz_["focus_tracking"] = v;
        save();
    }
    return 0;
}

int Handler::get_focus_zone() {
    set_data(doc_member("focus_zone"));
    return 0;
}

// The id is stored as given, and a missing one is no error. Only zone 6 takes a point, and the
// point is put into the state before autofocus is triggered, so that the run finds the new one
// there.
int Handler::set_focus_zone() {
    const Json &d = ptz_data_of(req_);
    if (!has(d, "selected_id"))
        return 0;
    const int id = api_member_needed(d, "selected_id");
    st_.focus_zone = id;
    object_member(ptz_, "focus_zone")["selected_id"] = id;
    if (id == 6 && has(d, "point")) {
        take_point(ptz_, d.at("point"));
        if (motor_) {
            opt(PTZOPT_AF_TRIGGER, nullptr);
        } else if (vcm_lens_) {
            if (OrvikcamVcm *v = vcm())
                pe_.vcm_af_trigger(v);
        }
    }
    save();
    return 0;
}

int Handler::get_sensitivity() {
    set_data(doc_member("sensitivity"));
    return 0;
}

int Handler::set_sensitivity() {
    const Json &d = ptz_data_of(req_);
    if (!has(d, "selected_id"))
        return 0;
    const int v = api_member_needed(d, "selected_id");
    // The unsigned comparison also catches negative ids, since -1 turns into 4294967295. An id
    // outside 0 to 3 is left alone and the request still succeeds.
    if (unsigned(v) > 3)
        return 0;
    if (motor_) {
        opt1(PTZOPT_SET_AF_SENSITIVITY, v);
    } else if (vcm_lens_) {
        if (OrvikcamVcm *vc = vcm())
            pe_.vcm_set_af_sensitivity(vc, v);
    }
    LOGD("set_sensitivity sensitivity_id=%d\n", v);
    object_member(ptz_, "sensitivity")["selected_id"] = v;
    save();
    return 0;
}

// This reader also refreshes the aperture object in ptz_setup from the running state, creating it
// if needed, but leaves saving to others. It therefore needs the guard like a setter.
int Handler::get_aperture() {
    Json &ap = object_member(ptz_, "aperture");
    ap["aperture_id"] = st_.aperture_id.load();
    GlobalParams gp;
    global_params_get(&gp);
    // Until the lens publishes its iris limit the stored one stands.
    if (gp.lens_limits.max_aperture_id > 0 || !ap.contains("max_aperture_id"))
        ap["max_aperture_id"] = gp.lens_limits.max_aperture_id;
    set_data(ap);
    return 0;
}

int Handler::set_aperture() {
    // An iris id: an integer, which the lens check below takes or leaves.
    const int v = api_member_needed(ptz_data_of(req_), "aperture");
    ptz_camera_refresh(fw_, false);
    // The iris is driven only for these lenses, with ae_lock at 0 and an id from 0 to 12.
    // Otherwise, say for lens 4 or id 13, the request succeeds with the lens and the stored value
    // unchanged.
    if (lens_ >= 0 && (lens_ <= 3 || lens_ == 8 || lens_ == 9 || lens_ == 11) && st_.ae_lock.load() == 0 && v >= 0 &&
        v <= 12) {
        opt1(PTZOPT_SET_IRIS, v);
        object_member(ptz_, "aperture")["selected_id"] = v;
        st_.aperture_id = v;
        save();
    }
    return 0;
}

int Handler::get_operation() {
    set_data(doc_member("operation"));
    return 0;
}

int Handler::get_presets() {
    set_data(doc_member("presets"));
    return 0;
}

// Searches the stored list for the id last recalled. Entries that are no objects or have no
// integer id are skipped and do not throw. If nothing matches, the reply carries no "data".
int Handler::get_last_preset() {
    const Json &list = doc_member("presets");
    const int last = st_.last_preset.load();
    if (list.is_array())
        for (const Json &p : list)
            if (p.is_object() && p.contains("id") && p["id"].is_number_integer() && p["id"].get<int64_t>() == last) {
                set_data(p);
                break;
            }
    return 0;
}

// The lidar is switched on before the adjustment is requested. It stays on until check_lensadjust
// finds the run over and sets it back to the focus tracking setting.
int Handler::set_lensadjust() {
    if (motor_) {
        pe_.lidar_control(1);
        opt(PTZOPT_LENS_ADJUST, nullptr);
    }
    return 0;
}

// Depends on the product and not on the fitted lens, unlike the lens adjustment.
int Handler::set_burnin() {
    if (is_ptz_product(fw_.get_product_id()))
        opt(PTZOPT_BURNIN, nullptr);
    return 0;
}

// The lock is what set_focus_mode tests. It is put into ptz_setup without a save of its own, so it
// is written out with the next save of that document. A lens of neither kind takes no lock, and
// the request succeeds without effect.
int Handler::set_af_lock_status() {
    const Json &d = ptz_data_of(req_);
    const int v = api_member_needed(d, "af_lock_status", 0, 1);
    if (motor_ || vcm_lens_) {
        st_.af_lock = v;
        ptz_["af_lock_status"] = v;
        if (motor_) {
            opt1(PTZOPT_SET_AF_LOCK, v);
        } else if (OrvikcamVcm *vc = vcm()) {
            pe_.vcm_set_af_lock(vc, v);
        }
    }
    return 0;
}

// Any value other than 0 counts as on, so 7 is stored and answered as 1. The driver knows the
// setting as its fast preset option.
int Handler::set_motion_sync() {
    const int flag = api_member_needed(ptz_data_of(req_), "motion_sync") != 0 ? 1 : 0;
    st_.motion_sync = flag;
    opt1(PTZOPT_SET_FAST_PRESET, flag);
    ptz_["motion_sync"] = flag;
    save();
    return 0;
}

// Nothing is sent to the driver: control() reads both modes from ptz_setup with each request, so
// the new value takes effect with the next move. A value such as 2 is refused with its own status
// and not clamped.
int Handler::set_flip_mode(const char *key) {
    const int v = api_member_needed(ptz_data_of(req_), key);
    if (v != 0 && v != 1) {
        reply_["rsp"] = std::string(key) + " out of range!";
        reply_["status"] = "00011";
        return -1;
    }
    ptz_[key] = v;
    save();
    return 0;
}

int Handler::get_lr_mode() {
    set_data(Json{{"lr_mode", doc_member("lr_mode")}});
    return 0;
}

int Handler::get_ud_mode() {
    // An absent ud_mode reads as 0 here and in control(), whereas an absent lr_mode is an error
    // for its getter.
    set_data(Json{{"ud_mode", ptz_.contains("ud_mode") ? ptz_["ud_mode"] : Json(0)}});
    return 0;
}

// Meant to be polled after set_lensadjust. While the run is pending it answers "incomplete" with
// the live lidar distance; afterwards each call stores the focus table and the offset and answers
// "done". Without a driver context it answers "done" and stores nothing.
int Handler::check_lensadjust() {
    if (!motor_)
        return 0;
    PtzContext *ctx = pe_.ptz_context_of(fw_);
    LidarReading lr{};
    const int distance = pe_.lidar_read_distance(&lr);
    const int tof = st_.tof_offset.load();
    const bool incomplete = ctx != nullptr && pe_.ptz_lens_adjust_requested(ctx) == 1;
    reply_["data"] = incomplete ? "incomplete" : "done";
    reply_["distance_bylidar"] = distance;
    reply_["tof_offset"] = tof;
    if (incomplete)
        return 0;
    if (ctx != nullptr) {
        // The run is over (the request was let go), so the driver writes
        // the table no more.
        ConfigDocument &lens = fw_.document(DOC_LENSINFO);
        {
            // Taken while the PTZ guard is already held, so code holding the lens document's guard
            // must not wait for the PTZ one. The inner block releases it before the save below.
            std::lock_guard<std::recursive_mutex> lk(lens.guard);
            Json bias = Json::array();
            for (int i = 0; i < PTZ_BIAS_COUNT; ++i)
                bias.push_back(ctx->focus_bias[i]);
            lens.doc["focusbias"] = bias;
            lens.doc["tof_offset"] = tof;
        }
        fw_.save_setup(DOC_LENSINFO);
    }
    // Undoes the switching on in set_lensadjust: the lidar stays on only if focus tracking wants
    // it.
    pe_.lidar_control(st_.focus_tracking.load());
    return 0;
}

// The order matters: the flip remap comes first so that every later test sees the opid that will
// really run. The speeds are then restored, the product's capabilities are checked, and action()
// sends the commands.
int Handler::control() {
    // A stopped device is reported through the reply's status only; the return value stays 0.
    if (fw_.run_status.load() == 0) {
        reply_["rsp"] = "Device not running!";
        reply_["status"] = "00002";
        return 0;
    }
    const int lr = ptz_num_at(ptz_, "lr_mode");
    const int ud = ptz_.contains("ud_mode") ? ptz_num_at(ptz_, "ud_mode") : 0;
    const int pid = fw_.get_product_id();
    ptz_camera_refresh(fw_, false);
    const int opid = ptz_flip_remap(pid, st_.image_flip.load(), ptz_num_at(req_, "opid"));

    if (restores_speeds(opid) && motor_ && st_.speeds_need_restoring.load() == 1) {
        // A recall drove at the preset's own speeds: the user's come back
        // with the first move after it.
        int s[4] = {speed_of(ptz_, "zoom"), speed_of(ptz_, "focus"), speed_of(ptz_, "pan"), speed_of(ptz_, "tilt")};
        // Cleared before the speeds are sent, so the restoring is tried once whatever the driver
        // answers.
        st_.speeds_need_restoring = 0;
        opt(PTZOPT_SET_PTZ_SPEED, s);
    }
    const ProductConfig &cfg = product_config();
    // A combined move is refused whole when one of its axes is missing: opid 31 on a product
    // without tilt does not pan either.
    if ((pan_op(opid) && !cfg.pan_supported) || (tilt_op(opid) && !cfg.tilt_supported) ||
        (zoom_op(opid) && !cfg.zoom_supported) || (focus_op(opid) && !cfg.focus_supported)) {
        not_supported(reply_);
        return -1;
    }
    return action(opid, lr, ud);
}

// Data a case needs is read through helpers that throw when it is missing. An opid this lens
// cannot carry out sends nothing and still returns 0.
int Handler::action(int opid, int lr, int ud) {
    const bool l = lr == 1, u = ud == 1;
    // Lenses whose focus motor turns the other way round.
    const bool rev = lens_ == 9 || lens_ == 10 || lens_ == 12;
    switch (opid) {
    case 0:
        reply_["current_info"] = doc_member("current_info");
        break;
    case 1:
        opt1(PTZOPT_PAN_STEP, l ? 1 : -1);
        break;
    case 2:
        // Mirroring swaps the two directions: 2 is left and 1 is right, so opid 2 sends 2 normally
        // and 1 with lr_mode 1. The absolute targets, such as opid 5, are not mirrored.
        opt1(PTZOPT_PAN_MOVE, l ? 1 : 2);
        break;
    case 3:
        opt1(PTZOPT_PAN_STEP, l ? -1 : 1);
        break;
    case 4:
        opt1(PTZOPT_PAN_MOVE, l ? 2 : 1);
        break;
    case 5:
        opt1(PTZOPT_SET_PAN, ptz_num_at(ptz_data_of(req_), "value"));
        break;
    case 6:
        stop_axis(PTZOPT_PAN_MOVE, PTZOPT_SET_PAN_SPEED, "pan");
        break;
    case 7:
        opt1(PTZOPT_TILT_STEP, u ? -1 : 1);
        break;
    case 8:
        opt1(PTZOPT_TILT_MOVE, u ? 2 : 1);
        break;
    case 9:
        opt1(PTZOPT_TILT_STEP, u ? 1 : -1);
        break;
    case 10:
        opt1(PTZOPT_TILT_MOVE, u ? 1 : 2);
        break;
    case 11:
        opt1(PTZOPT_SET_TILT, ptz_num_at(ptz_data_of(req_), "value"));
        break;
    case 12:
        stop_axis(PTZOPT_TILT_MOVE, PTZOPT_SET_TILT_SPEED, "tilt");
        break;
    case 13:
    case 14:
    case 15:
    case 16: {
        // Steps and continuous moves have no target, so mv only satisfies the call and is not read
        // afterwards. When the digital zoom carries the request the optical motor must stay still,
        // hence the early break.
        PtzPresetMove mv{};
        if (ptz_digital_zoom_op(fw_, opid, mv) == 1)
            break;
        if (opid == 13 || opid == 15)
            opt1(PTZOPT_ZOOM_STEP, opid == 13 ? 1 : -1);
        else
            opt1(PTZOPT_ZOOM_MOVE, opid == 14 ? 1 : 2);
        break;
    }
    case 17: {
        const PtzPresetMove mv = zoom_target(17, ptz_num_at(ptz_data_of(req_), "value"));
        opt1(PTZOPT_SET_ZOOM, mv.pos.zoom);
        break;
    }
    // The hybrid step is told of the stop first, and the optical motor is then stopped whatever it
    // answered, so both kinds of zoom receive the stop.
    case 18: {
        const int s = speed_of(ptz_, "zoom");
        PtzPresetMove mv{};
        ptz_digital_zoom_op(fw_, 18, mv);
        opt1(PTZOPT_ZOOM_MOVE, 0);
        opt1(PTZOPT_SET_ZOOM_SPEED, s);
        break;
    }
    case 19:
    case 21:
        if (motor_) {
            const bool near = opid == 19;
            // The direction flips when exactly one of near and rev holds. Opid 19 sends -1 on lens
            // 3, but 1 on lens 9, whose motor turns the other way.
            opt1(PTZOPT_FOCUS_STEP, (near != rev) ? -1 : 1);
        } else if (vcm_lens_) {
            if (OrvikcamVcm *v = vcm())
                pe_.vcm_focus_step(v, opid == 19 ? 1 : 0);
        }
        break;
    case 20:
    case 22:
        if (motor_) {
            const bool near = opid == 20;
            opt1(PTZOPT_FOCUS_MOVE, (near != rev) ? 2 : 1);
        } else if (vcm_lens_) {
            vcm_direction(opid == 20 ? 2 : 1);
        }
        break;
    case 23:
        if (motor_)
            opt1(PTZOPT_SET_FOCUS, ptz_num_at(ptz_data_of(req_), "value"));
        else if (vcm_lens_)
            vcm_focus(vcm_mode(), ptz_num_at(ptz_data_of(req_), "value"));
        break;
    case 24:
        if (motor_)
            stop_axis(PTZOPT_FOCUS_MOVE, PTZOPT_SET_FOCUS_SPEED, "focus");
        else if (vcm_lens_)
            vcm_direction(0);
        break;
    // The new point is taken before the focus run starts, and only in zone 6. The running mode
    // becomes 2 while focusmode in ptz_setup keeps the user's choice. The vcm call takes mode and
    // position together, so the present position is handed back to it.
    case 25: {
        auto d = req_.find("data");
        if (st_.focus_zone.load() == 6 && d != req_.end() && has(*d, "point"))
            take_point(ptz_, d->at("point"));
        st_.focus_mode = 2;
        if (motor_)
            opt1(PTZOPT_SET_FOCUS_MODE, 2);
        else if (vcm_lens_)
            vcm_focus(2, vcm_pos());
        break;
    }
    case 26:
        // The document is saved only when the helper answers 0; deleting and renaming below follow
        // the same rule.
        if (ptz_preset_store(fw_, ptz_data_of(req_)) == 0)
            save();
        break;
    case 27:
        if (ptz_preset_delete(fw_, ptz_data_of(req_)) == 0)
            save();
        break;
    case 28:
        if (ptz_preset_rename(fw_, ptz_data_of(req_)) == 0)
            save();
        break;
    case 29: {
        const Json &d = ptz_data_of(req_);
        const int type = has(d, "flag") ? ptz_num_at(d, "flag") : 0;
        // Only -2 becomes an error. A numbered preset that is not stored gives -1, which leaves
        // the reply at "succeed" with nothing moved.
        if (ptz_call_preset(fw_, d, type) == -2)
            throw std::invalid_argument("no position to recall");
        break;
    }
    case 30: {
        const Json &d = ptz_data_of(req_);
        // All five values are required and read before anything moves, so a request lacking one
        // cannot move part of the axes.
        const int focus = ptz_num_at(d, "focus"), pan = ptz_num_at(d, "pan"), tilt = ptz_num_at(d, "tilt");
        const int zoom = ptz_num_at(d, "zoom"), digital = ptz_num_at(d, "digital_zoom");
        PtzPresetMove mv = ptz_zoom_split(zoom, digital);
        mv.pos.focus = focus;
        mv.pos.tilt = tilt;
        mv.pos.pan = pan;
        LOGD("PTZOPT_SET_PRESET[DBG] focus=%d, optical_zoom=%d, digital_zoom=%d, pan=%d, tilt=%d, distance=%d\n",
             mv.pos.focus, mv.pos.zoom, mv.digital_zoom, mv.pos.pan, mv.pos.tilt, mv.pos.distance);
        if (motor_) {
            // Passes 29, the recall's code, so the digital zoom treats this as the recall of a
            // position. It has to come before the driver call, as it may change the optical target
            // in mv.
            ptz_digital_zoom_op(fw_, 29, mv);
            opt(PTZOPT_SET_PRESET, &mv.pos.mode);
        } else if (vcm_lens_) {
            // Of the five values only the focus is used for this kind of lens.
            vcm_focus(vcm_mode(), focus);
        }
        break;
    }
    case 31:
    case 32:
    case 33:
    case 34: {
        // Pan 1 right, 2 left; tilt 1 up, 2 down.
        const bool left = opid == 31 || opid == 33, up = opid == 31 || opid == 32;
        // Opid 31, up and left, gives {2, 1}. With lr_mode 1 it becomes {1, 1}, up and right, and
        // with ud_mode 1 as well {1, 2}, down and right.
        int d[2] = {left != l ? 2 : 1, up != u ? 1 : 2};
        opt(PTZOPT_PAN_TILT_MOVE, d);
        break;
    }
    case 35: {
        const int sp = speed_of(ptz_, "pan"), stl = speed_of(ptz_, "tilt");
        int d[2] = {0, 0};
        opt(PTZOPT_PAN_TILT_MOVE, d);
        opt1(PTZOPT_SET_PAN_SPEED, sp);
        opt1(PTZOPT_SET_TILT_SPEED, stl);
        break;
    }
    case 36:
    case 37: {
        const Json &d = ptz_data_of(req_);
        const int pan = ptz_num_at(d, "pan"), tilt = ptz_num_at(d, "tilt");
        // These speeds go to the driver for this move and are not stored. The next pan, tilt or
        // full stop sends the stored ones again.
        if (has(d, "pan_speed"))
            opt1(PTZOPT_SET_PAN_SPEED, clamp_speed(ptz_num_at(d, "pan_speed")));
        if (has(d, "tilt_speed"))
            opt1(PTZOPT_SET_TILT_SPEED, clamp_speed(ptz_num_at(d, "tilt_speed")));
        // The sum is formed in 64 bits because pan plus the current position can exceed an int:
        // 2147483647 plus 100 would overflow, but here it is held at 2147483647.
        int64_t p = pan, t = tilt;
        if (opid == 36) {
            int cur[2] = {0, 0};
            // A relative move has no target without the current position, so none is sent when the
            // driver cannot give it.
            if (opt(PTZOPT_GET_PAN_TILT, cur) != 0)
                break;
            p += cur[0];
            t += cur[1];
        }
        // The driver ignores a target beyond its limits; one beyond a word
        // must not come back inside them.
        auto word = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        int target[2] = {word(p), word(t)};
        opt(PTZOPT_SET_PAN_TILT, target);
        break;
    }
    case 38: {
        int s[4] = {speed_of(ptz_, "zoom"), speed_of(ptz_, "focus"), speed_of(ptz_, "pan"), speed_of(ptz_, "tilt")};
        opt(PTZOPT_SET_PTZ_SPEED, s);
        // Type 3 tries preset 0 before home_info, type 1 takes home_info alone; the product
        // configuration chooses. The stored speeds were sent just before, so the way home starts
        // with the user's speeds in force.
        if (ptz_call_preset(fw_, Json::object(), product_config().home_preset0 ? 3 : 1) == -2)
            throw std::invalid_argument("no home position");
        break;
    }
    case 39:
        if (motor_)
            opt1(PTZOPT_SET_FOCUS_RELATIVE, ptz_num_at(ptz_data_of(req_), "focus"));
        else if (vcm_lens_)
            vcm_focus(vcm_mode(), 2 * ptz_num_at(ptz_data_of(req_), "focus"));
        break;
    case 40:
    case 42: {
        const Json &d = ptz_data_of(req_);
        const int focus = ptz_num_at(d, "focus");
        if (motor_) {
            PtzPresetMove mv = ptz_zoom_split(ptz_num_at(d, "zoom"), st_.digital_cur.load());
            mv.pos.focus = focus;
            ptz_digital_zoom_op(fw_, opid, mv);
            // The driver takes the pair as zoom, then focus. The zoom is read from mv only after
            // the hybrid step, which may have replaced it.
            int z[2] = {mv.pos.zoom, mv.pos.focus};
            opt(opid == 40 ? PTZOPT_SET_ZOOM_FOCUS_RELATIVE : PTZOPT_SET_ZOOM_FOCUS, z);
        } else if (vcm_lens_) {
            vcm_focus(vcm_mode(), opid == 40 ? 2 * focus : focus);
        }
        break;
    }
    case 41:
        LOGD("USR_OP_DEL_ALL_PRESET\n");
        ptz_["presets"] = Json::array();
        save();
        break;
    case 43: {
        // The three speeds are read together before the first stop is sent. Each axis is then
        // stopped before its stored speed is set again.
        const int sp = speed_of(ptz_, "pan"), stl = speed_of(ptz_, "tilt"), sz = speed_of(ptz_, "zoom");
        opt1(PTZOPT_PAN_MOVE, 0);
        opt1(PTZOPT_SET_PAN_SPEED, sp);
        opt1(PTZOPT_TILT_MOVE, 0);
        opt1(PTZOPT_SET_TILT_SPEED, stl);
        opt1(PTZOPT_ZOOM_MOVE, 0);
        opt1(PTZOPT_SET_ZOOM_SPEED, sz);
        if (motor_)
            stop_axis(PTZOPT_FOCUS_MOVE, PTZOPT_SET_FOCUS_SPEED, "focus");
        else if (vcm_lens_)
            vcm_direction(0);
        break;
    }
    default:
        // An unknown opid is logged and otherwise ignored; the reply stays "succeed".
        LOGD("default: %s\n", req_.dump().c_str());
        break;
    }
    return 0;
}

// Readers that need nothing of ptz_setup answer without its guard.
int get_hybrid_info(Framework &, Json &, Json &reply) {
    auto &st = ptz_state();
    GlobalParams gp;
    // The zoom figures come from one copy of the published parameters. The mode and the enable
    // switch are read separately from the running state.
    global_params_get(&gp);
    const ZoomInfo &z = gp.zoom_info;
    reply["data"] = Json{{"optical_min", z.optical_min},
                         {"optical_max", z.optical_max},
                         {"optical_cur", z.optical_cur},
                         {"digital_min", z.digital_min},
                         {"digital_max", z.digital_max},
                         {"digital_cur", z.digital_cur},
                         {"hybrid_min", z.hybrid_min},
                         {"hybrid_optical", z.hybrid_optical},
                         {"hybrid_max", z.hybrid_max},
                         {"hybrid_loseless", z.hybrid_loseless},
                         {"hybrid_cur", z.hybrid_cur},
                         {"hybrid_zoom_mode", st.hybrid_mode.load()},
                         {"digital_zoom_enable", st.digital_zoom_enable.load()}};
    return 0;
}

int get_af_lock_status(Framework &, Json &, Json &reply) {
    reply["data"] = Json{{"af_lock_status", ptz_state().af_lock.load()}};
    return 0;
}

int get_motion_sync(Framework &, Json &, Json &reply) {
    reply["data"] = Json{{"motion_sync", ptz_state().motion_sync.load()}};
    return 0;
}

// The position from the driver, written into ptz_setup current_info and
// answered with the limits. The driver is asked and the answer built
// outside the document's guard, which is held only to copy current_info and
// to store it when it changed: readers polling the pose wait on each other
// for no more than that.
int get_current_info(Framework &fw, Json &, Json &reply) {
    auto &st = ptz_state();
    const bool motor = ptz_motor_lens(ptz_lens(fw));
    ptzctrl pos{};
    int focus_pos = 0;
    bool live = false;
    // The driver fills the record through a pointer to its mode field, so the layout of ptzctrl
    // from there on must stay as the driver expects. A failed read leaves live false, and the last
    // known position is used.
    if (motor && ptz_opt(fw, PTZOPT_GET_POSITION, &pos.mode) == 0) {
        {
            std::lock_guard<std::mutex> lk(st.position_mu);
            st.position = pos;
        }
        // Set after the position is stored, so whoever sees the flag finds a position already
        // there.
        st.position_valid = 1;
        live = true;
        if (ptz_opt(fw, PTZOPT_GET_FOCUS_RELATIVE, &focus_pos) != 0)
            focus_pos = 0;
    }
    Json before;
    {
        Lock lk(fw.ptz_lock());
        const Json &doc = fw.doc(DOC_PTZ);
        auto it = doc.find("current_info");
        before = it != doc.end() && it->is_object() ? *it : Json::object();
        if (!live)
            pos = ptz_position_now(fw);
    }
    const int dc = st.digital_cur.load();
    // Starts from the stored object, so members that are not refreshed here survive when it is
    // written back. The comparison below then shows whether anything really changed.
    Json ci = before;
    ci["id"] = 0;
    ci["focus_pos"] = focus_pos;
    ptz_put_position(ci, pos, dc);
    // A read need not write the flash: a changed position goes out with the
    // position keeping's next paced save.
    if (ci != before) {
        Lock lk(fw.ptz_lock());
        fw.doc(DOC_PTZ)["current_info"] = ci;
        st.dirty = 1;
    }
    // A lens without motors reports the fixed range 100 to 100.
    int zmin = 100, zmax = 100;
    if (motor) {
        zmin = st.optical_min.load();
        zmax = st.optical_max.load();
        // With hybrid zoom the upper limit is the optical one times the digital factor, where 100
        // means no enlargement: 2000 with a digital maximum of 400 gives 8000. The product is
        // formed in 64 bits so that it cannot overflow.
        if (st.hybrid_mode.load() == 1)
            zmax = int(int64_t(zmax) * st.digital_max.load() / 100);
    }
    // The limits are added after ci was stored, so they appear in the reply only and do not get
    // into ptz_setup.
    ci["current_info"] = Json{{"pan_max", st.pan_max.load()}, {"pan_min", 0},     {"tilt_max", st.tilt_max.load()},
                              {"tilt_min", 0},                {"zoom_max", zmax}, {"zoom_min", zmin}};
    reply["data"] = std::move(ci);
    return 0;
}

// A row that runs one of the Handler's options; the table has taken the PTZ
// document's guard for it.
template <int (Handler::*Option)()> int on_ptz_setup(Framework &fw, Json &req, Json &reply) {
    return (Handler(fw, req, reply).*Option)();
}

// An option the group does not know changes nothing and answers the
// preset "succeed".
int unknown_option(Framework &, Json &, Json &) { return 0; }

// Hands the option table the guard to hold around the rows that ask for it. It is recursive, so an
// option may take ptz_lock() again.
std::recursive_mutex &ptz_guard(Framework &fw) { return fw.ptz_lock(); }

// The first four rows run without the guard and take what they need themselves. The Handler rows
// end in true, which asks for the guard, and a new option that touches ptz_setup needs the same.
// The name is the "opt" text of the request.
const ApiOptionTable kPtzOptions = {
    {
        {"get_current_info", get_current_info},
        {"get_hybrid_info", get_hybrid_info},
        {"get_af_lock_status", get_af_lock_status},
        {"get_motion_sync", get_motion_sync},
        {"control", on_ptz_setup<&Handler::control>, DOC_COUNT, true},
        {"get_zoommax", on_ptz_setup<&Handler::get_zoommax>, DOC_COUNT, true},
        {"get_ptz_speed", on_ptz_setup<&Handler::get_ptz_speed>, DOC_COUNT, true},
        {"get_pan_speed", on_ptz_setup<&Handler::get_pan_speed>, DOC_COUNT, true},
        {"get_tilt_speed", on_ptz_setup<&Handler::get_tilt_speed>, DOC_COUNT, true},
        {"get_zoom_speed", on_ptz_setup<&Handler::get_zoom_speed>, DOC_COUNT, true},
        {"get_focus_speed", on_ptz_setup<&Handler::get_focus_speed>, DOC_COUNT, true},
        {"set_ptz_speed", on_ptz_setup<&Handler::set_ptz_speed>, DOC_COUNT, true},
        {"set_pan_speed", on_ptz_setup<&Handler::set_pan_speed>, DOC_COUNT, true},
        {"set_tilt_speed", on_ptz_setup<&Handler::set_tilt_speed>, DOC_COUNT, true},
        {"set_zoom_speed", on_ptz_setup<&Handler::set_zoom_speed>, DOC_COUNT, true},
        {"set_focus_speed", on_ptz_setup<&Handler::set_focus_speed>, DOC_COUNT, true},
        {"get_focusmode", on_ptz_setup<&Handler::get_focusmode>, DOC_COUNT, true},
        {"set_focus_mode", on_ptz_setup<&Handler::set_focus_mode>, DOC_COUNT, true},
        {"get_focus_tracking", on_ptz_setup<&Handler::get_focus_tracking>, DOC_COUNT, true},
        {"set_focus_tracking", on_ptz_setup<&Handler::set_focus_tracking>, DOC_COUNT, true},
        {"get_focus_zone", on_ptz_setup<&Handler::get_focus_zone>, DOC_COUNT, true},
        {"set_focus_zone", on_ptz_setup<&Handler::set_focus_zone>, DOC_COUNT, true},
        {"get_sensitivity", on_ptz_setup<&Handler::get_sensitivity>, DOC_COUNT, true},
        {"set_sensitivity", on_ptz_setup<&Handler::set_sensitivity>, DOC_COUNT, true},
        {"get_aperture", on_ptz_setup<&Handler::get_aperture>, DOC_COUNT, true},
        {"set_aperture", on_ptz_setup<&Handler::set_aperture>, DOC_COUNT, true},
        {"get_operation", on_ptz_setup<&Handler::get_operation>, DOC_COUNT, true},
        {"get_presets", on_ptz_setup<&Handler::get_presets>, DOC_COUNT, true},
        {"get_last_preset", on_ptz_setup<&Handler::get_last_preset>, DOC_COUNT, true},
        {"check_lensadjust", on_ptz_setup<&Handler::check_lensadjust>, DOC_COUNT, true},
        {"set_lensadjust", on_ptz_setup<&Handler::set_lensadjust>, DOC_COUNT, true},
        {"set_burnin", on_ptz_setup<&Handler::set_burnin>, DOC_COUNT, true},
        {"set_af_lock_status", on_ptz_setup<&Handler::set_af_lock_status>, DOC_COUNT, true},
        {"set_motion_sync", on_ptz_setup<&Handler::set_motion_sync>, DOC_COUNT, true},
        {"set_lr_mode", on_ptz_setup<&Handler::set_lr_mode>, DOC_COUNT, true},
        {"set_ud_mode", on_ptz_setup<&Handler::set_ud_mode>, DOC_COUNT, true},
        {"get_lr_mode", on_ptz_setup<&Handler::get_lr_mode>, DOC_COUNT, true},
        {"get_ud_mode", on_ptz_setup<&Handler::get_ud_mode>, DOC_COUNT, true},
    },
    unknown_option,
    ptz_guard,
};

} // namespace

// Turns an opid into the one that moves the picture as asked when the image is flipped. Variant 1
// swaps left and right, 2 swaps up and down, 3 does both; a flip id outside 1 to 3 changes nothing
// on ordinary products.
int ptz_flip_remap(int product_id, int flip_id, int opid) {
    int variant = flip_id >= 1 && flip_id <= 3 ? flip_id : 0;
    if (product_id == 1 || product_id == 21 || product_id == 35 || product_id == 41) {
        // For these products the unflipped image already needs both swaps, so the variants run
        // backwards: flip 0 gives variant 3, where opid 31 becomes 34, and flip 3 gives no swap.
        static const int kMounted[4] = {3, 2, 1, 0};
        variant = flip_id >= 0 && flip_id <= 3 ? kMounted[flip_id] : 0;
    }
    static const int kPairs[4][6][2] = {
        {},
        {{1, 3}, {2, 4}, {31, 32}, {33, 34}},
        {{7, 9}, {8, 10}, {31, 33}, {32, 34}},
        {{1, 3}, {2, 4}, {7, 9}, {8, 10}, {31, 34}, {32, 33}},
    };
    for (const auto &p : kPairs[variant]) {
        // Rows with fewer than six pairs are filled up with zeros, so the first zero ends the row.
        // Opid 0 is therefore not matched against the filling.
        if (p[0] == 0)
            break;
        if (opid == p[0])
            return p[1];
        // A pair is listed once and works both ways: in variant 1, 2 becomes 4 and 4 becomes 2.
        if (opid == p[1])
            return p[0];
    }
    // Opids outside the table, such as stops and absolute targets, pass unchanged.
    return opid;
}

int ptz_function(Framework &fw, Json &req, Json &reply) {
    // The reply is preset to success, so an option only writes these two members when it has
    // something else to report.
    reply["rsp"] = "succeed";
    reply["status"] = "00000";
    const int pid = fw.get_product_id();
    auto o = req.find("opt");
    if (o == req.end() || !o->is_string())
        throw std::invalid_argument("missing opt");
    const std::string opt = o->get<std::string>();
    // These products have no PTZ options to run and answer success to any option name. The "opt"
    // member is checked before this, so a request without it throws on them too.
    if (is_box_product(pid) || !is_camera_product(pid) || pid == 5)
        return 0;
    return kPtzOptions.run(opt, fw, req, reply);
}
