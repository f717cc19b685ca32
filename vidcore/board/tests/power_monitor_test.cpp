// The power monitors on the simulated board's power chip, stepped on the
// manual board clock, with the calls above the board recorded.
#include "board_fixture.h"

#include "board_io.h"
#include "log.h"
#include "utils.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

std::string slurp_file(const std::string &path) {
    std::string text;
    read_file(path, &text);
    return text;
}

struct Recorder {
    std::mutex mu;
    Strings events;         // in call order
    std::vector<size_t> at; // the board trace's length at each call
    std::vector<int64_t> t_ms;
    bool sd_mounted = false, usb_mounted = false;
    int open_polls = 0; // Record_task_is_open answers 1 this many times
};
Recorder *g_rec = nullptr;

void note(const std::string &e) {
    const size_t n = board_sim_trace("").size();
    std::lock_guard<std::mutex> lk(g_rec->mu);
    g_rec->events.push_back(e);
    g_rec->at.push_back(n);
    g_rec->t_ms.push_back(board_clock_ms());
}

void install_recorder() {
    PowerHooks &p = power_hooks().live();
    p.Record_exit_task = [] { return note("exit"), 0; };
    p.ClearRecordTask = [](int id) { return note("clear " + std::to_string(id)), 0; };
    p.Record_task_is_open = [](int) {
        std::lock_guard<std::mutex> lk(g_rec->mu);
        return g_rec->open_polls > 0 ? (--g_rec->open_polls, 1) : 0;
    };
    p.storage_check_mounted = [](int id) {
        std::lock_guard<std::mutex> lk(g_rec->mu);
        return (id == 0 ? g_rec->sd_mounted : id == 1 ? g_rec->usb_mounted : false) ? 0 : -1;
    };
    p.record_case_dir = [](int id) { return id == 0 ? std::string("/mnt/sdcard/REC") : std::string(); };
    p.read_rec_cycle_size = [](const std::string &) { return int32_t(41); };
    p.write_rec_cycle_size = [](const std::string &dir, int32_t v) { note("cycle " + dir + " " + std::to_string(v)); };
    p.file_copy_a2b = [](const char *src, const char *dst) { note(std::string("copy ") + src + " " + dst); };
    p.RuggedCNFToIni = [](const char *path, RuggedCNF *) { return note(std::string("ini ") + path), 0; };
    p.rtc_save_system_time = [] { return note("rtc"), 1; };
}

class PowerMonitorTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        g_rec = &rec_;
        install_recorder();
        GlobalParams gp{};
        global_params_set(&gp, GP_CLEAR);
    }
    void TearDown() override {
        // A shutdown's own waits are not cut short: real time lets them end.
        board_sim_clock_real();
        axp233_close();
        power_hooks().reset();
        g_rec = nullptr;
        BoardTest::TearDown();
    }
    // The board again with these chips, on the manual clock.
    void board_with(const std::string &board_json) {
        gpio_table_deinit();
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/sim/board.json") << board_json;
        ASSERT_EQ(board_sim_start(root_, false), 0);
        gpio_table_init();
        board_sim_clock_manual();
    }
    void start(int product) {
        cfg_.product_id = product;
        ASSERT_EQ(axp233_init(&cfg_), 0);
        asleep();
    }
    static void asleep() { ASSERT_EQ(board_sim_clock_wait_asleep(1, 10000), 1); }
    static void set(const Strings &kv) {
        std::string error;
        ASSERT_TRUE(board_sim_set("axp233", kv, &error)) << error;
    }
    // Steps the clock to the monitor's next wake, and waits for it to sleep again.
    static void step() {
        const int64_t next = board_sim_clock_next_wake_us();
        ASSERT_GE(next, 0);
        board_sim_clock_advance_us(next - board_clock_us());
        asleep();
    }
    // Steps until the chip has switched the board off (at most `steps`).
    static bool run_until_off(int steps) {
        for (int i = 0; i < steps; ++i) {
            if (board_sim_get("axp233")["off"] == true)
                return true;
            const int64_t next = board_sim_clock_next_wake_us();
            if (next < 0) {
                board_sim_clock_wait_asleep(1, 200);
                continue;
            }
            board_sim_clock_advance_us(next - board_clock_us());
            board_sim_clock_wait_asleep(1, 200);
        }
        return board_sim_get("axp233")["off"] == true;
    }
    static bool powered_off() {
        for (const auto &w : writes("axp233"))
            if (w == "0x32=0xcb")
                return true;
        return false;
    }
    int64_t event_ms(const std::string &e) {
        std::lock_guard<std::mutex> lk(rec_.mu);
        for (size_t i = 0; i < rec_.events.size(); ++i)
            if (rec_.events[i] == e)
                return rec_.t_ms[i];
        return -1;
    }

    Recorder rec_;
    ProductConfig cfg_;
};

