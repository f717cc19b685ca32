// hdmibridge_a in process: the single-input repeater's board on a
// temporary root, passes stepped on a fast board clock, the chip routines
// called directly, and a local HTTP server in vidcore's place.
#include "board_sim.h"
#include "bridge.h"
#include "bridge_fixture.h"
#include "bsp.h"
#include "edid_fixtures.h"
#include "edid_gen.h"
#include "gsv2k1.h"
#include "hostroot.h"
#include "kit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

int reg(int page, int r) {
    uint8_t v = 0xEE;
    RegReadBytes(kChipBaseWord | uint32_t(page), uint32_t(r), 1, &v);
    return v;
}

// Every whole-byte write to one register, passed on to the bus.
int g_watch = -1;
std::vector<int> g_watched;
int watch_write(uint32_t dev, uint32_t r, const uint8_t *buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (int(((dev & 0xFF) << 8) | ((r + i) & 0xFF)) == g_watch)
            g_watched.push_back(buf[i]);
    return BspRegWrite(dev, r, buf, n);
}

class BridgeA : public BridgeTest {
  protected:
    void start_a(int http_port, int hdcp_mode = 1, int edid_mode = 0) {
        BridgeOptions o;
        o.port = http_port;
        o.name = "TestProduct";
        o.have_name = true;
        o.hdcp_mode = hdcp_mode;
        o.edid_mode = edid_mode;
        bridge_set_options(o);
        ASSERT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
        StaticPoolReset();
        bridge_setup();
        DrvCallbacksInit(BspRegRead, watch_write, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                         BspNotAvailable);
        g_console.clear();
    }
    std::string sink_file(const Sink &s) {
        const std::string file = root_ + "/" + s.name + ".bin";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(s.bytes.data()), 256);
        return file;
    }
    // Passes until the report count grows (at most `max`).
    bool run_to_report(BridgeLoop *loop, int max = 150) {
        const int before = loop->reports;
        for (int i = 0; i < max && loop->reports == before; ++i)
            bridge_pass(loop);
        return loop->reports > before;
    }
    void TearDown() override {
        g_watch = -1;
        g_watched.clear();
        BridgeTest::TearDown();
    }
};

TEST(BridgeAOptions, CommandLinesAndUsage) {
    struct Case {
        std::vector<const char *> args;
        int status;
        int port, hdcp_mode, edid_mode;
    } cases[] = {
        {{"-n", "P"}, 0, 0, 1, 0},
        {{"-n", "P", "-p", "0", "-r", "0", "-m", "2"}, 0, 0, 0, 2},
        {{"-n", "P", "-r", "7", "-m", "x"}, 0, 0, 7, 0},
        {{"-p", "80"}, 1, 0, 0, 0},
        {{"-n", "P", "-s", "1"}, 1, 0, 0, 0}, // no input selection in this build
    };
    for (const Case &c : cases) {
        std::vector<char *> argv = {const_cast<char *>("hdmibridge_a")};
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        BridgeOptions o;
        testing::internal::CaptureStderr();
        const int r = bridge_parse_options(int(argv.size()) - 1, argv.data(), &o);
        const std::string err = testing::internal::GetCapturedStderr();
        SCOPED_TRACE(err);
        ASSERT_EQ(r, c.status);
        if (r == 0) {
            EXPECT_EQ(o.port, c.port);
            EXPECT_EQ(o.hdcp_mode, c.hdcp_mode);
            EXPECT_EQ(o.edid_mode, c.edid_mode);
        } else if (c.args.size() == 2) {
            EXPECT_EQ(err, "Usage: hdmibridge_a -p http_port -n ProductName  \n\t[-i i2cbus num(default 3)]\n"
                           "\t[-d 1:enable debug(default 0)]\n"
                           "\t[-m EdidCeaVic mode(default 0);0:auto,1:MAX 4K30,2:MAX 4K25; ]\n");
        } else {
            EXPECT_NE(err.find("Unknown option: -s\n"), std::string::npos);
        }
    }
}

