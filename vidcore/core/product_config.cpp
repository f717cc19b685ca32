#include "product_config.h"

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Product families and per-product flags, one bit each.
enum : uint32_t {
    F_BOX = 1u << 0,          // encoder/decoder box (can run in decoder work mode)
    F_SDI_BOX = 1u << 1,      // box with SDI input (the others are HDMI boxes)
    F_ENDECODER = 1u << 2,    // ENDECODER box
    F_PTZ = 1u << 3,          // pan-tilt camera
    F_POV = 1u << 4,          // POV camera
    F_CAMERA = 1u << 5,       // any camera (PTZ, POV and the rugged field camera)
    F_FIXED_LENS = 1u << 6,   // no internal PTZ driver; vidcore drives the focus lens
    F_NO_LOCAL_SRT = 1u << 7, // no local SRT server
    F_MEDICAL = 1u << 8,
    F_KEYBOARD_UI = 1u << 9,
    F_IR_REMOTE = 1u << 10,   // IR remote keys go out as key events
    F_MENU_ROTATION = 1u << 11,
    F_GPIO_BUTTON = 1u << 12,
    F_NO_PAN_TILT = 1u << 13,
    F_NO_HOME_PRESET0 = 1u << 14,
    F_NO_USB_WEBCAM = 1u << 15, // a box whose USB port cannot act as a webcam
    F_OLED_PANEL = 1u << 16,  // the OLED front panel and its menu
    F_DECODER_FACTORY = 1u << 17, // runs in the decoder work mode on factory settings
};

struct ProductRow {
    uint32_t flags;
    // IR remote key events also when the third number of the product's
    // dotted version is above this (0: no such rule).
    int ir_remote_patch_above;
};

constexpr uint32_t BOX = F_BOX;
constexpr uint32_t SDI = F_BOX | F_SDI_BOX;
constexpr uint32_t ENDEC = F_BOX | F_ENDECODER;
constexpr uint32_t PTZ = F_PTZ | F_CAMERA;
constexpr uint32_t POV = F_POV | F_CAMERA;

const ProductRow kProducts[kProductIdCount] = {
    /* 0 */ {PTZ, 0},
    /* 1 */ {POV, 0},
    /* 2 */ {BOX, 0},
    /* 3 */ {POV | F_FIXED_LENS, 0},
    /* 4 medical recorder */ {BOX | F_MEDICAL | F_NO_LOCAL_SRT | F_NO_USB_WEBCAM, 0},
    /* 5 rugged field camera */ {F_CAMERA | F_FIXED_LENS | F_NO_LOCAL_SRT | F_GPIO_BUTTON, 0},
    /* 6 */ {POV, 0},
    /* 7 */ {BOX, 0},
    /* 8 recorder edition */ {BOX | F_MEDICAL | F_NO_USB_WEBCAM, 0},
    /* 9 */ {SDI, 0},
    /* 10 */ {BOX, 0},
    /* 11 */ {BOX, 0},
    /* 12 */ {POV | F_FIXED_LENS, 0},
    /* 13 joystick keyboard */ {F_NO_LOCAL_SRT | F_KEYBOARD_UI | F_DECODER_FACTORY, 0},
    /* 14 */ {SDI, 0},
    /* 15 */ {BOX, 0},
    /* 16 */ {PTZ, 0},
    /* 17 */ {POV | F_FIXED_LENS | F_MENU_ROTATION, 0},
    /* 18 */ {POV | F_FIXED_LENS | F_MENU_ROTATION, 0},
    /* 19 */ {ENDEC, 16},
    /* 20 */ {PTZ, 0},
    /* 21 */ {PTZ | F_NO_PAN_TILT, 0},
    /* 22 */ {PTZ | F_NO_HOME_PRESET0, 0},
    /* 23 */ {PTZ, 0},
    /* 24 */ {BOX | F_OLED_PANEL, 0},
    /* 25 */ {BOX | F_OLED_PANEL, 0},
    /* 26 */ {BOX, 0},
    /* 27 */ {POV, 0},
    /* 28 */ {POV | F_GPIO_BUTTON, 0},
    /* 29 */ {POV, 0},
    /* 30 */ {BOX, 0},
    /* 31 */ {BOX, 0},
    /* 32 */ {POV, 0},
    /* 33 */ {ENDEC | F_IR_REMOTE, 0},
    /* 34 */ {BOX, 0},
    /* 35 */ {PTZ, 0},
    /* 36 */ {ENDEC | F_IR_REMOTE, 0},
    /* 37 */ {0, 0},
    /* 38 */ {0, 0},
    /* 39 */ {ENDEC | F_IR_REMOTE, 0},
    /* 40 */ {SDI, 0},
    /* 41 */ {PTZ | F_NO_PAN_TILT, 0},
};

