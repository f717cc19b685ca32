// The PWM channels: start-up per product, duties, beeps on the board clock
// and the LCD backlight, against the simulated board's PWM chip.
#include "board_fixture.h"

#include "board_io.h"
#include "board_lines.h"
#include "product_config.h"

#include <fstream>
#include <sstream>

namespace {

// The PWM writes without the exports (a channel stays exported on the
// board once any test exported it).
Strings pwm_writes() {
    Strings out;
    for (const auto &e : board_sim_trace("pwm"))
        if (e.key != "export")
            out.push_back(e.key + "=" + e.value);
    return out;
}

std::string setup_writes(int ch, const std::string &period, const std::string &duty, bool enabled = true) {
    const std::string p = "pwm" + std::to_string(ch) + "/";
    return p + "period=" + period + " " + p + "duty_cycle=" + duty + " " + p + "enable=0 " + p +
           "polarity=normal" + (enabled ? " " + p + "enable=1" : "");
}

} // namespace

TEST_F(BoardTest, StartUpChannelsPerProduct) {
    struct Case {
        const char *name;
        int product;
        void (*configure)(ProductConfig &);
        std::string writes;
    };
    const Case cases[] = {
        {"rugged buzzer", 5, [](ProductConfig &c) { c.Beep_Enable = 1; }, setup_writes(5, "250000", "0")},
        {"rugged buzzer off", 5, [](ProductConfig &c) { c.Beep_Enable = 0; },
         setup_writes(5, "250000", "0", false)},
        {"recorder beeper", 4, [](ProductConfig &) {}, setup_writes(2, "250000", "0")},
        {"RGB lamp", 0, [](ProductConfig &c) { c.pwm_rgb_led = 1; },
         setup_writes(4, "50000", "0") + " " + setup_writes(5, "50000", "0") + " " + setup_writes(6, "50000", "0")},
        {"RGB lamp of product 36", 36, [](ProductConfig &c) { c.pwm_rgb_led = 1; },
         setup_writes(2, "50000", "0") + " " + setup_writes(3, "50000", "0") + " " + setup_writes(6, "50000", "0")},
        {"backlight 100", 1,
         [](ProductConfig &c) {
             c.lcd_backlight = 1;
             c.lcd_brightness = 100;
         },
         setup_writes(2, "1000000", "1000000") + " pwm2/duty_cycle=1000000"},
        {"backlight 37 on channel 3", 1,
         [](ProductConfig &c) {
             c.lcd_backlight = 1;
             c.lcd_backlight_pwm = 3;
             c.lcd_brightness = 37;
         },
         setup_writes(3, "1000000", "0") + " pwm3/duty_cycle=370000"},
        {"backlight above 100", 1,
         [](ProductConfig &c) {
             c.lcd_backlight = 1;
             c.lcd_brightness = 150;
         },
         setup_writes(2, "1000000", "1000000") + " pwm2/duty_cycle=1000000"},
        {"nothing", 13, [](ProductConfig &) {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pwm_registry_reset_for_test();
        ProductConfig cfg;
        cfg.product_id = c.product;
        c.configure(cfg);
        board_sim_trace_clear();
        EXPECT_EQ(board_pwm_init(&cfg), 0);
        EXPECT_EQ(pwm_writes(), split(c.writes));
    }
    EXPECT_EQ(board_pwm_init(nullptr), -1);
}

// Duties are fractions of each channel's scale.
TEST_F(BoardTest, DutiesFollowTheChannelScale) {
    ProductConfig cfg;
    cfg.product_id = 0;
    cfg.pwm_rgb_led = 1;
    ASSERT_EQ(board_pwm_init(&cfg), 0);
    board_sim_trace_clear();
    EXPECT_EQ(pwm_set_duty(4, 255), 255);
    EXPECT_EQ(pwm_set_duty(5, 51), 51);
    EXPECT_EQ(pwm_set_duty(6, 0), 0);
    EXPECT_EQ(pwm_writes(), (Strings{"pwm4/duty_cycle=50000", "pwm5/duty_cycle=10000", "pwm6/duty_cycle=0"}));

    // A negative duty and a channel nobody registered change nothing.
    board_sim_trace_clear();
    EXPECT_EQ(pwm_set_duty(4, -1), -1);
    EXPECT_EQ(pwm_set_duty(7, 10), -1);
    EXPECT_EQ(pwm_write_duty(nullptr, 10), -1);
    EXPECT_EQ(pwm_writes(), Strings{});

    // A closed channel stays registered and takes duties without effect.
    EXPECT_GT(pwm_channel_close(6), 0);
    EXPECT_EQ(pwm_set_duty(6, 100), 100);
    pwm_close_all();
    EXPECT_EQ(pwm_set_duty(4, 100), 100);
    EXPECT_EQ(pwm_channel_close(7), -1);
    EXPECT_EQ(pwm_writes(), Strings{});
}

// One beep: half the period at duty 50, half at 0, timed on the board clock.
TEST_F(BoardTest, BeepsOnTheBoardClock) {
    ProductConfig cfg;
    cfg.product_id = 5;
    ASSERT_EQ(board_pwm_init(&cfg), 0);
    board_sim_clock_scaled(1000);
    board_sim_trace_clear();
    EXPECT_EQ(buzzer_beep(100, 2), 0);
    board_sim_clock_real();

    const auto trace = board_sim_trace("pwm");
    Strings w;
    for (const auto &e : trace)
        w.push_back(e.key + "=" + e.value);
    EXPECT_EQ(w, (Strings{"pwm5/duty_cycle=125000", "pwm5/duty_cycle=0", "pwm5/duty_cycle=125000",
                          "pwm5/duty_cycle=0"}));
    for (size_t i = 1; i < trace.size(); ++i)
        EXPECT_GE(trace[i].t_us - trace[i - 1].t_us, 100000) << i;

    board_sim_trace_clear();
    EXPECT_EQ(pwm5_duty_50(), 0);
    EXPECT_EQ(pwm5_duty_0(), 0);
    EXPECT_EQ(pwm_writes(), (Strings{"pwm5/duty_cycle=125000", "pwm5/duty_cycle=0"}));
}

// Where the channel is not registered a beep does nothing, not even wait:
// on a standing clock it returns at once.
TEST_F(BoardTest, BeepWithoutTheChannelDoesNothing) {
    board_sim_clock_manual();
    const int64_t t0 = board_clock_ms();
    EXPECT_EQ(buzzer_beep(500, 5), 0);
    EXPECT_EQ(pwm_beep(200, 1, 2), 0);
    EXPECT_EQ(pwm5_duty_50(), 0);
    EXPECT_EQ(board_clock_ms(), t0);
    board_sim_clock_real();
    EXPECT_EQ(board_sim_trace("pwm").size(), 0u);
}

TEST_F(BoardTest, ChannelsOpenOnce) {
    ProductConfig cfg;
    cfg.product_id = 4;
    ASSERT_EQ(board_pwm_init(&cfg), 0);
    board_sim_trace_clear();
    // Channel 2 is the start-up's: the open is refused and the channel is
    // left as it was.
    EXPECT_EQ(pwm_channel_open("/sys/class/pwm/pwmchip0", 50, 100, 1000, 2), -1);
    EXPECT_EQ(pwm_writes(), Strings{});
    EXPECT_EQ(pwm_set_duty(2, 50), 50);
    EXPECT_EQ(pwm_writes(), Strings{"pwm2/duty_cycle=125000"});

    board_sim_trace_clear();
    int fd = pwm_channel_open("/sys/class/pwm/pwmchip0", 0, 255, 20000, 7);
    EXPECT_GT(fd, 0);
    EXPECT_EQ(pwm_writes(), split(setup_writes(7, "50000", "0")));
    EXPECT_EQ(pwm_channel_open("/sys/class/pwm/pwmchip0", 0, 255, 20000, 7), -1);
    EXPECT_EQ(pwm_channel_close(7), fd);
}

// A set-up that fails leaves a registered record without descriptors:
// opening reports 0 and duties are taken without effect.
TEST_F(BoardTest, FailedSetUpIsSilent) {
    EXPECT_EQ(pwm_channel_open("/sys/class/pwm/pwmchip9", 0, 100, 1000, 3), 0);
    EXPECT_EQ(pwm_set_duty(3, 40), 40);
    EXPECT_EQ(pwm_channel_open("/sys/class/pwm/pwmchip9", 0, 100, 1000, 3), -1);

    PwmChannel none = pwm_channel_setup(nullptr, 0, 100, 1000, 4, 1);
    EXPECT_EQ(none.duty_fd, 0);
    PwmChannel no_period = pwm_channel_setup("/sys/class/pwm/pwmchip0", 0, 100, 0, 4, 1);
    EXPECT_EQ(no_period.duty_fd, 0);
    PwmChannel no_scale = pwm_channel_setup("/sys/class/pwm/pwmchip0", 10, 0, 1000, 4, 1);
    EXPECT_EQ(no_scale.duty_fd, 0);
    EXPECT_EQ(pwm_channel_release(nullptr), -1);
    EXPECT_EQ(pwm_writes(), Strings{});
}

// The backlight node takes the brightness, never below 10.
TEST_F(BoardTest, BacklightThroughTheBrightnessNode) {
    const std::string node = "/sys/class/backlight/lcd_backlight/brightness";
    std::filesystem::create_directories(file("/sys/class/backlight/lcd_backlight"));
    std::ofstream(file(node)) << "100\n"; // the driver's node is there on a device with the panel
    const struct {
        int brightness;
        const char *written;
    } cases[] = {{5, "10"}, {-3, "10"}, {55, "55"}, {150, "100"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.brightness);
        pwm_registry_reset_for_test();
        ProductConfig cfg;
        cfg.product_id = 1;
        cfg.lcd_backlight = 1;
        cfg.lcd_brightness_node_used = 1;
        cfg.lcd_brightness = c.brightness;
        board_sim_trace_clear();
        EXPECT_EQ(board_pwm_init(&cfg), 0);
        std::ifstream in(file(node));
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, c.written);
        EXPECT_EQ(pwm_writes(), Strings{});
    }

    // A node that is not there: reported, nothing else happens.
    pwm_registry_reset_for_test();
    ProductConfig cfg;
    cfg.product_id = 1;
    cfg.lcd_backlight = 1;
    cfg.lcd_brightness_node_used = 1;
    cfg.lcd_brightness_node = "/sys/class/backlight/none/brightness";
    EXPECT_EQ(board_pwm_init(&cfg), 0);
    EXPECT_FALSE(std::filesystem::exists(file(cfg.lcd_brightness_node)));
}

namespace {

int open_descriptors() {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

} // namespace

// On the rugged edition with the RGB lamp, channel 5 is set up twice (the
// buzzer, then the lamp): the record it replaces is closed, so the start-up
// holds the files of three channels (the export file and four attributes
// each) and no more.
TEST_F(BoardTest, ReplacedChannelsAreClosed) {
    ProductConfig cfg;
    cfg.product_id = 5;
    cfg.pwm_rgb_led = 1;
    const int before = open_descriptors();
    ASSERT_EQ(board_pwm_init(&cfg), 0);
    EXPECT_EQ(open_descriptors() - before, 3 * 5);
    pwm_registry_reset_for_test();
    EXPECT_EQ(open_descriptors(), before);
}
