// Image settings over NDI metadata: the request/response protocol and the
// ntk_ptz_white_balance and ntk_ptz_exposure elements, all carried out as
// internal messages to the camera, /ptz, OSD and tally-LED modules.
#include "ndi_ptz.h"

#include "log.h"
#include "product_config.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool camera_ok() {
    const NdiPtzPeers &p = ndi_ptz_peers();
    if (!p.message || !p.product_id)
        return false;
    const int id = p.product_id();
    return is_camera_product(id) && id != 5;
}

bool image_attr_is(const rapidxml::xml_attribute<char> *a, const char *word) {
    const size_t n = strlen(word);
    return a && a->value_size() == n && strncasecmp(a->value(), word, n) == 0;
}

// Nearest integer of a single-precision value, halves away from zero.
int nearest(float x) { return int(std::lround(x)); }

const Json kEmpty = Json::object();

} // namespace

int ndi_module_call(const char *path, const char *group, const char *opt, const Json &data, bool set, Json &reply) {
    const Json msg{{"target", {{"path", path}, {"group", set ? "setinfo" : "getinfo"}}},
                   {"group", group},
                   {"opt", opt},
                   {"data", data}};
    reply = Json::object();
    const NdiPtzPeers &p = ndi_ptz_peers();
    if (p.message)
        p.message(msg.dump(), reply);
    if (!reply.is_object() || !reply.contains("status") || !reply["status"].is_string()) {
        reply = Json{{"status", "00001"}, {"rsp", "camera returned no status"}, {"data", Json::object()}};
        return 0;
    }
    if (reply["status"] != "00000")
        return 0;
    if (!reply.contains("rsp") || reply["rsp"] != "succeed") {
        reply["status"] = "00001";
        return 0;
    }
    if (!reply.contains("data"))
        reply["data"] = Json::object();
    return 1;
}

int ndi_reply_error(Json &reply, const char *status, const std::string &rsp) {
    if (!reply.is_object())
        reply = Json::object();
    reply["status"] = status;
    reply["rsp"] = rsp;
    reply["data"] = Json::object();
    return 0;
}

int ndi_check_ae_unlocked(Json &reply) {
    if (!ndi_module_call("camera", "camera", "get_ae_lock_status", kEmpty, false, reply))
        return 0;
    if (reply["data"].at("ae_lock_status") != 0) {
        ndi_reply_error(reply, "00001", "ae locked, cannot modify exposure");
        return 0;
    }
    return 1;
}

int ndi_set_iris(int step, Json &reply) {
    if (!ndi_check_ae_unlocked(reply))
        return 0;
    if (!ndi_module_call("ptz", "ptz", "set_aperture", Json{{"aperture", step}}, true, reply))
        return 0;
    if (!ndi_module_call("ptz", "ptz", "get_aperture", kEmpty, false, reply))
        return 0;
    if (reply["data"].at("selected_id") != step) {
        ndi_reply_error(reply, "00004", "iris adjustment was not applied");
        return 0;
    }
    return 1;
}

int ndi_image_query(const std::string &opt, Json &reply) {
    Json r = Json::object();
    if (opt == "get_white_balance_mode" || opt == "get_rgain" || opt == "get_bgain") {
        if (!ndi_module_call("camera", "camera", "get_white_balance_info", kEmpty, false, reply))
            return 0;
        const Json &d = reply["data"];
        if (opt == "get_white_balance_mode") {
            int m = d.at("mode").at("selected_id").get<int>();
            if (m == 1) {
                m = 5;
            } else if (m == 2) {
                static const int by_var[8] = {1, 2, 4, 6, 7, 8, 9, 10};
                const int var = d.at("var").at("selected_id").get<int>();
                if (var < 0 || var > 7)
                    return ndi_reply_error(reply, "00001", "invalid white balance preset");
                m = by_var[var];
            }
            r["mode_id"] = m;
        } else {
            r["gain"] = d.at(opt == "get_rgain" ? "rgain" : "bgain");
        }
    } else if (opt == "get_iris") {
        if (!ndi_module_call("ptz", "ptz", "get_aperture", kEmpty, false, reply))
            return 0;
        const Json &d = reply["data"];
        r["iris"] = d.contains("aperture_id") ? d["aperture_id"] : d.at("selected_id");
    } else if (opt == "get_exposure_mode" || opt == "get_backlight_mode" || opt == "get_shutter" ||
               opt == "get_bright") {
        if (!ndi_module_call("camera", "camera", "get_exposure_info", kEmpty, false, reply))
            return 0;
        const Json &d = reply["data"];
        if (opt == "get_exposure_mode")
            r["mode_id"] = d.at("mode").at("selected_id");
        else if (opt == "get_backlight_mode")
            r["backlight_mode"] = d.at("backlight_enable");
        else if (opt == "get_shutter")
            r["shutter"] = d.at("shutter").at("selected_id");
        else
            r["bright"] = d.at("backlight");
    } else {
        return ndi_reply_error(reply, "00004", "unsupported image query");
    }
    reply["data"] = r;
    return 1;
}

