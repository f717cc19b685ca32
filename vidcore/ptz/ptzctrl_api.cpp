// The /ptzctrl group: how the device listens for PTZ control (the VISCA and
// Pelco server addresses, the serial PTZ port), how it drives a controlled
// camera (the client protocol, the controller speeds, the search for VISCA
// over IP cameras), and single commands passed to that camera.
//
// The group's own mutex serialises its requests, the camera search included,
// so a change never interleaves with another. The external_setup guard is
// taken only to copy the document or to put the changed copy back: the PTZ
// control object's calls run outside it, since its servers' threads reach the
// settings through the API while holding their own locks.
//
// A change is checked whole, written to the document and saved before the
// running objects take it: a refused or unsaved change leaves both the file
// and the running objects as they were. The client alone is reopened before
// the save, since only its open can tell settings it cannot read.
#include "ptzctrl_settings.h"

#include "ptz.h"
#include "ptz_control.h"
#include "ptz_keyboard.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "secrets.h"

#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>

namespace {

constexpr const char *kExample = "ptzctrl";
constexpr const char *ST_RANGE = "00011";
constexpr int kDefaultSearchSeconds = 5;

// The group's mutex; it lives as long as the process, so a request that
// arrives while the Framework is torn down still finds it.
std::recursive_mutex &module_mutex() {
    static std::recursive_mutex mu;
    return mu;
}

// A request value as an integer by the one rule, a boolean counting as 0
// or 1; anything else (a fraction, a number past an int, another type)
// raises the JSON library's type error, which the entry answers as a
// malformed request.
int int_of(const Json &v) { return api_int_needed(v, INT_MIN, INT_MAX, ApiBools::as_0_1); }

const Json &ctrl_data_of(const Json &req) {
    const Json &d = req.at("data");
    if (!d.is_object())
        throw std::invalid_argument("data is not an object");
    return d;
}

std::string opt_of(const Json &req) { return req.at("opt").get<std::string>(); }

// A stored member, null where it or a step to it is missing.
Json stored(const Json &doc, std::initializer_list<const char *> path) {
    const Json *v = json_find_path(doc, path);
    return v ? *v : Json();
}

bool same_value(const Json &doc, std::initializer_list<const char *> path, int v) {
    const Json *s = json_find_path(doc, path);
    return s && s->is_number() && *s == v;
}

void out_of_range(Json &reply, const char *text) { reply_set(reply, text, ST_RANGE); }

// Puts the changed copy in place of the document and saves it. 0; -1 with
// "save failed" (the document is then back to what the file holds).
int commit(Framework &fw, Json doc, Json &reply) {
    {
        std::lock_guard<std::recursive_mutex> lk(fw.external_lock());
        fw.doc(DOC_EXTERNAL) = std::move(doc);
    }
    return save_setup_answered(fw, DOC_EXTERNAL, reply);
}

// ---- getinfo -------------------------------------------------------------------

int get_serial_info(Framework &fw, Json &, Json &reply) {
    const Json doc = fw.get_external_setup();
    reply["data"] = Json{{"model_id", stored(doc, {"serial", "model"})},
                         {"visca_addr", stored(doc, {"visca", "addr"})},
                         {"visca_addr_fix", stored(doc, {"visca", "addr_fix"})},
                         {"pelcod_addr", stored(doc, {"pelco", "addr_D"})},
                         {"pelcop_addr", stored(doc, {"pelco", "addr_P"})},
                         {"baudrate_id", stored(doc, {"serial", "baudrate", "selected_id"})}};
    return 0;
}

// The camera login stays in the file for the client; the reply shows only
// whether one is set.
int get_client_info(Framework &fw, Json &, Json &reply) {
    Json ps = stored(fw.get_external_setup(), {"ptz_settings"});
    if (ps.is_null())
        ps = Json::object();
    ps["usb2serial"] = access(fs_path("/dev/ttyUSB0").c_str(), F_OK) == 0 ? 1 : 0;
    reply["data"] = mask_secrets(std::move(ps));
    return 0;
}

int get_ctrl_speed_info(Framework &fw, Json &, Json &reply) {
    const Json doc = fw.get_external_setup();
    const Json *ps = json_find_path(doc, {"ptz_settings"});
    if (ps && ps->is_object() && ps->contains("speed_info"))
        reply["data"] = (*ps)["speed_info"];
    else
        reply["data"] = Json{{"mode", 0}, {"pan_speed", 0}, {"tilt_speed", 0}, {"focus_speed", 0}, {"zoom_speed", 0}};
    return 0;
}

int operation_not_supported(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_PARAM);
    return -1;
}

