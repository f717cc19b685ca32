// The status LCD driver bit by bit into the board's LCD model: the start
// sequence, the cost of a byte and of a screen, texts at a column, and what
// the model makes of faulty traffic.
#include "lcd_fixture.h"

#include "kit.h"

using namespace lcd_test;

namespace {

// Registered during static initialisation, before the tests run; googletest takes ownership of the
// environment and deletes it.
const auto *const env = ::testing::AddGlobalTestEnvironment(new LcdEnv);

class LcdDriverTest : public LcdTest {};

TEST_F(LcdDriverTest, StartSequenceDiffersOnlyInTheScanDirection) {
    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip);
        // The model's counters keep running, so the checks compare against values taken just
        // before the start.
        const long long writes = counter("writes"), bytes = counter("bytes"), unknown = counter("unknown");
        on_board_time([&] { lcd_controller_init(flip); });
        const nlohmann::json j = lcd();
        EXPECT_TRUE(j["on"].get<bool>());
        EXPECT_EQ(j["scan"], flip ? "flipped" : "normal");
        // Nine command bytes of 27 writes each, and the reset line twice.
        EXPECT_EQ(j["bytes"].get<long long>() - bytes, 9);
        EXPECT_EQ(j["writes"].get<long long>() - writes, 9 * 27 + 2);
        // An unchanged count shows that the model recognised the commands of the start sequence.
        EXPECT_EQ(j["unknown"].get<long long>(), unknown);
    }
}

TEST_F(LcdDriverTest, AByteCosts27WritesAndAScreen21060) {
    long long writes = counter("writes");
    lcd_write_data(0x5a);
    EXPECT_EQ(counter("writes") - writes, 27);
    // Puts something on the screen first; without it the all-zero check at the end could pass even
    // if the clear did nothing.
    lcd_draw_text_plain(1, 0, "dirty");
    writes = counter("writes");
    lcd_clear();
    // 21060 is 780 bytes at 27 writes each: the 768 bytes of picture memory and 12 more.
    EXPECT_EQ(counter("writes") - writes, 21060);
    EXPECT_EQ(pages(), Pages(768, 0));
}

TEST_F(LcdDriverTest, TextsLandAtTheirColumnAndNeverPastTheLine) {
    lcd_draw_text_plain(1, 30, "Hi 42");
    Pages p = pages();
    EXPECT_EQ(small_text(p, 1, 30, false), "Hi 42");
    // A byte's index is page x 192 + column, so this walks page 1 from its left edge up to the
    // text and expects it untouched.
    for (int c = 0; c < 30; ++c)
        EXPECT_EQ(p[192 + size_t(c)], 0) << c;

    const long long overruns = counter("overruns");
    // Column 150 leaves 42 of the 192 columns, and only the start of the text reads back from
    // them.
    lcd_draw_text_plain(2, 150, "a text much longer than what the line can hold");
    p = pages();
    EXPECT_EQ(counter("overruns"), overruns);
    EXPECT_EQ(small_text(p, 2, 150, false), "a text");
    // Nothing wrapped onto the next page.
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 3 * 192, p.end()), std::vector<uint8_t>(192, 0));

    // Only 8 columns are left here; the check is that the large font does not write past the edge
    // either.
    lcd_draw_text_large(1, 184, "WW");
    EXPECT_EQ(counter("overruns"), overruns);
}

TEST_F(LcdDriverTest, TheModelDropsCutBytesUnknownCommandsAndOverruns) {
    int lines[5];
    lcd_gpio_get(lines);
    const long long cut = counter("cut"), unknown = counter("unknown"), overruns = counter("overruns");
    // Three bits, then chip select ends the byte.
    gpio_set_value(lines[0], 0);
    // Each round sets the data line while the clock line is low, then raises the clock. Three of
    // eight bits make a byte the model must count as cut.
    for (int i = 0; i < 3; ++i) {
        gpio_set_value(lines[3], 0);
        gpio_set_value(lines[4], 1);
        gpio_set_value(lines[3], 1);
    }
    gpio_set_value(lines[0], 1);
    lcd_write_cmd(0x40);
    // Column 191 is the last of page 0. The first byte is stored there, and the second has no
    // column left, so it counts as an overrun and index 192, the start of page 1, stays 0.
    lcd_set_pos(0, 191);
    lcd_write_data(0xff);
    lcd_write_data(0xff);
    const nlohmann::json j = lcd();
    EXPECT_EQ(j["cut"].get<long long>() - cut, 1);
    EXPECT_EQ(j["unknown"].get<long long>() - unknown, 1);
    EXPECT_EQ(j["overruns"].get<long long>() - overruns, 1);
    EXPECT_EQ(pages()[191], 0xff);
    EXPECT_EQ(pages()[192], 0);

    // Reset low: memory zeroed, display off.
    on_board_time([] { lcd_controller_init(0); });
    gpio_set_value(lines[1], 0);
    EXPECT_FALSE(lcd()["on"].get<bool>());
    EXPECT_EQ(pages(), Pages(768, 0));
    // Starts the controller again, since the steps above leave it held in reset.
    on_board_time([] { lcd_controller_init(0); });
}

TEST_F(LcdDriverTest, ThePictureFollowsAfterQuietTimeAsAPng) {
    on_board_time([] { lcd_controller_init(0); });
    lcd_clear();
    lcd_draw_text_large(1, 64, "Picture");
    // The two steps add up to 110 ms: the text must not be in a picture after the first 50 and
    // must be there after the further 60.
    board_sim_clock_advance_ms(50);
    const nlohmann::json early = lcd();
    const std::string before = early["pictures"].empty() ? "" : early["pictures"].back()["pages"].get<std::string>();
    EXPECT_EQ(before.find("Picture"), std::string::npos);
    board_sim_clock_advance_ms(60);
    const nlohmann::json j = lcd();
    ASSERT_FALSE(j["pictures"].empty());
    // The newest picture has to show the same memory as the live screen, so nothing was drawn
    // after it was taken.
    EXPECT_EQ(j["pictures"].back()["pages"], j["pages"]);
    EXPECT_EQ(large_text(hex_pages(j["pictures"].back()["pages"]), 1, 64), "Picture");
    const std::string png = j["png"];
    std::string out;
    // Needs ffprobe on the machine running the tests; it reads the size from the PNG itself rather
    // than from the model's report.
    ASSERT_EQ(e2e::run_program({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", png},
                          &out),
              0);
    // The PNG is the 192x32 screen enlarged four times each way. Trailing newlines are cut first,
    // and empty output gives an empty string, because npos + 1 wraps to 0.
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\n") + 1), "768,128");
    keep_picture("driver_text");
}

} // namespace
