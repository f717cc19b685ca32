// The board's lines per product, the keyboard tally connections, the USB
// role switch and the small board services against the simulated board.
#include "board_fixture.h"

#include "board.h"
#include "board_io.h"
#include "cmdrun.h"
#include "global_params.h"
#include "product_config.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed text
// comparison and not as an error here.
std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the missing parent directories first, since ofstream creates only the file itself. The
// unnamed stream closes at the end of its statement, so the text is on disk before the next call
// reads it.
void write_text(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Reads the whole structure before changing one field, so global_params_set is handed the present
// values of the other fields and not zeros.
void set_tally_rgb_pwm(int on) {
    GlobalParams gp{};
    global_params_get(&gp);
    gp.tally_rgb_pwm = on;
    global_params_set(&gp, GP_TALLY);
}

// The cases fill this by position: {true} sets pair_alt, {false, true} sets third_line and {false,
// false, true} sets green. A new field therefore belongs at the end.
struct Flags {
    bool pair_alt = false;
    bool third_line = false;
    bool green = false;
};

// The board context of one product; the fixture forgets it after the test.
class Board {
  public:
    // Forgets the previous product's lines before setting up the new one, so one test can walk
    // through several products. board_gpio_init receives the address of cfg_, and tests may change
    // the configuration afterwards through cfg(), so keep the Board alive while its lines are in
    // use.
    Board(int product_id, Flags f = {}) {
        board_lines_reset_for_test();
        cfg_.product_id = product_id;
        cfg_.led_pair_alt = f.pair_alt;
        cfg_.led_third_line = f.third_line;
        cfg_.tally_green_leds = f.green;
        board_gpio_init(product_id, &cfg_);
    }
    ProductConfig &cfg() { return cfg_; }

  private:
    ProductConfig cfg_;
};

} // namespace

