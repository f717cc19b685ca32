// The /system groups of the attributes, language, layout, tally lamp, IR
// remote, web accounts, LCD, the LCD's automatic standby, logs, dashboard,
// hardware version and fan. Both /system entries call them under the
// system_setup guard; "setinfo" saves system_setup after them, "getinfo"
// never does. A value of the wrong type throws before anything is stored,
// and the entry answers "00003".
#include "system_groups.h"
#include "systime.h"

#include "../board/board.h"
#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "product_config.h"
#include "secrets.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *RSP_ERROR = "error";

int error_reply(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_ERROR, ST_PARAM);
    return -1;
}

// The groups that answer an unknown opt with a plain "succeed".
int group_does_nothing(Framework &, Json &, Json &) { return 0; }

const Json &data_of(const Json &req) { return req.at("data"); }

Json &object_member(Json &doc, const char *key) {
    if (!doc.contains(key) || !doc[key].is_object())
        doc[key] = Json::object();
    return doc[key];
}

std::string opt_of(const Json &req) { return req.at("opt").get<std::string>(); }

// ---- sys_attr ---------------------------------------------------------------

// The model where the attributes store none: what the device knows of it.
void add_model(Framework &fw, Json &attr) {
    if (attr.is_object() && !attr.contains("model"))
        attr["model"] = product_model_text(fw.get_product_id());
}

int get_sys_attr_info(Framework &fw, Json &, Json &reply) {
    Json attr = fw.doc(DOC_SYSTEM).at("sys_attr");
    add_model(fw, attr);
    if (!attr.contains("first_use_flag"))
        attr["first_use_flag"] = 0;
    if (!attr.contains("ui_first_use_flag"))
        attr["ui_first_use_flag"] = 0;
    attr["chipid"] = get_chipid_string();
    reply["data"] = std::move(attr);
    return 0;
}

// The whole document; a client elsewhere than on the device gets the
// accounts' passwords masked: the LAN reaches the API without a login.
int get_sys_all_info(Framework &fw, Json &, Json &reply) {
    Json doc = fw.copy_of(DOC_SYSTEM);
    if (doc.contains("sys_attr"))
        add_model(fw, doc["sys_attr"]);
    reply["data"] = api_caller_is_local() ? std::move(doc) : mask_secrets(std::move(doc));
    return 0;
}

int set_sys_attr_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    // Every value is read before one is stored: a wrong type stores nothing.
    const bool has_name = d.contains("device_name");
    const std::string name = has_name ? d["device_name"].get<std::string>() : std::string();
    const bool has_lang = d.contains("language_id");
    // 0 Chinese, 1 English.
    const std::optional<int> given_lang = api_member_within(d, "language_id", 0, 1);
    if (has_lang && !given_lang)
        return error_reply(fw, req, reply);
    const int lang = given_lang.value_or(0);

    Json &attr = object_member(fw.doc(DOC_SYSTEM), "sys_attr");
    bool changed = false;
    if (has_name && (!attr.contains("device_name") || attr["device_name"] != name)) {
        attr["device_name"] = name;
        changed = true;
    }
    if (has_lang && (!attr.contains("language_id") || attr["language_id"] != lang)) {
        attr["language_id"] = lang;
        changed = true;
        if (d.contains("default")) {
            ConfigDocument &hw = fw.document(DOC_HARDWARE);
            std::lock_guard<std::recursive_mutex> lk(hw.guard);
            hw.doc["language_id"] = lang;
            if (save_setup_answered(fw, DOC_HARDWARE, reply) != 0)
                return -1;
        }
    }
    if (d.contains("first_use_flag")) {
        attr["first_use_flag"] = d["first_use_flag"];
        changed = true;
    }
    if (d.contains("ui_first_use_flag")) {
        attr["ui_first_use_flag"] = d["ui_first_use_flag"];
        changed = true;
    }
    if (changed && save_setup_answered(fw, DOC_SYSTEM, reply) != 0)
        return -1;
    return 0;
}

