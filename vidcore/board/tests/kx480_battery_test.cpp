// The KX480 battery manager on the simulated power chip, USB-C controller
// and gauge, stepped on the manual board clock, with its GUI notices and
// the calls above the board recorded.
#include "board_fixture.h"

#include "board_io.h"
#include "utils.h"

#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace {

struct Notices {
    std::mutex mu;
    Strings bodies;
    bool usb_eth0 = false;
};
Notices *g_n = nullptr;

class Kx480Test : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        g_n = &n_;
        Kx480Hooks &k = kx480_hooks().live();
        k.http_lcd_comm = [](int setinfo, const std::string &body, std::string &) {
            std::lock_guard<std::mutex> lk(g_n->mu);
            g_n->bodies.push_back(std::to_string(setinfo) + " " + body);
            return 0;
        };
        k.is_usb_net_iface = [](const char *ifname) {
            std::lock_guard<std::mutex> lk(g_n->mu);
            return g_n->usb_eth0 && std::string(ifname) == "eth0";
        };
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/sim/board.json")
            << R"({"chips": [{"type": "axp233"}, {"type": "usbpd"}, {"type": "gauge"}]})";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_manual();
        for (const char *d : {"/mnt/appslog", "/mnt/hardware"})
            std::filesystem::create_directories(root_ + d);
        // Idle: charging is not held off unless a case says so.
        std::ofstream(file("/tmp/business_idle_flag")).flush();
        cfg_.product_id = 1;
        cfg_.kx480_board = 1;
    }
    void TearDown() override {
        board_sim_clock_real();
        axp233_close();
        kx480_hooks().reset();
        g_n = nullptr;
        BoardTest::TearDown();
    }
    void start() {
        ASSERT_EQ(axp233_init(&cfg_), 0);
        asleep();
    }
    static void asleep() { ASSERT_EQ(board_sim_clock_wait_asleep(1, 10000), 1); }
    // One loop of the manager: the clock to its next wake, then its next sleep.
    static void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            const int64_t next = board_sim_clock_next_wake_us();
            ASSERT_GE(next, 0);
            board_sim_clock_advance_us(next - board_clock_us());
            asleep();
        }
    }
    static void set(const std::string &model, const Strings &kv) {
        std::string error;
        ASSERT_TRUE(board_sim_set(model, kv, &error)) << error;
    }
    Strings notices() {
        std::lock_guard<std::mutex> lk(n_.mu);
        return n_.bodies;
    }
    int count(const std::string &body) {
        int n = 0;
        for (const auto &b : notices())
            n += b == "1 " + body;
        return n;
    }
    // The event names in the records, in order.
    Strings events() {
        std::string text;
        read_file(file(battery_log_file(1)), &text);
        Strings out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(",BATT_EVT,");
            if (at != std::string::npos)
                out.push_back(line.substr(at + 10, line.find(",source=") - at - 10));
        }
        return out;
    }
    int has_event(const std::string &name) {
        int n = 0;
        for (const auto &e : events())
            n += e == name;
        return n;
    }
    Notices n_;
    ProductConfig cfg_;
};

// 56 degrees: five readings change nothing, the sixth raises the first
// warning level; back at 50 it clears after six more.
TEST_F(Kx480Test, TemperatureWarningAfterSixReadings) {
    start();
    set("gauge", {"temp=560"});
    step(5);
    EXPECT_EQ(count(R"({"group":"osd","opt":"set_temp_warning","warning_flag":1})"), 0);
    EXPECT_EQ(has_event("TEMP_WARNING_HIGH_L1"), 0);
    step();
    EXPECT_EQ(count(R"({"group":"osd","opt":"set_temp_warning","warning_flag":1})"), 1);
    EXPECT_EQ(has_event("TEMP_WARNING_HIGH_L1"), 1);
    Axp233Status st{};
    axp233_get_status(&st);
    EXPECT_EQ(st.overtemp, 1);
    set("gauge", {"temp=500"});
    step(6);
    EXPECT_EQ(count(R"({"group":"osd","opt":"set_temp_warning","warning_flag":0})"), 1);
    EXPECT_EQ(has_event("TEMP_WARNING_CLEARED"), 1);
}

