// The readers on the simulated board: key nodes read as the device's,
// nodes going and coming back, the GPIO buttons and switches on the board
// clock, and the start and stop of the input side.
#include "key_rules.h"

#include "board.h"
#include "board_io.h"
#include "board_sim.h"
#include "framework.h"
#include "framework_root.h"
#include "kit.h"
#include "product_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <linux/input.h>
#include <string>
#include <vector>

namespace {

using e2e::poll_until;

// Each test drives the real input reader against the simulated board. The key queues are reached
// through global accessors and outlive a test, so whatever one test leaves behind would show up in
// the next one's comparisons unless it is cleared here.
class KeyReaderTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The reader has to stop first: while it runs it can still queue keys after the clears
        // below, and it works on the framework that drop_framework takes away. A test that already
        // stopped it gets -1 here, which is ignored.
        input_reader_stop();
        KeyQueue().clear();
        KeyEventQueue().clear();
        root.drop_framework();
        board_sim_stop();
        board_sim_clock_real();
    }
    // The returned reference belongs to root and is valid until TearDown drops the framework. With
    // clock "manual" board time moves only when a test advances it, which is what turn() relies
    // on.
    Framework &start(int product, const std::string &clock = "real") {
        EXPECT_TRUE(root.set_product(product));
        std::filesystem::create_directories(root.path() + "/sim");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before board_sim_start is given the same root.
        std::ofstream(root.path() + "/sim/board.json")
            << "{\"product_id\": " << product << ", \"clock\": {\"mode\": \"" << clock << "\"}}";
        board_sim_stop();
        EXPECT_EQ(board_sim_start(root.path(), false), 0);
        Framework &fw = root.make_framework(FrameworkSteps{});
        // The board's lines as the daemon's start-up leaves them.
        board_gpio_init(product, &product_config_init(product));
        return fw;
    }
    // Waits until the reader holds the node open (a record nobody reads is
    // lost, so the probe is an event the rules skip).
    static bool reader_on(const std::string &node) {
        return poll_until([&] { return board_sim_input_write(node, {{0, EV_MSC, MSC_SCAN, 0}}) > 0; }, 5000, 10);
    }
    static std::vector<std::string> events(size_t n) {
        std::vector<std::string> out;
        // The poll's result is ignored on purpose of the comparison: on a timeout the caller gets
        // the entries that did arrive and its EXPECT_EQ prints them. Each pass empties the queue,
        // so more than n entries can come back, and an unexpected extra one already queued fails
        // the test.
        poll_until(
            [&] {
                for (std::string s; KeyEventQueue().take(&s);)
                    out.push_back(s);
                return out.size() >= n;
            },
            5000, 5);
        return out;
    }
    // One turn of the GPIO reader on the manual clock: what it queued.
    static std::vector<int> turn() {
        // The wait after the step makes the result repeatable: the queue is read only once the
        // reader has handled the new time and gone back to sleep. Reading straight after the
        // advance could find the queue still empty.
        board_sim_clock_advance_ms(20);
        board_sim_clock_wait_asleep(1, 5000);
        return keys();
    }
    // Takes what is queued now without waiting, so it suits the manual clock, where an empty
    // result after turn() means the reader queued nothing.
    static std::vector<int> keys() {
        std::vector<int> out;
        for (int k; KeyQueue().take(&k);)
            out.push_back(k);
        return out;
    }

    FrameworkRoot root;
};

TEST_F(KeyReaderTest, Product20ReadsItsKeyBoardNodeAndFollowsItAway) {
    Framework &fw = start(20);
    ASSERT_EQ(input_reader_start(fw, false), 0);
    // A second start starts nothing.
    ASSERT_EQ(input_reader_start(fw, false), 0);
    ASSERT_TRUE(reader_on("kdb0"));
    // Times are in microseconds. The press queues 47 with mode 4, the repeat 400 ms later queues
    // 147 (47 + 100) with mode 1, and the release queues 147 with mode 0. The EV_SYN record counts
    // among the four written but queues nothing.
    ASSERT_EQ(board_sim_input_write("kdb0", {{1000000, EV_KEY, 47, 1}, {1000000, EV_SYN, 0, 0}, {1400000, EV_KEY, 47, 2},
                                            {1500000, EV_KEY, 47, 0}}),
              4);
    EXPECT_EQ(events(3), (std::vector<std::string>{key_event_text(47, 4), key_event_text(147, 1), key_event_text(147, 0)}));

    // The node goes (its writer with it) and comes back: read again.
    std::string error;
    ASSERT_TRUE(board_sim_set("input", {"node=kdb0", "present=0"}, &error)) << error;
    ASSERT_TRUE(board_sim_set("input", {"node=kdb0", "present=1"}, &error)) << error;
    ASSERT_TRUE(reader_on("kdb0"));
    ASSERT_EQ(board_sim_input_write("kdb0", {{2000000, EV_KEY, 30, 1}}), 1);
    EXPECT_EQ(events(1), std::vector<std::string>{key_event_text(30, 4)});

    EXPECT_EQ(input_reader_stop(), 0);
    // A stop with no reader started returns -1, so callers can tell it from a real stop.
    EXPECT_EQ(input_reader_stop(), -1);
    // The node still reports open after the stop, so that flag does not show whether a reader is
    // listening. The count from the write does: it is 0 here.
    EXPECT_EQ(board_sim_get("input")["nodes"]["kdb0"]["open"], true);
    EXPECT_EQ(board_sim_input_write("kdb0", {{3000000, EV_KEY, 30, 1}}), 0);
}

