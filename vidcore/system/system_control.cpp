// The /system groups "syscontrol" and "workmode". Standby does not stop the
// media core here: the handler asks the runtime monitor (the request word)
// and waits for the running flag the monitor writes. A work-mode change
// stores the mode, stops the record tasks and asks the monitor for a
// restart, which applies the pending change. Both /system entries call
// them under the system_setup guard; system_setup saves after them.
#include "system.h"

#include "../board/board.h"
#include "api_entry.h"
#include "api_options.h"
#include "board_io.h"
#include "framework.h"
#include "global_params.h"
#include "hostroot.h"
#include "log.h"
#include "product_config.h"
#include "utils.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char *kStandbyFlag = "/tmp/web_enter_standby_flag";
const char *kApiUseFlag = "/tmp/http_api_use_flag";
const char *kIdleFlag = "/tmp/business_idle_flag";
const char *kNoChargeFlag = "/tmp/axp233_disable_charge_mode_flag";
const char *kSupervisorSignal = "/mnt/appsconfig/config/supervisor_camera_signal.conf";

// Set while the record tasks stop for a change to decoder mode.
std::atomic<bool> g_workmode_busy{false};

int no_preset_call(Framework &, const Json &, int) { return -1; }
int no_record_tasks() { return 0; }
void sync_files() { ::sync(); }
void wait_ms(int ms) { sleep_ms(ms); }

SystemControlSeams real_seams() {
    SystemControlSeams p{};
    p.axp233_get_status = axp233_get_status;
    p.axp233_poweroff = axp233_poweroff;
    p.axp233_factory_mode = axp233_factory_mode;
    p.ltchips_set_output_mode = ltchips_set_output_mode;
    p.sync = sync_files;
    p.sleep_ms = wait_ms;
    return p;
}

SystemControlSeams &peers() { return system_control_seams().live(); }
SystemControlHooks &hooks() { return system_control_hooks().live(); }

bool exists(const char *device_path) { return access(fs_path(device_path).c_str(), F_OK) == 0; }

