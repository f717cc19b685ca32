// The daemon's steps, in the order they run: what the Framework's
// construction hangs on it, then main's start-up before the API server.
#include "steps.h"

#include "framework.h"
#include "log.h"
#include "product_config.h"
#include "runtime_monitor.h"

#include "../board/board.h"
#include "../controller/controller.h"
#include "../input/input.h"
#include "../live/live.h"
#include "../media/media.h"
#include "../panel/panel.h"
#include "../player/player.h"
#include "../ptz/ptz.h"
#include "../record/record.h"
#include "../system/system.h"

namespace {

// ---- the media core ------------------------------------------------------

// The decoder work mode's rows; the encoder work mode's are the media
// core's own (media_core_steps).
bool decoder_mode(const Framework &fw) { return media_decoder_mode(fw); }

int mppcore_start_decoder(Framework &fw) {
    std::lock_guard<std::recursive_mutex> lk(fw.mpp_lock);
    media_core_imu_start(fw);
    int r = mediaplay_VO_init(fw);
    LOGD("streamplay_module_init !!!\n");
    r += streamplay_module_init(fw);
    LOGD("streamplay_module_init done !!!\n");
    // The media core runs: the player's changes are served and standby
    // can release it.
    fw.mpp_running = 1;
    return r;
}

int mppcore_release_decoder(Framework &fw) {
    std::lock_guard<std::recursive_mutex> lk(fw.mpp_lock);
    media_core_imu_stop(fw);
    LOGD("streamplay_module_exit !!!\n");
    streamplay_module_exit(fw);
    LOGD("streamplay_module_exit OK !!!\n");
    mediaplay_VO_release(fw);
    fw.mpp_running = 0;
    return 0;
}

// ---- the front panel -----------------------------------------------------

bool oled_panel(const Framework &fw) { return has_oled_panel(fw.get_product_id()); }
bool status_lcd(const Framework &fw) { return !oled_panel(fw) && product_config().status_lcd; }
bool no_panel(const Framework &fw) { return !oled_panel(fw) && !status_lcd(fw); }

int oled_panel_start(Framework &fw) {
    oed130_server_start(fw);
    return 0;
}

int status_lcd_start(Framework &fw) {
    fw.status_lcd = 1;
    lcd_set_product_config(&product_config());
    lcd_set_framework(&fw);
    if (lcd_start() < 0)
        fw.status_lcd = 0;
    return 0;
}

// The display thread stops before the Framework it reads goes away.
int status_lcd_stop(Framework &) {
    lcd_stop();
    return 0;
}

// ---- the table -----------------------------------------------------------

constexpr StepPhase kBuild = StepPhase::construction;
constexpr StepPhase kStart = StepPhase::start_up;

// Release positions of the start-up rows. The release is not the start
// order backward and stays as the daemon has always stopped: the servers
// that hand the media core's frames out stop first and the runtime monitor
// second, so nothing reads or restarts the media core while it is released;
// the rest follows in the order the subsystems' exits are written against.
enum Release {
    R_LOCAL_STREAM_SERVER = 1,
    R_RUNTIME_MONITOR,
    R_MPPCORE,
    R_MPP,
    R_LCD,
    R_INPUT,
    R_REMOTE,
    R_DISK_MONITOR,
    R_PTZKEYBOARD,
    R_PTZ_CONTROL,
    R_PTZ_MODULE,
    R_ORVIKCAM,
    R_SYSTEM,
};

FrameworkSteps make_steps() {
    auto product_cfg = [](auto set) { return [set](Framework &) { return set(&product_config()); }; };
    FrameworkSteps steps = {
        // The construction: its release is the start order backward.
        {kBuild, "record_set_product_config", product_cfg(record_set_product_config), "", {}, {}},
        {kBuild, "storage_set_product_config", product_cfg(storage_set_product_config), "", {}, {}},
        {kBuild, "disk_set_product_config", product_cfg(disk_set_product_config), "", {}, {}},
        {kBuild, "ptzctrl_module_init", ptzctrl_module_init, "ptzctrl_module_exit",
         [](Framework &) { return ptzctrl_module_exit(); }, {}},
        {kBuild, "set_local_http_port", [](Framework &fw) { return set_local_http_port(fw.http_port()); }, "", {},
         {}},
        // The rugged edition's operator lines go into its auxiliary log from
        // the start on (the monitors copy that file to the card and the USB
        // disk); it is closed with the Framework.
        {kBuild, "log_file_open", [](Framework &) { return log_file_open(); }, "log_file_close",
         [](Framework &) {
             log_file_close();
             return 0;
         },
         [](const Framework &fw) { return fw.get_product_id() == 5; }},
        // Product 5 restores its clock here, the others in system_init.
        {kBuild, "rtctime_to_sys",
         [](Framework &) {
             system_zone_from_root();
             rtctime_to_sys();
             return 0;
         },
         "", {}, [](const Framework &fw) { return fw.get_product_id() == 5; }},
        // Product 5 takes the settings file of its card or USB disk before the
        // board's panel blinks for it; LED 1 stays on when it changed them.
        {kBuild, "rugged_cnf_start", rugged_cnf_start, "", {},
         [](const Framework &fw) { return fw.get_product_id() == 5; }},
        {kBuild, "board_framework_init", board_framework_init, "board_framework_exit", board_framework_exit, {}},
        {kBuild, "rugged_status_led", rugged_status_led, "", {},
         [](const Framework &fw) { return fw.get_product_id() == 5; }},
        {kBuild, "ptzkeyboard_api_init", ptzkeyboard_api_init, "ptzkeyboard_api_exit",
         [](Framework &) { return ptzkeyboard_api_exit(); }, {}},
        {kBuild, "ctrl_list_api_init", ctrl_list_api_init, "ctrl_list_api_exit",
         [](Framework &) { return ctrl_list_api_exit(); }, {}},

        // main's start-up, before the API server.
        {kStart, "system_init", system_init, "system_release", system_release, {}, R_SYSTEM},
        {kStart, "disk_moniter_init", disk_moniter_init, "disk_monitor_exit", disk_monitor_exit, {},
         R_DISK_MONITOR},
        {kStart, "remote_server_init", remote_server_init, "remote_server_exit",
         [](Framework &) { return remote_server_exit(); }, {}, R_REMOTE},
        {kStart, "input_init", input_init, "input_server_exit", [](Framework &) { return input_server_exit(); },
         {}, R_INPUT},
        // Every product logs the panel step, the ones without a panel too.
        {kStart, "lcd_init", oled_panel_start, "lcd_exit", [](Framework &) { return oed130_server_stop(); },
         oled_panel, R_LCD},
        {kStart, "lcd_init", status_lcd_start, "lcd_exit", status_lcd_stop,
         status_lcd, R_LCD},
        {kStart, "lcd_init", {}, "lcd_exit", {}, no_panel, R_LCD},
        {kStart, "local_stream_server_init", local_stream_server_init, "local_stream_server_exit",
         local_stream_server_exit, {}, R_LOCAL_STREAM_SERVER},
        {kStart, "mpp_init", mpp_init, "mpp_exit", mpp_exit, {}, R_MPP},
        {kStart, "mppcore_start", mppcore_start_decoder, "mppcore_release", mppcore_release_decoder, decoder_mode,
         R_MPPCORE},
    };
    for (FrameworkStep row : media_core_steps()) {
        row.release_at = R_MPPCORE;
        steps.push_back(row);
    }
    FrameworkSteps after_media_core = {
        {kStart, "ptz_module_init", ptz_module_init, "ptz_module_release", ptz_module_release, {}, R_PTZ_MODULE},
        {kStart, "orvikcam_init", orvikcam_init, "orvikcam_exit", orvikcam_exit, {}, R_ORVIKCAM},
        {kStart, "ptz_control_init", ptz_control_init, "ptz_control_exit", ptz_control_exit, {}, R_PTZ_CONTROL},
        {kStart, "ptzkeyboard_module_init", ptzkeyboard_module_init, "ptzkeyboard_module_release",
         ptzkeyboard_module_release, {}, R_PTZKEYBOARD},
        {kStart, "runtime_monitor_start", runtime_monitor_start, "runtime_monitor_exit", runtime_monitor_exit, {},
         R_RUNTIME_MONITOR},
    };
    steps.insert(steps.end(), after_media_core.begin(), after_media_core.end());
    return steps;
}

} // namespace

const FrameworkSteps &vidcore_steps() {
    static const FrameworkSteps steps = make_steps();
    return steps;
}
