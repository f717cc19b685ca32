// The back-plate lamp: touch-panel fault, media core, storage trouble and
// streaming, step by step on the simulated board's lines.
#include "lamps_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

using namespace lamps_test;

namespace {

// Checks the lamp by calling its refresh step by step and reading the two simulated lines after
// each call. The fixture fits the lamp to product 27 for the length of a test, and the tests set
// the touch nodes, global parameters and fake peers that the refresh draws its colour from. Each
// sequence starts with an open call. The table tests also reset the lamp state before every row,
// since the blink patterns depend on how many refreshes went before.
const char *kNodeDir = "/sys/bus/i2c/devices/1-003b";

class BackplateTest : public LampTest {
  protected:
    void SetUp() override {
        LampTest::SetUp();
        config(27).backplate_led_fitted = 1;
        product(27);
        remove_nodes();
    }
    // Some tests have already closed the lamp, so a second close has to stay harmless. The fitted
    // flag is put back because config() hands out the entry itself, not a copy for this test.
    void TearDown() override {
        BackplateLED_close();
        remove_nodes();
        config(27).backplate_led_fitted = 0;
        LampTest::TearDown();
    }
    // Product 27's lamp: red on line 360, green on 363.
    int lamp() {
        const int r = board_sim_gpio_get(360), g = board_sim_gpio_get(363);
        if (r == 0 && g == 0)
            return 0;
        if (r == 1 && g == 0)
            return 1;
        if (r == 0 && g == 1)
            return 2;
        if (r == 1 && g == 1)
            return 5;
        return -1;
    }
    // Entry i is the lamp after i + 1 refreshes; the state before the first one is not recorded.
    std::vector<int> steps(int n) {
        std::vector<int> seen;
        for (int i = 0; i < n; ++i) {
            BackplateLED_refresh();
            seen.push_back(lamp());
        }
        return seen;
    }
    void write_node(const char *name, const std::string &text) {
        const std::string dir = fs_path(kNodeDir);
        std::string cmd = "mkdir -p " + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::ofstream(dir + "/" + name, std::ios::trunc) << text;
    }
    // With -f, rm succeeds when the folder is absent, so SetUp can call this before any node
    // exists.
    void remove_nodes() {
        std::string cmd = "rm -rf " + fs_path("/sys/bus/i2c/devices");
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

TEST_F(BackplateTest, AProductWithoutTheLampIsLeftAlone) {
    product(0);
    EXPECT_EQ(BackplateLED_open_axs_lcd_nodes(0, 1), 0);
    BackplateLED_boot_indicate();
    BackplateLED_refresh();
    BackplateLED_refresh();
    EXPECT_TRUE(board_sim_trace("gpio").empty());
}

TEST_F(BackplateTest, BootShowsYellow) {
    ASSERT_EQ(BackplateLED_open_axs_lcd_nodes(27, 0), 0);
    BackplateLED_boot_indicate();
    EXPECT_EQ(lamp(), 5);
}

// A fault needs the check asked for, a nonzero status and a nonzero count, both readable as int;
// the 30-digit count does not fit and is no fault. The sequence begins with green either way, so
// only the second step tells a fault from the steady green.
TEST_F(BackplateTest, TouchFaultAlternatesGreenAndRedOnlyWhenCheckedAndReadable) {
    struct Case {
        const char *name;
        int touch_check;
        const char *status; // null: no node
        const char *abnormal;
        bool fault;
    };
    const Case cases[] = {
        {"fault", 1, "1\n", "3\n", true},
        {"fault, no check asked", 0, "1\n", "3\n", false},
        {"status clear", 1, "0\n", "3\n", false},
        {"no abnormal data", 1, "1\n", "0\n", false},
        {"empty status", 1, "", "3\n", false},
        {"non-numeric status", 1, "abc\n", "3\n", false},
        {"oversize count", 1, "1\n", "123456789012345678901234567890\n", false},
        {"nodes missing", 1, nullptr, nullptr, false},
    };
    for (const Case &c : cases) {
        remove_nodes();
        // Only status is tested for null, so a row that gives a status must give the abnormal
        // count too.
        if (c.status) {
            write_node("touch_status", c.status);
            write_node("abnormal_data_count", c.abnormal);
        }
        lamps_reset_for_test();
        ASSERT_EQ(BackplateLED_open_axs_lcd_nodes(27, c.touch_check), 0) << c.name;
        const std::vector<int> want = c.fault ? std::vector<int>{2, 1, 2, 1} : std::vector<int>{2, 2, 2, 2};
        EXPECT_EQ(steps(4), want) << c.name;
        BackplateLED_close();
    }
}

TEST_F(BackplateTest, ReadNodeTakesOneDecimalIntegerFromTheStart) {
    write_node("touch_status", "42 trailing\n");
    int fd = bio_open(fs_path(std::string(kNodeDir) + "/touch_status").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int v = 0;
    EXPECT_TRUE(BackplateLED_read_node(fd, &v));
    EXPECT_EQ(v, 42);
    // The lamp opens its nodes once and refreshes many times, so a read must not depend on where
    // the last one left the file offset.
    EXPECT_TRUE(BackplateLED_read_node(fd, &v)) << "read again from the start";
    EXPECT_EQ(v, 42);
    bio_close(fd);
    EXPECT_FALSE(BackplateLED_read_node(-1, &v));
}

// The rows also fix the precedence: storage trouble blinks yellow even while pushing or with NDI
// on, and only without it does a stream show steady red. A stopped media core gives three steps
// yellow, three off, starting one step into the yellow phase; twelve steps show two full periods.
TEST_F(BackplateTest, StepsByMediaCoreStorageAndStreams) {
    struct Case {
        const char *name;
        std::function<void(GlobalParams &)> edit;
        int record;  // record status of storage 0
        int mounted; // live mount state
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {"media core stopped", [](GlobalParams &g) { g.mpp_running = 0; }, 0, -1, {5, 5, 0, 0, 0, 5, 5, 5, 0, 0, 0, 5}},
        {"recording to a nearly full card while pushing",
         [](GlobalParams &g) {
             g.storage[0].status = 2;
             g.rtmp_push_on = 1;
         },
         1, -1, {0, 5, 0, 5}},
        {"recording, live mount state nearly full", [](GlobalParams &g) { g.ndi_on = 1; }, 1, 2, {0, 5, 0, 5}},
        {"record status 2", [](GlobalParams &) {}, 2, -1, {0, 5, 0, 5}},
        {"recording fine, NDI on", [](GlobalParams &g) { g.ndi_on = 1; }, 1, 1, {1, 1}},
        {"NDI on", [](GlobalParams &g) { g.ndi_on = 1; }, 0, -1, {1, 1}},
        {"push on", [](GlobalParams &g) { g.push_on = 1; }, 0, -1, {1, 1}},
        {"nothing going out", [](GlobalParams &) {}, 0, -1, {2, 2}},
    };
    for (const Case &c : cases) {
        lamps_reset_for_test();
        FakePeers::install();
        product(27);
        // The row's edit comes after the reset, the fakes and the product, so it lands on a fresh
        // base and nothing carries over from the row before.
        gp_edit(c.edit);
        FakePeers::record() = c.record;
        FakePeers::mounted() = c.mounted;
        ASSERT_EQ(BackplateLED_open_axs_lcd_nodes(27, 0), 0);
        EXPECT_EQ(steps(int(c.want.size())), c.want) << c.name;
        BackplateLED_close();
    }
}

TEST_F(BackplateTest, ClosedLampStaysAsItIs) {
    ASSERT_EQ(BackplateLED_open_axs_lcd_nodes(27, 0), 0);
    BackplateLED_close();
    // Cleared after the close, so the trace can hold only what the refresh does.
    board_sim_trace_clear();
    BackplateLED_refresh();
    EXPECT_TRUE(board_sim_trace("gpio").empty());
}

} // namespace
