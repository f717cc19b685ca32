// What this product is and what its board carries.
//
// Every model runs the same daemon; what differs from model to model (the
// product family, the board lines, which features exist) is decided here,
// from the product id, once at start-up. The per-model values live in one
// table in product_config.cpp. The object also carries a few exchange
// values that the rugged edition's threads hand to each other; those are
// atomics, everything else is written before the threads start and only
// read afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Product ids run 0..kProductIdCount-1; any other id is no product, and
// every predicate below answers false for it.
constexpr int kProductIdCount = 42;
// The joystick keyboard: it drives cameras and is driven by nothing.
constexpr int kKeyboardProductId = 13;

bool is_box_product(int product_id);
bool is_hdmi_box_product(int product_id);
bool is_sdi_box_product(int product_id);
bool is_ptz_product(int product_id);
bool is_pov_camera_product(int product_id);
bool is_camera_product(int product_id);
bool is_endecoder_product(int product_id);
// Cameras whose lens is fixed: no internal PTZ driver is started for them.
bool is_fixed_lens_product(int product_id);
// Cameras with a zoom lens behind the internal PTZ driver.
bool is_zoom_camera_product(int product_id);
// Models whose focus lens (for instance the voice-coil lens, lens id 4) is
// driven by vidcore itself instead of the PTZ driver.
bool lens_driver_enabled(int product_id);
// The boxes with the OLED front panel (its menu, its brightness).
bool has_oled_panel(int product_id);
// The model's name where the settings store none: its kind and its
// product id ("PTZ camera 16", "Encoder-decoder 33").
std::string product_model_text(int product_id);

// The rugged edition's settings record. Both records start with these
// values on every product; the rugged settings module reads the settings
// files into them and owns the rest of their life.
struct RuggedCNF {
    uint8_t changed = 0;
    int factory = 0;
    int time_show = 1;
    int beepenable = 1;
    int usbShutdownRecMode = 0;
    int shutdownTimeEn = 0;
    int shutdownRecTime = 30;
    int logInputStatus = 0;
    int video_mode = 7;
    int payload_type = 0;
    int hdmi_osd_en = 0;
    int flicker_mode = 0;
    int volume = 45;
    int usbAudioMode = 0;
    int gps_show = 1;
    int gpsOsdHeightUnit = 1;
    int gps_rate = 2;
    int snapwayEn = 0;
    int imu_show = 1;
    int imu_rate = 2;
    int imu_rec_mode = 0;
    char Standard_UTC_Offset[50] = {};
    int Daylight_Saving_Time = 0;
    int utc_offset_seconds = 0;
    int unused = 0;
    int logo = 1;
    char fb_str[49] = {};
};

// The plain values, with their product-independent defaults.
struct ProductSettings {
    int product_id = -1;
    std::string version;

    // Board variant and lines.
    uint8_t kx480_board = 0;
    int audio_gpio_used = 0;
    int audio_gpio = 0;
    int audio_gpio2_used = 0;
    int audio_gpio2 = 0;
    int lcd_gpios[5] = {109, 108, 107, 111, 110};
    uint8_t led_pair_alt = 0;
    uint8_t led_third_line = 0;
    uint8_t backplate_led_fitted = 0;
    uint8_t backplate_led_touch_check = 0;
    uint8_t tally_green_leds = 0;
    uint8_t pwm_rgb_led = 0;
    uint8_t tally_led = 0;  // a tally lamp is fitted
    uint8_t panel_led = 0;  // front-panel LEDs are fitted
    uint8_t lcd_backlight = 0;
    int lcd_backlight_pwm = 2;
    int lcd_brightness = 100;
    uint8_t lcd_brightness_node_used = 0;
    std::string lcd_brightness_node = "/sys/class/backlight/lcd_backlight/brightness";
    int fan_control_type = 0; // 1 threshold, 2 and 3 PID; 0 no fan control
    uint8_t sdi_direct = 0;
    uint8_t single_clock_select = 0;
    int aux_i2c_bus = -1; // -1: no auxiliary input chip
    int lt6911_i2c_bus = 0;
    uint8_t loop_out_chip = 0;
    uint8_t status_lcd = 0;
    int rack_position = 0;
    int variant = 0;
    uint8_t hdcp_input_forbidden = 0;

