// The front-panel OLED's screen rendering into the board's model: a screen
// of mixed rows compared pixel by pixel with a picture built from
// unifont.hex, the measuring, fitting and wrapping rules, and the glyph
// files it refuses.
#include "oed130_ui.h"
#include "oled_fixture.h"
#include "test_paths.h"

#include "oled_picture.h"

#include <SDL2/SDL_surface.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

using namespace oled_test;

// SDL keeps each calling thread's error state until SDL_Quit, which the
// panel does not call (other SDL users of the process keep SDL): the
// tests' board threads end before the process, and their state with them.
extern "C" const char *__lsan_default_suppressions() { return "leak:libSDL2-2.0.so.0\n"; }

namespace {

class OledUiTest : public OledBoard<Oed130Ui> {
  protected:
    void SetUp() override {
        OledBoard<Oed130Ui>::SetUp();
        std::filesystem::create_directories(root + "/mnt/apps/fonts");
    }
    void link_font() {
        std::filesystem::create_symlink(std::string(OLED_FONT_DIR) + "/unicode_hzk16.dat",
                                        root + "/mnt/apps/fonts/unicode_hzk16.dat");
    }
    void write_font(const std::string &bytes) {
        std::ofstream(root + "/mnt/apps/fonts/unicode_hzk16.dat", std::ios::binary) << bytes;
    }
    void start_ui() {
        int rc = 1;
        on_board_time([&] { rc = drv->init(); });
        ASSERT_EQ(rc, 0);
    }
    Picture shown_picture() { return picture_of(oled()); }
    // Keeps the model's picture for a person: <build>/artifacts/oled/<name>.png,
    // once the model's thread has written it (the pages file goes last).
    void keep_picture(const std::string &name) {
        board_sim_clock_advance_ms(100);
        const Bytes want = shown();
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(root + "/sim/oled.pages", std::ios::binary);
            if (Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == want)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string dir = std::string(VIDCORE_BINARY_DIR) + "/artifacts/oled";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::copy_file(oled()["png"].get<std::string>(), dir + "/" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
};

TEST_F(OledUiTest, ScreenOfMixedRowsMatchesTheFontPixelByPixel) {
    link_font();
    start_ui();
    ASSERT_TRUE(Oed130Ui::font_loaded());
    const char *labels[4] = {"Bitrate", "\xC3\x84\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87\xE2\x84\x83",
                             "ABCDEFGHIJKLMNOPQRST"};
    const char *values[4] = {"8000", "\xEF\xBC\xA1", "", nullptr};
    ASSERT_EQ(drv->draw_rows(labels, values, 4, 2, 8), 0);

    Picture want(64, std::string(128, '.'));
    draw(want, 4, 0, U"Bitrate");
    draw(want, 128 - 2 - 32, 0, U"8000");
    draw(want, 4, 16, U"\u00C4\u00E9");
    draw(want, 128 - 2 - 8, 16, U"\uFF21"); // draws "A"
    draw(want, 4, 32, U"\u4E2D\u6587\u2103");
    // 20 letters do not fit between x 4 and the margin: 12 and "..".
    draw(want, 4, 48, U"ABCDEFGHIJKL..");
    EXPECT_EQ(shown_picture(), want);
    keep_picture("rows");
    // The bands read back as text, as the menu's tests read their pages.
    const Bytes p = shown();
    EXPECT_EQ(row_text(p, 0, 4).substr(0, 7), "Bitrate");
    EXPECT_EQ(row_text(p, 0, 94), "8000");
    EXPECT_EQ(row_text(p, 3, 4), "ABCDEFGHIJKL..");

    // One row alone lands on its band and leaves the others.
    ASSERT_EQ(drv->draw_text_row(1, "Vol", "100%", 0, 0, 8), 0);
    for (int y = 16; y < 32; ++y)
        want[size_t(y)] = std::string(128, '.');
    draw(want, 0, 16, U"Vol");
    draw(want, 96, 16, U"100%");
    EXPECT_EQ(shown_picture(), want);
}

TEST_F(OledUiTest, WidthsFittingAndRenderingByTable) {
    struct Width {
        const char *text;
        int px;
    } widths[] = {
        {"", 0},
        {"ab", 16},
        {"\xC3\xA9", 8},             // é
        {"\xEF\xBC\xA1", 8},         // fullwidth A
        {"\xE4\xB8\xAD", 16},        // 中
        {"\xC3", 16},                // lead byte alone: U+FFFD
        {"\xE4\xB8", 32},            // cut three-byte form: two U+FFFD
        {"\xF0\x9F\x98\x80", 16},    // four bytes, one U+FFFD
        {"\xF0\x9F", 16},            // four-byte lead never reads past the end
        {"\x80x", 24},               // stray continuation byte
    };
    for (const Width &w : widths)
        EXPECT_EQ(Oed130Ui::text_width(w.text), w.px) << w.text;

    struct Fit {
        const char *text;
        int max;
        const char *want;
    } fits[] = {
        {"abc", 0, ""},
        {"abc", 24, "abc"},
        {"abcdef", 15, ""},
        {"abcdef", 40, "abc.."},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 40, "\xE4\xB8\xAD.."}, // never inside a character
        {"a\xE4\xB8\xAD", 20, ".."},
    };
    for (const Fit &f : fits)
        EXPECT_EQ(drv->fit_text(f.text, f.max), f.want) << f.text << " " << f.max;

    EXPECT_EQ(drv->render_text_to_surface(nullptr), nullptr);
    EXPECT_EQ(drv->render_text_to_surface(""), nullptr);
    struct Render {
        const char *text;
        int w;
    } renders[] = {{"ABCDEFGHIJKLMNOPQRST", 128}, {"abcdefghijklmno\xE4\xB8\xAD", 128}, {"x", 8}};
    for (const Render &r : renders) {
        SDL_Surface *s = drv->render_text_to_surface(r.text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->w, r.w);
        EXPECT_EQ(s->h, 16);
        EXPECT_EQ(s->format->BitsPerPixel, 8);
        if (r.w == 128 && std::string(r.text).back() != 'T') {
            // The wide character that does not fit ends the text.
            for (int y = 0; y < 16; ++y)
                for (int x = 120; x < 128; ++x)
                    EXPECT_EQ(static_cast<uint8_t *>(s->pixels)[y * s->pitch + x], 0);
        }
        SDL_FreeSurface(s);
    }
}

TEST_F(OledUiTest, RowsAreRefusedBeforeInitAndOutOfRange) {
    const char *none[4] = {};
    EXPECT_EQ(drv->draw_text_row(0, "a", "b", 0, 0, 0), -1);
    EXPECT_EQ(drv->draw_rows(none, none, 0, 0, 0), -1);
    std::vector<std::string> lines{"old"};
    EXPECT_EQ(drv->wrap_text("x", 0, 0, 2, lines), -1);
    EXPECT_TRUE(lines.empty());
    link_font();
    start_ui();
    EXPECT_EQ(drv->init(), -1);
    EXPECT_EQ(drv->draw_text_row(4, "a", "b", 0, 0, 0), -2);
    EXPECT_EQ(drv->draw_text_row(0, nullptr, "b", 0, 0, 0), -2);
    EXPECT_EQ(drv->draw_text_row(0, "a", nullptr, 0, 0, 0), -2);
    // Missing arrays and entries count as empty texts.
    EXPECT_EQ(drv->draw_rows(nullptr, nullptr, 300, 300, 0), 0);
    EXPECT_EQ(oled()["pages"], std::string(2048, '0'));
    drv->release();
    EXPECT_EQ(drv->is_ready(), 0);
    EXPECT_EQ(oled()["powered"], false);
    EXPECT_EQ(drv->draw_text_row(0, "a", "b", 0, 0, 0), -1);
}

TEST_F(OledUiTest, WrapByTable) {
    link_font();
    start_ui();
    struct Case {
        const char *text;
        int left_x, margin, max_lines;
        std::vector<std::string> want;
    } cases[] = {
        // A word that would be cut moves to the next line.
        {"aaaa bbbb cccc dddd", 0, 0, 4, {"aaaa bbbb cccc", "dddd"}},
        // Without a space the break stays.
        {"abcdefghijklmnopqrst", 0, 0, 4, {"abcdefghijklmnop", "qrst"}},
        // Closing marks stay on their line, even past the width.
        {"aaaaaaaaaaaaaaaa!, b", 0, 0, 4, {"aaaaaaaaaaaaaaaa!,", "b"}},
        {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE3\x80\x82"
         "\xE5\xA5\xBD",
         0, 0, 4,
         {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE3\x80\x82",
          "\xE5\xA5\xBD"}},
        // Empty paragraphs give no line; spaces around a break go.
        {"one\n\ntwo  \nthree", 0, 0, 4, {"one", "two", "three"}},
        // The row width is what left_x and the margin leave: 8 characters.
        {"aaaa bbbb cccc", 32, 32, 4, {"aaaa", "bbbb", "cccc"}},
        // Full: the last line is fitted when text remains.
        {"aaaaaaaaaaaaaaaa!!!! more", 0, 0, 1, {"aaaaaaaaaaaaaa.."}},
        {"aaaa bbbb cccc dddd", 0, 0, 1, {"aaaa bbbb cccc"}},
        {"x", 1, 127, 4, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> lines;
        EXPECT_EQ(drv->wrap_text(c.text, c.left_x, c.margin, c.max_lines, lines), int(c.want.size()));
        EXPECT_EQ(lines, c.want);
    }
    std::vector<std::string> lines;
    EXPECT_EQ(drv->wrap_text("x", 0, 0, 0, lines), -1);
}

TEST_F(OledUiTest, BadGlyphFilesAreRefusedAndTheBuiltInFontsStillDraw) {
    // One record of U+4E2D: a full 16x16 block.
    auto record = [](uint16_t cp) { return std::string{char(cp & 0xFF), char(cp >> 8)} + std::string(32, '\xFF'); };
    const std::string good = std::string("UHZK\x01\x00\x00\x00", 8) + record(0x4E2D);
    struct Case {
        const char *name;
        std::string bytes;
        const char *message;
    } cases[] = {
        {"missing", "", "[UnicodeFont] Error: Cannot open "},
        {"short", "UH", "[UnicodeFont] Error: Invalid font file format"},
        {"magic", std::string("HZKU\x01\x00\x00\x00", 8) + record(0x4E2D), "Invalid font file format"},
        {"count cut", "UHZK\x01", "[UnicodeFont] Error: Cannot read char count"},
        {"empty", std::string("UHZK\x00\x00\x00\x00", 8), "[UnicodeFont] Error: Empty font file"},
        {"record cut", std::string("UHZK\x02\x00\x00\x00", 8) + record(0x4E2D) + "\x2E",
         "[UnicodeFont] Error: Failed to read unicode at index 1"},
        {"glyph cut", std::string("UHZK\x01\x00\x00\x00", 8) + record(0x4E2D).substr(0, 20),
         "[UnicodeFont] Error: Failed to read glyph at index 0"},
        {"unsorted", std::string("UHZK\x02\x00\x00\x00", 8) + record(0x4E2D) + record(0x4E00), "out of order"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(root + "/mnt/apps/fonts/unicode_hzk16.dat");
        if (std::string(c.name) != "missing")
            write_font(c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Oed130Ui::font_init(), -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
        EXPECT_FALSE(Oed130Ui::font_loaded());
    }
    // The panel comes up anyway: ASCII draws, a wide character is a box.
    start_ui();
    ASSERT_EQ(drv->draw_text_row(0, "\xE4\xB8\xAD", "A", 0, 0, 0), 0);
    Picture want(64, std::string(128, '.'));
    want[0].replace(0, 16, std::string(16, '#'));
    want[15].replace(0, 16, std::string(16, '#'));
    for (int y = 1; y < 15; ++y)
        want[size_t(y)][0] = want[size_t(y)][15] = '#';
    draw(want, 120, 0, U"A");
    EXPECT_EQ(shown_picture(), want);

    // A good file draws its glyph; what it lacks is a box.
    drv->release();
    write_font(good);
    start_ui();
    ASSERT_TRUE(Oed130Ui::font_loaded());
    ASSERT_EQ(drv->draw_text_row(2, "\xE4\xB8\xAD\xE4\xB8\x80", "", 0, 0, 0), 0);
    const Picture p = shown_picture();
    ASSERT_EQ(p.size(), 64u);
    for (int y = 32; y < 48; ++y) {
        EXPECT_EQ(p[size_t(y)].substr(0, 16), std::string(16, '#')) << y;
        const bool edge = y == 32 || y == 47;
        EXPECT_EQ(p[size_t(y)].substr(16, 16), edge ? std::string(16, '#') : "#" + std::string(14, '.') + "#") << y;
    }
}

} // namespace