TEST_F(BridgeA, ProbeBannerAndRecordsOfTheTenPorts) {
    start_board();
    testing::internal::CaptureStdout();
    EXPECT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
    BspExit();
    set({"present=0"});
    EXPECT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), -1);
    BspExit();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[BspInit] gsv2001 ready!!!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("can't find gsv2001 [" + root_ + "/dev/i2c-3,0x58]"), std::string::npos) << out;
    EXPECT_EQ(board_sim_get("repeater")["chip"], "gsv2001");

    set({"present=1"});
    g_console.clear();
    BspSetDebug(1);
    BridgeOptions o;
    o.name = "P";
    o.have_name = true;
    bridge_set_options(o);
    ASSERT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
    StaticPoolReset();
    // The banner goes to the console callback the set-up installs; caught here.
    testing::internal::CaptureStdout();
    bridge_setup();
    const std::string banner = testing::internal::GetCapturedStdout();
    BspSetDebug(0);
    EXPECT_NE(banner.find("    |> Audio/Video Software 20240130\r\n"), std::string::npos) << banner;
    EXPECT_NE(banner.find("Gsv2k1 - setting i2c addresses.\r\n"), std::string::npos);
    // The records of the list: generator and audio-only port, the two
    // record-less ports, the audio output of type 14.
    const struct {
        int index;
        uint32_t type;
        bool video, audio, generator;
    } ports[] = {{0, 0, true, true, false},   {4, 5, true, true, false},   {5, 5, true, true, false},
                 {8, 14, false, true, false}, {20, 8, false, false, false}, {24, 9, false, false, false},
                 {28, 10, true, false, true}, {34, 11, false, false, false}, {36, 12, false, false, false},
                 {10, 4, false, true, false}};
    AvPort *p = driver_ports();
    for (const auto &e : ports) {
        SCOPED_TRACE(e.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->index, e.index);
        EXPECT_EQ(p->type, e.type);
        EXPECT_EQ(p->video != nullptr, e.video);
        EXPECT_EQ(p->audio != nullptr, e.audio);
        EXPECT_EQ(p->generator != nullptr, e.generator);
        p = p->next;
    }
    EXPECT_EQ(p, nullptr);
    EXPECT_LE(StaticPoolUsed(), StaticPoolSize());
    // The presets: the generator's 4K60 and the audio output's 48 kHz stereo.
    EXPECT_EQ(bridge_port(28)->video->vic, 97);
    EXPECT_EQ(bridge_port(28)->generator->pattern, 31u);
    EXPECT_EQ(bridge_port(8)->audio->rateIndex, 2u);
    EXPECT_EQ(bridge_port(8)->audio->csWordLength, 11);
}

// The model plays the single-input chip: no second input, one Tx core's
// lock and counter for both outputs, its shift in page 0x02 register 0xEC.
TEST_F(BridgeA, ModelPlaysTheSingleInputChip) {
    start_board();
    std::string e;
    EXPECT_FALSE(board_sim_set("repeater", {"rx1=16"}, &e));
    EXPECT_EQ(e, "the gsv2001 has one input: rx1");
    EXPECT_FALSE(board_sim_set("repeater", {"chip=gsv2003"}, &e));
    EXPECT_FALSE(board_sim_get("repeater").contains("rx1"));
    ASSERT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    auto wr = [](int page, int r, int v) {
        const uint8_t b = uint8_t(v);
        RegWriteBytes(kChipBaseWord | uint32_t(page), uint32_t(r), 1, &b);
    };
    auto count = [] { return ((reg(0x02, 0x90) & 0x03) << 16 | reg(0x02, 0x91) << 8 | reg(0x02, 0x92)) >> 8; };
    wr(0x05, 0x70, 0x02); // the input's hot-plug high: the source sends
    EXPECT_EQ(reg(0x03, 0x10) & 0x02, 0x02);
    EXPECT_EQ(reg(0x03, 0x14) & 0x02, 0);
    EXPECT_EQ(reg(0x02, 0x8C) & 0x80, 0); // no sink yet
    set({"tx5=" + sink_file(fixture::hdmi14())});
    EXPECT_EQ(reg(0x02, 0x8C) & 0x80, 0x80);
    EXPECT_EQ(reg(0x02, 0x9B) & 0x08, 0x08);
    EXPECT_EQ(reg(0x02, 0xBC) & 0x80, 0); // no second core
    EXPECT_EQ(count(), 148);
    wr(0x02, 0xEC, 0x01); // Tx 5's shift
    EXPECT_EQ(count(), 297);
    set({"tx4=" + sink_file(fixture::hdmi14())});
    EXPECT_EQ(count(), 148); // Tx 4's shift (bits 4-6) now
}

