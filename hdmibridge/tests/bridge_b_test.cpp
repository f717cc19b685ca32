// hdmibridge_b in process: the board on a temporary root with the repeater
// fitted, passes stepped on a fast board clock, and a local HTTP server in
// vidcore's place taking the reports.
#include "board_sim.h"
#include "bridge.h"
#include "bridge_fixture.h"
#include "gsv2k2.h"
#include "bsp.h"
#include "edid_fixtures.h"
#include "hostroot.h"
#include "kit.h"
#include "ports.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Register callbacks that count what the field helpers do.
struct Counting {
    int reads = 0, writes = 0;
    uint8_t regs[256] = {};
};
Counting g_count;
int count_read(uint32_t, uint32_t reg, uint8_t *buf, uint32_t n) {
    ++g_count.reads;
    for (uint32_t i = 0; i < n; ++i)
        buf[i] = g_count.regs[(reg + i) & 0xFF];
    return 0;
}
int count_write(uint32_t, uint32_t reg, const uint8_t *buf, uint32_t n) {
    ++g_count.writes;
    for (uint32_t i = 0; i < n; ++i)
        g_count.regs[(reg + i) & 0xFF] = buf[i];
    return 0;
}

TEST(BspHelpers, TextAndByteHelpers) {
    struct Up {
        char in, out;
    } ups[] = {{'q', 'Q'}, {'Q', 'Q'}, {'7', '7'}, {'?', '?'}, {'+', '+'}, {'-', '-'}, {'*', 0}, {' ', 0}, {0, 0}};
    for (auto &u : ups)
        EXPECT_EQ(CharToUpper(u.in), u.out) << int(u.in);
    EXPECT_EQ(TokenCompare("REP", "REPX"), 0);
    EXPECT_EQ(TokenCompare("REQ", "REP"), 1);
    EXPECT_EQ(TokenCompare("REP", "REQ"), uint16_t(-1));
    EXPECT_EQ(HexStrToInt("1f", 2), 31u);
    EXPECT_EQ(HexStrToInt("1G", 2), 0u);
    EXPECT_EQ(HexStrToInt("ff", 0), 0u);
    const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 5};
    EXPECT_EQ(MemCompareBytes(a, b, 3), uint16_t(3 - 5));
    EXPECT_EQ(MemCompareBytes(a, b, 2), 0);
    EXPECT_EQ(MemCopyChecked(nullptr, a, 0), 1);
    EXPECT_EQ(MemCopyChecked(nullptr, a, 1), 0);
    const uint8_t table[] = {9, 0, 9, 0, 7, 0, 8};
    EXPECT_EQ(ByteTableFind(table, 7, 8, 2), 4);
}

TEST(BspHelpers, FieldHelpersOverTheCallbacks) {
    g_count = Counting{};
    DrvCallbacksInit(count_read, count_write, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    // A whole-byte field is one write, no read.
    RegWriteField(kChipBaseWord, 0x10, 0xFF, 0, 0xA5);
    EXPECT_EQ(g_count.reads, 0);
    EXPECT_EQ(g_count.writes, 1);
    EXPECT_EQ(g_count.regs[0x10], 0xA5);
    // Otherwise read-modify-write inside the mask.
    RegWriteField(kChipBaseWord, 0x10, 0x30, 4, 0x2);
    EXPECT_EQ(g_count.regs[0x10], (0xA5 & ~0x30) | 0x20);
    uint8_t f = 0;
    RegReadField(kChipBaseWord, 0x10, 0x30, 4, &f);
    EXPECT_EQ(f, 2);
    RegReadField(kChipBaseWord, 0x10, 0xFF, 8, &f);
    EXPECT_EQ(f, 0);
    // Three registers, most significant first: an 18-bit value.
    g_count.regs[0x20] = 0xFF, g_count.regs[0x21] = 0x12, g_count.regs[0x22] = 0x34;
    uint32_t v = 0;
    RegReadMulti(kChipBaseWord, 0x20, 0x03, 0xFF, 0, 1, 3, &v);
    EXPECT_EQ(v, 0x31234u);
    // Least significant first, shifted; written back with the outside bits kept.
    g_count.regs[0x30] = 0xAB, g_count.regs[0x31] = 0xF5;
    RegReadMulti(kChipBaseWord, 0x30, 0x0F, 0xFF, 4, 0, 2, &v);
    EXPECT_EQ(v, 0x5ABu >> 4);
    RegWriteMulti(kChipBaseWord, 0x30, 0x0F, 0xFF, 0, 0, 2, 0x123);
    EXPECT_EQ(g_count.regs[0x30], 0x23);
    EXPECT_EQ(g_count.regs[0x31], 0xF1);
    DrvCallbacksClear();
}

TEST(BspHelpers, LogLinesPoolAndBanner) {
    g_console.clear();
    DrvCallbacksInit(count_read, count_write, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    const std::string dashes(67, '-');
    EXPECT_EQ(g_console, " \r\n" + dashes + "\r\n    |> Audio/Video Software 20220623\r\n" + dashes + "\r\n");
    g_console.clear();
    DrvPrintf("%s", std::string(300, 'x').c_str());
    ASSERT_EQ(g_console.size(), 127u);
    EXPECT_EQ(g_console.substr(125), "\r\n");
    DrvCallbacksClear();

    StaticPoolReset();
    void *a = nullptr, *b = nullptr;
    StaticAlloc(1, &a);
    StaticAlloc(1, &b);
    EXPECT_EQ(static_cast<uint8_t *>(b) - static_cast<uint8_t *>(a), 4);
    EXPECT_EQ(StaticPoolUsed(), 8u);
    EXPECT_DEATH(
        {
            void *p = nullptr;
            StaticAlloc(StaticPoolSize(), &p);
        },
        "");
    StaticPoolReset();
}

TEST(VideoInfo, FormatAndAudioTables) {
    struct Case {
        uint8_t vic, asf;
        int channels;
        int w, h, interlaced, fps, ch_out, rate;
    } cases[] = {
        {16, 2, 2, 1920, 1080, 0, 60, 2, 48000}, {5, 1, 2, 1920, 540, 1, 60, 2, 44100},
        {97, 6, 8, 3840, 2160, 0, 60, 8, 192000}, {6, 7, 2, 0, 0, 0, 0, 0, 0},
        {19, 255, 0, 1280, 720, 0, 50, 0, 0},     {63, 0, 2, 1920, 1080, 0, 120, 2, 32000},
        {107, 4, 2, 3840, 2160, 0, 60, 2, 96000}, {22, 3, 2, 0, 0, 0, 0, 2, 88200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.vic));
        HdmiVideoInfo v{};
        EXPECT_EQ(vic_to_video_info(c.vic, c.asf, c.channels, &v), c.interlaced);
        EXPECT_EQ(v.vic, c.vic);
        EXPECT_EQ(v.asf, c.asf);
        EXPECT_EQ(v.width, c.w);
        EXPECT_EQ(v.height, c.h);
        EXPECT_EQ(v.interlaced, c.interlaced);
        EXPECT_EQ(v.fps, c.fps);
        EXPECT_EQ(v.channelnum, c.ch_out);
        EXPECT_EQ(v.samplerate, c.rate);
    }
}

TEST(VideoInfo, BodyIsCompactWithItsKeysInOrder) {
    HdmiVideoInfo v{};
    vic_to_video_info(16, 2, 2, &v);
    v.hdmi_signal = 1;
    EXPECT_EQ(report_body(v), R"({"group":"hdmi","opt":"set_source_videoinfo","skip_check_mpp":1,"data":{"vic":16,)"
                              R"("asf":2,"fps":60,"fpsdiv":0,"width":1920,"height":1080,"hdcp_enabled":0,)"
                              R"("interlaced":0,"channelnum":2,"samplerate":48000,"hdmi_signal":1}})");
}

TEST_F(BridgeTest, ProbeFindsTheChipOrSaysWhy) {
    start_board();
    const std::string bus = root_ + "/dev/i2c-3";
    testing::internal::CaptureStdout();
    EXPECT_EQ(BspInit(bus.c_str()), 0);
    EXPECT_EQ(BspInit(bus.c_str()), 0); // already open: nothing more
    BspExit();
    BspExit(); // nothing open: silent
    set({"present=0"});
    EXPECT_EQ(BspInit(bus.c_str()), -1);
    BspExit();
    EXPECT_EQ(BspInit((root_ + "/dev/i2c-7").c_str()), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[BspInit] open " + bus + " success !!!\n[BspInit] gsv2002 ready!!!\nBspExit\n" +
                       "[BspInit] open " + bus + " success !!!\ncan't find gsv2002 [" + bus + ",0x58]BspExit\n" +
                       "[BspInit] open " + root_ + "/dev/i2c-7 failed !!!\n");
}

TEST_F(BridgeTest, RegistersReachTheModelByPageAndTheModelCounts) {
    start_board();
    ASSERT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    const long long before = board_sim_get("repeater")["messages"];
    const uint8_t v[2] = {0x12, 0x34};
    RegWriteBytes(kChipBaseWord | 0x10, 0x52, 2, v);
    const auto j = board_sim_get("repeater");
    EXPECT_EQ(j["messages"].get<long long>() - before, 1);
    EXPECT_EQ(j["rx_edid"].get<std::string>().substr(0x52 * 3, 5), "12 34");
    EXPECT_EQ(board_sim_get("repeater.p10").get<std::string>().substr(0x52 * 3, 5), "12 34");
    // A failing transfer leaves the destination as it was.
    set({"fail=1"});
    uint8_t r[2] = {0xEE, 0xEE};
    RegReadBytes(kChipBaseWord | 0x10, 0x52, 2, r);
    EXPECT_EQ(r[0], 0xEE);
    RegReadBytes(kChipBaseWord | 0x10, 0x52, 2, r);
    EXPECT_EQ(r[0], 0x12);
}

TEST_F(BridgeTest, ClockCountGivesTheRateVariant) {
    start_board();
    start_daemon(-1);
    // The source sends once its hot-plug is high.
    const uint8_t hpd = 0x02;
    RegWriteBytes(kChipBaseWord | 0x05, 0x70, 1, &hpd);
    struct Case {
        const char *clock;
        double mhz;
        int fpsdiv;
    } cases[] = {{"0", 148.5, 0}, {"9504", 74.25, 0}, {"9494", 74.171875, 1}, {"9505", 74.2578125, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clock);
        set({std::string("rx0.clock=") + c.clock});
        HdmiVideoInfo v{};
        pixel_clock_check(bridge_rx(0), &v);
        EXPECT_DOUBLE_EQ(v.pixel_clock_mhz, c.mhz);
        EXPECT_EQ(v.fpsdiv, c.fpsdiv);
    }
}

TEST_F(BridgeTest, NoInputReportsEveryHundredPasses) {
    start_board(R"({"repeater": {"rx0": "none"}})");
    VidcoreStandIn vidcore;
    start_daemon(vidcore.port());
    BridgeLoop loop;
    int reported_at = 0;
    for (int i = 1; i <= 200; ++i)
        if (bridge_pass(&loop) && !reported_at)
            reported_at = i;
    EXPECT_EQ(reported_at, 100);
    ASSERT_EQ(vidcore.bodies().size(), 2u);
    EXPECT_EQ(vidcore.bodies()[0],
              R"({"group":"hdmi","opt":"set_source_videoinfo","skip_check_mpp":1,"data":{"vic":0,"asf":255,"fps":0,)"
              R"("fpsdiv":0,"width":0,"height":0,"hdcp_enabled":0,"interlaced":0,"channelnum":0,"samplerate":0,)"
              R"("hdmi_signal":0}})");
    EXPECT_EQ(vidcore.targets()[0], "/video?option=setinfo&login_check_flag=1");
    EXPECT_EQ(vidcore.types()[0], "application/json");
    EXPECT_FALSE(fs::exists(root_ + "/tmp/gsv2002_hdcp_flag"));
}

TEST_F(BridgeTest, NegativePortPollsButNeverPosts) {
    start_board();
    VidcoreStandIn vidcore;
    start_daemon(-vidcore.port());
    BridgeLoop loop;
    for (int i = 0; i < 100; ++i)
        bridge_pass(&loop);
    EXPECT_EQ(loop.reports, 1);
    EXPECT_TRUE(vidcore.bodies().empty());
}

TEST_F(BridgeTest, VidcoreDownIsAnErrorLineAndTheLoopGoesOn) {
    start_board();
    start_daemon(e2e::free_port());
    BridgeLoop loop;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; ++i)
        bridge_pass(&loop);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(loop.reports, 2);
    EXPECT_EQ(out, "error code: Connection (2)\nerror code: Connection (2)\n");
}