// An ordinary model switches off when mains goes, within a second of board
// time; a read that fails is no reading and switches nothing off.
TEST_F(PowerMonitorTest, OrdinaryModelSwitchesOffWhenMainsGoes) {
    struct Case {
        Strings set;
        bool off;
    } cases[] = {
        {{"acin=0"}, true},
        {{"fail_reads=1"}, false},
        {{"fail_reads=5"}, false},
    };
    for (const Case &c : cases) {
        board_with(R"({"chips": [{"type": "axp233"}]})");
        start(3);
        board_sim_trace_clear();
        set(c.set);
        board_sim_clock_advance_ms(1000);
        asleep();
        EXPECT_EQ(powered_off(), c.off) << c.set[0];
        if (!c.off) {
            for (int i = 0; i < 5; ++i)
                step();
            EXPECT_FALSE(powered_off()) << c.set[0];
        }
        EXPECT_EQ(board_sim_get("axp233")["off"], c.off);
        axp233_close();
    }
}

TEST_F(PowerMonitorTest, NoChipNoMonitor) {
    board_with(R"({})");
    cfg_.product_id = 3;
    EXPECT_EQ(axp233_init(&cfg_), -1);
    EXPECT_EQ(axp233_init(nullptr), 0);
    Axp233Status st{};
    axp233_get_status(&st);
    EXPECT_EQ(st.acin_exist, 1);
    EXPECT_EQ(st.bat_exist, 1);
    EXPECT_EQ(st.battery_ratio, 0);
}

TEST(RuggedDelay, FromTheSettings) {
    struct Case {
        int adj, rec_time, delay;
    } cases[] = {{1, 5, 10}, {1, 90, 60}, {1, 45, 45}, {0, 5, 30}, {0, 90, 30}, {2, 45, 30}};
    for (const Case &c : cases) {
        ProductConfig cfg;
        cfg.SHUTDOWN_TIMER_ADJ_EN = c.adj;
        cfg.SHUTDOWN_REC_TIME = c.rec_time;
        EXPECT_EQ(rugged_shutdown_delay(cfg), c.delay) << c.adj << " " << c.rec_time;
    }
}

// The rugged edition on battery: above 3.7 V it records on for its delay
// (the eleventh check, 30 s after the first, powers off); at 3.7 V or
// below the first check does; a delay of 10 s takes four checks.
TEST_F(PowerMonitorTest, RuggedDelaysOnBattery) {
    struct Case {
        int adj, rec_time;
        const char *mv;
        int64_t after_first_check_ms; // from the first check to the shutdown's first step
    } cases[] = {
        {0, 30, "mv=4000", 30000},
        {1, 5, "mv=4000", 9000}, // 10 s: the fourth check (9 s counted) reaches 10 - 1
        {0, 30, "mv=3700", 0},
        {0, 30, "mv=3000", 0},
    };
    for (const Case &c : cases) {
        board_with(R"({"chips": [{"type": "axp233", "mv": 4000}]})");
        cfg_.SHUTDOWN_TIMER_ADJ_EN = c.adj;
        cfg_.SHUTDOWN_REC_TIME = c.rec_time;
        cfg_.Beep_Enable = 0;
        {
            std::lock_guard<std::mutex> lk(rec_.mu);
            rec_.events.clear();
            rec_.at.clear();
            rec_.t_ms.clear();
        }
        start(5);
        set({"acin=0", c.mv});
        step(); // the first check: the USB recording stops at once
        const int64_t first = event_ms("clear 1");
        ASSERT_GE(first, 0) << c.mv;
        ASSERT_TRUE(run_until_off(200)) << c.mv;
        // The shutdown's first step puts the receiver to sleep for 1 s, then
        // stops the record tasks.
        EXPECT_EQ(event_ms("exit") - 1000 - first, c.after_first_check_ms) << c.adj << " " << c.mv;
        axp233_close();
    }
}

