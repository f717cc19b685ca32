// The board's share of the daemon's start-up and shutdown.
//
// Main opens the GPIO table before anything else and closes it last. The
// Framework construction requests the key lines (the storage monitor reads
// line 38 from its first pass) and, on the rugged edition, brings the blink
// LEDs up early. The system start-up then sets up the lines and PWM
// channels of the model, the DC output, the fan and the lamps with their
// boot indications; the lamps say "ready" once the API listens.
#include "board.h"

#include "framework.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"

namespace {

int json_int(const Json &doc, const char *key, int dflt) {
    if (!doc.is_object())
        return dflt;
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number())
        return dflt;
    return it->get<int>();
}

const Json &json_obj(const Json &doc, const char *key) {
    static const Json empty = Json::object();
    if (!doc.is_object())
        return empty;
    auto it = doc.find(key);
    return it != doc.end() && it->is_object() ? *it : empty;
}

} // namespace

int gpio_init() { return gpio_table_init(); }

int gpio_exit() { return gpio_table_deinit(); }

int board_framework_init(Framework &fw) {
    ProductConfig &cfg = product_config();
    const int product = fw.get_product_id();
    input_gpio_request_keys();
    if (product == 5) {
        PanelLED_init(product);
        // The rugged settings came from a card or USB disk at this start:
        // LED 1 says so before anything else runs.
        if (cfg.rugged_file_cfg.changed)
            for (int i = 0; i < 10; ++i)
                PanelLED_blink(1, 1);
    }

    fan_apply_stored_mode(cfg, fw.get_system_setup());
    Start_LTCHIPS_MANAGER(fw);
    const bool lidar_bus0 = product == 1 || product == 27 || product == 29;
    const int lidar_ready = lidar_open(lidar_bus0 ? "/dev/i2c-0" : "/dev/i2c-3");
    const int lidar_ctrl = lidar_control(json_int(fw.get_ptz_setup(), "focus_tracking", 0));
    LOGD("lidar_ready = %d, lidar_ctrl = %d\n", lidar_ready, lidar_ctrl);
    axp233_init(&cfg);

    // The loop-out chip and the CVBS/HDMI lines follow the stored video
    // settings once everything else is set up.
    const Json video = fw.get_video_setup();
    if (cfg.loop_out_chip) {
        int loop_out = 0;
        if (video.is_object() && video.contains("vo") && video["vo"].is_array() && !video["vo"].empty())
            loop_out = json_int(video["vo"][0], "loop_out_switch", 0);
        if (loop_out == 1)
            lt8631ux_http_set(product, 0);
        lt8631ux_http_set(product, loop_out);
    }
    const Json &cvbs = json_obj(video, "cvbs_hdmi");
    auto format = cvbs.find("cvbs_resolution");
    const std::string cvbs_format = format != cvbs.end() && format->is_string() ? format->get<std::string>() : "1080";
    cvbs_hdmi_gpio_init(cvbs_format.c_str(), json_int(cvbs, "cvbs_aspect_ratio", 0), product);
    return 0;
}

int board_framework_exit(Framework &) {
    ltchips_close();
    lidar_close();
    axp233_close();
    return 0;
}

int board_system_init(Framework &fw) {
    ProductConfig &cfg = product_config();
    const int product = fw.get_product_id();
    const Json hardware = fw.get_hardware_setup();

    if (json_int(hardware, "mcu_online", 0) == 1)
        mcu_ptz_upgrade_wrap();
    accel_init(product);
    pad_mux_poke_a();
    board_gpio_init(product, &cfg);
    board_pwm_init(&cfg);
    if ((product == 4 || product == 8) && cfg.buzzer)
        pwm_beep(700, 1, 2);

    dcout_gpio_request();
    const Json stream = fw.get_stream_setup();
    if (stream.is_object() && stream.contains("dcout_switch"))
        dcout_switch_set(json_int(stream, "dcout_switch", 0));

    if (json_int(hardware, "fan_enable", 0))
        fan_init_wrap(json_int(hardware, "fan_pwmnum", 7));

    PanelLED_set_board(&cfg);
    if (cfg.tally_led) {
        const Json system = fw.get_system_setup();
        const Json &tally = json_obj(system, "tally_led");
        GlobalParams gp;
        global_params_get(&gp);
        gp.tally_switch = json_int(tally, "switch", 0);
        gp.tally_mode_id = json_int(tally, "mode_id", 0);
        gp.tally_color_id = json_int(tally, "color_id", 0);
        gp.tally_rgb_pwm = cfg.pwm_rgb_led ? 1 : 0;
        global_params_set(&gp, GP_TALLY);
        TallyLED_init(product);
        PanelLED_boot_mode();
    }
    if (cfg.panel_led) {
        PanelLED_init(product);
        PanelLED_boot_indicate();
    }
    if (cfg.backplate_led_fitted) {
        BackplateLED_open_axs_lcd_nodes(product, cfg.backplate_led_touch_check);
        BackplateLED_boot_indicate();
    }
    UsbSdLED_init(product);
    return 0;
}

int board_system_release(Framework &) {
    BackplateLED_close();
    UsbSdLED_cleanup();
    fan_close_wrap();
    accel_close();
    return 0;
}