// 1080p60 with two-channel 48 kHz: the report without "hdmi_signal"; no -p:
// nothing posted while a 2.2 source still makes the flag; -r 0: never one.
TEST_F(BridgeA, ReportFlagAndHdcpMode) {
    struct Case {
        bool post;
        int hdcp_mode;
        bool flag;
    } cases[] = {{true, 1, true}, {false, 1, true}, {true, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.post) + " -r " + std::to_string(c.hdcp_mode));
        TearDown();
        SetUp();
        start_board();
        VidcoreStandIn vidcore;
        start_a(c.post ? vidcore.port() : 0, c.hdcp_mode);
        BridgeLoop loop;
        ASSERT_TRUE(run_to_report(&loop));
        ASSERT_EQ(loop.last.vic, 16);
        if (c.post) {
            ASSERT_EQ(vidcore.bodies().size(), 1u);
            EXPECT_EQ(vidcore.bodies()[0],
                      R"({"group":"hdmi","opt":"set_source_videoinfo","skip_check_mpp":1,"data":{"vic":16,"asf":2,)"
                      R"("fps":60,"fpsdiv":0,"width":1920,"height":1080,"hdcp_enabled":0,"interlaced":0,)"
                      R"("channelnum":2,"samplerate":48000}})");
        }
        set({"rx0.hdcp=2.2"});
        ASSERT_TRUE(run_to_report(&loop));
        EXPECT_EQ(loop.last.hdcp_enabled, c.flag ? 1 : 0);
        EXPECT_EQ(fs::exists(root_ + "/tmp/gsv2001_hdcp_flag"), c.flag);
        EXPECT_EQ(vidcore.bodies().size(), c.post ? 2u : 0u);
    }
}

// The unplugged input's format goes with its cable: VIC 0 is reported in
// the pass the cable goes, with no audio and every other value 0.
TEST_F(BridgeA, UnpluggedInputIsReportedWithoutItsFormat) {
    start_board();
    VidcoreStandIn vidcore;
    start_a(vidcore.port());
    BridgeLoop loop;
    ASSERT_TRUE(run_to_report(&loop));
    ASSERT_EQ(loop.last.vic, 16);
    set({"rx0=none"});
    EXPECT_TRUE(bridge_pass(&loop));
    ASSERT_EQ(vidcore.bodies().size(), 2u);
    EXPECT_EQ(vidcore.bodies()[1],
              R"({"group":"hdmi","opt":"set_source_videoinfo","skip_check_mpp":1,"data":{"vic":0,"asf":255,"fps":0,)"
              R"("fpsdiv":0,"width":0,"height":0,"hdcp_enabled":0,"interlaced":0,"channelnum":0,"samplerate":0}})");
}

// The timing read gives each output the depth its own sink takes of the
// input's deep colour.
TEST_F(BridgeA, TimingReadChoosesEachOutputsDepth) {
    start_board(R"({"repeater": {"rx0": "none"}})"); // the core keeps the depth planted
    start_a(0);
    AvPort *rx = bridge_port(0), *tx4 = bridge_port(4), *tx5 = bridge_port(5);
    rx->hwIndex = 0;
    rx->video->pixelClock = 148;
    const uint8_t thirty = 0x10;
    RegWriteBytes(kChipBaseWord | 0x20, 0x03, 1, &thirty);
    tx4->txLink->sinkCaps = 0x08000000;
    tx5->txLink->sinkCaps = 0;
    RxReadTiming(rx);
    EXPECT_EQ(rx->video->colorDepth, 30u);
    EXPECT_EQ(tx4->video->colorDepth, 30u);
    EXPECT_EQ(tx5->video->colorDepth, 24u);
}

// The generator linked to a Tx: its VIC by -m into page 0x12 register 0x00,
// its mode loaded through page 0x15 register 0x76.
TEST_F(BridgeA, GeneratorFollowsTheEdidMode) {
    struct Case {
        int edid_mode;
        int out, control;
    } cases[] = {{0, 95, 1 << 2}, {1, 95, 2 << 2}, {2, 94, 2 << 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edid_mode);
        TearDown();
        SetUp();
        start_board();
        start_a(0, 1, c.edid_mode);
        AvPort *gen = bridge_port(28), *tx4 = bridge_port(4);
        port_connect(gen, tx4, 0);
        EXPECT_EQ(gen->hwIndex, 0);
        EXPECT_EQ(tx4->hwIndex, 0);
        EXPECT_EQ(reg(0x01, 0x05) & 0x07, 4);
        g_watch = 0x1576;
        driver_update();
        EXPECT_EQ(reg(0x12, 0x00), c.out);
        EXPECT_EQ(g_watched, (std::vector<int>{c.control, c.control + 2, c.control}));
        EXPECT_EQ((reg(0x12, 0x01) >> 2) & 0x1F, 31);
        EXPECT_EQ(gen->rxLink->stable, 1);
        // Loaded once: the next pass finds the VIC in place.
        g_watched.clear();
        driver_update();
        EXPECT_TRUE(g_watched.empty());
    }
}

