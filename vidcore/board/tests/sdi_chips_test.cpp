// The SDI and HDMI chip drivers against the simulated chips: what the
// receivers make of the video input, what the transmitters are set to, and
// which lines the resets touch.
#include "board_fixture.h"
#include "sdi_chips.h"

#include <fstream>

namespace {

class SdiChipsTest : public BoardTest {
  protected:
    // Restarts the board as product `id` with extra chips entries; the
    // board clock runs 1000 times fast, so the chips' waits are short.
    void fit(int id, const std::string &chips = "[]") {
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/mnt/hardware");
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/mnt/hardware/hardware.json") << "{\"product_id\": " << id << "}";
        std::ofstream(root_ + "/sim/board.json")
            << "{\"clock\": {\"mode\": \"scaled\", \"factor\": 1000}, \"chips\": " << chips << "}";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        sdi_chips_reset_for_test();
        board_sim_trace_clear();
    }
    void TearDown() override {
        for (auto &h : spi_)
            gspi_close(h.first, h.second);
        for (int fd : i2c_)
            i2c_close_device(fd);
        sdi_chips_reset_for_test();
        BoardTest::TearDown();
    }
    int open_spi(const char *path, int cs) {
        const int h = gspi_open(path, cs);
        if (h > 0)
            spi_.emplace_back(h, cs);
        return h;
    }
    static void input(const std::string &args) {
        std::vector<std::string> kv = split(args);
        std::string error;
        ASSERT_TRUE(board_sim_set("video_in", kv, &error)) << error;
    }
    static std::string reg(const std::string &chip, const char *r) {
        auto j = board_sim_get(chip)["registers"];
        return j.contains(r) ? j[r].get<std::string>() : "-";
    }
    // The chip's register writes since the last clear, "reg=value".
    static Strings reg_writes(const std::string &chip) {
        Strings out;
        for (const auto &e : board_sim_trace(chip))
            if (e.key != "reset")
                out.push_back(e.key.substr(e.key.find(' ') + 1) + "=" + e.value);
        return out;
    }
    static int line(int gpio) {
        int v = -1;
        gpio_get_value(gpio, &v);
        return v;
    }

    std::vector<std::pair<int, int>> spi_;
    std::vector<int> i2c_;
};

TEST_F(SdiChipsTest, Gv7601FindsTheStandardOfTheInput) {
    fit(9);
    sdi_chips_set_board(9, 0, 0);
    gpio_request(290, "out");
    gpio_request(303, "in");
    GV7601_Reset();
    const int h = open_spi("/dev/spidev2.0", 260);
    ASSERT_GT(h, 0);

    struct Case {
        const char *input, *level;
        int std_code;
        const char *name;
        int width, height, interlaced, fix;
        double fps;
        int audio_rate;
    };
    const Case cases[] = {
        {"format=1080p59.94 audio=48000", "A", -1, "1080p59.94", 1920, 1080, 0, 0, 59.94, 48000},
        // A 3G level-B input reports the interlaced standard: progressive.
        {"format=1080p60 audio=48000", "B", -1, "1080p60", 1920, 1080, 0, 0, 60, 48000},
        {"format=1080p50 audio=0", "B", -1, "1080p50", 1920, 1080, 0, 0, 50, 0},
        {"format=1080i50 audio=48000", "A", -1, "1080i50", 1920, 540, 1, 0, 50, 48000},
        {"format=1080p23.976 audio=44100", "A", -1, "1080p23.976", 1920, 1080, 0, 0, 23.976, -1},
        {"format=720p50 audio=48000", "A", -1, "720p50", 1280, 720, 0, 0, 50, 48000},
        {"format=1080p25 audio=48000", "A", -1, "1080p25", 1920, 1080, 0, 0, 25, 48000},
        {"format=576i audio=48000", "A", -1, "576i50", 720, 288, 1, 1, 50, 48000},
        // Standards the chip leaves to its line and word counts.
        {"format=720p60 audio=48000", "A", 0x0F, "720p60", 1280, 720, 0, 0, 60, 48000},
        {"format=1080p25 audio=48000", "A", 0x3C, "1080p25", 1920, 1080, 0, 0, 25, 48000},
        {"format=1024x768p audio=0", "A", 0x0F, "Not Support", 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " level " + c.level);
        input(c.input);
        std::string error;
        ASSERT_TRUE(board_sim_set("gv7601", {std::string("level=") + c.level, "std=" + std::to_string(c.std_code)},
                                  &error))
            << error;
        EXPECT_EQ(line(303), 1);
        BridgeInputFormat f{};
        f.present = 7;
        ASSERT_EQ(GV7601_Run(h, &f), 0);
        EXPECT_STREQ(f.format, c.name);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.interlaced, c.interlaced);
        EXPECT_EQ(f.fix, c.fix);
        EXPECT_NEAR(f.fps, c.fps, 0.001);
        EXPECT_EQ(f.audio_rate, c.audio_rate);
        EXPECT_EQ(f.audio_channels, c.audio_rate ? 2 : 0);
        EXPECT_EQ(f.present, c.width ? 1 : 0);
        EXPECT_EQ(f.supported, c.width ? 1 : 0);
    }
    // The first level-B read after a level-A one wrote register 1 twice;
    // the next level-B read found the latch set.
    EXPECT_EQ(reg_writes("gv7601"), split("0x0001=0x0000 0x0001=0x0000"));

