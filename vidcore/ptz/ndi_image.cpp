// Image settings over NDI metadata: the request/response protocol and the
// ntk_ptz_white_balance and ntk_ptz_exposure elements, all carried out as
// internal messages to the camera, /ptz, OSD and tally-LED modules.
#include "ndi_ptz.h"

#include "api_options.h"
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

// Both hooks must be set before either is called. Product 5 is refused even if is_camera_product
// accepts it.
bool camera_ok() {
    const NdiPtzSeams &p = ndi_ptz_seams();
    if (!p.message || !p.product_id)
        return false;
    const int id = p.product_id();
    return is_camera_product(id) && id != 5;
}

// Comparing the length first keeps "automatic" from matching "auto" and means the value needs no
// terminating zero. Case is ignored, and a null attribute matches nothing.
bool image_attr_is(const rapidxml::xml_attribute<char> *a, const char *word) {
    const size_t n = strlen(word);
    return a && a->value_size() == n && strncasecmp(a->value(), word, n) == 0;
}

// Nearest integer of a single-precision value, halves away from zero.
int nearest(float x) { return int(std::lround(x)); }

const Json kEmpty = Json::object();

} // namespace

// Sends one message and brings the reply into a fixed shape. A result of 1 means status "00000",
// rsp "succeed" and a "data" member that exists; 0 means the reply holds an error ready to pass
// on. The fields inside "data" are not checked, so callers read them with at(), which throws when
// one is missing.
int ndi_module_call(const char *path, const char *group, const char *opt, const Json &data, bool set, Json &reply) {
    const Json msg{{"target", {{"path", path}, {"group", set ? "setinfo" : "getinfo"}}},
                   {"group", group},
                   {"opt", opt},
                   {"data", data}};
    reply = Json::object();
    const NdiPtzSeams &p = ndi_ptz_seams();
    // Without a message hook the reply stays an empty object and becomes the "no status" error
    // below.
    if (p.message)
        p.message(msg.dump(), reply);
    // The type test has to come first, since indexing a reply that is an array or a string by key
    // would throw.
    if (!reply.is_object() || !reply.contains("status") || !reply["status"].is_string()) {
        reply = Json{{"status", "00001"}, {"rsp", "camera returned no status"}, {"data", Json::object()}};
        return 0;
    }
    // The module's own error is passed through untouched, so its status code reaches the sender.
    if (reply["status"] != "00000")
        return 0;
    // A "00000" without "succeed" still counts as a failure. Only the status is rewritten; the
    // module's rsp text stays as the reason.
    if (!reply.contains("rsp") || reply["rsp"] != "succeed") {
        reply["status"] = "00001";
        return 0;
    }
    if (!reply.contains("data"))
        reply["data"] = Json::object();
    return 1;
}

// Members other than these three are kept, which ndi_image_control_answer relies on when it
// replaces an oversized reply. The constant 0 lets a caller return the error in one statement.
int ndi_reply_error(Json &reply, const char *status, const std::string &rsp) {
    if (!reply.is_object())
        reply = Json::object();
    reply["status"] = status;
    reply["rsp"] = rsp;
    reply["data"] = Json::object();
    return 0;
}

// On success the reply still holds the lock status, so a caller must fill it with its own result.
// When locked, it already holds the refusal and the caller just returns.
int ndi_check_ae_unlocked(Json &reply) {
    if (!ndi_module_call("camera", "camera", "get_ae_lock_status", kEmpty, false, reply))
        return 0;
    if (reply["data"].at("ae_lock_status") != 0) {
        ndi_reply_error(reply, "00001", "ae locked, cannot modify exposure");
        return 0;
    }
    return 1;
}

// The lock is tested, the step is set and the aperture is read back, because an accepted set does
// not prove that the iris moved. On success the reply carries the answer of that last read.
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