TEST_F(BridgeA, RouteSetUpByLink) {
    start_board();
    start_a(0);
    AvPort *rx = bridge_port(0), *tx4 = bridge_port(4), *tx5 = bridge_port(5);
    AvPort *scaler = bridge_port(20), *color = bridge_port(24);
    // The start-up links: both outputs straight from the receiver.
    EXPECT_EQ(tx4->hwIndex, 255);
    EXPECT_EQ(tx5->hwIndex, 255);
    EXPECT_EQ(reg(0x01, 0x09) & 0x33, 0x22);
    // Linked again: no output reset on an output without a core.
    g_console.clear();
    port_connect(rx, tx4, 0);
    EXPECT_EQ(g_console.find("Set Tx HDCP Cipher Disable"), std::string::npos) << g_console;

    port_connect(rx, color, 0);
    port_connect(color, tx4, 0);
    port_connect(rx, scaler, 0);
    port_connect(scaler, tx5, 0);
    EXPECT_EQ(tx5->hwIndex, 0);
    EXPECT_EQ((reg(0x01, 0x09) >> 4) & 0x03, 0);
    EXPECT_EQ(reg(0x01, 0x05) & 0x07, 2);
    EXPECT_EQ(route_record()->processing, scaler);
    // The colour converter left every tree.
    EXPECT_EQ(color->videoParent, nullptr);
    EXPECT_EQ(color->videoChild, nullptr);
    for (AvPort *p = driver_ports(); p; p = p->next) {
        EXPECT_NE(p->videoChild, color);
        EXPECT_NE(p->videoNext, color);
    }
    // An output on the core is reset when it is linked anew.
    g_console.clear();
    port_connect(scaler, tx5, 0);
    EXPECT_NE(g_console.find("Tx Port 1: Set Tx HDCP Cipher Disable"), std::string::npos) << g_console;
}

// A Tx straight from the receiver takes the input's clock: 341 MHz brings
// the 0x54 of an HDMI 2.0 link into register 0xD4 (the sink's SCDC and
// 600 MHz keep the route direct).
TEST_F(BridgeA, DirectOutputTakesTheInputClock) {
    start_board();
    set({"rx0.clock=43648", "tx4=" + sink_file(fixture::uhd20())});
    start_a(0);
    BridgeLoop loop;
    AvPort *tx4 = bridge_port(4);
    for (int i = 0; i < 120 && g_console.find("Port 4: Tx Pixel Frequency") == std::string::npos; ++i)
        bridge_pass(&loop);
    EXPECT_NE(g_console.find("Port 4: Tx Pixel Frequency = 341\r\n"), std::string::npos) << g_console;
    EXPECT_EQ(tx4->hwIndex, 255);
    EXPECT_EQ(tx4->video->pixelClock, bridge_port(0)->video->tmdsClock);
    EXPECT_EQ(reg(0x60, 0xD4), 0x54);
    EXPECT_EQ(reg(0x60, 0xF1) & 0xA0, 0xA0); // the mode bit from the clock
}

TEST_F(BridgeA, InterlacedInputThroughTheScaler) {
    start_board(R"({"repeater": {"rx0": 5}})");
    start_a(0);
    BridgeLoop loop;
    AvPort *rx = bridge_port(0), *scaler = bridge_port(20), *tx5 = bridge_port(5);
    for (int i = 0; i < 80 && !rx->rxLink->stable; ++i)
        bridge_pass(&loop);
    ASSERT_EQ(rx->rxLink->locked, 1);
    port_connect(rx, scaler, 0);
    port_connect(scaler, tx5, 0);
    driver_update();
    EXPECT_EQ(scaler->scaler->inVic, 5);
    EXPECT_EQ(scaler->scaler->outVic, 16);
    EXPECT_EQ(reg(0x12, 0x66), 16);
    EXPECT_EQ(reg(0x01, 0x01) & 0x07, 4);
}