    // No lock: a picture no SDI link carries, no input, the chip in reset.
    board_sim_set("gv7601", {"std=-1"}, nullptr);
    for (const char *in : {"format=2160p30", "format=none"}) {
        input(in);
        EXPECT_EQ(line(303), 0) << in;
    }
    input("format=1080p59.94");
    gpio_set_value(290, 0);
    EXPECT_EQ(line(303), 0);
    EXPECT_EQ(GV7601_Run(-1, nullptr), -1);
}

TEST_F(SdiChipsTest, TransmitterLevelFollowsTheOutputFormat) {
    fit(0);
    sdi_chips_set_board(0, 0, 1);
    gpio_request(98, "out");
    GV7700_Reset();
    const int h = open_spi("/dev/spidev3.0", 267);
    ASSERT_GT(h, 0);
    struct Case {
        int width, height, fps, interlaced, level_a;
        const char *r0, *r10, *r11;
    };
    const Case cases[] = {
        {1920, 1080, 60, 0, 1, "0x0200", "0xcb89", "0x0100"}, // 3G level A
        {1920, 1080, 60, 0, 0, "0x0000", "0x408a", "0x0000"}, // 3G level B
        {1920, 1080, 50, 0, 1, "0x0200", "0xc989", "0x0100"},
        {1920, 1080, 59, 0, 1, "0x0200", "0xca89", "0x0100"},
        {1920, 1080, 30, 0, 0, "0x0200", "0xcb89", "0x0100"}, // HD, whatever the level
        {1920, 1080, 50, 1, 0, "0x0200", "0xc989", "0x0100"},
        {1280, 720, 60, 0, 0, "0x0200", "0xcb89", "0x0100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + (c.interlaced ? "i" : "p") + std::to_string(c.fps) + " level_a " +
                     std::to_string(c.level_a));
        // Bit 9 is written back over what register 0 held.
        gspi_write16(h, 267, 0, 0);
        PanelInfo p{};
        p.width = c.width;
        p.height = c.height;
        p.fps = c.fps;
        p.interlaced = c.interlaced;
        p.sdi_level_a = c.level_a;
        ASSERT_EQ(sdi_tx_configure(h, 267, p), 0);
        EXPECT_EQ(reg("gv7700", "0x0000"), c.r0);
        EXPECT_EQ(reg("gv7700", "0x000a"), c.r10);
        EXPECT_EQ(reg("gv7700", "0x000b"), c.r11);
    }
    gspi_write16(h, 267, 0, 0x0A00);
    sdi_tx_set_level(h, 267, 60, 0);
    EXPECT_EQ(reg("gv7700", "0x0000"), "0x0800");

    board_sim_trace_clear();
    EXPECT_EQ(sdi_tx_set_level(0, 267, 60, 1), -1);
    EXPECT_TRUE(board_sim_trace("spi3.0").empty());
}

TEST_F(SdiChipsTest, TransmitterByteRegistersAndTheirCaches) {
    fit(0);
    sdi_chips_set_board(0, 0, 1);
    gpio_request(98, "out");
    GV7700_Reset();
    const int h = open_spi("/dev/spidev3.0", 267);
    ASSERT_GT(h, 0);
    auto byte = [](const char *r) {
        auto j = board_sim_get("gv7700")["byte_registers"];
        return j.contains(r) ? j[r].get<std::string>() : "-";
    };

    ASSERT_EQ(GV7700_ANC_ST352(h, 267, 50, 1), 0);
    EXPECT_EQ(reg_writes("gv7700"), split("0x487b=0x0a 0x487c=0x0b 0x487d=0x41 0x487e=0x01 0x487f=0x04 "
                                          "0x4880=0x89 0x4881=0xc9 0x4882=0x00 0x4883=0x01 0x4879=0x01"));
    board_sim_trace_clear();
    GV7700_ANC_ST352(h, 267, 50, 1);
    EXPECT_TRUE(reg_writes("gv7700").empty());
    // A reset forgets what the chip was set to.
    GV7700_Reset();
    GV7700_ANC_ST352(h, 267, 50, 1);
    EXPECT_EQ(byte("0x4881"), "0xc9");

    GV7700_Audio_Rate(h, 267, 44100);
    EXPECT_EQ(byte("0x486d"), "0x01");
    board_sim_trace_clear();
    GV7700_Audio_Rate(h, 267, 44100);
    GV7700_Audio_Rate(h, 267, 22050);
    EXPECT_TRUE(reg_writes("gv7700").empty());

    EXPECT_EQ(byte("0x4057"), "0x10");
    GV7700_SDO_Level_Check(h, 267);
    EXPECT_EQ(byte("0x4057"), "0x1c");
    board_sim_trace_clear();
    GV7700_SDO_Level_Check(h, 267);
    EXPECT_TRUE(reg_writes("gv7700").empty());
}

TEST_F(SdiChipsTest, Kx480TransmitterIsConfiguredOncePerClassOrLevel) {
    fit(1, R"([{"type": "gs2972"}])");
    sdi_chips_set_board(1, 1, 1);
    gpio_request(97, "out");
    gpio_set_value(97, 1);
    const int h = open_spi("gs2972-gpio", kGspiBitBangCs);
    ASSERT_EQ(h, kGspiBitBangHandle);
    // The bit-banged bus carries a register both ways.
    ASSERT_EQ(gspi_write16(h, kGspiBitBangCs, 0x123, 0xBEEF), 0);
    uint16_t v = 0;
    ASSERT_EQ(gspi_read16(h, kGspiBitBangCs, 0x123, &v), 0);
    EXPECT_EQ(v, 0xBEEF);

    PanelInfo ctx{};
    ctx.width = 1920;
    ctx.height = 1080;
    ctx.fps = 60;
    ctx.sdi_level_a = 1;
    ctx.sdi_direct = 1;
    ctx.sdi_tx_spi = h;
    ctx.output_mode = 1;
    struct Pass {
        const char *what;
        std::function<void(PanelInfo &)> change;
        const char *r10; // the ST 352 word the pass configured, "" for none
    };
    const Pass passes[] = {
        {"3G level A", [](PanelInfo &) {}, "0xcb89"},
        {"the same", [](PanelInfo &) {}, ""},
        {"level B", [](PanelInfo &p) { p.sdi_level_a = 0; }, "0x408a"},
        {"the same", [](PanelInfo &) {}, ""},
        {"HD", [](PanelInfo &p) { p.fps = 30; }, "0xcb89"},
        {"the same", [](PanelInfo &) {}, ""},
        {"a new output format", [](PanelInfo &p) { p.reconfigure = 1; }, "0xcb89"},
        {"no direct SDI", [](PanelInfo &p) { p.sdi_direct = 0; }, ""},
        {"direct SDI again", [](PanelInfo &p) { p.sdi_direct = 1; }, "0xcb89"},
    };
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.what);
        board_sim_trace_clear();
        p.change(ctx);
        Run_KX480_Camera_Loop(&ctx);
        EXPECT_EQ(ctx.reconfigure, 0);
        Strings r10;
        for (auto &w : reg_writes("gs2972"))
            if (w.compare(0, 7, "0x000a=") == 0)
                r10.push_back(w.substr(7));
        EXPECT_EQ(r10, *p.r10 ? Strings{p.r10} : Strings{});
    }

    // A 3840-wide output without the auxiliary chip powers the chip down.
    sdi_chips_set_board(1, 1, 0);
    ctx.width = 3840;
    board_sim_trace_clear();
    Run_KX480_Camera_Loop(&ctx);
    EXPECT_EQ(value_writes(), split("97=0"));
}