TEST_F(BridgeTest, FlagFollowsTheRuleAndNoPlantedLink) {
    const std::string flag = root_ + "/tmp/gsv2002_hdcp_flag";
    ASSERT_EQ(hdcp_flag_path(), flag);
    const mode_t old = umask(022);
    hdcp_flag_apply(true);
    struct stat st {};
    ASSERT_EQ(lstat(flag.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    hdcp_flag_apply(false);
    EXPECT_FALSE(fs::exists(flag));
    umask(old);

    // A link planted in its place is neither followed nor taken away.
    const std::string target = root_ + "/victim";
    ASSERT_EQ(symlink(target.c_str(), flag.c_str()), 0);
    hdcp_flag_apply(true);
    EXPECT_FALSE(fs::exists(target));
    hdcp_flag_apply(false);
    EXPECT_TRUE(fs::is_symlink(flag));
    ASSERT_EQ(unlink(flag.c_str()), 0);
    // A FIFO does not hold the loop.
    ASSERT_EQ(mkfifo(flag.c_str(), 0600), 0);
    hdcp_flag_apply(true);
    hdcp_flag_apply(false);
    EXPECT_TRUE(fs::exists(flag));
}

TEST(BridgeOptionsTest, CommandLines) {
    struct Case {
        std::vector<const char *> args;
        int status;
        int port, bus, input;
    } cases[] = {
        {{"-p", "8080", "-n", "P"}, 0, 8080, 3, 0},
        {{"-p", "-5", "-n", "P", "-i", "2", "-s", "1", "-r", "0", "-t", "0"}, 0, -5, 2, 1},
        {{"-p", "x", "-n", "P"}, 1, 0, 0, 0},
        {{"-n", "P"}, 1, 0, 0, 0},
        {{"-p", "80"}, 1, 0, 0, 0},
        {{"-p", "80", "-n", "P", "-i", "abc"}, 0, 80, 0, 0},
        {{"-p", "80", "-n", "P", "-z", "1"}, 1, 0, 0, 0},
        {{"-p", "80", "-n"}, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv = {const_cast<char *>("hdmibridge_b")};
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
            EXPECT_EQ(o.bus, c.bus);
            EXPECT_EQ(o.input, c.input);
            EXPECT_TRUE(err.empty());
        } else if (std::string(c.args.back()) == "1" || std::string(c.args.back()) == "-n") {
            EXPECT_NE(err.find("Unknown option: -"), std::string::npos);
        } else {
            EXPECT_EQ(err.rfind("Usage: hdmibridge_b -p http_port -n ProductName  \n", 0), 0u);
        }
    }
}

TEST_F(BridgeTest, ModelRefusesWhatItCannotTake) {
    start_board();
    std::string e;
    for (const char *bad : {"rx0=abc", "rx0.hdcp=3.0", "tx4=/nonexistent", "present=2", "bus=2", "nokey=1"})
        EXPECT_FALSE(board_sim_set("repeater", {bad}, &e)) << bad;
    const auto j = board_sim_get("repeater");
    EXPECT_EQ(j["rx0"]["vic"], 16);
    EXPECT_EQ(j["rx0"]["hot_plug"], 0);
    EXPECT_EQ(j["tx4"]["sink"], "none");
    // The product's models stay in vidcore's board.
    EXPECT_TRUE(board_sim_get("lt8619c").is_null() || !board_sim_get("lt8619c").value("fitted", false));
}

} // namespace

namespace {

// A receive port of its own, its records fresh from the pool.
class InfoFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        StaticPoolReset();
        driver_reset();
        std::memset(&port_, 0, sizeof port_);
        device_init(&dev_, 1, 0, &base_, &port_, 0);
        port_add(&dev_, &port_, 0, kPortHdmiRx);
        DrvCallbacksInit(count_read, count_write, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                         BspNotAvailable);
        BspSetDebug(1);
        g_console.clear();
    }
    void TearDown() override {
        DrvCallbacksClear();
        BspSetDebug(0);
        driver_reset();
        StaticPoolReset();
    }
    // A packet: header, checksum, then data bytes 1.. as given.
    static std::vector<uint8_t> packet(std::initializer_list<uint8_t> data_bytes) {
        std::vector<uint8_t> p(kPacketBytes, 0);
        size_t i = 4;
        for (uint8_t b : data_bytes)
            p[i++] = b;
        return p;
    }
    AvDevice dev_{};
    AvPort port_{};
    uint32_t base_ = kChipBaseWord;
};

TEST_F(InfoFrames, AviGivesVicColourAndAspect) {
    struct Case {
        std::vector<uint8_t> db; // data bytes 1..5
        uint8_t vic;
        uint32_t space, colorimetry, aspect, repetition;
        const char *log;
    } cases[] = {
        // RGB, full range (Q 2), 16:9 signalled, VIC 16.
        {{0x00, 0x20, 0x08, 16, 0x00}, 16, 0, 0x80, 2, 0, "Port0: Get Vic = [10]\r\n"},
        // YCbCr 4:4:4, extended colorimetry (C 3, EC 1), YQ 1, aspect from the VIC.
        {{0x40, 0xC0, 0x10, 97, 0x40}, 97, 2, 0x47, 2, 0, "Port0: Get Vic = [61]\r\n"},
        // YCbCr 4:2:2 without colorimetry, pixel repetition 1, 4:3 VIC.
        {{0x20, 0x00, 0x00, 6, 0x41}, 6, 1, 0x42, 1, 1, "Port0: Get Vic = [6]\r\n"},
        // A VIC above the table and no aspect signalled: aspect 0.
        {{0x60, 0x80, 0x00, 120, 0x00}, 120, 3, 0x02, 0, 0, "Port0: Get Vic = [78]\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.vic));
        g_console.clear();
        auto p = packet({c.db[0], c.db[1], c.db[2], c.db[3], c.db[4]});
        EXPECT_EQ(InfoFrameDecode(&port_, 0, p.data()), 0);
        EXPECT_EQ(port_.video->vic, c.vic);
        EXPECT_EQ(port_.video->colorSpace, c.space);
        EXPECT_EQ(port_.video->colorimetry, c.colorimetry);
        EXPECT_EQ(port_.video->outColorimetry, c.colorimetry);
        EXPECT_EQ(port_.video->aspect, c.aspect);
        EXPECT_EQ(port_.video->repetition, c.repetition);
        EXPECT_EQ(g_console, c.log);
    }
    // VIC 0 keeps the VIC and says nothing.
    g_console.clear();
    auto p = packet({0x00, 0x00, 0x00, 0, 0x00});
    InfoFrameDecode(&port_, 0, p.data());
    EXPECT_EQ(port_.video->vic, 120);
    EXPECT_EQ(g_console, "");
}

TEST_F(InfoFrames, VendorSpecificFrames) {
    auto hdmi_vic1 = packet({0x03, 0x0C, 0x00, 0x20, 0x01});
    port_.video->vic = 16;
    port_.video->pixelClock = 148;
    InfoFrameDecode(&port_, 9, hdmi_vic1.data());
    EXPECT_EQ(port_.video->vic, 16);
    EXPECT_EQ(hdmi_vic1[8], 0); // data byte 5 dropped at a clock no 4K link has
    hdmi_vic1 = packet({0x03, 0x0C, 0x00, 0x20, 0x01});
    port_.video->pixelClock = 297;
    InfoFrameDecode(&port_, 9, hdmi_vic1.data());
    EXPECT_EQ(port_.video->vic, 95);
    auto three_d = packet({0x03, 0x0C, 0x00, 0x40, 0x60});
    InfoFrameDecode(&port_, 9, three_d.data());
    EXPECT_EQ(port_.video->vsif3d, 1);
    EXPECT_EQ(port_.video->vsif3dStructure, 6u);
    g_console.clear();
    auto dv = packet({0x46, 0xD0, 0x00});
    auto hdr = packet({0x8B, 0x84, 0x90});
    InfoFrameDecode(&port_, 9, dv.data());
    InfoFrameDecode(&port_, 9, hdr.data());
    EXPECT_EQ(g_console, "Port0: DolbyVision Detected \r\nPort0: HDR10+ Detected \r\n");
}

TEST_F(InfoFrames, AudioInfoFrameAndChannelStatus) {
    // No channel count given: the allocation's, written into the packet.
    auto ai = packet({0x00, 0x00, 0x00, 0x0B});
    port_.audio->interfaceCode = 12;
    port_.audio->streamType = 2;
    InfoFrameDecode(&port_, 1, ai.data());
    EXPECT_EQ(ai[4] & 7, 5);
    EXPECT_EQ(port_.audio->channels, 6);
    EXPECT_EQ(port_.audio->interfaceCode, 7u);
    auto ai2 = packet({0x21, 0x00, 0x00, 0x00});
    InfoFrameDecode(&port_, 1, ai2.data());
    EXPECT_EQ(port_.audio->channels, 2);
    EXPECT_EQ(port_.audio->codingType, 2u);

    g_console.clear();
    std::vector<uint8_t> cs(kPacketBytes, 0);
    cs[0] = 0x04, cs[1] = 0x82, cs[2] = 0x21, cs[3] = 0x22, cs[4] = 0x0B, cs[5] = 0;
    InfoFrameDecode(&port_, 10, cs.data());
    InfoFrameDecode(&port_, 10, cs.data()); // the same rate says nothing again
    EXPECT_EQ(port_.audio->rateIndex, 2u);
    EXPECT_EQ(port_.audio->codingType, 1u);
    EXPECT_EQ(port_.audio->channels, 2);
    EXPECT_EQ(port_.audio->csCategory, 0x82);
    EXPECT_EQ(port_.audio->csSource, 1);
    EXPECT_EQ(port_.audio->csClockAccuracy, 2);
    EXPECT_EQ(port_.audio->csWordLength, 0x0B);
    EXPECT_EQ(port_.audio->cs0Emphasis, 1);
    cs[0] = 0x02, cs[3] = 0x09;
    InfoFrameDecode(&port_, 10, cs.data());
    EXPECT_EQ(port_.audio->codingType, 255u);
    EXPECT_EQ(port_.audio->rateIndex, 7u);
    cs[3] = 0x05; // no such code: the rate stays
    InfoFrameDecode(&port_, 10, cs.data());
    EXPECT_EQ(port_.audio->rateIndex, 7u);
    EXPECT_EQ(g_console, "Port0: 48KHz Detected\r\nPort0: HBR Detected\r\n");

    std::vector<uint8_t> any(kPacketBytes, 0xFF);
    for (int t : {2, 3, 4, 5, 6, 8, 14})
        EXPECT_EQ(InfoFrameDecode(&port_, t, any.data()), 0) << t;
    for (int t : {7, 11, 12, 13, 15, -1})
        EXPECT_EQ(InfoFrameDecode(&port_, t, any.data()), -4) << t;
}

} // namespace

namespace {

// The daemon's port list and trees, without a bus.
class PortTrees : public ::testing::Test {
  protected:
    void SetUp() override {
        StaticPoolReset();
        BridgeOptions o;
        o.port = -1;
        o.name = "T";
        o.have_name = true;
        bridge_set_options(o);
        bridge_setup();
    }
    void TearDown() override {
        DrvCallbacksClear();
        driver_reset();
        StaticPoolReset();
    }
    static AvPort *port(int index) {
        for (AvPort *p = driver_ports(); p; p = p->next)
            if (p->index == index)
                return p;
        return nullptr;
    }
    // The indices a walk visits below `top`.
    static std::string walk(AvPort *top, int (*step)(AvPort *, AvPort *, AvPort **)) {
        std::string out;
        AvPort *cur = nullptr, *next = nullptr;
        while (step(top, cur, &next) == 0) {
            out += (out.empty() ? "" : " ") + std::to_string(next->index);
            cur = next;
            next = nullptr;
        }
        return out;
    }
};

TEST_F(PortTrees, ListOrderTreesAndWalks) {
    std::string order;
    for (AvPort *p = driver_ports(); p; p = p->next)
        order += std::to_string(p->index) + ":" + std::to_string(p->type) + " ";
    EXPECT_EQ(order, "0:0 1:0 4:5 5:5 8:12 20:8 24:9 ");
    EXPECT_LE(StaticPoolUsed(), StaticPoolSize());
    EXPECT_EQ(*port(0)->plugRxState, PlugRxDefault);
    EXPECT_EQ(*port(4)->plugTxState, PlugTxDefault);
    // Rx 0's links to the outputs gave it its core; Rx 1 has none yet.
    EXPECT_EQ(port(0)->hwIndex, 0);
    EXPECT_EQ(port(1)->hwIndex, 255);
    EXPECT_EQ(route_record()->input, port(0));

    // The newest child comes first.
    EXPECT_EQ(walk(port(0), port_next_video_sink), "5 4");
    EXPECT_EQ(walk(port(0), port_next_audio_sink), "8 5 4");
    AvPort *root = nullptr;
    EXPECT_EQ(port_video_root(port(0), &root), -3);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(port_video_root(port(4), &root), 0);
    EXPECT_EQ(root, port(0));

    // A scaler carries no audio: nothing is linked, still 0.
    EXPECT_EQ(port_connect(port(20), port(8), 1), 0);
    EXPECT_EQ(port(8)->audioParent, port(0));

    // The colour converter between Rx 0 and Tx 4.
    port_connect(port(0), port(24), 0);
    port_connect(port(24), port(4), 0);
    EXPECT_EQ(walk(port(0), port_walk_video_tree), "24 4 5");
    EXPECT_EQ(walk(port(0), port_next_video_sink), "4 5");
    EXPECT_EQ(port_video_root(port(4), &root), 0);
    EXPECT_EQ(root, port(0));
    EXPECT_EQ(port(4)->audioParent, port(0)); // the audio tree is its own
}

TEST_F(PortTrees, ColourConverterFollowsItsInputAndSinks) {
    port_connect(port(0), port(24), 0);
    port_connect(port(24), port(4), 0);
    PortVideo *in = port(0)->video;
    ColorSettings *c = port(24)->color;
    in->vic = 97;
    in->colorSpace = 3;
    in->colorimetry = 0x02;
    port_color_step(port(24));
    EXPECT_EQ(c->update, 3);
    EXPECT_EQ(c->inVic, 97);
    EXPECT_EQ(c->outColorSpace, 2u);
    EXPECT_EQ(c->outColorimetry, 0x42u); // no sink: every capability
    c->update = 0;
    port_color_step(port(24));
    EXPECT_EQ(c->update, 0); // nothing changed

    // A sink in place without the capability bits 18 and 21.
    port(4)->txLink->hpdState = 5;
    port(4)->txLink->sinkCaps = ~((1u << 18) | (1u << 21));
    port_color_step(port(24));
    EXPECT_EQ(c->outColorimetry, 1u);
    // The input's own colorimetry where its AVI gives one.
    in->packetMask = 0x2000;
    port_color_step(port(24));
    EXPECT_EQ(c->outColorimetry, 0x02u);

    // The AVI forwarded to Tx 4 carries the converter's output.
    std::vector<uint8_t> avi(kPacketBytes, 0);
    avi[4] = 3 << 5; // Y 4:2:0
    avi[7] = 0;
    tx_avi_converter_adjust(port(4), 0, avi.data());
    EXPECT_EQ(avi[7], 97);
    EXPECT_EQ(avi[4] >> 5, 2);
    EXPECT_EQ(avi[5] >> 6, 2);
    EXPECT_EQ(port(4)->video->vic, 97);
    EXPECT_EQ(port(4)->video->colorSpace, 2u);
    // Only AVI packets, and only below converters.
    std::vector<uint8_t> other(kPacketBytes, 0);
    tx_avi_converter_adjust(port(4), 1, other.data());
    tx_avi_converter_adjust(port(5), 0, other.data());
    EXPECT_EQ(other, std::vector<uint8_t>(kPacketBytes, 0));

    // Without a child the converter stands idle.
    port_connect(port(0), port(4), 0);
    port_color_step(port(24));
    EXPECT_EQ(c->inVic, 0);
    EXPECT_EQ(c->outColorimetry, 255u);
}

} // namespace

