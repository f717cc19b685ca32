// Start and stop of the internal PTZ, the settings the PTZ state takes at
// start and each monitor round, and the IR remote's scan-code filter.
#include "ptz_internal.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "monitor_hooks.h"
#include "product_config.h"

#include <exception>
#include <mutex>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A number of the settings, or `dflt` where the document has none: the
// start goes on with a neutral value rather than stopping on a damaged file.
int setting(const Json &j, std::initializer_list<const char *> path, int dflt) {
    const Json *v = json_find_path(j, path);
    return v != nullptr && v->is_number() ? ptz_num(*v, "setting") : dflt;
}

// The driver's worker homes the axes before it takes requests; a board that
// never gets there must not hold the start up for good.
constexpr int kReadyProbes = 50; // every 200 ms: 10 s

void start_steps(Framework &fw, const Json &ptz) {
    auto &st = ptz_state();
    // Homing results into the motor information words.
    GlobalParams gp;
    global_params_get(&gp);
    int homing[4] = {0, 0, 0, 0};
    ptz_opt(fw, PTZOPT_GET_HOMING_STATE, homing);
    for (int i = 0; i < 4; ++i)
        gp.motor_info[i] = homing[i];
    global_params_set(&gp, GP_MOTOR_INFO);

    const int focus = setting(ptz, {"speed", "focus"}, 5), zoom = setting(ptz, {"speed", "zoom"}, 5);
    const int pan = setting(ptz, {"speed", "pan"}, 5), tilt = setting(ptz, {"speed", "tilt"}, 5);
    LOGD("PTZOPT_SET_PTZ_SPEED focus=%d,zoom=%d,pan=%d,tilt=%d\n", focus, zoom, pan, tilt);
    int speeds[4] = {zoom, focus, pan, tilt};
    ptz_opt(fw, PTZOPT_SET_PTZ_SPEED, speeds);

    st.focus_mode = setting(ptz, {"focusmode", "selected_id"}, 0);
    ptz_opt1(fw, PTZOPT_SET_FOCUS_MODE, st.focus_mode.load());

    st.focus_zone = setting(ptz, {"focus_zone", "selected_id"}, 0);
    st.focus_x = setting(ptz, {"focus_zone", "point", "x_percent"}, 500);
    st.focus_y = setting(ptz, {"focus_zone", "point", "y_percent"}, 500);
    st.focus_d = setting(ptz, {"focus_zone", "point", "d_pixel"}, 240);

    const int type = product_config().home_preset0 ? 3 : 1;
    if (ptz_call_preset(fw, Json::object(), type) != 0)
        LOGE("no HOME position to go to (recall type %d), the camera stays where it homed\n", type);

    ptz_opt1(fw, PTZOPT_SET_AF_SENSITIVITY, setting(ptz, {"sensitivity", "selected_id"}, 0));
}

} // namespace

void ptz_state_load(Framework &fw) {
    auto &st = ptz_state();
    const Json product = fw.get_product_setup();
    const Json ptz = fw.get_ptz_setup();
    const Json lensinfo = fw.copy_of(DOC_LENSINFO);
    st.lens_id = fw.get_lens_id();
    st.pan_max = setting(product, {"pan_max"}, 0);
    st.tilt_max = setting(product, {"tilt_max"}, 0);
    st.aperture_id = setting(ptz, {"aperture", "selected_id"}, 0);
    st.aperture_id_start = st.aperture_id.load();
    st.motion_sync = setting(ptz, {"motion_sync"}, 0) != 0 ? 1 : 0;
    st.focus_tracking = setting(ptz, {"focus_tracking"}, 0);
    st.tof_offset = setting(lensinfo, {"tof_offset"}, 0);
}

