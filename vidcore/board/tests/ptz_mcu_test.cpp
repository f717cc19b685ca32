// The PTZ MCU link against the simulated MCU: detection, the lens-data
// handshake and the firmware upgrade, on a fast board clock so that the
// driver's waits (seconds of board time) pass at once. Frames are read back
// from the SPI trace.
#include "ptz_mcu.h"

#include "board_access.h"
#include "board_io.h"
#include "board_sim.h"
#include "hostroot.h"

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

class McuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mc.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char *d : {"/tmp", "/mnt/hardware", "/mnt/apps", "/dev", "/sys", "/sim"})
            std::filesystem::create_directories(root_ + d);
        fs_root_set(root_);
    }
    void TearDown() override {
        board_sim_stop();
        fs_root_set("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Starts the board: hardware.json's mcu_online, board.json's extra
    // keys (a JSON object body without braces), the clock 1000x.
    void start(int mcu_online, const std::string &board = "") {
        std::ofstream(root_ + "/mnt/hardware/hardware.json") << R"({"mcu_online": )" << mcu_online << "}";
        if (!board.empty())
            std::ofstream(root_ + "/sim/board.json") << "{" << board << "}";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        board_sim_clock_scaled(1000);
        board_sim_trace_clear();
    }

    void set(const std::string &kv) {
        std::string error;
        ASSERT_TRUE(board_sim_set("mcu", {kv}, &error)) << error;
    }

    static nlohmann::json mcu() { return board_sim_get("mcu"); }

    void write_image(const Bytes &image) {
        std::ofstream f(root_ + MCU_FIRMWARE_PATH, std::ios::binary);
        f.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    }

    // The frames sent to the MCU since the last clear.
    static std::vector<Bytes> frames() {
        std::vector<Bytes> out;
        for (const auto &e : board_sim_trace("spi2.0")) {
            if (e.key != "xfer")
                continue;
            Bytes b;
            std::istringstream in(e.value.substr(e.value.find("tx=") + 3));
            for (std::string h; in >> h;)
                b.push_back(uint8_t(std::stoul(h, nullptr, 16)));
            out.push_back(b);
        }
        return out;
    }
    static int count(int cmd) {
        int n = 0;
        for (auto &f : frames())
            n += !f.empty() && f[0] == cmd;
        return n;
    }
    // The 16-bit values written with `cmd`, in order.
    static std::vector<int> words(int cmd) {
        std::vector<int> out;
        for (auto &f : frames())
            if (f.size() == 3 && f[0] == cmd)
                out.push_back(f[1] | f[2] << 8);
        return out;
    }

    std::string root_;
};

Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + (i >> 8) * 13 + 1);
    return b;
}

uint32_t zlib_complement(const uint8_t *d, size_t n) { return ~uint32_t(crc32(0, d, uInt(n))); }

// ---- detection ----

TEST_F(McuTest, DetectionFindsMissesAndLacksTheNode) {
    struct Case {
        const char *name;
        int online;
        std::string board;
        std::string setting;
        int want; // > 0: a descriptor
        int identity_reads;
    };
    const Case cases[] = {
        {"found", 1, "", "", 1, 1},
        {"silent", 1, "", "present=0", -1, 4},
        {"noise", 1, "", "garbage=1", -1, 4},
        {"nothing on the select", 0, "", "", -1, 4},
        {"no node", 0, R"("spi": ["1.0", "1.1"])", "", -3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.online, c.board);
        if (!c.setting.empty())
            set(c.setting);
        const int64_t t0 = board_clock_ms();
        const int fd = mcu_init();
        if (c.want > 0) {
            EXPECT_GT(fd, 0);
            spi_close(fd);
        } else {
            EXPECT_EQ(fd, c.want);
        }
        EXPECT_EQ(count(MCU_CMD_IDENTITY), c.identity_reads);
        if (c.identity_reads == 4) { // three gaps of 100 ms between the tries
            EXPECT_GE(board_clock_ms() - t0, 300);
        }
        board_sim_stop();
    }
}