namespace {

// ---- the queries ------------------------------------------------------------------

// A query's context: its "opt" (several rows read one record).
struct ImageQuery {
    // A reference, so the string given to ndi_image_query must outlive the table's run.
    const std::string &opt;
    Framework *fw = nullptr; // the options save nothing
};

// The query's answer in the reply's "data": 1.
int query_answer(Json &reply, Json r) {
    // r is taken by value because callers build it from references into this same "data"; it must
    // be complete before the old content is replaced.
    reply["data"] = std::move(r);
    return 1;
}

// Translates the camera's mode and var into one mode_id. Mode 1 becomes 5, mode 2 is looked up by
// var (var 3 gives 6), and other modes pass through unchanged.
int query_white_balance_mode(ImageQuery &, Json &, Json &reply) {
    if (!ndi_module_call("camera", "camera", "get_white_balance_info", kEmpty, false, reply))
        return 0;
    const Json &d = reply["data"];
    int m = d.at("mode").at("selected_id").get<int>();
    if (m == 1) {
        m = 5;
    } else if (m == 2) {
        static const int by_var[8] = {1, 2, 4, 6, 7, 8, 9, 10};
        const int var = d.at("var").at("selected_id").get<int>();
        // The table has eight entries, so var is checked before it is used as an index.
        if (var < 0 || var > 7)
            return ndi_reply_error(reply, "00001", "invalid white balance preset");
        m = by_var[var];
    }
    return query_answer(reply, Json{{"mode_id", m}});
}

int query_gain(ImageQuery &q, Json &, Json &reply) {
    if (!ndi_module_call("camera", "camera", "get_white_balance_info", kEmpty, false, reply))
        return 0;
    const Json &d = reply["data"];
    return query_answer(reply, Json{{"gain", d.at(q.opt == "get_rgain" ? "rgain" : "bgain")}});
}

int query_iris(ImageQuery &, Json &, Json &reply) {
    if (!ndi_module_call("ptz", "ptz", "get_aperture", kEmpty, false, reply))
        return 0;
    // aperture_id wins over selected_id when the reply has both. The iris operation reads the
    // current step in the same way, and the two should stay in line.
    const Json &d = reply["data"];
    return query_answer(reply, Json{{"iris", d.contains("aperture_id") ? d["aperture_id"] : d.at("selected_id")}});
}

int query_exposure(ImageQuery &q, Json &, Json &reply) {
    if (!ndi_module_call("camera", "camera", "get_exposure_info", kEmpty, false, reply))
        return 0;
    const Json &d = reply["data"];
    // The last branch takes whatever the others do not name, which with the present table is
    // get_bright. A new row that points here needs its own branch, or it would answer with the
    // backlight value.
    Json r = Json::object();
    if (q.opt == "get_exposure_mode")
        r["mode_id"] = d.at("mode").at("selected_id");
    else if (q.opt == "get_backlight_mode")
        r["backlight_mode"] = d.at("backlight_enable");
    else if (q.opt == "get_shutter")
        r["shutter"] = d.at("shutter").at("selected_id");
    else
        r["bright"] = d.at("backlight");
    return query_answer(reply, std::move(r));
}

int query_unknown(ImageQuery &, Json &, Json &reply) {
    return ndi_reply_error(reply, "00004", "unsupported image query");
}

// The table is built on the first call and shared afterwards. An opt that has no row goes to
// query_unknown.
const ApiOptionTableOf<ImageQuery> &query_options() {
    static const ApiOptionTableOf<ImageQuery> t({{"get_white_balance_mode", query_white_balance_mode},
                                                {"get_rgain", query_gain},
                                                {"get_bgain", query_gain},
                                                {"get_iris", query_iris},
                                                {"get_exposure_mode", query_exposure},
                                                {"get_backlight_mode", query_exposure},
                                                {"get_shutter", query_exposure},
                                                {"get_bright", query_exposure}},
                                               query_unknown);
    return t;
}

} // namespace

int ndi_image_query(const std::string &opt, Json &reply) {
    ImageQuery q{opt};
    Json unused;
    return query_options().run(opt, q, unused, reply);
}