// The lamp lines each product requests.
TEST_F(BoardTest, TallyLinesRequestedPerProduct) {
    // Product 4 appears twice to show the effect of rgb_pwm: with 0 it requests three lines, with
    // 1 none. An empty list means that no direction may be written at all.
    const struct {
        int product;
        Flags flags;
        int rgb_pwm;
        const char *lines;
    } cases[] = {
        {0, {}, 0, "39 37"},
        {0, {true}, 0, "228 233"},
        {21, {}, 0, "269 270 271"},
        {4, {}, 0, "226 227 233"},
        {4, {}, 1, ""},
        {6, {}, 0, "269 271 270 272"},
        {27, {}, 0, "269 270 271"},
        {5, {}, 0, ""},
        {13, {}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        Board board(c.product, c.flags);
        // The parameter has to be in place before tally_led_gpio_init, which is where the two
        // cases of product 4 part. The trace is cleared after the Board is built, so lines
        // requested by board_gpio_init do not count.
        set_tally_rgb_pwm(c.rgb_pwm);
        board_sim_trace_clear();
        tally_led_gpio_init(c.product);
        Strings expected;
        for (const auto &l : split(c.lines))
            expected.push_back("gpio" + l + "/direction=out");
        // Keeps the direction writes and drops the exports. The comparison is by position, so the
        // order of the requests is checked too.
        Strings directions;
        for (const auto &w : writes("gpio"))
            if (w.find("/direction=") != std::string::npos)
                directions.push_back(w);
        EXPECT_EQ(directions, expected);
    }
    // The fixture's TearDown does not put global parameters back, so the test does it itself.
    set_tally_rgb_pwm(0);
}

// LED states become line levels; a state the set cannot show answers -1
// and writes nothing, and a line a set does not have is left alone.
TEST_F(BoardTest, LedStateTable) {
    // The column is the state number. State 0 is dark, 1 to 3 light the first, second or third
    // colour, 4 lights all three and 5 the first two. Sets without a third colour answer -1 to 3
    // and 4. Product 3 drives its lines in pairs: state 1 raises 269 and 271 together. Product 6
    // requests four lines in the test above, yet answers -1 to every state here.
    const struct {
        int product;
        Flags flags;
        const char *states[6];
    } cases[] = {
        {0, {}, {"39=0 37=0", "39=1 37=0", "39=0 37=1", "-1", "-1", "39=1 37=1"}},
        {0, {true}, {"228=0 233=0", "228=1 233=0", "228=0 233=1", "-1", "-1", "228=1 233=1"}},
        {3,
         {},
         {"269=0 271=0 270=0 272=0", "269=1 271=1 270=0 272=0", "269=0 271=0 270=1 272=1", "-1", "-1",
          "269=1 271=1 270=1 272=1"}},
        {35, {}, {"269=0 270=0", "269=1 270=0", "269=0 270=1", "-1", "-1", "269=1 270=1"}},
        {35,
         {false, true},
         {"269=0 270=0 271=0", "269=1 270=0 271=0", "269=0 270=1 271=0", "269=0 270=0 271=1",
          "269=1 270=1 271=1", "269=1 270=1 271=0"}},
        {27,
         {},
         {"269=0 270=0 271=0", "269=1 270=0 271=0", "269=0 270=1 271=0", "269=0 270=0 271=1",
          "269=1 270=1 271=1", "269=1 270=1 271=0"}},
        {4,
         {},
         {"227=0 233=0 226=0", "227=1 233=0 226=0", "227=0 233=1 226=0", "227=0 233=0 226=1",
          "227=1 233=1 226=1", "227=1 233=1 226=0"}},
        {6, {}, {"-1", "-1", "-1", "-1", "-1", "-1"}},
        {13, {}, {"-1", "-1", "-1", "-1", "-1", "-1"}},
    };
    for (const auto &c : cases) {
        Board board(c.product, c.flags);
        tally_led_gpio_init(c.product);
        for (int state = 0; state < 6; ++state) {
            SCOPED_TRACE("product " + std::to_string(c.product) + " state " + std::to_string(state));
            board_sim_trace_clear();
            const std::string want = c.states[state];
            EXPECT_EQ(tally_led_gpio_set_state(state), want == "-1" ? -1 : 0);
            // Compares the writes in order, which need not be the order of the requests: product 4
            // requests 226 first but writes it last.
            EXPECT_EQ(value_writes(), want == "-1" ? Strings{} : split(want));
        }
        // The values just outside 0 to 5 must be refused for each product, also for those that can
        // show every state.
        board_sim_trace_clear();
        EXPECT_EQ(tally_led_gpio_set_state(6), -1);
        EXPECT_EQ(tally_led_gpio_set_state(-1), -1);
        EXPECT_EQ(value_writes(), Strings{});
    }
}

// The amplifier line is written only when the value changes, and only on
// products that have one.
TEST_F(BoardTest, AmplifierWritesOnlyChanges) {
    const struct {
        int product;
        const char *line;
    } cases[] = {{2, "269"}, {27, "233"}, {35, "233"}, {1, ""}, {0, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        Board board(c.product);
        board_sim_trace_clear();
        audio_amp_enable(0);
        // Holds only because each case builds a new Board, whose remembered amplifier value starts
        // at 0.
        EXPECT_EQ(writes("gpio"), Strings{}); // 0 is already the value
        audio_amp_enable(1);
        audio_amp_enable(1);
        audio_amp_enable(0);
        const std::string l = c.line;
        // The calls 1, 1, 0 leave two writes, because the second 1 changes nothing.
        EXPECT_EQ(value_writes(), l.empty() ? Strings{} : Strings({l + "=1", l + "=0"}));
    }
}

TEST_F(BoardTest, KeyboardTallyConnections) {
    Board board(13, Flags{false, false, true});
    tally_gpio_init();
    Strings w = writes("gpio");
    // Connection k owns three lines at fixed offsets: output 288+k, input 130+k and green output
    // 256+k. Connection 3, for example, has 291, 133 and 259.
    for (int k = 0; k < 7; ++k) {
        EXPECT_NE(std::find(w.begin(), w.end(), "gpio" + std::to_string(288 + k) + "/direction=out"), w.end());
        EXPECT_NE(std::find(w.begin(), w.end(), "gpio" + std::to_string(130 + k) + "/direction=in"), w.end());
        EXPECT_NE(std::find(w.begin(), w.end(), "gpio" + std::to_string(256 + k) + "/direction=out"), w.end());
    }

    const struct {
        std::function<void()> call;
        const char *writes;
    } cases[] = {
        {[] { tally_led_set(2, 1); }, "290=0"},
        {[] { tally_led_set(2, 0); }, "290=1"},
        {[] { tally_led_set_state(3, 1, 1); }, "259=0 291=1"}, // a closed channel
        {[] { tally_led_set_state(3, 1, 0); }, "259=0 291=0"},
        {[] { tally_led_set_state(3, 0, 1); }, "291=0 259=1"},
        // Outside 0..6 a connection would reach other lines (-1 is line 287).
        {[] { tally_led_set(7, 1); }, ""},
        {[] { tally_led_set(-1, 1); }, ""},
        {[] { tally_led_set_state(7, 1, 1); }, ""},
        {[] { tally_led_set_state(-1, 0, 1); }, ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        board_sim_trace_clear();
        cases[i].call();
        EXPECT_EQ(value_writes(), split(cases[i].writes));
    }

    board_sim_gpio_drive(134, 0);
    EXPECT_EQ(tally_input_get(4), 1); // active low
    board_sim_gpio_drive(134, 1);
    EXPECT_EQ(tally_input_get(4), 0);
    EXPECT_EQ(tally_input_get(7), -1);
    EXPECT_EQ(tally_input_get(-1), -1);

    // After the release the connections are gone: an input reads -1, as for a number out of range,
    // and a setter writes nothing.
    tally_led_release_all();
    EXPECT_EQ(tally_input_get(4), -1);
    board_sim_trace_clear();
    tally_led_set_state(3, 0, 1);
    EXPECT_EQ(value_writes(), Strings{});
}

TEST_F(BoardTest, KeyboardTallyWithoutGreenLines) {
    Board board(13);
    tally_gpio_init();
    for (const auto &w : writes("gpio"))
        EXPECT_EQ(w.find("gpio256"), std::string::npos) << w;
    board_sim_trace_clear();
    tally_led_set_state(3, 0, 1);
    tally_led_set_state(3, 1, 1);
    EXPECT_EQ(value_writes(), (Strings{"291=0", "291=1"}));
}

// Reading the controller's role attribute switches it; a switch waits 3 s
// of board time, a port already in the asked role neither drives VBUS nor
// waits, and the role is remembered either way.
TEST_F(BoardTest, UsbRoleSwitchWaitsOnlyForARealSwitch) {
    usb_otg_role_reset_for_test();
    usb_otg_settle_ms_for_test(-1);
    usb_otg_vbus_request();
    // From here board time moves only when the test advances it, so a 3 s wait costs little real
    // time and can be measured.
    board_sim_clock_manual();

    // Lets board time run once the switch sleeps, until it is through; the
    // board time at its end tells how long it slept.
    auto switch_to = [](int role) {
        // The role is switched on a second thread because a sleeper on the manual clock needs
        // someone else to advance it.
        const int64_t t0 = board_clock_ms();
        std::atomic<bool> done{false};
        std::atomic<int64_t> t_end{0};
        std::thread t([&] {
            usb_otg_set_role(role);
            // The end time is stored before done is set. The lambda holds references to these
            // locals, so the join below must come before they go out of scope.
            t_end = board_clock_ms();
            done = true;
        });
        // Time must stand still until the switch sleeps. Advancing earlier would add time to the
        // result that the switch never waited for. The check of done covers a switch that returns
        // without sleeping.
        while (!done && board_sim_clock_sleepers() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Advances in steps of 100 ms, so the end time can overshoot the wait. The callers
        // therefore test for at least 3000 and not for an exact value.
        while (!done) {
            board_sim_clock_advance_ms(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        t.join();
        return t_end - t0;
    };

    board_sim_trace_clear();
    EXPECT_GE(switch_to(1), 3000);
    EXPECT_EQ(value_writes(), Strings{"359=1"});
    EXPECT_EQ(writes("otg"), Strings{"otg_role=usb_device"});
    EXPECT_EQ(get_usb_otg_role(), 1);

    // Already a device: returns on a standing clock.
    usb_otg_role_reset_for_test();
    // The reset above forgot the remembered role, so the answer 1 further down must come from the
    // controller, which still says usb_device.
    board_sim_trace_clear();
    const int64_t t1 = board_clock_ms();
    // Runs on the test's own thread with the clock standing still. If this call slept, nobody
    // would advance the clock and the test would hang.
    usb_otg_set_role(1);
    EXPECT_EQ(board_clock_ms(), t1);
    EXPECT_EQ(get_usb_otg_role(), 1);
    EXPECT_EQ(value_writes(), Strings{});
    EXPECT_EQ(writes("otg"), Strings{});

    EXPECT_GE(switch_to(0), 3000);
    EXPECT_EQ(value_writes(), Strings{"359=0"});
    EXPECT_EQ(writes("otg"), Strings{"otg_role=usb_host"});
    EXPECT_EQ(get_usb_otg_role(), 0);

    // A role other than 0 and 1 leaves the remembered role as it was.
    usb_otg_set_role(2);
    EXPECT_EQ(get_usb_otg_role(), 0);
    board_sim_clock_real();
    usb_otg_role_reset_for_test();
    usb_otg_vbus_release();
}

TEST_F(BoardTest, UsbHubClass) {
    EXPECT_FALSE(usb_hub_device_class());
    write_text(file("/sys/bus/usb/devices/4-1/bDeviceClass"), "09\n");
    EXPECT_TRUE(usb_hub_device_class());
    // 1-1 comes first when both exist.
    write_text(file("/sys/bus/usb/devices/1-1/bDeviceClass"), "00\n");
    EXPECT_FALSE(usb_hub_device_class());
    // Removes the attribute but leaves the directory 1-1 in place, while 4-1 still holds 09. The
    // answer stays false, so 4-1 is not used as a fallback here.
    std::filesystem::remove(file("/sys/bus/usb/devices/1-1/bDeviceClass"));
    EXPECT_FALSE(usb_hub_device_class());
}

TEST_F(BoardTest, RegisterPokesAndRtcClockOutput) {
    devmem_set_30090b8_b0();
    devmem_set_30090b8_b1();
    pad_mux_poke_a();
    audio_codec_pad_set(1);
    audio_codec_pad_set(0);
    // The log is compared as a whole, so both the order of the calls and the exact spelling of the
    // numbers count. The two values of audio_codec_pad_set differ only in bit 15.
    EXPECT_EQ(read_text(cmd_log_path()), "devmem 0x030090B8 32 0x00b0\n"
                                         "devmem 0x030090B8 32 0x00b1\n"
                                         "devmem 0x030090B0 32 0x14AF\n"
                                         "devmem 0x050967C0 32 0x110E8100\n"
                                         "devmem 0x050967C0 32 0x110E0100\n");

    EXPECT_EQ(rtc_clkout_prepare(1), 0);
    EXPECT_EQ(rtc_clkout_prepare(0), 0);
    EXPECT_EQ(writes("rtc"), (Strings{"ioctl=0x7001", "ioctl=0x7002"}));
}

TEST_F(BoardTest, KeysAndTheRuggedResetLine) {
    // Before the request the two readers fail differently: gpio38_read answers -1, while
    // gpio107_read answers 0, which cannot be told from a low line.
    EXPECT_EQ(gpio38_read(), -1);
    EXPECT_EQ(gpio107_read(), 0);
    input_gpio_request_keys();
    board_sim_gpio_drive(38, 1);
    board_sim_gpio_drive(107, 1);
    EXPECT_EQ(gpio38_read(), 1);
    EXPECT_EQ(gpio107_read(), 1);

    // The first two entries are markers: the call must leave them alone and fill only entries 2 to
    // 6.
    int table[7] = {-5, -6, 0, 0, 0, 0, 0};
    input_gpio_table_init(table);
    EXPECT_EQ(std::vector<int>(table, table + 7), (std::vector<int>{-5, -6, 107, 108, 110, 109, 38}));
}

TEST_F(BoardTest, SettingsPaths) {
    EXPECT_STREQ(appsconfig_abs_path("video_setup.json"), "//mnt/appsconfig/video_setup.json");
    EXPECT_STREQ(appsconfig_path("video_setup.json"), "/mnt/appsconfig/video_setup.json");
    EXPECT_STREQ(root_path("mnt/apps"), "/mnt/apps");
    // A null name leaves the builder's last answer.
    EXPECT_STREQ(root_path(nullptr), "/mnt/apps");
    // Longer answers are cut to the buffer.
    EXPECT_EQ(strlen(appsconfig_path(std::string(400, 'a').c_str())), 255u);

    // Each thread has its own buffers.
    const char *mine = appsconfig_path("mine.json");
    // The join makes sure the other thread has built its path before the pointer is read again.
    // With a shared buffer, mine would now show theirs.json.
    std::thread([] { appsconfig_path("theirs.json"); }).join();
    EXPECT_STREQ(mine, "/mnt/appsconfig/mine.json");
}

TEST_F(BoardTest, PanelAndBackplateLines) {
    const struct {
        int product;
        std::vector<int> panel;
    } cases[] = {
        {0, {269, 271, 270, 272, 0, 0}},
        {6, {269, 0, 270, 0, 0, 0}},
        {5, {0, 0, 0, 0, 226, 228}},
        {13, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        Board board(c.product);
        // Filled with -1 so that an entry the call leaves unwritten differs from 0, the answer for
        // a line the product does not have.
        int numbers[6] = {-1, -1, -1, -1, -1, -1};
        panel_led_gpio_numbers(numbers);
        EXPECT_EQ(std::vector<int>(numbers, numbers + 6), c.panel);
    }
    // The rugged edition's request also drives both lines to 1.
    board_sim_trace_clear();
    panel_led_gpio_request(5);
    EXPECT_EQ(value_writes(), (Strings{"226=1", "228=1"}));

    Board fitted(2);
    // The flag is set after board_gpio_init has run, and backplate_led_present must still see it
    // for product 2.
    fitted.cfg().backplate_led_fitted = 1;
    int bp[2];
    // Product 27 has the same two lines as product 2 with the colours swapped. Its numbers are
    // given although the plate counts as absent, so the numbers alone do not tell whether one is
    // fitted.
    const struct {
        int product;
        int present;
        int red, green;
    } plates[] = {{2, 1, 363, 360}, {27, 0, 360, 363}, {3, 0, 0, 0}};
    for (const auto &p : plates) {
        SCOPED_TRACE(p.product);
        EXPECT_EQ(backplate_led_present(p.product), p.present);
        backplate_led_gpio_numbers(bp, p.product);
        EXPECT_EQ(bp[0], p.red);
        EXPECT_EQ(bp[1], p.green);
    }
}