TEST_F(BridgeA, RouteNeedBySinkCapsAndClock) {
    start_board();
    start_a(0);
    AvPort *rx = bridge_port(0), *tx = bridge_port(4);
    tx->txLink->edidState = 5;
    tx->txLink->hpdState = 1;
    struct Case {
        uint32_t caps;
        uint16_t clock;
        uint8_t vic, space;
        uint32_t depth;
        int need;
    } cases[] = {
        {0x400, 148, 16, 0, 24, 1},       {0x400, 289, 95, 0, 24, 1},     {0x400, 290, 95, 0, 24, 3},
        {0x400, 594, 97, 0, 24, 3},       {0x21, 594, 97, 0, 24, 1},      {0x100, 594, 97, 0, 24, 3},
        {0x4100, 594, 97, 0, 24, 2},      {0x4100, 297, 97, 3, 24, 1},    {0x4100, 297, 97, 3, 30, 3},
        {0x100, 297, 97, 3, 24, 3},       {0x100, 297, 0, 3, 24, 0},      {0x100, 297, 16, 0, 24, 1},
    };
    rx->video->colorimetry = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.caps) + " " + std::to_string(c.clock) + " VIC " + std::to_string(c.vic));
        tx->txLink->sinkCaps = c.caps;
        rx->video->pixelClock = c.clock;
        rx->video->vic = c.vic;
        rx->video->colorSpace = c.space;
        rx->video->colorDepth = c.depth;
        EXPECT_EQ(RouteNeed(rx, tx), c.need);
    }
    tx->txLink->hpdState = 0;
    EXPECT_EQ(RouteNeed(rx, tx), 0);
}

// The input's EDID by the leaf order of the start-up links (Tx 5 first):
// built from Tx 4's EDID alone, from nothing for Tx 5 alone, and with Tx
// 4's in B and A empty for both; read by edid-decode.
TEST_F(BridgeA, InputEdidByLeafOrder) {
    const Sink tv = fixture::hdmi14();
    struct Case {
        bool tx4, tx5;
        bool from_tv; // else from empty buffers
        std::vector<std::string> reasons;
    } cases[] = {
        {true, false, true, {"s_pt", "srgb"}},
        {false, true, false, {"s_pt", "hdmi vic"}},
        // Block 0 takes A's feature byte: A is empty when Tx 5 comes first.
        {true, true, true, {"s_pt", "srgb", "no preferred"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.tx4) + std::to_string(c.tx5));
        TearDown();
        SetUp();
        start_board();
        const std::string file = sink_file(tv);
        set({std::string("tx4=") + (c.tx4 ? file : "none"), std::string("tx5=") + (c.tx5 ? file : "none")});
        start_a(0);
        AvPort *rx = bridge_port(0);
        for (int t : {4, 5})
            if ((t == 4 && c.tx4) || (t == 5 && c.tx5)) {
                bridge_port(t)->txLink->edidState = 5;
                TxSinkCapsUpdate(bridge_port(t));
            }
        g_console.clear();
        ASSERT_EQ(EdidManage(rx), 0);
        if (c.tx4 && c.tx5) {
            EXPECT_LT(g_console.find("Rx 1 Edid Manage: Read Tx 2 EDID"),
                      g_console.find("Rx 1 Edid Manage: Read Tx 1 EDID"));
        }
        // What the generator gives for the same buffers under the policy.
        uint8_t a[kEdidSize] = {}, b[kEdidSize] = {}, want[kEdidSize] = {};
        if (c.from_tv)
            std::memcpy(c.tx5 ? b : a, tv.bytes.data(), kEdidSize);
        EdidCapTally t;
        EdidTallyReset(&t);
        EdidBuildBaseBlock(&t, a, b, want);
        EdidBuildCeaExtension(&t, a, b, want);
        EdidChecksum(want);
        EXPECT_EQ(std::vector<uint8_t>(g_EdidOut, g_EdidOut + kEdidSize), std::vector<uint8_t>(want, want + 256));
        const std::vector<uint8_t> ram = hex_bytes(board_sim_get("repeater")["rx_edid"].get<std::string>());
        ASSERT_EQ(ram.size(), 256u);
        EXPECT_TRUE(std::equal(ram.begin(), ram.end(), g_EdidOut));
        const std::string bin = root_ + "/rx_edid.bin";
        std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char *>(ram.data()), 256);
        std::string parse;
        e2e::run_program({"edid-decode", "-s", "--skip-sha", "--check", bin}, &parse);
        // Both blocks' checksums valid (a wrong one reads "... (should be ...)").
        const std::regex checksum(R"(Checksum: 0x[0-9a-f]{2}\n)");
        EXPECT_EQ(std::distance(std::sregex_iterator(parse.begin(), parse.end(), checksum), std::sregex_iterator()), 2)
            << parse;
        std::vector<std::string> reasons = {"dtd size",     "bare limits", "zero padded name",
                                            "out of range", "std 0000",    "native mix"};
        reasons.insert(reasons.end(), c.reasons.begin(), c.reasons.end());
        for (const std::string &line : edid_check_lines(parse)) {
            bool known = false;
            for (const std::string &r : reasons)
                for (const std::string &pattern : edid_check_reasons().at(r))
                    known = known || std::regex_match(line, std::regex(pattern));
            EXPECT_TRUE(known) << line;
        }
    }
}

