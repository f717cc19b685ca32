// The front-panel menu server on a Framework of product 24 with the board's
// OLED model and a manual board clock: the status page and its halves, the
// main menu against unifont.hex, moving through a list, the lock, the
// message page and the language file's absence.
#include "oed130_pages.h"
#include "oed130_server.h"
#include "oled_fixture.h"
#include "oled_menu_fixture.h"
#include "oled_picture.h"
#include "panel.h"

#include "framework.h"
#include "framework_root.h"

#include "board_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace oled_test;

namespace {

TEST_F(OledMenu, StatusPageAlternatesItsHalvesEveryRefresh) {
    start();
    // The first pass runs at once and turns to the second half.
    EXPECT_EQ(state().first_item, 4);
    EXPECT_EQ(row(1), lr("Status", "Idle"));
    EXPECT_EQ(row(2), lr("USB", "--/--"));
    step_ms(2000);
    EXPECT_EQ(state().first_item, 0);
    EXPECT_EQ(row(1), lr("Mode", "Encoder"));
    EXPECT_EQ(row(2), lr("Input", "---"));
    EXPECT_EQ(row(3).substr(0, 4), "Load");
    step_ms(1800);
    EXPECT_EQ(state().first_item, 0); // not yet a refresh
    step_ms(200);
    EXPECT_EQ(state().first_item, 4);
}

TEST_F(OledMenu, MainMenuMatchesTheFont) {
    start();
    ASSERT_EQ(oed130_handle_key(108), 0);
    const char *titles[4] = {"Record", "Stream", "Encode", "Audio"};
    Picture want(64, std::string(128, '.'));
    for (int r = 0; r < 4; ++r) {
        std::u32string t;
        for (const char *c = titles[r]; *c; ++c)
            t += char32_t(*c);
        draw(want, 32, 16 * r, t);
    }
    // English from the start keeps the cursor column of the construction.
    draw(want, 3, 0, U">");
    EXPECT_EQ(picture_of(oled()), want);
    // The marker moves alone: the old row is blanked, the new one marked.
    ASSERT_EQ(oed130_handle_key(103), 0);
    Picture moved = want;
    for (int y = 0; y < 32; ++y)
        for (int x = 3; x < 11; ++x)
            moved[size_t(y)][size_t(x)] = '.';
    draw(moved, 3, 16, U">");
    EXPECT_EQ(picture_of(oled()), moved);
}

TEST_F(OledMenu, KeysMoveThroughTheMainMenu) {
    start();
    struct Step {
        int key;
        PageState want;
    } steps[] = {
        {108, {1, 0, 0, 0}}, // opens the main menu
        {105, {1, 4, 3, 7}}, // the top wraps to the last of 8
        {103, {1, 0, 0, 0}}, // the bottom wraps to the first
        {103, {1, 0, 1, 1}}, {103, {1, 0, 2, 2}}, {103, {1, 0, 3, 3}},
        {103, {1, 1, 3, 4}}, // the window scrolls
        {105, {1, 1, 2, 3}}, {105, {1, 1, 1, 2}}, {105, {1, 1, 0, 1}},
        {105, {1, 0, 0, 0}}, // the window scrolls back
        {999, {1, 0, 0, 0}}, // not a key of the panel
        {106, {0, 0, 0, 0}}, // back to the status page
        {108, {1, 0, 0, 0}}, {103, {1, 0, 1, 1}},
        {306, {0, 0, 0, 0}}, // held: home from any page
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.key);
        oed130_handle_key(s.key);
        const PageState got = state();
        EXPECT_EQ(got.page, s.want.page);
        EXPECT_EQ(got.first_item, s.want.first_item);
        EXPECT_EQ(got.cursor_row, s.want.cursor_row);
        EXPECT_EQ(got.selected_item, s.want.selected_item);
    }
}

TEST_F(OledMenu, LockedPanelTakesOnlyTheUnlockKey) {
    start();
    oed130_handle_key(308);
    for (int key : {108, 103, 105, 106, 303, 305, 306}) {
        oed130_handle_key(key);
        EXPECT_EQ(state().page, 0) << key;
    }
    step_ms(2000);
    const Bytes pages = shown();
    // The lock icon at the top right of the status page.
    EXPECT_EQ(pages[120], 0xf0);
    EXPECT_EQ(pages[128 + 127], 0x1f);
    oed130_handle_key(308);
    oed130_handle_key(108);
    EXPECT_EQ(state().page, 1);
}