namespace {

class Routes : public PortTrees {
  protected:
    void SetUp() override {
        PortTrees::SetUp();
        DrvCallbacksInit(count_read, count_write, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                         BspNotAvailable);
        g_console.clear();
    }
    // A locked input of the given clock and VIC, two sinks ready.
    void input(AvPort *rx, uint16_t mhz, uint8_t vic, uint32_t space = 0, uint32_t colorimetry = 0x80) {
        rx->rxLink->locked = 1;
        rx->video->pixelClock = mhz;
        rx->video->vic = vic;
        rx->video->colorSpace = space;
        rx->video->colorimetry = colorimetry;
        for (int t : {4, 5}) {
            port(t)->txLink->edidState = 5;
            port(t)->txLink->hpdState = 1;
        }
    }
    int update() { return RouteUpdate(driver_ports()->device); }
    // The route lines of the console (each new link also resets its
    // output, which logs its own lines).
    static std::string routes_logged() {
        std::string out;
        for (size_t at = g_console.find("New Route: "); at != std::string::npos;
             at = g_console.find("New Route: ", at + 1))
            out += g_console.substr(at, g_console.find('\n', at) + 1 - at);
        return out;
    }
};

TEST_F(Routes, UhdInputGoesThroughTheConverterTheSinksCanTake) {
    struct Case {
        uint32_t caps4, caps5;
        const char *log;
        int parent4, parent5; // the ports the outputs hang below
    } cases[] = {
        {0x4000, 0x4000, "New Route: Rx1-Color-Tx1\r\nNew Route: Rx1-Color-Tx2\r\n", 24, 24},
        {0, 0, "New Route: Rx1-Scaler-Tx1\r\nNew Route: Rx1-Scaler-Tx2\r\n", 20, 20},
        {0x4000, 0, "New Route: Rx1-Scaler-Tx1\r\nNew Route: Rx1-Scaler-Tx2\r\n", 20, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        TearDown();
        SetUp();
        input(port(0), 594, 97);
        port(4)->txLink->sinkCaps = c.caps4;
        port(5)->txLink->sinkCaps = c.caps5;
        EXPECT_EQ(update(), 0);
        EXPECT_EQ(routes_logged(), c.log);
        EXPECT_EQ(port(4)->videoParent->index, c.parent4);
        EXPECT_EQ(port(5)->videoParent->index, c.parent5);
        EXPECT_EQ(port(c.parent4)->videoParent, port(0));
        EXPECT_EQ(route_record()->processing, port(c.parent4));
        // The other converter is in no tree.
        AvPort *other = port(c.parent4 == 24 ? 20 : 24);
        EXPECT_EQ(other->videoParent, nullptr);
        // A second pass finds the routes made.
        g_console.clear();
        update();
        EXPECT_EQ(g_console, "");
    }
}

TEST_F(Routes, DirectRoutesInputSelectionAndNoLock) {
    // Not locked: nothing moves.
    input(port(0), 148, 16);
    port(0)->rxLink->locked = 0;
    update();
    EXPECT_EQ(g_console, "");
    // 1080p60: already direct, nothing to log.
    port(0)->rxLink->locked = 1;
    update();
    EXPECT_EQ(g_console, "");
    EXPECT_EQ(port(4)->videoParent, port(0));
    // Back to direct from a converter.
    input(port(0), 594, 97);
    update();
    input(port(0), 148, 16);
    g_console.clear();
    update();
    EXPECT_EQ(routes_logged(), "New Route: Rx1-Tx1\r\nNew Route: Rx1-Tx2\r\n");
    EXPECT_NE(g_console.find("Port 4: Set TMDS to 0...\r\n"), std::string::npos);

    // -s 1 moves both outputs to Rx 1 at the next pass, locked or not.
    route_set_input_select(1);
    update();
    EXPECT_EQ(port(4)->videoParent, port(1));
    EXPECT_EQ(port(5)->videoParent, port(1));
    EXPECT_EQ(port(1)->hwIndex, 0);
    EXPECT_EQ(route_record()->input, port(1));
    EXPECT_EQ(port(0)->hwIndex, 255); // let go
    route_set_input_select(0);
    update();
    EXPECT_EQ(port(4)->videoParent, port(0));
    EXPECT_EQ(port(0)->hwIndex, 0);
    EXPECT_EQ(port(1)->hwIndex, 255);
    // The chip's switch follows: page 0x00 register 0x01 bits 4-6 the Rx.
    EXPECT_EQ((g_count.regs[0x01] >> 4) & 7, 0);
}

TEST_F(Routes, RouteNeedByClockFormatAndSink) {
    struct Case {
        uint16_t mhz;
        uint8_t vic;
        uint32_t space, colorimetry, caps, edid_state;
        int need;
    } cases[] = {
        {594, 0, 0, 0x80, 0x4000, 5, 0},     {594, 97, 0, 0x80, 0x4000, 5, 2},  {594, 97, 0, 0x80, 0, 5, 3},
        {594, 16, 0, 0x80, 0xFFFFF, 5, 3},   {297, 97, 3, 0x42, 0x4000, 5, 1},  {297, 97, 3, 0x42, 0, 5, 3},
        {297, 0, 3, 0x03, 0x4000, 5, 0},     {297, 97, 3, 0x80, 0, 5, 1},       {297, 95, 0, 0x80, 0, 5, 1},
        {148, 16, 3, 0x02, 0, 5, 1},         {594, 97, 0, 0x80, 0x4000, 2, 0},  {580, 102, 0, 0, 0x10000, 5, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mhz) + " vic " + std::to_string(c.vic));
        input(port(0), c.mhz, c.vic, c.space, c.colorimetry);
        port(4)->txLink->sinkCaps = c.caps;
        port(4)->txLink->edidState = c.edid_state;
        EXPECT_EQ(RouteNeed(port(0), port(4)), c.need);
    }
}

} // namespace

namespace {

// A scripted source through the whole input bring-up to the report.
// The outputs' side of the model, register by register: the sink's
// hot-plug and its latch, the PLL and pixel counter against the input, the
// EDID buffer, the DDC master's answers and the ciphers with injected errors.
TEST_F(BridgeTest, ModelOutputsFollowTheirSinks) {
    start_board();
    ASSERT_EQ(BspInit((root_ + "/dev/i2c-3").c_str()), 0);
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    auto rd = [](int page, int reg) {
        uint8_t v = 0xEE;
        RegReadBytes(kChipBaseWord | uint32_t(page), uint32_t(reg), 1, &v);
        return int(v);
    };
    auto wr = [](int page, int reg, int v) {
        const uint8_t b = uint8_t(v);
        RegWriteBytes(kChipBaseWord | uint32_t(page), uint32_t(reg), 1, &b);
    };
    // One DDC byte through Tx 4's master: the byte read, or -1 unanswered.
    auto ddc = [&](int dev, int off, int data = 0) {
        wr(0x60, 0x1E, dev), wr(0x60, 0x20, off), wr(0x60, 0x21, data), wr(0x60, 0x22, 1);
        return (rd(0x60, 0x1C) & 1) ? rd(0x60, 0x1D) : -1;
    };
    wr(0x05, 0x70, 0x02); // Rx 0's hot-plug high: the 1080p60 source sends

    // No sink: nothing plugged, locked or answering.
    EXPECT_EQ(rd(0x60, 0xF1) & 0x05, 0);
    EXPECT_EQ(rd(0x02, 0x8C) & 0x80, 0);
    EXPECT_EQ(ddc(0x75, 0x50), -1);

    std::vector<uint8_t> edid(256, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(edid.data(), header, 8);
    edid[0x7E] = 1;
    edid[0x80] = 0x02;
    const std::string file = root_ + "/sink.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(edid.data()), 256);
    set({"tx4=" + file, "tx4.hdcp22=1", "tx4.hdcp_error=2"});

    EXPECT_EQ(rd(0x03, 0x91) & 0x10, 0x10);
    wr(0x03, 0x91, 0x40);
    EXPECT_EQ(rd(0x03, 0x91) & 0x10, 0);
    EXPECT_EQ(rd(0x60, 0xF1) & 0x05, 0x05);
    EXPECT_EQ(rd(0x70, 0xF1) & 0x05, 0); // Tx 5 still without a sink
    EXPECT_EQ(rd(0x60, 0xC5) & 0x10, 0x10);
    EXPECT_EQ(rd(0x61, 0x01), 0xFF);
    EXPECT_EQ(rd(0x61, 0x80), 0x02);
    EXPECT_EQ(rd(0x02, 0x8C) & 0x80, 0x80);
    EXPECT_EQ(rd(0x02, 0x9B) & 0x08, 0x08);
    const int count = (rd(0x02, 0x90) & 0x03) << 16 | rd(0x02, 0x91) << 8 | rd(0x02, 0x92);
    EXPECT_EQ(count >> 8, 148); // 148.5 MHz, its whole part at the reset set-up

    EXPECT_EQ(ddc(0x75, 0x50), 4);
    EXPECT_EQ(ddc(0xA1, 0x01), 0xFF);
    EXPECT_NE(ddc(0xA8, 0x20, 3), -1); // answered
    EXPECT_EQ(ddc(0xA9, 0x20), 3);

    // 1.4 cipher: state 4; 2.2 on the capable sink: state 6, status 0x80.
    wr(0x60, 0xB0, 0x80);
    EXPECT_EQ(rd(0x60, 0xC8) & 0x0F, 4);
    EXPECT_EQ(rd(0x60, 0xC5) & 0x80, 0x80); // an injected 1.4 error
    wr(0x62, 0x00, 0x01);
    EXPECT_EQ(rd(0x60, 0xC8) & 0x0F, 6);
    EXPECT_EQ(rd(0x62, 0x14), 0x80);
    EXPECT_EQ(rd(0x60, 0xC5) & 0x80, 0); // shown as the 2.2 error now
    for (int left : {1, 0}) {
        EXPECT_EQ(rd(0x62, 0x0D), 1);
        wr(0x60, 0x97, 0x80);
        EXPECT_EQ(board_sim_get("repeater")["tx4"]["hdcp_error"], left);
    }
    EXPECT_EQ(rd(0x62, 0x0D), 0);

    wr(0x60, 0xEF, 0x03), wr(0x60, 0xEF, 0x83);
    const auto j = board_sim_get("repeater")["tx4"];
    EXPECT_EQ(j["hot_plug_pulses"], 1);
    EXPECT_EQ(j["cipher22"], 1);
    EXPECT_EQ(j["scdc_writes"].dump(), "[[32,3]]");

    // The sink unplugged: the latch again, and the DDC goes unanswered.
    set({"tx4=none"});
    EXPECT_EQ(rd(0x03, 0x91) & 0x10, 0x10);
    EXPECT_EQ(rd(0x60, 0xC8) & 0x0F, 0);
    EXPECT_EQ(ddc(0x75, 0x50), -1);
}

TEST_F(BridgeTest, SourceIsBroughtUpAndReportedInThePassItsVicIsSeen) {
    struct Case {
        const char *vic, *audio;
        int w, h, interlaced, fps, fpsdiv, asf, channels, rate;
    } cases[] = {
        {"16", "48000/2", 1920, 1080, 0, 60, 0, 2, 2, 48000},
        {"5", "44100/2", 1920, 540, 1, 60, 0, 1, 2, 44100},
        {"97", "hbr", 3840, 2160, 0, 60, 0, 7, 0, 0},
        {"6", "none", 0, 0, 0, 0, 1, 255, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vic);
        TearDown();
        SetUp();
        start_board(std::string(R"({"repeater": {"rx0": )") + c.vic + R"(, "rx0.audio": ")" + c.audio + "\"}}");
        VidcoreStandIn vidcore;
        start_daemon(vidcore.port());
        BridgeLoop loop;
        int hot_plug_pass = 0, report_pass = 0;
        for (int i = 1; i <= 60 && !report_pass; ++i) {
            const bool reported = bridge_pass(&loop);
            if (!hot_plug_pass && board_sim_get("repeater")["rx0"]["hot_plug"] == 1)
                hot_plug_pass = i;
            if (reported)
                report_pass = i;
        }
        // Two passes of reset, then the hot-plug stays low for 15 passes of
        // +5 V (the lock delay) and rises in the next: the audio output below
        // the input is reason enough without a sink.
        EXPECT_EQ(hot_plug_pass, 17);
        ASSERT_GT(report_pass, hot_plug_pass);
        EXPECT_EQ(loop.last.vic, std::atoi(c.vic));
        ASSERT_EQ(vidcore.bodies().size(), 1u);
        const auto d = nlohmann::json::parse(vidcore.bodies()[0])["data"];
        EXPECT_EQ(d["vic"], std::atoi(c.vic));
        EXPECT_EQ(d["width"], c.w);
        EXPECT_EQ(d["height"], c.h);
        EXPECT_EQ(d["interlaced"], c.interlaced);
        EXPECT_EQ(d["fps"], c.fps);
        EXPECT_EQ(d["fpsdiv"], c.fpsdiv);
        EXPECT_EQ(d["hdmi_signal"], 1);
        EXPECT_EQ(d["hdcp_enabled"], 0);
        EXPECT_EQ(d["asf"], c.asf);
        EXPECT_EQ(d["channelnum"], c.channels);
        EXPECT_EQ(d["samplerate"], c.rate);
        // The source reads the EDID the input presents.
        const std::string edid = board_sim_get("repeater")["rx_edid"];
        EXPECT_EQ(edid.substr(0, 23), "00 ff ff ff ff ff ff 00");
    }
}

// The input's format goes with its cable: the change to VIC 0 is reported
// in the pass the cable goes, and from then on every 100 passes, the body of
// an input that never had one.
TEST_F(BridgeTest, UnpluggedSourceIsReportedAsNoInputFromThePassItGoes) {
    start_board();
    VidcoreStandIn vidcore;
    start_daemon(vidcore.port());
    BridgeLoop loop;
    for (int i = 0; i < 60 && loop.last.vic == 0; ++i)
        bridge_pass(&loop);
    ASSERT_EQ(loop.last.vic, 16);
    ASSERT_EQ(loop.last.hdmi_signal, 1);
    set({"rx0=none"});
    EXPECT_TRUE(bridge_pass(&loop));
    EXPECT_EQ(board_sim_get("repeater")["rx0"]["hot_plug"], 0);
    int next = 0;
    for (int i = 1; i <= 120 && !next; ++i)
        if (bridge_pass(&loop))
            next = i;
    EXPECT_EQ(next, 100);
    const std::string none =
        R"({"group":"hdmi","opt":"set_source_videoinfo","skip_check_mpp":1,"data":{"vic":0,"asf":255,"fps":0,)"
        R"("fpsdiv":0,"width":0,"height":0,"hdcp_enabled":0,"interlaced":0,"channelnum":0,"samplerate":0,)"
        R"("hdmi_signal":0}})";
    const auto bodies = vidcore.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1], none);
    EXPECT_EQ(bodies[2], none);
}

} // namespace