// RefreshMask keeps 24, 25 and 30 Hz only while both sinks take them, and
// the output offers no FRL rate.
TEST_F(BridgeA, RefreshMaskFollowsBothSinksAndFrlIsStripped) {
    start_board();
    const Sink uhd = fixture::uhd20(), tv = fixture::hdmi14();
    // The 4K TV with Max_FRL_Rate 3 in its HF-VSDB.
    Sink frl = uhd;
    const uint16_t hf = EdidFindBlock(uhd.bytes.data(), 3, 1);
    ASSERT_NE(hf, 0);
    ASSERT_GT(hf & 0xFF, 6);
    frl = patched(uhd, "uhd_frl", {{(hf >> 8) + 7, uint8_t(uhd.bytes[size_t((hf >> 8) + 7)] | 0x30)}});
    struct Case {
        const Sink *tx4, *tx5;
        uint16_t bits; // of 0x1C
    } cases[] = {{&frl, &frl, 0x1C}, {&frl, &tv, 0x00}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tx5->name);
        set({"tx4=" + sink_file(*c.tx4), "tx5=" + sink_file(*c.tx5)});
        StaticPoolReset();
        start_a(0);
        for (int t : {4, 5}) {
            bridge_port(t)->txLink->edidState = 5;
            TxSinkCapsUpdate(bridge_port(t));
        }
        g_EdidGenSettings.RefreshMask = 0x0003;
        ASSERT_EQ(EdidManage(bridge_port(0)), 0);
        EXPECT_EQ(g_EdidGenSettings.RefreshMask & 0x1C, c.bits);
        const uint16_t out = EdidFindBlock(g_EdidOut, 3, 1);
        if (out && (out & 0xFF) > 6) {
            EXPECT_EQ(g_EdidOut[(out >> 8) + 7] & 0xF0, 0);
        }
        BspExit();
    }
    EXPECT_NE(g_console.find("0x00,0xff,0xff,0xff,0xff,0xff,0xff,0x00,"), std::string::npos);
}

// Six channels on the audio-only port: an Audio InfoFrame with CC 5 and CA
// 0x0B on the output, and the N of the table for the rate.
TEST_F(BridgeA, AudioOnlyPortSendsItsFormat) {
    start_board();
    start_a(0);
    AvPort *in = bridge_port(10), *tx4 = bridge_port(4);
    port_connect(in, tx4, 1);
    EXPECT_EQ(tx4->hwIndex, 0);
    tx4->txLink->lockCount = 1;
    struct Case {
        uint32_t rate;
        uint32_t n;
    } cases[] = {{2, 6144}, {1, 6272}, {6, 24576}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rate));
        in->audio->channels = 6;
        in->audio->rateIndex = c.rate;
        Gsv2k1AudioInRoutine(in);
        EXPECT_EQ(in->audio->acrN, c.n);
        EXPECT_EQ(tx4->audio->acrN, c.n);
        EXPECT_EQ(in->audio->flags, 0x1C02);
        EXPECT_EQ(reg(0x42, 0x5D), 0x84);
        EXPECT_EQ(reg(0x42, 0x5F), 0x0A);
        EXPECT_EQ(reg(0x42, 0x5D + 4) & 0x07, 5);
        EXPECT_EQ(reg(0x42, 0x5D + 7), 0x0B);
        unsigned sum = 0;
        for (int i = 0; i < 14; ++i)
            sum += unsigned(reg(0x42, 0x5D + i));
        EXPECT_EQ(sum & 0xFF, 0u);
        EXPECT_EQ(reg(0x03, 0xE0) & 0x04, 0x04);
    }
}

// The decode differences: an RGB input keeps its extended colorimetry, an
// audio infoframe without coding type or channel status is PCM.
TEST_F(BridgeA, InfoFramesOfTheSingleInput) {
    start_board();
    start_a(0);
    AvPort *rx = bridge_port(0);
    struct Case {
        uint8_t db1, db2, db3;
        uint32_t colorimetry;
    } avis[] = {{0x00, 0xC0, 0x60, 27}, {0x00, 0xC0, 0x68, 91}, {0x00, 0x40, 0x04, 0x40}};
    for (const Case &c : avis) {
        uint8_t packet[kPacketBytes] = {0x82, 0x02, 0x0D};
        packet[4] = c.db1, packet[5] = c.db2, packet[6] = c.db3, packet[7] = 16;
        ASSERT_EQ(InfoFrameDecode(rx, 0, packet), 0);
        EXPECT_EQ(rx->video->colorimetry, c.colorimetry) << int(c.db3);
    }
    uint8_t audio[kPacketBytes] = {0x84, 0x01, 0x0A};
    rx->audio->codingType = 0;
    rx->audio->flags = 0;
    ASSERT_EQ(InfoFrameDecode(rx, 1, audio), 0);
    EXPECT_EQ(rx->audio->codingType, 1u);
    rx->audio->codingType = 0;
    rx->audio->flags = 0x0400; // the channel status says what it is
    ASSERT_EQ(InfoFrameDecode(rx, 1, audio), 0);
    EXPECT_EQ(rx->audio->codingType, 0u);
}

