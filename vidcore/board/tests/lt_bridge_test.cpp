// The HDMI receiver and the TTL-to-MIPI bridge drivers against the board's
// models of both chips, fed by the simulated video input. Board time runs
// scaled, so the drivers' long waits (2 s polls, PLL calibrations) pass at
// once; nothing here depends on how long anything took.
#include "board_fixture.h"
#include "hostroot.h"
#include "kit.h"
#include "lt_bridge.h"
#include "lt_bridge_test.h"
#include "video_in.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace {

class LtBridgeTest : public BoardTest {
  protected:
    void TearDown() override {
        lt8619c_reset_for_test();
        lt9211c_reset_for_test();
        for (int fd : fds_)
            i2c_close_device(fd);
        BoardTest::TearDown();
    }

    // Restarts the board as product `id` (its receiver models fitted),
    // with board time running fast.
    void fit(int id, const std::string &more = "") {
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/sim/board.json") << "{\"product_id\": " << id << more << "}";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_scaled(1000);
        board_sim_trace_clear();
    }
    int open_chip(int address) {
        int fd = i2c_open_device(fs_path("/dev/i2c-3").c_str(), address);
        EXPECT_GT(fd, 0);
        fds_.push_back(fd);
        return fd;
    }
    static nlohmann::json model(const char *name) { return board_sim_get(name); }
    static void input(const std::string &format, int audio = 48000) {
        std::string error;
        ASSERT_TRUE(boardsim::video_in_set(format, audio, &error)) << error;
    }
    static void set(const char *name, const Strings &kv) {
        std::string error;
        ASSERT_TRUE(board_sim_set(name, kv, &error)) << error;
    }
    // The values written to one register of a bank of the chip at
    // `address`, in order (the bank is what 0xFF last selected).
    static std::vector<int> reg_writes(int address, int bank, int reg) {
        char key[8];
        std::snprintf(key, sizeof key, "0x%02x", unsigned(address));
        std::vector<int> out;
        int page = -1;
        for (const auto &e : board_sim_trace("i2c-3")) {
            if (e.key != key || e.value.compare(0, 2, "w ") != 0)
                continue;
            std::istringstream in(e.value.substr(2));
            std::vector<int> bytes;
            for (std::string b; in >> b;)
                bytes.push_back(std::stoi(b, nullptr, 16));
            if (bytes.size() != 2)
                continue;
            if (bytes[0] == 0xFF)
                page = bytes[1];
            else if (page == bank && bytes[0] == reg)
                out.push_back(bytes[1]);
        }
        return out;
    }

    std::vector<int> fds_;
};

// The failures edid-decode finds are only those of the image itself (its
// image size, the all-zero and the empty-name descriptors, no range limits,
// no VIC 1 or video capability block); a wrong checksum or a broken block
// would add its own.
TEST_F(LtBridgeTest, ReceiverKeepsAnEdidThatDecodes) {
    fit(0);
    ASSERT_EQ(lt8619c_attach(open_chip(0x32)), 0);
    const auto m = model("lt8619c");
    ASSERT_EQ(m["edid_bytes_written"], 256);
    EXPECT_TRUE(m["hot_plug"].get<bool>());
    std::string bytes;
    std::istringstream hex(m["edid"].get<std::string>());
    for (std::string b; hex >> b;)
        bytes += char(std::stoi(b, nullptr, 16));
    ASSERT_EQ(bytes.size(), 256u);
    const std::string path = root_ + "/tmp/edid.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    std::string out;
    e2e::run_program({"edid-decode", "--check", path}, &out);
    for (const char *fact : {"DTD 1:  1920x1080", "148.500000 MHz", "Linear PCM:", "Max channels: 2",
                             "Supported sample rates (kHz): 48\n", "Supported sample sizes (bits): 16\n",
                             "Source physical address: 1.0.0.0", "Extension blocks: 1"})
        EXPECT_NE(out.find(fact), std::string::npos) << fact << " missing in\n" << out;

    std::vector<std::string> failures;
    const auto from = out.find("\nFailures:\n");
    ASSERT_NE(from, std::string::npos) << out;
    std::istringstream lines(out.substr(from, out.find("EDID conformity") - from));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 2, "  ") == 0)
            failures.push_back(line.substr(2));
    const std::vector<std::string> expected = {
        "Detailed Timing Descriptor #1: Mismatch of image size 1920x1080 mm vs display size 120x70 mm.",
        "Empty Descriptor: Use Dummy Descriptor instead of all zeroes.",
        "Display Product Name: Empty string.",
        "Missing Display Range Limits Descriptor.",
        "Required 640x480p60 timings are missing in the established timings and the SVD list (VIC 1).",
        "Missing VCDB, needed for Set Selectable RGB Quantization to avoid interop issues.",
        "Base EDID: The DTD max image size is 1920x1080mm, which is larger than the display size 120.0x70.0mm.",
    };
    EXPECT_EQ(failures, expected) << out;
}