int set_sys_location_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    std::vector<std::pair<const char *, std::string>> given;
    for (const char *key : {"city", "country"})
        if (d.contains(key))
            given.push_back({key, d[key].get<std::string>()});
    Json &loc = object_member(fw.doc(DOC_SYSTEM), "location");
    bool changed = false;
    for (const auto &g : given)
        if (!loc.contains(g.first) || loc[g.first] != g.second) {
            loc[g.first] = g.second;
            changed = true;
        }
    if (changed && save_setup_answered(fw, DOC_SYSTEM, reply) != 0)
        return -1;
    return 0;
}

int set_kbd_panel_version(Framework &fw, Json &req, Json &reply) {
    const std::string version = data_of(req).at("kbd_panel_version").get<std::string>();
    Json &doc = fw.doc(DOC_SYSTEM);
    if (!doc.contains("sys_attr") || !doc["sys_attr"].is_object())
        return 0;
    Json &attr = doc["sys_attr"];
    if (!attr.contains("kbd_panel_version") || attr["kbd_panel_version"] == version)
        return 0;
    attr["kbd_panel_version"] = version;
    return save_setup_answered(fw, DOC_SYSTEM, reply) != 0 ? -1 : 0;
}

const ApiOptionTable kSysAttrOptions = {
    {
        {"get_sys_attr_info", get_sys_attr_info},
        {"get_sys_all_info", get_sys_all_info},
        {"set_sys_attr_info", set_sys_attr_info},
        {"set_sys_location_info", set_sys_location_info},
        {"set_kbd_panel_version", set_kbd_panel_version},
    },
    error_reply,
};

// ---- sys_language, sys_ui -----------------------------------------------------

int get_sys_language_info(Framework &fw, Json &, Json &reply) {
    reply["data"]["language_id"] = fw.doc(DOC_SYSTEM).at("sys_attr").at("language_id");
    return 0;
}

const ApiOptionTable kLanguageOptions = {{{"get_sys_language_info", get_sys_language_info}}, error_reply};

int get_sysui_layout(Framework &fw, Json &req, Json &reply) {
    const Json &doc = fw.doc(DOC_SYSTEM);
    if (!doc.contains("ui_layout"))
        return error_reply(fw, req, reply);
    reply["data"]["ui_layout"] = doc["ui_layout"];
    return 0;
}

int set_sysui_layout(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    if (!d.is_object())
        return error_reply(fw, req, reply);
    fw.doc(DOC_SYSTEM)["ui_layout"] = d.contains("ui_layout") ? d["ui_layout"] : Json();
    return save_setup_answered(fw, DOC_SYSTEM, reply) != 0 ? -1 : 0;
}

const ApiOptionTable kSysUiOptions = {
    {
        {"get_sysui_layout", get_sysui_layout},
        {"set_sysui_layout", set_sysui_layout},
    },
    error_reply,
};

// ---- tally_led ------------------------------------------------------------------

int get_tally_led_info(Framework &fw, Json &, Json &reply) {
    reply["data"] = fw.doc(DOC_SYSTEM).at("tally_led");
    return 0;
}

int get_tally_led_color(Framework &, Json &, Json &reply) {
    reply["data"]["color_id"] = PanelLED_get_mode();
    return 0;
}

// The lamp's driver follows the GlobalParams tally block; its fourth word
// is not ours and goes back as it was.
void publish_tally(const std::function<void(GlobalParams &)> &edit) {
    GlobalParams gp;
    global_params_get(&gp);
    edit(gp);
    global_params_set(&gp, GP_TALLY);
}

// The lamp's modes (0 automatic, 1 fixed, 2 NDI tally, 3 rainbow, 4 the
// device's status) and its colours, the line sets' states 0 to 5.
constexpr int kTallyModeMax = 4;
constexpr int kTallyColourMax = 5;

int set_tally_led_switch(Framework &fw, Json &req, Json &reply) {
    const std::optional<int> given = api_data_within(req, "switch", 0, 1);
    if (!given)
        return error_reply(fw, req, reply);
    const int on = *given;
    object_member(fw.doc(DOC_SYSTEM), "tally_led")["switch"] = on;
    publish_tally([&](GlobalParams &gp) { gp.tally_switch = on; });
    return 0;
}