// The lock delay: 31 once more at 30, a silent reset at 31, and without
// +5 V it counts on to 31 and stands there.
TEST_F(BridgeA, LockDelayCountsToThirtyOne) {
    start_board();
    start_a(0);
    AvPort *rx = bridge_port(0);
    RxLink *l = rx->rxLink;
    l->powerState = 0;
    l->lockDelay = 30;
    Gsv2k1RxRoutine(rx);
    EXPECT_EQ(l->lockDelay, 31);
    EXPECT_NE(g_console.find("Port Rx 0: Lock Delay = 31\r\n"), std::string::npos);
    g_console.clear();
    Gsv2k1RxRoutine(rx);
    EXPECT_EQ(g_console.find("Lock Delay"), std::string::npos);
    EXPECT_EQ(l->lockDelay, 31);

    set({"rx0=none"});
    l->lockDelay = 0;
    for (int i = 0; i < 40; ++i)
        Gsv2k1RxRoutine(rx);
    EXPECT_EQ(l->lockDelay, 31);
    EXPECT_EQ(g_console.find("Lock Delay"), std::string::npos);
}

// The console's log file: with -d it holds the banner and the state lines;
// without, a warning and no file; a path it cannot open leaves the console
// on standard output.
TEST_F(BridgeA, ConsoleLogFile) {
    start_board();
    const std::string log = root_ + "/hdmiinput.log";
    testing::internal::CaptureStderr();
    BspSetDebug(0);
    BspLogOpen(log.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Log file is not need\n");
    EXPECT_FALSE(fs::exists(log));

    BspSetDebug(1);
    testing::internal::CaptureStdout();
    BspLogOpen(log.c_str());
    BridgeOptions o;
    o.name = "P";
    o.have_name = true;
    bridge_set_options(o);
    ASSERT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
    StaticPoolReset();
    bridge_setup();
    BridgeLoop loop;
    for (int i = 0; i < 3; ++i)
        bridge_pass(&loop);
    BspLogClose();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Success: Log file opened - " + log + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Success: Log file closed\n"), std::string::npos);
    EXPECT_EQ(out.find("Audio/Video Software"), std::string::npos) << out;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("    |> Audio/Video Software 20240130\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Port0: PlugRxReset\r\n"), std::string::npos) << text;

    testing::internal::CaptureStderr();
    BspLogOpen((root_ + "/no/such/dir/x.log").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: Open log file " + root_ + "/no/such/dir/x.log failed: No such file or directory (errno=2)"),
              std::string::npos)
        << err;
    testing::internal::CaptureStdout();
    DrvPrintf("still here");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still here\r\n");
    BspSetDebug(0);
}

// The input's AV mute event acts without its line in this build.
TEST_F(BridgeA, AvMuteEventIsNotLogged) {
    start_board();
    start_a(0);
    BridgeLoop loop;
    ASSERT_TRUE(run_to_report(&loop));
    g_console.clear();
    const uint8_t mute = 0x01, event = 0x30;
    RegWriteBytes(kChipBaseWord | 0x20, 0x00, 1, &mute);
    RegWriteBytes(kChipBaseWord | 0x03, 0x36, 1, &event);
    bridge_pass(&loop);
    EXPECT_EQ(g_console.find("Intpt->AvMute"), std::string::npos) << g_console;
    EXPECT_EQ(bridge_port(0)->video->avMute, 1);
    EXPECT_EQ(reg(0x03, 0x36) & 0x10, 0);
}