TEST_F(OledMenu, MessagePageEndsOnTheBoardClockAndStopClearsIt) {
    start();
    oed130_handle_key(108);
    oed130_handle_key(103);
    {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        s.show_message("Unknown message");
    }
    EXPECT_EQ(state().page, 14);
    EXPECT_EQ(row(0), "Unknown message");
    oed130_handle_key(306); // not on the message page
    EXPECT_EQ(state().page, 14);
    step_ms(800);
    EXPECT_EQ(state().page, 14);
    step_ms(200);
    const PageState back = state();
    EXPECT_EQ(back.page, 1);
    EXPECT_EQ(back.selected_item, 1);
    EXPECT_EQ(back.cursor_row, 1);

    {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        s.show_message("Failed");
    }
    on_board_time([] { oed130_server_stop(); });
    EXPECT_EQ(shown(), Bytes(1024, 0));
}

TEST_F(OledMenu, WithoutLanguageFileValuesOnly) {
    std::filesystem::remove(root.path() + "/mnt/appsconfig/config/language/oed130_language.json");
    start();
    step_ms(2000);
    EXPECT_EQ(state().first_item, 0);
    EXPECT_EQ(row(1), ""); // the mode's word is a text of the file too
    EXPECT_EQ(row(2), "---");
}

TEST_F(OledMenu, LanguageOutsideTheFileIsEnglish) {
    start();
    Oed130Server &s = oed130_server();
    std::lock_guard<std::recursive_mutex> lk(s.mutex);
    s.menu_text = Json::object();
    EXPECT_EQ(s.apply_language(7), 0);
    EXPECT_EQ(s.item_count("main_menu"), 8);
    EXPECT_EQ(s.main_label_x, 32);
    EXPECT_EQ(s.apply_language(0), 0);
    EXPECT_EQ(s.main_label_x, 48);
    EXPECT_EQ(s.main_cursor_x, 40);
}

TEST_F(OledMenu, RecordNoteHoldsTheSecondHalfThenClears) {
    start();
    step_ms(2000);
    ASSERT_EQ(state().first_item, 0);
    {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        s.data.record_note = 0;
        s.data.record_note_time = int(board_clock_ms() / 1000);
    }
    struct Pass {
        int first_item;
        const char *status;
    } passes[] = {
        {4, "Rec started"}, // 2 s
        {4, "Rec started"}, // 4 s: not more than 4 s old
        {4, "Idle"},        // 6 s: cleared; the note's own half turns 0 to 4
        {4, nullptr},       // the plain rotation goes on from its own 0
    };
    for (const Pass &p : passes) {
        step_ms(2000);
        EXPECT_EQ(state().first_item, p.first_item);
        if (p.status) {
            const std::string r = row(1), want = p.status; // the label gives way to a long value
            EXPECT_EQ(r.substr(r.size() - std::min(r.size(), want.size())), want) << r;
        }
    }
    Oed130Server &s = oed130_server();
    std::lock_guard<std::recursive_mutex> lk(s.mutex);
    EXPECT_EQ(s.data.record_note, -1);
}

// Keys, brightness and status-page settings from other threads while the
// refresh runs: no race, and the page state stays whole.
TEST_F(OledMenu, KeyStormDuringRefreshes) {
    start();
    Framework &fw = *root.framework();
    std::atomic<bool> stop{false};
    std::thread keys([&] {
        const int codes[] = {103, 105, 108, 106, 103, 108, 105, 306, 308, 308};
        for (int i = 0; i < 3000 && !stop; ++i)
            oed130_handle_key(codes[i % 10]);
    });
    std::thread settings([&] {
        for (int i = 0; i < 300 && !stop; ++i) {
            oed130_set_brightness(i % 100);
            ConfigDocument &d = fw.document(DOC_SYSTEM);
            std::lock_guard<std::recursive_mutex> lk(d.guard);
            d.doc["lcd"]["lock_stat"] = i % 2;
        }
    });
    for (int i = 0; i < 40; ++i)
        step_ms(200);
    stop = true;
    keys.join();
    settings.join();
    {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        s.locked = 0;
    }
    oed130_handle_key(306);
    EXPECT_EQ(state().page, 0);
    // The status page shows either half (first item 0 or 4), as the last
    // refresh left it; the main menu opens whole from there.
    oed130_handle_key(108);
    const PageState st = state();
    EXPECT_EQ(st.selected_item, st.first_item + st.cursor_row);
    EXPECT_EQ(row_text(shown(), 0, 32), "Record");
    EXPECT_EQ(row_text(shown(), 3, 32), "Audio");
}