int set_tally_led_info(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    const std::optional<int> given_mode = api_member_within(d, "mode_id", 0, kTallyModeMax);
    const std::optional<int> given_color = api_member_within(d, "color_id", 0, kTallyColourMax);
    if ((d.contains("mode_id") && !given_mode) || (d.contains("color_id") && !given_color))
        return error_reply(fw, req, reply);
    Json &tally = object_member(fw.doc(DOC_SYSTEM), "tally_led");
    const int mode = given_mode ? *given_mode : api_int_member(tally, "mode_id", 0);
    const int color = given_color ? *given_color : api_int_member(tally, "color_id", 0);
    tally["mode_id"] = mode;
    tally["color_id"] = color;
    publish_tally([&](GlobalParams &gp) {
        gp.tally_mode_id = mode;
        gp.tally_color_id = color;
    });
    return 0;
}

const ApiOptionTable kTallyOptions = {
    {
        {"get_tally_led_info", get_tally_led_info},
        {"get_tally_led_color", get_tally_led_color},
        {"set_tally_led_switch", set_tally_led_switch},
        {"set_tally_led_info", set_tally_led_info},
    },
    group_does_nothing,
};

// ---- lcd (the LCD program's brightness, status-page lock, flip and sleep) ------

int get_lcd_info(Framework &fw, Json &, Json &reply) {
    reply["data"] = object_member(fw.doc(DOC_SYSTEM), "lcd");
    return 0;
}

// The members the LCD program sends, each with its range: the brightness,
// the status-page lock, the mark that the brightness is the screen's
// dimming or waking ("sleep_bright" 1), the flip ("lcd_revolve_mode"
// {"select_id"}: 0 follows the gravity sensor, 1 normal, 2 flipped) and
// the sleep time in minutes ("LCD_sleep", 0 none).
struct LcdMember {
    const char *key;
    int lo, hi;
    bool select_id;
};
constexpr LcdMember kLcdMembers[] = {
    {"lcd_bright", 0, 100, false}, {"lock_stat", 0, 1, false},       {"sleep_bright", 0, 1, false},
    {"lcd_revolve_mode", 0, 2, true}, {"LCD_sleep", 0, 30, false},
};

const LcdMember *lcd_member(const std::string &key) {
    for (const LcdMember &m : kLcdMembers)
        if (key == m.key)
            return &m;
    return nullptr;
}

bool lcd_value_valid(const LcdMember &m, const Json &v) {
    if (!m.select_id)
        return api_int_within(v, m.lo, m.hi).has_value();
    return v.is_object() && v.size() == 1 && api_member_within(v, "select_id", m.lo, m.hi);
}

// Only the members present change; a member the LCD program does not send,
// or one of the wrong type or range, stores nothing of the request. A
// brightness marked "sleep_bright" 1 is the screen's dimming or waking, not
// the user's choice: it is not kept, so a dimmed or standby screen does not
// come back at its dimmed brightness.
int set_lcd_info(Framework &fw, Json &req, Json &reply) {
    auto data = req.find("data");
    if (data == req.end() || !data->is_object() || data->empty())
        return error_reply(fw, req, reply);
    for (auto it = data->begin(); it != data->end(); ++it) {
        const LcdMember *m = lcd_member(it.key());
        if (!m || !lcd_value_valid(*m, it.value()))
            return error_reply(fw, req, reply);
    }
    const bool passing = data->value("sleep_bright", 0) == 1;
    Json &lcd = object_member(fw.doc(DOC_SYSTEM), "lcd");
    for (auto it = data->begin(); it != data->end(); ++it) {
        if (it.key() == "sleep_bright" || (passing && it.key() == "lcd_bright"))
            continue;
        lcd[it.key()] = it.value();
    }
    if (data->contains("lcd_revolve_mode"))
        lcd_revolve_mode_publish(fw.doc(DOC_SYSTEM));
    return 0;
}