const ApiOptionTable kServerGetOptions = {
    {
        {"get_serial_info", get_serial_info},
    },
    operation_not_supported,
};

const ApiOptionTable kClientGetOptions = {
    {
        {"get_client_info", get_client_info},
        {"get_ctrl_speed_info", get_ctrl_speed_info},
    },
    operation_not_supported,
};

int getinfo_server(Framework &fw, Json &req, Json &reply) { return kServerGetOptions.run(opt_of(req), fw, req, reply); }

int getinfo_client(Framework &fw, Json &req, Json &reply) { return kClientGetOptions.run(opt_of(req), fw, req, reply); }

const ApiOptionTable kGetinfoGroups = {
    {
        {"server", getinfo_server},
        {"client", getinfo_client},
    },
    api_unknown_group<Framework>,
};

int getinfo(Framework &fw, Json &req, Json &reply) {
    return kGetinfoGroups.run(req["group"].get<std::string>(), fw, req, reply);
}

// ---- setinfo "server" ----------------------------------------------------------

// A server address: which member holds it, its range and which receiver
// takes it (PTZControl_Set_Server_Addr types: 1 VISCA, 2 Pelco-P, 3 Pelco-D).
struct AddrSetting {
    const char *section;
    const char *member;
    int lo, hi;
    const char *range_text;
    int type;
    const char *log_format;
};

const AddrSetting kViscaAddr = {"visca", "addr", 1, 7, "visca_addr out of range!", 1, "set visca_addr %d \n"};
const AddrSetting kPelcoDAddr = {"pelco", "addr_D", 1, 255, "pelcod_addr out of range!", 3, "set pelcod_addr %d \n"};
const AddrSetting kPelcoPAddr = {"pelco", "addr_P", 0, 31, "pelcop_addr out of range!", 2, "set pelcop_addr %d \n"};

int set_addr(Framework &fw, const AddrSetting &s, const Json &req, Json &reply) {
    const int v = int_of(ctrl_data_of(req).at("addr"));
    if (v < s.lo || v > s.hi) {
        out_of_range(reply, s.range_text);
        return -1;
    }
    LOGD(s.log_format, v);
    Json doc = fw.get_external_setup();
    doc[s.section][s.member] = v;
    if (commit(fw, std::move(doc), reply) != 0)
        return -1;
    PTZControl_Set_Server_Addr(s.type, v);
    return 0;
}

int set_visca_addr(Framework &fw, Json &req, Json &reply) { return set_addr(fw, kViscaAddr, req, reply); }
int set_pelcod_addr(Framework &fw, Json &req, Json &reply) { return set_addr(fw, kPelcoDAddr, req, reply); }
int set_pelcop_addr(Framework &fw, Json &req, Json &reply) { return set_addr(fw, kPelcoPAddr, req, reply); }

// One member of "set_serial_info" as given.
struct Given {
    bool present = false;
    int value = 0;
    bool changed = false; // differs from the stored value
};

Given given(const Json &data, const char *key) {
    Given g;
    auto it = data.find(key);
    if (it != data.end()) {
        g.present = true;
        g.value = int_of(*it);
    }
    return g;
}

int baudrate_count(const Json &doc) {
    const Json *list = json_find_path(doc, {"serial", "baudrate", "baudrate_list"});
    return list && list->is_array() ? static_cast<int>(list->size()) : 0;
}