// The ends of the gauge's range, each after six readings: -40 degrees is
// the cold warning; 59 degrees the second level; 150 degrees the second
// level and, once, the notice to shut down at 60 degrees.
TEST_F(Kx480Test, TemperatureExtremes) {
    struct Case {
        int tenths;
        const char *event;
        int flag;
        int shutdowns;
    } cases[] = {
        {-400, "TEMP_WARNING_LOW", -1, 0},
        {590, "TEMP_WARNING_HIGH_L2", 2, 0},
        {1500, "TEMP_WARNING_HIGH_L2", 2, 1},
    };
    const std::string hot = R"({"group":"osd","opt":"set_shutdown","shutdown_flag":2})";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tenths);
        {
            std::lock_guard<std::mutex> lk(n_.mu);
            n_.bodies.clear();
        }
        std::filesystem::remove(file(battery_log_file(1)));
        set("gauge", {"temp=250"});
        start();
        set("gauge", {"temp=" + std::to_string(c.tenths)});
        step(5);
        EXPECT_EQ(has_event(c.event), 0);
        step(7);
        EXPECT_EQ(has_event(c.event), 1);
        EXPECT_EQ(count(R"({"group":"osd","opt":"set_temp_warning","warning_flag":)" + std::to_string(c.flag) + "}"),
                  1);
        EXPECT_EQ(has_event("TEMP_SHUTDOWN_60C"), c.shutdowns);
        EXPECT_EQ(count(hot), c.shutdowns);
        Axp233Status st{};
        axp233_get_status(&st);
        EXPECT_EQ(st.overtemp, 1);
        axp233_close();
    }
}

// The charge current by temperature: 1050 at 25 degrees, 450 after six
// readings at 46, still 450 at 41, 1050 again after six at 40; 0 at 55.
TEST_F(Kx480Test, ChargeCurrentFollowsTemperature) {
    start();
    struct Phase {
        int temp_tenths, readings;
        Strings adjusted; // the adjustments so far
    } phases[] = {
        {250, 4, {}}, // and the reading at the start
        {250, 1, {"CHARGE_CURRENT_ADJUSTED_1050"}},
        {460, 5, {"CHARGE_CURRENT_ADJUSTED_1050"}},
        {460, 1, {"CHARGE_CURRENT_ADJUSTED_1050", "CHARGE_CURRENT_ADJUSTED_450"}},
        {410, 12, {"CHARGE_CURRENT_ADJUSTED_1050", "CHARGE_CURRENT_ADJUSTED_450"}},
        {400, 6, {"CHARGE_CURRENT_ADJUSTED_1050", "CHARGE_CURRENT_ADJUSTED_450", "CHARGE_CURRENT_ADJUSTED_1050"}},
        {550, 6,
         {"CHARGE_CURRENT_ADJUSTED_1050", "CHARGE_CURRENT_ADJUSTED_450", "CHARGE_CURRENT_ADJUSTED_1050",
          "CHARGE_CURRENT_ADJUSTED_0"}},
    };
    for (const Phase &p : phases) {
        set("gauge", {"temp=" + std::to_string(p.temp_tenths)});
        step(p.readings);
        Strings adjusted;
        for (const auto &e : events())
            if (e.rfind("CHARGE_CURRENT_ADJUSTED_", 0) == 0)
                adjusted.push_back(e);
        EXPECT_EQ(adjusted, p.adjusted) << p.temp_tenths;
    }
    // 0: the charger off; 1050 before it was code 5.
    const Json chip = board_sim_get("axp233");
    EXPECT_EQ(chip["charging"], false) << chip.dump();
}

