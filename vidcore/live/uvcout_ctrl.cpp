// The webcam's control interface: the request error code, the camera
// terminal (pan/tilt and exposure mode are live, the rest accepted without
// effect) and the processing unit. Moves are queued for the message thread;
// the two reads ask the modules synchronously from the event thread.
#include "uvcout.h"

#include "log.h"

#include "../ptz/ptz.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kPanMin = -622800;
constexpr int kPanMax = 622800;
constexpr int kTiltMin = -190800;
constexpr int kTiltMax = 324000;
constexpr int kPanTiltRes = 3600;

// Camera terminal selectors.
constexpr int kVcRequestErrorCode = 2;
constexpr int kCtAeMode = 2;
constexpr int kCtPanTiltAbsolute = 13;

void answer_pair(uvc_request_data &resp, int32_t pan, int32_t tilt) {
    resp.length = 8;
    memcpy(resp.data, &pan, 4);
    memcpy(resp.data + 4, &tilt, 4);
}

PtzAttr fetch_attr() {
    PtzAttr a;
    memset(&a, 0, sizeof a);
    uvcout_get_attr(&a);
    return a;
}

Json ask(UvcOut &u, Json req) {
    Json reply = Json::object();
    try {
        if (u.handler)
            u.handler(req, reply);
    } catch (const std::exception &e) {
        LOGE("uvcout request failed: %s\n", e.what());
    }
    return reply;
}

void uvcout_event_setup_exposure_mode(UvcOut &u, const usb_ctrlrequest &ctrl, uvc_request_data &resp) {
    printf("uvcout_event_setup_exposure_mode req 0x%x\n", ctrl.bRequest);
    u.request_error_code = 0;
    u.error_code_len = 1;
    resp.length = 1;
    switch (ctrl.bRequest) {
    case UVC_SET_CUR_:
        break;
    case UVC_GET_CUR_: {
        Json req = Json::object();
        req["target"] = {{"path", "camera"}, {"group", "getinfo"}};
        req["group"] = "camera";
        req["opt"] = "get_exposure_info";
        Json reply = ask(u, std::move(req));
        const Json *mode = nullptr;
        if (reply.is_object() && reply.contains("data") && reply["data"].is_object() &&
            reply["data"].contains("mode"))
            mode = &reply["data"]["mode"];
        if (!mode) {
            resp.data[0] = 0;
            u.request_error_code = 1;
            break;
        }
        int id = -1;
        if (mode->is_object() && mode->contains("selected_id") && (*mode)["selected_id"].is_number_integer())
            id = (*mode)["selected_id"].get<int>();
        static const uint8_t kBits[4] = {2, 1, 4, 8};
        resp.data[0] = id >= 0 && id < 4 ? kBits[id] : 0;
        break;
    }
    case UVC_GET_RES_:
        resp.data[0] = 15;
        break;
    case UVC_GET_INFO_:
        resp.data[0] = 3;
        break;
    case UVC_GET_DEF_:
        resp.data[0] = 2;
        break;
    default:
        uvcout_stall(u, resp, 7);
        break;
    }
}

int reply_int(const Json &reply, const char *key, int fallback) {
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_object())
        return fallback;
    const Json &d = reply["data"];
    if (!d.contains(key) || !d[key].is_number())
        return fallback;
    return d[key].get<int>();
}

void uvcout_event_setup_pantilt(UvcOut &u, const usb_ctrlrequest &ctrl, uvc_request_data &resp) {
    u.request_error_code = 0;
    u.error_code_len = 1;
    switch (ctrl.bRequest) {
    case UVC_SET_CUR_:
        resp.length = 8;
        break;
    case UVC_GET_CUR_: {
        int pan = u.cached_pan.load();
        int tilt = u.cached_tilt.load();
        if (pan != kUvcNoCache && tilt != kUvcNoCache) {
            answer_pair(resp, pan, tilt);
            break;
        }
        PtzAttr a = fetch_attr();
        Json req = Json::object();
        req["target"] = {{"path", "ptz"}, {"group", "getinfo"}};
        req["group"] = "ptz";
        req["opt"] = "get_current_info";
        Json reply = ask(u, std::move(req));
        int motor_pan = reply_int(reply, "pan", a.home_pan);
        int motor_tilt = reply_int(reply, "tilt", a.home_tilt);
        answer_pair(resp, uvc_map_range(0, a.pan_max, a.home_pan, kPanMin, kPanMax, 0, motor_pan),
                    uvc_map_range(0, a.tilt_max, a.home_tilt, kTiltMin, kTiltMax, 0, motor_tilt));
        break;
    }
    case UVC_GET_MIN_:
        answer_pair(resp, kPanMin, kTiltMin);
        break;
    case UVC_GET_MAX_:
        answer_pair(resp, kPanMax, kTiltMax);
        break;
    case UVC_GET_RES_:
        answer_pair(resp, kPanTiltRes, kPanTiltRes);
        break;
    case UVC_GET_INFO_:
        resp.length = 1;
        resp.data[0] = 3;
        break;
    case UVC_GET_DEF_:
        answer_pair(resp, 0, 0);
        break;
    default:
        uvcout_stall(u, resp, 7);
        break;
    }
}