const ProductRow *row(int product_id) {
    if (product_id < 0 || product_id >= kProductIdCount)
        return nullptr;
    return &kProducts[product_id];
}

bool has(int product_id, uint32_t flag) {
    const ProductRow *r = row(product_id);
    return r && (r->flags & flag) != 0;
}

// The second number of a dotted version ("1.2.17" -> 2); -1 when there is
// none or it is not a plain decimal number.
long version_second_number(const std::string &version) {
    size_t a = version.find('.');
    if (a == std::string::npos)
        return -1;
    std::string part = version.substr(a + 1, version.find('.', a + 1) - (a + 1));
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtol(part.c_str(), nullptr, 10);
}

// The third number of a dotted version ("1.2.17" -> 17); -1 when there is
// none or it is not a plain decimal number.
long version_third_number(const std::string &version) {
    size_t a = version.find('.');
    if (a == std::string::npos)
        return -1;
    size_t b = version.find('.', a + 1);
    if (b == std::string::npos)
        return -1;
    std::string part = version.substr(b + 1, version.find('.', b + 1) - (b + 1));
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    errno = 0;
    long v = strtol(part.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return -1;
    return v;
}

} // namespace

bool is_box_product(int product_id) { return has(product_id, F_BOX); }
bool is_sdi_box_product(int product_id) { return has(product_id, F_SDI_BOX); }
bool is_hdmi_box_product(int product_id) {
    return is_box_product(product_id) && !is_sdi_box_product(product_id);
}
bool is_ptz_product(int product_id) { return has(product_id, F_PTZ); }
bool is_pov_camera_product(int product_id) { return has(product_id, F_POV); }
bool is_camera_product(int product_id) { return has(product_id, F_CAMERA); }
bool is_endecoder_product(int product_id) { return has(product_id, F_ENDECODER); }
bool is_fixed_lens_product(int product_id) { return has(product_id, F_FIXED_LENS); }
bool is_zoom_camera_product(int product_id) {
    return is_camera_product(product_id) && !is_fixed_lens_product(product_id);
}
bool lens_driver_enabled(int product_id) { return is_fixed_lens_product(product_id); }
bool has_oled_panel(int product_id) { return has(product_id, F_OLED_PANEL); }

std::string product_model_text(int product_id) {
    // The first kind the model is, in this order.
    static const struct {
        uint32_t flags;
        const char *kind;
    } kKinds[] = {
        {F_KEYBOARD_UI, "Camera keyboard"}, {F_ENDECODER, "Encoder-decoder"}, {F_SDI_BOX, "SDI encoder"},
        {F_BOX, "HDMI encoder"},            {F_PTZ, "PTZ camera"},            {F_POV, "POV camera"},
        {F_CAMERA, "Camera"},
    };
    const char *kind = "Device";
    for (const auto &k : kKinds)
        if (has(product_id, k.flags)) {
            kind = k.kind;
            break;
        }
    return std::string(kind) + " " + std::to_string(product_id);
}

ProductConfig::ProductConfig(int id, const std::string &ver) { load(id, ver); }