bool xml_attr_unit_float(const rapidxml::xml_attribute<char> *attr, float *out) {
    if (!attr || attr->value_size() == 0)
        return false;
    const char *v = attr->value();
    char *end = nullptr;
    errno = 0;
    const float f = strtof(v, &end);
    if (out)
        *out = f;
    if (end != v + attr->value_size() || errno == ERANGE)
        return false;
    return std::isfinite(f) && f >= 0.0f && f <= 1.0f;
}

namespace {

void init_info(Json &reply) {
    static const char *const queries[] = {"get_rgain",   "get_bgain",   "get_bright",
                                          "get_iris",    "get_shutter", "get_white_balance_mode",
                                          "get_backlight_mode", "get_exposure_mode"};
    Json result = Json::object();
    for (const char *q : queries) {
        Json r;
        if (!ndi_image_query(q, r)) {
            reply = r;
            return;
        }
        result[q] = r["data"];
    }
    Json r;
    if (ndi_module_call("osd", "ui", "get_ui_interface", kEmpty, false, r))
        result["get_osd_menu"] = Json{{"osd_menu", r["data"].at("interface") != 0 ? "on" : "off"}};
    else
        result["get_osd_menu"] = r;
    if (ndi_module_call("ptz", "ptz", "get_focusmode", kEmpty, false, r))
        result["get_focus_mode"] = Json{{"mode_id", r["data"].at("selected_id")}};
    else
        result["get_focus_mode"] = r;
    if (ndi_module_call("system", "tally_led", "get_tally_led_info", kEmpty, false, r)) {
        const Json &d = r["data"];
        int t = 0;
        if (d.at("switch") == 0)
            t = 0;
        else if (d.at("mode_id") == 0)
            t = 1;
        else if (d.at("color_id") == 1)
            t = 2;
        else if (d.at("color_id") == 2)
            t = 3;
        result["get_tally_info"] = Json{{"tally_mode", t}};
    } else {
        result["get_tally_info"] = r;
    }
    reply = Json{{"status", "00000"}, {"rsp", "succeed"}, {"data", result}};
}

void set_white_balance_mode(int mode_id, Json &reply) {
    Json d;
    switch (mode_id) {
    case 0: d = Json{{"mode", {{"selected_id", 0}}}}; break;
    case 5: d = Json{{"mode", {{"selected_id", 1}}}}; break;
    case 3: d = Json{{"mode", {{"selected_id", 3}}}, {"wb_adjust", 1}}; break;
    default: {
        const int var = mode_id == 1 ? 0 : mode_id == 2 ? 1 : 2;
        d = Json{{"mode", {{"selected_id", 2}}}, {"var", {{"selected_id", var}}}};
    }
    }
    ndi_module_call("camera", "camera", "set_white_balance_info", d, true, reply);
}

void operation(const std::string &opt, const Json &data, Json &reply) {
    if (opt == "get_init_info") {
        init_info(reply);
        return;
    }
    if (opt.rfind("get_", 0) == 0) {
        ndi_image_query(opt, reply);
        return;
    }
    if (opt == "set_white_balance_mode") {
        set_white_balance_mode(data.at("mode_id").get<int>(), reply);
        return;
    }
    const int step = data.contains("flag") && data["flag"] == 1 ? 1 : -1;
    if (opt == "rgain" || opt == "bgain") {
        if (!ndi_module_call("camera", "camera", "get_white_balance_info", kEmpty, false, reply))
            return;
        const char *key = opt == "rgain" ? "rgain" : "bgain";
        const int now = std::clamp(reply["data"].at(key).get<int>() + step, 0, 255);
        ndi_module_call("camera", "camera", "set_white_balance_info",
                        Json{{key, now}, {"mode", {{"selected_id", 1}}}}, true, reply);
        return;
    }
    if (!ndi_check_ae_unlocked(reply))
        return;
    if (opt == "set_exposure_mode") {
        const int m = data.at("mode_id").get<int>();
        if (m == 4) {
            ndi_reply_error(reply, "00004", "bright-priority exposure is not supported");
            return;
        }
        ndi_module_call("camera", "camera", "set_exposure_info", Json{{"mode", {{"selected_id", m}}}}, true, reply);
    } else if (opt == "set_backlight_mode") {
        ndi_module_call("camera", "camera", "set_exposure_info",
                        Json{{"backlight_enable", data.at("backlight_mode")}}, true, reply);
    } else if (opt == "iris") {
        if (!ndi_module_call("ptz", "ptz", "get_aperture", kEmpty, false, reply))
            return;
        const Json &d = reply["data"];
        const int now = (d.contains("aperture_id") ? d["aperture_id"] : d.at("selected_id")).get<int>();
        ndi_set_iris(std::clamp(now + step, 0, 12), reply);
    } else if (opt == "shutter" || opt == "bright") {
        if (!ndi_module_call("camera", "camera", "get_exposure_info", kEmpty, false, reply))
            return;
        const Json &d = reply["data"];
        Json set;
        if (opt == "bright") {
            set = Json{{"backlight", std::clamp(d.at("backlight").get<int>() + 10 * step, -32, 32)}};
        } else {
            const int n = int(d.at("shutter").at("shutter_list").size());
            if (n == 0) {
                ndi_reply_error(reply, "00004", "no shutter settings");
                return;
            }
            const int now = d.at("shutter").at("selected_id").get<int>();
            set = Json{{"shutter", {{"selected_id", std::clamp(now + step, 0, n - 1)}}}};
        }
        ndi_module_call("camera", "camera", "set_exposure_info", set, true, reply);
    } else {
        ndi_reply_error(reply, "00004", "unsupported image operation");
    }
}

} // namespace