// The rugged power-off, in order: record tasks stopped (waited for), the
// RTC, the SD card's cycle counter plus one, the log and settings onto the
// cards, the cards unmounted, lines 113 and 112 low, then the chip off.
TEST_F(PowerMonitorTest, RuggedShutdownInOrder) {
    board_with(R"({"chips": [{"type": "axp233", "mv": 4000}]})");
    rec_.sd_mounted = rec_.usb_mounted = true;
    rec_.open_polls = 3;
    cfg_.Beep_Enable = 0;
    std::filesystem::create_directories(root_ + "/mnt/sdcard");
    std::filesystem::create_directories(root_ + "/mnt/USB1");
    std::ofstream(root_ + "/mnt/sdcard/MERUDAX_SETTINGS.cfg") << ";MERUDAX SETTINGS\n";
    GlobalParams gp{};
    gp.power_off_request = PowerOffRequest{1, 1, 0};
    global_params_set(&gp, GP_POWER_OFF_REQUEST);
    start(5);
    ASSERT_TRUE(run_until_off(200));

    const Strings expected = {
        "exit",
        "rtc",
        "cycle /mnt/sdcard/REC 42",
        "copy /mnt/appslog/MERUDAX_LOG.log /mnt/USB1/MERUDAX_LOG/MERUDAX_LOG.log",
        "copy /mnt/appslog/MERUDAX_LOG.log /mnt/sdcard/MERUDAX_LOG/MERUDAX_LOG.log",
    };
    std::vector<size_t> at;
    {
        std::lock_guard<std::mutex> lk(rec_.mu);
        EXPECT_EQ(rec_.events, expected);
        at = rec_.at;
    }
    // The settings went to the USB disk as the card had them.
    EXPECT_EQ(slurp_file(root_ + "/mnt/USB1/MERUDAX_SETTINGS.cfg"), ";MERUDAX SETTINGS\n");
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/mnt/USB1/MERUDAX_LOG"));
    // Both cards unmounted, after the copies.
    const std::string commands = slurp_file(root_ + "/tmp/commands.log");
    const auto sd = commands.find("umount2(2) /mnt/sdcard");
    const auto usb = commands.find("umount2(2) /mnt/USB1");
    EXPECT_NE(sd, std::string::npos) << commands;
    EXPECT_NE(usb, std::string::npos) << commands;
    EXPECT_LT(sd, usb);

    // Lines 113 and 112 low, then the chip off, all after the recorded steps.
    const auto trace = board_sim_trace("");
    size_t i113 = 0, i112 = 0, ioff = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const auto &e = trace[i];
        if (e.model == "gpio" && e.key == "gpio113/value" && e.value == "0")
            i113 = i;
        if (e.model == "gpio" && e.key == "gpio112/value" && e.value == "0")
            i112 = i;
        if (e.model == "axp233" && e.key == "0x32" && e.value == "0xcb")
            ioff = i;
    }
    ASSERT_GT(i113, 0u);
    EXPECT_GE(i113, at.back());
    EXPECT_LT(i113, i112);
    EXPECT_LT(i112, ioff);
}

// A timed request counts down while mains is there; its stop ends the
// countdown.
TEST_F(PowerMonitorTest, RuggedTimedRequestAndItsStop) {
    board_with(R"({"chips": [{"type": "axp233", "mv": 4000}]})");
    cfg_.Beep_Enable = 0;
    start(5);
    GlobalParams gp{};
    gp.power_off_request = PowerOffRequest{2, 1, 3600};
    global_params_set(&gp, GP_POWER_OFF_REQUEST);
    // 1200 checks of 3 s: 3597 s of the hour.
    for (int i = 0; i < 1200; ++i)
        step();
    EXPECT_FALSE(powered_off());
    gp.power_off_request = PowerOffRequest{0, 2, 0};
    global_params_set(&gp, GP_POWER_OFF_REQUEST);
    for (int i = 0; i < 10; ++i)
        step();
    EXPECT_FALSE(powered_off());
    // Counted again from nothing: the hour starts anew.
    gp.power_off_request = PowerOffRequest{2, 1, 3600};
    global_params_set(&gp, GP_POWER_OFF_REQUEST);
    for (int i = 0; i < 1200; ++i)
        step();
    EXPECT_FALSE(powered_off());
    ASSERT_TRUE(run_until_off(50));
    EXPECT_GE(event_ms("exit"), 0);
}

