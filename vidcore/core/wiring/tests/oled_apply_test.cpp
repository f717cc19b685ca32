// The front-panel menu applying a setting through the daemon's own entries:
// keys on product 24 change the panel's brightness and status-page mode in
// the system settings, and the brightness reaches the OLED's contrast.
#include "../../../panel/tests/oled_menu_fixture.h"

#include "message_hook.h"

#include <gtest/gtest.h>

using namespace oled_test;

// SDL keeps each calling thread's error state until SDL_Quit, which the
// panel does not call: the OLED's board threads end before the process,
// and their state with them (as in the panel's own OLED tests).
extern "C" const char *__lsan_default_suppressions() { return "leak:libSDL2-2.0.so.0\n"; }

namespace {

Json lcd_info() {
    Json reply;
    framework_message(
        {{"target", {{"path", "system"}, {"group", "getinfo"}}}, {"group", "lcd"}, {"opt", "get_lcd_info"}}, reply);
    return reply.value("data", Json());
}

class WiringOledApply : public OledMenu {};

TEST_F(WiringOledApply, SystemPageAppliesThroughTheEntries) {
    start();
    Framework &fw = *root.framework();
    fw.ready = 1;
    ASSERT_EQ(lcd_info()["lcd_bright"], 80);
    // System, brightness: 80 shows 90; the left key steps it up to 100.
    oed130_handle_key(108);
    oed130_handle_key(105);
    oed130_handle_key(108);
    for (int i = 0; i < 3; ++i)
        oed130_handle_key(103);
    oed130_handle_key(108);
    for (int i = 0; i < 10; ++i)
        oed130_handle_key(105);
    oed130_handle_key(108);
    EXPECT_EQ(state().page, 10);
    EXPECT_EQ(lcd_info()["lcd_bright"], 90);
    EXPECT_EQ(oled()["contrast"], 229);

    // Status page fixed: "lock_stat" 1, and the halves stop turning.
    oed130_handle_key(103);
    oed130_handle_key(108);
    oed130_handle_key(105);
    oed130_handle_key(108);
    EXPECT_EQ(lcd_info()["lock_stat"], 1);
    oed130_handle_key(306);
    step_ms(2000);
    const int half = state().first_item;
    step_ms(2000);
    EXPECT_EQ(state().first_item, half);
}

} // namespace