// Accepts a finite number from 0 to 1 that fills the whole attribute. "0.5x" fails because parsing
// stops before the end, and "nan" parses but fails the finite test.
bool xml_attr_unit_float(const rapidxml::xml_attribute<char> *attr, float *out) {
    if (!attr || attr->value_size() == 0)
        return false;
    const char *v = attr->value();
    char *end = nullptr;
    // strtof leaves errno alone on success, so an old ERANGE would otherwise refuse a good value.
    errno = 0;
    const float f = strtof(v, &end);
    // The value is stored before it is judged, so a caller must look at the result and not at the
    // number alone.
    if (out)
        *out = f;
    if (end != v + attr->value_size() || errno == ERANGE)
        return false;
    return std::isfinite(f) && f >= 0.0f && f <= 1.0f;
}

namespace {

// Collects the whole state in one reply, each part under the name of its query. The eight image
// queries are required: the first that fails becomes the entire reply. The menu, focus and tally
// parts are optional, and a failure there is stored in that part's place while the overall status
// stays "00000".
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
        // The switch decides first, then mode_id, then the colour. Switch 1 with mode_id 0 gives
        // 1; with another mode_id, color_id 1 gives 2 and color_id 2 gives 3. Any other colour
        // leaves 0, the same as switched off.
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

// Runs the query's translation backwards: 5 is sent as mode 1, while 0 and 3 keep their numbers.
void set_white_balance_mode(int mode_id, Json &reply) {
    Json d;
    switch (mode_id) {
    case 0: d = Json{{"mode", {{"selected_id", 0}}}}; break;
    case 5: d = Json{{"mode", {{"selected_id", 1}}}}; break;
    case 3: d = Json{{"mode", {{"selected_id", 3}}}, {"wb_adjust", 1}}; break;
    default: {
        // 1, 2 and 4 become var 0, 1 and 2, which by_var in the query turns back into 1, 2 and 4.
        const int var = mode_id == 1 ? 0 : mode_id == 2 ? 1 : 2;
        d = Json{{"mode", {{"selected_id", 2}}}, {"var", {{"selected_id", var}}}};
    }
    }
    ndi_module_call("camera", "camera", "set_white_balance_info", d, true, reply);
}

// ---- the operations ---------------------------------------------------------------

// An operation's context: its "opt", its "data" and the step of its
// "flag" (1 up, else down).
struct ImageOp {
    // opt and data refer to the arguments of operation(), which outlive the table's run.
    const std::string &opt;
    const Json &data;
    int step;
    Framework *fw = nullptr; // the options save nothing
};
using ImageOpTable = ApiOptionTableOf<ImageOp>;

// The operations return 0 whatever happens, because operation() ignores the result; the outcome is
// in the reply.
int op_init_info(ImageOp &, Json &, Json &reply) {
    init_info(reply);
    return 0;
}

int op_set_white_balance_mode(ImageOp &x, Json &, Json &reply) {
    set_white_balance_mode(x.data.at("mode_id").get<int>(), reply);
    return 0;
}

// Reads the current gain, moves it by one and writes it back, held within 0 to 255, so 255 with
// flag 1 stays 255. Mode 1 is sent along, so changing a gain also moves the camera to the mode
// that the query reports as 5.
int op_gain(ImageOp &x, Json &, Json &reply) {
    if (!ndi_module_call("camera", "camera", "get_white_balance_info", kEmpty, false, reply))
        return 0;
    const char *key = x.opt == "rgain" ? "rgain" : "bgain";
    const int now = std::clamp(reply["data"].at(key).get<int>() + x.step, 0, 255);
    ndi_module_call("camera", "camera", "set_white_balance_info", Json{{key, now}, {"mode", {{"selected_id", 1}}}},
                    true, reply);
    return 0;
}

// The exposure operations run only while the auto exposure is unlocked,
// and an unknown operation is refused only then too.
using ExposureOp = void (*)(ImageOp &x, Json &reply);
// Wraps an operation so that the lock test cannot be forgotten in a table row. When the test
// fails, the reply already holds the reason and Op does not run.
template <ExposureOp Op> int exposure(ImageOp &x, Json &, Json &reply) {
    if (ndi_check_ae_unlocked(reply))
        Op(x, reply);
    return 0;
}

void set_exposure_mode(ImageOp &x, Json &reply) {
    const int m = x.data.at("mode_id").get<int>();
    // Mode 4 is refused here without a message to the camera; other numbers are left for the
    // camera to judge.
    if (m == 4) {
        ndi_reply_error(reply, "00004", "bright-priority exposure is not supported");
        return;
    }
    ndi_module_call("camera", "camera", "set_exposure_info", Json{{"mode", {{"selected_id", m}}}}, true, reply);
}

void set_backlight_mode(ImageOp &x, Json &reply) {
    ndi_module_call("camera", "camera", "set_exposure_info", Json{{"backlight_enable", x.data.at("backlight_mode")}},
                    true, reply);
}

void iris(ImageOp &x, Json &reply) {
    if (!ndi_module_call("ptz", "ptz", "get_aperture", kEmpty, false, reply))
        return;
    const Json &d = reply["data"];
    // The step is copied out as an int before ndi_set_iris runs, because that call overwrites the
    // reply d refers to. The range 0 to 12 is the one the exposure element scales its value to.
    const int now = (d.contains("aperture_id") ? d["aperture_id"] : d.at("selected_id")).get<int>();
    ndi_set_iris(std::clamp(now + x.step, 0, 12), reply);
}

// Both settings come from the same exposure record and go back through the same message, with only
// the changed member sent.
void shutter_or_bright(ImageOp &x, Json &reply) {
    if (!ndi_module_call("camera", "camera", "get_exposure_info", kEmpty, false, reply))
        return;
    const Json &d = reply["data"];
    Json set;
    if (x.opt == "bright") {
        // One step is 10 units, held within -32 to 32: from 3 up gives 13, and from 28 up gives 32
        // rather than 38.
        set = Json{{"backlight", std::clamp(d.at("backlight").get<int>() + 10 * x.step, -32, 32)}};
    } else {
        const int n = int(d.at("shutter").at("shutter_list").size());
        // An empty list must leave here, since std::clamp with an upper bound of -1 below its
        // lower bound of 0 is undefined.
        if (n == 0) {
            ndi_reply_error(reply, "00004", "no shutter settings");
            return;
        }
        const int now = d.at("shutter").at("selected_id").get<int>();
        // The shutter is an index into the camera's list. With three entries, index 2 moved up
        // stays 2.
        set = Json{{"shutter", {{"selected_id", std::clamp(now + x.step, 0, n - 1)}}}};
    }
    ndi_module_call("camera", "camera", "set_exposure_info", set, true, reply);
}

void unsupported(ImageOp &, Json &reply) { ndi_reply_error(reply, "00004", "unsupported image operation"); }

const ImageOpTable &op_options() {
    static const ImageOpTable t({{"get_init_info", op_init_info},
                                 {"set_white_balance_mode", op_set_white_balance_mode},
                                 {"rgain", op_gain},
                                 {"bgain", op_gain},
                                 {"set_exposure_mode", exposure<set_exposure_mode>},
                                 {"set_backlight_mode", exposure<set_backlight_mode>},
                                 {"iris", exposure<iris>},
                                 {"shutter", exposure<shutter_or_bright>},
                                 {"bright", exposure<shutter_or_bright>}},
                                exposure<unsupported>);
    return t;
}

void operation(const std::string &opt, const Json &data, Json &reply) {
    // Every other query goes to the query table.
    if (opt != "get_init_info" && opt.rfind("get_", 0) == 0) {
        // An unknown "get_" name therefore ends in query_unknown without asking for the lock
        // status, while other unknown names go through the lock test first.
        ndi_image_query(opt, reply);
        return;
    }
    // A missing flag, or one other than 1, steps down. Operations that set an absolute value do
    // not use the step.
    const int step = data.contains("flag") && data["flag"] == 1 ? 1 : -1;
    ImageOp x{opt, data, step};
    Json unused;
    op_options().run(opt, x, unused, reply);
}

} // namespace

