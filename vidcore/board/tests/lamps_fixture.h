// What the lamp and fan tests share: one host root with the simulated
// board for the whole program (the GPIO table and the PWM registry keep
// their descriptors for the life of the process, so the board must outlive
// every test), the lamp channels of the PWM registry, per-product
// configurations, GlobalParams edits and a way to let board time run while
// an operation sleeps on the manual clock.
#pragma once

#include "board_access.h"
#include "board_io.h"
#include "board_leds.h"
#include "board_lines.h"
#include "board_sim.h"
#include "board_test.h"
#include "board_time.h"
#include "fan.h"
#include "global_params.h"
#include "hostroot.h"
#include "lamps_test.h"
#include "product_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lamps_test {

inline std::string &root() {
    static std::string r;
    return r;
}

// The board of the whole program.
class BoardEnv : public ::testing::Environment {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/lp.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root() = tmpl;
        fs_root_set(root());
        ASSERT_EQ(board_sim_start(root(), false), 0);
        gpio_table_init();
        // The RGB lamp channels of every product (scale 255, 20 kHz).
        for (int ch : {2, 3, 4, 5, 6})
            ASSERT_GT(pwm_channel_open("/sys/class/pwm/pwmchip0", 0, 255, 20000, ch), 0) << ch;
    }
    void TearDown() override {
        fan_reset_for_test();
        lamps_reset_for_test();
        pwm_registry_reset_for_test();
        board_lines_reset_for_test();
        gpio_table_deinit();
        board_sim_stop();
        fs_root_set("");
        std::string cmd = "rm -rf " + root(); // our own mkdtemp folder
        if (system(cmd.c_str()) != 0) {
        }
    }
};

// One configuration per product for the whole program: the board context
// keeps a pointer to it.
inline ProductConfig &config(int product_id) {
    static std::map<int, std::unique_ptr<ProductConfig>> configs;
    auto &slot = configs[product_id];
    if (!slot)
        slot.reset(new ProductConfig(product_id, ""));
    return *slot;
}

inline void gp_edit(const std::function<void(GlobalParams &)> &fn) {
    GlobalParams g;
    global_params_get(&g);
    fn(g);
    global_params_set(&g, GP_ALL);
}

inline GlobalParams gp_now() {
    GlobalParams g;
    global_params_get(&g);
    return g;
}

// Runs fn while board time moves on in small steps, until fn returns.
inline void on_board_time(const std::function<void()> &fn, int step_ms = 10) {
    test_support::run_on_board_time(fn, {step_ms});
}