namespace {

int console_to_string(const uint8_t *b, uint32_t n) { return capture_console(b, n); }

TEST_F(BridgeTest, HdcpTwoTwoInputKeepsTheFlagAndReportsIt) {
    start_board();
    VidcoreStandIn vidcore;
    start_daemon(vidcore.port());
    DrvCallbacksInit(BspRegRead, BspRegWrite, console_to_string, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    const std::string flag = root_ + "/tmp/gsv2002_hdcp_flag";
    BridgeLoop loop;
    auto run_to_report = [&] {
        const int before = loop.reports;
        for (int i = 0; i < 150 && loop.reports == before; ++i)
            bridge_pass(&loop);
        return loop.reports > before;
    };
    ASSERT_TRUE(run_to_report()); // the VIC seen
    EXPECT_EQ(loop.last.vic, 16);

    struct Step {
        const char *hdcp;
        int enabled;
        bool flag;
        const char *line; // logged once, "" for none
    } steps[] = {
        {"2.2", 1, true, "Port Rx 0: Rx is Running HDCP 2.2\r\n"},
        {"none", 0, false, "Port Rx 0: Rx is Stopping HDCP 2.2\r\n"},
        {"1.4", 0, false, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.hdcp);
        set({std::string("rx0.hdcp=") + s.hdcp});
        g_console.clear();
        ASSERT_TRUE(run_to_report());
        EXPECT_EQ(loop.last.hdcp_enabled, s.enabled);
        EXPECT_EQ(fs::exists(flag), s.flag);
        const auto d = nlohmann::json::parse(vidcore.bodies().back())["data"];
        EXPECT_EQ(d["hdcp_enabled"], s.enabled);
        for (const char *l : {"Port Rx 0: Rx is Running HDCP 2.2\r\n", "Port Rx 0: Rx is Stopping HDCP 2.2\r\n"}) {
            size_t n = 0;
            for (size_t at = g_console.find(l); at != std::string::npos; at = g_console.find(l, at + 1))
                ++n;
            EXPECT_EQ(n, std::string(l) == s.line ? 1u : 0u) << l;
        }
    }
    EXPECT_NE(g_console.find("Port Rx 0: Rx is encrypted with HDCP 1.4\r\n"), std::string::npos);
}

} // namespace

namespace {

// A chip whose calibration never settles: bounded reads, one line, on.
uint32_t g_reads = 0;
int unsettled_read(uint32_t, uint32_t, uint8_t *buf, uint32_t n) {
    ++g_reads;
    std::memset(buf, 0, n);
    return 0;
}

TEST(ChipSetUp, ClockCalibrationGivesUpAndGoesOn) {
    g_console.clear();
    g_reads = 0;
    DrvCallbacksInit(unsettled_read, count_write, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    g_console.clear();
    EXPECT_EQ(ClockCalibrate(), -1);
    EXPECT_LT(g_reads, 2000u);
    EXPECT_EQ(g_console, "Gsv2k2 - clock calibration failed, going on.\r\n");
    DrvCallbacksClear();
}

} // namespace

namespace {

// -s 1: both outputs move to Rx 1, whose lock is what the report calls the
// signal. Without a sink on an output the audio output (still below Rx 0)
// is no reason for Rx 1 to raise its hot-plug, so its source never sends.
TEST_F(BridgeTest, SecondInputSelectedTakesTheOutputsButWaitsForASink) {
    start_board(R"({"repeater": {"rx0": "none", "rx1": 16}})");
    VidcoreStandIn vidcore;
    start_daemon(vidcore.port(), 1);
    BridgeLoop loop;
    for (int i = 0; i < 100; ++i)
        bridge_pass(&loop);
    EXPECT_EQ(bridge_rx(1)->videoChild->index, 5);
    AvPort *root = nullptr;
    ASSERT_EQ(port_video_root(bridge_rx(1)->videoChild, &root), 0);
    EXPECT_EQ(root, bridge_rx(1));
    EXPECT_EQ(bridge_rx(1)->hwIndex, 0);
    EXPECT_EQ(*bridge_rx(1)->plugRxState, PlugRxDetect);
    EXPECT_EQ(board_sim_get("repeater")["rx1"]["hot_plug"], 0);
    EXPECT_EQ(loop.reports, 1);
    EXPECT_EQ(loop.last.hdmi_signal, 0);
    EXPECT_EQ(loop.last.vic, 0);
}

} // namespace

// A sink on Tx 4: its EDID read, checked and probed, the output brought up
// to Stable behind the locked input; a bad checksum stops at the read and
// asks the sink again; unplugged, the output goes back to Reset.
TEST_F(BridgeTest, SinkIsReadAndItsOutputComesUp) {
    Sink bad = fixture::hdmi14();
    bad.bytes[0x7F] ^= 0x01; // the base block's checksum off by one
    struct Case {
        const Sink *sink;
        bool stable;
        std::vector<const char *> lines;
    } cases[] = {
        {nullptr, false, {}},
        {&bad, false, {"Port4: Read Edid Failure\r\n"}},
        {nullptr, true, {"Port4: Store Edid 0\r\n", "Port 4: Tx is HDCP 2.2 Incapable\r\n",
                         "Port 4: Tx Pixel Frequency = 148\r\n", "Port4: PlugTxStable\r\n"}},
    };
    const Sink good = fixture::hdmi14();
    cases[2].sink = &good;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sink ? c.sink->name : "no sink");
        TearDown();
        SetUp();
        start_board();
        if (c.sink) {
            const std::string file = root_ + "/sink.bin";
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char *>(c.sink->bytes.data()), std::streamsize(c.sink->bytes.size()));
            set({"tx4=" + file});
        }
        VidcoreStandIn vidcore;
        start_daemon(vidcore.port());
        DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                         BspNotAvailable);
        BridgeLoop loop;
        for (int i = 0; i < 80 && g_console.find("Port4: PlugTxStable") == std::string::npos; ++i)
            bridge_pass(&loop);
        EXPECT_EQ(g_console.find("Port4: PlugTxStable") != std::string::npos, c.stable);
        for (const char *l : c.lines)
            EXPECT_NE(g_console.find(l), std::string::npos) << l;
        if (!c.sink) {
            EXPECT_EQ(g_console.find("Port4: PlugTxHpdAntiDither"), std::string::npos);
        }
        if (c.stable) {
            // The input's AVI (VIC 16, RGB) goes out on Tx page 0x42.
            for (int i = 0; i < 5; ++i)
                bridge_pass(&loop);
            const std::vector<uint8_t> p42 = hex_bytes(board_sim_get("repeater.p42").get<std::string>());
            ASSERT_EQ(p42.size(), 256u);
            EXPECT_EQ(p42[0x1F], 0x82);
            EXPECT_EQ(p42[0x21], 0x0D);
            EXPECT_EQ(p42[0x22 + 4], 16);
            EXPECT_NE(g_console.find("Port4: Y1Y0 = 0\r\n"), std::string::npos);
            g_console.clear();
            set({"tx4=none"});
            for (int i = 0; i < 3; ++i)
                bridge_pass(&loop);
            EXPECT_NE(g_console.find("Port4: PlugTxReset\r\n"), std::string::npos);
        }
    }
}

// The input's EDID follows the sinks: rebuilt from Tx 4's EDID with the
// input's physical address once the sink is read (edid-decode reads it), and
// rebuilt again, with a hot-plug cycle, when another sink replaces it.
TEST_F(BridgeTest, InputEdidIsRebuiltFromTheSinks) {
    auto write_sink = [&](const Sink &s) {
        const std::string file = root_ + "/" + s.name + ".bin";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(s.bytes.data()), 256);
        return file;
    };
    auto count = [](const std::string &text, const std::string &what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    start_board();
    set({"tx4=" + write_sink(fixture::hdmi14())});
    VidcoreStandIn vidcore;
    start_daemon(vidcore.port());
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    BridgeLoop loop;
    auto run_to_stable = [&] {
        for (int i = 0; i < 120 && g_console.find("Port4: PlugTxStable") == std::string::npos; ++i)
            bridge_pass(&loop);
        return g_console.find("Port4: PlugTxStable") != std::string::npos;
    };
    ASSERT_TRUE(run_to_stable());
    for (int i = 0; i < 40; ++i)
        bridge_pass(&loop);
    EXPECT_NE(g_console.find("Tx 1 Read Edid Start: \r\n"), std::string::npos);
    EXPECT_NE(g_console.find("Rx 1 Edid Manage: Read Tx 1 EDID\r\n"), std::string::npos);
    EXPECT_GE(count(g_console, "Rx 1 Generated Edid Start: \r\n"), 1u);

    // The RAM as the source reads it, through edid-decode.
    const std::string hex = board_sim_get("repeater")["rx_edid"];
    const std::vector<uint8_t> ram = hex_bytes(hex);
    ASSERT_EQ(ram.size(), 256u);
    const std::string bin = root_ + "/rx_edid.bin";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char *>(ram.data()), 256);
    std::string parse, address;
    e2e::run_program({"edid-decode", "-s", "--skip-sha", bin}, &parse);
    EXPECT_EQ(parse.find("should be"), std::string::npos) << parse;
    EXPECT_NE(parse.find("Checksum:"), std::string::npos) << parse;
    e2e::run_program({"edid-decode", "-P", bin}, &address);
    EXPECT_EQ(address.substr(0, 7), "1.1.0.0") << address;

    // Another sink: rebuilt once more and the input's hot-plug cycled.
    const long long hpd_ms = board_sim_get("repeater")["rx0"]["hot_plug_ms"];
    g_console.clear();
    set({"tx4=" + write_sink(fixture::hdmi14_spa2000())});
    for (int i = 0; i < 120 && g_console.find("Rx 1 Generated Edid Start: ") == std::string::npos; ++i)
        bridge_pass(&loop);
    EXPECT_NE(g_console.find("Rx 1 Generated Edid Start: \r\n"), std::string::npos);
    for (int i = 0; i < 60 && board_sim_get("repeater")["rx0"]["hot_plug"] != 1; ++i)
        bridge_pass(&loop);
    EXPECT_EQ(board_sim_get("repeater")["rx0"]["hot_plug"], 1);
    EXPECT_GT(board_sim_get("repeater")["rx0"]["hot_plug_ms"].get<long long>(), hpd_ms);
    address.clear();
    const std::vector<uint8_t> ram2 = hex_bytes(board_sim_get("repeater")["rx_edid"].get<std::string>());
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char *>(ram2.data()), 256);
    e2e::run_program({"edid-decode", "-P", bin}, &address);
    EXPECT_EQ(address.substr(0, 7), "2.1.0.0") << address;
}