// The LCD program's theme (0 or 1), in "lcd" beside the brightness.
int get_lcd_theme(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_SYSTEM);
    auto lcd = doc.find("lcd");
    const int theme = lcd != doc.end() && lcd->is_object() ? api_int_member(*lcd, "lcd_theme_id", 0) : 0;
    reply["data"] = {{"lcd_theme_id", theme}};
    return 0;
}

int set_lcd_theme(Framework &fw, Json &req, Json &reply) {
    const std::optional<int> theme = api_data_within(req, "lcd_theme_id", 0, 1);
    if (!theme)
        return error_reply(fw, req, reply);
    object_member(fw.doc(DOC_SYSTEM), "lcd")["lcd_theme_id"] = *theme;
    return 0;
}

// The gesture guide's record, which the LCD program reads whole and writes
// back whole: "force_show" (1: every guide every time), "shown_counts" (how
// often each guide, by its id, was shown) and "max_count" (how often a guide
// is shown at most). It is kept as the program sent it and answered so.
constexpr const char *kGestureGuide = "gesture_guide";
// Guide ids run from 0 to 6; a longer list is still a record, but not one
// of any length.
constexpr size_t kGestureCountsMax = 64;
constexpr int kCountMax = 2147483647;

// The factory record, for settings that hold none.
Json factory_gesture_guide() {
    return {{"force_show", 0}, {"shown_counts", Json::array({0, 0, 0, 0, 0, 0, 0})}, {"max_count", 1}};
}

bool gesture_guide_valid(const Json &g) {
    if (!g.is_object() || g.size() != 3)
        return false;
    auto force = g.find("force_show"), counts = g.find("shown_counts"), max = g.find("max_count");
    if (force == g.end() || counts == g.end() || max == g.end())
        return false;
    if (!api_int_within(*force, 0, 1) || !api_int_within(*max, 0, kCountMax) || !counts->is_array() ||
        counts->size() > kGestureCountsMax)
        return false;
    return std::all_of(counts->begin(), counts->end(),
                       [](const Json &n) { return api_int_within(n, 0, kCountMax).has_value(); });
}

int get_gesture_guide(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_SYSTEM);
    auto g = doc.find(kGestureGuide);
    reply["data"] = g != doc.end() && gesture_guide_valid(*g) ? *g : factory_gesture_guide();
    return 0;
}

int set_gesture_guide(Framework &fw, Json &req, Json &reply) {
    auto data = req.find("data");
    if (data == req.end() || !gesture_guide_valid(*data))
        return error_reply(fw, req, reply);
    fw.doc(DOC_SYSTEM)[kGestureGuide] = *data;
    return 0;
}

const ApiOptionTable kLcdOptions = {
    {
        {"get_lcd_info", get_lcd_info},
        {"set_lcd_info", set_lcd_info},
        {"get_lcd_theme", get_lcd_theme},
        {"set_lcd_theme", set_lcd_theme},
        {"get_gesture_guide", get_gesture_guide},
        {"set_gesture_guide", set_gesture_guide},
    },
    error_reply,
};

// ---- lowpower_sleep_mode (the LCD program's automatic standby, 0 or 1) ---------

int get_lowpower_sleep_mode(Framework &fw, Json &, Json &reply) {
    reply["data"] = {{"lowpower_sleep_mode", api_int_member(fw.doc(DOC_SYSTEM), "lowpower_sleep_mode", 0)}};
    return 0;
}

int set_lowpower_sleep_mode(Framework &fw, Json &req, Json &reply) {
    const std::optional<int> mode = api_data_within(req, "lowpower_sleep_mode", 0, 1);
    if (!mode)
        return error_reply(fw, req, reply);
    fw.doc(DOC_SYSTEM)["lowpower_sleep_mode"] = *mode;
    return 0;
}

const ApiOptionTable kLowpowerSleepOptions = {
    {
        {"get_lowpower_sleep_mode", get_lowpower_sleep_mode},
        {"set_lowpower_sleep_mode", set_lowpower_sleep_mode},
    },
    error_reply,
};

// ---- remote_ctrl ----------------------------------------------------------------

int get_remote_crtl_info(Framework &fw, Json &, Json &reply) {
    reply["data"] = fw.doc(DOC_SYSTEM).at("remote_ctrl");
    return 0;
}

