#include "api_camera_ptz.h"

namespace {

const ApiRow kCamGetFocusmode{"api_get_focusmode", "/ptz", "getinfo", "ptz", "get_focusmode", {}, "selected_id"};
const ApiRow kCamGetPtzSpeed{"api_get_ptz_speed", "/ptz", "getinfo", "ptz", "get_ptz_speed"};
const ApiRow kCamGetWhiteBalance{"api_get_white_balance_info", "/camera", "getinfo", "camera", "get_white_balance_info"};
const ApiRow kCamGetExposure{"api_get_exposure_info", "/camera", "getinfo", "camera", "get_exposure_info"};
const ApiRow kCamGetAperture{"api_get_aperture", "/ptz", "getinfo", "ptz", "get_aperture"};
const ApiRow kCamGetPresets{"api_get_presets", "/ptz", "getinfo", "ptz", "get_presets"};
const ApiRow kCamGetCurrent{"api_get_current_info", "/ptz", "getinfo", "ptz", "get_current_info"};
const ApiRow kCamGetNr{"api_get_nr_info", "/camera", "getinfo", "camera", "get_nr_info"};
const ApiRow kCamGetStyle{"api_get_style_info", "/camera", "getinfo", "camera", "get_style_info", {}, "selected_id"};
const ApiRow kCamGetAeLock{"api_get_ae_lock_status", "/camera", "getinfo", "camera", "get_ae_lock_status", {},
                        "ae_lock_status"};
const ApiRow kCamGetAfLock{"api_get_af_lock_status", "/ptz", "getinfo", "ptz", "get_af_lock_status", {},
                        "af_lock_status"};
const ApiRow kCamGetHybrid{"api_get_hybrid_info", "/ptz", "getinfo", "ptz", "get_hybrid_info"};

const ApiRow kCamPtzControl{"api_ptz_control", "/ptz", "setinfo", "ptz", "control"};
const ApiRow kCamSetFocusMode{"api_set_focus_mode", "/ptz", "setinfo", "ptz", "set_focus_mode", {"focusmode"}};
const ApiRow kCamSetPtzSpeed{"api_set_ptz_speed", "/ptz", "setinfo", "ptz", "set_ptz_speed",
                          {"mode", "pan", "tilt", "zoom", "focus"}};
const ApiRow kCamSetPtzSpeedFocus{"api_set_ptz_speed_focus", "/ptz", "setinfo", "ptz", "set_ptz_speed",
                               {"focus", "save_flag"}};
const ApiRow kCamSetPtzSpeedZoom{"api_set_ptz_speed_zoom", "/ptz", "setinfo", "ptz", "set_ptz_speed",
                              {"zoom", "save_flag"}};
const ApiRow kCamSetWhiteBalance{"api_set_white_balance_info", "/camera", "setinfo", "camera",
                              "set_white_balance_info"};
const ApiRow kCamSetWbAdjust{"api_set_white_balance_info_wb_adjust", "/camera", "setinfo", "camera",
                          "set_white_balance_info", {"wb_adjust"}};
const ApiRow kCamSetExposure{"api_set_exposure_info", "/camera", "setinfo", "camera", "set_exposure_info"};
const ApiRow kCamSetAeLock{"api_set_ae_lock_status", "/camera", "setinfo", "camera", "set_ae_lock_status",
                        {"ae_lock_status"}};
const ApiRow kCamSetAfLock{"api_set_af_lock_status", "/ptz", "setinfo", "ptz", "set_af_lock_status",
                        {"af_lock_status"}};
const ApiRow kCamSetAperture{"api_set_aperture", "/ptz", "setinfo", "ptz", "set_aperture", {"aperture"}};
const ApiRow kCamSetNr{"api_set_nr_info", "/camera", "setinfo", "camera", "set_nr_info"};
const ApiRow kCamSetStyle{"api_set_style_info", "/camera", "setinfo", "camera", "set_style_info", {"selected_id"}};

} // namespace

const ApiRowTable &api_camera_ptz_rows() {
    static const ApiRowTable table{
        &kCamGetFocusmode, &kCamGetPtzSpeed,     &kCamGetWhiteBalance, &kCamGetExposure,     &kCamGetAperture, &kCamGetPresets,
        &kCamGetCurrent,   &kCamGetNr,           &kCamGetStyle,        &kCamGetAeLock,       &kCamGetAfLock,   &kCamGetHybrid,
        &kCamPtzControl,   &kCamSetFocusMode,    &kCamSetPtzSpeed,     &kCamSetPtzSpeedFocus, &kCamSetPtzSpeedZoom,
        &kCamSetWhiteBalance, &kCamSetWbAdjust,  &kCamSetExposure,     &kCamSetAeLock,       &kCamSetAfLock,   &kCamSetAperture,
        &kCamSetNr,        &kCamSetStyle,
    };
    return table;
}