// HDCP 2.2 input on a 2.2-capable sink: the ciphers come on in the pass the
// output's lock count is 50, not before; two injected errors are cleared
// one by one and then the output downgrades to 1.4, pulsing the sink's
// hot-plug.
TEST_F(BridgeTest, OutputCiphersFollowTheInputAndDowngradeOnErrors) {
    const Sink sink = fixture::hdmi14();
    const std::string file = root_ + "/sink.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(sink.bytes.data()), 256);
    start_board();
    set({"tx4=" + file, "tx4.hdcp22=1", "rx0.hdcp=2.2"});
    VidcoreStandIn vidcore;
    start_daemon(vidcore.port());
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    AvPort *tx4 = nullptr;
    for (AvPort *p = driver_ports(); p; p = p->next)
        if (p->type == kPortHdmiTx && p->index == 4)
            tx4 = p;
    ASSERT_NE(tx4, nullptr);
    BridgeLoop loop;
    const std::string enable = "Tx Port 0: Set Tx HDCP 2.2 Cipher Enable\r\n";
    int before = -1;
    for (int i = 0; i < 200 && g_console.find(enable) == std::string::npos; ++i) {
        before = tx4->txLink->lockCount;
        bridge_pass(&loop);
    }
    ASSERT_NE(g_console.find(enable), std::string::npos);
    EXPECT_EQ(before, 50); // the count the policy saw in the enabling pass
    EXPECT_NE(g_console.find("Port 4: Tx is HDCP 2.2 Capable\r\n"), std::string::npos);
    EXPECT_NE(g_console.find("Tx Port 0: Set Tx HDCP 1.4 Cipher Enable\r\n"), std::string::npos);
    for (int i = 0; i < 5; ++i)
        bridge_pass(&loop);
    EXPECT_NE(g_console.find("Port Tx 0: Tx is Running HDCP 2.2\r\n"), std::string::npos);
    EXPECT_EQ(board_sim_get("repeater")["tx4"]["cipher22"], 1);

    const long long pulses = board_sim_get("repeater")["tx4"]["hot_plug_pulses"];
    g_console.clear();
    set({"tx4.hdcp_error=2"});
    for (int i = 0; i < 10; ++i)
        bridge_pass(&loop);
    const size_t e1 = g_console.find("Port4: Clear Tx Hdcp Error1\r\n"),
                 e2 = g_console.find("Port4: Clear Tx Hdcp Error2\r\n"),
                 down = g_console.find("Port Tx 0: Tx HDCP 2.2 DownGrade to 1.4\r\n");
    ASSERT_NE(e1, std::string::npos);
    ASSERT_NE(e2, std::string::npos);
    ASSERT_NE(down, std::string::npos);
    EXPECT_LT(e1, e2);
    EXPECT_LT(e2, down);
    EXPECT_GT(board_sim_get("repeater")["tx4"]["hot_plug_pulses"].get<long long>(), pulses);
}

// A 2160p60 RGB input and real sinks: the colour converter when every sink
// takes 4:2:0 at VIC 97 (its capability word from its EDID), else the
// scaler for both.
TEST_F(BridgeTest, UhdInputRoutesByTheSinksEdids) {
    struct Case {
        Sink tx4, tx5;
        const char *route1, *route2;
    } cases[] = {
        {fixture::uhd20(), fixture::uhd20(), "New Route: Rx1-Color-Tx1\r\n", "New Route: Rx1-Color-Tx2\r\n"},
        {fixture::hdmi14(), fixture::hdmi14(), "New Route: Rx1-Scaler-Tx1\r\n", "New Route: Rx1-Scaler-Tx2\r\n"},
        {fixture::uhd20(), fixture::hdmi14(), "New Route: Rx1-Scaler-Tx1\r\n", "New Route: Rx1-Scaler-Tx2\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tx4.name + " " + c.tx5.name);
        TearDown();
        SetUp();
        start_board(R"({"repeater": {"rx0": 97}})");
        for (const auto &[key, sink] : {std::pair<const char *, const Sink *>{"tx4", &c.tx4}, {"tx5", &c.tx5}}) {
            const std::string file = root_ + "/" + key + ".bin";
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(sink->bytes.data()), 256);
            set({std::string(key) + "=" + file});
        }
        VidcoreStandIn vidcore;
        start_daemon(vidcore.port());
        DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                         BspNotAvailable);
        BridgeLoop loop;
        for (int i = 0; i < 200 && g_console.find(c.route2) == std::string::npos; ++i)
            bridge_pass(&loop);
        EXPECT_NE(g_console.find(c.route1), std::string::npos);
        EXPECT_NE(g_console.find(c.route2), std::string::npos);
        // A sink with SCDC gets its source version and TMDS set-up at the
        // output's bring-up; one without gets nothing on its SCDC.
        for (int i = 0; i < 100 && g_console.find("Port4: PlugTxStable") == std::string::npos; ++i)
            bridge_pass(&loop);
        EXPECT_EQ(board_sim_get("repeater")["tx4"]["scdc_writes"].dump(),
                  c.tx4.name == fixture::uhd20().name ? "[[2,1],[32,0]]" : "[]");
    }
}

namespace {

// The chip's registers as a test plants them (through the bus, as the
// driver reaches them) and as the model holds a page.
void plant(uint32_t page, uint32_t reg, const std::vector<uint8_t> &bytes) {
    RegWriteBytes(kChipBaseWord | page, reg, uint32_t(bytes.size()), bytes.data());
}
std::vector<uint8_t> chip_page(int page) {
    char name[16];
    std::snprintf(name, sizeof name, "repeater.p%02x", page);
    return hex_bytes(board_sim_get(name).get<std::string>());
}

// A 1080p60 input with two-channel 48 kHz audio and an HDMI sink on Tx 4,
// stepped until the output runs.
class RunningOutput : public BridgeTest {
  protected:
    void bring_up() {
        start_board(R"({"repeater": {"rx0": 16, "rx0.audio": "48000/2"}})");
        const Sink sink = fixture::hdmi14();
        const std::string file = root_ + "/sink.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(sink.bytes.data()), std::streamsize(sink.bytes.size()));
        set({"tx4=" + file});
        start_daemon(-1);
        DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                         BspNotAvailable);
        for (int i = 0; i < 100 && g_console.find("Port4: PlugTxStable") == std::string::npos; ++i)
            bridge_pass(&loop_);
        ASSERT_NE(g_console.find("Port4: PlugTxStable"), std::string::npos);
        passes(5);
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i)
            bridge_pass(&loop_);
    }
    BridgeLoop loop_;
};

// The input's audio reaches the running output: N, rate code, channel
// status and the stream enables; an audio infoframe that becomes valid goes
// out with its channel count filled in, or with the allocation past the
// table as 19 and the packet kept whole in the infoframe buffer.
TEST_F(RunningOutput, AudioAndItsInfoFrameReachTheOutput) {
    bring_up();
    std::vector<uint8_t> p40 = chip_page(0x40);
    EXPECT_EQ(p40[0x05] | p40[0x06] << 8 | (p40[0x07] & 0x0F) << 16, 6144);
    EXPECT_EQ(p40[0x18] & 0x0F, 0x2);  // 48 kHz
    EXPECT_EQ(p40[0x19] & 0x0F, 0x0B); // 24-bit words
    EXPECT_EQ(p40[0x02] & 0x40, 0x40);
    EXPECT_EQ(p40[0x51] & 0x03, 0x03); // the audio stream enables
    struct Case {
        uint8_t ca, sent_cc, sent_ca;
        bool kept_whole;
    } cases[] = {{0x0B, 5, 0x0B, false}, {0x20, 0, 19, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.ca));
        g_console.clear();
        plant(0x24, 0xE3, {0x84, 0x01, 0x0A});
        plant(0x24, 0x1C, {0x00, 0x00, 0x00, 0x00, c.ca, 0, 0, 0, 0, 0, 0});
        plant(0x03, 0x30, {0x10}); // AudIfValid
        passes(2);
        EXPECT_NE(g_console.find("Port0: Intpt->AudIfValid\r\n"), std::string::npos);
        EXPECT_EQ(chip_page(0x03)[0x30] & 0x10, 0); // cleared
        const std::vector<uint8_t> p42 = chip_page(0x42), p41 = chip_page(0x41);
        p40 = chip_page(0x40);
        EXPECT_EQ(p42[0x5D + 4] & 7, c.sent_cc);
        EXPECT_EQ(p42[0x5D + 7], c.sent_ca);
        EXPECT_EQ((p40[0x50] >> 5) & 1, c.kept_whole ? 1 : 0);
        if (c.kept_whole) {
            EXPECT_EQ(p42[0x5D], 0);
            EXPECT_EQ(p41[0xA0], 0x84);
            EXPECT_EQ(p41[0xA0 + 7], 0x20);
        }
        EXPECT_EQ(p40[0x50] & 0x08, 0x08); // the audio infoframe's enable
    }
}

// Video packets follow the input's: an SPD the input gains goes out and
// is withdrawn when it loses it, a GC packet is enabled on the HDMI output;
// a new TMDS clock in the pass of an AVI event logs both and forwards
// nothing in that pass.
TEST_F(RunningOutput, VideoPacketsFollowTheInput) {
    bring_up();
    std::vector<uint8_t> spd(28, 0);
    spd[1] = 'V', spd[2] = 'C';
    plant(0x24, 0xE6, {0x83, 0x01, 0x19});
    plant(0x24, 0x2A, spd);
    plant(0x22, 0x18, {0x01}); // SPD present
    passes(2);
    std::vector<uint8_t> p42 = chip_page(0x42), p40 = chip_page(0x40);
    EXPECT_EQ(p42[0x3E], 0x83);
    EXPECT_EQ(p42[0x3E + 4], 'V');
    EXPECT_EQ(p40[0x50] & 0x04, 0x04);
    plant(0x22, 0x18, {0x00});
    passes(2);
    EXPECT_EQ(chip_page(0x40)[0x50] & 0x04, 0);

    plant(0x22, 0x17, {0x01}); // GC present
    passes(2);
    EXPECT_EQ(chip_page(0x40)[0x51] & 0x04, 0x04);
    EXPECT_EQ(chip_page(0x40)[0x53] & 0x0F, 4); // 24-bit

    g_console.clear();
    plant(0x03, 0x58, {0x10}); // NewTmds
    plant(0x03, 0x30, {0x01}); // AvIfValid
    passes(1);
    EXPECT_NE(g_console.find("Port0: Intpt->NewTmds\r\n"), std::string::npos);
    EXPECT_NE(g_console.find("Port0: Intpt->AvIfValid\r\n"), std::string::npos);
    EXPECT_EQ(g_console.find("Y1Y0"), std::string::npos);
    const std::vector<uint8_t> p03 = chip_page(0x03);
    EXPECT_EQ(p03[0x58] & 0x30, 0);
    EXPECT_EQ(p03[0x30] & 0x01, 0);
}

// The colour depth an output takes of its input's, by the sink's bits.
TEST(OutputColourDepth, BySinkCapabilities) {
    struct Case {
        uint32_t depth, clock, space, caps, want;
    } cases[] = {
        {36, 297, 0, 0x04000000, 24},        {36, 297, 0, 0x04000040, 36},  {36, 148, 0, 0x04000000, 36},
        {36, 297, 3, 0x04000040, 24},        {36, 297, 3, 0x04000048, 36},  {30, 275, 0, 0x08000000, 30},
        {30, 297, 3, 0x08000080, 24},        {30, 297, 3, 0x08000084, 30},  {30, 148, 0, 0x04000000, 24},
        {24, 148, 0, 0x0C0000CC, 24},
    };
    for (const Case &c : cases) {
        TxLink link{};
        link.sinkCaps = c.caps;
        AvPort tx{};
        tx.txLink = &link;
        PortVideo rx{};
        rx.colorDepth = c.depth;
        rx.pixelClock = uint16_t(c.clock);
        rx.colorSpace = c.space;
        EXPECT_EQ(TxColorDepth(&tx, &rx), c.want) << c.depth << " " << c.clock << " " << c.caps;
    }
}

