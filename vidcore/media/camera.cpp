// Camera image settings: the camera document applied to the image
// processor, and the /camera groups that read and change it.
#include "media_internal.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "log.h"
#include "vmp.h"

#include <cstdlib>
#include <functional>

namespace {

// White-balance presets (indoor, outdoor, then six colour temperatures
// from warm to cold): red and blue gains.
const int kWbPresets[8][2] = {{96, 176}, {150, 110}, {80, 200}, {100, 170}, {118, 142},
                              {128, 128}, {140, 116}, {156, 100}};

// A member object; an empty one (the processor's defaults) when it is
// missing or not an object.
Json section_of(const Json &j, const char *key) {
    auto it = j.is_object() ? j.find(key) : j.end();
    return it != j.end() && it->is_object() ? *it : Json::object();
}

int shutter_us(const Json &exposure) {
    const Json sh = section_of(exposure, "shutter");
    int sel = json_int(sh, "selected_id", -1);
    const Json list = sh.value("shutter_list", Json::array());
    if (!list.is_array() || sel < 0 || sel >= (int)list.size() || !list[sel].is_string())
        return 0;
    std::string t = list[sel].get<std::string>();
    auto slash = t.find('/');
    int num = atoi(t.substr(0, slash).c_str());
    int den = slash == std::string::npos ? 1 : atoi(t.substr(slash + 1).c_str());
    if (num <= 0 || den <= 0)
        return 0;
    return static_cast<int>(1000000LL * num / den);
}

int range_hi(const char *name, int def) {
    int lo, hi;
    return camera_range(name, &lo, &hi) ? hi : def;
}

// Checks one optional member: absent is fine, present must be an integer
// inside the table's range (or the fallback range).
bool check_int(const Json &data, const char *key, const char *range, int lo, int hi, bool selected) {
    auto it = data.find(key);
    if (it == data.end())
        return true;
    const Json *v = &*it;
    if (selected) {
        if (!it->is_object() || !it->contains("selected_id"))
            return false;
        v = &(*it)["selected_id"];
    }
    camera_range(range, &lo, &hi);
    return api_int_within(*v, lo, hi).has_value();
}

void merge_selected(Json &section, const Json &data, const char *key) {
    if (data.contains(key))
        section[key]["selected_id"] = data[key]["selected_id"];
}

void merge_int(Json &section, const Json &data, const char *key) {
    if (data.contains(key))
        section[key] = data[key];
}

void refuse(Json &reply) { reply_set(reply, "param error !!!", ST_PARAM); }

const Json *request_data(const Json &req) {
    auto d = req.find("data");
    return d != req.end() && d->is_object() ? &*d : nullptr;
}

} // namespace