// A position in "addr_list"; an integer outside the list changes nothing
// and is still answered "succeed", any other value is refused.
int set_remote_crtl_addr(Framework &fw, Json &req, Json &reply) {
    const Json &v = data_of(req).at("remote_ctrl_addr");
    if (!v.is_number_integer())
        return error_reply(fw, req, reply);
    Json &rc = object_member(fw.doc(DOC_SYSTEM), "remote_ctrl");
    const size_t n = rc.contains("addr_list") && rc["addr_list"].is_array() ? rc["addr_list"].size() : 0;
    if (const std::optional<int> addr = api_int_within(v, 1, static_cast<int>(std::min<size_t>(n, INT_MAX)))) {
        rc["addr"] = *addr;
        if (*addr <= 4)
            remote_ctrl_address_set(*addr);
    }
    return 0;
}

std::atomic<int> g_remote_addr{1};

// The remote's start or stop waits for the entry to save and let go of the
// system guard: the stop joins a handler that may be waiting for it.
thread_local int t_remote_switch = -1;

int set_remote_crtl_switch(Framework &fw, Json &req, Json &reply) {
    const std::optional<int> given = api_data_within(req, "remote_ctrl_switch", 0, 1);
    if (!given)
        return error_reply(fw, req, reply);
    const int on = *given;
    object_member(fw.doc(DOC_SYSTEM), "remote_ctrl")["switch"] = on;
    t_remote_switch = on == 1 ? 1 : 0;
    return 0;
}

const ApiOptionTable kRemoteOptions = {
    {
        {"get_remote_crtl_info", get_remote_crtl_info},
        {"set_remote_crtl_addr", set_remote_crtl_addr},
        {"set_remote_crtl_switch", set_remote_crtl_switch},
    },
    group_does_nothing,
};

// ---- account --------------------------------------------------------------------

constexpr const char *kDefaultUser = "admin";

// The web account of index 0 back to the device's default login, the
// password the product settings give every default login of the device.
// Only the device's own programs may ask (the IR remote's service
// combination goes through the web service on loopback): from the LAN it
// would hand anyone the login. The other accounts are kept.
int recover_default_account(Framework &fw, Json &req, Json &reply) {
    if (!api_caller_is_local()) {
        LOGE("account: default account recovery refused to a client elsewhere\n");
        reply_set(reply, RSP_OPERATION_NOT_SUPPORTED, ST_NOT_SUPPORTED);
        return -1;
    }
    const Json product = fw.copy_of(DOC_PRODUCT);
    const auto pw = product.find("camera_default_password");
    if (pw == product.end() || !pw->is_string() || pw->get_ref<const std::string &>().empty()) {
        // No account is made up with a password of ours.
        LOGE("account: no default password in the product settings; accounts kept\n");
        return error_reply(fw, req, reply);
    }
    Json &doc = fw.doc(DOC_SYSTEM);
    if (!doc.contains("accounts") || !doc["accounts"].is_array())
        doc["accounts"] = Json::array();
    Json &accounts = doc["accounts"];
    const Json account = {{"index", 0}, {"username", kDefaultUser}, {"password", *pw}};
    auto first = std::find_if(accounts.begin(), accounts.end(), [](const Json &a) {
        return a.is_object() && a.contains("index") && a["index"].is_number_integer() && a["index"] == 0;
    });
    if (first != accounts.end())
        *first = account;
    else
        accounts.insert(accounts.begin(), account);
    LOGD("account: default account recovered for user %s\n", kDefaultUser);
    return 0;
}

const ApiOptionTable kAccountOptions = {{{"recover_default_account", recover_default_account}}, error_reply};

// ---- log ------------------------------------------------------------------------

int process_id_of(const Json &req) { return data_of(req).at("process_id").get<int>(); }

int get_log_downloadpath(Framework &, Json &req, Json &reply) {
    reply["data"]["log_path"] = log_download_path(process_id_of(req));
    return 0;
}

