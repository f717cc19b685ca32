/*
 * Checks the product predicates and the ProductConfig values against expectations written out by
 * hand, so a change to either side alone shows up as a failure. The family lists below drive the
 * predicate test and the USB role test; the other tests carry their own tables of ids or version
 * texts. Apart from the last test, which fills the process-wide instance, the config tests build
 * their own ProductConfig and share no state.
 */
#include "product_config.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

bool in(int id, std::initializer_list<int> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The product families as the modules that rely on them state them.
const std::initializer_list<int> kBox = {2, 4, 7, 8, 9, 10, 11, 14, 15, 19, 24, 25, 26, 30, 31, 33, 34, 36, 39, 40};
// A subset of kBox: the HDMI boxes are expected to be kBox without these three ids, so an id added
// here must be in kBox too.
const std::initializer_list<int> kSdiBox = {9, 14, 40};
const std::initializer_list<int> kPtz = {0, 16, 20, 21, 22, 23, 35, 41};
const std::initializer_list<int> kPov = {1, 3, 6, 12, 17, 18, 27, 28, 29, 32};
const std::initializer_list<int> kEndecoder = {19, 33, 36, 39};
// Overlaps kPov in 3, 12, 17 and 18, while 5 is in neither camera list. Product 5 is therefore
// expected to be a camera with a fixed lens, yet neither a POV nor a zoom camera.
const std::initializer_list<int> kFixedLens = {3, 5, 12, 17, 18};

// Pairs a predicate with its expected answer. Both are plain function pointers, so the lambdas in
// the table must not capture anything; name only labels a failure.
struct Expect {
    const char *name;
    bool (*predicate)(int);
    bool (*expected)(int);
};

const Expect kPredicates[] = {
    {"is_box_product", is_box_product, [](int id) { return in(id, kBox); }},
    {"is_hdmi_box_product", is_hdmi_box_product, [](int id) { return in(id, kBox) && !in(id, kSdiBox); }},
    {"is_sdi_box_product", is_sdi_box_product, [](int id) { return in(id, kSdiBox); }},
    {"is_ptz_product", is_ptz_product, [](int id) { return in(id, kPtz); }},
    {"is_pov_camera_product", is_pov_camera_product, [](int id) { return in(id, kPov); }},
    {"is_camera_product", is_camera_product, [](int id) { return in(id, kPtz) || in(id, kPov) || id == 5; }},
    {"is_endecoder_product", is_endecoder_product, [](int id) { return in(id, kEndecoder); }},
    {"is_fixed_lens_product", is_fixed_lens_product, [](int id) { return in(id, kFixedLens); }},
    {"is_zoom_camera_product", is_zoom_camera_product,
     [](int id) { return (in(id, kPtz) || in(id, kPov)) && !in(id, kFixedLens); }},
    {"lens_driver_enabled", lens_driver_enabled, [](int id) { return in(id, kFixedLens); }},
    {"has_oled_panel", has_oled_panel, [](int id) { return id == 24 || id == 25; }},
};

TEST(ProductPredicates, MatchTheFamiliesForEveryId) {
    // Ids far outside the lists, negative and very large, must get a plain false from each
    // predicate. The loop then covers the listed range 0 to 41 and a few ids past it.
    std::vector<int> ids = {-1000, -1, 99, 1 << 30};
    for (int id = 0; id <= 45; ++id)
        ids.push_back(id);
    for (const Expect &e : kPredicates)
        for (int id : ids)
            EXPECT_EQ(e.predicate(id), e.expected(id)) << e.name << "(" << id << ")";
}

TEST(ProductConfigTable, PerProductValues) {
    // Rows are filled by position, so a new field must be added at the same place in each row.
    // pan_tilt stands for two config fields, which are expected to be equal.
    struct Row {
        int id;
        int local_srt, medical, keyboard_ui, menu_rotation, gpio_button, pan_tilt, home_preset0, ir;
    };
    const Row rows[] = {
        {0, 1, 0, 0, 0, 0, 1, 1, 0},  {4, 0, 1, 0, 0, 0, 1, 1, 0},  {5, 0, 0, 0, 0, 1, 1, 1, 0},
        {8, 1, 1, 0, 0, 0, 1, 1, 0},  {13, 0, 0, 1, 0, 0, 1, 1, 0}, {17, 1, 0, 0, 1, 0, 1, 1, 0},
        {18, 1, 0, 0, 1, 0, 1, 1, 0}, {19, 1, 0, 0, 0, 0, 1, 1, 0}, {21, 1, 0, 0, 0, 0, 0, 1, 0},
        {22, 1, 0, 0, 0, 0, 1, 0, 0}, {28, 1, 0, 0, 0, 1, 1, 1, 0}, {33, 1, 0, 0, 0, 0, 1, 1, 1},
        {36, 1, 0, 0, 0, 0, 1, 1, 1}, {39, 1, 0, 0, 0, 0, 1, 1, 1}, {41, 1, 0, 0, 0, 0, 0, 1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("product " + std::to_string(r.id));
        ProductConfig c(r.id, "");
        EXPECT_EQ(c.product_id, r.id);
        EXPECT_EQ(c.local_srt_server, r.local_srt);
        EXPECT_EQ(c.medical, r.medical);
        EXPECT_EQ(c.keyboard_ui_enabled, r.keyboard_ui);
        EXPECT_EQ(c.menu_rotation, r.menu_rotation);
        EXPECT_EQ(c.gpio_button, r.gpio_button);
        EXPECT_EQ(c.pan_supported, r.pan_tilt);
        EXPECT_EQ(c.tilt_supported, r.pan_tilt);
        // Expected to be 1 in each row, even for 5, 17 and 18, which are in kFixedLens: this flag
        // does not follow is_zoom_camera_product.
        EXPECT_EQ(c.zoom_supported, 1);
        EXPECT_EQ(c.focus_supported, 1);
        EXPECT_EQ(c.home_preset0, r.home_preset0);
        EXPECT_EQ(c.ir_remote_key_events, r.ir);
    }
}

// The USB port can be a webcam on the PTZ and POV cameras and on the boxes
// but the medical recorder (4) and the recorder edition (8); not on the
// rugged field camera (5), the joystick keyboard (13) or an unknown id.
TEST(ProductConfigTable, UsbDeviceRoleOnCamerasAndBoxesButTheRecorders) {
    // Runs one id past either end of the listed range; 13, 37 and 38 inside it belong to no family
    // and must give 0 as well.
    for (int id = -1; id <= 42; ++id) {
        bool expected = (in(id, kPtz) || in(id, kPov) || in(id, kBox)) && id != 4 && id != 8;
        EXPECT_EQ(ProductConfig(id, "").usb_device_role, expected ? 1 : 0) << "product " << id;
    }
}

TEST(ProductConfigTable, ProductIndependentDefaults) {
    ProductConfig c(27, "");
    // The order counts, since the pins are compared index by index.
    const int lcd[5] = {109, 108, 107, 111, 110};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.lcd_gpios[i], lcd[i]);
    EXPECT_EQ(c.lcd_backlight_pwm, 2);
    EXPECT_EQ(c.lcd_brightness, 100);
    EXPECT_EQ(c.lcd_brightness_node, "/sys/class/backlight/lcd_backlight/brightness");
    EXPECT_EQ(c.max_recorders, 1);
    EXPECT_EQ(c.USB_AUDIO_MODE, 0);
    EXPECT_EQ(c.usb_record_state.load(), 3);
    EXPECT_EQ(c.key_beep.load(), 1);
    EXPECT_EQ(c.waypoint_request.load(), 0);
    // Both rugged records start from the same initial values.
    for (const RuggedCNF *r : {&c.rugged_file_cfg, &c.rugged_cur_cfg}) {
        EXPECT_EQ(r->shutdownRecTime, 30);
        EXPECT_EQ(r->video_mode, 7);
        EXPECT_EQ(r->volume, 45);
        EXPECT_EQ(r->logo, 1);
        EXPECT_STREQ(r->Standard_UTC_Offset, "");
    }
}

// Product 19 has IR remote key events only from the version whose third
// number is above 16; odd version texts never switch it on.
TEST(ProductConfigTable, IrRemoteOfProduct19FollowsTheVersion) {
    // The third number is compared as a number: 100 passes, though as text it would sort before
    // 16. A missing part, a leading letter, a negative number and one too large for 64 bits all
    // give 0.
    const struct {
        const char *version;
        int ir;
    } cases[] = {
        {"", 0},         {"1.0.16", 0},  {"1.0.17", 1},    {"2.3.100.4", 1}, {"1.0", 0},
        {"1.0.x17", 0},  {"1.0.-20", 0},  {"1.0.99999999999999999999", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProductConfig(19, c.version).ir_remote_key_events, c.ir) << c.version;
    // The version rule belongs to product 19 alone.
    EXPECT_EQ(ProductConfig(2, "1.0.17").ir_remote_key_events, 0);
}

TEST(ProductConfigTable, StatusLcdOnTheBoxesThatCarryIt) {
    // Product 4 is left out of the list because its answer depends on the version; with the empty
    // version used in the loop it is expected to have the display.
    const std::initializer_list<int> lcd = {2, 7, 9, 10, 11, 14, 15, 19, 26, 30, 31, 33, 34, 40};
    for (int id = -1; id <= 42; ++id)
        EXPECT_EQ(ProductConfig(id, "").status_lcd, in(id, lcd) || id == 4 ? 1 : 0) << id;
    // Product 4 has none in its hardware generation x.2.
    const struct {
        const char *version;
        int lcd;
    } cases[] = {{"", 1}, {"1.2", 0}, {"3.2.7", 0}, {"1.20.0", 1}, {"1.1.2", 1}, {"1.x2", 1}};
    // Only a second number of exactly 2 removes the display: 1.2 and 3.2.7 give 0, while 20 in
    // second place, a 2 in third place and the unreadable x2 keep it.
    for (const auto &c : cases)
        EXPECT_EQ(ProductConfig(4, c.version).status_lcd, c.lcd) << c.version;
}

TEST(ProductConfigTable, HdcpInputForbiddenOnlyCountsOnEndecoderBoxes) {
    ProductConfig endec(33, "");
    EXPECT_TRUE(endec.hdcp_input_allowed());
    // The same flag is set on both configs; only 33, which is in kEndecoder, reacts to it, while
    // box 2 still allows the input.
    endec.hdcp_input_forbidden = 1;
    EXPECT_FALSE(endec.hdcp_input_allowed());
    ProductConfig box(2, "");
    box.hdcp_input_forbidden = 1;
    EXPECT_TRUE(box.hdcp_input_allowed());
}

TEST(ProductConfigTable, UnknownIdAndReloadStartFromDefaults) {
    ProductConfig c(99, "");
    EXPECT_EQ(c.product_id, 99);
    EXPECT_EQ(c.local_srt_server, 1);
    EXPECT_EQ(c.medical, 0);
    EXPECT_EQ(c.pan_supported, 1);

    // A reload forgets everything the previous product and its threads set.
    c.load(4, "");
    // These values differ from the defaults 1, 3 and 45, so a load that skipped one of the fields
    // would be caught below.
    c.max_recorders = 4;
    c.usb_record_state = 2;
    c.rugged_cur_cfg.volume = 10;
    c.load(5, "");
    // Product 4 had set this to 1, so a 0 shows that load clears the earlier product's values
    // before applying its own.
    EXPECT_EQ(c.medical, 0);
    EXPECT_EQ(c.local_srt_server, 0);
    EXPECT_EQ(c.max_recorders, 1);
    EXPECT_EQ(c.usb_record_state.load(), 3);
    EXPECT_EQ(c.rugged_cur_cfg.volume, 45);
}

TEST(ProductConfigGlobal, InitFillsTheProcessWideInstance) {
    ProductConfig &c = product_config_init(13, "1.2.3");
    EXPECT_EQ(&c, &product_config());
    EXPECT_EQ(product_config().product_id, 13);
    EXPECT_EQ(product_config().version, "1.2.3");
    EXPECT_EQ(product_config().keyboard_ui_enabled, 1);
    // A second init must replace the first: keyboard_ui_enabled drops from 1 to 0. The instance
    // stays at product 22 afterwards, so a later test in this process that reads it needs its own
    // init.
    product_config_init(22);
    EXPECT_EQ(product_config().keyboard_ui_enabled, 0);
    EXPECT_EQ(product_config().home_preset0, 0);
}

} // namespace