// Stable polls answer 3, 3, 2 (configure the transmitter), then 3; every
// fifth unstable poll in a row answers 1 (reset the output chain).
TEST_F(LtBridgeTest, ReceiverVerdictsCountPollsInARow) {
    fit(0);
    EXPECT_EQ(lt8619c_poll(2000), -1); // nothing attached
    ASSERT_EQ(lt8619c_attach(open_chip(0x32)), 0);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(lt8619c_poll(2000));
    input("none");
    for (int i = 0; i < 10; ++i)
        got.push_back(lt8619c_poll(2000));
    input("1080p59.94");
    for (int i = 0; i < 3; ++i)
        got.push_back(lt8619c_poll(2000));
    EXPECT_EQ(got, (std::vector<int>{3, 3, 2, 3, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3, 3, 2}));

    // A chip that does not answer reads 255 everywhere: the verdicts go on.
    set("lt8619c", {"present=0"});
    EXPECT_GE(lt8619c_poll(2000), 0);
}

// A clock whose PLL does not lock clears the link, so every poll runs the
// receiver reset again until it locks; a locked link is not reset again.
TEST_F(LtBridgeTest, ReceiverResetsAgainWhileThePllIsUnlocked) {
    fit(0);
    ASSERT_EQ(lt8619c_attach(open_chip(0x32)), 0);
    set("lt8619c", {"pll_lock=0"});
    board_sim_trace_clear();
    EXPECT_EQ(lt8619c_poll(2000), 0);
    EXPECT_EQ(lt8619c_poll(2000), 0);
    EXPECT_EQ(reg_writes(0x32, 0x60, 0x0E).size(), 2 * 6u); // 0xBF ... 0xFF, six writes a reset
    EXPECT_TRUE(model("lt8619c")["output"].empty());

    set("lt8619c", {"pll_lock=1"});
    board_sim_trace_clear();
    EXPECT_EQ(lt8619c_poll(2000), 3);
    EXPECT_EQ(lt8619c_poll(2000), 3);
    const auto resets = reg_writes(0x32, 0x60, 0x0E);
    EXPECT_EQ(std::count(resets.begin(), resets.end(), 0xBF), 1);
    EXPECT_FALSE(model("lt8619c")["output"].empty());
}

// The bring-up aids: the key load reports what the chip says, the toggle
// check sees H-sync only while the input has one.
TEST_F(LtBridgeTest, ReceiverBringUpAidsReadTheChip) {
    fit(0);
    ASSERT_EQ(lt8619c_attach(open_chip(0x32)), 0);
    EXPECT_EQ(lt8619c_load_hdcp_key(), 0);
    EXPECT_EQ(lt8619c_hsync_toggle_check(), 1);
    set("lt8619c", {"hsync=0"});
    EXPECT_EQ(lt8619c_hsync_toggle_check(), 0);
    set("lt8619c", {"present=0"});
    EXPECT_EQ(lt8619c_load_hdcp_key(), 0); // a dead bus reads every bit set
}

// The BT1120 output is programmed from the measured input: interlaced
// inputs (by VIC over HDMI, by size over DVI) as whole frames.
TEST_F(LtBridgeTest, ReceiverProgramsTheOutputTiming) {
    struct Case {
        const char *format;
        int v_active, v_total;
        bool interlaced;
        const char *interlace; // 0x6068, null when left alone
    } cases[] = {
        {"1080p59.94", 1080, 1125, false, "0x00"}, {"1080i50", 1080, 1125, true, "0x17"},
        {"576i", 576, 625, true, "0x19"},          {"dvi1920x540", 1080, 1125, true, "0x17"},
        {"1024x768p", 768, 806, false, "0x00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        lt8619c_reset_for_test();
        fit(0);
        input(c.format);
        ASSERT_EQ(lt8619c_attach(open_chip(0x32)), 0);
        lt8619c_poll(2000);
        const auto out = model("lt8619c")["output"];
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out["v_active"], c.v_active);
        EXPECT_EQ(out["v_total"], c.v_total);
        EXPECT_EQ(std::stoi(out["form"].get<std::string>(), nullptr, 16) & 0x08, c.interlaced ? 0x08 : 0);
        EXPECT_EQ(out["interlace"], c.interlace);
    }
}

// Steps the bridge the way the manager does, a pass at a time, until both
// machines stand still (at most `passes`).
static int climb(int fd, int width, int height, int rate, int passes = 10) {
    int n = 0;
    while (n < passes && !(lt9211c_rx_state_for_test() == 6 && lt9211c_tx_state_for_test() == 5)) {
        lt9211c_set_format(fd, width, height, rate);
        ++n;
    }
    return n;
}