int get_log_tail100(Framework &fw, Json &req, Json &reply) {
    const std::string path = log_file_path(process_id_of(req));
    if (path.empty())
        return error_reply(fw, req, reply);
    reply["data"]["log_tail100"] = log_tail_text(fs_path(path), 100, kLogTailMax);
    return 0;
}

int get_logsave_flag(Framework &, Json &, Json &reply) {
    reply["data"]["save_flag"] = log_get_save();
    return 0;
}

int modify_logsave_flag(Framework &fw, Json &req, Json &reply) {
    const std::optional<int> given = api_data_within(req, "save_flag", 0, 1);
    if (!given)
        return error_reply(fw, req, reply);
    const int on = *given;
    log_set_save(on);
    fw.doc(DOC_SYSTEM)["log_save_enable"] = on;
    return save_setup_answered(fw, DOC_SYSTEM, reply) != 0 ? -1 : 0;
}

int remove_all_logfile(Framework &, Json &, Json &reply) {
    if (log_remove_files() < 0) {
        reply_set(reply, "The save_flag was not closed before removing the log.", "80008");
        return -1;
    }
    return 0;
}

const ApiOptionTable kLogOptions = {
    {
        {"get_log_downloadpath", get_log_downloadpath},
        {"get_log_tail100", get_log_tail100},
        {"get_logsave_flag", get_logsave_flag},
        {"modify_logsave_flag", modify_logsave_flag},
        {"remove_all_logfile", remove_all_logfile},
    },
    error_reply,
};

// ---- fan ------------------------------------------------------------------------

int hardware_int(Framework &fw, const char *key, int dflt) {
    const Json hw = fw.get_hardware_setup();
    return hw.contains(key) && hw[key].is_number_integer() ? hw[key].get<int>() : dflt;
}

int get_fan_param(Framework &, Json &, Json &reply) {
    float max = 0, min = 0;
    int stop = 0;
    fan_get_param(&max, &min, &stop);
    reply["data"] = {{"stop_c_flag", stop}, {"cputemp_max", max}, {"cputemp_min", min}};
    return 0;
}

// A fan the start-up left off stays off (fan_set_param restarts only a
// channel the fan set up): its channel may drive something else.
int set_fan_param(Framework &fw, Json &req, Json &reply) {
    const Json &d = data_of(req);
    const std::optional<int> stop = api_member_within(d, "stop_c_flag", 0, 1);
    if (!stop)
        return error_reply(fw, req, reply);
    const float max = d.at("cputemp_max").get<float>();
    const float min = d.at("cputemp_min").get<float>();
    return fan_set_param(*stop, max, min) != 0 ? error_reply(fw, req, reply) : 0;
}

int get_fan_duty(Framework &, Json &, Json &reply) {
    reply["data"]["duty"] = fan_get_duty();
    return 0;
}

int set_fan_duty(Framework &fw, Json &req, Json &reply) {
    // Per mille.
    const std::optional<int> duty = api_data_within(req, "duty", 0, 1000);
    if (!duty)
        return error_reply(fw, req, reply);
    fan_set_duty(*duty);
    return 0;
}

int get_fan_mode(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_SYSTEM);
    int mode = 0;
    if (doc.contains("fan") && doc["fan"].is_object() && doc["fan"].contains("mode") &&
        doc["fan"]["mode"].is_number_integer())
        mode = doc["fan"]["mode"].get<int>();
    reply["data"]["mode"] = mode;
    return 0;
}

int set_fan_mode(Framework &fw, Json &req, Json &reply) {
    const std::optional<int> mode = api_data_within(req, "mode", 0, 2);
    if (!mode)
        return error_reply(fw, req, reply);
    object_member(fw.doc(DOC_SYSTEM), "fan")["mode"] = *mode;
    fan_set_mode(*mode);
    return 0;
}

int set_fan_enable(Framework &fw, Json &req, Json &reply) {
    const std::optional<int> on = api_data_within(req, "fan_enable", 0, 1);
    if (!on)
        return error_reply(fw, req, reply);
    if (PWM_Off_On2(hardware_int(fw, "fan_pwmnum", 7), *on) != 0)
        return error_reply(fw, req, reply);
    return 0;
}