void ptz_camera_refresh(Framework &fw, bool wait) {
    auto &st = ptz_state();
    int flip, ae;
    {
        // Without waiting the guard is only tried: a /ptz request holds the
        // PTZ guard, which comes after the camera one.
        std::unique_lock<std::recursive_mutex> lk(fw.camera_lock(), std::defer_lock);
        if (wait)
            lk.lock();
        else if (!lk.try_lock())
            return;
        const Json &cam = fw.doc(DOC_CAMERA);
        flip = setting(cam, {"image", "flip", "selected_id"}, 0);
        ae = setting(cam, {"ae_lock_status"}, 0);
    }
    if (flip == 4) {
        // Automatic: the picture is turned when the device hangs upside down.
        GlobalParams gp;
        global_params_get(&gp);
        flip = gp.display_rotation.flip_applied == 1 ? 3 : 0;
    }
    st.image_flip = flip >= 0 && flip <= 3 ? flip : 0;
    st.ae_lock = ae;
}

int ptz_module_init(Framework &fw) {
    static std::once_flag hook_once;
    std::call_once(hook_once, [] { runtime_monitor_add_hook([](Framework &f) { digital_zoom_update(f); }); });
    auto &pe = ptz_seams();
    auto &st = ptz_state();
    if (fw.ptz_started.load())
        return 0;
    ptz_state_load(fw);
    ptz_camera_refresh(fw);
    const int pid = fw.get_product_id();
    if (!is_camera_product(pid) || is_fixed_lens_product(pid))
        return 0;

    const Json ptz = fw.get_ptz_setup();
    PtzContext *ctx = pe.ptz_context_slot(fw);
    ptz_context_fill(ctx, fw.get_product_setup(), ptz, fw.get_camera_setup(), fw.copy_of(DOC_LENSINFO),
                     product_config().ptz_driver_option);
    st.lens_id = ctx->lens_id;
    st.optical_max = ctx->zoom_max;
    st.optical_min = ctx->zoom_min;
    const int r = pe.ptz_init(ctx);
    if (r != 0) {
        LOGE("ptz_init failed: %d\n", r);
        return r;
    }
    int probes = 0;
    while (pe.ptz_set_opt(ctx, PTZOPT_PROBE, nullptr) != 0) {
        if (++probes >= kReadyProbes) {
            LOGE("the PTZ driver did not get ready within 10 s, it stays stopped\n");
            pe.ptz_exit(ctx);
            return -1;
        }
        pe.sleep_ms(200);
    }
    try {
        start_steps(fw, ptz);
    } catch (const std::exception &e) {
        LOGE("exception catched : %s\n", e.what());
    }
    fw.ptz_started = 1;
    LOGD("done!\n");
    return 0;
}

int ptz_module_release(Framework &fw) {
    auto &pe = ptz_seams();
    auto &st = ptz_state();
    if (!is_zoom_camera_product(fw.get_product_id()) || !fw.ptz_started.load())
        return -1;
    ptzctrl pos{};
    bool have = ptz_opt(fw, PTZOPT_GET_POSITION, &pos.mode) == 0;
    if (!have && st.position_valid.load()) {
        std::lock_guard<std::mutex> lk(st.position_mu);
        pos = st.position;
        have = true;
    }
    pe.ptz_exit(pe.ptz_context_slot(fw));
    fw.ptz_started = 0;
    if (have) {
        const int dc = st.digital_cur.load();
        Json ci = Json::object();
        ci["id"] = 0;
        ptz_put_position(ci, pos, dc);
        Lock lk(fw.ptz_lock());
        fw.doc(DOC_PTZ)["current_info"] = ci;
        fw.save_setup(DOC_PTZ);
        st.dirty = 0;
    }
    pe.sleep_ms(2000);
    return 0;
}

int remote_key_table_check(uint32_t code) {
    static const uint32_t kRanges[][2] = {
        {0x4400, 0x4406}, {0x4408, 0x441B}, {0x441D, 0x441E}, {0x4441, 0x4447}, {0x444F, 0x4459}, {0x4460, 0x4460},
    };
    for (const auto &r : kRanges)
        if (code >= r[0] && code <= r[1])
            return 1;
    return 0;
}