// An output's audio set-up by stream type, the non-PCM cut for a sink that
// cannot take it, and the recovery of a full FIFO.
TEST_F(BridgeTest, OutputAudioByStreamType) {
    start_board();
    start_daemon(-1);
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    struct Case {
        uint32_t stream;
        uint8_t channels, layout, b3, b4;
        uint32_t mask;
        uint8_t r02;
    } cases[] = {
        {2, 6, 1, 1, 6, 63, 0}, {2, 2, 0, 1, 2, 3, 0}, {0, 2, 0, 2, 8, 0, 15}, {255, 2, 0, 2, 8, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        PortAudio a{};
        a.streamType = c.stream;
        a.channels = c.channels;
        a.layout = c.layout;
        AvPort tx{};
        tx.index = 4;
        tx.hwIndex = 0;
        tx.audio = &a;
        TxAudioConfig(&tx);
        const std::vector<uint8_t> p40 = chip_page(0x40);
        EXPECT_EQ(p40[0xB3] & 0x3F, c.b3);
        EXPECT_EQ(p40[0xB4] & 0x3F, c.b4);
        EXPECT_EQ(uint32_t(p40[0xDA] << 24 | p40[0xDB] << 16 | p40[0xDC] << 8 | p40[0xDD]), c.mask);
        EXPECT_EQ((p40[0x02] >> 2) & 0x0F, c.r02);
    }
    TxLink link{};
    link.hdmiOut = 1;
    PortAudio a{};
    a.codingType = 255; // compressed
    AvPort tx{};
    tx.index = 4;
    tx.hwIndex = 0;
    tx.txLink = &link;
    tx.audio = &a;
    plant(0x40, 0x51, {0x03});
    plant(0x03, 0xE0, {0x02});
    TxAudioFifoCheck(&tx);
    EXPECT_EQ(chip_page(0x40)[0x51] & 0x02, 0);
    EXPECT_EQ(g_console.find("Fifo Full"), std::string::npos);
    link.sinkCaps = 0x10000000;
    TxAudioFifoCheck(&tx);
    EXPECT_NE(g_console.find("Port4: Audio Recover From Fifo Full\r\n"), std::string::npos);
    EXPECT_EQ(chip_page(0x03)[0xE0] & 0x02, 0);
}

// A Tx 4 on core 0 outside the driver's list, its records the test's.
struct LoneOutput {
    TxLink link{};
    PortVideo video{};
    TxHdcp hdcp{};
    AvPort port{};
    LoneOutput() {
        port.index = 4;
        port.hwIndex = 0;
        port.type = kPortHdmiTx;
        port.txLink = &link;
        port.video = &video;
        port.txHdcp = &hdcp;
    }
};

// The converter's sets by colorimetry pair, and the DVI output's matrix
// and depth code.
TEST_F(BridgeTest, OutputColourConversion) {
    start_board();
    start_daemon(-1);
    struct Case {
        uint32_t from, to, space;
        bool on, loads;
    } cases[] = {
        {64, 128, 0, true, true},  {1, 71, 2, true, true},    {71, 7, 2, false, false},
        {71, 71, 2, false, false}, {128, 71, 3, false, false}, {255, 64, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        plant(0x40, 0x2B, {0x00});
        plant(0x40, 0x2C, std::vector<uint8_t>(24, 0xEE));
        LoneOutput o;
        o.video.colorimetry = c.from;
        o.video.outColorimetry = c.to;
        o.video.colorSpace = c.space;
        TxColorConvert(&o.port);
        const std::vector<uint8_t> p40 = chip_page(0x40);
        EXPECT_EQ((p40[0x2B] >> 7) & 1, c.on ? 1 : 0);
        EXPECT_EQ(p40[0x2C] != 0xEE, c.loads);
        if (c.loads) {
            EXPECT_EQ((p40[0x2B] >> 5) & 3, (p40[0x2C] >> 5) & 3);
        }
    }
    EXPECT_GE(TxColorConvertRow(64, 128), 0);
    EXPECT_LT(TxColorConvertRow(71, 7), 0);

    // A DVI sink behind 4:4:4 input: the YCbCr-to-RGB matrix of its
    // colorimetry, RGB out, code 4.
    std::vector<uint8_t> loaded[2];
    for (int bt709 = 0; bt709 < 2; ++bt709) {
        LoneOutput o;
        o.video.colorSpace = 2;
        o.video.colorimetry = bt709 ? 71 : 67;
        plant(0x40, 0x53, {0x06});
        TxOutputModeRule(&o.port);
        const std::vector<uint8_t> p40 = chip_page(0x40);
        EXPECT_EQ(p40[0x2B] & 0x80, 0x80);
        EXPECT_EQ(p40[0x53] & 0x0F, 4);
        EXPECT_EQ(p40[0x21] & 0xC0, 0);
        EXPECT_EQ(p40[0x20] & 0x08, 0x08);
        loaded[bt709].assign(p40.begin() + 0x2C, p40.begin() + 0x44);
    }
    EXPECT_NE(loaded[0], loaded[1]);
}

// The outgoing AVI: the output space from the wanted colorimetry, the
// aspect of the VIC, RGB on a DVI output; the release of an output.
TEST_F(BridgeTest, OutgoingAviAndRelease) {
    start_board();
    start_daemon(-1);
    struct Case {
        uint8_t hdmi, vic;
        uint32_t space, colorimetry, out;
        uint8_t y, c1c0, m1m0, wide, r21;
    } cases[] = {
        {1, 16, 0, 128, 128, 0, 0, 2, 1, 0}, // RGB stays RGB
        {1, 16, 0, 128, 71, 2, 3, 2, 1, 1},  // RGB input, YCbCr wanted: 4:4:4
        {1, 2, 1, 67, 67, 1, 3, 1, 0, 3},    // 4:2:2 at 480p: 4:3
        {0, 16, 2, 71, 71, 0, 0, 2, 1, 0},   // DVI: RGB
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.out) + " hdmi " + std::to_string(c.hdmi));
        LoneOutput o;
        o.link.hdmiOut = c.hdmi;
        o.video.vic = c.vic;
        o.video.colorSpace = c.space;
        o.video.colorimetry = c.colorimetry;
        o.video.outColorimetry = c.out;
        uint8_t packet[kPacketBytes] = {0x82, 0x02, 0x0D};
        packet[4] = uint8_t(c.space << 5);
        packet[7] = c.vic;
        TxAviUpdate(&o.port, packet, 1);
        const std::vector<uint8_t> p42 = chip_page(0x42), p40 = chip_page(0x40);
        unsigned sum = 0x82 + 0x02 + 0x0D;
        for (int i = 0; i < 28; ++i)
            sum += p42[0x22 + i];
        EXPECT_EQ(sum & 0xFF, 0u);
        EXPECT_EQ((p42[0x23] >> 5) & 3, c.y);
        EXPECT_EQ(p42[0x24] >> 6, c.c1c0);
        EXPECT_EQ((p42[0x24] >> 4) & 3, c.m1m0);
        EXPECT_EQ((p40[0x22] >> 1) & 1, c.wide);
        EXPECT_EQ(p40[0x21] >> 6, c.r21);
        EXPECT_EQ(p40[0x23] >> 6, 2); // the repetition's fixed field
        if (!c.hdmi) {
            EXPECT_EQ(o.video.outColorimetry, 64u);
        }
    }
    LoneOutput o;
    plant(0x60, 0xD1, {0xF0});
    TxRelease(&o.port);
    EXPECT_EQ(o.port.hwIndex, 255);
    EXPECT_EQ(chip_page(0x60)[0xD1] & 0xF0, 0);
}

// The Tx policies' status step and their ciphers on a DVI sink (the
// output's TMDS up, no sink on the model: no error, state 0).
TEST_F(BridgeTest, HdcpPoliciesOtherThanTheDefault) {
    start_board();
    start_daemon(-1);
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    struct Status {
        uint32_t policy;
        uint8_t probed, capable22, errors, cipher_on;
        const char *line; // expected, or "" for none of the cipher or TMDS lines
        uint8_t error_count;
    } statuses[] = {
        {0, 1, 0, 0, 1, "Tx Port 0: Set Tx HDCP Cipher Disable\r\n", 0},
        {1, 0, 1, 0, 0, "Port 4: Set TMDS to 0...\r\n", 0},
        {4, 1, 0, 6, 1, "Tx Port 0: Set Tx HDCP Cipher Disable\r\n", 5},
        {6, 1, 1, 7, 0, "", 5},
        {5, 1, 0, 0, 0, "Port 4: Set TMDS to 0...\r\n", 0},
        {3, 1, 0, 0, 0, "", 0},
    };
    for (const Status &c : statuses) {
        SCOPED_TRACE(c.policy);
        g_console.clear();
        LoneOutput o;
        o.hdcp.policy = c.policy;
        o.hdcp.probed = c.probed;
        o.hdcp.capable22 = c.capable22;
        o.hdcp.errorCount = c.errors;
        o.link.hpdState = 1;
        o.link.tmdsRunning = 1;
        plant(0x60, 0xB0, {uint8_t(c.cipher_on ? 0x90 : 0x00)});
        TxHdcpStatus(&o.port);
        if (*c.line) {
            EXPECT_NE(g_console.find(c.line), std::string::npos) << g_console;
        } else {
            EXPECT_EQ(g_console.find("Cipher Disable"), std::string::npos) << g_console;
            EXPECT_EQ(g_console.find("Set TMDS"), std::string::npos) << g_console;
        }
        EXPECT_EQ(o.hdcp.errorCount, c.error_count);
    }

    struct Dvi {
        uint32_t policy, dvi_pass;
        uint8_t probed, capable22;
        bool on14, on22;
        uint8_t muted;
    } dvis[] = {
        {3, 0, 1, 0, true, false, 0},  {4, 0, 1, 0, true, false, 0}, {1, 1, 1, 0, true, true, 0},
        {1, 0, 1, 0, false, false, 1}, {5, 1, 1, 1, false, false, 0}, {2, 1, 0, 0, false, false, 0},
        {2, 1, 1, 1, true, true, 0},
    };
    for (const Dvi &c : dvis) {
        SCOPED_TRACE(std::to_string(c.policy) + " pass " + std::to_string(c.dvi_pass));
        plant(0x60, 0xF2, {0xFF});
        plant(0x60, 0xB0, {0x00});
        plant(0x62, 0x00, {0x00});
        LoneOutput o;
        o.hdcp.policy = c.policy;
        o.hdcp.dviPass = c.dvi_pass;
        o.hdcp.probed = c.probed;
        o.hdcp.capable22 = c.capable22;
        TxCipherControl(&o.port);
        EXPECT_EQ(chip_page(0x60)[0xB0] >> 7, c.on14 ? 1 : 0);
        EXPECT_EQ(chip_page(0x62)[0x00] & 1, c.on22 ? 1 : 0);
        EXPECT_EQ(o.video.videoMuted, c.muted);
    }
}

// An AV mute of the input: logged, taken by the output below and muted
// there (the single-input build acts on it without the line).
TEST_F(RunningOutput, InputAvMuteReachesTheOutput) {
    bring_up();
    g_console.clear();
    plant(0x20, 0x00, {0x01}); // the core's AV mute state
    plant(0x03, 0x36, {0x30}); // its event and status
    passes(1);
    EXPECT_EQ(g_console.find("Port0: Intpt->AvMute\r\n"), 0u) << g_console;
    EXPECT_NE(g_console.find("from Intpt.AvMute-->\r\nPort 4: AVMUTE Enable...\r\n"), std::string::npos);
    EXPECT_EQ(bridge_rx(0)->video->avMute, 1);
    EXPECT_EQ(chip_page(0x40)[0x52] & 0xC0, 0x40);
    EXPECT_EQ(chip_page(0x03)[0x36] & 0x10, 0);
}

// Console input the test types, one character a read.
std::string g_typed;
size_t g_typed_at = 0;
int typed_read(uint8_t *buf) {
    if (g_typed_at >= g_typed.size())
        return -1;
    *buf = uint8_t(g_typed[g_typed_at++]);
    return 0;
}

// The debug console's editor and commands, typed one character a poll.
TEST_F(BridgeTest, ConsoleEditsAndRunsItsCommands) {
    start_board();
    start_daemon(-1);
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, typed_read, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    AvPort *first = driver_ports();
    auto type = [&](const std::string &keys) {
        g_typed = keys;
        g_typed_at = 0;
        g_console.clear();
        for (int i = 0; i < 64 && g_typed_at < g_typed.size(); ++i)
            ConsoleTask(first);
    };
    type("");
    ConsoleTask(first);
    EXPECT_EQ(g_console, ""); // no input: no echo, nothing changes

    struct Case {
        const char *keys, *line;
    } cases[] = {
        {"s\r", "s\r\nCurrent Routing Rx1=>Tx1, Rx2=>Tx2\r\n"},
        {"C 5\r", "Invalid Rx! ReTry!\r\n"},
        {"C 3\r", "Invalid Tx! Retry!\r\n"},
        {"C 1 2 3\r", "Don't input 3rd argument!\r\n"},
        {"Cx\b 5\r", "Invalid Rx! ReTry!\r\n"},
        {"C 5\b\b 5\r", "Invalid Rx! ReTry!\r\n"},
        {"E 1 3\r", "Invalid AP port! ReTry!\r\n"},
        {"E 3 1\r", "Rx must connect to Tx before audio extraction! ReTry!\r\n"},
        {"I 3 1\r", "Invalid AP! ReTry!\r\n"},
        {"I 1 3\r", "Invalid Tx port! ReTry!\r\n"},
        {"C 2\r", "Current Routing Rx2=>Tx1, Rx2=>Tx2\r\n"},
        {"s\r", "Current Routing Rx2=>Tx1, Rx2=>Tx2\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        type(c.keys);
        EXPECT_NE(g_console.find(c.line), std::string::npos) << g_console;
    }
    EXPECT_EQ(bridge_port(4)->videoParent, bridge_rx(1));
    EXPECT_EQ(bridge_port(5)->videoParent, bridge_rx(1));

    // Paused, the task keeps polling within one call until it continues.
    g_typed = "P\rG\r";
    g_typed_at = 0;
    g_console.clear();
    ConsoleTask(first);
    ConsoleTask(first);
    EXPECT_EQ(g_typed_at, g_typed.size());
    EXPECT_NE(g_console.find("Software Paused\r\n"), std::string::npos);
    EXPECT_NE(g_console.find("Software Continued\r\n"), std::string::npos);
}

// -s 1 with real sinks: both outputs move to Rx 1 and let Rx 0 go; Rx 1
// raises its hot-plug for the sink below, its source sends, and the output
// runs and the report follows it.
TEST_F(BridgeTest, SecondInputSelectedFeedsItsSinks) {
    start_board(R"({"repeater": {"rx0": 16, "rx1": 4}})");
    const Sink sink = fixture::hdmi14();
    const std::string file = root_ + "/sink.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(sink.bytes.data()), std::streamsize(sink.bytes.size()));
    set({"tx4=" + file, "tx5=" + file});
    start_daemon(-1, 1);
    DrvCallbacksInit(BspRegRead, BspRegWrite, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                     BspNotAvailable);
    BridgeLoop loop;
    for (int i = 0; i < 150 && g_console.find("Port5: PlugTxStable") == std::string::npos; ++i)
        bridge_pass(&loop);
    for (int t : {4, 5}) {
        AvPort *root = nullptr;
        ASSERT_EQ(port_video_root(bridge_port(t), &root), 0);
        EXPECT_EQ(root, bridge_rx(1)) << t;
    }
    EXPECT_EQ(bridge_rx(0)->hwIndex, 255);
    EXPECT_EQ(bridge_rx(1)->hwIndex, 0);
    EXPECT_NE(g_console.find("Port4: PlugTxStable"), std::string::npos);
    EXPECT_NE(g_console.find("Port5: PlugTxStable"), std::string::npos);
    EXPECT_EQ(board_sim_get("repeater")["rx1"]["hot_plug"], 1);
    EXPECT_EQ(board_sim_get("repeater")["rx0"]["hot_plug"], 0);
    // Rx 1's 720p60 goes out in Tx 4's AVI.
    EXPECT_EQ(chip_page(0x42)[0x22 + 4], 4);
    for (int i = 0; i < 120 && loop.last.hdmi_signal != 1; ++i)
        bridge_pass(&loop);
    EXPECT_EQ(loop.last.hdmi_signal, 1);
}

// The running 1080p60 input of RunningOutput with one converter linked
// between it and Tx 4 (the converter is then the processing port); the
// converter routines are called directly.
class Processing : public RunningOutput {
  protected:
    AvPort *link(int converter) {
        bring_up();
        AvPort *rx = bridge_rx(0), *conv = bridge_port(converter);
        port_connect(rx, conv, 0);
        port_connect(conv, bridge_port(4), 0);
        return conv;
    }
    static uint8_t at(int page, int reg) { return chip_page(page)[size_t(reg)]; }
    // The input's ten timing fields as the processing page must hold them
    // without the scaler's 4:2:0 doubling.
    static void expect_timing_copied() {
        const std::vector<uint8_t> core = chip_page(0x20), proc = chip_page(0x12);
        auto field = [](const std::vector<uint8_t> &p, int r) { return (p[size_t(r)] & 0x1F) << 8 | p[size_t(r) + 1]; };
        struct {
            int from, to, how; // 0 as is, 1 halved, 2 halved rounding up
        } rows[] = {{0x0C, 0x54, 0}, {0x26, 0x52, 0}, {0x28, 0x56, 0}, {0x2A, 0x58, 0}, {0x2C, 0x5A, 0},
                    {0x2E, 0x5C, 1}, {0x0E, 0x5E, 0}, {0x32, 0x60, 1}, {0x36, 0x62, 1}, {0x3A, 0x64, 2}};
        for (const auto &r : rows) {
            const int v = field(core, r.from);
            EXPECT_EQ(field(proc, r.to), r.how == 0 ? v : r.how == 1 ? v / 2 : (v + 1) / 2) << r.to;
        }
        EXPECT_NE(field(proc, 0x54), 0); // 1920 active pixels reached it
    }
    static bool copy_is_of_input(const uint8_t *copy) {
        const auto *video = reinterpret_cast<const uint8_t *>(bridge_rx(0)->video);
        return std::memcmp(copy, video + offsetof(PortVideo, vic), kTimingCopyBytes) == 0;
    }
};

// The scaler by its table: the chip's VIC and the one sent, a VIC without
// an entry passing through unscaled with the input's timing copied, and
// the path mode of a 4:2:0 input.
TEST_F(Processing, ScalerByItsTable) {
    AvPort *scaler = link(20);
    ScalerSettings *s = scaler->scaler;
    struct Case {
        uint8_t vic;
        uint32_t space;
        uint8_t chip, out, pass, mode, r78;
    } cases[] = {
        {93, 0, 93, 32, 0, 3, 0x00},  {102, 0, 102, 16, 0, 3, 0x00}, {118, 3, 97, 63, 0, 2, 0x40},
        {219, 0, 102, 63, 0, 3, 0x00}, {97, 0, 0, 0, 1, 3, 0x00},    {5, 0, 0, 0, 1, 3, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.vic));
        s->inVic = c.vic;
        s->inColorSpace = c.space;
        Gsv2k2ScalerRoutine(scaler);
        EXPECT_EQ(at(0x12, 0x66), c.chip);
        EXPECT_EQ(s->outVic, c.out);
        EXPECT_EQ(at(0x12, 0x82) & 0x07, c.pass ? 0x03 : 0x00);
        EXPECT_EQ(at(0x01, 0x01) & 0x0F, 0x08 | c.mode);
        EXPECT_EQ(at(0x12, 0x78) & 0x77, c.r78);
    }
    // The last two had no entry: the timing is the input's.
    expect_timing_copied();
    EXPECT_TRUE(copy_is_of_input(s->timing));
}