// Every member is checked before any is taken, so a refused request changes
// nothing.
int set_serial_info(Framework &fw, Json &req, Json &reply) {
    const Json &data = ctrl_data_of(req);
    Json doc = fw.get_external_setup();
    Given model = given(data, "model_id");
    Given visca = given(data, "visca_addr");
    Given fix = given(data, "visca_addr_fix");
    Given pelco_d = given(data, "pelcod_addr");
    Given pelco_p = given(data, "pelcop_addr");
    Given baud = given(data, "baudrate_id");
    struct Check {
        const Given &g;
        int lo, hi;
        const char *text;
    };
    const Check checks[] = {
        {model, 0, 3, "mode_id out of range!"},
        {visca, 1, 7, "visca_addr out of range!"},
        {pelco_d, 1, 255, "pelcod_addr out of range!"},
        {pelco_p, 0, 31, "pelcop_addr out of range!"},
        {baud, 0, baudrate_count(doc) - 1, "baudrate_id out of range!"},
    };
    for (const Check &c : checks) {
        if (c.g.present && (c.g.value < c.lo || c.g.value > c.hi)) {
            out_of_range(reply, c.text);
            return -1;
        }
    }

    if (model.present)
        doc["serial"]["model"] = model.value;
    visca.changed = visca.present && !same_value(doc, {"visca", "addr"}, visca.value);
    if (visca.changed)
        doc["visca"]["addr"] = visca.value;
    if (fix.present)
        doc["visca"]["addr_fix"] = fix.value;
    pelco_d.changed = pelco_d.present && !same_value(doc, {"pelco", "addr_D"}, pelco_d.value);
    if (pelco_d.changed)
        doc["pelco"]["addr_D"] = pelco_d.value;
    pelco_p.changed = pelco_p.present && !same_value(doc, {"pelco", "addr_P"}, pelco_p.value);
    if (pelco_p.changed)
        doc["pelco"]["addr_P"] = pelco_p.value;
    baud.changed = baud.present && !same_value(doc, {"serial", "baudrate", "selected_id"}, baud.value);
    if (baud.changed)
        doc["serial"]["baudrate"]["selected_id"] = baud.value;
    if (commit(fw, std::move(doc), reply) != 0)
        return -1;

    if (model.present)
        PTZControl_Set_Serial_Mode(model.value);
    if (visca.changed)
        PTZControl_Set_Server_Addr(1, visca.value);
    if (pelco_d.changed)
        PTZControl_Set_Server_Addr(3, pelco_d.value);
    if (pelco_p.changed)
        PTZControl_Set_Server_Addr(2, pelco_p.value);
    if (baud.changed)
        PTZControl_Set_Serial_Baudrate(baud.value);
    return 0;
}

const ApiOptionTable kServerSetOptions = {
    {
        {"set_visca_addr", set_visca_addr},
        {"set_pelcod_addr", set_pelcod_addr},
        {"set_pelcop_addr", set_pelcop_addr},
        {"set_serial_info", set_serial_info},
    },
    operation_not_supported,
};

int setinfo_server(Framework &fw, Json &req, Json &reply) { return kServerSetOptions.run(opt_of(req), fw, req, reply); }

// ---- setinfo "client" ----------------------------------------------------------

// The client is reopened from the merged copy before the document takes it:
// settings the client cannot read raise their type error there and are
// refused with nothing changed.
int set_client_info(Framework &fw, Json &req, Json &reply) {
    const Json &data = ctrl_data_of(req);
    Json doc = fw.get_external_setup();
    Json ps = stored(doc, {"ptz_settings"});
    // A protocol out of range changes nothing, but the client is reopened
    // and the document saved all the same.
    const int merged = ptzctrl_set_client_settings(ps, data);
    if (merged == -2) {
        reply_set(reply, need_params_text(kExample).c_str(), ST_PARAM);
        return -1;
    }
    if (merged == 1)
        doc["ptz_settings"] = std::move(ps);
    PTZControl_Client_Modify(doc);
    if (commit(fw, std::move(doc), reply) == 0)
        return 0;
    // Unsaved: the client goes back to what the file names.
    try {
        PTZControl_Client_Modify(fw.get_external_setup());
    } catch (const std::exception &e) {
        LOGE("client not reopened: %s\n", e.what());
    }
    return -1;
}

int set_ctrl_speed_info(Framework &fw, Json &req, Json &reply) {
    const Json &data = ctrl_data_of(req);
    PtzSpeedInfo s = PTZControl_Get_Speed_Info();
    Json doc = fw.get_external_setup();
    Json &info = doc["ptz_settings"]["speed_info"];
    if (!info.is_object())
        info = Json::object();
    auto mode = data.find("mode");
    if (mode != data.end()) {
        s.mode = int_of(*mode);
        info["mode"] = s.mode;
    }
    const std::pair<const char *, int32_t *> speeds[] = {
        {"pan_speed", &s.pan}, {"tilt_speed", &s.tilt}, {"focus_speed", &s.focus}, {"zoom_speed", &s.zoom}};
    for (const auto &sp : speeds) {
        auto it = data.find(sp.first);
        if (it == data.end() || !it->is_number())
            continue;
        const int v = int_of(*it);
        if (v < 1 || v > 10)
            continue;
        *sp.second = v;
        info[sp.first] = v;
    }
    if (commit(fw, std::move(doc), reply) != 0)
        return -1;
    if (fw.get_product_id() == kKeyboardProductId)
        PTZ_KB_Set_Speed_Info(s.mode, s.pan, s.tilt, s.focus, s.zoom);
    else
        PTZControl_Set_Speed_Info(s.mode, s.pan, s.tilt, s.focus, s.zoom);
    return 0;
}