const ApiOptionTable kFanOptions = {
    {
        {"get_fan_param", get_fan_param},
        {"set_fan_param", set_fan_param},
        {"get_fan_duty", get_fan_duty},
        {"set_fan_duty", set_fan_duty},
        {"get_fan_mode", get_fan_mode},
        {"set_fan_mode", set_fan_mode},
        {"set_fan_enable", set_fan_enable},
    },
    error_reply,
};

// A group's opt run from its table; the answer's result.
int run_opt(const ApiOptionTable &table, Framework &fw, Json &req, Json &reply) {
    return table.run(opt_of(req), fw, req, reply);
}

} // namespace

int system_attr_funtion(Framework &fw, Json &req, Json &reply) { return run_opt(kSysAttrOptions, fw, req, reply); }
int system_language_funtion(Framework &fw, Json &req, Json &reply) {
    return run_opt(kLanguageOptions, fw, req, reply);
}
int system_sysui_layout_funtion(Framework &fw, Json &req, Json &reply) {
    return run_opt(kSysUiOptions, fw, req, reply);
}
int system_tally_led_funtion(Framework &fw, Json &req, Json &reply) { return run_opt(kTallyOptions, fw, req, reply); }
int system_lcd_funtion(Framework &fw, Json &req, Json &reply) { return run_opt(kLcdOptions, fw, req, reply); }

void lcd_revolve_mode_publish(const Json &system_doc) {
    int mode = 0;
    auto lcd = system_doc.find("lcd");
    if (lcd != system_doc.end() && lcd->is_object()) {
        auto m = lcd->find("lcd_revolve_mode");
        if (m != lcd->end() && m->is_object())
            mode = api_int_member(*m, "select_id", 0);
    }
    GlobalParams gp;
    global_params_get(&gp);
    gp.display_rotation.lcd_revolve_mode = mode;
    global_params_set(&gp, GP_DISPLAY_ROTATION);
}
int system_lowpower_sleep_funtion(Framework &fw, Json &req, Json &reply) {
    return run_opt(kLowpowerSleepOptions, fw, req, reply);
}
int system_remote_ctrl_funtion(Framework &fw, Json &req, Json &reply) {
    return run_opt(kRemoteOptions, fw, req, reply);
}
int system_account_funtion(Framework &fw, Json &req, Json &reply) { return run_opt(kAccountOptions, fw, req, reply); }

int remote_ctrl_address() { return g_remote_addr.load(); }
void remote_ctrl_address_set(int addr) { g_remote_addr.store(addr); }

void system_remote_switch_apply(Framework &fw) {
    const int on = t_remote_switch;
    t_remote_switch = -1;
    if (on == 1)
        system_hooks().remote_server_init(fw);
    else if (on == 0)
        system_hooks().remote_server_exit();
}
int system_log_funtion(Framework &fw, Json &req, Json &reply) { return run_opt(kLogOptions, fw, req, reply); }
int system_fan_funtion(Framework &fw, Json &req, Json &reply) { return run_opt(kFanOptions, fw, req, reply); }

namespace {

// What the model has, as the user-interface programs ask it of the
// hardware description: its audio inputs by their "ai_type" ids (0 line
// in, 1 microphone, 2 HDMI, 3 USB) in the order a picker lists them, the
// bluetooth remote (the models that run the bluetooth service pair it) and
// the fan whose mode is set (the regulated fans of control types 2 and 3).
// The HDMI boxes and the recorders take the sound of their HDMI input, the
// line input and a USB microphone, as the boxes' front panel offers them;
// the other models their line input and microphone.
Json hardware_functions(int product_id) {
    const bool hdmi_in = is_hdmi_box_product(product_id) || is_endecoder_product(product_id);
    const int fan = product_config().fan_control_type;
    return {{"audio_input_source_list", hdmi_in ? Json::array({2, 0, 3}) : Json::array({0, 1})},
            {"remote_switch", bluetooth_service_product(product_id)},
            {"fan_type_14k_switch", fan == 2 || fan == 3}};
}

} // namespace