// On battery a ratio of 6 asks the GUI once to shut down; 0 powers off.
// A gauge that cannot be read is no ratio: no notice, no power-off.
TEST_F(Kx480Test, LowBatteryNoticeAndPowerOff) {
    struct Case {
        const char *capacity;
        int notices;
        bool off;
    } cases[] = {{"capacity=7", 0, false}, {"capacity=6", 1, false}, {"capacity=none", 0, false},
                 {"capacity=abc", 0, false}};
    const std::string low = R"({"group":"osd","opt":"set_shutdown","shutdown_flag":0})";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capacity);
        {
            std::lock_guard<std::mutex> lk(n_.mu);
            n_.bodies.clear();
        }
        set("axp233", {"acin=0"});
        set("gauge", {c.capacity});
        start();
        step(8);
        EXPECT_EQ(count(low), c.notices);
        EXPECT_EQ(board_sim_get("axp233")["off"], c.off);
        axp233_close();
    }
    // Once noticed, 0 switches the board off; mains keeps it on.
    start();
    set("axp233", {"acin=0"});
    set("gauge", {"capacity=6"});
    step(3);
    set("axp233", {"acin=1"});
    set("gauge", {"capacity=0"});
    step(3);
    EXPECT_EQ(board_sim_get("axp233")["off"], false);
    set("axp233", {"acin=0"});
    for (int i = 0; i < 20 && board_sim_get("axp233")["off"] != true; ++i) {
        const int64_t next = board_sim_clock_next_wake_us();
        if (next >= 0)
            board_sim_clock_advance_us(next - board_clock_us());
        board_sim_clock_wait_asleep(1, 200);
    }
    EXPECT_EQ(board_sim_get("axp233")["off"], true);
    EXPECT_EQ(count(low), 1);
}

// A 5 V contract of a source that offers 9 V is asked for 9 V once per
// attach; a new attach after a detach asks again.
TEST_F(Kx480Test, NineVoltsOncePerAttach) {
    set("usbpd", {"attached=1", "mv=5000", "offer_9v=1"});
    start();
    step(4);
    Json pd = board_sim_get("usbpd");
    EXPECT_EQ(pd["requests_9v"], 1) << pd.dump();
    EXPECT_EQ(pd["mv"], 9000) << pd.dump();
    Axp233Status st{};
    axp233_get_status(&st);
    EXPECT_EQ(st.pd_attached, 1);
    EXPECT_EQ(st.pd_first_mv, 5000);
    EXPECT_EQ(st.pd_mv, 9000);

    set("usbpd", {"attached=0"});
    set("axp233", {"acin=0"});
    step(2);
    axp233_get_status(&st);
    EXPECT_EQ(st.pd_attached, 0);
    set("usbpd", {"attached=1", "mv=5000"});
    set("axp233", {"acin=1"});
    step(4);
    pd = board_sim_get("usbpd");
    EXPECT_EQ(pd["requests_9v"], 1) << pd.dump();
    int nine = 0;
    for (const auto &w : writes("i2c-0"))
        nine += w == "0x08=w 09 01";
    EXPECT_EQ(nine, 2) << ::testing::PrintToString(writes("i2c-0"));
    // A source that offers no 9 V is left at 5 V.
    set("usbpd", {"attached=0"});
    set("axp233", {"acin=0"});
    step(2);
    set("usbpd", {"attached=1", "mv=5000", "offer_9v=0"});
    set("axp233", {"acin=1"});
    step(4);
    EXPECT_EQ(board_sim_get("usbpd")["requests_9v"], 0);
}