// A locked 1080p60 input takes the bridge to RX 6 and TX 5 with the MIPI
// output on: the 74.25 MHz half clock gives N1 1 and M2 0x1C, and the
// input timing lands in both the receive and the transmit side.
TEST_F(LtBridgeTest, BridgeComesUpOnALockedInput) {
    fit(9);
    input("1080p60");
    const int fd = open_chip(0x2D);
    ASSERT_EQ(lt9211c_attach(fd), 0);
    EXPECT_EQ(climb(fd, 1920, 1080, 60), 7);
    const auto m = model("lt9211c");
    EXPECT_EQ(lt9211c_rx_state_for_test(), 6);
    EXPECT_EQ(lt9211c_tx_state_for_test(), 5);
    EXPECT_TRUE(m["mipi_on"].get<bool>());
    EXPECT_EQ(m["ttl_input"], "BT1120_16BIT");
    EXPECT_EQ(m["n1"], 1);
    EXPECT_EQ(m["m2"], 0x1C);
    EXPECT_EQ(m["rx_timing"]["h_active"], 1920);
    EXPECT_EQ(m["rx_timing"]["v_active"], 1080);
    EXPECT_EQ(m["tx_timing"]["h_active"], 1920);
    EXPECT_EQ(m["tx_timing"]["v_active"], 1080);
    EXPECT_GT(m["rddly"].get<int>(), 0);

    // Up, it writes nothing more until the manager attaches it again.
    board_sim_trace_clear();
    lt9211c_set_format(fd, 1920, 1080, 60);
    EXPECT_TRUE(board_sim_trace("i2c-3").empty());
    ASSERT_EQ(lt9211c_attach(fd), 0);
    EXPECT_EQ(lt9211c_rx_state_for_test(), 1);
    EXPECT_EQ(lt9211c_tx_state_for_test(), 1);
}

TEST_F(LtBridgeTest, BridgeComparesFormatsByRateClass) {
    fit(9);
    const int fd = open_chip(0x2D);
    ASSERT_EQ(lt9211c_attach(fd), 0);
    lt9211c_set_format(fd, 1920, 1080, 60);
    struct Case {
        int w, h, rate, changed;
    } cases[] = {{1920, 1080, 59, 0}, {1920, 1080, 61, 0}, {1920, 1080, 60, 0},
                 {1920, 1080, 50, 1}, {1280, 1080, 60, 1}, {1920, 720, 60, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(lt9211c_format_changed(c.w, c.h, c.rate), c.changed) << c.w << "x" << c.h << "@" << c.rate;
    EXPECT_EQ(lt9211c_attach(0), -1);
    EXPECT_EQ(lt9211c_set_format(0, 1920, 1080, 60), -1);
}

// A format no timing entry has leaves the receive timing unwritten.
TEST_F(LtBridgeTest, BridgeWritesNoTimingThatDoesNotFit) {
    fit(9);
    input("1024x768p");
    const int fd = open_chip(0x2D);
    ASSERT_EQ(lt9211c_attach(fd), 0);
    climb(fd, 1024, 768, 60);
    EXPECT_EQ(reg_writes(0x2D, 0x85, 0xD0), std::vector<int>{});
    EXPECT_EQ(model("lt9211c")["rx_timing"]["h_active"], 0);
}

// What the chip reads is outside input: a dead bus (255 everywhere), a
// frame period count of 0, a half pixel clock below 1 MHz. The bridge
// comes up on each without dividing by zero (on a dead bus the transmit
// PLL never reads locked, so it stays in state 3); no clock gives no read
// delay.
TEST_F(LtBridgeTest, BridgeTakesAnyRegisterValue) {
    struct Case {
        const char *what;
        Strings set;
        int pixel_clock_khz;
        int tx_state;
        int rddly; // -1: any
    } cases[] = {
        {"dead bus", {"present=0"}, 148500, 3, -1},
        {"period 0", {"period=0"}, 148500, 5, -1},
        {"slow clock", {}, 1500, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lt9211c_reset_for_test();
        fit(9);
        boardsim::VideoIn in;
        ASSERT_TRUE(boardsim::video_in_set("1080p60", 48000, nullptr));
        in = boardsim::video_in();
        in.pixel_clock_khz = c.pixel_clock_khz;
        boardsim::video_in_put(in);
        const int fd = open_chip(0x2D);
        ASSERT_EQ(lt9211c_attach(fd), 0);
        if (!c.set.empty())
            set("lt9211c", c.set);
        climb(fd, 1920, 1080, 60);
        EXPECT_EQ(lt9211c_rx_state_for_test(), 6);
        EXPECT_EQ(lt9211c_tx_state_for_test(), c.tx_state);
        if (c.rddly >= 0) {
            EXPECT_EQ(model("lt9211c")["rddly"], c.rddly);
        }
    }
}

} // namespace