int system_hardware_version_funtion(Framework &fw, Json &, Json &reply) {
    const Json &doc = fw.doc(DOC_SYSTEM);
    Json version = "";
    if (doc.contains("sys_attr") && doc["sys_attr"].is_object() && doc["sys_attr"].contains("hardware_version"))
        version = doc["sys_attr"]["hardware_version"];
    reply["data"] = {{"hardware_version", version}, {"functions", hardware_functions(fw.get_product_id())}};
    return 0;
}

double dashboard_rate(double mbps) { return double(static_cast<long long>(0.5 + mbps * 100)) / 100; }

namespace {

// A number as the JSON library writes a double: "null" when not finite,
// else the shortest text that reads back as the same double.
void append_json_number(std::string &out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    const char *end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(end - buf));
}

// A text member whose value needs no escaping (digits and separators).
void append_plain_member(std::string &out, const char *key, const std::string &value) {
    out += '"';
    out += key;
    out += "\":\"";
    out += value;
    out += '"';
}

} // namespace

// Written as text: the report is polled, and building it as a JSON tree to
// dump it at once cost more than gathering it. The bytes are those the tree
// would dump to.
std::string dashboard_data_text() {
    std::string out;
    out.reserve(512);
    out += '{';
    append_plain_member(out, "persistent_time", get_uptime_hms());
    out += ',';
    append_plain_member(out, "device_strat_time", get_device_start_time());
    out += ",\"memory_info\":";
    out += get_memory_info_text();
    out += ",\"cpu_payload\":";
    append_json_number(out, get_cpu_usage());
    out += ",\"cpu_temp\":";
    append_json_number(out, get_cpu_temp());
    out += ",\"network_info\":{";
    static const char *const kInterfaces[] = {"eth0", "wlan0", "wlan1"};
    constexpr size_t kCount = sizeof kInterfaces / sizeof kInterfaces[0];
    double rx[kCount] = {}, tx[kCount] = {};
    get_net_speeds(kInterfaces, kCount, rx, tx);
    for (size_t i = 0; i < kCount; ++i) {
        out += i ? ",\"" : "\"";
        out += kInterfaces[i];
        out += "\":{\"rx_mbps\":";
        append_json_number(out, dashboard_rate(rx[i]));
        out += ",\"tx_mbps\":";
        append_json_number(out, dashboard_rate(tx[i]));
        out += '}';
    }
    out += "}}";
    return out;
}

// Messages and the local socket take the report as JSON.
int system_status_getinfo(Framework &, Json &, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    reply["data"] = json_parse<Json>(dashboard_data_text());
    return 0;
}

// Read from the end: a log of any size costs the blocks that hold its last
// lines. tail's rule: a last line without its newline still counts.
std::string log_tail_text(const std::string &path, int lines, size_t max) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string out;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && lines > 0) {
        const off_t size = st.st_size;
        off_t start = 0;
        off_t end = size;
        char last = 0;
        if (::pread(fd, &last, 1, size - 1) == 1 && last == '\n')
            --end;
        int seen = 0;
        std::vector<char> block(64 * 1024);
        bool found = false, failed = false;
        while (end > 0 && !found) {
            const off_t from = std::max<off_t>(0, end - off_t(block.size()));
            const ssize_t n = ::pread(fd, block.data(), size_t(end - from), from);
            if (n <= 0) {
                LOGE("Read from log fp failure:%s\n", std::strerror(n < 0 ? errno : EIO));
                failed = true;
                break;
            }
            for (ssize_t i = n - 1; i >= 0; --i)
                if (block[size_t(i)] == '\n' && ++seen == lines) {
                    start = from + i + 1;
                    found = true;
                    break;
                }
            end = from;
        }
        const size_t want = failed ? 0 : std::min<size_t>(max, size_t(size - start));
        out.resize(want);
        size_t got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd, &out[got], want - got, start + off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0)
                    LOGE("Read from log fp failure:%s\n", std::strerror(errno));
                break;
            }
            got += size_t(n);
        }
        out.resize(got);
    }
    if (::close(fd) != 0)
        LOGE("close log fp failure.\n");
    return out;
}