// Charging is held off while eth0 is a USB network interface, or on mains
// without the idle flag: the flag file (mode 0666) shows it; it goes when
// the hold ends.
TEST_F(Kx480Test, ChargeHeldOffByThePolicy) {
    const std::string flag = file("/tmp/axp233_disable_charge_mode_flag");
    struct Case {
        bool usb, idle;
        const char *acin;
        bool held;
    } cases[] = {
        {true, true, "acin=1", true},
        {true, true, "acin=0", true},
        {false, false, "acin=1", true},
        {false, true, "acin=1", false},
        {false, false, "acin=0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.usb) + std::to_string(c.idle) + c.acin);
        {
            std::lock_guard<std::mutex> lk(n_.mu);
            n_.usb_eth0 = c.usb;
        }
        std::filesystem::remove(file("/tmp/business_idle_flag"));
        if (c.idle)
            std::ofstream(file("/tmp/business_idle_flag")).flush();
        set("axp233", {c.acin});
        start();
        step(2);
        struct stat st {};
        EXPECT_EQ(stat(flag.c_str(), &st) == 0, c.held);
        if (c.held) {
            EXPECT_EQ(st.st_mode & 0777, 0666u);
            EXPECT_EQ(board_sim_get("axp233")["charging"], false);
            // The hold ends: charging on at 1050 mA, the flag gone.
            {
                std::lock_guard<std::mutex> lk(n_.mu);
                n_.usb_eth0 = false;
            }
            std::ofstream(file("/tmp/business_idle_flag")).flush();
            step(2);
            EXPECT_FALSE(std::filesystem::exists(flag));
            EXPECT_EQ(board_sim_get("axp233")["charge_ma"], c.acin == std::string("acin=1") ? 1050 : 0);
        }
        axp233_close();
    }
}

// A link where the flag file goes is left alone: not followed, not
// removed, its target untouched.
TEST_F(Kx480Test, FlagFileLinkLeftAlone) {
    const std::string flag = file("/tmp/axp233_disable_charge_mode_flag");
    const std::string target = file("/mnt/target");
    std::filesystem::create_symlink(target, flag);
    std::filesystem::remove(file("/tmp/business_idle_flag"));
    start();
    step(2);
    std::ofstream(file("/tmp/business_idle_flag")).flush();
    set("axp233", {"acin=0"});
    step(2);
    EXPECT_TRUE(std::filesystem::is_symlink(flag));
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The factory mode: refused without mains (flag 2); on mains the state for
// the ratio, with its power mode; standby tells the GUI (flag 1).
TEST_F(Kx480Test, FactoryModeStates) {
    const auto factory = [](int flag) {
        return R"({"group":"osd","opt":"enable_factory_mode","data":{"flag":)" + std::to_string(flag) + "}}";
    };
    start();
    set("axp233", {"acin=0"});
    step(2);
    EXPECT_EQ(axp233_factory_mode(1), -1);
    EXPECT_EQ(count(factory(2)), 1);
    set("axp233", {"acin=1"});
    struct Phase {
        const char *capacity;
        const char *event;
        int power_mode;
    } phases[] = {{"capacity=20", "FACTORY_MODE_ENTER_20_charging", 1},
                  {"capacity=31", "FACTORY_MODE_ENTER_31_standby", 0},
                  {"capacity=32", "FACTORY_MODE_ENTER_32_discharge", 2},
                  {"capacity=30", "FACTORY_MODE_ENTER_30_standby", 0}};
    bool entered = false;
    for (const Phase &p : phases) {
        set("gauge", {p.capacity});
        step(2);
        if (!entered) {
            EXPECT_EQ(axp233_factory_mode(1), 0);
            EXPECT_EQ(count(factory(0)), 1);
            entered = true;
        }
        step();
        EXPECT_EQ(has_event(p.event), 1) << p.capacity;
        EXPECT_EQ(axp233_power_mode_get(), p.power_mode) << p.capacity;
    }
    EXPECT_EQ(count(factory(1)), 2);
}

// The key held 3 s asks the GUI to shut down, once per press.
TEST_F(Kx480Test, PowerKeyHeld) {
    const std::string held = R"({"group":"osd","opt":"set_shutdown","shutdown_flag":1})";
    start();
    set("axp233", {"key=1"});
    step(3);
    EXPECT_EQ(count(held), 0);
    step(3);
    EXPECT_EQ(count(held), 1);
    set("axp233", {"key=0"});
    step();
    set("axp233", {"key=1"});
    step(5);
    EXPECT_EQ(count(held), 2);
}

// The manager's start: the records begin with their block, and a saved
// discharge count goes on from where it was.
TEST_F(Kx480Test, RecordsAndDischargeCountAcrossStarts) {
    std::ofstream(file("/mnt/hardware/axp233_efc_state.txt")) << "8399.900";
    set("axp233", {"acin=0", "discharge_ma=3600"});
    start();
    step(2);
    EXPECT_EQ(has_event("CYCLE_REACHED_2"), 1);
    std::string state;
    read_file(file("/mnt/hardware/axp233_efc_state.txt"), &state);
    // Saved at the new cycle, not again within the minute.
    EXPECT_EQ(state, "8400.900");
    std::string text;
    read_file(file(battery_log_file(1)), &text);
    EXPECT_EQ(text.compare(0, 13, "\xEF\xBB\xBFkey,value\n"), 0);
    // The first row, before a second had passed: EFC rounds up, the count does not.
    EXPECT_NE(text.find(",8399.900,2.0000,1\n"), std::string::npos) << text;
}

} // namespace