std::string ndi_image_control_answer(const Json &req) {
    std::string request_id, opt_echo;
    bool valid = false;
    if (req.is_object()) {
        auto id = req.find("request_id");
        if (id != req.end() && id->is_string()) {
            const std::string &s = id->get_ref<const std::string &>();
            if (!s.empty() && s.size() <= 128) {
                request_id = s;
                valid = true;
            }
        }
        auto opt = req.find("opt");
        if (opt != req.end() && opt->is_string())
            opt_echo = opt->get<std::string>().substr(0, 128);
    }

    Json reply = Json::object();
    try {
        std::string err;
        if (!valid)
            ndi_reply_error(reply, "00003", "invalid request_id");
        else if (!camera_ok())
            ndi_reply_error(reply, "00004", "image control requires a camera product");
        else if (!ndi_image_request_parse(req, &err))
            ndi_reply_error(reply, "00003", err);
        else
            operation(req["opt"].get<std::string>(), req["data"], reply);
    } catch (const std::exception &e) {
        ndi_reply_error(reply, "00003", e.what());
    }
    if (!reply.is_object())
        reply = Json::object();
    reply["request_id"] = request_id;
    reply["opt"] = opt_echo;
    if (!reply.contains("rsp") || !reply["rsp"].is_string())
        reply["rsp"] = "camera command failed";
    if (!reply.contains("data") || !reply["data"].is_object())
        reply["data"] = Json::object();
    std::string element = ndi_xml_build_element("talvenor_image_response", reply);
    if (element.size() + 1 > kNdiMetadataMax) {
        ndi_reply_error(reply, "00001", "NDI image response too large");
        element = ndi_xml_build_element("talvenor_image_response", reply);
    }
    return element;
}

// ---- the two ntk_ptz_* image elements ----------------------------------------

