// The front-panel menu tests' fixture: a Framework of product 24 on a root
// copy, the board with its OLED model and a manual board clock, the server
// started on it, and readers of its page state and rows.
#pragma once

#include "oed130_server.h"
#include "oled_fixture.h"
#include "panel.h"

#include "framework.h"
#include "framework_root.h"

#include "board_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace oled_test {

class OledMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.set_product(24));
        const std::string r = root.path();
        for (const char *d : {"/tmp", "/dev", "/sys", "/sim", "/mnt/hardware", "/mnt/apps/fonts"})
            std::filesystem::create_directories(r + d);
        std::ofstream(r + "/mnt/hardware/hardware.json") << R"({"product_id": 24})";
        std::ofstream(r + "/sim/board.json") << R"({"clock": {"mode": "manual"}})";
        std::filesystem::create_symlink(std::string(OLED_FONT_DIR) + "/unicode_hzk16.dat",
                                        r + "/mnt/apps/fonts/unicode_hzk16.dat");
        ASSERT_EQ(board_sim_start(r, false), 0);
        gpio_table_init();
    }
    void TearDown() override {
        on_board_time([] { oed130_server_stop(); });
        root.drop_framework();
        gpio_table_deinit();
        board_sim_stop();
    }
    static void on_board_time(const std::function<void()> &fn) { oled_test::run_on_board_time(fn); }
    // `before` readies the Framework's settings ahead of the server.
    void start(const std::function<void(Framework &)> &before = nullptr) {
        {
            // The server lives as long as the process: each test starts it
            // as the device's start does, on the status page's first half.
            Oed130Server &s = oed130_server();
            std::lock_guard<std::recursive_mutex> lk(s.mutex);
            s.page = s.first_item = s.cursor_row = s.selected_item = 0;
            s.rotate_half = s.record_half = s.stream_half = 0;
        }
        Framework &fw = root.make_framework(FrameworkSteps{});
        if (before)
            before(fw);
        int rc = 1;
        // Board time moves while the start sleeps and stands once the
        // refresh thread is to run: its sleeps are the test's to step (moved
        // on until the start was seen to return, a busy machine stepped them
        // through refreshes, and a test found the status page's other half).
        test_support::run_on_board_time([&] { rc = oed130_server_start(fw); },
                                        {1, 0, [] { return oed130_server().running.load() == 0; }});
        ASSERT_EQ(rc, 0);
        settle();
    }
    // Until the refresh thread sleeps again: its pass is done. Under a
    // sanitizer, with keys drawing at the same time, a pass can take long.
    static void settle() { ASSERT_GE(board_sim_clock_wait_asleep(1, 120000), 1); }
    // Board time in refresh ticks of 200 ms.
    static void step_ms(int ms) {
        for (int t = 0; t < ms; t += 200) {
            board_sim_clock_advance_ms(200);
            settle();
        }
    }
    static PageState state() {
        Oed130Server &s = oed130_server();
        std::lock_guard<std::recursive_mutex> lk(s.mutex);
        return {s.page, s.first_item, s.cursor_row, s.selected_item};
    }
    static std::string row(int r) { return row_text(shown(), r); }
    // A label and a value as a status row reads: the value ends at column 120.
    static std::string lr(const std::string &label, const std::string &value) {
        return label + std::string(15 - label.size() - value.size(), ' ') + value;
    }

    FrameworkRoot root;
};

} // namespace oled_test