// The colour converter: the matrix set of the pair (bypassed without
// one), the path mode and register 0x78 by which side is 4:2:0, register
// 0x68 for a 4:2:0 conversion of a VIC outside the list (with the input's
// timing), and the chip's VIC kept at the input's.
TEST_F(Processing, ColourConverterBySpacesAndPairs) {
    AvPort *color = link(24);
    ColorSettings *c = color->color;
    uint8_t rgb_709[24], rgb_601[24];
    ASSERT_TRUE(ColourMatrixSet(0x80, 0x47, rgb_709));
    ASSERT_TRUE(ColourMatrixSet(0x80, 0x43, rgb_601));
    struct Case {
        uint32_t in, out, from, to;
        uint8_t vic;
        const uint8_t *set; // null: bypassed
        uint8_t mode, r78, r68;
    } cases[] = {
        {0, 2, 0x80, 0x02, 16, rgb_709, 4, 0x00, 0},  {0, 3, 0x00, 0x01, 97, rgb_601, 1, 0x03, 0},
        {0, 3, 0x80, 0x01, 31, rgb_601, 1, 0x03, 0},  {3, 2, 0x02, 0x02, 97, nullptr, 0, 0x40, 0},
        {0, 2, 0x41, 0x43, 16, nullptr, 4, 0x00, 0},  {0, 0, 0x80, 0x80, 16, nullptr, 4, 0x00, 0},
        {0, 3, 0x80, 0x02, 118, rgb_709, 1, 0x03, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.from) + "->" + std::to_string(k.to) + " vic " + std::to_string(k.vic));
        c->inColorSpace = k.in;
        c->outColorSpace = k.out;
        c->inColorimetry = k.from;
        c->outColorimetry = k.to;
        c->inVic = k.vic;
        Gsv2k2ColorRoutine(color);
        const std::vector<uint8_t> p12 = chip_page(0x12);
        EXPECT_EQ(p12[0x66], k.vic);
        EXPECT_EQ((at(0x01, 0x01) >> 3) & 1, k.set ? 0 : 1);
        EXPECT_EQ(at(0x01, 0x01) & 0x07, k.mode);
        EXPECT_EQ(p12[0x78] & 0x77, k.r78);
        EXPECT_EQ(p12[0x68] & 0x01, k.r68);
        if (k.set) {
            EXPECT_TRUE(std::equal(k.set + 1, k.set + 24, p12.begin() + 0x21));
            EXPECT_EQ(p12[0x38] & 0x03, (k.set[0] >> 5) & 3);
        }
    }
    expect_timing_copied();
    EXPECT_TRUE(copy_is_of_input(c->timing));
}

// A converter that is not the processing port, or has nothing below it,
// takes the path out of its own modes.
TEST_F(Processing, ConverterOffTheRouteLeavesItsModes) {
    AvPort *scaler = link(20), *color = bridge_port(24);
    struct Case {
        AvPort *port;
        uint8_t before, after;
    } cases[] = {
        {color, 0, 4}, {color, 1, 4}, {color, 2, 2}, {color, 3, 3},
    };
    for (const Case &k : cases) {
        plant(0x01, 0x01, {k.before});
        Gsv2k2ColorRoutine(k.port);
        EXPECT_EQ(at(0x01, 0x01) & 0x07, k.after) << int(k.before);
    }
    // The scaler without a child.
    port_unlink_video(bridge_port(4));
    ASSERT_EQ(scaler->videoChild, nullptr);
    for (uint8_t before = 0; before < 6; ++before) {
        plant(0x01, 0x01, {before});
        Gsv2k2ScalerRoutine(scaler);
        EXPECT_EQ(at(0x01, 0x01) & 0x07, before == 2 || before == 3 ? 4 : before) << int(before);
    }
}

// The processing path follows the input's colour space: a 4:2:0 input
// while the path does not convert it takes the mode-0 list, anything else
// mode 1 (the first-lock list); each list is written once per change.
TEST_F(Processing, PathFollowsTheInputsColourSpace) {
    AvPort *scaler = link(20);
    AvPort *rx = bridge_rx(0);
    ASSERT_EQ(at(0x00, 0x13) & 0x01, 1); // set by the first lock
    struct Case {
        uint32_t space;
        uint8_t path, r13, r5_90, r2_53;
    } cases[] = {
        {0, 0, 1, 0x88, 0x00}, {3, 1, 1, 0x88, 0x00}, {3, 0, 0, 0x89, 0x03}, {2, 0, 1, 0x88, 0x00},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.space) + "/" + std::to_string(k.path));
        rx->video->colorSpace = k.space;
        plant(0x01, 0x01, {k.path});
        ProcessingPathSetup(scaler);
        const std::vector<uint8_t> p0 = chip_page(0x00);
        EXPECT_EQ(p0[0x13] & 0x01, k.r13);
        EXPECT_EQ(p0[0xFF] & 0x01, 0);
        EXPECT_EQ(at(0x05, 0x90), k.r5_90);
        EXPECT_EQ(at(0x02, 0x53), k.r2_53);
    }
    // An input that is not stable is left alone.
    rx->rxLink->stable = 0;
    rx->video->colorSpace = 3;
    plant(0x01, 0x01, {0});
    ProcessingPathSetup(scaler);
    EXPECT_EQ(at(0x00, 0x13) & 0x01, 1);
}

// The audio output's source by its input's audio, and the input's rate
// flag and word length for PCM.
TEST_F(Processing, AudioOutputSourceByTheInputsAudio) {
    bring_up();
    AvPort *out = bridge_port(8), *rx = bridge_rx(0);
    ASSERT_EQ(out->audioParent, rx);
    struct Case {
        uint8_t present, rx_mute, own_mute;
        uint32_t coding, rate;
        uint8_t source, flag;
    } cases[] = {
        {1, 0, 0, 1, 2, 0x00, 1}, {1, 0, 0, 1, 9, 0x00, 0}, {1, 0, 0, 2, 2, 0xEF, 0},
        {1, 1, 0, 1, 2, 0xFF, 0}, {0, 0, 0, 1, 2, 0xFF, 0}, {1, 0, 1, 1, 2, 0xFF, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(&k - cases));
        plant(0x00, 0x9D, {0x55});
        plant(0x20, 0x14, {0x00});
        plant(0x22, 0x8A, {0x00});
        rx->rxLink->audioPresent = k.present;
        rx->audio->mute = k.rx_mute;
        rx->audio->codingType = k.coding;
        rx->audio->rateIndex = k.rate;
        out->audio->mute = k.own_mute;
        out->audio->csWordLength = 11;
        Gsv2k2AudioOutRoutine(out);
        EXPECT_EQ(at(0x00, 0x9D), k.source);
        EXPECT_EQ(at(0x20, 0x14) & 0x07, k.flag);
        EXPECT_EQ(at(0x22, 0x8A), k.source == 0x00 ? 0x40 | 11 : 0x00);
    }
}