namespace {

void log_failure(const Json &reply) { LOGW("NDI image control failed: %s\n", reply.dump().c_str()); }

// The element's mode, or null with the reply's error when the element
// cannot be taken at all (not a camera, or no mode).
const rapidxml::xml_attribute<char> *element_mode(const rapidxml::xml_node<char> *node, Json &reply) {
    if (!camera_ok()) {
        ndi_reply_error(reply, "00004", "image control requires a camera product");
        return nullptr;
    }
    const rapidxml::xml_attribute<char> *mode = node->first_attribute("mode");
    if (!mode)
        ndi_reply_error(reply, "00003", "missing mode");
    return mode;
}

} // namespace

bool ndi_white_balance_element(const rapidxml::xml_node<char> *node) {
    Json reply = Json::object();
    const rapidxml::xml_attribute<char> *mode = element_mode(node, reply);
    int ok = 0;
    if (mode) {
        Json d;
        if (image_attr_is(mode, "auto")) {
            d = Json{{"mode", {{"selected_id", 0}}}};
        } else if (image_attr_is(mode, "indoor") || image_attr_is(mode, "outdoor")) {
            d = Json{{"mode", {{"selected_id", 2}}}, {"var", {{"selected_id", image_attr_is(mode, "indoor") ? 0 : 1}}}};
        } else if (image_attr_is(mode, "one_push") || image_attr_is(mode, "one_shot") ||
                   image_attr_is(mode, "oneshot")) {
            d = Json{{"mode", {{"selected_id", 3}}}, {"wb_adjust", 1}};
        } else if (image_attr_is(mode, "manual")) {
            float red = 0, blue = 0;
            const bool r_ok = xml_attr_unit_float(node->first_attribute("red"), &red);
            const bool b_ok = xml_attr_unit_float(node->first_attribute("blue"), &blue);
            if (r_ok && b_ok)
                d = Json{{"mode", {{"selected_id", 1}}}, {"rgain", nearest(red * 255.0f)},
                         {"bgain", nearest(blue * 255.0f)}};
            else
                ndi_reply_error(reply, "00003", "red and blue must be within [0,1]");
        } else {
            ndi_reply_error(reply, "00003", "unknown white balance mode");
        }
        if (!d.is_null())
            ok = ndi_module_call("camera", "camera", "set_white_balance_info", d, true, reply);
    }
    if (!ok)
        log_failure(reply);
    return ok != 0;
}

bool ndi_exposure_element(const rapidxml::xml_node<char> *node) {
    Json reply = Json::object();
    const rapidxml::xml_attribute<char> *mode = element_mode(node, reply);
    int ok = 0;
    if (mode && ndi_check_ae_unlocked(reply)) {
        if (image_attr_is(mode, "auto")) {
            ok = ndi_module_call("camera", "camera", "set_exposure_info", Json{{"mode", {{"selected_id", 0}}}}, true,
                                 reply);
        } else if (image_attr_is(mode, "manual")) {
            const rapidxml::xml_attribute<char> *gain = node->first_attribute("gain");
            const rapidxml::xml_attribute<char> *shutter = node->first_attribute("shutter");
            float value = 0, g = 0, s = 0;
            if (!xml_attr_unit_float(node->first_attribute("value"), &value) ||
                (gain && !xml_attr_unit_float(gain, &g)) || (shutter && !xml_attr_unit_float(shutter, &s))) {
                ndi_reply_error(reply, "00003", "exposure values must be within [0,1]");
            } else {
                Json d{{"mode", {{"selected_id", 1}}}};
                bool ready = true;
                if (gain)
                    d["gain"] = nearest(g * 16.0f);
                if (shutter) {
                    ready = false;
                    if (ndi_module_call("camera", "camera", "get_exposure_info", kEmpty, false, reply)) {
                        const int n = int(reply["data"].at("shutter").at("shutter_list").size());
                        if (n == 0) {
                            ndi_reply_error(reply, "00004", "no shutter settings");
                        } else {
                            d["shutter"] = Json{{"selected_id", nearest(float(n - 1) * s)}};
                            ready = true;
                        }
                    }
                }
                if (ready && ndi_module_call("camera", "camera", "set_exposure_info", d, true, reply))
                    ok = ndi_set_iris(nearest(value * 12.0f), reply);
            }
        } else {
            ndi_reply_error(reply, "00003", "unknown exposure mode");
        }
    }
    if (!ok)
        log_failure(reply);
    return ok != 0;
}