TEST_F(SdiChipsTest, Kx480ResetPulsesItsLineOnlyInOutputMode1) {
    fit(1, R"([{"type": "gs2972"}])");
    sdi_chips_set_board(1, 1, 1);
    gpio_request(97, "out");
    gpio_request(98, "out");
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        sdi_chips_set_output_mode(mode);
        board_sim_trace_clear();
        GS2972_KX480_Reset();
        // On this board the GV7700's reset is the GS2972's.
        GV7700_Reset();
        EXPECT_EQ(value_writes(), mode == 1 ? split("97=0 97=1 97=0 97=1") : Strings{});
    }
}

TEST_F(SdiChipsTest, Lt6911uxcReadsTheHdmiInput) {
    fit(2);
    gpio_request(292, "out");
    gpio_request(270, "in");
    EXPECT_EQ(line(270), 1); // held in reset: not ready
    gpio_set_value(292, 1);
    EXPECT_EQ(line(270), 0);
    const int fd = i2c_open_device(file("/dev/i2c-2").c_str(), 0x2B);
    ASSERT_GT(fd, 0);
    i2c_.push_back(fd);

    struct Case {
        const char *input;
        int signal;
        const char *name;
        int width, height, interlaced, fix, supported;
        double fps;
        int audio_rate;
    };
    const double off_totals = 74250 * 2000.0 / (4400.0 * 562);
    const Case cases[] = {
        {"format=1080p59.94 audio=48000", 1, "1080p59.94", 1920, 1080, 0, 0, 1, 59.94, 48000},
        {"format=2160p50 audio=48000", 1, "Not Support", 3840, 2160, 0, 0, 0, 50, 48000},
        {"format=2160p30 audio=44100", 1, "2160p30", 3840, 2160, 0, 0, 1, 30, 44100},
        // Interlaced input comes a field at a time.
        {"format=1080i50 audio=32000", 1, "1080i50", 1920, 540, 1, 0, 1, 50, 32000},
        {"format=dvi1920x540", 1, "1080i60", 1920, 540, 1, 0, 1, 60, 0},
        {"format=1024x768p audio=48000", 1, "1024x768p60", 1024, 768, 0, 1, 1, 60.004, 48000},
        // 563 lines are taken as 562 with the half clock 32 kHz lower.
        {"format=dvi1920x540 h_total=4400 pixel_clock_khz=148564", 1, "1080i60.05", 1920, 540, 1, 0, 1, off_totals,
         0},
        // Totals that read 0 give no rate and no format.
        {"format=720p50 audio=48000 h_total=0 v_total=0", 1, "Not Support", 1280, 720, 0, 0, 0, 0, 48000},
        {"format=none", 0, "Not Support", 0, 0, 0, 0, 0, 30, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        input(c.input);
        BridgeInputFormat f{};
        EXPECT_EQ(LT6911UXC_Run(fd, &f), c.signal);
        EXPECT_EQ(f.present, c.signal);
        EXPECT_STREQ(f.format, c.name);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.interlaced, c.interlaced);
        EXPECT_EQ(f.fix, c.fix);
        EXPECT_EQ(f.supported, c.supported);
        EXPECT_NEAR(f.fps, c.fps, 0.01);
        EXPECT_EQ(f.audio_rate, c.audio_rate);
        EXPECT_EQ(f.audio_channels, 2);
    }
    // The register access is closed again after every read-out.
    EXPECT_EQ(board_sim_get("lt6911uxc")["written"]["0x80:0xee"], "0x00");

    // A chip that does not answer reads 255 everywhere: no signal, no format.
    input("format=1080p60 audio=48000");
    ASSERT_TRUE(board_sim_set("lt6911uxc", {"present=0"}, nullptr));
    BridgeInputFormat f{};
    EXPECT_EQ(LT6911UXC_Run(fd, &f), 0);
    EXPECT_STREQ(f.format, "Not Support");
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.supported, 0);
}

} // namespace