int option_error(Framework &, Json &, Json &reply) {
    reply_set(reply, "error", ST_PARAM);
    return -1;
}

const ApiOptionTable kClientSetOptions = {
    {
        {"set_client_info", set_client_info},
        {"set_ctrl_speed_info", set_ctrl_speed_info},
    },
    option_error,
};

int setinfo_client(Framework &fw, Json &req, Json &reply) { return kClientSetOptions.run(opt_of(req), fw, req, reply); }

// ---- setinfo "visca" -----------------------------------------------------------

int search_sonyViscaIP_devices(Framework &fw, Json &req, Json &reply) {
    int wait = kDefaultSearchSeconds;
    auto d = req.find("data");
    if (d != req.end() && d->is_object() && d->contains("wait_time_s"))
        wait = int_of((*d)["wait_time_s"]);
    // The keyboard starts no PTZ control object: its own searcher answers.
    const SonyViscaDeviceMap found = fw.get_product_id() == kKeyboardProductId
                                         ? PTZ_KB_Search_Sony_Devices(wait)
                                         : PTZControl_Search_Sony_Devices(wait);
    if (found.empty())
        return 0;
    Json devices = Json::array();
    for (const auto &kv : found) {
        const SonyViscaDevice &dev = kv.second;
        devices.push_back(Json{{"ipadr", dev.ipadr},
                               {"gateway", dev.gateway},
                               {"mac", dev.mac},
                               {"mask", dev.mask},
                               {"model", dev.model},
                               {"name", dev.name},
                               {"softversion", dev.softversion}});
    }
    reply["data"]["devices"] = std::move(devices);
    return 0;
}

const ApiOptionTable kViscaSetOptions = {
    {
        {"search_sonyViscaIP_devices", search_sonyViscaIP_devices},
    },
    option_error,
};

int setinfo_visca(Framework &fw, Json &req, Json &reply) { return kViscaSetOptions.run(opt_of(req), fw, req, reply); }

const ApiOptionTable kSetinfoGroups = {
    {
        {"server", setinfo_server},
        {"client", setinfo_client},
        {"visca", setinfo_visca},
    },
    api_unknown_group<Framework>,
};

int setinfo(Framework &fw, Json &req, Json &reply) {
    return kSetinfoGroups.run(req["group"].get<std::string>(), fw, req, reply);
}

// ---- transmit ------------------------------------------------------------------

// Both groups go to the controlled camera as they are.
int transmit_group(Framework &fw, Json &req, Json &reply) {
    const Json copy = req;
    if (fw.get_product_id() == kKeyboardProductId)
        PTZ_KB_Control_Transmit(copy, reply);
    else
        PTZControl_Transmit(copy, reply);
    return 0;
}

const ApiOptionTable kTransmitGroups = {
    {
        {"ptz_ctrl", transmit_group},
        {"image", transmit_group},
    },
    api_unknown_group<Framework>,
};

int transmit(Framework &fw, Json &req, Json &reply) {
    return kTransmitGroups.run(req["group"].get<std::string>(), fw, req, reply);
}

// The /ptzctrl groups run in the API's shared entry frame.
int run(const std::string &body, Json &reply, int (*fn)(Framework &, Json &, Json &), Framework &fw) {
    return api_run_entry(body, reply, kExample, &module_mutex(), [&](Json &req) { return fn(fw, req, reply); });
}

} // namespace

int ptzctrl_module_getinfo(Framework &fw, const std::string &body, Json &reply) {
    return run(body, reply, getinfo, fw);
}

int ptzctrl_module_setinfo(Framework &fw, const std::string &body, Json &reply) {
    return run(body, reply, setinfo, fw);
}

int ptzctrl_module_transmit(Framework &fw, const std::string &body, Json &reply) {
    return run(body, reply, transmit, fw);
}

int ptzctrl_module_transmit(Framework &fw, Json &req, Json &reply) {
    return ptzctrl_module_transmit(fw, req.dump(-1, ' ', false, Json::error_handler_t::replace), reply);
}

int ptzctrl_module_init(Framework &) {
    module_mutex();
    return 0;
}

// Waits for a request still running, so none outlives the Framework.
int ptzctrl_module_exit() {
    std::lock_guard<std::recursive_mutex> lk(module_mutex());
    return 0;
}