// The colour converter's matrix by colorimetry pair (the generator's
// picture by the first row's set), bypassed for a pair it has no set for.
TEST_F(BridgeA, ColourConverterLoadsItsSet) {
    start_board();
    start_a(0);
    AvPort *rx = bridge_port(0), *color = bridge_port(24), *tx4 = bridge_port(4), *gen = bridge_port(28);
    port_connect(rx, color, 0);
    port_connect(color, tx4, 0);
    uint8_t rgb_to_709[24], limited_to_601[24];
    ASSERT_TRUE(ColourMatrixSet(0x80, 0x47, rgb_to_709));
    ASSERT_TRUE(ColourMatrixSet(0x40, 0x43, limited_to_601));
    uint8_t none[24];
    EXPECT_FALSE(ColourMatrixSet(0x80, 0x13, none));
    struct Case {
        AvPort *up;
        uint32_t in, out;
        const uint8_t *set; // null: bypassed
    } cases[] = {
        {rx, 0x80, 0x02, rgb_to_709}, {rx, 0x41, 0x43, nullptr}, {rx, 0x40, 0x01, limited_to_601},
        {rx, 0x80, 0x80, nullptr},    {gen, 0x40, 0x01, rgb_to_709},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + "->" + std::to_string(c.out));
        if (color->videoParent != c.up) {
            port_connect(c.up, color, 0);
            port_connect(color, tx4, 0);
        }
        color->color->inColorSpace = 0;
        color->color->outColorSpace = 2;
        color->color->inColorimetry = c.in;
        color->color->outColorimetry = c.out;
        Gsv2k1ColorRoutine(color);
        EXPECT_EQ((reg(0x01, 0x01) >> 3) & 1, c.set ? 0 : 1);
        if (c.set) {
            for (int i = 1; i < 24; ++i)
                EXPECT_EQ(reg(0x12, 0x20 + i), c.set[i]) << i;
            EXPECT_EQ(reg(0x12, 0x38) & 0x03, (c.set[0] >> 5) & 3);
        }
    }
}

// The shared core's colour depth follows the input while it feeds one
// output straight and the other on the core; the audio FIFO is recovered
// only with the stream enable set; the N is read from the single input.
TEST_F(BridgeA, CoreDepthFifoAndN) {
    start_board(R"({"repeater": {"rx0": 16, "rx0.audio": "48000/2"}})");
    start_a(0);
    AvPort *rx = bridge_port(0), *scaler = bridge_port(20), *tx4 = bridge_port(4), *tx5 = bridge_port(5);
    port_connect(rx, scaler, 0);
    port_connect(scaler, tx5, 0); // Tx 5 on the core, Tx 4 straight
    tx5->txLink->hdmiOut = 1;
    rx->video->colorDepth = 36;
    tx5->video->colorDepth = 36;
    TxColorDepthWrite(tx5);
    EXPECT_EQ(reg(0x40, 0x53) & 0x0F, 6);
    rx->video->colorDepth = 30;
    TxColorDepthWrite(tx5);
    EXPECT_EQ(reg(0x40, 0x53) & 0x0F, 5);
    TxColorDepthWrite(tx4); // no core: nothing written
    EXPECT_EQ(reg(0x40, 0x53) & 0x0F, 5);

    tx5->audio->codingType = 1;
    tx5->audio->flags = 0;
    const uint8_t full = 0x02;
    RegWriteBytes(kChipBaseWord | 0x03, 0xE0, 1, &full);
    TxAudioFifoCheck(tx5);
    EXPECT_EQ(g_console.find("Fifo Full"), std::string::npos);
    tx5->audio->flags = 0x0800;
    TxAudioFifoCheck(tx5);
    EXPECT_NE(g_console.find("Port5: Audio Recover From Fifo Full\r\n"), std::string::npos);

    BridgeLoop loop;
    ASSERT_TRUE(run_to_report(&loop));
    EXPECT_EQ(RxAudioNRead(rx), 0);
    EXPECT_EQ(rx->audio->acrN, 6144u);
}

// The EDID RAM takes a third and fourth block where the EDID has them.
TEST_F(BridgeA, EdidRamTakesMoreBlocks) {
    start_board();
    start_a(0);
    std::vector<uint8_t> edid(512, 0);
    for (int i = 256; i < 512; ++i)
        edid[size_t(i)] = uint8_t(i);
    for (uint8_t extensions : {1, 2, 3}) {
        edid[126] = extensions;
        const int size = RxEdidLoadSize(edid.data(), 512);
        EXPECT_EQ(size, extensions == 1 ? 256 : extensions == 2 ? 384 : 512);
        RxEdidRamWrite(bridge_port(0), edid.data(), size);
        EXPECT_EQ((reg(0x26, 0x7A) >> 4) & 7, extensions == 1 ? 0 : 1);
    }
    EXPECT_EQ(reg(0x10, 0xFF), 0xFF); // the fourth block's last byte
    edid[126] = 3;
    EXPECT_EQ(RxEdidLoadSize(edid.data(), 256), 256); // a buffer of two blocks
}

} // namespace
