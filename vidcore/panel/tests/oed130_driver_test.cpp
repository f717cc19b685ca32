// The front-panel OLED driver into the board's OLED model on product 24:
// the bring-up on the board clock, where texts, glyphs and surfaces land
// in the panel's memory, what it refuses, and the commands and data of
// concurrent callers kept apart.
#include "oled_fixture.h"

using namespace oled_test;

namespace {

using OledDriverTest = OledBoard<Oed130Driver>;

// Checks the power and reset timing in the GPIO trace, then the bytes sent, then what the OLED
// model made of them. Times are in microseconds, so each gap has to be at least 10 ms.
TEST_F(OledDriverTest, BringUpPowersResetsAndSendsTheStartSequence) {
    int rc = 1;
    on_board_time([&] { rc = drv->init(); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(drv->oed130_is_ready(), 1);

    // Each variable keeps the first matching write, and -1 means none was seen. A reset line
    // driven high before it went low would make the second gap negative and fail the test.
    int64_t power_on = -1, reset_low = -1, reset_high = -1;
    for (const auto &e : board_sim_trace("gpio")) {
        if (e.key == "gpio112/value" && e.value == "1" && power_on < 0)
            power_on = e.t_us;
        if (e.key == "gpio108/value" && e.value == "0" && reset_low < 0)
            reset_low = e.t_us;
        if (e.key == "gpio108/value" && e.value == "1" && reset_high < 0)
            reset_high = e.t_us;
    }
    const auto sent_xfers = xfers();
    // Each byte is a transfer of its own: 28 for the start sequence, then 8 pages of 3 address
    // commands and 128 data bytes, 1076 in all.
    ASSERT_EQ(sent_xfers.size(), 28u + 8 * 131);
    ASSERT_GE(power_on, 0);
    EXPECT_GE(reset_low - power_on, 10000);
    EXPECT_GE(reset_high - reset_low, 10000);
    EXPECT_GE(sent_xfers[0].t_us - reset_high, 10000);
    // The space after the speed is part of the match, as without it 10000000 would pass too.
    EXPECT_NE(sent_xfers[0].value.find("mode=0x00 bits=8 speed=1000000 "), std::string::npos) << sent_xfers[0].value;

    const Bytes all = sent();
    const Bytes start(all.begin(), all.begin() + 28);
    EXPECT_EQ(start, (Bytes{0xAE, 0x00, 0x10, 0x40, 0x81, 0xCF, 0xA1, 0xC8, 0xA6, 0xA8, 0x3F, 0xD3, 0x00, 0xD5,
                            0x80, 0xD9, 0xF1, 0xDA, 0x12, 0xDB, 0x40, 0x20, 0x02, 0x8D, 0x14, 0xA4, 0xA6, 0xAF}));
    auto j = oled();
    EXPECT_EQ(j["on"], true);
    EXPECT_EQ(j["contrast"], 0xCF);
    EXPECT_EQ(j["unknown"], 0);
    EXPECT_EQ(j["commands"], 28 + 8 * 3);
    EXPECT_EQ(j["data_bytes"], 8 * 128);

    // A second init is refused and sends nothing.
    board_sim_trace_clear();
    // The trace was cleared just before, so the empty checks below speak of this second call
    // alone.
    EXPECT_EQ(drv->init(), -1);
    EXPECT_TRUE(xfers().empty());
    EXPECT_TRUE(board_sim_trace("gpio").empty());

    drv->oed130_deinit();
    EXPECT_EQ(drv->oed130_is_ready(), 0);
    j = oled();
    EXPECT_EQ(j["powered"], false);
    int level = 0;
    EXPECT_EQ(gpio_get_value(112, &level), -1); // released from the table
}

TEST_F(OledDriverTest, TextWrapsOnePageLowerAndGlyphsStayOnTheLine) {
    bring_up();
    // The font table starts at code 32. A glyph is 16 bytes, the first 8 for the upper page and
    // the last 8 for the lower one, one byte per column.
    const uint8_t *a = oed130_font['A' - 32], *b = oed130_font['B' - 32];
    ASSERT_EQ(Bytes(a, a + 16), (Bytes{0x00, 0x00, 0xC0, 0x38, 0xE0, 0x00, 0x00, 0x00, 0x20, 0x3C, 0x23, 0x02, 0x02,
                                       0x27, 0x38, 0x20}));
    // A takes columns 120 to 127, so B wraps to column 0. It moves down one page and not a whole
    // text line, which puts its halves on pages 1 and 2, at offsets 128 and 256.
    ASSERT_EQ(drv->oed130_show_text(120, 0, "AB"), 0);
    Bytes p = shown();
    EXPECT_EQ(Bytes(p.begin() + 120, p.begin() + 128), Bytes(a, a + 8));
    EXPECT_EQ(Bytes(p.begin() + 128 + 120, p.begin() + 256), Bytes(a + 8, a + 16));
    EXPECT_EQ(Bytes(p.begin() + 128, p.begin() + 136), Bytes(b, b + 8));
    EXPECT_EQ(Bytes(p.begin() + 256, p.begin() + 264), Bytes(b + 8, b + 16));

    // A byte outside the font draws the box of code 127.
    ASSERT_EQ(drv->oed130_show_text(16, 2, "\x01"), 0);
    p = shown();
    EXPECT_EQ(Bytes(p.begin() + 4 * 128 + 16, p.begin() + 4 * 128 + 24), (Bytes{0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF}));

    // A glyph that would cross the edge clears the cell at column 0 one
    // page lower and draws nothing.
    drv->oed130_fill(0xFF);
    // Sixteen different non-zero bytes on a screen filled with 0xFF: a cleared cell, a drawn glyph
    // and untouched memory can all be told apart.
    const uint8_t g[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Column 121 plus 8 is 129, one past the edge of 128. Column 120, used for the text above,
    // still fits.
    ASSERT_EQ(drv->oed130_show_glyph(121, 0, g), 0);
    p = shown();
    EXPECT_EQ(Bytes(p.begin() + 128, p.begin() + 136), Bytes(8, 0));
    EXPECT_EQ(Bytes(p.begin() + 256, p.begin() + 264), Bytes(8, 0));
    EXPECT_EQ(p[121], 0xFF);
    EXPECT_EQ(p[8], 0xFF);
    ASSERT_EQ(drv->oed130_show_glyph(40, 3, g), 0);
    p = shown();
    EXPECT_EQ(Bytes(p.begin() + 6 * 128 + 40, p.begin() + 6 * 128 + 48), Bytes(g, g + 8));
    EXPECT_EQ(Bytes(p.begin() + 7 * 128 + 40, p.begin() + 7 * 128 + 48), Bytes(g + 8, g + 16));
}

TEST_F(OledDriverTest, RefusalsSendNothing) {
    SDL_Surface *line = surface(128, 16);
    // The same size as the valid line, so that its pixel format is the one reason to refuse it.
    SDL_Surface *rgb = SDL_CreateRGBSurfaceWithFormat(0, 128, 16, 32, SDL_PIXELFORMAT_RGBA8888);
    const uint8_t g[16] = {};
    auto refusals = [&] {
        return std::vector<int>{drv->oed130_show_text(0, 4, "x"),    drv->oed130_show_text(128, 0, "x"),
                                drv->oed130_show_glyph(0, 0, nullptr), drv->oed130_show_glyph(0, 4, g),
                                drv->oed130_show_glyph(128, 0, g),   drv->oed130_display_line(line, 4),
                                drv->oed130_display_line(nullptr, 0), drv->oed130_display_line(rgb, 0),
                                drv->oed130_display_surface(nullptr)};
    };
    // Not ready: every drawing call, also the valid ones.
    EXPECT_EQ(drv->oed130_show_text(0, 0, "x"), -1);
    EXPECT_EQ(drv->oed130_display_line(line, 0), -1);
    EXPECT_EQ(refusals(), std::vector<int>(9, -1));
    bring_up();
    EXPECT_EQ(refusals(), std::vector<int>(9, -1));
    // This can hold only if bring_up leaves an empty trace behind, since the start sequence itself
    // sends many bytes. The transfer counts in the next test rely on the same.
    EXPECT_TRUE(xfers().empty());
    SDL_FreeSurface(line);
    SDL_FreeSurface(rgb);
}

TEST_F(OledDriverTest, SurfacesLightPixelsAbove127) {
    bring_up();
    SDL_Surface *line = surface(128, 16);
    // 128 and 127 are the two sides of the threshold: the first lights its pixel and the second
    // does not.
    put(line, 5, 0, 128);
    put(line, 6, 0, 127);
    put(line, 7, 15, 255);
    ASSERT_EQ(drv->oed130_display_line(line, 1), 0);
    EXPECT_EQ(xfers().size(), 2u * 131);
    auto px = oled()["pixels"];
    EXPECT_EQ(px[16].get<std::string>().substr(4, 4), ".#..");
    EXPECT_EQ(px[31].get<std::string>()[7], '#');

    SDL_Surface *screen = surface(128, 64);
    put(screen, 0, 0, 200);
    put(screen, 127, 63, 200);
    board_sim_trace_clear();
    ASSERT_EQ(drv->oed130_display_surface(screen), 0);
    EXPECT_EQ(xfers().size(), 8u * 131);
    px = oled()["pixels"];
    EXPECT_EQ(px[0].get<std::string>(), "#" + std::string(127, '.'));
    EXPECT_EQ(px[63].get<std::string>(), std::string(127, '.') + "#");
    // Row 16 still held the pixel of the line drawn before. A full surface has to replace dark
    // pixels too.
    EXPECT_EQ(px[16].get<std::string>(), std::string(128, '.'));
    SDL_FreeSurface(line);
    SDL_FreeSurface(screen);
}

TEST_F(OledDriverTest, ContrastAndFill) {
    bring_up();
    // The percentage is scaled to 255 and cut: 90 gives 229.5, sent as 229. The command byte and
    // its value go out as a pair.
    for (auto c : {std::pair<int, int>{90, 229}, {100, 255}, {0, 0}}) {
        board_sim_trace_clear();
        drv->oed130_set_contrast(c.first);
        EXPECT_EQ(sent(), (Bytes{0x81, uint8_t(c.second)}));
        EXPECT_EQ(oled()["contrast"], c.second);
    }
    drv->oed130_fill(0xFF);
    // A page has 132 bytes in the panel's memory but 128 visible columns, which start at byte 2.
    // Byte 128 is therefore display column 126.
    const Bytes r = ram();
    for (int page = 0; page < 8; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(r[size_t(page * 132 + 1)], 0xFF);   // outside the glass
        EXPECT_EQ(r[size_t(page * 132 + 128)], 0xFF); // display column 126
        EXPECT_EQ(r[size_t(page * 132 + 129)], 0x00); // display column 127
    }
    EXPECT_EQ(oled()["pixels"][30].get<std::string>(), std::string(127, '#') + ".");
}

TEST_F(OledDriverTest, FillAndContrastNeverCutIntoAPage) {
    bring_up();
    SDL_Surface *screen = surface(128, 64);
    for (int x = 0; x < 128; x += 3)
        put(screen, x, x % 64, 255);
    // The bring-up has already been counted by the model, so the test compares differences from
    // here.
    const long long cmd0 = count("commands"), data0 = count("data_bytes");
    constexpr int kRounds = 40;
    std::atomic<int> started{0};
    // Both threads wait until the other has started, so that their loops overlap instead of
    // running one after the other.
    auto together = [&] {
        ++started;
        while (started < 2)
            std::this_thread::yield();
    };
    std::thread painter([&] {
        together();
        for (int i = 0; i < kRounds; ++i)
            drv->oed130_display_surface(screen);
    });
    std::thread other([&] {
        together();
        for (int i = 0; i < kRounds; ++i) {
            drv->oed130_set_contrast(i);
            drv->oed130_fill(i & 1 ? 0xFF : 0);
        }
    });
    painter.join();
    other.join();
    // A byte sent under the other line level would move between the two.
    EXPECT_EQ(count("commands") - cmd0, kRounds * (8 * 3 + 2 + 8 * 3));
    // A round sends 24 + 2 + 24 = 50 commands and 2 * 1024 data bytes, so 40 rounds make 2000 and
    // 81920. Both totals have to be exact, which is why the threads are joined before the counters
    // are read.
    EXPECT_EQ(count("data_bytes") - data0, kRounds * (8 * 128 + 8 * 128));
    SDL_FreeSurface(screen);
}

TEST(OledDriverNoDevice, InitFailsWithoutSpi20) {
    // mkdtemp writes the final name into this buffer, so it has to be an array and not a pointer
    // to a literal.
    char tmpl[] = "/tmp/od.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    for (const char *d : {"/tmp", "/dev", "/sys", "/sim", "/mnt/hardware"})
        std::filesystem::create_directories(root + d);
    std::ofstream(root + "/mnt/hardware/hardware.json") << R"({"product_id": 24})";
    // The board description lists SPI 1.0 alone, so the driver's open of /dev/spidev2.0 has
    // nothing to find.
    std::ofstream(root + "/sim/board.json") << R"({"spi": ["1.0"]})";
    fs_root_set(root);
    ASSERT_EQ(board_sim_start(root, false), 0);
    gpio_table_init();
    {
        // The inner scope destroys the driver while the GPIO table, the board model and the
        // directory still exist.
        Oed130Driver drv;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(drv.init(), -1);
        // Both streams are joined, so the test does not fix which of them carries the messages.
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("spi_open /dev/spidev2.0 failed!"), std::string::npos) << out;
        EXPECT_NE(out.find("oed130_open failed: -1"), std::string::npos) << out;
        EXPECT_EQ(drv.oed130_is_ready(), 0);
        int level = 0;
        // The failed init has to give the power pin back, as a normal deinit does.
        EXPECT_EQ(gpio_get_value(112, &level), -1);
        EXPECT_EQ(drv.oed130_show_text(0, 0, "x"), -1);
    }
    gpio_table_deinit();
    board_sim_stop();
    fs_root_set("");
    std::filesystem::remove_all(root);
}

} // namespace