TEST_F(KeyReaderTest, StartsAndStopsWithKeysFlowing) {
    Framework &fw = start(20);
    std::atomic<bool> flowing{true};
    std::thread keys([&] {
        for (int64_t t = 0; flowing; t += 1000) {
            board_sim_input_write("kdb0", {{t, EV_KEY, 47, 1}, {t + 500, EV_KEY, 47, 0}});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Most rounds stop the reader straight after its start, possibly before it has opened the
    // node. Rounds 0, 10, 20, 30 and 40 wait until it is reading, so both timings are covered
    // while presses keep arriving.
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(input_reader_start(fw), 0);
        if (i % 10 == 0) {
            ASSERT_TRUE(reader_on("kdb0"));
        }
        ASSERT_EQ(input_reader_stop(), 0);
    }
    // The flag must be cleared before the join, or the writer's loop would never end.
    flowing = false;
    keys.join();
}

TEST_F(KeyReaderTest, PanelProductWithoutItsMainDeviceEndsTheReader) {
    Framework &fw = start(28);
    std::string error;
    // The node is removed before the start, so the reader never finds its main device. It then
    // ends by itself, yet the later stop still returns 0 because a started reader had not been
    // stopped.
    ASSERT_TRUE(board_sim_set("input", {"node=event0", "present=0"}, &error)) << error;
    ASSERT_EQ(input_reader_start(fw, false), 0);
    EXPECT_TRUE(poll_until([] { return !input_running(); }, 5000, 10));
    EXPECT_EQ(input_reader_stop(), 0);
}

TEST_F(KeyReaderTest, Product28PhotoButtonQueuesOncePerPress) {
    Framework &fw = start(28, "manual");
    ASSERT_EQ(input_reader_start(fw, false), 0);
    ASSERT_TRUE(reader_on("event0"));
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 5000), 1);
    // Both buttons are active low. Driving them high and running one turn lets the reader see them
    // released, so the next 0 counts as a press.
    board_sim_gpio_drive(39, 1);
    board_sim_gpio_drive(40, 1);
    turn();
    board_sim_gpio_drive(39, 0);
    EXPECT_EQ(turn(), std::vector<int>{88});
    EXPECT_EQ(turn(), std::vector<int>{});
    EXPECT_EQ(fw.key_source.load(), 1);
    board_sim_gpio_drive(40, 0);
    EXPECT_EQ(turn(), std::vector<int>{87});
    board_sim_gpio_drive(39, 1);
    EXPECT_EQ(turn(), std::vector<int>{});
    board_sim_gpio_drive(39, 0);
    EXPECT_EQ(turn(), std::vector<int>{88});
    EXPECT_EQ(input_reader_stop(), 0);
}

TEST_F(KeyReaderTest, Product5SwitchesOnTheBoardClock) {
    Framework &fw = start(5, "manual");
    input_gpio_request_keys();
    for (auto lv : {std::pair<int, int>{107, 1}, {108, 1}, {110, 1}, {109, 1}})
        board_sim_gpio_drive(lv.first, lv.second);
    ASSERT_EQ(input_reader_start(fw, false), 0);
    // The first pass sees all four lines high before the reader sleeps. Anything it queued would
    // still be waiting and would spoil the exact {204} expected below.
    ASSERT_EQ(board_sim_clock_wait_asleep(1, 5000), 1);
    EXPECT_EQ(product_config().record_switch_state.load(), 0);
    board_sim_gpio_drive(108, 0);
    EXPECT_EQ(turn(), std::vector<int>{204});
    EXPECT_EQ(turn(), std::vector<int>{});
    // The button's first 1 only armed it; the next rising edge counts.
    board_sim_gpio_drive(109, 0);
    EXPECT_EQ(turn(), std::vector<int>{});
    board_sim_gpio_drive(109, 1);
    board_sim_gpio_drive(107, 0);
    // Two lines change before a single clock step, so one turn queues both entries, and the
    // comparison fixes their order as well.
    EXPECT_EQ(turn(), (std::vector<int>{202, 207}));
    EXPECT_EQ(product_config().record_switch_state.load(), 1);
    board_sim_gpio_drive(110, 0);
    board_sim_gpio_drive(108, 1);
    EXPECT_EQ(turn(), (std::vector<int>{203, 205}));
    EXPECT_EQ(input_reader_stop(), 0);
}

} // namespace