// Open to everyone whatever the umask: the web service and the panel
// programs, running as other users, read and remove the flags.
void create_flag(const char *device_path) {
    int fd = open(fs_path(device_path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    fchmod(fd, 0666);
    close(fd);
}

// The camera's supervisor reads "0" in standby and "1" awake. Written as
// the file itself, not through a shell.
void supervisor_signal(int product_id, const char *value) {
    if (!is_camera_product(product_id))
        return;
    int fd = open(fs_path(kSupervisorSignal).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const std::string text = std::string(value) + "\n";
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
}

// The LCD backlight: the value into the sysfs node when the model has one,
// else as the duty of the backlight's PWM channel.
void backlight_set(const ProductConfig &cfg, int node_value, int duty) {
    if (!cfg.lcd_backlight)
        return;
    if (!cfg.lcd_brightness_node_used) {
        pwm_set_duty(cfg.lcd_backlight_pwm, duty);
        return;
    }
    int fd = bio_open(fs_path(cfg.lcd_brightness_node).c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) {
        LOGE("Failed to open LCD brightness node: %s\n", cfg.lcd_brightness_node.c_str());
        return;
    }
    const std::string text = std::to_string(node_value);
    bio_write(fd, text.data(), text.size());
    bio_close(fd);
}

bool hold_mode_product(int pid) {
    for (int p : {1, 21, 27, 28, 29, 32, 35, 41})
        if (p == pid)
            return true;
    return false;
}

void standby_indication(const ProductConfig &cfg, int pid, int on) {
    if (cfg.panel_led)
        PanelLED_hold_indicate(on);
    if (hold_mode_product(pid))
        PanelLED_hold_mode(on);
}

// The API's standby: the output-activity word of the LCD's sleep goes to 0,
// the other words stay.
void clear_lcd_sleep_word() {
    GlobalParams img;
    global_params_image_init(&img);
    int32_t words[ACT_WORD_COUNT];
    std::memcpy(words, &img.activity, sizeof words);
    words[ACT_LCD_SLEEP] = 0;
    std::memcpy(&img.activity, words, sizeof words);
    global_params_set(&img, GP_ACTIVITY);
}

// Up to 8 s for the runtime monitor: the reply waits, it never fails.
void wait_run_status(Framework &fw, int wanted) {
    for (int i = 0; i < 8 && fw.run_status.load() != wanted; ++i)
        peers().sleep_ms(1000);
}

int power_off(Framework &fw, Json &req, Json &) {
    if (fw.run_status.load() == 0)
        return 0;
    // Read before anything changes: a "source" of another type is refused
    // by the entry's exception reply.
    const std::string source = req.contains("source") ? req["source"].get<std::string>() : "api";
    const int pid = fw.get_product_id();
    const ProductConfig &cfg = product_config();
    LOGD("Entering in standby mode.\n");
    supervisor_signal(pid, "0");
    if (source == "api") {
        create_flag(kStandbyFlag);
        if (!exists(kApiUseFlag))
            create_flag(kApiUseFlag);
        clear_lcd_sleep_word();
    }
    fw.mpp_request = 2;
    if (is_ptz_product(pid))
        hooks().ptz_call_preset(fw, Json::object(), 5);
    standby_indication(cfg, pid, 1);
    backlight_set(cfg, 10, 1);
    wait_run_status(fw, 0);
    return 0;
}

int power_on(Framework &fw, Json &, Json &) {
    if (fw.run_status.load() == 1)
        return 0;
    const int pid = fw.get_product_id();
    const ProductConfig &cfg = product_config();
    LOGD("Exiting from standby mode.\n");
    fw.mpp_request = 1;
    if (is_ptz_product(pid))
        hooks().ptz_call_preset(fw, Json::object(), cfg.home_preset0 ? 3 : 1);
    standby_indication(cfg, pid, 0);
    if (cfg.lcd_backlight) {
        const Json &sys = fw.doc(DOC_SYSTEM);
        int bright = cfg.lcd_brightness;
        if (sys.contains("lcd") && sys["lcd"].is_object())
            bright = api_int_member(sys["lcd"], "lcd_bright", bright);
        backlight_set(cfg, bright > 10 ? bright : 10, bright);
    }
    wait_run_status(fw, 1);
    supervisor_signal(pid, "1");
    for (const char *flag : {kIdleFlag, kStandbyFlag})
        if (exists(flag))
            unlink(fs_path(flag).c_str());
    return 0;
}

int get_run_status(Framework &fw, Json &, Json &reply) {
    reply["data"] = {{"run_status", fw.run_status.load()}};
    return 1;
}

bool has_data_key(const Json &req, const char *key) {
    return req.contains("data") && req["data"].is_object() && req["data"].contains(key);
}

int set_beep_status(Framework &fw, Json &req, Json &reply) {
    if (!has_data_key(req, "beep_switch"))
        return 0;
    const std::optional<int> on = api_data_within(req, "beep_switch", 0, 1);
    if (!on) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    fw.doc(DOC_SYSTEM)["beep_switch"] = *on;
    product_config().beep_enabled = *on == 1;
    return 0;
}

int get_beep_status(Framework &fw, Json &, Json &reply) {
    reply["data"] = {{"beep_switch", api_int_member(fw.doc(DOC_SYSTEM), "beep_switch", 0)}};
    return 1;
}

int get_power_info(Framework &, Json &, Json &reply) {
    Axp233Status st{};
    peers().axp233_get_status(&st);
    Json data = Json::object();
    data["battery_ratio"] = st.gauge_valid == 1 ? st.battery_ratio : 0;
    data["axp233_overheate_flag"] = st.overtemp;
    data["acin_available"] = st.acin_exist == 1 && st.acin_avail == 1 ? 1 : 0;
    data["disable_charge_mode"] = exists(kNoChargeFlag) ? 1 : 0;
    data["vbat_direction"] = st.overtemp == 1 ? 0 : st.vbat_direction;
    reply["data"] = data;
    return 1;
}

int shutdown(Framework &, Json &, Json &) {
    peers().axp233_poweroff();
    return 0;
}

int get_lowpower_info(Framework &fw, Json &, Json &reply) {
    const Json &sys = fw.doc(DOC_SYSTEM);
    int mode = 0;
    if (sys.contains("lowpower_mode") && sys["lowpower_mode"].is_object())
        mode = api_int_member(sys["lowpower_mode"], "mode_id", 0);
    reply["data"] = {{"lowpower_mode", mode}};
    return 1;
}

int set_lowpower_info(Framework &fw, Json &req, Json &reply) {
    if (!has_data_key(req, "lowpower_mode"))
        return 0;
    // The output chips' modes 0, 1 and 2.
    const std::optional<int> given = api_data_within(req, "lowpower_mode", 0, 2);
    if (!given) {
        reply_set(reply, "error", ST_PARAM);
        return -1;
    }
    const int mode = *given;
    peers().ltchips_set_output_mode(mode);
    Json &sys = fw.doc(DOC_SYSTEM);
    if (!sys.contains("lowpower_mode") || !sys["lowpower_mode"].is_object())
        sys["lowpower_mode"] = Json::object();
    sys["lowpower_mode"]["mode_id"] = mode;
    product_config().lowpower_output = mode != 2;
    return 0;
}

int factory_mode(Framework &, Json &, Json &) {
    peers().axp233_factory_mode(1);
    return 0;
}

int control_does_nothing(Framework &, Json &, Json &) { return 0; }

const ApiOptionTable kControlOptions = {
    {
        {"power_off", power_off},
        {"power_on", power_on},
        {"get_run_status", get_run_status},
        {"set_beep_status", set_beep_status},
        {"get_beep_status", get_beep_status},
        {"get_power_info", get_power_info},
        {"Shutdown", shutdown},
        {"get_lowpower_info", get_lowpower_info},
        {"set_lowpower_info", set_lowpower_info},
        {"factory_mode", factory_mode},
    },
    control_does_nothing,
};

int get_workmode_id(Framework &fw, Json &, Json &reply) {
    reply["workmode_id"] = fw.get_workmode_id();
    return 1;
}

int get_mpp_status(Framework &fw, Json &, Json &reply) {
    const int mode = fw.get_workmode_id();
    Json data = {{"workmode_id", mode}};
    if (mode == 0)
        data["mpp_status"] = fw.encoder_started.load() ? 1 : 0;
    else if (mode == 1)
        data["mpp_status"] = fw.streamplay_ready.load() ? 1 : 0;
    reply["data"] = data;
    return 1;
}

int control_refuse(Json &reply, const char *status) {
    reply_set(reply, "error", status);
    return -1;
}

// The models that play streams to their outputs: the boxes and the
// joystick keyboard.
bool has_decoder_mode(int pid) { return is_box_product(pid) || pid == kKeyboardProductId; }

// Stops every record task before the decoder mode takes the media core;
// the busy flag tells others a change is under way meanwhile.
void stop_record_tasks() {
    g_workmode_busy = true;
    hooks().Record_exit_task_ChangeWorkmode();
    peers().sync();
    g_workmode_busy = false;
}

int change_workmode(Framework &fw, Json &req, Json &reply) {
    if (!has_decoder_mode(fw.get_product_id()) || fw.run_status.load() != 1)
        return control_refuse(reply, ST_PARAM);
    if (fw.restart_request.load() || g_workmode_busy.load())
        return control_refuse(reply, "80011");
    // 0 encoder, 1 decoder: anything else (another type, a fraction, a
    // number the mode cannot hold) is refused before anything is stored.
    const std::optional<int> given = api_data_within(req, "workmode_id", 0, 1);
    if (!given)
        return control_refuse(reply, ST_PARAM);
    const int wanted = *given;
    {
        std::lock_guard<std::recursive_mutex> lk(fw.document(DOC_PRODUCT).guard);
        Json &product = fw.doc(DOC_PRODUCT);
        if (api_int_member(product, "workmode_id", product_config().factory_workmode) == wanted)
            return control_refuse(reply, "80012");
        product["workmode_id"] = wanted;
        if (save_setup_answered(fw, DOC_PRODUCT, reply) != 0)
            return -1;
    }
    fw.pending_workmode_change = wanted == 1 ? 2 : 1;
    if (wanted == 1) {
        std::thread worker(stop_record_tasks);
        worker.join();
    } else {
        g_workmode_busy = false;
    }
    fw.restart_request = 1;
    LOGD("mpp_restart Done! \n");
    return 0;
}

const ApiOptionTable kWorkmodeOptions = {
    {
        {"get_workmode_id", get_workmode_id},
        {"get_mpp_status", get_mpp_status},
        {"change_workmode", change_workmode},
    },
    control_does_nothing,
};

} // namespace

SeamTable<SystemControlSeams> &system_control_seams() {
    static SeamTable<SystemControlSeams> table(real_seams());
    return table;
}

HookTable<SystemControlHooks> &system_control_hooks() {
    static HookTable<SystemControlHooks> table(SystemControlHooks{no_preset_call, no_record_tasks});
    return table;
}

int system_control_funtion(Framework &fw, Json &req, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    kControlOptions.run(req.at("opt").get<std::string>(), fw, req, reply);
    return 0;
}

int system_workmode_funtion(Framework &fw, Json &req, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    kWorkmodeOptions.run(req.at("opt").get<std::string>(), fw, req, reply);
    return 0;
}