void ProductConfig::load(int id, const std::string &ver) {
    static_cast<ProductSettings &>(*this) = ProductSettings();
    last_battery_voltage = 0.0f;
    oil_pressure_state = 0;
    oil_pressure_companion = 0;
    record_switch_state = 0;
    gnss_not_fixed = 0;
    usb_record_state = 3;
    waypoint_request = 0;
    key_beep = 1;
    beep_enabled = true;
    lowpower_output = false;

    product_id = id;
    version = ver;
    const ProductRow *r = row(id);
    const uint32_t f = r ? r->flags : 0;
    local_srt_server = (f & F_NO_LOCAL_SRT) ? 0 : 1;
    medical = (f & F_MEDICAL) ? 1 : 0;
    keyboard_ui_enabled = (f & F_KEYBOARD_UI) ? 1 : 0;
    factory_workmode = (f & F_DECODER_FACTORY) ? 1 : 0;
    menu_rotation = (f & F_MENU_ROTATION) ? 1 : 0;
    gpio_button = (f & F_GPIO_BUTTON) ? 1 : 0;
    pan_supported = tilt_supported = (f & F_NO_PAN_TILT) ? 0 : 1;
    home_preset0 = (f & F_NO_HOME_PRESET0) ? 0 : 1;
    // The PTZ and POV cameras and the boxes can show themselves as a webcam.
    usb_device_role = (f & (F_PTZ | F_POV | F_BOX)) && !(f & F_NO_USB_WEBCAM) ? 1 : 0;
    ir_remote_key_events = (f & F_IR_REMOTE) ? 1 : 0;
    // Every model answers and runs the search for the family's devices.
    device_search = 1;
    if (r && r->ir_remote_patch_above > 0 && version_third_number(ver) > r->ir_remote_patch_above)
        ir_remote_key_events = 1;

    // The lamps and the fan the board carries. The status/tally lamp sits on
    // every pan/tilt, POV and box model (on product 36 it is the RGB lamp
    // on three PWM channels); the front-panel pairs on the pan/tilt
    // cameras and a few POV models; the rugged edition has its two blink
    // LEDs in the panel slots.
    const bool in_tally_table = is_ptz_product(id) || is_pov_camera_product(id) || is_box_product(id);
    tally_led = in_tally_table ? 1 : 0;
    static constexpr int kPanelLedPov[] = {1, 6, 27, 28, 29, 32};
    panel_led = (is_ptz_product(id) || id == 5 ||
                 std::find(std::begin(kPanelLedPov), std::end(kPanelLedPov), id) != std::end(kPanelLedPov))
                    ? 1
                    : 0;
    static constexpr int kThresholdFan[] = {3, 6, 12, 17, 18, 32};
    if (std::find(std::begin(kThresholdFan), std::end(kThresholdFan), id) != std::end(kThresholdFan))
        fan_control_type = 1;
    // The HDMI boxes' input chip sits on bus 2 unless product_setup says
    // otherwise.
    lt6911_i2c_bus = is_hdmi_box_product(id) ? 2 : 0;
    // The two-input repeater of products 36 and 39 and the single-input one
    // of product 10 sit on bus 3, where their daemons drive them.
    aux_i2c_bus = id == 10 || id == 36 || id == 39 ? 3 : -1;
    // The box products' status LCD; product 4's second hardware generation
    // (version x.2...) has none.
    static constexpr int kStatusLcd[] = {2, 7, 9, 10, 11, 14, 15, 19, 26, 30, 31, 33, 34, 40};
    status_lcd = std::find(std::begin(kStatusLcd), std::end(kStatusLcd), id) != std::end(kStatusLcd) ||
                         (id == 4 && version_second_number(ver) != 2)
                     ? 1
                     : 0;
    backplate_led_fitted = id == 27 ? 1 : 0;
    pwm_rgb_led = id == 36 ? 1 : 0;
    // The products that play a received SRT stream start its receiver at
    // boot when the settings have it on: the boxes and the keyboard.
    srt_feature = is_box_product(id) || id == 13 ? 1 : 0;
}

bool ProductConfig::hdcp_input_allowed() const {
    return !(is_endecoder_product(product_id) && hdcp_input_forbidden);
}

namespace {
ProductConfig &instance() {
    static ProductConfig cfg;
    return cfg;
}
} // namespace

ProductConfig &product_config_init(int product_id, const std::string &version) {
    ProductConfig &cfg = instance();
    cfg.load(product_id, version);
    return cfg;
}

ProductConfig &product_config() { return instance(); }
