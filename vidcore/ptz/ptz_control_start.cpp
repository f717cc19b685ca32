// The start and stop steps of the PTZ control: the attribute record from the
// settings, then the PTZ control object's servers and client by product
// family, or the keyboard control on the joystick keyboard.
#include "ptz_control.h"
#include "ptz_control_peers.h"
#include "ptz_state.h"

#include "framework.h"
#include "log.h"
#include "message_hook.h"
#include "product_config.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The motor lenses behind the PTZ driver and the voice-coil lens.
bool is_motor_lens(int lens_id) { return (lens_id >= 0 && lens_id <= 3) || (lens_id >= 8 && lens_id <= 12); }
constexpr int kVcmLens = 4;

// A member of a settings object as a start-up reader takes it: a missing or
// wrong-typed value is logged and read as the fallback, so a damaged
// document shows in the log instead of stopping the daemon.
int setting_int(const Json &obj, const char *key, int fallback, const char *where) {
    const Json v = setting_or_factory(obj, key, Json(fallback), where);
    return v.get<int>();
}
Json setting_obj(const Json &obj, const char *key, const char *where) {
    return setting_or_factory(obj, key, Json::object(), where);
}

} // namespace

PtzAttr ptz_attr_fill(Framework &fw) {
    PtzAttr a;
    memset(&a, 0, sizeof(a));
    a.product_id = fw.get_product_id();

    const int lens = fw.get_lens_id();
    if (is_motor_lens(lens)) {
        PtzState &st = ptz_state();
        a.zoom_min = st.optical_min.load();
        a.zoom_max = st.optical_max.load();
        if (st.hybrid_mode.load() != 0)
            a.zoom_max = static_cast<int32_t>(static_cast<int64_t>(a.zoom_max) * st.digital_max.load() / 100);
        PtzControlSeams &p = ptz_control_seams();
        int range[2] = {0, 0};
        p.ptz_set_opt(p.ptz_context_of(fw), PTZOPT_GET_FOCUS_RANGE, range);
        a.focus_min = range[0];
        a.focus_max = range[1];
    } else {
        a.zoom_min = 100;
        a.zoom_max = 100;
        if (lens == kVcmLens) {
            a.focus_min = 0;
            a.focus_max = 1023;
        }
    }

    const Json ext = fw.get_external_setup();
    const Json visca = setting_obj(ext, "visca", "external_setup visca");
    a.visca_zoom_min = setting_int(visca, "visca_zoom_min", 0, "external_setup visca visca_zoom_min");
    a.visca_zoom_max = setting_int(visca, "visca_zoom_max", 0, "external_setup visca visca_zoom_max");

    const Json product = fw.get_product_setup();
    a.pan_max = setting_int(product, "pan_max", 0, "product_setup pan_max");
    a.tilt_max = setting_int(product, "tilt_max", 0, "product_setup tilt_max");

    const Json home = setting_obj(fw.get_ptz_setup(), "home_info", "ptz_setup home_info");
    a.home_pan = setting_int(home, "pan", 0, "ptz_setup home_info pan");
    a.home_tilt = setting_int(home, "tilt", 0, "ptz_setup home_info tilt");
    a.home_focus = setting_int(home, "focus", 0, "ptz_setup home_info focus");
    a.home_zoom = setting_int(home, "zoom", 0, "ptz_setup home_info zoom");

    // Without speed_info every speed word stays 0.
    const Json ptz_settings = setting_obj(ext, "ptz_settings", "external_setup ptz_settings");
    if (ptz_settings.contains("speed_info")) {
        const Json speed = setting_obj(ptz_settings, "speed_info", "external_setup ptz_settings speed_info");
        a.speed_mode = setting_int(speed, "mode", 0, "external_setup speed_info mode");
        a.pan_speed = setting_int(speed, "pan_speed", 0, "external_setup speed_info pan_speed");
        a.tilt_speed = setting_int(speed, "tilt_speed", 0, "external_setup speed_info tilt_speed");
        a.focus_speed = setting_int(speed, "focus_speed", 0, "external_setup speed_info focus_speed");
        a.zoom_speed = speed.contains("zoom_speed")
                           ? setting_int(speed, "zoom_speed", 5, "external_setup speed_info zoom_speed")
                           : 5;
    }

    const Json sys_attr = setting_obj(fw.get_system_setup(), "sys_attr", "system_setup sys_attr");
    const std::string name =
        setting_or_factory(sys_attr, "device_name", Json(""), "system_setup sys_attr device_name").get<std::string>();
    const size_t n = std::min(name.size(), sizeof(a.device_name) - 1);
    memcpy(a.device_name, name.data(), n);
    a.device_name[n] = '\0';

    a.product_flag = product_config().visca_debug;

    const Json ports = setting_obj(fw.get_network_setup(), "ports", "network_setup ports");
    a.rtsp_port = setting_int(ports, "rtsp", 0, "network_setup ports rtsp");
    return a;
}

int ptz_control_init(Framework &fw) {
    const PtzAttr attr = ptz_attr_fill(fw);
    const int pid = attr.product_id;
    ProductConfig *cfg = &product_config();
    if (pid == kKeyboardProductId) {
        ptz_control_seams().PTZ_KB_Control_Init(attr, cfg);
        return 1;
    }
    PTZControl_Init(attr, cfg);
    PTZControl_Set_Callback(2, framework_message);
    PTZControl_Set_Callback(4, framework_reply_text);

    // A server or client whose settings cannot be read is left out; the
    // other still starts.
    const bool camera = is_camera_product(pid);
    const bool box = is_box_product(pid);
    if (camera || box) {
        try {
            PTZControl_Server_Init(fw.get_external_setup());
        } catch (const std::exception &e) {
            LOGE("PTZ servers not started, external_setup: %s\n", e.what());
        }
    }
    if (box) {
        try {
            PTZControl_Client_Init(fw.get_external_setup());
        } catch (const std::exception &e) {
            LOGE("PTZ client not started, external_setup: %s\n", e.what());
        }
    }
    return 1;
}

int ptz_control_exit(Framework &fw) {
    if (fw.get_product_id() == kKeyboardProductId)
        ptz_control_seams().PTZ_KB_Control_Destroy();
    else
        PTZControl_Destroy();
    return 1;
}