TEST_F(McuTest, CheckOnlineAndCommandsOnABadDescriptor) {
    start(1);
    EXPECT_EQ(mcu_get_state(-1), -3);
    EXPECT_EQ(mcu_move(-1, MCU_AXIS_PAN, 3), -3);
    EXPECT_EQ(mcu_firmware_upgrade(-1, MCU_FIRMWARE_PATH), -1); // no image
    write_image(pattern(10));
    EXPECT_EQ(mcu_firmware_upgrade(-1, MCU_FIRMWARE_PATH), -1); // offline
    EXPECT_EQ(MCU_Check_Online(-1), 0);
    EXPECT_TRUE(frames().empty());
}

// ---- commands and motion ----

TEST_F(McuTest, MovesRunOverBoardTimeInMcuUnits) {
    start(1);
    const int fd = mcu_init();
    ASSERT_GT(fd, 0);
    board_sim_trace_clear();
    EXPECT_EQ(mcu_move_to(fd, MCU_AXIS_TILT, 8101, 5), -4);
    EXPECT_TRUE(frames().empty());
    ASSERT_GT(mcu_move_to(fd, MCU_AXIS_TILT, 300, 5), 0);
    // 0xB4 with tilt's code (speed x 8), then 0xB3 with steps x 4.
    const std::vector<Bytes> want = {{0xb4, 1, 0, 40, 0}, {0xb3, 1, 0, 0xb0, 0x04}};
    EXPECT_EQ(frames(), want);
    ASSERT_GT(mcu_move(fd, MCU_AXIS_PAN, -2), 0); // code -32, continuous
    board_sleep_ms(6000);                          // 400 units/s, 1200 units of tilt
    int tilt = 0, pan = 0;
    ASSERT_EQ(mcu_get_position(fd, MCU_AXIS_TILT, &tilt), 1);
    ASSERT_EQ(mcu_get_position(fd, MCU_AXIS_PAN, &pan), 1);
    EXPECT_EQ(tilt, 300);
    EXPECT_LT(pan, -100); // negative positions travel as signed words
    EXPECT_GT(mcu_move(fd, MCU_AXIS_PAN, 0), 0);
    EXPECT_GT(mcu_set_iris(fd, 77), 0);
    EXPECT_GT(mcu_set_ircut(fd, 1), 0);
    EXPECT_EQ(mcu_set_ircut(fd, 3), -2);
    EXPECT_EQ(mcu()["iris"], 77);
    EXPECT_EQ(mcu()["ircut"], 1);
    spi_close(fd);
}

// Speeds from outside stay within the stepping table's range (20, index
// 320) before they become speed codes, either way.
TEST_F(McuTest, SpeedCodesStayWithinTheTablesRange) {
    start(1);
    const int fd = mcu_init();
    ASSERT_GT(fd, 0);
    const struct {
        int axis, speed, code; // code: the signed code of the 0xB2 frame
    } cases[] = {
        {MCU_AXIS_PAN, INT_MAX, 320},   {MCU_AXIS_PAN, INT_MIN, -320},  {MCU_AXIS_TILT, 21, 160},
        {MCU_AXIS_ZOOM1, 20, 200},      {MCU_AXIS_FOCUS, -7, -70},      {MCU_AXIS_ZOOM2, INT_MIN + 1, -200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.speed);
        board_sim_trace_clear();
        ASSERT_GT(mcu_move(fd, c.axis, c.speed), 0);
        const std::vector<Bytes> f = frames();
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(int16_t(f[0][3] | f[0][4] << 8), std::abs(c.code));
        EXPECT_EQ(int16_t(f[1][3] | f[1][4] << 8), c.code);
    }
    board_sim_trace_clear();
    ASSERT_GT(mcu_move_to(fd, MCU_AXIS_PAN, 100, INT_MAX), 0);
    ASSERT_FALSE(frames().empty());
    EXPECT_EQ(int16_t(frames()[0][3] | frames()[0][4] << 8), 320);
    EXPECT_GT(mcu_move(fd, MCU_AXIS_PAN, 0), 0);
    spi_close(fd);
}

// ---- the handshake ----

