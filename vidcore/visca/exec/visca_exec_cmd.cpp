// The command executors: each decoded VISCA command becomes the requests a
// web client would send to the device's own JSON API, and the API's verdict
// on the last of them is the command's result.
#include "visca_exec_internal.h"

#include "../../ptz/ptz.h"

#include <algorithm>

using namespace visca_exec;

namespace {

int clampi(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Sends one request and answers with the verdict on its reply.
int send(const Json &req) {
    Json reply;
    call(req, reply);
    return visca_reply_ok(reply);
}

// The current value of a read-before-write step: the get request's data at
// the path when the get succeeded; false leaves the member out of the set.
bool current_value(const Json &get, const char *key, const char *sub, int *out) {
    Json reply;
    call(get, reply);
    if (!reports_success(reply))
        return false;
    const Json &v = reply.at("data").at(key);
    *out = read_int(sub ? v.at(sub) : v);
    return true;
}

// The menu of the user-interface program counts as open when its reply
// names a non-zero interface, whatever the status says.
bool menu_open() {
    Json reply;
    call(ui_get("get_ui_interface"), reply);
    if (!reply.is_object())
        return false;
    auto d = reply.find("data");
    if (d == reply.end() || !d->is_object())
        return false;
    auto it = d->find("interface");
    if (it == d->end())
        return false;
    return read_int(*it) != 0;
}

int zoom_to_api(const PtzAttr *a, int viscaPos) {
    return trunc_int(
        visca_map_range_clamped(a->visca_zoom_min, a->visca_zoom_max, a->zoom_min, a->zoom_max, viscaPos));
}

int focus_to_api(const PtzAttr *a, int viscaPos) {
    return trunc_int(visca_map_range(0, 16384, a->focus_min, a->focus_max, viscaPos));
}

// VISCA position 0 stands for home; each side maps onto its own half of
// the API's range. False for a position outside the VISCA range.
bool axis_to_api(int pos, int home, int max, int viscaNeg, int viscaPos, int *out) {
    if (pos == 0)
        *out = home;
    else if (pos >= -viscaNeg && pos <= -1)
        *out = trunc_int(visca_map_range_safe(-viscaNeg, -1, 0, double(home) - 1, pos));
    else if (pos >= 1 && pos <= viscaPos)
        *out = trunc_int(visca_map_range_safe(1, viscaPos, double(home) + 1, max, pos));
    else
        return false;
    return *out >= 0 && *out <= max;
}

// The pan-tilt commands taken while the menu is open steer it; repeats
// within 400 ms of the last one taken are swallowed, as a held key sends
// them much faster than a menu can follow.
int pan_tilt_in_menu(int type) {
    const int64_t now = now_ms();
    if (now - menu_stamp() <= 399)
        return 1;
    set_menu_stamp(now);
    int opid;
    switch (type) {
    case 93: opid = 2; break;
    case 94: opid = 3; break;
    case 95: opid = 4; break;
    case 96: opid = 5; break;
    case 104: opid = 0; break;
    default: return -1;
    }
    Json req = ui_set("ui_control");
    req["opid"] = opid;
    return send(req);
}

int wb_set(const Json &data) {
    Json req = camera_set("set_white_balance_info");
    req["data"] = data;
    return send(req);
}

int exposure_set(const Json &data) {
    Json req = camera_set("set_exposure_info");
    req["data"] = data;
    return send(req);
}

int image_flip(int id) {
    Json req = camera_set("set_image_info");
    req["data"]["flip"]["selected_id"] = id;
    return send(req);
}

// R and B gain: reset, steps from the current value, direct; always in
// manual white balance.
int wb_gain(const ViscaItem *item, const char *key, int base, int direct) {
    Json data = Json::object();
    const int step = item->functionType - base;
    if (step == 0) {
        data[key] = 128;
    } else if (step == 1 || step == 2) {
        int cur;
        if (current_value(camera_get("get_white_balance_info"), key, nullptr, &cur))
            data[key] = step == 1 ? cur + 1 : cur - 1;
    } else if (step == 3) {
        data[key] = direct;
    } else {
        return -1;
    }
    data["mode"]["selected_id"] = 1;
    return wb_set(data);
}

// An exposure member stepped from its current value; left out of the set
// when the get did not succeed.
void exposure_step(Json &data, const char *key, const char *sub, int delta) {
    int cur;
    if (!current_value(camera_get("get_exposure_info"), key, sub, &cur))
        return;
    if (sub)
        data[key][sub] = cur + delta;
    else
        data[key] = cur + delta;
}

} // namespace

int Exec_Visca_Item_AddressSet(ViscaItem *item) {
    if (!item || !item->attr || item->functionType != 108)
        return -1;
    Json req = ptz_set("set_visca_addr");
    req["data"]["addr"] = item->address;
    return send(req);
}

int Exec_Visca_Item_Power(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    if (item->functionType == 1)
        return send(syscontrol_set("power_on"));
    if (item->functionType == 2)
        return send(syscontrol_set("power_off"));
    return -1;
}

int Exec_Visca_Item_Zoom(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json req = ptz_control("control");
    switch (item->functionType) {
    case 3: req["opid"] = 18; break;
    case 4: req["opid"] = 14; break;
    case 5: req["opid"] = 16; break;
    case 6:
    case 7: {
        Json speed = ptz_set("set_zoom_speed");
        speed["data"]["save_flag"] = 0;
        speed["data"]["zoom"] = clampi(item->zoomSpeed, 1, 10);
        Json reply;
        call(speed, reply);
        req["opid"] = item->functionType == 6 ? 14 : 16;
        break;
    }
    case 8:
        req["opid"] = 17;
        req["data"]["value"] = zoom_to_api(item->attr, item->zoomPos);
        break;
    default: return -1;
    }
    return send(req);
}

int Exec_Visca_Item_Focus(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    const PtzAttr *a = item->attr;
    Json req = ptz_control("control");
    switch (item->functionType) {
    case 9: req["opid"] = 24; break;
    case 10: req["opid"] = 22; break;
    case 11: req["opid"] = 20; break;
    case 12:
    case 13: {
        Json speed = ptz_set("set_focus_speed");
        speed["data"]["focus"] = clampi(item->focusSpeed, 1, 10);
        speed["data"]["save_flag"] = 0;
        Json reply;
        call(speed, reply);
        req["opid"] = item->functionType == 12 ? 22 : 20;
        break;
    }
    case 14:
        req["opid"] = 23;
        req["data"]["value"] = focus_to_api(a, item->focusPos);
        break;
    case 15:
        req["opid"] = 42;
        req["data"]["focus"] = focus_to_api(a, item->focusPos);
        req["data"]["zoom"] = zoom_to_api(a, item->zoomPos);
        break;
    case 16:
    case 17:
    case 18:
        req = ptz_set("set_focus_mode");
        req["data"]["focusmode"] = item->functionType - 16;
        break;
    default: return -1;
    }
    return send(req);
}

int Exec_Visca_Item_WB(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json data = Json::object();
    switch (item->functionType) {
    case 19: data["mode"]["selected_id"] = 0; break;
    case 24: data["mode"]["selected_id"] = 1; break;
    case 22:
        data["mode"]["selected_id"] = 3;
        data["wb_adjust"] = 1;
        break;
    default: {
        static const int kPresets[] = {20, 21, 23, 29, 30, 31, 32, 33};
        const int *p = std::find(std::begin(kPresets), std::end(kPresets), item->functionType);
        if (p == std::end(kPresets))
            return -1;
        data["mode"]["selected_id"] = 2;
        data["var"]["selected_id"] = int(p - kPresets);
    }
    }
    return wb_set(data);
}

int Exec_Visca_Item_RGain(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    return wb_gain(item, "rgain", 34, item->rGain);
}

int Exec_Visca_Item_BGain(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    return wb_gain(item, "bgain", 38, item->bGain);
}

int Exec_Visca_Item_AE(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    static const int kModes[] = {0, 1, 2, 3, 0};
    const int t = item->functionType;
    if (t < 42 || t > 46)
        return -1;
    if (t == F_T_CAM_AE_Bright)
        VISCA_EXEC_LOGD("Exec_Visca_Item_AE F_T_CAM_AE_Bright \n");
    Json data = Json::object();
    data["mode"]["selected_id"] = kModes[t - 42];
    return exposure_set(data);
}

int Exec_Visca_Item_Shutter(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json data = Json::object();
    switch (item->functionType) {
    case 47: data["shutter"]["selected_id"] = 0; break;
    case 48: exposure_step(data, "shutter", "selected_id", 1); break;
    case 49: exposure_step(data, "shutter", "selected_id", -1); break;
    case 50: data["shutter"]["selected_id"] = clampi(item->shutterPos, 0, 19); break;
    default: return -1;
    }
    return exposure_set(data);
}

int Exec_Visca_Item_Gain(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json data = Json::object();
    switch (item->functionType) {
    case 51: data["gain"] = 0; break;
    case 52: exposure_step(data, "gain", nullptr, 1); break;
    case 53: exposure_step(data, "gain", nullptr, -1); break;
    case 54: data["gain"] = clampi(item->gainPos, 0, 16); break;
    default: return -1;
    }
    return exposure_set(data);
}

int Exec_Visca_Item_Bright(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json data = Json::object();
    switch (item->functionType) {
    case 55: data["backlight"] = 0; break;
    case 56: exposure_step(data, "backlight", nullptr, 10); break;
    case 57: exposure_step(data, "backlight", nullptr, -10); break;
    case 58: data["backlight"] = item->brightPos; break;
    default: return -1;
    }
    return exposure_set(data);
}

int Exec_Visca_Item_ExpComp(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json data = Json::object();
    switch (item->functionType) {
    case F_T_CAM_ExpComp_On:
        VISCA_EXEC_LOGD(" F_T_CAM_ExpComp_On \n");
        data["backlight_enable"] = 1;
        break;
    case F_T_CAM_ExpComp_Off:
        VISCA_EXEC_LOGD(" F_T_CAM_ExpComp_Off \n");
        data["backlight_enable"] = 0;
        break;
    case 61: data["bias"] = 1; break;
    case 62: exposure_step(data, "backlight", nullptr, 1); break;
    case 63: exposure_step(data, "backlight", nullptr, -1); break;
    case 64: data["backlight"] = item->expCompPos <= 5 ? item->expCompPos - 3 : 3; break;
    default: return -1;
    }
    return exposure_set(data);
}

int Exec_Visca_Item_BackLight(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json data = Json::object();
    if (item->functionType == F_T_CAM_Backlight_On) {
        VISCA_EXEC_LOGD(" F_T_CAM_Backlight_On \n");
        data["backlight_enable"] = 1;
    } else if (item->functionType == F_T_CAM_Backlight_Off) {
        VISCA_EXEC_LOGD(" F_T_CAM_Backlight_Off \n");
        data["backlight_enable"] = 0;
    } else {
        return -1;
    }
    return exposure_set(data);
}

int Exec_Visca_Item_Aperture(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    const int t = item->functionType;
    if (t < 67 || t > 70)
        return -1;
    if (menu_open()) {
        // Iris up and down are the menu's enter and back keys.
        if (t != 68 && t != 69)
            return -1;
        Json req = ui_set("ui_control");
        req["opid"] = t == 68 ? 0 : 1;
        return send(req);
    }
    Json req = ptz_set("set_aperture");
    req["data"] = Json::object();
    if (t == 67) {
        req["data"]["aperture"] = 12;
    } else if (t == 70) {
        req["data"]["aperture"] = clampi(item->aperture, 0, 12);
    } else {
        int cur;
        if (current_value(ptz_get("get_aperture"), "selected_id", nullptr, &cur))
            req["data"]["aperture"] = t == 68 ? cur + 1 : cur - 1;
    }
    return send(req);
}

int Exec_Visca_Item_Memory(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    static const int kOpids[] = {27, 26, 29};
    const int t = item->functionType;
    if (t < 71 || t > 73)
        return -1;
    Json req = ptz_control("control");
    req["opid"] = kOpids[t - 71];
    req["data"]["id"] = item->memoryNum;
    return send(req);
}

int Exec_Visca_Item_LR_Reverse(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    if (item->functionType == 74)
        return image_flip(1);
    if (item->functionType == 75)
        return image_flip(0);
    return -1;
}

int Exec_Visca_Item_PictureFlip(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    if (item->functionType == 76)
        return image_flip(2);
    if (item->functionType == 77)
        return image_flip(0);
    return -1;
}

int Exec_Visca_Item_Flip(ViscaItem *item) {
    if (!item || !item->attr || item->functionType < 78 || item->functionType > 81)
        return -1;
    return image_flip(item->functionType - 78);
}

int Exec_Visca_Item_ColorSaturation(ViscaItem *item) {
    if (!item || !item->attr || item->functionType != 82)
        return -1;
    Json data = Json::object();
    data["saturation"] = 30 + 5 * clampi(item->saturation, 0, 14);
    return wb_set(data);
}

int Exec_Visca_Item_2D(ViscaItem *item) {
    if (!item || !item->attr || item->functionType != 83)
        return -1;
    Json req = camera_set("set_nr_info");
    req["data"]["nr_2d"]["selected_id"] = clampi(item->nr2d, 0, 8);
    return send(req);
}

int Exec_Visca_Item_3D(ViscaItem *item) {
    if (!item || !item->attr || item->functionType != 84)
        return -1;
    Json req = camera_set("set_nr_info");
    req["data"]["nr_3d"]["selected_id"] = clampi(item->nr3d, 0, 8);
    return send(req);
}

int Exec_Visca_Item_Flicker(ViscaItem *item) {
    if (!item || !item->attr || item->functionType < 85 || item->functionType > 87)
        return -1;
    Json data = Json::object();
    data["flicker"]["selected_id"] = item->functionType - 85;
    return exposure_set(data);
}

int Exec_Visca_Item_VideoSystem(ViscaItem *item) {
    if (!item || !item->attr || item->functionType != 88)
        return -1;
    if (item->videoSystem < 0 || item->videoSystem >= 12)
        return -1;
    Json req = hdmi_set("set_output_info");
    req["data"]["format"] = kViscaVideoSystems[item->videoSystem];
    return send(req);
}

int Exec_Visca_Item_Menu(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    Json req = ui_set("ui_control");
    switch (item->functionType) {
    case 89: {
        VISCA_EXEC_LOGD(" F_T_CAM_Menu_On \n");
        Json reply;
        call(ui_get("get_ui_interface"), reply);
        // No answer, or a refusal, leaves the plain menu key.
        if (reports_success(reply)) {
            if (read_int(reply.at("data").at("interface")) < 1) {
                req["opt"] = "ui_open";
            } else {
                VISCA_EXEC_LOGD("open status F_T_CAM_Menu_Back \n");
                req["opid"] = 1;
            }
        }
        break;
    }
    case 90:
        VISCA_EXEC_LOGD(" F_T_CAM_Menu_Off \n");
        req["opt"] = "ui_close";
        break;
    case 91:
        VISCA_EXEC_LOGD(" F_T_CAM_Menu_Back \n");
        req["opid"] = 1;
        break;
    case 92:
        VISCA_EXEC_LOGD(" F_T_CAM_Menu_Ok \n");
        req["opid"] = 0;
        break;
    default: return -1;
    }
    return send(req);
}

int Exec_Visca_Item_IR_Receive(ViscaItem *item) {
    if (!item || !item->attr || (item->functionType != 106 && item->functionType != 107))
        return -1;
    Json req = remote_set("set_remote_crtl_switch");
    req["data"]["remote_ctrl_switch"] = item->functionType == 106 ? 1 : 0;
    return send(req);
}

int Exec_Visca_Item_Pan_tiltDrive(ViscaItem *item) {
    if (!item || !item->attr)
        return -1;
    const int t = item->functionType;
    if (t < 93 || t > 105)
        return -1;
    if (menu_open())
        return pan_tilt_in_menu(t);

    const PtzAttr *a = item->attr;
    const int pan_speed = clampi(item->panSpeed, 1, 10);
    const int tilt_speed = clampi(item->tiltSpeed, 1, 10);
    Json reply;
    Json speed = ptz_control("set_pan_speed");
    speed["data"]["pan"] = pan_speed;
    speed["data"]["save_flag"] = 0;
    call(speed, reply);
    speed = ptz_control("set_tilt_speed");
    speed["data"]["tilt"] = tilt_speed;
    speed["data"]["save_flag"] = 0;
    call(speed, reply);

    Json req = ptz_control("control");
    switch (t) {
    case 93: req["opid"] = 8; break;
    case 94: req["opid"] = 10; break;
    case 95: req["opid"] = 2; break;
    case 96: req["opid"] = 4; break;
    case 97: req["opid"] = 31; break;
    case 98: req["opid"] = 32; break;
    case 99: req["opid"] = 33; break;
    case 100: req["opid"] = 34; break;
    case 101: req["opid"] = 35; break;
    case 104:
    case 105: req["opid"] = 38; break;
    case 102: {
        int pan, tilt;
        if (!axis_to_api(item->panAbs, a->home_pan, a->pan_max, 2400, 2400, &pan) ||
            !axis_to_api(item->tiltAbs, a->home_tilt, a->tilt_max, 426, 1293, &tilt))
            return -1;
        req["opid"] = 37;
        req["data"]["tilt"] = tilt;
        req["data"]["pan"] = pan;
        req["data"]["tilt_speed"] = tilt_speed;
        req["data"]["pan_speed"] = pan_speed;
        break;
    }
    case 103:
        req["opid"] = 36;
        req["data"]["tilt"] = item->tiltRel;
        req["data"]["pan"] = item->panRel;
        req["data"]["tilt_speed"] = tilt_speed;
        req["data"]["pan_speed"] = pan_speed;
        break;
    default: return -1;
    }
    return send(req);
}

int Exec_Visca_Item_TALLY(ViscaItem *item) {
    if (!item || !item->attr || item->functionType != 109)
        return -1;
    Json info = tally_set("set_tally_led_info");
    Json sw = tally_set("set_tally_led_switch");
    switch (item->tally) {
    case 0:
        info["data"]["mode_id"] = 1;
        info["data"]["color_id"] = 0;
        return send(info);
    case 1:
        info["data"]["mode_id"] = 0;
        return send(info);
    case 2: {
        info["data"]["mode_id"] = 1;
        info["data"]["color_id"] = 1;
        Json reply;
        call(info, reply);
        sw["data"]["switch"] = 1;
        return send(sw);
    }
    case 3:
        sw["data"]["switch"] = 0;
        return send(sw);
    case 4:
        info["data"]["mode_id"] = 1;
        info["data"]["color_id"] = 1;
        return send(info);
    case 5:
        info["data"]["mode_id"] = 1;
        info["data"]["color_id"] = 2;
        return send(info);
    default: return -1;
    }
}