// Builds the one reply element for a request, whatever its content. The id and opt are taken first
// so that refusals can echo them, the operation runs under a catch, and the result is then forced
// into the shape receivers expect.
std::string ndi_image_control_answer(const Json &req) {
    std::string request_id, opt_echo;
    bool valid = false;
    if (req.is_object()) {
        auto id = req.find("request_id");
        if (id != req.end() && id->is_string()) {
            const std::string &s = id->get_ref<const std::string &>();
            // An empty id or one above 128 bytes refuses the request, and the reply then echoes an
            // empty id.
            if (!s.empty() && s.size() <= 128) {
                request_id = s;
                valid = true;
            }
        }
        // The echoed opt is only cut to 128 bytes, not refused, and is returned even when the id
        // is bad.
        auto opt = req.find("opt");
        if (opt != req.end() && opt->is_string())
            opt_echo = opt->get<std::string>().substr(0, 128);
    }

    Json reply = Json::object();
    // The operations read fields with at() and get<>(), so a missing or mistyped member in the
    // request or in a module's reply arrives here as an exception and turns into "00003".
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
    // These are added only after the operation, because each module call starts by replacing the
    // whole reply.
    reply["request_id"] = request_id;
    reply["opt"] = opt_echo;
    if (!reply.contains("rsp") || !reply["rsp"].is_string())
        reply["rsp"] = "camera command failed";
    // A module may answer with "data" that is an array or null; the sender gets an empty object
    // instead.
    if (!reply.contains("data") || !reply["data"].is_object())
        reply["data"] = Json::object();
    std::string element = ndi_xml_build_element("talvenor_image_response", reply);
    // The limit includes the terminating zero. The second build is short because "data" is
    // emptied, leaving a fixed text and two echoed strings of at most 128 bytes each.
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

// Turns the mode word into one set message. Nothing is returned to the sender; the reply serves as
// the error text for the log. A module answer that lacks an expected field would throw out of the
// element functions, which have no catch of their own.
bool ndi_white_balance_element(const rapidxml::xml_node<char> *node) {
    Json reply = Json::object();
    const rapidxml::xml_attribute<char> *mode = element_mode(node, reply);
    int ok = 0;
    if (mode) {
        // d stays null until a mode and its values are accepted, and the test below then keeps a
        // refused element from being sent.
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
            // Both attributes are required, as a missing one fails like a bad number. Red 0.5
            // becomes 127.5 and is rounded to 128.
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

// Applies the mode together with the optional gain and shutter in one message, then the iris
// through its own path. An element without a mode is refused before the lock status is asked.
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
            // value is required in manual mode, while gain and shutter count only when present;
            // one bad number refuses the element before any setting is sent.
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
                    // The shutter position can be scaled only once the list's length is known, so
                    // a failed read or an empty list holds back the whole setting.
                    ready = false;
                    if (ndi_module_call("camera", "camera", "get_exposure_info", kEmpty, false, reply)) {
                        const int n = int(reply["data"].at("shutter").at("shutter_list").size());
                        if (n == 0) {
                            ndi_reply_error(reply, "00004", "no shutter settings");
                        } else {
                            // Scaling by n - 1 makes 1.0 the last index: with three entries, 0.5
                            // gives 1 and 1.0 gives 2.
                            d["shutter"] = Json{{"selected_id", nearest(float(n - 1) * s)}};
                            ready = true;
                        }
                    }
                }
                // The iris follows only after the exposure message succeeds, and ndi_set_iris
                // tests the lock again and reads the step back; value 0.35 asks for step 4. If the
                // iris fails, the element counts as failed, but the mode, gain and shutter already
                // sent are not undone.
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