class McuHandshakeTest : public McuTest {
  protected:
    void SetUp() override {
        McuTest::SetUp();
        ASSERT_EQ(optical_parameters(&lens_, "T5589B", nullptr), 0);
    }
    void open_mcu(const std::string &setting = "") {
        start(1);
        if (!setting.empty())
            set(setting);
        fd_ = mcu_init();
        ASSERT_GT(fd_, 0);
        board_sim_trace_clear();
    }
    void TearDown() override {
        spi_close(fd_);
        McuTest::TearDown();
    }
    void expect_lens_written() {
        const auto lens = mcu()["lens"];
        EXPECT_EQ(lens["home"], nlohmann::json({lens_.home_focus * 2, lens_.home_zoom1 * 4, lens_.home_zoom2 * 4}));
        EXPECT_EQ(lens["upper"], nlohmann::json({lens_.focus_upper * 2, lens_.zoom1_upper * 4, lens_.zoom2_upper * 4}));
        EXPECT_EQ(lens["lower"], nlohmann::json({lens_.focus_lower * 2, lens_.zoom1_lower * 4, lens_.zoom2_lower * 4}));
    }
    LensParams lens_{};
    int fd_ = -1;
};

TEST_F(McuHandshakeTest, NoLensDataIsWrittenThenValidated) {
    open_mcu();
    EXPECT_EQ(mcu_handshake(fd_, &lens_, 0, nullptr), MCU_HS_READY);
    expect_lens_written();
    // Homes first, then upper and lower limits, then the wiring words.
    std::vector<int> order;
    for (auto &f : frames())
        if (f[0] >= 0xc3 && f[0] <= 0xc7)
            order.push_back(f[0]);
    EXPECT_EQ(order, std::vector<int>({0xc5, 0xc3, 0xc4, 0xc6, 0xc7}));
    EXPECT_EQ(mcu()["unify"], 0);
    EXPECT_EQ(count(MCU_CMD_CLEAR_LENS), 0);
}

TEST_F(McuHandshakeTest, StandbyWithRightDataIsTakenAsItIs) {
    open_mcu();
    ASSERT_EQ(mcu_handshake(fd_, &lens_, 0, nullptr), MCU_HS_READY);
    board_sim_trace_clear();
    EXPECT_EQ(mcu_handshake(fd_, &lens_, 0, nullptr), MCU_HS_READY);
    EXPECT_EQ(count(MCU_CMD_WRITE_HOME), 0);
    EXPECT_EQ(count(MCU_CMD_CLEAR_LENS), 0);
}

TEST_F(McuHandshakeTest, StandbyWithWrongDataIsClearedAndRewritten) {
    open_mcu();
    for (int set : {MCU_LENS_UPPER, MCU_LENS_HOME, MCU_LENS_LOWER})
        ASSERT_GT(mcu_write_lens_params(fd_, set, 1, 2, 3), 0);
    board_sleep_ms(1000); // homing done: standby
    EXPECT_EQ(mcu_check_lens_params(fd_, MCU_LENS_HOME, lens_.home_focus, lens_.home_zoom1, lens_.home_zoom2), -6);
    board_sim_trace_clear();
    EXPECT_EQ(mcu_handshake(fd_, &lens_, 0, nullptr), MCU_HS_READY);
    EXPECT_EQ(count(MCU_CMD_CLEAR_LENS), 1);
    EXPECT_EQ(count(MCU_CMD_WRITE_HOME), 1);
    expect_lens_written();
}