int camera_apply_settings(Framework &fw, const Json &cam) {
    if (!fw.video_in_created.load())
        return 0;
    VmpIspParams p{};
    int r = vmp_isp_get_params(VI_DEV, &p);
    if (r != 0)
        return r;
    const Json image = setting_or_factory(cam, "image", Json::object(), "camera_setup image");
    const Json wb = setting_or_factory(cam, "white_balance", Json::object(), "camera_setup white_balance");
    const Json ex = setting_or_factory(cam, "exposure", Json::object(), "camera_setup exposure");
    const Json nr = setting_or_factory(cam, "nr", Json::object(), "camera_setup nr");

    // Brightness steps 0..8 around the neutral 4.
    int bmax = range_hi("brightness", 8);
    int b = json_int(image, "brightness", bmax / 2);
    p.brightness = bmax > 0 ? b * 100 / bmax : 50;
    int flip = json_selected(image, "flip", 0);
    p.mirror = (flip & 1) ? 1 : 0;
    p.flip = (flip & 2) ? 1 : 0;

    p.saturation = json_int(wb, "saturation", 50);
    int wb_mode = json_selected(wb, "mode", 0);
    if (wb_mode == 1 || wb_mode == 3) {
        p.rgain = json_int(wb, "rgain", 128);
        p.bgain = json_int(wb, "bgain", 128);
    } else if (wb_mode == 2) {
        int var = json_selected(wb, "var", 0);
        if (var < 0 || var > 7)
            var = 0;
        p.rgain = kWbPresets[var][0];
        p.bgain = kWbPresets[var][1];
    } else {
        p.rgain = p.bgain = 128;
    }

    p.ae_mode = json_selected(ex, "mode", 0);
    p.ae_lock = json_int(cam, "ae_lock_status", 0) ? 1 : 0;
    int gmax = range_hi("gain", 15);
    p.gain = gmax > 0 ? json_int(ex, "gain", 0) * 100 / gmax : 0;
    int us = shutter_us(ex);
    if (us > 0)
        p.shutter_us = us;
    int bias_max = range_hi("bias", 7);
    int bias = json_int(ex, "bias_enable", 0) ? json_int(ex, "bias", 0) : 0;
    if (json_int(ex, "backlight_enable", 0))
        bias += json_int(ex, "backlight", 0) / 2;
    if (bias > bias_max)
        bias = bias_max;
    if (bias < -bias_max)
        bias = -bias_max;
    p.exposure_bias = bias_max > 0 ? bias * 100 / bias_max : 0;

    int nr_max = range_hi("nr", 3);
    p.nr_2d = nr_max > 0 ? json_selected(nr, "nr_2d", 0) * 100 / nr_max : 0;
    p.nr_3d = nr_max > 0 ? json_selected(nr, "nr_3d", 0) * 100 / nr_max : 0;
    r = vmp_isp_set_params(VI_DEV, &p);
    if (r != 0)
        LOGE("isp settings refused %d\n", r);
    return r;
}

namespace {

int camera_operation_not_supported(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_NOT_SUPPORTED);
    return -1;
}

int camera_group_unknown(Framework &, Json &, Json &) { return GROUP_UNKNOWN; }

// A section of the camera document as it is.
int answer_section(Framework &fw, Json &reply, const char *section) {
    reply["data"] = fw.doc(DOC_CAMERA).value(section, Json::object());
    return 0;
}

int get_exposure_info(Framework &fw, Json &, Json &reply) { return answer_section(fw, reply, "exposure"); }
int get_white_balance_info(Framework &fw, Json &, Json &reply) { return answer_section(fw, reply, "white_balance"); }
int get_image_info(Framework &fw, Json &, Json &reply) { return answer_section(fw, reply, "image"); }
int get_nr_info(Framework &fw, Json &, Json &reply) { return answer_section(fw, reply, "nr"); }
int get_style_info(Framework &fw, Json &, Json &reply) { return answer_section(fw, reply, "style"); }

int get_ae_lock_status(Framework &fw, Json &, Json &reply) {
    reply["data"] = Json{{"ae_lock_status", json_int(fw.doc(DOC_CAMERA), "ae_lock_status", 0)}};
    return 0;
}

const ApiOptionTable kCameraGetOptions = {
    {
        {"get_exposure_info", get_exposure_info},
        {"get_white_balance_info", get_white_balance_info},
        {"get_image_info", get_image_info},
        {"get_nr_info", get_nr_info},
        {"get_style_info", get_style_info},
        {"get_ae_lock_status", get_ae_lock_status},
    },
    camera_operation_not_supported,
};

int camera_getinfo(Framework &fw, Json &req, Json &reply) {
    return kCameraGetOptions.run(req.value("opt", std::string()), fw, req, reply);
}

const ApiOptionTable kCameraGetGroups = {
    {
        {"camera", camera_getinfo},
    },
    camera_group_unknown,
};