// Moves the manual clock to the next whole second that is odd (or even).
// Waits until `n` threads sleep on the manual clock.
inline bool wait_for_sleepers(int n) {
    for (int i = 0; i < 300000 && board_sim_clock_sleepers() < n; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return board_sim_clock_sleepers() >= n;
}

inline void to_second(bool odd) {
    if (((board_clock_sec() & 1) != 0) != odd)
        board_sim_clock_advance_ms(1000);
}

// Values written to one key of a model since the last clear, in order.
inline std::vector<std::string> writes(const std::string &model, const std::string &key) {
    std::vector<std::string> out;
    for (const BoardTraceEntry &e : board_sim_trace(model))
        if (e.key == key)
            out.push_back(e.value);
    return out;
}

inline std::vector<BoardTraceEntry> entries(const std::string &model, const std::string &key) {
    std::vector<BoardTraceEntry> out;
    for (const BoardTraceEntry &e : board_sim_trace(model))
        if (e.key == key)
            out.push_back(e);
    return out;
}

// A lamp channel's duty back on the 0..255 scale (-1 when not exported).
inline int lamp_duty(int channel) {
    nlohmann::json pwm = board_sim_get("pwm");
    const std::string k = std::to_string(channel);
    if (!pwm.contains("channels") || !pwm["channels"].contains(k))
        return -1;
    const nlohmann::json &c = pwm["channels"][k];
    long long period = c["period"].get<long long>();
    long long duty = c["duty_cycle"].get<long long>();
    return period > 0 ? int(std::lround(double(duty) * 255.0 / double(period))) : -1;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream &operator<<(std::ostream &os, const Rgb &v) {
    return os << "(" << v.r << "," << v.g << "," << v.b << ")";
}
// The RGB lamp of a product (red 5, green 6, blue 4; product 36: 3, 6, 2).
inline Rgb lamp_rgb(int product_id = 2) {
    if (product_id == 36)
        return {lamp_duty(3), lamp_duty(6), lamp_duty(2)};
    return {lamp_duty(5), lamp_duty(6), lamp_duty(4)};
}
inline Rgb rgb_of_state(int state) {
    switch (state) {
    case 1: return {255, 0, 0};
    case 2: return {0, 255, 0};
    case 3: return {0, 0, 255};
    case 4: return {190, 255, 255};
    case 5: return {190, 255, 0};
    default: return {0, 0, 0};
    }
}

// The LED state the tally lines of a product show, read back from the
// line levels; -1 when the levels are no state of that line set.
inline int tally_lamp_state(int product_id) {
    auto lv = [](int line) { return board_sim_gpio_get(line); };
    std::vector<int> lines;
    std::vector<std::vector<int>> table; // levels of states 0..5
    auto in = [product_id](std::initializer_list<int> ids) {
        for (int v : ids)
            if (v == product_id)
                return true;
        return false;
    };
    if (in({0, 16, 20, 22, 23})) {
        lines = {39, 37};
        table = {{0, 0}, {1, 0}, {0, 1}, {}, {}, {1, 1}};
    } else if (in({3, 12, 17, 18})) {
        lines = {269, 271, 270, 272};
        table = {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 1}, {}, {}, {1, 1, 1, 1}};
    } else if (in({21, 35, 41}) && !config(product_id).led_third_line) {
        // The third line is left alone on these without the flag.
        lines = {269, 270};
        table = {{0, 0}, {1, 0}, {0, 1}, {}, {}, {1, 1}};
    } else if (in({1, 21, 27, 28, 29, 32, 35, 41})) {
        lines = {269, 270, 271};
        table = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    } else if (is_box_product(product_id)) {
        lines = {227, 233, 226};
        table = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 0}};
    } else {
        return -1;
    }
    std::vector<int> now;
    for (int l : lines)
        now.push_back(lv(l));
    for (size_t s = 0; s < table.size(); ++s)
        if (table[s] == now)
            return int(s);
    return -1;
}

// Peers that tests set per case.
struct FakePeers {
    static int &record() {
        static int v = 0;
        return v;
    }
    static int &mounted() {
        static int v = -1;
        return v;
    }
    static int &player() {
        static int v = 0;
        return v;
    }
    static int &ndi() {
        static int v = 0;
        return v;
    }
    static void install() {
        record() = 0;
        mounted() = -1;
        player() = 0;
        ndi() = 0;
        BoardLedHooks &p = board_led_hooks();
        p.Get_Record_status_info = [](int, int) { return record(); };
        p.storage_is_mounted = [](int) { return mounted(); };
        p.MediaPlayer_GetStatus = [](int) { return player(); };
        p.ndi_get_tally_state = [] { return ndi(); };
    }
};

// Every lamp test starts from a fresh daemon's lamp state, on the manual
// clock, with cleared GlobalParams and traces.
class LampTest : public ::testing::Test {
  protected:
    void SetUp() override {
        board_sim_clock_manual();
        lamps_reset_for_test();
        FakePeers::install();
        GlobalParams clear;
        global_params_image_init(&clear);
        global_params_set(&clear, GP_CLEAR);
        board_sim_trace_clear();
    }
    void TearDown() override { board_sim_clock_real(); }

    // The board context of a product, with fresh GlobalParams saying which
    // product runs and that the media core is up.
    ProductConfig &product(int id, bool rgb = false) {
        ProductConfig &cfg = config(id);
        board_gpio_init(id, &cfg);
        GlobalParams clear;
        global_params_image_init(&clear);
        global_params_set(&clear, GP_CLEAR);
        gp_edit([&](GlobalParams &g) {
            g.product_id = id;
            g.mpp_running = 1;
            g.tally_switch = 1;
            g.tally_rgb_pwm = rgb ? 1 : 0;
            g.current_storage = 0;
        });
        PanelLED_set_board(&cfg);
        return cfg;
    }
};

} // namespace lamps_test