// Every page of the main menu opens with its titles, and goes back to the
// main menu as it was.
TEST_F(OledMenu, MainMenuOpensEveryPage) {
    start();
    struct Open {
        int item, page;
        const char *first_title;
    } opens[] = {{0, 3, "Publish"}, {1, 2, "Format"},   {2, 4, "Stream"}, {3, 6, "Input"},
                 {4, 7, "Loop out"}, {5, 8, nullptr}, {6, 9, "DHCP"},   {7, 10, "Lang"}};
    for (const Open &o : opens) {
        SCOPED_TRACE(o.item);
        oed130_handle_key(306);
        oed130_handle_key(108);
        for (int i = 0; i < o.item; ++i)
            oed130_handle_key(103);
        oed130_handle_key(108);
        EXPECT_EQ(state().page, o.page);
        if (o.first_title) {
            const std::string r = row_text(shown(), 0, 3);
            EXPECT_EQ(r.substr(0, std::strlen(o.first_title)), o.first_title) << r;
        }
        oed130_handle_key(106);
        EXPECT_EQ(state().page, 1);
        EXPECT_EQ(state().selected_item, o.item);
    }
}

// The page table has one row per page the menu shows, and each page takes
// the back, home and selection keys as the menu has them: the settings pages
// and the pages they open go back where they came from, the status and
// message pages keep every key to themselves.
TEST_F(OledMenu, PageTableWalksEveryPage) {
    size_t n = 0;
    const MenuPage *rows = oed130_pages(&n);
    ASSERT_EQ(n, 15u);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(rows[i].id, int(i));
    EXPECT_EQ(oed130_page(15).id, -1);
    EXPECT_EQ(oed130_page(-1).draw, nullptr);
    start();
    struct Walk {
        int back, home; // the page after key 106, after key 306
        bool selects;   // 103 moves the selection down a row (the stream and
                        // overlay pages have one row without streams and layouts)
    };
    const Walk walks[15] = {{0, 0, false}, {0, 0, true},  {1, 0, true},  {1, 0, false},  {1, 0, true},
                            {1, 0, true},  {1, 0, true},  {1, 0, true},  {1, 0, false},  {1, 0, true},
                            {1, 0, true},  {1, 0, false}, {1, 0, true},  {1, 0, false},  {14, 14, false}};
    auto put_on = [](int id) {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        s.page = id;
        s.first_item = s.cursor_row = s.selected_item = 0;
        s.editing = 0;
        s.main_return = s.confirm_return = {1, 0, 0, 0};
        return s.draw_current_page();
    };
    for (int id = 0; id < 15; ++id) {
        SCOPED_TRACE(id);
        const Walk &w = walks[id];
        EXPECT_GE(put_on(id), 0);
        oed130_handle_key(103);
        EXPECT_EQ(state().page, id);
        EXPECT_EQ(state().selected_item, w.selects ? 1 : 0);
        oed130_handle_key(106);
        EXPECT_EQ(state().page, w.back);
        put_on(id);
        oed130_handle_key(306);
        EXPECT_EQ(state().page, w.home);
    }
}

// Values end 10 columns from the right edge, so they read from column 6.
TEST_F(OledMenu, SystemPageValues) {
    start();
    oed130_handle_key(108);
    oed130_handle_key(105); // up from the top wraps to the last item: System
    oed130_handle_key(108);
    ASSERT_EQ(state().page, 10);
    const char *values[4] = {"English", "Encoder", "Off", "90"}; // brightness 80 shows 80 + 10
    for (int r = 0; r < 4; ++r) {
        std::string got = row_text(shown(), r, 6);
        const std::string want = values[r];
        if (!got.empty() && got.back() == '?')
            got.pop_back(); // the cell over the "<" mark
        EXPECT_EQ(got.substr(got.size() - std::min(got.size(), want.size())), want) << r;
    }
    // The list scrolls to its last item.
    for (int i = 0; i < 7; ++i)
        oed130_handle_key(103);
    EXPECT_EQ(state().selected_item, 7);
    EXPECT_EQ(state().first_item, 4);
}

TEST(OledEditRange, StepsWrapOrClamp) {
    struct Case {
        EditRange r;
        int delta, want;
    } cases[] = {
        {{3, 0, 3, 1}, +1, 0}, {{3, 0, 3, 0}, +1, 3}, {{0, 0, 3, 1}, -1, 3},
        {{0, 0, 3, 0}, -1, 0}, {{5, 0, -1, 1}, +1, 5}, {{2, 1, 4, 1}, +7, 1},
    };
    for (Case c : cases) {
        c.r.step(c.delta);
        EXPECT_EQ(c.r.value, c.want) << c.r.min << ".." << c.r.max << " by " << c.delta;
    }
}

TEST_F(OledMenu, BrightnessIsClampedToTheComfortableRange) {
    start();
    oed130_set_brightness(120);
    EXPECT_EQ(oled()["contrast"], 229);
    oed130_set_brightness(40);
    EXPECT_EQ(oled()["contrast"], 102);
}

} // namespace