void uvcout_event_data_pantilt(UvcOut &u, const uvc_request_data &data) {
    if (data.length < 8) {
        printf("The length:%u is insufficient!\n", static_cast<unsigned>(data.length));
        return;
    }
    int32_t pan, tilt;
    memcpy(&pan, data.data, 4);
    memcpy(&tilt, data.data + 4, 4);
    u.cached_pan = pan;
    u.cached_tilt = tilt;
    printf("dwPanAbsolute %d ,dwTiltAbsolute %d\n", pan, tilt);
    PtzAttr a = fetch_attr();
    int motor_pan = uvc_map_range(kPanMin, kPanMax, 0, 0, a.pan_max, a.home_pan, pan);
    int motor_tilt = uvc_map_range(kTiltMin, kTiltMax, 0, 0, a.tilt_max, a.home_tilt, tilt);
    Json cmd = Json::object();
    cmd["target"] = {{"path", "ptz"}, {"group", "control"}};
    cmd["group"] = "ptz";
    cmd["opt"] = "control";
    cmd["opid"] = 37;
    Json d = Json::object();
    d["pan"] = motor_pan;
    d["tilt"] = motor_tilt;
    cmd["data"] = d;
    uvcout_queue_command(u, std::move(cmd));
    printf("pan_value %d ,tilt_value %d\n", motor_pan, motor_tilt);
}

void uvcout_event_data_ctrl_it(UvcOut &u, const uvc_request_data &data) {
    switch (u.control_selector) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
    case 11:
        break;
    case kCtPanTiltAbsolute:
        uvcout_event_data_pantilt(u, data);
        break;
    default:
        LOGD("uvcout_event_data_ctrl_it: NOTSUPPORT cs[%u]\n", static_cast<unsigned>(u.control_selector));
        break;
    }
}

void uvcout_event_data_ctrl_pu(UvcOut &u, const uvc_request_data &) {
    if (u.control_selector < 1 || u.control_selector > 13)
        LOGD("uvcout_event_data_ctrl_pu: NOTSUPPORT cs[%u]\n", static_cast<unsigned>(u.control_selector));
}

} // namespace

void uvcout_event_setup_ctrl(UvcOut &u, const usb_ctrlrequest &ctrl, uvc_request_data &resp) {
    int cs = u.control_selector;
    switch (u.entity_id) {
    case 0:
        if (cs == kVcRequestErrorCode) {
            resp.length = u.error_code_len;
            resp.data[0] = u.request_error_code;
            LOGD("undef_control data=%d length=%u\n", u.request_error_code, static_cast<unsigned>(resp.length));
        } else {
            uvcout_stall(u, resp, 6);
        }
        break;
    case 1:
        switch (cs) {
        case kCtAeMode:
            uvcout_event_setup_exposure_mode(u, ctrl, resp);
            break;
        case 4:
        case 6:
        case 8:
        case 9:
        case 11:
            resp.length = kUvcStall;
            break;
        case kCtPanTiltAbsolute:
            uvcout_event_setup_pantilt(u, ctrl, resp);
            break;
        default:
            uvcout_stall(u, resp, 7);
            break;
        }
        break;
    case 2:
        if (cs >= 1 && cs <= 13)
            resp.length = kUvcStall;
        else
            uvcout_stall(u, resp, 6);
        break;
    default:
        LOGD("intf_control entity_id[%d] not SUPPORT! \n", u.entity_id);
        uvcout_stall(u, resp, 6);
        break;
    }
}

void uvcout_event_data_ctrl(UvcOut &u, const uvc_request_data &data) {
    switch (u.entity_id) {
    case 0:
        LOGD("control_intf_data undef_control_data\n");
        break;
    case 1:
        uvcout_event_data_ctrl_it(u, data);
        break;
    case 2:
        uvcout_event_data_ctrl_pu(u, data);
        break;
    default:
        LOGD("control_interface_data entity_id[%d] not SUPPORT! \n", u.entity_id);
        break;
    }
}

int uvc_map_range(int in_min, int in_max, int in_mid, int out_min, int out_max, int out_mid, int value) {
    if (in_mid > in_max || in_min > in_mid || out_min > out_mid || out_mid > out_max) {
        printf("Error param!! Can't mapping!\n");
        return out_mid;
    }
    if (value > in_mid) {
        if (in_max == in_mid)
            return out_mid;
        double r = static_cast<double>(out_max - out_mid) / (static_cast<double>(in_max) - in_mid) *
                   (static_cast<double>(value) - in_mid);
        double v = out_mid + r;
        return static_cast<int>(v < out_mid ? out_mid : (v > out_max ? out_max : v));
    }
    if (value < in_mid) {
        if (in_min == in_mid)
            return out_mid;
        double r = static_cast<double>(out_mid - out_min) / (static_cast<double>(in_mid) - in_min) *
                   (static_cast<double>(value) - in_min);
        double v = out_min + r;
        return static_cast<int>(v < out_min ? out_min : (v > out_mid ? out_mid : v));
    }
    return out_mid;
}