TEST_F(McuHandshakeTest, WiringWordsFollowTheLensId) {
    struct Case {
        int id;
        std::vector<int> w1, w2; // empty: none sent
    };
    const Case cases[] = {
        {0, {1, 0, 0}, {1, -1, 0}},  {8, {1, 0, 0}, {1, -1, 0}},  {1, {1, 0, 0}, {-1, -1, 1}},
        {2, {0, 0, 0}, {-1, -1, 0}}, {11, {0, 0, 0}, {-1, -1, 0}}, {5, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        open_mcu();
        EXPECT_EQ(mcu_handshake(fd_, &lens_, c.id, nullptr), MCU_HS_READY);
        EXPECT_EQ(count(MCU_CMD_WIRING_1), c.w1.empty() ? 0 : 1);
        EXPECT_EQ(count(MCU_CMD_WIRING_2), c.w2.empty() ? 0 : 1);
        if (!c.w1.empty()) {
            EXPECT_EQ(mcu()["lens"]["wiring1"], nlohmann::json(c.w1));
            EXPECT_EQ(mcu()["lens"]["wiring2"], nlohmann::json(c.w2));
        }
        expect_lens_written();
        spi_close(fd_);
        fd_ = -1;
        board_sim_stop();
    }
}

TEST_F(McuHandshakeTest, ASecondWaitTimeOutStillEndsTheHandshake) {
    open_mcu("stuck_state=1");
    const int64_t t0 = board_clock_ms();
    EXPECT_EQ(mcu_handshake(fd_, &lens_, 0, nullptr), MCU_HS_TIMED_OUT);
    EXPECT_GE(board_clock_ms() - t0, 60000);
    EXPECT_EQ(count(MCU_CMD_CLEAR_LENS), 1); // after the first time-out only
    EXPECT_EQ(words(MCU_CMD_UNIFY), std::vector<int>({0}));
}

TEST_F(McuHandshakeTest, FatalStatesAndStopsEndIt) {
    for (int state : {0xFE01, 0xFE04}) {
        open_mcu("stuck_state=" + std::to_string(state));
        EXPECT_EQ(mcu_handshake(fd_, &lens_, 0, nullptr), MCU_HS_FATAL);
        EXPECT_EQ(count(MCU_CMD_UNIFY), 0);
        spi_close(fd_);
        fd_ = -1;
        board_sim_stop();
    }
    open_mcu();
    set("garbage=1");
    std::atomic<int> run{0};
    EXPECT_EQ(mcu_handshake(fd_, &lens_, 0, &run), MCU_HS_STOPPED);
    EXPECT_EQ(mcu_handshake(-1, &lens_, 0, nullptr), MCU_HS_NO_DEVICE);
}

// ---- the firmware upgrade ----

TEST_F(McuTest, CrcIsTheComplementOfTheUsualCrc32) {
    const Bytes d = pattern(300);
    for (size_t n : {size_t(0), size_t(1), size_t(8), size_t(128), size_t(300)})
        EXPECT_EQ(mcu_crc32_complement(d.data(), n), zlib_complement(d.data(), n)) << n;
}

TEST_F(McuTest, AnOldVersionIsUpgradedInBlocks) {
    for (size_t size : {size_t(129), size_t(MCU_FIRMWARE_MAX)}) {
        SCOPED_TRACE(size);
        start(1);
        set("old_version=1");
        const Bytes image = pattern(size);
        write_image(image);
        EXPECT_EQ(mcu_ptz_upgrade(), 0);
        const auto m = mcu();
        const int blocks = int((size + 127) / 128);
        EXPECT_EQ(m["update"]["completed"], 1);
        EXPECT_EQ(m["update"]["blocks"], blocks);
        EXPECT_EQ(m["update"]["length"], int(size));
        EXPECT_EQ(m["update"]["image_crc"], zlib_complement(image.data(), image.size()));
        EXPECT_EQ(m["version"], "00000012");
        EXPECT_EQ(m["mode"], MCU_MODE_APP);

        // Header: 819, the length, the complement CRC of those 8 bytes.
        uint8_t head[8] = {0x33, 0x03, 0, 0, uint8_t(size), uint8_t(size >> 8), 0, 0};
        const uint32_t hcrc = zlib_complement(head, 8);
        EXPECT_EQ(words(MCU_CMD_FLASH_HEADER), std::vector<int>({0x333, 0, int(size & 0xffff), 0,
                                                                 int(hcrc & 0xffff), int(hcrc >> 16)}));
        // Each block: 64 words, then its CRC low and high; the last padded.
        const auto data = words(MCU_CMD_FLASH_DATA);
        ASSERT_EQ(data.size(), size_t(blocks) * 66);
        Bytes last(128, 0);
        std::copy(image.begin() + long(blocks - 1) * 128, image.end(), last.begin());
        const uint32_t lcrc = zlib_complement(last.data(), 128);
        EXPECT_EQ(data[data.size() - 2], int(lcrc & 0xffff));
        EXPECT_EQ(data[data.size() - 1], int(lcrc >> 16));
        EXPECT_EQ(data[0], image[0] | image[1] << 8);
        EXPECT_EQ(words(MCU_CMD_FLASH_END).back(), 0xAAAA);
        board_sim_stop();
    }
}

TEST_F(McuTest, StartUpCheckByModeAndVersion) {
    write_image(pattern(500));
    struct Case {
        const char *name;
        int online;
        std::string board; // the MCU through the description instead
        std::string setting;
        int want;
        int updates;
    };
    const Case cases[] = {
        {"current version", 1, "", "", 0, 0},
        {"update mode", 0, R"("chips": [{"type": "mcu", "dfu": 1, "old_version": true}])", "", 0, 1},
        {"old high word", 1, "", "version_high=1", 0, 1},
        {"neither mode", 1, "", "mode=0x1234", -2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.online, c.board);
        if (!c.setting.empty())
            set(c.setting);
        EXPECT_EQ(mcu_ptz_upgrade(), c.want);
        EXPECT_EQ(mcu()["update"]["completed"], c.updates);
        if (!c.board.empty()) { // already in update mode: not switched again
            EXPECT_EQ(count(MCU_CMD_ENTER_UPDATE), 0);
        }
        if (c.updates == 0) {
            EXPECT_EQ(count(MCU_CMD_ENTER_UPDATE) + count(MCU_CMD_FLASH_START) + count(MCU_CMD_FLASH_DATA), 0);
        }
        if (c.want == 0) {
            EXPECT_EQ(mcu()["version"], "00000012");
        }
        board_sim_stop();
    }
}

TEST_F(McuTest, ImagesThatCannotBeSentAreRefusedBeforeAnyFrame) {
    start(1);
    const int fd = mcu_init();
    ASSERT_GT(fd, 0);
    for (size_t size : {size_t(0), size_t(MCU_FIRMWARE_MAX + 1)}) {
        SCOPED_TRACE(size);
        write_image(pattern(size));
        board_sim_trace_clear();
        EXPECT_EQ(mcu_firmware_upgrade(fd, MCU_FIRMWARE_PATH), -1);
        EXPECT_TRUE(frames().empty());
    }
    std::filesystem::remove(root_ + MCU_FIRMWARE_PATH);
    EXPECT_EQ(mcu_firmware_upgrade(fd, MCU_FIRMWARE_PATH), -1);
    EXPECT_TRUE(frames().empty());
    spi_close(fd);
}

TEST_F(McuTest, AStuckStatusEndsTheUpgradeWithinSeconds) {
    write_image(pattern(640)); // five blocks
    // Stuck before the procedure could start, in an interrupted procedure
    // that never ends, ready but never accepting, and an MCU that stops
    // answering halfway through the blocks.
    for (const char *fault : {"stuck_status=0xFE10", "stuck_status=1", "stuck_status=0xFF00", "vanish_after=200"}) {
        SCOPED_TRACE(fault);
        start(1);
        set("old_version=1");
        set(fault);
        const int fd = mcu_init();
        ASSERT_GT(fd, 0);
        board_sim_trace_clear();
        EXPECT_EQ(mcu_firmware_upgrade(fd, MCU_FIRMWARE_PATH), -1);
        // Bounded by status polls of 20 ms: a few seconds of board time
        // (counted in polls, as a busy machine stretches a scaled clock).
        EXPECT_GT(count(MCU_CMD_UPDATE_STATUS), 10);
        EXPECT_LE(count(MCU_CMD_UPDATE_STATUS), 400);
        EXPECT_EQ(mcu()["update"]["completed"], 0);
        spi_close(fd);
        // Start-up goes on regardless (a vanished MCU is simply not found).
        EXPECT_EQ(mcu_ptz_upgrade(), std::string(fault).rfind("vanish", 0) == 0 ? -1 : 0);
        board_sim_stop();
    }
}

TEST_F(McuTest, TheMcuPathTouchesNoLineAndNoStepperChip) {
    start(1);
    set("old_version=1");
    write_image(pattern(129));
    ASSERT_EQ(mcu_ptz_upgrade(), 0);
    LensParams lens{};
    ASSERT_EQ(optical_parameters(&lens, "T5589B", nullptr), 0);
    const int fd = mcu_init();
    ASSERT_GT(fd, 0);
    EXPECT_EQ(mcu_handshake(fd, &lens, 0, nullptr), MCU_HS_READY);
    spi_close(fd);
    EXPECT_FALSE(frames().empty());
    EXPECT_TRUE(board_sim_trace("gpio").empty());
    EXPECT_TRUE(board_sim_trace("spi1.0").empty());
    EXPECT_TRUE(board_sim_trace("spi1.1").empty());
}

} // namespace