    // Features.
    uint8_t local_srt_server = 1;
    uint8_t usb_device_role = 0;
    uint8_t srt_feature = 0;
    uint8_t device_search = 0;
    // The on-screen-menu program "osd" runs (product_setup "osd_menu" 1;
    // never on product 5).
    uint8_t osd_menu = 0;
    // The user-interface program of the model ("osd", "lcdpanel",
    // "touchdeck"), product_setup "ui_program"; empty: none.
    std::string ui_program;
    uint8_t keyboard_ui_enabled = 0;
    // The work mode of a product_setup without "workmode_id": 1, the
    // decoder, on the joystick keyboard, whose screen runs beside the
    // player's output; 0, the encoder, on the others.
    int factory_workmode = 0;
    uint8_t ir_remote_key_events = 0;
    uint8_t menu_rotation = 0;
    uint8_t gpio_button = 0;
    uint8_t visca_debug = 0; // also handed to the VISCA-over-IP discovery
    int ptz_driver_option = 0; // copied unread into the PTZ driver attributes
    uint8_t pan_supported = 1;
    uint8_t tilt_supported = 1;
    uint8_t zoom_supported = 1;
    uint8_t focus_supported = 1;
    uint8_t home_preset0 = 1; // HOME and wake-up recall preset 0
    std::string default_ip;
    int business_idle = 0;
    int hdmi_output_check = 0;

    // Recording and the medical editions.
    int max_recorders = 1;
    int timezone_offset_s = 0;
    int medical = 0;
    int patient_mode = 0;
    int pm2_record_layout = 0; // 0 case folders, 1 "/DCIM" only
    int pm2_photo_layout = 0;  // 0 case folders, 1 "/DCIM", 2 "/SNAP"
    int buzzer = 0;            // record and snapshot beeps (product 4)

    // The rugged edition's settings as they are in force.
    int Beep_Enable = 1;
    int USB_SHUTDOWN_REC_MODE = 0;
    int SHUTDOWN_TIMER_ADJ_EN = 0;
    int SHUTDOWN_REC_TIME = 30;
    int USB_AUDIO_MODE = 0;
    int LOG_input_Status = 0;
    int gps_rate = 2;
    int imu_rate = 2;
    int gpsOsdHeightUnit = 1;
    int Time_Date_On_Screen_Display = 1;
    int GPS_Position_On_Screen_Display = 1;
    int imu_show = 1;
    uint8_t rugged_sd_ioreset = 0;
    int rugged_status_led = 0;
    RuggedCNF rugged_file_cfg; // what was last read from a settings file
    RuggedCNF rugged_cur_cfg;  // the settings in force
};

struct ProductConfig : ProductSettings {
    ProductConfig() = default;
    ProductConfig(int product_id, const std::string &version);
    ProductConfig(const ProductConfig &) = delete;
    ProductConfig &operator=(const ProductConfig &) = delete;

    // Resets every value to the defaults and applies the product's table
    // row. An id outside 0..41 keeps the defaults with every per-product
    // flag off. `version` is the product's dotted version text (may be
    // empty). Not for use while other threads read the object.
    void load(int product_id, const std::string &version);

    // False only on the ENDECODER boxes whose configuration forbids HDCP
    // input (hdcp_input_forbidden, from the product document).
    bool hdcp_input_allowed() const;

    // Exchange values written by one thread and read by others.
    std::atomic<float> last_battery_voltage{0.0f};
    std::atomic<int> oil_pressure_state{0};
    std::atomic<int> oil_pressure_companion{0};
    std::atomic<int> record_switch_state{0};
    std::atomic<int> gnss_not_fixed{0};
    // 3 idle, 1 start announced, 2 recording, -1 stop announced.
    std::atomic<int> usb_record_state{3};
    // Product 5's USB1 recording: 1 while one is started (or the USB1
    // record line reads 0 at load), -1 once it closed, else 0.
    std::atomic<int> usb1_record_flag{0};
    std::atomic<int> waypoint_request{0};
    std::atomic<int> key_beep{1};
    std::atomic<bool> beep_enabled{true};
    std::atomic<bool> lowpower_output{false};
};

// The process-wide configuration. product_config_init() fills it at
// start-up (before the threads that read it start) and returns it;
// product_config() reaches it from anywhere afterwards.
ProductConfig &product_config_init(int product_id, const std::string &version = "");
ProductConfig &product_config();