// The setting options run once the request carries its data.
int set_exposure_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = *request_data(req);
    Json &cam = fw.doc(DOC_CAMERA);
    int nshutter = 0;
    Json list = section_of(section_of(cam, "exposure"), "shutter").value("shutter_list", Json::array());
    nshutter = list.is_array() ? (int)list.size() : 0;
    if (!check_int(d, "mode", "exposure_mode", 0, 4, true) || !check_int(d, "shutter", "-", 0, nshutter - 1, true) ||
        !check_int(d, "gain", "gain", 0, 15, false) || !check_int(d, "backlight", "backlight", 0, 15, false) ||
        !check_int(d, "backlight_enable", "-", 0, 1, false) || !check_int(d, "bias", "bias", -7, 7, false) ||
        !check_int(d, "bias_enable", "-", 0, 1, false) || !check_int(d, "flicker", "flicker", 0, 2, true)) {
        refuse(reply);
        return -1;
    }
    Json &ex = cam["exposure"];
    for (const char *k : {"mode", "shutter", "flicker"})
        merge_selected(ex, d, k);
    for (const char *k : {"gain", "backlight", "backlight_enable", "bias", "bias_enable"})
        merge_int(ex, d, k);
    // Leaving automatic exposure for a manual mode, or back, drops a
    // held exposure lock.
    if (d.contains("mode"))
        cam["ae_lock_status"] = 0;
    return 0;
}

int set_white_balance_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = *request_data(req);
    Json &cam = fw.doc(DOC_CAMERA);
    if (!check_int(d, "mode", "wb_mode", 0, 3, true) || !check_int(d, "var", "wb_var", 0, 7, true) ||
        !check_int(d, "rgain", "wb_gain", 0, 255, false) || !check_int(d, "bgain", "wb_gain", 0, 255, false) ||
        !check_int(d, "saturation", "saturation", 0, 100, false) || !check_int(d, "wb_adjust", "-", 0, 1, false)) {
        refuse(reply);
        return -1;
    }
    Json &wb = cam["white_balance"];
    merge_selected(wb, d, "mode");
    merge_selected(wb, d, "var");
    for (const char *k : {"rgain", "bgain", "saturation"})
        merge_int(wb, d, k);
    return 0;
}

int set_image_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = *request_data(req);
    Json &cam = fw.doc(DOC_CAMERA);
    if (!check_int(d, "flip", "flip", 0, 3, true) || !check_int(d, "brightness", "brightness", 0, 8, false)) {
        refuse(reply);
        return -1;
    }
    Json &img = cam["image"];
    merge_selected(img, d, "flip");
    merge_int(img, d, "brightness");
    return 0;
}

int set_nr_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = *request_data(req);
    Json &cam = fw.doc(DOC_CAMERA);
    if (!check_int(d, "nr_2d", "nr", 0, 3, true) || !check_int(d, "nr_3d", "nr", 0, 3, true)) {
        refuse(reply);
        return -1;
    }
    merge_selected(cam["nr"], d, "nr_2d");
    merge_selected(cam["nr"], d, "nr_3d");
    return 0;
}

int set_style_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = *request_data(req);
    Json &cam = fw.doc(DOC_CAMERA);
    int lo = 0, hi = 5;
    camera_range("style", &lo, &hi);
    const std::optional<int> v = api_member_within(d, "selected_id", lo, hi);
    if (!v) {
        refuse(reply);
        return -1;
    }
    cam["style"]["selected_id"] = *v;
    return 0;
}

const ApiOptionTable kCameraSetOptions = {
    {
        {"set_exposure_info", set_exposure_info},
        {"set_white_balance_info", set_white_balance_info},
        {"set_image_info", set_image_info},
        {"set_nr_info", set_nr_info},
        {"set_style_info", set_style_info},
    },
    camera_operation_not_supported,
};

// Every option needs the data, known or not; a change taken goes to the
// image processor.
int camera_setinfo(Framework &fw, Json &req, Json &reply) {
    std::string opt = req.value("opt", std::string());
    if (!request_data(req)) {
        reply_set(reply, need_params_text("all").c_str(), ST_PARAM);
        return -1;
    }
    int r = kCameraSetOptions.run(opt, fw, req, reply);
    if (r == 0)
        camera_apply_settings(fw, fw.doc(DOC_CAMERA));
    return r;
}

const ApiOptionTable kCameraSetGroups = {
    {
        {"camera", camera_setinfo},
    },
    camera_group_unknown,
};

} // namespace

int camera_getinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kCameraGetGroups.run(req.value("group", std::string()), fw, req, reply);
}

int camera_setinfo_handler(Framework &fw, Json &req, Json &reply) {
    return kCameraSetGroups.run(req.value("group", std::string()), fw, req, reply);
}