// A running output's audio mute by what its audio has to send, and the
// blank AVI an HDMI output gets at its first locked pass behind a DVI
// source.
TEST_F(RunningOutput, OutputAudioMuteAndBlankAviForDvi) {
    bring_up();
    AvPort *tx = bridge_port(4), *rx = bridge_rx(0);
    EXPECT_EQ(chip_page(0x40)[0x1A] & 0x20, 0); // the input's PCM sounds
    struct Case {
        uint8_t mute;
        uint32_t stream;
        uint16_t flags;
        bool sounds;
    } cases[] = {
        {0, 0, 0x0400, true}, {0, 0, 0x0002, false}, {0, 2, 0, true}, {0, 4, 0, true},
        {0, 3, 0, false},     {1, 2, 0x0400, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        tx->audio->mute = c.mute;
        tx->audio->streamType = c.stream;
        tx->audio->flags = c.flags;
        Gsv2k2TxRoutine(tx);
        ASSERT_EQ(tx->txLink->tmdsRunning, 1);
        EXPECT_EQ(chip_page(0x40)[0x1A] & 0x20, c.sounds ? 0 : 0x20);
    }

    for (uint8_t hdmi_source : {1, 0}) {
        SCOPED_TRACE(int(hdmi_source));
        plant(0x42, 0x1F, {0, 0, 0});
        g_console.clear();
        tx->txLink->lockCount = 0;
        tx->video->packetMask = 0;
        rx->rxLink->hdmiMode = hdmi_source;
        Gsv2k2TxRoutine(tx);
        ASSERT_EQ(tx->txLink->lockCount, 1);
        const std::vector<uint8_t> p42 = chip_page(0x42);
        const std::vector<uint8_t> header = {p42[0x1F], p42[0x20], p42[0x21]};
        const std::vector<uint8_t> blank = {0x82, 0x02, 0x0D}, none = {0, 0, 0};
        EXPECT_EQ(header, hdmi_source ? none : blank);
        EXPECT_EQ(g_console.find("Port4: Y1Y0 = 0") != std::string::npos, !hdmi_source) << g_console;
    }
}

// The chip as 256 plain pages of 256 registers: the chip layer's routines
// called directly on the port list, each case planting the registers the
// routine reads.
uint8_t g_pages[256][256];
int page_read(uint32_t dev, uint32_t reg, uint8_t *buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        buf[i] = g_pages[dev & 0xFF][(reg + i) & 0xFF];
    return 0;
}
int page_write(uint32_t dev, uint32_t reg, const uint8_t *buf, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        g_pages[dev & 0xFF][(reg + i) & 0xFF] = buf[i];
    return 0;
}

class ChipLayer : public PortTrees {
  protected:
    void SetUp() override {
        PortTrees::SetUp();
        std::memset(g_pages, 0, sizeof g_pages);
        DrvCallbacksInit(page_read, page_write, capture_console, BspConsoleRead, BspTickMs, BspNotAvailable,
                         BspNotAvailable);
        g_console.clear();
    }
    static void put(int page, int reg, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            g_pages[page][reg++ & 0xFF] = b;
    }
    static std::vector<uint8_t> bytes(int page, int reg, int n) {
        return std::vector<uint8_t>(g_pages[page] + reg, g_pages[page] + reg + n);
    }
    static int lines(const std::string &text) {
        int n = 0;
        for (size_t at = g_console.find(text); at != std::string::npos; at = g_console.find(text, at + 1))
            ++n;
        return n;
    }
};

// The equaliser's evaluation of three finished lanes by eye value, width,
// lane mode and register 0x0E: all good ends it (scores logged), a bad lane
// restarts it plainly or, with 0x0E at 1, enhanced; a plain restart finding
// its parameters already in place toggles the core's manual SCDC.
TEST_F(ChipLayer, EqualiserEvaluatesItsLanes) {
    AvPort *rx = port(0);
    const std::vector<uint8_t> plain = {0x81, 0x81, 0x81, 0x81}, enhanced = {0x81, 0x07, 0x81, 0x81};
    struct Case {
        uint16_t eye;
        uint8_t width, mode, r0e;
        bool preset; // the lanes already hold the plain restart's parameters
        const char *line;
        const std::vector<uint8_t> *params; // null: finished, eqTimer 2
    } cases[] = {
        {6001, 20, 0, 0x01, false, "Lane 2 eye score  = 100\r\n", nullptr},
        {5999, 20, 0, 0x01, false, "Lane 0 eye score  = 99\r\n", nullptr},
        {3001, 13, 0, 0x01, false, "Lane 1 eye width  = 13\r\n", nullptr},
        {3000, 13, 0, 0x01, false, "Restart Adaptive EQ in Enhanced Mode", &enhanced},
        {3001, 12, 0, 0x01, false, "Restart Adaptive EQ in Enhanced Mode", &enhanced},
        {1201, 9, 0, 0x00, false, "Lane 0 eye score  = 20\r\n", nullptr},
        {1200, 9, 0, 0x00, false, "Restart Adaptive EQ in Enhanced Mode", &plain},
        {1201, 8, 0, 0x81, true, "Port Rx 0: Manual SCDC = f0\r\n", &plain},
        {6001, 20, 1, 0x01, false, "Restart Adaptive EQ in Enhanced Mode", &plain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        std::memset(g_pages, 0, sizeof g_pages);
        g_console.clear();
        for (int lane = 0; lane < 4; ++lane) {
            const int page = 0x27 + lane;
            put(page, 0x20, {0x10});
            put(page, 0x92, {uint8_t(c.eye >> 8), uint8_t(c.eye)});
            put(page, 0x96, {c.width});
            put(page, 0x3A, {c.mode});
            if (c.preset)
                put(page, 0x0C, {0x81, 0x81, 0x81, 0x81});
            put(page, 0x0E, {c.r0e});
        }
        rx->rxLink->eqTimer = 1;
        rx->rxLink->eqDone = 0;
        Gsv2k2RxEq(rx, 0);
        EXPECT_NE(g_console.find(c.line), std::string::npos) << g_console;
        if (!c.params) {
            EXPECT_EQ(rx->rxLink->eqTimer, 2);
            EXPECT_EQ(lines("eye score"), 3);
            EXPECT_EQ(g_pages[0x20][0x22] & 0x04, 0x04);
        } else {
            EXPECT_EQ(rx->rxLink->eqTimer, 1); // programmed again
            EXPECT_EQ(bytes(0x27, 0x0C, 4), *c.params);
            EXPECT_EQ(g_pages[0x27][0x61], 1);
        }
    }
    // Mode 1 with 0x0E at 0x81 and the request bit set: the bit is given
    // back and the evaluation waits.
    std::memset(g_pages, 0, sizeof g_pages);
    put(0x27, 0x20, {0x10});
    put(0x27, 0x3A, {1});
    put(0x27, 0x0E, {0x81});
    put(0x00, 0xB6, {0x01});
    rx->rxLink->eqTimer = 1;
    Gsv2k2RxEq(rx, 0);
    EXPECT_EQ(g_pages[0x00][0xB6] & 0x01, 0);
    EXPECT_EQ(rx->rxLink->eqTimer, 1);
}

// A fresh equaliser start's parameters by the input's clock.
TEST_F(ChipLayer, EqualiserStartsByTheClock) {
    AvPort *rx = port(0);
    struct Case {
        uint16_t mhz;
        std::vector<uint8_t> params;
        uint8_t v;
    } cases[] = {
        {59, {0x00, 0x07, 0x01, 0x01}, 1},  {60, {0x03, 0x07, 0x01, 0x01}, 3},  {169, {0x03, 0x07, 0x01, 0x01}, 3},
        {170, {0x03, 0x07, 0x01, 0x01}, 15}, {249, {0x03, 0x07, 0x01, 0x01}, 15}, {250, {0x03, 0x81, 0x01, 0x01}, 15},
        {469, {0x03, 0x81, 0x01, 0x01}, 15}, {470, {0x03, 0x81, 0x01, 0x81}, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mhz);
        g_console.clear();
        put(0x01, 0xCE, {0x00});
        rx->video->tmdsClock = c.mhz;
        Gsv2k2RxEq(rx, 1);
        EXPECT_EQ(bytes(0x27, 0x0C, 4), c.params);
        EXPECT_EQ(g_pages[0x27][0x61], c.v);
        EXPECT_EQ(g_pages[0x27][0x3F], 0x33);
        EXPECT_EQ(g_pages[0x01][0xCE] & 0x10, 0x10); // input 0's start pulse ends high
        EXPECT_EQ(g_console, "Port Rx 0: Reset Adaptive EQ in Fast Mode\r\n");
        EXPECT_EQ(rx->rxLink->eqTimer, 1);
    }
}

// The input's clock: a change above 5 MHz, or a clock below 11, sends a
// locked input back through the equaliser; the lock delay logs 1 to 16 and
// then resets silently.
TEST_F(ChipLayer, InputClockChangesAndLockDelay) {
    AvPort *rx = port(0);
    struct Case {
        uint16_t before, now;
        bool kept;
    } cases[] = {{100, 105, true}, {100, 95, true}, {100, 106, false}, {100, 94, false}, {12, 11, true}, {20, 10, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + "->" + std::to_string(c.now));
        std::memset(g_pages, 0, sizeof g_pages);
        put(0x03, 0x10, {0x02});      // +5 V
        put(0x20, 0x00, {0x98});      // PLL, DE regeneration and vertical lock
        put(0x02, 0x39, {uint8_t((c.now * 5) >> 8), uint8_t(c.now * 5)});
        put(0x00, 0x13, {0x01});      // first-lock table already written
        rx->rxLink->powerState = 1;
        rx->rxLink->eqDone = 1;
        rx->rxLink->locked = 1;
        rx->video->tmdsClock = c.before;
        Gsv2k2RxRoutine(rx);
        EXPECT_EQ(rx->video->tmdsClock, c.now);
        EXPECT_EQ(rx->rxLink->eqDone, c.kept ? 1 : 0);
        EXPECT_EQ(rx->rxLink->locked, c.kept ? 1 : 0);
    }

    std::memset(g_pages, 0, sizeof g_pages);
    put(0x03, 0x10, {0x02});
    g_console.clear();
    rx->rxLink->powerState = 0;
    rx->rxLink->lockDelay = 0;
    rx->rxLink->stable = 1;
    for (int i = 0; i < 20; ++i)
        Gsv2k2RxRoutine(rx);
    EXPECT_EQ(lines("Port Rx 0: Lock Delay = "), 16);
    EXPECT_NE(g_console.find("Lock Delay = 16\r\n"), std::string::npos);
    EXPECT_EQ(rx->rxLink->stable, 0);
    put(0x03, 0x10, {0x00}); // +5 V gone: the delay starts again
    Gsv2k2RxRoutine(rx);
    EXPECT_EQ(rx->rxLink->lockDelay, 0);
}

// A receiver's power-down starts its count of failed encrypted passes
// again: nine before a pulled cable and nine after it cycle nothing, the
// tenth after it does.
TEST_F(ChipLayer, PowerDownStartsTheHdcpFailureCountAgain) {
    AvPort *rx = port(0);
    RxLink *l = rx->rxLink;
    rx->rxHdcp->mode = 1;
    put(0x03, 0x39, {0x20}); // the source encrypts
    auto failing = [&](int passes) {
        for (int i = 0; i < passes; ++i) {
            l->encrypted = l->eqDone = 1;
            l->locked = 0;
            RxHdcpStep(rx);
        }
    };
    l->powerState = 1;
    failing(9);
    EXPECT_EQ(rx->rxHdcp->failCount, 9);
    EXPECT_EQ(l->powerState, 1u);
    *rx->plugRxState = PlugRxDetect;
    l->fiveVolt = 0;
    PlugRxStep(rx); // Detect without +5 V: PullDownHpd and a power-down
    ASSERT_EQ(*rx->plugRxState, PlugRxPullDownHpd);
    EXPECT_EQ(rx->rxHdcp->failCount, 0);
    failing(9);
    EXPECT_EQ(l->powerState, 0u);
    failing(1);
    EXPECT_EQ(l->powerState, 5u);
    EXPECT_EQ(rx->rxHdcp->failCount, 0);
}

// The timing read gives each output the depth its own sink takes of the
// input's deep colour (24 where the sink announces none).
TEST_F(ChipLayer, TimingReadChoosesEachOutputsDepth) {
    AvPort *rx = port(0), *tx4 = port(4), *tx5 = port(5);
    rx->hwIndex = 0;
    rx->video->pixelClock = 148;
    struct Case {
        uint8_t reg03;
        uint32_t caps4, caps5, in, out4, out5;
    } cases[] = {
        {0x00, 0x0C000000, 0x0C000000, 24, 24, 24},
        {0x10, 0x08000000, 0x00000000, 30, 30, 24},
        {0x20, 0x04000000, 0x08000000, 36, 36, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        put(0x20, 0x03, {c.reg03});
        tx4->txLink->sinkCaps = c.caps4;
        tx5->txLink->sinkCaps = c.caps5;
        tx4->video->colorDepth = tx5->video->colorDepth = 0;
        RxReadTiming(rx);
        EXPECT_EQ(rx->video->colorDepth, c.in);
        EXPECT_EQ(tx4->video->colorDepth, c.out4);
        EXPECT_EQ(tx5->video->colorDepth, c.out5);
    }
}

// An output's measured frequency at its bring-up picks register 0xD4; its
// pixel repetition comes on below 15 MHz and goes off at 30.
TEST_F(ChipLayer, OutputFrequencyAndRepetition) {
    AvPort *tx = port(4), *rx = port(0);
    rx->rxLink->stable = 1;
    rx->rxLink->pllLock = 1;
    auto measure = [&](uint16_t mhz, uint8_t lock_count) {
        std::memset(g_pages, 0, sizeof g_pages);
        put(0x60, 0xF1, {0x01});                  // hot-plug high
        put(0x02, 0x8C, {0x81, 0x00, 0x05, 0x00}); // PLL bit, divisor 1, multiplier 5, e 0
        put(0x02, 0x90, {uint8_t(mhz >> 8), uint8_t(mhz), 0x00}); // the count is f << 8
        put(0x02, 0x9B, {0x08});
        tx->txLink->hpdState = 1;
        tx->txLink->lockCount = lock_count;
        tx->txLink->tmdsRunning = 1;
        tx->txLink->defaultEdid = 1;
        Gsv2k2TxRoutine(tx);
    };
    for (uint16_t mhz : {340, 341}) {
        g_console.clear();
        measure(mhz, 4);
        EXPECT_EQ(tx->txLink->lockCount, 6);
        EXPECT_NE(g_console.find("Port 4: Tx Pixel Frequency = " + std::to_string(mhz) + "\r\n"), std::string::npos)
            << g_console;
        EXPECT_EQ(g_pages[0x60][0xD4], mhz < 341 ? 0x50 : 0x54);
    }
    struct Case {
        uint8_t before;
        uint16_t mhz;
        uint8_t after;
    } cases[] = {{0, 14, 1}, {0, 15, 0}, {1, 29, 1}, {1, 30, 0}, {0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + "@" + std::to_string(c.mhz));
        tx->video->repetition = c.before;
        tx->video->pixelClock = c.mhz;
        measure(c.mhz, 6);
        ASSERT_EQ(tx->txLink->tmdsRunning, 1);
        EXPECT_EQ(tx->video->repetition, c.after);
    }
}

// The sink's EDID segments: one extension is all in segment 0, three take
// one more segment, a forum override block announcing six three more.
TEST_F(ChipLayer, SinkEdidSegments) {
    AvPort *tx = port(4);
    struct Case {
        bool override_block;
        uint8_t count, last_segment;
        const char *log;
    } cases[] = {
        {false, 1, 0, ""},
        {false, 3, 1, "Port4: Read Segment 0\r\n"},
        {true, 6, 3, "Port4: Read Segment 0\r\nPort4: Read Segment 2\r\nPort4: Read Segment 3\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.count));
        std::memset(g_pages, 0, sizeof g_pages);
        g_console.clear();
        put(0x61, 0x7E, {uint8_t(c.override_block ? 1 : c.count)});
        if (c.override_block)
            put(0x61, 0x84, {0xE2, 0x78, c.count});
        tx->txLink->defaultEdid = 0;
        tx->txLink->hpdState = 0;
        tx->txLink->edidState = 0;
        for (int i = 0; i < 6; ++i) {
            put(0x60, 0xC5, {0x10}); // each read finishes at once
            Gsv2k2TxRoutine(tx);
        }
        EXPECT_EQ(g_pages[0x60][0xC4], c.last_segment);
        EXPECT_EQ(g_console.find("Read Segment") == std::string::npos ? std::string() : g_console, c.log);
    }
}

} // namespace