int api_get_focusmode() { return api_value(kCamGetFocusmode); }

PtzSpeedInfo api_get_ptz_speed() {
    PtzSpeedInfo info;
    ApiJson data;
    if (api_record(kCamGetPtzSpeed, &data)) {
        api_read_int(data, "pan", &info.pan);
        api_read_int(data, "tilt", &info.tilt);
        api_read_int(data, "zoom", &info.zoom);
        api_read_int(data, "focus", &info.focus);
        info.valid = 1;
    }
    return info;
}

ApiJson api_get_white_balance_info() { return api_data(kCamGetWhiteBalance); }
ApiJson api_get_exposure_info() { return api_data(kCamGetExposure); }
ApiJson api_get_aperture() { return api_data(kCamGetAperture); }
ApiJson api_get_presets() { return api_data(kCamGetPresets); }
ApiJson api_get_current_info() { return api_data(kCamGetCurrent); }
ApiJson api_get_nr_info() { return api_data(kCamGetNr); }
int api_get_style_info() { return api_value(kCamGetStyle); }
int api_get_ae_lock_status() { return api_value(kCamGetAeLock); }
int api_get_af_lock_status() { return api_value(kCamGetAfLock); }

std::string api_get_hybrid_info(HybridZoomInfo &info) {
    // Only "status" is required here; "rsp" is not read.
    ApiReply reply = api_send(kCamGetHybrid);
    std::string status;
    if (!api_read_string(reply, "status", &status))
        return "00001";
    if (status != "00000")
        return status;
    static const struct {
        const char *key;
        int HybridZoomInfo::*field;
    } fields[] = {
        {"hybrid_zoom_mode", &HybridZoomInfo::hybrid_zoom_mode},
        {"optical_min", &HybridZoomInfo::optical_min},
        {"optical_max", &HybridZoomInfo::optical_max},
        {"optical_cur", &HybridZoomInfo::optical_cur},
        {"digital_min", &HybridZoomInfo::digital_min},
        {"digital_max", &HybridZoomInfo::digital_max},
        {"digital_cur", &HybridZoomInfo::digital_cur},
        {"hybrid_min", &HybridZoomInfo::hybrid_min},
        {"hybrid_optical", &HybridZoomInfo::hybrid_optical},
        {"hybrid_max", &HybridZoomInfo::hybrid_max},
        {"hybrid_loseless", &HybridZoomInfo::hybrid_loseless},
        {"hybrid_cur", &HybridZoomInfo::hybrid_cur},
        {"digital_zoom_enable", &HybridZoomInfo::digital_zoom_enable},
    };
    if (const ApiJson *data = api_member(reply, "data"))
        for (const auto &f : fields)
            api_read_int(*data, f.key, &(info.*f.field));
    return status;
}

std::string api_ptz_control(const ApiJson &data, int opid) {
    ApiJson body = api_body(kCamPtzControl);
    body["opid"] = opid;
    body["data"] = data;
    return api_set(kCamPtzControl, body);
}

std::string api_set_focus_mode(int focusmode) { return api_set_args(kCamSetFocusMode, {focusmode}); }
std::string api_set_ptz_speed(int pan, int tilt, int zoom, int focus) {
    return api_set_args(kCamSetPtzSpeed, {0, pan, tilt, zoom, focus});
}
std::string api_set_ptz_speed_focus(int focus, int save_flag) {
    return api_set_args(kCamSetPtzSpeedFocus, {focus, save_flag});
}
std::string api_set_ptz_speed_zoom(int zoom, int save_flag) { return api_set_args(kCamSetPtzSpeedZoom, {zoom, save_flag}); }
std::string api_set_white_balance_info(const ApiJson &data) { return api_set_data(kCamSetWhiteBalance, data); }
std::string api_set_white_balance_info_wb_adjust() { return api_set_args(kCamSetWbAdjust, {1}); }
std::string api_set_exposure_info(const ApiJson &data) { return api_set_data(kCamSetExposure, data); }
std::string api_set_ae_lock_status(int ae_lock_status) { return api_set_args(kCamSetAeLock, {ae_lock_status}); }
std::string api_set_af_lock_status(int af_lock_status) { return api_set_args(kCamSetAfLock, {af_lock_status}); }
std::string api_set_aperture(int aperture) { return api_set_args(kCamSetAperture, {aperture}); }
std::string api_set_nr_info(const ApiJson &data) { return api_set_data(kCamSetNr, data); }
std::string api_set_style_info(int selected_id) { return api_set_args(kCamSetStyle, {selected_id}); }