// The API's copy of the live record while the monitor writes it: one lock,
// so every copy is one whole reading.
TEST_F(PowerMonitorTest, StatusCopiesWhileTheMonitorWrites) {
    board_with(R"({"chips": [{"type": "axp233"}]})");
    board_sim_clock_scaled(1000);
    cfg_.product_id = 3;
    ASSERT_EQ(axp233_init(&cfg_), 0);
    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        for (int i = 0; !stop; ++i) {
            std::string error;
            board_sim_set("axp233", {i % 2 ? "vbus=1" : "vbus=0"}, &error);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Axp233Status st{};
        axp233_get_status(&st);
        // VBUS present and usable are read from one register together.
        ASSERT_EQ(st.vbus_exist, st.vbus_avail);
        ASSERT_EQ(st.acin_exist, 1);
    }
    stop = true;
    toggler.join();
}

} // namespace

namespace {

// A record task that never closes holds a power-off for 30 s of board
// time, then the power-off goes on: 31 looks, a second apart.
TEST_F(PowerMonitorTest, PowerOffWaitsAtMost30sForRecordTasks) {
    board_with(R"({"chips": [{"type": "axp233"}]})");
    board_sim_clock_scaled(1000);
    cfg_.product_id = 29;
    ASSERT_EQ(axp233_init(&cfg_), 0);
    const int polls = 1000000;
    rec_.open_polls = polls;
    const int64_t t0 = board_clock_ms();
    ASSERT_EQ(axp233_poweroff(), 0);
    EXPECT_GE(event_ms("rtc") - t0, 30000);
    {
        std::lock_guard<std::mutex> lk(rec_.mu);
        EXPECT_EQ(polls - rec_.open_polls, 31);
    }
    EXPECT_EQ(board_sim_get("axp233")["off"], true);
}

// The KX480 power-off, in order: record tasks stopped and the time kept,
// the board's lines low, the charge limit, then the chip off. The board
// without the battery manager gets its low-power regulators at the start.
TEST_F(PowerMonitorTest, Kx480PowerOffInOrder) {
    board_with(R"({"chips": [{"type": "axp233"}]})");
    board_sim_clock_scaled(1000);
    cfg_.product_id = 29;
    cfg_.kx480_board = 0;
    const int fd = axp233_open();
    ASSERT_GE(fd, 0);
    axp233_reg_write(fd, 0x10, 0xFF);
    axp233_reg_write(fd, 0x12, 0xFF);
    axp233_fd_close(fd);
    board_sim_trace_clear();
    ASSERT_EQ(axp233_init(&cfg_), 0);
    EXPECT_EQ(writes("axp233"), Strings({"0x34=0x20", "0xb8=0xf0", "0x10=0x7f", "0x12=0xf6"}));

    rec_.open_polls = 2;
    board_sim_trace_clear();
    ASSERT_EQ(axp233_poweroff(), 0);
    {
        std::lock_guard<std::mutex> lk(rec_.mu);
        EXPECT_EQ(rec_.events, Strings({"exit", "rtc"}));
    }
    Strings order;
    for (const auto &e : board_sim_trace("")) {
        if (e.model == "axp233")
            order.push_back(e.key + "=" + e.value);
        else if (e.model == "gpio" && e.key.find("/value") != std::string::npos)
            order.push_back(e.key + "=" + e.value);
    }
    EXPECT_EQ(order, Strings({"gpio272/value=0", "gpio267/value=0", "gpio118/value=0", "0x35=0x0c", "0x33=0xac",
                              "0x82=0x00", "0xb8=0xf0", "0x32=0xcb"}));
    EXPECT_EQ(board_sim_get("axp233")["off"], true);
}

} // namespace
